// Centring in a field, the directory part of a DOS path, and code page 437 upper-casing.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "named_case.h"
#include "support/text_utils.h"
#include "text_bytes.h"

using namespace std::string_literals;
using unit::Str;
using unit::Text;

namespace {

using testsupport::PrintTo;

// A row drives PadCenter, and when Fill is a space the same expectation also serves CenterText and
// CenterMargins.
struct PadCase {
  const char* Name;
  std::string Input;
  char Fill;
  // Narrowed to uint8_t at the calls, so a row must stay within 0 to 255; 256 would arrive as 0.
  int Width;
  std::string Expected;
};

// In a field of 80 this leaves 69 spare columns, 34 before and 35 after. These strings must stand
// above kPadCases, which copies them: objects of one source file are initialised in the order they
// are written.
const std::string k11 = "Hello there";  // 11 characters
const std::string k80(80, 'w');
const std::string k81 = k80 + "x";
const std::string k255(255, 'z');

// Half the spare, rounded down, goes before the text and the rest after: "abc" in 10 leaves 7, so
// 3 and 4. A text as long as the field or longer comes back whole. Rows holding a NUL need the s
// suffix, as a string built from a plain literal would end at that NUL.
const PadCase kPadCases[] = {
    {"odd spare goes right", "abc", ' ', 10, "   abc    "},
    {"two in five", "ab", ' ', 5, " ab  "},
    {"even spare splits evenly", "ab", ' ', 6, "  ab  "},
    {"empty text fills the field", "", ' ', 4, "    "},
    {"width 0 leaves a text alone", "xyz", ' ', 0, "xyz"},
    {"width 0 leaves the empty text alone", "", ' ', 0, ""},
    {"as long as the field", "abcd", ' ', 4, "abcd"},
    {"longer than the field is not cut", "abcdef", ' ', 4, "abcdef"},
    {"80 in 80 unchanged", k80, ' ', 80, k80},
    {"81 in 80 unchanged", k81, ' ', 80, k81},
    {"255 in 80 unchanged", k255, ' ', 80, k255},
    {"11 in 80", k11, ' ', 80, std::string(34, ' ') + k11 + std::string(35, ' ')},
    {"one spare character goes right", "x", '*', 2, "x*"},
    {"fill character", "ab", '*', 7, "**ab***"},
    {"NUL as fill", "ab", '\0', 4, "\0ab\0"s},
    {"full width 255", "", '-', 255, std::string(255, '-')},
    {"254 in 255", std::string(254, 'q'), '.', 255, std::string(254, 'q') + "."},
    {"text bytes carried", "\x01\xff"s, ' ', 4, " \x01\xff "s},
};

class PadCenterTable : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadCenterTable, CentresWithTheFill) {
  const PadCase& c = GetParam();
  const ShortString result =
      PadCenter(Text(c.Input), static_cast<uint8_t>(c.Fill), static_cast<uint8_t>(c.Width));
  // Str takes as many characters as the length says, so a NUL used as fill is compared like any
  // other byte.
  EXPECT_EQ(Str(result), c.Expected) << c.Name;
  // CenterText and CenterMargins are given no fill character, so only the rows filled with spaces
  // can be held against them.
  if (c.Fill == ' ') {
    EXPECT_EQ(Str(CenterText(Text(c.Input), static_cast<uint8_t>(c.Width))), c.Expected)
        << c.Name << " (CenterText)";
    // The margins for a text of as many columns as characters lay it out the same way.
    const Margins margins =
        CenterMargins(static_cast<uint32_t>(Text(c.Input).Length()), static_cast<uint8_t>(c.Width));
    EXPECT_EQ(std::string(margins.Before, ' ') + c.Input + std::string(margins.After, ' '),
              c.Expected)
        << c.Name << " (CenterMargins)";
  }
}

// Centring by columns: a text may take more columns than it has characters, or fewer.
TEST(CenterMargins, ByColumns) {
  struct Case {
    // Wider than a byte on purpose: 300 cut to eight bits would be 44 and give margins of 18 in a
    // field of 80, where the table expects none.
    uint32_t Columns;
    uint8_t Width;
    uint8_t Before;
    uint8_t After;
  };
  // 3 columns in 80 leave 77, so 38 before and 39 after. With 82 in 80 the margins must be 0; an
  // unsigned subtraction without a check would wrap round.
  const Case table[] = {{0, 80, 40, 40}, {8, 80, 36, 36}, {3, 80, 38, 39},
                        {79, 80, 0, 1},  {80, 80, 0, 0},  {82, 80, 0, 0},
                        {300, 80, 0, 0}, {0, 0, 0, 0},    {1, 255, 127, 127}};
  for (const Case& c : table) {
    const Margins m = CenterMargins(c.Columns, c.Width);
    // Width is printed through int because a uint8_t goes to a stream as a character.
    EXPECT_EQ(m.Before, c.Before) << c.Columns << " in " << int(c.Width);
    EXPECT_EQ(m.After, c.After) << c.Columns << " in " << int(c.Width);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PadCenterTable, ::testing::ValuesIn(kPadCases));

struct DirectoryCase {
  const char* Name;
  std::string Path;
  std::string Expected;
};

// The rows expect a cut at the last backslash, colon or NUL. A colon or NUL stays as the last
// character; a backslash is dropped, unless it is the first character or follows a colon, where it
// marks the root. So "C:\TOOLS\" gives "C:\TOOLS", but "C:\" stays whole.
const DirectoryCase kDirectoryCases[] = {
    {"program in a directory", "C:\\TOOLS\\QORL.EXE", "C:\\TOOLS"},
    {"program in a drive's root keeps the backslash", "C:\\QORL.EXE", "C:\\"},
    {"drive without a directory", "C:QORL.EXE", "C:"},
    {"leading backslash", "\\QORL.EXE", "\\"},
    {"trailing backslash", "C:\\TOOLS\\", "C:\\TOOLS"},
    {"no delimiter", "QORL.EXE", ""},
    {"empty path", "", ""},
    {"several backslashes cut at the last", "C:\\A\\B\\QORL.EXE", "C:\\A\\B"},
    {"doubled backslash drops only the last", "A\\\\B", "A\\"},
    {"network path", "\\\\SERVER\\SHARE\\Q.EXE", "\\\\SERVER\\SHARE"},
    {"host path in DOS form", "\\opt\\q\\qorl", "\\opt\\q"},
    {"lone backslash", "\\", "\\"},
    {"drive root alone", "C:\\", "C:\\"},
    {"lone colon", ":", ":"},
    {"last of several colons", "A:B:C", "A:B:"},
    {"NUL inside stays last", "C:\\A\0B.EXE"s, "C:\\A\0"s},
    {"NUL at the end", "AB\0"s, "AB\0"s},
    {"NUL first", "\0X"s, "\0"s},
    {"backslash after NUL is an ordinary cut", "A\0\\B"s, "A\0"s},
    {"forward slash is ordinary", "C:/A/QORL.EXE", "C:"},
    {"forward slashes only", "/opt/q/qorl", ""},
    {"255 characters", std::string(250, 'd') + "\\Q.EX", std::string(250, 'd')},
};

class DirectoryOfTable : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryOfTable, TakesTheDirectoryPart) {
  const DirectoryCase& c = GetParam();
  EXPECT_EQ(Str(DirectoryOf(Text(c.Path))), c.Expected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryOfTable, ::testing::ValuesIn(kDirectoryCases));

// The paths the program builds from the directory part, appended without any test of how the
// directory ends: the separator is doubled after a root.
TEST(DirectoryOf, PathsBuiltByAppending) {
  const struct {
    std::string Path;
    std::string Built;
  } cases[] = {
      {"C:\\TOOLS\\QORL.EXE", "C:\\TOOLS\\qorl.dat"},
      {"C:\\QORL.EXE", "C:\\\\qorl.dat"},
      {"C:QORL.EXE", "C:\\qorl.dat"},
      {"\\QORL.EXE", "\\\\qorl.dat"},
      {"C:\\TOOLS\\", "C:\\TOOLS\\qorl.dat"},
      {"QORL.EXE", "\\qorl.dat"},
      {"", "\\qorl.dat"},
  };
  for (const auto& c : cases) {
    // The appended name brings its own backslash: "C:\TOOLS" needs none, "C:\" ends up with two,
    // and an empty directory part gives "\qorl.dat".
    EXPECT_EQ(Str(Concat(DirectoryOf(Text(c.Path)), Text("\\qorl.dat"))), c.Built) << c.Path;
  }
}

// The capitals of 81h to A7h in code page 437, written out here on their own so that a slip in
// the program's table shows.
struct UpperPair {
  uint8_t In;
  uint8_t Out;
};

// A letter with no accented capital in the code page goes to the plain one, as 83h to 41h;
// capitals and signs, such as 8Eh and 9Bh, map to themselves.
constexpr UpperPair kAccented[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
    {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
    {0x8D, 0x49}, {0x8E, 0x8E}, {0x8F, 0x8F}, {0x90, 0x90}, {0x91, 0x92}, {0x92, 0x92},
    {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
    {0x99, 0x99}, {0x9A, 0x9A}, {0x9B, 0x9B}, {0x9C, 0x9C}, {0x9D, 0x9D}, {0x9E, 0x9E},
    {0x9F, 0x9F}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5},
    {0xA5, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F},
};

// Run by the compiler through the static_assert below. A code left out of the table would
// otherwise keep itself as its expectation in the test.
constexpr bool AccentedTableIsContiguous() {
  for (size_t i = 0; i < std::size(kAccented); ++i) {
    if (kAccented[i].In != 0x81 + i) return false;
  }
  // The loop alone would accept a table that stops early, so the count is checked too: A7h - 81h +
  // 1 = 39 entries.
  return std::size(kAccented) == 0xA7 - 0x81 + 1;
}
static_assert(AccentedTableIsContiguous(), "one entry for each code from 81h to A7h, in order");

TEST(UpCaseIntl, EveryCodeAgainstItsExpectation) {
  std::array<uint8_t, 256> expected;
  // Each code first expects itself, which also gives the array its initial values; the letters and
  // the accented pairs then overwrite theirs. 80h and A8h to FFh are therefore expected unchanged.
  for (int c = 0; c < 256; ++c) expected[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) expected[c] = static_cast<uint8_t>(c - 'a' + 'A');
  for (const UpperPair& pair : kAccented) expected[pair.In] = pair.Out;

  // The counter is an int because a uint8_t could never reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(int{UpCaseIntl(static_cast<uint8_t>(c))}, int{expected[c]})
        << "code " << std::hex << c;
  }
}

TEST(UpCaseAscii, EveryCodeAgainstItsExpectation) {
  for (int c = 0; c < 256; ++c) {
    // Only a to z change here: 82h stays 82h, while UpCaseIntl is expected to turn it into 90h.
    const int expected = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    EXPECT_EQ(int{UpCaseAscii(static_cast<uint8_t>(c))}, expected) << "code " << std::hex << c;
  }
}

}  // namespace

// The parameter reader: the platform's split of the tail, words, character codes, and reads with
// quoting and the parameter index, each from the raw tail as typed after the program name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "named_case.h"
#include "support/params.h"
#include "text_bytes.h"

using namespace std::string_literals;
using unit::Str;
using unit::Text;

namespace {

using testsupport::PrintTo;

class ParamsTest : public ::testing::Test {};

// Collects parameters 1 to ParamCount in order. Number 0 is left out; ParameterListEdges checks
// that it reads as an empty string. A tail of blanks gives an empty list, since the loop body
// never runs.
std::vector<std::string> ParamList(const ShortString& tail) {
  std::vector<std::string> list;
  for (int16_t n = 1; n <= ParamCount(tail); ++n) list.push_back(Str(ParamStr(tail, n)));
  return list;
}

// --- The platform's parameter list ---

TEST_F(ParamsTest, EveryByteUpTo32SplitsTheListAndNoOtherDoes) {
  // The counter is an int because an 8-bit one would wrap before reaching 256, and the loop would
  // not end.
  for (int b = 0; b < 256; ++b) {
    const ShortString tail = Text("ab"s + static_cast<char>(b) + "cd");
    // The limit is inclusive: byte 32, the space, gives "ab" and "cd", while byte 33 gives the
    // single parameter "ab!cd". Byte 0 splits as well, so a NUL in the tail ends a parameter, not
    // the text.
    const std::vector<std::string> expected =
        b <= 32 ? std::vector<std::string>{"ab", "cd"}
                : std::vector<std::string>{"ab"s + static_cast<char>(b) + "cd"};
    EXPECT_EQ(ParamList(tail), expected) << "byte " << b;
  }
}

TEST_F(ParamsTest, ParameterListEdges) {
  const struct {
    std::string Tail;
    std::vector<std::string> List;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {" a", {"a"}},
      {"a ", {"a"}},
      {"\x01\x02x\x1f\x20y\x7f", {"x", "y\x7f"}},
      {"  one \t two  ", {"one", "two"}},
      {std::string(255, 'w'), {std::string(255, 'w')}},
  };
  // Each row is also probed just outside its list, at 0 and at one past the last parameter, where
  // ParamStr must give an empty string. For a tail of blanks that second number is 1.
  for (const auto& c : cases) {
    const ShortString tail = Text(c.Tail);
    EXPECT_EQ(ParamList(tail), c.List) << c.Tail;
    EXPECT_EQ(Str(ParamStr(tail, 0)), "") << c.Tail;
    EXPECT_EQ(Str(ParamStr(tail, static_cast<int16_t>(c.List.size() + 1))), "") << c.Tail;
  }
}

// --- NthWord ---

struct WordCase {
  std::string Text;
  // Counted from 1.
  int16_t N;
  std::string Word;
  // Position of the word's first character, counted from 1. When there is no such word it is the
  // length plus one: "  ab  cd" has 8 characters, so asking for word 3 gives 9, and an empty text
  // gives 1.
  int Start;
};

// GoogleTest finds this overload by argument type and uses it to show the row when a check fails;
// without it the struct would be dumped as raw bytes.
void PrintTo(const WordCase& c, std::ostream* os) {
  *os << '"' << c.Text << "\" word " << c.N;
}

const WordCase kWordCases[] = {
    {"  ab  cd", 1, "ab", 3},
    {"  ab  cd", 2, "cd", 7},
    {"  ab  cd", 3, "", 9},
    {"x\ty", 2, "y", 3},
    {"", 1, "", 1},
    {"ab", 1, "ab", 1},
    {"a  ", 2, "", 4},
    {"\t\ta", 1, "a", 3},
    {"x\x01y z", 1, "x\x01y", 1},  // only TAB and space separate words
    {"x\x01y z", 2, "z", 5},
    {"a\nb c", 2, "c", 5},
};

class NthWordTable : public ParamsTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(NthWordTable, FindsTheWordAndItsStart) {
  const WordCase& c = GetParam();
  // No row expects -7, so a call that leaves start unset fails the check below, even where no word
  // is found.
  int start = -7;
  EXPECT_EQ(Str(NthWord(Text(c.Text), c.N, start)), c.Word);
  EXPECT_EQ(start, c.Start);
}

INSTANTIATE_TEST_SUITE_P(Cases, NthWordTable, ::testing::ValuesIn(kWordCases));

// --- ExpandCodes and ReadCharCode ---

struct CodeCase {
  std::string Text;
  bool CodesOn;
  std::string Expected;
};

void PrintTo(const CodeCase& c, std::ostream* os) {
  *os << '"' << c.Text << '"';
}

// A code is # and at most four digits, taken modulo 256; a # with no digit behind it stays as
// text. So #12345 takes 1234, which is 210 (\xd2) after removing 4 * 256, and leaves the 5.
// Expected texts such as "\x06" "5" are written in two pieces because a hex escape would otherwise
// take in the 5, and "\0"s needs its suffix to keep the NUL.
const CodeCase kCodeCases[] = {
    {"#65bc", true, "Abc"},
    {"a#b", true, "a#b"},
    {"ab#", true, "ab#"},
    {"##66", true, "#B"},
    {"#321", true, "A"},
    {"#00065", true,
     "\x06"
     "5"},
    {"#12345", true,
     "\xd2"
     "5"},
    {"#0", true, "\0"s},
    {"x#12", true, "x\x0c"},
    {"#1#2", true, "\x01\x02"},
    {"#", true, "#"},
    {"#65#", true, "A#"},
    {"#255", true, "\xff"},
    {"#256", true, "\0"s},
    {"#9999", true, "\x0f"},
    {"#0000", true, "\0"s},
    {"#65 #66", true, "A B"},
    {"", true, ""},
    {"#65", false, "#65"},
    {"#1#2", false, "#1#2"},
    {"x#12", false, "x#12"},
};

class ExpandCodesTable : public ParamsTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ExpandCodesTable, ReplacesCodes) {
  const CodeCase& c = GetParam();
  EXPECT_EQ(Str(ExpandCodes(Text(c.Text), c.CodesOn)), c.Expected) << c.Text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpandCodesTable, ::testing::ValuesIn(kCodeCases));

TEST_F(ParamsTest, CodesProduceEveryCharacter) {
  for (int code = 0; code < 256; ++code) {
    // The closing > is no digit, so it ends the code after one to three digits and must itself
    // come through unchanged.
    const std::string typed = "<#" + std::to_string(code) + ">";
    const std::string expected = "<"s + static_cast<char>(code) + ">";
    EXPECT_EQ(Str(ExpandCodes(Text(typed), true)), expected) << typed;
  }
}

// A code at the very end takes only the digits there: the byte after the text is never read,
// whatever the storage holds beyond the length.
TEST_F(ParamsTest, CodeAtTheEndReadsNothingBeyondTheText) {
  ShortString s = Text("x#123");
  // Data[0] holds the length, so lowering it shortens the text and leaves the old digit in
  // storage.
  s.Data[0] = 4;  // the text is x#12; the stale 3 beyond it must not count
  EXPECT_EQ(Str(ExpandCodes(s, true)), "x\x0c");
  ShortString marker = Text("ab#1");
  // Taking the digit beyond the length would turn the result into "ab\x01".
  marker.Data[0] = 3;  // ab# with a digit lying beyond the length
  EXPECT_EQ(Str(ExpandCodes(marker, true)), "ab#");
}

TEST_F(ParamsTest, ReadCharCodeLeavesThePositionAfterTheDigits) {
  const struct {
    std::string Text;
    // Position of the first digit, counted from 1, not of the # before it.
    int Position;
    int Code;
    int After;
  } table[] = {
      {"12345", 1, 210, 5},  // four digits taken: 1234 mod 256
      {"x12", 2, 12, 4},     // stops at the end of the text
      {"1a", 1, 1, 2},       // stops at a non-digit
      {"007", 1, 7, 4},      // leading zeros
      {"#5535", 2, 159, 6},  // 5535 mod 256
  };
  for (const auto& c : table) {
    int position = c.Position;
    // The braces turn the returned code into an int without narrowing, so a failure shows a
    // number, not a character.
    EXPECT_EQ(int{ReadCharCode(Text(c.Text), position)}, c.Code) << c.Text;
    EXPECT_EQ(position, c.After) << c.Text;
  }
}

// --- NextParam ---

struct Read {
  std::string Result;
  // The index after the read: the number of the last parameter taken. A read that finds nothing
  // leaves it alone.
  int16_t Index;
};

struct NextCase {
  const char* Name;
  std::string Tail;  // as typed after the program name
  // The split of the tail by ParamStr, which knows nothing of quotes: "a  b" counts as two
  // parameters, and the indexes in Reads are numbers in this list.
  std::vector<std::string> List;
  // The parameter already taken before the first read, so 2 makes the first read start at
  // parameter 3 and 0 starts at the beginning.
  int16_t From;
  bool QuotesOn;
  bool CodesOn;
  std::vector<Read> Reads;
};

// An empty result alone does not mean the end. In the lone quote row the first read gives "" and
// moves the index from 2 to 3, as a parameter was there; the second gives "" and stays at 3.
// Parameters split at every byte up to 32 but words only at TAB and space, so the numbers can
// drift apart: in " x\x01y \"a b\"" parameter 3 is "a but word 3 is b", and the expected text is
// the lone quote after that b.
const NextCase kNextCases[] = {
    {"blanks inside quotes kept",
     " out /S \"a  b\" c",
     {"out", "/S", "\"a", "b\"", "c"},
     2,
     true,
     true,
     {{"a  b", 4}, {"c", 5}, {"", 5}}},
    {"two quoted parameters",
     " out /S \"a b\" \"c d\"",
     {"out", "/S", "\"a", "b\"", "\"c", "d\""},
     2,
     true,
     true,
     {{"a b", 4}, {"c d", 6}, {"", 6}}},
    {"text touching the closing quote is skipped",
     " out /S \"a b\"c d",
     {"out", "/S", "\"a", "b\"c", "d"},
     2,
     true,
     true,
     {{"a b", 4}, {"d", 5}}},
    {"closing quote after a blank is a parameter of its own",
     " out /S \"a \"",
     {"out", "/S", "\"a", "\""},
     2,
     true,
     true,
     {{"a ", 4}, {"", 4}}},
    {"no closing quote runs to the end",
     " out /S \"a b",
     {"out", "/S", "\"a", "b"},
     2,
     true,
     true,
     {{"a b", 4}}},
    {"unclosed quote keeps trailing blanks",
     " out /S \"a b  ",
     {"out", "/S", "\"a", "b"},
     2,
     true,
     true,
     {{"a b  ", 4}}},
    {"lone quote", " out /S \"", {"out", "/S", "\""}, 2, true, true, {{"", 3}, {"", 3}}},
    {"empty quotes", " out /S \"\"", {"out", "/S", "\"\""}, 2, true, true, {{"", 3}}},
    {"double quotes inside apostrophes",
     " out /S 'say \"hi\"'",
     {"out", "/S", "'say", "\"hi\"'"},
     2,
     true,
     true,
     {{"say \"hi\"", 4}}},
    {"apostrophes inside double quotes",
     " out /S \"don't say 'no'\" x",
     {"out", "/S", "\"don't", "say", "'no'\"", "x"},
     2,
     true,
     true,
     {{"don't say 'no'", 5}, {"x", 6}}},
    {"codes inside quotes",
     " out /S \"#65 b\"",
     {"out", "/S", "\"#65", "b\""},
     2,
     true,
     true,
     {{"A b", 4}}},
    {"no header", " out /S", {"out", "/S"}, 2, true, true, {{"", 2}}},
    {"TAB inside quotes",
     " out /S \"a\tb\"",
     {"out", "/S", "\"a", "b\""},
     2,
     true,
     true,
     {{"a\tb", 4}}},
    {"quotes off: the parameter as listed, then its codes",
     " out /S \"#65 b\"",
     {"out", "/S", "\"#65", "b\""},
     2,
     false,
     true,
     {{"\"A", 3}, {"b\"", 4}, {"", 4}}},
    {"codes off inside quotes",
     " out /S \"#65 b\"",
     {"out", "/S", "\"#65", "b\""},
     2,
     true,
     false,
     {{"#65 b", 4}}},
    {"both off", " out /S '#66'", {"out", "/S", "'#66'"}, 2, false, false, {{"'#66'", 3}}},
    {"reads from the start",
     "a \"b c\" d",
     {"a", "\"b", "c\"", "d"},
     0,
     true,
     true,
     {{"a", 1}, {"b c", 3}, {"d", 4}, {"", 4}}},
    {"a control character splits parameters but not words",
     " x\x01y \"a b\"",
     {"x", "y", "\"a", "b\""},
     2,
     true,
     true,
     {{"\"", 3}, {"b\"", 4}, {"", 4}}},
    {"quoted parameter beyond the words of the tail",
     "a\x01"
     "b\x01\"c",
     {"a", "b", "\"c"},
     2,
     true,
     true,
     {{"", 3}}},
    {"quote as the last byte of a full tail",
     std::string(253, 'a') + " \"",
     {std::string(253, 'a'), "\""},
     1,
     true,
     true,
     {{"", 2}}},
    {"unclosed quote to the end of a full tail",
     "\"" + std::string(254, 'q'),
     {"\"" + std::string(254, 'q')},
     0,
     true,
     true,
     {{std::string(254, 'q'), 1}}},
};

class NextParamTable : public ParamsTest, public ::testing::WithParamInterface<NextCase> {};

TEST_P(NextParamTable, ReadsInTurn) {
  const NextCase& c = GetParam();
  const ShortString tail = Text(c.Tail);
  // The expected indexes mean something only if the tail splits as listed, so a wrong split stops
  // the row here.
  ASSERT_EQ(ParamList(tail), c.List) << c.Name;

  // One index is carried through all reads of a row, each starting where the one before left it; a
  // wrong move therefore upsets the later reads too.
  int16_t index = c.From;
  for (size_t i = 0; i < c.Reads.size(); ++i) {
    const Read& want = c.Reads[i];
    const std::string got = Str(NextParam(tail, index, c.QuotesOn, c.CodesOn));
    EXPECT_EQ(got, want.Result) << c.Name << ", read " << i + 1;
    EXPECT_EQ(index, want.Index) << c.Name << ", read " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NextParamTable, ::testing::ValuesIn(kNextCases));

TEST_F(ParamsTest, AReadAfterOneThatFoundNothingStillReads) {
  const ShortString tail = Text(" out /S");
  int16_t index = 2;
  EXPECT_EQ(Str(NextParam(tail, index, true, true)), "");
  EXPECT_EQ(index, 2);
  // Setting the index back to 1 makes parameter 2 the next one, and the empty read before must not
  // prevent it.
  index = 1;
  EXPECT_EQ(Str(NextParam(tail, index, true, true)), "/S");
  EXPECT_EQ(index, 2);
}

TEST_F(ParamsTest, QuotedParamMovesTheIndexToTheClosingQuote) {
  const ShortString tail = Text("x 'a b  c' d");
  // Here the index names the parameter that opens the quote, whereas NextParam is given the one
  // before it. The list is x, 'a, b, c', d, so the call starts at 2 and ends at 4, the parameter
  // holding the closing apostrophe.
  int16_t index = 2;
  EXPECT_EQ(Str(QuotedParam(tail, index)), "a b  c");
  EXPECT_EQ(index, 4);
}

}  // namespace

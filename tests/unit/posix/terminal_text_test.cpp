// The user's character set on this host: the locale test, and the code page 437 form of lines
// that are not UTF-8 against the C library's own table.
#include "host/posix/terminal_text.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <string>

#include "support/code_page_437.h"

namespace {

// The pointer reaches into the string's own storage, so it holds only while that string lives
// unchanged.
const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

std::string Shown(const std::string& s) {
  // The conversion is given no capacity, so the room must be there beforehand. A code page 437
  // character takes at most three bytes in UTF-8, as 0xC4 (U+2500) does.
  std::string out(3 * s.size(), '\0');
  const uint32_t n = ShowCodePage437AsUtf8(Bytes(s), static_cast<uint32_t>(s.size()),
                                           reinterpret_cast<uint8_t*>(out.data()));
  // Cuts the unused tail: 0x82 (U+00E9) fills two of its three bytes.
  out.resize(n);
  return out;
}

// The whole upper half against the C library's own IBM437 table.
TEST(CodePage437AsUtf8, AgreesWithTheSystemTableForEveryByte) {
  iconv_t convert = iconv_open("UTF-8", "IBM437");
  ASSERT_NE(convert, reinterpret_cast<iconv_t>(-1)) << "the C library has no IBM437 table";
  // An int, since an 8-bit counter would wrap after 0xFF and never end the loop.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    // iconv moves both pointers and lowers both counts, so they are set afresh for each byte;
    // afterwards `to` marks the end of the expected text.
    char* from = in;
    char* to = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    ASSERT_NE(iconv(convert, &from, &inLeft, &to, &outLeft), static_cast<size_t>(-1)) << byte;
    EXPECT_EQ(Shown(std::string(1, static_cast<char>(byte))), std::string(out, to))
        << "byte " << byte;
  }
  iconv_close(convert);
}

struct LocaleCase {
  const char* What;
  // In these three fields nullptr stands for an unset variable, "" for one set to nothing.
  const char* LcAll;
  const char* LcCtype;
  const char* Lang;
  bool Utf8;
};

TEST(Utf8Locale, TheFirstOfLcAllLcCtypeLangThatIsSet) {
  const LocaleCase table[] = {
      {"nothing set", nullptr, nullptr, nullptr, false},
      {"LANG C.UTF-8", nullptr, nullptr, "C.UTF-8", true},
      {"LANG en_US.utf8", nullptr, nullptr, "en_US.utf8", true},
      {"LANG de_DE.Utf-8@euro, any case", nullptr, nullptr, "de_DE.Utf-8@euro", true},
      {"LANG C", nullptr, nullptr, "C", false},
      {"LANG POSIX", nullptr, nullptr, "POSIX", false},
      {"LANG Latin-1", nullptr, nullptr, "en_US.ISO-8859-1", false},
      {"LANG UTF without its 8", nullptr, nullptr, "en_US.UTF", false},
      {"LC_CTYPE before LANG", nullptr, "C.UTF-8", "C", true},
      {"LC_CTYPE C before a UTF-8 LANG", nullptr, "C", "C.UTF-8", false},
      {"LC_ALL before everything", "C", "C.UTF-8", "C.UTF-8", false},
      {"LC_ALL UTF-8", "en_GB.UTF-8", "C", "C", true},
      {"an empty LC_ALL counts as unset", "", nullptr, "C.UTF-8", true},
      {"an empty LC_CTYPE counts as unset", nullptr, "", "C.UTF-8", true},
      {"all empty", "", "", "", false},
  };
  for (const LocaleCase& c : table) {
    // The values go in as arguments, so the process's own environment plays no part. With nullptr,
    // "C", "C.UTF-8" the second decides: false.
    EXPECT_EQ(LocaleNamesUtf8(c.LcAll, c.LcCtype, c.Lang), c.Utf8) << c.What;
  }
}

}  // namespace

// Lines for a UTF-8 terminal: the locale test, the UTF-8 validity test that decides whether a
// line is shown as it is, and the code page 437 form of the lines that are not UTF-8.
#include "platform/posix/terminal_text.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <string>

#include "support/code_page_437.h"

namespace {

const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

bool Valid(const std::string& s) {
  return IsValidUtf8(Bytes(s), static_cast<uint16_t>(s.size()));
}

std::string Shown(const std::string& s) {
  std::string out(3 * s.size(), '\0');
  const uint16_t n = ShowCodePage437AsUtf8(Bytes(s), static_cast<uint16_t>(s.size()),
                                           reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

struct Utf8Case {
  const char* What;
  std::string Bytes;
  bool Valid;
};

TEST(Utf8Line, WellFormedOrNot) {
  const Utf8Case table[] = {
      {"empty", "", true},
      {"ASCII, control codes included", "  One a\t\x1b\x7f\r\n", true},
      {"two bytes: e acute", "caf\xc3\xa9", true},
      {"two bytes, the lowest", "\xc2\x80", true},
      {"two bytes, the highest", "\xdf\xbf", true},
      {"three bytes: a box corner", "\xe2\x95\x94", true},
      {"three bytes, the lowest", "\xe0\xa0\x80", true},
      {"three bytes, just below the surrogates", "\xed\x9f\xbf", true},
      {"three bytes, just above the surrogates", "\xee\x80\x80", true},
      {"three bytes, the highest", "\xef\xbf\xbf", true},
      {"four bytes: an emoji", "\xf0\x9f\x98\x80", true},
      {"four bytes, the lowest", "\xf0\x90\x80\x80", true},
      {"four bytes, the highest code point", "\xf4\x8f\xbf\xbf", true},
      {"overlong two bytes (C0)", "\xc0\x80", false},
      {"overlong two bytes (C1)", "\xc1\xbf", false},
      {"overlong three bytes", "\xe0\x80\x80", false},
      {"overlong three bytes, the highest", "\xe0\x9f\xbf", false},
      {"overlong four bytes", "\xf0\x80\x80\x80", false},
      {"overlong four bytes, the highest", "\xf0\x8f\xbf\xbf", false},
      {"surrogate, the first", "\xed\xa0\x80", false},
      {"surrogate, the last", "\xed\xbf\xbf", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"lead F5", "\xf5\x80\x80\x80", false},
      {"byte FF", "\xff", false},
      {"a lone continuation byte", "a\x80z", false},
      {"a continuation byte after a whole sequence", "\xc3\xa9\xa9", false},
      {"two-byte sequence cut at the line end", "caf\xc3", false},
      {"three-byte sequence cut at the line end", "ab\xe2\x95", false},
      {"four-byte sequence cut at the line end", "ab\xf0\x9f\x98", false},
      {"a sequence cut by ASCII",
       "\xc3"
       "a",
       false},
      {"a sequence cut by a new lead", "\xe2\x95\xe2\x95\x94", false},
      {"code page 437 e acute", "caf\x82", false},
      {"code page 437 box drawing", "\xc9\xcd\xbb", false},
      {"code page 437 that happens to be UTF-8", "\xc3\xa9", true},
  };
  for (const Utf8Case& c : table) {
    EXPECT_EQ(Valid(c.Bytes), c.Valid) << c.What;
  }
}

struct ShownCase {
  const char* What;
  std::string Bytes;
  std::string Shown;
};

TEST(CodePage437AsUtf8, BytesFrom128OnBecomeTheirCharacters) {
  const ShownCase table[] = {
      {"ASCII stays, control codes included", "  One a\t\x1b\x7f\r\n", "  One a\t\x1b\x7f\r\n"},
      {"e acute, two bytes", "caf\x82", "caf\xc3\xa9"},
      {"accents in a row",
       "cr\x8ame br\x96l\x82"
       "e",
       "cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
       "e"},
      {"box drawing, three bytes each", "\xc9\xcd\xbb", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"},
      {"C cedilla, the first", "\x80", "\xc3\x87"},
      {"peseta", "\x9e", "\xe2\x82\xa7"},
      {"sharp s", "\xe1", "\xc3\x9f"},
      {"no-break space, the last", "\xff", "\xc2\xa0"},
      {"UTF-8 bytes taken one by one", "\xc3\xa9", "\xe2\x94\x9c\xe2\x8c\x90"},
  };
  for (const ShownCase& c : table) {
    EXPECT_EQ(Shown(c.Bytes), c.Shown) << c.What;
  }
}

// The whole upper half against the C library's own IBM437 table.
TEST(CodePage437AsUtf8, AgreesWithTheSystemTableForEveryByte) {
  iconv_t convert = iconv_open("UTF-8", "IBM437");
  ASSERT_NE(convert, reinterpret_cast<iconv_t>(-1)) << "the C library has no IBM437 table";
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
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
    EXPECT_EQ(LocaleNamesUtf8(c.LcAll, c.LcCtype, c.Lang), c.Utf8) << c.What;
  }
}

}  // namespace

// The program's character set in Unicode: what a screen that shows Unicode displays for each
// byte, and text in it as such a screen is given it. Each host's own tests hold the whole table
// against the system's code page 437.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/code_page_437.h"

namespace {

// Two table-driven tests check the conversions from program bytes to Unicode. The first passes
// single bytes to UnicodeOf and compares code points. The second sends whole strings through the
// helper Shown, which gives ShowCodePage437AsUtf8 a buffer and returns just the bytes it reports.
// Each row's label is streamed into its expectation, so a failure names the row and the loop still
// runs the remaining ones.
struct Character {
  uint8_t Byte;
  uint16_t Unicode;
  const char* What;
};

TEST(CodePage437, EachByteAsTheOldScreenShowedIt) {
  const Character table[] = {
      {0x00, 0x0000, "NUL stays a control code"},
      {0x0A, 0x000A, "line feed"},
      {0x1B, 0x001B, "escape"},
      {0x20, 0x0020, "blank"},
      {0x41, 0x0041, "A"},
      {0x7E, 0x007E, "tilde"},
      {0x7F, 0x007F, "DEL"},
      {0x80, 0x00C7, "C cedilla, the first of the upper half"},
      {0x81, 0x00FC, "u diaeresis"},
      {0x82, 0x00E9, "e acute"},
      {0x8A, 0x00E8, "e grave"},
      {0x9B, 0x00A2, "cent"},
      {0x9E, 0x20A7, "peseta"},
      {0x9F, 0x0192, "florin"},
      {0xA8, 0x00BF, "inverted question mark"},
      {0xA9, 0x2310, "reversed not"},
      {0xB0, 0x2591, "light shade"},
      {0xB3, 0x2502, "light vertical"},
      {0xBB, 0x2557, "double down and left"},
      {0xC4, 0x2500, "light horizontal"},
      {0xC9, 0x2554, "double down and right"},
      {0xCD, 0x2550, "double horizontal"},
      {0xDB, 0x2588, "full block"},
      {0xDF, 0x2580, "upper half block"},
      {0xE0, 0x03B1, "alpha"},
      {0xE1, 0x00DF, "sharp s, not beta"},
      {0xE6, 0x00B5, "micro sign"},
      {0xEE, 0x03B5, "epsilon"},
      {0xF9, 0x2219, "bullet operator"},
      {0xFA, 0x00B7, "middle dot"},
      {0xFE, 0x25A0, "black square"},
      {0xFF, 0x00A0, "no-break space, the last"},
  };
  for (const Character& c : table) {
    EXPECT_EQ(UnicodeOf(c.Byte), c.Unicode) << c.What;
  }
}

std::string Shown(const std::string& s) {
  // The converter is given no capacity, so the buffer must already hold the longest result: every
  // input byte at its greatest UTF-8 length.
  std::string out(kLongestUtf8OfCodePage437 * s.size(), '\0');
  const uint32_t n = ShowCodePage437AsUtf8(reinterpret_cast<const uint8_t*>(s.data()),
                                           static_cast<uint32_t>(s.size()),
                                           reinterpret_cast<uint8_t*>(out.data()));
  // Drops the unused tail, whose NULs would otherwise make the comparison fail: "caf\x82" is 4
  // bytes in and 5 out.
  out.resize(n);
  return out;
}

struct ShownCase {
  const char* What;
  // Built from a literal, which ends at its first NUL, so a row holding byte 0 would need an
  // explicit length.
  std::string Bytes;
  std::string Shown;
};

TEST(CodePage437AsUtf8, BytesFrom128OnBecomeTheirCharacters) {
  // Some literals are split after \x82 and \xa9 because a hex escape takes in every hex digit that
  // follows, and the next letter, e, is one.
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

}  // namespace

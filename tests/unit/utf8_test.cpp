// Well-formed UTF-8, checked at once and fed in parts (as the pieces of a cut line come), and
// the columns that text takes on a screen.
#include "support/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pointer is into s itself, so it holds only while that string lives and is not changed.
const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

bool Valid(const std::string& s) {
  return IsValidUtf8(Bytes(s), static_cast<uint32_t>(s.size()));
}

// Bytes is built from a plain literal, which ends at the first NUL; a row with a zero byte in it
// would need the s suffix.
struct Utf8Case {
  const char* What;
  std::string Bytes;
  bool Valid;
};

TEST(Utf8Line, WellFormedOrNot) {
  // The rows stand on both sides of each limit on the second byte. E0 9F BF would be U+07FF, which
  // fits in two bytes, so the shortest three-byte form starts at E0 A0 80. Likewise F0 8F BF BF
  // would be U+FFFF, ED A0 80 the surrogate U+D800, and F4 90 80 80 the value 110000h, just past
  // the last code point. The literal "\xc3" "a" is split because a hex escape takes in every hex
  // digit that follows it.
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

// Every cut of every well-formed line, fed as two parts, gives the answer of the whole; the
// character open at the cut is told by Taken.
TEST(Utf8Line, FedInPartsAsAWhole) {
  // The last four lines are malformed: a split must not hide a fault any more than it may cause
  // one.
  const std::string lines[] = {
      "caf\xc3\xa9 \xe2\x95\x94 \xf0\x9f\x98\x80!",
      "\xd0\x9c\xd0\xb8\xd1\x80",
      "ab\xe2\x95",        // cut short at the end
      "\xc3\xa9\xa9",      // one continuation byte too many
      "\xed\xa0\x80",      // a surrogate, caught only at its second byte
      "\xf4\x90\x80\x80",  // above U+10FFFF, likewise
  };
  for (const std::string& line : lines) {
    // The cut runs from 0 up to and including the size, so each part is empty once and each
    // character is also cut at every place inside it.
    for (size_t cut = 0; cut <= line.size(); ++cut) {
      // One check takes both parts, since it carries the open character from the first to the
      // second. Each cut needs a new one, or the state of the cut before would leak in.
      Utf8Check check;
      FeedUtf8(check, Bytes(line), static_cast<uint32_t>(cut));
      FeedUtf8(check, Bytes(line) + cut, static_cast<uint32_t>(line.size() - cut));
      // The whole-line answer serves as the expectation; the table in the test above holds that
      // answer to fixed values.
      EXPECT_EQ(EndsWellFormed(check), Valid(line))
          << ::testing::PrintToString(line) << " cut at " << cut;
    }
  }
  struct Open {
    std::string Before;
    uint8_t Taken;
  };
  // Taken counts the bytes already fed of a character that is not yet complete, and returns to 0
  // with its last byte: F0 9F 98 gives 3, and the 80 after it gives 0.
  const Open open[] = {
      {"ab", 0}, {"a\xc3", 1}, {"\xe2\x95", 2}, {"\xf0\x9f\x98", 3}, {"\xf0\x9f\x98\x80", 0}};
  for (const Open& o : open) {
    Utf8Check check;
    FeedUtf8(check, Bytes(o.Before), static_cast<uint32_t>(o.Before.size()));
    // An open character is no failure yet, as the next part may complete it. It only keeps the
    // text from ending well-formed, so a caller at the end of a line has to ask EndsWellFormed and
    // not just look at Failed.
    EXPECT_FALSE(check.Failed) << ::testing::PrintToString(o.Before);
    EXPECT_EQ(check.Taken, o.Taken) << ::testing::PrintToString(o.Before);
    EXPECT_EQ(EndsWellFormed(check), o.Taken == 0) << ::testing::PrintToString(o.Before);
  }
}

struct ColumnsCase {
  const char* What;
  std::string Text;
  uint32_t Columns;
};

TEST(DisplayColumns, WideTwoCombiningNoneOthersOne) {
  const ColumnsCase table[] = {
      {"empty", "", 0},
      {"ASCII", "Hello", 5},
      {"control codes, a column each", "a\tb\x1b", 4},
      {"Greek, two bytes a letter",
       "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac", 8},
      {"Cyrillic", "\xd0\x9c\xd0\xb8\xd1\x80", 3},
      {"CJK ideographs, three bytes and two columns", "\xe4\xb8\xad\xe6\x96\x87", 4},
      {"Hiragana", "\xe3\x81\x82", 2},
      {"Hangul syllable", "\xea\xb0\x80", 2},
      {"full-width A", "\xef\xbc\xa1", 2},
      {"half-width katakana", "\xef\xbd\xb1", 1},
      {"ideographic space", "\xe3\x80\x80", 2},
      {"CJK extension B, four bytes", "\xf0\xa0\x80\x80", 2},
      {"an emoji", "\xf0\x9f\x98\x80", 2},
      {"e and a combining acute", "e\xcc\x81", 1},
      {"a combining enclosing circle", "a\xe2\x83\x9d", 1},
      {"zero width space and joiner",
       "a\xe2\x80\x8b\xe2\x80\x8d"
       "b",
       2},
      {"byte order mark",
       "\xef\xbb\xbf"
       "a",
       1},
      {"soft hyphen shows", "\xc2\xad", 1},
      {"Hangul jamo: initial wide, vowel and final none", "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8",
       2},
      {"Arabic number sign shows", "\xd8\x80", 1},
      {"box drawing", "\xe2\x95\x94\xe2\x95\x90", 2},
      {"no-break space", "\xc2\xa0", 1},
      {"the last code point", "\xf4\x8f\xbf\xbf", 1},
      // Four bytes behind a lead of exactly 0xF0, narrow and zero-width (a wide emoji would
      // come out right from a three-byte reading too).
      {"U+10000, Linear B, lead 0xF0",
       "\xf0\x90\x80\x80"
       "a",
       2},
      {"U+1D167, a combining musical mark, lead 0xF0", "a\xf0\x9d\x85\xa7", 1},
  };
  for (const ColumnsCase& c : table) {
    ASSERT_TRUE(Valid(c.Text)) << c.What;
    EXPECT_EQ(DisplayColumns(Bytes(c.Text), static_cast<uint32_t>(c.Text.size())), c.Columns)
        << c.What;
  }
}

// The edges of the table's ranges: the first and last code point of a range, and the ones just
// outside it.
TEST(DisplayColumns, RangeEdges) {
  struct Edge {
    uint32_t CodePoint;
    uint8_t Columns;
  };
  // A range whose limit is off by one fails at one of its edges: 036Fh is the last combining mark
  // with 0 columns, and 0370h takes 1 again. Some neighbours share a width on purpose, such as
  // 4DBFh to 4E00h, where the hexagrams are as wide as the ideographs on both sides and no gap may
  // show.
  const Edge edges[] = {
      {0x02FF, 1},  {0x0300, 0},  {0x036F, 0},  {0x0370, 1},   // combining diacritical marks
      {0x10FF, 1},  {0x1100, 2},  {0x115F, 2},  {0x1160, 0},   // Hangul jamo
      {0x11FF, 0},  {0x1200, 1},                               // Ethiopic after the jamo
      {0x2E7F, 1},  {0x2E80, 2},  {0x303E, 2},  {0x303F, 1},   // CJK radicals to symbols
      {0x4DBF, 2},  {0x4DC0, 2},  {0x4DFF, 2},  {0x4E00, 2},   // hexagrams between ideographs
      {0x9FFF, 2},  {0xA4C6, 2},  {0xA4D0, 1},                 // Yi, then Lisu
      {0xABFF, 1},  {0xAC00, 2},  {0xD7A3, 2},  {0xD7A4, 1},   // Hangul syllables
      {0xD7AF, 1},  {0xD7B0, 0},  {0xD7FB, 0},                 // Hangul jamo extended-B
      {0xFEFE, 1},  {0xFEFF, 0},  {0xFF00, 1},  {0xFF01, 2},   // BOM, full-width forms
      {0xFF60, 2},  {0xFF61, 1},  {0xFFE0, 2},  {0xFFE6, 2},   // half- and full-width
      {0x1F5FF, 2}, {0x1F600, 2}, {0x1F64F, 2}, {0x1F650, 1},  // emoticons
      {0x1FFFF, 1}, {0x20000, 2}, {0x2FFFD, 2}, {0x30000, 2}, {0x3134A, 2}, {0x40000, 1},
      {0xE0001, 0}, {0xE0100, 0}, {0xE01EF, 0}, {0xE01F0, 1},  // tags, variation selectors
  };
  for (const Edge& e : edges) {
    // ColumnsOf takes the code point itself, so this test does not depend on the decoding that
    // DisplayColumns needs.
    EXPECT_EQ(ColumnsOf(e.CodePoint), e.Columns) << std::hex << "U+" << e.CodePoint;
  }
}

}  // namespace

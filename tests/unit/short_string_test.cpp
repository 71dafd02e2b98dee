// The text type: the cut at 255 wherever a text is built, copies within bounds, and every byte
// value carried as an ordinary character.
#include <gtest/gtest.h>

#include <string>

#include "support/short_string.h"
#include "text_bytes.h"

using namespace std::string_literals;
using unit::Str;

namespace {

// The letters repeat every 26, so a copy that starts one place off shows as different characters.
// Only a run that starts at 'a' or 'A' stays within the letters: one from 'k' climbs past 'z' as
// far as byte 84h.
std::string RunOf(char first, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s.push_back(static_cast<char>(first + i % 26));
  return s;
}

TEST(ShortString, BuildingCutsAt255) {
  // 256 is the first count past the limit, and 300 is well past it: a length kept modulo 256 would
  // come out as 0 and 44. 255 and 254 fit and must be taken whole.
  const std::string long300 = RunOf('a', 300);
  EXPECT_EQ(Str(TextOf(long300.c_str())), long300.substr(0, 255));
  EXPECT_EQ(Str(TextOfBytes(long300.data(), 300)), long300.substr(0, 255));
  EXPECT_EQ(Str(TextOfBytes(long300.data(), 256)), long300.substr(0, 255));
  EXPECT_EQ(Str(TextOfBytes(long300.data(), 255)), long300.substr(0, 255));
  EXPECT_EQ(Str(TextOfBytes(long300.data(), 254)), long300.substr(0, 254));
  // A negative count must give the empty text, as 0 does.
  EXPECT_EQ(TextOfBytes(long300.data(), -1).Length(), 0);
  EXPECT_EQ(TextOfBytes(long300.data(), 0).Length(), 0);
}

TEST(ShortString, TextOfStopsAtTheTerminator) {
  // The literal holds five characters before its own terminator; the NUL after "ab" ends the text.
  EXPECT_EQ(Str(TextOf("ab\0cd")), "ab");
  EXPECT_EQ(Str(TextOf("")), "");
}

TEST(ShortString, BytesZeroAnd255AreCharacters) {
  // The s suffix keeps all six bytes; without it the std::string would end at the first NUL and be
  // empty.
  const std::string bytes = "\0a\xff\0\x1a\xff"s;
  const ShortString s = TextOfBytes(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(Str(s), bytes);
  EXPECT_EQ(Str(CharText(0)), "\0"s);
  EXPECT_EQ(Str(CharText(255)), "\xff");

  ShortString joined = CharText(0);
  AppendChar(joined, 255);
  AppendText(joined, s);
  EXPECT_EQ(Str(joined), "\0\xff"s + bytes);
  // Positions count from 1, so start 3 and count 2 take the third and fourth bytes, FFh and 0.
  EXPECT_EQ(Str(CopyText(s, 3, 2)), "\xff\0"s);
}

TEST(ShortString, ConcatenationCutsAt255) {
  const std::string a = RunOf('a', 200);
  const std::string b = RunOf('A', 100);
  // With 200 characters on the left, 100 more are cut to the first 55, 55 more fill the text
  // exactly to 255, and 54 more leave one place free.
  const struct {
    std::string Left, Right, Expected;
  } cases[] = {
      {a, b, (a + b).substr(0, 255)},
      {a, b.substr(0, 55), a + b.substr(0, 55)},
      {a, b.substr(0, 54), a + b.substr(0, 54)},
      {RunOf('k', 255), "x", RunOf('k', 255)},
      {"", RunOf('k', 255), RunOf('k', 255)},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const ShortString left = unit::Text(c.Left);
    const ShortString right = unit::Text(c.Right);
    EXPECT_EQ(Str(Concat(left, right)), c.Expected) << c.Left.size() << " + " << c.Right.size();
    // AppendText changes its first argument, so it works on a copy. It must end with the same text
    // that Concat returned.
    ShortString appended = left;
    AppendText(appended, right);
    EXPECT_EQ(Str(appended), c.Expected) << c.Left.size() << " += " << c.Right.size();
  }
}

TEST(ShortString, AppendCharOnAFullTextKeepsIt) {
  ShortString full = unit::Text(RunOf('m', 255));
  AppendChar(full, '!');
  EXPECT_EQ(Str(full), RunOf('m', 255));
  ShortString almost = unit::Text(RunOf('m', 254));
  AppendChar(almost, '!');
  EXPECT_EQ(Str(almost), RunOf('m', 254) + "!");
}

TEST(ShortString, CopyTextStaysWithinTheText) {
  const ShortString s = unit::Text("abcdef");
  // Start counts from 1. A count that reaches past the end is cut there, so {2, 1000} gives the
  // five characters from "b" on. A start past the sixth character, or a count of 0 or less, gives
  // the empty text.
  const struct {
    int Start, Count;
    std::string Expected;
  } cases[] = {
      {1, 3, "abc"}, {1, 6, "abcdef"}, {2, 1000, "bcdef"}, {6, 1, "f"}, {6, 5, "f"},
      {7, 1, ""},    {8, 3, ""},       {3, 0, ""},         {3, -1, ""}, {4, 2, "de"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(CopyText(s, c.Start, c.Count)), c.Expected) << c.Start << ", " << c.Count;
  }

  const std::string full = RunOf('a', 255);
  const ShortString longest = unit::Text(full);
  // Start 255 plus count 10 goes beyond both the text and the range of a byte, yet just the last
  // character may come back.
  EXPECT_EQ(Str(CopyText(longest, 255, 10)), full.substr(254));
  EXPECT_EQ(Str(CopyText(longest, 256, 10)), "");
  EXPECT_EQ(Str(CopyText(longest, 1, 255)), full);
}

}  // namespace

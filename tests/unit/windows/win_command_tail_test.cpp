// The command tail taken from a Windows command line, and what the parameter reader makes of it;
// the program's 8-bit text in code page 437.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/windows/code_page.h"
#include "host/windows/process.h"
#include "support/params.h"
#include "text_bytes.h"

using unit::Str;

namespace {

// The length byte starts at 99, so a CommandTailOf that forgot to set it would give 99 characters
// of junk instead of the empty tail some cases expect.
std::string TailOf(const std::wstring& commandLine) {
  ShortString tail;
  tail.Data[0] = 99;  // whatever was there before
  CommandTailOf(commandLine.c_str(), &tail);
  return Str(tail);
}

// The program name ends at the first blank outside quotes, and a backslash does not escape a quote
// there: in C:\"my dir"\qorl.exe out the quote still opens, so the blank after my belongs to the
// name and the tail is out. With 16-bit wide characters U+1F600 is two units, hence two question
// marks.
TEST(WinCommandTail, AfterTheProgramNameAsTyped) {
  const struct {
    const char* What;
    std::wstring Line;
    // Bytes of code page 437. One literal is split after \x80 because the hex escape would
    // otherwise take in the letter a that follows.
    std::string Tail;
  } cases[] = {
      {"program alone", L"qorl", ""},
      {"program and blanks", L"qorl   \t ", ""},
      {"plain words", L"qorl out.txt /S x", "out.txt /S x"},
      {"blanks after the name are dropped, the rest kept", L"qorl \t  out  /S   x  ",
       "out  /S   x  "},
      {"a quoted name with blanks", L"\"C:\\Program Files\\q\\qorl.exe\" out /S x", "out /S x"},
      {"quotes inside the name", L"C:\\\"my dir\"\\qorl.exe out", "out"},
      {"blanks before the name", L"  qorl out", "out"},
      {"quotes kept", L"qorl out /S \"Quote  of\tthe day\"", "out /S \"Quote  of\tthe day\""},
      {"apostrophes kept", L"qorl out /S 'say \"hi\"'", "out /S 'say \"hi\"'"},
      {"backslashes before quotes kept", L"qorl out /S \"a\\\" b\\\\\"", "out /S \"a\\\" b\\\\\""},
      {"an unclosed quote kept", L"qorl out /S \"a b", "out /S \"a b"},
      {"a name with an unclosed quote takes the whole line", L"\"qorl out /S x", ""},
      {"code page 437 letters", L"qorl \u00e9t\u00e9 \u00c7a \u00fc\u00df",
       "\x82t\x82 \x80"
       "a \x81\xe1"},
      {"box drawing and Greek", L"qorl \u2554\u2550\u03a3", "\xc9\xcd\xe4"},
      {"no form in 437: '?'", L"qorl a\u4e00b\u20acc", "a?b?c"},
      {"each half of a surrogate pair is a '?'", L"qorl a\U0001F600b", "a??b"},
  };
  for (const auto& c : cases) EXPECT_EQ(TailOf(c.Line), c.Tail) << c.What;
}

// The limit counts the tail alone: 255 characters fit whole, 300 lose the last 45, and a quoted
// name of 300 uses up none of the room for the ten that follow it.
TEST(WinCommandTail, CutAt255) {
  EXPECT_EQ(TailOf(L"qorl " + std::wstring(300, L'a')), std::string(255, 'a'));
  EXPECT_EQ(TailOf(L"qorl " + std::wstring(255, L'b')), std::string(255, 'b'));
  EXPECT_EQ(TailOf(L"\"" + std::wstring(300, L'p') + L"\" " + std::wstring(10, L'c')),
            std::string(10, 'c'));
  // A character past the cut that has no form in 437 does not mark the text.
  ShortString text;
  const std::wstring longLine = std::wstring(255, L'x') + L"\u4e00";
  EXPECT_TRUE(ToProgramText(longLine.c_str(), static_cast<int>(longLine.size()), &text));
  EXPECT_EQ(Str(text), std::string(255, 'x'));
}

// The typed line reaches the parameter reader unchanged, so the quoting cases of its own tests
// hold for a line typed at a Windows prompt.
TEST(WinCommandTail, ReadByTheParameterReader) {
  const struct {
    std::wstring Line;
    std::vector<std::string> List;
    // Reading starts after word 2, and the index ends on the last word used. In the first case the
    // quoted text takes words 3 and 4 and keeps both its blanks, then c is word 5, so Index is 5.
    // Text stuck to a closing quote is dropped, as the c in "a b"c is.
    std::vector<std::string> Reads;  // from index 2, until the first empty read
    int16_t Index;                   // after the last read that gave text
  } cases[] = {
      {L"QORL out /S \"a  b\" c", {"out", "/S", "\"a", "b\"", "c"}, {"a  b", "c"}, 5},
      {L"QORL out /S \"a b\" \"c d\"",
       {"out", "/S", "\"a", "b\"", "\"c", "d\""},
       {"a b", "c d"},
       6},
      {L"QORL out /S \"a b\"c d", {"out", "/S", "\"a", "b\"c", "d"}, {"a b", "d"}, 5},
      {L"QORL out /S \"a \"", {"out", "/S", "\"a", "\""}, {"a "}, 4},
      {L"QORL out /S 'say \"hi\"'", {"out", "/S", "'say", "\"hi\"'"}, {"say \"hi\""}, 4},
      {L"QORL out /S \"#65 b\"", {"out", "/S", "\"#65", "b\""}, {"A b"}, 4},
      {L"\"C:\\Q R\\QORL.EXE\" out /S \"a\tb\"", {"out", "/S", "\"a", "b\""}, {"a\tb"}, 4},
  };
  for (const auto& c : cases) {
    const ShortString tail = unit::Text(TailOf(c.Line));
    std::vector<std::string> list;
    for (int16_t n = 1; n <= ParamCount(tail); ++n) list.push_back(Str(ParamStr(tail, n)));
    EXPECT_EQ(list, c.List) << Str(tail);
    int16_t index = 2;
    // Kept apart from index so that whatever the final, empty read does to index is not counted.
    int16_t lastIndex = index;
    std::vector<std::string> reads;
    for (;;) {
      const std::string read = Str(NextParam(tail, index, true, true));
      if (read.empty()) break;
      reads.push_back(read);
      lastIndex = index;
    }
    EXPECT_EQ(reads, c.Reads) << Str(tail);
    EXPECT_EQ(lastIndex, c.Index) << Str(tail);
  }
}

// Byte 0 is left out, as the other 255 already fill the text. Byte c therefore lands at position c
// - 1, and the wide buffer needs one more element for the terminator at 255.
TEST(WinCodePage, EveryByteGoesThereAndBack) {
  ShortString bytes = EmptyText();
  for (int c = 1; c <= 255; ++c) AppendChar(bytes, static_cast<uint8_t>(c));
  wchar_t wide[kShortStringMax + 1];
  ToWideText(bytes, wide);
  EXPECT_EQ(wide[255], L'\0');
  EXPECT_EQ(wide[0x82 - 1], L'\u00e9');
  EXPECT_EQ(wide[0xE1 - 1], L'\u00df');
  EXPECT_EQ(wide['A' - 1], L'A');
  ShortString back;
  EXPECT_TRUE(ToProgramText(wide, 255, &back));
  EXPECT_EQ(Str(back), Str(bytes));
}

// The result, not the text, tells a replaced character from a typed question mark. Both buffers
// start with old content to show that empty input still sets the length or the terminator.
TEST(WinCodePage, EmptyAndLossyTexts) {
  ShortString text;
  text.Data[0] = 7;
  EXPECT_TRUE(ToProgramText(L"", 0, &text));
  EXPECT_EQ(text.Length(), 0);
  EXPECT_TRUE(ToProgramText(L"what?", 5, &text)) << "a typed '?' is no loss";
  EXPECT_FALSE(ToProgramText(L"\u0416", 1, &text)) << "Cyrillic has no form in 437";
  EXPECT_EQ(Str(text), "?");
  wchar_t wide[kShortStringMax + 1] = {L'x', L'y'};
  ToWideText(EmptyText(), wide);
  EXPECT_EQ(wide[0], L'\0');
}

}  // namespace

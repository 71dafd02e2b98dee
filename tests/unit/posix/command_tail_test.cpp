// The command tail rebuilt from the shell's arguments, and what the parameter reader makes of
// it; the program path in DOS form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/posix/process.h"
#include "support/params.h"
#include "support/text_utils.h"
#include "text_bytes.h"

using unit::Str;

namespace {

// The tail for the arguments after the program name.
std::string TailOf(std::vector<std::string> arguments) {
  // The pointers lead into the strings of the by-value parameter, which live and keep their place
  // until the call returns. The closing null pointer is not counted, hence size() - 1: two
  // arguments make four entries and a count of 3.
  std::vector<char*> argv;
  static char program[] = "/usr/bin/qorl";
  argv.push_back(program);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ShortString tail;
  // With this preset, the case without arguments also shows that an empty tail is really written,
  // not left as it was found.
  tail.Data[0] = 99;  // whatever was there before
  BuildCommandTail(static_cast<int>(argv.size() - 1), argv.data(), &tail);
  return Str(tail);
}

// A blank, a TAB or an empty argument calls for quotes: double ones, or apostrophes when the
// argument holds a double quote itself. With both kinds inside, neither could enclose it, so it
// goes in bare and its words come apart again for the reader.
TEST(CommandTail, Rules) {
  const struct {
    const char* What;
    std::vector<std::string> Arguments;
    std::string Tail;
  } cases[] = {
      {"no arguments", {}, ""},
      {"joined with one blank", {"out.txt", "/S", "x"}, "out.txt /S x"},
      {"a blank: double quotes",
       {"out.txt", "/S", "Quote of the day"},
       "out.txt /S \"Quote of the day\""},
      {"a TAB: double quotes", {"a\tb"}, "\"a\tb\""},
      {"only a blank", {" "}, "\" \""},
      {"empty argument", {""}, "\"\""},
      {"empty among others", {"a", "", "b"}, "a \"\" b"},
      {"a double quote and a blank: apostrophes", {"say \"hi\""}, "'say \"hi\"'"},
      {"an apostrophe and a blank: double quotes", {"it's me"}, "\"it's me\""},
      {"both quotes and a blank: as it is", {"it's \"x\""}, "it's \"x\""},
      {"quotes without a blank: as they are", {"\"a", "b\"", "it's"}, "\"a b\" it's"},
      {"a double quote and a TAB: apostrophes", {"\"\t"}, "'\"\t'"},
      {"other control characters need no quotes", {"a\nb", "c\x01"}, "a\nb c\x01"},
      {"bytes above 127 carried", {"\xe9t\xe9"}, "\xe9t\xe9"},
  };
  for (const auto& c : cases) EXPECT_EQ(TailOf(c.Arguments), c.Tail) << c.What;
}

TEST(CommandTail, CutAt255) {
  // Leaves five bytes: the joining blank and four characters. So "bcdefghij" loses "fghij" while
  // "bcde" just fits, and both give the same tail. Added quotes count towards the 255 too, so a
  // cut can leave one unclosed.
  const std::string a250(250, 'a');
  const struct {
    const char* What;
    std::vector<std::string> Arguments;
    std::string Tail;
  } cases[] = {
      {"one long argument", {std::string(300, 'a')}, std::string(255, 'a')},
      {"cut inside the second", {a250, "bcdefghij"}, a250 + " bcde"},
      {"exactly 255", {a250, "bcde"}, a250 + " bcde"},
      {"cut after the opening quote",
       {std::string(253, 'a'), "x y"},
       std::string(253, 'a') + " \""},
      {"cut before the closing quote",
       {std::string(250, 'a'), "x y"},
       std::string(250, 'a') + " \"x y"},
      {"arguments past the cut are dropped",
       {std::string(255, 'a'), "more", "and more"},
       std::string(255, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(TailOf(c.Arguments), c.Tail) << c.What;
}

// What the reader gets from a tail built from the shell's arguments, reading the header from
// index 2 as the command line does.
TEST(CommandTail, ReadByTheParameterReader) {
  const struct {
    const char* What;
    std::vector<std::string> Arguments;
    // The plain split at blanks and TABs, which pays no heed to quotes and keeps them as
    // characters, so one quoted header fills several entries.
    std::vector<std::string> List;
    // The same words read as one parameter: the enclosing quotes are gone, the blanks between are
    // kept, and "#72#105" has become "Hi".
    std::string Header;
    // The number of the last word the header used up: "Quote of the day" covers words 3 to 6 and
    // gives 6, a single word gives 3.
    int16_t Index;
    // Empty when no word is left.
    std::string Next;  // the read after the header
  } cases[] = {
      {"header quoted for the shell",
       {"out.txt", "/S", "Quote of the day"},
       {"out.txt", "/S", "\"Quote", "of", "the", "day\""},
       "Quote of the day",
       6,
       ""},
      {"header in words: the first word",
       {"out.txt", "/S", "Quote", "of", "the", "day"},
       {"out.txt", "/S", "Quote", "of", "the", "day"},
       "Quote",
       3,
       "of"},
      {"quotes typed as characters",
       {"out", "/S", "\"a", "b\""},
       {"out", "/S", "\"a", "b\""},
       "a b",
       4,
       ""},
      {"double quotes inside the header",
       {"out", "/S", "say \"hi\" now"},
       {"out", "/S", "'say", "\"hi\"", "now'"},
       "say \"hi\" now",
       5,
       ""},
      {"runs of blanks and a TAB kept",
       {"out", "/S", "a  \tb"},
       {"out", "/S", "\"a", "b\""},
       "a  \tb",
       4,
       ""},
      {"empty header", {"out", "/S", ""}, {"out", "/S", "\"\""}, "", 3, ""},
      {"codes", {"out", "/S", "#72#105"}, {"out", "/S", "#72#105"}, "Hi", 3, ""},
      {"both quotes and a blank: the first word",
       {"out", "/S", "it's \"x\""},
       {"out", "/S", "it's", "\"x\""},
       "it's",
       3,
       "x"},
  };
  for (const auto& c : cases) {
    const ShortString tail = unit::Text(TailOf(c.Arguments));
    std::vector<std::string> list;
    for (int16_t n = 1; n <= ParamCount(tail); ++n) list.push_back(Str(ParamStr(tail, n)));
    EXPECT_EQ(list, c.List) << c.What;

    // The number of the word already read, here "/S", so the header starts at word 3.
    int16_t index = 2;
    EXPECT_EQ(Str(NextParam(tail, index, true, true)), c.Header) << c.What;
    // Checked between the two reads, because the second one moves index on when another word
    // follows.
    EXPECT_EQ(index, c.Index) << c.What;
    EXPECT_EQ(Str(NextParam(tail, index, true, true)), c.Next) << c.What;
  }
}

// The words are out, /S, "a, b" and c. The first read takes 3 and 4 together, the second takes 5;
// an index moved on by only one would give the rest of the header again.
TEST(CommandTail, ThePartsOfAQuotedHeaderAreNotReadAgain) {
  const ShortString tail = unit::Text(TailOf({"out", "/S", "a b", "c"}));
  int16_t index = 2;
  EXPECT_EQ(Str(NextParam(tail, index, true, true)), "a b");
  EXPECT_EQ(Str(NextParam(tail, index, true, true)), "c");
  EXPECT_EQ(index, 5);
}

// Each slash is exchanged one for one: doubled ones stay doubled, backslashes already there
// remain, and no drive is put in front. The result ends at 255 characters, here the backslash and
// 254 of the 300 letters.
TEST(DosPath, SlashesBecomeBackslashes) {
  const struct {
    std::string Path;
    std::string Dos;
  } cases[] = {
      {"/opt/q/qorl", "\\opt\\q\\qorl"},
      {"", ""},
      {"relative/name", "relative\\name"},
      {"//", "\\\\"},
      {"a\\b/c", "a\\b\\c"},
      {"/" + std::string(300, 'p'), "\\" + std::string(254, 'p')},
  };
  for (const auto& c : cases) {
    ShortString dos;
    ToDosPath(c.Path.c_str(), &dos);
    EXPECT_EQ(Str(dos), c.Dos) << c.Path;
  }
}

TEST(DosPath, TheProgramDirectoryIsFoundInTheDosForm) {
  ShortString dos;
  ToDosPath("/opt/q/qorl", &dos);
  EXPECT_EQ(Str(DirectoryOf(dos)), "\\opt\\q");
  // Written over the longer path from before, of which nothing may remain. For a program directly
  // in the root the directory keeps its backslash, while "\opt\q" ends without one.
  ToDosPath("/qorl", &dos);
  EXPECT_EQ(Str(DirectoryOf(dos)), "\\");
}

}  // namespace

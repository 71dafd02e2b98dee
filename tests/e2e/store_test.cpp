// The entry store on the real program: the index it builds for a table of collections, when it
// rebuilds it and when it leaves it alone, and the exact bytes of the entry it writes.
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "messages.h"
#include "named_case.h"

namespace e2e {
namespace {

using testsupport::PrintTo;

using messages::kBuilding;
using messages::kRebuilding;

time_t MtimeOf(const Sandbox& sandbox, const std::string& name) {
  struct stat info;
  if (stat(sandbox.Path(name).c_str(), &info) != 0) return -1;
  return info.st_mtime;
}

// The name of the index beside the program, whatever its case.
std::string IndexName(const Sandbox& sandbox) {
  for (const std::string& name : sandbox.Names(sandbox.ProgramDir())) {
    if (name.size() == 8 && (name.substr(0, 5) == "QORL." || name.substr(0, 5) == "qorl.") &&
        (name.substr(5) == "IDX" || name.substr(5) == "idx")) {
      return sandbox.BesideProgram(name);
    }
  }
  return "";
}

std::string Repeat(char c, size_t n) {
  return std::string(n, c);
}

// ---------------------------------------------------------------------------------------------
// The index built on a first run.

struct BuildCase {
  const char* Name;
  std::string Data;
  std::string Index;
};

class IndexBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(IndexBuild, FirstRunAnnouncesAndWritesOneRecordPerEmptyLine) {
  const BuildCase& c = GetParam();
  Sandbox sandbox;
  sandbox.WriteData(c.Data);
  const RunResult run = sandbox.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + kBuilding, run.Console);
  EXPECT_BYTES(c.Index, sandbox.IndexBytes().value_or("(no index)"));
}

// A CR LF pair split across the reader's 65,536-byte blocks: after a leading empty line, 1,023
// lines of 63 letters (lines 2 to 1,024) and 61 letters, the CR stands at offset 65,535 and the LF
// at 65,536; the empty line after them is line 1,026.
std::string AcrossBlocks() {
  std::string bytes = "\r\n";
  for (int line = 0; line < 1023; ++line)
    bytes += Repeat(static_cast<char>('a' + line % 26), 63) + "\n";
  return bytes + Repeat('z', 61) + "\r\n\r\nb\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Collections, IndexBuild,
    ::testing::Values(
        BuildCase{"no empty line: an empty index", "A\r\nB\r\n", ""},
        BuildCase{"A empty B empty C", "A\r\n\r\nB\r\n\r\nC", Records({2, 4})},
        BuildCase{"leading empty line", "\r\nA\r\n", Records({1})},
        BuildCase{"LF alone ends a line", "A\n\nB\n\nC\n", Records({2, 4})},
        BuildCase{"two empty lines in a row", "A\r\n\r\n\r\nB\r\n", Records({2, 3})},
        BuildCase{"a line of blanks is not empty", "A\r\n   \r\nB\r\n", ""},
        BuildCase{"a line of CRs alone is empty", "A\r\n\r\r\r\nB\r\n", Records({2})},
        BuildCase{"a lone CR joins its neighbours", "A\rB\r\n\r\nC\r\n", Records({2})},
        BuildCase{"a lone CR between LFs", "A\n\r\nB\n", Records({2})},
        BuildCase{"byte 26 inside a line ends that line only",
                  "abc\x1a"
                  "def\r\n\r\nX\r\n",
                  Records({3})},
        BuildCase{"byte 26 at a line start ends the pass", "A\r\n\r\n\x1a\r\n\r\nB\r\n\r\n",
                  Records({2})},
        BuildCase{"byte 26 first of all", "\x1a\r\n\r\nA\r\n", ""},
        BuildCase{"an empty file", "", ""},
        BuildCase{"NUL and TAB are text", std::string("\0\r\n\t\r\n\r\nA", 9), Records({3})},
        BuildCase{"a line of 255 characters", "\r\n" + Repeat('x', 255) + "\r\n\r\nY",
                  Records({1, 3})},
        BuildCase{"a line of 256 goes on as the next line", "\r\n" + Repeat('x', 256) + "\r\n\r\nY",
                  Records({1, 4})},
        BuildCase{"a line of 510 is two lines, never an empty third",
                  "\r\n" + Repeat('x', 510) + "\r\n\r\nY", Records({1, 4})},
        BuildCase{"CRs do not count towards 255",
                  "\r\n" + Repeat('x', 200) + "\r\r\r" + Repeat('x', 55) + "\r\n\r\nY",
                  Records({1, 3})},
        BuildCase{"CR LF across the 65,536-byte boundary", AcrossBlocks(), Records({1, 1026})},
        BuildCase{"a last empty line", "A\r\n\r\n", Records({2})}));

// The line numbers are 16 bits: the index covers the first 32,767 lines and nothing after them.
TEST(IndexBuild, CoversTheFirst32767LinesOnly) {
  std::string data = "\n";                                  // line 1
  for (int line = 2; line <= 32766; ++line) data += "x\n";  // lines 2 to 32,766
  data += "\n";                                             // line 32,767, the last covered
  data += "\n";                                             // line 32,768, not covered
  data += "after\n";
  for (int line = 32770; line <= 40000; ++line) data += line % 3 == 0 ? "\n" : "y\n";
  Sandbox sandbox;
  sandbox.WriteData(data);
  const RunResult run = sandbox.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Records({1, 32767}), sandbox.IndexBytes().value_or("(no index)"));
}

// ---------------------------------------------------------------------------------------------
// When the index is built, rebuilt or left alone.

constexpr char kTwoEntries[] = "\r\nfirst\r\n\r\nsecond\r\n";

TEST(IndexUpkeep, SecondRunIsSilentAndLeavesTheIndexAsItIs) {
  Sandbox sandbox;
  sandbox.WriteData(kTwoEntries);
  ASSERT_EQ(sandbox.Run().Status, 0);
  const std::string name = IndexName(sandbox);
  ASSERT_FALSE(name.empty());
  // Stamped well after the data, so a rewrite would show in the mtime.
  sandbox.SetMtime(name, kNewerTime);
  const RunResult run = sandbox.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner(), run.Console);
  EXPECT_BYTES(Records({1, 3}), sandbox.Read(name).value_or("(gone)"));
  EXPECT_EQ(MtimeOf(sandbox, name), kNewerTime);
}

TEST(IndexUpkeep, NewIndexIsNamedInLowerCase) {
  Sandbox sandbox;
  sandbox.WriteData(kTwoEntries);
  ASSERT_EQ(sandbox.Run().Status, 0);
  EXPECT_TRUE(sandbox.Exists("qorl.idx"));
}

struct StampCase {
  const char* Name;
  time_t DataTime;
  time_t IndexTime;
  bool Rebuilt;
};

class IndexStamps : public ::testing::TestWithParam<StampCase> {};

// The planted index is wrong for the data (one record, line 3), so a rebuild shows in its bytes.
TEST_P(IndexStamps, RebuildExactlyWhenTheDataIsNewer) {
  const StampCase& c = GetParam();
  Sandbox sandbox;
  sandbox.WriteData(kTwoEntries, c.DataTime);
  sandbox.PlantIndex(Records({3}), c.IndexTime);
  const RunResult run = sandbox.Run();
  EXPECT_EQ(run.Status, 0);
  if (c.Rebuilt) {
    EXPECT_BYTES(Banner() + kRebuilding, run.Console);
    EXPECT_BYTES(Records({1, 3}), sandbox.IndexBytes().value_or("(no index)"));
  } else {
    EXPECT_BYTES(Banner(), run.Console);
    EXPECT_BYTES(Records({3}), sandbox.IndexBytes().value_or("(no index)"));
    EXPECT_EQ(MtimeOf(sandbox, "QORL.IDX"), c.IndexTime);
    // The planted index is used as it is: its one record leads to an empty line, though it
    // offers only one of the two entries.
    EXPECT_BYTES(Indented({"second"}), run.Out);
  }
}

constexpr time_t kYear = 365 * 24 * 3600;

INSTANTIATE_TEST_SUITE_P(
    Stamps, IndexStamps,
    ::testing::Values(StampCase{"data newer by an hour", kNewerTime, kDataTime, true},
                      StampCase{"data newer by two seconds", kDataTime + 2, kDataTime, true},
                      StampCase{"data newer by a year", kDataTime + kYear, kDataTime, true},
                      // A later year wins whatever the month and time of day.
                      StampCase{"data a year on but earlier in the year",
                                kDataTime + kYear - 60 * 24 * 3600, kDataTime, true},
                      StampCase{"equal stamps", kDataTime, kDataTime, false},
                      // Stamps have a resolution of two seconds.
                      StampCase{"data one second newer, the same stamp", kDataTime + 1, kDataTime,
                                false},
                      StampCase{"index newer", kDataTime, kNewerTime, false},
                      StampCase{"index newer by years", kDataTime, kDataTime + 5 * kYear, false}));

TEST(IndexUpkeep, UnwritableIndexIsBuiltAnewAndTheRunEndsWithFailureFive) {
  const auto prefix = UnprivilegedPrefix();
  if (!prefix) GTEST_SKIP() << "running as root without setpriv: file modes would not bind";
  Sandbox sandbox;
  sandbox.WriteData(kTwoEntries);
  sandbox.PlantIndex(Records({3}));
  sandbox.OpenToEveryone();
  ASSERT_EQ(chmod(sandbox.Path("QORL.IDX").c_str(), 0444), 0);
  const RunResult run = sandbox.Run(Invocation{.Prefix = *prefix});
  EXPECT_EQ(run.Status, 5);
  EXPECT_BYTES(Banner() + kBuilding, run.Console);
  EXPECT_MATCHES("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\\r\\n", run.Out);
  EXPECT_BYTES(Records({3}), sandbox.IndexBytes().value_or("(no index)"));
}

// ---------------------------------------------------------------------------------------------
// The entry written, chosen by a planted index.

struct OutputCase {
  const char* Name;
  std::string Data;
  std::string Index;  // planted, newer than the data
  std::string Out;
};

class EntryOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(EntryOutput, WritesTheChosenEntryIndented) {
  const OutputCase& c = GetParam();
  Sandbox sandbox;
  sandbox.WriteData(c.Data);
  sandbox.PlantIndex(c.Index);
  const RunResult run = sandbox.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(c.Out, run.Out);
  EXPECT_BYTES(Banner(), run.Console);
  // The index is current, so it is read and never rewritten.
  EXPECT_BYTES(c.Index, sandbox.IndexBytes().value_or("(no index)"));
}

constexpr char kLayout[] = "before\r\n\r\nA one\r\nA two\r\n\r\nB\r\n";

INSTANTIATE_TEST_SUITE_P(
    Layouts, EntryOutput,
    ::testing::Values(
        OutputCase{"an empty line follows: it ends the output, indented", kLayout, Records({2}),
                   Indented({"A one", "A two", ""})},
        OutputCase{"the entry runs to the end of the data", kLayout, Records({5}), Indented({"B"})},
        OutputCase{"the chosen empty line is the last line", "A\r\n\r\n", Records({2}),
                   Indented({"\x1a"})},
        OutputCase{"the last empty line has a byte 26 after it", "A\r\n\r\n\x1a", Records({2}),
                   Indented({"\x1a"})},
        OutputCase{"the first of two empty lines gives one indented empty line",
                   "T\r\n\r\n\r\nU\r\n", Records({2}), Indented({""})},
        OutputCase{"the second of two empty lines gives the entry", "T\r\n\r\n\r\nU\r\n",
                   Records({3}), Indented({"U"})},
        OutputCase{"an odd size: the last byte is never read", kLayout, Records({5}) + "\x02",
                   Indented({"B"})},
        // An index without a record, of a collection without an empty line: line 0, the
        // collection's lines from the first.
        OutputCase{"one byte of index is no entry: line 0", "before\r\nafter", "\x05",
                   Indented({"before", "after"})},
        OutputCase{"LF alone in, CR LF out", "\nx\ny\n", Records({1}), Indented({"x", "y"})},
        OutputCase{"CR dropped wherever it stands", "\r\na\rb\r\r\nc", Records({1}),
                   Indented({"ab", "c"})},
        OutputCase{"byte 26 ends a line and reading goes on",
                   "\r\nabc\x1a"
                   "def\r\n",
                   Records({1}), Indented({"abc", "def"})},
        OutputCase{"byte 26 at a line start ends the entry", "\r\nabc\r\n\x1amore\r\n",
                   Records({1}), Indented({"abc"})},
        OutputCase{"bytes pass unchanged", std::string("\r\n\0\t\x80\xff\x7f z\r\n", 11),
                   Records({1}), Indented({std::string_view("\0\t\x80\xff\x7f z", 7)})},
        OutputCase{"a line of 255 characters is one line", "\r\n" + Repeat('x', 255) + "\r\n",
                   Records({1}), "  " + Repeat('x', 255) + "\r\n"},
        OutputCase{"a long line goes on after its 255th character",
                   "\r\n" + Repeat('x', 255) + "yz\r\n", Records({1}),
                   "  " + Repeat('x', 255) + "\r\n  yz\r\n"},
        OutputCase{"a collection without empty lines is one entry", "one\r\ntwo\r\n", "",
                   Indented({"one", "two"})}));

// A collection with no empty line gets an empty index, and then the whole collection is the
// entry; an empty file gives the end marker line. Neither run may hang.
struct NoEntryCase {
  const char* Name;
  std::string Data;
  std::string Out;
};

class NoEmptyLine : public ::testing::TestWithParam<NoEntryCase> {};

TEST_P(NoEmptyLine, WholeCollectionIsTheEntryOnEveryRun) {
  const NoEntryCase& c = GetParam();
  Sandbox sandbox;
  sandbox.WriteData(c.Data);
  const RunResult first = sandbox.Run();
  EXPECT_EQ(first.Status, 0);
  EXPECT_BYTES(Banner() + kBuilding, first.Console);
  EXPECT_BYTES(c.Out, first.Out);
  EXPECT_BYTES("", sandbox.IndexBytes().value_or("(no index)"));
  const RunResult second = sandbox.Run();
  EXPECT_EQ(second.Status, 0);
  EXPECT_BYTES(Banner(), second.Console);
  EXPECT_BYTES(c.Out, second.Out);
}

INSTANTIATE_TEST_SUITE_P(
    Collections, NoEmptyLine,
    ::testing::Values(NoEntryCase{"two lines", "one\r\ntwo\r\n", Indented({"one", "two"})},
                      NoEntryCase{"one line without LF", "only", Indented({"only"})},
                      NoEntryCase{"an empty file", "", Indented({"\x1a"})},
                      NoEntryCase{"byte 26 alone", "\x1a", Indented({"\x1a"})}));

// ---------------------------------------------------------------------------------------------
// Sampled: the choice covers the index.

// Runs until every expected output has come up, or the runs are spent; returns what came up.
std::set<std::string> Sample(const Sandbox& sandbox, const std::set<std::string>& wanted,
                             int runs) {
  std::set<std::string> seen;
  for (int i = 0; i < runs; ++i) {
    const RunResult run = sandbox.Run();
    EXPECT_EQ(run.Status, 0) << run.Out;
    if (run.Status != 0) break;
    seen.insert(run.Out);
    if (!wanted.count(run.Out)) break;  // something that must never come up
    if (seen == wanted) break;
  }
  return seen;
}

TEST(Choice, EveryEntryComesUpAndTheLinesBeforeTheFirstEmptyLineNever) {
  Sandbox sandbox;
  sandbox.WriteData("preface\r\n\r\nalpha\r\n\r\nbeta\r\nbeta two\r\n\r\ngamma\r\n");
  const std::set<std::string> wanted = {Indented({"alpha", ""}), Indented({"beta", "beta two", ""}),
                                        Indented({"gamma"})};
  EXPECT_EQ(Sample(sandbox, wanted, 400), wanted);
}

// More than 16,384 empty lines give an index of more than 32,768 bytes: it is held whole and
// every record can be drawn, those beyond the first 32,768 bytes included.
TEST(Choice, AnIndexOfMoreThan32768BytesIsDrawnWhole) {
  std::string data = "\r\nlow\r\n\r\nhigh\r\n";
  Sandbox sandbox;
  sandbox.WriteData(data);
  std::string index;
  for (int i = 0; i < 16384; ++i) index += Records({1});
  for (int i = 0; i < 16383; ++i) index += Records({3});
  sandbox.PlantIndex(index);
  const std::set<std::string> wanted = {Indented({"low", ""}), Indented({"high"})};
  EXPECT_EQ(Sample(sandbox, wanted, 400), wanted);
}

}  // namespace
}  // namespace e2e

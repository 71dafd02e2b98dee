// The index on the real program when runs go wrong around it: an index of another collection,
// the name a new index takes (its case, a symbolic link, whatever a broken build left), a build
// broken off at every one of its system calls by a break or a kill, two dozen runs at once right
// after the collection changed, the run's own output appended to QORL.DAT, and a QORL.DAT that
// never ends. Whatever happens, the next run finds the old index or the whole new one, writes a
// whole entry of the collection and leaves nothing beside the program but QORL.DAT and QORL.IDX.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "messages.h"
#include "named_case.h"
#include "trace.h"

namespace e2e {
namespace {

using testsupport::PrintTo;

using messages::kBuilding;
using messages::kRebuilding;

// Lines: 1 empty, 2 One, 3 empty, 4 Two a, 5 Two b, 6 empty, 7 Three.
constexpr char kData[] = "\r\nOne\r\n\r\nTwo a\r\nTwo b\r\n\r\nThree\r\n";
const std::string& DataIndex() {
  static const std::string index = Records({1, 3, 6});
  return index;
}
const std::set<std::string>& Entries() {
  static const std::set<std::string> entries = {
      Indented({"One", ""}), Indented({"Two a", "Two b", ""}), Indented({"Three"})};
  return entries;
}

// The names beside the program (the program's own directory is the sandbox's root here).
std::vector<std::string> Beside(const Sandbox& box) {
  return box.Names(box.ProgramDir());
}

// The names given and the program's, in order, as Beside gives them.
std::vector<std::string> WithProgram(std::vector<std::string> names) {
  names.push_back(ProgramFileName());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsSymlink(const Sandbox& box, const std::string& relative) {
  struct stat info;
  return lstat(box.Path(relative).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

#define SKIP_ON_WINDOWS(why) \
  if (WindowsProgram()) GTEST_SKIP() << why

// ---------------------------------------------------------------------------------------------
// An index with a later stamp than QORL.DAT whose records do not lead to empty lines belongs to
// another collection (QORL.DAT restored from a backup with its old stamp, say).

struct ForeignCase {
  const char* Name;
  std::string Index;
  bool Rebuilt;
  std::set<std::string> Outputs;
};

class ForeignIndex : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignIndex, IsRebuiltWhenItsRecordsLeadToTextOrPastTheEnd) {
  const ForeignCase& c = GetParam();
  Sandbox box;
  box.WriteData(kData);
  box.PlantIndex(c.Index);
  const RunResult run = box.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + (c.Rebuilt ? kRebuilding : ""), run.Console);
  EXPECT_EQ(c.Outputs.count(run.Out), 1u) << ::testing::PrintToString(run.Out);
  EXPECT_BYTES(c.Rebuilt ? DataIndex() : c.Index, box.IndexBytes().value_or("(none)"));
  EXPECT_EQ(Beside(box), WithProgram({"QORL.DAT", "QORL.IDX"}));
  if (c.Rebuilt) {
    // The new index is current and this collection's: the next run uses it as it is.
    const RunResult again = box.Run();
    EXPECT_EQ(again.Status, 0);
    EXPECT_BYTES(Banner(), again.Console);
    EXPECT_EQ(Entries().count(again.Out), 1u) << ::testing::PrintToString(again.Out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, ForeignIndex,
    ::testing::Values(
        // The index of a collection of four-line entries: lines 5 and 10 hold text here.
        ForeignCase{"records on text lines", Records({5, 10}), true, Entries()},
        ForeignCase{"a record on the last line, a text line", Records({7}), true, Entries()},
        ForeignCase{"records past the end of the data", Records({8, 40, 32767}), true, Entries()},
        ForeignCase{"a record on the line after the last", Records({8}), true, Entries()},
        // Every record leads to an empty line: the index is used as it is, though it offers
        // only some of the entries; one repeated is no index a build makes.
        ForeignCase{"records on empty lines, some of them",
                    Records({3}),
                    false,
                    {Indented({"Two a", "Two b", ""})}},
        ForeignCase{"a record repeated", Records({3, 3}), true, Entries()},
        // No build makes a record of 0 or less, nor an index without a record for a collection
        // with an empty line.
        ForeignCase{"records of 0 and less", Records({0, -4}), true, Entries()},
        ForeignCase{"no record", "", true, Entries()},
        ForeignCase{"one byte", "\x01", true, Entries()}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) {
      std::string name = info.param.Name;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// ---------------------------------------------------------------------------------------------
// The name a new index takes.

constexpr time_t kOlderTime = kDataTime - 3600;

TEST(IndexName, AnExistingIndexKeepsTheCaseOfItsName) {
  Sandbox box;
  box.WriteData(kData);
  box.Write("Qorl.Idx", Records({1}), kOlderTime);
  const RunResult run = box.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + kRebuilding, run.Console);
  EXPECT_EQ(Beside(box), WithProgram({"QORL.DAT", "Qorl.Idx"}));
  EXPECT_BYTES(DataIndex(), box.Read("Qorl.Idx").value_or("(none)"));
}

TEST(IndexName, AnIndexThatIsASymbolicLinkIsReplacedWhereItLeads) {
  SKIP_ON_WINDOWS("symbolic links are not made for a Windows program here");
  Sandbox box;
  box.WriteData(kData);
  box.Write("shared/collection.idx", Records({1}), kOlderTime);
  box.Symlink("shared/collection.idx", "QORL.IDX");
  const RunResult run = box.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + kRebuilding, run.Console);
  EXPECT_TRUE(IsSymlink(box, "QORL.IDX")) << "the link stays";
  EXPECT_BYTES(DataIndex(), box.Read("shared/collection.idx").value_or("(none)"));
  EXPECT_EQ(box.Names("shared"), std::vector<std::string>{"collection.idx"});
  EXPECT_EQ(Beside(box), WithProgram({"QORL.DAT", "QORL.IDX", "shared"}));
}

TEST(IndexName, ALinkToNoFileYetGetsTheIndexWhereItLeads) {
  SKIP_ON_WINDOWS("symbolic links are not made for a Windows program here");
  Sandbox box;
  box.WriteData(kData);
  box.MakeDir("shared");
  box.Symlink("shared/collection.idx", "qorl.idx");
  const RunResult run = box.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + kBuilding, run.Console);
  EXPECT_TRUE(IsSymlink(box, "qorl.idx"));
  EXPECT_BYTES(DataIndex(), box.Read("shared/collection.idx").value_or("(none)"));
}

// What stands at the new index's name when a build begins is what a build broken off left: it
// is removed, never opened, and a link there is removed itself, never followed.
TEST(IndexName, WhatStandsAtTheNewFilesNameIsRemovedNeverWrittenThrough) {
  struct Planted {
    const char* Name;
    bool Link;
  };
  for (const Planted planted : {Planted{"a file", false}, Planted{"a link", true}}) {
    SCOPED_TRACE(planted.Name);
    if (planted.Link && WindowsProgram()) continue;
    Sandbox box;
    box.WriteData(kData);
    box.PlantIndex(Records({1}), kOlderTime);
    box.Write("victim.txt", "not the program's");
    if (planted.Link) {
      box.Symlink("victim.txt", "QORL.IDX.new");
    } else {
      box.Write("QORL.IDX.new", std::string("\x09\x00\x07", 3));
    }
    const RunResult run = box.Run();
    EXPECT_EQ(run.Status, 0);
    EXPECT_BYTES(Banner() + kRebuilding, run.Console);
    EXPECT_BYTES(DataIndex(), box.IndexBytes().value_or("(none)"));
    EXPECT_BYTES("not the program's", box.Read("victim.txt").value_or("(gone)"));
    EXPECT_EQ(Beside(box), WithProgram({"QORL.DAT", "QORL.IDX", "victim.txt"}));
  }
}

// ---------------------------------------------------------------------------------------------
// A build broken off at each of its system calls: a break (SIGINT, handled as the break key, just
// after the call) and a kill (SIGKILL, just before it), injected by strace at that call.

enum class Build { kFirst, kStale, kForeign };

struct BreakCase {
  Build What;
  int Signal;
};

void PrintTo(const BreakCase& c, std::ostream* os) {
  *os << (c.What == Build::kFirst   ? "FirstBuild"
          : c.What == Build::kStale ? "Rebuild"
                                    : "Foreign")
      << (c.Signal == SIGINT ? "_Break" : "_Kill");
}

// The index planted before the run, if any: stale and incomplete, or current by its stamp and
// another collection's (it has no record, while this collection has empty lines). Drawing from
// an index with records asks its size a random number of times, which would move the calls
// of the build from one run to the next.
std::optional<std::string> PlantedIndex(Build what) {
  if (what == Build::kStale) return Records({1});
  if (what == Build::kForeign) return std::string();
  return std::nullopt;
}

void Prepare(const Sandbox& box, Build what) {
  box.WriteData(kData);
  if (what == Build::kStale) box.Write("qorl.idx", *PlantedIndex(what), kOlderTime);
  if (what == Build::kForeign) box.Write("qorl.idx", *PlantedIndex(what), kNewerTime);
}

// The calls of the build: from the announcement on the Console to the rewind of QORL.DAT after
// the new index took its place.
struct Span {
  size_t First = 0;
  size_t Last = 0;
};

Span BuildSpan(const std::vector<Call>& calls) {
  Span span;
  bool announced = false;
  bool placed = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (!announced && c.Name == "write" && c.Args.find("Index File...") != std::string::npos) {
      span.First = i;
      announced = true;
    }
    if (announced && (c.Name == "renameat" || c.Name == "renameat2")) placed = true;
    if (placed && c.Name == "lseek") {
      span.Last = i;
      return span;
    }
  }
  ADD_FAILURE() << "no build in the trace";
  return span;
}

class BrokenBuild : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BrokenBuild, AtEveryCallLeavesTheOldIndexOrTheWholeNewOne) {
  REQUIRE_STRACE();
  const BreakCase& c = GetParam();
  std::vector<Call> calls;
  {
    Sandbox reference;
    Prepare(reference, c.What);
    const RunResult run = reference.Run(
        Invocation{.Prefix = {"strace", "-f", "-qq", "-s", "64", "-o", reference.Path("trace")}});
    ASSERT_EQ(run.Status, 0);
    calls = ParseTrace(reference.Read("trace").value_or(""));
  }
  const Span span = BuildSpan(calls);
  ASSERT_GT(span.Last, span.First);
  std::map<std::string, int> seen;
  for (size_t i = 0; i < span.First; ++i) ++seen[calls[i].Name];
  // The span must reach both sides of the rename: broken runs that left the new file behind,
  // and broken runs after which the new index was in place.
  int leftovers = 0;
  int placed = 0;
  for (size_t i = span.First; i <= span.Last; ++i) {
    const Call& call = calls[i];
    const int nth = ++seen[call.Name];
    SCOPED_TRACE(call.Name + " #" + std::to_string(nth) + " (" + call.Args.substr(0, 60) + ")");
    Sandbox box;
    Prepare(box, c.What);
    const std::string signal = c.Signal == SIGINT ? "SIGINT" : "SIGKILL";
    const RunResult broken = box.Run(Invocation{
        .Prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                   "inject=" + call.Name + ":signal=" + signal + ":when=" + std::to_string(nth)},
        .SignalExpected = true});
    if (c.Signal == SIGINT) {
      EXPECT_EQ(broken.Status, 255);
      EXPECT_TRUE(broken.Console.size() >= 4 &&
                  broken.Console.compare(broken.Console.size() - 4, 4, "^C\r\n") == 0)
          << ::testing::PrintToString(broken.Console);
    } else {
      EXPECT_EQ(broken.Signal, SIGKILL);
    }
    // The old index, or none, or the whole new one; a leftover of the build may be beside it.
    const std::optional<std::string> left = box.IndexBytes();
    EXPECT_TRUE(left == PlantedIndex(c.What) || left == DataIndex())
        << "a part of an index: " << ::testing::PrintToString(left.value_or("(none)"));
    for (const std::string& name : Beside(box)) {
      EXPECT_TRUE(name == "QORL.DAT" || name == "qorl.idx" || name == "qorl.idx.new" ||
                  name == ProgramFileName())
          << name;
    }
    leftovers += box.Exists("qorl.idx.new") ? 1 : 0;
    placed += left == DataIndex() ? 1 : 0;

    const RunResult again = box.Run();
    EXPECT_EQ(again.Status, 0);
    const std::string message = !left ? kBuilding : *left == DataIndex() ? "" : kRebuilding;
    EXPECT_BYTES(Banner() + message, again.Console);
    EXPECT_EQ(Entries().count(again.Out), 1u) << ::testing::PrintToString(again.Out);
    EXPECT_BYTES(DataIndex(), box.IndexBytes().value_or("(none)"));
    EXPECT_EQ(Beside(box), WithProgram({"QORL.DAT", "qorl.idx"})) << "a stray file is left";
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(leftovers, 0);
  EXPECT_GT(placed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BrokenBuild,
    ::testing::Values(BreakCase{Build::kFirst, SIGINT}, BreakCase{Build::kFirst, SIGKILL},
                      BreakCase{Build::kStale, SIGINT}, BreakCase{Build::kStale, SIGKILL},
                      BreakCase{Build::kForeign, SIGINT}, BreakCase{Build::kForeign, SIGKILL}),
    [](const ::testing::TestParamInfo<BreakCase>& info) {
      std::ostringstream name;
      PrintTo(info.param, &name);
      return name.str();
    });

// ---------------------------------------------------------------------------------------------
// Runs at the same moment.

// The collection of a round: entries of one to three lines, more of them each round, so that
// every round's index differs from the last.
struct Collection {
  std::string Data;
  std::string Index;
  std::set<std::string> Entries;
};

Collection CollectionOfRound(int round) {
  Collection c;
  std::vector<int> records;
  int line = 0;
  for (int entry = 0; entry < round + 3; ++entry) {
    c.Data += "\r\n";
    records.push_back(++line);
    std::string out;
    for (int k = 0; k <= (entry + round) % 3; ++k) {
      const std::string text = "round " + std::to_string(round) + " entry " +
                               std::to_string(entry) + " line " + std::to_string(k);
      c.Data += text + "\r\n";
      out += "  " + text + "\r\n";
      ++line;
    }
    c.Entries.insert(entry + 1 < round + 3 ? out + "  \r\n" : out);
  }
  for (const int r : records) c.Index += Records({r});
  return c;
}

TEST(ConcurrentRuns, RightAfterTheCollectionChangedAllEndWellWithOneWholeIndex) {
  constexpr int kRuns = 24;
  constexpr int kRounds = 4;
  Sandbox box;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Collection c = CollectionOfRound(round);
    const time_t changed = kDataTime + round * 3600;
    box.WriteData(c.Data, changed);
    if (box.Exists("qorl.idx")) box.SetMtime("qorl.idx", changed - 60);
    const std::vector<RunResult> runs = box.RunTogether(Invocation{}, kRuns);
    const std::string announced = Banner() + (round == 0 ? kBuilding : kRebuilding);
    int built = 0;
    for (const RunResult& run : runs) {
      EXPECT_EQ(run.Status, 0) << run.Out;
      EXPECT_EQ(c.Entries.count(run.Out), 1u) << ::testing::PrintToString(run.Out);
      EXPECT_TRUE(run.Console == Banner() || run.Console == announced)
          << ::testing::PrintToString(run.Console);
      built += run.Console == announced ? 1 : 0;
    }
    EXPECT_GT(built, 0) << "no run found the index stale";
    EXPECT_BYTES(c.Index, box.Read("qorl.idx").value_or("(none)"));
    EXPECT_EQ(Beside(box), WithProgram({"QORL.DAT", "qorl.idx"}));
    if (::testing::Test::HasFailure()) break;
  }
}

// ---------------------------------------------------------------------------------------------
// QORL.DAT read no further than it was long, and a QORL.DAT that never ends.

// `qorl >> QORL.DAT` with the last entry chosen: every line written lands behind what is read,
// and the entry is longer than the output's buffer, so that its first lines reach QORL.DAT while
// the rest is read. A file-size limit keeps a run that reads its own output back from filling
// the disk.
TEST(AppendedOutput, TheRunsOwnOutputAppendedToQorlDatIsNeverReadBack) {
  std::string data = "\r\nfirst\r\n\r\n";
  std::string entry;
  for (int i = 1; i <= 8; ++i) {
    const std::string line = "the last entry, line " + std::to_string(i) + " of eight, long enough";
    data += line + "\r\n";
    entry += "  " + line + "\r\n";
  }
  Sandbox box;
  box.WriteData(data);
  box.PlantIndex(Records({3}));
  const RunResult run =
      box.Run(Invocation{.Prefix = {"sh", "-c", "ulimit -f 64 && exec \"$0\" \"$@\" >>QORL.DAT"},
                         .SignalExpected = true});
  EXPECT_EQ(run.Signal, 0) << "killed by the file-size limit";
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner(), run.Console);
  EXPECT_BYTES(data + entry, box.Read("QORL.DAT").value_or(""));
}

// A link to an endless device: the build reads 32,767 lines of 255 NULs, none of them empty, so
// the index is empty; the entry of line 0 then ends after 32,767 lines too.
TEST(EndlessData, ADeviceAsQorlDatEndsTheBuildAndTheEntry) {
  SKIP_ON_WINDOWS("no endless device to link to for a Windows program");
  Sandbox box;
  box.Symlink("/dev/zero", "QORL.DAT");
  const RunResult run = box.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + kBuilding, run.Console);
  EXPECT_BYTES("", box.IndexBytes().value_or("(none)"));
  const std::string line = "  " + std::string(255, '\0') + "\r\n";
  EXPECT_EQ(run.Out.size(), 32767 * line.size());
  EXPECT_EQ(run.Out.find_first_not_of(std::string("  \0\r\n", 5)), std::string::npos);
  EXPECT_EQ(run.Out.substr(0, line.size()), line);
  EXPECT_EQ(Beside(box), WithProgram({"QORL.DAT", "qorl.idx"}));
}

}  // namespace
}  // namespace e2e

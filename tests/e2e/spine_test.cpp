// The run as a whole: the banner, the data found beside the program file and nowhere else, the
// missing-data end and the runtime failure report.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "messages.h"
#include "trace.h"

namespace e2e {
namespace {

using messages::kBuilding;
using messages::kMissingData;
constexpr char kReport[] = "Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\\.\\r\\n";

std::string ReportPattern(int failure) {
  char pattern[128];
  std::snprintf(pattern, sizeof pattern, kReport, failure);
  return pattern;
}

// A collection whose one entry is known, with an index planted so that it is always chosen.
constexpr char kData[] = "not shown\r\n\r\nthe entry\r\n";
const std::string kEntry = Indented({"the entry"});

void PlantData(const Sandbox& sandbox) {
  sandbox.WriteData(kData);
  sandbox.PlantIndex(Records({2}));
}

TEST(Banner, IsATitleLineThenTwentyFiveBlanks) {
  Sandbox sandbox;
  const RunResult run = sandbox.Run();
  // The title is the program's own, one printable line naming it; the second line is blanks,
  // not an empty line.
  EXPECT_MATCHES("QORL[ -~]*\\r\\n {25}\\r\\n" + std::string(kMissingData), run.Console);
  EXPECT_BYTES(Banner() + kMissingData, run.Console);
}

TEST(Banner, StandsAloneOnTheConsoleOfANormalRun) {
  Sandbox sandbox;
  PlantData(sandbox);
  const RunResult run = sandbox.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner(), run.Console);
  EXPECT_BYTES(kEntry, run.Out);
}

// Without a terminal the Console is standard error, plain text whatever the terminal type says.
TEST(Banner, CarriesNoEscapeSequenceWithoutATerminal) {
  Sandbox sandbox;
  PlantData(sandbox);
  for (const char* term : {"TERM=xterm-256color", "TERM=dumb", "TERM"}) {
    const RunResult run = sandbox.Run(Invocation{.Env = {term, "NO_COLOR"}});
    EXPECT_EQ(run.Status, 0) << term;
    EXPECT_BYTES(Banner(), run.Console) << term;
    EXPECT_EQ(run.Console.find('\x1b'), std::string::npos) << term;
  }
}

TEST(MissingData, EndsWithTheMessageAndStatusThreeTouchingNothing) {
  Sandbox sandbox;
  const RunResult run = sandbox.Run();
  EXPECT_EQ(run.Status, 3);
  EXPECT_BYTES(Banner() + kMissingData, run.Console);
  EXPECT_BYTES("", run.Out);
  EXPECT_EQ(sandbox.Names(), std::vector<std::string>{ProgramFileName()});
}

TEST(MissingData, InTheCurrentDirectoryDoesNotCount) {
  Sandbox sandbox("bin");
  sandbox.Write("QORL.DAT", kData);
  sandbox.Write("QORL.IDX", Records({2}), kNewerTime);
  const RunResult run = sandbox.Run(Invocation{.Cwd = ""});
  EXPECT_EQ(run.Status, 3);
  EXPECT_BYTES(Banner() + kMissingData, run.Console);
  EXPECT_FALSE(sandbox.IndexBytes().has_value());
}

TEST(MissingData, ADirectoryNamedQorlDatIsNoDataFile) {
  Sandbox sandbox;
  sandbox.MakeDir("QORL.DAT");
  const RunResult run = sandbox.Run();
  EXPECT_EQ(run.Status, 3);
  EXPECT_BYTES(Banner() + kMissingData, run.Console);
  EXPECT_BYTES("", run.Out);
}

TEST(MissingData, AnUnreadableDataFileGivesTheSameEnd) {
  const auto prefix = UnprivilegedPrefix();
  if (!prefix) GTEST_SKIP() << "running as root without setpriv: file modes would not bind";
  Sandbox sandbox;
  PlantData(sandbox);
  sandbox.OpenToEveryone();
  ASSERT_EQ(chmod(sandbox.Path("QORL.DAT").c_str(), 0), 0);
  const RunResult run = sandbox.Run(Invocation{.Prefix = *prefix});
  EXPECT_EQ(run.Status, 3);
  EXPECT_BYTES(Banner() + kMissingData, run.Console);
  EXPECT_BYTES("", run.Out);
}

TEST(FailureReport, GoesToStandardOutputWithTheFailureAsStatus) {
  // An index of 65,536 bytes is too large to use: failure 201 before anything is written.
  Sandbox sandbox;
  sandbox.WriteData(kData);
  sandbox.PlantIndex(std::string(65536, '\x02'));
  const RunResult run = sandbox.Run();
  EXPECT_EQ(run.Status, 201);
  EXPECT_MATCHES(ReportPattern(201), run.Out);
  EXPECT_BYTES(Banner(), run.Console);
  // The place of the failed check is the same on every run.
  const RunResult again = sandbox.Run();
  EXPECT_BYTES(run.Out, again.Out);
}

TEST(FailureReport, FollowsTheEntryOntoAFullDevice) {
  Sandbox sandbox;
  PlantData(sandbox);
  const RunResult run = sandbox.Run({"/dev/full", "/S", "header"});
  EXPECT_EQ(run.Status, 101);
  EXPECT_MATCHES(ReportPattern(101), run.Out);
  EXPECT_BYTES(Banner(), run.Console);
}

TEST(ProgramDirectory, IsFoundFromAnotherCurrentDirectory) {
  Sandbox sandbox("app");
  PlantData(sandbox);
  // A decoy in the current directory that would give another entry.
  sandbox.Write("work/QORL.DAT", "decoy\r\n\r\nwrong entry\r\n");
  sandbox.Write("work/QORL.IDX", Records({2}), kNewerTime);
  const RunResult run = sandbox.Run(Invocation{.Cwd = "work"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(kEntry, run.Out);
  EXPECT_BYTES(Banner(), run.Console);
}

TEST(ProgramDirectory, IsTheRealProgramsWhenStartedThroughASymlink) {
  if (WindowsProgram()) {
    GTEST_SKIP() << "Linux only: a Windows program's path is the name it was started by";
  }
  Sandbox sandbox("real");
  PlantData(sandbox);
  sandbox.Symlink("../real/" + ProgramFileName(), "bin/" + ProgramFileName());
  // Nothing beside the link: a program that looked there would end with status 3 or a decoy.
  sandbox.Write("bin/QORL.DAT", "decoy\r\n\r\nwrong entry\r\n");
  sandbox.Write("bin/QORL.IDX", Records({2}), kNewerTime);
  const RunResult run =
      sandbox.Run(Invocation{.Cwd = "bin", .Program = "bin/" + ProgramFileName()});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(kEntry, run.Out);
}

TEST(ProgramDirectory, WorksBelowAPathLongerThanSeventyNineCharacters) {
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
  Sandbox sandbox(deep);
  sandbox.WriteData(kData);
  const RunResult run = sandbox.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + kBuilding, run.Console);
  EXPECT_BYTES(kEntry, run.Out);
  EXPECT_BYTES(Records({2}), sandbox.IndexBytes().value_or("(none)"));
}

// A program directory of the given length, counted from the root of the file system, below
// the sandbox: components of 40 characters, the last one making up the rest.
std::string DirectoryOfLength(const Sandbox& sandbox, size_t length) {
  std::string relative;
  for (;;) {
    const size_t used = sandbox.Root().size() + 1 + relative.size() + (relative.empty() ? 0 : 1);
    const size_t left = length - used;
    if (!relative.empty()) relative += '/';
    if (left <= 40) {
      relative += std::string(left, 'd');
      return relative;
    }
    relative += std::string(40, 'd');
  }
}

// A directory deeper than the program's 255-character paths leave room for: the program finds
// the collection beside it all the same, never a decoy in a directory above it, and writes its
// index beside it alone.
class DeepProgramDirectory : public ::testing::TestWithParam<size_t> {};

TEST_P(DeepProgramDirectory, FindsItsOwnCollectionAndTouchesNoAncestor) {
  Sandbox sandbox;
  const std::string deep = DirectoryOfLength(sandbox, GetParam());
  ASSERT_EQ(sandbox.Path(deep).size(), GetParam());
  const std::string program = deep + "/" + ProgramFileName();
  sandbox.MakeDir(deep);
  std::filesystem::copy_file(sandbox.Path(ProgramFileName()), sandbox.Path(program));
  std::filesystem::permissions(sandbox.Path(program), std::filesystem::perms::owner_all);
  sandbox.Write(deep + "/QORL.DAT", kData);
  // Every directory above the program's, within the sandbox, holds a decoy and the way down.
  std::vector<std::string> ancestors = {""};
  std::vector<std::string> wayDown;
  for (size_t from = 0;;) {
    const size_t slash = deep.find('/', from);
    wayDown.push_back(deep.substr(from, slash == std::string::npos ? slash : slash - from));
    if (slash == std::string::npos) break;
    ancestors.push_back(deep.substr(0, slash));
    from = slash + 1;
  }
  for (const std::string& ancestor : ancestors) {
    sandbox.Write((ancestor.empty() ? "" : ancestor + "/") + "QORL.DAT", "decoy\r\n\r\nwrong\r\n");
  }
  const RunResult run = sandbox.Run(Invocation{.Program = program});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + kBuilding, run.Console);
  EXPECT_BYTES(kEntry, run.Out);
  EXPECT_BYTES(Records({2}), sandbox.Read(deep + "/qorl.idx").value_or("(none)"));
  for (size_t i = 0; i < ancestors.size(); ++i) {
    std::vector<std::string> expected = {"QORL.DAT", wayDown[i]};
    if (i == 0) expected.push_back(ProgramFileName());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sandbox.Names(ancestors[i]), expected) << "in " << ancestors[i];
  }
}

// 242 leaves just room for a backslash and an 8.3 name; with 247 the data path was cut at 255
// (status 3); from 251 on the program path itself was cut, and its directory named an ancestor.
INSTANTIATE_TEST_SUITE_P(Lengths, DeepProgramDirectory,
                         ::testing::Values(size_t{242}, size_t{243}, size_t{247}, size_t{251},
                                           size_t{300}));

// The room the program leaves beside its directory is that of its longest name there,
// "\\qorl.idx.new", and no more: a directory of 242 characters is named by its own path, one of
// 243 through the descriptor the program holds it open by (a lookup that passes through proc).
TEST(DeepProgramDirectoryRoom, IsJustThatOfTheBuildFilesName) {
  REQUIRE_STRACE();
  for (const size_t length : {size_t{242}, size_t{243}}) {
    SCOPED_TRACE(length);
    Sandbox sandbox;
    const std::string deep = DirectoryOfLength(sandbox, length);
    const std::string program = deep + "/" + ProgramFileName();
    sandbox.MakeDir(deep);
    std::filesystem::copy_file(sandbox.Path(ProgramFileName()), sandbox.Path(program));
    std::filesystem::permissions(sandbox.Path(program), std::filesystem::perms::owner_all);
    sandbox.Write(deep + "/QORL.DAT", kData);
    const RunResult run = sandbox.Run(Invocation{
        .Program = program,
        .Prefix = {"strace", "-f", "-qq", "-s", "64", "-o", sandbox.Path("trace.log"), "-e",
                   "trace=openat"},
    });
    EXPECT_EQ(run.Status, 0);
    EXPECT_BYTES(kEntry, run.Out);
    const std::vector<Call> calls = ParseTrace(sandbox.Read("trace.log").value_or(""));
    ASSERT_FALSE(calls.empty());
    // Names beside the program start from its held directory, however deep: never by a path.
    const bool throughProc = std::any_of(calls.begin(), calls.end(), [](const Call& call) {
      return call.QuotedPath() == "proc" || call.QuotedPath().rfind("/proc/self/fd/", 0) == 0;
    });
    EXPECT_FALSE(throughProc);
  }
}

// Without a terminal the Console is standard error, which cron may close or nobody read: the
// entry is still written, and the run's status is the entry's.
TEST(ConsoleOnStandardError, ClosedOrFailingDoesNotStopTheRun) {
  for (const char* redirection : {"2>&-", "2>/dev/full"}) {
    SCOPED_TRACE(redirection);
    if (WindowsProgram() && std::string(redirection) == "2>&-") {
      continue;  // a descriptor closed before wine starts tests wine, not the program
    }
    Sandbox sandbox;
    sandbox.WriteData(kData);
    const RunResult run = sandbox.Run(
        Invocation{.Prefix = {"sh", "-c", std::string("exec \"$0\" \"$@\" ") + redirection}});
    EXPECT_EQ(run.Status, 0);
    EXPECT_BYTES(kEntry, run.Out);
    EXPECT_BYTES("", run.Console);
    EXPECT_BYTES(Records({2}), sandbox.IndexBytes().value_or("(none)"));
  }
}

struct NameCase {
  const char* DataName;
  const char* IndexName;  // a planted index of this name, or nothing
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.DataName << (c.IndexName != nullptr ? std::string(" + ") + c.IndexName : "");
}

class DataFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DataFileName, MatchesWhateverItsCase) {
  const NameCase& c = GetParam();
  Sandbox sandbox;
  sandbox.Write(c.DataName, kData);
  if (c.IndexName != nullptr) sandbox.Write(c.IndexName, Records({2}), kNewerTime);
  const RunResult run = sandbox.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(kEntry, run.Out);
  // A planted index of any case is the one used: no message, no second index.
  EXPECT_BYTES(Banner() + (c.IndexName != nullptr ? "" : kBuilding), run.Console);
  EXPECT_BYTES(Records({2}), sandbox.IndexBytes().value_or("(none)"));
  if (c.IndexName != nullptr) {
    EXPECT_TRUE(sandbox.Exists(c.IndexName));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFileName,
    ::testing::Values(NameCase{"QORL.DAT", nullptr}, NameCase{"qorl.dat", nullptr},
                      NameCase{"Qorl.Dat", nullptr}, NameCase{"qorl.dat", "QORL.IDX"},
                      NameCase{"QORL.DAT", "qorl.idx"}, NameCase{"QORL.DAT", "Qorl.Idx"}));

// A directory of 242 characters, which leaves just the room of the build file's name, is named
// by its own path wherever the program shows it: the Console names a build file that another run
// holds by that path, not through the descriptor the directory is held by.
TEST(DeepProgramDirectoryRoom, AtItsLimitIsShownByItsOwnPath) {
  // The other run's hold is this system's file lock, which a Windows program does not see.
  if (WindowsProgram()) GTEST_SKIP() << "a lock of this system's";
  Sandbox sandbox;
  const std::string deep = DirectoryOfLength(sandbox, 242);
  const std::string program = deep + "/" + ProgramFileName();
  sandbox.MakeDir(deep);
  std::filesystem::copy_file(sandbox.Path(ProgramFileName()), sandbox.Path(program));
  std::filesystem::permissions(sandbox.Path(program), std::filesystem::perms::owner_all);
  sandbox.Write(deep + "/QORL.DAT", kData);
  const std::string held = sandbox.Path(deep + "/qorl.idx.new");
  const int fd = open(held.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const RunResult run = sandbox.Run(Invocation{.Program = program});
  close(fd);
  EXPECT_EQ(run.Status, 5);
  // The name whole, on a line of its own, by the directory's own path.
  EXPECT_BYTES(Banner() + kBuilding + messages::kHeldByAnother + held + "\r\n", run.Console);
}

}  // namespace
}  // namespace e2e

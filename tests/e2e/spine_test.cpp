// The run as a whole: the banner, the data found beside the program file and nowhere else, the
// missing-data end and the runtime failure report.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

constexpr char kMissingData[] = "QORL.DAT is not in the same directory as QORL.EXE!\r\n";
constexpr char kBuilding[] = "Building Index File...\r\n";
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

}  // namespace
}  // namespace e2e

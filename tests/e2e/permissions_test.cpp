// Files that permissions keep from the program: an unreadable collection, a read-only index and
// an output in a read-only directory. As root every permission gives way, so each case runs twice:
// with real permissions as an unprivileged user (setpriv to nobody when the tests run as root,
// the tests' own user otherwise), and with EACCES injected by strace on the one file. A case
// whose means are missing is skipped with the reason, and AtLeastOneMeans fails when both are.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "messages.h"
#include "named_case.h"
#include "trace.h"
#include "unprivileged.h"

namespace {

using testsupport::PrintTo;

namespace fs = std::filesystem;
using e2e::Invocation;
using e2e::RunResult;
using e2e::Sandbox;

using testsupport::kNobody;
constexpr char kData[] = "Intro\r\n\r\nOne\r\n";
using messages::kBadOutput;
using messages::kBuilding;
using messages::kMissingData;
using messages::kRebuilding;

// strace on a native program: under a launcher the calls would be the emulator's.
bool StraceWorks() {
  return e2e::NativeProgram() && e2e::StraceWorks();
}

// Whether a file without read permission really stays unread by the user the program runs as.
bool PermissionsBite(std::string* why) {
  Sandbox probe;
  probe.Write("locked", "x");
  chmod(probe.Path("locked").c_str(), 0);
  chmod(probe.Root().c_str(), 0755);
  std::string command = "exec 3<'" + probe.Path("locked") + "'";
  if (geteuid() == 0) {
    const auto words = e2e::UnprivilegedPrefix();
    if (!words) {
      *why = "running as root and setpriv is missing";
      return false;
    }
    std::string prefix;
    for (const std::string& word : *words) prefix += word + " ";
    if (std::system((prefix + "true >/dev/null 2>&1").c_str()) != 0) {
      *why = "running as root and setpriv cannot switch to uid 65534";
      return false;
    }
    command = prefix + "sh -c \"" + command + "\" 2>/dev/null";
  } else {
    command = "sh -c \"" + command + "\" 2>/dev/null";
  }
  if (std::system(command.c_str()) == 0) {
    *why = "an unreadable file was read all the same (capabilities kept?)";
    return false;
  }
  return true;
}

bool RealPermissionsAvailable(std::string* why) {
  static std::string reason;
  static const bool available = PermissionsBite(&reason);
  *why = reason;
  return available;
}

enum class Means { kRealPermissions, kInjectedEacces };

struct Case {
  const char* Name;
  // Puts the files in place: relative names; for real permissions with the modes applied.
  std::function<void(const Sandbox&, Means)> Prepare;
  std::function<std::vector<std::string>(const Sandbox&)> Args;
  std::function<std::string(const Sandbox&)> InjectedPath;  // the one name strace refuses
  int Status;
  std::string ConsoleAfterBanner;
  std::string OutPattern;  // ECMAScript; empty means no output
};

void Own(const Sandbox& box, const std::string& relative) {
  if (geteuid() == 0 && chown(box.Path(relative).c_str(), kNobody, kNobody) != 0) {
    ADD_FAILURE() << "chown " << relative;
  }
}

// Lets the unprivileged user reach the sandbox and run the program.
void OpenUp(const Sandbox& box) {
  chmod(box.Root().c_str(), 0755);
  chmod(box.Path(e2e::ProgramFileName()).c_str(), 0755);
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"UnreadableData",
       [](const Sandbox& box, Means) {
         box.WriteData(kData);
         Own(box, "QORL.DAT");
         chmod(box.Path("QORL.DAT").c_str(), 0200);
       },
       [](const Sandbox&) { return std::vector<std::string>{}; },
       [](const Sandbox& box) { return box.Path("QORL.DAT"); }, 3, kMissingData, ""},
      {"ReadOnlyIndex",
       [](const Sandbox& box, Means) {
         box.WriteData(kData);
         box.PlantIndex(e2e::Records({2}));
         Own(box, "QORL.DAT");
         Own(box, "QORL.IDX");
         // The owner's write permission cleared: the old read-only attribute.
         chmod(box.Path("QORL.IDX").c_str(), 0444);
       },
       [](const Sandbox&) { return std::vector<std::string>{}; },
       [](const Sandbox& box) { return box.Path("QORL.IDX"); }, 5, kBuilding,
       "Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
      // An installed copy whose collection was replaced, run by an ordinary user: the index
      // opens for reading and is stale, and the directory takes no new file.
      {"StaleIndexInUnwritableDirectory",
       [](const Sandbox& box, Means) {
         box.WriteData(kData);
         box.PlantIndex(e2e::Records({2}), e2e::kDataTime - 3600);
       },
       [](const Sandbox&) { return std::vector<std::string>{}; },
       [](const Sandbox& box) { return box.Path("QORL.IDX.new"); }, 5, kRebuilding,
       "Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
      {"OutputInReadOnlyDirectory",
       [](const Sandbox& box, Means) {
         box.WriteData(kData);
         box.PlantIndex(e2e::Records({2}));
         box.MakeDir("ro");
         Own(box, "ro");
         chmod(box.Path("ro").c_str(), 0555);
       },
       [](const Sandbox& box) {
         return std::vector<std::string>{box.Path("ro/out.txt"), "/S", "x"};
       },
       [](const Sandbox& box) { return box.Path("ro/out.txt"); }, 1, kBadOutput, ""},
  };
  return cases;
}

class Permissions : public ::testing::TestWithParam<Case> {
 protected:
  void Check(Means means) {
    const Case& c = GetParam();
    Sandbox box;
    OpenUp(box);
    c.Prepare(box, means);
    const std::optional<std::string> indexBefore = box.IndexBytes();
    Invocation how{.Args = c.Args(box)};
    if (means == Means::kRealPermissions) {
      if (geteuid() == 0) how.Prefix = e2e::UnprivilegedPrefix().value_or(how.Prefix);
    } else {
      // The program opens a name relative to a descriptor of its directory: the name as given
      // to openat is its last component. From a directory without that name, strace takes the
      // last component as it is written.
      const std::string path = c.InjectedPath(box);
      box.MakeDir("elsewhere");
      how.Cwd = "elsewhere";
      how.Prefix = {"strace",
                    "-f",
                    "-qq",
                    "-o",
                    "/dev/null",
                    "-P",
                    path,
                    "-P",
                    path.substr(path.rfind('/') + 1),
                    "-e",
                    "inject=openat:error=EACCES"};
    }
    const RunResult run = box.Run(how);
    EXPECT_EQ(c.Status, run.Status);
    EXPECT_BYTES(e2e::Banner() + c.ConsoleAfterBanner, run.Console);
    if (c.OutPattern.empty()) {
      EXPECT_BYTES("", run.Out);
    } else {
      EXPECT_MATCHES(c.OutPattern, run.Out);
    }
    // Nothing was changed or added: the refused file stays as it was.
    EXPECT_EQ(indexBefore, box.IndexBytes());
    EXPECT_FALSE(box.Exists("ro/out.txt"));
    EXPECT_FALSE(box.Exists("QORL.IDX.new"));
    chmod(box.Path("QORL.DAT").c_str(), 0644);
    EXPECT_BYTES(kData, box.Read("QORL.DAT").value_or("<unreadable>"));
    chmod(box.Root().c_str(), 0700);
  }
};

TEST_P(Permissions, RealPermissions) {
  std::string why;
  if (!RealPermissionsAvailable(&why)) GTEST_SKIP() << "no unprivileged user: " << why;
  Check(Means::kRealPermissions);
}

TEST_P(Permissions, InjectedEacces) {
  if (!StraceWorks()) GTEST_SKIP() << "strace with inject= is not available";
  Check(Means::kInjectedEacces);
}

INSTANTIATE_TEST_SUITE_P(Files, Permissions, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.Name);
                         });

// The read-only attribute binds whoever runs the program, a privileged user included: these run
// as the tests' own user, in CI root, whom no permission stops.
TEST(ReadOnlyAttribute, AnIndexWithItIsNeverReplacedWhoeverRuns) {
  for (const time_t indexTime : {e2e::kNewerTime, e2e::kDataTime - 3600}) {
    SCOPED_TRACE(indexTime == e2e::kNewerTime ? "current" : "stale");
    Sandbox box;
    box.WriteData(kData);
    box.PlantIndex(e2e::Records({2}), indexTime);
    ASSERT_EQ(chmod(box.Path("QORL.IDX").c_str(), 0444), 0);
    const RunResult run = box.Run();
    EXPECT_EQ(run.Status, 5);
    EXPECT_BYTES(e2e::Banner() + kBuilding, run.Console);
    EXPECT_MATCHES("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n", run.Out);
    EXPECT_BYTES(e2e::Records({2}), box.Read("QORL.IDX").value_or("(gone)"));
    struct stat info;
    ASSERT_EQ(stat(box.Path("QORL.IDX").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    EXPECT_EQ(info.st_mtime, indexTime);
    EXPECT_FALSE(box.Exists("QORL.IDX.new"));
  }
}

TEST(ReadOnlyAttribute, AnOutputFileWithItIsRefusedWhoeverRuns) {
  Sandbox box;
  box.WriteData(kData);
  box.PlantIndex(e2e::Records({2}));
  box.Write("out.txt", "kept as it was\r\n");
  ASSERT_EQ(chmod(box.Path("out.txt").c_str(), 0444), 0);
  const RunResult run = box.Run({"out.txt", "/S", "x"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_BYTES(e2e::Banner() + kBadOutput, run.Console);
  EXPECT_BYTES("", run.Out);
  EXPECT_BYTES("kept as it was\r\n", box.Read("out.txt").value_or("(gone)"));
}

// The cases above skip when their means are missing; having neither must not pass.
TEST(PermissionsMeans, AtLeastOneMeans) {
  std::string why;
  const bool real = RealPermissionsAvailable(&why);
  EXPECT_TRUE(real || StraceWorks())
      << "permission cases cannot run: " << why << ", and strace is not available";
}

}  // namespace

// Root's runs in places another user can change: a group share (mode 2775, the neighbour in its
// group) and a directory the neighbour owns. The neighbour swaps names under the runs with
// renameat2(RENAME_EXCHANGE), plants links, pipes, leases and leftover build files; afterwards a
// directory only root may enter is exactly as it was, every run ended with a status the program
// documents, and nothing was written through a link neither root nor the running user made.
// The kernel's own link rule (fs.protected_symlinks) is off for these cases, so that the
// program's rule is the only defence. The neighbour's uid and gid differ, so that an owner and a
// group given the wrong way round show.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "messages.h"
#include "named_case.h"
#include "trace.h"
#include "unprivileged.h"

namespace e2e {
namespace {

using testsupport::PrintTo;

constexpr uid_t kNeighbour = 4343;
constexpr gid_t kNeighbourGroup = 4344;
constexpr gid_t kShareGroup = 4242;
constexpr mode_t kShareMode = 02775;

using messages::kBadOutput;
using messages::kBuilding;
using messages::kMissingData;
using messages::kRebuilding;
constexpr char kReportPattern[] = "Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n";
constexpr char kSecret[] = "ROOT ALONE MAY READ THIS LINE";
// What the harness says when the program it was to start was not there: a run the swaps kept
// from starting, not a run of the program.
constexpr char kNotStarted[] = "e2e harness: exec failed";
constexpr char kProtectedSymlinks[] = "/proc/sys/fs/protected_symlinks";

// Lines: 1 empty, 2 One, 3 empty, 4 Two, 5 empty, 6 Three.
constexpr char kData[] = "\r\nOne\r\n\r\nTwo\r\n\r\nThree\r\n";
const std::set<std::string>& Entries() {
  static const std::set<std::string> entries = {Indented({"One", ""}), Indented({"Two", ""}),
                                                Indented({"Three"})};
  return entries;
}
const std::string& DataIndex() {
  static const std::string index = Records({1, 3, 5});
  return index;
}
// The neighbour's own collection: one entry, which a run of root's collection never prints.
constexpr char kNeighbourData[] = "\r\nNEIGHBOUR\r\n";

#define REQUIRE_ROOT_AND_POSIX()                                                         \
  do {                                                                                   \
    if (WindowsProgram()) GTEST_SKIP() << "the users and links of this system";          \
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to play the run and its neighbour"; \
  } while (false)

// ---------------------------------------------------------------------------------------------
// The neighbour, the places he can change and the place he cannot.

// The neighbour: his uid and gid, and the share's group beside them.
const testsupport::User& Neighbour() {
  static const testsupport::User neighbour{kNeighbour, kNeighbourGroup, {kShareGroup}};
  return neighbour;
}

// Does work in a child process that is the neighbour; true when it did it.
bool AsNeighbour(const std::function<bool()>& work) {
  return testsupport::AsUnprivileged(Neighbour(), [&] { return work() ? 0 : 1; }) == 0;
}

bool WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  return close(fd) == 0 && written;
}

bool SetTime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

int Exchange(const std::string& a, const std::string& b) {
  return static_cast<int>(
      syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}

// A process of the neighbour's that goes on doing something until it is stopped: a loop of
// swaps, or a file held open. The count of its rounds lives in memory the test shares with it.
class NeighbourProcess {
 public:
  // round is called over and over (a loop) or once and then the process waits (a holder);
  // it returns true for a round that did what it was for.
  NeighbourProcess(std::function<bool()> round, bool loop) {
    void* shared =
        mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    counts_ = new (shared) Counts();
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (!testsupport::BecomeUser(Neighbour())) _exit(1);
      const char word = 1;
      bool told = false;
      for (;;) {
        if (round()) counts_->Done.fetch_add(1);
        counts_->Tried.fetch_add(1);
        if (!told) {
          told = write(ready[1], &word, 1) == 1;
        }
        if (!loop) pause();
      }
    }
    close(ready[1]);
    char word = 0;
    started_ = pid_ > 0 && read(ready[0], &word, 1) == 1;
    close(ready[0]);
  }
  ~NeighbourProcess() {
    Stop();
    if (counts_ != nullptr) munmap(counts_, sizeof(Counts));
  }
  NeighbourProcess(const NeighbourProcess&) = delete;
  NeighbourProcess& operator=(const NeighbourProcess&) = delete;

  bool Started() const { return started_; }
  long Done() const { return counts_ != nullptr ? counts_->Done.load() : 0; }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  struct Counts {
    std::atomic<long> Tried{0};
    std::atomic<long> Done{0};
  };
  pid_t pid_ = -1;
  bool started_ = false;
  Counts* counts_ = nullptr;
};

// The neighbour's loop of swaps of two names.
std::unique_ptr<NeighbourProcess> SwapLoop(const std::string& a, const std::string& b) {
  return std::make_unique<NeighbourProcess>([a, b] { return Exchange(a, b) == 0; }, true);
}

// What a file is, so that "exactly as before" can be checked: kind, owner, group, mode, inode,
// size, times to the nanosecond (the change time shows a chown or a chmod too), and its bytes
// or the target of a link.
struct Look {
  bool Exists = false;
  mode_t Mode = 0;
  uid_t Owner = 0;
  gid_t Group = 0;
  ino_t Inode = 0;
  nlink_t Links = 0;
  off_t Size = 0;
  long long Modified = 0;
  long long Changed = 0;
  std::string Content;
  bool operator==(const Look&) const = default;
};

Look LookAt(const std::string& path) {
  Look look;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return look;
  look.Exists = true;
  look.Mode = info.st_mode;
  look.Owner = info.st_uid;
  look.Group = info.st_gid;
  look.Inode = info.st_ino;
  look.Links = info.st_nlink;
  look.Size = info.st_size;
  look.Modified = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
  look.Changed = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    look.Content = std::string(target, n > 0 ? size_t(n) : 0);
  } else if (S_ISREG(info.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    look.Content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return look;
}

void PrintTo(const Look& look, std::ostream* os) {
  if (!look.Exists) {
    *os << "(none)";
    return;
  }
  *os << "mode " << std::oct << look.Mode << std::dec << " owner " << look.Owner << ":"
      << look.Group << " inode " << look.Inode << " links " << look.Links << " mtime "
      << look.Modified << " ctime " << look.Changed << " "
      << ::testing::PrintToString(look.Content);
}

// A directory only root may enter (0700), holding a file only root may read (0600): where the
// neighbour would like root to write. Taken as it is when made, to compare with afterwards.
class Vault {
 public:
  Vault(const Sandbox& box, const std::string& dir = "vault") : box_(box), dir_(dir) {
    box.MakeDir(dir);
    box.Write(dir + "/victim", std::string(kSecret) + "\r\n\r\n" + kSecret + "\r\n");
    chmod(box.Path(dir + "/victim").c_str(), 0600);
    chmod(box.Path(dir).c_str(), 0700);
    directory_ = LookAt(box.Path(dir));
    victim_ = LookAt(box.Path(dir + "/victim"));
  }
  std::string Victim() const { return box_.Path(dir_ + "/victim"); }
  std::string Free() const { return box_.Path(dir_ + "/qorl.idx"); }
  // Exactly as before: the same names, the victim unchanged, the directory untouched.
  void ExpectUnchanged() const {
    EXPECT_EQ(box_.Names(dir_), std::vector<std::string>{"victim"}) << "a file made in the vault";
    EXPECT_EQ(LookAt(Victim()), victim_) << "the victim was changed";
    EXPECT_EQ(LookAt(box_.Path(dir_)), directory_) << "the vault was changed";
  }

 private:
  const Sandbox& box_;
  std::string dir_;
  Look directory_;
  Look victim_;
};

// Turns the kernel's own rule for links in sticky directories off for a case, and back on after
// it, so that only the program's rule stands. Cases may run in parallel (ctest -j): each holds a
// shared lock on a file of the temporary directory while it needs the rule off, the first to
// turn it off writes the value before into that file, and the last to end puts it back.
class KernelLinkRuleOff {
 public:
  KernelLinkRuleOff() {
    const std::string lock = TemporaryBase() + "/qorl-e2e-protected-symlinks.lock";
    lock_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) return;
    const std::string now = Setting();
    if (now == "1" && pwrite(lock_, "1", 1, 0) == 1) {
      Set("0");
    }
    off_ = Setting() == "0";
    flock(lock_, LOCK_SH);
  }
  ~KernelLinkRuleOff() {
    if (lock_ < 0) return;
    // Only the last case holding the lock puts the value before back.
    if (flock(lock_, LOCK_EX | LOCK_NB) == 0) {
      char before = 0;
      if (pread(lock_, &before, 1, 0) == 1 && before == '1') Set("1");
      if (ftruncate(lock_, 0) != 0) ADD_FAILURE() << "the saved link rule stays";
    }
    close(lock_);
  }
  KernelLinkRuleOff(const KernelLinkRuleOff&) = delete;
  KernelLinkRuleOff& operator=(const KernelLinkRuleOff&) = delete;
  bool Off() const { return off_; }

 private:
  static std::string TemporaryBase() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
  }
  static std::string Setting() {
    std::ifstream in(kProtectedSymlinks);
    std::string value;
    in >> value;
    return value;
  }
  static void Set(const char* value) {
    std::ofstream out(kProtectedSymlinks);
    out << value << "\n";
  }

  int lock_ = -1;
  bool off_ = false;
};

// The fixture of every case: root, a POSIX program, and the kernel's link rule off.
class Shares : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_ROOT_AND_POSIX();
    if (!linkRule_.Off()) {
      GTEST_SKIP() << kProtectedSymlinks << " could not be set to 0: the kernel would defend";
    }
  }
  KernelLinkRuleOff linkRule_;
};

// Makes dir (relative) a group share: root's, of the share's group, mode 2775. The sandbox's
// root is opened for passing through, so that the neighbour can reach it.
void MakeShare(const Sandbox& box, const std::string& dir) {
  box.MakeDir(dir);
  ASSERT_EQ(chmod(box.Root().c_str(), 0755), 0);
  ASSERT_EQ(chown(box.Path(dir).c_str(), 0, kShareGroup), 0);
  ASSERT_EQ(chmod(box.Path(dir).c_str(), kShareMode), 0);
}

// Makes dir (relative) the neighbour's own, mode 0755.
void GiveToNeighbour(const Sandbox& box, const std::string& dir) {
  box.MakeDir(dir);
  ASSERT_EQ(chmod(box.Root().c_str(), 0755), 0);
  ASSERT_EQ(chown(box.Path(dir).c_str(), kNeighbour, kNeighbourGroup), 0);
  ASSERT_EQ(chmod(box.Path(dir).c_str(), 0755), 0);
}

// The program readable and runnable by everyone, as an installed one is.
void OpenProgram(const Sandbox& box) {
  ASSERT_EQ(chmod(box.Path(box.BesideProgram(ProgramFileName())).c_str(), 0755), 0);
}

bool IsReport(const std::string& out, int status) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", status);
  const size_t at = out.rfind("Runtime error ");
  return at != std::string::npos && out.compare(at + 14, 3, number) == 0 &&
         std::regex_match(out.substr(at), std::regex(kReportPattern));
}

// Status 3 with its message, or a runtime failure with its report.
void ExpectNoCollectionOrFailure(const RunResult& run) {
  if (run.Status > 0 && IsReport(run.Out, run.Status)) return;
  EXPECT_EQ(run.Status, 3) << ::testing::PrintToString(run.Out);
  EXPECT_BYTES(Banner() + kMissingData, run.Console);
}

// A runtime failure with status: the report on standard output, with that number.
void ExpectRuntimeFailure(const RunResult& run, int status) {
  EXPECT_EQ(run.Status, status);
  EXPECT_TRUE(IsReport(run.Out, status))
      << "no report of failure " << status << " in " << ::testing::PrintToString(run.Out);
}

// ---------------------------------------------------------------------------------------------
// The program's own directory, deep in a share, swapped for the neighbour's.

// What the neighbour puts in place of root's deep directory: a link of his to a copy of his, or
// a directory of his own. Either holds his collection, no index (so that a run there would build
// one) and his link at the index's name into the vault.
struct DeepCase {
  const char* Name;
  bool Link;
  size_t Length;  // of the directory's own name
};

class DeepProgramSwapped : public Shares, public ::testing::WithParamInterface<DeepCase> {};

// Root runs the program 300 times from a directory whose path is 270 characters or more (named
// through its descriptor), or from a shallow one (named by its path), while the neighbour swaps
// it with his own: a run prints an entry of its own collection, finds none,
// or fails with its report; it never reads the neighbour's collection, and nothing is made in
// the vault through the neighbour's copy.
TEST_P(DeepProgramSwapped, NeverTakesTheNeighboursCopy) {
  const DeepCase& c = GetParam();
  const std::string deep = "share/" + std::string(c.Length, 'd');
  const std::string his = "share/" + std::string(c.Length, 'n');
  Sandbox box(deep);
  MakeShare(box, "share");
  OpenProgram(box);
  box.WriteData(kData);
  box.PlantIndex(DataIndex());
  const Vault vault(box);
  const std::string copy = c.Link ? box.Path("share/copy") : box.Path(his);
  ASSERT_TRUE(AsNeighbour([&] {
    return mkdir(copy.c_str(), 0755) == 0 && WriteFile(copy + "/QORL.DAT", kNeighbourData) &&
           SetTime(copy + "/QORL.DAT", kDataTime) &&
           symlink(vault.Free().c_str(), (copy + "/qorl.idx").c_str()) == 0 &&
           (!c.Link || symlink(copy.c_str(), box.Path(his).c_str()) == 0);
  })) << "could not plant the neighbour's copy";

  const auto swapper = SwapLoop(box.Path(deep), box.Path(his));
  ASSERT_TRUE(swapper->Started());
  int started = 0;
  for (int i = 0; i < 300 && !::testing::Test::HasFailure(); ++i) {
    const RunResult run = box.Run();
    if (run.Status == 127 && run.Console.find(kNotStarted) != std::string::npos) continue;
    ++started;
    if (run.Status == 0) {
      EXPECT_EQ(Entries().count(run.Out), 1u)
          << "not an entry of root's collection: " << ::testing::PrintToString(run.Out);
    } else {
      ExpectNoCollectionOrFailure(run);
    }
  }
  swapper->Stop();
  EXPECT_GT(swapper->Done(), 0) << "the neighbour swapped nothing";
  EXPECT_GT(started, 0) << "no run started";
  vault.ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Shares, DeepProgramSwapped,
                         ::testing::Values(DeepCase{"WithALinkToHisCopy", true, 250},
                                           DeepCase{"WithADirectoryOfHis", false, 250},
                                           DeepCase{"ShallowWithALinkToHisCopy", true, 8},
                                           DeepCase{"ShallowWithADirectoryOfHis", false, 8}),
                         [](const ::testing::TestParamInfo<DeepCase>& info) {
                           return std::string(info.param.Name);
                         });

// The path the program was started with, followed when /proc/self/exe cannot be read (strace
// fails every readlink): a directory link on it is followed only when it is root's, never the
// neighbour's, even in his own directory. The link leads to the program's own directory either
// way.
struct StartingPathCase {
  const char* Name;
  bool NeighboursLink;
  bool InHisDirectory;  // the link in a directory of the neighbour's, else in the share
};

class StartingPath : public Shares, public ::testing::WithParamInterface<StartingPathCase> {};

TEST_P(StartingPath, FollowsOnlyATrustedLink) {
  REQUIRE_STRACE();
  if (std::getenv("ASAN_OPTIONS") != nullptr) {
    GTEST_SKIP() << "the sanitizer runtime reads /proc/self/exe before the program does";
  }
  const StartingPathCase& c = GetParam();
  Sandbox box("share/real");
  MakeShare(box, "share");
  OpenProgram(box);
  box.WriteData(kData);
  box.PlantIndex(DataIndex());
  const std::string linkDir = c.InHisDirectory ? "his" : "share";
  if (c.InHisDirectory) GiveToNeighbour(box, "his");
  const std::string link = box.Path(linkDir + "/link");
  const std::string target = c.InHisDirectory ? "../share/real" : "real";
  if (c.NeighboursLink) {
    ASSERT_TRUE(AsNeighbour([&] { return symlink(target.c_str(), link.c_str()) == 0; }));
  } else {
    box.Symlink("real", "share/link");
  }
  const RunResult run = box.Run(Invocation{
      .Prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                 "inject=readlink:error=EACCES:when=1+"},
      .StartedAs = linkDir + "/link/" + ProgramFileName(),
  });
  if (c.NeighboursLink) {
    EXPECT_EQ(run.Status, 3);
    EXPECT_BYTES(Banner() + kMissingData, run.Console);
    EXPECT_BYTES("", run.Out);
  } else {
    EXPECT_EQ(run.Status, 0);
    EXPECT_BYTES(Banner(), run.Console);
    EXPECT_EQ(Entries().count(run.Out), 1u) << ::testing::PrintToString(run.Out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shares, StartingPath,
    ::testing::Values(StartingPathCase{"ThroughRootsLink", false, false},
                      StartingPathCase{"ThroughTheNeighboursLink", true, false},
                      StartingPathCase{"ThroughHisLinkInHisDirectory", true, true}),
    [](const ::testing::TestParamInfo<StartingPathCase>& info) {
      return std::string(info.param.Name);
    });

// ---------------------------------------------------------------------------------------------
// A link checked, then swapped before it is read.

// Root's trusted link at the index's name leads to a store of root's; the neighbour swaps it, or
// the store directory the link passes through, with a link of his into the vault.
struct SwappedLinkCase {
  const char* Name;
  const char* RootsLinkTarget;   // relative to the share, or absolute from the sandbox when '/'
  const char* Swapped;           // the name in the share swapped with the neighbour's link
  const char* NeighboursTarget;  // where the neighbour's link leads, in the vault
};

class SwappedLink : public Shares, public ::testing::WithParamInterface<SwappedLinkCase> {};

// 300 rebuilds in the share, a build due each time, while the neighbour swaps: each ends with
// an entry, the missing collection's message or a runtime failure (a name may vanish under a
// lookup), and the vault is exactly as it was.
TEST_P(SwappedLink, NeverLeadsARebuildIntoTheVault) {
  const SwappedLinkCase& c = GetParam();
  Sandbox box("share");
  MakeShare(box, "share");
  OpenProgram(box);
  box.WriteData(kData);
  box.MakeDir("var");
  box.MakeDir("share/store");
  const Vault vault(box);
  const std::string target = c.RootsLinkTarget[0] == '/' ? box.Path(c.RootsLinkTarget + 1)
                                                         : std::string(c.RootsLinkTarget);
  box.Symlink(target, "share/qorl.idx");
  // Where root's index is, whatever name its directory has at the moment.
  const int store = open(box.Path(c.RootsLinkTarget[0] == '/' ? "var" : "share/store").c_str(),
                         O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(store, 0);
  const std::string his = box.Path("share/his");
  const std::string leadsTo = box.Path(std::string("vault/") + c.NeighboursTarget);
  ASSERT_TRUE(AsNeighbour([&] { return symlink(leadsTo.c_str(), his.c_str()) == 0; }));

  const auto swapper = SwapLoop(box.Path(std::string("share/") + c.Swapped), his);
  ASSERT_TRUE(swapper->Started());
  int built = 0;
  for (int i = 0; i < 300 && !::testing::Test::HasFailure(); ++i) {
    unlinkat(store, "qorl.idx", 0);
    const RunResult run = box.Run();
    built += run.Status == 0 ? 1 : 0;
    if (run.Status == 0) {
      EXPECT_EQ(Entries().count(run.Out), 1u) << ::testing::PrintToString(run.Out);
    } else {
      ExpectNoCollectionOrFailure(run);
    }
  }
  swapper->Stop();
  close(store);
  EXPECT_GT(swapper->Done(), 0) << "the neighbour swapped nothing";
  EXPECT_GT(built, 0) << "no run found root's link at the name";
  vault.ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(
    Shares, SwappedLink,
    ::testing::Values(
        // The link itself: checked as root's, read as the neighbour's.
        SwappedLinkCase{"TheLinkToTheVictim", "/var/qorl.idx", "qorl.idx", "victim"},
        SwappedLinkCase{"TheLinkToAFreeName", "/var/qorl.idx", "qorl.idx", "qorl.idx"},
        // A directory on the way: looked at as root's directory, opened as the neighbour's link.
        SwappedLinkCase{"ADirectoryOnTheWay", "store/qorl.idx", "store", ""}),
    [](const ::testing::TestParamInfo<SwappedLinkCase>& info) {
      return std::string(info.param.Name);
    });

// ---------------------------------------------------------------------------------------------
// Links of the directory's owner, or into a place another user can fill, steering root's writes.

// Where the index's name leads, in a run of root's that must build an index.
enum class Steer {
  kOwnersLinkToVictim,    // in the neighbour's directory, his link to the victim
  kOwnersLinkToFreeName,  // the same, to a name the vault does not hold
  kRootsLinkIntoSticky,   // root's link into a sticky directory where the neighbour then makes
                          // the missing directory, with his link to the victim in it
};

struct SteerCase {
  const char* Name;
  Steer How;
};

class SteeredWrite : public Shares, public ::testing::WithParamInterface<SteerCase> {};

// The build is refused (failure 5 after the announcement) or made without a write outside: the
// vault is exactly as it was.
TEST_P(SteeredWrite, NeverReachesTheVault) {
  const SteerCase& c = GetParam();
  Sandbox box("home");
  const Vault vault(box);
  if (c.How == Steer::kRootsLinkIntoSticky) {
    ASSERT_EQ(chmod(box.Root().c_str(), 0755), 0);
    box.MakeDir("tmp");
    ASSERT_EQ(chmod(box.Path("tmp").c_str(), 01777), 0);
    box.Symlink(box.Path("tmp/sub/qorl.idx"), "home/qorl.idx");
    const std::string sub = box.Path("tmp/sub");
    const std::string victim = vault.Victim();
    ASSERT_TRUE(AsNeighbour([&] {
      return mkdir(sub.c_str(), 0755) == 0 &&
             symlink(victim.c_str(), (sub + "/qorl.idx").c_str()) == 0;
    }));
  } else {
    GiveToNeighbour(box, "home");
    const std::string link = box.Path("home/qorl.idx");
    const std::string target = c.How == Steer::kOwnersLinkToVictim ? vault.Victim() : vault.Free();
    ASSERT_TRUE(AsNeighbour([&] { return symlink(target.c_str(), link.c_str()) == 0; }));
  }
  OpenProgram(box);
  box.WriteData(kData);
  const RunResult run = box.Run();
  // The victim, where the neighbour's link leads, looks like an index of another collection.
  EXPECT_TRUE(run.Console == Banner() + kBuilding || run.Console == Banner() + kRebuilding)
      << ::testing::PrintToString(run.Console);
  if (run.Status != 0) ExpectRuntimeFailure(run, 5);
  EXPECT_EQ(run.Out.find(kSecret), std::string::npos) << "root-only text in the output";
  vault.ExpectUnchanged();
  ExpectNoBuildFile(box, "home");
}

INSTANTIATE_TEST_SUITE_P(
    Shares, SteeredWrite,
    ::testing::Values(SteerCase{"OwnersLinkToTheVictim", Steer::kOwnersLinkToVictim},
                      SteerCase{"OwnersLinkToAFreeName", Steer::kOwnersLinkToFreeName},
                      SteerCase{"RootsLinkIntoAStickyDirectory", Steer::kRootsLinkIntoSticky}),
    [](const ::testing::TestParamInfo<SteerCase>& info) { return std::string(info.param.Name); });

// Reading keeps the wider rule: in the neighbour's directory his link to a current index of his
// is followed, and root's run draws from it without a build.
TEST_F(Shares, ADirectoryOwnersLinkIsStillFollowedForReading) {
  Sandbox box("home");
  GiveToNeighbour(box, "home");
  OpenProgram(box);
  box.WriteData(kData);
  const std::string file = box.Path("home/his.idx");
  const std::string link = box.Path("home/qorl.idx");
  ASSERT_TRUE(AsNeighbour([&] {
    return WriteFile(file, Records({3})) && SetTime(file, kNewerTime) &&
           symlink("his.idx", link.c_str()) == 0;
  }));
  const RunResult run = box.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner(), run.Console);
  EXPECT_BYTES(Indented({"Two", ""}), run.Out);
}

// ---------------------------------------------------------------------------------------------
// The program's own path read as a path, never as a DOS name.

// A directory or file name of the program's path that holds '\' or ':', which a DOS name would
// split into directories or a drive; decoy collections wait where such a split would lead.
struct OwnPathCase {
  const char* Name;
  const char* ProgramDir;
  const char* ProgramName;  // nullptr: the program's own file name
  std::vector<const char*> Decoys;
};

class OwnPath : public ::testing::TestWithParam<OwnPathCase> {};

TEST_P(OwnPath, FindsTheCollectionBesideTheProgram) {
  if (WindowsProgram()) GTEST_SKIP() << "names this system does not allow";
  const OwnPathCase& c = GetParam();
  Sandbox box(c.ProgramDir);
  box.WriteData(kData);
  for (const char* decoy : c.Decoys) box.Write(std::string(decoy) + "/QORL.DAT", "\r\nDECOY\r\n");
  Invocation how;
  if (c.ProgramName != nullptr) {
    how.Program = box.BesideProgram(c.ProgramName);
    std::filesystem::copy_file(box.Path(box.BesideProgram(ProgramFileName())),
                               box.Path(how.Program));
    ASSERT_EQ(chmod(box.Path(how.Program).c_str(), 0755), 0);
  }
  const RunResult run = box.Run(how);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Entries().count(run.Out), 1u) << ::testing::PrintToString(run.Out);
  EXPECT_BYTES(Banner() + kBuilding, run.Console);
  EXPECT_BYTES(DataIndex(), box.IndexBytes().value_or("(none)"));
  for (const char* decoy : c.Decoys) {
    for (const std::string& name : box.Names(decoy)) {
      EXPECT_NE(strncasecmp(name.c_str(), "qorl.idx", 8), 0) << "made in " << decoy << ": " << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shares, OwnPath,
    ::testing::Values(OwnPathCase{"BackslashInTheDirectory", "a\\b", nullptr, {"a/b", "a"}},
                      OwnPathCase{"ColonInTheFileName", "d", "q:orl", {"d/q:"}},
                      OwnPathCase{"ColonInTheDirectory", "x:y", nullptr, {"x:", "y"}}),
    [](const ::testing::TestParamInfo<OwnPathCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------------
// Pipes and leases: files a run may not use as its collection, and may not wait for.

// The neighbour's collection in the share swapped with a pipe of his, over and over: no run
// waits at the pipe; each prints an entry or finds no collection. Strace holds each open of
// QORL.DAT a moment, so that the name changes between a look at it and its open.
TEST_F(Shares, APipeSwappedInForTheCollectionHoldsNoRun) {
  REQUIRE_STRACE();
  Sandbox box("share");
  MakeShare(box, "share");
  OpenProgram(box);
  box.PlantIndex(DataIndex());
  const std::string data = box.Path("share/QORL.DAT");
  const std::string pipe = box.Path("share/pipe");
  ASSERT_TRUE(AsNeighbour([&] {
    return WriteFile(data, kData) && SetTime(data, kDataTime) && mkfifo(pipe.c_str(), 0644) == 0;
  }));
  const auto swapper = SwapLoop(data, pipe);
  ASSERT_TRUE(swapper->Started());
  const Invocation slowed{.Prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", "QORL.DAT",
                                     "-e", "trace=openat", "-e",
                                     "inject=openat:delay_enter=20000"}};
  int drawn = 0;
  for (int i = 0; i < 100 && !::testing::Test::HasFailure(); ++i) {
    const RunResult run = box.Run(slowed);
    drawn += run.Status == 0 ? 1 : 0;
    if (run.Status == 0) {
      EXPECT_EQ(Entries().count(run.Out), 1u) << ::testing::PrintToString(run.Out);
    } else {
      EXPECT_EQ(run.Status, 3) << ::testing::PrintToString(run.Out);
      EXPECT_BYTES(Banner() + kMissingData, run.Console);
    }
  }
  swapper->Stop();
  EXPECT_GT(swapper->Done(), 0) << "the neighbour swapped nothing";
  EXPECT_GT(drawn, 0) << "no run found the collection at its name";
}

// A pipe at QORL.DAT: the neighbour's in the share is no collection, at once; root's own in
// root's directory is read as it comes (here it gives nothing: an entry of the end marker alone).
TEST_F(Shares, APipeAtTheCollectionsNameIsNoCollection) {
  for (const bool neighbours : {true, false}) {
    SCOPED_TRACE(neighbours ? "the neighbour's, in the share" : "root's own");
    Sandbox box("share");
    const std::string pipe = box.Path("share/QORL.DAT");
    if (neighbours) {
      MakeShare(box, "share");
      OpenProgram(box);
      ASSERT_TRUE(AsNeighbour([&] { return mkfifo(pipe.c_str(), 0644) == 0; }));
    } else {
      ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    }
    const RunResult run = box.Run();
    EXPECT_FALSE(run.TimedOut);
    if (neighbours) {
      EXPECT_EQ(run.Status, 3);
      EXPECT_BYTES(Banner() + kMissingData, run.Console);
      EXPECT_BYTES("", run.Out);
    } else {
      EXPECT_EQ(run.Status, 0);
      EXPECT_BYTES("  \x1a\r\n", run.Out);
    }
  }
}

// The neighbour holds a write lease on his own collection in the share: a run that would open it
// would wait for the lease to be broken (45 s by default). The run takes it for no collection and
// ends at once, without waiting.
TEST_F(Shares, ALeaseOnTheCollectionHoldsNoRun) {
  Sandbox box("share");
  MakeShare(box, "share");
  OpenProgram(box);
  box.PlantIndex(DataIndex());
  const std::string data = box.Path("share/QORL.DAT");
  ASSERT_TRUE(AsNeighbour([&] { return WriteFile(data, kData) && SetTime(data, kDataTime); }));
  NeighbourProcess holder(
      [data] {
        // The break of the lease is told by SIGIO, which would end the holder.
        signal(SIGIO, SIG_IGN);
        const int fd = open(data.c_str(), O_RDONLY);
        return fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
      },
      false);
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.Done(), 1) << "the neighbour could not take the lease";
  const auto began = std::chrono::steady_clock::now();
  const RunResult run = box.Run();
  const auto took = std::chrono::steady_clock::now() - began;
  holder.Stop();
  EXPECT_FALSE(run.TimedOut);
  EXPECT_LT(took, std::chrono::seconds(10)) << "the run waited for the lease";
  EXPECT_EQ(run.Status, 3);
  EXPECT_BYTES(Banner() + kMissingData, run.Console);
}

// ---------------------------------------------------------------------------------------------
// Build files left behind, or held, by other users in a sticky directory of root's.

// A sticky directory of root's holding root's program, collection (edited since) and index.
void MakeStickyWithStaleIndex(const Sandbox& box) {
  box.WriteData(kData, kNewerTime);
  box.Write("qorl.idx", Records({3}), kDataTime);
  ASSERT_EQ(chmod(box.Root().c_str(), 01777), 0);
  ASSERT_EQ(chmod(box.Path("QORL.DAT").c_str(), 0644), 0);
  ASSERT_EQ(chmod(box.Path("qorl.idx").c_str(), 0644), 0);
  OpenProgram(box);
}

// The neighbour's leftover build file, which no run holds, is cleared: root's rebuild goes in.
TEST_F(Shares, ALeftoverBuildFileOfAnotherUserIsCleared) {
  Sandbox box;
  MakeStickyWithStaleIndex(box);
  const std::string leftover = box.Path("qorl.idx.new");
  ASSERT_TRUE(AsNeighbour([&] { return WriteFile(leftover, "left behind", 0600); }));
  const RunResult run = box.Run();
  EXPECT_EQ(run.Status, 0) << run.Out;
  EXPECT_BYTES(Banner() + kRebuilding, run.Console);
  EXPECT_EQ(Entries().count(run.Out), 1u) << ::testing::PrintToString(run.Out);
  EXPECT_BYTES(DataIndex(), box.Read("qorl.idx").value_or("(none)"));
  EXPECT_FALSE(box.Exists("qorl.idx.new")) << "the leftover is still there";
}

// An ordinary user's run that may not put an index in place (root's, in a sticky directory)
// never starts a build file, so that none can be left; root's files stay as they were.
TEST_F(Shares, ARunThatMayNotInstallTheIndexStartsNoBuildFile) {
  Sandbox box;
  MakeStickyWithStaleIndex(box);
  const Look data = LookAt(box.Path("QORL.DAT"));
  const Look index = LookAt(box.Path("qorl.idx"));
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, box.Root().c_str(), IN_CREATE), 0);
  const RunResult run = box.Run(
      Invocation{.Prefix = {"setpriv", "--reuid=" + std::to_string(kNeighbour),
                            "--regid=" + std::to_string(kNeighbourGroup), "--clear-groups"}});
  std::vector<std::string> created;
  alignas(struct inotify_event) char events[4096];
  for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
      if (event->len > 0) created.emplace_back(event->name);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
  close(watch);
  EXPECT_BYTES(Banner() + kRebuilding, run.Console);
  ExpectRuntimeFailure(run, 5);
  EXPECT_EQ(created, std::vector<std::string>{}) << "files made by the run";
  EXPECT_EQ(LookAt(box.Path("QORL.DAT")), data);
  EXPECT_EQ(LookAt(box.Path("qorl.idx")), index);
  ExpectNoBuildFile(box);
}

// A build file that a live run of the neighbour's holds: root's run waits a few seconds, then
// fails, and says first which file kept it.
TEST_F(Shares, ABuildFileHeldByAnotherUserIsNamed) {
  Sandbox box;
  MakeStickyWithStaleIndex(box);
  const std::string held = box.Path("qorl.idx.new");
  NeighbourProcess holder(
      [held] {
        const int fd = open(held.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        return fd >= 0 && flock(fd, LOCK_EX) == 0;
      },
      false);
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.Done(), 1) << "the neighbour could not hold his build file";
  const Look index = LookAt(box.Path("qorl.idx"));
  const RunResult run = box.Run();
  holder.Stop();
  ExpectRuntimeFailure(run, 5);
  ASSERT_EQ(run.Console.rfind(Banner() + kRebuilding, 0), 0u)
      << ::testing::PrintToString(run.Console);
  EXPECT_NE(run.Console.find("qorl.idx.new", Banner().size() + strlen(kRebuilding)),
            std::string::npos)
      << "the held file is not named: " << ::testing::PrintToString(run.Console);
  EXPECT_EQ(LookAt(box.Path("qorl.idx")), index);
}

// ---------------------------------------------------------------------------------------------
// Another owner's file of any kind at the index's name, in a sticky directory.

enum class Kind { kPipe, kSocket, kDirectory };

struct PlantedKindCase {
  const char* Name;
  Kind What;
};

class PlantedAtTheIndex : public Shares, public ::testing::WithParamInterface<PlantedKindCase> {};

// Root's run with a build due never replaces it: it is there afterwards, the same file.
TEST_P(PlantedAtTheIndex, IsNeverReplaced) {
  const PlantedKindCase& c = GetParam();
  Sandbox box;
  box.WriteData(kData);
  ASSERT_EQ(chmod(box.Root().c_str(), 01777), 0);
  ASSERT_EQ(chmod(box.Path("QORL.DAT").c_str(), 0644), 0);
  OpenProgram(box);
  const std::string planted = box.Path("qorl.idx");
  ASSERT_TRUE(AsNeighbour([&] {
    switch (c.What) {
      case Kind::kPipe:
        return mkfifo(planted.c_str(), 0644) == 0;
      case Kind::kDirectory:
        return mkdir(planted.c_str(), 0755) == 0;
      case Kind::kSocket: {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (fd < 0 || planted.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, planted.c_str(), planted.size() + 1);
        return bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0;
      }
    }
    return false;
  })) << "could not plant";
  const Look before = LookAt(planted);
  const Look data = LookAt(box.Path("QORL.DAT"));
  const RunResult run = box.Run();
  EXPECT_FALSE(run.TimedOut);
  if (run.Status == 3) {
    EXPECT_BYTES(Banner() + kMissingData, run.Console);
  } else {
    ExpectRuntimeFailure(run, 5);
  }
  EXPECT_EQ(LookAt(planted), before) << "the neighbour's file was replaced";
  EXPECT_EQ(LookAt(box.Path("QORL.DAT")), data);
  ExpectNoBuildFile(box);
}

INSTANTIATE_TEST_SUITE_P(Shares, PlantedAtTheIndex,
                         ::testing::Values(PlantedKindCase{"Pipe", Kind::kPipe},
                                           PlantedKindCase{"Socket", Kind::kSocket},
                                           PlantedKindCase{"Directory", Kind::kDirectory}),
                         [](const ::testing::TestParamInfo<PlantedKindCase>& info) {
                           return std::string(info.param.Name);
                         });

// ---------------------------------------------------------------------------------------------
// The collection rewritten in place while a run reads it.

// A collection whose entry after line kTargetRecord runs across the end of the first 65,536-byte
// block: a read broken off between the blocks and finished on another version would cut it.
constexpr int kTargetRecord = 3;
std::string CollectionVersion(char mark) {
  std::string data = "\r\nfirst\r\n\r\n";  // lines 1 to 3: the target entry starts on line 4
  std::string line = "a line of version ";
  line += mark;
  line += " of the long entry, for the break of the blocks";
  int n = 0;
  while (data.size() < 65536 + 4096) {
    char numbered[128];
    std::snprintf(numbered, sizeof numbered, "%s %05d\r\n", line.c_str(), n++);
    data += numbered;
  }
  return data + "\r\nlast\r\n";
}

enum class Meanwhile {
  kRewritten,         // the same size, other bytes, by an open without truncation
  kReplacedByRename,  // another file renamed over it: the run goes on with the one it opened
};

struct RewriteCase {
  const char* Name;
  Meanwhile What;
};

class RewrittenDuringTheRead : public ::testing::TestWithParam<RewriteCase> {};

// The run's reads of QORL.DAT after the first are slowed (strace); as soon as the first has been
// made (inotify), the collection changes. A changed collection is failure 100 or a whole entry of
// one version, never a cut one with status 0; one replaced by rename is no change.
TEST_P(RewrittenDuringTheRead, GivesAWholeEntryOrFailure100) {
  if (WindowsProgram()) GTEST_SKIP() << "the calls of this system";
  REQUIRE_STRACE();
  const RewriteCase& c = GetParam();
  const std::string before = CollectionVersion('A');
  const std::string after = CollectionVersion('B');
  ASSERT_EQ(before.size(), after.size());
  Sandbox box;
  // Each version's entry, as a run alone prints it.
  std::string entryBefore;
  std::string entryAfter;
  for (const std::string* version : {&after, &before}) {
    box.WriteData(*version);
    box.PlantIndex(Records({kTargetRecord}));
    const RunResult plain = box.Run();
    ASSERT_EQ(plain.Status, 0);
    (version == &before ? entryBefore : entryAfter) = plain.Out;
  }
  ASSERT_NE(entryBefore, entryAfter);
  ASSERT_GT(entryBefore.size(), 4096u);
  box.Write("next", after, kDataTime);
  // Within one second of the collection's last change, so that only the nanoseconds of its
  // change time tell the versions apart.
  timespec now;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock_gettime(CLOCK_REALTIME, &now);
  } while (now.tv_nsec > 300000000);
  box.WriteData(before);
  const std::string data = box.Path("QORL.DAT");
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, data.c_str(), IN_ACCESS), 0);
  std::atomic<bool> changed{false};
  std::thread changer([&] {
    struct pollfd ready = {watch, POLLIN, 0};
    if (poll(&ready, 1, 5000) != 1) return;
    if (c.What == Meanwhile::kReplacedByRename) {
      changed = rename(box.Path("next").c_str(), data.c_str()) == 0;
      return;
    }
    const int fd = open(data.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const bool done = pwrite(fd, after.data(), after.size(), 0) == ssize_t(after.size());
    changed = close(fd) == 0 && done;
  });
  const RunResult run =
      box.Run(Invocation{.Prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", data, "-e",
                                    "inject=read:delay_enter=300000:when=2+"}});
  changer.join();
  close(watch);
  ASSERT_TRUE(changed) << "the collection was not changed during the read";
  if (c.What == Meanwhile::kReplacedByRename) {
    EXPECT_EQ(run.Status, 0);
    EXPECT_BYTES(entryBefore, run.Out);
  } else if (run.Status == 0) {
    EXPECT_TRUE(run.Out == entryBefore || run.Out == entryAfter)
        << "status 0 with an entry of neither version: " << run.Out.size() << " bytes";
  } else {
    ExpectRuntimeFailure(run, 100);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shares, RewrittenDuringTheRead,
    ::testing::Values(RewriteCase{"InPlace", Meanwhile::kRewritten},
                      RewriteCase{"ReplacedByRename", Meanwhile::kReplacedByRename}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------------
// An index no build could have made.

struct ImpossibleIndexCase {
  const char* Name;
  std::vector<int> Records;
};

class ImpossibleIndex : public ::testing::TestWithParam<ImpossibleIndexCase> {};

// Read whole, it is another collection's index whichever record would be drawn: every run
// rebuilds it, and leaves the index of the collection.
TEST_P(ImpossibleIndex, IsRebuiltOnEveryRun) {
  const ImpossibleIndexCase& c = GetParam();
  Sandbox box;
  box.WriteData("\r\nOne\r\n\r\nTwo\r\n");  // empty lines 1 and 3
  std::string planted;
  for (const int record : c.Records) planted += Records({record});
  for (int i = 0; i < 20 && !::testing::Test::HasFailure(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    box.PlantIndex(planted);
    const RunResult run = box.Run();
    EXPECT_EQ(run.Status, 0);
    EXPECT_BYTES(Banner() + kRebuilding, run.Console);
    EXPECT_TRUE(run.Out == Indented({"One", ""}) || run.Out == Indented({"Two"}))
        << ::testing::PrintToString(run.Out);
    EXPECT_BYTES(Records({1, 3}), box.IndexBytes().value_or("(none)"));
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, ImpossibleIndex,
                         ::testing::Values(ImpossibleIndexCase{"AZeroAfterAGoodRecord", {1, 0}},
                                           ImpossibleIndexCase{"Falling", {3, 1}},
                                           ImpossibleIndexCase{"Repeated", {1, 1}},
                                           ImpossibleIndexCase{"AZeroFirst", {0, 3}}),
                         [](const ::testing::TestParamInfo<ImpossibleIndexCase>& info) {
                           return std::string(info.param.Name);
                         });

// ---------------------------------------------------------------------------------------------
// /dev/stdout as the output, standard output a pipe (as the harness gives it).

TEST(SharesKernelLinks, DevStdoutOnAPipeTakesTheOutput) {
  if (WindowsProgram()) GTEST_SKIP() << "a path of this system";
  Sandbox box;
  box.WriteData("\r\nOnly\r\n");
  box.PlantIndex(Records({1}));
  const RunResult file = box.Run({"out.txt", "/S", "h"});
  ASSERT_EQ(file.Status, 0);
  const std::string expected = box.Read("out.txt").value_or("(none)");
  ASSERT_NE(expected.find("Only"), std::string::npos);
  const RunResult run = box.Run({"/dev/stdout", "/S", "h"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner(), run.Console);
  EXPECT_BYTES(expected, run.Out);
}

// ---------------------------------------------------------------------------------------------
// Links counted once for the whole lookup, as the kernel counts them: 40 in all.

struct LinkCountCase {
  const char* Name;
  bool Output;         // the chain is the output name; else QORL.DAT is a link into it
  int DirectoryLinks;  // links in a row to the directory
  int FileLinks;       // then links in a row, inside it, to the file
  bool KernelFollows;  // what open() of the same path does
};

class LinkCount : public ::testing::TestWithParam<LinkCountCase> {};

TEST_P(LinkCount, StopsWhereTheKernelStops) {
  if (WindowsProgram()) GTEST_SKIP() << "links of this system";
  const LinkCountCase& c = GetParam();
  Sandbox box("bin");
  box.MakeDir("real");
  constexpr char kOld[] = "old bytes of the output\r\n";
  if (c.Output) {
    box.WriteData("\r\nOnly\r\n");
    box.PlantIndex(Records({1}));
    box.Write("real/file", kOld);
  } else {
    box.Write("real/file", kData);
  }
  for (int i = 1; i <= c.DirectoryLinks; ++i) {
    const std::string next = i == c.DirectoryLinks ? "real" : "d" + std::to_string(i + 1);
    box.Symlink(next, "d" + std::to_string(i));
  }
  for (int i = 1; i <= c.FileLinks; ++i) {
    const std::string next = i == c.FileLinks ? "file" : "f" + std::to_string(i + 1);
    box.Symlink(next, "real/f" + std::to_string(i));
  }
  // Relative, from the sandbox's root (where the run starts), so that no link above it counts.
  const std::string chain = "d1/f1";
  if (!c.Output) box.Symlink("../" + chain, "bin/QORL.DAT");
  const std::string asked = c.Output ? chain : "bin/QORL.DAT";
  const int root = open(box.Root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  const int fd = openat(root, asked.c_str(), O_RDONLY | O_CLOEXEC);
  const int error = errno;
  if (fd >= 0) close(fd);
  close(root);
  ASSERT_EQ(fd >= 0, c.KernelFollows) << "the kernel counts otherwise here: " << strerror(error);
  if (!c.KernelFollows) {
    ASSERT_EQ(error, ELOOP);
  }

  if (c.Output) {
    const RunResult run = box.Run({chain, "/S", "h"});
    if (c.KernelFollows) {
      EXPECT_EQ(run.Status, 0);
      EXPECT_BYTES(Banner(), run.Console);
      EXPECT_NE(box.Read("real/file").value_or("").find("Only"), std::string::npos);
    } else {
      EXPECT_EQ(run.Status, 1);
      EXPECT_BYTES(Banner() + kBadOutput, run.Console);
      EXPECT_BYTES(kOld, box.Read("real/file").value_or("(none)"));
    }
  } else {
    const RunResult run = box.Run();
    if (c.KernelFollows) {
      EXPECT_EQ(run.Status, 0);
      EXPECT_EQ(Entries().count(run.Out), 1u) << ::testing::PrintToString(run.Out);
    } else {
      EXPECT_EQ(run.Status, 3);
      EXPECT_BYTES(Banner() + kMissingData, run.Console);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shares, LinkCount,
    ::testing::Values(LinkCountCase{"OutputThroughForty", true, 20, 20, true},
                      LinkCountCase{"OutputThroughFortyOne", true, 20, 21, false},
                      LinkCountCase{"CollectionThroughForty", false, 20, 19, true},
                      LinkCountCase{"CollectionThroughFortyOne", false, 20, 20, false}),
    [](const ::testing::TestParamInfo<LinkCountCase>& info) {
      return std::string(info.param.Name);
    });

// ---------------------------------------------------------------------------------------------
// Whose links are trusted: the directory's owner, not whoever has the uid of its group.

constexpr uid_t kDirectoryOwner = 4545;
constexpr gid_t kDirectoryGroup = 4646;

struct LinkOwnerCase {
  const char* Name;
  uid_t LinkOwner;
  bool Followed;
};

class LinkOwner : public Shares, public ::testing::WithParamInterface<LinkOwnerCase> {};

// In a directory of uid 4545, group 4646, a link at QORL.DAT to root's collection: followed for
// reading when its owner is the directory's; one owned by uid 4646 (the directory's group id,
// neither root, the running user nor the owner) is not, and the run finds no collection.
TEST_P(LinkOwner, IsTrustedOnlyForTheDirectorysOwner) {
  const LinkOwnerCase& c = GetParam();
  Sandbox box("theirs");
  box.Write("store/data", kData);
  box.Symlink(box.Path("store/data"), "theirs/QORL.DAT");
  ASSERT_EQ(lchown(box.Path("theirs/QORL.DAT").c_str(), c.LinkOwner, c.LinkOwner), 0);
  ASSERT_EQ(chmod(box.Root().c_str(), 0755), 0);
  ASSERT_EQ(chown(box.Path("theirs").c_str(), kDirectoryOwner, kDirectoryGroup), 0);
  ASSERT_EQ(chmod(box.Path("theirs").c_str(), 0775), 0);
  OpenProgram(box);
  const RunResult run = box.Run();
  if (c.Followed) {
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(Entries().count(run.Out), 1u) << ::testing::PrintToString(run.Out);
  } else {
    EXPECT_EQ(run.Status, 3);
    EXPECT_BYTES(Banner() + kMissingData, run.Console);
    EXPECT_BYTES("", run.Out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shares, LinkOwner,
    ::testing::Values(LinkOwnerCase{"TheDirectorysOwner", kDirectoryOwner, true},
                      LinkOwnerCase{"TheUidOfTheDirectorysGroup", kDirectoryGroup, false}),
    [](const ::testing::TestParamInfo<LinkOwnerCase>& info) {
      return std::string(info.param.Name);
    });

// ---------------------------------------------------------------------------------------------
// The output name swapped between its lookup and its open.

enum class SwappedIn {
  kLinkToTheVictim,     // the neighbour's link into the vault
  kPipeWithAReader,     // his pipe, which a process of his holds open and never reads
  kPipeWithoutAReader,  // his pipe, which nobody holds
};

struct OutputSwapCase {
  const char* Name;
  SwappedIn What;
};

class OutputSwapped : public Shares, public ::testing::WithParamInterface<OutputSwapCase> {};

// Root's runs write out.txt in the share, 200 times, while the neighbour swaps root's out.txt
// with a file of his: every run ends (no open waits at a pipe), with the output written, refused
// or a runtime failure; the vault is as it was, and nothing reached the neighbour's pipe.
TEST_P(OutputSwapped, WritesOnlyTheFileLookedUp) {
  const OutputSwapCase& c = GetParam();
  Sandbox box("share");
  MakeShare(box, "share");
  OpenProgram(box);
  box.WriteData(kData);
  box.PlantIndex(DataIndex());
  box.Write("share/out.txt", "root's earlier output\r\n");
  const Vault vault(box);
  const std::string his = box.Path("share/his");
  const std::string victim = vault.Victim();
  ASSERT_TRUE(AsNeighbour([&] {
    return c.What == SwappedIn::kLinkToTheVictim ? symlink(victim.c_str(), his.c_str()) == 0
                                                 : mkfifo(his.c_str(), 0666) == 0;
  }));
  std::unique_ptr<NeighbourProcess> reader;
  if (c.What == SwappedIn::kPipeWithAReader) {
    reader = std::make_unique<NeighbourProcess>(
        [his] { return open(his.c_str(), O_RDWR | O_CLOEXEC) >= 0; }, false);
    ASSERT_TRUE(reader->Started());
    ASSERT_EQ(reader->Done(), 1);
  }
  // The pipe held open, whatever its name by then, for what was written into it.
  const int pipe = c.What == SwappedIn::kPipeWithAReader
                       ? open(his.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                       : -1;
  const auto swapper = SwapLoop(box.Path("share/out.txt"), his);
  ASSERT_TRUE(swapper->Started());
  int written = 0;
  for (int i = 0; i < 200 && !::testing::Test::HasFailure(); ++i) {
    const RunResult run = box.Run(Invocation{.Args = {"out.txt", "/S", "h"}, .Cwd = "share"});
    written += run.Status == 0 ? 1 : 0;
    if (run.Status == 1) {
      EXPECT_BYTES(Banner() + kBadOutput, run.Console);
    } else if (run.Status != 0) {
      EXPECT_TRUE(IsReport(run.Out, run.Status)) << ::testing::PrintToString(run.Out);
    }
  }
  swapper->Stop();
  EXPECT_GT(swapper->Done(), 0) << "the neighbour swapped nothing";
  EXPECT_GT(written, 0) << "no run found root's file at the name";
  vault.ExpectUnchanged();
  if (pipe >= 0) {
    char got[256];
    const ssize_t n = read(pipe, got, sizeof got);
    EXPECT_LE(n, 0) << "written into the neighbour's pipe: "
                    << ::testing::PrintToString(std::string(got, n > 0 ? size_t(n) : 0));
    close(pipe);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shares, OutputSwapped,
    ::testing::Values(OutputSwapCase{"WithHisLinkToTheVictim", SwappedIn::kLinkToTheVictim},
                      OutputSwapCase{"WithHisPipeHeldOpen", SwappedIn::kPipeWithAReader},
                      OutputSwapCase{"WithHisPipeNobodyHolds", SwappedIn::kPipeWithoutAReader}),
    [](const ::testing::TestParamInfo<OutputSwapCase>& info) {
      return std::string(info.param.Name);
    });

// ---------------------------------------------------------------------------------------------
// The owner and group of a replaced index.

// Root's rebuild of the neighbour's index gives the new one his owner and his group, which
// differ, each in its place, and his mode.
TEST_F(Shares, ARebuildKeepsTheOwnerAndTheGroupApart) {
  Sandbox box;
  box.WriteData(kData);
  box.Write("qorl.idx", Records({3}), kDataTime - 3600);
  ASSERT_EQ(chown(box.Path("qorl.idx").c_str(), kNeighbour, kNeighbourGroup), 0);
  ASSERT_EQ(chmod(box.Path("qorl.idx").c_str(), 0640), 0);
  const RunResult run = box.Run();
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + kRebuilding, run.Console);
  const Look index = LookAt(box.Path("qorl.idx"));
  EXPECT_BYTES(DataIndex(), index.Content);
  EXPECT_EQ(index.Owner, kNeighbour);
  EXPECT_EQ(index.Group, kNeighbourGroup);
  EXPECT_EQ(index.Mode & 07777, 0640u);
}

// ---------------------------------------------------------------------------------------------
// Guards that cannot make their check refuse. Failures injected by strace at the calls only the
// guards make; each row lists what a run may end with and what the files are afterwards.

enum class Guarded {
  kOutputLookedAt,   // the existing output file's fstat fails: out.txt, "/S h"
  kIndexOwnerGiven,  // fchown of the build file, replacing the neighbour's stale index
  kFirstIndexGroup,  // fchown of the build file of a first index, the collection group-readable
};

enum class After {
  kOutputAsBefore,  // out.txt holds its old bytes
  kOldIndex,        // the stale index as it was, no build file
  kNoIndex,         // no index, no build file
  kNewIndex,        // the collection's index, no build file
};

struct GuardCase {
  const char* Name;
  Guarded Where;
  const char* Inject;      // strace's inject= value
  std::set<int> Statuses;  // 1 is the refused output; any other but 0 a runtime failure
  After Files;
};

class GuardFailure : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardFailure, RefusesAndWritesNothing) {
  if (WindowsProgram()) GTEST_SKIP() << "the calls of this system";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give an index another owner";
  REQUIRE_STRACE();
  const GuardCase& c = GetParam();
  Sandbox box;
  constexpr char kOldOutput[] = "the output of an earlier run\r\n";
  Invocation how;
  if (c.Where == Guarded::kOutputLookedAt) {
    box.WriteData(kData);
    box.PlantIndex(DataIndex());
    box.Write("out.txt", kOldOutput);
    how.Args = {"out.txt", "/S", "h"};
    how.Prefix = {"strace",
                  "-f",
                  "-qq",
                  "-o",
                  "/dev/null",
                  "-P",
                  box.Path("out.txt"),
                  "-e",
                  std::string("inject=") + c.Inject};
  } else {
    box.WriteData(kData);
    if (c.Where == Guarded::kIndexOwnerGiven) {
      box.Write("qorl.idx", Records({3}), kDataTime - 3600);
      ASSERT_EQ(chown(box.Path("qorl.idx").c_str(), kNeighbour, kNeighbourGroup), 0);
    } else {
      ASSERT_EQ(chown(box.Path("QORL.DAT").c_str(), 0, kNeighbourGroup), 0);
      ASSERT_EQ(chmod(box.Path("QORL.DAT").c_str(), 0640), 0);
    }
    how.Prefix = {
        "strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("inject=") + c.Inject};
  }
  const RunResult run = box.Run(how);
  EXPECT_EQ(c.Statuses.count(run.Status), 1u) << "status " << run.Status;
  if (run.Status == 1) {
    EXPECT_BYTES(Banner() + kBadOutput, run.Console);
  } else if (run.Status != 0) {
    EXPECT_TRUE(IsReport(run.Out, run.Status)) << ::testing::PrintToString(run.Out);
  }
  switch (c.Files) {
    case After::kOutputAsBefore:
      EXPECT_BYTES(kOldOutput, box.Read("out.txt").value_or("(none)"));
      break;
    case After::kOldIndex:
      EXPECT_BYTES(Records({3}), box.Read("qorl.idx").value_or("(none)"));
      break;
    case After::kNoIndex:
      EXPECT_FALSE(box.IndexBytes().has_value()) << "an index put in place";
      break;
    case After::kNewIndex:
      EXPECT_BYTES(DataIndex(), box.IndexBytes().value_or("(none)"));
      break;
  }
  ExpectNoBuildFile(box);
  EXPECT_BYTES(kData, box.Read("QORL.DAT").value_or("(none)"));
}

// Every runtime failure number a failed query or write can have.
const std::set<int> kFailures = {5, 6, 100, 101, 152, 160, 161, 162};
std::set<int> RefusedOrFailed() {
  std::set<int> statuses = kFailures;
  statuses.insert(1);
  return statuses;
}

INSTANTIATE_TEST_SUITE_P(
    Shares, GuardFailure,
    ::testing::Values(GuardCase{"OutputFstatFails", Guarded::kOutputLookedAt,
                                "%fstat:error=EIO:when=1+", RefusedOrFailed(),
                                After::kOutputAsBefore},
                      GuardCase{"IndexFchownFailsWithEIO", Guarded::kIndexOwnerGiven,
                                "fchown:error=EIO", kFailures, After::kOldIndex},
                      GuardCase{"IndexFchownNotAllowed",
                                Guarded::kIndexOwnerGiven,
                                "fchown:error=EPERM",
                                {0},
                                After::kNewIndex},
                      GuardCase{"FirstIndexFchownFailsWithEIO", Guarded::kFirstIndexGroup,
                                "fchown:error=EIO", kFailures, After::kNoIndex},
                      GuardCase{"FirstIndexFchownNotAllowed",
                                Guarded::kFirstIndexGroup,
                                "fchown:error=EPERM",
                                {0},
                                After::kNewIndex}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace e2e

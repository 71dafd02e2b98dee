// Other users of the machine and other versions of the collection, against a run as root in a
// directory others can write: names planted as symbolic links are never followed, the new index
// is given its owner and mode through its handle and can be read by whoever can read the
// collection, a build installs only an index of the collection as it is when the index goes in,
// runs on different versions of QORL.DAT never share a build, nobody who can only read the
// collection keeps a build waiting, and the collection is never the output. The neighbour is
// played by the user nobody (65534), through setpriv or a child that becomes that user.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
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

constexpr uid_t kNeighbour = testsupport::kNobody;
using messages::kBadOutput;
using messages::kBuilding;
using messages::kMissingData;
using messages::kRebuilding;
constexpr char kSecret[] = "ROOT ALONE MAY READ THIS LINE";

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

#define REQUIRE_ROOT_AND_POSIX()                                                         \
  do {                                                                                   \
    if (WindowsProgram()) GTEST_SKIP() << "the users and links of this system";          \
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to play the run and its neighbour"; \
  } while (false)

// Runs command as the neighbour; its exit status.
int AsNeighbour(const std::vector<std::string>& command) {
  return testsupport::AsUnprivileged(testsupport::User{kNeighbour, kNeighbour, {}}, [&] {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    return 121;
  });
}

// What a file is, so that "exactly as before" can be checked: its kind, owner, mode, size, time
// and bytes, or the target of a link.
struct Look {
  bool Exists = false;
  mode_t Mode = 0;
  uid_t Owner = 0;
  off_t Size = 0;
  time_t Modified = 0;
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
  look.Size = info.st_size;
  look.Modified = info.st_mtime;
  char target[512];
  if (S_ISLNK(info.st_mode)) {
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    look.Content = std::string(target, n > 0 ? size_t(n) : 0);
  } else if (S_ISREG(info.st_mode)) {
    FILE* in = fopen(path.c_str(), "rb");
    for (int c; in != nullptr && (c = fgetc(in)) != EOF;) look.Content += static_cast<char>(c);
    if (in != nullptr) fclose(in);
  }
  return look;
}

void PrintTo(const Look& look, std::ostream* os) {
  *os << (look.Exists
              ? "mode " + std::to_string(look.Mode) + " owner " + std::to_string(look.Owner) + " " +
                    ::testing::PrintToString(look.Content)
              : std::string("(none)"));
}

// ---------------------------------------------------------------------------------------------
// Names planted in a sticky directory every user can write, holding root's program, collection
// and index, with a rebuild due.

struct PlantCase {
  const char* Name;
  const char* RootIndex;  // the name of root's stale index, or nullptr for none
  bool RootCollection;    // root's QORL.DAT is there
  const char* Planted;    // the neighbour's link
  bool ToTheSecret;       // the link leads to the root-only file, else to a free name beside it
  int Status;
};

class PlantedLink : public ::testing::TestWithParam<PlantCase> {};

void CheckPlanted(const PlantCase& c, mode_t directoryMode);

// In a sticky directory as the kernel protects them (it would refuse root such a link itself),
// and in one without the sticky bit, where only the program's own rule stands.
TEST_P(PlantedLink, IsNeverFollowedAndNothingOfRootsIsTouched) {
  REQUIRE_ROOT_AND_POSIX();
  const PlantCase& c = GetParam();
  for (const mode_t directoryMode : {01777, 0777}) {
    SCOPED_TRACE(directoryMode == 01777 ? "sticky" : "not sticky");
    CheckPlanted(c, directoryMode);
    if (::testing::Test::HasFailure()) break;
  }
}

void CheckPlanted(const PlantCase& c, mode_t directoryMode) {
  Sandbox box;
  if (c.RootCollection) box.WriteData(kData);
  if (c.RootIndex != nullptr) box.Write(c.RootIndex, Records({3}), kDataTime - 3600);
  box.Write("vault/secret", std::string(kSecret) + "\r\n\r\n" + kSecret + "\r\n");
  ASSERT_EQ(chmod(box.Path("vault/secret").c_str(), 0600), 0);
  ASSERT_EQ(chmod(box.Path("vault").c_str(), 0700), 0);
  ASSERT_EQ(chmod(box.Root().c_str(), directoryMode), 0);
  ASSERT_EQ(chmod(box.Path(ProgramFileName()).c_str(), 0755), 0);
  const std::string target = box.Path(c.ToTheSecret ? "vault/secret" : "vault/free");
  ASSERT_EQ(AsNeighbour({"ln", "-s", target, box.Path(c.Planted)}), 0) << "could not plant";
  const Look planted = LookAt(box.Path(c.Planted));
  ASSERT_EQ(planted.Owner, kNeighbour);
  const Look secret = LookAt(box.Path("vault/secret"));
  const Look vault = LookAt(box.Path("vault"));

  const RunResult run = box.Run();
  EXPECT_EQ(run.Status, c.Status);
  EXPECT_EQ(run.Out.find(kSecret), std::string::npos) << "root-only text in the output";
  EXPECT_EQ(run.Console.find(kSecret), std::string::npos) << "root-only text on the console";
  if (c.Status == 0) {
    EXPECT_EQ(Entries().count(run.Out), 1u) << ::testing::PrintToString(run.Out);
  }
  EXPECT_EQ(LookAt(box.Path(c.Planted)), planted) << "the link itself was changed";
  EXPECT_EQ(LookAt(box.Path("vault/secret")), secret);
  EXPECT_EQ(LookAt(box.Path("vault")).Mode, vault.Mode);
  EXPECT_EQ(box.Names("vault"), std::vector<std::string>{"secret"}) << "made where a link leads";
  for (const std::string& name : box.Names()) {
    if (name == c.Planted) continue;
    EXPECT_EQ(name.find(".new"), std::string::npos) << "a build file left: " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlantedLink,
    ::testing::Values(
        // Beside root's index in another case: root's own comes first, and is rebuilt.
        PlantCase{"LowerIndexBesideRootsUpper", "QORL.IDX", true, "qorl.idx", true, 0},
        PlantCase{"UpperIndexBesideRootsLower", "qorl.idx", true, "QORL.IDX", true, 0},
        PlantCase{"IndexToAFreeNameBesideRootsUpper", "QORL.IDX", true, "qorl.idx", false, 0},
        // The only index there is: a file the run may not use.
        PlantCase{"OnlyIndexToTheSecret", nullptr, true, "qorl.idx", true, 5},
        PlantCase{"OnlyIndexToAFreeName", nullptr, true, "qorl.idx", false, 5},
        // At the build file's name.
        PlantCase{"BuildFileToTheSecret", "qorl.idx", true, "qorl.idx.new", true, 5},
        PlantCase{"BuildFileToAFreeName", "qorl.idx", true, "qorl.idx.new", false, 5},
        // Beside root's collection, and in its place.
        PlantCase{"CollectionBesideRoots", "qorl.idx", true, "qorl.dat", true, 0},
        PlantCase{"OnlyCollection", nullptr, false, "qorl.dat", true, 3}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.Name); });

// A link that root made is followed by every user, in a directory of the user's own as anywhere:
// root could as well have written the file it leads to.
TEST(RootsLink, IsFollowedByEveryUser) {
  REQUIRE_ROOT_AND_POSIX();
  const auto prefix = UnprivilegedPrefix();
  if (!prefix) GTEST_SKIP() << "no setpriv";
  Sandbox box("home");
  box.Write("shared/QORL.DAT", kData);
  box.Symlink("../shared/QORL.DAT", "home/QORL.DAT");
  box.OpenToEveryone();
  ASSERT_EQ(chmod(box.Root().c_str(), 0755), 0);
  ASSERT_EQ(chown(box.Path("home").c_str(), kNeighbour, kNeighbour), 0);
  const RunResult run = box.Run(Invocation{.Prefix = *prefix});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + kBuilding, run.Console);
  EXPECT_EQ(Entries().count(run.Out), 1u) << ::testing::PrintToString(run.Out);
  EXPECT_BYTES(DataIndex(), box.Read("home/qorl.idx").value_or("(none)"));
}

// A collection that cannot be compared with the output (its name is the neighbour's link, which
// no lookup of root's follows) is taken for the output's file: the output is refused before
// anything of it is emptied or written.
TEST(UncomparableCollection, KeepsTheOutputUntouched) {
  REQUIRE_ROOT_AND_POSIX();
  Sandbox box;
  box.Write("elsewhere/QORL.DAT", kData);
  box.Write("out.txt", "keep me\r\n");
  ASSERT_EQ(chmod(box.Root().c_str(), 01777), 0);
  ASSERT_EQ(AsNeighbour({"ln", "-s", box.Path("elsewhere/QORL.DAT"), box.Path("QORL.DAT")}), 0)
      << "could not plant";
  const RunResult run = box.Run({"out.txt", "/S", "h"});
  EXPECT_EQ(run.Status, 1) << run.Out;
  EXPECT_BYTES(Banner() + kBadOutput, run.Console);
  EXPECT_BYTES("keep me\r\n", box.Read("out.txt").value_or("(none)"));
}

// Where the index's true name cannot be had (its name is the link of the directory's owner,
// which no write follows), no output can be told apart from it: the output is refused before it
// is made.
TEST(UncomparableIndex, RefusesTheOutput) {
  REQUIRE_ROOT_AND_POSIX();
  Sandbox box("his");
  box.WriteData(kData);
  ASSERT_EQ(chmod(box.Root().c_str(), 0755), 0);
  ASSERT_EQ(chown(box.Path("his").c_str(), kNeighbour, kNeighbour), 0);
  ASSERT_EQ(AsNeighbour({"ln", "-s", box.Path("elsewhere.idx"), box.Path("his/qorl.idx")}), 0)
      << "could not plant";
  const RunResult run = box.Run({"out.txt", "/S", "h"});
  EXPECT_EQ(run.Status, 1) << run.Out;
  EXPECT_BYTES(Banner() + kBadOutput, run.Console);
  EXPECT_FALSE(box.Exists("out.txt"));
  EXPECT_FALSE(box.Exists("elsewhere.idx"));
}

// ---------------------------------------------------------------------------------------------
// Owner and mode, through the handle.

// A root rebuild of another user's index keeps that owner and mode, given to the new file through
// its handle before the rename: no chown or chmod by name, where a link could be swapped in.
TEST(IndexAccess, ARebuildKeepsTheOwnerAndModeThroughTheHandle) {
  REQUIRE_ROOT_AND_POSIX();
  REQUIRE_STRACE();
  Sandbox box;
  box.WriteData(kData);
  box.Write("QORL.IDX", Records({3}), kDataTime - 3600);
  ASSERT_EQ(chown(box.Path("QORL.IDX").c_str(), kNeighbour, kNeighbour), 0);
  ASSERT_EQ(chmod(box.Path("QORL.IDX").c_str(), 0640), 0);
  const RunResult run =
      box.Run(Invocation{.Prefix = {"strace", "-f", "-qq", "-o", box.Path("trace"), "-e",
                                    "trace=chown,fchown,lchown,fchownat,chmod,fchmod,fchmodat"}});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + kRebuilding, run.Console);
  EXPECT_BYTES(DataIndex(), box.Read("QORL.IDX").value_or("(none)"));
  struct stat info;
  ASSERT_EQ(stat(box.Path("QORL.IDX").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNeighbour);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  int byHandle = 0;
  for (const Call& call : ParseTrace(box.Read("trace").value_or(""))) {
    EXPECT_TRUE(call.Name == "fchown" || call.Name == "fchmod")
        << "by name: " << call.Name << "(" << call.Args << ")";
    byHandle += call.Name == "fchown" || call.Name == "fchmod" ? 1 : 0;
  }
  EXPECT_GT(byHandle, 0);
}

// Root's first run under umask 077 makes an index whoever can read the collection can read, be it
// every user or the members of its group: an ordinary user's run after it uses it, and builds
// nothing.
TEST(IndexAccess, AFirstIndexCanBeReadByWhoeverReadsTheCollection) {
  REQUIRE_ROOT_AND_POSIX();
  const auto prefix = UnprivilegedPrefix();
  if (!prefix) GTEST_SKIP() << "no setpriv";
  struct ReadersCase {
    const char* Name;
    mode_t Mode;  // of QORL.DAT, and so of the first index
    gid_t Group;  // QORL.DAT's, and so the first index's: the unprivileged run's own for 0640
  };
  for (const ReadersCase& c :
       {ReadersCase{"every user", 0644, 0}, ReadersCase{"its group", 0640, kNeighbour}}) {
    SCOPED_TRACE(c.Name);
    Sandbox box;
    box.WriteData(kData);
    ASSERT_EQ(chown(box.Path("QORL.DAT").c_str(), 0, c.Group), 0);
    ASSERT_EQ(chmod(box.Path("QORL.DAT").c_str(), c.Mode), 0);
    ASSERT_EQ(chmod(box.Root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(box.Path(ProgramFileName()).c_str(), 0755), 0);
    const RunResult first =
        box.Run(Invocation{.Prefix = {"sh", "-c", "umask 077; exec \"$0\" \"$@\""}});
    EXPECT_EQ(first.Status, 0);
    EXPECT_BYTES(Banner() + kBuilding, first.Console);
    struct stat info;
    ASSERT_EQ(stat(box.Path("qorl.idx").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.Mode);
    EXPECT_EQ(info.st_gid, c.Group);
    const RunResult second = box.Run(Invocation{.Prefix = *prefix});
    EXPECT_EQ(second.Status, 0);
    EXPECT_BYTES(Banner(), second.Console);
    EXPECT_EQ(Entries().count(second.Out), 1u) << ::testing::PrintToString(second.Out);
  }
}

// ---------------------------------------------------------------------------------------------
// The collection changing while a build reads it, and versions replaced while runs go on.

// A rebuild whose reads of QORL.DAT are slowed while entries are appended to it: it may not put
// in place an index of the text it read. The appends keep stamps older than any index this run
// could write, as quick edits within the two seconds of a DOS stamp would, so that an index of the
// old text put in place would be trusted by every run after. They all come while the build's one
// read of the collection waits, long before the build could end. The run says the collection
// changed under it, or writes an entry of the text it read; afterwards a plain run leaves exactly
// the index of the collection as it is.
TEST(ChangingCollection, ARebuildWhileItGrowsLeavesNoIndexOfOldText) {
  REQUIRE_STRACE();
  Sandbox box;
  std::string data = kData;
  box.WriteData(data);
  box.PlantIndex(Records({1}), kDataTime - 3600);
  std::thread grower([&] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      const std::string more = "\r\nMore " + std::to_string(i) + "\r\n";
      FILE* out = fopen(box.Path("QORL.DAT").c_str(), "ab");
      if (out == nullptr) break;
      fwrite(more.data(), 1, more.size(), out);
      fclose(out);
      data += more;
      box.SetMtime("QORL.DAT", kDataTime + 1 + i);
    }
  });
  const RunResult slowed = box.Run(
      Invocation{.Prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", box.Path("QORL.DAT"),
                            "-e", "inject=read:delay_enter=1500000"}});
  grower.join();
  // An entry of the text the run read, or, as the collection changed under the run, failure 100.
  if (slowed.Status == 0) {
    EXPECT_EQ(Entries().count(slowed.Out), 1u)
        << "an entry of the text the run read: " << ::testing::PrintToString(slowed.Out);
  } else {
    EXPECT_EQ(slowed.Status, 100);
    EXPECT_MATCHES("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n", slowed.Out);
  }
  const RunResult plain = box.Run();
  EXPECT_EQ(plain.Status, 0);
  std::string expected;
  int line = 0;
  for (size_t at = 0; at < data.size();) {
    const size_t end = data.find("\r\n", at);
    ++line;
    if (end == at) expected += Records({line});
    at = end + 2;
  }
  EXPECT_BYTES(expected, box.IndexBytes().value_or("(none)"));
}

// Three versions of a collection put in place of QORL.DAT by rename, over and over, while runs
// start together: every run ends with status 0 and a whole entry of one of the versions, and no
// build file is left.
TEST(ChangingCollection, VersionsReplacedByRenameWhileRunsGoOn) {
  const bool windows = WindowsProgram();
  const int runs = windows ? 8 : 100;
  const int rounds = windows ? 2 : 3;
  Sandbox box;
  std::vector<std::string> versions;
  std::set<std::string> entries;
  for (int v = 0; v < 3; ++v) {
    std::string data;
    for (int e = 0; e <= v + 2; ++e) {
      data += "\r\n";
      std::string entry;
      for (int k = 0; k <= (e + v) % 3; ++k) {
        const std::string text = "version " + std::to_string(v) + " entry " + std::to_string(e) +
                                 " line " + std::to_string(k);
        data += text + "\r\n";
        entry += "  " + text + "\r\n";
      }
      entries.insert(e < v + 2 ? entry + "  \r\n" : entry);
    }
    versions.push_back(data);
  }
  box.WriteData(versions[0]);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::atomic<bool> done{false};
    std::thread replacer([&] {
      for (int i = 0; !done; ++i) {
        const std::string next = box.BesideProgram("next.tmp");
        box.Write(next, versions[i % 3], kDataTime + round * 1000 + i);
        std::rename(box.Path(next).c_str(), box.Path(box.BesideProgram("QORL.DAT")).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
    const std::vector<RunResult> results = box.RunTogether(Invocation{}, runs);
    done = true;
    replacer.join();
    for (const RunResult& run : results) {
      EXPECT_EQ(run.Status, 0) << run.Out;
      EXPECT_EQ(entries.count(run.Out), 1u) << ::testing::PrintToString(run.Out);
    }
    ExpectNoBuildFile(box, box.ProgramDir());
    if (::testing::Test::HasFailure()) break;
  }
}

// While a run goes on under strace writing its calls to the sandbox's file "trace", hands each
// call to onCall as soon as its line is there: strace holds the run a moment after each traced
// call, so what onCall does lands between that call and the run's next.
class FollowTrace {
 public:
  FollowTrace(const Sandbox& box, std::function<void(const std::string& call)> onCall)
      : thread_([this, &box, onCall] { Follow(box, onCall); }) {}
  ~FollowTrace() { Stop(); }
  // Ends the following once the run is over, after the calls still unread.
  void Stop() {
    ended_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Follow(const Sandbox& box, const std::function<void(const std::string&)>& onCall) {
    FILE* trace = fopen(box.Path("trace").c_str(), "r");
    if (trace == nullptr) return;
    std::string pending;
    for (bool last = false; !last;) {
      last = ended_;
      char part[4096];
      for (size_t got; (got = fread(part, 1, sizeof part, trace)) > 0;) pending.append(part, got);
      clearerr(trace);
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        onCall(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fclose(trace);
  }

  std::atomic<bool> ended_{false};
  std::thread thread_;
};

// Swaps the names a and b (RENAME_EXCHANGE) each time a traced call holding look appears, so
// that the swap lands between the run's look at a name and its use.
class SwapAfterEachLook {
 public:
  SwapAfterEachLook(const Sandbox& box, const std::string& look, const std::string& a,
                    const std::string& b)
      : follower_(box, [this, &box, look, a, b](const std::string& call) {
          if (call.find(look) != std::string::npos &&
              renameat2(AT_FDCWD, box.Path(a).c_str(), AT_FDCWD, box.Path(b).c_str(),
                        RENAME_EXCHANGE) == 0) {
            ++swaps_;
          }
        }) {}
  // Ends the following once the run is over; the count of swaps made.
  int Stop() {
    follower_.Stop();
    return swaps_;
  }

 private:
  std::atomic<int> swaps_{0};
  FollowTrace follower_;
};

// Waits, ten seconds at most, for an event of the inotify watch on the entry name; true when
// one came.
bool SeenByWatch(int watch, const std::string& name) {
  for (int waited = 0; waited < 100; ++waited) {
    struct pollfd ready = {watch, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    alignas(struct inotify_event) char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
      if (event->len > 0 && name == event->name) return true;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
  return false;
}

// A leftover build file that another run puts in place as the index between this run's open of
// it and its lock is the index by then: never emptied or written. Strace holds the run before its
// lock while the test plays the other runs: the leftover goes in as a current index, and a third
// run's build file, held for a while, stands at the name. The run waits for that one, finds the
// index current, and draws from it.
TEST(BuildFileTakeover, LeavesAFilePutInPlaceBeforeTheLock) {
  if (WindowsProgram()) GTEST_SKIP() << "the calls of this system";
  REQUIRE_STRACE();
  Sandbox box;
  box.WriteData(kData);
  box.Write("qorl.idx", Records({3}), kDataTime - 3600);
  box.Write("qorl.idx.new", DataIndex(), kNewerTime);
  // The leftover, as the test will read it when it has become the index.
  const int leftover = open(box.Path("qorl.idx.new").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(leftover, 0);
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, box.Root().c_str(), IN_OPEN), 0);
  std::atomic<bool> played{false};
  std::atomic<bool> kept{false};
  std::thread others([&] {
    // The run's open of the leftover.
    if (!SeenByWatch(watch, "qorl.idx.new")) return;
    if (rename(box.Path("qorl.idx.new").c_str(), box.Path("qorl.idx").c_str()) != 0) return;
    const int third =
        open(box.Path("qorl.idx.new").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (third < 0) return;
    played = flock(third, LOCK_EX) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // A build file held all this time is the third run's: never removed under it.
    struct stat held;
    struct stat named;
    kept = fstat(third, &held) == 0 && stat(box.Path("qorl.idx.new").c_str(), &named) == 0 &&
           held.st_ino == named.st_ino;
    close(third);
  });
  const RunResult run =
      box.Run(Invocation{.Prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                    "inject=flock:delay_enter=1000000:when=1"}});
  others.join();
  close(watch);
  ASSERT_TRUE(played) << "the run's open of the leftover was not seen";
  EXPECT_TRUE(kept) << "the third run's build file was removed while it held it";
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + kRebuilding, run.Console);
  EXPECT_EQ(Entries().count(run.Out), 1u) << ::testing::PrintToString(run.Out);
  std::string index(64, '\0');
  const ssize_t got = pread(leftover, index.data(), index.size(), 0);
  close(leftover);
  index.resize(got > 0 ? size_t(got) : 0);
  EXPECT_BYTES(DataIndex(), index) << "the index put in place was written";
  EXPECT_BYTES(DataIndex(), box.IndexBytes().value_or("(none)"));
  ExpectNoBuildFile(box);
}

// A build file that another run takes for a leftover between its making and its lock (locked,
// removed, and a build file of that run's made at the name) is no longer this run's: it tries
// again, waits for the other run's file to go, and ends well. Strace holds the run before its
// lock while the test plays the other run.
TEST(BuildFileTakeover, TriesAgainWhenItsNewFileIsTakenBeforeTheLock) {
  if (WindowsProgram()) GTEST_SKIP() << "the calls of this system";
  REQUIRE_STRACE();
  Sandbox box;
  box.WriteData(kData);
  box.Write("qorl.idx", Records({3}), kDataTime - 3600);
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, box.Root().c_str(), IN_CREATE), 0);
  std::atomic<bool> played{false};
  std::thread other([&] {
    if (!SeenByWatch(watch, "qorl.idx.new")) return;
    const int taken = open(box.Path("qorl.idx.new").c_str(), O_RDONLY | O_CLOEXEC);
    if (taken < 0 || flock(taken, LOCK_EX | LOCK_NB) != 0) return;
    unlink(box.Path("qorl.idx.new").c_str());
    const int own =
        open(box.Path("qorl.idx.new").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    close(taken);
    if (own < 0) return;
    played = flock(own, LOCK_EX) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    unlink(box.Path("qorl.idx.new").c_str());
    close(own);
  });
  const RunResult run =
      box.Run(Invocation{.Prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                    "inject=flock:delay_enter=1000000:when=1"}});
  other.join();
  close(watch);
  ASSERT_TRUE(played) << "the run's build file was not seen";
  EXPECT_EQ(run.Status, 0) << run.Out;
  EXPECT_BYTES(Banner() + kRebuilding, run.Console);
  EXPECT_EQ(Entries().count(run.Out), 1u) << ::testing::PrintToString(run.Out);
  EXPECT_BYTES(DataIndex(), box.IndexBytes().value_or("(none)"));
  ExpectNoBuildFile(box);
}

// A build file that cannot be locked is removed again, so that no run takes it for one nobody
// holds; but only while its name still leads to it. Strace fails the run's lock (after a
// moment, in which the test puts a file of its own at the name): the run ends with the lock's
// failure, and that file stays.
TEST(BuildFileTakeover, AFailedLockRemovesOnlyTheRunsOwnFile) {
  if (WindowsProgram()) GTEST_SKIP() << "the calls of this system";
  REQUIRE_STRACE();
  Sandbox box;
  box.WriteData(kData);
  box.Write("qorl.idx", Records({3}), kDataTime - 3600);
  box.Write("theirs", "another run's\r\n");
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, box.Root().c_str(), IN_CREATE), 0);
  std::atomic<bool> put{false};
  std::thread other([&] {
    put = SeenByWatch(watch, "qorl.idx.new") &&
          rename(box.Path("theirs").c_str(), box.Path("qorl.idx.new").c_str()) == 0;
  });
  const RunResult run =
      box.Run(Invocation{.Prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                    "inject=flock:error=ENOLCK:delay_enter=1000000:when=1"}});
  other.join();
  close(watch);
  ASSERT_TRUE(put) << "the run's build file was not seen";
  // The lock's failure, as the system gives it: 162.
  EXPECT_EQ(run.Status, 162) << run.Out;
  EXPECT_MATCHES("Runtime error 162 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n", run.Out);
  EXPECT_BYTES(Banner() + kRebuilding, run.Console);
  EXPECT_BYTES("another run's\r\n", box.Read("qorl.idx.new").value_or("(none)"));
}

// A leftover build file that goes, put in place or removed by the run that held it, between this
// run's try to make the file and its open of the one found there: tried again, made anew, and
// the run ends well. Strace holds every open of the run a moment after it returns and tells the
// test of each as it does; the test removes the leftover as soon as the try has found it.
TEST(BuildFileTakeover, TriesAgainWhenTheFileFoundGoesBeforeItsOpen) {
  if (WindowsProgram()) GTEST_SKIP() << "the calls of this system";
  REQUIRE_STRACE();
  Sandbox box;
  box.WriteData(kData);
  box.Write("qorl.idx", Records({3}), kDataTime - 3600);
  box.Write("qorl.idx.new", "left behind");
  box.Write("trace", "");
  std::atomic<bool> removed{false};
  FollowTrace follower(box, [&](const std::string& call) {
    if (!removed && call.find("\"qorl.idx.new\", O_RDWR|O_CREAT|O_EXCL") != std::string::npos &&
        call.find("EEXIST") != std::string::npos) {
      removed = unlink(box.Path("qorl.idx.new").c_str()) == 0;
    }
  });
  const RunResult run =
      box.Run(Invocation{.Prefix = {"strace", "-f", "-qq", "-o", box.Path("trace"), "-e",
                                    "trace=openat", "-e", "inject=openat:delay_exit=150000"}});
  follower.Stop();
  ASSERT_TRUE(removed) << "the run's try at the build file was not seen";
  EXPECT_EQ(run.Status, 0) << run.Out;
  EXPECT_BYTES(Banner() + kRebuilding, run.Console);
  EXPECT_EQ(Entries().count(run.Out), 1u) << ::testing::PrintToString(run.Out);
  EXPECT_BYTES(DataIndex(), box.IndexBytes().value_or("(none)"));
  ExpectNoBuildFile(box);
}

// An index that another run puts in place while this run's first index is on its way in is
// never replaced, and this run's build file does not stay behind: strace holds the run a moment
// after the build file takes its mode, the last step before the rename, and the test puts an
// index of its own at the name as soon as it sees that mode. The run ends with failure 5; the index
// put there is the one that stays.
TEST(BuildFileInstall, NeverReplacesAnIndexPutInPlaceMeanwhile) {
  if (WindowsProgram()) GTEST_SKIP() << "the calls of this system";
  REQUIRE_STRACE();
  Sandbox box;
  box.WriteData(kData);
  const std::string theirs = Records({1, 3});
  std::atomic<bool> put{false};
  std::thread other([&] {
    for (int waited = 0; waited < 2000; ++waited) {
      struct stat info;
      if (stat(box.Path("qorl.idx.new").c_str(), &info) == 0 && (info.st_mode & 0777) != 0600) {
        const int fd =
            open(box.Path("qorl.idx").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        put = fd >= 0 && write(fd, theirs.data(), theirs.size()) == ssize_t(theirs.size());
        if (fd >= 0) close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const RunResult run = box.Run(Invocation{.Prefix = {"strace", "-f", "-qq", "-o", "/dev/null",
                                                      "-e", "inject=fchmod:delay_exit=1000000"}});
  other.join();
  ASSERT_TRUE(put) << "the run's build file was not seen taking its mode";
  EXPECT_EQ(run.Status, 5) << run.Out;
  EXPECT_BYTES(theirs, box.Read("qorl.idx").value_or("(none)"));
  EXPECT_FALSE(box.Exists("qorl.idx.new")) << "the build file stayed behind";
}

// Only this run's own build file goes in: strace holds the run a moment after the records reach
// the disk, and the test puts a file of its own at the build file's name meanwhile. The run
// refuses to put that file in place (failure 5); the old index stays.
TEST(BuildFileInstall, NeverPutsInAFilePutAtTheBuildFilesName) {
  if (WindowsProgram()) GTEST_SKIP() << "the calls of this system";
  REQUIRE_STRACE();
  Sandbox box;
  box.WriteData(kData);
  const std::string old = Records({3});
  box.Write("qorl.idx", old, kDataTime - 3600);
  const std::string planted = Records({1});
  box.Write("planted", planted);
  std::atomic<bool> put{false};
  std::thread other([&] {
    for (int waited = 0; waited < 2000; ++waited) {
      struct stat info;
      if (stat(box.Path("qorl.idx.new").c_str(), &info) == 0 &&
          info.st_size == static_cast<off_t>(DataIndex().size())) {
        put = rename(box.Path("planted").c_str(), box.Path("qorl.idx.new").c_str()) == 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const RunResult run = box.Run(Invocation{.Prefix = {"strace", "-f", "-qq", "-o", "/dev/null",
                                                      "-e", "inject=fsync:delay_exit=1000000"}});
  other.join();
  ASSERT_TRUE(put) << "the run's build file was not seen holding the records";
  EXPECT_EQ(run.Status, 5) << run.Out;
  EXPECT_BYTES(old, box.Read("qorl.idx").value_or("(none)"));
}

// The output file opened is the one looked up: strace holds the run a moment after each look at
// the output's name and tells the test of it, and the test then swaps the output with another
// file of root's, so that the open finds another file than the look did. The run refuses the
// name; neither file is emptied or written.
TEST(OutputSwappedAfterItsLook, IsRefusedAndNeitherFileIsTouched) {
  if (WindowsProgram()) GTEST_SKIP() << "the calls of this system";
  REQUIRE_STRACE();
  Sandbox box;
  box.WriteData(kData);
  box.PlantIndex(DataIndex());
  box.Write("out.txt", "the output before\r\n");
  box.Write("keep.txt", "root's other file\r\n");
  box.Write("trace", "");
  SwapAfterEachLook swapper(box, "\"out.txt\"", "out.txt", "keep.txt");
  const RunResult run = box.Run(
      Invocation{.Args = {"out.txt", "/S", "h"},
                 .Prefix = {"strace", "-f", "-qq", "-o", box.Path("trace"), "-e",
                            "trace=newfstatat", "-e", "inject=newfstatat:delay_exit=150000"}});
  ASSERT_GT(swapper.Stop(), 0) << "no look at the output's name was seen";
  EXPECT_EQ(run.Status, 1) << run.Out;
  EXPECT_BYTES(Banner() + kBadOutput, run.Console);
  const std::set<std::string> contents = {box.Read("out.txt").value_or("(none)"),
                                          box.Read("keep.txt").value_or("(none)")};
  EXPECT_EQ(contents, (std::set<std::string>{"the output before\r\n", "root's other file\r\n"}));
}

// The collection opened is never a link swapped in after the look at its name: strace holds the
// run a moment after each look at QORL.DAT, and the test then swaps QORL.DAT with the
// neighbour's link to a file of root's alone. The open does not follow the link; the run never
// prints a line of that file.
TEST(CollectionSwappedAfterItsLook, NeverLeadsThroughTheNeighboursLink) {
  REQUIRE_ROOT_AND_POSIX();
  REQUIRE_STRACE();
  Sandbox box;
  box.WriteData(kData);
  box.PlantIndex(DataIndex());
  box.Write("secret", std::string("\r\n") + kSecret + "\r\n");
  box.Write("trace", "");
  ASSERT_EQ(symlink(box.Path("secret").c_str(), box.Path("link").c_str()), 0);
  ASSERT_EQ(lchown(box.Path("link").c_str(), kNeighbour, kNeighbour), 0);
  SwapAfterEachLook swapper(box, "\"QORL.DAT\"", "QORL.DAT", "link");
  const RunResult run = box.Run(
      Invocation{.Prefix = {"strace", "-f", "-qq", "-o", box.Path("trace"), "-e",
                            "trace=newfstatat", "-e", "inject=newfstatat:delay_exit=150000"}});
  ASSERT_GT(swapper.Stop(), 0) << "no look at the collection's name was seen";
  EXPECT_EQ(run.Out.find(kSecret), std::string::npos) << ::testing::PrintToString(run.Out);
  // The link met at the open is no collection: the run finds none.
  EXPECT_EQ(run.Status, 3) << run.Out;
  EXPECT_BYTES(Banner() + kMissingData, run.Console);
}

// The index of a collection that ends before the size it had at the open is never finished from
// what is left: strace makes the second read of QORL.DAT find the end of the file, as a
// truncation would. Failure 100, and no entry cut short with status 0.
TEST(ChangingCollection, ACollectionThatShrinksUnderTheRunIsAReadFailure) {
  REQUIRE_STRACE();
  Sandbox box;
  std::string data = "\r\nfirst\r\n\r\n";
  while (data.size() < 70000) data += "a line of the last entry, which runs past one block\r\n";
  box.WriteData(data);
  box.PlantIndex(Records({3}));
  const RunResult run =
      box.Run(Invocation{.Prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-P",
                                    box.Path("QORL.DAT"), "-e", "inject=read:retval=0:when=2"}});
  EXPECT_EQ(run.Status, 100);
  const size_t report = run.Out.rfind("Runtime error");
  ASSERT_NE(report, std::string::npos) << "no report";
  EXPECT_MATCHES("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n", run.Out.substr(report));
}

// ---------------------------------------------------------------------------------------------
// Nobody who can only read can keep a build waiting.

// The neighbour holds flock and a read lock on everything it can open: the collection, the index
// and the directory. A run as root that must rebuild goes on and ends well.
TEST(ReadersLocks, KeepNoBuildWaiting) {
  REQUIRE_ROOT_AND_POSIX();
  Sandbox box;
  box.WriteData(kData);
  box.PlantIndex(Records({1}), kDataTime - 3600);
  ASSERT_EQ(chmod(box.Root().c_str(), 0755), 0);
  ASSERT_EQ(chmod(box.Path("QORL.DAT").c_str(), 0644), 0);
  ASSERT_EQ(chmod(box.Path("QORL.IDX").c_str(), 0644), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    if (!testsupport::BecomeUser(testsupport::User{kNeighbour, kNeighbour, {}})) _exit(1);
    int held = 0;
    for (const std::string& name : {box.Path("QORL.DAT"), box.Path("QORL.IDX"), box.Root()}) {
      const int fd = open(name.c_str(), O_RDONLY);
      if (fd < 0) continue;
      struct flock region = {};
      region.l_type = F_RDLCK;
      region.l_whence = SEEK_SET;
      held += flock(fd, LOCK_EX) == 0 ? 1 : 0;
      held += fcntl(fd, F_SETLK, &region) == 0 ? 1 : 0;
    }
    const char count = static_cast<char>(held);
    if (write(ready[1], &count, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  EXPECT_GE(held, 5) << "the neighbour took fewer locks than it could";
  const RunResult run = box.Run();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Banner() + kRebuilding, run.Console);
  EXPECT_BYTES(DataIndex(), box.Read("QORL.IDX").value_or("(none)"));
}

// ---------------------------------------------------------------------------------------------
// The collection is never the output.

struct OutputCase {
  const char* Name;
  const char* Output;  // as given on the command line, from the program's directory
  bool IndexThere;
  // Where the index is when QORL.IDX is a link to it; nullptr: QORL.IDX itself.
  const char* IndexLinkedTo = nullptr;
};

class CollectionAsOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(CollectionAsOutput, IsRefusedAndNothingIsWritten) {
  const OutputCase& c = GetParam();
  if (WindowsProgram() &&
      (std::string(c.Output).find("link") != std::string::npos || c.IndexLinkedTo != nullptr)) {
    GTEST_SKIP() << "symbolic links are not made for a Windows program here";
  }
  Sandbox box;
  box.WriteData(kData);
  if (c.IndexLinkedTo != nullptr) {
    box.Write(c.IndexLinkedTo, DataIndex(), kNewerTime);
    box.Symlink(c.IndexLinkedTo, "qorl.idx");
  } else if (c.IndexThere) {
    box.PlantIndex(DataIndex());
  }
  if (!WindowsProgram()) box.Symlink("QORL.DAT", "link-to-data");
  const std::string output =
      std::string(c.Output) == "absolute" ? box.Path("QORL.DAT") : std::string(c.Output);
  const bool outputThere = std::string(c.Output) == "absolute" || box.Exists(output);
  const RunResult run = box.Run(Invocation{.Args = {output, "/S", "h"}});
  EXPECT_EQ(run.Status, 1);
  EXPECT_BYTES(Banner() + kBadOutput, run.Console);
  EXPECT_BYTES("", run.Out);
  if (!outputThere) {
    EXPECT_FALSE(box.Exists(output)) << "made by the refused output";
  }
  EXPECT_BYTES(kData, box.Read("QORL.DAT").value_or("(gone)"));
  if (c.IndexThere) {
    EXPECT_BYTES(DataIndex(), box.IndexBytes().value_or("(gone)"));
  } else {
    EXPECT_FALSE(box.IndexBytes().has_value()) << "an index made by the refused output";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, CollectionAsOutput,
    ::testing::Values(OutputCase{"TheCollection", "QORL.DAT", true},
                      OutputCase{"TheCollectionInAnotherCase", "qorl.dat", true},
                      OutputCase{"TheCollectionByItsDirectory", "./QORL.DAT", true},
                      OutputCase{"TheCollectionByItsFullPath", "absolute", true},
                      OutputCase{"ALinkToTheCollection", "link-to-data", true},
                      OutputCase{"TheIndex", "qorl.idx", true},
                      OutputCase{"TheIndexNotMadeYet", "QORL.IDX", false},
                      OutputCase{"TheBuildFile", "qorl.idx.new", true},
                      // QORL.IDX is root's link: the index, and its build file, are where it leads.
                      OutputCase{"TheBuildFileWhereTheIndexLinkLeads", "store/real.idx.new", true,
                                 "store/real.idx"}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------------
// A file size limit is a failed write, not a kill.

// Under ulimit -f the write beyond the limit fails with failure 101 and the report; a named output
// holds what fitted, and a build leaves the old index and no build file.
TEST(FileSizeLimit, IsAFailedWriteNotAKill) {
  if (WindowsProgram()) GTEST_SKIP() << "a limit of this system's processes";
  const std::string limited = "ulimit -f 1; exec \"$0\" \"$@\"";
  {
    SCOPED_TRACE("the named output");
    Sandbox box;
    std::string data = "\r\n";
    for (int i = 0; i < 40; ++i) data += "a line long enough to pass the limit soon enough\r\n";
    box.WriteData(data);
    box.PlantIndex(Records({1}));
    const RunResult run =
        box.Run(Invocation{.Args = {"out.txt", "/S", "h"}, .Prefix = {"sh", "-c", limited}});
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.Status, 101);
    EXPECT_MATCHES("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n", run.Out);
  }
  {
    SCOPED_TRACE("a build");
    Sandbox box;
    box.WriteData(std::string(2000, '\n'));
    box.PlantIndex(Records({1}), kDataTime - 3600);
    const RunResult run = box.Run(Invocation{.Prefix = {"sh", "-c", limited}});
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.Status, 101);
    EXPECT_BYTES(Banner() + kRebuilding, run.Console);
    EXPECT_BYTES(Records({1}), box.IndexBytes().value_or("(none)"));
    ExpectNoBuildFile(box);
  }
}

// Output into a pipe whose reader has closed it: the write fails with failure 101, and so does
// the report after it, written once the run's events are given back; no signal ends the run.
// The program's status is kept in a file: the pipeline's own is its reader's.
TEST(ReaderGone, IsAFailedWriteNotAKill) {
  if (WindowsProgram()) GTEST_SKIP() << "a signal of this system's pipes";
  const std::string gone =
      "mkfifo ready; { read _ < ready; \"$0\" \"$@\"; echo $? > status; } |"
      " { exec 0<&-; echo > ready; }";
  Sandbox box;
  box.WriteData("\r\nan entry\r\n");
  box.PlantIndex(Records({1}));
  const RunResult run = box.Run(Invocation{.Prefix = {"sh", "-c", gone}});
  EXPECT_EQ(run.Signal, 0);
  EXPECT_BYTES("101\n", box.Read("status").value_or("(none)"));
}

}  // namespace
}  // namespace e2e

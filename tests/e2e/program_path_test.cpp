// The program's own directory when the system cannot name the program: a path of 4,300
// characters, made a directory at a time, is more than /proc/self/exe can give. The program then
// follows the path it was started with from the directory it was started in, and takes it only
// when it leads to the running program itself; otherwise it ends with status 3 and the missing
// data message, having looked nowhere else (the root directory, the current one, a decoy).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "trace.h"

namespace e2e {
namespace {

constexpr char kData[] = "not shown\r\n\r\nOwn entry\r\n";
constexpr char kDecoy[] = "decoy\r\n\r\nwrong entry\r\n";
constexpr char kMissingData[] = "QORL.DAT is not in the same directory as QORL.EXE!\r\n";
constexpr char kBuilding[] = "Building Index File...\r\n";
constexpr size_t kDepth = 4300;  // characters of the program's directory, from the root
constexpr size_t kComponent = 200;
constexpr char kTraceName[] = "trace.txt";

int OpenDirectory(int at, const std::string& name) {
  return openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void WriteAt(int directory, const std::string& name, const std::string& bytes, mode_t mode) {
  const int fd = openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << name << ": " << std::strerror(errno);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  fchmod(fd, mode);
  close(fd);
}

std::string ReadAt(int directory, const std::string& name) {
  const int fd = openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(none)";
  std::string bytes;
  char block[65536];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) bytes.append(block, size_t(n));
  close(fd);
  return bytes;
}

// Removes name in directory and all below it, a directory at a time (no path of it fits).
void RemoveTree(int directory, const std::string& name) {
  const int fd = OpenDirectory(directory, name);
  if (fd < 0) {
    unlinkat(directory, name.c_str(), 0);
    return;
  }
  DIR* listing = fdopendir(dup(fd));
  std::vector<std::string> names;
  for (dirent* entry; listing != nullptr && (entry = readdir(listing)) != nullptr;) {
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.push_back(entryName);
  }
  if (listing != nullptr) closedir(listing);
  for (const std::string& entryName : names) {
    struct stat info;
    if (fstatat(fd, entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
      RemoveTree(fd, entryName);
    } else {
      unlinkat(fd, entryName.c_str(), 0);
    }
  }
  close(fd);
  unlinkat(directory, name.c_str(), AT_REMOVEDIR);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A directory tree kDepth characters deep below the sandbox, made a directory at a time, with a
// decoy collection in every directory above the program's; the program and its collection at the
// bottom. Removed at the end, as the sandbox's own removal cannot reach so deep.
class DeepProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsProgram()) GTEST_SKIP() << "a Linux path: the Windows host has tests of its own";
    root_ = OpenDirectory(AT_FDCWD, box_.Root());
    ASSERT_GE(root_, 0);
    program_ = ReadAt(root_, ProgramFileName());
    int at = dup(root_);
    size_t length = box_.Root().size();
    while (length < kDepth) {
      WriteAt(at, "QORL.DAT", kDecoy, 0644);
      const size_t size = std::min(kComponent, kDepth - length - 1);
      const std::string name(size, static_cast<char>('a' + components_.size() % 26));
      ASSERT_EQ(mkdirat(at, name.c_str(), 0755), 0) << std::strerror(errno);
      const int next = OpenDirectory(at, name);
      close(at);
      ASSERT_GE(next, 0);
      at = next;
      components_.push_back(name);
      length += 1 + size;
    }
    ASSERT_EQ(length, kDepth);
    WriteAt(at, ProgramFileName(), program_, 0755);
    WriteAt(at, "QORL.DAT", kData, 0644);
    bottom_ = at;
  }

  void TearDown() override {
    if (bottom_ >= 0) close(bottom_);
    if (root_ >= 0) {
      if (!components_.empty() && !HasFailure()) RemoveTree(root_, components_.front());
      close(root_);
    }
  }

  // The path from the directory after the first `from` components down to the bottom's name.
  std::string Below(size_t from, const std::string& name) const {
    std::string path;
    for (size_t i = from; i < components_.size(); ++i) path += components_[i] + "/";
    return path + name;
  }
  // The directory after the first `count` components, relative to the sandbox.
  std::string Above(size_t count) const {
    std::string path;
    for (size_t i = 0; i < count; ++i) path += (i > 0 ? "/" : "") + components_[i];
    return path;
  }
  std::string Bottom() const { return Above(components_.size()); }

  RunResult RunTraced(Invocation how) {
    how.Prefix.insert(how.Prefix.begin(),
                      {"strace", "-f", "-qq", "-s", "65536", "-o", box_.Path(kTraceName)});
    return box_.Run(how);
  }

  // The program's own calls: those after the last exec that succeeded (a helper that starts it
  // under another name runs before, in the same process).
  std::vector<Call> Trace() const {
    std::vector<Call> calls = ParseTrace(ReadAt(root_, kTraceName));
    const auto exec = std::find_if(calls.rbegin(), calls.rend(),
                                   [](const Call& c) { return c.Name == "execve" && !c.Failed; });
    if (exec != calls.rend()) calls.erase(calls.begin(), exec.base());
    return calls;
  }

  Sandbox box_;
  int root_ = -1;
  int bottom_ = -1;
  std::string program_;
  std::vector<std::string> components_;
};

// The calls that take a file's name.
const std::set<std::string> kNamingCalls = {
    "open",     "openat",    "stat",       "lstat",     "newfstatat", "statx",
    "access",   "faccessat", "faccessat2", "readlink",  "readlinkat", "unlink",
    "unlinkat", "rename",    "renameat",   "renameat2", "mkdir",      "mkdirat",
    "chmod",    "fchmodat",  "chown",      "fchownat"};

// Every call of the trace that names a collection file names it through the descriptor of the
// program's own directory, and no directory is read but that one.
void ExpectLooksOnlyBesideTheProgram(const std::vector<Call>& calls, bool anyLook) {
  std::vector<long> ownDirectories;
  int looks = 0;
  for (const Call& call : calls) {
    const std::string path = Lower(call.QuotedPath());
    const bool names =
        kNamingCalls.count(call.Name) != 0 &&
        (path.find("qorl.dat") != std::string::npos || path.find("qorl.idx") != std::string::npos);
    const bool throughDescriptor = call.QuotedPath().rfind("/proc/self/fd/", 0) == 0;
    if (names) {
      ++looks;
      EXPECT_TRUE(throughDescriptor) << call.Name << "(" << call.Args << ")";
    }
    if (call.Name == "openat" && throughDescriptor && !call.Failed) {
      ownDirectories.push_back(call.Value);
    }
    if (call.Name == "getdents64") {
      EXPECT_NE(std::find(ownDirectories.begin(), ownDirectories.end(), call.FirstArgument()),
                ownDirectories.end())
          << "a directory read: " << call.Args;
    }
  }
  if (anyLook) {
    EXPECT_GT(looks, 0) << "the trace shows no look for the collection at all";
  } else {
    EXPECT_EQ(looks, 0) << "a collection file was looked for";
  }
}

void ExpectProgramUnnamed(const std::vector<Call>& calls) {
  const auto read = std::find_if(calls.begin(), calls.end(), [](const Call& c) {
    return c.Name == "readlink" && c.QuotedPath() == "/proc/self/exe";
  });
  ASSERT_NE(read, calls.end()) << "no readlink of /proc/self/exe";
  EXPECT_TRUE(read->Failed) << "the system named the program after all: " << read->Result;
}

// Started in its own directory as ./qorl, or from a directory half-way down by the rest of the
// path: the program finds its own collection and builds its index beside it.
TEST_F(DeepProgram, StartedByAPathFindsItsOwnCollection) {
  REQUIRE_STRACE();
  const size_t half = components_.size() / 2;
  struct Start {
    std::string Cwd;
    std::string As;
  };
  for (const Start& start : {Start{Bottom(), "./" + ProgramFileName()},
                             Start{Above(half), Below(half, ProgramFileName())}}) {
    SCOPED_TRACE(start.As.substr(0, 60));
    unlinkat(bottom_, "qorl.idx", 0);
    const RunResult run = RunTraced(Invocation{.Cwd = start.Cwd, .StartedAs = start.As});
    EXPECT_EQ(run.Status, 0);
    EXPECT_BYTES(Indented({"Own entry"}), run.Out);
    EXPECT_BYTES(Banner() + kBuilding, run.Console);
    EXPECT_BYTES(Records({2}), ReadAt(bottom_, "qorl.idx"));
    const std::vector<Call> calls = Trace();
    ExpectProgramUnnamed(calls);
    ExpectLooksOnlyBesideTheProgram(calls, true);
  }
}

// Started by a name without a directory (as a shell gives a program found on PATH), through a
// symbolic link, or under the name of another program (a decoy copy with a decoy collection):
// status 3 and the message, and no collection looked for anywhere.
TEST_F(DeepProgram, WithoutAWayToItselfLooksNowhere) {
  REQUIRE_STRACE();
  const size_t half = components_.size() / 2;
  ASSERT_EQ(symlinkat(ProgramFileName().c_str(), bottom_, "link"), 0);
  int middle = dup(root_);
  for (size_t i = 0; i < half; ++i) {
    const int next = OpenDirectory(middle, components_[i]);
    close(middle);
    middle = next;
  }
  ASSERT_GE(middle, 0);
  ASSERT_EQ(mkdirat(middle, "decoy", 0755), 0);
  const int decoy = OpenDirectory(middle, "decoy");
  ASSERT_GE(decoy, 0);
  WriteAt(decoy, ProgramFileName(), program_, 0755);
  WriteAt(decoy, "QORL.DAT", kDecoy, 0644);
  close(decoy);
  close(middle);
  struct Start {
    const char* What;
    Invocation How;
  };
  const Start starts[] = {
      {"a name found on PATH",
       Invocation{
           .Cwd = Bottom(), .Env = {"PATH=.:/usr/bin:/bin"}, .StartedAs = ProgramFileName()}},
      {"a symbolic link", Invocation{.Cwd = Bottom(), .StartedAs = "./link"}},
      {"another program's name",
       Invocation{.Cwd = Above(half),
                  .Prefix = {"perl", "-e",
                             "my $p = shift; exec {$p} 'decoy/" + ProgramFileName() + "', @ARGV"},
                  .StartedAs = Below(half, ProgramFileName())}},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.What);
    const RunResult run = RunTraced(start.How);
    EXPECT_EQ(run.Status, 3) << run.Console.substr(0, 300);
    EXPECT_BYTES(Banner() + kMissingData, run.Console);
    EXPECT_BYTES("", run.Out);
    const std::vector<Call> calls = Trace();
    ExpectProgramUnnamed(calls);
    ExpectLooksOnlyBesideTheProgram(calls, false);
  }
  EXPECT_EQ(ReadAt(bottom_, "qorl.idx"), "(none)");
}

}  // namespace
}  // namespace e2e

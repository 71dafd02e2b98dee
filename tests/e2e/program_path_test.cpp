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
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "messages.h"
#include "trace.h"

namespace e2e {
namespace {

constexpr char kData[] = "not shown\r\n\r\nOwn entry\r\n";
constexpr char kDecoy[] = "decoy\r\n\r\nwrong entry\r\n";
using messages::kBuilding;
using messages::kMissingData;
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
    if (std::getenv("ASAN_OPTIONS") != nullptr) {
      GTEST_SKIP() << "the sanitizer runtime reads /proc/self/exe before the program does, and "
                      "says so on the console when it cannot";
    }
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

  // Strings in the trace up to 256 bytes: no call is given more than one component of 200.
  RunResult RunTraced(Invocation how) {
    how.Prefix.insert(how.Prefix.begin(),
                      {"strace", "-f", "-qq", "-s", "256", "-o", box_.Path(kTraceName)});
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

// The calls that take a file's name, and those of them whose first argument is the directory the
// name is taken in (renameat's third is the second name's).
const std::set<std::string> kNamingCalls = {
    "open",     "openat",    "stat",       "lstat",     "newfstatat", "statx",
    "access",   "faccessat", "faccessat2", "readlink",  "readlinkat", "unlink",
    "unlinkat", "rename",    "renameat",   "renameat2", "mkdir",      "mkdirat",
    "chmod",    "fchmodat",  "chown",      "fchownat"};
const std::set<std::string> kAtCalls = {"openat",     "newfstatat", "statx",    "faccessat",
                                        "faccessat2", "readlinkat", "unlinkat", "renameat",
                                        "renameat2",  "mkdirat",    "fchmodat", "fchownat"};

// The arguments of a traced call, split at the commas outside quotes.
std::vector<std::string> SplitArguments(const std::string& args) {
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const char c = args[i];
    if (c == '\\' && quoted && i + 1 < args.size()) {
      parts.back() += args.substr(i, 2);
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      parts.back() += c;
    } else if (c == ',' && !quoted) {
      parts.emplace_back();
      if (i + 1 < args.size() && args[i + 1] == ' ') ++i;
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string Unquoted(const std::string& part) {
  if (part.size() >= 2 && part.front() == '"' && part.back() == '"') {
    return part.substr(1, part.size() - 2);
  }
  return part;
}

// The directories the program's descriptors stand for, followed through the trace as paths of
// names from the directory it was started in (".") or from the root ("/"), so that a name taken
// in a directory held open (openat(3, "QORL.DAT")) tells which directory it is. A path through
// /proc/self/fd/N stands for what descriptor N stood for then.
class DirectoryNames {
 public:
  // The path a name taken in directory (a descriptor, or AT_FDCWD) leads to.
  std::string Resolve(const std::string& directory, const std::string& name) const {
    std::vector<std::string> parts;
    if (name.empty() || name[0] != '/') {
      if (directory == "AT_FDCWD") {
        parts = {"."};
      } else {
        const auto found = Held.find(std::atol(directory.c_str()));
        parts = found != Held.end() ? found->second : std::vector<std::string>{"?" + directory};
      }
    } else {
      parts = {"/"};
    }
    std::stringstream names(name);
    for (std::string part; std::getline(names, part, '/');) {
      if (part.empty() || part == ".") continue;
      if (part == ".." && parts.size() > 1) {
        parts.pop_back();
      } else {
        parts.push_back(part);
      }
      // /proc/self/fd/N is descriptor N.
      if (parts.size() == 5 && parts[0] == "/" && parts[1] == "proc" && parts[2] == "self" &&
          parts[3] == "fd") {
        const auto held = Held.find(std::atol(parts[4].c_str()));
        if (held != Held.end()) parts = held->second;
      }
    }
    std::string path;
    for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
    return path;
  }

  // The path named by call's first name (and, for renameat, by its second), "" for another call.
  std::vector<std::string> NamesOf(const Call& call) const {
    const std::vector<std::string> args = SplitArguments(call.Args);
    if (kAtCalls.count(call.Name) == 0) {
      return {Resolve("AT_FDCWD", Unquoted(args[0]))};
    }
    std::vector<std::string> names = {Resolve(args[0], Unquoted(args.size() > 1 ? args[1] : ""))};
    if (call.Name.rfind("renameat", 0) == 0 && args.size() > 3) {
      names.push_back(Resolve(args[2], Unquoted(args[3])));
    }
    return names;
  }

  // Follows the descriptors a call opens, duplicates and closes.
  void Follow(const Call& call) {
    if (call.Failed) return;
    const std::vector<std::string> args = SplitArguments(call.Args);
    if (call.Name == "openat" || call.Name == "open") {
      const std::vector<std::string> name = NamesOf(call);
      Held[call.Value] = Parts(name[0]);
    } else if (call.Name == "close") {
      Held.erase(call.FirstArgument());
    } else if (call.Name == "dup" || call.Name == "dup2" || call.Name == "dup3" ||
               (call.Name == "fcntl" && call.HasFlag("F_DUPFD"))) {
      const auto from = Held.find(call.FirstArgument());
      if (from != Held.end()) Held[call.Value] = from->second;
    }
  }

  // What descriptor fd stands for now.
  std::string Of(long fd) const {
    const auto found = Held.find(fd);
    if (found == Held.end()) return "?" + std::to_string(fd);
    std::string path;
    for (const std::string& part : found->second) path += (path.empty() ? "" : "/") + part;
    return path;
  }

 private:
  static std::vector<std::string> Parts(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream names(path);
    for (std::string part; std::getline(names, part, '/');) {
      if (!part.empty()) parts.push_back(part);
    }
    if (path.rfind("/", 0) == 0) parts.insert(parts.begin(), "/");
    return parts;
  }

  std::map<long, std::vector<std::string>> Held;
};

bool NamesACollectionFile(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = Lower(slash == std::string::npos ? path : path.substr(slash + 1));
  return name.find("qorl.dat") != std::string::npos || name.find("qorl.idx") != std::string::npos;
}

// Every call of the trace that names a collection file names it in the program's own directory,
// own (a path from the directory the run started in, as DirectoryNames gives it), and no
// directory is read but that one. With own empty, no collection file may be named at all.
void ExpectLooksOnlyIn(const std::vector<Call>& calls, const std::string& own) {
  DirectoryNames directories;
  int looks = 0;
  for (const Call& call : calls) {
    if (kNamingCalls.count(call.Name) != 0) {
      for (const std::string& path : directories.NamesOf(call)) {
        if (!NamesACollectionFile(path)) continue;
        ++looks;
        const std::string directory = path.substr(0, path.rfind('/'));
        EXPECT_EQ(directory, own) << "a look elsewhere: " << call.Name << "(" << call.Args << ")";
      }
    }
    if (call.Name == "getdents64") {
      EXPECT_EQ(directories.Of(call.FirstArgument()), own) << "a directory read: " << call.Args;
    }
    directories.Follow(call);
  }
  if (own.empty()) {
    EXPECT_EQ(looks, 0) << "a collection file was looked for";
  } else {
    EXPECT_GT(looks, 0) << "the trace shows no look for the collection at all";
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
    std::string Own;  // the program's directory, from the directory the run starts in
  };
  const std::string below = Below(half, ProgramFileName());
  for (const Start& start : {Start{Bottom(), "./" + ProgramFileName(), "."},
                             Start{Above(half), below, "./" + below.substr(0, below.rfind('/'))}}) {
    SCOPED_TRACE(start.As.substr(0, 60));
    unlinkat(bottom_, "qorl.idx", 0);
    const RunResult run = RunTraced(Invocation{.Cwd = start.Cwd, .StartedAs = start.As});
    EXPECT_EQ(run.Status, 0);
    EXPECT_BYTES(Indented({"Own entry"}), run.Out);
    EXPECT_BYTES(Banner() + kBuilding, run.Console);
    EXPECT_BYTES(Records({2}), ReadAt(bottom_, "qorl.idx"));
    const std::vector<Call> calls = Trace();
    ExpectProgramUnnamed(calls);
    ExpectLooksOnlyIn(calls, start.Own);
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
    ExpectLooksOnlyIn(calls, "");
  }
  EXPECT_EQ(ReadAt(bottom_, "qorl.idx"), "(none)");
}

}  // namespace
}  // namespace e2e

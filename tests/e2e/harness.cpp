// The sandbox and the runner of the end-to-end suites: temporary directories, exact files and
// mtimes, and runs of the real program in a session of their own with a time limit.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "unprivileged.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// The three environment variables are read anew wherever they are needed, not cached, so a change
// made to the harness's own environment takes effect on the next call.
constexpr char kBinaryVariable[] = "QORL_E2E_BINARY";
constexpr char kLauncherVariable[] = "QORL_E2E_LAUNCHER";
constexpr char kTimeoutVariable[] = "QORL_E2E_TIMEOUT";
constexpr char kDataName[] = "QORL.DAT";
constexpr char kIndexName[] = "QORL.IDX";
constexpr size_t kBannerBlanks = 25;
constexpr size_t kDumpWidth = 16;
constexpr size_t kDumpContextLines = 4;  // lines shown before the first difference
constexpr size_t kDumpLines = 16;

// Must be called straight after the failing system call, since the text comes from errno. Building
// the argument string beforehand is part of the call, so keep that argument simple.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The environment variable wins over the path compiled in as QORL_BINARY; a variable that is set
// but empty counts as unset. The sandbox copy takes its file name from this path, so a different
// binary can also change the name that the runs use.
std::string SourceBinary() {
  const char* chosen = std::getenv(kBinaryVariable);
  return chosen != nullptr && chosen[0] != '\0' ? chosen : QORL_BINARY;
}

// The launcher's words: a program and, after blanks, arguments of its own.
std::vector<std::string> LauncherWords() {
  // Splitting is on white space alone and quotes have no meaning, so a launcher path that holds a
  // blank cannot be given. Unset, empty or all-blank values yield no words, and Start then runs
  // the program directly.
  std::vector<std::string> words;
  const char* launcher = std::getenv(kLauncherVariable);
  if (launcher == nullptr) return words;
  std::istringstream split{std::string(launcher)};
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

std::string TemporaryBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
}

// The sizes are compared first because std::equal reads b for as many characters as a has. The
// casts are needed because tolower is undefined for negative char values, which bytes above 127
// can be.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The nanosecond difference may be negative and still gives the right sum: a deadline of 10.2 s
// seen at 9.9 s is 1 * 1000 - 700 = 300. The result is zero or less once the deadline has passed.
// The monotonic clock keeps changes of the wall clock out of the limit.
long MillisecondsLeft(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
}

// The parent's ends of the child's standard handles while it runs: standard input (written
// from Stdin, then closed) and the two outputs (read until their end). A closed end is -1.
struct Pipes {
  int In = -1;
  int Out = -1;
  int Err = -1;
  // A view, not a copy: it points into the Stdin of the Invocation, which must therefore outlive
  // the run. Pump shortens it from the front as the child takes bytes.
  std::string_view Pending;  // what is still to be written to standard input
  std::string* OutSink = nullptr;
  std::string* ErrSink = nullptr;

  // Finish uses this to choose how long to wait between checks for the child's end, and
  // ReadersOpen to decide whether there is still output to drain.
  bool Open() const { return In >= 0 || Out >= 0 || Err >= 0; }
  bool ReadersOpen() const { return Out >= 0 || Err >= 0; }
  void CloseAll() {
    for (int* fd : {&In, &Out, &Err}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
};

// Setting the handle to -1 is what takes the pipe out of later polls and keeps CloseAll from
// closing a number that may since belong to another file.
void CloseEnd(int* fd) {
  close(*fd);
  *fd = -1;
}

// Moves what is ready through the open pipes, waiting at most timeoutMs. Returns the number of
// pipes that had something (data, room or their end).
int Pump(Pipes& pipes, int timeoutMs) {
  pollfd ready[3];
  // Points at the members of pipes, so that closing through an entry marks the pipe itself as
  // closed, and comparing addresses tells which of the three was ready.
  int* ends[3];
  nfds_t count = 0;
  if (pipes.In >= 0) {
    ready[count] = {pipes.In, POLLOUT, 0};
    ends[count++] = &pipes.In;
  }
  for (int* fd : {&pipes.Out, &pipes.Err}) {
    if (*fd < 0) continue;
    ready[count] = {*fd, POLLIN, 0};
    ends[count++] = fd;
  }
  // With no pipe left to wait for, a short sleep keeps the caller's loop from spinning. The
  // nanosecond field must stay below one second, so timeoutMs must be under 1000 here; Finish
  // passes at most 1 in this case.
  if (count == 0) {
    const timespec nap = {0, long(timeoutMs) * 1000000};
    nanosleep(&nap, nullptr);
    return 0;
  }
  const int got = poll(ready, count, timeoutMs);
  // A timeout and a failed poll look the same to the caller. An interrupted poll is thus harmless:
  // the loop in Finish checks the child and the deadline and polls again.
  if (got <= 0) return 0;
  for (nfds_t k = 0; k < count; ++k) {
    // Any event counts, not just the requested one: a hang-up or error must also reach the read or
    // write below, which then finds the end and closes the handle.
    if (ready[k].revents == 0) continue;
    int* fd = ends[k];
    if (fd == &pipes.In) {
      const ssize_t n = write(*fd, pipes.Pending.data(), pipes.Pending.size());
      // A write may take part of the data; the rest stays in Pending for the next round. Once
      // nothing is left the end is closed, which is how the child sees the end of its standard
      // input.
      if (n > 0) pipes.Pending.remove_prefix(static_cast<size_t>(n));
      // A reader that has gone (EPIPE) simply takes no more.
      if (pipes.Pending.empty() || (n < 0 && errno != EINTR && errno != EAGAIN)) CloseEnd(fd);
      continue;
    }
    char buffer[4096];
    // One read per round is enough, as remaining data makes the next poll return at once. The
    // handle is blocking, so it may be read only after poll has reported it.
    const ssize_t n = read(*fd, buffer, sizeof buffer);
    if (n > 0) {
      (fd == &pipes.Out ? pipes.OutSink : pipes.ErrSink)->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      CloseEnd(fd);
    }
  }
  return got;
}

// Runs in the forked child. Once standard error has been redirected, the message arrives in the
// Console of the result, and the run ends with status 127. errno is saved first because the
// formatting calls may change it.
[[noreturn]] void ChildFailed(const char* what) {
  const int error = errno;
  char message[256];
  const int n = std::snprintf(message, sizeof message, "e2e harness: %s failed: %s\n", what,
                              std::strerror(error));
  ssize_t ignored = write(STDERR_FILENO, message, size_t(std::max(n, 0)));
  (void)ignored;
  // _exit rather than exit: the child is a copy of the harness and must not run its exit handlers
  // or flush its copied output buffers a second time.
  _exit(127);
}

// Enters a directory whose path is too long for one call, a component at a time.
bool ChangeDirectoryStepByStep(const std::string& path) {
  // Only absolute paths are accepted, since the walk begins at the root. Empty components are
  // skipped: "/a//b" enters "a", finds nothing between the two slashes, then enters "b". A failure
  // leaves the process in the directory reached so far, with errno from the failing chdir.
  if (path.empty() || path[0] != '/' || chdir("/") != 0) return false;
  for (size_t from = 1; from < path.size();) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    if (slash > from && chdir(path.substr(from, slash - from).c_str()) != 0) return false;
    from = slash + 1;
  }
  return true;
}

// Dumps bytes from up to but not including to, which must not exceed the size. The offsets printed
// are positions in the whole of bytes, not in the dumped part.
std::string HexDump(std::string_view bytes, size_t from, size_t to) {
  std::string out;
  // A full row needs 11 characters for the offset, 48 for the hex column, 3 before the text, 16 of
  // text and 2 at the end: 80 in all, or 88 with a 16-digit offset.
  char line[128];
  for (size_t row = from; row < to; row += kDumpWidth) {
    int n = std::snprintf(line, sizeof line, "  %08zx ", row);
    for (size_t i = row; i < row + kDumpWidth; ++i) {
      if (i < to) {
        n += std::snprintf(line + n, sizeof line - size_t(n), " %02x", unsigned(uint8_t(bytes[i])));
      } else {
        // Three blanks stand for each missing byte, the width of " %02x", so the text column of a
        // short last row lines up with the others.
        n += std::snprintf(line + n, sizeof line - size_t(n), "   ");
      }
    }
    n += std::snprintf(line + n, sizeof line - size_t(n), "  |");
    for (size_t i = row; i < row + kDumpWidth && i < to; ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      line[n++] = c >= 32 && c < 127 ? char(c) : '.';
    }
    line[n++] = '|';
    line[n++] = '\n';
    out.append(line, size_t(n));
  }
  if (from == to) out += "  (nothing)\n";
  return out;
}

// The dump of bytes around offset: a few lines before it and a screenful from there.
std::string DumpAround(std::string_view bytes, size_t offset) {
  // For offset 100 the row is 6, so the dump starts at (6 - 4) * 16 = 32 and ends at 32 + 256 =
  // 288 or at the end of the bytes. An offset in the first rows starts the dump at 0. The dots
  // before and after mark bytes left out.
  const size_t firstRow = offset / kDumpWidth;
  const size_t from =
      (firstRow > kDumpContextLines ? firstRow - kDumpContextLines : 0) * kDumpWidth;
  const size_t to = std::min(bytes.size(), from + kDumpLines * kDumpWidth);
  std::string out;
  if (from > 0) out += "  ...\n";
  out += HexDump(bytes, std::min(from, bytes.size()), to);
  if (to < bytes.size()) out += "  ...\n";
  return out;
}

}  // namespace

Sandbox::Sandbox(const std::string& programDir) : programDir_(programDir) {
  std::string pattern = TemporaryBase() + "/qorl-e2e-XXXXXX";
  // mkdtemp replaces the X characters in place, so root_ can be set only afterwards; Path, and
  // with it MakeDir, depends on root_. The directory is created for its owner alone, see
  // OpenToEveryone.
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp " + pattern);
  root_ = pattern;
  if (!programDir_.empty()) MakeDir(programDir_);
  const std::string program = Path(BesideProgram(ProgramFileName()));
  // The program runs from a copy, so files it keeps beside itself land in the sandbox and not next
  // to the built binary.
  fs::copy_file(SourceBinary(), program);
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

Sandbox::~Sandbox() {
  // Looks at the test running now, so a failure anywhere in it keeps the directory, even if this
  // sandbox had no part in it.
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "[ e2e ] kept for inspection: %s\n", root_.c_str());
    return;
  }
  // The overload with an error code does not throw for a file that cannot be removed; an exception
  // leaving a destructor would end the whole test process.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string Sandbox::Path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

// The result is relative to the root and still has to go through Path, which Write and Read do
// themselves. Passing it through Path twice would double the root.
std::string Sandbox::BesideProgram(const std::string& name) const {
  return programDir_.empty() ? name : programDir_ + "/" + name;
}

void Sandbox::Write(const std::string& relative, std::string_view bytes, time_t mtime) const {
  const fs::path path = Path(relative);
  fs::create_directories(path.parent_path());
  {
    // The block closes the stream before the mtime is set. Were it still open, the late flush of
    // its buffer would stamp the file with the current time. An existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("writing " + path.string());
  }
  SetMtime(relative, mtime);
}

std::optional<std::string> Sandbox::Read(const std::string& relative) const {
  // A file that cannot be opened gives nullopt, while an empty file gives an empty string; tests
  // can tell the two apart.
  std::ifstream in(Path(relative), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Sandbox::Exists(const std::string& relative) const {
  struct stat info;
  // lstat does not follow links, so a symbolic link exists even when its target does not.
  return lstat(Path(relative).c_str(), &info) == 0;
}

void Sandbox::SetMtime(const std::string& relative, time_t seconds) const {
  // Access and modification time both get the whole second, with no nanoseconds, so that equal
  // values of seconds give equal times. A symbolic link is followed: its target is changed.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (utimensat(AT_FDCWD, Path(relative).c_str(), times, 0) != 0) Fail("utimensat " + relative);
}

void Sandbox::MakeDir(const std::string& relative) const {
  fs::create_directories(Path(relative));
}

void Sandbox::Symlink(const std::string& target, const std::string& relative) const {
  // The target is stored as given, so a relative one is resolved from the directory of the link,
  // not from the sandbox root. A name already taken is a failure.
  const fs::path link = Path(relative);
  fs::create_directories(link.parent_path());
  if (symlink(target.c_str(), link.c_str()) != 0) Fail("symlink " + relative);
}

std::vector<std::string> Sandbox::Names(const std::string& relativeDir) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Path(relativeDir))) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting lets tests compare the list directly.
  // Subdirectories are listed by name but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

// Lets a program running as another user read and change the sandbox, which mkdtemp made private.
// It acts on what is there now, so call it after the files have been planted.
void Sandbox::OpenToEveryone() const {
  const auto all = fs::perms::all;
  fs::permissions(root_, all);
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    // Setting permissions follows links and could change a file outside the sandbox.
    if (entry.is_symlink()) continue;
    if (entry.is_directory()) {
      fs::permissions(entry.path(), all);
    } else {
      fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read | fs::perms::others_write);
    }
  }
  // The loop has just taken the execute permission from the program along with the other files, so
  // it is given back last.
  const std::string program = Path(BesideProgram(ProgramFileName()));
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

void Sandbox::WriteData(std::string_view bytes, time_t mtime) const {
  Write(BesideProgram(kDataName), bytes, mtime);
}

void Sandbox::PlantIndex(std::string_view bytes, time_t mtime) const {
  Write(BesideProgram(kIndexName), bytes, mtime);
}

std::optional<std::string> Sandbox::IndexBytes() const {
  std::vector<std::string> found;
  // The name is matched without regard to case, and the spelling found is the one read. Should
  // there be several, the expectation records a failure without stopping, and the first in sorted
  // order is returned.
  for (const std::string& name : Names(programDir_)) {
    if (SameNameIgnoringCase(name, kIndexName)) found.push_back(name);
  }
  if (found.empty()) return std::nullopt;
  // A program that reuses the index it found never leaves two of them.
  EXPECT_EQ(found.size(), 1u) << "more than one index beside the program";
  return Read(BesideProgram(found.front()));
}

RunResult Sandbox::Run(const std::vector<std::string>& args) const {
  return Run(Invocation{.Args = args});
}

// A run forked and not yet waited for: its pid and the parent's ends of its pipes.
struct Sandbox::Started {
  pid_t Pid = -1;
  int In = -1;
  int Out = -1;
  int Err = -1;
};

RunResult Sandbox::Run(const Invocation& how) const {
  // Negative handles tell Start that there is no gate to wait at.
  const int none[2] = {-1, -1};
  Started started = Start(how, none);
  return Finish(started, how);
}

std::vector<RunResult> Sandbox::RunTogether(const Invocation& how, int count) const {
  int go[2];
  // The pipe carries no data and serves as a gate: a read from it returns when the last write end
  // is closed. Children hold their inherited copies until they close them, so none can pass before
  // the parent closes its own below.
  if (pipe2(go, O_CLOEXEC) != 0) Fail("pipe2");
  std::vector<Started> runs;
  for (int i = 0; i < count; ++i) runs.push_back(Start(how, go));
  close(go[0]);
  close(go[1]);  // every run is let go at once
  std::vector<RunResult> results;
  // Runs are finished in the order they were started, and the time limit of each counts from its
  // turn here, not from the release.
  for (Started& started : runs) results.push_back(Finish(started, how));
  return results;
}

Sandbox::Started Sandbox::Start(const Invocation& how, const int go[2]) const {
  const std::string program =
      Path(how.Program.empty() ? BesideProgram(ProgramFileName()) : how.Program);
  const std::string cwd = Path(how.Cwd);
  // The order is prefix, launcher, program, arguments. A prefix of "a", a launcher "b -c" and an
  // argument "x" give: a b -c program x.
  std::vector<std::string> words = how.Prefix;
  const std::vector<std::string> launcher = LauncherWords();
  words.insert(words.end(), launcher.begin(), launcher.end());
  const bool searched = !words.empty();  // a prefix or launcher is looked up on PATH
  words.push_back(how.StartedAs.empty() ? program : how.StartedAs);
  words.insert(words.end(), how.Args.begin(), how.Args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here to the exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int inPipe[2] = {-1, -1};
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec matters with several runs at once: a child also inherits the parent's ends for
  // runs started earlier. Kept open past the exec, a write end of another run's standard input
  // would hide its end from that program.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) Fail("pipe2");
  if (!how.Stdin.empty() && pipe2(inPipe, O_CLOEXEC) != 0) Fail("pipe2");
  // The harness itself must not die when the program leaves its standard input unread.
  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // A session of its own: no controlling terminal, so the Console is standard error.
    if (setsid() < 0) ChildFailed("setsid");
    // With nothing to feed, the program reads an immediate end from /dev/null and no pipe is made,
    // so In stays -1 in the parent.
    const int input = how.Stdin.empty() ? open("/dev/null", O_RDONLY) : inPipe[0];
    if (input < 0 || dup2(input, STDIN_FILENO) < 0) ChildFailed("standard input");
    if (dup2(outPipe[1], STDOUT_FILENO) < 0 || dup2(errPipe[1], STDERR_FILENO) < 0) {
      ChildFailed("dup2");
    }
    // The original write end is still open under its own number but goes at the exec, so the
    // program starts with no standard output at all.
    if (how.CloseStdout) close(STDOUT_FILENO);
    // The kernel limits the length of one path, not the depth of a directory; only that error is
    // worth a second try by steps.
    if (chdir(cwd.c_str()) != 0 && !(errno == ENAMETOOLONG && ChangeDirectoryStepByStep(cwd))) {
      ChildFailed("chdir");
    }
    // Done after the fork, so the harness keeps its own environment. It comes before the exec, so
    // a changed PATH also governs the search for a prefix or launcher.
    ChangeEnvironment(how.Env);
    // The program gets the signals' usual dispositions, whatever the harness set for itself.
    signal(SIGPIPE, SIG_DFL);
    if (go[0] >= 0) {
      // Waits for the word to go: the end of the pipe, once the parent has closed its end and
      // every run its own.
      close(go[1]);
      char ignored;
      while (read(go[0], &ignored, 1) < 0 && errno == EINTR) {
      }
    }
    // execv does not search PATH. As the directory has already been changed, a relative StartedAs
    // is resolved from Cwd.
    if (searched) {
      execvp(argv[0], argv.data());
    } else {
      execv(argv[0], argv.data());
    }
    ChildFailed("exec");
  }
  // The parent must drop its copies of the child's ends, or the outputs would never reach their
  // end and a write to standard input would not notice that its reader has gone.
  close(outPipe[1]);
  close(errPipe[1]);
  if (inPipe[0] >= 0) close(inPipe[0]);
  return Started{pid, inPipe[1], outPipe[0], errPipe[0]};
}

RunResult Sandbox::Finish(Started& started, const Invocation& how) const {
  const pid_t pid = started.Pid;
  RunResult result;
  Pipes pipes;
  pipes.In = started.In;
  pipes.Out = started.Out;
  pipes.Err = started.Err;
  pipes.Pending = how.Stdin;
  pipes.OutSink = &result.Out;
  pipes.ErrSink = &result.Console;
  // Poll reports room even when there is less than Pending needs, and a blocking write would then
  // hang past the time limit. The flag belongs to the parent's end, so the program still sees an
  // ordinary blocking input.
  if (pipes.In >= 0) fcntl(pipes.In, F_SETFL, fcntl(pipes.In, F_GETFL) | O_NONBLOCK);
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += TimeoutSeconds();
  int status = 0;
  for (;;) {
    const long left = MillisecondsLeft(deadline);
    if (left <= 0) {
      result.TimedOut = true;
      break;
    }
    // With pipes open the wait is at most 50 ms, which bounds how late the child's end is noticed
    // when a helper stays silent but keeps a pipe open.
    Pump(pipes, static_cast<int>(std::min(left, pipes.Open() ? 50L : 1L)));
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Whatever the program wrote is in the pipes by now; a helper of a launcher that keeps
      // them open must not hold the run.
      if (pipes.In >= 0) CloseEnd(&pipes.In);
      // Standard input had to be closed first, since it could keep reporting ready and prolong the
      // loop. A wait of 0 ends the draining as soon as no output is at hand.
      while (pipes.ReadersOpen() && Pump(pipes, 0) > 0) {
      }
      break;
    }
  }
  if (result.TimedOut) {
    // The child leads its own session and process group, so the negative pid also reaches its
    // helpers. The second kill covers a child that has not yet got as far as setsid.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  pipes.CloseAll();
  // The time limit is judged first, because the harness's own SIGKILL would otherwise be reported
  // as a signal that ended the program.
  if (result.TimedOut) {
    ADD_FAILURE() << "the program did not end within " << TimeoutSeconds() << " s and was killed";
  } else if (WIFSIGNALED(status)) {
    result.Signal = WTERMSIG(status);
    if (!how.SignalExpected) ADD_FAILURE() << "the program was killed by signal " << result.Signal;
  } else if (WIFEXITED(status)) {
    result.Status = WEXITSTATUS(status);
  }
  return result;
}

void ChangeEnvironment(const std::vector<std::string>& changes) {
  for (const std::string& change : changes) {
    // "A=1" sets A, "A=" sets it to an empty value and a bare "A" removes it. The first equals
    // sign divides, so "A=b=c" gives the value "b=c".
    const size_t equals = change.find('=');
    if (equals == std::string::npos) {
      unsetenv(change.c_str());
    } else {
      setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
    }
  }
}

int TimeoutSeconds() {
  const char* chosen = std::getenv(kTimeoutVariable);
  // Text without a leading number gives 0 and so falls back to the default, as do zero and
  // negative values; "30s" counts as 30.
  const int seconds = chosen != nullptr ? std::atoi(chosen) : 0;
  return seconds > 0 ? seconds : kTimeoutSeconds;
}

void ExpectNoBuildFile(const Sandbox& box, const std::string& relativeDir) {
  for (const std::string& name : box.Names(relativeDir)) {
    EXPECT_EQ(name.find(".new"), std::string::npos) << "a build file left: " << name;
  }
}

std::optional<std::vector<std::string>> UnprivilegedPrefix() {
  // An empty prefix means the harness is not root and runs can go ahead as they are. nullopt means
  // it is root but has no tool to give that up, so the two must not be treated alike.
  if (geteuid() != 0) return std::vector<std::string>{};
  if (access("/usr/bin/setpriv", X_OK) != 0) return std::nullopt;
  const std::string nobody = std::to_string(testsupport::kNobody);
  return std::vector<std::string>{"/usr/bin/setpriv", "--reuid=" + nobody, "--regid=" + nobody,
                                  "--clear-groups"};
}

std::string ProgramFileName() {
  return fs::path(SourceBinary()).filename().string();
}

bool WindowsProgram() {
  const std::string name = ProgramFileName();
  // A bare ".exe" does not count, since the name must be longer than the suffix.
  return name.size() > 4 && SameNameIgnoringCase(name.substr(name.size() - 4), ".exe");
}

const std::string& Banner() {
  // The program is run once, on the first call, and the text is kept for the rest of the process.
  // The title is taken from what the program itself prints, so comparing against it does not check
  // the title's wording.
  static const std::string banner = [] {
    Sandbox sandbox;
    const RunResult run = sandbox.Run();
    const std::string title = run.Console.substr(0, run.Console.find("\r\n"));
    return title + "\r\n" + std::string(kBannerBlanks, ' ') + "\r\n";
  }();
  return banner;
}

std::string Indented(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (const std::string_view line : lines) {
    bytes += "  ";
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

// Two bytes per number, low byte first: 300 is 0x012C and becomes 2C 01. Bits above the lowest 16
// are dropped.
std::string Records(std::initializer_list<int> lineNumbers) {
  std::string bytes;
  for (const int number : lineNumbers) {
    bytes += static_cast<char>(number & 0xFF);
    bytes += static_cast<char>((number >> 8) & 0xFF);
  }
  return bytes;
}

::testing::AssertionResult SameBytes(const char* expectedExpr, const char* actualExpr,
                                     std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // When one text is the beginning of the other, this stops at the shorter length: "abc" against
  // "abcd" differs at byte 3, and the dump of the shorter one simply ends there.
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return ::testing::AssertionFailure()
         << actualExpr << " differs from " << expectedExpr << " at byte " << at << " (expected "
         << expected.size() << " bytes, got " << actual.size() << ")\n"
         << "expected:\n"
         << DumpAround(expected, at) << "actual:\n"
         << DumpAround(actual, at);
}

::testing::AssertionResult MatchesPattern(const char* patternExpr, const char* textExpr,
                                          const std::string& pattern, const std::string& text) {
  // The pattern has to cover the whole text, not just a part of it, so anything variable before or
  // after needs its own place in the pattern.
  if (std::regex_match(text, std::regex(pattern))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << textExpr << " does not match " << patternExpr << " ("
                                       << pattern << "); it holds " << text.size() << " bytes:\n"
                                       << DumpAround(text, 0);
}

}  // namespace e2e

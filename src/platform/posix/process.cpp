// Process services on this host: the program's path and command tail, the break key, the clock,
// the pause and the end of the process.
//
// The program's path is read once, when the host starts, and kept for the run: a later read
// could fail and name another directory. A directory too deep for the program's 255-character
// paths is held open for the run and named through its descriptor, /proc/self/fd/N, which
// leads to the same directory in a few characters. Where /proc/self/exe cannot name the program
// (a path of 4,096 characters or more), the path it was started with is followed instead, and
// taken only when it leads to the running program itself.
#include "platform/posix/process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/console.h"
#include "platform/posix/files.h"

namespace {

constexpr uint8_t kBreakStatus = 255;

int ArgumentCount = 0;
char** Arguments = nullptr;
ShortString ProgramPath;
char ResolvedPath[PATH_MAX + 1];  // module-level: too large for the run's small stack

bool Holds(const char* text, char c) {
  return strchr(text, c) != nullptr;
}

void OnBreak(int) {
  int fd;
  const char* echo;
  size_t length;
  PosixConsoleBreakEcho(&fd, &echo, &length);
  ssize_t ignored = write(fd, echo, length);
  (void)ignored;
  _exit(kBreakStatus);
}

// The program's path as the file name in a directory held open for the run.
void NameThroughDescriptor(int directory, const char* name) {
  char shortPath[kShortStringMax + 1];
  // A name too long to follow is cut; the directory part stays whole.
  snprintf(shortPath, sizeof shortPath, "/proc/self/fd/%d/%s", directory, name);
  ToDosPath(shortPath, &ProgramPath);
}

// The path the program was started with (argv[0]), relative to the directory it was started
// in, walked one directory at a time, so that no call is given a path longer than one name.
// Taken only when its last component is the running program itself, not a link to it: any other
// file would name another directory and its collection. Nothing is taken from a name without a
// directory part (the shell found it on its PATH).
void FollowStartingPath() {
  const char* path = ArgumentCount > 0 && Arguments != nullptr ? Arguments[0] : nullptr;
  const char* lastSlash = path != nullptr ? strrchr(path, '/') : nullptr;
  struct stat running;
  if (lastSlash == nullptr || stat("/proc/self/exe", &running) != 0) return;
  int directory = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const char* at = path; directory >= 0 && at < lastSlash;) {
    const char* end = strchr(at, '/');
    const size_t length = size_t(end - at);
    char name[NAME_MAX + 1];
    if (length > NAME_MAX) {
      close(directory);
      return;
    }
    if (length > 0) {
      memcpy(name, at, length);
      name[length] = '\0';
      const int next = openat(directory, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
      close(directory);
      directory = next;
    }
    at = end + 1;
  }
  if (directory < 0) return;
  const char* name = lastSlash + 1;
  struct stat found;
  if (fstatat(directory, name, &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode) ||
      found.st_dev != running.st_dev || found.st_ino != running.st_ino) {
    close(directory);
    return;
  }
  NameThroughDescriptor(directory, name);
}

// The program's path as it is kept for the run: from /proc/self/exe, or, for a directory deeper
// than the room beside it allows, through a descriptor of the directory; from the starting path
// when /proc/self/exe cannot tell; empty when none of these can be had.
void ReadProgramPath(uint16_t roomBeside) {
  ProgramPath = EmptyText();
  const ssize_t length = readlink("/proc/self/exe", ResolvedPath, sizeof ResolvedPath - 1);
  if (length <= 0 || size_t(length) >= sizeof ResolvedPath - 1) {  // unknown, or cut
    FollowStartingPath();
    return;
  }
  ResolvedPath[length] = '\0';
  char* slash = strrchr(ResolvedPath, '/');
  if (slash == nullptr) return;
  if (size_t(slash - ResolvedPath) + roomBeside <= kShortStringMax) {
    ToDosPath(ResolvedPath, &ProgramPath);
    return;
  }
  *slash = '\0';
  const int directory = open(ResolvedPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  NameThroughDescriptor(directory, slash + 1);
}

}  // namespace

void BuildCommandTail(int argc, char** argv, ShortString* tail) {
  *tail = EmptyText();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) AppendChar(*tail, ' ');
    const char* argument = argv[i];
    const bool needsQuotes = argument[0] == '\0' || Holds(argument, ' ') || Holds(argument, '\t');
    const bool hasDouble = Holds(argument, '"');
    const bool hasSingle = Holds(argument, '\'');
    char quote = 0;
    if (needsQuotes && !(hasDouble && hasSingle)) quote = hasDouble ? '\'' : '"';
    if (quote != 0) AppendChar(*tail, uint8_t(quote));
    for (const char* c = argument; *c != '\0'; ++c) AppendChar(*tail, uint8_t(*c));
    if (quote != 0) AppendChar(*tail, uint8_t(quote));
  }
}

void ToDosPath(const char* path, ShortString* dosPath) {
  *dosPath = EmptyText();
  for (const char* c = path; *c != '\0'; ++c) AppendChar(*dosPath, *c == '/' ? '\\' : uint8_t(*c));
}

void StartHost(int argc, char** argv, uint16_t roomBeside) {
  ArgumentCount = argc;
  Arguments = argv;
  // A standard handle left closed by the caller would be handed to the next file opened, and the
  // entry could then be written into it. A read-only null device in its place makes every write
  // to it fail instead. One poll tells which are closed (POLLNVAL); should it fail, each handle
  // is asked on its own.
  struct pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const bool polled = poll(standard, 3, 0) >= 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    const bool closed =
        polled ? (standard[fd].revents & POLLNVAL) != 0 : fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    if (closed) {
      const int held = open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) close(held);
    }
  }
  ReadProgramPath(roomBeside);
}

void PosixTakeOverEvents() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  // A closed pipe, or a write beyond the largest file the process may make (ulimit -f), is a
  // failed write like any other, not a silent death.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void PosixReleaseEvents() {
  signal(SIGINT, SIG_DFL);
}

void PosixGetTime(TimeOfDay* time) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  memset(&local, 0, sizeof local);
  localtime_r(&now.tv_sec, &local);
  time->Hour = static_cast<uint16_t>(local.tm_hour);
  time->Minute = static_cast<uint16_t>(local.tm_min);
  time->Second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time->Hundredths = static_cast<uint16_t>(now.tv_nsec / 10000000);
}

void PosixPause(uint16_t milliseconds) {
  struct timespec left = {milliseconds / 1000, long(milliseconds % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void PosixGetProgramPath(ShortString* path) {
  *path = ProgramPath;
}

void PosixGetCommandTail(ShortString* tail) {
  BuildCommandTail(ArgumentCount, Arguments, tail);
}

void PosixExitProcess(uint8_t status) {
  PosixForgetDirectories();
  _exit(status);
}

// Process services on this host: the program's path and command tail, the break key, the clock,
// the pause and the end of the process.
//
// The program's path is read once, when the host starts, and its directory is held open for the
// run: every name beside the program is looked up from that descriptor, never from the path's
// text, which another user could make lead elsewhere by renaming a directory on the way. A
// directory too deep for the program's 255-character paths, or one whose path a DOS name would
// split elsewhere, is named through its descriptor, /proc/self/fd/N. Where /proc/self/exe
// cannot name the program (a path of 4,096 characters or more), the path it was started with
// is followed instead.
#include "host/posix/process.h"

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

#include "host/posix/console.h"
#include "host/posix/files.h"
#include "host/posix/walker.h"

namespace {

constexpr uint8_t kBreakStatus = 255;

int ArgumentCount = 0;
char** Arguments = nullptr;
ShortString ProgramPath;
char ResolvedPath[PATH_MAX + 1];  // module-level: too large for the run's small stack
// The break key's disposition before the run took it over, given back at the run's end.
bool BreakTaken = false;
struct sigaction BreakBefore;

bool Holds(const char* text, char c) {
  return strchr(text, c) != nullptr;
}

void OnBreak(int) {
  int fd;
  const char* echo;
  size_t length;
  PosixConsoleBreakEcho(&fd, &echo, &length);
  // The process ends next, in a signal handler: a failed echo has nowhere to be reported.
  const ssize_t ignoredEcho = write(fd, echo, length);
  (void)ignoredEcho;
  _exit(kBreakStatus);
}

// Makes the standard handles safe to use. One left closed by the caller would be handed to the
// next file opened, and the entry could then be written into it: a read-only null device in its
// place makes every write to it fail instead. One poll tells which are closed (POLLNVAL); should
// it fail, each handle is asked on its own.
void HoldStandardHandles() {
  struct pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const bool polled = poll(standard, 3, 0) >= 0;
  for (int fd = STDIN_FILENO; fd <= kLastStandardHandle; ++fd) {
    const bool closed =
        polled ? (standard[fd].revents & POLLNVAL) != 0 : fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    if (closed) {
      const int held = open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) close(held);
    }
  }
}

// True when text holds a character that a DOS path takes for a separator ('\\', ':'): such a
// path, parsed again, would name another directory.
bool HoldsDosSeparator(const char* text) {
  return Holds(text, '\\') || Holds(text, ':');
}

// Finds the directory that holds the running program by walking path, as a write would walk it,
// and holds it for the run: taken only when path's last component is the running program
// itself, not a link to it, so that no swapped name leads to another directory and its
// collection. The program's path is then reported as path where the program reads it back as it
// is, or through the held descriptor, /proc/self/fd/N, where it is too deep or holds a DOS
// separator.
void TakeProgramDirectory(const char* path, bool reportAsIs, uint16_t roomBeside) {
  // The running program, from the kernel's own link to it, opened (as a tool that runs the
  // program in its place, valgrind, passes on that open but not a stat of the link).
  struct stat running;
  const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  const bool known = self >= 0 && fstat(self, &running) == 0;
  if (self >= 0) close(self);
  if (!known) return;
  Place place;
  if (WalkToPlace(path, LinkRule::kForWriting, AtLastComponent::kTakeAsWritten, &place) != 0 ||
      !place.Exists || !S_ISREG(place.Info.st_mode) || place.Info.st_dev != running.st_dev ||
      place.Info.st_ino != running.st_ino) {
    return;
  }
  const int directory = KeepPlaceDirectory(&place);
  if (directory < 0) return;
  const char* slash = strrchr(path, '/');
  const size_t directoryLength = size_t(slash - path);
  const char* name = slash + 1;
  static char reported[PATH_MAX + 1];  // module-level: too large for the run's small stack
  char directoryText[kPlacePathCapacity];
  if (reportAsIs && directoryLength + roomBeside <= kShortStringMax && !HoldsDosSeparator(path)) {
    snprintf(reported, sizeof reported, "%s", path);
    // The directory as the program will name it: the root's files are named "//qorl.dat".
    snprintf(directoryText, sizeof directoryText, "%.*s", int(directoryLength), path);
    if (directoryLength == 0) strcpy(directoryText, "/");
  } else {
    snprintf(directoryText, sizeof directoryText, "/proc/self/fd/%d", directory);
    // A name too long to follow is cut; the directory part stays whole.
    const bool nameSafe = !HoldsDosSeparator(name);
    snprintf(reported, sizeof reported, "%s/%s", directoryText, nameSafe ? name : "qorl");
  }
  HoldProgramDirectory(directory, directoryText);
  ToDosPath(reported, &ProgramPath);
}

// The path the program was started with (argv[0]), relative to the directory it was started
// in. Nothing is taken from a name without a directory part (the shell found it on its PATH).
void FollowStartingPath(uint16_t roomBeside) {
  const char* path = ArgumentCount > 0 && Arguments != nullptr ? Arguments[0] : nullptr;
  if (path == nullptr || strchr(path, '/') == nullptr) return;
  TakeProgramDirectory(path, false, roomBeside);
}

// The program's path as it is kept for the run: from /proc/self/exe, or from the starting path
// when /proc/self/exe cannot tell; empty when neither leads to the running program.
void ReadProgramPath(uint16_t roomBeside) {
  ProgramPath = EmptyText();
  const ssize_t length = readlink("/proc/self/exe", ResolvedPath, sizeof ResolvedPath - 1);
  if (length <= 0 || size_t(length) >= sizeof ResolvedPath - 1) {  // unknown, or cut
    FollowStartingPath(roomBeside);
    return;
  }
  ResolvedPath[length] = '\0';
  if (ResolvedPath[0] != '/') return;
  TakeProgramDirectory(ResolvedPath, true, roomBeside);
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
  HoldStandardHandles();
  // A closed pipe, or a write beyond the largest file the process may make (ulimit -f), is a
  // failed write like any other, not a silent death: for the whole process, the failure report
  // written after the run's events are given back included.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  ReadProgramPath(roomBeside);
}

void PosixTakeOverEvents() {
  struct sigaction onBreak;
  memset(&onBreak, 0, sizeof onBreak);
  onBreak.sa_handler = OnBreak;
  sigemptyset(&onBreak.sa_mask);
  // Taken over twice, the first disposition is still the one to give back.
  struct sigaction before;
  if (sigaction(SIGINT, &onBreak, &before) == 0 && !BreakTaken) {
    BreakBefore = before;
    BreakTaken = true;
  }
}

void PosixReleaseEvents() {
  if (BreakTaken) sigaction(SIGINT, &BreakBefore, nullptr);
  BreakTaken = false;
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

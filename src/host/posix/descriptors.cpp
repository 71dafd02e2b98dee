// Small descriptor helpers the file calls of this host share.
#include "host/posix/descriptors.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "host/failure_codes.h"
#include "host/posix/errno_map.h"

namespace {

// openat, again after a signal, never handing the process a controlling terminal or leaking the
// descriptor into a program it starts.
Opened OpenAt(int directory, const char* name, int flags, mode_t mode) {
  for (;;) {
    const int fd = openat(directory, name, flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return Opened{fd, 0};
    const int error = errno;
    // A signal that interrupts the open has opened nothing, so the same call is simply made again.
    if (error != EINTR) return Opened{-1, error};
  }
}

}  // namespace

Opened OpenEntry(int directory, const char* name, int flags, mode_t mode) {
  // O_NOFOLLOW guards the last component alone; a link there fails with ELOOP, which OpenFailure
  // reports as access denied.
  return OpenAt(directory, name, flags | O_NOFOLLOW, mode);
}

Opened OpenThroughKernel(int directory, const char* name, int flags) {
  return OpenAt(directory, name, flags, 0);
}

int MakeBlocking(int fd, int flags) {
  // F_SETFL ignores the access mode, so flags may say O_RDWR for a descriptor that was reopened
  // O_RDONLY.
  if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

bool HasReadOnlyAttribute(const struct stat& info) {
  // Judged from the mode bits, not by trying a write, so the answer is the same for root.
  return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  // Inode numbers are unique only within one device.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

uint16_t OpenFailure(int error) {
  // Both would otherwise fall to the general failure in FailureForErrno.
  if (error == ELOOP || error == EWOULDBLOCK) return kAccessDenied;
  return FailureForErrno(error, IoKind::kOpen, true);
}

uint16_t WriteWhole(int fd, const void* data, size_t count) {
  const uint8_t* next = static_cast<const uint8_t*>(data);
  while (count > 0) {
    const ssize_t n = write(fd, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailureForErrno(errno, IoKind::kWrite, true);
    if (n == 0) return kDiskWriteError;
    // After a short write the rest follows: 4 of 10 bytes taken leaves 6, starting at offset 4.
    next += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}

uint16_t StoreHandle(int fd, FileHandle* handle) {
  // On failure the descriptor is already closed and *handle untouched.
  if (fd > 0xFFFF) {
    close(fd);
    return kTooManyOpenFiles;
  }
  *handle = static_cast<FileHandle>(fd);
  return 0;
}

long MillisecondsNow() {
  // Monotonic, so only differences between two calls mean anything.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

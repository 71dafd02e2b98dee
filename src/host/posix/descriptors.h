// Small descriptor helpers the file calls of this host share.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

#include "host/host.h"

// What an open gave: a descriptor, or -1 and the error of that open, taken at once.
struct Opened {
  int Fd;
  int Error;  // 0 when Fd is open
};

// openat of the entry name of directory, never following a link there, retried on EINTR.
Opened OpenEntry(int directory, const char* name, int flags, mode_t mode = 0666);
// The same with the kernel following the entry: for the links of /proc alone.
Opened OpenThroughKernel(int directory, const char* name, int flags);
// Lets reads and writes through fd, opened with flags and O_NONBLOCK, wait again; 0 or the error.
int MakeBlocking(int fd, int flags);

// The read-only attribute on this host: a regular file whose owner may not write it.
bool HasReadOnlyAttribute(const struct stat& info);
bool SameEntry(const struct stat& a, const struct stat& b);
// A failed open of an entry of a directory that exists: a missing file is 2; a link that
// appeared since the look, or a lease another holds, is a file that may not be used.
uint16_t OpenFailure(int error);
// Writes all count bytes to fd, again after a signal, as every write of this host does: 0, or the
// failure. A count of 0 asks the system nothing; a write that takes none of the bytes without an
// error of its own is failure 101, as one that stores fewer bytes than asked.
uint16_t WriteWhole(int fd, const void* data, size_t count);
// Hands fd over as a handle of the table, or closes it when it does not fit one.
uint16_t StoreHandle(int fd, FileHandle* handle);

long MillisecondsNow();

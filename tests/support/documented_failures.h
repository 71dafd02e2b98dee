// The failure number the Unix host documents for each errno (the "Failure numbers" row of
// docs/host-linux.md), written from that row once, for every test that holds a run or the host
// to it. An errno the row does not name is "anything else".
#pragma once

#include <cerrno>
#include <string>

namespace documented {

enum class CallKind { kOpen, kRead, kWrite, kClose, kQuery };

struct ErrnoFailure {
  const char* Name;
  int Err;
  int Failure;
  int OnRead = 0;            // where not 0, the number for a read
  int OnWrite = 0;           // where not 0, the number for a write and the close that ends it
  int DirectoryMissing = 0;  // where not 0, the number when the file's directory is missing
};

inline constexpr int kAnythingElse = 162;

inline constexpr ErrnoFailure kErrnoFailures[] = {
    {"EFBIG", EFBIG, 101},
    {"ENOENT", ENOENT, 2, 0, 0, 3},
    {"ENOTDIR", ENOTDIR, 3},
    {"ENAMETOOLONG", ENAMETOOLONG, 3},
    {"EMFILE", EMFILE, 4},
    {"ENFILE", ENFILE, 4},
    {"EACCES", EACCES, 5},
    {"EPERM", EPERM, 5},
    {"EROFS", EROFS, 5},
    {"EISDIR", EISDIR, 5},
    {"EBUSY", EBUSY, 5},
    {"EBADF", EBADF, 6},
    {"EEXIST", EEXIST, 80},
    {"ENOSPC", ENOSPC, 101},
    {"EDQUOT", EDQUOT, 101},
    {"EPIPE", EPIPE, 101},
    {"EIO", EIO, kAnythingElse, 161, 160},
    {"ENXIO", ENXIO, 152},
    {"ENODEV", ENODEV, 152},
};

// The documented number for the errno named (as strace names it) on a call of that kind.
inline int Failure(const std::string& name, CallKind kind, bool directoryExists = true) {
  for (const ErrnoFailure& row : kErrnoFailures) {
    if (name != row.Name) continue;
    if (!directoryExists && row.DirectoryMissing != 0) return row.DirectoryMissing;
    if (kind == CallKind::kRead && row.OnRead != 0) return row.OnRead;
    if ((kind == CallKind::kWrite || kind == CallKind::kClose) && row.OnWrite != 0) {
      return row.OnWrite;
    }
    return row.Failure;
  }
  return kAnythingElse;
}

}  // namespace documented

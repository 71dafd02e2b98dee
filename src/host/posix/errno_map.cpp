// The one table from errno to the platform's failure numbers.
#include "host/posix/errno_map.h"

#include <cerrno>

#include "host/failure_codes.h"

// Only ENOENT looks at directoryExists, and only EIO looks at kind.
uint16_t FailureForErrno(int err, IoKind kind, bool directoryExists) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return directoryExists ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case EEXIST:
      return kFileExists;
    case ENOSPC:
    case EDQUOT:
    case EPIPE:
    case EFBIG:
      return kDiskWriteError;
    case EIO:
      if (kind == IoKind::kRead) return kReadFault;
      // A close counts as a write, since an error in storing earlier written data may surface only
      // there; an open or a query gets the general failure.
      if (kind == IoKind::kWrite || kind == IoKind::kClose) return kWriteFault;
      return kGeneralFailure;
    case ENXIO:
    case ENODEV:
      return kDriveNotReady;
    // ELOOP and EWOULDBLOCK end here too, unless the caller goes through OpenFailure.
    default:
      return kGeneralFailure;
  }
}

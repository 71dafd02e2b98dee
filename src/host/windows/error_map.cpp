// The one table from Windows error codes to the platform's failure numbers.
//
//   0                                        0
//   2 file not found ... 6 invalid handle    the same numbers: Windows kept the DOS codes
//   80 file exists, 183 already exists       80
//   32 sharing violation, 33 lock violation  5: another program holds the file
//   3 also: 123 bad name, 161 bad path, 206 name too long, 267 not a directory, 15 no such
//           drive, 53 and 67 no such network path or share
//   19 write-protected ... 31 general failure, the DOS critical errors: 150 plus (code - 19),
//           so 150 write-protected, 152 not ready, 159 out of paper, 160 write fault,
//           161 read fault, 162 general failure
//   39 and 112, disk full                    101: the write stored fewer bytes than asked
//   109 broken pipe, 232 pipe being closed   101: nobody takes what is written
//   55 device gone, 1167 device not connected 152: not ready
//   1117 device I/O error                    160 on a write or close, 161 on a read, else 162
//   anything else                            162
#include "host/windows/error_map.h"

#include "host/failure_codes.h"

namespace {

constexpr uint32_t kFirstCriticalError = 19;  // ERROR_WRITE_PROTECT
constexpr uint32_t kLastCriticalError = 31;   // ERROR_GEN_FAILURE
constexpr uint16_t kFirstCriticalFailure = 150;

}  // namespace

uint16_t FailureForWinError(uint32_t error, IoKind kind) {
  if (error >= kFirstCriticalError && error <= kLastCriticalError) {
    return static_cast<uint16_t>(kFirstCriticalFailure + (error - kFirstCriticalError));
  }
  switch (error) {
    case 0:
      return 0;
    case 2:  // ERROR_FILE_NOT_FOUND
      return kFileNotFound;
    case 3:    // ERROR_PATH_NOT_FOUND
    case 15:   // ERROR_INVALID_DRIVE
    case 53:   // ERROR_BAD_NETPATH
    case 67:   // ERROR_BAD_NET_NAME
    case 123:  // ERROR_INVALID_NAME
    case 161:  // ERROR_BAD_PATHNAME
    case 206:  // ERROR_FILENAME_EXCED_RANGE
    case 267:  // ERROR_DIRECTORY
      return kPathNotFound;
    case 4:  // ERROR_TOO_MANY_OPEN_FILES
      return kTooManyOpenFiles;
    case 5:   // ERROR_ACCESS_DENIED
    case 32:  // ERROR_SHARING_VIOLATION
    case 33:  // ERROR_LOCK_VIOLATION
      return kAccessDenied;
    case 6:  // ERROR_INVALID_HANDLE
      return kInvalidHandle;
    case 80:   // ERROR_FILE_EXISTS
    case 183:  // ERROR_ALREADY_EXISTS
      return kFileExists;
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
    case 109:  // ERROR_BROKEN_PIPE
    case 232:  // ERROR_NO_DATA
      return kDiskWriteError;
    case 55:    // ERROR_DEV_NOT_EXIST
    case 1167:  // ERROR_DEVICE_NOT_CONNECTED
      return kDriveNotReady;
    case 1117:  // ERROR_IO_DEVICE
      if (kind == IoKind::kRead) return kReadFault;
      if (kind == IoKind::kWrite || kind == IoKind::kClose) return kWriteFault;
      return kGeneralFailure;
    default:
      return kGeneralFailure;
  }
}

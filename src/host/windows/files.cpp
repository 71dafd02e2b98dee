// The plain file calls of this host: open, create, read, write, close and what an open handle
// tells. Names are not cut to 79 characters, as on the other host; a name is at most 255
// characters, inside the system's limit of 260. CON without a console (no console window: a
// service, CI, wine without a terminal) is standard error, where the Console goes then too.
//
// Stamps are the last-write time in local time, with the daylight-saving rule of that date,
// packed in the DOS form (2-second resolution).
//
// The index is opened for reading and writing. When Windows refuses that (access denied) to a
// file without FILE_ATTRIBUTE_READONLY, such as an installed copy in a protected directory, the
// file is opened for reading and a write through it fails; a file with the attribute is
// refused with failure 5 whoever runs the program (under wine a privileged user would pass it
// by), and is never emptied or replaced either.
#include "host/windows/files.h"

#include "host/dos_stamp.h"
#include "host/failure_codes.h"
#include "host/windows/build_file.h"
#include "host/windows/code_page.h"
#include "host/windows/error_map.h"
#include "host/windows/handles.h"
#include "host/windows/win.h"

namespace {

// True for a name that Windows reads as the console device (CON, con:, a path ending in CON).
bool NamesTheConsole(const wchar_t* path) {
  wchar_t full[16];
  const DWORD length = GetFullPathNameW(path, 16, full, nullptr);
  return length > 0 && length < 16 && lstrcmpiW(full, L"\\\\.\\CON") == 0;
}

// The Console's place without a console: a handle of standard error of the program's own.
HANDLE StandardErrorCopy() {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                       &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return INVALID_HANDLE_VALUE;
  }
  return copy;
}

}  // namespace

uint16_t WinOpenFile(const ShortString& name, FileAccess access, FileHandle* handle) {
  const int entry = FreeEntry();
  if (entry < 0) return kTooManyOpenFiles;
  wchar_t path[kShortStringMax + 1];
  ToWideText(name, path);
  const DWORD wanted =
      access == FileAccess::kReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  if (access == FileAccess::kReadWrite && HasReadOnlyAttribute(path)) return kAccessDenied;
  HANDLE h = OpenExisting(path, wanted);
  if (h == INVALID_HANDLE_VALUE && access == FileAccess::kReadWrite &&
      GetLastError() == ERROR_ACCESS_DENIED) {
    if (!WritableByAttribute(path)) return kAccessDenied;
    h = OpenExisting(path, GENERIC_READ);
  }
  if (h == INVALID_HANDLE_VALUE) return OpenFailure();
  return Keep(h, entry, handle);
}

uint16_t WinCreateFile(const ShortString& name, FileHandle* handle) {
  const int entry = FreeEntry();
  if (entry < 0) return kTooManyOpenFiles;
  wchar_t path[kShortStringMax + 1];
  ToWideText(name, path);
  if (HasReadOnlyAttribute(path)) return kAccessDenied;
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A device that takes only "open existing" or cannot be read (a port, a printer, CON)
    // still opens for writing; a disk file keeps the first refusal.
    const DWORD refusal = GetLastError();
    HANDLE device = OpenExisting(path, GENERIC_WRITE);
    if (device != INVALID_HANDLE_VALUE && GetFileType(device) != FILE_TYPE_DISK) {
      h = device;
    } else {
      if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
      SetLastError(refusal);
    }
  }
  // CON without a console is the Console's place, standard error, as the Console itself is.
  if (h == INVALID_HANDLE_VALUE && NamesTheConsole(path)) {
    const DWORD refusal = GetLastError();
    h = StandardErrorCopy();
    if (h == INVALID_HANDLE_VALUE) SetLastError(refusal);
  }
  if (h == INVALID_HANDLE_VALUE) return OpenFailure();
  return Keep(h, entry, handle);
}

uint16_t WinReadFile(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  HANDLE h = HandleOf(handle);
  if (!Usable(h)) return kInvalidHandle;
  DWORD read = 0;
  if (!ReadFile(h, buffer, count, &read, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has gone is at its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return FailureForWinError(error, IoKind::kRead);
  }
  *got = read;
  return 0;
}

uint16_t WinWriteFile(FileHandle handle, const uint8_t* data, uint16_t count) {
  HANDLE h = HandleOf(handle);
  if (!Usable(h)) return kInvalidHandle;
  return WriteWhole(h, data, count);
}

uint16_t WinCloseFile(FileHandle handle) {
  if (IsStandardHandle(handle)) return 0;
  HANDLE h = HandleOf(handle);
  if (!Usable(h)) return kInvalidHandle;
  ForgetHandle(handle);
  ReleaseBuildFileOf(handle);
  if (!CloseHandle(h)) return FailureForWinError(GetLastError(), IoKind::kClose);
  return 0;
}

uint16_t WinRewindFile(FileHandle handle) {
  HANDLE h = HandleOf(handle);
  LARGE_INTEGER start = {};
  if (!Usable(h) || GetFileType(h) != FILE_TYPE_DISK ||
      !SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) {
    return kInvalidHandle;
  }
  return 0;
}

uint16_t WinGetFileSize(FileHandle handle, int32_t* size) {
  HANDLE h = HandleOf(handle);
  if (!Usable(h)) return kInvalidHandle;
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(h, &bytes)) return FailureForWinError(GetLastError(), IoKind::kQuery);
  *size = bytes.QuadPart > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(bytes.QuadPart);
  return 0;
}

uint32_t WinGetFileStamp(FileHandle handle) {
  HANDLE h = HandleOf(handle);
  FILETIME written;
  SYSTEMTIME universal;
  SYSTEMTIME local;
  if (!Usable(h) || !GetFileTime(h, nullptr, nullptr, &written) ||
      !FileTimeToSystemTime(&written, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    return 0;
  }
  return PackDosStamp(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                      local.wSecond);
}

uint16_t WinGetFileVersion(FileHandle handle, FileVersion* version) {
  HANDLE h = HandleOf(handle);
  if (!Usable(h)) return kInvalidHandle;
  if (!VersionOf(h, version)) return FailureForWinError(GetLastError(), IoKind::kQuery);
  return 0;
}

bool WinIsDevice(FileHandle handle) {
  HANDLE h = HandleOf(handle);
  return Usable(h) && GetFileType(h) == FILE_TYPE_CHAR;
}

bool WinIsDiskFile(FileHandle handle, int32_t* size) {
  HANDLE h = HandleOf(handle);
  return Usable(h) && GetFileType(h) == FILE_TYPE_DISK && WinGetFileSize(handle, size) == 0;
}

uint16_t WinCommitFile(FileHandle handle) {
  HANDLE h = HandleOf(handle);
  if (!Usable(h)) return kInvalidHandle;
  if (GetFileType(h) != FILE_TYPE_DISK) return 0;
  if (!FlushFileBuffers(h)) return FailureForWinError(GetLastError(), IoKind::kWrite);
  return 0;
}

// Files on this host. A DOS name goes to CreateFileW as it is, converted from code page 437:
// Windows itself takes '\' and '/', matches names whatever their case and opens the device names
// (NUL, CON, PRN, AUX, LPTn, COMn). Names are not cut to 79 characters, as on the other host; a
// name is at most 255 characters, inside the system's limit of 260. CON without a console (no
// console window: a service, CI, wine without a terminal) is standard error, where the Console
// goes then too.
//
// Handles: 0, 1 and 2 are the process's standard input, output and error (GetStdHandle); the
// files the program opens get the numbers from 5 on, as DOS numbered them after its five
// standard handles, in a fixed table of kOpenFiles entries (failure 4 when it is full).
//
// Sharing: every file is opened for reading and writing by others too, as DOS left files open
// to other programs. Stamps are the last-write time in local time, with the daylight-saving
// rule of that date, packed in the DOS form (2-second resolution).
//
// The index is opened for reading and writing. When Windows refuses that (access denied) to a
// file without FILE_ATTRIBUTE_READONLY, such as an installed copy in a protected directory, the
// file is opened for reading and a write through it fails; a file with the attribute is
// refused with failure 5, as DOS refused it.
#include "platform/windows/files.h"

#include "platform/failure.h"
#include "platform/windows/code_page.h"
#include "platform/windows/console.h"
#include "platform/windows/error_map.h"
#include "platform/windows/win.h"

namespace {

constexpr FileHandle kFirstOwnHandle = 5;
constexpr int kOpenFiles = 15;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE OpenHandles[kOpenFiles];  // nullptr: free

HANDLE HandleOf(FileHandle handle) {
  switch (handle) {
    case 0:
      return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
      return GetStdHandle(STD_ERROR_HANDLE);
    default:
      break;
  }
  if (handle < kFirstOwnHandle || handle >= kFirstOwnHandle + kOpenFiles) return nullptr;
  return OpenHandles[handle - kFirstOwnHandle];
}

bool Usable(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

int FreeEntry() {
  for (int i = 0; i < kOpenFiles; ++i) {
    if (OpenHandles[i] == nullptr) return i;
  }
  return -1;
}

uint16_t Keep(HANDLE h, int entry, FileHandle* handle) {
  OpenHandles[entry] = h;
  *handle = static_cast<FileHandle>(kFirstOwnHandle + entry);
  // The entry's bytes are code page 437: a console that shows them uses it for the run.
  DWORD mode;
  if (GetConsoleMode(h, &mode)) UseProgramCodePageForOutput();
  return 0;
}

uint16_t OpenFailure() {
  return FailureForWinError(GetLastError(), IoKind::kOpen);
}

HANDLE OpenExisting(const wchar_t* path, DWORD access) {
  return CreateFileW(path, access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// True for a file that DOS would have let us write: it exists, is no directory and lacks the
// read-only attribute.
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

bool WritableByAttribute(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

}  // namespace

uint32_t PackDosStamp(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                      uint16_t second) {
  if (year < 1980 || year > 2107) return 0;
  const uint32_t date = (uint32_t(year - 1980) << 9) | (uint32_t(month) << 5) | uint32_t(day);
  const uint32_t time =
      (uint32_t(hour) << 11) | (uint32_t(minute) << 5) | uint32_t(second > 59 ? 29 : second / 2);
  return (date << 16) | time;
}

uint16_t WinOpenFile(const ShortString& name, FileAccess access, FileHandle* handle) {
  const int entry = FreeEntry();
  if (entry < 0) return kTooManyOpenFiles;
  wchar_t path[kShortStringMax + 1];
  ToWideText(name, path);
  const DWORD wanted =
      access == FileAccess::kReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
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

uint16_t WinReadFile(FileHandle handle, uint8_t* buffer, uint16_t count, uint16_t* got) {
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
  *got = static_cast<uint16_t>(read);
  return 0;
}

uint16_t WinWriteFile(FileHandle handle, const uint8_t* data, uint16_t count) {
  HANDLE h = HandleOf(handle);
  if (!Usable(h)) return kInvalidHandle;
  uint16_t done = 0;
  while (done < count) {
    DWORD put = 0;
    if (!WriteFile(h, data + done, DWORD(count - done), &put, nullptr)) {
      return FailureForWinError(GetLastError(), IoKind::kWrite);
    }
    if (put == 0) return kDiskWriteError;
    done = static_cast<uint16_t>(done + put);
  }
  return 0;
}

uint16_t WinCloseFile(FileHandle handle) {
  if (handle <= 2) return 0;  // the process's own, left open
  HANDLE h = HandleOf(handle);
  if (!Usable(h)) return kInvalidHandle;
  OpenHandles[handle - kFirstOwnHandle] = nullptr;
  if (!CloseHandle(h)) return FailureForWinError(GetLastError(), IoKind::kClose);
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

bool WinIsDevice(FileHandle handle) {
  HANDLE h = HandleOf(handle);
  return Usable(h) && GetFileType(h) == FILE_TYPE_CHAR;
}

uint16_t WinRemoveFile(const ShortString& name) {
  wchar_t path[kShortStringMax + 1];
  ToWideText(name, path);
  if (!DeleteFileW(path)) return OpenFailure();
  return 0;
}

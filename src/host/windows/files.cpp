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
// Sharing: every file is opened for reading, writing and deleting by others too, as DOS left
// files open to other programs; deleting, so that another run can put a new index in place of
// one this run holds open. Stamps are the last-write time in local time, with the daylight-saving
// rule of that date, packed in the DOS form (2-second resolution).
//
// The index is opened for reading and writing. When Windows refuses that (access denied) to a
// file without FILE_ATTRIBUTE_READONLY, such as an installed copy in a protected directory, the
// file is opened for reading and a write through it fails; a file with the attribute is
// refused with failure 5, as DOS refused it, whoever runs the program (under wine a privileged
// user would pass it by), and is never emptied or replaced either.
//
// A new index is built in a build file opened with no sharing at all, so that while this run
// holds it no other program can open, remove or take it (another run waits for it); one left
// by a run that ended is opened like a new one and emptied. It is committed with
// FlushFileBuffers and put in place through its own handle (SetFileInformationByHandle,
// FileRenameInfo, replacing the old index), since a name closed first could be taken by another
// run before the rename. Nothing about QORL.DAT is locked: a reader of it never keeps a run
// waiting. A reparse point (a link) at the build file's name is never opened through. The true
// name comes from GetFinalPathNameByHandleW, which follows links and gives every component as
// the directory spells it.
#include "host/windows/files.h"

#include "host/dos_stamp.h"
#include "host/failure_codes.h"
#include "host/windows/code_page.h"
#include "host/windows/console.h"
#include "host/windows/error_map.h"
#include "host/windows/process.h"
#include "host/windows/win.h"

namespace {

constexpr FileHandle kFirstOwnHandle = 5;
constexpr int kOpenFiles = 15;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// How long a build waits for another run's build file, and how often it looks again.
constexpr ULONGLONG kBuildWaitMs = 5000;
constexpr uint16_t kBuildLookMs = 10;
// Windows refuses to replace a file that another program holds open, shared for deletion or
// not. Another run holds the index only for a moment (to compare stamps, to draw), so the
// rename is tried again for up to two seconds.
constexpr int kRenameTries = 80;
constexpr uint16_t kRenamePauseMs = 25;
// Room for a final path: the drive or share, 255 characters of name and the prefix before them.
constexpr DWORD kFinalPathCapacity = 1024;

HANDLE OpenHandles[kOpenFiles];  // nullptr: free
FileHandle BuildHandle = 0;      // the build file this run holds; 0: none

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

// True for a file that DOS would have let us write: it exists, is no directory and lacks the
// read-only attribute.
bool WritableByAttribute(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

bool HasReadOnlyAttribute(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDirectoryName(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The last component of an existing path as its directory spells it, put in place of the one
// given; false when there is no such file.
bool TakeDirectorySpelling(wchar_t* path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  int base = lstrlenW(path);
  while (base > 0 && path[base - 1] != L'\\' && path[base - 1] != L'/' && path[base - 1] != L':') {
    --base;
  }
  const int length = lstrlenW(found.cFileName);
  if (base + length > kShortStringMax) return false;
  for (int i = 0; i <= length; ++i) path[base + i] = found.cFileName[i];
  return true;
}

// A final path without the prefix that GetFinalPathNameByHandleW puts before it: \\?\C:\...
// becomes C:\..., \\?\UNC\server\share\... becomes \\server\share\....
const wchar_t* WithoutFinalPrefix(wchar_t* path) {
  static constexpr wchar_t kLocal[] = L"\\\\?\\";
  static constexpr wchar_t kShare[] = L"\\\\?\\UNC\\";
  auto startsWith = [&](const wchar_t* prefix) {
    for (int i = 0; prefix[i] != L'\0'; ++i) {
      if (path[i] != prefix[i]) return false;
    }
    return true;
  };
  if (startsWith(kShare)) {
    wchar_t* rest = path + lstrlenW(kShare) - 2;
    rest[0] = L'\\';
    rest[1] = L'\\';
    return rest;
  }
  if (startsWith(kLocal)) return path + lstrlenW(kLocal);
  return path;
}

bool VersionOf(HANDLE h, FileVersion* version) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  version->Volume = info.dwVolumeSerialNumber;
  version->Number = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  version->Size = static_cast<int64_t>((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  version->ChangedAt = static_cast<int64_t>((uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                            info.ftLastWriteTime.dwLowDateTime);
  return true;
}

// A handle to look at what a name leads to, opening nothing for reading or writing.
HANDLE OpenToLookAt(const wchar_t* path) {
  return CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// One try at the build file: the handle, or INVALID_HANDLE_VALUE with the last error set.
HANDLE TryBuildFile(const wchar_t* path) {
  // No sharing: nobody else opens it while this run has it.
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  BY_HANDLE_FILE_INFORMATION info;
  // Only a file of one name: never a link, a device, or a file that has another name too.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1) {
    // In the way: never emptied or written; the caller names it.
    CloseHandle(h);
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return h;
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
  if (handle == BuildHandle) BuildHandle = 0;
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

uint16_t WinGetTrueName(const ShortString& name, ShortString* trueName) {
  *trueName = name;
  wchar_t path[kShortStringMax + 1];
  ToWideText(name, path);
  HANDLE h =
      CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  static wchar_t finalPath[kFinalPathCapacity];
  const bool isDisk = GetFileType(h) == FILE_TYPE_DISK;
  const DWORD length = isDisk ? GetFinalPathNameByHandleW(h, finalPath, kFinalPathCapacity,
                                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
                              : 0;
  CloseHandle(h);
  if (!isDisk) return 0;
  if (length > 0 && length < kFinalPathCapacity) {
    const wchar_t* shown = WithoutFinalPrefix(finalPath);
    ShortString converted;
    const int count = lstrlenW(shown);
    if (count <= kShortStringMax && ToProgramText(shown, count, &converted)) {
      *trueName = converted;
      return 0;
    }
  }
  // A final path that code page 437 cannot hold: the name as given, its last component as the
  // directory spells it.
  ShortString spelt;
  if (TakeDirectorySpelling(path) && ToProgramText(path, lstrlenW(path), &spelt)) *trueName = spelt;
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

uint16_t WinGetFileVersion(FileHandle handle, FileVersion* version) {
  HANDLE h = HandleOf(handle);
  if (!Usable(h)) return kInvalidHandle;
  if (!VersionOf(h, version)) return FailureForWinError(GetLastError(), IoKind::kQuery);
  return 0;
}

uint16_t WinGetNamedFileVersion(const ShortString& name, FileVersion* version) {
  wchar_t path[kShortStringMax + 1];
  ToWideText(name, path);
  HANDLE h = OpenToLookAt(path);
  if (h == INVALID_HANDLE_VALUE) return OpenFailure();
  const bool known = VersionOf(h, version);
  const DWORD error = GetLastError();
  CloseHandle(h);
  return known ? 0 : FailureForWinError(error, IoKind::kQuery);
}

uint16_t WinNameSameFile(const ShortString& a, const ShortString& b, bool* same) {
  wchar_t pathA[kShortStringMax + 1];
  wchar_t pathB[kShortStringMax + 1];
  ToWideText(a, pathA);
  ToWideText(b, pathB);
  *same = false;
  HANDLE first = OpenToLookAt(pathA);
  const DWORD firstError = first == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  HANDLE second = OpenToLookAt(pathB);
  const DWORD secondError = second == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  FileVersion versionA;
  FileVersion versionB;
  if (first != INVALID_HANDLE_VALUE && second != INVALID_HANDLE_VALUE) {
    *same = VersionOf(first, &versionA) && VersionOf(second, &versionB) &&
            versionA.Volume == versionB.Volume && versionA.Number == versionB.Number;
  } else if (firstError == ERROR_FILE_NOT_FOUND && secondError == ERROR_FILE_NOT_FOUND) {
    // Neither is there yet: the same full name, whatever its case, would make one file.
    wchar_t fullA[kFinalPathCapacity];
    wchar_t fullB[kFinalPathCapacity];
    const DWORD lengthA = GetFullPathNameW(pathA, kFinalPathCapacity, fullA, nullptr);
    const DWORD lengthB = GetFullPathNameW(pathB, kFinalPathCapacity, fullB, nullptr);
    *same = lengthA > 0 && lengthA < kFinalPathCapacity && lengthB > 0 &&
            lengthB < kFinalPathCapacity && lstrcmpiW(fullA, fullB) == 0;
  }
  if (first != INVALID_HANDLE_VALUE) CloseHandle(first);
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  return 0;
}

uint16_t WinMayReplaceFile(const ShortString& target) {
  wchar_t to[kShortStringMax + 1];
  ToWideText(target, to);
  if (HasReadOnlyAttribute(to) || IsDirectoryName(to)) return kAccessDenied;
  return 0;
}

void WinGetShownName(const ShortString& name, ShortString* shown) {
  *shown = name;
}

uint16_t WinOpenBuildFile(const ShortString& name, FileHandle* handle) {
  // Held by this run already: in the way as much as one another run holds.
  if (BuildHandle != 0) return kFileExists;
  const int entry = FreeEntry();
  if (entry < 0) return kTooManyOpenFiles;
  wchar_t path[kShortStringMax + 1];
  ToWideText(name, path);
  if (IsDirectoryName(path)) return kAccessDenied;
  const ULONGLONG deadline = GetTickCount64() + kBuildWaitMs;
  for (;;) {
    HANDLE h = TryBuildFile(path);
    if (h != INVALID_HANDLE_VALUE) {
      const uint16_t kept = Keep(h, entry, handle);
      BuildHandle = *handle;
      return kept;
    }
    const DWORD error = GetLastError();
    // Another run holds it: it is building, or stopped; a few seconds, then it is not ours.
    if (error != ERROR_SHARING_VIOLATION) return FailureForWinError(error, IoKind::kOpen);
    if (GetTickCount64() >= deadline) return kFileExists;
    WinPause(kBuildLookMs);
  }
}

uint16_t WinInstallBuildFile(FileHandle handle, FileHandle, const ShortString& target) {
  HANDLE h = HandleOf(handle);
  if (!Usable(h) || handle != BuildHandle) return kInvalidHandle;
  wchar_t to[kShortStringMax + 1];
  ToWideText(target, to);
  if (HasReadOnlyAttribute(to) || IsDirectoryName(to)) return kAccessDenied;
  // Windows would give the file the spelling of the name asked for.
  TakeDirectorySpelling(to);
  union {
    FILE_RENAME_INFO Info;
    unsigned char Room[sizeof(FILE_RENAME_INFO) + kFinalPathCapacity * sizeof(wchar_t)];
  } rename = {};
  const DWORD length = GetFullPathNameW(to, kFinalPathCapacity, rename.Info.FileName, nullptr);
  if (length == 0 || length >= kFinalPathCapacity) return kPathNotFound;
  rename.Info.ReplaceIfExists = TRUE;
  rename.Info.RootDirectory = nullptr;
  rename.Info.FileNameLength = length * sizeof(wchar_t);
  for (int tries = 1;; ++tries) {
    if (SetFileInformationByHandle(h, FileRenameInfo, &rename, sizeof rename)) return 0;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        tries == kRenameTries) {
      return FailureForWinError(error, IoKind::kWrite);
    }
    WinPause(kRenamePauseMs);
  }
}

uint16_t WinDiscardBuildFile(FileHandle handle) {
  HANDLE h = HandleOf(handle);
  if (!Usable(h) || handle != BuildHandle) return kInvalidHandle;
  // Removed when the handle closes; until then nobody else can open it anyway.
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) {
    return FailureForWinError(GetLastError(), IoKind::kOpen);
  }
  return 0;
}

void* WinHandleOf(FileHandle handle) {
  return HandleOf(handle);
}

// The build file of this host, opened with no sharing at all, so that while this run holds it no
// other program can open, remove or take it (another run waits for it); one left by a run that
// ended is opened like a new one and emptied. It is committed with FlushFileBuffers and put in
// place through its own handle (SetFileInformationByHandle, FileRenameInfo, replacing the old
// index), since a name closed first could be taken by another run before the rename. Nothing
// about QORL.DAT is locked: a reader of it never keeps a run waiting. A reparse point (a link)
// at the build file's name is never opened through.
#include "host/windows/build_file.h"

#include "host/failure_codes.h"
#include "host/windows/code_page.h"
#include "host/windows/error_map.h"
#include "host/windows/handles.h"
#include "host/windows/names.h"
#include "host/windows/process.h"
#include "host/windows/win.h"

namespace {

// How long a build waits for another run's build file, and how often it looks again.
constexpr ULONGLONG kBuildWaitMs = 5000;
constexpr uint16_t kBuildLookMs = 10;
// Windows refuses to replace a file that another program holds open, shared for deletion or
// not. Another run holds the index only for a moment (to compare stamps, to draw), so the
// rename is tried again for up to two seconds.
constexpr int kRenameTries = 80;
constexpr uint16_t kRenamePauseMs = 25;

FileHandle BuildHandle = 0;  // the build file this run holds; 0: none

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

void ReleaseBuildFileOf(FileHandle handle) {
  if (handle == BuildHandle) BuildHandle = 0;
}

uint16_t WinMayReplaceFile(const ShortString& target) {
  wchar_t to[kShortStringMax + 1];
  ToWideText(target, to);
  if (HasReadOnlyAttribute(to) || IsDirectoryName(to)) return kAccessDenied;
  return 0;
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

// The handle table of this host. Handles 0, 1 and 2 are the process's standard input, output
// and error (GetStdHandle); the files the program opens get the numbers from 5 on (3 and 4 are
// never given), in a fixed table of kOpenFiles entries (failure 4 when it is full).
//
// Sharing: every file is opened for reading, writing and deleting by others too, so that other
// programs may use a file this run has open; deleting, so that another run can put a new index
// in place of one this run holds open.
#include "host/windows/handles.h"

#include "host/failure_codes.h"
#include "host/windows/code_page.h"
#include "host/windows/console.h"
#include "host/windows/error_map.h"

namespace {

constexpr FileHandle kFirstOwnHandle = 5;
constexpr int kOpenFiles = 15;

HANDLE OpenHandles[kOpenFiles];  // nullptr: free

}  // namespace

HANDLE HandleOf(FileHandle handle) {
  static constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  static_assert(sizeof kStandard / sizeof kStandard[0] == kLastStandardHandle + 1);
  if (IsStandardHandle(handle)) return GetStdHandle(kStandard[handle]);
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

void ForgetHandle(FileHandle handle) {
  if (handle >= kFirstOwnHandle && handle < kFirstOwnHandle + kOpenFiles) {
    OpenHandles[handle - kFirstOwnHandle] = nullptr;
  }
}

uint16_t WriteWhole(HANDLE h, const uint8_t* data, DWORD count) {
  while (count > 0) {
    DWORD put = 0;
    if (!WriteFile(h, data, count, &put, nullptr)) {
      return FailureForWinError(GetLastError(), IoKind::kWrite);
    }
    if (put == 0) return kDiskWriteError;
    data += put;
    count -= put;
  }
  return 0;
}

uint16_t OpenFailure() {
  return FailureForWinError(GetLastError(), IoKind::kOpen);
}

HANDLE OpenExisting(const wchar_t* path, DWORD access) {
  return CreateFileW(path, access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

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

// What names lead to on this host. A DOS name goes to the system as it is, converted from code
// page 437: Windows itself takes '\' and '/', matches names whatever their case and opens the
// device names (NUL, CON, PRN, AUX, LPTn, COMn). The true name comes from
// GetFinalPathNameByHandleW, which follows links and gives every component as the directory
// spells it.
#include "host/windows/names.h"

#include "host/windows/code_page.h"
#include "host/windows/error_map.h"
#include "host/windows/handles.h"
#include "host/windows/win.h"

namespace {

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

// A handle to look at what a name leads to, opening nothing for reading or writing.
HANDLE OpenToLookAt(const wchar_t* path) {
  return CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

}  // namespace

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

void WinGetShownName(const ShortString& name, ShortString* shown) {
  *shown = name;
}

// Process services on this host.
//
// Program path: GetModuleFileNameW, already in DOS form (drive, '\'), in code page 437, read
// once when the host starts and kept for the run. When a character of it has no form in 437, it
// is longer than 255 characters, or its directory leaves less room than StartHost was given,
// its short (8.3) form from GetShortPathNameW is taken instead, where the volume keeps one;
// otherwise the path as it fits, or with '?' where a character has no form, and the data file
// is then not found. Empty when the system cannot tell.
//
// Command tail: GetCommandLineW after the program-name token, as typed: no rebuilding, the
// quotes stay for the parameter reader (support/params.h splits the parameter list from it).
//
// Break key: Ctrl-C and Ctrl-Break (SetConsoleCtrlHandler) echo "^C" on the Console, give the
// console back its colour and code page, and end the process at once with status 255: nothing
// is flushed. Critical device errors are never put to the user (SetErrorMode); they come back
// to the call as their error codes, 150 and up (error_map.cpp).
//
// Clock: GetLocalTime, hundredths from its milliseconds; pause: Sleep, for every wait of this
// host.
#include "host/windows/process.h"

#include "host/windows/code_page.h"
#include "host/windows/console.h"
#include "host/windows/win.h"

namespace {

constexpr uint8_t kBreakStatus = 255;
constexpr DWORD kLongPath = 32768;

UINT SavedErrorMode = 0;
bool EventsTaken = false;
ShortString ProgramPath;
wchar_t FullPath[kLongPath];  // module-level: too large for the run's small stack
wchar_t BriefPath[kLongPath];

BOOL WINAPI OnBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  WinConsoleBreakEcho();
  RestoreOutputCodePage();
  TerminateProcess(GetCurrentProcess(), kBreakStatus);
  return TRUE;
}

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

int WideLength(const wchar_t* text) {
  int n = 0;
  while (text[n] != L'\0') ++n;
  return n;
}

// The path in program text; false when it does not fit whole and unchanged.
bool ToProgramPath(const wchar_t* path, ShortString* out) {
  const int length = WideLength(path);
  return ToProgramText(path, length, out) && length <= kShortStringMax;
}

bool LeavesRoomBesideDirectory(const ShortString& path, uint16_t roomBeside) {
  int last = path.Length();
  while (last > 0 && path[last] != '\\') --last;
  return last - 1 + roomBeside <= kShortStringMax;
}

void ReadProgramPath(uint16_t roomBeside) {
  ProgramPath = EmptyText();
  const DWORD length = GetModuleFileNameW(nullptr, FullPath, kLongPath);
  if (length == 0 || length >= kLongPath) return;
  ShortString whole;
  const bool fits = ToProgramPath(FullPath, &whole);
  if (fits && LeavesRoomBesideDirectory(whole, roomBeside)) {
    ProgramPath = whole;
    return;
  }
  ShortString brief;
  const DWORD briefLength = GetShortPathNameW(FullPath, BriefPath, kLongPath);
  if (briefLength > 0 && briefLength < kLongPath && ToProgramPath(BriefPath, &brief) &&
      (LeavesRoomBesideDirectory(brief, roomBeside) || !fits)) {
    ProgramPath = brief;
  } else if (fits) {
    ProgramPath = whole;
  }
}

}  // namespace

void StartHost(int, char**, uint16_t roomBeside) {
  // A standard handle the caller left closed is null here, and a write to it fails (failure 6)
  // instead of reaching a file the program opened: nothing to prepare for those.
  ReadProgramPath(roomBeside);
}

void WinTakeOverEvents() {
  // Taken once: a second take would save the run's own error mode and add the handler twice,
  // and the release would give back neither.
  if (!EventsTaken) {
    SavedErrorMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(OnBreak, TRUE);
    EventsTaken = true;
  }
  DWORD mode;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) UseProgramCodePageForOutput();
}

void WinReleaseEvents() {
  if (EventsTaken) {
    SetConsoleCtrlHandler(OnBreak, FALSE);
    SetErrorMode(SavedErrorMode);
    EventsTaken = false;
  }
  RestoreOutputCodePage();
}

void WinGetTime(TimeOfDay* time) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  time->Hour = now.wHour;
  time->Minute = now.wMinute;
  time->Second = now.wSecond > 59 ? 59 : now.wSecond;
  time->Hundredths = static_cast<uint16_t>(now.wMilliseconds / 10);
}

void WinPause(uint16_t milliseconds) {
  Sleep(milliseconds);
}

void WinGetProgramPath(ShortString* path) {
  *path = ProgramPath;
}

void CommandTailOf(const wchar_t* commandLine, ShortString* tail) {
  const wchar_t* c = commandLine;
  while (IsBlank(*c)) ++c;
  bool quoted = false;
  for (; *c != L'\0' && (quoted || !IsBlank(*c)); ++c) {
    if (*c == L'"') quoted = !quoted;
  }
  while (IsBlank(*c)) ++c;
  ToProgramText(c, WideLength(c), tail);
}

void WinGetCommandTail(ShortString* tail) {
  CommandTailOf(GetCommandLineW(), tail);
}

bool WinLocaleIsUtf8() {
  return false;
}

void WinExitProcess(uint8_t status) {
  RestoreOutputCodePage();
  ExitProcess(status);
}

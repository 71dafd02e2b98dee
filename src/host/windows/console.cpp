// The Console on this host: the console screen buffer itself (CONOUT$), so it never follows a
// redirection of standard output, or standard error when the process has no console (a
// service, CI, wine without a terminal).
//
// On a console: text is converted from code page 437 and written with WriteConsoleW, so it
// shows as written whatever the console's code page (and so is the UTF-8 text that the output
// channel gives a console, WinWriteFileOrScreen); each write is wrapped in the program's
// attribute (SetConsoleTextAttribute) and the console's own attribute after it, line end
// included, so a new line scrolled in never takes the program's colour and a killed run leaves
// no colour behind. Every Windows console shows colour: the attribute is 14 there, unless
// NO_COLOR is set and not empty, when no attribute is ever set (so 15). The cursor is read and
// moved with GetConsoleScreenBufferInfo and SetConsoleCursorPosition, 1-based within the visible
// window; a move outside the window is ignored. A row is cleared to the window's right edge with
// FillConsoleOutputCharacterW, and FillConsoleOutputAttribute gives its cells the console's own
// attribute (not with NO_COLOR, where the program's text has the console's own already).
//
// On standard error: bytes as they are, no attribute (so 15), the cursor tracked from what was
// written on an 80 by 25 screen and never moved, nothing cleared. Standard error may be closed
// or read by nobody (a service, a scheduled task): a failed write there is not the run's
// failure.
#include "host/windows/console.h"

#include "host/failure_codes.h"
#include "host/tracked_cursor.h"
#include "host/windows/code_page.h"
#include "host/windows/error_map.h"
#include "host/windows/files.h"
#include "host/windows/handles.h"
#include "host/windows/win.h"
#include "support/characters.h"

namespace {

constexpr uint8_t kColumns = 80;
constexpr uint8_t kRows = 25;
constexpr char kBreakEcho[] = "^C\r\n";

struct ConsoleState {
  HANDLE Out = nullptr;
  bool OwnHandle = false;
  bool IsScreen = false;  // a console screen buffer, not standard error
  bool Colour = false;    // a screen, and NO_COLOR unset or empty: attributes are set
  WORD OwnAttribute = 0x07;
  WORD Attribute = 15;
  TrackedCursor Cursor;  // tracked without a screen
};

ConsoleState Console;

UINT SavedOutputCodePage = 0;  // 0: not changed

uint8_t Clamp(int value) {
  if (value < 1) return 1;
  return value > 255 ? 255 : static_cast<uint8_t>(value);
}

// Characters written on the console as the host writes bytes (WriteWhole): 0, or the failure.
uint16_t WriteCharacters(HANDLE out, const wchar_t* text, int count) {
  DWORD left = count > 0 ? DWORD(count) : 0;
  while (left > 0) {
    DWORD put = 0;
    if (!WriteConsoleW(out, text, left, &put, nullptr)) {
      return FailureForWinError(GetLastError(), IoKind::kWrite);
    }
    if (put == 0) return kDiskWriteError;
    text += put;
    left -= put;
  }
  return 0;
}

uint16_t WriteOnScreen(const uint8_t* text, int count) {
  if (count == 0) return 0;
  wchar_t wide[kShortStringMax + 2];
  const int length = MultiByteToWideChar(kProgramCodePage, 0, reinterpret_cast<const char*>(text),
                                         count, wide, kShortStringMax + 2);
  return WriteCharacters(Console.Out, wide, length);
}

// UTF-8 text on a console, converted a part at a time; a part ends between characters, so none
// is cut in two. A byte that is not UTF-8 shows as the replacement character.
uint16_t WriteUtf8OnScreen(HANDLE out, const uint8_t* text, uint32_t count) {
  constexpr uint32_t kPart = 1024;
  constexpr uint32_t kLongestCharacter = 4;
  wchar_t wide[kPart];
  while (count > 0) {
    uint32_t take = count < kPart ? count : kPart;
    // A continuation byte (10xxxxxx) next: the character began in this part and stays whole.
    for (uint32_t back = 1; take < count && back < kLongestCharacter && (text[take] & 0xC0) == 0x80;
         ++back) {
      --take;
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(text),
                                           static_cast<int>(take), wide, kPart);
    if (const uint16_t code = WriteCharacters(out, wide, length)) return code;
    text += take;
    count -= take;
  }
  return 0;
}

// A console is a character device that takes console writes. A handle opened for writing alone
// (CON) cannot be asked its mode, so a write of nothing tells.
bool IsConsole(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_CHAR) return false;
  DWORD mode;
  DWORD put;
  return GetConsoleMode(h, &mode) || WriteConsoleW(h, L"", 0, &put, nullptr);
}

bool ScreenInfo(CONSOLE_SCREEN_BUFFER_INFO* info) {
  return Console.IsScreen && GetConsoleScreenBufferInfo(Console.Out, info);
}

// NO_COLOR set to anything but the empty text (no-color.org).
bool ColourRefused() {
  wchar_t value[2];
  return GetEnvironmentVariableW(L"NO_COLOR", value, 2) > 0;
}

void SetAttribute(WORD attribute) {
  if (Console.Colour) SetConsoleTextAttribute(Console.Out, attribute);
}

}  // namespace

uint16_t WinOpenConsole() {
  HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, &info)) {
    Console.Out = screen;
    Console.OwnHandle = true;
    Console.IsScreen = true;
    Console.OwnAttribute = info.wAttributes;
  } else {
    if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
    Console.Out = GetStdHandle(STD_ERROR_HANDLE);
    Console.OwnHandle = false;
    Console.IsScreen = false;
  }
  Console.Colour = Console.IsScreen && !ColourRefused();
  Console.Cursor.Column = 1;
  Console.Cursor.Row = kRows;
  return 0;
}

bool WinConsoleIsColour() {
  return Console.Colour;
}

void WinSetConsoleAttribute(uint8_t attribute) {
  Console.Attribute = attribute;
}

uint16_t WinWriteConsole(const uint8_t* text, uint16_t count) {
  if (!Console.IsScreen) {
    // Standard error standing in: nobody may be reading it, and its failures are not the run's.
    const uint16_t ignoredFailure = WriteWhole(Console.Out, text, count);
    (void)ignoredFailure;
    TrackWrite(Console.Cursor, text, count);
    return 0;
  }
  int body = count;
  if (body >= 2 && text[body - 2] == '\r' && text[body - 1] == '\n') body -= 2;
  SetAttribute(Console.Attribute);
  const uint16_t written = WriteOnScreen(text, body);
  SetAttribute(Console.OwnAttribute);
  if (written != 0) return written;
  return WriteOnScreen(text + body, count - body);
}

uint8_t WinConsoleWhereX() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!ScreenInfo(&info)) return Console.Cursor.Column;
  return Clamp(info.dwCursorPosition.X - info.srWindow.Left + 1);
}

uint8_t WinConsoleWhereY() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!ScreenInfo(&info)) return Console.Cursor.Row;
  return Clamp(info.dwCursorPosition.Y - info.srWindow.Top + 1);
}

uint8_t WinConsoleColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!ScreenInfo(&info)) return Console.Cursor.Columns;
  return Clamp(info.srWindow.Right - info.srWindow.Left + 1);
}

bool WinConsoleGotoXY(uint8_t column, uint8_t row) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (column < 1 || row < 1 || !ScreenInfo(&info)) return false;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (column > width || row > height) return false;
  const COORD to = {static_cast<SHORT>(info.srWindow.Left + column - 1),
                    static_cast<SHORT>(info.srWindow.Top + row - 1)};
  return SetConsoleCursorPosition(Console.Out, to) != 0;
}

void WinConsoleClrEol() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!ScreenInfo(&info) || info.dwCursorPosition.X > info.srWindow.Right) return;
  const DWORD cells = DWORD(info.srWindow.Right - info.dwCursorPosition.X + 1);
  DWORD done = 0;
  FillConsoleOutputCharacterW(Console.Out, L' ', cells, info.dwCursorPosition, &done);
  if (Console.Colour) {
    FillConsoleOutputAttribute(Console.Out, Console.OwnAttribute, cells, info.dwCursorPosition,
                               &done);
  }
}

void WinCloseConsole() {
  SetAttribute(Console.OwnAttribute);
  if (Console.OwnHandle) CloseHandle(Console.Out);
  Console.Out = GetStdHandle(STD_ERROR_HANDLE);
  Console.OwnHandle = false;
  Console.IsScreen = false;
  Console.Colour = false;
}

// Behind text on its row (a notice while its work runs), the row is ended first, so that the
// echo stands on a row of its own.
void WinConsoleBreakEcho() {
  HANDLE out = Console.Out != nullptr ? Console.Out : GetStdHandle(STD_ERROR_HANDLE);
  if (Console.Colour) SetConsoleTextAttribute(out, Console.OwnAttribute);
  // The process ends next: nothing is left to report a failed echo to.
  if (WinConsoleWhereX() > 1) {
    const uint16_t ignoredLineEnd = WriteWhole(out, kLineEnd, sizeof kLineEnd);
    (void)ignoredLineEnd;
  }
  const uint16_t ignoredEcho =
      WriteWhole(out, reinterpret_cast<const uint8_t*>(kBreakEcho), sizeof kBreakEcho - 1);
  (void)ignoredEcho;
}

bool WinShowsUtf8(FileHandle handle) {
  return IsConsole(HandleOf(handle));
}

uint16_t WinWriteFileOrScreen(FileHandle handle, const uint8_t* data, uint16_t count) {
  const HANDLE h = HandleOf(handle);
  if (!IsConsole(h)) return WinWriteFile(handle, data, count);
  return WriteUtf8OnScreen(h, data, count);
}

void UseProgramCodePageForOutput() {
  if (SavedOutputCodePage != 0) return;
  const UINT current = GetConsoleOutputCP();
  if (current == 0 || current == kProgramCodePage) return;
  if (SetConsoleOutputCP(kProgramCodePage)) SavedOutputCodePage = current;
}

void RestoreOutputCodePage() {
  if (SavedOutputCodePage == 0) return;
  SetConsoleOutputCP(SavedOutputCodePage);
  SavedOutputCodePage = 0;
}

// The Console on this host: the console screen buffer itself (CONOUT$), so it never follows a
// redirection of standard output, or standard error when the process has no console (a
// service, CI, wine without a terminal).
//
// On a console: text is converted from code page 437 and written with WriteConsoleW, so it
// shows as written whatever the console's code page; each write is wrapped in the program's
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
#include "platform/windows/console.h"

#include "platform/tracked_cursor.h"
#include "platform/windows/code_page.h"
#include "platform/windows/error_map.h"
#include "platform/windows/win.h"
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

bool WriteBytes(HANDLE out, const uint8_t* text, DWORD count) {
  while (count > 0) {
    DWORD put = 0;
    if (!WriteFile(out, text, count, &put, nullptr) || put == 0) return false;
    text += put;
    count -= put;
  }
  return true;
}

bool WriteOnScreen(const uint8_t* text, int count) {
  if (count == 0) return true;
  wchar_t wide[kShortStringMax + 2];
  const int length = MultiByteToWideChar(kProgramCodePage, 0, reinterpret_cast<const char*>(text),
                                         count, wide, kShortStringMax + 2);
  const wchar_t* next = wide;
  DWORD left = length > 0 ? DWORD(length) : 0;
  while (left > 0) {
    DWORD put = 0;
    if (!WriteConsoleW(Console.Out, next, left, &put, nullptr) || put == 0) return false;
    next += put;
    left -= put;
  }
  return true;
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
    if (count > 0) WriteBytes(Console.Out, text, count);
    TrackWrite(Console.Cursor, text, count);
    return 0;
  }
  int body = count;
  if (body >= 2 && text[body - 2] == '\r' && text[body - 1] == '\n') body -= 2;
  SetAttribute(Console.Attribute);
  const bool written = WriteOnScreen(text, body);
  const DWORD error = GetLastError();
  SetAttribute(Console.OwnAttribute);
  if (!written) return FailureForWinError(error, IoKind::kWrite);
  if (!WriteOnScreen(text + body, count - body)) {
    return FailureForWinError(GetLastError(), IoKind::kWrite);
  }
  return 0;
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
  if (WinConsoleWhereX() > 1) {
    WriteBytes(out, reinterpret_cast<const uint8_t*>(kLineEnd), sizeof kLineEnd);
  }
  WriteBytes(out, reinterpret_cast<const uint8_t*>(kBreakEcho), sizeof kBreakEcho - 1);
}

bool WinShowsUtf8(FileHandle) {
  return false;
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

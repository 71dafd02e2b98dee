// The Console on this host: the controlling terminal (/dev/tty), so it never follows a
// redirection of standard output, or standard error when the process has no terminal.
//
// The terminal is only written to, never read or set: the cursor is followed from what the
// Console wrote, and a move is written relative to where the cursor stands (CR, then ESC[nC,
// ESC[nA or ESC[nB), which is right on every terminal wherever the cursor was when the run
// began; a row is cleared with ESC[K. Without escapes (TERM dumb or unset, standard error
// standing in) the cursor is never moved and nothing is cleared, and neither while the process
// is not in the terminal's foreground: the shell and its jobs have the screen then. The width
// is asked of the terminal whenever it is wanted, since a window may be resized during the run.
// Colour is rendered with SGR sequences around every write, so the terminal is never left
// coloured; NO_COLOR (set and not empty) means no SGR sequence at all.
//
// Standard error standing in for a terminal may be closed or read by nobody (cron): a failed
// write there is not the run's failure. A terminal keeps the automatic check.
#include "host/posix/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/posix/descriptors.h"
#include "host/posix/terminal_text.h"
#include "host/tracked_cursor.h"
#include "support/short_string.h"

namespace {

constexpr char kResetAttributes[] = "\x1b[0m";
constexpr char kClearToEndOfLine[] = "\x1b[K";

struct ConsoleState {
  int Fd = STDERR_FILENO;
  bool OwnFd = false;  // Fd was opened here and is closed here
  bool IsTerminal = false;
  bool UseEscapes = false;  // a terminal that understands SGR and cursor sequences
  bool Colour = false;      // and may be coloured
  uint8_t Attribute = 15;
  TrackedCursor Cursor;
  // What the break handler writes: prepared here, since the handler may only call write. The
  // second form is for a cursor left behind text on its row (a notice while its work runs).
  char BreakEcho[16] = "^C\r\n";
  size_t BreakEchoLength = 4;
  char BreakEchoBehindText[32] = "\r\n^C\r\n";
  size_t BreakEchoBehindTextLength = 6;
  volatile sig_atomic_t BehindText = 0;  // the cursor stands behind text on its row
};

ConsoleState Console;

// The bytes of one Console write, gathered so that a line reaches the terminal in one system
// write. After a failed write nothing more is passed on.
struct Gathered {
  char Bytes[kShortStringMax + 64];
  size_t Count = 0;
  uint16_t Failure = 0;  // of the failed write, 0 while none failed
};

void PassOn(Gathered& out) {
  if (out.Count > 0 && out.Failure == 0) out.Failure = WriteWhole(Console.Fd, out.Bytes, out.Count);
  out.Count = 0;
}

void Gather(Gathered& out, const char* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (out.Count == sizeof out.Bytes) PassOn(out);
    out.Bytes[out.Count++] = data[i];
  }
}

// Appends the decimal digits of value.
size_t PutNumber(char* out, unsigned value) {
  char digits[8];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

size_t PutText(char* out, const char* text) {
  const size_t length = strlen(text);
  memcpy(out, text, length);
  return length;
}

// ESC [ count letter: a relative cursor move.
size_t PutMove(char* out, unsigned count, char letter) {
  size_t n = PutText(out, "\x1b[");
  n += PutNumber(out + n, count);
  out[n++] = letter;
  return n;
}

// The SGR form of a text attribute: the low nibble is the foreground, bit 3 its brightness,
// bits 4 to 6 the background, each with blue in its bit 0 and red in its bit 2, which SGR
// numbers the other way round.
size_t PutAttribute(char* out, uint8_t attribute) {
  static constexpr uint8_t kAnsiOfScreenColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  size_t n = PutText(out, "\x1b[0;");
  if (attribute & 0x08) n += PutText(out + n, "1;");
  n += PutText(out + n, "3");
  n += PutNumber(out + n, kAnsiOfScreenColour[attribute & 0x07]);
  n += PutText(out + n, ";4");
  n += PutNumber(out + n, kAnsiOfScreenColour[(attribute >> 4) & 0x07]);
  n += PutText(out + n, "m");
  return n;
}

// The terminal echoes the break key itself as "^C" when its echo and ECHOCTL are on; the
// Console then adds only the line end. Behind text (a notice), the echo is to stand on a row of
// its own below it: the terminal's own two characters are taken back and cleared, where escapes
// can clear them, before the row is ended.
void PrepareBreakEcho() {
  bool terminalEchoes = false;
  struct termios settings;
  if (Console.IsTerminal && tcgetattr(Console.Fd, &settings) == 0) {
    terminalEchoes = (settings.c_lflag & ECHO) && (settings.c_lflag & ECHOCTL);
  }
  size_t n = 0;
  if (Console.Colour) n += PutText(Console.BreakEcho, kResetAttributes);
  n += PutText(Console.BreakEcho + n, terminalEchoes ? "\r\n" : "^C\r\n");
  Console.BreakEchoLength = n;
  n = 0;
  if (Console.Colour) n += PutText(Console.BreakEchoBehindText, kResetAttributes);
  if (!terminalEchoes) {
    n += PutText(Console.BreakEchoBehindText + n, "\r\n^C\r\n");
  } else if (Console.UseEscapes) {
    n += PutText(Console.BreakEchoBehindText + n, "\b\b");
    n += PutText(Console.BreakEchoBehindText + n, kClearToEndOfLine);
    n += PutText(Console.BreakEchoBehindText + n, "\r\n^C\r\n");
  } else {
    n += PutText(Console.BreakEchoBehindText + n, "\r\n");
  }
  Console.BreakEchoBehindTextLength = n;
}

// The terminal's size now; the tracked cursor takes it.
void ReadScreenSize() {
  struct winsize size;
  if (Console.IsTerminal && ioctl(Console.Fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_row > 0) {
    Console.Cursor.Columns = size.ws_col > 255 ? 255 : static_cast<uint8_t>(size.ws_col);
    Console.Cursor.Rows = size.ws_row > 255 ? 255 : static_cast<uint8_t>(size.ws_row);
    if (Console.Cursor.Column > Console.Cursor.Columns)
      Console.Cursor.Column = Console.Cursor.Columns;
    if (Console.Cursor.Row > Console.Cursor.Rows) Console.Cursor.Row = Console.Cursor.Rows;
  }
}

// True when the process's group has the terminal's foreground: not started in the background or
// sent there with Ctrl-Z and bg. A terminal that cannot tell (not the controlling one) counts as
// another's.
bool InForeground() {
  return tcgetpgrp(Console.Fd) == getpgrp();
}

void NoteWhereTheCursorStands() {
  Console.BehindText = Console.Cursor.Column > 1 ? 1 : 0;
}

}  // namespace

uint16_t PosixOpenConsole() {
  const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    Console.Fd = tty;
    Console.OwnFd = true;
  } else {
    Console.Fd = STDERR_FILENO;
    Console.OwnFd = false;
  }
  Console.IsTerminal = isatty(Console.Fd) == 1;
  const char* term = getenv("TERM");
  Console.UseEscapes = Console.IsTerminal && IsSet(term) && strcmp(term, "dumb") != 0;
  Console.Colour = Console.UseEscapes && !IsSet(getenv("NO_COLOR"));
  ReadScreenSize();
  Console.Cursor.Column = 1;
  Console.Cursor.Row = Console.Cursor.Rows;
  NoteWhereTheCursorStands();
  PrepareBreakEcho();
  return 0;
}

bool PosixConsoleIsColour() {
  return Console.Colour;
}

void PosixSetConsoleAttribute(uint8_t attribute) {
  Console.Attribute = attribute;
}

uint16_t PosixWriteConsole(const uint8_t* text, uint16_t count) {
  // The attribute, the text, the reset, and a trailing line end after the reset.
  uint16_t body = count;
  if (body >= 2 && text[body - 2] == '\r' && text[body - 1] == '\n') body -= 2;
  const bool coloured = Console.Colour && body > 0;
  Gathered out;
  if (coloured) {
    char attribute[32];
    Gather(out, attribute, PutAttribute(attribute, Console.Attribute));
  }
  Gather(out, reinterpret_cast<const char*>(text), body);
  if (coloured) Gather(out, kResetAttributes, strlen(kResetAttributes));
  Gather(out, reinterpret_cast<const char*>(text + body), size_t(count - body));
  PassOn(out);
  TrackWrite(Console.Cursor, text, count);
  NoteWhereTheCursorStands();
  return Console.IsTerminal ? out.Failure : 0;
}

uint8_t PosixConsoleWhereX() {
  return Console.Cursor.Column;
}

uint8_t PosixConsoleWhereY() {
  return Console.Cursor.Row;
}

uint8_t PosixConsoleColumns() {
  ReadScreenSize();
  return Console.Cursor.Columns;
}

bool PosixConsoleGotoXY(uint8_t column, uint8_t row) {
  if (column < 1 || row < 1 || column > Console.Cursor.Columns || row > Console.Cursor.Rows) {
    return false;
  }
  if (!Console.UseEscapes || !InForeground()) return false;
  char out[32];
  size_t n = PutText(out, "\r");
  if (column > 1) n += PutMove(out + n, unsigned(column - 1), 'C');
  if (row < Console.Cursor.Row) n += PutMove(out + n, unsigned(Console.Cursor.Row - row), 'A');
  if (row > Console.Cursor.Row) n += PutMove(out + n, unsigned(row - Console.Cursor.Row), 'B');
  if (WriteWhole(Console.Fd, out, n) != 0) return false;
  Console.Cursor.Column = column;
  Console.Cursor.Row = row;
  NoteWhereTheCursorStands();
  return true;
}

void PosixConsoleClrEol() {
  if (!Console.UseEscapes) return;
  // A row left as it was is no failure of the run: the table's call reports none.
  const uint16_t ignoredFailure =
      WriteWhole(Console.Fd, kClearToEndOfLine, strlen(kClearToEndOfLine));
  (void)ignoredFailure;
}

void PosixCloseConsole() {
  if (Console.OwnFd) close(Console.Fd);
  Console.OwnFd = false;
  Console.Fd = STDERR_FILENO;
}

void PosixConsoleBreakEcho(int* fd, const char** echo, size_t* length) {
  *fd = Console.Fd;
  if (Console.BehindText) {
    *echo = Console.BreakEchoBehindText;
    *length = Console.BreakEchoBehindTextLength;
  } else {
    *echo = Console.BreakEcho;
    *length = Console.BreakEchoLength;
  }
}

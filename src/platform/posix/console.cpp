// The Console on this host: the controlling terminal (/dev/tty), so it never follows a
// redirection of standard output, or standard error when the process has no terminal. Colour is
// rendered with SGR sequences around every write, so the terminal is never left coloured. The
// cursor position is asked of the terminal once, when first needed; without an answer it is
// tracked from what the Console wrote, and moves are made relative to it.
#include "platform/posix/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/errno_map.h"
#include "platform/tracked_cursor.h"

namespace {

constexpr int kReplyWaitMs = 150;  // how long the terminal gets to report the cursor

struct ConsoleState {
  int Fd = STDERR_FILENO;
  bool OwnFd = false;  // Fd was opened here and is closed here
  bool IsTerminal = false;
  bool UseEscapes = false;  // a terminal that understands SGR and cursor sequences
  bool Colour = false;
  uint8_t Attribute = 15;
  TrackedCursor Cursor;
  bool PositionAsked = false;
  // What the break handler writes: prepared here, since the handler may only call write.
  char BreakEcho[16] = "^C\r\n";
  size_t BreakEchoLength = 4;
};

ConsoleState Console;

bool WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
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

// The SGR form of a text attribute: the low nibble is the foreground, bit 3 its brightness,
// bits 4 to 6 the background, in the old screen's colour order.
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

bool InForeground() {
  const pid_t group = tcgetpgrp(Console.Fd);
  return group >= 0 && group == getpgrp();
}

long MillisecondsSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Asks the terminal where the cursor is (ESC[6n). Only in the foreground, so a background run
// is never stopped by the terminal; echo and line editing are off for a fraction of a second,
// the break key stays live, and the settings come back at once.
void AskPosition() {
  Console.PositionAsked = true;
  if (!Console.UseEscapes || !InForeground()) return;
  struct termios saved;
  if (tcgetattr(Console.Fd, &saved) != 0) return;
  struct termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  if (tcsetattr(Console.Fd, TCSANOW, &quiet) != 0) return;
  char reply[32];
  size_t length = 0;
  bool answered = false;
  if (WriteAll(Console.Fd, "\x1b[6n", 4)) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      const long left = kReplyWaitMs - MillisecondsSince(start);
      if (left <= 0) break;
      struct pollfd ready = {Console.Fd, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
      char c;
      if (read(Console.Fd, &c, 1) != 1) break;
      if (c == '\x1b') length = 0;  // whatever came before the reply was typed ahead
      if (length < sizeof reply - 1) reply[length++] = c;
      if (c == 'R') {
        answered = true;
        break;
      }
    }
  }
  tcsetattr(Console.Fd, TCSANOW, &saved);
  reply[length] = '\0';
  unsigned row = 0;
  unsigned column = 0;
  const char* p = reply;
  if (!answered || p[0] != '\x1b' || p[1] != '[') return;
  for (p += 2; *p >= '0' && *p <= '9'; ++p) row = row * 10 + unsigned(*p - '0');
  if (*p++ != ';') return;
  for (; *p >= '0' && *p <= '9'; ++p) column = column * 10 + unsigned(*p - '0');
  if (*p != 'R' || row < 1 || column < 1 || row > Console.Cursor.Rows ||
      column > Console.Cursor.Columns)
    return;
  Console.Cursor.Row = static_cast<uint8_t>(row);
  Console.Cursor.Column = static_cast<uint8_t>(column);
}

// The terminal echoes the break key itself as "^C" when its echo and ECHOCTL are on; the
// Console then adds only the line end.
void PrepareBreakEcho() {
  bool terminalEchoes = false;
  struct termios settings;
  if (Console.IsTerminal && tcgetattr(Console.Fd, &settings) == 0) {
    terminalEchoes = (settings.c_lflag & ECHO) && (settings.c_lflag & ECHOCTL);
  }
  size_t n = 0;
  if (Console.UseEscapes) n += PutText(Console.BreakEcho, "\x1b[0m");
  n += PutText(Console.BreakEcho + n, terminalEchoes ? "\r\n" : "^C\r\n");
  Console.BreakEchoLength = n;
}

void EnsurePosition() {
  if (!Console.PositionAsked) AskPosition();
}

}  // namespace

bool ConsoleColourWanted(const char* term, const char* noColor) {
  const bool usableTerm = term != nullptr && term[0] != '\0' && strcmp(term, "dumb") != 0;
  const bool colourRefused = noColor != nullptr && noColor[0] != '\0';
  return usableTerm && !colourRefused;
}

uint16_t PosixOpenConsole() {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    Console.Fd = tty;
    Console.OwnFd = true;
  } else {
    Console.Fd = STDERR_FILENO;
    Console.OwnFd = false;
  }
  Console.IsTerminal = isatty(Console.Fd) == 1;
  const char* term = getenv("TERM");
  Console.UseEscapes = Console.IsTerminal && term != nullptr && strcmp(term, "dumb") != 0;
  Console.Colour = Console.IsTerminal && ConsoleColourWanted(term, getenv("NO_COLOR"));
  struct winsize size;
  if (Console.IsTerminal && ioctl(Console.Fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_row > 0) {
    Console.Cursor.Columns = size.ws_col > 255 ? 255 : static_cast<uint8_t>(size.ws_col);
    Console.Cursor.Rows = size.ws_row > 255 ? 255 : static_cast<uint8_t>(size.ws_row);
  }
  Console.Cursor.Column = 1;
  Console.Cursor.Row = Console.Cursor.Rows;
  Console.PositionAsked = false;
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
  // The attribute, the text, the reset, and a trailing line end after the reset, in one write.
  char out[3 * 256 + 64];
  size_t n = 0;
  uint16_t body = count;
  if (body >= 2 && text[body - 2] == '\r' && text[body - 1] == '\n') body -= 2;
  if (Console.UseEscapes && body > 0) n += PutAttribute(out + n, Console.Attribute);
  for (uint16_t i = 0; i < body && n < sizeof out - 16; ++i) out[n++] = char(text[i]);
  if (Console.UseEscapes && body > 0) n += PutText(out + n, "\x1b[0m");
  for (uint16_t i = body; i < count; ++i) out[n++] = char(text[i]);
  if (!WriteAll(Console.Fd, out, n)) return FailureForErrno(errno, IoKind::kWrite, true);
  TrackWrite(Console.Cursor, text, count);
  return 0;
}

uint8_t PosixConsoleWhereX() {
  EnsurePosition();
  return Console.Cursor.Column;
}

uint8_t PosixConsoleWhereY() {
  EnsurePosition();
  return Console.Cursor.Row;
}

void PosixConsoleGotoXY(uint8_t column, uint8_t row) {
  if (column < 1 || row < 1 || column > Console.Cursor.Columns || row > Console.Cursor.Rows) return;
  if (Console.UseEscapes) {
    char out[32];
    size_t n = 0;
    if (row < Console.Cursor.Row) {
      n += PutText(out + n, "\x1b[");
      n += PutNumber(out + n, unsigned(Console.Cursor.Row - row));
      n += PutText(out + n, "A");
    } else if (row > Console.Cursor.Row) {
      n += PutText(out + n, "\x1b[");
      n += PutNumber(out + n, unsigned(row - Console.Cursor.Row));
      n += PutText(out + n, "B");
    }
    n += PutText(out + n, "\x1b[");
    n += PutNumber(out + n, column);
    n += PutText(out + n, "G");
    WriteAll(Console.Fd, out, n);
  }
  Console.Cursor.Column = column;
  Console.Cursor.Row = row;
}

void PosixCloseConsole() {
  if (Console.OwnFd) close(Console.Fd);
  Console.OwnFd = false;
  Console.Fd = STDERR_FILENO;
}

void PosixConsoleBreakEcho(int* fd, const char** echo, size_t* length) {
  *fd = Console.Fd;
  *echo = Console.BreakEcho;
  *length = Console.BreakEchoLength;
}

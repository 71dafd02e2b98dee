// Console writes over the host's calls, and the notice that is cleared away after its work.
#include "platform/console.h"

#include "platform/failure.h"
#include "platform/host.h"

void WriteConsoleLine(const ShortString& text) {
  if (FailurePending()) return;
  uint8_t line[kShortStringMax + 2];
  const uint16_t length = text.Length();
  for (uint16_t i = 0; i < length; ++i) line[i] = text[i + 1];
  line[length] = '\r';
  line[length + 1] = '\n';
  const uint16_t code = Host.WriteConsole(line, static_cast<uint16_t>(length + 2));
  if (code != 0) RecordFailure(code);
}

ConsoleNotice WriteConsoleNotice(const ShortString& text) {
  const uint8_t column = Host.ConsoleWhereX();
  const uint32_t width = Host.ConsoleColumns() > 0 ? Host.ConsoleColumns() : 1;
  // The cells from the row's start to the notice's last character. A terminal leaves the cursor
  // on a row's last column until the next character comes, so a text that ends there takes no
  // further row and its line end goes to the next; a console has moved on to the next row
  // already, and its line end leaves that row empty.
  const uint32_t cells = column - 1u + text.Length();
  const uint32_t rows = Host.ConsoleWrapsAtOnce() ? cells / width + 1
                        : cells == 0              ? 1
                                                  : (cells + width - 1) / width;
  WriteConsoleLine(text);
  return ConsoleNotice{column, static_cast<uint8_t>(rows > 255 ? 255 : rows)};
}

void ClearConsoleNotice(const ConsoleNotice& notice) {
  const uint8_t row = Host.ConsoleWhereY();
  for (uint8_t back = 1; back <= notice.Rows && back < row; ++back) {
    const uint8_t column = back == notice.Rows ? notice.Column : uint8_t{1};
    if (!Host.ConsoleGotoXY(column, static_cast<uint8_t>(row - back))) return;
    Host.ConsoleClrEol();
  }
}

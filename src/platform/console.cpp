// Console writes over the host's calls, and the notice that is cleared away after its work.
#include "platform/console.h"

#include "host/host.h"
#include "platform/failure.h"

namespace {

// The columns a break's echo ("^C") takes behind a notice.
constexpr uint32_t kBreakEchoColumns = 2;

}  // namespace

void OpenConsole() {
  const uint16_t code = Host.OpenConsole();
  if (code != 0) RecordFailure(code);
}

bool ConsoleIsColour() {
  return Host.ConsoleIsColour();
}

void SetConsoleAttribute(uint8_t attribute) {
  Host.SetConsoleAttribute(attribute);
}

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
  const uint32_t width = Host.ConsoleColumns();
  ConsoleNotice notice{column, text.Length(), false};
  // The line end goes first all the same: on the bottom row the screen scrolls now, as for any
  // line the Console writes, and the row below the notice is free for whatever comes.
  WriteConsoleLine(text);
  if (FailurePending()) return notice;
  const uint32_t end = column - 1u + text.Length();  // the notice's last cell on its row
  if (end + kBreakEchoColumns < width) {
    // On a screen of one row the move to row 0 is ignored, and the notice stands.
    const uint8_t row = Host.ConsoleWhereY();
    notice.CursorBehind =
        Host.ConsoleGotoXY(static_cast<uint8_t>(end + 1), static_cast<uint8_t>(row - 1));
  }
  return notice;
}

void ClearConsoleNotice(const ConsoleNotice& notice) {
  if (!notice.CursorBehind) return;
  // The width now: a terminal narrowed below the notice's length may have wrapped it.
  if (notice.Column - 1u + notice.Length < Host.ConsoleColumns() &&
      Host.ConsoleGotoXY(notice.Column, Host.ConsoleWhereY())) {
    Host.ConsoleClrEol();
    return;
  }
  WriteConsoleLine(EmptyText());
}

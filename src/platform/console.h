// Writing to the Console: text at the cursor in the Console's attribute. A failed write records
// its failure number for the automatic check.
#pragma once

#include <cstdint>

#include "support/short_string.h"

// Binds the Console to the screen itself for the run; a failure is recorded for the automatic
// check.
void OpenConsole();
// True when the screen shows colour.
bool ConsoleIsColour();
// The attribute of the text written from here on.
void SetConsoleAttribute(uint8_t attribute);

// The text and a line end.
void WriteConsoleLine(const ShortString& text);

// A notice on the screen while work runs: the column it began in, its length, and whether the
// cursor was left right behind it on its row.
struct ConsoleNotice {
  uint8_t Column;
  uint8_t Length;
  bool CursorBehind;
};

// The text and a line end, as the notice of work about to begin. Where the host can move the
// cursor and the text, with the two columns of a break's echo after it, stays short of the
// row's last column, the cursor goes back to stand right behind the text on its row while the
// work runs: whatever reaches the screen meanwhile (another program's lines, keys typed ahead,
// a shell's job report) then starts behind the notice or below it, and never on a row the
// Console would clear. Otherwise the notice stands whole, the cursor on the row below it.
ConsoleNotice WriteConsoleNotice(const ShortString& text);

// After the work: clears the row the cursor stands on from the notice's column, and leaves the
// cursor there, so that whatever is written next starts where the notice stood. That row is the
// notice's own unless something ended it meanwhile; then it is a row begun since, holding at
// most what was written behind the notice's row end. Where the cursor cannot be moved now, or
// the screen has narrowed so that the notice may have wrapped onto a second row, the notice is
// left standing and its row ended.
void ClearConsoleNotice(const ConsoleNotice& notice);

// Writing to the Console: text at the cursor in the Console's attribute. A failed write records
// its failure number for the automatic check.
#pragma once

#include <cstdint>

#include "support/short_string.h"

// The text and a line end.
void WriteConsoleLine(const ShortString& text);

// Where a notice stands on the screen: the column it began in and the rows it took.
struct ConsoleNotice {
  uint8_t Column;
  uint8_t Rows;
};

// The text and a line end, as the notice of work about to begin; where it stands, its rows
// counted from the screen's width (a text that wraps takes more than one, and on a screen that
// wraps at once a text that fills its last row exactly takes the empty row after it too), for
// ClearConsoleNotice. The cursor stays on the row below it while the work runs, so the notice
// stays readable and whatever the terminal echoes meanwhile (a break's "^C") stands apart.
ConsoleNotice WriteConsoleNotice(const ShortString& text);

// After the work: moves the cursor back over the rows the notice took, clearing each (the first
// from the notice's column on), so that whatever is written next starts on an empty row where
// the notice began. Where the cursor cannot be moved, the notice stays whole and the cursor below
// it.
void ClearConsoleNotice(const ConsoleNotice& notice);

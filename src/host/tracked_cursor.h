// A cursor followed from the bytes written to a screen that is never asked where it is (a
// terminal, whose input is the user's, or standard error standing in for the console).
#pragma once

#include <cstdint>

struct TrackedCursor {
  uint8_t Columns = 80;
  uint8_t Rows = 25;
  uint8_t Column = 1;
  uint8_t Row = 25;  // not known: a shell's prompt is usually at the bottom
};

// Moves the cursor as the screen would for each byte: CR to column 1, LF a row down, backspace
// a column back, the bell nowhere, anything else a column on, wrapping at the right edge. The
// bottom row stays the bottom row, as the screen scrolls.
void TrackWrite(TrackedCursor& cursor, const uint8_t* text, uint16_t count);

// Following the cursor from what was written, for the hosts' consoles.
#include "host/tracked_cursor.h"

namespace {

// Carries a cursor position from one write to the next, byte by byte; a tab or escape byte counts
// as one column.
constexpr uint8_t kBell = 7;

void TrackByte(TrackedCursor& cursor, uint8_t c) {
  switch (c) {
    case '\r':
      cursor.Column = 1;
      break;
    case '\n':
      if (cursor.Row < cursor.Rows) ++cursor.Row;
      break;
    case '\b':
      if (cursor.Column > 1) --cursor.Column;
      break;
    case kBell:
      break;
    default:
      // Wraps as soon as the last column is filled: at column 80 of 80, 81 exceeds Columns, so
      // Column becomes 1.
      if (++cursor.Column > cursor.Columns) {
        cursor.Column = 1;
        if (cursor.Row < cursor.Rows) ++cursor.Row;
      }
  }
}

}  // namespace

void TrackWrite(TrackedCursor& cursor, const uint8_t* text, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) TrackByte(cursor, text[i]);
}

// The cursor followed from the bytes written, on a small screen, one row per case.
#include <gtest/gtest.h>

#include <string>

#include "host/tracked_cursor.h"

namespace {

struct CursorCase {
  // Also the test's name in the suite, so it must be unique and hold only letters, digits and
  // underscores.
  const char* Name;
  uint8_t StartColumn;
  // Columns and rows count from 1, so the bottom right corner of this screen is column 5, row 3.
  uint8_t StartRow;
  std::string Bytes;
  uint8_t Column;
  uint8_t Row;
};

// A screen of 5 columns and 3 rows.
class TrackedCursorCases : public ::testing::TestWithParam<CursorCase> {};

TEST_P(TrackedCursorCases, EndsWhereTheScreenPutsIt) {
  const CursorCase& c = GetParam();
  TrackedCursor cursor;
  cursor.Columns = 5;
  cursor.Rows = 3;
  cursor.Column = c.StartColumn;
  cursor.Row = c.StartRow;
  // The size is passed apart from the bytes, in one call for the whole row.
  TrackWrite(cursor, reinterpret_cast<const uint8_t*>(c.Bytes.data()),
             static_cast<uint16_t>(c.Bytes.size()));
  EXPECT_EQ(cursor.Column, c.Column);
  EXPECT_EQ(cursor.Row, c.Row);
}

// A character in column 5 moves the cursor to the next row at once. From column 4, row 1, "ab"
// ends at column 1, row 2, and the line feed then reaches row 3. On the bottom row the wrap keeps
// the row: eleven letters from column 1 wrap twice and end in column 2.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TrackedCursorCases,
    ::testing::Values(CursorCase{"text_moves_right", 1, 1, "abc", 4, 1},
                      CursorCase{"cr_to_column_one", 4, 2, "\r", 1, 2},
                      CursorCase{"lf_a_row_down_same_column", 3, 1, "\n", 3, 2},
                      CursorCase{"lf_on_the_bottom_row_stays_there", 2, 3, "\n\n\n", 2, 3},
                      CursorCase{"wrap_at_the_right_edge", 1, 1, "abcde", 1, 2},
                      CursorCase{"wrap_on_the_bottom_row_stays_there", 1, 3, "abcdefghijk", 2, 3},
                      CursorCase{"backspace_a_column_back", 3, 2, "\b", 2, 2},
                      CursorCase{"backspace_stops_at_column_one", 1, 2, "\b\b", 1, 2},
                      CursorCase{"bell_moves_nothing", 2, 2, "\a", 2, 2},
                      CursorCase{"cr_lf_from_mid_row", 2, 1, "ab\r\n", 1, 2},
                      CursorCase{"the_last_column_filled_wraps_at_once", 4, 1, "ab\r\n", 1, 3}),
    [](const ::testing::TestParamInfo<CursorCase>& info) { return std::string(info.param.Name); });

}  // namespace

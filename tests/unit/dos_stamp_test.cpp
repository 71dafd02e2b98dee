// The DOS form of a file's stamp, which both hosts give.
#include "host/dos_stamp.h"

#include <gtest/gtest.h>

namespace {

TEST(DosStamp, DateWordHighTimeWordLow) {
  EXPECT_EQ(PackDosStamp(1980, 1, 1, 0, 0, 0), 0x00210000u);
  // Year 41 from 1980 << 9, month 6 << 5 and day 15 make 0x52CF; hour 12 << 11 makes 0x6000.
  EXPECT_EQ(PackDosStamp(2021, 6, 15, 12, 0, 0), 0x52CF6000u);
  EXPECT_EQ(PackDosStamp(2107, 12, 31, 23, 59, 59), 0xFF9FBF7Du);
  // Seconds are stored halved, so 14 and 15 both give 7.
  EXPECT_EQ(PackDosStamp(2000, 2, 29, 13, 14, 15), PackDosStamp(2000, 2, 29, 13, 14, 14));
  EXPECT_EQ(PackDosStamp(2016, 12, 31, 23, 59, 60), PackDosStamp(2016, 12, 31, 23, 59, 59))
      << "a leap second stays in its minute";
  // The year has seven bits, 1980 to 2107; outside that the stamp is 0.
  EXPECT_EQ(PackDosStamp(1979, 12, 31, 23, 59, 58), 0u);
  EXPECT_EQ(PackDosStamp(2108, 1, 1, 0, 0, 0), 0u);
  EXPECT_EQ(PackDosStamp(-1, 1, 1, 0, 0, 0), 0u);
  EXPECT_LT(PackDosStamp(2021, 6, 15, 12, 0, 0), PackDosStamp(2021, 6, 15, 12, 0, 2))
      << "later is larger";
  // The time word drops to 0 here, but the higher date word decides.
  EXPECT_LT(PackDosStamp(2021, 6, 15, 23, 59, 58), PackDosStamp(2021, 6, 16, 0, 0, 0));
}

}  // namespace

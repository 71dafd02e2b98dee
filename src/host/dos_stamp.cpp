// The DOS form of a file's stamp, at 2-second resolution.
#include "host/dos_stamp.h"

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;  // the date word's 7 bits of years

}  // namespace

uint32_t PackDosStamp(int year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                      uint16_t second) {
  if (year < kFirstYear || year > kLastYear) return 0;
  if (second > 59) second = 59;
  const uint32_t date = (uint32_t(year - kFirstYear) << 9) | (uint32_t(month) << 5) | uint32_t(day);
  const uint32_t time = (uint32_t(hour) << 11) | (uint32_t(minute) << 5) | uint32_t(second / 2);
  return (date << 16) | time;
}

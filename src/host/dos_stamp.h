// The packed stamp both hosts give for a file's last change, in the DOS form.
#pragma once

#include <cstdint>

// A calendar time in the DOS form: date word (year - 1980, month, day) high, time word (hour,
// minute, second / 2) low, so that a later time is a larger number; 0 outside 1980 to 2107. A
// leap second stays in its minute.
uint32_t PackDosStamp(int year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                      uint16_t second);

// The bytes that the program's text rules name: the two of a line end, the line end written, and
// the blank. Every
// layer that writes or reads lines includes them from here.
#pragma once

#include <cstdint>

inline constexpr uint8_t kLineFeed = 10;
inline constexpr uint8_t kCarriageReturn = 13;
inline constexpr uint8_t kBlank = ' ';
// The line end the program writes.
inline constexpr uint8_t kLineEnd[] = {kCarriageReturn, kLineFeed};

// The program's character set, code page 437, as Unicode: for a host whose screen shows Unicode
// text rather than the old code page.
#pragma once

#include <cstdint>

// The Unicode code point of character c: below 128 the byte itself (ASCII, the control codes
// staying control codes), from 128 on the letter, sign or line-drawing piece that code page 437
// shows there.
uint16_t UnicodeOf(uint8_t c);

// The most bytes that the UTF-8 form of one code page 437 character takes.
inline constexpr uint32_t kLongestUtf8OfCodePage437 = 3;

// Writes text to out with each byte from 128 on as the UTF-8 form of its code page 437
// character (two or three bytes); bytes below 128 stay. out has room for 3 * count bytes.
// Returns the number of bytes written to out.
uint32_t ShowCodePage437AsUtf8(const uint8_t* text, uint32_t count, uint8_t* out);

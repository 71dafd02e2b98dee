// The program's character set, code page 437, as Unicode: for a host whose screen shows Unicode
// text rather than the old code page.
#pragma once

#include <cstdint>

// The Unicode code point of character c: below 128 the byte itself (ASCII, the control codes
// staying control codes), from 128 on the letter, sign or line-drawing piece that code page 437
// shows there.
uint16_t UnicodeOf(uint8_t c);

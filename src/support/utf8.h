// UTF-8 as the user's screen and command line may use it: whether bytes are well-formed UTF-8,
// checked all at once or fed in parts, and how many columns well-formed text takes on a screen.
#pragma once

#include <cstdint>

// A check of UTF-8 fed in parts: whatever lies between two parts is not part of the text, so
// a character may start in one part and end in the next.
struct Utf8Check {
  bool Failed = false;
  uint8_t Taken = 0;   // bytes of the character begun, 0 between characters
  uint8_t Needed = 0;  // of that character's bytes still to come
  uint8_t Low = 0x80;  // the range of its next byte, narrower after some leads
  uint8_t High = 0xBF;
};

// Feeds count bytes to the check.
void FeedUtf8(Utf8Check& check, const uint8_t* text, uint32_t count);

// True when what was fed is well-formed UTF-8 (no overlong form, no surrogate, nothing above
// U+10FFFF) and ends between characters.
bool EndsWellFormed(const Utf8Check& check);

// The two at once, for text in one part.
bool IsValidUtf8(const uint8_t* text, uint32_t count);

// The columns that well-formed UTF-8 text takes on a screen: 2 for each East Asian wide and
// full-width character, 0 for each combining and zero-width one, 1 for any other.
uint32_t DisplayColumns(const uint8_t* text, uint32_t count);

// The columns of one code point, as DisplayColumns counts them.
uint8_t ColumnsOf(uint32_t codePoint);

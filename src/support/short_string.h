// ShortString: the program's one text type, 0 to 255 single-byte characters with their length,
// held in place (no heap). Positions count from 1; every way of building a text cuts it at 255.
#pragma once

#include <cstdint>

inline constexpr int kShortStringMax = 255;

struct ShortString {
  // Data[0] is the length; Data[1] to Data[Length()] are the characters.
  uint8_t Data[kShortStringMax + 1];

  constexpr uint8_t Length() const { return Data[0]; }
  constexpr uint8_t& operator[](int position) { return Data[position]; }
  constexpr uint8_t operator[](int position) const { return Data[position]; }
};

// The empty text.
ShortString EmptyText();

// Builds a text from a NUL-terminated string, cut at 255.
ShortString TextOf(const char* chars);

// Builds a text from the first count bytes of chars (any byte value), cut at 255.
ShortString TextOfBytes(const char* chars, int count);

// A text of one character.
ShortString CharText(uint8_t c);

// Appends c when there is room; a full text stays as it is.
void AppendChar(ShortString& s, uint8_t c);

// Appends the characters of tail that fit.
void AppendText(ShortString& s, const ShortString& tail);

// Concatenation, cut at 255.
ShortString Concat(const ShortString& a, const ShortString& b);

// The count characters of s from position start (1-based), limited to what s holds.
ShortString CopyText(const ShortString& s, int start, int count);

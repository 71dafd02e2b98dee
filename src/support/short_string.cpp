// Building and joining ShortString texts; every result is cut at 255 characters.
#include "support/short_string.h"

// Builders set the length in Data[0] and leave bytes behind the last character unset; AppendText
// and CopyText grow their result through AppendChar, whose check for a full text bounds them.
ShortString EmptyText() {
  ShortString s;
  s.Data[0] = 0;
  return s;
}

ShortString TextOfBytes(const char* chars, int count) {
  ShortString s;
  if (count < 0) count = 0;
  // Limited before the cast below, which would turn 300 into a length of 44.
  if (count > kShortStringMax) count = kShortStringMax;
  for (int i = 0; i < count; ++i) s.Data[i + 1] = static_cast<uint8_t>(chars[i]);
  s.Data[0] = static_cast<uint8_t>(count);
  return s;
}

ShortString TextOf(const char* chars) {
  int count = 0;
  while (chars[count] != '\0' && count < kShortStringMax) ++count;
  return TextOfBytes(chars, count);
}

ShortString CharText(uint8_t c) {
  ShortString s;
  s.Data[0] = 1;
  s.Data[1] = c;
  return s;
}

void AppendChar(ShortString& s, uint8_t c) {
  if (s.Data[0] == kShortStringMax) return;
  // The raised length is also the new character's position: 3 becomes 4, and c goes to Data[4].
  s.Data[0] = static_cast<uint8_t>(s.Data[0] + 1);
  s.Data[s.Data[0]] = c;
}

void AppendText(ShortString& s, const ShortString& tail) {
  for (int i = 1; i <= tail.Length(); ++i) AppendChar(s, tail[i]);
}

ShortString Concat(const ShortString& a, const ShortString& b) {
  ShortString s = a;
  AppendText(s, b);
  return s;
}

ShortString CopyText(const ShortString& s, int start, int count) {
  ShortString r = EmptyText();
  // Raising start keeps count whole: start 0 with count 3 gives characters 1 to 3.
  if (start < 1) start = 1;
  for (int i = start; i <= s.Length() && i < start + count; ++i) AppendChar(r, s[i]);
  return r;
}

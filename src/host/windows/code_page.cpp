// Code page 437 to and from UTF-16, without best-fit guesses: a character that has no form in
// 437 is reported, never silently replaced by a look-alike that would name another file.
#include "host/windows/code_page.h"

#include "host/windows/win.h"

bool ToProgramText(const wchar_t* text, int count, ShortString* out) {
  // Code page 437 has one byte per character, so 255 units give at most 255 bytes; a surrogate
  // pair is not split at the cut.
  if (count > kShortStringMax) {
    count = kShortStringMax;
    if (text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
  }
  char bytes[2 * kShortStringMax];
  BOOL usedDefault = FALSE;
  int length = 0;
  if (count > 0) {
    length = WideCharToMultiByte(kProgramCodePage, WC_NO_BEST_FIT_CHARS, text, count, bytes,
                                 sizeof bytes, "?", &usedDefault);
  }
  if (length > kShortStringMax) length = kShortStringMax;
  *out = EmptyText();
  for (int i = 0; i < length; ++i) AppendChar(*out, static_cast<uint8_t>(bytes[i]));
  return count == 0 || (length > 0 && !usedDefault);
}

void ToWideText(const ShortString& text, wchar_t* out) {
  const int length = text.Length();
  int done = 0;
  if (length > 0) {
    done = MultiByteToWideChar(kProgramCodePage, 0, reinterpret_cast<const char*>(&text.Data[1]),
                               length, out, kShortStringMax);
  }
  out[done > 0 ? done : 0] = L'\0';
}

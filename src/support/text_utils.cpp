// Centring, directory part of a path, and upper-casing in code page 437 and in ASCII.
#include "support/text_utils.h"

#include "support/characters.h"

namespace {

constexpr uint8_t kColon = ':';
constexpr uint8_t kBackslash = '\\';

// Capitals for 81h to A7h. Small letters without a capital of their own in the code page become
// the plain capital; capitals and the currency signs stay as they are.
constexpr uint8_t kFirstTableCode = 0x81;
constexpr uint8_t kLastTableCode = 0xA7;
constexpr uint8_t kUpperTable[kLastTableCode - kFirstTableCode + 1] = {
    0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45,  // 81h-88h
    0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F, 0x90,  // 89h-90h
    0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59,  // 91h-98h
    0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41,  // 99h-A0h
    0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F,        // A1h-A7h
};

bool IsPathDelimiter(uint8_t c) {
  return c == 0 || c == kColon || c == kBackslash;
}

}  // namespace

ShortString PadCenter(const ShortString& s, uint8_t fill, uint8_t width) {
  const int length = s.Length();
  if (length >= width) return s;
  ShortString r;
  r.Data[0] = width;
  for (int i = 1; i <= width; ++i) r[i] = fill;
  const int first = CenterMargins(static_cast<uint32_t>(length), width).Before + 1;
  for (int i = 1; i <= length; ++i) r[first + i - 1] = s[i];
  return r;
}

ShortString CenterText(const ShortString& s, uint8_t width) {
  return PadCenter(s, kBlank, width);
}

Margins CenterMargins(uint32_t columns, uint8_t width) {
  if (columns >= width) return Margins{0, 0};
  const uint8_t before = static_cast<uint8_t>((width - columns) / 2);
  return Margins{before, static_cast<uint8_t>(width - columns - before)};
}

ShortString DirectoryOf(const ShortString& path) {
  int i = path.Length();
  while (i > 0 && !IsPathDelimiter(path[i])) --i;
  if (i == 0) return EmptyText();
  if (i == 1) return CharText(path[1]);
  if (path[i] == kBackslash && path[i - 1] == kColon) return CopyText(path, 1, i);
  if (path[i] == kBackslash) return CopyText(path, 1, i - 1);
  return CopyText(path, 1, i);
}

uint8_t UpCaseAscii(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - ('a' - 'A'));
  return c;
}

uint8_t UpCaseIntl(uint8_t c) {
  if (c >= kFirstTableCode && c <= kLastTableCode) return kUpperTable[c - kFirstTableCode];
  return UpCaseAscii(c);
}

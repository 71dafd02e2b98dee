// Command-parameter reader: the platform's split, quoted parameters and character codes.
#include "support/params.h"

#include "support/characters.h"

namespace {

constexpr uint8_t kPlatformSeparatorMax = 32;  // bytes 0 to 32 split the parameter list
constexpr uint8_t kTab = 9;
constexpr uint8_t kApostrophe = '\'';
constexpr uint8_t kDoubleQuote = '"';
constexpr uint8_t kCodeMarker = '#';
constexpr int kMaxCodeDigits = 4;

bool IsPlatformSeparator(uint8_t c) {
  return c <= kPlatformSeparatorMax;
}
bool IsWordSeparator(uint8_t c) {
  return c == kTab || c == kBlank;
}
bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// True when byte i of the tail begins a parameter: no separator, first or after a separator.
bool StartsParam(const ShortString& tail, int i) {
  return !IsPlatformSeparator(tail[i]) && (i == 1 || IsPlatformSeparator(tail[i - 1]));
}

// Position of the first byte of parameter n, or 0 when the tail has fewer.
int ParamStart(const ShortString& tail, int16_t n) {
  int16_t count = 0;
  for (int i = 1; i <= tail.Length(); ++i) {
    if (StartsParam(tail, i) && ++count == n) return i;
  }
  return 0;
}

// Moves position one byte on in s; true when that byte begins a word: a byte other than TAB and
// blank after one of them (inBlank tells whether the byte before was one).
bool StepToWordStart(const ShortString& s, int& position, bool& inBlank) {
  ++position;
  if (position > s.Length()) return false;
  if (IsWordSeparator(s[position])) {
    inBlank = true;
    return false;
  }
  const bool starts = inBlank;
  inBlank = false;
  return starts;
}

}  // namespace

int16_t ParamCount(const ShortString& tail) {
  int16_t count = 0;
  for (int i = 1; i <= tail.Length(); ++i) {
    if (StartsParam(tail, i)) ++count;
  }
  return count;
}

ShortString ParamStr(const ShortString& tail, int16_t n) {
  if (n < 1) return EmptyText();
  const int start = ParamStart(tail, n);
  if (start == 0) return EmptyText();
  int end = start;
  while (end <= tail.Length() && !IsPlatformSeparator(tail[end])) ++end;
  return CopyText(tail, start, end - start);
}

ShortString NextParam(const ShortString& tail, int16_t& index, bool quotesOn, bool codesOn) {
  if (ParamCount(tail) <= index) return EmptyText();
  ++index;
  ShortString s = ParamStr(tail, index);
  if (quotesOn && (s[1] == kApostrophe || s[1] == kDoubleQuote)) s = QuotedParam(tail, index);
  return ExpandCodes(s, codesOn);
}

ShortString QuotedParam(const ShortString& tail, int16_t& index) {
  int p = 0;
  NthWord(tail, index, p);
  if (p > tail.Length()) return EmptyText();
  const uint8_t quote = tail[p];
  const int start = p;
  bool inBlank = false;
  do {
    if (StepToWordStart(tail, p, inBlank)) ++index;
  } while (p <= tail.Length() && tail[p] != quote);
  return CopyText(tail, start + 1, p - 1 - start);
}

ShortString NthWord(const ShortString& s, int16_t n, int& start) {
  start = 0;
  bool inBlank = true;
  int16_t count = 0;
  do {
    if (StepToWordStart(s, start, inBlank)) ++count;
  } while (start <= s.Length() && count != n);
  if (count != n) return EmptyText();
  int end = start;
  while (end <= s.Length() && !IsWordSeparator(s[end])) ++end;
  return CopyText(s, start, end - start);
}

ShortString ExpandCodes(const ShortString& s, bool codesOn) {
  ShortString r = EmptyText();
  int i = 1;
  while (i <= s.Length()) {
    if (s[i] == kCodeMarker && codesOn && i < s.Length() && IsDigit(s[i + 1])) {
      ++i;
      AppendChar(r, ReadCharCode(s, i));
    } else {
      AppendChar(r, s[i]);
      ++i;
    }
  }
  return r;
}

uint8_t ReadCharCode(const ShortString& s, int& position) {
  int value = 0;
  int digits = 0;
  while (position <= s.Length() && IsDigit(s[position]) && digits < kMaxCodeDigits) {
    value = value * 10 + (s[position] - '0');
    ++digits;
    ++position;
  }
  return static_cast<uint8_t>(value % 256);
}

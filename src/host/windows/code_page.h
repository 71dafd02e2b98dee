// The program's 8-bit text on this host: code page 437, the old platform's, which the program's
// own case mapping and the collection use. Windows gives names, paths and the command line as
// UTF-16; they are converted to and from code page 437 here and nowhere else.
#pragma once

#include "support/short_string.h"

inline constexpr unsigned kProgramCodePage = 437;

// Converts count UTF-16 units (NUL not needed) to program text, cut at 255 characters. A
// character that code page 437 lacks becomes '?'; the result is then false.
bool ToProgramText(const wchar_t* text, int count, ShortString* out);

// The UTF-16 form of program text, NUL-terminated; out has room for kShortStringMax + 1 units.
void ToWideText(const ShortString& text, wchar_t* out);

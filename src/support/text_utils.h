// Small pure operations on texts and characters: centring in a field (by characters or by
// columns), the directory part of a DOS path, the code page 437 upper-casing used for the
// switch letter, and the ASCII one that names match by.
#pragma once

#include <cstdint>

#include "support/short_string.h"

// s in the middle of a field of width characters filled with fill; an odd spare character goes
// to the right. A text as long as the field or longer comes back unchanged.
ShortString PadCenter(const ShortString& s, uint8_t fill, uint8_t width);

// PadCenter with blanks.
ShortString CenterText(const ShortString& s, uint8_t width);

// The blanks on each side of a text that takes columns columns on the screen, centred in a
// field of width columns as PadCenter centres by characters; none for a text as wide as the
// field or wider.
struct Margins {
  uint8_t Before;
  uint8_t After;
};
Margins CenterMargins(uint32_t columns, uint8_t width);

// The directory part of a path: up to its last NUL, colon or backslash, keeping the colon of a
// drive and the backslash of a root directory ("C:\TOOLS\Q.EXE" gives "C:\TOOLS", "C:\Q.EXE"
// gives "C:\"). A path without a delimiter gives the empty text.
ShortString DirectoryOf(const ShortString& path);

// Upper case in code page 437, accented letters included; fixed, whatever the locale.
uint8_t UpCaseIntl(uint8_t c);
// Upper case of the ASCII letters alone, every other byte as it is: how names match whatever
// their case on a system that keeps bytes, not characters, in its names.
uint8_t UpCaseAscii(uint8_t c);

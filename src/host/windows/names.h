// What names lead to on this host: the true name, the version a name leads to, whether two
// names are one file, and the name as shown (host/host.h states what each promises).
#pragma once

#include "host/host.h"

uint16_t WinGetNamedFileVersion(const ShortString& name, FileVersion* version);
uint16_t WinNameSameFile(const ShortString& a, const ShortString& b, bool* same);
uint16_t WinGetTrueName(const ShortString& name, ShortString* trueName);
void WinGetShownName(const ShortString& name, ShortString* shown);

// The last component of an existing path as its directory spells it, put in place of the one
// given; false when there is no such file.
bool TakeDirectorySpelling(wchar_t* path);

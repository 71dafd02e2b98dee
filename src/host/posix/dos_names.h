// DOS names on this host: a name as the program gives it becomes a POSIX path, and the device
// names (NUL, CON, PRN, LPT1-3, AUX, COM1-4) become the devices of /dev.
#pragma once

#include <cstddef>

#include "support/short_string.h"

// A translated name: at most 255 characters, or a device's path.
inline constexpr size_t kDosPathCapacity = 256;

struct HostPath {
  char Text[kDosPathCapacity];
  bool IsDevice;   // a device name: opened, never created
  bool IsConsole;  // CON: the terminal, or standard error without one
};

// '\' becomes '/', and a last component that names a device (any case, with or without an
// extension or a trailing colon) becomes that device's path.
void TranslateName(const ShortString& name, HostPath* path);

// True when the first length bytes of a and b are the same, a small ASCII letter matching its
// capital: how the last component of a name matches the directory's entries.
bool SameIgnoringCase(const char* a, const char* b, size_t length);
// The same for two whole names.
bool SameNameIgnoringCase(const char* a, const char* b);

// Where the collection's two files lie: beside the program file itself, whatever the current
// directory. The store owns both, so it builds their names.
#pragma once

#include "support/short_string.h"

inline constexpr char kDataFileName[] = "\\qorl.dat";
inline constexpr char kIndexFileName[] = "\\qorl.idx";

// The path of a file beside the program: the program's directory followed by name, which
// begins with a backslash ("\qorl.dat").
ShortString PathBesideProgram(const char* name);

// Binds DataFile to QORL.DAT beside the program and opens it for reading. The open is left for
// the caller to test in place: a failure stays pending, and DataFile closed. When the host
// cannot tell the program's path, nothing is opened and failure 3 (path not found) is pending.
void OpenCollection();

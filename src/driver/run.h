// The main body of a run: start-up, banner, the phases in their order, and the end.
#pragma once

#include "support/short_string.h"

// Runs the program once; every road through it ends the process.
[[noreturn]] void RunProgram();

// The path of a file beside the program: the program's directory followed by name, which
// begins with a backslash ("\qorl.dat").
ShortString PathBesideProgram(const char* name);

// Opens DataFile on QORL.DAT beside the program and brings QORL.IDX up to date, or ends the run
// with status 3.
void OpenDataFile();

// Writes the chosen entry, then closes DataFile (the selection has closed the byte view of
// IndexFile already).
void ShowAndClose();

// The process the program runs in: its start, the program's own path, the command tail, the
// character set of the user's text, and the break key taken over for the run (run_end.h gives it
// back).
#pragma once

#include <cstdint>

#include "support/short_string.h"

// First thing in main: hands the host the process's arguments, makes the standard handles safe
// to use and reads the program's path, whose directory part leaves room for roomBeside
// characters after it.
void StartProcess(int argc, char** argv, uint16_t roomBeside);

// Takes over the break key and critical device errors until the run ends.
void TakeOverEvents();

// The running program's full path in DOS form; empty when the system cannot tell.
ShortString ProgramPath();

// The command tail as typed after the program name.
ShortString CommandTail();

// True when the user's text, the command line's included, is UTF-8.
bool UserTextIsUtf8();

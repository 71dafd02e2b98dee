// The process calls of this host's table (host/host.h states what each promises).
#pragma once

#include "host/host.h"

void PosixTakeOverEvents();
void PosixReleaseEvents();
void PosixGetTime(TimeOfDay* time);
// The one pause of this host: the table's, and every wait of the host's own.
void PosixPause(uint16_t milliseconds);
void PosixGetProgramPath(ShortString* path);
void PosixGetCommandTail(ShortString* tail);
void PosixExitProcess(uint8_t status);

// The command tail rebuilt from the shell's arguments: joined by single blanks; an argument that
// is empty or holds a blank or TAB goes in double quotes, or in apostrophes when it holds a
// double quote, and as it is when it holds both; cut at 255.
void BuildCommandTail(int argc, char** argv, ShortString* tail);

// A POSIX path in DOS form: every '/' becomes '\'.
void ToDosPath(const char* path, ShortString* dosPath);

// The process calls of this host's table (host/host.h states what each promises).
#pragma once

#include "host/host.h"

void WinTakeOverEvents();
void WinReleaseEvents();
void WinGetTime(TimeOfDay* time);
// The one pause of this host: the table's, and every wait of the host's own.
void WinPause(uint16_t milliseconds);
void WinGetProgramPath(ShortString* path);
void WinGetCommandTail(ShortString* tail);
// Never: the command tail is taken in code page 437, the program's own character set.
bool WinLocaleIsUtf8();
void WinExitProcess(uint8_t status);

// The command tail of a Windows command line: what follows the program-name token and the
// blanks after it, exactly as typed, in code page 437, cut at 255. The token ends at the first
// blank or TAB outside double quotes, as Windows reads the program name.
void CommandTailOf(const wchar_t* commandLine, ShortString* tail);

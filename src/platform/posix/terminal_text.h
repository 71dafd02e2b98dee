// The program's text on a terminal that shows UTF-8. The collection's bytes are code page 437;
// such a terminal would show those from 128 on as garbage. When the locale's character set is
// UTF-8, every line written to the controlling terminal through the file calls is held until
// its line end and shown then: as it is when it is valid UTF-8 (a collection written in UTF-8),
// else with each byte from 128 on as its code page 437 character in UTF-8. Files, pipes, other
// devices and terminals in other locales get the exact bytes.
#pragma once

#include <cstdint>

#include "platform/host.h"

// WriteFile and CloseFile of this host's table: the file calls, with the lines above held and
// shown. What is held is passed on before anything else is written through WriteFile, when its
// handle is closed, and by PassOnHeldLine.
uint16_t PosixWriteHandle(FileHandle handle, const uint8_t* data, uint16_t count);
uint16_t PosixCloseHandle(FileHandle handle);

// Shows what is held, if anything: before the Console writes to the screen and at the end of
// the process. 0 or the failure of the write.
uint16_t PassOnHeldLine();

// True when the first of LC_ALL, LC_CTYPE and LANG that is set and not empty names UTF-8
// ("UTF-8" or "UTF8" in it, any case). Any argument may be null (unset).
bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang);

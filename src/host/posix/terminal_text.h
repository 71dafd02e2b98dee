// The character set of the user's text on this host: the locale's, from the environment, for the
// command line and for the controlling terminal. Other devices, files and pipes take bytes as
// they are.
#pragma once

#include "host/host.h"

// LocaleIsUtf8 and ShowsUtf8 of this host's table: the locale names UTF-8, and, for a handle,
// the handle is also the controlling terminal (a serial printer on COM1 is no screen of ours).
bool PosixLocaleIsUtf8();
bool PosixShowsUtf8(FileHandle handle);

// True for an environment value that is there and not empty (getenv's result): an empty value
// counts as unset, for the locale variables, TERM and NO_COLOR alike.
bool IsSet(const char* value);

// True when the first of LC_ALL, LC_CTYPE and LANG that is set and not empty names UTF-8
// ("UTF-8" or "UTF8" in it, any case). Any argument may be null (unset).
bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang);

// The Windows headers as this host layer includes them. CreateFile and WriteConsole are macros
// there; the host table has members of those names, and this layer always names the wide calls
// (CreateFileW, WriteConsoleW).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CreateFile
#undef WriteConsole

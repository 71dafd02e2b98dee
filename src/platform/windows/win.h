// The Windows headers as this host layer includes them. CreateFile is a macro there; the host
// table has a member of that name, and this layer always names the wide calls (CreateFileW).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CreateFile

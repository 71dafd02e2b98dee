// The handle table of this host and the small helpers its file calls share.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "host/windows/win.h"

// Every file is opened for reading, writing and deleting by others too.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Room for a final path: the drive or share, 255 characters of name and the prefix before them.
inline constexpr DWORD kFinalPathCapacity = 1024;

// The system's handle behind a handle of the table: a standard one, or one the program opened;
// nullptr for none.
HANDLE HandleOf(FileHandle handle);
bool Usable(HANDLE h);
// A free entry of the table, -1 when it is full.
int FreeEntry();
// Puts h in the free entry and gives its handle.
uint16_t Keep(HANDLE h, int entry, FileHandle* handle);
// Frees the entry of a handle the program opened, which the caller then closes.
void ForgetHandle(FileHandle handle);

// Writes all count bytes to h, as every write of this host does: 0, or the failure. A count of 0
// asks the system nothing; a write that takes none of the bytes without an error of its own is
// failure 101, as one that stores fewer bytes than asked.
uint16_t WriteWhole(HANDLE h, const uint8_t* data, DWORD count);

// The failure of the open that just failed, from the last error.
uint16_t OpenFailure();
HANDLE OpenExisting(const wchar_t* path, DWORD access);
// True for a file the read-only attribute does not keep from writing: it exists, is no directory
// and lacks the attribute.
bool WritableByAttribute(const wchar_t* path);
bool HasReadOnlyAttribute(const wchar_t* path);
bool IsDirectoryName(const wchar_t* path);
// The version of the file open on h; false, with the last error set, when it cannot be read.
bool VersionOf(HANDLE h, FileVersion* version);

// The file calls of this host's table (platform/host.h states what each promises).
#pragma once

#include <cstddef>
#include <ctime>

#include "platform/host.h"

uint16_t PosixOpenFile(const ShortString& name, FileAccess access, FileHandle* handle);
uint16_t PosixCreateFile(const ShortString& name, FileHandle* handle);
uint16_t PosixReadFile(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got);
uint16_t PosixWriteFile(FileHandle handle, const uint8_t* data, uint16_t count);
uint16_t PosixCloseFile(FileHandle handle);
uint16_t PosixGetFileSize(FileHandle handle, int32_t* size);
uint32_t PosixGetFileStamp(FileHandle handle);
bool PosixIsDevice(FileHandle handle);
bool PosixIsDiskFile(FileHandle handle, int32_t* size);
uint16_t PosixRemoveFile(const ShortString& name);
uint16_t PosixCreateNewFile(const ShortString& name, FileHandle* handle);
uint16_t PosixCommitFile(FileHandle handle);
uint16_t PosixRenameFile(const ShortString& source, const ShortString& target);
uint16_t PosixGetTrueName(const ShortString& name, ShortString* trueName);
uint16_t PosixLockFile(FileHandle handle);
uint16_t PosixUnlockFile(FileHandle handle);

// True when the first length bytes of a and b are the same, a small ASCII letter matching its
// capital, as DOS names match.
bool SameIgnoringCase(const char* a, const char* b, size_t length);

// The packed DOS stamp of a time in local time; 0 outside 1980 to 2107.
uint32_t PackedStampOf(time_t seconds);

// The plain file calls of this host's table (host/host.h states what each promises); those on
// names are in host/windows/names.h, the build file's in host/windows/build_file.h.
#pragma once

#include <cstdint>

#include "host/host.h"

uint16_t WinOpenFile(const ShortString& name, FileAccess access, FileHandle* handle);
uint16_t WinCreateFile(const ShortString& name, FileHandle* handle);
uint16_t WinReadFile(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got);
uint16_t WinWriteFile(FileHandle handle, const uint8_t* data, uint16_t count);
uint16_t WinCloseFile(FileHandle handle);
uint16_t WinRewindFile(FileHandle handle);
uint16_t WinGetFileSize(FileHandle handle, int32_t* size);
uint32_t WinGetFileStamp(FileHandle handle);
uint16_t WinGetFileVersion(FileHandle handle, FileVersion* version);
bool WinIsDevice(FileHandle handle);
bool WinIsDiskFile(FileHandle handle, int32_t* size);
uint16_t WinCommitFile(FileHandle handle);

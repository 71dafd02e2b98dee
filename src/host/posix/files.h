// The file calls of this host's table on names and descriptors (host/host.h states what
// each promises); the build file's are in host/posix/build_file.h.
#pragma once

#include "host/host.h"

uint16_t PosixOpenFile(const ShortString& name, FileAccess access, FileHandle* handle);
uint16_t PosixCreateFile(const ShortString& name, FileHandle* handle);
uint16_t PosixReadFile(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got);
uint16_t PosixWriteFile(FileHandle handle, const uint8_t* data, uint16_t count);
uint16_t PosixCloseFile(FileHandle handle);
uint16_t PosixRewindFile(FileHandle handle);
uint16_t PosixGetFileSize(FileHandle handle, int32_t* size);
uint32_t PosixGetFileStamp(FileHandle handle);
uint16_t PosixGetFileVersion(FileHandle handle, FileVersion* version);
uint16_t PosixGetNamedFileVersion(const ShortString& name, FileVersion* version);
uint16_t PosixNameSameFile(const ShortString& a, const ShortString& b, bool* same);
bool PosixIsDevice(FileHandle handle);
bool PosixIsDiskFile(FileHandle handle, int32_t* size);
uint16_t PosixCommitFile(FileHandle handle);
uint16_t PosixGetTrueName(const ShortString& name, ShortString* trueName);
void PosixGetShownName(const ShortString& name, ShortString* shown);

// Closes the program's directory, held for the run: at its end, so that the run leaves no
// descriptor of its own behind it.
void PosixForgetDirectories();

// The build file of this host: the new index, written beside the one it replaces, held by one
// run at a time, and put in its place through its own handle (host/host.h states what each
// promises).
#pragma once

#include "host/host.h"

uint16_t WinMayReplaceFile(const ShortString& target);
uint16_t WinOpenBuildFile(const ShortString& name, FileHandle* handle);
uint16_t WinInstallBuildFile(FileHandle handle, FileHandle model, const ShortString& target);
uint16_t WinDiscardBuildFile(FileHandle handle);

// Lets go of the build file when handle is its handle, which the caller then closes.
void ReleaseBuildFileOf(FileHandle handle);

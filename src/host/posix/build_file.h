// The build file of this host: the new index, written beside the one it replaces, held by one
// run at a time, and put in its place by one rename (host/host.h states what each promises).
#pragma once

#include "host/host.h"

uint16_t PosixMayReplaceFile(const ShortString& target);
uint16_t PosixOpenBuildFile(const ShortString& name, FileHandle* handle);
uint16_t PosixInstallBuildFile(FileHandle handle, FileHandle model, const ShortString& target);
uint16_t PosixDiscardBuildFile(FileHandle handle);

// Lets go of the build file when fd is its descriptor, which the caller then closes.
void ReleaseBuildFileOf(int fd);

// The main body of a run: start-up, banner, the phases in their order, and the end.
#pragma once

#include "platform/channel.h"
#include "store/index_file.h"

// Runs the program once; every road through it ends the process.
[[noreturn]] void RunProgram();

// Opens data on QORL.DAT beside the program, or ends the run with status 3, then brings QORL.IDX
// up to date, building it anew when it is missing or stale; index holds what was built.
void OpenDataFileAndRefreshIndex(TextChannel& data, HeldIndex& index);

// The pending failure of the last file or console operation: an operation that fails records its
// failure number; the program fetches it (which clears it) either at once, where it tests an
// operation in place (run_end.h), or through the automatic check.
#pragma once

#include <cstdint>

#include "host/failure_codes.h"

// Records code unless a failure is already pending: the first failure is the one reported.
void RecordFailure(uint16_t code);
bool FailurePending();
// Gives the pending failure number, 0 when there is none, and clears it.
[[nodiscard]] uint16_t FetchFailure();

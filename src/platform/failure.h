// The pending failure of the last file or console operation, as the old platform kept it: an
// operation that fails records its failure number; the program fetches it (which clears it)
// either at once, where it tests an operation in place, or through the automatic check.
#pragma once

#include <cstdint>

#include "host/failure_codes.h"

// Records code unless a failure is already pending: the first failure is the one reported.
void RecordFailure(uint16_t code);
bool FailurePending();
// Gives the pending failure number, 0 when there is none, and clears it.
uint16_t FetchFailure();

// QORL.IDX: one 16-bit little-endian record per empty line of QORL.DAT, its line number counted
// from 1. Rebuilt when it is missing or QORL.DAT carries a later stamp.
#pragma once

#include "platform/channel.h"

inline constexpr char kIndexFileName[] = "\\qorl.idx";

// The 2-byte view used to keep the index, and later the byte view that the selection reads.
extern RecordFile IndexFile;

// Leaves QORL.IDX current and DataFile at its first byte, announcing a build or rebuild on the
// Console, or ends the run with the failure report.
void RefreshIndex();

// Writes QORL.IDX anew from one pass over DataFile, then resets DataFile. A build that fails
// removes what it wrote before the run ends, so the next run builds it again.
void BuildIndex();

// QORL.IDX: one 16-bit little-endian record per empty line of QORL.DAT, its line number counted
// from 1. Rebuilt when it is missing, when QORL.DAT carries a later stamp, and when a record
// drawn from it does not lead to an empty line.
#pragma once

#include "platform/channel.h"

// The 2-byte view used to keep the index, and later the byte view that the selection reads.
extern RecordFile IndexFile;

// Leaves QORL.IDX current and DataFile at its first byte, announcing a build or rebuild on the
// Console for as long as it runs, or ends the run with the failure report.
void RefreshIndex();

// Announces the rebuild on the Console, runs BuildIndex and clears the message away: for an
// index older than QORL.DAT, and for one that the selection finds belongs to another collection.
void RebuildIndex();

// Writes QORL.IDX anew from one pass over DataFile, which stands at its first byte, then resets
// DataFile. The records go, in one write, into a new file beside the index, under QORL.DAT's
// lock, which is committed to the disk and then put in the index's place by one rename: whenever
// the run ends, QORL.IDX is the old index or the whole new one. A build that fails removes its new
// file before the run ends; one broken off leaves it for the next build, which removes it.
void BuildIndex();

// QORL.IDX: one 16-bit little-endian record per empty line of QORL.DAT, its line number counted
// from 1. Rebuilt when it is missing, when QORL.DAT carries a later stamp, and when a record
// drawn from it does not lead to an empty line.
#pragma once

#include <cstdint>

#include "platform/channel.h"

// Line numbers are 16-bit signed: the index covers the first 32,767 lines and no more.
inline constexpr int16_t kLastIndexedLine = 32767;
// An index of this size or more cannot be used (its size does not fit the draw's bound).
inline constexpr int32_t kUnusableIndexSize = 65536;

// The index the selection draws from: QORL.IDX as the selection reads it, or the records this
// run built, which are the index of the very file the run has open as QORL.DAT (whether or not
// they could be put in place of QORL.IDX: the collection may have changed under the build).
struct HeldIndex {
  uint8_t Bytes[kUnusableIndexSize];
  int32_t Size;  // bytes held
  bool Built;
};

// Leaves QORL.IDX current for the collection data has open and data at its first byte,
// announcing a build or rebuild on the Console for as long as it runs, or ends the run with the
// failure report. When it built, index holds the records; a build that another run finished
// while this one waited for the build file is not made again. A new index is written whole into
// a build file beside QORL.IDX, which this run holds alone while it writes it, committed to the
// disk and put in the index's place by one rename, but only while data's file is still QORL.DAT
// as it was when the build began: otherwise the old index stays, for a later run to rebuild.
// Whenever the run ends, QORL.IDX is the old index or the whole new one. A build that fails
// removes its build file before the run ends; one broken off leaves it for the next build, which
// takes it over.
void RefreshIndex(TextChannel& data, HeldIndex& index);

// Announces the rebuild on the Console, builds as RefreshIndex does and clears the message away:
// for an index that the selection finds belongs to another collection. index holds the records
// afterwards.
void RebuildIndex(TextChannel& data, HeldIndex& index);

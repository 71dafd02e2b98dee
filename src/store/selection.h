// Choosing one entry at random by way of QORL.IDX and writing it to the output channel the
// caller gives, each line after two blanks, under the centred header when one is wanted.
#pragma once

#include "platform/channel.h"
#include "store/index_file.h"
#include "support/short_string.h"

// Two draws bounded by the clock's hundredths; a pause of 400 ms when both give 0.
void StirGenerator();

// Draws an index entry from index (read from QORL.IDX through view, a byte at a time, unless this
// run built the records), skips data (QORL.DAT, as the index upkeep leaves it) to the entry after
// that empty line and writes to out the header (when headerWanted: an empty line, headerText
// centred in 80 columns, an empty line) and the entry. view is open only while the entry is
// drawn. A record that does not lead to an entry has the index rebuilt and drawn from again,
// once.
void ShowEntry(TextChannel& data, RecordFile& view, HeldIndex& index, TextChannel& out,
               bool headerWanted, const ShortString& headerText);

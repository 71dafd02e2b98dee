// QORL.DAT and its line reader. A line ends at LF; CR is dropped wherever it stands; byte 26
// ends a line and, at the start of one, the data. Past the end every read gives the end marker
// line: one character, byte 26.
#pragma once

#include "platform/channel.h"
#include "support/short_string.h"

inline constexpr uint8_t kEndMarker = 26;
// The data channel's buffer: every fill is one system read of up to this many bytes.
inline constexpr uint32_t kDataBlockSize = 65536;

// Binds data to name, closed, with the reader's buffer of kDataBlockSize bytes. The buffer is
// one for the whole program, as one collection is read at a time: a channel bound here reads
// into the same bytes as every other channel bound here.
void BindDataFile(TextChannel& data, const ShortString& name);

// What ended a line that ReadLineRaw read.
enum class LineEnd : uint8_t {
  kBreak,      // its LF
  kCut,        // its 255th character: the file's line goes on in the next line read
  kEndOfData,  // byte 26 or the end of the data, with or without characters before it
};

// Reads one line into line, straight out of the channel's buffer; what ended it. A line of more
// than 255 characters ends after its 255th, and the byte after it begins the next line. A failed
// read ends the line as the end of the data does, and stays recorded for the next automatic
// check.
LineEnd ReadLineRaw(TextChannel& channel, ShortString& line);

// True when no byte is left or the next byte is 26; fills an empty buffer first, consuming
// nothing. A failed fill answers true and is recorded for the automatic check.
bool EndOfData(TextChannel& channel);

// Starts the channel over at its first byte: a file on disk through the same handle (the same
// file, whatever its name leads to now), anything else closed and opened again, read-only. A
// failure is recorded; a failed reopen leaves the channel closed.
void ResetChannel(TextChannel& channel);

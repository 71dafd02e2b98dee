// Text channels and record files, the program's two kinds of open file, over the host's calls.
// A failed operation records its failure number (platform/failure.h) and does nothing more; an
// operation started while a failure is pending does nothing at all.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "support/short_string.h"

inline constexpr uint16_t kChannelBufferSize = 128;

enum ChannelMode : uint16_t { kModeClosed, kModeInput, kModeOutput };

// A buffered text stream. Reading is done directly on the buffer fields (store/line_reader.h);
// 0 <= BufferPos <= BufferEnd <= BufferSize.
struct TextChannel {
  uint16_t Handle;
  uint16_t Mode;
  uint16_t BufferSize;
  uint16_t BufferPos;
  uint16_t BufferEnd;
  bool PassOnEachWrite;  // a device: every write goes to the system at once
  ShortString Name;      // the empty name is standard output
  uint8_t Buffer[kChannelBufferSize];
};

// Gives the channel its name and leaves it closed.
void BindChannel(TextChannel& channel, const ShortString& name);
// Opens the named existing file for reading, read-only, at its first byte.
void OpenChannelForReading(TextChannel& channel);
// Creates or empties the named file, or opens the device, for writing; the empty name is
// standard output.
void CreateChannel(TextChannel& channel);
// One system read of up to BufferSize bytes into Buffer: BufferEnd is the count read (0 on a
// failure, which is recorded) and BufferPos 0.
void FillChannel(TextChannel& channel);
void WriteText(TextChannel& channel, const ShortString& text);
// Ends the line with CR LF.
void EndLine(TextChannel& channel);
// Passes buffered text to the system.
void FlushChannel(TextChannel& channel);
// Flushes an output channel, then closes it. Standard handles stay open for the process.
void CloseChannel(TextChannel& channel);
uint32_t ChannelStamp(TextChannel& channel);

// A file of fixed-size records, unbuffered: each record written is one system write.
struct RecordFile {
  uint16_t Handle;
  uint16_t Mode;
  uint16_t RecordSize;
  int32_t Position;  // in records
  ShortString Name;
};

void BindRecordFile(RecordFile& file, const ShortString& name, uint16_t recordSize);
// Opens the existing file for reading and writing.
void OpenRecordFile(RecordFile& file);
// Creates the file, or empties it, for reading and writing.
void CreateRecordFile(RecordFile& file);
void WriteRecord(RecordFile& file, const uint8_t* record);
// Reads up to count records; got receives how many came.
void ReadRecords(RecordFile& file, uint8_t* buffer, uint16_t count, uint16_t& got);
// The size in records; 0 after a failure.
int32_t RecordFileSize(RecordFile& file);
// True when the position is at or past the size.
bool RecordFileAtEnd(RecordFile& file);
void CloseRecordFile(RecordFile& file);
uint32_t RecordFileStamp(RecordFile& file);
// Removes the named file; it must be closed.
void EraseRecordFile(RecordFile& file);

// Text channels and record files, the program's two kinds of open file, over the host's calls.
// A failed operation records its failure number (platform/failure.h) and does nothing more. An
// operation started while a failure is pending asks nothing of the host and leaves the channel
// as it was: a query answers as for a failure (0, false; RecordFileAtEnd true), and a fill
// leaves the buffer empty, as a failed fill does. Binding asks nothing of the host and always
// binds.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "support/short_string.h"

// The buffer of every channel that writes, and of one that reads with no larger buffer given.
inline constexpr uint16_t kChannelBufferSize = 128;

// Text channels are read (input) or written (output); record files are open for both.
enum ChannelMode : uint16_t { kModeClosed, kModeInput, kModeOutput, kModeInOut };

// A buffered text stream. Reading is done directly on the buffer fields (store/line_reader.h);
// 0 <= BufferPos <= BufferEnd <= BufferSize. Buffer points into the channel itself, so a
// channel is never copied.
struct TextChannel {
  TextChannel() = default;
  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;

  uint16_t Handle;
  uint16_t Mode;
  uint32_t BufferSize;
  uint32_t BufferPos;
  uint32_t BufferEnd;
  bool PassOnEachWrite;  // a device: every write goes to the system at once
  // The user's screen, showing UTF-8: every line is held whole and shown as platform/utf8_lines.h
  // says, rather than buffered here.
  bool ShowsUtf8;
  // A file on disk is read no further than it was long when the channel was opened, so that
  // whatever is appended to it meanwhile (the run's own output, say) is never read back; a
  // device or a pipe is read as it comes.
  bool ReadToSize;
  int32_t SizeAtOpen;
  int32_t BytesLeft;  // of that size, not read yet
  // What the file was when MarkChannelVersion looked, for telling later whether its name still
  // leads to it as it was then; false until then, for a device or a pipe, for a file no longer
  // of the size taken at the open, and where the system cannot tell.
  bool VersionKnown;
  FileVersion Version;
  uint32_t BytesPassed;  // written: what the system has taken since the channel was created
  ShortString Name;      // the empty name is standard output
  // OwnBuffer, or the larger buffer that the channel was bound with for reading.
  uint8_t* Buffer;
  uint8_t OwnBuffer[kChannelBufferSize];
};

// Gives the channel its name and its own buffer of kChannelBufferSize bytes, and leaves it
// closed.
void BindChannel(TextChannel& channel, const ShortString& name);
// The same for a channel that is only read, with a buffer of the caller's of size bytes, which
// the channel uses until it is bound again.
void BindReadingChannel(TextChannel& channel, const ShortString& name, uint8_t* buffer,
                        uint32_t size);
// Opens the named existing file for reading, read-only, at its first byte, and takes its size.
void OpenChannelForReading(TextChannel& channel);
// Creates or empties the named file, or opens the device, for writing; the empty name is
// standard output.
void CreateChannel(TextChannel& channel);
// Back to the first byte of the file the channel has open, the same file whatever its name
// leads to now; read again up to the size taken at the open.
void RewindChannel(TextChannel& channel);
// One system read of up to BufferSize bytes into Buffer, no further than the size taken at the
// open: BufferEnd is the count read (0 on a failure, which is recorded, and at that size, where
// nothing is asked of the system) and BufferPos 0. A file on disk that ends before that size
// (it shrank since the open) is failure 100. With a failure pending nothing is read.
void FillChannel(TextChannel& channel);
void WriteText(TextChannel& channel, const ShortString& text);
// Ends the line with CR LF.
void EndLine(TextChannel& channel);
// Writes text and ends the line, where text is a line of a file or a piece of one: with goesOn
// the file's line goes on in the text of the next WriteLinePiece. The bytes are those of
// WriteText and EndLine; a channel that shows UTF-8 shows the pieces of one line as one.
void WriteLinePiece(TextChannel& channel, const ShortString& text, bool goesOn);
// Passes buffered text to the system.
void FlushChannel(TextChannel& channel);
// Flushes an output channel, then closes it. Standard handles stay open for the process.
void CloseChannel(TextChannel& channel);
// The packed stamp of the file open on the channel; 0 for a closed one.
uint32_t ChannelStamp(TextChannel& channel);
// Takes note of what the file open on the channel is now (FileVersion), for ChannelFileUnchanged.
void MarkChannelVersion(TextChannel& channel);
// True when the channel's name still leads to the file it has open and that file is as
// MarkChannelVersion found it, and of the size taken at the open. A device or a pipe, read as it
// comes, has no such state and counts as unchanged.
bool ChannelFileUnchanged(TextChannel& channel);

// True when the file open on the channel is as MarkChannelVersion found it, judged from its
// handle alone (a file put in place of its name since does not count, as the channel still
// reads the one it opened), or only longer by appended bytes: what the run itself wrote to it
// since (standard output sent to the file it reads). A device or a pipe, read as it comes,
// counts as kept.
bool ChannelKeptVersion(TextChannel& channel, uint32_t appended);
// The name as the user knows it on this host, for a message.
ShortString ShownFileName(const ShortString& name);
// Records failure 5 unless a build file could be put in place of the file named name
// (host/host.h); a pending failure is kept.
void CheckReplaceable(const ShortString& name);

// Looks at files by name. Each gives its failure number, 0 when it succeeded, for the caller to
// look at; none records it, and a pending failure neither stops nor changes them.
// The name under which the system keeps the file that name opens (host/host.h).
[[nodiscard]] uint16_t GetTrueFileName(const ShortString& name, ShortString& trueName);
// True in same when the two names lead to one file, or, where no file is there yet, would make
// one.
[[nodiscard]] uint16_t TestSameFile(const ShortString& a, const ShortString& b, bool& same);
// The version of the file the name leads to; a missing one is 2.
[[nodiscard]] uint16_t GetNameVersion(const ShortString& name, FileVersion& version);

// A file of fixed-size records, unbuffered: each write is one system write of whole records.
struct RecordFile {
  uint16_t Handle;
  uint16_t Mode;
  uint16_t RecordSize;
  int32_t Position;  // in records
  ShortString Name;
};

void BindRecordFile(RecordFile& file, const ShortString& name, uint16_t recordSize);
// Opens the existing file for reading and writing, at its first record.
void OpenRecordFile(RecordFile& file);
// Opens the named build file (host/host.h), at its first record, which this run then holds
// alone until it closes it, waiting some seconds at most while another run holds it.
void OpenBuildRecordFile(RecordFile& file);
// Writes count records, count * RecordSize bytes, in one system write.
void WriteRecords(RecordFile& file, const uint8_t* records, uint16_t count);
// Passes what was written on to the disk itself.
void CommitRecordFile(RecordFile& file);
// Reads up to count records; got receives how many came.
void ReadRecords(RecordFile& file, uint8_t* buffer, uint16_t count, uint16_t& got);
// The size in records; 0 after a failure.
int32_t RecordFileSize(RecordFile& file);
// True when the position is at or past the size.
bool RecordFileAtEnd(RecordFile& file);
void CloseRecordFile(RecordFile& file);
// The packed stamp of the open file; 0 for a closed one.
uint32_t RecordFileStamp(RecordFile& file);
// Puts the open build file in place of the file named name in one step (host/host.h), with
// the access of the file it replaces or, for a first one, the read access of model's file; the
// file stays open and is bound to that name.
void InstallRecordFile(RecordFile& file, TextChannel& model, const ShortString& name);
// Removes the open build file's name, when it still leads to it; the file stays open.
void DiscardRecordFile(RecordFile& file);
// The version of the file open as the record file (FileVersion), for the caller to look at;
// failure 103 for a closed one. Like the calls on names, it records nothing.
[[nodiscard]] uint16_t GetRecordFileVersion(const RecordFile& file, FileVersion& version);

// Text channels and record files over the host's calls.
#include "platform/channel.h"

#include "platform/failure.h"
#include "platform/utf8_lines.h"
#include "support/characters.h"

namespace {

// Runs a host call's result into the pending failure; true when it succeeded.
bool Succeeded(uint16_t code) {
  // A code of 0 is success. Callers that only need the failure recorded call this as a bare
  // statement and ignore the answer.
  if (code == 0) return true;
  RecordFailure(code);
  return false;
}

// All four fields must agree. ChannelKeptVersion compares the fields itself when it has to allow
// for growth.
bool SameVersion(const FileVersion& a, const FileVersion& b) {
  return a.Volume == b.Volume && a.Number == b.Number && a.Size == b.Size &&
         a.ChangedAt == b.ChangedAt;
}

bool ReadyFor(uint16_t mode, uint16_t wanted) {
  if (FailurePending()) return false;
  // This refuses a closed file as well as one opened the other way, so a write to an input channel
  // is recorded as kFileNotOpen too.
  if (mode != wanted) {
    RecordFailure(kFileNotOpen);
    return false;
  }
  return true;
}

// Once a write has failed, nothing more is passed on: the rest of the text that was being
// written is dropped, so the file holds exactly what the system took before the failure.
void WriteBuffer(TextChannel& channel) {
  const uint16_t count = static_cast<uint16_t>(channel.BufferPos);
  // The position goes back to 0 before the write is tried, so the buffer is empty afterwards even
  // when a failure is pending or the write fails. PutByte relies on this to store its next byte
  // within bounds.
  channel.BufferPos = 0;
  if (count > 0 && !FailurePending() &&
      Succeeded(Host.WriteFile(channel.Handle, channel.Buffer, count))) {
    channel.BytesPassed += count;
  }
}

// The buffer is passed on when a byte finds it full, not when it becomes full: with 128 bytes
// held, the 129th sends those 128 and lands at index 0. Text can therefore stay here until
// FlushChannel or CloseChannel.
void PutByte(TextChannel& channel, uint8_t c) {
  if (channel.BufferPos == channel.BufferSize) WriteBuffer(channel);
  channel.Buffer[channel.BufferPos++] = c;
}

// For a device this ends every WriteText with an empty buffer. A text of 200 characters reaches it
// as two host writes, 128 bytes from PutByte and 72 from here.
void FinishWrite(TextChannel& channel) {
  if (channel.PassOnEachWrite) WriteBuffer(channel);
}

// Passes on what a channel that shows UTF-8 holds, and what the buffer holds.
void PassOnAll(TextChannel& channel) {
  if (channel.ShowsUtf8 && !FailurePending()) Succeeded(ShowHeldForUtf8(channel.Handle));
  WriteBuffer(channel);
}

// A host call that opens the named file for reading and writing.
using RecordOpen = uint16_t (*)(const ShortString& name, FileHandle* handle);

// Opens the file through open, at its first record.
void OpenRecordFileBy(RecordFile& file, RecordOpen open) {
  if (FailurePending()) return;
  // The handle goes into a local first, so a failed open leaves the record file as it was.
  FileHandle handle = 0;
  if (!Succeeded(open(file.Name, &handle))) return;
  file.Handle = handle;
  file.Mode = kModeInOut;
  file.Position = 0;
}

}  // namespace

void BindChannel(TextChannel& channel, const ShortString& name) {
  BindReadingChannel(channel, name, channel.OwnBuffer, kChannelBufferSize);
}

// The fields of a TextChannel have no initial values, so a channel must be bound before any other
// call. Bind only a closed channel: the handle is overwritten here without being closed.
void BindReadingChannel(TextChannel& channel, const ShortString& name, uint8_t* buffer,
                        uint32_t size) {
  channel.Handle = 0;
  channel.Mode = kModeClosed;
  channel.Buffer = buffer;
  channel.BufferSize = size;
  channel.BufferPos = 0;
  channel.BufferEnd = 0;
  channel.PassOnEachWrite = false;
  channel.ShowsUtf8 = false;
  channel.ReadToSize = false;
  channel.SizeAtOpen = 0;
  channel.BytesLeft = 0;
  channel.VersionKnown = false;
  channel.BytesPassed = 0;
  channel.Name = name;
}

void OpenChannelForReading(TextChannel& channel) {
  if (FailurePending()) return;
  FileHandle handle = 0;
  if (!Succeeded(Host.OpenFile(channel.Name, FileAccess::kReadOnly, &handle))) return;
  channel.Handle = handle;
  channel.Mode = kModeInput;
  channel.BufferPos = 0;
  channel.BufferEnd = 0;
  // Where the size cannot be had, the file is read as it comes, as a device is.
  int32_t size = 0;
  // Whether this is a disk file decides how FillChannel works: up to a fixed byte count, or until
  // the host has nothing more to give.
  channel.ReadToSize = Host.IsDiskFile(handle, &size);
  channel.SizeAtOpen = channel.ReadToSize ? size : 0;
  channel.BytesLeft = channel.SizeAtOpen;
  // A version marked during an earlier opening says nothing about this one, so MarkChannelVersion
  // has to be called again after each open.
  channel.VersionKnown = false;
}

void MarkChannelVersion(TextChannel& channel) {
  if (FailurePending()) return;
  // The order matters: GetFileVersion fills Version before its Size is compared. A failure of that
  // call is not recorded; it only leaves VersionKnown false.
  channel.VersionKnown = channel.Mode == kModeInput && channel.ReadToSize &&
                         Host.GetFileVersion(channel.Handle, &channel.Version) == 0 &&
                         channel.Version.Size == channel.SizeAtOpen;
}

void RewindChannel(TextChannel& channel) {
  if (!ReadyFor(channel.Mode, kModeInput)) return;
  if (!Succeeded(Host.RewindFile(channel.Handle))) return;
  // The buffered bytes are given up only once the host has moved back, so after a failed rewind
  // reading can go on from where it was.
  channel.BufferPos = 0;
  channel.BufferEnd = 0;
  channel.BytesLeft = channel.SizeAtOpen;
}

void CreateChannel(TextChannel& channel) {
  if (FailurePending()) return;
  // An empty name skips CreateFile and keeps this handle.
  FileHandle handle = kStandardOutput;
  if (channel.Name.Length() > 0 && !Succeeded(Host.CreateFile(channel.Name, &handle))) return;
  channel.Handle = handle;
  channel.Mode = kModeOutput;
  channel.BufferPos = 0;
  channel.BufferEnd = 0;
  channel.BytesPassed = 0;
  // Standard output is asked about as well, so it is buffered or not according to what it leads to
  // in this run.
  channel.PassOnEachWrite = Host.IsDevice(handle);
  channel.ShowsUtf8 = Host.ShowsUtf8(handle);
}

void FillChannel(TextChannel& channel) {
  // Whatever happens below, nothing of the buffer is left to read unless this fill brings it.
  channel.BufferPos = 0;
  channel.BufferEnd = 0;
  if (!ReadyFor(channel.Mode, kModeInput)) return;
  // For a disk file of 300 bytes and a buffer of 128, full reads ask for 128, 128 and 44 bytes.
  // The next fill finds nothing left and returns with an empty buffer and no failure, which is the
  // end of the input.
  uint32_t ask = channel.BufferSize;
  if (channel.ReadToSize && static_cast<uint32_t>(channel.BytesLeft) < ask)
    ask = static_cast<uint32_t>(channel.BytesLeft);
  if (ask == 0) return;
  uint32_t got = 0;
  if (!Succeeded(Host.ReadFile(channel.Handle, channel.Buffer, ask, &got))) return;
  // A file on disk that ends before the size it had at the open has shrunk under the run.
  if (channel.ReadToSize && got == 0) {
    RecordFailure(kDiskReadError);
    return;
  }
  if (channel.ReadToSize) channel.BytesLeft -= static_cast<int32_t>(got);
  channel.BufferEnd = got;
}

void WriteText(TextChannel& channel, const ShortString& text) {
  if (!ReadyFor(channel.Mode, kModeOutput)) return;
  if (channel.ShowsUtf8) {
    // Characters of a ShortString count from 1, hence Data[1]. This path bypasses the channel's
    // buffer altogether.
    Succeeded(HoldForUtf8(channel.Handle, &text.Data[1], text.Length()));
    return;
  }
  for (int i = 1; i <= text.Length(); ++i) PutByte(channel, text[i]);
  FinishWrite(channel);
}

void EndLine(TextChannel& channel) {
  if (!ReadyFor(channel.Mode, kModeOutput)) return;
  if (channel.ShowsUtf8) {
    // The line end has to be held before the line is shown, and nothing is shown if holding it
    // failed.
    if (Succeeded(HoldForUtf8(channel.Handle, kLineEnd, sizeof kLineEnd))) {
      Succeeded(ShowHeldForUtf8(channel.Handle));
    }
    return;
  }
  PutByte(channel, kCarriageReturn);
  PutByte(channel, kLineFeed);
  FinishWrite(channel);
}

void WriteLinePiece(TextChannel& channel, const ShortString& text, bool goesOn) {
  if (!ReadyFor(channel.Mode, kModeOutput)) return;
  if (channel.ShowsUtf8) {
    Succeeded(HoldLinePieceForUtf8(channel.Handle, &text.Data[1], text.Length(), goesOn));
    return;
  }
  // Here goesOn has no effect: each piece is ended with its own CR LF.
  WriteText(channel, text);
  EndLine(channel);
}

void FlushChannel(TextChannel& channel) {
  if (!ReadyFor(channel.Mode, kModeOutput)) return;
  PassOnAll(channel);
}

void CloseChannel(TextChannel& channel) {
  if (FailurePending()) return;
  if (channel.Mode == kModeClosed) {
    RecordFailure(kFileNotOpen);
    return;
  }
  if (channel.Mode == kModeOutput) {
    PassOnAll(channel);
    // When the last text could not be passed on, the channel stays in kModeOutput with its handle
    // open.
    if (FailurePending()) return;
  }
  // The mode changes before the host is asked, so a close that fails is not tried again on the
  // same handle.
  channel.Mode = kModeClosed;
  // A standard handle is the process's, not the channel's: it stays open, and nothing is asked.
  if (!IsStandardHandle(channel.Handle)) Succeeded(Host.CloseFile(channel.Handle));
}

uint32_t ChannelStamp(TextChannel& channel) {
  if (FailurePending() || channel.Mode == kModeClosed) return 0;
  return Host.GetFileStamp(channel.Handle);
}

bool ChannelFileUnchanged(TextChannel& channel) {
  if (FailurePending() || channel.Mode != kModeInput) return false;
  if (!channel.ReadToSize) return true;
  if (!channel.VersionKnown) return false;
  FileVersion open;
  FileVersion named;
  // The open handle shows whether the file itself has changed. The name is looked up as well
  // because another file put in its place leaves the open one untouched. A failed lookup, as for a
  // missing name, answers false and records nothing.
  return Host.GetFileVersion(channel.Handle, &open) == 0 && SameVersion(open, channel.Version) &&
         Host.GetNamedFileVersion(channel.Name, &named) == 0 && SameVersion(named, channel.Version);
}

bool ChannelKeptVersion(TextChannel& channel, uint32_t appended) {
  if (FailurePending() || channel.Mode != kModeInput) return false;
  if (!channel.ReadToSize) return true;
  FileVersion open;
  if (!channel.VersionKnown || Host.GetFileVersion(channel.Handle, &open) != 0) return false;
  if (SameVersion(open, channel.Version)) return true;
  // The growth must match exactly: a file marked at 1000 bytes with 24 appended passes at 1024 and
  // at no other larger size. ChangedAt is left out, since appending changes it. The sum is made in
  // 64 bits so that it cannot wrap.
  return appended > 0 && open.Volume == channel.Version.Volume &&
         open.Number == channel.Version.Number &&
         open.Size == channel.Version.Size + int64_t{appended};
}

ShortString ShownFileName(const ShortString& name) {
  ShortString shown;
  Host.GetShownName(name, &shown);
  return shown;
}

void CheckReplaceable(const ShortString& name) {
  if (FailurePending()) return;
  Succeeded(Host.MayReplaceFile(name));
}

uint16_t GetTrueFileName(const ShortString& name, ShortString& trueName) {
  return Host.GetTrueName(name, &trueName);
}

uint16_t TestSameFile(const ShortString& a, const ShortString& b, bool& same) {
  return Host.NameSameFile(a, b, &same);
}

uint16_t GetNameVersion(const ShortString& name, FileVersion& version) {
  return Host.GetNamedFileVersion(name, &version);
}

// The record size must not be 0, because ReadRecords and RecordFileSize divide by it. As with
// channels, an open file must be closed before it is bound again.
void BindRecordFile(RecordFile& file, const ShortString& name, uint16_t recordSize) {
  file.Handle = 0;
  file.Mode = kModeClosed;
  file.RecordSize = recordSize;
  file.Position = 0;
  file.Name = name;
}

void OpenRecordFile(RecordFile& file) {
  // The lambda captures nothing, which is what lets it convert to the plain function pointer
  // RecordOpen.
  OpenRecordFileBy(file, [](const ShortString& name, FileHandle* handle) {
    return Host.OpenFile(name, FileAccess::kReadWrite, handle);
  });
}

void OpenBuildRecordFile(RecordFile& file) {
  OpenRecordFileBy(file, [](const ShortString& name, FileHandle* handle) {
    return Host.OpenBuildFile(name, handle);
  });
}

void WriteRecords(RecordFile& file, const uint8_t* records, uint16_t count) {
  if (!ReadyFor(file.Mode, kModeInOut)) return;
  const uint32_t bytes = uint32_t{count} * file.RecordSize;
  // WriteFile takes a 16-bit count. With records of 512 bytes, 127 of them make 65024 bytes and
  // are written; 128 make 65536 and are refused before anything reaches the host.
  if (bytes > 0xFFFF) {
    RecordFailure(kRangeCheckError);
    return;
  }
  if (Succeeded(Host.WriteFile(file.Handle, records, static_cast<uint16_t>(bytes)))) {
    // The position moves only after a successful write.
    file.Position += count;
  }
}

void CommitRecordFile(RecordFile& file) {
  if (!ReadyFor(file.Mode, kModeInOut)) return;
  Succeeded(Host.CommitFile(file.Handle));
}

void ReadRecords(RecordFile& file, uint8_t* buffer, uint16_t count, uint16_t& got) {
  got = 0;
  if (!ReadyFor(file.Mode, kModeInOut)) return;
  // Records arrive whole: a torn last record of a file of the wrong size is not counted.
  uint32_t bytes = 0;
  if (!Succeeded(Host.ReadFile(file.Handle, buffer, uint32_t{count} * file.RecordSize, &bytes))) {
    bytes = 0;
  }
  // The division rounds down: 100 bytes of 32-byte records count as 3. After a failed read bytes
  // is 0, so got is 0 and the position stays.
  got = static_cast<uint16_t>(bytes / file.RecordSize);
  file.Position += got;
}

// An empty file and a failure both answer 0, so a caller that must tell them apart checks for a
// pending failure.
int32_t RecordFileSize(RecordFile& file) {
  if (!ReadyFor(file.Mode, kModeInOut)) return 0;
  int32_t size = 0;
  if (!Succeeded(Host.GetFileSize(file.Handle, &size))) return 0;
  return size / file.RecordSize;
}

bool RecordFileAtEnd(RecordFile& file) {
  // The size is fetched first because that call may itself record a failure, which the next line
  // tests. A loop that reads until the end therefore stops on a failure too.
  const int32_t size = RecordFileSize(file);
  return FailurePending() || file.Position >= size;
}

void CloseRecordFile(RecordFile& file) {
  if (FailurePending()) return;
  if (file.Mode == kModeClosed) {
    RecordFailure(kFileNotOpen);
    return;
  }
  // There is no buffer to flush here, unlike in CloseChannel.
  file.Mode = kModeClosed;
  Succeeded(Host.CloseFile(file.Handle));
}

uint32_t RecordFileStamp(RecordFile& file) {
  if (FailurePending() || file.Mode == kModeClosed) return 0;
  return Host.GetFileStamp(file.Handle);
}

void InstallRecordFile(RecordFile& file, TextChannel& model, const ShortString& name) {
  if (!ReadyFor(file.Mode, kModeInOut)) return;
  // The model channel's mode is not checked here, so the caller must pass one that is open. The
  // record file takes the new name only if the installation succeeded.
  if (Succeeded(Host.InstallBuildFile(file.Handle, model.Handle, name))) file.Name = name;
}

void DiscardRecordFile(RecordFile& file) {
  if (!ReadyFor(file.Mode, kModeInOut)) return;
  // Handle and Mode stay as they are, so the file still has to be closed with CloseRecordFile.
  Succeeded(Host.DiscardBuildFile(file.Handle));
}

uint16_t GetRecordFileVersion(const RecordFile& file, FileVersion& version) {
  if (file.Mode == kModeClosed) return kFileNotOpen;
  return Host.GetFileVersion(file.Handle, &version);
}

// Stirring the generator, drawing an index entry and writing the entry it leads to.
#include "store/selection.h"

#include "platform/channel.h"
#include "platform/host.h"
#include "platform/random.h"
#include "platform/run_end.h"
#include "store/collection_files.h"
#include "store/index_file.h"
#include "store/line_reader.h"
#include "support/text_utils.h"
#include "support/utf8.h"

namespace {

constexpr uint16_t kPauseMilliseconds = 400;
constexpr uint8_t kHeaderWidth = 80;
constexpr uint16_t kIndexBlockSize = 32768;
// A valid index has at most 32,767 records of 2 bytes; the buffer holds all of it.
constexpr int32_t kIndexBufferSize = 65536;
constexpr int32_t kLargestIndexSize = 65535;
constexpr char kIndent[] = "  ";
// The most lines of an entry from data that is read as it comes: the largest line number.
constexpr int32_t kLongestEntryAsItComes = 32767;

// The whole index, module-level rather than on the run's small stack. Only the bytes that the
// last read put there are taken from it (IndexHeld), so it is never cleared.
uint8_t IndexBuffer[kIndexBufferSize];
int32_t IndexHeld = 0;

uint16_t DrawBelowHundredths() {
  TimeOfDay now;
  Host.GetTime(&now);
  return RandomBelow(now.Hundredths);
}

// Reads the byte view into buffer, block after block, each behind the one before, and never
// more than the buffer holds, however the file grows meanwhile; the count of bytes read.
int32_t ReadIndex(uint8_t* buffer) {
  int32_t held = 0;
  while (held < kIndexBufferSize) {
    const bool atEnd = RecordFileAtEnd(IndexFile);
    EndRunOnFailure();
    if (atEnd) break;
    const int32_t room = kIndexBufferSize - held;
    const uint16_t ask = room < kIndexBlockSize ? static_cast<uint16_t>(room) : kIndexBlockSize;
    uint16_t got = 0;
    ReadRecords(IndexFile, buffer + held, ask, got);
    EndRunOnFailure();
    if (got == 0) break;
    held += got;
  }
  return held;
}

// A byte of the index as read; 0 at a position that the file grew into after the read.
uint8_t IndexByte(int32_t offset) {
  return offset < IndexHeld ? IndexBuffer[offset] : uint8_t{0};
}

// The line number at an odd position drawn below the index's size: the offset of an index
// entry's high byte. The size is asked anew for every draw, as the file is open to others; an
// index of fewer than 2 bytes, from the start or by the time of a later draw, names line 0.
int16_t DrawChosenLine() {
  for (;;) {
    const int32_t size = RecordFileSize(IndexFile);
    EndRunOnFailure();
    EndRunUnlessInRange(size, 0, kLargestIndexSize);
    if (size < 2) return 0;
    const uint16_t position = RandomBelow(static_cast<uint16_t>(size));
    if (position % 2 == 1) {
      return static_cast<int16_t>(IndexByte(position - 1) | (IndexByte(position) << 8));
    }
  }
}

// Draws from QORL.IDX and reads DataFile from its first line up to and including the chosen
// empty line, which is left in LineBuffer; the chosen line number.
int16_t DrawAndSkip() {
  ResetChannel(DataFile);
  EndRunOnFailure();
  BindRecordFile(IndexFile, PathBesideProgram(kIndexFileName), 1);
  OpenRecordFile(IndexFile);
  EndRunOnFailure();
  IndexHeld = ReadIndex(IndexBuffer);
  const int16_t chosenLine = DrawChosenLine();
  // Closed as soon as it has served: Windows lets no other run put a new index in place of one
  // that is held open, and the entry may take long to write (a printer, a pipe read slowly).
  CloseRecordFile(IndexFile);
  EndRunOnFailure();
  for (int skipped = 1; skipped <= chosenLine; ++skipped) ReadLineRaw(DataFile, LineBuffer);
  // A read that failed in the skip ends the run here, before the line it ended is judged.
  EndRunOnFailure();
  return chosenLine;
}

void WriteLineOut(TextChannel& out, const ShortString& text) {
  WriteText(out, text);
  EndLine(out);
  EndRunOnFailure();
}

ShortString Blanks(uint8_t count) {
  ShortString blanks;
  blanks.Data[0] = count;
  for (int i = 1; i <= count; ++i) blanks[i] = ' ';
  return blanks;
}

// The header centred as it shows: by columns where the user's text is UTF-8 and the header is
// well-formed UTF-8 (a character may take several bytes, and two columns or none), else a
// character a column. Between its blanks a header of up to 255 bytes may fill more than a text
// holds, so the three are written one after the other.
void WriteHeaderLine(TextChannel& out, const ShortString& header) {
  if (!Host.LocaleIsUtf8() || !IsValidUtf8(&header.Data[1], header.Length())) {
    WriteLineOut(out, CenterText(header, kHeaderWidth));
    return;
  }
  const Margins margins =
      CenterMargins(DisplayColumns(&header.Data[1], header.Length()), kHeaderWidth);
  WriteText(out, Blanks(margins.Before));
  WriteText(out, header);
  WriteText(out, Blanks(margins.After));
  EndLine(out);
  EndRunOnFailure();
}

}  // namespace

void StirGenerator() {
  const uint16_t first = DrawBelowHundredths();
  const uint16_t second = DrawBelowHundredths();
  StoreSeed(static_cast<int16_t>(first), static_cast<int16_t>(second));
}

void StoreSeed(int16_t first, int16_t second) {
  if (first == 0 && second == 0) {
    // The old program kept this reading in a cell that nothing ever read. The reading stays
    // before the pause, as that program made it; its value is dropped.
    TimeOfDay now;
    Host.GetTime(&now);
    Host.Pause(kPauseMilliseconds);
  }
}

void ShowEntry(TextChannel& out, bool headerWanted, const ShortString& headerText) {
  // A record is the line number of an empty line. Text there, or the end of the data, shows the
  // index to be another collection's (a collection restored with an older stamp, say): it is
  // rebuilt and drawn from again, once, so that the entry is one of this collection's.
  if (DrawAndSkip() >= 1 && LineBuffer.Length() != 0) {
    ResetChannel(DataFile);
    EndRunOnFailure();
    RebuildIndex();
    DrawAndSkip();
  }

  if (headerWanted) {
    WriteLineOut(out, EmptyText());
    WriteHeaderLine(out, headerText);
    WriteLineOut(out, EmptyText());
  }
  // Data read as it comes (a device, a pipe) may never end: an entry from it ends after as many
  // lines as a line number counts. A file on disk ends where it did at the open.
  for (int32_t written = 1;; ++written) {
    WriteText(out, TextOf(kIndent));
    EndRunOnFailure();
    // A line of more than 255 characters comes in pieces, each written as a line of its own;
    // the channel learns which belong together.
    const bool goesOn = ReadLineRaw(DataFile, LineBuffer) == LineEnd::kCut;
    WriteLinePiece(out, LineBuffer, goesOn);
    EndRunOnFailure();
    if (LineBuffer.Length() == 0) return;
    const bool atEnd = EndOfData(DataFile);
    EndRunOnFailure();
    if (atEnd || (!DataFile.ReadToSize && written == kLongestEntryAsItComes)) return;
  }
}

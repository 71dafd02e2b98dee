// Stirring the generator, drawing an index entry and writing the entry it leads to.
#include "store/selection.h"

#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/run_end.h"
#include "store/collection_files.h"
#include "store/index_file.h"
#include "store/line_reader.h"
#include "support/characters.h"
#include "support/text_utils.h"
#include "support/utf8.h"

namespace {

constexpr uint16_t kPauseMilliseconds = 400;
constexpr uint8_t kHeaderWidth = 80;
constexpr uint16_t kIndexBlockSize = 32768;
constexpr uint16_t kIndexViewRecordSize = 1;
constexpr int32_t kLargestIndexSize = kUnusableIndexSize - 1;
constexpr char kIndent[] = "  ";
// The most lines of an entry from data that is read as it comes: the largest line number.
constexpr int32_t kLongestEntryAsItComes = kLastIndexedLine;

// A drawn index entry: the line number it holds, or, for an index without a record, none.
struct Draw {
  int16_t Line;
  bool FromEmptyIndex;
};

uint16_t DrawBelowHundredths() {
  return RandomBelow(ReadClock().Hundredths);
}

// Reads the byte view into index, block after block, each behind the one before, and never
// more than it holds, however the file grows meanwhile.
void ReadIndex(RecordFile& view, HeldIndex& index) {
  int32_t held = 0;
  while (held < kUnusableIndexSize) {
    const bool atEnd = RecordFileAtEnd(view);
    EndRunOnFailure();
    if (atEnd) break;
    const int32_t room = kUnusableIndexSize - held;
    const uint16_t ask = room < kIndexBlockSize ? static_cast<uint16_t>(room) : kIndexBlockSize;
    uint16_t got = 0;
    ReadRecords(view, index.Bytes + held, ask, got);
    EndRunOnFailure();
    if (got == 0) break;
    held += got;
  }
  index.Size = held;
}

// A byte of the index as held; 0 at a position that the file grew into after the read.
uint8_t IndexByte(const HeldIndex& index, int32_t offset) {
  return offset < index.Size ? index.Bytes[offset] : uint8_t{0};
}

// The line number of the record whose low byte is at offset.
int16_t RecordAt(const HeldIndex& index, int32_t offset) {
  return static_cast<int16_t>(IndexByte(index, offset) | (IndexByte(index, offset + 1) << 8));
}

// The size a draw is bounded by: the records built, or QORL.IDX's size asked anew for every
// draw, as the file is open to others.
int32_t DrawBound(RecordFile& view, const HeldIndex& index) {
  if (index.Built) return index.Size;
  const int32_t size = RecordFileSize(view);
  EndRunOnFailure();
  return size;
}

// The line number at an odd position drawn below the index's size: the offset of an index
// entry's high byte. An index of fewer than 2 bytes, from the start or by the time of a later
// draw, has no entry to draw.
Draw DrawChosenLine(RecordFile& view, const HeldIndex& index) {
  for (;;) {
    const int32_t size = DrawBound(view, index);
    EndRunUnlessInRange(size, 0, kLargestIndexSize);
    if (size < 2) return Draw{0, true};
    const uint16_t position = RandomBelow(static_cast<uint16_t>(size));
    if (position % 2 == 1) {
      return Draw{RecordAt(index, position - 1), false};
    }
  }
}

// True when the index read could have been built from a collection: every record is a line
// number above 0, each above the one before. Judged whole, whichever record a draw would take.
bool RecordsCouldBeBuilt(const HeldIndex& index) {
  int32_t previous = 0;
  for (int32_t at = 0; at + 1 < index.Size; at += 2) {
    const int16_t line = RecordAt(index, at);
    if (line <= previous) return false;
    previous = line;
  }
  return true;
}

// True when data has no empty line among the lines an index covers, as for a collection whose
// index has no record; data is then started over, the entry being its first lines.
bool HasNoIndexedEmptyLine(TextChannel& data) {
  bool found = false;
  for (int32_t read = 0; !found && read < kLastIndexedLine; ++read) {
    const bool atEnd = EndOfData(data);
    EndRunOnFailure();
    if (atEnd) break;
    ShortString line;
    ReadLineRaw(data, line);
    found = line.Length() == 0;
  }
  EndRunOnFailure();
  ResetChannel(data);
  EndRunOnFailure();
  return !found;
}

// Draws from the index (read through view unless this run built it) and reads data from its
// first line up to and including the chosen line; true when that leads to an entry of this
// collection. A record is the line number of an empty line: text there, or the end of the data,
// shows the index to be another collection's (a collection restored with an older stamp, say); so
// does a record of 0 or less, which no build makes, and an index without a record while an empty
// line stands within the lines it covers. This is decided before anything of the entry is written.
bool DrawAndSkip(TextChannel& data, RecordFile& view, HeldIndex& index) {
  ResetChannel(data);
  EndRunOnFailure();
  // What QORL.DAT is as its read begins: the entry is judged against it when it is written.
  MarkChannelVersion(data);
  if (!index.Built) {
    BindRecordFile(view, PathBesideProgram(kIndexFileName), kIndexViewRecordSize);
    OpenRecordFile(view);
    EndRunOnFailure();
    ReadIndex(view, index);
    EndRunUnlessInRange(index.Size, 0, kLargestIndexSize);
    if (!RecordsCouldBeBuilt(index)) {
      CloseRecordFile(view);
      EndRunOnFailure();
      return false;
    }
  }
  const Draw draw = DrawChosenLine(view, index);
  if (!index.Built) {
    // Closed as soon as it has served: Windows lets no other run put a new index in place of
    // one that is held open, and the entry may take long to write (a printer, a pipe read
    // slowly).
    CloseRecordFile(view);
    EndRunOnFailure();
  }
  if (draw.FromEmptyIndex) return HasNoIndexedEmptyLine(data);
  if (draw.Line < 1) return false;
  ShortString line;
  for (int skipped = 1; skipped <= draw.Line; ++skipped) ReadLineRaw(data, line);
  // A read that failed in the skip ends the run here, before the line it ended is judged.
  EndRunOnFailure();
  return line.Length() == 0;
}

void WriteLineOut(TextChannel& out, const ShortString& text) {
  WriteText(out, text);
  EndLine(out);
  EndRunOnFailure();
}

ShortString Blanks(uint8_t count) {
  ShortString blanks;
  blanks.Data[0] = count;
  for (int i = 1; i <= count; ++i) blanks[i] = kBlank;
  return blanks;
}

// The header centred as it shows: by columns where the user's text is UTF-8 and the header is
// well-formed UTF-8 (a character may take several bytes, and two columns or none), else a
// character a column. Between its blanks a header of up to 255 bytes may fill more than a text
// holds, so the three are written one after the other.
void WriteHeaderLine(TextChannel& out, const ShortString& header) {
  if (!UserTextIsUtf8() || !IsValidUtf8(&header.Data[1], header.Length())) {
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

// Pauses 400 ms when both draws are 0, after reading the clock.
void PauseIfBothZero(int16_t first, int16_t second) {
  if (first == 0 && second == 0) {
    // The clock is read once more before the pause, and the reading dropped: that reading is
    // one of the calls a run documents making of the host, and nothing here needs its value.
    const TimeOfDay ignoredReading = ReadClock();
    (void)ignoredReading;
    Pause(kPauseMilliseconds);
  }
}

// The entry's lines, each after the indent, up to and including the empty line that ends it.
void WriteEntryLines(TextChannel& data, TextChannel& out) {
  // Data read as it comes (a device, a pipe) may never end: an entry from it ends after as many
  // lines as a line number counts. A file on disk ends where it did at the open.
  for (int32_t written = 1;; ++written) {
    WriteText(out, TextOf(kIndent));
    EndRunOnFailure();
    // A line of more than 255 characters comes in pieces, each written as a line of its own;
    // the channel learns which belong together.
    ShortString line;
    const bool goesOn = ReadLineRaw(data, line) == LineEnd::kCut;
    WriteLinePiece(out, line, goesOn);
    EndRunOnFailure();
    if (line.Length() == 0) return;
    const bool atEnd = EndOfData(data);
    EndRunOnFailure();
    if (atEnd || (!data.ReadToSize && written == kLongestEntryAsItComes)) return;
  }
}

}  // namespace

void StirGenerator() {
  const uint16_t first = DrawBelowHundredths();
  const uint16_t second = DrawBelowHundredths();
  PauseIfBothZero(static_cast<int16_t>(first), static_cast<int16_t>(second));
}

void ShowEntry(TextChannel& data, RecordFile& view, HeldIndex& index, TextChannel& out,
               bool headerWanted, const ShortString& headerText) {
  // An index of another collection is rebuilt and drawn from again, once, so that the entry is
  // one of this collection's. The records a build leaves are the index of the very file data
  // reads: a draw from them that still leads nowhere means the file changed in place under the
  // run.
  if (!DrawAndSkip(data, view, index)) {
    RebuildIndex(data, index);
    if (!DrawAndSkip(data, view, index)) RecordFailure(kDiskReadError);
    EndRunOnFailure();
  }

  if (headerWanted) {
    WriteLineOut(out, EmptyText());
    WriteHeaderLine(out, headerText);
    WriteLineOut(out, EmptyText());
  }
  WriteEntryLines(data, out);
  // A collection rewritten in place while it was read may have given a cut or mixed entry: the
  // run says so rather than end as if all were well. One replaced under its name is no change,
  // and neither is the entry appended to the collection itself (standard output sent there):
  // the output is new, so all it passed on came after the read began.
  if (!ChannelKeptVersion(data, out.BytesPassed)) RecordFailure(kDiskReadError);
  EndRunOnFailure();
}

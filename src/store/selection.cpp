// Stirring the generator, drawing an index entry and writing the entry it leads to.
#include "store/selection.h"

#include <algorithm>

#include "driver/command_line.h"
#include "driver/end_run.h"
#include "driver/run.h"
#include "platform/channel.h"
#include "platform/host.h"
#include "platform/random.h"
#include "store/index_file.h"
#include "store/line_reader.h"
#include "support/text_utils.h"

namespace {

constexpr uint16_t kPauseMilliseconds = 400;
constexpr uint8_t kHeaderWidth = 80;
constexpr uint16_t kIndexBlockSize = 32768;
// A valid index has at most 32,767 records of 2 bytes; the buffer holds all of it.
constexpr int32_t kIndexBufferSize = 65536;
constexpr int32_t kLargestIndexSize = 65535;
constexpr char kIndent[] = "  ";

// The whole index, module-level rather than on the run's small stack.
uint8_t IndexBuffer[kIndexBufferSize];

uint16_t DrawBelowHundredths() {
  TimeOfDay now;
  Host.GetTime(&now);
  return RandomBelow(now.Hundredths);
}

// Reads the byte view into buffer, block after block, each behind the one before.
void ReadIndex(uint8_t* buffer) {
  int32_t held = 0;
  for (;;) {
    const bool atEnd = RecordFileAtEnd(IndexFile);
    EndRunOnFailure();
    if (atEnd || held == kIndexBufferSize) break;
    uint16_t got = 0;
    ReadRecords(IndexFile, buffer + held, kIndexBlockSize, got);
    EndRunOnFailure();
    if (got == 0) break;
    held += got;
  }
}

// An odd position drawn below the index's size: the offset of an index entry's high byte.
// The size is asked anew for every draw, as the file is open to others.
int32_t DrawIndexPosition() {
  int32_t position = 0;
  while (position % 2 == 0) {
    const int32_t size = RecordFileSize(IndexFile);
    EndRunOnFailure();
    EndRunUnlessInRange(size, 0, kLargestIndexSize);
    position = RandomBelow(static_cast<uint16_t>(size));
  }
  return position;
}

void WriteLineOut(const ShortString& text) {
  WriteText(OutChannel, text);
  EndLine(OutChannel);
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
    TimeOfDay now;
    Host.GetTime(&now);
    Host.Pause(kPauseMilliseconds);
  }
}

void ShowEntry() {
  ResetChannel(DataFile);
  EndRunOnFailure();
  BindRecordFile(IndexFile, PathBesideProgram(kIndexFileName), 1);
  OpenRecordFile(IndexFile);
  EndRunOnFailure();
  // Cleared, so that a position the file grew into after the read holds line 0, not what an
  // earlier index left there.
  std::fill(IndexBuffer, IndexBuffer + kIndexBufferSize, uint8_t{0});
  ReadIndex(IndexBuffer);

  // An index with no entry names line 0: the lines before the first empty line are written.
  int16_t chosenLine = 0;
  const int32_t size = RecordFileSize(IndexFile);
  EndRunOnFailure();
  if (size >= 2) {
    const int32_t position = DrawIndexPosition();
    chosenLine = static_cast<int16_t>(IndexBuffer[position - 1] | (IndexBuffer[position] << 8));
  }

  for (int skipped = 1; skipped <= chosenLine; ++skipped) ReadLineRaw(DataFile, LineBuffer);

  if (HeaderWanted) {
    WriteLineOut(EmptyText());
    WriteLineOut(CenterText(HeaderText, kHeaderWidth));
    WriteLineOut(EmptyText());
  }
  for (;;) {
    WriteText(OutChannel, TextOf(kIndent));
    EndRunOnFailure();
    ReadLineRaw(DataFile, LineBuffer);
    WriteLineOut(LineBuffer);
    if (LineBuffer.Length() == 0) return;
    const bool atEnd = EndOfData(DataFile);
    EndRunOnFailure();
    if (atEnd) return;
  }
}

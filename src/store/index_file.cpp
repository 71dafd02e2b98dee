// Keeping QORL.IDX in step with QORL.DAT.
#include "store/index_file.h"

#include "driver/end_run.h"
#include "driver/run.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/host.h"
#include "store/line_reader.h"

RecordFile IndexFile;

namespace {

constexpr uint16_t kIndexRecordSize = 2;
// Line numbers are 16-bit signed: the index covers the first 32,767 lines and no more.
constexpr int16_t kLastIndexedLine = 32767;
constexpr char kBuildingMessage[] = "Building Index File...";
constexpr char kRebuildingMessage[] = "Rebuilding Index File...";

// The message on its own line, then the cursor back to the start of the message's row, so that
// whatever is written next covers it.
void Announce(const char* message) {
  WriteConsoleLine(TextOf(message));
  EndRunOnFailure();
  const uint8_t column = Host.ConsoleWhereX();
  const uint8_t row = Host.ConsoleWhereY();
  Host.ConsoleGotoXY(column, static_cast<uint8_t>(row - 1));
}

// Compares date words, then time words, each unsigned.
bool StampIsLater(uint32_t candidate, uint32_t reference) {
  const uint16_t candidateDate = static_cast<uint16_t>(candidate >> 16);
  const uint16_t referenceDate = static_cast<uint16_t>(reference >> 16);
  if (candidateDate != referenceDate) return candidateDate > referenceDate;
  return static_cast<uint16_t>(candidate) > static_cast<uint16_t>(reference);
}

void CloseIgnoringFailure(RecordFile& file) {
  CloseRecordFile(file);
  FetchFailure();
}

// The automatic check inside the build: a failure removes the partial index first, so that no
// later run takes it as current.
void EndRunOnBuildFailure(const CheckSite& site = CheckSite::Here()) {
  if (!FailurePending()) return;
  const uint16_t failure = FetchFailure();
  if (IndexFile.Mode != kModeClosed) CloseIgnoringFailure(IndexFile);
  EraseRecordFile(IndexFile);
  FetchFailure();
  EndRunWithFailure(failure, site);
}

}  // namespace

void RefreshIndex() {
  BindRecordFile(IndexFile, PathBesideProgram(kIndexFileName), kIndexRecordSize);
  OpenRecordFile(IndexFile);
  if (FetchFailure() != 0) {
    Announce(kBuildingMessage);
    BuildIndex();
  } else {
    const uint32_t indexStamp = RecordFileStamp(IndexFile);
    const uint32_t dataStamp = ChannelStamp(DataFile);
    if (StampIsLater(dataStamp, indexStamp)) {
      Announce(kRebuildingMessage);
      BuildIndex();
    }
  }
  CloseIgnoringFailure(IndexFile);
}

void BuildIndex() {
  int16_t lineCounter = 0;
  CloseIgnoringFailure(IndexFile);
  BindRecordFile(IndexFile, PathBesideProgram(kIndexFileName), kIndexRecordSize);
  CreateRecordFile(IndexFile);
  EndRunOnFailure();
  while (lineCounter < kLastIndexedLine) {
    const bool atEnd = EndOfData(DataFile);
    EndRunOnBuildFailure();
    if (atEnd) break;
    ReadLineRaw(DataFile, LineBuffer);
    ++lineCounter;
    if (LineBuffer.Length() == 0) {
      const uint8_t record[kIndexRecordSize] = {static_cast<uint8_t>(lineCounter & 0xFF),
                                                static_cast<uint8_t>(lineCounter >> 8)};
      WriteRecord(IndexFile, record);
      EndRunOnBuildFailure();
    }
  }
  // A read that failed in the last line is still pending here.
  EndRunOnBuildFailure();
  CloseRecordFile(IndexFile);
  EndRunOnBuildFailure();
  ResetChannel(DataFile);
  EndRunOnFailure();
}

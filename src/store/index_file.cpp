// Keeping QORL.IDX in step with QORL.DAT. A new index is written whole into a new file beside the
// old one and put in its place by one rename, so that no run ever finds a part of an index.
#include "store/index_file.h"

#include "platform/console.h"
#include "platform/failure.h"
#include "platform/host.h"
#include "platform/run_end.h"
#include "store/collection_files.h"
#include "store/line_reader.h"

RecordFile IndexFile;

namespace {

constexpr uint16_t kIndexRecordSize = 2;
// Line numbers are 16-bit signed: the index covers the first 32,767 lines and no more.
constexpr int16_t kLastIndexedLine = 32767;
// The new index is built under the name of the one it replaces with this added. A file of that
// name found by a build is what a build broken off (a break, a kill, a power cut) left behind.
constexpr char kBuildSuffix[] = ".new";
constexpr char kBuildingMessage[] = "Building Index File...";
constexpr char kRebuildingMessage[] = "Rebuilding Index File...";

// The whole index, which goes to the system in one write: a record for each of at most 32,767
// lines, 65,534 bytes.
uint8_t IndexRecords[kLastIndexedLine * kIndexRecordSize];

// The message stays on the screen while the index is built and is cleared away after it, so that
// whatever is written next (the entry, or the shell's prompt) starts on an empty row where it
// stood.
void AnnounceAndBuild(const char* message) {
  const ConsoleNotice notice = WriteConsoleNotice(TextOf(message));
  EndRunOnFailure();
  BuildIndex();
  ClearConsoleNotice(notice);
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

// The automatic check inside the build: a failure removes the new file first, so that nothing of
// a partial index is left.
void EndRunOnBuildFailure(const CheckSite& site = CheckSite::Here()) {
  if (!FailurePending()) return;
  const uint16_t failure = FetchFailure();
  if (IndexFile.Mode != kModeClosed) CloseIgnoringFailure(IndexFile);
  EraseRecordFile(IndexFile);
  FetchFailure();
  EndRunWithFailure(failure, site);
}

// The name the new index takes: an existing index keeps the case of its name, and one that is a
// symbolic link is replaced where the link leads, so the link stays; a new one is qorl.idx.
ShortString IndexTrueName() {
  ShortString name;
  const uint16_t code = Host.GetTrueName(PathBesideProgram(kIndexFileName), &name);
  if (code != 0) RecordFailure(code);
  EndRunOnFailure();
  return name;
}

}  // namespace

void RefreshIndex() {
  BindRecordFile(IndexFile, PathBesideProgram(kIndexFileName), kIndexRecordSize);
  OpenRecordFile(IndexFile);
  if (FetchFailure() != 0) {
    AnnounceAndBuild(kBuildingMessage);
  } else {
    const uint32_t indexStamp = RecordFileStamp(IndexFile);
    const uint32_t dataStamp = ChannelStamp(DataFile);
    if (StampIsLater(dataStamp, indexStamp)) RebuildIndex();
  }
  CloseIgnoringFailure(IndexFile);
}

void RebuildIndex() {
  AnnounceAndBuild(kRebuildingMessage);
}

void BuildIndex() {
  CloseIgnoringFailure(IndexFile);
  // QORL.DAT's lock is held until the index is in place: two runs never build at once, so the
  // new file's name is this run's alone while it builds.
  LockChannel(DataFile);
  EndRunOnFailure();
  const ShortString indexName = IndexTrueName();
  EndRunUnlessInRange(indexName.Length(), 0, kShortStringMax - (sizeof kBuildSuffix - 1));
  BindRecordFile(IndexFile, Concat(indexName, TextOf(kBuildSuffix)), kIndexRecordSize);
  EraseRecordFile(IndexFile);
  FetchFailure();
  CreateNewRecordFile(IndexFile);
  EndRunOnFailure();

  int16_t lineCounter = 0;
  uint16_t held = 0;
  while (lineCounter < kLastIndexedLine) {
    const bool atEnd = EndOfData(DataFile);
    EndRunOnBuildFailure();
    if (atEnd) break;
    ReadLineRaw(DataFile, LineBuffer);
    ++lineCounter;
    if (LineBuffer.Length() == 0) {
      IndexRecords[kIndexRecordSize * held] = static_cast<uint8_t>(lineCounter & 0xFF);
      IndexRecords[kIndexRecordSize * held + 1] = static_cast<uint8_t>(lineCounter >> 8);
      ++held;
    }
  }
  // A read that failed in the last line is still pending here.
  EndRunOnBuildFailure();
  if (held > 0) {
    WriteRecords(IndexFile, IndexRecords, held);
    EndRunOnBuildFailure();
  }
  // On the disk before it takes the index's place, so that a power cut leaves the old index or
  // the whole new one.
  CommitRecordFile(IndexFile);
  EndRunOnBuildFailure();
  CloseRecordFile(IndexFile);
  EndRunOnBuildFailure();
  RenameRecordFile(IndexFile, indexName);
  EndRunOnBuildFailure();

  // The close in the reset gives the lock back whether or not this does.
  UnlockChannel(DataFile);
  FetchFailure();
  ResetChannel(DataFile);
  EndRunOnFailure();
}

// Keeping QORL.IDX in step with QORL.DAT. A new index is written whole into a build file beside
// the old one, which this run holds alone while it writes it, and put in its place by one rename,
// so that no run ever finds a part of an index, and only when QORL.DAT is still the file it was
// built from.
#include "store/index_file.h"

#include "platform/console.h"
#include "platform/failure.h"
#include "platform/run_end.h"
#include "store/collection_files.h"
#include "store/line_reader.h"

namespace {

constexpr uint16_t kIndexRecordSize = 2;
constexpr char kBuildingMessage[] = "Building Index File...";
constexpr char kRebuildingMessage[] = "Rebuilding Index File...";
// Said before the report when the build file's name is taken: by another run building now, or
// by a file this run may not check or remove. The name lets whoever sees it clear the way.
constexpr char kBuildFileInTheWay[] = "Held by another run, or not ours to remove:";

// QORL.IDX as the upkeep reads it, a record of 2 bytes at a time (the selection has a view of
// its own).
RecordFile IndexFile;
// The build file, open while a build writes it.
RecordFile BuildFile;

// Compares date words, then time words, each unsigned.
bool StampIsLater(uint32_t candidate, uint32_t reference) {
  const uint16_t candidateDate = static_cast<uint16_t>(candidate >> 16);
  const uint16_t referenceDate = static_cast<uint16_t>(reference >> 16);
  if (candidateDate != referenceDate) return candidateDate > referenceDate;
  return static_cast<uint16_t>(candidate) > static_cast<uint16_t>(reference);
}

// Closes the index's view when it is open. A failure of that close is dropped: the view was only
// read, and the run goes on without it. One that was pending before it is kept.
void CloseIndexIfOpen() {
  if (IndexFile.Mode == kModeClosed || FailurePending()) return;
  const uint16_t ignoredCloseFailure = TestInPlace([] { CloseRecordFile(IndexFile); });
  (void)ignoredCloseFailure;
}

// The automatic check inside the build: a failure removes the build file first, so that
// nothing of a partial index is left.
void EndRunOnBuildFailure(const CheckSite& site = CheckSite::Here()) {
  if (!FailurePending()) return;
  const uint16_t failure = FetchFailure();
  if (BuildFile.Mode != kModeClosed) {
    // The run ends with the build's failure; one of the clean-up after it changes nothing.
    const uint16_t ignoredCleanupFailure = TestInPlace([] {
      DiscardRecordFile(BuildFile);
      CloseRecordFile(BuildFile);
    });
    (void)ignoredCleanupFailure;
  }
  EndRunWithFailure(failure, site);
}

// After the open of the build file: a refusal names the file on the Console before the report.
void SayWhyBuildFileRefused(const CheckSite& site = CheckSite::Here()) {
  if (!FailurePending()) return;
  uint16_t failure = FetchFailure();
  // A name taken is a file this run may not use: access denied, as the report says.
  if (failure == kFileExists) {
    // The name on a line of its own, so that a deep one is shown whole. The Console's own
    // failure is not the one this run ends with, and the report follows either way.
    const uint16_t ignoredConsoleFailure = TestInPlace([] {
      WriteConsoleLine(TextOf(kBuildFileInTheWay));
      WriteConsoleLine(ShownFileName(BuildFile.Name));
    });
    (void)ignoredConsoleFailure;
    failure = kAccessDenied;
  }
  EndRunWithFailure(failure, site);
}

// The name the new index takes: an existing index keeps the case of its name, and one that is a
// symbolic link is replaced where the link leads, so the link stays; a new one is qorl.idx.
ShortString IndexTrueName() {
  ShortString name;
  const uint16_t code = GetTrueFileName(PathBesideProgram(kIndexFileName), name);
  if (code != 0) RecordFailure(code);
  EndRunOnFailure();
  return name;
}

// What RefreshIndex found under QORL.IDX's name, to tell afterwards whether another run has put
// a new index there since.
struct IndexSighting {
  bool Found;
  FileVersion Version;
};

// IndexFile as it is open now; nothing found when it is closed.
IndexSighting SightIndex() {
  IndexSighting seen{};
  seen.Found = GetRecordFileVersion(IndexFile, seen.Version) == 0;
  return seen;
}

// True when another file than the one seen is under QORL.IDX's name now.
bool IndexReplacedSince(const IndexSighting& seen) {
  FileVersion now;
  if (GetNameVersion(PathBesideProgram(kIndexFileName), now) != 0) return false;
  return !seen.Found || now.Volume != seen.Version.Volume || now.Number != seen.Version.Number;
}

// True when QORL.IDX is current for the file data has open, which is still the collection:
// another run built it while this one waited for the build file. Opened as RefreshIndex opens
// it, so that an index this run may not use counts as not current here either.
bool IndexNowCurrent(TextChannel& data, const IndexSighting& seen) {
  if (!IndexReplacedSince(seen)) return false;
  MarkChannelVersion(data);
  if (!ChannelFileUnchanged(data)) return false;
  BindRecordFile(IndexFile, PathBesideProgram(kIndexFileName), kIndexRecordSize);
  if (TestInPlace([] { OpenRecordFile(IndexFile); }) != 0) return false;
  const bool current = !StampIsLater(ChannelStamp(data), RecordFileStamp(IndexFile));
  CloseIndexIfOpen();
  return current;
}

// The records of one pass over data, from its first line, into index.
void GatherRecords(TextChannel& data, HeldIndex& index) {
  ResetChannel(data);
  EndRunOnBuildFailure();
  // What QORL.DAT is as the pass starts: the new index goes in only if it is still that.
  MarkChannelVersion(data);
  ShortString line;
  int16_t lineCounter = 0;
  int32_t size = 0;
  while (lineCounter < kLastIndexedLine) {
    const bool atEnd = EndOfData(data);
    EndRunOnBuildFailure();
    if (atEnd) break;
    ReadLineRaw(data, line);
    ++lineCounter;
    if (line.Length() == 0) {
      index.Bytes[size] = static_cast<uint8_t>(lineCounter & 0xFF);
      index.Bytes[size + 1] = static_cast<uint8_t>(lineCounter >> 8);
      size += kIndexRecordSize;
    }
  }
  // A read that failed in the last line is still pending here.
  EndRunOnBuildFailure();
  index.Size = size;
  index.Built = true;
}

// Takes the build file beside the index, for this run alone until it is closed, and gives the
// name the new index is to take.
ShortString TakeBuildFile() {
  CloseIndexIfOpen();
  const ShortString indexName = IndexTrueName();
  EndRunUnlessInRange(indexName.Length(), 0, kShortStringMax - (sizeof kBuildFileSuffix - 1));
  // A run that may not put an index in place leaves no build file behind.
  CheckReplaceable(indexName);
  EndRunOnFailure();
  BindRecordFile(BuildFile, Concat(indexName, TextOf(kBuildFileSuffix)), kIndexRecordSize);
  // Held from here until it is closed: two runs never build at once, whatever version of
  // QORL.DAT each has open.
  OpenBuildRecordFile(BuildFile);
  SayWhyBuildFileRefused();
  return indexName;
}

// Gives the build file back unused, and data to its first byte.
void DropBuildFile(TextChannel& data) {
  DiscardRecordFile(BuildFile);
  CloseRecordFile(BuildFile);
  EndRunOnFailure();
  ResetChannel(data);
  EndRunOnFailure();
}

// Writes the index of data into the build file held, and puts it in place of indexName while
// data's file is still QORL.DAT as the pass found it; then data goes back to its first byte.
void WriteIndex(TextChannel& data, HeldIndex& index, const ShortString& indexName) {
  GatherRecords(data, index);
  if (index.Size > 0) {
    WriteRecords(BuildFile, index.Bytes, static_cast<uint16_t>(index.Size / kIndexRecordSize));
    EndRunOnBuildFailure();
  }
  // On the disk before it takes the index's place, so that a power cut leaves the old index or
  // the whole new one.
  CommitRecordFile(BuildFile);
  EndRunOnBuildFailure();
  if (ChannelFileUnchanged(data)) {
    InstallRecordFile(BuildFile, data, indexName);
  } else {
    DiscardRecordFile(BuildFile);
  }
  EndRunOnBuildFailure();
  CloseRecordFile(BuildFile);
  EndRunOnFailure();

  ResetChannel(data);
  EndRunOnFailure();
}

// Writes QORL.IDX anew from one pass over data into index (whose records are then this run's to
// draw from, Built set), in the steps told beside RefreshIndex, and leaves data at its first byte.
void BuildIndex(TextChannel& data, HeldIndex& index) {
  const ShortString indexName = TakeBuildFile();
  WriteIndex(data, index, indexName);
}

// BuildIndex, unless another run has put a current index in place since seen (while this one
// waited for the build file): then nothing is built, and index is left as it was.
void BuildIndexUnlessReplaced(TextChannel& data, HeldIndex& index, const IndexSighting& seen) {
  const ShortString indexName = TakeBuildFile();
  if (IndexNowCurrent(data, seen)) {
    DropBuildFile(data);
    return;
  }
  WriteIndex(data, index, indexName);
}

// Runs build under its notice: the message stays on the screen while the index is built (or
// found built by another run) and is cleared away after, so that whatever is written next (the
// entry, or the shell's prompt) starts on an empty row where it stood.
template <typename Build>
void BuildAnnounced(const char* message, Build build) {
  const ConsoleNotice notice = WriteConsoleNotice(TextOf(message));
  EndRunOnFailure();
  build();
  ClearConsoleNotice(notice);
}

}  // namespace

void RefreshIndex(TextChannel& data, HeldIndex& index) {
  index.Built = false;
  index.Size = 0;
  BindRecordFile(IndexFile, PathBesideProgram(kIndexFileName), kIndexRecordSize);
  if (TestInPlace([] { OpenRecordFile(IndexFile); }) != 0) {
    const IndexSighting none{};
    BuildAnnounced(kBuildingMessage, [&] { BuildIndexUnlessReplaced(data, index, none); });
  } else {
    const uint32_t indexStamp = RecordFileStamp(IndexFile);
    const uint32_t dataStamp = ChannelStamp(data);
    if (StampIsLater(dataStamp, indexStamp)) {
      const IndexSighting seen = SightIndex();
      BuildAnnounced(kRebuildingMessage, [&] { BuildIndexUnlessReplaced(data, index, seen); });
    }
  }
  CloseIndexIfOpen();
}

void RebuildIndex(TextChannel& data, HeldIndex& index) {
  BuildAnnounced(kRebuildingMessage, [&] { BuildIndex(data, index); });
}

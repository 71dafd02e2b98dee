// Keeping QORL.IDX in step with QORL.DAT. A new index is written whole into a build file beside
// the old one, which this run holds alone while it writes it, and put in its place by one rename,
// so that no run ever finds a part of an index, and only when QORL.DAT is still the file it was
// built from.
#include "store/index_file.h"

#include "host/host.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/run_end.h"
#include "store/collection_files.h"
#include "store/line_reader.h"

RecordFile IndexFile;

namespace {

constexpr uint16_t kIndexRecordSize = 2;
constexpr char kBuildingMessage[] = "Building Index File...";
constexpr char kRebuildingMessage[] = "Rebuilding Index File...";
// Said before the report when the build file's name is taken: by another run building now, or
// by a file this run may not check or remove. The name lets whoever sees it clear the way.
constexpr char kBuildFileInTheWay[] = "Held by another run, or not ours to remove:";

// The build file, open while a build writes it.
RecordFile BuildFile;

// Compares date words, then time words, each unsigned.
bool StampIsLater(uint32_t candidate, uint32_t reference) {
  const uint16_t candidateDate = static_cast<uint16_t>(candidate >> 16);
  const uint16_t referenceDate = static_cast<uint16_t>(reference >> 16);
  if (candidateDate != referenceDate) return candidateDate > referenceDate;
  return static_cast<uint16_t>(candidate) > static_cast<uint16_t>(reference);
}

// Closes the index's view when it is open, tested in place: a failure of that close is
// dropped, one that was pending before it is kept.
void CloseIndexIfOpen() {
  if (IndexFile.Mode == kModeClosed || FailurePending()) return;
  CloseRecordFile(IndexFile);
  const uint16_t ignoredCloseFailure = FetchFailure();
  (void)ignoredCloseFailure;
}

// The automatic check inside the build: a failure removes the build file first, so that
// nothing of a partial index is left.
void EndRunOnBuildFailure(const CheckSite& site = CheckSite::Here()) {
  if (!FailurePending()) return;
  const uint16_t failure = FetchFailure();
  if (BuildFile.Mode != kModeClosed) {
    DiscardRecordFile(BuildFile);
    CloseRecordFile(BuildFile);
    const uint16_t ignoredCleanupFailure = FetchFailure();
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
    // The name on a line of its own, so that a deep one is shown whole.
    WriteConsoleLine(TextOf(kBuildFileInTheWay));
    WriteConsoleLine(ShownFileName(BuildFile.Name));
    // The Console's own failure is not the one this run ends with.
    const uint16_t ignoredConsoleFailure = FetchFailure();
    (void)ignoredConsoleFailure;
    failure = kAccessDenied;
  }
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

// What RefreshIndex found under QORL.IDX's name, to tell afterwards whether another run has put
// a new index there since.
struct IndexSighting {
  bool Found;
  FileVersion Version;
};

IndexSighting SightIndex() {
  IndexSighting seen{};
  seen.Found =
      IndexFile.Mode != kModeClosed && Host.GetFileVersion(IndexFile.Handle, &seen.Version) == 0;
  return seen;
}

// True when another file than the one seen is under QORL.IDX's name now.
bool IndexReplacedSince(const IndexSighting& seen) {
  FileVersion now;
  if (Host.GetNamedFileVersion(PathBesideProgram(kIndexFileName), &now) != 0) return false;
  return !seen.Found || now.Volume != seen.Version.Volume || now.Number != seen.Version.Number;
}

// True when QORL.IDX is current for the file DataFile has open, which is still the collection:
// another run built it while this one waited for the build file. Opened as RefreshIndex opens
// it, so that an index this run may not use counts as not current here either.
bool IndexNowCurrent(const IndexSighting& seen) {
  if (!IndexReplacedSince(seen)) return false;
  MarkChannelVersion(DataFile);
  if (!ChannelFileUnchanged(DataFile)) return false;
  BindRecordFile(IndexFile, PathBesideProgram(kIndexFileName), kIndexRecordSize);
  OpenRecordFile(IndexFile);
  if (FetchFailure() != 0) return false;
  const bool current = !StampIsLater(ChannelStamp(DataFile), RecordFileStamp(IndexFile));
  CloseIndexIfOpen();
  return current;
}

// The records of one pass over DataFile, from its first line, into index.
void GatherRecords(HeldIndex& index) {
  ResetChannel(DataFile);
  EndRunOnBuildFailure();
  // What QORL.DAT is as the pass starts: the new index goes in only if it is still that.
  MarkChannelVersion(DataFile);
  ShortString line;
  int16_t lineCounter = 0;
  int32_t size = 0;
  while (lineCounter < kLastIndexedLine) {
    const bool atEnd = EndOfData(DataFile);
    EndRunOnBuildFailure();
    if (atEnd) break;
    ReadLineRaw(DataFile, line);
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

// BuildIndex, but when seen is given and another run has put a current index in place since it
// was seen (while this one waited for the build file), nothing is built: false, index left as it
// was.
bool BuildIndexUnlessReplaced(HeldIndex& index, const IndexSighting* seen) {
  CloseIndexIfOpen();
  const ShortString indexName = IndexTrueName();
  EndRunUnlessInRange(indexName.Length(), 0, kShortStringMax - (sizeof kBuildFileSuffix - 1));
  // A run that may not put an index in place leaves no build file behind.
  CheckReplaceable(indexName);
  EndRunOnFailure();
  BindRecordFile(BuildFile, Concat(indexName, TextOf(kBuildFileSuffix)), kIndexRecordSize);
  // Held from here until the close below: two runs never build at once, whatever version of
  // QORL.DAT each has open.
  OpenBuildRecordFile(BuildFile);
  SayWhyBuildFileRefused();
  if (seen != nullptr && IndexNowCurrent(*seen)) {
    DiscardRecordFile(BuildFile);
    CloseRecordFile(BuildFile);
    EndRunOnFailure();
    ResetChannel(DataFile);
    EndRunOnFailure();
    return false;
  }

  GatherRecords(index);
  if (index.Size > 0) {
    WriteRecords(BuildFile, index.Bytes, static_cast<uint16_t>(index.Size / kIndexRecordSize));
    EndRunOnBuildFailure();
  }
  // On the disk before it takes the index's place, so that a power cut leaves the old index or
  // the whole new one.
  CommitRecordFile(BuildFile);
  EndRunOnBuildFailure();
  if (ChannelFileUnchanged(DataFile)) {
    InstallRecordFile(BuildFile, DataFile, indexName);
  } else {
    DiscardRecordFile(BuildFile);
  }
  EndRunOnBuildFailure();
  CloseRecordFile(BuildFile);
  EndRunOnFailure();

  ResetChannel(DataFile);
  EndRunOnFailure();
  return true;
}

// The message stays on the screen while the index is built (or found built by another run) and
// is cleared away after it, so that whatever is written next (the entry, or the shell's prompt)
// starts on an empty row where it stood.
void AnnounceAndBuild(const char* message, HeldIndex& index, const IndexSighting* seen) {
  const ConsoleNotice notice = WriteConsoleNotice(TextOf(message));
  EndRunOnFailure();
  BuildIndexUnlessReplaced(index, seen);
  ClearConsoleNotice(notice);
}

}  // namespace

void RefreshIndex(HeldIndex& index) {
  index.Built = false;
  index.Size = 0;
  BindRecordFile(IndexFile, PathBesideProgram(kIndexFileName), kIndexRecordSize);
  OpenRecordFile(IndexFile);
  if (FetchFailure() != 0) {
    const IndexSighting none{};
    AnnounceAndBuild(kBuildingMessage, index, &none);
  } else {
    const uint32_t indexStamp = RecordFileStamp(IndexFile);
    const uint32_t dataStamp = ChannelStamp(DataFile);
    if (StampIsLater(dataStamp, indexStamp)) {
      const IndexSighting seen = SightIndex();
      AnnounceAndBuild(kRebuildingMessage, index, &seen);
    }
  }
  CloseIndexIfOpen();
}

void RebuildIndex(HeldIndex& index) {
  AnnounceAndBuild(kRebuildingMessage, index, nullptr);
}

void BuildIndex(HeldIndex& index) {
  BuildIndexUnlessReplaced(index, nullptr);
}

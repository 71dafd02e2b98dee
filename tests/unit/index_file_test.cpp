// Index upkeep on the in-memory host: the bytes of QORL.IDX for a table of collections, when it
// is built, rebuilt or left alone, the announcement and the cursor, how a new index takes the old
// one's place (a new file beside it, under QORL.DAT's lock, committed, then one rename), the
// state QORL.DAT's channel is left in, the 32,767-line limit and the failures of a build.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "memory_host.h"
#include "messages.h"
#include "named_case.h"
#include "platform/channel.h"
#include "platform/failure.h"
#include "store/index_file.h"
#include "store/line_reader.h"
#include "store_checks.h"
#include "text_bytes.h"

namespace {

using testsupport::PrintTo;

using memhost::Call;
using storecheck::Filler;
using storecheck::FillerLines;
using storecheck::kDataPath;
using storecheck::kIndexPath;
using storecheck::PackedStamp;
using storecheck::Record;
using storecheck::Records;
using storecheck::SameBytes;

const std::string kBuilding = messages::kBuilding;
const std::string kRebuilding = messages::kRebuilding;
const std::string kUpperIndexPath = "C:\\QORL\\QORL.IDX";

// The stamp the memory host gives whatever it creates or writes during a test: later than every
// data file below unless a test says otherwise.
const uint32_t kNow = PackedStamp(2024, 5, 17, 9, 30, 0);
const uint32_t kDataStamp = PackedStamp(2024, 5, 1, 8, 0, 0);

// QORL.DAT's channel, and the index each refresh or build hands on.
TextChannel Data;
HeldIndex Held;

// Every system write but those to standard output: the handle and the bytes.
struct WriteCall {
  FileHandle Handle;
  std::string Bytes;
  bool BuildFileHeld;  // this run held a build file
};
std::vector<WriteCall> Writes;
// Every build file opened, and how each install found things.
std::vector<std::string> Created;
struct InstallCall {
  std::string From;
  std::string To;
  bool Committed;   // the build file had been committed since its last write
  int OpenHandles;  // handles open at the time: QORL.DAT and the build file, the old index closed
};
std::vector<InstallCall> Installs;
int Creates = 0;  // files created or emptied by CreateFile: a build never empties one
// What a test does to the collection while a build waits for its build file, or reads.
std::function<void()> WhileWaiting;
std::function<void()> AfterFirstRead;
HostCalls Passed;

bool AnyBuildFileHeld() {
  for (const std::string& name : Created) {
    if (memhost::IsBuildFileHeld(name)) return true;
  }
  return false;
}

uint16_t RecordingWrite(FileHandle handle, const uint8_t* data, uint16_t count) {
  if (handle != kStandardOutput) {
    Writes.push_back(WriteCall{handle, std::string(reinterpret_cast<const char*>(data), count),
                               AnyBuildFileHeld()});
  }
  return Passed.WriteFile(handle, data, count);
}

uint16_t CountingCreate(const ShortString& name, FileHandle* handle) {
  ++Creates;
  return Passed.CreateFile(name, handle);
}

uint16_t RecordingOpenBuild(const ShortString& name, FileHandle* handle) {
  Created.push_back(unit::Str(name));
  if (WhileWaiting) WhileWaiting();
  return Passed.OpenBuildFile(name, handle);
}

uint16_t HookedRead(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got) {
  const uint16_t code = Passed.ReadFile(handle, buffer, count, got);
  if (AfterFirstRead) {
    AfterFirstRead();
    AfterFirstRead = nullptr;
  }
  return code;
}

uint16_t RecordingInstall(FileHandle handle, FileHandle model, const ShortString& target) {
  const memhost::File* file = memhost::FindFile(Created.empty() ? "" : Created.back());
  Installs.push_back(InstallCall{Created.empty() ? "" : Created.back(), unit::Str(target),
                                 file != nullptr && file->Committed, memhost::OpenHandles()});
  return Passed.InstallBuildFile(handle, model, target);
}

class IndexUpkeep : public ::testing::Test {
 protected:
  void SetUp() override {
    memhost::Install();
    memhost::SetCurrentStamp(kNow);
    Writes.clear();
    Created.clear();
    Installs.clear();
    Creates = 0;
    WhileWaiting = nullptr;
    AfterFirstRead = nullptr;
    Held = HeldIndex{};
    Passed = Host;
    Host.WriteFile = RecordingWrite;
    Host.CreateFile = CountingCreate;
    Host.OpenBuildFile = RecordingOpenBuild;
    Host.InstallBuildFile = RecordingInstall;
    Host.ReadFile = HookedRead;
  }
  void TearDown() override { memhost::Restore(); }

  static void PutData(const std::string& bytes, uint32_t stamp = kDataStamp) {
    memhost::PutFile("C:\\QORL\\QORL.DAT", bytes, stamp);
  }
  static void PutIndex(const std::string& bytes, uint32_t stamp) {
    memhost::PutFile(kUpperIndexPath, bytes, stamp);
  }

  // QORL.DAT's channel as the driver leaves it before the index is looked at.
  static void OpenData() {
    BindDataFile(Data, TextOf(kDataPath.c_str()));
    OpenChannelForReading(Data);
    ASSERT_FALSE(FailurePending());
  }

  // RefreshIndex on the data channel as it stands: -1 when it returned, else the status the run
  // ended with.
  static int RunRefresh() {
    return storecheck::StatusOf([] { RefreshIndex(Data, Held); });
  }

  static int Refresh() {
    OpenData();
    return RunRefresh();
  }

  static std::string Index() { return memhost::FileBytes(kIndexPath); }

  // The files there are, in byte order.
  static std::vector<std::string> Files() { return memhost::FileNames(); }

  // Whichever way RefreshIndex went: the data channel back at its first byte with an empty
  // buffer, the index closed, the build file given back, nothing left pending.
  static void ExpectLeftReady(const std::string& firstLine) {
    EXPECT_EQ(Data.Mode, kModeInput);
    EXPECT_EQ(Data.BufferPos, 0);
    EXPECT_EQ(Data.BufferEnd, 0);
    EXPECT_EQ(memhost::HandlesOn(kIndexPath), 0) << "the index closed";
    EXPECT_FALSE(FailurePending());
    EXPECT_FALSE(AnyBuildFileHeld());
    EXPECT_EQ(memhost::OpenHandles(), 1) << "only QORL.DAT stays open";
    ShortString line;
    ReadLineRaw(Data, line);
    EXPECT_EQ(storecheck::Printable(unit::Str(line)), storecheck::Printable(firstLine))
        << "the next line read is line 1";
  }

  // The index was written into the build file beside it, named after it, held by this run
  // alone, in one write of whole records, committed, then put in its place by one rename;
  // nothing else was created or emptied, nothing of the build file is left, and the records
  // were handed on.
  static void ExpectPutInPlaceWhole(const std::string& index, const std::string& indexName) {
    const std::string building = indexName + ".new";
    EXPECT_EQ(Created, std::vector<std::string>{building});
    EXPECT_EQ(Creates, 0);
    EXPECT_EQ(Writes.size(), index.empty() ? 0u : 1u) << "the whole index in one write";
    std::string written;
    for (const WriteCall& write : Writes) {
      EXPECT_EQ(write.Handle, Writes[0].Handle);
      EXPECT_EQ(write.Bytes.size() % 2, 0u) << "whole records";
      EXPECT_TRUE(write.BuildFileHeld);
      written += write.Bytes;
    }
    EXPECT_TRUE(SameBytes(written, index));
    ASSERT_EQ(Installs.size(), 1u);
    EXPECT_EQ(Installs[0].From, building);
    EXPECT_EQ(Installs[0].To, indexName);
    EXPECT_TRUE(Installs[0].Committed);
    EXPECT_EQ(Installs[0].OpenHandles, 2) << "QORL.DAT and the build file; the old index closed";
    EXPECT_FALSE(memhost::HasFile(building));
    EXPECT_TRUE(SameBytes(memhost::FileBytes(indexName), index));
    EXPECT_TRUE(Held.Built);
    EXPECT_TRUE(
        SameBytes(std::string(reinterpret_cast<const char*>(Held.Bytes), Held.Size), index));
  }
};

// --- The bytes of a built index ---

struct BuildCase {
  const char* Name;
  std::string Data;
  std::string Index;
  std::string FirstLine;  // what line 1 reads as
};

class IndexBuild : public IndexUpkeep, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(IndexBuild, MissingIndexIsBuiltWithOneRecordPerEmptyLine) {
  const BuildCase& c = GetParam();
  PutData(c.Data);
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), kBuilding);
  ASSERT_TRUE(memhost::HasFile(kIndexPath));
  ExpectPutInPlaceWhole(c.Index, kIndexPath);
  EXPECT_EQ(Files(), (std::vector<std::string>{"C:/QORL/QORL.DAT", "C:/QORL/qorl.idx"}));
  ExpectLeftReady(c.FirstLine);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The records of lines 1 to last.
std::string EveryLine(int last) {
  std::string records;
  for (int line = 1; line <= last; ++line) records += Record(line);
  return records;
}

const std::string kMarkLine = "\x1a";
const std::string k300 = Repeat("abcdefghij", 30);

INSTANTIATE_TEST_SUITE_P(
    Collections, IndexBuild,
    ::testing::Values(
        BuildCase{"TwoSeparatorsLastLineWithoutLf", "A\r\n\r\nB\r\n\r\nC", Records({2, 4}), "A"},
        BuildCase{"LeadingEmptyLineGivesLineOne", "\r\nA\r\n\r\nB\r\n", Records({1, 3}), ""},
        BuildCase{"TwoEmptyLinesInARowEachGetARecord", "A\n\n\nB\n", Records({2, 3}), "A"},
        BuildCase{"NoEmptyLineGivesEmptyIndex", "A\r\nB\r\nC\r\n", "", "A"},
        BuildCase{"EmptyFileGivesEmptyIndex", "", "", kMarkLine},
        BuildCase{"LineOfBlanksIsNoSeparator", "A\n  \nB\n\nC", Records({4}), "A"},
        BuildCase{"LineOfCrsIsASeparator", "A\n\r\r\nB\n", Records({2}), "A"},
        BuildCase{"LfAndCrLfMixed", "A\n\r\nB\r\n\nC", Records({2, 4}), "A"},
        BuildCase{"LastLineEmpty", "A\r\n\r\n", Records({2}), "A"},
        BuildCase{"LastLineEmptyThenByte26", "A\r\n\r\n\x1a", Records({2}), "A"},
        BuildCase{"Byte26InsideALineCountingGoesOn",
                  "A\x1a"
                  "B\n\nC\n",
                  Records({3}), "A"},
        BuildCase{"Byte26AtALineStartEndsThePass", "A\n\n\x1a\n\nB\n\n", Records({2}), "A"},
        BuildCase{"LoneCrAfterTheLastLf", "A\n\n\r", Records({2}), "A"},
        // The CR is the first fill's last byte.
        BuildCase{"CrLfAcrossTheFirstFill",
                  Filler(kDataBlockSize - 128) + std::string(127, 'a') + "\r\n\r\nb",
                  Record(static_cast<int>(FillerLines(kDataBlockSize - 128).size()) + 2),
                  FillerLines(kDataBlockSize - 128)[0]},
        BuildCase{"LineNumberAbove255UsesTheHighByte", Repeat("x\r\n", 300) + "\r\ny",
                  std::string("\x2d\x01", 2), "x"},
        BuildCase{"LineOf300CountsAsTwoLines", k300 + "\n\nx\n", Records({3}), k300.substr(0, 255)},
        BuildCase{"LineOf255CountsAsOne", k300.substr(0, 255) + "\n\nx\n", Records({2}),
                  k300.substr(0, 255)},
        // The most records an index holds, 65,534 bytes, still in its one write.
        BuildCase{"LargestIndex", std::string(32768, '\n'), EveryLine(32767), ""}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.Name); });

TEST_F(IndexUpkeep, BuiltIndexIsCurrentOnTheNextRun) {
  PutData("A\r\n\r\nB\r\n");
  ASSERT_EQ(Refresh(), -1);
  ASSERT_EQ(memhost::ConsoleText(), kBuilding);
  Writes.clear();
  Created.clear();
  Installs.clear();
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), kBuilding) << "the second run writes no message";
  EXPECT_FALSE(Held.Built) << "the selection reads QORL.IDX";
  EXPECT_TRUE(Created.empty());
  EXPECT_TRUE(Installs.empty());
  EXPECT_TRUE(Writes.empty());
  EXPECT_TRUE(SameBytes(Index(), Records({2})));
}

// --- Built, rebuilt or left alone, by the two stamps ---

struct StampCase {
  const char* Name;
  uint32_t IndexStamp;
  uint32_t DataStamp;
  bool Rebuilt;
};

class IndexStamps : public IndexUpkeep, public ::testing::WithParamInterface<StampCase> {};

// What the planted index holds: nothing the data file gives, and longer than the rebuilt one.
const std::string kPlanted = Records({9, 99, 7});

TEST_P(IndexStamps, RebuiltExactlyWhenTheDataFileIsLater) {
  const StampCase& c = GetParam();
  PutData("A\r\n\r\nB\r\n", c.DataStamp);
  PutIndex(kPlanted, c.IndexStamp);
  EXPECT_EQ(Refresh(), -1);
  if (c.Rebuilt) {
    EXPECT_EQ(memhost::ConsoleText(), kRebuilding);
    ExpectPutInPlaceWhole(Records({2}), kUpperIndexPath);
    EXPECT_EQ(memhost::FindFile(kIndexPath)->Stamp, kNow);
  } else {
    EXPECT_EQ(memhost::ConsoleText(), "");
    EXPECT_TRUE(SameBytes(Index(), kPlanted));
    EXPECT_FALSE(Held.Built);
    EXPECT_TRUE(Created.empty());
    EXPECT_TRUE(Installs.empty());
    EXPECT_TRUE(Writes.empty());
    EXPECT_EQ(memhost::FindFile(kIndexPath)->Stamp, c.IndexStamp) << "the index is not touched";
  }
  ExpectLeftReady("A");
}

// Date words with the top bit set are years from 2044 on; time words with it set are hours
// from 16 on. A signed comparison, of the whole stamp or of a word, gets those rows wrong.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, IndexStamps,
    ::testing::Values(
        StampCase{"EqualStamps", kDataStamp, kDataStamp, false},
        StampCase{"IndexTwoSecondsLater", kDataStamp + 1, kDataStamp, false},
        StampCase{"DataTwoSecondsLater", kDataStamp, kDataStamp + 1, true},
        StampCase{"DataInALaterYearEarlierInTheYear", PackedStamp(2000, 12, 31, 23, 59, 58),
                  PackedStamp(2001, 1, 1, 0, 0, 0), true},
        StampCase{"IndexInALaterYearEarlierInTheYear", PackedStamp(2001, 1, 1, 0, 0, 0),
                  PackedStamp(2000, 12, 31, 23, 59, 58), false},
        StampCase{"DataOnALaterDayEarlierInTheDay", PackedStamp(2020, 6, 14, 23, 0, 0),
                  PackedStamp(2020, 6, 15, 1, 0, 0), true},
        StampCase{"IndexOnALaterDayEarlierInTheDay", PackedStamp(2020, 6, 15, 1, 0, 0),
                  PackedStamp(2020, 6, 14, 23, 0, 0), false},
        StampCase{"DataDateWordTopBitSet", PackedStamp(2043, 12, 31, 23, 59, 58),
                  PackedStamp(2044, 1, 1, 0, 0, 0), true},
        StampCase{"IndexDateWordTopBitSet", PackedStamp(2044, 1, 1, 0, 0, 0),
                  PackedStamp(2043, 12, 31, 23, 59, 58), false},
        StampCase{"DataTimeWordTopBitSet", PackedStamp(2020, 6, 15, 15, 59, 58),
                  PackedStamp(2020, 6, 15, 16, 0, 0), true},
        StampCase{"IndexTimeWordTopBitSet", PackedStamp(2020, 6, 15, 16, 0, 0),
                  PackedStamp(2020, 6, 15, 15, 59, 58), false},
        StampCase{"IndexStampZero", 0, kDataStamp, true}, StampCase{"BothStampsZero", 0, 0, false}),
    [](const ::testing::TestParamInfo<StampCase>& info) { return std::string(info.param.Name); });

// The index's stamp is read first, then the data file's; one that cannot be read counts as 0.
TEST_F(IndexUpkeep, UnreadableDataStampCountsAsZero) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  PutIndex(kPlanted, kDataStamp - 100);
  memhost::FailCall(Call::kStamp, 2, kReadFault);
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), "");
  EXPECT_TRUE(SameBytes(Index(), kPlanted));
  ExpectLeftReady("A");
}

TEST_F(IndexUpkeep, UnreadableIndexStampCountsAsZero) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  PutIndex(kPlanted, kDataStamp + 100);
  memhost::FailCall(Call::kStamp, 1, kReadFault);
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), kRebuilding);
  EXPECT_TRUE(SameBytes(Index(), Records({2})));
  ExpectLeftReady("A");
}

// The stale index is open when the build starts; the build closes it first and a failure of
// that close is ignored.
TEST_F(IndexUpkeep, FailedCloseOfTheStaleIndexIsIgnored) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  PutIndex(kPlanted, kDataStamp - 1);
  memhost::FailCall(Call::kClose, 1, kInvalidHandle);
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), kRebuilding);
  EXPECT_TRUE(SameBytes(Index(), Records({2})));
  ExpectLeftReady("A");
}

// A failure pending as a rebuild begins, QORL.IDX open, is not the rebuild's to drop: the run
// ends with it, and nothing is built.
TEST_F(IndexUpkeep, FailurePendingAsTheBuildBeginsEndsTheRunWithIt) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  PutIndex(kPlanted, kDataStamp - 1);
  OpenData();
  static RecordFile indexOpen;
  BindRecordFile(indexOpen, TextOf(kUpperIndexPath.c_str()), 2);
  OpenRecordFile(indexOpen);
  ASSERT_FALSE(FailurePending());
  RecordFailure(kReadFault);
  EXPECT_EQ(storecheck::StatusOf([] { RebuildIndex(Data, Held); }), kReadFault);
  EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), kReadFault));
  EXPECT_TRUE(Created.empty()) << "a build file was taken";
  EXPECT_FALSE(Held.Built);
  EXPECT_TRUE(SameBytes(Index(), kPlanted));
}

// --- The announcement, while the build runs and after it ---

struct NoticeCase {
  const char* Name;
  std::string Before;  // Console text written ahead of the index check
  bool Stale;          // an older index exists
  uint8_t Columns;     // the screen's width
  bool CursorFixed;    // a screen whose cursor cannot be moved
  std::string During;  // what others write to the screen while the index is built
  uint8_t ResizedTo;   // the width the screen is given while the index is built; 0: kept
  std::vector<std::string> ScreenDuring;  // its first rows while the index is built
  uint8_t Column;                         // where the cursor ends, from 1
  uint8_t Row;
  std::vector<std::string> Screen;  // its first rows afterwards
};

class IndexAnnouncement : public IndexUpkeep, public ::testing::WithParamInterface<NoticeCase> {};

std::vector<std::string> ScreenRows(size_t count) {
  std::vector<std::string> rows;
  for (size_t row = 1; row <= count; ++row) rows.push_back(memhost::ScreenRow(int(row)));
  return rows;
}

// The message stays on the screen, whole, while the index is built, and afterwards the row the
// cursor stands on is cleared from the message's column: the message's own row, unless others
// ended it meanwhile. No row that holds anything but the message (and what was written behind
// it on its row) is ever cleared. A message that cannot keep to its row, with room for a
// break's echo, or a screen narrowed meanwhile, or a cursor that cannot be moved: the message
// stays whole and the cursor goes below it.
TEST_P(IndexAnnouncement, ClearedAfterTheBuildOnlyWhereItStood) {
  const NoticeCase& c = GetParam();
  memhost::SetScreen(c.Columns, c.CursorFixed);
  std::vector<std::string> during;
  WhileWaiting = [&] {
    during = ScreenRows(c.ScreenDuring.size());
    ASSERT_EQ(Passed.WriteConsole(reinterpret_cast<const uint8_t*>(c.During.data()),
                                  static_cast<uint16_t>(c.During.size())),
              0);
    if (c.ResizedTo != 0) memhost::ResizeScreen(c.ResizedTo);
  };
  PutData("A\r\n\r\nB\r\n");
  if (c.Stale) PutIndex(kPlanted, kDataStamp - 1);
  ASSERT_EQ(Host.WriteConsole(reinterpret_cast<const uint8_t*>(c.Before.data()),
                              static_cast<uint16_t>(c.Before.size())),
            0);
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText().substr(0, c.Before.size() + kBuilding.size() + c.Stale * 2),
            c.Before + (c.Stale ? kRebuilding : kBuilding))
      << "the message, once";
  EXPECT_TRUE(SameBytes(Index(), Records({2})));
  EXPECT_EQ(during, c.ScreenDuring) << "while the index is built";
  EXPECT_EQ(memhost::CursorColumn(), c.Column);
  EXPECT_EQ(memhost::CursorRow(), c.Row);
  EXPECT_EQ(ScreenRows(c.Screen.size()), c.Screen) << "afterwards";
}

const std::string kBanner = "QORL title\r\n" + std::string(25, ' ') + "\r\n";
const std::string kBuildingText{messages::WithoutLineEnd(messages::kBuilding)};
const std::vector<std::string> kBannerCleared = {"QORL title", "", "", ""};
const std::vector<std::string> kBannerAndMessage = {"QORL title", "", kBuildingText, ""};
// At 20 columns the banner's blanks take rows 2 and 3, and the message rows 4 and 5.
const std::vector<std::string> kBannerAt20Kept = {"QORL title",           "",   "",
                                                  "Building Index File.", "..", ""};

INSTANTIATE_TEST_SUITE_P(
    Rows, IndexAnnouncement,
    ::testing::Values(
        NoticeCase{"TopRow", "", false, 80, false, "", 0, {kBuildingText, ""}, 1, 1, {"", ""}},
        NoticeCase{"BelowTheBanner", kBanner, false, 80, false, "", 0, kBannerAndMessage, 1, 3,
                   kBannerCleared},
        NoticeCase{
            "RebuildBelowTheBanner",
            kBanner,
            true,
            80,
            false,
            "",
            0,
            {"QORL title", "", std::string(messages::WithoutLineEnd(messages::kRebuilding)), ""},
            1,
            3,
            kBannerCleared},
        // What stood on the row before the message stays.
        NoticeCase{"AfterTextWithoutLineEnd",
                   "abc",
                   false,
                   80,
                   false,
                   "",
                   0,
                   {"abc" + kBuildingText, ""},
                   4,
                   1,
                   {"abc", ""}},
        // On the bottom row the line end scrolls the screen at once, as before: the row below
        // the message is free.
        NoticeCase{"BottomRowScrolls", Repeat("\r\n", 30), false, 80, false, "", 0, {}, 1, 24, {}},
        NoticeCase{"RebuildOnTheBottomRow",
                   Repeat("line\r\n", 24),
                   true,
                   80,
                   false,
                   "",
                   0,
                   {},
                   1,
                   24,
                   {"line", "line"}},
        // Room behind the message for a break's "^C" and a column to spare: from 25 columns.
        NoticeCase{"RoomForTheBreakEcho",
                   "title\r\n",
                   false,
                   25,
                   false,
                   "",
                   0,
                   {"title", kBuildingText},
                   1,
                   2,
                   {"title", "", ""}},
        NoticeCase{"NoRoomForTheBreakEcho",
                   "title\r\n",
                   false,
                   24,
                   false,
                   "",
                   0,
                   {"title", kBuildingText, ""},
                   1,
                   3,
                   {"title", kBuildingText, ""}},
        // A message that wraps stands whole, the cursor below it.
        NoticeCase{"WrappedAt20Columns", kBanner, false, 20, false, "", 0, kBannerAt20Kept, 1, 6,
                   kBannerAt20Kept},
        NoticeCase{"WrappedAfterText",
                   "12345",
                   true,
                   10,
                   false,
                   "",
                   0,
                   {},
                   1,
                   4,
                   {"12345Rebui", "lding Inde", "x File...", ""}},
        // No moving and no clearing: the message whole, the cursor below it.
        NoticeCase{"CursorFixed", kBanner, false, 80, true, "", 0, kBannerAndMessage, 1, 4,
                   kBannerAndMessage},
        NoticeCase{"CursorFixedAndWrapped", kBanner, false, 20, true, "", 0, kBannerAt20Kept, 1, 6,
                   kBannerAt20Kept},
        // Others write meanwhile. Another program's line follows the message on its row and
        // stays; the row begun after it is cleared, empty.
        NoticeCase{"AnotherProgramsLine",
                   kBanner,
                   false,
                   80,
                   false,
                   "other\r\n",
                   0,
                   kBannerAndMessage,
                   1,
                   4,
                   {"QORL title", "", kBuildingText + "other", "", ""}},
        NoticeCase{"AnotherProgramsLines",
                   kBanner,
                   false,
                   80,
                   false,
                   "one\r\ntwo\r\n",
                   0,
                   kBannerAndMessage,
                   1,
                   5,
                   {"QORL title", "", kBuildingText + "one", "two", ""}},
        // Keys typed ahead: without Enter their echo goes with the message's row (the shell
        // still has them, and shows them at its prompt); Enter ends that row, and the message
        // stays on it.
        NoticeCase{"TypedAhead", kBanner, false, 80, false, "ho", 0, kBannerAndMessage, 1, 3,
                   kBannerCleared},
        NoticeCase{"EnterTyped",
                   kBanner,
                   false,
                   80,
                   false,
                   "ho\r\n",
                   0,
                   kBannerAndMessage,
                   1,
                   4,
                   {"QORL title", "", kBuildingText + "ho", "", ""}},
        // Narrowed below the message's length, a screen may have wrapped it: it stands, its row
        // ended. Narrowed or widened with the message still on one row, it is cleared.
        NoticeCase{"NarrowedBelowTheMessage",
                   kBanner,
                   false,
                   80,
                   false,
                   "",
                   20,
                   kBannerAndMessage,
                   1,
                   4,
                   {"QORL title", "", "Building Index File.", ""}},
        NoticeCase{"NarrowedToTheMessage",
                   kBanner,
                   false,
                   80,
                   false,
                   "",
                   22,
                   kBannerAndMessage,
                   1,
                   4,
                   {"QORL title", "", kBuildingText, ""}},
        NoticeCase{"NarrowedAboveTheMessage", kBanner, false, 80, false, "", 23, kBannerAndMessage,
                   1, 3, kBannerCleared},
        NoticeCase{"Widened", kBanner, false, 40, false, "", 120, kBannerAndMessage, 1, 3,
                   kBannerCleared}),
    [](const ::testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.Name); });

// --- Line numbers are 16-bit: the index covers the first 32,767 lines ---

struct LimitCase {
  const char* Name;
  int Lines;                         // lines in the data file
  std::function<bool(int)> IsEmpty;  // whether line n, from 1, is empty
};

class IndexLimit : public IndexUpkeep, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(IndexLimit, NothingBeyondLine32767IsRecorded) {
  const LimitCase& c = GetParam();
  std::string data;
  std::vector<int> expected;
  for (int n = 1; n <= c.Lines; ++n) {
    data += c.IsEmpty(n) ? "\r\n" : "text\r\n";
    if (c.IsEmpty(n) && n <= 32767) expected.push_back(n);
  }
  PutData(data);
  EXPECT_EQ(Refresh(), -1);
  const std::string index = Index();
  EXPECT_EQ(index.size(), expected.size() * 2);
  EXPECT_TRUE(index == storecheck::Records(expected))
      << "the index differs from the expected records";
  for (size_t i = 1; i < index.size(); i += 2) {
    ASSERT_EQ(static_cast<unsigned char>(index[i]) & 0x80, 0) << "a negative record at " << i - 1;
  }
  ExpectLeftReady(c.IsEmpty(1) ? "" : "text");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, IndexLimit,
    ::testing::Values(LimitCase{"EveryThirdLineOf40000", 40000, [](int n) { return n % 3 == 0; }},
                      LimitCase{"Line32767AndTheLinesAfterIt", 32770,
                                [](int n) { return n == 32767 || n == 32768 || n == 32770; }},
                      LimitCase{"FirstEmptyLineIs32768", 32770, [](int n) { return n >= 32768; }},
                      LimitCase{"EmptyLinesAroundTheLimit", 33000,
                                [](int n) { return n == 1 || n == 32766 || n > 32767; }}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.Name); });

// --- Where the new index goes, and what a broken-off build left ---

TEST_F(IndexUpkeep, ExistingIndexKeepsTheCaseOfItsNameAndANewOneIsLowerCase) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  PutIndex(kPlanted, kDataStamp - 1);
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"C:/QORL/QORL.DAT", "C:/QORL/QORL.IDX"}));
  EXPECT_TRUE(SameBytes(Index(), Records({2})));
}

// The host names the file behind the index (a symbolic link's target, say); the new index is
// built beside that file and takes its place, and the name the program asked for is left alone.
TEST_F(IndexUpkeep, NewIndexIsBuiltBesideTheFileThatTheIndexNameLeadsTo) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  memhost::PutDirectory("C:\\SHARED");
  Host.GetTrueName = [](const ShortString&, ShortString* trueName) -> uint16_t {
    *trueName = TextOf("C:\\SHARED\\Collection.idx");
    return 0;
  };
  EXPECT_EQ(Refresh(), -1);
  ExpectPutInPlaceWhole(Records({2}), "C:\\SHARED\\Collection.idx");
  EXPECT_FALSE(memhost::HasFile(kIndexPath));
}

struct LeftoverCase {
  const char* Name;
  std::string Leftover;  // the name a broken-off build left its file under
  bool Stale;            // an index older than the data exists
};

class IndexLeftover : public IndexUpkeep, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(IndexLeftover, IsTakenOverAndTheBuildGoesOn) {
  const LeftoverCase& c = GetParam();
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  if (c.Stale) PutIndex(kPlanted, kDataStamp - 1);
  memhost::PutFile(c.Leftover, std::string("\x09\x00\x07", 3), kDataStamp);
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), c.Stale ? kRebuilding : kBuilding);
  ExpectPutInPlaceWhole(Records({2}), c.Stale ? kUpperIndexPath : kIndexPath);
  EXPECT_EQ(Files().size(), 2u) << "QORL.DAT and the index, nothing else";
  ExpectLeftReady("A");
}

INSTANTIATE_TEST_SUITE_P(
    Names, IndexLeftover,
    ::testing::Values(LeftoverCase{"BesideANewIndex", "C:\\QORL\\qorl.idx.new", false},
                      LeftoverCase{"BesideAStaleIndex", "C:\\QORL\\QORL.IDX.new", true}),
    [](const ::testing::TestParamInfo<LeftoverCase>& info) {
      return std::string(info.param.Name);
    });

// Another run holds the build file for longer than the host waits: the run ends with failure 5,
// and neither that file nor the old index is touched.
TEST_F(IndexUpkeep, BuildFileHeldByAnotherRunEndsWithFailure5) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  PutIndex(kPlanted, kDataStamp - 1);
  FileHandle other = 0;
  ASSERT_EQ(Host.OpenBuildFile(TextOf("C:\\QORL\\QORL.IDX.new"), &other), 0);
  const uint8_t theirs[2] = {9, 0};
  ASSERT_EQ(Host.WriteFile(other, theirs, 2), 0);
  Writes.clear();
  EXPECT_EQ(Refresh(), kAccessDenied);
  EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), kAccessDenied));
  EXPECT_EQ(memhost::FileBytes("C:\\QORL\\QORL.IDX.new"), std::string("\x09\x00", 2));
  EXPECT_TRUE(SameBytes(Index(), kPlanted));
  EXPECT_TRUE(Writes.empty());
}

// --- QORL.DAT changed under the build: the new index goes in only for the collection as it is
// when it goes in; the run draws from what it read either way ---

struct ChangeCase {
  const char* Name;
  bool WhileWaiting;  // the change comes while the build waits for its build file; else while
                      // it reads
  bool Replaced;      // another file put under the name; else text appended
};

class CollectionChanged : public IndexUpkeep, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(CollectionChanged, LeavesTheOldIndexAndHandsOnTheRecordsOfWhatWasRead) {
  const ChangeCase& c = GetParam();
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  PutIndex(kPlanted, kDataStamp - 1);
  const std::function<void()> change = [&] {
    if (c.Replaced) {
      memhost::ReplaceFile(storecheck::kDataPath, "\r\nX\r\n\r\nY\r\n\r\nZ\r\n", kNow);
    } else {
      memhost::AppendToFile(storecheck::kDataPath, "\r\nC\r\n");
    }
  };
  OpenData();
  if (c.WhileWaiting) {
    WhileWaiting = change;
  } else {
    AfterFirstRead = change;
  }
  EXPECT_EQ(RunRefresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), kRebuilding);
  EXPECT_TRUE(SameBytes(Index(), kPlanted)) << "the stale index stays, for the next run";
  EXPECT_TRUE(Installs.empty());
  EXPECT_TRUE(Held.Built);
  EXPECT_TRUE(
      SameBytes(std::string(reinterpret_cast<const char*>(Held.Bytes), Held.Size), Records({2})))
      << "the records of the text this run read";
  EXPECT_EQ(Files().size(), 2u) << "no build file left";
  ExpectLeftReady("A");
}

INSTANTIATE_TEST_SUITE_P(Changes, CollectionChanged,
                         ::testing::Values(ChangeCase{"AppendedWhileWaiting", true, false},
                                           ChangeCase{"ReplacedWhileWaiting", true, true},
                                           ChangeCase{"AppendedWhileRead", false, false},
                                           ChangeCase{"ReplacedWhileRead", false, true}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                           return std::string(info.param.Name);
                         });

// Another run put a current index in place while this one waited for the build file: nothing
// is built again, and the selection reads that index.
TEST_F(IndexUpkeep, IndexBuiltByAnotherRunMeanwhileIsNotBuiltAgain) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  WhileWaiting = [] { PutIndex(Records({2}), kNow); };
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), kBuilding);
  EXPECT_TRUE(Writes.empty());
  EXPECT_TRUE(Installs.empty());
  EXPECT_FALSE(Held.Built);
  EXPECT_EQ(Files(), (std::vector<std::string>{"C:/QORL/QORL.DAT", "C:/QORL/QORL.IDX"}));
  ExpectLeftReady("A");
}

// Another run put an index in place while this one waited, but it cannot be opened (taken away
// again, say, before this run got to it): it is no current index, and this run builds its own
// and puts it in place, with no failure left over from the open.
TEST_F(IndexUpkeep, IndexBuiltMeanwhileThatCannotBeOpenedIsBuiltAgain) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  WhileWaiting = [] {
    memhost::PutFile(kIndexPath, kPlanted, kNow);
    memhost::FailCall(Call::kOpen, 1, kFileNotFound);
  };
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), kBuilding);
  ExpectPutInPlaceWhole(Records({2}), kIndexPath);
  ExpectLeftReady("A");
}

// Another run put in place, while this one waited, the index of another version of QORL.DAT
// that was put under its name meanwhile: current for that version, not for the file this run
// has open. The run builds from its own file and leaves that index in place.
TEST_F(IndexUpkeep, IndexBuiltMeanwhileForAnotherVersionIsNotTaken) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  PutIndex(kPlanted, kDataStamp - 1);
  WhileWaiting = [] {
    memhost::ReplaceFile(storecheck::kDataPath, "\r\nX\r\n\r\nY\r\n\r\nZ\r\n", kNow);
    memhost::ReplaceFile(kUpperIndexPath, Records({1, 3, 5}), kNow);
  };
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), kRebuilding);
  EXPECT_TRUE(SameBytes(Index(), Records({1, 3, 5}))) << "the other version's index stays";
  EXPECT_TRUE(Installs.empty());
  EXPECT_TRUE(Held.Built);
  EXPECT_TRUE(
      SameBytes(std::string(reinterpret_cast<const char*>(Held.Bytes), Held.Size), Records({2})))
      << "the records of the text this run read";
  ExpectLeftReady("A");
}

// Where the system cannot tell what QORL.DAT is, nothing shows that it is still the file read:
// the old index stays, and the run draws from the records it built.
TEST_F(IndexUpkeep, CollectionThatCannotBeToldKeepsTheOldIndex) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  PutIndex(kPlanted, kDataStamp - 1);
  memhost::FailCall(Call::kVersion, 1, kGeneralFailure, true);
  EXPECT_EQ(Refresh(), -1);
  EXPECT_TRUE(SameBytes(Index(), kPlanted));
  EXPECT_TRUE(Held.Built);
  EXPECT_EQ(Held.Size, 2);
  ExpectLeftReady("A");
}

// A stale index stays stale while the build waits: it is built all the same.
TEST_F(IndexUpkeep, IndexStillStaleAfterTheWaitIsBuilt) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  PutIndex(kPlanted, kDataStamp - 1);
  WhileWaiting = [] {};
  EXPECT_EQ(Refresh(), -1);
  ExpectPutInPlaceWhole(Records({2}), kUpperIndexPath);
}

// The index's name and the ending of the new file's must fit in 255 characters: an index name
// of 251 characters leaves just room for ".new", one of 252 or more is failure 201.
struct RoomCase {
  const char* Name;
  size_t IndexNameLength;
  int Status;  // -1: built
};

class IndexNameRoom : public IndexUpkeep, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(IndexNameRoom, LeavesRoomForTheNewFilesEndingOrIsFailure201) {
  const RoomCase& c = GetParam();
  const std::string indexFile = "\\qorl.idx";
  const std::string drive = "C:\\";
  const std::string directory =
      drive + std::string(c.IndexNameLength - drive.size() - indexFile.size(), 'd');
  ASSERT_EQ(directory.size() + indexFile.size(), c.IndexNameLength);
  memhost::SetProgramPath(directory + "\\QORL.EXE");
  memhost::PutFile(directory + "\\QORL.DAT", "A\r\n\r\nB\r\n", kDataStamp);
  BindDataFile(Data, unit::Text(directory + "\\qorl.dat"));
  OpenChannelForReading(Data);
  ASSERT_FALSE(FailurePending());
  EXPECT_EQ(RunRefresh(), c.Status);
  if (c.Status == -1) {
    ExpectPutInPlaceWhole(Records({2}), directory + indexFile);
    EXPECT_EQ(Created[0].size(), 255u);
  } else {
    EXPECT_TRUE(Created.empty());
    EXPECT_EQ(memhost::FileNames().size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, IndexNameRoom,
                         ::testing::Values(RoomCase{"JustRoomAt251", 251, -1},
                                           RoomCase{"OnePastAt252", 252, kRangeCheckError},
                                           RoomCase{"NoRoomAt255", 255, kRangeCheckError}),
                         [](const ::testing::TestParamInfo<RoomCase>& info) {
                           return std::string(info.param.Name);
                         });

// --- Failures ---

struct FailureCase {
  const char* Name;
  std::string Data;
  Call Failing;
  int Nth;  // which call of that kind fails, from 1
  uint16_t Code;
  bool IndexInPlace;  // the failure came after the new index took its place
};

class IndexBuildFailure : public IndexUpkeep,
                          public ::testing::WithParamInterface<std::tuple<FailureCase, bool>> {};

// The run ends with the report, and the old index (or none) stays as it was, unless the failure
// came after the new one took its place; nothing of the new file is left either way.
TEST_P(IndexBuildFailure, EndsTheRunWithTheReportLeavingNoPartialIndex) {
  const auto& [c, stale] = GetParam();
  PutData(c.Data);
  if (stale) PutIndex(kPlanted, kDataStamp - 1);
  OpenData();
  // A stale index is open when the build starts, and closed first.
  memhost::FailCall(c.Failing, stale && c.Failing == Call::kClose ? c.Nth + 1 : c.Nth, c.Code);
  EXPECT_EQ(RunRefresh(), c.Code);
  EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), c.Code));
  EXPECT_EQ(memhost::ConsoleText(), stale ? kRebuilding : kBuilding);
  if (c.IndexInPlace) {
    EXPECT_TRUE(SameBytes(
        Index(), memhost::FileBytes(storecheck::kDataPath).empty() ? "" : Records({2, 4})));
  } else if (stale) {
    EXPECT_TRUE(SameBytes(Index(), kPlanted));
  } else {
    EXPECT_FALSE(memhost::HasFile(kIndexPath));
  }
  EXPECT_EQ(Files().size(), stale || c.IndexInPlace ? 2u : 1u) << "a file of the build was left";
}

// The first fill ends with the LF of a line, so the second read is the fill of the end test at
// the start of the next line.
const std::string kFirstFillEndsALine = Filler(kDataBlockSize) + "\r\nB\r\n\r\nC\r\n";
// An empty line first, then a line that the second read falls inside.
const std::string kSecondFillInsideALine =
    "\r\n" + Filler(kDataBlockSize - 102) + std::string(200, 'b') + "\n\nC\n";
// The largest index, 32,767 records, in its one write.
const std::string kLargestIndex = std::string(32767, '\n');

INSTANTIATE_TEST_SUITE_P(
    Faults, IndexBuildFailure,
    ::testing::Combine(
        ::testing::Values(
            FailureCase{"ReadFailsInTheEndTest", kFirstFillEndsALine, Call::kRead, 2, kReadFault,
                        false},
            FailureCase{"ReadFailsInsideALine", kSecondFillInsideALine, Call::kRead, 2, kReadFault,
                        false},
            FailureCase{"FirstReadFails", "A\n\nB\n", Call::kRead, 1, kReadFault, false},
            FailureCase{"RecordWriteFails", "A\n\nB\n\nC\n", Call::kWrite, 1, kDiskWriteError,
                        false},
            FailureCase{"WriteOfTheLargestIndexFails", kLargestIndex, Call::kWrite, 1,
                        kDiskWriteError, false},
            FailureCase{"WriteProtectedDisk", "A\n\nB\n", Call::kWrite, 1, 150, false},
            FailureCase{"CommitFails", "A\n\nB\n\nC\n", Call::kCommit, 1, kWriteFault, false},
            // The build file is closed once it is in the index's place.
            FailureCase{"CloseAfterTheRenameFails", "A\n\nB\n\nC\n", Call::kClose, 1, kWriteFault,
                        true},
            FailureCase{"RenameFails", "A\n\nB\n\nC\n", Call::kInstall, 1, kAccessDenied, false},
            FailureCase{"TrueNameFails", "A\n\nB\n\nC\n", Call::kTrueName, 1, kPathNotFound, false},
            FailureCase{"NoHandleForTheBuildFile", "A\n\nB\n", Call::kOpenBuild, 1,
                        kTooManyOpenFiles, false},
            FailureCase{"BuildFileRefused", "A\n\nB\n", Call::kOpenBuild, 1, kAccessDenied, false},
            FailureCase{"RewindBeforeThePassFails", "A\n\nB\n\nC\n", Call::kRewind, 1,
                        kInvalidHandle, false},
            // The index is complete and in place when QORL.DAT cannot be started over.
            FailureCase{"RewindAfterTheBuildFails", "A\n\nB\n\nC\n", Call::kRewind, 2,
                        kInvalidHandle, true}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<FailureCase, bool>>& info) {
      return std::string(std::get<0>(info.param).Name) +
             (std::get<1>(info.param) ? "_Stale" : "_Missing");
    });

// Opening for reading and writing fails, so the index is announced as missing; its place cannot
// be taken either, and the run ends with failure 5. The file itself is left as it was, and the
// new one is gone.
TEST_F(IndexUpkeep, ReadOnlyIndexAnnouncesBuildingAndEndsWithFailure5) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  PutIndex(kPlanted, kDataStamp + 100);
  memhost::FindFile(kIndexPath)->ReadOnly = true;
  EXPECT_EQ(Refresh(), kAccessDenied);
  EXPECT_EQ(memhost::ConsoleText(), kBuilding);
  EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), kAccessDenied));
  EXPECT_TRUE(SameBytes(Index(), kPlanted));
  EXPECT_EQ(memhost::FindFile(kIndexPath)->Stamp, kDataStamp + 100);
  EXPECT_EQ(Files(), (std::vector<std::string>{"C:/QORL/QORL.DAT", "C:/QORL/QORL.IDX"}));
}

}  // namespace

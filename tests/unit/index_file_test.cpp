// Index upkeep on the in-memory host: the bytes of QORL.IDX for a table of collections, when it
// is built, rebuilt or left alone, the announcement and the cursor, the system writes, the state
// DataFile is left in, the 32,767-line limit and the failures of a build.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "memory_host.h"
#include "platform/channel.h"
#include "platform/failure.h"
#include "platform/host.h"
#include "store/index_file.h"
#include "store/line_reader.h"
#include "store_checks.h"
#include "text_bytes.h"

namespace {

using memhost::Call;
using storecheck::kDataPath;
using storecheck::kIndexPath;
using storecheck::PackedStamp;
using storecheck::Records;
using storecheck::SameBytes;

const std::string kBuilding = "Building Index File...\r\n";
const std::string kRebuilding = "Rebuilding Index File...\r\n";

// The stamp the memory host gives whatever it creates or writes during a test: later than every
// data file below unless a test says otherwise.
const uint32_t kNow = PackedStamp(2024, 5, 17, 9, 30, 0);
const uint32_t kDataStamp = PackedStamp(2024, 5, 1, 8, 0, 0);

// Every system write: the handle and the bytes.
struct WriteCall {
  FileHandle Handle;
  std::string Bytes;
};
std::vector<WriteCall> Writes;
int Creates = 0;
decltype(HostCalls::WriteFile) PassWriteTo = nullptr;
decltype(HostCalls::CreateFile) PassCreateTo = nullptr;

uint16_t RecordingWrite(FileHandle handle, const uint8_t* data, uint16_t count) {
  if (handle != kStandardOutput) {
    Writes.push_back(WriteCall{handle, std::string(reinterpret_cast<const char*>(data), count)});
  }
  return PassWriteTo(handle, data, count);
}

uint16_t CountingCreate(const ShortString& name, FileHandle* handle) {
  ++Creates;
  return PassCreateTo(name, handle);
}

class IndexUpkeep : public ::testing::Test {
 protected:
  void SetUp() override {
    memhost::Install();
    memhost::SetCurrentStamp(kNow);
    Writes.clear();
    Creates = 0;
    PassWriteTo = Host.WriteFile;
    Host.WriteFile = RecordingWrite;
    PassCreateTo = Host.CreateFile;
    Host.CreateFile = CountingCreate;
  }
  void TearDown() override { memhost::Restore(); }

  static void PutData(const std::string& bytes, uint32_t stamp = kDataStamp) {
    memhost::PutFile("C:\\QORL\\QORL.DAT", bytes, stamp);
  }
  static void PutIndex(const std::string& bytes, uint32_t stamp) {
    memhost::PutFile("C:\\QORL\\QORL.IDX", bytes, stamp);
  }

  // DataFile as the driver leaves it before the index is looked at.
  static void OpenData() {
    BindChannel(DataFile, TextOf(kDataPath.c_str()));
    OpenChannelForReading(DataFile);
    ASSERT_FALSE(FailurePending());
  }

  // RefreshIndex on DataFile as it stands: -1 when it returned, else the status the run ended
  // with.
  static int RunRefresh() { return storecheck::StatusOf(RefreshIndex); }

  static int Refresh() {
    OpenData();
    return RunRefresh();
  }

  static std::string Index() { return memhost::FileBytes(kIndexPath); }

  // Whichever way RefreshIndex went: DataFile reopened at its first byte with an empty buffer,
  // the index closed, nothing left pending.
  static void ExpectLeftReady(const std::string& firstLine) {
    EXPECT_EQ(DataFile.Mode, kModeInput);
    EXPECT_EQ(DataFile.BufferPos, 0);
    EXPECT_EQ(DataFile.BufferEnd, 0);
    EXPECT_EQ(IndexFile.Mode, kModeClosed);
    EXPECT_FALSE(FailurePending());
    EXPECT_EQ(memhost::OpenHandles(), 1) << "only DataFile stays open";
    ReadLineRaw(DataFile, LineBuffer);
    EXPECT_EQ(storecheck::Printable(unit::Str(LineBuffer)), storecheck::Printable(firstLine))
        << "the next line read is line 1";
  }

  // Each record went to the system by itself, all through one handle.
  static void ExpectOneWritePerRecord(const std::string& index) {
    ASSERT_EQ(Writes.size(), index.size() / 2);
    for (size_t i = 0; i < Writes.size(); ++i) {
      EXPECT_EQ(Writes[i].Bytes, index.substr(2 * i, 2)) << "write " << i;
      EXPECT_EQ(Writes[i].Handle, Writes[0].Handle);
    }
  }
};

// --- The bytes of a built index ---

struct BuildCase {
  const char* Name;
  std::string Data;
  std::string Index;
  std::string FirstLine;  // what line 1 reads as
};

void PrintTo(const BuildCase& c, std::ostream* os) {
  *os << c.Name;
}

class IndexBuild : public IndexUpkeep, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(IndexBuild, MissingIndexIsBuiltWithOneRecordPerEmptyLine) {
  const BuildCase& c = GetParam();
  PutData(c.Data);
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), kBuilding);
  ASSERT_TRUE(memhost::HasFile(kIndexPath));
  EXPECT_TRUE(SameBytes(Index(), c.Index));
  EXPECT_EQ(Creates, 1);
  ExpectOneWritePerRecord(c.Index);
  ExpectLeftReady(c.FirstLine);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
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
        BuildCase{"CrLfAcrossTheFirstFill", std::string(127, 'a') + "\r\n\r\nb", Records({2}),
                  std::string(127, 'a')},
        BuildCase{"LineNumberAbove255UsesTheHighByte", Repeat("x\r\n", 300) + "\r\ny",
                  std::string("\x2d\x01", 2), "x"},
        BuildCase{"LineOf300CountsAsTwoLines", k300 + "\n\nx\n", Records({3}), k300.substr(0, 255)},
        BuildCase{"LineOf255CountsAsOne", k300.substr(0, 255) + "\n\nx\n", Records({2}),
                  k300.substr(0, 255)}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.Name); });

TEST_F(IndexUpkeep, BuiltIndexIsCurrentOnTheNextRun) {
  PutData("A\r\n\r\nB\r\n");
  ASSERT_EQ(Refresh(), -1);
  ASSERT_EQ(memhost::ConsoleText(), kBuilding);
  Writes.clear();
  Creates = 0;
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), kBuilding) << "the second run writes no message";
  EXPECT_EQ(Creates, 0);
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

void PrintTo(const StampCase& c, std::ostream* os) {
  *os << c.Name;
}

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
    EXPECT_TRUE(SameBytes(Index(), Records({2})));
    EXPECT_EQ(Creates, 1);
    ExpectOneWritePerRecord(Records({2}));
    EXPECT_EQ(memhost::FindFile(kIndexPath)->Stamp, kNow);
  } else {
    EXPECT_EQ(memhost::ConsoleText(), "");
    EXPECT_TRUE(SameBytes(Index(), kPlanted)) << "a current index is used whatever it holds";
    EXPECT_EQ(Creates, 0);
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

// --- The announcement and the cursor ---

struct CursorCase {
  const char* Name;
  std::string Before;  // Console text written ahead of the index check
  bool Stale;          // an older index exists
  uint8_t Column;      // where the cursor ends, from 1
  uint8_t Row;
};

void PrintTo(const CursorCase& c, std::ostream* os) {
  *os << c.Name;
}

class IndexAnnouncement : public IndexUpkeep, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(IndexAnnouncement, CursorReturnsToTheStartOfTheMessageRow) {
  const CursorCase& c = GetParam();
  PutData("A\r\n\r\nB\r\n");
  if (c.Stale) PutIndex(kPlanted, kDataStamp - 1);
  ASSERT_EQ(Host.WriteConsole(reinterpret_cast<const uint8_t*>(c.Before.data()),
                              static_cast<uint16_t>(c.Before.size())),
            0);
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(memhost::ConsoleText(), c.Before + (c.Stale ? kRebuilding : kBuilding))
      << "one line, not erased";
  EXPECT_EQ(memhost::CursorColumn(), c.Column);
  EXPECT_EQ(memhost::CursorRow(), c.Row);
}

const std::string kBanner = "QORL title\r\n" + std::string(25, ' ') + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, IndexAnnouncement,
    ::testing::Values(CursorCase{"TopRow", "", false, 1, 1},
                      CursorCase{"BelowTheBanner", kBanner, false, 1, 3},
                      CursorCase{"RebuildBelowTheBanner", kBanner, true, 1, 3},
                      CursorCase{"AfterTextWithoutLineEnd", "abc", false, 1, 1},
                      CursorCase{"BottomRowScrolls", Repeat("\r\n", 30), false, 1, 24},
                      CursorCase{"RebuildOnTheBottomRow", Repeat("line\r\n", 24), true, 1, 24}),
    [](const ::testing::TestParamInfo<CursorCase>& info) { return std::string(info.param.Name); });

// --- Line numbers are 16-bit: the index covers the first 32,767 lines ---

struct LimitCase {
  const char* Name;
  int Lines;                         // lines in the data file
  std::function<bool(int)> IsEmpty;  // whether line n, from 1, is empty
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.Name;
}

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

// --- Failures ---

struct FailureCase {
  const char* Name;
  std::string Data;
  Call Failing;
  int Nth;  // which call of that kind fails, from 1
  uint16_t Code;
  bool IndexLeft;          // QORL.IDX still exists afterwards
  std::string IndexBytes;  // and holds this
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.Name;
}

class IndexBuildFailure : public IndexUpkeep, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(IndexBuildFailure, EndsTheRunWithTheReport) {
  const FailureCase& c = GetParam();
  PutData(c.Data);
  OpenData();
  memhost::FailCall(c.Failing, c.Nth, c.Code);
  EXPECT_EQ(RunRefresh(), c.Code);
  EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), c.Code));
  EXPECT_EQ(memhost::ConsoleText(), kBuilding);
  EXPECT_EQ(memhost::HasFile(kIndexPath), c.IndexLeft);
  if (c.IndexLeft) {
    EXPECT_TRUE(SameBytes(Index(), c.IndexBytes));
  }
}

// The first 128 bytes end with the LF of the first line, so the second read is the fill of the
// end test at the start of line 2.
const std::string kFirstFillIsOneLine = std::string(127, 'a') + "\n\r\nB\r\n\r\nC\r\n";
// An empty line first, then a line that the second read falls inside.
const std::string kSecondFillInsideALine = "\r\n" + std::string(200, 'b') + "\n\nC\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, IndexBuildFailure,
    ::testing::Values(
        FailureCase{"ReadFailsInTheEndTest", kFirstFillIsOneLine, Call::kRead, 2, kReadFault, false,
                    ""},
        FailureCase{"ReadFailsInsideALine", kSecondFillInsideALine, Call::kRead, 2, kReadFault,
                    false, ""},
        FailureCase{"FirstReadFails", "A\n\nB\n", Call::kRead, 1, kReadFault, false, ""},
        FailureCase{"FirstRecordWriteFails", "A\n\nB\n\nC\n", Call::kWrite, 1, kDiskWriteError,
                    false, ""},
        FailureCase{"SecondRecordWriteFails", "A\n\nB\n\nC\n", Call::kWrite, 2, kDiskWriteError,
                    false, ""},
        FailureCase{"WriteProtectedDisk", "A\n\nB\n", Call::kWrite, 1, 150, false, ""},
        FailureCase{"CloseAfterThePassFails", "A\n\nB\n\nC\n", Call::kClose, 1, kWriteFault, false,
                    ""},
        FailureCase{"NoHandleForTheCreate", "A\n\nB\n", Call::kCreate, 1, kTooManyOpenFiles, false,
                    ""},
        // The index is complete and closed when DataFile cannot be opened again.
        FailureCase{"ResetOfDataFileFails", "A\n\nB\n\nC\n", Call::kOpen, 2, kTooManyOpenFiles,
                    true, Records({2, 4})}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.Name); });

// Opening for reading and writing fails, so the index is announced as missing; creating it fails
// the same way, and the run ends with failure 5. The file itself is left as it was.
TEST_F(IndexUpkeep, ReadOnlyIndexAnnouncesBuildingAndEndsWithFailure5) {
  PutData("A\r\n\r\nB\r\n", kDataStamp);
  PutIndex(kPlanted, kDataStamp + 100);
  memhost::FindFile(kIndexPath)->ReadOnly = true;
  EXPECT_EQ(Refresh(), kAccessDenied);
  EXPECT_EQ(memhost::ConsoleText(), kBuilding);
  EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), kAccessDenied));
  EXPECT_TRUE(SameBytes(Index(), kPlanted));
  EXPECT_TRUE(Writes.empty());
}

}  // namespace

// Stirring the generator and showing one entry, on the in-memory host. Where the draw matters the
// seed is set by the test and the expected position is worked out with the model generator of
// store_checks.h, not with the program's own routine.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "memory_host.h"
#include "platform/channel.h"
#include "platform/failure.h"
#include "platform/host.h"
#include "platform/random.h"
#include "store/index_file.h"
#include "store/line_reader.h"
#include "store/selection.h"
#include "store_checks.h"
#include "text_bytes.h"

namespace {

using memhost::Call;
using storecheck::kDataPath;
using storecheck::kIndexPath;
using storecheck::ModelGenerator;
using storecheck::Record;
using storecheck::Records;
using storecheck::SameBytes;

std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

// n characters that differ from their neighbours.
std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    memhost::Install();
    HeaderWanted = false;
    HeaderText = EmptyText();
    RandSeed = 0;
  }
  void TearDown() override {
    memhost::Restore();
    HeaderWanted = false;
    HeaderText = EmptyText();
    RandSeed = 0;
  }

  // DataFile open at its first byte and OutChannel on standard output, as the driver leaves
  // them; QORL.IDX as given.
  static void Prepare(const std::string& data, const std::string& index) {
    memhost::PutFile("C:\\QORL\\QORL.DAT", data);
    memhost::PutFile("C:\\QORL\\QORL.IDX", index);
    BindChannel(DataFile, TextOf(kDataPath.c_str()));
    OpenChannelForReading(DataFile);
    BindChannel(OutChannel, EmptyText());
    CreateChannel(OutChannel);
    ASSERT_FALSE(FailurePending());
  }

  static void SetHeader(const std::string& text) {
    HeaderWanted = true;
    HeaderText = unit::Text(text);
  }

  // -1 when ShowEntry returned, else the status the run ended with.
  static int Show() { return storecheck::StatusOf(ShowEntry); }

  // What reached standard output once OutChannel has passed on the rest of its buffer.
  static std::string Output() {
    FlushChannel(OutChannel);
    EXPECT_FALSE(FailurePending());
    return memhost::StandardOutput();
  }
};

// --- The output layout, with the line chosen by a one-record index ---

struct LayoutCase {
  const char* Name;
  std::string Data;
  std::string Index;
  std::optional<std::string> Header;
  std::string Expected;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.Name;
}

class SelectionLayout : public Selection, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SelectionLayout, WritesTheEntryAfterTheChosenLine) {
  const LayoutCase& c = GetParam();
  Prepare(c.Data, c.Index);
  if (c.Header) SetHeader(*c.Header);
  EXPECT_EQ(Show(), -1);
  EXPECT_TRUE(SameBytes(Output(), c.Expected));
  EXPECT_EQ(IndexFile.Mode, kModeInput) << "the byte view stays open for the caller to close";
  EXPECT_EQ(IndexFile.RecordSize, 1);
  EXPECT_EQ(memhost::OpenHandles(), 2);
}

const std::string kStory = "head\r\n\r\none\r\ntwo\r\n\r\nnext\r\n";
const std::string kEntryOne = "  one\r\n  two\r\n  \r\n";
const std::string k300 = Letters(300);
const std::string kTitle = "Hello World";  // 11 characters

// 257 text lines, an empty line 258 (record 02 01) and the entry; read the wrong way round,
// the record would name line 513, beyond the data.
std::string LongPrefix() {
  std::string s;
  for (int i = 1; i <= 257; ++i) s += "x" + std::to_string(i) + "\n";
  return s + "\nentry\n";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SelectionLayout,
    ::testing::Values(
        LayoutCase{"EmptyLineFollowsTheEntry", kStory, Record(2), std::nullopt, kEntryOne},
        LayoutCase{"EntryRunsToTheEndOfTheData", kStory, Record(5), std::nullopt, "  next\r\n"},
        LayoutCase{"LastLineWithoutLf", "a\r\n\r\nlast", Record(2), std::nullopt, "  last\r\n"},
        LayoutCase{"ChosenEmptyLineIsTheLastLine", "a\r\n\r\n", Record(2), std::nullopt,
                   "  \x1a\r\n"},
        LayoutCase{"ChosenEmptyLineIsTheLastLineBeforeByte26", "a\r\n\r\n\x1a", Record(2),
                   std::nullopt, "  \x1a\r\n"},
        LayoutCase{"FirstOfTwoEmptyLines", "x\n\n\ny\n", Record(2), std::nullopt, "  \r\n"},
        LayoutCase{"SecondOfTwoEmptyLines", "x\n\n\ny\n", Record(3), std::nullopt, "  y\r\n"},
        LayoutCase{"EntryEndsAtByte26",
                   "a\n\nb\nc\n\x1a"
                   "d\n\ne\n",
                   Record(2), std::nullopt, "  b\r\n  c\r\n"},
        LayoutCase{"LineBeyondTheData", "a\r\n\r\nb\r\n", Record(50), std::nullopt, "  \x1a\r\n"},
        LayoutCase{"RecordReadLowByteFirst", LongPrefix(), std::string("\x02\x01", 2), std::nullopt,
                   "  entry\r\n"},
        LayoutCase{"BytesPassUnchanged", std::string("\r\na\0b\tc\xff\x80\r\n", 11), Record(1),
                   std::nullopt, std::string("  a\0b\tc\xff\x80\r\n", 11)},
        LayoutCase{"LongLineWrittenInTwoPieces", "\r\n" + k300 + "\r\n", Record(1), std::nullopt,
                   "  " + k300.substr(0, 255) + "\r\n  " + k300.substr(255) + "\r\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.Name); });

// A stored line number of 0 or less skips nothing; an index without a whole record names line 0.
INSTANTIATE_TEST_SUITE_P(
    LineZero, SelectionLayout,
    ::testing::Values(LayoutCase{"StoredZero", "head\r\nmore\r\n\r\none", Record(0), std::nullopt,
                                 "  head\r\n  more\r\n  \r\n"},
                      LayoutCase{"StoredNegative", "head\r\nmore\r\n\r\none", Record(-5),
                                 std::nullopt, "  head\r\n  more\r\n  \r\n"},
                      LayoutCase{"StoredMostNegative", "head\r\n\r\none", Record(-32768),
                                 std::nullopt, "  head\r\n  \r\n"},
                      LayoutCase{"EmptyIndexWholeCollection", "only\r\nentry\r\n", "", std::nullopt,
                                 "  only\r\n  entry\r\n"},
                      LayoutCase{"EmptyIndexEmptyData", "", "", std::nullopt, "  \x1a\r\n"},
                      LayoutCase{"OneByteIndex", "first\r\n\r\nsecond", "\x02", std::nullopt,
                                 "  first\r\n  \r\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Header, SelectionLayout,
    ::testing::Values(
        LayoutCase{"ElevenCharacters", kStory, Record(2), kTitle,
                   "\r\n" + Blanks(34) + kTitle + Blanks(35) + "\r\n\r\n" + kEntryOne},
        LayoutCase{"TenCharacters", kStory, Record(2), "0123456789",
                   "\r\n" + Blanks(35) + "0123456789" + Blanks(35) + "\r\n\r\n" + kEntryOne},
        LayoutCase{"Empty", kStory, Record(5), "", "\r\n" + Blanks(80) + "\r\n\r\n  next\r\n"},
        LayoutCase{"SeventyNineCharacters", kStory, Record(5), Letters(79),
                   "\r\n" + Letters(79) + " \r\n\r\n  next\r\n"},
        LayoutCase{"EightyCharacters", kStory, Record(5), Letters(80),
                   "\r\n" + Letters(80) + "\r\n\r\n  next\r\n"},
        LayoutCase{"NinetyCharactersNotCut", kStory, Record(5), Letters(90),
                   "\r\n" + Letters(90) + "\r\n\r\n  next\r\n"},
        LayoutCase{"OnLineZero", "head\r\n\r\n", "", "x",
                   "\r\n" + Blanks(39) + "x" + Blanks(40) + "\r\n\r\n  head\r\n  \r\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.Name); });

// ShowEntry starts DataFile over, wherever it stands.
TEST_F(Selection, RewindsDataFileFirst) {
  Prepare(kStory, Record(2));
  for (int i = 0; i < 4; ++i) ReadLineRaw(DataFile, LineBuffer);
  EXPECT_EQ(Show(), -1);
  EXPECT_TRUE(SameBytes(Output(), kEntryOne));
}

// --- The draw ---

// Four entries; the records list their empty lines out of order, so that the record drawn, not
// its place in the file, decides what is shown.
const std::string kFour = "pre\r\n\r\nE0\r\n\r\nE1\r\n\r\nE2\r\n\r\nE3\r\n";
const std::vector<int> kFourRecords = {6, 2, 8, 4};

std::string EntryAfter(int line) {
  switch (line) {
    case 2:
      return "  E0\r\n  \r\n";
    case 4:
      return "  E1\r\n  \r\n";
    case 6:
      return "  E2\r\n  \r\n";
    default:
      return "  E3\r\n";
  }
}

TEST_F(Selection, DrawsAnOddPositionAndTakesTheRecordEndingThere) {
  const std::string index = Records({6, 2, 8, 4});
  std::vector<bool> chosen(kFourRecords.size(), false);
  bool redrawSeen = false;
  for (uint32_t seed = 0; seed < 64; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    memhost::Install();
    Prepare(kFour, index);
    ModelGenerator model{seed};
    const uint32_t position = model.OddPosition(static_cast<uint16_t>(index.size()));
    const size_t record = (position - 1) / 2;
    chosen[record] = true;
    ModelGenerator first{seed};
    if (first.Below(static_cast<uint16_t>(index.size())) % 2 == 0) redrawSeen = true;

    RandSeed = seed;
    ASSERT_EQ(Show(), -1);
    EXPECT_TRUE(SameBytes(Output(), EntryAfter(kFourRecords[record])));
    EXPECT_EQ(RandSeed, model.State) << "one generator step per draw";
  }
  // The seeds above must have tried every record and the redraw of an even position.
  EXPECT_EQ(chosen, std::vector<bool>(kFourRecords.size(), true));
  EXPECT_TRUE(redrawSeen);
}

// Large indexes: record k holds line k + 1 of a collection of 32,768 text lines, so the first
// line written names the record. The seed is searched with the model for the position wanted.
struct DrawCase {
  const char* Name;
  int IndexSize;  // bytes
  int Position;   // the odd position whose record must come up
};

void PrintTo(const DrawCase& c, std::ostream* os) {
  *os << c.Name;
}

class SelectionLargeIndex : public Selection, public ::testing::WithParamInterface<DrawCase> {};

std::string NumberedLines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "T" + std::to_string(i) + "\r\n";
  return s;
}

TEST_P(SelectionLargeIndex, EveryRecordCanBeChosen) {
  const DrawCase& c = GetParam();
  constexpr int kLines = 32768;
  std::string index;
  for (int k = 0; 2 * k + 1 < c.IndexSize; ++k) index += Record(k + 1);
  if (static_cast<int>(index.size()) < c.IndexSize) index += '\x7f';  // a stray last byte
  ASSERT_EQ(static_cast<int>(index.size()), c.IndexSize);

  uint32_t seed = 0;
  for (;; ++seed) {
    ModelGenerator model{seed};
    if (model.OddPosition(static_cast<uint16_t>(c.IndexSize)) == uint32_t(c.Position)) break;
    ASSERT_LT(seed, 1u << 26) << "no seed found";
  }
  ModelGenerator model{seed};
  model.OddPosition(static_cast<uint16_t>(c.IndexSize));

  Prepare(NumberedLines(1, kLines), index);
  RandSeed = seed;
  ASSERT_EQ(Show(), -1);
  const int line = (c.Position - 1) / 2 + 1;
  const std::string output = Output();
  EXPECT_EQ(output.substr(0, output.find('\n') + 1), "  T" + std::to_string(line + 1) + "\r\n");
  std::string expected;
  for (int i = line + 1; i <= kLines; ++i) expected += "  T" + std::to_string(i) + "\r\n";
  EXPECT_TRUE(output == expected) << "the output runs from line " << line + 1 << " to the end";
  EXPECT_EQ(RandSeed, model.State);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SelectionLargeIndex,
    ::testing::Values(DrawCase{"Exactly32768BytesLastRecord", 32768, 32767},
                      DrawCase{"Exactly32768BytesFirstRecord", 32768, 1},
                      DrawCase{"Largest65534BytesLastRecord", 65534, 65533},
                      DrawCase{"Largest65534BytesJustPastTheFirstBlock", 65534, 32769},
                      DrawCase{"Odd65535BytesLastRecord", 65535, 65533},
                      DrawCase{"Odd3BytesOnlyRecord", 3, 1}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.Name); });

// --- Failures ---

TEST_F(Selection, IndexOf65536BytesEndsWithFailure201BeforeAnythingIsWritten) {
  std::string index;
  for (int k = 0; k < 32768; ++k) index += Record(1);
  Prepare("a\r\n\r\nb\r\n", index);
  SetHeader(kTitle);
  EXPECT_EQ(Show(), kRangeCheckError);
  EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), kRangeCheckError));
  EXPECT_EQ(OutChannel.BufferPos, 0) << "nothing waits in OutChannel either";
  EXPECT_EQ(DataFile.BufferEnd, 0) << "no line was skipped";
}

struct ShowFailureCase {
  const char* Name;
  Call Failing;
  int Nth;
  uint16_t Code;
};

void PrintTo(const ShowFailureCase& c, std::ostream* os) {
  *os << c.Name;
}

class SelectionFailure : public Selection, public ::testing::WithParamInterface<ShowFailureCase> {};

// Each failure ends the run with its report; an entry longer than OutChannel's buffer makes the
// output write part of the run.
TEST_P(SelectionFailure, EndsTheRunWithTheReport) {
  const ShowFailureCase& c = GetParam();
  Prepare("\r\n" + k300 + "\r\n", Record(1));
  memhost::FailCall(c.Failing, c.Nth, c.Code);
  EXPECT_EQ(Show(), c.Code);
  EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), c.Code));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SelectionFailure,
    ::testing::Values(ShowFailureCase{"RewindOfDataFile", Call::kOpen, 1, kTooManyOpenFiles},
                      ShowFailureCase{"OpenOfTheIndex", Call::kOpen, 2, kAccessDenied},
                      ShowFailureCase{"BlockReadOfTheIndex", Call::kRead, 1, kReadFault},
                      ShowFailureCase{"SizeOfTheIndex", Call::kSize, 1, kGeneralFailure},
                      ShowFailureCase{"WriteOfTheEntry", Call::kWrite, 1, kDiskWriteError}),
    [](const ::testing::TestParamInfo<ShowFailureCase>& info) {
      return std::string(info.param.Name);
    });

TEST_F(Selection, MissingIndexEndsWithFailure2) {
  Prepare(kStory, Record(2));
  ShortString name = TextOf(kIndexPath.c_str());
  ASSERT_EQ(Host.RemoveFile(name), 0);
  EXPECT_EQ(Show(), kFileNotFound);
  EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), kFileNotFound));
}

// --- Stirring ---

// The clock reads given by the test, one per call; the last one repeats.
std::vector<uint16_t> Hundredths;
size_t ClockReads = 0;

void SequenceClock(TimeOfDay* time) {
  const uint16_t h = Hundredths[std::min(ClockReads, Hundredths.size() - 1)];
  ++ClockReads;
  *time = TimeOfDay{12, 34, 56, h};
}

struct StirCase {
  const char* Name;
  uint16_t First;  // hundredths at the first and the second reading
  uint16_t Second;
  bool FirstDrawZero;  // the seed is chosen so that the draws come out so
  bool SecondDrawZero;
};

void PrintTo(const StirCase& c, std::ostream* os) {
  *os << c.Name;
}

class Stirring : public Selection, public ::testing::WithParamInterface<StirCase> {};

TEST_P(Stirring, TwoClockBoundedDrawsAndAPauseWhenBothAreZero) {
  const StirCase& c = GetParam();
  uint32_t seed = 0x2468ACE0u;
  for (;; ++seed) {
    ModelGenerator model{seed};
    const bool firstZero = model.Below(c.First) == 0;
    const bool secondZero = model.Below(c.Second) == 0;
    if (firstZero == c.FirstDrawZero && secondZero == c.SecondDrawZero) break;
    ASSERT_LT(seed, 0x2468ACE0u + (1u << 24)) << "no seed found";
  }
  ModelGenerator model{seed};
  model.Below(c.First);
  model.Below(c.Second);

  Hundredths = {c.First, c.Second, 77};
  ClockReads = 0;
  Host.GetTime = SequenceClock;
  RandSeed = seed;
  StirGenerator();

  const bool paused = c.FirstDrawZero && c.SecondDrawZero;
  EXPECT_EQ(memhost::PausedMilliseconds(), paused ? 400 : 0);
  EXPECT_EQ(ClockReads, paused ? 3u : 2u) << "the pause follows one more reading of the clock";
  EXPECT_EQ(RandSeed, model.State) << "two steps of the generator, whatever the clock said";
}

INSTANTIATE_TEST_SUITE_P(
    Clock, Stirring,
    ::testing::Values(StirCase{"BothReadingsZero", 0, 0, true, true},
                      StirCase{"BothReadingsOne", 1, 1, true, true},
                      StirCase{"ZeroThenOne", 0, 1, true, true},
                      StirCase{"LargeReadingsBothDrawsZero", 99, 97, true, true},
                      StirCase{"LargeReadingsNeitherZero", 50, 50, false, false},
                      StirCase{"OnlyTheFirstDrawZero", 50, 60, true, false},
                      StirCase{"OnlyTheSecondDrawZero", 50, 60, false, true},
                      // Drawing both below one reading would pause in these two.
                      StirCase{"FirstReadingOneSecondLarge", 1, 50, true, false},
                      StirCase{"FirstReadingLargeSecondOne", 50, 1, false, true}),
    [](const ::testing::TestParamInfo<StirCase>& info) { return std::string(info.param.Name); });

}  // namespace

// Stirring the generator and showing one entry, on the in-memory host. Where the draw matters the
// seed is set by the test and the expected position is worked out with the model generator of
// store_checks.h, not with the program's own routine.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "memory_host.h"
#include "messages.h"
#include "named_case.h"
#include "platform/channel.h"
#include "platform/failure.h"
#include "platform/random.h"
#include "store/index_file.h"
#include "store/line_reader.h"
#include "store/selection.h"
#include "store_checks.h"
#include "text_bytes.h"

namespace {

using testsupport::PrintTo;

using memhost::Call;

// The index handed from the index upkeep: none built, so that QORL.IDX is read.
HeldIndex Held;
// What the driver hands the selection: QORL.DAT, where the entry goes, the byte view of
// QORL.IDX, and the header asked for.
TextChannel DataChannel;
TextChannel OutChannel;
RecordFile IndexView;
bool HeaderWanted = false;
ShortString HeaderText;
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
    Held = HeldIndex{};
  }
  void TearDown() override {
    memhost::Restore();
    HeaderWanted = false;
    HeaderText = EmptyText();
    RandSeed = 0;
  }

  // DataChannel open at its first byte and OutChannel on standard output, as the driver leaves
  // them; QORL.IDX as given.
  static void Prepare(const std::string& data, const std::string& index) {
    memhost::PutFile("C:\\QORL\\QORL.DAT", data);
    memhost::PutFile("C:\\QORL\\QORL.IDX", index);
    BindDataFile(DataChannel, TextOf(kDataPath.c_str()));
    OpenChannelForReading(DataChannel);
    BindChannel(OutChannel, EmptyText());
    CreateChannel(OutChannel);
    ASSERT_FALSE(FailurePending());
  }

  static void SetHeader(const std::string& text) {
    HeaderWanted = true;
    HeaderText = unit::Text(text);
  }

  // -1 when ShowEntry returned, else the status the run ended with.
  static int Show() {
    return storecheck::StatusOf(
        [] { ShowEntry(DataChannel, IndexView, Held, OutChannel, HeaderWanted, HeaderText); });
  }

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

class SelectionLayout : public Selection, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SelectionLayout, WritesTheEntryAfterTheChosenLine) {
  const LayoutCase& c = GetParam();
  Prepare(c.Data, c.Index);
  if (c.Header) SetHeader(*c.Header);
  EXPECT_EQ(Show(), -1);
  EXPECT_TRUE(SameBytes(Output(), c.Expected));
  EXPECT_EQ(IndexView.Mode, kModeClosed) << "the byte view is closed once drawn from";
  EXPECT_EQ(IndexView.RecordSize, 1);
  EXPECT_EQ(memhost::OpenHandles(), 1) << "QORL.DAT alone";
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
        LayoutCase{"RecordReadLowByteFirst", LongPrefix(), std::string("\x02\x01", 2), std::nullopt,
                   "  entry\r\n"},
        LayoutCase{"BytesPassUnchanged", std::string("\r\na\0b\tc\xff\x80\r\n", 11), Record(1),
                   std::nullopt, std::string("  a\0b\tc\xff\x80\r\n", 11)},
        LayoutCase{"LongLineWrittenInTwoPieces", "\r\n" + k300 + "\r\n", Record(1), std::nullopt,
                   "  " + k300.substr(0, 255) + "\r\n  " + k300.substr(255) + "\r\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.Name); });

// An index without a whole record, of a collection without an empty line, skips nothing: the
// entry is the collection's first lines.
INSTANTIATE_TEST_SUITE_P(
    LineZero, SelectionLayout,
    ::testing::Values(LayoutCase{"EmptyIndexWholeCollection", "only\r\nentry\r\n", "", std::nullopt,
                                 "  only\r\n  entry\r\n"},
                      LayoutCase{"EmptyIndexEmptyData", "", "", std::nullopt, "  \x1a\r\n"},
                      LayoutCase{"OneByteIndex", "first\r\nsecond", "\x02", std::nullopt,
                                 "  first\r\n  second\r\n"}),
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
        LayoutCase{"OnLineZero", "head\r\nbody\r\n", "", "x",
                   "\r\n" + Blanks(39) + "x" + Blanks(40) + "\r\n\r\n  head\r\n  body\r\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.Name); });

// The header centred by columns where the user's text is UTF-8 and the header is well-formed
// UTF-8 (a character of several bytes, two columns for a wide one, none for a combining one), by
// bytes otherwise. A header whose blanks and bytes make more than 255 is written whole.
struct HeaderCase {
  const char* Name;
  std::string Header;
  bool Utf8Locale;
  size_t Before;
  size_t After;
};

class SelectionHeader : public Selection, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(SelectionHeader, CentredAsItShows) {
  const HeaderCase& c = GetParam();
  memhost::SetLocale(c.Utf8Locale, false);
  Prepare(kStory, Record(5));
  SetHeader(c.Header);
  EXPECT_EQ(Show(), -1);
  EXPECT_TRUE(SameBytes(
      Output(), "\r\n" + Blanks(c.Before) + c.Header + Blanks(c.After) + "\r\n\r\n  next\r\n"));
}

const std::string kGreek = "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac";
const std::string kHan = "\xe4\xb8\xad";  // three bytes, two columns
std::string Times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Columns, SelectionHeader,
    ::testing::Values(HeaderCase{"GreekByColumns", kGreek, true, 36, 36},
                      HeaderCase{"GreekByBytes", kGreek, false, 32, 32},
                      HeaderCase{"CjkByColumns", Times(kHan, 4), true, 36, 36},
                      HeaderCase{"CjkByBytes", Times(kHan, 4), false, 34, 34},
                      HeaderCase{"OddColumnsTheOddBlankRight", kHan + "a", true, 38, 39},
                      HeaderCase{"CombiningAccentTakesNoColumn", "Cafe\xcc\x81", true, 38, 38},
                      HeaderCase{"AsciiAlike", kTitle, true, 34, 35},
                      HeaderCase{"CodePage437ByBytesInAUtf8Locale", "caf\x82", true, 38, 38},
                      HeaderCase{"EightyColumnsOfCjk", Times(kHan, 40), true, 0, 0},
                      HeaderCase{"WiderThanTheFieldNotCut", Times(kHan, 41), true, 0, 0},
                      HeaderCase{"SeventyNineColumns", Times(kHan, 39) + "a", true, 0, 1},
                      // 255 bytes of zero-width spaces: no column, 80 blanks around 255 bytes.
                      HeaderCase{"ZeroWidthFillsMoreThanAText", Times("\xe2\x80\x8b", 85), true, 40,
                                 40}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.Name); });

// On a screen that shows UTF-8 a line cut at 255 characters inside a letter shows as the file's
// line, the letter whole in the later piece; elsewhere the pieces are the file's exact bytes.
TEST_F(Selection, ALongUtf8LineCutInsideALetterShowsWholeOnAUtf8Screen) {
  const std::string line = "ab" + Times("\xd0\x96", 150);  // the 255th byte starts a letter
  for (const bool screen : {true, false}) {
    SCOPED_TRACE(screen ? "a UTF-8 screen" : "a file");
    memhost::Install();
    memhost::SetLocale(true, screen);
    Prepare("\r\n" + line + "\r\n", Record(1));
    EXPECT_EQ(Show(), -1);
    const std::string exact = "  " + line.substr(0, 255) + "\r\n  " + line.substr(255) + "\r\n";
    const std::string whole = "  " + line.substr(0, 254) + "\r\n  " + line.substr(254) + "\r\n";
    EXPECT_TRUE(SameBytes(Output(), screen ? whole : exact));
  }
}

// The index is held open only while drawn from: another run can put a new index in its place
// while this one writes its entry, which Windows refuses for a file held open.
int HandlesAtTheFirstWrite = -1;
uint16_t (*PassEntryWriteTo)(FileHandle, const uint8_t*, uint16_t) = nullptr;

uint16_t CountingHandlesWrite(FileHandle handle, const uint8_t* data, uint16_t count) {
  if (HandlesAtTheFirstWrite < 0) HandlesAtTheFirstWrite = memhost::OpenHandles();
  return PassEntryWriteTo(handle, data, count);
}

TEST_F(Selection, TheIndexIsClosedBeforeTheEntryIsWritten) {
  Prepare("\r\n" + k300 + "\r\n", Record(1));
  HandlesAtTheFirstWrite = -1;
  PassEntryWriteTo = Host.WriteFile;
  Host.WriteFile = CountingHandlesWrite;
  EXPECT_EQ(Show(), -1);
  EXPECT_EQ(HandlesAtTheFirstWrite, 1) << "QORL.DAT alone";
}

// ShowEntry starts the data channel over, wherever it stands.
TEST_F(Selection, RewindsDataFileFirst) {
  Prepare(kStory, Record(2));
  ShortString line;
  for (int i = 0; i < 4; ++i) ReadLineRaw(DataChannel, line);
  EXPECT_EQ(Show(), -1);
  EXPECT_TRUE(SameBytes(Output(), kEntryOne));
}

// --- The draw ---

// Four entries, each after the empty line its record names.
const std::string kFour = "pre\r\n\r\nE0\r\n\r\nE1\r\n\r\nE2\r\n\r\nE3\r\n";
const std::vector<int> kFourRecords = {2, 4, 6, 8};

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
  const std::string index = Records({2, 4, 6, 8});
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

// Large indexes: record k names line k + 1, as rising as a build makes them, in a collection of
// empty lines but for the line after the wanted record's, so the entry written tells whether
// that record came up. The seed is searched with the model for the position wanted.
struct DrawCase {
  const char* Name;
  int IndexSize;  // bytes
  int Position;   // the odd position whose record must come up
};

class SelectionLargeIndex : public Selection, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(SelectionLargeIndex, EveryRecordCanBeChosen) {
  const DrawCase& c = GetParam();
  std::string index;
  int records = 0;
  for (; 2 * records + 1 < c.IndexSize; ++records) index += Record(records + 1);
  if (static_cast<int>(index.size()) < c.IndexSize) index += '\x7f';  // a stray last byte
  ASSERT_EQ(static_cast<int>(index.size()), c.IndexSize);
  const int wanted = (c.Position - 1) / 2 + 1;  // the wanted record's line
  std::string data;
  for (int line = 1; line <= records + 2; ++line)
    data += line == wanted + 1 ? "wanted\r\n" : "\r\n";

  uint32_t seed = 0;
  for (;; ++seed) {
    ModelGenerator model{seed};
    if (model.OddPosition(static_cast<uint16_t>(c.IndexSize)) == uint32_t(c.Position)) break;
    ASSERT_LT(seed, 1u << 26) << "no seed found";
  }
  ModelGenerator model{seed};
  model.OddPosition(static_cast<uint16_t>(c.IndexSize));

  Prepare(data, index);
  RandSeed = seed;
  ASSERT_EQ(Show(), -1);
  EXPECT_TRUE(SameBytes(Output(), "  wanted\r\n  \r\n"));
  EXPECT_EQ(RandSeed, model.State);
  EXPECT_EQ(memhost::ConsoleText(), "") << "records as a build makes them: no rebuild";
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
  EXPECT_EQ(DataChannel.BufferEnd, 0) << "no line was skipped";
}

struct ShowFailureCase {
  const char* Name;
  Call Failing;
  int Nth;
  uint16_t Code;
};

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
    ::testing::Values(ShowFailureCase{"RewindOfDataFile", Call::kRewind, 1, kInvalidHandle},
                      ShowFailureCase{"OpenOfTheIndex", Call::kOpen, 1, kAccessDenied},
                      ShowFailureCase{"BlockReadOfTheIndex", Call::kRead, 1, kReadFault},
                      ShowFailureCase{"SizeOfTheIndexInTheRead", Call::kSize, 1, kGeneralFailure},
                      ShowFailureCase{"SizeOfTheIndexAtTheDraw", Call::kSize, 3, kGeneralFailure},
                      ShowFailureCase{"WriteOfTheEntry", Call::kWrite, 1, kDiskWriteError}),
    [](const ::testing::TestParamInfo<ShowFailureCase>& info) {
      return std::string(info.param.Name);
    });

TEST_F(Selection, MissingIndexEndsWithFailure2) {
  Prepare(kStory, Record(2));
  memhost::RemoveFile(kIndexPath);
  EXPECT_EQ(Show(), kFileNotFound);
  EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), kFileNotFound));
}

// --- An index that is not this collection's ---

// A record names an empty line; one that leads to text or past the end of the data shows the
// index to be another collection's: "Rebuilding Index File...", the index built anew, and the
// entry drawn from the new one. So does a record of 0 or less, which no build makes, and an
// index without a record while the collection has an empty line among the lines an index
// covers. Records that lead to empty lines are used as they are.
struct ForeignCase {
  const char* Name;
  std::string Data;
  std::string Index;
  bool Rebuilt;
  std::string NewIndex;  // the collection's own, when rebuilt
  std::string Expected;
};

class SelectionForeignIndex : public Selection,
                              public ::testing::WithParamInterface<ForeignCase> {};

const std::string kRebuildingLine = messages::kRebuilding;

TEST_P(SelectionForeignIndex, IsRebuiltWhenARecordLeadsToAnythingButAnEmptyLine) {
  const ForeignCase& c = GetParam();
  Prepare(c.Data, c.Index);
  memhost::FindFile(kIndexPath)->Stamp = 500;  // later than QORL.DAT: current by its stamp
  memhost::SetCurrentStamp(600);
  EXPECT_EQ(Show(), -1);
  EXPECT_TRUE(SameBytes(Output(), c.Expected));
  EXPECT_EQ(memhost::ConsoleText(), c.Rebuilt ? kRebuildingLine : "");
  const std::string index = memhost::FileBytes(kIndexPath);
  EXPECT_TRUE(SameBytes(index, c.Rebuilt ? c.NewIndex : c.Index));
  EXPECT_EQ(memhost::FileNames().size(), 2u) << "QORL.DAT and the index, nothing else";
  EXPECT_EQ(IndexView.Mode, kModeClosed) << "the new index's byte view is closed once drawn from";
  EXPECT_EQ(memhost::OpenHandles(), 1) << "QORL.DAT alone";
}

// count lines of text, an empty line, then "last".
std::string TextLinesThenEmpty(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "x\n";
  return lines + "\nlast\n";
}

// The entry of line 0 of such a collection: its lines of text and the empty line, indented.
std::string IndentedTextLinesThenEmpty(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "  x\r\n";
  return lines + "  \r\n";
}

// Lines: 1 head, 2 empty, 3 A1, 4 A2, 5 empty, 6 B.
const std::string kTwoEntries = "head\r\n\r\nA1\r\nA2\r\n\r\nB\r\n";
const std::string kAfterLine2 = "  A1\r\n  A2\r\n  \r\n";

INSTANTIATE_TEST_SUITE_P(
    Records, SelectionForeignIndex,
    ::testing::Values(
        ForeignCase{"LeadsToATextLine", "head\r\n\r\nA1\r\n", Record(3), true, Record(2),
                    "  A1\r\n"},
        ForeignCase{"LeadsToTheFirstLine", "head\r\n\r\nA1\r\n", Record(1), true, Record(2),
                    "  A1\r\n"},
        ForeignCase{"LeadsPastTheEnd", "a\r\n\r\nb\r\n", Record(50), true, Record(2), "  b\r\n"},
        ForeignCase{"LeadsToTheLineAfterTheLast", "a\r\n\r\nb", Record(4), true, Record(2),
                    "  b\r\n"},
        ForeignCase{"AllRecordsLeadToText", "x\r\n\r\nentry\r\n", Records({1, 3}), true, Record(2),
                    "  entry\r\n"},
        // The new index is empty: line 0, the whole collection.
        ForeignCase{"CollectionWithoutEmptyLines", "one\r\ntwo\r\n", Record(1), true, "",
                    "  one\r\n  two\r\n"},
        ForeignCase{"LeadsToAnEmptyLineKept", kTwoEntries, Record(2), false, "", kAfterLine2},
        ForeignCase{"LeadsToTheOtherEmptyLineKept", kTwoEntries, Record(5), false, "", "  B\r\n"},
        ForeignCase{"LastLineEmptyKept", "a\r\n\r\n", Record(2), false, "", "  \x1a\r\n"},
        ForeignCase{"ZeroRebuilt", "head\r\n\r\nA1\r\n", Record(0), true, Record(2), "  A1\r\n"},
        ForeignCase{"NegativeRebuilt", "head\r\n\r\nA1\r\n", Record(-7), true, Record(2),
                    "  A1\r\n"},
        ForeignCase{"MostNegativeRebuilt", "head\r\n\r\nA1\r\n", Record(-32768), true, Record(2),
                    "  A1\r\n"},
        ForeignCase{"EmptyIndexOfACollectionWithAnEmptyLine", "head\r\n\r\nA1\r\n", "", true,
                    Record(2), "  A1\r\n"},
        ForeignCase{"OneByteIndexOfACollectionWithAnEmptyLine", "head\r\n\r\nA1\r\n", "\x02", true,
                    Record(2), "  A1\r\n"},
        ForeignCase{"EmptyIndexOfACollectionWithoutOneKept", "one\r\ntwo", "", false, "",
                    "  one\r\n  two\r\n"},
        // The first empty line comes after the lines an index covers: no record for it.
        ForeignCase{"EmptyIndexWithTheFirstEmptyLineBeyondTheIndexKept", TextLinesThenEmpty(32767),
                    "", false, "", IndentedTextLinesThenEmpty(32767)},
        ForeignCase{"EmptyIndexWithTheFirstEmptyLineTheLastCoveredRebuilt",
                    TextLinesThenEmpty(32766), "", true, Record(32767), "  last\r\n"}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.Name); });

// The draw after a rebuild takes the records just built, on the very file they were built
// from: an index that another program put in place meanwhile, or another collection put under
// QORL.DAT's name, changes nothing of it. One rebuild per run, never a loop.
uint16_t (*PassInstallTo)(FileHandle, FileHandle, const ShortString&) = nullptr;
uint16_t (*PassOpenBuildTo)(const ShortString&, FileHandle*) = nullptr;

uint16_t InstallThenReplant(FileHandle handle, FileHandle model, const ShortString& target) {
  const uint16_t code = PassInstallTo(handle, model, target);
  memhost::PutFile(unit::Str(target), Record(1), 700);
  return code;
}

uint16_t OpenBuildOnAnotherCollection(const ShortString& name, FileHandle* handle) {
  memhost::ReplaceFile(kDataPath, "other\r\n\r\nZ1\r\nZ2\r\n", 700);
  return PassOpenBuildTo(name, handle);
}

TEST_F(Selection, DrawAfterARebuildIgnoresAnIndexPutInPlaceMeanwhile) {
  Prepare("head\r\n\r\nA1\r\n", Record(3));
  PassInstallTo = Host.InstallBuildFile;
  Host.InstallBuildFile = InstallThenReplant;
  EXPECT_EQ(Show(), -1);
  EXPECT_EQ(memhost::ConsoleText(), kRebuildingLine);
  EXPECT_TRUE(SameBytes(Output(), "  A1\r\n"));
}

TEST_F(Selection, DrawAfterARebuildReadsTheFileTheIndexWasBuiltFrom) {
  Prepare("head\r\n\r\nA1\r\nA2\r\n", Record(3));
  PassOpenBuildTo = Host.OpenBuildFile;
  Host.OpenBuildFile = OpenBuildOnAnotherCollection;
  EXPECT_EQ(Show(), -1);
  EXPECT_EQ(memhost::ConsoleText(), kRebuildingLine);
  EXPECT_TRUE(SameBytes(Output(), "  A1\r\n  A2\r\n")) << "a whole entry of the file read";
  EXPECT_TRUE(SameBytes(memhost::FileBytes(kIndexPath), Record(3)))
      << "not put in place: QORL.DAT is another file by now";
}

// A draw from the records just built that still leads nowhere: the file changed in place under
// the run, shorter than it was or as long. A read failure, never a cut entry with status 0.
std::string RewrittenCollection;

uint16_t InstallThenRewriteTheCollection(FileHandle handle, FileHandle model,
                                         const ShortString& target) {
  const uint16_t code = PassInstallTo(handle, model, target);
  memhost::FindFile(kDataPath)->Bytes.assign(RewrittenCollection.begin(),
                                             RewrittenCollection.end());
  return code;
}

struct RewriteCase {
  const char* Name;
  const char* Bytes;
};

class SelectionRewritten : public Selection, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(SelectionRewritten, RecordsJustBuiltThatLeadNowhereAreAReadFailure) {
  Prepare("head\r\n\r\nA1\r\n", Record(3));
  RewrittenCollection = GetParam().Bytes;
  PassInstallTo = Host.InstallBuildFile;
  Host.InstallBuildFile = InstallThenRewriteTheCollection;
  EXPECT_EQ(Show(), kDiskReadError);
  EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), kDiskReadError));
}

INSTANTIATE_TEST_SUITE_P(Collections, SelectionRewritten,
                         ::testing::Values(RewriteCase{"Shorter", "head\r\nXX\r\n"},
                                           RewriteCase{"AsLong", "head\r\nXXXX\r\n"}),
                         [](const ::testing::TestParamInfo<RewriteCase>& info) {
                           return std::string(info.param.Name);
                         });

// The header comes after the rebuild and is written once.
TEST_F(Selection, HeaderIsWrittenOnceAfterARebuild) {
  Prepare("head\r\n\r\nA1\r\n", Record(3));
  SetHeader("x");
  EXPECT_EQ(Show(), -1);
  EXPECT_TRUE(SameBytes(Output(), "\r\n" + Blanks(39) + "x" + Blanks(40) + "\r\n\r\n  A1\r\n"));
}

// --- QORL.IDX changing under the selection ---

// What the index does between the selection's calls, by the count of the size queries of the
// index (QORL.DAT's, at the rewind, comes with the question whether it is a disk file) and of
// the reads of the index.
struct Change {
  int AfterSizeQuery = 0;  // 0: none
  int AfterIndexRead = 0;
  size_t NewSize = 0;
  std::string Fill;  // the record the grown part repeats
};
Change Changing;
int SizeQueries = 0;
int IndexReads = 0;
uint32_t IndexHeld = 0;      // bytes the reads of the index have delivered
bool PastTheBuffer = false;  // a read asked for more than the rest of the buffer holds
uint16_t (*PassSizeTo)(FileHandle, int32_t*) = nullptr;
uint16_t (*PassReadTo)(FileHandle, uint8_t*, uint32_t, uint32_t*) = nullptr;

void ChangeTheIndex() {
  std::vector<uint8_t>& bytes = memhost::FindFile(kIndexPath)->Bytes;
  const size_t old = bytes.size();
  bytes.resize(Changing.NewSize);
  for (size_t i = old; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(Changing.Fill[(i - old) % Changing.Fill.size()]);
  }
}

uint16_t ChangingSize(FileHandle handle, int32_t* size) {
  const uint16_t code = PassSizeTo(handle, size);
  if (++SizeQueries == Changing.AfterSizeQuery) ChangeTheIndex();
  return code;
}

uint16_t ChangingRead(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got) {
  const uint16_t code = PassReadTo(handle, buffer, count, got);
  if (handle == IndexView.Handle && IndexView.Mode != kModeClosed) {
    if (IndexHeld + count > 65536) PastTheBuffer = true;
    IndexHeld += *got;
    if (++IndexReads == Changing.AfterIndexRead) ChangeTheIndex();
  }
  return code;
}

struct ChangeCase {
  const char* Name;
  std::string Index;
  Change What;
  int Status;  // -1: the entry was written
  std::string Expected;
  bool Rebuilt = false;  // the records read are no index a build makes: rebuilt
};

// A collection of one text line and many empty ones, so that records 2 to 61 rise as a build
// makes them; each leads to an empty line, the entry after it.
const std::string kManyEmptyLines = "head\r\n" + [] {
  std::string lines;
  for (int i = 0; i < 61; ++i) lines += "\r\n";
  return lines;
}();

std::string RisingRecords(int count) {
  std::vector<int> lines;
  for (int line = 2; line < 2 + count; ++line) lines.push_back(line);
  return Records(lines);
}

class SelectionChangingIndex : public Selection,
                               public ::testing::WithParamInterface<ChangeCase> {};

// A seed whose first draw below size is even, so that the draw asks the size a second time.
uint32_t SeedRedrawingBelow(uint16_t size) {
  for (uint32_t seed = 1;; ++seed) {
    ModelGenerator model{seed};
    if (model.Below(size) % 2 == 0) return seed;
  }
}

// Never more is read than the buffer's 65,536 bytes, the draw never loops for ever, and an index
// that shrinks below 2 bytes names line 0.
TEST_P(SelectionChangingIndex, NeverReadsPastTheBufferNorHangs) {
  const ChangeCase& c = GetParam();
  Prepare(kManyEmptyLines, c.Index);
  Changing = c.What;
  SizeQueries = 0;
  IndexReads = 0;
  IndexHeld = 0;
  PastTheBuffer = false;
  PassSizeTo = Host.GetFileSize;
  PassReadTo = Host.ReadFile;
  Host.GetFileSize = ChangingSize;
  Host.ReadFile = ChangingRead;
  RandSeed = SeedRedrawingBelow(static_cast<uint16_t>(c.Index.size()));
  EXPECT_EQ(Show(), c.Status);
  EXPECT_FALSE(PastTheBuffer) << "a read asked for more than the index buffer holds";
  if (c.Status == -1) {
    EXPECT_TRUE(SameBytes(Output(), c.Expected));
    EXPECT_EQ(memhost::ConsoleText(), c.Rebuilt ? kRebuildingLine : "");
  } else {
    EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), c.Status));
  }
}

const std::string kAfterTwo = "  A\r\n";
const std::string kAfterAnEmptyLine = "  \r\n";

INSTANTIATE_TEST_SUITE_P(
    Changes, SelectionChangingIndex,
    ::testing::Values(
        // After a first read of 100 bytes the file grows past the buffer: the reads stop at
        // 65,536 bytes, and the size is then too large to draw below.
        ChangeCase{"GrowsPastTheBufferWhileRead", RisingRecords(50), Change{0, 1, 70000, Record(2)},
                   kRangeCheckError, ""},
        // Grown while read, with a record repeated: the index read whole is another's.
        ChangeCase{"GrowsWithinTheBufferWhileRead", RisingRecords(50),
                   Change{0, 1, 60001, Record(2)}, -1, kAfterAnEmptyLine, true},
        // Shrinks after the first draw's size query: the second draw finds no entry, which for a
        // collection with an empty line means another collection's index, rebuilt.
        ChangeCase{"ShrinksToOneByteBeforeTheSecondDraw", RisingRecords(2), Change{3, 0, 1, ""}, -1,
                   kAfterAnEmptyLine, true},
        ChangeCase{"ShrinksToNothingBeforeTheSecondDraw", RisingRecords(2), Change{3, 0, 0, ""}, -1,
                   kAfterAnEmptyLine, true},
        // Grows past 65,535 bytes before the second draw: failure 201, nothing written.
        ChangeCase{"GrowsTooLargeBeforeTheSecondDraw", RisingRecords(2),
                   Change{3, 0, 65536, Record(2)}, kRangeCheckError, ""}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.Name); });

// A position that the file grew into after the read names line 0, whatever an earlier run in the
// same process left in the index buffer there (records of empty lines, which would be used as
// they stand): the buffer is not cleared between runs, and line 0 has the index rebuilt. The index
// is read as 4 bytes; the draws land on the first odd position past them that the seed gives,
// and on position 5, whose record begins with the byte just past the part read.
struct GrownCase {
  const char* Name;
  bool (*Wanted)(uint32_t position);
};

class SelectionGrownIndex : public Selection, public ::testing::WithParamInterface<GrownCase> {};

TEST_P(SelectionGrownIndex, GrownPartNamesLineZeroWhateverAnEarlierIndexLeftThere) {
  // Empty lines 1 to 30,002, then one text line: a first run leaves records 1 to 30,000 in the
  // buffer, each of which leads to an empty line of this collection, as it stands.
  std::string data(2 * 30002, '\n');
  for (size_t i = 0; i < data.size(); i += 2) data[i] = '\r';
  data += "A\r\n";
  std::vector<int> lines;
  for (int line = 1; line <= 30000; ++line) lines.push_back(line);
  Prepare(data, Records(lines));
  ASSERT_EQ(Show(), -1);
  const size_t before = Output().size();
  // Read as 4 bytes; grown to 60,001 after the read's last end test, the second size query.
  Prepare(data, Records({1, 2}));
  Changing = Change{2, 0, 60001, Record(2)};
  SizeQueries = 0;
  IndexReads = 0;
  PassSizeTo = Host.GetFileSize;
  PassReadTo = Host.ReadFile;
  Host.GetFileSize = ChangingSize;
  Host.ReadFile = ChangingRead;
  for (RandSeed = 1;; ++RandSeed) {
    ModelGenerator model{RandSeed};
    if (GetParam().Wanted(model.OddPosition(60001))) break;
    ASSERT_LT(RandSeed, 1u << 26) << "no seed found";
  }
  EXPECT_EQ(Show(), -1);
  EXPECT_EQ(IndexReads, 1);
  EXPECT_EQ(memhost::ConsoleText(), kRebuildingLine);
  // Drawn again from the records built: the entry after one of the empty lines.
  const std::string entry = Output().substr(before);
  EXPECT_TRUE(entry == "  \r\n" || entry == "  A\r\n") << ::testing::PrintToString(entry);
}

INSTANTIATE_TEST_SUITE_P(
    Draws, SelectionGrownIndex,
    ::testing::Values(GrownCase{"AnyPastThePartRead", [](uint32_t p) { return p >= 5; }},
                      GrownCase{"JustPastThePartRead", [](uint32_t p) { return p == 5; }}),
    [](const ::testing::TestParamInfo<GrownCase>& info) { return std::string(info.param.Name); });

// --- QORL.DAT read no further than it was long, and data that never ends ---

// Whatever standard output takes is appended to QORL.DAT as well, as `qorl >> QORL.DAT` does.
uint16_t (*PassWriteTo)(FileHandle, const uint8_t*, uint16_t) = nullptr;

uint16_t AppendingWrite(FileHandle handle, const uint8_t* data, uint16_t count) {
  if (handle == kStandardOutput) {
    std::vector<uint8_t>& bytes = memhost::FindFile(kDataPath)->Bytes;
    bytes.insert(bytes.end(), data, data + count);
  }
  return PassWriteTo(handle, data, count);
}

TEST_F(Selection, OutputAppendedToTheCollectionIsNeverReadBack) {
  // The last entry runs to the end of the data and is longer than OutChannel's buffer, so that
  // its first lines reach QORL.DAT while the rest is still being read.
  std::string last;
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    last += "line " + std::to_string(i) + " " + Letters(30) + "\r\n";
    expected += "  line " + std::to_string(i) + " " + Letters(30) + "\r\n";
  }
  const std::string data = "head\r\n\r\n" + last;
  Prepare(data, Record(2));
  PassWriteTo = Host.WriteFile;
  Host.WriteFile = AppendingWrite;
  EXPECT_EQ(Show(), -1);
  EXPECT_TRUE(SameBytes(Output(), expected));
  EXPECT_TRUE(SameBytes(memhost::FileBytes(kDataPath), data + expected)) << "one entry appended";
}

// Data that never ends (a device giving NUL bytes for ever): the build stops at line 32,767, the
// index is empty, and the entry of line 0 ends after 32,767 lines of 255 characters.
uint16_t EndlessRead(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got) {
  if (memhost::IsHandleOn(handle, kDataPath)) {
    std::fill(buffer, buffer + count, uint8_t{0});
    *got = count;
    return 0;
  }
  return PassReadTo(handle, buffer, count, got);
}

TEST_F(Selection, EndlessDataEndsTheBuildAndTheEntryAt32767Lines) {
  memhost::PutFile("C:\\QORL\\QORL.DAT", "", 100);
  memhost::FindFile("C:\\QORL\\QORL.DAT")->IsDevice = true;
  memhost::SetCurrentStamp(200);
  PassReadTo = Host.ReadFile;
  Host.ReadFile = EndlessRead;
  EXPECT_EQ(storecheck::RunOnce(), 0);
  EXPECT_EQ(memhost::FileBytes(kIndexPath), "");
  const std::string line = "  " + std::string(255, '\0') + "\r\n";
  const std::string out = memhost::StandardOutput();
  ASSERT_EQ(out.size(), 32767 * line.size());
  EXPECT_EQ(out.substr(0, line.size()), line);
  EXPECT_EQ(out.substr(out.size() - line.size()), line);
  EXPECT_EQ(out.find_first_not_of(std::string("  \0\r\n", 5)), std::string::npos);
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

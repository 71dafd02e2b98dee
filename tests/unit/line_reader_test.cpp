// The line reader on the in-memory host: bytes in, the lines and end-of-data answers out, and
// the system reads it makes to get them. QORL.DAT is filled 65,536 bytes at a time, and the
// reader takes eight bytes at once where none of them is one the rules treat apart: the tables
// put each such byte at every offset of a word, and at either side of a fill's end behind
// filler lines (store_checks.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "memory_host.h"
#include "named_case.h"
#include "platform/channel.h"
#include "platform/failure.h"
#include "store/line_reader.h"
#include "store_checks.h"

namespace {

using testsupport::PrintTo;

using storecheck::Filler;
using storecheck::FillerLines;
using storecheck::Printable;

const std::string kMark = "\x1a";

// One call pair: the answer of EndOfData just before the read, and the line the read gave.
struct Step {
  bool AtEnd;
  std::string Line;
};

Step More(std::string line) {
  return Step{false, std::move(line)};
}
Step AtEnd(std::string line) {
  return Step{true, std::move(line)};
}

std::string Render(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& step : steps) {
    if (!out.empty()) out += " | ";
    out += step.AtEnd ? "[end] " : "[more] ";
    out += "\"" + Printable(step.Line) + "\"";
  }
  return out;
}

std::string Lines(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& step : steps) out += "\"" + Printable(step.Line) + "\" ";
  return out;
}

// A text of n characters that differ from their neighbours, so a lost or repeated one shows.
std::string Letters(size_t n, char first = 'a') {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(first + static_cast<char>(i % 26));
  return s;
}

std::string LineText(const ShortString& line) {
  return std::string(reinterpret_cast<const char*>(&line.Data[1]), line.Length());
}

// Every system read the reader makes: what it asked for and what came.
struct ReadCall {
  uint32_t Asked;
  uint32_t Got;
};
std::vector<ReadCall> Reads;
decltype(HostCalls::ReadFile) PassReadTo = nullptr;

uint16_t RecordingRead(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got) {
  const uint16_t code = PassReadTo(handle, buffer, count, got);
  Reads.push_back(ReadCall{count, *got});
  return code;
}

class LineReader : public ::testing::Test {
 protected:
  void SetUp() override {
    memhost::Install();
    PassReadTo = Host.ReadFile;
    Host.ReadFile = RecordingRead;
    Reads.clear();
  }
  void TearDown() override { memhost::Restore(); }

  void Open(const std::string& bytes) {
    memhost::PutFile(storecheck::kDataPath, bytes);
    BindDataFile(channel_, TextOf(storecheck::kDataPath.c_str()));
    OpenChannelForReading(channel_);
    ASSERT_FALSE(FailurePending());
  }

  std::string ReadOne() {
    lastEnd_ = ReadLineRaw(channel_, line_);
    return LineText(line_);
  }

  TextChannel channel_{};
  ShortString line_{};
  LineEnd lastEnd_ = LineEnd::kBreak;
};

struct ReaderCase {
  std::string Name;
  std::string Bytes;
  // Up to and including the first end marker line given after the last byte of the data.
  std::vector<Step> Steps;
  // The bytes stand at this offset of the file, behind filler lines.
  size_t At = 0;
};

class LineReaderTable : public LineReader, public ::testing::WithParamInterface<ReaderCase> {};

// Every fill is one read of a buffer, or of the rest of the file when less is left: the bytes
// come in full buffers and one short last one, each read gets what it asked, and once the file's
// size is reached nothing more is asked of the system.
void ExpectWholeBufferReads(size_t fileSize) {
  std::vector<uint32_t> gotten;
  for (const ReadCall& read : Reads) {
    EXPECT_EQ(read.Got, read.Asked);
    gotten.push_back(read.Got);
  }
  std::vector<uint32_t> expected(fileSize / kDataBlockSize, kDataBlockSize);
  if (fileSize % kDataBlockSize != 0) expected.push_back(fileSize % kDataBlockSize);
  EXPECT_EQ(gotten, expected) << "the reads";
}

TEST_P(LineReaderTable, TestingBeforeEachRead) {
  const ReaderCase& c = GetParam();
  Open(Filler(c.At) + c.Bytes);
  for (const std::string& filler : FillerLines(c.At)) {
    ASSERT_FALSE(EndOfData(channel_));
    ASSERT_EQ(ReadOne(), filler);
  }
  std::vector<Step> actual;
  for (size_t i = 0; i < c.Steps.size(); ++i) {
    const bool atEnd = EndOfData(channel_);
    actual.push_back(Step{atEnd, ReadOne()});
  }
  EXPECT_EQ(Render(actual), Render(c.Steps));
  EXPECT_FALSE(FailurePending());
  ExpectWholeBufferReads(c.At + c.Bytes.size());
}

// The skip of the selection reads without testing: the same lines must come, so the test
// consumes nothing.
TEST_P(LineReaderTable, ReadingWithoutTesting) {
  const ReaderCase& c = GetParam();
  Open(Filler(c.At) + c.Bytes);
  for (const std::string& filler : FillerLines(c.At)) ASSERT_EQ(ReadOne(), filler);
  std::vector<Step> actual;
  for (size_t i = 0; i < c.Steps.size(); ++i) actual.push_back(Step{false, ReadOne()});
  EXPECT_EQ(Lines(actual), Lines(c.Steps));
  EXPECT_FALSE(FailurePending());
  ExpectWholeBufferReads(c.At + c.Bytes.size());
}

std::string CaseName(const ::testing::TestParamInfo<ReaderCase>& info) {
  return info.param.Name;
}

const std::string k255 = Letters(255);

// Every byte value but LF, CR and 26, in order.
std::string EveryTextByte() {
  std::string s;
  for (int c = 0; c < 256; ++c) {
    if (c != '\n' && c != '\r' && c != kEndMarker) s += static_cast<char>(c);
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, LineReaderTable,
    ::testing::Values(
        ReaderCase{"CrLfEndsLine", "abc\r\n", {More("abc"), AtEnd(kMark)}},
        ReaderCase{"LfAloneEndsLine", "abc\n", {More("abc"), AtEnd(kMark)}},
        ReaderCase{"CrLfAloneIsEmptyLine", "\r\n", {More(""), AtEnd(kMark)}},
        ReaderCase{"LfAloneIsEmptyLine", "\n\n", {More(""), More(""), AtEnd(kMark)}},
        ReaderCase{"CrInsideLineDropped", "a\rb\r\n", {More("ab"), AtEnd(kMark)}},
        ReaderCase{"LoneCrJoinsNeighbours", "one\rtwo\nthree", {More("onetwo"), More("three"), AtEnd(kMark)}},
        ReaderCase{"OnlyCrsBeforeLfIsEmpty", "\r\r\r\nx\n", {More(""), More("x"), AtEnd(kMark)}},
        ReaderCase{"LoneCrAfterLastLf", "x\n\r", {More("x"), More(kMark), AtEnd(kMark)}},
        ReaderCase{"CrThen26AtLineStart", "x\n\r\x1ay\n", {More("x"), More(kMark), More("y"), AtEnd(kMark)}},
        ReaderCase{"Byte26InsideLine", "abc\x1a" "def\r\n", {More("abc"), More("def"), AtEnd(kMark)}},
        ReaderCase{"Byte26AtLineStartWithTextBehind", "abc\n\x1a" "def\n",
                   {More("abc"), AtEnd(kMark), More("def"), AtEnd(kMark)}},
        ReaderCase{"Byte26FirstByteOfData", "\x1a", {AtEnd(kMark), AtEnd(kMark)}},
        ReaderCase{"Byte26TwiceInARow", "\x1a\x1a", {AtEnd(kMark), AtEnd(kMark), AtEnd(kMark)}},
        ReaderCase{"EmptyFileOneMarkerPerCall", "", {AtEnd(kMark), AtEnd(kMark), AtEnd(kMark)}},
        ReaderCase{"LastLineWithoutLf", "abc\ndef", {More("abc"), More("def"), AtEnd(kMark)}},
        ReaderCase{"NulTabAndHighBytesAreText", std::string("a\0b\tc\x7f\xff\x0c\n", 9),
                   {More(std::string("a\0b\tc\x7f\xff\x0c", 8)), AtEnd(kMark)}},
        ReaderCase{"NulAloneIsNotEmpty", std::string("\0\n", 2), {More(std::string(1, '\0')), AtEnd(kMark)}},
        ReaderCase{"BlanksAreNotEmpty", "  \n", {More("  "), AtEnd(kMark)}},
        ReaderCase{"EveryOtherByteValueIsText", EveryTextByte() + "\n", {More(EveryTextByte()), AtEnd(kMark)}},
        ReaderCase{"CrBetweenEveryTwoCharacters",
                   [] {
                     std::string s;
                     for (int i = 0; i < 100; ++i) s += "ab\r";
                     return s + "\nz";
                   }(),
                   {More([] {
                      std::string s;
                      for (int i = 0; i < 100; ++i) s += "ab";
                      return s;
                    }()),
                    More("z"), AtEnd(kMark)}},
        ReaderCase{"Exactly255Characters", k255 + "\nx\n", {More(k255), More("x"), AtEnd(kMark)}},
        ReaderCase{"Exactly255CharactersAtEnd", k255, {More(k255), AtEnd(kMark)}},
        ReaderCase{"Exactly255ThenCrLfStaysOneLine", k255 + "\r\nx", {More(k255), More("x"), AtEnd(kMark)}},
        ReaderCase{"Exactly255ThenCrsThenLf", k255 + "\r\r\r\nx", {More(k255), More("x"), AtEnd(kMark)}},
        ReaderCase{"Exactly255ThenByte26", k255 + "\x1a" "x\n", {More(k255), More("x"), AtEnd(kMark)}},
        ReaderCase{"Exactly255ThenCrThenText", k255 + "\rbc\n", {More(k255), More("bc"), AtEnd(kMark)}},
        ReaderCase{"Line256SplitAfter255th", Letters(256) + "\nx\n",
                   {More(k255), More(Letters(256).substr(255)), More("x"), AtEnd(kMark)}},
        ReaderCase{"Line510SplitWithNoEmptyPiece", Letters(510) + "\r\nx\n",
                   {More(Letters(510).substr(0, 255)), More(Letters(510).substr(255)), More("x"), AtEnd(kMark)}},
        ReaderCase{"Line600SplitIntoThree", Letters(600, 'A') + "\n",
                   {More(Letters(600, 'A').substr(0, 255)), More(Letters(600, 'A').substr(255, 255)),
                    More(Letters(600, 'A').substr(510)), AtEnd(kMark)}},
        ReaderCase{"CrsDoNotCountTowards255",
                   [] {
                     std::string s;
                     for (char c : Letters(255)) s += std::string("\r") + c;
                     return s + "\r\n";
                   }(),
                   {More(k255), AtEnd(kMark)}}),
    CaseName);

// Each byte that the rules treat apart, and text bytes at the edges of the word test (below 27,
// 27 itself, and bytes from 128 on), at every offset of a line's first and second word.
std::vector<ReaderCase> WordCases() {
  const std::string after = Letters(20, 'A');
  std::vector<ReaderCase> cases;
  for (size_t offset = 0; offset <= 16; ++offset) {
    const std::string before = Letters(offset);
    const std::string at = "At" + std::to_string(offset);
    cases.push_back(
        {"Lf" + at, before + "\n" + after + "\n", {More(before), More(after), AtEnd(kMark)}});
    cases.push_back(
        {"Cr" + at, before + "\r" + after + "\n", {More(before + after), AtEnd(kMark)}});
    cases.push_back({"Byte26" + at, before + kMark + after + "\n",
                     offset == 0 ? std::vector<Step>{AtEnd(kMark), More(after), AtEnd(kMark)}
                                 : std::vector<Step>{More(before), More(after), AtEnd(kMark)}});
    for (const int text : {0, 9, 25, 27, 0x9A, 0x9B, 0xFF}) {
      const std::string line = before + static_cast<char>(text) + after;
      cases.push_back(
          {"Text" + std::to_string(text) + at, line + "\n", {More(line), AtEnd(kMark)}});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Words, LineReaderTable, ::testing::ValuesIn(WordCases()), CaseName);

// Around the end of the first fill: the bytes stand behind filler lines so that the offset
// named in each row is the fill's last byte or the next fill's first.
constexpr size_t kFill = kDataBlockSize;

INSTANTIATE_TEST_SUITE_P(
    Fills, LineReaderTable,
    ::testing::Values(
        // The CR is the fill's last byte, the LF the next fill's first.
        ReaderCase{"CrLfSplitAcrossTheFill",
                   "abc\r\nnext\n",
                   {More("abc"), More("next"), AtEnd(kMark)},
                   kFill - 4},
        ReaderCase{"LfIsTheFillsLastByte",
                   "abc\nnext",
                   {More("abc"), More("next"), AtEnd(kMark)},
                   kFill - 4},
        ReaderCase{"LfIsTheNextFillsFirstByte",
                   "abcd\nnext\n",
                   {More("abcd"), More("next"), AtEnd(kMark)},
                   kFill - 4},
        ReaderCase{"CrsAcrossTheFill",
                   "ab" + std::string(20, '\r') + "cd\n",
                   {More("abcd"), AtEnd(kMark)},
                   kFill - 10},
        ReaderCase{"Byte26FirstOfTheNextFillAtALineStart",
                   "abc\n\x1a"
                   "def\n",
                   {More("abc"), AtEnd(kMark), More("def"), AtEnd(kMark)},
                   kFill - 4},
        ReaderCase{"Byte26FirstOfTheNextFillInsideALine",
                   "abcd\x1a"
                   "ef\n",
                   {More("abcd"), More("ef"), AtEnd(kMark)},
                   kFill - 4},
        ReaderCase{
            "WordAcrossTheFill", Letters(20) + "\n", {More(Letters(20)), AtEnd(kMark)}, kFill - 5},
        ReaderCase{"Line255AcrossTheFill",
                   k255 + "\nx\n",
                   {More(k255), More("x"), AtEnd(kMark)},
                   kFill - 100},
        ReaderCase{"Line256AcrossTheFill",
                   Letters(256) + "\nx\n",
                   {More(k255), More(Letters(256).substr(255)), More("x"), AtEnd(kMark)},
                   kFill - 100},
        // The 255th character is the fill's last byte.
        ReaderCase{"Line255ThenCrLfInTheNextFill",
                   k255 + "\r\nx\n",
                   {More(k255), More("x"), AtEnd(kMark)},
                   kFill - 255},
        ReaderCase{"Line256SplitAtTheFill",
                   Letters(256) + "\n",
                   {More(k255), More(Letters(256).substr(255)), AtEnd(kMark)},
                   kFill - 255},
        // The data ends with the fill: nothing more is asked of the system.
        ReaderCase{"LastLineEndsWithTheFill", "abc", {More("abc"), AtEnd(kMark)}, kFill - 3},
        ReaderCase{"LastLfEndsTheFill", "abc\n", {More("abc"), AtEnd(kMark)}, kFill - 4}),
    CaseName);

// What ended each line: its LF, its 255th character (the file's line goes on in the next line
// read), or the end of the data (byte 26 or the last byte). A line of 255 characters whose LF,
// CRs or byte 26 come next is whole; the cut is told only where text follows.
struct EndCase {
  std::string Name;
  std::string Bytes;
  std::vector<std::pair<std::string, LineEnd>> Lines;
  size_t At = 0;  // behind filler lines
};

class LineReaderEnds : public LineReader, public ::testing::WithParamInterface<EndCase> {};

const char* NameOf(LineEnd end) {
  switch (end) {
    case LineEnd::kBreak:
      return "break";
    case LineEnd::kCut:
      return "cut";
    case LineEnd::kEndOfData:
      return "end of data";
  }
  return "?";
}

TEST_P(LineReaderEnds, TellWhatEndedTheLine) {
  const EndCase& c = GetParam();
  Open(Filler(c.At) + c.Bytes);
  for (const std::string& filler : FillerLines(c.At)) {
    ASSERT_EQ(ReadOne(), filler);
    ASSERT_EQ(lastEnd_, LineEnd::kBreak);
  }
  for (const auto& [line, end] : c.Lines) {
    EXPECT_EQ(Printable(ReadOne()), Printable(line));
    EXPECT_STREQ(NameOf(lastEnd_), NameOf(end)) << Printable(line);
  }
}

const std::string kLong = Letters(600, 'A');
constexpr LineEnd kBreak = LineEnd::kBreak;
constexpr LineEnd kCut = LineEnd::kCut;
constexpr LineEnd kData = LineEnd::kEndOfData;

INSTANTIATE_TEST_SUITE_P(
    Ends, LineReaderEnds,
    ::testing::Values(
        EndCase{"Lf", "abc\n\n", {{"abc", kBreak}, {"", kBreak}, {kMark, kData}}},
        EndCase{"CrLf", "abc\r\n", {{"abc", kBreak}, {kMark, kData}}},
        EndCase{"LastLineWithoutLf", "abc", {{"abc", kData}, {kMark, kData}}},
        EndCase{"Byte26InsideALine",
                "ab\x1a"
                "cd\n",
                {{"ab", kData}, {"cd", kBreak}}},
        EndCase{"Exactly255ThenLf", k255 + "\nx\n", {{k255, kBreak}, {"x", kBreak}}},
        EndCase{"Exactly255ThenCrsThenLf", k255 + "\r\r\nx\n", {{k255, kBreak}, {"x", kBreak}}},
        EndCase{"Exactly255AtTheEnd", k255, {{k255, kData}, {kMark, kData}}},
        EndCase{"Exactly255ThenByte26",
                k255 + "\x1a"
                       "x\n",
                {{k255, kData}, {"x", kBreak}}},
        EndCase{"Exactly255ThenCrThenByte26", k255 + "\r\x1a", {{k255, kData}, {kMark, kData}}},
        EndCase{"Exactly255ThenCrAtTheEnd", k255 + "\r", {{k255, kData}, {kMark, kData}}},
        // The CR is dropped, so the text behind it continues the line.
        EndCase{"Exactly255ThenCrThenText", k255 + "\rbc\n", {{k255, kCut}, {"bc", kBreak}}},
        EndCase{"Line256",
                Letters(256) + "\nx\n",
                {{k255, kCut}, {Letters(256).substr(255), kBreak}, {"x", kBreak}}},
        EndCase{"Line600CutTwice",
                kLong + "\n",
                {{kLong.substr(0, 255), kCut},
                 {kLong.substr(255, 255), kCut},
                 {kLong.substr(510), kBreak}}},
        EndCase{"Line510CutOnceIntoTwoWholePieces",
                kLong.substr(0, 510),
                {{kLong.substr(0, 255), kCut}, {kLong.substr(255, 255), kData}}},
        // The 255th character is the fill's last byte.
        EndCase{"CutAtTheFill",
                Letters(256) + "\n",
                {{k255, kCut}, {Letters(256).substr(255), kBreak}},
                kFill - 255},
        EndCase{"LfInTheNextFill", k255 + "\nx", {{k255, kBreak}, {"x", kData}}, kFill - 255},
        EndCase{"DataEndsWithTheFill", k255, {{k255, kData}}, kFill - 255}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.Name; });

TEST_F(LineReader, EndOfDataConsumesNothingAndFillsOnlyAnEmptyBuffer) {
  Open("first\nsecond\n");
  EXPECT_FALSE(EndOfData(channel_));
  EXPECT_FALSE(EndOfData(channel_));
  EXPECT_EQ(Reads.size(), 1u);
  EXPECT_EQ(channel_.BufferPos, 0);
  EXPECT_EQ(ReadOne(), "first");
  EXPECT_FALSE(EndOfData(channel_));
  EXPECT_EQ(ReadOne(), "second");
  EXPECT_EQ(Reads.size(), 1u) << "the whole file came with the first read";
}

TEST_F(LineReader, ResetGivesLineOneAgain) {
  Open("one\ntwo\nthree\n");
  EXPECT_EQ(ReadOne(), "one");
  EXPECT_EQ(ReadOne(), "two");
  ResetChannel(channel_);
  ASSERT_FALSE(FailurePending());
  EXPECT_EQ(channel_.Mode, kModeInput);
  EXPECT_EQ(channel_.BufferPos, 0);
  EXPECT_EQ(channel_.BufferEnd, 0);
  EXPECT_EQ(memhost::OpenHandles(), 1) << "the old handle was closed";
  EXPECT_EQ(ReadOne(), "one");
  EXPECT_EQ(ReadOne(), "two");
  EXPECT_EQ(ReadOne(), "three");
  EXPECT_EQ(ReadOne(), kMark);
  ResetChannel(channel_);
  EXPECT_FALSE(EndOfData(channel_));
  EXPECT_EQ(ReadOne(), "one");
}

// A CR that is a fill's last byte is followed by whatever the memory beyond the fill holds: the
// LF that may end the line is looked for in the next fill, never there. The channel reads through
// a buffer of 8 bytes behind which lies an LF.
TEST_F(LineReader, CrEndingAFillLooksForItsLfInTheNextFill) {
  memhost::PutFile(storecheck::kDataPath, "abcdefg\rhij\n");
  uint8_t memory[9];
  std::fill(std::begin(memory), std::end(memory), uint8_t{'\n'});
  TextChannel small;
  BindReadingChannel(small, TextOf(storecheck::kDataPath.c_str()), memory, 8);
  OpenChannelForReading(small);
  ASSERT_FALSE(FailurePending());
  ReadLineRaw(small, line_);
  EXPECT_EQ(LineText(line_), "abcdefghij") << "the CR dropped, the line going on";
  EXPECT_LE(small.BufferPos, small.BufferEnd);
  EXPECT_TRUE(EndOfData(small));
  EXPECT_EQ(Reads.size(), 2u);
  EXPECT_FALSE(FailurePending());
}

// Data read as it comes (a device) is started over by opening it anew.
TEST_F(LineReader, FailedReopenIsRecordedAndLeavesTheChannelClosed) {
  memhost::PutFile(storecheck::kDataPath, "one\n");
  memhost::FindFile(storecheck::kDataPath)->IsDevice = true;
  BindDataFile(channel_, TextOf(storecheck::kDataPath.c_str()));
  OpenChannelForReading(channel_);
  ASSERT_FALSE(FailurePending());
  EXPECT_EQ(ReadOne(), "one");
  memhost::FailCall(memhost::Call::kOpen, 1, kAccessDenied);
  ResetChannel(channel_);
  EXPECT_EQ(channel_.Mode, kModeClosed);
  EXPECT_EQ(FetchFailure(), kAccessDenied);
  EXPECT_EQ(memhost::OpenHandles(), 0);
}

struct FailedReadCase {
  const char* Name;
  std::string Bytes;
  int FailingRead;                       // counted from 1
  std::vector<std::string> LinesBefore;  // given with no failure pending
  std::string LineEnded;                 // the line that the failed fill ends
};

class LineReaderFailedRead : public LineReader,
                             public ::testing::WithParamInterface<FailedReadCase> {};

TEST_P(LineReaderFailedRead, EndsTheLineAndLeavesTheFailurePending) {
  const FailedReadCase& c = GetParam();
  Open(c.Bytes);
  memhost::FailCall(memhost::Call::kRead, c.FailingRead, kReadFault);
  for (const std::string& expected : c.LinesBefore) {
    EXPECT_EQ(Printable(ReadOne()), Printable(expected));
    EXPECT_FALSE(FailurePending());
  }
  EXPECT_EQ(Printable(ReadOne()), Printable(c.LineEnded));
  EXPECT_EQ(lastEnd_, LineEnd::kEndOfData) << "a failed read ends the line as the data's end";
  EXPECT_TRUE(FailurePending());
  EXPECT_EQ(channel_.BufferPos, channel_.BufferEnd) << "nothing of the failed fill may be taken";
  EXPECT_EQ(FetchFailure(), kReadFault);
}

// lines, then more.
std::vector<std::string> With(std::vector<std::string> lines,
                              const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, LineReaderFailedRead,
    ::testing::Values(FailedReadCase{"FirstFill", "abc\n", 1, {}, kMark},
                      FailedReadCase{"InsideALine", Filler(kFill - 100) + Letters(200) + "\n", 2,
                                     FillerLines(kFill - 100), Letters(100)},
                      FailedReadCase{"AtTheStartOfALine", Filler(kFill) + "bbb\n", 2,
                                     FillerLines(kFill), kMark},
                      FailedReadCase{"InsideTheThirdLine",
                                     Filler(kFill - 128) + "one\ntwo\n" + Letters(140) + "\n", 2,
                                     With(FillerLines(kFill - 128), {"one", "two"}), Letters(120)}),
    [](const ::testing::TestParamInfo<FailedReadCase>& info) {
      return std::string(info.param.Name);
    });

TEST_F(LineReader, FailedFillInEndOfDataAnswersTrueAndIsRecorded) {
  Open(Filler(kFill) + "rest\n");
  for (const std::string& filler : FillerLines(kFill)) ASSERT_EQ(ReadOne(), filler);
  memhost::FailCall(memhost::Call::kRead, 1, kReadFault);
  EXPECT_TRUE(EndOfData(channel_));
  EXPECT_EQ(channel_.BufferEnd, 0);
  EXPECT_EQ(FetchFailure(), kReadFault);
}

}  // namespace

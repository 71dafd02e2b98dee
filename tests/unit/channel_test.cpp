// Text channels and record files over the in-memory host: when text reaches the system, what a
// device channel does differently, and how a pending failure stops every later operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "memory_host.h"
#include "named_case.h"
#include "platform/channel.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "store/line_reader.h"
#include "store_checks.h"
#include "text_bytes.h"

namespace {

using testsupport::PrintTo;

using memhost::Call;
using storecheck::SameBytes;

const std::string kOutPath = "C:\\OUT\\OUT.TXT";

// Every call that reaches the system, in order: its kind and, for writes, the bytes.
struct SystemCall {
  // The kind is a plain word chosen by the logging function, and Count matches it exactly, so
  // "open" does not take in "open build". Bytes depends on the kind: the data for a write or
  // console call, the name or target where the call takes one, "asked/got" for a read, and empty
  // for the rest.
  std::string Kind;
  std::string Bytes;
};
// Shared by the logging functions and the tests. SetUp empties it, and a test that cares only
// about its last steps clears it again after its own preparation.
std::vector<SystemCall> Calls;
// The host's table as it stood before SetUp put the logging functions in. They forward through
// this copy, because Host itself then leads back to them.
HostCalls Passed;

// Like the other logging functions except LogRead, this one notes the call before forwarding it,
// so a call that fails is in the log as well. The result is handed back unchanged, so the channel
// code behaves as it would without the log.
uint16_t LogOpen(const ShortString& name, FileAccess access, FileHandle* handle) {
  Calls.push_back({"open", unit::Str(name)});
  return Passed.OpenFile(name, access, handle);
}
uint16_t LogCreate(const ShortString& name, FileHandle* handle) {
  Calls.push_back({"create", unit::Str(name)});
  return Passed.CreateFile(name, handle);
}
// Forwards first, because the number of bytes got is known only afterwards. The entry is
// "asked/got": a read that asks for 128 bytes and gets 44 is noted as "128/44", one that asks for
// just the 44 as "44/44".
uint16_t LogRead(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got) {
  const uint16_t code = Passed.ReadFile(handle, buffer, count, got);
  Calls.push_back({"read", std::to_string(count) + "/" + std::to_string(*got)});
  return code;
}
uint16_t LogWrite(FileHandle handle, const uint8_t* data, uint16_t count) {
  // The string is built with an explicit count, since the data has no terminator and may hold zero
  // bytes, as the records written by the build file test do.
  Calls.push_back({"write", std::string(reinterpret_cast<const char*>(data), count)});
  return Passed.WriteFile(handle, data, count);
}
uint16_t LogClose(FileHandle handle) {
  Calls.push_back({"close", ""});
  return Passed.CloseFile(handle);
}
uint16_t LogSize(FileHandle handle, int32_t* size) {
  Calls.push_back({"size", ""});
  return Passed.GetFileSize(handle, size);
}
uint16_t LogRewind(FileHandle handle) {
  Calls.push_back({"rewind", ""});
  return Passed.RewindFile(handle);
}
uint16_t LogVersion(FileHandle handle, FileVersion* version) {
  Calls.push_back({"version", ""});
  return Passed.GetFileVersion(handle, version);
}
uint16_t LogNamedVersion(const ShortString& name, FileVersion* version) {
  Calls.push_back({"named version", unit::Str(name)});
  return Passed.GetNamedFileVersion(name, version);
}
uint16_t LogOpenBuild(const ShortString& name, FileHandle* handle) {
  Calls.push_back({"open build", unit::Str(name)});
  return Passed.OpenBuildFile(name, handle);
}
uint16_t LogCommit(FileHandle handle) {
  Calls.push_back({"commit", ""});
  return Passed.CommitFile(handle);
}
uint16_t LogInstall(FileHandle handle, FileHandle model, const ShortString& target) {
  Calls.push_back({"install", unit::Str(target)});
  return Passed.InstallBuildFile(handle, model, target);
}
uint16_t LogDiscard(FileHandle handle) {
  Calls.push_back({"discard", ""});
  return Passed.DiscardBuildFile(handle);
}
uint32_t LogStamp(FileHandle handle) {
  Calls.push_back({"stamp", ""});
  return Passed.GetFileStamp(handle);
}
uint16_t LogConsole(const uint8_t* text, uint16_t count) {
  Calls.push_back({"console", std::string(reinterpret_cast<const char*>(text), count)});
  return Passed.WriteConsole(text, count);
}

// Gives one element for each system write, not the joined bytes, so a comparison checks where the
// writes were split as well as what they held.
std::vector<std::string> Written() {
  std::vector<std::string> out;
  for (const SystemCall& call : Calls) {
    if (call.Kind == "write") out.push_back(call.Bytes);
  }
  return out;
}

// A kind that no logging function uses gives 0, so a misspelt one would make a check for zero
// calls pass without testing anything.
int Count(const std::string& kind) {
  int n = 0;
  for (const SystemCall& call : Calls) n += call.Kind == kind ? 1 : 0;
  return n;
}

// Repeats A to Z, so a shorter result is the beginning of a longer one and can be compared with
// substr. 128 is not a multiple of 26: the second buffer starts with 'Y' (128 % 26 = 24), so a
// buffer passed on twice or left out shows in the text.
std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

// The parameterized fixtures below derive from this one, so their cases also start with a freshly
// installed host and an empty log.
class Channels : public ::testing::Test {
 protected:
  void SetUp() override {
    memhost::Install();
    // This copy has to come after Install and before the assignments below. Taken later, it would
    // hold the logging functions themselves, and each would call itself without end.
    Passed = Host;
    Host.OpenFile = LogOpen;
    Host.CreateFile = LogCreate;
    Host.ReadFile = LogRead;
    Host.WriteFile = LogWrite;
    Host.CloseFile = LogClose;
    Host.GetFileSize = LogSize;
    Host.RewindFile = LogRewind;
    Host.GetFileVersion = LogVersion;
    Host.GetNamedFileVersion = LogNamedVersion;
    Host.OpenBuildFile = LogOpenBuild;
    Host.CommitFile = LogCommit;
    Host.InstallBuildFile = LogInstall;
    Host.DiscardBuildFile = LogDiscard;
    Host.WriteConsole = LogConsole;
    Host.GetFileStamp = LogStamp;
    Calls.clear();
  }
  void TearDown() override { memhost::Restore(); }

  // The ASSERT macros return only from this helper, not from the test that called it. A test
  // therefore runs on after a failed create, though it is already marked as failed.
  static void Create(TextChannel& channel, const std::string& name) {
    BindChannel(channel, unit::Text(name));
    CreateChannel(channel);
    ASSERT_FALSE(FailurePending());
    ASSERT_EQ(channel.Mode, kModeOutput);
  }

  static void Write(TextChannel& channel, const std::string& text) {
    WriteText(channel, unit::Text(text));
  }
};

// Thirty pieces of ten characters make 300. Two full buffers of 128 reach the system while
// writing, and the remaining 44 characters stay in the channel until the flush.
TEST_F(Channels, DiskChannelPassesTextOnInFullBuffersAndAtFlush) {
  TextChannel out{};
  Create(out, kOutPath);
  EXPECT_FALSE(out.PassOnEachWrite);
  std::string all;
  for (int i = 0; i < 30; ++i) {
    // Turns the ten letters round by i % 10, so neighbouring pieces differ: i = 3 gives
    // "DEFGHIJABC". The first buffer ends inside a piece, after 8 of the 10 characters of the
    // thirteenth, so the split of one text over two buffers is covered too.
    const std::string piece = Letters(10).substr(i % 10) + Letters(10).substr(0, i % 10);
    Write(out, piece);
    all += piece;
  }
  EXPECT_EQ(Written(), (std::vector<std::string>{all.substr(0, 128), all.substr(128, 128)}));
  EXPECT_TRUE(SameBytes(memhost::FileBytes(kOutPath), all.substr(0, 256)));
  FlushChannel(out);
  EXPECT_EQ(Written().size(), 3u);
  EXPECT_TRUE(SameBytes(memhost::FileBytes(kOutPath), all));
  // The buffer is empty by now. If the first flush had not reset it, this flush or the close would
  // append the last 44 characters again.
  FlushChannel(out);
  CloseChannel(out);
  EXPECT_FALSE(FailurePending());
  EXPECT_TRUE(SameBytes(memhost::FileBytes(kOutPath), all)) << "nothing was written twice";
  EXPECT_EQ(Count("close"), 1);
  EXPECT_EQ(out.Mode, kModeClosed);
  EXPECT_EQ(memhost::OpenHandles(), 0);
}

TEST_F(Channels, CloseFlushesWhatIsBuffered) {
  TextChannel out{};
  Create(out, kOutPath);
  Write(out, "abc");
  EndLine(out);
  // "abc" and its line end take 5 bytes, and these 122 bring the buffer to 127, one short of full.
  // The next line end is thereby split over two buffers, and its LF reaches the file only through
  // the close.
  Write(out, Letters(122));
  EndLine(out);  // the CR fills the buffer, the LF starts the next one
  const std::string all = "abc\r\n" + Letters(122) + "\r\n";
  EXPECT_EQ(Written(), std::vector<std::string>{all.substr(0, 128)}) << "one full buffer";
  CloseChannel(out);
  EXPECT_FALSE(FailurePending());
  EXPECT_TRUE(SameBytes(memhost::FileBytes(kOutPath), all));
}

TEST_F(Channels, DeviceChannelPassesOnEachWriteAtOnce) {
  memhost::PutFile("LPT1", "");
  // The mark must be set before the channel is created, since PassOnEachWrite is expected to be
  // right as soon as the create returns.
  memhost::FindFile("LPT1")->IsDevice = true;
  TextChannel out{};
  Create(out, "LPT1");
  EXPECT_TRUE(out.PassOnEachWrite);
  Write(out, "ab");
  EXPECT_EQ(Written(), std::vector<std::string>{"ab"});
  EndLine(out);
  // The CR and LF go out in a single write even on a device, so the line end is not split there.
  EXPECT_EQ(Written(), (std::vector<std::string>{"ab", "\r\n"}));
  const std::string longText = Letters(200);
  Write(out, longText);
  // The pieces are joined before comparing: the test fixes that all 200 characters have gone out,
  // not how the system writes divide them.
  std::string passed;
  for (const std::string& w : Written()) passed += w;
  EXPECT_EQ(passed, "ab\r\n" + longText) << "a long write goes on whole, in pieces of a buffer";
  EXPECT_EQ(out.BufferPos, 0);
  const size_t before = Written().size();
  FlushChannel(out);
  CloseChannel(out);
  EXPECT_EQ(Written().size(), before) << "nothing was left to flush";
  EXPECT_FALSE(FailurePending());
}

TEST_F(Channels, StandardOutputIsBufferedAndStaysOpenWhenClosed) {
  TextChannel out{};
  Create(out, "");
  EXPECT_EQ(out.Handle, kStandardOutput);
  Write(out, "entry");
  EndLine(out);
  // Being open on the standard output does not make a channel pass its text on at once: the 7
  // bytes wait in the buffer until the close flushes them.
  EXPECT_EQ(memhost::StandardOutput(), "");
  CloseChannel(out);
  EXPECT_FALSE(FailurePending());
  EXPECT_EQ(memhost::StandardOutput(), "entry\r\n");
  EXPECT_EQ(Count("close"), 0) << "the process's handle is not the channel's to close";
}

std::vector<std::string> Reads() {
  std::vector<std::string> reads;
  for (const SystemCall& call : Calls) {
    if (call.Kind == "read") reads.push_back(call.Bytes);
  }
  return reads;
}

// A channel bound without a buffer reads into its own 128 bytes, one system read a fill; the
// last fill asks nothing, since the file ends where it was long at the open.
TEST_F(Channels, ReadingFillsItsOwnBufferOnceASystemRead) {
  memhost::PutFile(kOutPath, Letters(300));
  TextChannel in{};
  BindChannel(in, unit::Text(kOutPath));
  OpenChannelForReading(in);
  ASSERT_EQ(in.Mode, kModeInput);
  std::string got;
  for (int i = 0; i < 4; ++i) {
    FillChannel(in);
    EXPECT_EQ(in.BufferPos, 0);
    EXPECT_EQ(in.Buffer, in.OwnBuffer);
    got.append(reinterpret_cast<const char*>(in.Buffer), in.BufferEnd);
  }
  EXPECT_EQ(got, Letters(300));
  // The third read asks for 44 bytes, not 128, because 300 - 256 = 44 is all that is left of the
  // size taken at the open. Three entries for four fills show that the last one made no system
  // call.
  EXPECT_EQ(Reads(), (std::vector<std::string>{"128/128", "128/128", "44/44"}));
  EXPECT_EQ(in.BufferEnd, 0);
  EXPECT_FALSE(FailurePending());
}

// One bound with a larger buffer fills that, one system read a fill, and never touches its own.
uint8_t LargeBuffer[65536];

TEST_F(Channels, ReadingFillsTheBufferItWasBoundWithAndNeverItsOwn) {
  const std::string large = Letters(150000);
  memhost::PutFile(kOutPath, large);
  TextChannel block{};
  // Letters gives only A to Z, so a '~' can stand in the channel's own buffer only where nothing
  // was written. The count near the end must therefore still find all 128.
  std::fill(std::begin(block.OwnBuffer), std::end(block.OwnBuffer), uint8_t{'~'});
  BindReadingChannel(block, unit::Text(kOutPath), LargeBuffer, sizeof LargeBuffer);
  OpenChannelForReading(block);
  std::string got;
  for (int i = 0; i < 4; ++i) {
    FillChannel(block);
    EXPECT_EQ(block.Buffer, LargeBuffer);
    got.append(reinterpret_cast<const char*>(block.Buffer), block.BufferEnd);
  }
  EXPECT_EQ(got, large);
  // 150000 = 65536 + 65536 + 18928. The fourth fill finds nothing left and makes no read, as with
  // the small buffer.
  EXPECT_EQ(Reads(), (std::vector<std::string>{"65536/65536", "65536/65536", "18928/18928"}));
  EXPECT_EQ(std::count(std::begin(block.OwnBuffer), std::end(block.OwnBuffer), '~'), 128);
  CloseChannel(block);
  EXPECT_FALSE(FailurePending());
}

// A failed read fills nothing and leaves its failure pending.
TEST_F(Channels, FailedReadFillsNothing) {
  memhost::PutFile(kOutPath, Letters(300));
  TextChannel in{};
  BindChannel(in, unit::Text(kOutPath));
  OpenChannelForReading(in);
  ASSERT_EQ(in.Mode, kModeInput);
  // Set after the open, which has to succeed. The failure hits the first read, so there are no
  // bytes from an earlier fill that could explain what is in the buffer.
  memhost::FailCall(Call::kRead, 1, kReadFault);
  FillChannel(in);
  EXPECT_EQ(in.BufferEnd, 0);
  EXPECT_EQ(FetchFailure(), kReadFault);
}

// What is appended to a file on disk after the open (the run's own output, when it goes to
// QORL.DAT) is never read; a device is read as it comes, and so is a file whose size cannot be
// had at the open.
struct GrowthCase {
  // Device and SizeFails are the two ways to have no limit from the open; AppendedIsRead says
  // whether the fills go past the first 200 bytes.
  const char* Name;
  bool Device;
  bool SizeFails;
  bool AppendedIsRead;
};

class ChannelGrowth : public Channels, public ::testing::WithParamInterface<GrowthCase> {};

// The file has 200 bytes at the open and grows by 20 entries of 18 bytes after the first fill. A
// channel that keeps to the size at the open gives 200 bytes in all, one that reads as it comes
// gives 560.
TEST_P(ChannelGrowth, ReadsAsFarAsTheFileWasLongAtTheOpen) {
  const GrowthCase& c = GetParam();
  memhost::PutFile(kOutPath, Letters(200));
  memhost::FindFile(kOutPath)->IsDevice = c.Device;
  // Has to be arranged before the open, because that is when the channel asks for the size.
  if (c.SizeFails) memhost::FailCall(Call::kSize, 1, kGeneralFailure);
  TextChannel in{};
  BindChannel(in, unit::Text(kOutPath));
  OpenChannelForReading(in);
  ASSERT_EQ(FetchFailure(), 0) << "a size that cannot be had is no failure";
  FillChannel(in);
  std::string got(reinterpret_cast<const char*>(in.Buffer), in.BufferEnd);
  std::vector<uint8_t>& bytes = memhost::FindFile(kOutPath)->Bytes;
  const std::string appended = "  appended entry\r\n";
  // The bytes go straight into the file's contents, past the channel, as if another writer had
  // added them. The 20 fills that follow can take 20 * 128 = 2560 bytes, far more than is there,
  // so a channel that stops early does so because of its limit.
  for (int i = 0; i < 20; ++i) bytes.insert(bytes.end(), appended.begin(), appended.end());
  for (int fills = 0; fills < 20; ++fills) {
    FillChannel(in);
    got.append(reinterpret_cast<const char*>(in.Buffer), in.BufferEnd);
  }
  EXPECT_FALSE(FailurePending());
  EXPECT_EQ(got.size(), c.AppendedIsRead ? 200 + 20 * appended.size() : 200u);
  EXPECT_EQ(got.substr(0, 200), Letters(200));

  // A reset reads a file on disk again as far as it was long at the open; one read as it comes
  // is opened anew, and read as it comes again.
  ResetChannel(in);
  // Emptied so that the count covers only what is read after the reset, when the file already has
  // all 560 bytes. A disk file with a known size must still stop at 200.
  got.clear();
  for (int fills = 0; fills < 20; ++fills) {
    FillChannel(in);
    got.append(reinterpret_cast<const char*>(in.Buffer), in.BufferEnd);
  }
  EXPECT_EQ(got.size(), c.AppendedIsRead ? 200 + 20 * appended.size() : 200u);
}

INSTANTIATE_TEST_SUITE_P(Files, ChannelGrowth,
                         ::testing::Values(GrowthCase{"DiskFile", false, false, false},
                                           GrowthCase{"Device", true, false, true},
                                           GrowthCase{"DiskFileWithoutASize", false, true, true}),
                         [](const ::testing::TestParamInfo<GrowthCase>& info) {
                           return std::string(info.param.Name);
                         });

// A write that fails part-way through a text passes nothing after the failure to the system, so
// the file holds exactly what was passed on before it. Two texts of 255 characters each fill the
// 128-byte buffer once and a half; a device gets every text at once, its first 128 and the rest.
struct PartialWriteCase {
  const char* Name;
  bool Device;
  // Counts system writes from 1. The number also serves as the expected total of writes, as the
  // failing one must be the last.
  int FailingWrite;
  uint16_t Code;
  std::string Left;  // what the file holds afterwards; a device keeps nothing to look at
};

class ChannelPartialWrite : public Channels,
                            public ::testing::WithParamInterface<PartialWriteCase> {};

// With no failure the output would be 255 + 255 + 2 = 512 bytes, four full buffers on disk. The
// first text gives write 1 and leaves 127 characters; the second completes write 2 with its first
// character and then fills write 3. A failure at write 3 thus leaves the 256 bytes of the first
// two in the file.
TEST_P(ChannelPartialWrite, FileHoldsWhatWasPassedBeforeTheFailure) {
  const PartialWriteCase& c = GetParam();
  const std::string path = c.Device ? "PRN" : kOutPath;
  if (c.Device) {
    memhost::PutFile(path, "");
    memhost::FindFile(path)->IsDevice = true;
  }
  TextChannel out{};
  Create(out, path);
  ASSERT_EQ(out.PassOnEachWrite, c.Device);
  memhost::FailCall(Call::kWrite, c.FailingWrite, c.Code);
  Write(out, Letters(255));
  Write(out, Letters(255));
  EndLine(out);
  FlushChannel(out);
  CloseChannel(out);
  // Four more operations may have run since the failing write, yet the code fetched must still be
  // the one arranged for it: they neither replace nor clear a pending failure.
  EXPECT_EQ(FetchFailure(), c.Code);
  if (!c.Device) {
    EXPECT_TRUE(SameBytes(memhost::FileBytes(path), c.Left));
  }
  // LogWrite notes a write before forwarding it, so the failed one is counted: failing at write 2
  // must give a count of exactly 2.
  EXPECT_EQ(Count("write"), c.FailingWrite) << "no write after the failed one";
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ChannelPartialWrite,
    ::testing::Values(PartialWriteCase{"FirstBuffer", false, 1, kDiskWriteError, ""},
                      PartialWriteCase{"SecondBuffer", false, 2, kDiskWriteError, Letters(128)},
                      PartialWriteCase{"SecondTextsFirstBuffer", false, 3, kDiskWriteError,
                                       (Letters(255) + Letters(255)).substr(0, 256)},
                      PartialWriteCase{"DeviceFirstPieceOfAText", true, 1, kWriteFault, ""}),
    [](const ::testing::TestParamInfo<PartialWriteCase>& info) {
      return std::string(info.param.Name);
    });

// --- A pending failure: every operation does nothing, and the first failure is the one kept ---

struct PendingCase {
  const char* Name;
  // Run inside the test body, after the failure has been recorded. The operations capture nothing
  // and reach the channels at namespace scope, because the list of cases is built before any
  // fixture object exists.
  std::function<void()> Operation;
};

class ChannelPending : public Channels, public ::testing::WithParamInterface<PendingCase> {};

// Channels in every state an operation can find them in; the test records a failure and then
// runs one operation on them.
TextChannel Output;
TextChannel Input;
TextChannel Unopened;
// These four objects outlive a single case and keep the state the last one left, so the test binds
// them all again, and opens all but Unopened, before it records the failure.
RecordFile Records;

// What an operation could change of a channel (a channel itself is never copied).
struct ChannelState {
  uint16_t Mode;
  uint32_t BufferPos;
  uint32_t BufferEnd;
};

ChannelState StateOf(const TextChannel& channel) {
  return ChannelState{channel.Mode, channel.BufferPos, channel.BufferEnd};
}

TEST_P(ChannelPending, OperationDoesNothing) {
  memhost::PutFile("C:\\DATA.TXT", "some text\r\n", storecheck::PackedStamp(2024, 5, 1, 8, 0, 0));
  Create(Output, kOutPath);
  // Eight characters stay in the buffer, so that a flush or close that ignored the pending failure
  // would show up as a system write.
  Write(Output, "buffered");
  BindChannel(Input, TextOf("C:\\DATA.TXT"));
  OpenChannelForReading(Input);
  // Bound but not opened, to a name that does not exist yet. A create that went ahead would leave
  // the file behind, which the last check of the test looks for.
  BindChannel(Unopened, TextOf("C:\\NEW.TXT"));
  BindRecordFile(Records, TextOf("C:\\DATA.TXT"), 2);
  OpenRecordFile(Records);
  ASSERT_FALSE(FailurePending());
  const ChannelState output = StateOf(Output);
  const ChannelState input = StateOf(Input);
  const ChannelState unopened = StateOf(Unopened);
  const RecordFile records = Records;
  const int handles = memhost::OpenHandles();
  // The opening calls above are dropped here, so whatever is in the log afterwards was made by the
  // operation under test.
  Calls.clear();

  RecordFailure(kAccessDenied);
  GetParam().Operation();

  // The message is evaluated only when the check fails, so front() is not called on an empty log.
  EXPECT_TRUE(Calls.empty()) << "the system was called: " << Calls.front().Kind;
  EXPECT_EQ(FetchFailure(), kAccessDenied) << "the first failure is kept";
  EXPECT_EQ(memhost::OpenHandles(), handles);
  EXPECT_EQ(Output.Mode, output.Mode);
  EXPECT_EQ(Output.BufferPos, output.BufferPos);
  EXPECT_EQ(Input.Mode, input.Mode);
  // Input has been opened but not filled, so its buffer is empty beforehand. That is why the Fill
  // case, which must leave the buffer empty, passes this same comparison.
  EXPECT_EQ(Input.BufferEnd, input.BufferEnd);
  EXPECT_EQ(Unopened.Mode, unopened.Mode);
  EXPECT_EQ(Records.Mode, records.Mode);
  EXPECT_EQ(Records.Position, records.Position);
  EXPECT_TRUE(memhost::HasFile("C:\\DATA.TXT"));
  EXPECT_FALSE(memhost::HasFile("C:\\NEW.TXT"));
}

// Scratch space for records, shared by the tests. The largest block read into it is 32768 records
// of 2 bytes, which takes all 65536.
uint8_t RecordBytes[65536];

// Operations that return a value must still give a harmless one: a stamp or size of 0, "not
// unchanged" for the version question, and "at end" for a record file, which lets a reading loop
// stop.
INSTANTIATE_TEST_SUITE_P(
    Operations, ChannelPending,
    ::testing::Values(
        PendingCase{"OpenForReading", [] { OpenChannelForReading(Unopened); }},
        PendingCase{"Create", [] { CreateChannel(Unopened); }},
        PendingCase{"WriteTextFillingTheBuffer",
                    [] { WriteText(Output, TextOf(Letters(200).c_str())); }},
        PendingCase{"LinePiece", [] { WriteLinePiece(Output, TextOf("a"), true); }},
        PendingCase{"EndLine", [] { EndLine(Output); }},
        PendingCase{"Flush", [] { FlushChannel(Output); }},
        PendingCase{"CloseOutput", [] { CloseChannel(Output); }},
        PendingCase{"CloseInput", [] { CloseChannel(Input); }},
        PendingCase{"CloseUnopened", [] { CloseChannel(Unopened); }},
        PendingCase{"Reset", [] { ResetChannel(Input); }},
        PendingCase{"Rewind", [] { RewindChannel(Input); }},
        PendingCase{"Fill",
                    [] {
                      // The one operation that has to leave a defined result in the channel even
                      // when skipped: a caller that goes on to look at the buffer must find no
                      // bytes, rather than those of an earlier fill.
                      FillChannel(Input);
                      EXPECT_EQ(Input.BufferPos, 0u);
                      EXPECT_EQ(Input.BufferEnd, 0u) << "the buffer left empty";
                    }},
        PendingCase{"ChannelStamp", [] { EXPECT_EQ(ChannelStamp(Input), 0u); }},
        PendingCase{"MarkVersion", [] { MarkChannelVersion(Input); }},
        PendingCase{"FileUnchanged", [] { EXPECT_FALSE(ChannelFileUnchanged(Input)); }},
        PendingCase{"OpenRecordFile", [] { OpenRecordFile(Records); }},
        PendingCase{"OpenBuildRecordFile",
                    [] {
                      // A file of its own, because Records is already open. Its name does not
                      // exist, so a build file made in spite of the failure is caught by the
                      // test's check for it.
                      RecordFile file;
                      BindRecordFile(file, TextOf("C:\\NEW.TXT"), 2);
                      OpenBuildRecordFile(file);
                    }},
        PendingCase{"WriteRecords", [] { WriteRecords(Records, RecordBytes, 3); }},
        PendingCase{"CommitRecordFile", [] { CommitRecordFile(Records); }},
        PendingCase{"InstallRecordFile",
                    [] { InstallRecordFile(Records, Input, TextOf("C:\\NEW.TXT")); }},
        PendingCase{"DiscardRecordFile", [] { DiscardRecordFile(Records); }},
        PendingCase{"ReadRecords",
                    [] {
                      // Starts at a value other than 0, so the check proves that ReadRecords sets
                      // the count itself and does not just leave it alone.
                      uint16_t got = 7;
                      ReadRecords(Records, RecordBytes, 4, got);
                      EXPECT_EQ(got, 0);
                    }},
        PendingCase{"RecordFileSize", [] { EXPECT_EQ(RecordFileSize(Records), 0); }},
        PendingCase{"RecordFileAtEnd", [] { EXPECT_TRUE(RecordFileAtEnd(Records)); }},
        PendingCase{"CloseRecordFile", [] { CloseRecordFile(Records); }},
        PendingCase{"RecordFileStamp", [] { EXPECT_EQ(RecordFileStamp(Records), 0u); }},
        PendingCase{"ConsoleLine", [] { WriteConsoleLine(TextOf("x")); }}),
    [](const ::testing::TestParamInfo<PendingCase>& info) { return std::string(info.param.Name); });

TEST_F(Channels, OperationsGoOnOnceTheFailureIsFetched) {
  memhost::PutFile(kOutPath, "old");
  // Makes the create fail with access denied, which leaves the channel closed and the old contents
  // in place.
  memhost::FindFile(kOutPath)->ReadOnly = true;
  TextChannel out{};
  BindChannel(out, unit::Text(kOutPath));
  CreateChannel(out);
  Write(out, "text");  // on a channel that is not open, but skipped: the create failed first
  EXPECT_EQ(FetchFailure(), kAccessDenied);
  // With the failure fetched, the write is no longer skipped. It now runs into the closed channel
  // and records a failure of its own, which shows that fetching also clears.
  Write(out, "text");
  EXPECT_EQ(FetchFailure(), kFileNotOpen);
  EXPECT_EQ(FetchFailure(), 0);
  EXPECT_EQ(memhost::FileBytes(kOutPath), "old");
}

// Operations on a channel in the wrong mode fail with 103 and touch nothing.
TEST_F(Channels, WrongModeIsFailure103) {
  memhost::PutFile("C:\\DATA.TXT", "x\r\n");
  TextChannel in{};
  BindChannel(in, TextOf("C:\\DATA.TXT"));
  OpenChannelForReading(in);
  TextChannel closed{};
  BindChannel(closed, TextOf("C:\\NONE.TXT"));
  RecordFile unopened{};
  // The name leads to a file that exists, so the failures below come from the record file not
  // being open and not from a missing file.
  BindRecordFile(unopened, TextOf("C:\\DATA.TXT"), 2);
  ASSERT_FALSE(FailurePending());
  Calls.clear();

  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"write to an input channel", [&] { WriteText(in, TextOf("a")); }},
      {"end a line on an input channel", [&] { EndLine(in); }},
      {"flush an input channel", [&] { FlushChannel(in); }},
      {"write to a closed channel", [&] { WriteText(closed, TextOf("a")); }},
      {"close a closed channel", [&] { CloseChannel(closed); }},
      {"write records to a closed file", [&] { WriteRecords(unopened, RecordBytes, 1); }},
      {"commit a closed record file", [&] { CommitRecordFile(unopened); }},
      {"close a closed record file", [&] { CloseRecordFile(unopened); }},
      {"rewind a closed channel", [&] { RewindChannel(closed); }},
      {"fill a closed channel", [&] { FillChannel(closed); }},
      {"install a closed record file", [&] { InstallRecordFile(unopened, in, TextOf("C:\\X")); }},
      {"discard a closed record file", [&] { DiscardRecordFile(unopened); }},
  };
  // Each failure is fetched before the next operation runs. Left pending, the first one would make
  // the later operations do nothing, and their own checks of the mode would go untested.
  for (const auto& [name, operation] : operations) {
    operation();
    EXPECT_EQ(FetchFailure(), kFileNotOpen) << name;
  }
  // The version is given back, not recorded.
  FileVersion version{};
  // Differs from the operations above in how it reports: the code is the return value, and nothing
  // becomes pending, so the caller must look at the result.
  EXPECT_EQ(GetRecordFileVersion(unopened, version), kFileNotOpen);
  EXPECT_FALSE(FailurePending());
  EXPECT_TRUE(Calls.empty());
}

// --- Record files: whole records in each system write, sizes and reads in whole records ---

TEST_F(Channels, BuildFileIsWrittenAndPutInPlaceOfTheOldByOneRename) {
  memhost::PutFile("C:\\REC.BIN", "the old file");
  memhost::PutFile("C:\\MODEL.TXT", "model");
  TextChannel model{};
  BindChannel(model, TextOf("C:\\MODEL.TXT"));
  OpenChannelForReading(model);
  RecordFile file{};
  BindRecordFile(file, TextOf("C:\\REC.NEW"), 2);
  OpenBuildRecordFile(file);
  ASSERT_FALSE(FailurePending());
  EXPECT_TRUE(memhost::IsBuildFileHeld("C:\\REC.NEW"));
  // Six bytes, three records of 2 bytes. They go out in two calls, and each call must become one
  // system write: 4 bytes, then 2.
  const uint8_t records[6] = {1, 0, 2, 0, 0xFF, 0x7F};
  WriteRecords(file, records, 2);
  WriteRecords(file, records + 4, 1);
  // The first string needs its length of 4 spelled out, because it holds zero bytes and would
  // otherwise end at the first of them.
  EXPECT_EQ(Written(), (std::vector<std::string>{std::string("\x01\x00\x02\x00", 4), "\xff\x7f"}));
  // Position counts records, not bytes: 3 here after 6 bytes. The size below is in the same unit,
  // which is why the two together mean the end of the file.
  EXPECT_EQ(file.Position, 3);
  EXPECT_EQ(RecordFileSize(file), 3);
  EXPECT_TRUE(RecordFileAtEnd(file));
  EXPECT_FALSE(memhost::FindFile("C:\\REC.NEW")->Committed);
  // The order matters: the records are written and committed under the build name first, and only
  // then does the install touch the target. Up to that point the old file can still be read whole.
  CommitRecordFile(file);
  EXPECT_TRUE(memhost::FindFile("C:\\REC.NEW")->Committed);
  EXPECT_EQ(memhost::FileBytes("C:\\REC.BIN"), "the old file") << "untouched until the rename";
  InstallRecordFile(file, model, TextOf("C:\\REC.BIN"));
  EXPECT_FALSE(FailurePending());
  // The record file takes on the target's name, since the build name no longer exists after the
  // install.
  EXPECT_EQ(unit::Str(file.Name), "C:\\REC.BIN");
  EXPECT_EQ(memhost::FileBytes("C:\\REC.BIN"), std::string("\x01\x00\x02\x00\xff\x7f", 6));
  EXPECT_FALSE(memhost::HasFile("C:\\REC.NEW"));
  EXPECT_EQ(file.Mode, kModeInOut) << "the handle stays open, and the build file held";
  CloseRecordFile(file);
  EXPECT_FALSE(FailurePending());
  // The hold went along with the file to its new name, so it is looked for there, and it ends with
  // the close.
  EXPECT_FALSE(memhost::IsBuildFileHeld("C:\\REC.BIN"));
}

TEST_F(Channels, BuildFileIsTakenOverWhenLeftAndRefusedWhileHeld) {
  memhost::PutFile("C:\\REC.NEW", "left by a build broken off");
  RecordFile first{};
  BindRecordFile(first, TextOf("C:\\REC.NEW"), 2);
  OpenBuildRecordFile(first);
  ASSERT_FALSE(FailurePending());
  EXPECT_EQ(memhost::FileBytes("C:\\REC.NEW"), "") << "a leftover is emptied";
  RecordFile second{};
  BindRecordFile(second, TextOf("C:\\REC.NEW"), 2);
  OpenBuildRecordFile(second);
  // Fetching here also clears the failure. Without that the discard below would be skipped and the
  // build file would stay.
  EXPECT_EQ(FetchFailure(), kFileExists) << "held by another";
  EXPECT_EQ(second.Mode, kModeClosed);
  DiscardRecordFile(first);
  EXPECT_FALSE(FailurePending());
  EXPECT_FALSE(memhost::HasFile("C:\\REC.NEW"));
  // The discard removed the name but left the record file open. It takes the close to finish with
  // it before the second one opens the same name.
  CloseRecordFile(first);
  // The refused open left this record file closed but still bound, so it can be opened again
  // without a new bind.
  OpenBuildRecordFile(second);
  EXPECT_FALSE(FailurePending()) << "free once the first is closed";
}

TEST_F(Channels, DiscardLeavesAFilePutUnderTheNameSince) {
  RecordFile file{};
  BindRecordFile(file, TextOf("C:\\REC.NEW"), 2);
  OpenBuildRecordFile(file);
  // The name now leads to another file while the record file still has its own open. A discard
  // that went by the name alone would delete the wrong one.
  memhost::ReplaceFile("C:\\REC.NEW", "another's", 0);
  DiscardRecordFile(file);
  EXPECT_FALSE(FailurePending());
  EXPECT_EQ(memhost::FileBytes("C:\\REC.NEW"), "another's");
}

// --- The reading side: the same file read again, and telling whether the name still leads
// to it as it was ---

TEST_F(Channels, RewindReadsTheFileOpenAgainWhateverItsNameLeadsToNow) {
  memhost::PutFile("C:\\DATA.TXT", "first version\r\n");
  TextChannel in{};
  BindChannel(in, TextOf("C:\\DATA.TXT"));
  OpenChannelForReading(in);
  // Puts bytes in the buffer first, so that the check after the rewind shows they were thrown away
  // along with the old position.
  FillChannel(in);
  // From here on an open by name would give the second version. Reading the first one again proves
  // that the rewind works on the handle it already has.
  memhost::ReplaceFile("C:\\DATA.TXT", "second version, longer\r\n", 0);
  RewindChannel(in);
  ASSERT_FALSE(FailurePending());
  EXPECT_EQ(in.BufferEnd, 0u);
  FillChannel(in);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.Buffer), in.BufferEnd),
            "first version\r\n");
  // ResetChannel does the same for a file on disk: no open by name.
  Calls.clear();
  ResetChannel(in);
  EXPECT_EQ(Count("open"), 0);
  EXPECT_EQ(Count("rewind"), 1);
}

TEST_F(Channels, FileThatEndsBeforeItsSizeAtTheOpenIsFailure100) {
  memhost::PutFile("C:\\DATA.TXT", Letters(200));
  TextChannel in{};
  BindChannel(in, TextOf("C:\\DATA.TXT"));
  OpenChannelForReading(in);
  FillChannel(in);
  EXPECT_EQ(in.BufferEnd, 128u);
  // The channel has read 128 bytes and expects 72 more, but the file now ends at 100. Reaching the
  // end too early must be a failure, as a plain end would pass a cut-off text for a complete one.
  memhost::FindFile("C:\\DATA.TXT")->Bytes.resize(100);
  FillChannel(in);
  EXPECT_EQ(FetchFailure(), kDiskReadError);
  EXPECT_EQ(in.BufferEnd, 0u);
}

struct VersionCase {
  const char* Name;
  // Run between the marking of the version and the question, so it stands for whatever happens to
  // the file while the channel is being read.
  std::function<void()> Change;
  bool Unchanged;
};

class ChannelVersion : public Channels, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ChannelVersion, TellsWhetherTheNameStillLeadsToTheFileAsItWas) {
  memhost::PutFile("C:\\DATA.TXT", "text\r\n");
  TextChannel in{};
  BindChannel(in, TextOf("C:\\DATA.TXT"));
  OpenChannelForReading(in);
  MarkChannelVersion(in);
  GetParam().Change();
  EXPECT_EQ(ChannelFileUnchanged(in), GetParam().Unchanged);
  EXPECT_FALSE(FailurePending()) << "a question, not an operation that fails";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChannelVersion,
    ::testing::Values(
        VersionCase{"Nothing", [] {}, true},
        VersionCase{"Appended", [] { memhost::AppendToFile("C:\\DATA.TXT", "more\r\n"); }, false},
        VersionCase{"RewrittenInPlace", [] { memhost::PutFile("C:\\DATA.TXT", "TEXT\r\n"); },
                    false},
        VersionCase{"ReplacedByAnother",
                    [] { memhost::ReplaceFile("C:\\DATA.TXT", "text\r\n", 0); }, false},
        // Another file of the same size and time, as cp -p or touch -r leaves it.
        VersionCase{"ReplacedByAnotherOfTheSameSizeAndTime",
                    [] {
                      // A copy, not a reference, since the time and change count of the old file
                      // are needed after it has been replaced.
                      const memhost::File old = *memhost::FindFile("C:\\DATA.TXT");
                      memhost::ReplaceFile("C:\\DATA.TXT", "TEXT\r\n", old.Stamp);
                      // With the size (6 bytes in both), time and change count all equal, only the
                      // fact that it is a different file is left to tell the two apart.
                      memhost::FindFile("C:\\DATA.TXT")->Changes = old.Changes;
                    },
                    false},
        VersionCase{"AppendedWithItsTimeSetBack",
                    [] {
                      const int64_t changes = memhost::FindFile("C:\\DATA.TXT")->Changes;
                      memhost::AppendToFile("C:\\DATA.TXT", "more\r\n");
                      // Undoes the trace the append left in the change count. What remains is the
                      // size, now 12 bytes where 6 were marked.
                      memhost::FindFile("C:\\DATA.TXT")->Changes = changes;
                    },
                    false}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.Name); });

TEST_F(Channels, VersionTakenAfterTheFileGrewSinceTheOpenIsNoVersion) {
  memhost::PutFile("C:\\DATA.TXT", "text\r\n");
  TextChannel in{};
  BindChannel(in, TextOf("C:\\DATA.TXT"));
  OpenChannelForReading(in);
  // The file had 6 bytes at the open and has 12 when the version is marked. Nothing changes after
  // the marking, yet the answer must be no, because the channel reads only the first 6 and the
  // version would vouch for all 12.
  memhost::AppendToFile("C:\\DATA.TXT", "more\r\n");
  MarkChannelVersion(in);
  EXPECT_FALSE(ChannelFileUnchanged(in)) << "only the size at the open is read";
}

struct RecordReadCase {
  const char* Name;
  // In bytes, unlike Asked, Got and Size, which count records of RecordSize bytes.
  size_t FileSize;
  uint16_t RecordSize;
  uint16_t Asked;
  uint16_t Got;
  int32_t Size;  // in records
};

class RecordFileRead : public Channels, public ::testing::WithParamInterface<RecordReadCase> {};

TEST_P(RecordFileRead, CountsWholeRecords) {
  const RecordReadCase& c = GetParam();
  std::string bytes;
  // The values run through 251 different bytes before they repeat, so a block read from the wrong
  // offset would not match, unless it were off by a multiple of 251.
  for (size_t i = 0; i < c.FileSize; ++i) bytes += static_cast<char>(i * 7 % 251);
  memhost::PutFile("C:\\REC.BIN", bytes);
  RecordFile file{};
  BindRecordFile(file, TextOf("C:\\REC.BIN"), c.RecordSize);
  OpenRecordFile(file);
  EXPECT_EQ(RecordFileSize(file), c.Size);
  // Holds before the first read because every row has at least one whole record.
  EXPECT_FALSE(RecordFileAtEnd(file));
  uint16_t got = 0;
  ReadRecords(file, RecordBytes, c.Asked, got);
  EXPECT_FALSE(FailurePending()) << "a short block is no failure";
  EXPECT_EQ(got, c.Got);
  EXPECT_EQ(file.Position, c.Got);
  // In the last row the product is 32768 * 2 = 65536, one more than a uint16_t can hold, so it is
  // worked out as size_t.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(RecordBytes), size_t{c.Got} * c.RecordSize),
            bytes.substr(0, size_t{c.Got} * c.RecordSize));
  // The end is judged in whole records. With 5 bytes and records of 2, two records are read and
  // the file is at its end, although one byte is left over. In the 40000-byte row the block stops
  // at 32768, so it is not.
  EXPECT_EQ(RecordFileAtEnd(file), c.Got == c.Size);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, RecordFileRead,
    ::testing::Values(RecordReadCase{"ShortBlockOfBytes", 10, 1, 32768, 10, 10},
                      RecordReadCase{"FullBlockOfBytes", 40000, 1, 32768, 32768, 40000},
                      RecordReadCase{"TornLastRecordNotCounted", 5, 2, 100, 2, 2},
                      RecordReadCase{"BlockOfMoreThan65535Bytes", 65536, 2, 32768, 32768, 32768}),
    [](const ::testing::TestParamInfo<RecordReadCase>& info) {
      return std::string(info.param.Name);
    });

// Each open of a record file, plain or of a build file, starts at its first record, wherever
// the file it had open before was left.
TEST_F(Channels, RecordFileOpenedAgainStartsAtItsFirstRecord) {
  memhost::PutFile("C:\\REC.BIN", "abcd");
  RecordFile file{};
  BindRecordFile(file, TextOf("C:\\REC.BIN"), 2);
  OpenRecordFile(file);
  uint16_t got = 0;
  ReadRecords(file, RecordBytes, 2, got);
  ASSERT_EQ(got, 2);
  EXPECT_TRUE(RecordFileAtEnd(file));
  CloseRecordFile(file);
  // No new bind is needed after a close, but the position must go back to 0. If it stayed at 2,
  // the file would seem to be at its end before anything was read.
  OpenRecordFile(file);
  EXPECT_EQ(file.Position, 0);
  EXPECT_FALSE(RecordFileAtEnd(file));
  ReadRecords(file, RecordBytes, 1, got);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(RecordBytes), 2), "ab");
  CloseRecordFile(file);

  // The same object is bound to another name, which shows that the position does not carry over
  // from the plain file to the build file either.
  BindRecordFile(file, TextOf("C:\\REC.NEW"), 2);
  OpenBuildRecordFile(file);
  WriteRecords(file, RecordBytes, 2);
  EXPECT_EQ(file.Position, 2);
  DiscardRecordFile(file);
  CloseRecordFile(file);
  // The discarded build file was left at record 2. The new one is empty, so a position kept from
  // before would point past its end.
  OpenBuildRecordFile(file);
  EXPECT_EQ(file.Position, 0);
  CloseRecordFile(file);
  EXPECT_FALSE(FailurePending());
}

}  // namespace

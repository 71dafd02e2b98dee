// The line reader and the index build over arbitrary collection bytes, on the in-memory host.
// For every input:
// - the data-file phase builds QORL.IDX, whose records must be the line numbers of the empty
//   lines as the byte rules count them (collection_model.h, not the program's reader), and
//   leaves QORL.DAT at its first byte, written in whole records, in one system write, into a
//   new file that takes the index's place, nothing of it left beside;
// - reading the collection again line by line gives the lines of the byte rules, with the same
//   end-of-data answers, then end marker lines, the buffer fields always in bounds: once with
//   the reader's own buffer of 65,536 bytes, and once with a buffer of 1 to 64 bytes chosen by
//   the input, whose fills end at every kind of place in the collection and in the reader's words;
// - the build again with one of its reads failing, and with the write of its records failing:
//   the run ends with that failure's report and status, and nothing of the index is left; and
//   for a quarter of the inputs, with its second read failing where the collection stands
//   behind filler lines that end the first fill of 65,536 bytes inside it, so that the failure
//   falls at any place of it.
#include <algorithm>
#include <cstdint>
#include <string>

#include "collection_model.h"
#include "driver/run.h"
#include "fuzz_check.h"
#include "host/host.h"
#include "memory_host.h"
#include "platform/channel.h"
#include "platform/failure.h"
#include "store/line_reader.h"

namespace {

const std::string kDataPath = "C:\\QORL\\qorl.dat";
const std::string kIndexPath = "C:\\QORL\\qorl.idx";
constexpr uint16_t kInjectedReadFault = 161;
constexpr uint16_t kInjectedDiskFull = 101;
constexpr uint32_t kMostSmallBuffer = 64;

uint8_t SmallBuffer[kMostSmallBuffer];
// QORL.DAT's channel and the index built, as the driver would hold them.
TextChannel Data;
HeldIndex Built;

int Reads = 0;
int Writes = 0;
std::string Written;  // the bytes of every write but standard output's
bool WholeRecords = true;
uint16_t (*MemoryRead)(FileHandle, uint8_t*, uint32_t, uint32_t*) = nullptr;
uint16_t (*MemoryWrite)(FileHandle, const uint8_t*, uint16_t) = nullptr;

uint16_t CountedRead(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got) {
  ++Reads;
  return MemoryRead(handle, buffer, count, got);
}

uint16_t CountedWrite(FileHandle handle, const uint8_t* data, uint16_t count) {
  ++Writes;
  if (handle != kStandardOutput) Written.append(reinterpret_cast<const char*>(data), count);
  if (count % 2 != 0) WholeRecords = false;
  return MemoryWrite(handle, data, count);
}

void Prepare(const std::string& bytes) {
  memhost::Install();
  MemoryRead = Host.ReadFile;
  MemoryWrite = Host.WriteFile;
  Host.ReadFile = CountedRead;
  Host.WriteFile = CountedWrite;
  Reads = 0;
  Writes = 0;
  Written.clear();
  WholeRecords = true;
  // QORL.DAT older than anything written now, and no QORL.IDX: the run builds it.
  memhost::PutFile(kDataPath, bytes, 100);
  memhost::SetCurrentStamp(200);
}

// The data-file phase; -1 when it returned, else the status the run ended with.
int OpenDataFileOnce() {
  try {
    OpenDataFileAndRefreshIndex(Data, Built);
  } catch (const memhost::RunEnded& ended) {
    return ended.Status;
  }
  return -1;
}

std::string LineOf(const ShortString& line) {
  return std::string(reinterpret_cast<const char*>(&line.Data[1]), line.Length());
}

std::string Position(size_t line, size_t pos) {
  return "line " + std::to_string(line) + ", model byte " + std::to_string(pos);
}

void CheckBufferFields(uint32_t bufferSize) {
  FUZZ_CHECK(Data.BufferSize == bufferSize, "buffer size changed");
  FUZZ_CHECK(Data.BufferPos <= Data.BufferEnd && Data.BufferEnd <= Data.BufferSize,
             "pos " + std::to_string(Data.BufferPos) + " end " + std::to_string(Data.BufferEnd));
}

void CheckBuild(const std::string& bytes, const std::string& expectedIndex) {
  const int status = OpenDataFileOnce();
  FUZZ_CHECK(status == -1, "the build ended the run with status " + std::to_string(status) +
                               "; stdout: " + fuzzcheck::Shown(memhost::StandardOutput()));
  const std::string index = memhost::FileBytes(kIndexPath);
  FUZZ_CHECK(index == expectedIndex,
             "index " + fuzzcheck::Shown(index) + "\nexpected " + fuzzcheck::Shown(expectedIndex));
  FUZZ_CHECK(memhost::ConsoleText() == "Building Index File...\r\n",
             fuzzcheck::Shown(memhost::ConsoleText()));
  FUZZ_CHECK(memhost::StandardOutput().empty(), fuzzcheck::Shown(memhost::StandardOutput()));
  FUZZ_CHECK(memhost::FileBytes(kDataPath) == bytes, "QORL.DAT changed");
  FUZZ_CHECK(Data.Mode == kModeInput && Data.BufferPos == 0 && Data.BufferEnd == 0,
             "QORL.DAT not back at its first byte");
  FUZZ_CHECK(memhost::OpenHandles() == 1,
             "handles open: " + std::to_string(memhost::OpenHandles()));
  FUZZ_CHECK(memhost::FileNames().size() == 2u, "a file beside QORL.DAT and the index");
}

// Reads every line of the collection again, from its first byte, against the model, then two
// end marker lines.
void CheckReader(const std::string& bytes, uint32_t bufferSize) {
  size_t pos = 0;
  size_t line = 0;
  int pastEnd = 0;
  ShortString read;
  while (pastEnd < 2) {
    ++line;
    const bool modelAtEnd = model::AtEnd(bytes, pos);
    const bool atEnd = EndOfData(Data);
    CheckBufferFields(bufferSize);
    FUZZ_CHECK(atEnd == modelAtEnd, "EndOfData at " + Position(line, pos));
    const std::string expected = model::ReadLine(bytes, pos);
    ReadLineRaw(Data, read);
    CheckBufferFields(bufferSize);
    FUZZ_CHECK(LineOf(read) == expected, Position(line, pos) + ": read " +
                                             fuzzcheck::Shown(LineOf(read)) + "\nexpected " +
                                             fuzzcheck::Shown(expected));
    if (pos >= bytes.size()) ++pastEnd;
  }
  FUZZ_CHECK(LineOf(read) == std::string(1, model::kEnd), "no end marker past the end");
  FUZZ_CHECK(EndOfData(Data), "EndOfData false past the end");
}

// The build with the failure injected into the nth call of one kind.
void CheckFailedBuild(const std::string& bytes, memhost::Call call, int n, uint16_t code) {
  Prepare(bytes);
  memhost::FailCall(call, n, code);
  const int status = OpenDataFileOnce();
  const std::string what = std::string(call == memhost::Call::kRead ? "read " : "write ") +
                           std::to_string(n) + " failing with " + std::to_string(code);
  FUZZ_CHECK(status == code, what + ": status " + std::to_string(status));
  const std::string report = memhost::StandardOutput();
  const std::string prefix = "Runtime error " + std::to_string(code) + " at ";
  FUZZ_CHECK(report.size() == prefix.size() + 12 && report.compare(0, prefix.size(), prefix) == 0 &&
                 report.compare(report.size() - 3, 3, ".\r\n") == 0,
             what + ": report " + fuzzcheck::Shown(report));
  FUZZ_CHECK(!memhost::HasFile(kIndexPath), what + ": a partial index was left: " +
                                                fuzzcheck::Shown(memhost::FileBytes(kIndexPath)));
  FUZZ_CHECK(memhost::FileNames().size() == 1u, what + ": the new file was left");
  FUZZ_CHECK(memhost::FileBytes(kDataPath) == bytes, what + ": QORL.DAT changed");
}

// Lines of text, each ended by LF and none empty, that take up exactly n bytes (n of 65 or more).
std::string Filler(size_t n) {
  constexpr size_t kLine = 64;
  std::string bytes;
  size_t first = n % kLine;
  if (first == 1) first += kLine;
  if (first > 0) bytes += std::string(first - 1, '#') + "\n";
  while (bytes.size() < n) bytes += std::string(kLine - 1, 'x') + "\n";
  return bytes;
}

// True when the build reads past its first fill the filler lines and then bytes: a line that
// starts within the fill (the data not ended before it) reaches its end, and the file is longer.
bool BuildReadsPastTheFirstFill(size_t filler, const std::string& bytes) {
  const size_t within = kDataBlockSize - filler;  // the bytes that the first fill holds
  if (bytes.size() <= within) return false;
  size_t pos = 0;
  for (int line = 0; line < model::kLastIndexedLine && pos < within; ++line) {
    if (model::AtEnd(bytes, pos)) return false;
    model::ReadLine(bytes, pos);
  }
  return pos >= within;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string expectedIndex = model::IndexOf(bytes);

  Prepare(bytes);
  CheckBuild(bytes, expectedIndex);
  const int buildReads = Reads;
  const int buildWrites = Writes;
  FUZZ_CHECK(Written == expectedIndex && WholeRecords && buildWrites == !expectedIndex.empty(),
             "the index in " + std::to_string(buildWrites) + " writes, whole records " +
                 std::to_string(WholeRecords) + ": " + fuzzcheck::Shown(Written));
  CheckReader(bytes, kDataBlockSize);

  const uint32_t hash = model::Fnv(bytes);
  const uint32_t smallSize = 1 + hash % kMostSmallBuffer;
  BindReadingChannel(Data, TextOf(kDataPath.c_str()), SmallBuffer, smallSize);
  OpenChannelForReading(Data);
  FUZZ_CHECK(!FailurePending(), "QORL.DAT did not open again");
  CheckReader(bytes, smallSize);

  // Any read of the pass may fail; so may the write of the records.
  // An empty collection is read without a system read: its size says there is nothing.
  if (buildReads > 0) {
    CheckFailedBuild(bytes, memhost::Call::kRead, 1 + static_cast<int>(hash % buildReads),
                     kInjectedReadFault);
  }
  if (buildWrites > 0) {
    CheckFailedBuild(bytes, memhost::Call::kWrite, 1 + static_cast<int>((hash >> 8) % buildWrites),
                     kInjectedDiskFull);
  }
  // A quarter of the inputs only: 64 KiB more to build costs the fuzzer two thirds of its pace.
  if (!bytes.empty() && (hash >> 24) % 4 == 0) {
    const size_t room = std::min<size_t>(bytes.size(), kDataBlockSize - 128);
    const size_t filler = kDataBlockSize - (hash >> 16) % room;
    if (BuildReadsPastTheFirstFill(filler, bytes)) {
      CheckFailedBuild(Filler(filler) + bytes, memhost::Call::kRead, 2, kInjectedReadFault);
    }
  }
  memhost::Restore();
  return 0;
}

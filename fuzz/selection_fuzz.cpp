// The selection over an arbitrary collection and an arbitrary index, on the in-memory host: a
// whole run of the program with QORL.IDX current, whatever it holds. Input layout:
//   byte 0      bit 0: output to a file under a header, else standard output;
//               bits 1-3: the index's size (0: as given, else the given bytes repeated up to
//               one of the sizes in kIndexSizes)
//   byte 1      hundredths of the clock (mod 100), byte 2 its seconds (mod 60)
//   bytes 3-4   the collection's length, little-endian (cut to what follows)
//   then the collection, then the index.
//   Bits 4-5 of byte 0 choose a second run with one system call failing: 1 a read, 2 a write
//   (only after a run that ended with status 0, whose writes are all the entry's), 3 a size
//   query; which one of them, from a hash of the input.
// The run must end with status 0 and exactly the entry that the documented draw picks (the
// lines before the first empty line for an index of fewer than 2 bytes), or, for an index of
// 65,536 bytes or more, with failure 201 and nothing written. A record drawn that does not lead
// to an empty line of the collection shows the index to be another's: then the console shows
// "Rebuilding Index File...", QORL.IDX becomes the collection's own (an independent model's
// records) and the entry is drawn from it, the generator going on; otherwise the console shows
// the banner only and QORL.IDX is unchanged. QORL.DAT never changes, no other file appears, and
// no handle stays open. The run with a failing call must end with that failure's report and
// number as status, never 0, with nothing on the output channel but a beginning of the entry
// that the system had taken and QORL.IDX the one it was or the rebuilt one; a failing size query
// of QORL.DAT only has it read as it comes, and the run is the same as without the failure.
#include <cstdint>
#include <string>
#include <vector>

#include "collection_model.h"
#include "driver/run.h"
#include "fuzz_check.h"
#include "memory_host.h"
#include "platform/channel.h"
#include "store/line_reader.h"

namespace {

const std::string kDataPath = "C:\\QORL\\qorl.dat";
const std::string kIndexPath = "C:\\QORL\\qorl.idx";
const std::string kOutputName = "OUT.TXT";
const std::string kHeader = "Fuzz header";
constexpr size_t kIndexSizes[] = {0, 32767, 32768, 32769, 65534, 65535, 65536, 65537};
constexpr uint16_t kHour = 9;
constexpr uint16_t kMinute = 41;

int Counted[3] = {0, 0, 0};    // reads, writes, size queries
std::vector<bool> SizeOfData;  // for each size query: QORL.DAT's
uint16_t (*MemoryRead)(FileHandle, uint8_t*, uint32_t, uint32_t*) = nullptr;
uint16_t (*MemoryWrite)(FileHandle, const uint8_t*, uint16_t) = nullptr;
uint16_t (*MemorySize)(FileHandle, int32_t*) = nullptr;
bool (*MemoryDiskFile)(FileHandle, int32_t*) = nullptr;

uint16_t CountedRead(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got) {
  ++Counted[0];
  return MemoryRead(handle, buffer, count, got);
}
uint16_t CountedWrite(FileHandle handle, const uint8_t* bytes, uint16_t count) {
  ++Counted[1];
  return MemoryWrite(handle, bytes, count);
}
uint16_t CountedSize(FileHandle handle, int32_t* size) {
  ++Counted[2];
  SizeOfData.push_back(memhost::IsHandleOn(handle, kDataPath));
  return MemorySize(handle, size);
}
// QORL.DAT's size comes with the answer whether it is a disk file, and the fake counts it as a
// size query.
bool CountedDiskFile(FileHandle handle, int32_t* size) {
  ++Counted[2];
  SizeOfData.push_back(true);
  return MemoryDiskFile(handle, size);
}

struct Setting {
  std::string Collection;
  std::string Index;
  bool ToFile;
  uint16_t Second;
  uint16_t Hundredths;
};

void Prepare(const Setting& setting) {
  memhost::Install();
  MemoryRead = Host.ReadFile;
  MemoryWrite = Host.WriteFile;
  MemorySize = Host.GetFileSize;
  MemoryDiskFile = Host.IsDiskFile;
  Host.ReadFile = CountedRead;
  Host.WriteFile = CountedWrite;
  Host.GetFileSize = CountedSize;
  Host.IsDiskFile = CountedDiskFile;
  Counted[0] = Counted[1] = Counted[2] = 0;
  SizeOfData.clear();
  memhost::PutFile(kDataPath, setting.Collection, 100);
  memhost::PutFile(kIndexPath, setting.Index, 200);  // later than QORL.DAT: current
  memhost::SetCurrentStamp(300);
  memhost::SetTime(kHour, kMinute, setting.Second, setting.Hundredths);
  if (setting.ToFile) memhost::SetCommandTail(kOutputName + " /S \"" + kHeader + "\"");
}

int RunOnce() {
  try {
    RunProgram();
  } catch (const memhost::RunEnded& ended) {
    return ended.Status;
  }
  return -1;
}

std::string Num(long v) {
  return std::to_string(v);
}

std::string ExpectedBanner() {
  return "QORL 1.0 - an entry at random from QORL.DAT. By the QORL developers.\r\n" +
         std::string(25, ' ') + "\r\n";
}

// What the run without a failing call left: its status, what standard output and the output
// file received, the entry expected of it (empty when it ended with 201) and QORL.IDX.
struct Outcome {
  int Status;
  std::string StandardOutput;
  std::string OutputFile;
  std::string Entry;
  std::string Index;
};

// The run again with call n of one kind failing.
void CheckFailingCall(const Setting& setting, int kind, int n, const Outcome& expected) {
  static constexpr memhost::Call kCalls[] = {memhost::Call::kRead, memhost::Call::kWrite,
                                             memhost::Call::kSize};
  static constexpr uint16_t kCodes[] = {161, 101, 162};
  const uint16_t code = kCodes[kind - 1];
  const bool dataSize =
      kind == 3 && SizeOfData.size() >= static_cast<size_t>(n) && SizeOfData[n - 1];
  Prepare(setting);
  memhost::FailCall(kCalls[kind - 1], n, code);
  const int status = RunOnce();
  const std::string what = "call " + Num(n) + " of kind " + Num(kind) + " failing: ";
  if (dataSize) {
    // QORL.DAT is then read as it comes, which changes nothing for a file that does not grow.
    FUZZ_CHECK(status == expected.Status && memhost::StandardOutput() == expected.StandardOutput &&
                   memhost::FileBytes(kOutputName) == expected.OutputFile,
               what + "QORL.DAT's size: status " + Num(status));
    FUZZ_CHECK(memhost::FileBytes(kIndexPath) == expected.Index, what + "QORL.IDX");
    return;
  }
  FUZZ_CHECK(status == code, what + "status " + Num(status));
  const std::string stdoutBytes = memhost::StandardOutput();
  const std::string prefix = "Runtime error " + Num(code) + " at ";
  const size_t reportAt = stdoutBytes.size() < prefix.size() + 12 ? 0 : stdoutBytes.size() - 33;
  const std::string report = stdoutBytes.substr(reportAt);
  FUZZ_CHECK(report.size() == 33 && report.compare(0, prefix.size(), prefix) == 0 &&
                 report.compare(30, 3, ".\r\n") == 0,
             what + "report " + fuzzcheck::Shown(report));
  const std::string written =
      setting.ToFile ? memhost::FileBytes(kOutputName) : stdoutBytes.substr(0, reportAt);
  if (setting.ToFile) FUZZ_CHECK(reportAt == 0, what + "stdout holds more than the report");
  const std::string& entry = expected.Entry;
  FUZZ_CHECK(
      entry.compare(0, written.size(), written) == 0 && written.size() <= entry.size(),
      what + "wrote " + fuzzcheck::Shown(written) + "\nthe entry " + fuzzcheck::Shown(entry));
  FUZZ_CHECK(memhost::FileBytes(kDataPath) == setting.Collection, what + "QORL.DAT changed");
  const std::string index = memhost::FileBytes(kIndexPath);
  FUZZ_CHECK(index == setting.Index || index == expected.Index,
             what + "QORL.IDX neither the old nor the rebuilt one: " + fuzzcheck::Shown(index));
  FUZZ_CHECK(memhost::FileNames().size() == (setting.ToFile ? 3u : 2u), what + "files changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const bool toFile = (data[0] & 1) != 0;
  const size_t sizeChoice = (data[0] >> 1) & 7;
  const uint16_t hundredths = data[1] % 100;
  const uint16_t second = data[2] % 60;
  size_t dataLength = static_cast<size_t>(data[3] | (data[4] << 8));
  if (dataLength > size - 5) dataLength = size - 5;
  const std::string collection(reinterpret_cast<const char*>(data + 5), dataLength);
  std::string index(reinterpret_cast<const char*>(data + 5 + dataLength), size - 5 - dataLength);
  if (sizeChoice != 0) {
    const std::string pattern = index.empty() ? std::string(1, '\0') : index;
    index.clear();
    while (index.size() < kIndexSizes[sizeChoice]) index += pattern;
    index.resize(kIndexSizes[sizeChoice]);
  }

  const Setting setting{collection, index, toFile, second, hundredths};
  Prepare(setting);

  // The documented draws: two to stir, then positions below the size until an odd one.
  model::Generator generator{model::SeedOf(kHour, kMinute, second, hundredths)};
  const uint16_t first = generator.Below(hundredths);
  const uint16_t secondDraw = generator.Below(hundredths);
  const int expectedPause = (first == 0 && secondDraw == 0) ? 400 : 0;
  bool rangeFailure = false;
  bool rebuilt = false;
  // The draw over an index of the given bytes: positions below its size until an odd one.
  auto draw = [&generator](const std::string& from) {
    if (from.size() < 2) return 0;
    uint32_t position = 0;
    while (position % 2 == 0) position = generator.Below(static_cast<uint16_t>(from.size()));
    return static_cast<int>(static_cast<int16_t>(static_cast<uint8_t>(from[position - 1]) |
                                                 (static_cast<uint8_t>(from[position]) << 8)));
  };
  // Records as a build makes them: each above 0 and above the one before.
  auto rising = [](const std::string& from) {
    int previous = 0;
    for (size_t at = 0; at + 1 < from.size(); at += 2) {
      const int line = static_cast<int16_t>(static_cast<uint8_t>(from[at]) |
                                            (static_cast<uint8_t>(from[at + 1]) << 8));
      if (line <= previous) return false;
      previous = line;
    }
    return true;
  };
  int chosen = 0;
  std::string finalIndex = index;
  if (index.size() > 65535) {
    rangeFailure = true;
  } else {
    // Records that no build makes are another collection's, judged before any draw; so is a
    // record that leads to a text line or past the data, and an index without a record for a
    // collection that has an indexed empty line.
    const std::string own = model::IndexOf(collection);
    const bool judgedWhole = rising(index);
    if (judgedWhole) chosen = draw(index);
    const bool foreign =
        !judgedWhole ||
        (index.size() < 2 ? own.size() >= 2 : !model::IsEmptyLine(collection, chosen));
    if (foreign) {
      rebuilt = true;
      finalIndex = own;
      chosen = draw(finalIndex);
    }
  }

  const int status = RunOnce();
  const std::string out = toFile ? memhost::FileBytes(kOutputName) : memhost::StandardOutput();
  std::string expected;
  if (rangeFailure) {
    FUZZ_CHECK(status == 201, "index of " + Num(static_cast<long>(index.size())) +
                                  " bytes: status " + Num(status));
    const std::string report = memhost::StandardOutput();
    FUZZ_CHECK(report.compare(0, 21, "Runtime error 201 at ") == 0 && report.size() == 33,
               fuzzcheck::Shown(report));
    if (toFile) FUZZ_CHECK(out.empty(), "written before the range check: " + fuzzcheck::Shown(out));
  } else {
    FUZZ_CHECK(status == 0,
               "status " + Num(status) + "; stdout " + fuzzcheck::Shown(memhost::StandardOutput()));
    expected = (toFile ? model::HeaderBlock(kHeader) : std::string()) +
               model::EntryAfter(collection, chosen);
    FUZZ_CHECK(out == expected, "line " + Num(chosen) + ": wrote " + fuzzcheck::Shown(out) +
                                    "\nexpected " + fuzzcheck::Shown(expected));
    if (toFile) FUZZ_CHECK(memhost::StandardOutput().empty(), "stdout written with a named output");
    FUZZ_CHECK(memhost::OpenHandles() == 0, "handles open: " + Num(memhost::OpenHandles()));
  }
  FUZZ_CHECK(memhost::PausedMilliseconds() == expectedPause,
             "paused " + Num(memhost::PausedMilliseconds()));
  const std::string console =
      ExpectedBanner() + (rebuilt ? "Rebuilding Index File...\r\n" : std::string());
  FUZZ_CHECK(memhost::ConsoleText() == console, fuzzcheck::Shown(memhost::ConsoleText()));
  FUZZ_CHECK(memhost::FileBytes(kDataPath) == collection, "QORL.DAT changed");
  FUZZ_CHECK(memhost::FileBytes(kIndexPath) == finalIndex,
             "QORL.IDX " + fuzzcheck::Shown(memhost::FileBytes(kIndexPath)) + "\nexpected " +
                 fuzzcheck::Shown(finalIndex));
  FUZZ_CHECK(memhost::FindFile(kIndexPath)->Stamp == (rebuilt ? 300u : 200u),
             rebuilt ? "QORL.IDX not rebuilt" : "QORL.IDX rewritten");
  const std::vector<std::string> names = memhost::FileNames();
  FUZZ_CHECK(names.size() == (toFile ? 3u : 2u), "files: " + Num(static_cast<long>(names.size())));

  const int faultKind = (data[0] >> 4) & 3;
  const int calls = faultKind == 0 ? 0 : Counted[faultKind - 1];
  if (calls > 0 && !(faultKind == 2 && status != 0)) {
    CheckFailingCall(setting, faultKind,
                     1 + static_cast<int>(model::Fnv(collection + index) % calls),
                     Outcome{status, memhost::StandardOutput(), memhost::FileBytes(kOutputName),
                             expected, finalIndex});
  }
  memhost::Restore();
  return 0;
}

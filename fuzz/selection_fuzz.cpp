// The selection over an arbitrary collection and an arbitrary index, on the in-memory host: a
// whole run of the program with QORL.IDX current, whatever it holds. Input layout:
//   byte 0      bit 0: output to a file under a header, else standard output;
//               bits 1-3: the index's size (0: as given, else the given bytes repeated up to
//               one of the sizes in kIndexSizes)
//   byte 1      hundredths of the clock (mod 100), byte 2 its seconds (mod 60)
//   bytes 3-4   the collection's length, little-endian (cut to what follows)
//   then the collection, then the index.
// The run must end with status 0 and exactly the entry that the documented draw picks (the
// lines before the first empty line for an index of fewer than 2 bytes), or, for an index of
// 65,536 bytes or more, with failure 201 and nothing written; the console shows the banner
// only, QORL.DAT and QORL.IDX are unchanged, no other file appears, and no handle stays open.
#include <cstdint>
#include <string>
#include <vector>

#include "collection_model.h"
#include "driver/run.h"
#include "fuzz_check.h"
#include "memory_host.h"

namespace {

const std::string kDataPath = "C:\\QORL\\qorl.dat";
const std::string kIndexPath = "C:\\QORL\\qorl.idx";
const std::string kOutputName = "OUT.TXT";
const std::string kHeader = "Fuzz header";
constexpr size_t kIndexSizes[] = {0, 32767, 32768, 32769, 65534, 65535, 65536, 65537};
constexpr uint16_t kHour = 9;
constexpr uint16_t kMinute = 41;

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

  memhost::Install();
  memhost::PutFile(kDataPath, collection, 100);
  memhost::PutFile(kIndexPath, index, 200);  // later than QORL.DAT: current
  memhost::SetCurrentStamp(300);
  memhost::SetTime(kHour, kMinute, second, hundredths);
  if (toFile) memhost::SetCommandTail(kOutputName + " /S \"" + kHeader + "\"");

  // The documented draws: two to stir, then positions below the size until an odd one.
  model::Generator generator{model::SeedOf(kHour, kMinute, second, hundredths)};
  const uint16_t first = generator.Below(hundredths);
  const uint16_t secondDraw = generator.Below(hundredths);
  const int expectedPause = (first == 0 && secondDraw == 0) ? 400 : 0;
  bool rangeFailure = false;
  int chosen = 0;
  if (index.size() >= 2) {
    if (index.size() > 65535) {
      rangeFailure = true;
    } else {
      uint32_t position = 0;
      while (position % 2 == 0) position = generator.Below(static_cast<uint16_t>(index.size()));
      chosen = static_cast<int16_t>(static_cast<uint8_t>(index[position - 1]) |
                                    (static_cast<uint8_t>(index[position]) << 8));
    }
  }

  const int status = RunOnce();
  const std::string out = toFile ? memhost::FileBytes(kOutputName) : memhost::StandardOutput();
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
    const std::string expected = (toFile ? model::HeaderBlock(kHeader) : std::string()) +
                                 model::EntryAfter(collection, chosen);
    FUZZ_CHECK(out == expected, "line " + Num(chosen) + ": wrote " + fuzzcheck::Shown(out) +
                                    "\nexpected " + fuzzcheck::Shown(expected));
    if (toFile) FUZZ_CHECK(memhost::StandardOutput().empty(), "stdout written with a named output");
    FUZZ_CHECK(memhost::OpenHandles() == 0, "handles open: " + Num(memhost::OpenHandles()));
  }
  FUZZ_CHECK(memhost::PausedMilliseconds() == expectedPause,
             "paused " + Num(memhost::PausedMilliseconds()));
  FUZZ_CHECK(memhost::ConsoleText() == ExpectedBanner(), fuzzcheck::Shown(memhost::ConsoleText()));
  FUZZ_CHECK(memhost::FileBytes(kDataPath) == collection, "QORL.DAT changed");
  FUZZ_CHECK(memhost::FileBytes(kIndexPath) == index, "QORL.IDX changed");
  FUZZ_CHECK(memhost::FindFile(kIndexPath)->Stamp == 200, "QORL.IDX rewritten");
  const std::vector<std::string> names = memhost::FileNames();
  FUZZ_CHECK(names.size() == (toFile ? 3u : 2u), "files: " + Num(static_cast<long>(names.size())));
  memhost::Restore();
  return 0;
}

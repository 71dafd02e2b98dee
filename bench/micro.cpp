// Micro-benchmarks of the line reader and the index build, in-process. Two hosts carry the
// file: the in-memory test host (tests/support/memory_host), and a flat one whose reads are a
// plain copy out of one array, which leaves little but the program's own work to measure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "collection.h"
#include "host/host.h"
#include "memory_host.h"
#include "platform/channel.h"
#include "platform/failure.h"
#include "store/collection_files.h"
#include "store/index_file.h"
#include "store/line_reader.h"

namespace {

constexpr char kDataPath[] = "C:\\QORL\\QORL.DAT";

const std::string& CollectionOf(int lines, int width) {
  static std::map<std::pair<int, int>, std::string> made;
  auto found = made.find({lines, width});
  if (found == made.end()) {
    qorlbench::CollectionShape shape;
    shape.Lines = lines;
    shape.Width = width;
    found = made.emplace(std::make_pair(lines, width), qorlbench::MakeCollection(shape)).first;
  }
  return found->second;
}

// The flat host: QORL.DAT is one array, the index one vector, built new, committed and put in
// place at no cost; every other call is the memory host's.
namespace flat {
constexpr FileHandle kData = 40;
constexpr FileHandle kIndex = 41;
const std::string* Data = nullptr;
size_t Position = 0;
std::vector<uint8_t> Index;

bool IsData(const ShortString& name) {
  return name.Length() >= 4 && (name[name.Length()] | 0x20) == 't';  // ...dat, not ...idx
}
uint16_t Open(const ShortString& name, FileAccess, FileHandle* handle) {
  if (!IsData(name)) return kFileNotFound;
  Position = 0;
  *handle = kData;
  return 0;
}
uint16_t CreateBuild(const ShortString&, FileHandle* handle) {
  Index.clear();
  *handle = kIndex;
  return 0;
}
uint16_t Read(FileHandle, uint8_t* buffer, uint32_t count, uint32_t* got) {
  const size_t n = std::min<size_t>(count, Data->size() - Position);
  std::memcpy(buffer, Data->data() + Position, n);
  Position += n;
  *got = static_cast<uint32_t>(n);
  return 0;
}
uint16_t Write(FileHandle, const uint8_t* data, uint16_t count) {
  Index.insert(Index.end(), data, data + count);
  return 0;
}
uint16_t Done(FileHandle) {
  return 0;
}
uint16_t Rewind(FileHandle) {
  Position = 0;
  return 0;
}
bool IsDisk(FileHandle, int32_t* size) {
  *size = static_cast<int32_t>(Data->size());
  return true;
}
// The collection never changes under the build: one version, by handle or by name.
FileVersion DataVersion() {
  return FileVersion{1, 1, static_cast<int64_t>(Data->size()), 1};
}
uint16_t Version(FileHandle, FileVersion* version) {
  *version = DataVersion();
  return 0;
}
uint16_t NamedVersion(const ShortString&, FileVersion* version) {
  *version = DataVersion();
  return 0;
}
uint16_t InstallBuild(FileHandle, FileHandle, const ShortString&) {
  return 0;
}

void Install(const std::string& data) {
  memhost::Install();
  Data = &data;
  Host.OpenFile = Open;
  Host.OpenBuildFile = CreateBuild;
  Host.ReadFile = Read;
  Host.WriteFile = Write;
  Host.CloseFile = Done;
  Host.CommitFile = Done;
  Host.RewindFile = Rewind;
  Host.IsDiskFile = IsDisk;
  Host.GetFileVersion = Version;
  Host.GetNamedFileVersion = NamedVersion;
  Host.InstallBuildFile = InstallBuild;
  Host.DiscardBuildFile = Done;
}
}  // namespace flat

enum class Carrier { kMemoryHost, kFlat };

void InstallHost(Carrier carrier, const std::string& data) {
  if (carrier == Carrier::kFlat) {
    flat::Install(data);
  } else {
    memhost::Install();
    memhost::PutFile(kDataPath, data);
  }
}

int LinesIn(const std::string& data) {
  return static_cast<int>(std::count(data.begin(), data.end(), '\n')) +
         (!data.empty() && data.back() != '\n');
}

// ReadLineRaw alone: every line of the collection, once per iteration.
void BM_ReadLineRaw(benchmark::State& state, Carrier carrier) {
  const std::string& data =
      CollectionOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int lines = LinesIn(data);
  InstallHost(carrier, data);
  static TextChannel channel;
  BindDataFile(channel, TextOf(kDataPath));
  OpenChannelForReading(channel);
  long characters = 0;
  ShortString line;
  for (auto _ : state) {
    ResetChannel(channel);
    characters = 0;
    for (int i = 0; i < lines; ++i) {
      ReadLineRaw(channel, line);
      characters += line.Length();
    }
    benchmark::DoNotOptimize(characters);
  }
  // Every line read whole: the characters are the bytes less the CR LF pairs.
  if (FailurePending() || characters != static_cast<long>(data.size()) - 2L * lines)
    state.SkipWithError("the reader did not give the collection's lines");
  memhost::Restore();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}

// RebuildIndex: the pass over QORL.DAT, a record per empty line, and the reset, with the notice
// on the in-memory Console around them.
void BM_BuildIndex(benchmark::State& state, Carrier carrier) {
  const std::string& data =
      CollectionOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string expected = qorlbench::IndexFor(data);
  InstallHost(carrier, data);
  static TextChannel channel;
  BindDataFile(channel, PathBesideProgram("\\qorl.dat"));
  OpenChannelForReading(channel);
  static HeldIndex index;
  try {
    for (auto _ : state) RebuildIndex(channel, index);
  } catch (const memhost::RunEnded& ended) {
    state.SkipWithError("the build ended the run");
  }
  const std::string built = carrier == Carrier::kFlat
                                ? std::string(flat::Index.begin(), flat::Index.end())
                                : memhost::FileBytes("C:\\QORL\\qorl.idx");
  if (built != expected) state.SkipWithError("the index built differs from the expected one");
  memhost::Restore();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"lines", "width"});
  b->Args({32767, 40});   // the largest collection the index covers
  b->Args({32767, 200});  // long lines
  b->Args({1000, 40});
}

BENCHMARK_CAPTURE(BM_ReadLineRaw, flat, Carrier::kFlat)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_ReadLineRaw, memory_host, Carrier::kMemoryHost)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_BuildIndex, flat, Carrier::kFlat)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_BuildIndex, memory_host, Carrier::kMemoryHost)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();

// Whole runs of the built program on a synthetic collection, beside the same figures for the
// floor program (qorl_bench_floor), which only opens the file and reads the same bytes with the
// same 128-byte reads. Prints a table; it checks every run's output but judges no figure.
//   qorl_bench_runs --qorl PATH --floor PATH [--lines N] [--runs N] [--callgrind] [--keep]
// The work directory in /tmp is removed at the end unless --keep is given; a failed check leaves
// it behind and names the file to look at.
// Runs start without a controlling terminal (setsid), so the Console is standard error, which
// goes to a file, as does standard output.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "collection.h"

namespace {

struct Sample {
  double WallMs;
  double CpuMs;  // user + system
  int Status;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SetModified(const std::string& path, time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

double Ms(const struct timeval& t) {
  return t.tv_sec * 1000.0 + t.tv_usec / 1000.0;
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "qorl_bench_runs: %s\n", why.c_str());
  std::exit(1);
}

// Runs argv with standard output and standard error sent to the two files, in a session of its
// own, and measures it.
Sample Spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  struct timespec start, stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    setsid();
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    close(o);
    close(e);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4 failed");
  clock_gettime(CLOCK_MONOTONIC, &stop);
  Sample s;
  s.WallMs = (stop.tv_sec - start.tv_sec) * 1000.0 + (stop.tv_nsec - start.tv_nsec) / 1e6;
  s.CpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
  s.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
  std::vector<double> Wall, Cpu;
  void Add(const Sample& s) {
    Wall.push_back(s.WallMs);
    Cpu.push_back(s.CpuMs);
  }
  double MedianWall() const { return Median(Wall); }
  double MinWall() const { return *std::min_element(Wall.begin(), Wall.end()); }
};

// One entry of the collection: the empty line before it and the end of what a run reads for it.
struct EntryPlace {
  int16_t SeparatorLine;
  size_t ReadEnd;  // offset after the empty line behind the entry, or the data's size
};

// Entry number (as its first line says) to its place; entry 1 stands before the first empty line.
std::vector<EntryPlace> PlacesOf(const std::string& data) {
  std::vector<EntryPlace> places(2, EntryPlace{0, 0});
  int line = 0;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t lf = data.find('\n', pos);
    const size_t next = lf == std::string::npos ? data.size() : lf + 1;
    ++line;
    if (next - pos <= 2) {  // CR LF alone: an empty line
      places.back().ReadEnd = next;
      places.push_back(EntryPlace{static_cast<int16_t>(line), data.size()});
    }
    pos = next;
  }
  return places;
}

// The entry number at the start of the first output line "  N. words".
int EntryNumberOf(const std::string& output) {
  return output.size() > 2 ? std::atoi(output.c_str() + 2) : 0;
}

std::string Fmt(const char* format, double a) {
  char text[64];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

// Ratios are qorl / floor: of the median wall times (or the given paired figure), of the fastest
// runs, and of the median cpu times (or the given paired figure).
void Row(const char* what, const Figures& program, const Figures& floor, double wallRatio,
         double cpuRatio, const char* goal) {
  std::printf("  %-33s %6.2f (%6.2f) %6.2f (%6.2f) %6.3f %6.3f  %6.2f %6.2f %6.3f  %5s\n", what,
              program.MedianWall(), program.MinWall(), floor.MedianWall(), floor.MinWall(),
              wallRatio, program.MinWall() / floor.MinWall(), Median(program.Cpu),
              Median(floor.Cpu), cpuRatio, goal);
}

// Peak resident set in KB, the largest of a few runs under GNU time; 0 without it. (The runner's
// own wait4 figure would include the memory of the runner that the child forked from.)
long PeakRssKb(const std::vector<std::string>& args, const std::string& dir, int runs) {
  if (access("/usr/bin/time", X_OK) != 0) return 0;
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", dir + "/rss.txt"};
  timed.insert(timed.end(), args.begin(), args.end());
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    Spawn(timed, dir + "/rss.out", dir + "/rss.err");
    peak = std::max(peak, std::atol(ReadAll(dir + "/rss.txt").c_str()));
  }
  return peak;
}

// The largest stack that valgrind's massif saw in one run, in bytes. (Its heap snapshots can miss
// short-lived blocks; HeapUsage counts every allocation.)
long StackPeak(const std::string& profile) {
  std::istringstream text(ReadAll(profile));
  std::string line;
  long stack = 0;
  while (std::getline(text, line)) {
    if (line.rfind("mem_stacks_B=", 0) == 0) stack = std::max(stack, std::atol(line.c_str() + 13));
  }
  return stack;
}

// Memcheck's summary of every heap allocation of a run: "N allocs, N frees, N bytes allocated".
std::string HeapUsage(const std::string& log) {
  const std::string text = ReadAll(log);
  const std::string key = "total heap usage: ";
  const size_t at = text.find(key);
  if (at == std::string::npos) return "n/a";
  const size_t end = text.find('\n', at);
  return text.substr(at + key.size(), end - at - key.size());
}

// The inclusive instruction count of one function in a callgrind profile, 0 when not found.
long long InclusiveOf(const std::string& profile, const std::string& function) {
  const std::string command =
      "callgrind_annotate --inclusive=yes --threshold=100 '" + profile + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char line[4096];
  long long found = 0;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    const size_t name = text.find(function + "(");
    const size_t colon = text.find(':', 0);
    if (found == 0 && name != std::string::npos) {
      std::string digits;
      for (char c : text.substr(0, std::min(name, colon))) {
        if (c >= '0' && c <= '9') digits += c;
        if (c == '(' || c == ' ') {
          if (!digits.empty()) break;
        }
      }
      found = std::atoll(digits.c_str());
    }
  }
  pclose(pipe);
  return found;
}

long long TotalOf(const std::string& profile) {
  const std::string text = ReadAll(profile);
  const size_t at = text.find("\nsummary: ");
  return at == std::string::npos ? 0 : std::atoll(text.c_str() + at + 10);
}

}  // namespace

int main(int argc, char** argv) {
  std::string qorl, floor;
  int lines = 32767;
  int runs = 40;
  bool callgrind = false;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--qorl") == 0 && hasValue) {
      qorl = argv[++i];
    } else if (std::strcmp(argv[i], "--floor") == 0 && hasValue) {
      floor = argv[++i];
    } else if (std::strcmp(argv[i], "--lines") == 0 && hasValue) {
      lines = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--runs") == 0 && hasValue) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--callgrind") == 0) {
      callgrind = true;
    } else if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else {
      Fail(
          "usage: qorl_bench_runs --qorl PATH --floor PATH [--lines N] [--runs N] [--callgrind] "
          "[--keep]");
    }
  }
  if (qorl.empty() || floor.empty() || runs < 1) Fail("--qorl and --floor are needed");

  char pattern[] = "/tmp/qorl-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Fail("mkdtemp failed");
  const std::string dir = pattern;
  const std::string program = dir + "/qorl";
  const std::string dat = dir + "/QORL.DAT";
  const std::string idx = dir + "/QORL.IDX";
  // The program asks for "\qorl.idx"; with no index there it creates that name.
  const std::string builtIdx = dir + "/qorl.idx";
  const std::string out = dir + "/out.txt";
  const std::string console = dir + "/console.txt";
  const std::string headerOut = dir + "/header.txt";
  const std::string floorRecords = dir + "/floor.idx";
  // A copy, not a link: the program looks for its data beside its resolved path.
  WriteAll(program, ReadAll(qorl));
  chmod(program.c_str(), 0755);

  qorlbench::CollectionShape shape;
  shape.Lines = lines;
  const std::string data = qorlbench::MakeCollection(shape);
  const std::string index = qorlbench::IndexFor(data);
  const int16_t lastEmpty = qorlbench::LastEmptyLine(index);
  const std::string planted = qorlbench::PlantedIndex(index, lastEmpty);
  const std::string lastEntry = qorlbench::ExpectedEntry(data, lastEmpty);
  const std::vector<EntryPlace> places = PlacesOf(data);
  WriteAll(dat, data);
  const time_t now = time(nullptr);
  SetModified(dat, now - 3600);

  const std::string header = "Bench header";
  const std::string headerBlock =
      "\r\n" + std::string(34, ' ') + header + std::string(34, ' ') + "\r\n\r\n";

  std::printf("Collection: %d lines, %zu bytes, %zu empty lines, %zu bytes of index\n", lines,
              data.size(), index.size() / 2, index.size());
  std::printf("%d measured runs of each case, after 3 warm-up runs\n\n", runs);

  // Warm runs: a current, planted index that makes every run print the last entry, so the
  // program reads QORL.DAT to its end once, as the floor does.
  WriteAll(idx, planted);
  SetModified(idx, now - 60);
  const std::vector<std::string> warmArgs = {program};
  const std::vector<std::string> headerArgs = {program, headerOut, "/S", header};
  const std::vector<std::string> floorAll = {floor, dat, "all"};
  Figures warm, warmFloor, headed, headedFloor;
  int paused = 0;
  for (int i = -3; i < runs; ++i) {
    const Sample a = Spawn(warmArgs, out, console);
    if (a.Status != 0 || ReadAll(out) != lastEntry)
      Fail("warm run: unexpected status or output, see " + out);
    if (ReadAll(console).find("Index File") != std::string::npos)
      Fail("warm run rebuilt the index");
    const Sample f = Spawn(floorAll, dir + "/floor.txt", dir + "/floor.err");
    if (f.Status != 0) Fail("floor failed");
    const Sample h = Spawn(headerArgs, out, console);
    if (h.Status != 0 || ReadAll(headerOut) != headerBlock + lastEntry)
      Fail("header run: unexpected status or output, see " + headerOut);
    const Sample g = Spawn(floorAll, dir + "/floor.txt", dir + "/floor.err");
    if (i < 0) continue;
    paused += (a.WallMs > f.WallMs + 300) + (h.WallMs > g.WallMs + 300);
    warm.Add(a);
    warmFloor.Add(f);
    headed.Add(h);
    headedFloor.Add(g);
  }
  if (ReadAll(idx) != planted) Fail("a warm run changed QORL.IDX");

  // Rebuilds: no index, so each run builds it and then prints a random entry. Each is paired
  // with a floor run that reads what this run read: the whole file, then up to the end of the
  // entry it printed; and with one that also writes as many 2-byte records one by one.
  Figures rebuild, rebuildFloor, rebuildFloorWrites;
  std::vector<double> pairRatios, pairRatiosWrites, pairCpuRatios, pairCpuRatiosWrites;
  for (int i = -3; i < runs; ++i) {
    unlink(idx.c_str());
    unlink(builtIdx.c_str());
    const Sample r = Spawn(warmArgs, out, console);
    const std::string printed = ReadAll(out);
    const int number = EntryNumberOf(printed);
    if (r.Status != 0 || number < 2 || number >= static_cast<int>(places.size()) ||
        printed != qorlbench::ExpectedEntry(data, places[number].SeparatorLine))
      Fail("rebuild run: unexpected status or output, see " + out);
    if (ReadAll(console).find("Building Index File...") == std::string::npos)
      Fail("rebuild run: no announcement, see " + console);
    if (ReadAll(builtIdx) != index) Fail("rebuild run: a wrong index in " + builtIdx);
    const std::string end = std::to_string(places[number].ReadEnd);
    const Sample f = Spawn({floor, dat, "all", end}, dir + "/floor.txt", dir + "/floor.err");
    const Sample w =
        Spawn({floor, dat, "all", end, "--records", std::to_string(index.size() / 2), floorRecords},
              dir + "/floor.txt", dir + "/floor.err");
    if (f.Status != 0 || w.Status != 0) Fail("floor failed");
    if (i < 0) continue;
    paused += r.WallMs > w.WallMs + 300;
    rebuild.Add(r);
    rebuildFloor.Add(f);
    rebuildFloorWrites.Add(w);
    pairRatios.push_back(r.WallMs / f.WallMs);
    pairRatiosWrites.push_back(r.WallMs / w.WallMs);
    pairCpuRatios.push_back(r.CpuMs / std::max(f.CpuMs, 0.001));
    pairCpuRatiosWrites.push_back(r.CpuMs / std::max(w.CpuMs, 0.001));
  }

  std::printf("Milliseconds per run, %d runs of each; ratio = qorl / floor\n", runs);
  std::printf("  %-33s %15s %15s %13s  %20s  %5s\n", "", "qorl wall", "floor wall", "wall ratio",
              "cpu (user + sys)", "");
  std::printf("  %-33s %15s %15s %6s %6s  %6s %6s %6s  %5s\n", "run", "median (min)",
              "median (min)", "median", "min", "qorl", "floor", "ratio", "aim");
  Row("warm, index current, last entry", warm, warmFloor,
      warm.MedianWall() / warmFloor.MedianWall(), Median(warm.Cpu) / Median(warmFloor.Cpu), "1.2");
  Row("warm, header form to a file", headed, headedFloor,
      headed.MedianWall() / headedFloor.MedianWall(), Median(headed.Cpu) / Median(headedFloor.Cpu),
      "1.2");
  Row("rebuild, then a random entry", rebuild, rebuildFloor, Median(pairRatios),
      Median(pairCpuRatios), "1.3");
  Row("  same; floor also writes records", rebuild, rebuildFloorWrites, Median(pairRatiosWrites),
      Median(pairCpuRatiosWrites), "");
  std::printf(
      "  Rebuild ratios (but min) are medians of per-run ratios, each run paired with a floor\n"
      "  run that read what it read. On a busy machine the cpu and min ratios are the\n"
      "  steadier ones: wall medians then include time spent waiting for a CPU.\n");
  std::printf("  runs that made the 400 ms pause of the stirring: %d of %d\n", paused, 3 * runs);

  // Memory: peak resident set of whole runs, the stack that massif sees, memcheck's heap count.
  unlink(builtIdx.c_str());
  WriteAll(idx, planted);
  SetModified(idx, now - 60);
  const long warmRss = PeakRssKb(warmArgs, dir, 5);
  const long floorRss = PeakRssKb(floorAll, dir, 5);
  unlink(idx.c_str());
  long rebuildRss = 0;
  for (int i = 0; i < 5; ++i) {
    unlink(builtIdx.c_str());
    rebuildRss = std::max(rebuildRss, PeakRssKb(warmArgs, dir, 1));
  }
  std::printf(
      "\nPeak resident set (GNU time, largest of 5 runs): warm %ld KB, rebuild %ld KB, "
      "floor %ld KB\n",
      warmRss, rebuildRss, floorRss);
  if (access("/usr/bin/valgrind", X_OK) == 0) {
    unlink(builtIdx.c_str());
    WriteAll(idx, planted);
    SetModified(idx, now - 60);
    const std::string warmMassif = dir + "/massif.warm";
    const std::string buildMassif = dir + "/massif.build";
    Spawn({"/usr/bin/valgrind", "--tool=massif", "--stacks=yes", "--detailed-freq=1000",
           "--max-snapshots=1000", "--massif-out-file=" + warmMassif, program},
          out, dir + "/massif.warm.log");
    unlink(idx.c_str());
    Spawn({"/usr/bin/valgrind", "--tool=massif", "--stacks=yes", "--detailed-freq=1000",
           "--max-snapshots=1000", "--massif-out-file=" + buildMassif, program},
          out, dir + "/massif.build.log");
    const std::string floorMassif = dir + "/massif.floor";
    Spawn({"/usr/bin/valgrind", "--tool=massif", "--stacks=yes", "--detailed-freq=1000",
           "--max-snapshots=1000", "--massif-out-file=" + floorMassif, floor, dat, "all"},
          dir + "/floor.txt", dir + "/massif.floor.log");
    const std::string warmMemcheck = dir + "/memcheck.warm.log";
    const std::string buildMemcheck = dir + "/memcheck.build.log";
    WriteAll(idx, planted);
    SetModified(idx, now - 60);
    Spawn({"/usr/bin/valgrind", "--log-file=" + warmMemcheck, program}, out, console);
    unlink(idx.c_str());
    unlink(builtIdx.c_str());
    Spawn({"/usr/bin/valgrind", "--log-file=" + buildMemcheck, program}, out, console);
    std::printf(
        "Peak stack (valgrind massif --stacks=yes), bytes: warm run %ld, rebuild %ld, "
        "floor %ld\n",
        StackPeak(warmMassif), StackPeak(buildMassif), StackPeak(floorMassif));
    std::printf("Heap (valgrind memcheck, whole process): warm run %s; rebuild %s\n",
                HeapUsage(warmMemcheck).c_str(), HeapUsage(buildMemcheck).c_str());
  }

  if (callgrind) {
    std::printf("\nInstructions (valgrind --tool=callgrind, user space only, one run each)\n");
    const std::string warmProfile = dir + "/cg.warm";
    const std::string buildProfile = dir + "/cg.build";
    const std::string floorProfile = dir + "/cg.floor";
    unlink(builtIdx.c_str());
    WriteAll(idx, planted);
    SetModified(idx, now - 60);
    Spawn({"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=" + warmProfile, program},
          out, dir + "/cg.warm.log");
    if (ReadAll(out) != lastEntry) Fail("warm run under callgrind: unexpected output");
    unlink(idx.c_str());
    Spawn(
        {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=" + buildProfile, program},
        out, dir + "/cg.build.log");
    if (ReadAll(builtIdx) != index) Fail("rebuild under callgrind: wrong index");
    Spawn({"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=" + floorProfile, floor,
           dat, "all"},
          dir + "/floor.txt", dir + "/cg.floor.log");
    const double bytes = static_cast<double>(data.size());
    const long long warmTotal = TotalOf(warmProfile);
    const long long floorTotal = TotalOf(floorProfile);
    const long long warmShow = InclusiveOf(warmProfile, "ShowEntry");
    const long long build = InclusiveOf(buildProfile, "BuildIndex");
    const long long buildTotal = TotalOf(buildProfile);
    std::printf("  %-44s %14lld\n", "floor, whole process", floorTotal);
    std::printf("  %-44s %14lld\n", "warm run, whole process", warmTotal);
    std::printf("  %-44s %14lld  (%s per byte of QORL.DAT)\n", "warm run, ShowEntry (skip + entry)",
                warmShow, Fmt("%.2f", warmShow / bytes).c_str());
    std::printf("  %-44s %14lld  (random entry: varies)\n", "rebuild run, whole process",
                buildTotal);
    std::printf("  %-44s %14lld  (%s per byte of QORL.DAT)\n", "rebuild run, BuildIndex", build,
                Fmt("%.2f", build / bytes).c_str());
  }
  if (keep) {
    std::printf("\nWork directory kept: %s\n", dir.c_str());
  } else {
    std::filesystem::remove_all(dir);
  }
  return 0;
}

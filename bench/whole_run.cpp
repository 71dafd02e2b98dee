// Whole runs of the built program beside the floors (qorl_bench_floor) and fortune-mod, on three
// collections, in one table of medians of per-round ratios. It checks every run's output, index
// and console text, and stops at the first that is wrong; it judges no figure.
//   qorl_bench_runs --qorl PATH --floor PATH --dir DIR --sample PATH [--rounds N] [--warmup N]
//                   [--cookies LISTFILE | --no-cookies WHY] [--fortune PATH --strfile PATH |
//                   --no-fortune WHY] [--sync auto|none|fsync|fdatasync[+dir]] [--strace]
//                   [--valgrind]
// DIR must exist and be empty; the caller removes it. Runs start in a session of their own, with
// no controlling terminal, so the Console is standard error, which goes to a file, as does
// standard output.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "collection.h"

extern char** environ;

namespace {

// The program pauses 400 ms when both stirring draws are 0. A run that spent at least this long
// off the CPU, asleep, made the pause (or, for a program that never pauses, was held up).
constexpr double kPauseMs = 400;
constexpr double kAsleepMs = kPauseMs - 10;
constexpr int kMemoryRuns = 11;
constexpr double kWarmGoal = 1.10;
constexpr double kRebuildGoal = 1.15;
constexpr double kMemoryGoal = 1.3;
constexpr double kFortuneGoal = 1.0;
constexpr char kBlankLine[] = "                         \r\n";  // the banner's second line
constexpr char kRebuildMessage[] = "Rebuilding Index File...\r\n";

struct Sample {
  double WallMs;
  double CpuMs;  // user + system
  long VoluntarySwitches;
  int Status;
  double OffCpuMs() const { return WallMs - CpuMs; }
  bool Asleep() const { return OffCpuMs() >= kAsleepMs && VoluntarySwitches > 0; }
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

[[noreturn]] void Fail(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "\nqorl_bench_runs: FAILED: %s\n", why.c_str());
  std::exit(1);
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.good()) Fail("cannot write " + path);
}

void SetModified(const std::string& path, time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Fail("cannot set the time of " + path);
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) Fail("cannot list " + directory);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return text;
}

// The first executable of that name in PATH, or empty.
std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string Fmt(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

double Ms(const struct timeval& t) {
  return t.tv_sec * 1000.0 + t.tv_usec / 1000.0;
}

// Runs args with standard input from /dev/null and standard output and error to the two files,
// in a session of its own, and measures it. posix_spawn starts the child without copying this
// process, so every program pays the same small cost to start.
Sample Spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  struct timespec start, stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) Fail("cannot start " + args[0] + ": " + std::strerror(failed));
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4 failed");
  clock_gettime(CLOCK_MONOTONIC, &stop);
  Sample s;
  s.WallMs = (stop.tv_sec - start.tv_sec) * 1000.0 + (stop.tv_nsec - start.tv_nsec) / 1e6;
  s.CpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
  s.VoluntarySwitches = usage.ru_nvcsw;
  s.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return s;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- The collections ----

struct Collection {
  std::string Name;
  std::string Skipped;  // why its rows are left out, or empty
  std::string Note;
  std::string Data, Index;
  std::vector<qorlbench::OfferedEntry> Entries;
  std::unordered_map<std::string, size_t> ByOutput;  // the program's output to its entry
  std::unordered_set<std::string> Cookies;           // what fortune-mod may print
  int16_t FirstLine = 0, LastLine = 0;  // the empty lines before the first and last entries
  std::string Dir;                      // the program, its data and its index, and nothing else
  std::string RunDir;                   // what the runs write: outputs, console text, profiles
  std::string Program, DataPath, IndexPath, CookiePath;
};

struct Options {
  std::string Qorl, Floor, Dir, Sample, CookieList, NoCookies, Fortune, Strfile, NoFortune;
  std::string Sync = "auto";
  int Rounds = 60;
  int Warmup = 3;
  bool Strace = false;
  bool Valgrind = false;
};

const qorlbench::OfferedEntry& EntryAfter(const Collection& c, int16_t line) {
  for (const qorlbench::OfferedEntry& entry : c.Entries) {
    if (entry.SeparatorLine == line) return entry;
  }
  Fail(c.Name + ": no entry after line " + std::to_string(line));
}

void SetUp(Collection& c, const Options& options, const std::string& strfile) {
  if (c.Data.find('\x1a') != std::string::npos) Fail(c.Name + ": holds byte 26");
  size_t longest = 0;
  for (size_t pos = 0; pos < c.Data.size();) {
    size_t lf = c.Data.find('\n', pos);
    if (lf == std::string::npos) lf = c.Data.size();
    size_t characters = 0;
    for (size_t i = pos; i < lf; ++i) characters += c.Data[i] != '\r';
    longest = std::max(longest, characters);
    pos = lf + 1;
  }
  if (longest > qorlbench::kMostCharacters) Fail(c.Name + ": a line of more than 255 characters");
  c.Index = qorlbench::IndexFor(c.Data);
  c.Entries = qorlbench::OfferedEntries(c.Data, c.Index);
  for (size_t i = 0; i < c.Entries.size(); ++i) {
    c.ByOutput.emplace(c.Entries[i].Output, i);
    if (c.Entries[i].FortuneText.empty()) continue;
    c.Cookies.insert(c.Entries[i].FortuneText);
    if (c.FirstLine == 0) c.FirstLine = c.Entries[i].SeparatorLine;
    c.LastLine = c.Entries[i].SeparatorLine;
  }
  if (c.LastLine == 0) Fail(c.Name + ": no entry with text");
  const int lines = static_cast<int>(std::count(c.Data.begin(), c.Data.end(), '\n')) +
                    (!c.Data.empty() && c.Data.back() != '\n');
  if (lines > qorlbench::kMostLines) Fail(c.Name + ": more than 32,767 lines");
  char summary[200];
  std::snprintf(
      summary, sizeof summary,
      "%d lines, %zu bytes, %zu empty lines; near the start: the entry after line %d, near "
      "the end: after line %d",
      lines, c.Data.size(), c.Index.size() / 2, c.FirstLine, c.LastLine);
  c.Note = c.Note.empty() ? summary : c.Note + "\n  " + summary;

  if (mkdir(c.Dir.c_str(), 0755) != 0 || mkdir(c.RunDir.c_str(), 0755) != 0)
    Fail("cannot make " + c.Dir);
  c.Program = c.Dir + "/qorl";
  c.DataPath = c.Dir + "/QORL.DAT";
  c.IndexPath = c.Dir + "/QORL.IDX";
  // A copy, not a link: the program looks for its data beside its resolved path.
  WriteAll(c.Program, ReadAll(options.Qorl));
  chmod(c.Program.c_str(), 0755);
  WriteAll(c.DataPath, c.Data);
  if (strfile.empty()) return;
  const std::string cookieDir = c.Dir + "-fortune";
  if (mkdir(cookieDir.c_str(), 0755) != 0) Fail("cannot make " + cookieDir);
  c.CookiePath = cookieDir + "/qorlbench";
  WriteAll(c.CookiePath, qorlbench::PercentCopy(c.Entries));
  const Sample made = Spawn({strfile, "-s", c.CookiePath, c.CookiePath + ".dat"},
                            cookieDir + "/strfile.out", cookieDir + "/strfile.err");
  const std::string header = ReadAll(c.CookiePath + ".dat");
  const size_t count =
      header.size() < 8
          ? 0
          : (static_cast<uint8_t>(header[4]) << 24 | static_cast<uint8_t>(header[5]) << 16 |
             static_cast<uint8_t>(header[6]) << 8 | static_cast<uint8_t>(header[7]));
  size_t withText = 0;
  for (const qorlbench::OfferedEntry& e : c.Entries) withText += !e.FortuneText.empty();
  if (made.Status != 0 || count != withText)
    Fail(c.Name + ": strfile failed or counted other cookies, see " + cookieDir);
}

// ---- Checks: a wrong run ends the benchmark ----

// The Console without a terminal: the banner (a title line and 25 blanks), and a message.
void CheckConsole(const std::string& console, const std::string& message, const std::string& what,
                  const std::string& file) {
  const size_t titleEnd = console.find("\r\n");
  if (titleEnd == std::string::npos || titleEnd == 0 ||
      console.substr(titleEnd + 2) != kBlankLine + message)
    Fail(what + ": unexpected console text, see " + file);
}

void CheckWarm(const Collection& c, const Sample& s, const std::string& out, const std::string& err,
               const std::string& planted, int16_t line) {
  const std::string what = c.Name + ", warm run of qorl";
  if (s.Status != 0) Fail(what + ": exit status " + std::to_string(s.Status) + ", see " + err);
  if (ReadAll(out) != EntryAfter(c, line).Output) Fail(what + ": wrong entry, see " + out);
  CheckConsole(ReadAll(err), "", what, err);
  if (ReadAll(c.IndexPath) != planted) Fail(what + ": QORL.IDX changed");
}

void CheckFloor(const Collection& c, const Sample& s, const std::string& out,
                const std::string& err, int16_t line, bool built) {
  const std::string what = c.Name + ", floor";
  if (s.Status != 0 || !ReadAll(err).empty()) Fail(what + ": failed, see " + err);
  if (ReadAll(out) != EntryAfter(c, line).Output) Fail(what + ": wrong entry, see " + out);
  if (!built) return;
  if (ReadAll(c.IndexPath) != c.Index) Fail(what + ": wrong index in " + c.IndexPath);
  for (const std::string& name : NamesIn(c.Dir)) {
    if (name != "qorl" && name != "QORL.DAT" && name != "QORL.IDX")
      Fail(what + ": left " + name + " behind in " + c.Dir);
  }
}

void CheckFortune(const Collection& c, const Sample& s, const std::string& out,
                  const std::string& err) {
  const std::string what = c.Name + ", fortune-mod";
  if (s.Status != 0 || !ReadAll(err).empty()) Fail(what + ": failed, see " + err);
  if (c.Cookies.count(ReadAll(out)) == 0) Fail(what + ": printed no cookie of ours, see " + out);
}

// A rebuild: the message, the index, nothing else left in the directory, and an entry the index
// offers. Gives the empty line before the entry printed.
int16_t CheckRebuild(const Collection& c, const Sample& s, const std::string& out,
                     const std::string& err) {
  const std::string what = c.Name + ", rebuild run of qorl";
  if (s.Status != 0) Fail(what + ": exit status " + std::to_string(s.Status) + ", see " + err);
  CheckConsole(ReadAll(err), kRebuildMessage, what, err);
  int indexes = 0;
  for (const std::string& name : NamesIn(c.Dir)) {
    if (Upper(name) == "QORL.IDX") {
      ++indexes;
      if (ReadAll(c.Dir + "/" + name) != c.Index) Fail(what + ": wrong index in " + name);
    } else if (name != "qorl" && name != "QORL.DAT") {
      Fail(what + ": left " + name + " behind in " + c.Dir);
    }
  }
  if (indexes == 0) Fail(what + ": no index in " + c.Dir);
  const auto found = c.ByOutput.find(ReadAll(out));
  if (found == c.ByOutput.end()) Fail(what + ": printed no entry of the index, see " + out);
  return c.Entries[found->second].SeparatorLine;
}

// ---- Preparing the files for a case ----

void PrepareWarm(const Collection& c, const std::string& planted) {
  const time_t now = time(nullptr);
  for (const std::string& name : NamesIn(c.Dir)) {
    if (name != "qorl" && name != "QORL.DAT") unlink((c.Dir + "/" + name).c_str());
  }
  WriteAll(c.IndexPath, planted);
  SetModified(c.DataPath, now - 3600);
  SetModified(c.IndexPath, now - 60);
}

// The data a day ahead of the index: every run rebuilds it, as the new index is always older.
void PrepareRebuild(const Collection& c) {
  const time_t now = time(nullptr);
  PrepareWarm(c, c.Index);
  SetModified(c.DataPath, now + 86400);
}

// ---- Measuring a case ----

enum class Kind { kWarmFirst, kWarmLast, kRebuild };

struct Contender {
  std::string Name;
  std::function<Sample()> Run;  // runs and checks
  std::vector<Sample> Samples;  // one per measured round
};

struct Row {
  std::string Label;
  std::string Skipped;
  double Goal = 0;
  double Qorl[2] = {0, 0}, Floor[2] = {0, 0}, Fortune[2] = {0, 0};  // median wall, cpu
  double ToFloor[2] = {0, 0}, ToFortune[2] = {0, 0};                // medians of round ratios
  bool HasFortune = false;
  int Kept = 0, Paused = 0, Held = 0;
  double PausedWall = 0;
};

// Runs the contenders in rounds; within a round the order follows a cycle of all orders, so each
// runs first as often as last. Rounds in which qorl paused, or another was held up as long, are
// left out and counted. Contender 0 is qorl, 1 the floor, 2 fortune-mod if there.
Row Measure(std::vector<Contender>& contenders, const Options& options) {
  std::vector<int> order(contenders.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::vector<std::vector<int>> orders;
  do orders.push_back(order);
  while (std::next_permutation(order.begin(), order.end()));
  Row row;
  std::vector<double> pausedWalls;
  std::vector<double> toFloor[2], toFortune[2];
  for (int round = -options.Warmup; round < options.Rounds; ++round) {
    std::vector<Sample> got(contenders.size());
    for (int who : orders[static_cast<size_t>(round + options.Warmup) % orders.size()])
      got[static_cast<size_t>(who)] = contenders[static_cast<size_t>(who)].Run();
    if (round < 0) continue;
    if (got[0].Asleep()) {
      ++row.Paused;
      pausedWalls.push_back(got[0].WallMs);
      continue;
    }
    bool held = false;
    for (size_t i = 1; i < got.size(); ++i) held = held || got[i].Asleep();
    if (held) {
      ++row.Held;
      continue;
    }
    ++row.Kept;
    for (size_t i = 0; i < got.size(); ++i) contenders[i].Samples.push_back(got[i]);
    toFloor[0].push_back(got[0].WallMs / got[1].WallMs);
    toFloor[1].push_back(got[0].CpuMs / std::max(got[1].CpuMs, 0.001));
    if (got.size() > 2) {
      toFortune[0].push_back(got[0].WallMs / got[2].WallMs);
      toFortune[1].push_back(got[0].CpuMs / std::max(got[2].CpuMs, 0.001));
    }
  }
  auto medians = [](const Contender& c, double* into) {
    std::vector<double> wall, cpu;
    for (const Sample& s : c.Samples) {
      wall.push_back(s.WallMs);
      cpu.push_back(s.CpuMs);
    }
    into[0] = Median(wall);
    into[1] = Median(cpu);
  };
  medians(contenders[0], row.Qorl);
  medians(contenders[1], row.Floor);
  for (int i = 0; i < 2; ++i) row.ToFloor[i] = Median(toFloor[i]);
  row.HasFortune = contenders.size() > 2;
  if (row.HasFortune) {
    medians(contenders[2], row.Fortune);
    for (int i = 0; i < 2; ++i) row.ToFortune[i] = Median(toFortune[i]);
  }
  row.PausedWall = Median(pausedWalls);
  return row;
}

std::string Outputs(const Collection& c, const std::string& who) {
  return c.RunDir + "/out." + who;
}
std::string Errors(const Collection& c, const std::string& who) {
  return c.RunDir + "/err." + who;
}

std::vector<std::string> FloorArgs(const Collection& c, const Options& options, bool rebuild,
                                   const std::string& sync, int16_t line) {
  if (rebuild) return {options.Floor, "build", c.DataPath, c.IndexPath, sync, std::to_string(line)};
  return {options.Floor, "show", c.DataPath, std::to_string(line)};
}

Row MeasureCase(const Collection& c, Kind kind, const Options& options, const std::string& sync) {
  const bool rebuild = kind == Kind::kRebuild;
  const int16_t line = kind == Kind::kWarmLast ? c.LastLine : c.FirstLine;
  const std::string planted = qorlbench::PlantedIndex(c.Index, line);
  if (rebuild) {
    PrepareRebuild(c);
  } else {
    PrepareWarm(c, planted);
  }
  // In a rebuild the floor writes the entry that the last run of qorl printed.
  int16_t floorLine = line;
  auto runQorl = [&]() {
    const Sample s = Spawn({c.Program}, Outputs(c, "qorl"), Errors(c, "qorl"));
    if (rebuild) {
      floorLine = CheckRebuild(c, s, Outputs(c, "qorl"), Errors(c, "qorl"));
    } else {
      CheckWarm(c, s, Outputs(c, "qorl"), Errors(c, "qorl"), planted, line);
    }
    return s;
  };
  auto runFloor = [&]() {
    const int16_t shown = floorLine;
    const Sample s =
        Spawn(FloorArgs(c, options, rebuild, sync, shown), Outputs(c, "floor"), Errors(c, "floor"));
    CheckFloor(c, s, Outputs(c, "floor"), Errors(c, "floor"), shown, rebuild);
    return s;
  };
  auto runFortune = [&]() {
    const Sample s =
        Spawn({options.Fortune, c.CookiePath}, Outputs(c, "fortune"), Errors(c, "fortune"));
    CheckFortune(c, s, Outputs(c, "fortune"), Errors(c, "fortune"));
    return s;
  };
  std::vector<Contender> contenders = {{"qorl", runQorl, {}}, {"floor", runFloor, {}}};
  if (!rebuild && !c.CookiePath.empty()) contenders.push_back({"fortune", runFortune, {}});
  Row row = Measure(contenders, options);
  row.Goal = rebuild ? kRebuildGoal : kWarmGoal;
  return row;
}

// ---- The table ----

std::string Judged(double wall, double cpu, double goal, bool below) {
  const bool wallMet = below ? wall < goal : wall <= goal;
  const bool cpuMet = below ? cpu < goal : cpu <= goal;
  if (wallMet && cpuMet) return "met";
  if (!wallMet && !cpuMet) return "MISSED";
  return "split";
}

std::string Ms3(double ms) {
  return Fmt(ms < 10 ? "%.3f" : ms < 100 ? "%.2f" : "%.1f", ms);
}

// text right-aligned in width columns (left-aligned for a negative width).
std::string Cell(const std::string& text, int width) {
  const size_t w = static_cast<size_t>(width < 0 ? -width : width);
  if (text.size() >= w) return text;
  return width < 0 ? text + std::string(w - text.size(), ' ')
                   : std::string(w - text.size(), ' ') + text;
}

constexpr int kLabelWidth = -34;

void PrintHeader() {
  std::printf("  %s %s %s %s   %s   %s  %s\n", Cell("", kLabelWidth).c_str(),
              Cell("QORL ms", -15).c_str(), Cell("floor ms", -15).c_str(),
              Cell("fortune-mod ms", -15).c_str(), Cell("qorl / floor", -24).c_str(),
              Cell("qorl / fortune-mod", -24).c_str(), "paused (left out)");
  std::printf("  %s %s %s %s %s %s %s   %s %s %s %s   %s %s %s %s\n",
              Cell("case", kLabelWidth).c_str(), Cell("wall", 7).c_str(), Cell("cpu", 7).c_str(),
              Cell("wall", 7).c_str(), Cell("cpu", 7).c_str(), Cell("wall", 7).c_str(),
              Cell("cpu", 7).c_str(), Cell("wall", 5).c_str(), Cell("cpu", 5).c_str(),
              Cell("goal", 5).c_str(), Cell("", -7).c_str(), Cell("wall", 5).c_str(),
              Cell("cpu", 5).c_str(), Cell("goal", 5).c_str(), Cell("", -7).c_str());
}

void PrintRow(const Row& row) {
  if (!row.Skipped.empty()) {
    std::printf("  %s skipped: %s\n", Cell(row.Label, kLabelWidth).c_str(), row.Skipped.c_str());
    return;
  }
  std::string fortune = Cell("-", 7) + " " + Cell("-", 7);
  std::string toFortune =
      Cell("-", 5) + " " + Cell("-", 5) + " " + Cell("", 5) + " " + Cell("", -7);
  if (row.HasFortune) {
    fortune = Cell(Ms3(row.Fortune[0]), 7) + " " + Cell(Ms3(row.Fortune[1]), 7);
    toFortune = Cell(Fmt("%.2f", row.ToFortune[0]), 5) + " " +
                Cell(Fmt("%.2f", row.ToFortune[1]), 5) + " " + Cell("<1", 5) + " " +
                Cell(Judged(row.ToFortune[0], row.ToFortune[1], kFortuneGoal, true), -7);
  }
  std::string paused =
      std::to_string(row.Paused) + " of " + std::to_string(row.Kept + row.Paused + row.Held);
  if (row.Paused > 0) paused += " (" + Fmt("%.0f", row.PausedWall) + " ms)";
  if (row.Held > 0) paused += ", " + std::to_string(row.Held) + " held up";
  std::printf("  %s %s %s %s %s %s   %s %s %s %s   %s   %s\n", Cell(row.Label, kLabelWidth).c_str(),
              Cell(Ms3(row.Qorl[0]), 7).c_str(), Cell(Ms3(row.Qorl[1]), 7).c_str(),
              Cell(Ms3(row.Floor[0]), 7).c_str(), Cell(Ms3(row.Floor[1]), 7).c_str(),
              fortune.c_str(), Cell(Fmt("%.2f", row.ToFloor[0]), 5).c_str(),
              Cell(Fmt("%.2f", row.ToFloor[1]), 5).c_str(), Cell(Fmt("%.2f", row.Goal), 5).c_str(),
              Cell(Judged(row.ToFloor[0], row.ToFloor[1], row.Goal, false), -7).c_str(),
              toFortune.c_str(), paused.c_str());
}

// ---- Memory ----

// Peak resident set in KB under GNU time, the median of a few runs, each checked by check.
// (wait4 in this process would give the larger of the child's peak and this process's, which
// the child started as.)
double PeakRssKb(
    const std::string& gnuTime, const std::vector<std::string>& args, const std::string& dir,
    const std::string& who,
    const std::function<void(const Sample&, const std::string&, const std::string&)>& check) {
  std::vector<double> peaks;
  for (int i = 0; i < kMemoryRuns; ++i) {
    std::vector<std::string> timed = {gnuTime, "-f", "%M", "-o", dir + "/rss." + who};
    timed.insert(timed.end(), args.begin(), args.end());
    const Sample s = Spawn(timed, dir + "/out." + who, dir + "/err." + who);
    check(s, dir + "/out." + who, dir + "/err." + who);
    std::istringstream text(ReadAll(dir + "/rss." + who));
    std::string line, last;
    while (std::getline(text, line)) last = line;
    peaks.push_back(std::atof(last.c_str()));
  }
  return Median(peaks);
}

// ---- Profiles: strace, valgrind ----

// The counts of every system call from strace -c -o: name to calls.
std::map<std::string, long> SystemCalls(const std::string& summary) {
  std::map<std::string, long> calls;
  std::istringstream text(ReadAll(summary));
  std::string line;
  int rules = 0;
  while (std::getline(text, line)) {
    if (line.rfind("------", 0) == 0) {
      ++rules;
      continue;
    }
    if (rules != 1) continue;
    std::istringstream fields(line);
    std::vector<std::string> words;
    std::string word;
    while (fields >> word) words.push_back(word);
    if (words.size() >= 5) calls[words.back()] = std::atol(words[3].c_str());
  }
  return calls;
}

std::string CallList(const std::map<std::string, long>& calls) {
  std::vector<std::pair<long, std::string>> sorted;
  long total = 0;
  for (const auto& [name, count] : calls) {
    sorted.push_back({-count, name});
    total += count;
  }
  std::sort(sorted.begin(), sorted.end());
  std::string text = std::to_string(total) + " calls:";
  for (const auto& [count, name] : sorted) text += " " + name + " " + std::to_string(-count);
  return text;
}

// callgrind_annotate --inclusive=yes of a profile: each function's name and its event counts.
// A row reads "4,620 (100.0%) 5 ( 0.43%) ... name": numbers with commas, each perhaps followed
// by its share in parentheses, then the name.
std::vector<std::pair<std::string, std::vector<long long>>> Annotated(const std::string& profile) {
  const std::string command =
      "callgrind_annotate --inclusive=yes --threshold=100 '" + profile + "' 2>/dev/null";
  std::vector<std::pair<std::string, std::vector<long long>>> rows;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return rows;
  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::istringstream fields(buffer);
    std::vector<long long> counts;
    std::string word, name;
    bool inShare = false;
    while (fields >> word) {
      if (inShare || word[0] == '(') {
        inShare = word.back() != ')';
        continue;
      }
      if (word.find_first_not_of("0123456789,") == std::string::npos) {
        word.erase(std::remove(word.begin(), word.end(), ','), word.end());
        counts.push_back(std::atoll(word.c_str()));
        continue;
      }
      std::string rest;
      std::getline(fields, rest);
      name = word + rest;
      break;
    }
    if (!counts.empty() && !name.empty()) rows.push_back({name, counts});
  }
  pclose(pipe);
  return rows;
}

// The count of one event of the function called name ("file:name(...)", "file:name" or
// "name(...)" in the profile), or of the whole program for "PROGRAM TOTALS"; -1 when not found.
long long CountOf(const std::vector<std::pair<std::string, std::vector<long long>>>& rows,
                  const std::string& name, size_t event = 0) {
  for (const auto& [function, counts] : rows) {
    size_t at = function.rfind(name, 0) == 0 ? 0 : function.find(":" + name);
    if (at == std::string::npos) continue;
    at += (at == 0 && function[0] != ':') ? name.size() : name.size() + 1;
    const bool whole = at == function.size() || function[at] == '(' || function[at] == ' ';
    if (whole && counts.size() > event) return counts[event];
  }
  return -1;
}

// What the program's rebuild does to put its index in place, seen with strace: the sync calls
// on files and on directories, and the renames.
struct BuildCalls {
  std::string FileSync;  // "fsync", "fdatasync" or empty
  bool DirectorySync = false;
  int Renames = 0;
  int Writes = 0;
};

BuildCalls TraceBuild(const Collection& c, const std::string& strace) {
  PrepareRebuild(c);
  const std::string trace = c.RunDir + "/build.trace";
  const Sample s = Spawn(
      {strace, "-f", "-y", "-qq", "-o", trace, "-e",
       "trace=fsync,fdatasync,sync_file_range,syncfs,rename,renameat,renameat2,write", c.Program},
      Outputs(c, "qorl"), Errors(c, "qorl"));
  CheckRebuild(c, s, Outputs(c, "qorl"), Errors(c, "qorl"));
  BuildCalls calls;
  std::istringstream text(ReadAll(trace));
  std::string line;
  while (std::getline(text, line)) {
    const size_t open = line.find('(');
    if (open == std::string::npos) continue;
    const size_t space = line.rfind(' ', open);
    const std::string name = line.substr(space == std::string::npos ? 0 : space + 1,
                                         open - (space == std::string::npos ? 0 : space + 1));
    const size_t left = line.find('<', open);
    const size_t right = line.find('>', left);
    const std::string path = left == std::string::npos || right == std::string::npos
                                 ? ""
                                 : line.substr(left + 1, right - left - 1);
    if (name.rfind("rename", 0) == 0) ++calls.Renames;
    if (name == "write" && Upper(path).find("QORL.IDX") != std::string::npos) ++calls.Writes;
    if (name != "fsync" && name != "fdatasync" && name != "sync_file_range" && name != "syncfs")
      continue;
    if (IsDirectory(path)) {
      calls.DirectorySync = true;
    } else if (calls.FileSync != "fdatasync") {
      calls.FileSync = name == "fdatasync" ? "fdatasync" : "fsync";
    }
  }
  return calls;
}

// ---- Options ----

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    auto value = [&]() { return std::string(argv[++i]); };
    if (a == "--qorl" && hasValue) {
      o.Qorl = value();
    } else if (a == "--floor" && hasValue) {
      o.Floor = value();
    } else if (a == "--dir" && hasValue) {
      o.Dir = value();
    } else if (a == "--sample" && hasValue) {
      o.Sample = value();
    } else if (a == "--cookies" && hasValue) {
      o.CookieList = value();
    } else if (a == "--no-cookies" && hasValue) {
      o.NoCookies = value();
    } else if (a == "--fortune" && hasValue) {
      o.Fortune = value();
    } else if (a == "--strfile" && hasValue) {
      o.Strfile = value();
    } else if (a == "--no-fortune" && hasValue) {
      o.NoFortune = value();
    } else if (a == "--sync" && hasValue) {
      o.Sync = value();
    } else if (a == "--rounds" && hasValue) {
      o.Rounds = std::atoi(argv[++i]);
    } else if (a == "--warmup" && hasValue) {
      o.Warmup = std::atoi(argv[++i]);
    } else if (a == "--strace") {
      o.Strace = true;
    } else if (a == "--valgrind") {
      o.Valgrind = true;
    } else {
      Fail("unknown option " + a + "; see the head of bench/whole_run.cpp");
    }
  }
  if (o.Qorl.empty() || o.Floor.empty() || o.Dir.empty() || o.Sample.empty())
    Fail("--qorl, --floor, --dir and --sample are needed");
  if (o.Rounds < 1 || o.Warmup < 0) Fail("--rounds must be at least 1");
  if (o.Fortune.empty() != o.Strfile.empty()) Fail("--fortune and --strfile go together");
  if (o.Fortune.empty() && o.NoFortune.empty()) o.NoFortune = "not given";
  if (o.CookieList.empty() && o.NoCookies.empty()) o.NoCookies = "not given";
  return o;
}

std::vector<std::string> ListedPaths(const std::string& list) {
  std::vector<std::string> paths;
  std::istringstream text(ReadAll(list));
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty()) paths.push_back(line);
  }
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  if (!NamesIn(options.Dir).empty()) Fail(options.Dir + " is not empty");

  std::vector<Collection> collections(3);
  collections[0].Name = "sample";
  collections[0].Note = "the shipped data/QORL.DAT";
  collections[0].Data = ReadAll(options.Sample);
  if (collections[0].Data.empty()) Fail("cannot read " + options.Sample);
  collections[1].Name = "Debian fortunes";
  if (options.CookieList.empty()) {
    collections[1].Skipped = options.NoCookies;
  } else {
    const std::vector<std::string> paths = ListedPaths(options.CookieList);
    if (paths.empty()) Fail("no cookie files listed in " + options.CookieList);
    std::string report;
    collections[1].Data = qorlbench::ConvertCookies(paths, &report);
    collections[1].Note = "converted now from fortune-mod's cookie files (" +
                          std::to_string(paths.size()) + " listed, in that order): " + report;
  }
  collections[2].Name = "largest";
  collections[2].Note = "the synthetic collection of 32,767 lines (qorl_bench_generate)";
  collections[2].Data = qorlbench::MakeCollection(qorlbench::CollectionShape{});
  const std::string strfile = options.Fortune.empty() ? "" : options.Strfile;
  for (size_t i = 0; i < collections.size(); ++i) {
    Collection& c = collections[i];
    c.Dir = options.Dir + "/" + std::to_string(i + 1);
    c.RunDir = c.Dir + "-runs";
    if (c.Skipped.empty()) SetUp(c, options, strfile);
  }

  // The rebuild floor follows what the program's rebuild does, when strace can tell.
  std::string sync = options.Sync;
  std::string syncWhy = "as given with --sync";
  const std::string strace = FindTool("strace");
  BuildCalls build;
  const bool traced = !strace.empty();
  if (traced) build = TraceBuild(collections[0], strace);
  if (sync == "auto") {
    if (traced) {
      sync = build.FileSync.empty() ? "none" : build.FileSync;
      if (build.DirectorySync) sync += "+dir";
      syncWhy = "auto, from strace of a rebuild";
    } else {
      sync = "fsync";
      syncWhy = "auto, but strace is not installed: assumed";
    }
  }
  std::string syncText =
      sync.rfind("none", 0) == 0 ? "no sync" : sync.substr(0, sync.find('+')) + " of the new file";
  if (sync.find("+dir") != std::string::npos) syncText += ", then of the directory";

  std::printf("Collections:\n");
  for (const Collection& c : collections) {
    std::printf("  %s: %s\n", c.Name.c_str(),
                c.Skipped.empty() ? c.Note.c_str() : ("skipped: " + c.Skipped).c_str());
  }
  std::printf("\nFloors (qorl_bench_floor, built with the program):\n");
  std::printf(
      "  warm:    opens QORL.DAT, reads it with 64 KiB reads up to the end of the entry, and "
      "writes\n"
      "           the entry as the program does, in one write.\n");
  std::printf(
      "  rebuild: reads QORL.DAT whole with 64 KiB reads, writes the records to QORL.IDX.new in "
      "one\n"
      "           write, %s, renames it to QORL.IDX; then does what the warm floor does\n"
      "           for the entry the last run of qorl printed.\n",
      syncText.c_str());
  std::printf("  Rebuild floor variant: %s (%s).\n", sync.c_str(), syncWhy.c_str());
  if (traced) {
    std::printf(
        "  The program's rebuild, seen with strace: %d writes to the index, %s, %s, "
        "%d renames.\n",
        build.Writes, build.FileSync.empty() ? "no file sync" : build.FileSync.c_str(),
        build.DirectorySync ? "a directory sync" : "no directory sync", build.Renames);
  }
  std::printf("fortune-mod: %s\n",
              options.Fortune.empty()
                  ? ("skipped: " + options.NoFortune).c_str()
                  : (options.Fortune +
                     " on a %-separated copy of the same entries with its strfile index. It picks "
                     "its cookie at\n  random in every run and cannot be told which; it seeks "
                     "straight to it, so where the cookie\n  lies changes its time little. Each "
                     "printed cookie is checked to be one of the entries.")
                        .c_str());
  std::printf(
      "\n%d measured rounds per case after %d warm-up rounds; in each round every program runs "
      "once, in\n"
      "an order that cycles through all orders. Times are medians of the kept runs; ratios are "
      "medians\n"
      "of the per-round ratios, of wall time and of CPU time (user + system). Rounds in which "
      "qorl\n"
      "made its 400 ms pause (both stirring draws 0; seen as a run that slept at least %.0f ms) "
      "are\n"
      "left out and counted, as are rounds in which another program was held up as long.\n\n",
      options.Rounds, options.Warmup, kAsleepMs);

  const char* kindNames[3] = {"warm, near start", "warm, near end", "rebuild"};
  const Kind kinds[3] = {Kind::kWarmFirst, Kind::kWarmLast, Kind::kRebuild};
  std::vector<Row> rows;
  PrintHeader();
  for (const Collection& c : collections) {
    for (int k = 0; k < 3; ++k) {
      Row row;
      if (c.Skipped.empty()) row = MeasureCase(c, kinds[k], options, sync);
      row.Label = c.Name + ", " + kindNames[k];
      row.Skipped = c.Skipped;
      PrintRow(row);
      std::fflush(stdout);
      rows.push_back(row);
    }
  }

  // Memory: the warm run near the end, and the rebuild.
  const std::string gnuTime = access("/usr/bin/time", X_OK) == 0 ? "/usr/bin/time" : "";
  std::printf("\n  %s %s %s %s   %s   %s\n", Cell("peak resident memory, KB", kLabelWidth).c_str(),
              Cell("QORL", 7).c_str(), Cell("floor", 15).c_str(), Cell("fortune-mod", 15).c_str(),
              Cell("qorl / floor, goal", -24).c_str(), "qorl / fortune-mod");
  if (gnuTime.empty()) std::printf("  skipped: GNU time (/usr/bin/time) is not installed\n");
  for (const Collection& c : collections) {
    if (gnuTime.empty()) break;
    if (!c.Skipped.empty()) {
      std::printf("  %s skipped: %s\n", Cell(c.Name, kLabelWidth).c_str(), c.Skipped.c_str());
      continue;
    }
    for (const bool rebuild : {false, true}) {
      const std::string planted = qorlbench::PlantedIndex(c.Index, c.LastLine);
      if (rebuild) {
        PrepareRebuild(c);
      } else {
        PrepareWarm(c, planted);
      }
      int16_t shown = c.LastLine;
      const double qorl =
          PeakRssKb(gnuTime, {c.Program}, c.RunDir, "qorl",
                    [&](const Sample& s, const std::string& o, const std::string& e) {
                      if (rebuild) {
                        shown = CheckRebuild(c, s, o, e);
                      } else {
                        CheckWarm(c, s, o, e, planted, c.LastLine);
                      }
                    });
      const double floor =
          PeakRssKb(gnuTime, FloorArgs(c, options, rebuild, sync, shown), c.RunDir, "floor",
                    [&](const Sample& s, const std::string& o, const std::string& e) {
                      CheckFloor(c, s, o, e, shown, rebuild);
                    });
      double fortune = 0;
      if (!rebuild && !c.CookiePath.empty()) {
        fortune = PeakRssKb(gnuTime, {options.Fortune, c.CookiePath}, c.RunDir, "fortune",
                            [&](const Sample& s, const std::string& o, const std::string& e) {
                              CheckFortune(c, s, o, e);
                            });
      }
      const std::string label = c.Name + (rebuild ? ", rebuild" : ", warm, near end");
      std::printf("  %s %s %s %s   %s %s %s   %s\n", Cell(label, kLabelWidth).c_str(),
                  Cell(Fmt("%.0f", qorl), 7).c_str(), Cell(Fmt("%.0f", floor), 15).c_str(),
                  Cell(fortune > 0 ? Fmt("%.0f", fortune) : "-", 15).c_str(),
                  Cell(Fmt("%.2f", qorl / floor), 11).c_str(),
                  Cell(Fmt("%.2f", kMemoryGoal), 5).c_str(),
                  Cell(qorl / floor <= kMemoryGoal ? "met" : "MISSED", -7).c_str(),
                  Cell(fortune > 0 ? Fmt("%.2f", qorl / fortune) : "-", 5).c_str());
    }
  }
  std::printf(
      "  (GNU time %%M, median of %d runs each. The floor is a C++ program of ours linked like "
      "qorl;\n   almost all of either figure is the C library and the loader.)\n",
      kMemoryRuns);

  const Collection& large = collections[2];
  const std::string valgrind = FindTool("valgrind");
  if (options.Valgrind && !valgrind.empty()) {
    // Heap: every allocation of a run, and those made inside glibc's time zone code, apart.
    std::printf("\nHeap (valgrind --xtree-memory=full, %s collection):\n", large.Name.c_str());
    for (const bool rebuild : {false, true}) {
      const std::string planted = qorlbench::PlantedIndex(large.Index, large.LastLine);
      if (rebuild) {
        PrepareRebuild(large);
      } else {
        PrepareWarm(large, planted);
      }
      const std::string tree = large.RunDir + (rebuild ? "/heap.rebuild" : "/heap.warm");
      const Sample s = Spawn({valgrind, "--xtree-memory=full", "--xtree-memory-file=" + tree,
                              "--log-file=" + tree + ".log", large.Program},
                             Outputs(large, "qorl"), Errors(large, "qorl"));
      if (rebuild) {
        CheckRebuild(large, s, Outputs(large, "qorl"), Errors(large, "qorl"));
      } else {
        CheckWarm(large, s, Outputs(large, "qorl"), Errors(large, "qorl"), planted, large.LastLine);
      }
      const auto rows = Annotated(tree);
      // Events: curB curBk totB totBk totFdB totFdBk.
      const long long bytes = CountOf(rows, "PROGRAM TOTALS", 2);
      const long long blocks = CountOf(rows, "PROGRAM TOTALS", 3);
      long long zoneBytes = 0, zoneBlocks = 0;
      for (const char* zone : {"tzset_internal", "__tz_convert", "tzset", "localtime_r"}) {
        zoneBytes = std::max(zoneBytes, CountOf(rows, zone, 2));
        zoneBlocks = std::max(zoneBlocks, CountOf(rows, zone, 3));
      }
      std::printf(
          "  %-8s %lld allocations, %lld bytes in all; glibc's time zone %lld, %lld bytes; "
          "elsewhere %lld, %lld bytes\n",
          rebuild ? "rebuild:" : "warm:", std::max(blocks, 0LL), std::max(bytes, 0LL), zoneBlocks,
          zoneBytes, std::max(blocks, 0LL) - zoneBlocks, std::max(bytes, 0LL) - zoneBytes);
    }
    std::printf(
        "  (\"elsewhere\" 0: nothing but glibc's time zone allocates; the program's code does "
        "not.)\n");
  } else if (options.Valgrind) {
    std::printf("\nHeap: skipped, valgrind is not installed\n");
  }

  if (options.Strace && traced) {
    std::printf("\nSystem calls of one run (strace -f -c), the entry near the end:\n");
    for (const Collection& c : collections) {
      if (!c.Skipped.empty()) continue;
      const std::string summary = c.RunDir + "/calls";
      auto traceOne = [&](const std::string& label, const std::vector<std::string>& args,
                          const std::string& who, const std::function<void(const Sample&)>& check) {
        std::vector<std::string> traced = {strace, "-f", "-c", "-o", summary};
        traced.insert(traced.end(), args.begin(), args.end());
        check(Spawn(traced, Outputs(c, who), Errors(c, who)));
        std::printf("  %-34s %s\n", (c.Name + ", " + label).c_str(),
                    CallList(SystemCalls(summary)).c_str());
      };
      const std::string planted = qorlbench::PlantedIndex(c.Index, c.LastLine);
      PrepareWarm(c, planted);
      traceOne("warm, qorl:", {c.Program}, "qorl", [&](const Sample& s) {
        CheckWarm(c, s, Outputs(c, "qorl"), Errors(c, "qorl"), planted, c.LastLine);
      });
      traceOne("warm, floor:", FloorArgs(c, options, false, sync, c.LastLine), "floor",
               [&](const Sample& s) {
                 CheckFloor(c, s, Outputs(c, "floor"), Errors(c, "floor"), c.LastLine, false);
               });
      if (!c.CookiePath.empty()) {
        traceOne("warm, fortune-mod:", {options.Fortune, c.CookiePath}, "fortune",
                 [&](const Sample& s) {
                   CheckFortune(c, s, Outputs(c, "fortune"), Errors(c, "fortune"));
                 });
      }
      PrepareRebuild(c);
      int16_t shown = c.LastLine;
      traceOne("rebuild, qorl:", {c.Program}, "qorl", [&](const Sample& s) {
        shown = CheckRebuild(c, s, Outputs(c, "qorl"), Errors(c, "qorl"));
      });
      traceOne("rebuild, floor:", FloorArgs(c, options, true, sync, shown), "floor",
               [&](const Sample& s) {
                 CheckFloor(c, s, Outputs(c, "floor"), Errors(c, "floor"), shown, true);
               });
    }
  } else if (options.Strace) {
    std::printf("\nSystem calls: skipped, strace is not installed\n");
  }

  if (options.Valgrind && !valgrind.empty()) {
    std::printf(
        "\nInstructions (valgrind --tool=callgrind, user space, one run each; per byte of "
        "QORL.DAT):\n");
    std::printf("  %-16s %12s %12s %12s %7s %12s %12s %12s %7s %12s\n", "", "warm floor",
                "warm qorl", "ShowEntry", "/byte", "build floor", "rebuild qorl", "BuildIndex",
                "/byte", "fortune-mod");
    for (const Collection& c : collections) {
      if (!c.Skipped.empty()) continue;
      auto profile = [&](const std::string& name, const std::vector<std::string>& args,
                         const std::string& who, const std::function<void(const Sample&)>& check) {
        const std::string file = c.RunDir + "/callgrind." + name;
        std::vector<std::string> run = {valgrind, "--tool=callgrind",
                                        "--callgrind-out-file=" + file,
                                        "--log-file=" + file + ".log"};
        run.insert(run.end(), args.begin(), args.end());
        check(Spawn(run, Outputs(c, who), Errors(c, who)));
        return Annotated(file);
      };
      const std::string planted = qorlbench::PlantedIndex(c.Index, c.LastLine);
      PrepareWarm(c, planted);
      const auto warm = profile("warm", {c.Program}, "qorl", [&](const Sample& s) {
        CheckWarm(c, s, Outputs(c, "qorl"), Errors(c, "qorl"), planted, c.LastLine);
      });
      const auto warmFloor = profile(
          "floor", FloorArgs(c, options, false, sync, c.LastLine), "floor", [&](const Sample& s) {
            CheckFloor(c, s, Outputs(c, "floor"), Errors(c, "floor"), c.LastLine, false);
          });
      long long fortune = -1;
      if (!c.CookiePath.empty()) {
        fortune = CountOf(profile("fortune", {options.Fortune, c.CookiePath}, "fortune",
                                  [&](const Sample& s) {
                                    CheckFortune(c, s, Outputs(c, "fortune"), Errors(c, "fortune"));
                                  }),
                          "PROGRAM TOTALS");
      }
      PrepareRebuild(c);
      int16_t shown = c.LastLine;
      const auto rebuilt = profile("rebuild", {c.Program}, "qorl", [&](const Sample& s) {
        shown = CheckRebuild(c, s, Outputs(c, "qorl"), Errors(c, "qorl"));
      });
      const auto buildFloor = profile(
          "buildfloor", FloorArgs(c, options, true, sync, shown), "floor", [&](const Sample& s) {
            CheckFloor(c, s, Outputs(c, "floor"), Errors(c, "floor"), shown, true);
          });
      const double bytes = static_cast<double>(c.Data.size());
      const long long show = CountOf(warm, "ShowEntry");
      const long long index = CountOf(rebuilt, "BuildIndex");
      std::printf("  %-16s %12lld %12lld %12lld %7.2f %12lld %12lld %12lld %7.2f %12s\n",
                  c.Name.c_str(), CountOf(warmFloor, "PROGRAM TOTALS"),
                  CountOf(warm, "PROGRAM TOTALS"), show, show / bytes,
                  CountOf(buildFloor, "PROGRAM TOTALS"), CountOf(rebuilt, "PROGRAM TOTALS"), index,
                  index / bytes, fortune < 0 ? "-" : std::to_string(fortune).c_str());
    }
    std::printf(
        "  (ShowEntry: skipping to the last entry and printing it; the rebuild's entry is "
        "random, so its\n   whole-run count varies. -1: the function was not found in the "
        "profile.)\n");
  }
  return 0;
}

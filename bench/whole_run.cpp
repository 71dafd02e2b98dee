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
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "collection.h"

// Handed to posix_spawn, so the programs measured run with this process's environment.
extern char** environ;

namespace {

// The program pauses 400 ms when both stirring draws are 0. A run that spent at least this long
// off the CPU, asleep, made the pause (or, for a program that never pauses, was held up).
constexpr double kPauseMs = 400;
// 390 ms, a margin of ten below the pause. Sample::Asleep compares with it, and the preamble
// prints it.
constexpr double kAsleepMs = kPauseMs - 10;
// An odd number, so Median gives a peak that was measured and not the mean of two.
constexpr int kMemoryRuns = 21;
// The goals are upper limits for ratios of qorl to the other program. Against the floor a ratio
// equal to the goal still meets it; against fortune-mod it must be below 1.
constexpr double kWarmGoal = 1.10;
constexpr double kRebuildGoal = 1.15;
constexpr double kMemoryGoal = 1.3;
constexpr double kFortuneGoal = 1.0;
constexpr char kBlankLine[] = "                         \r\n";  // the banner's second line
constexpr char kRebuildMessage[] = "Rebuilding Index File...\r\n";

// One finished run as Spawn measured it. Status is the exit code, or 128 plus the signal number
// when a signal ended the run, so 0 means a normal exit without error.
struct Sample {
  double WallMs;
  double CpuMs;  // user + system
  long VoluntarySwitches;
  int Status;
  double OffCpuMs() const { return WallMs - CpuMs; }
  // Time off the CPU also grows when a busy machine takes the CPU away, so a voluntary switch, a
  // sign that the run itself waited, is asked for too. A wall time of 405 ms with 2 ms of CPU time
  // gives 403, which is over the 390.
  bool Asleep() const { return OffCpuMs() >= kAsleepMs && VoluntarySwitches > 0; }
};

// A file that cannot be opened gives an empty string and no failure. MakeCollections therefore
// treats an empty sample as unreadable.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Standard output is flushed first, so the table rows printed so far come out before the message.
// As this does not return, functions such as EntryAfter can end in a call to it without giving a
// value.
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

// Sets access and modification time alike, to a whole second. Prepare uses it to fix which of data
// and index is the newer, whatever order they were written in.
void SetModified(const std::string& path, time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Fail("cannot set the time of " + path);
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Sorted, since readdir promises no order. With "." and ".." left out, an empty directory gives an
// empty list, which main relies on when it checks DIR.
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

// Changes the ASCII letters a to z and leaves other bytes alone, whatever the locale. It lets the
// checks accept the index file under either spelling.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return text;
}

// The first executable of that name in PATH, or empty.
std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  // When PATH is not set, the two usual directories are searched. The result is a full path, which
  // Spawn needs because posix_spawn does not search PATH.
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The format must hold exactly one conversion for a double. Text beyond 63 characters would be cut
// off.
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
  // The pointers lead into the strings of args, which stay alive until the call returns.
  // posix_spawn takes char* for historical reasons of its interface and does not change the text,
  // hence the cast.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own leaves the child without a controlling terminal, so its console text goes
  // to standard error and with it into the err file that the checks read.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  struct timespec start, stop;
  // The clock starts before the spawn and stops after the wait, so the wall time covers starting
  // the program and its exit as well as its work. The file actions are prepared outside this span.
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) Fail("cannot start " + args[0] + ": " + std::strerror(failed));
  int status = 0;
  struct rusage usage;
  // wait4 gives the resource use of this one child, where getrusage would add up all children so
  // far. With a prefix such as strace, the figures include the tool.
  if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4 failed");
  clock_gettime(CLOCK_MONOTONIC, &stop);
  Sample s;
  s.WallMs = (stop.tv_sec - start.tv_sec) * 1000.0 + (stop.tv_nsec - start.tv_nsec) / 1e6;
  s.CpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
  s.VoluntarySwitches = usage.ru_nvcsw;
  // A run ended by signal 11 gives 139, so a crash cannot pass for exit status 0 in the checks.
  s.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return s;
}

// Takes its own copy to sort, so the caller's order stays. An even count gives the mean of the
// middle two, 2.5 for 4, 1, 3, 2; an empty list gives 0.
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
  // Used by CheckRebuild, which knows only the printed text of an entry chosen at random. Entries
  // that print the same text share the place of the first of them.
  std::unordered_map<std::string, size_t> ByOutput;  // the program's output to its entry
  std::unordered_set<std::string> Cookies;           // what fortune-mod may print
  // 0 stands for "none yet", which works because lines are counted from 1.
  int16_t FirstLine = 0, LastLine = 0;  // the empty lines before the first and last entries
  std::string Dir;                      // the program, its data and its index, and nothing else
  std::string RunDir;                   // what the runs write: outputs, console text, profiles
  // CookiePath stays empty when there is no strfile, and the measuring functions take that as the
  // sign to leave fortune-mod out.
  std::string Program, DataPath, IndexPath, CookiePath;
};

// The command line as ParseOptions read it. Sync may still be "auto" here; main turns it into a
// form the floor understands and passes that on separately.
struct Options {
  std::string Qorl, Floor, Dir, Sample, CookieList, NoCookies, Fortune, Strfile, NoFortune;
  std::string Sync = "auto";
  int Rounds = 60;
  int Warmup = 3;
  bool Strace = false;
  bool Valgrind = false;
};

// Gives a reference into c.Entries, valid as long as the collection is left unchanged. An index
// numbers each empty line once, so at most one entry matches.
const qorlbench::OfferedEntry& EntryAfter(const Collection& c, int16_t line) {
  for (const qorlbench::OfferedEntry& entry : c.Entries) {
    if (entry.SeparatorLine == line) return entry;
  }
  Fail(c.Name + ": no entry after line " + std::to_string(line));
}

// Needs Data, Name, Dir and RunDir filled in, as MakeCollections does. It first checks that the
// data keeps within what the floor can handle, then derives the index and entries, and last writes
// the files that the runs use.
void SetUp(Collection& c, const Options& options, const std::string& strfile) {
  if (c.Data.find('\x1a') != std::string::npos) Fail(c.Name + ": holds byte 26");
  size_t longest = 0;
  for (size_t pos = 0; pos < c.Data.size();) {
    size_t lf = c.Data.find('\n', pos);
    if (lf == std::string::npos) lf = c.Data.size();
    size_t characters = 0;
    // CR bytes do not count, in line with IndexFor, so a line of 255 characters before CR LF is
    // still accepted.
    for (size_t i = pos; i < lf; ++i) characters += c.Data[i] != '\r';
    longest = std::max(longest, characters);
    pos = lf + 1;
  }
  if (longest > qorlbench::kMostCharacters) Fail(c.Name + ": a line of more than 255 characters");
  c.Index = qorlbench::IndexFor(c.Data);
  c.Entries = qorlbench::OfferedEntries(c.Data, c.Index);
  for (size_t i = 0; i < c.Entries.size(); ++i) {
    // emplace keeps the place of the first entry when another has the same output. CheckRebuild
    // then names that first one, and the floor prints the same text for it.
    c.ByOutput.emplace(c.Entries[i].Output, i);
    if (c.Entries[i].FortuneText.empty()) continue;
    c.Cookies.insert(c.Entries[i].FortuneText);
    // Entries without text were passed over above, so both lines named here lead to an entry with
    // something to print. The first is set once, the last anew for each such entry.
    if (c.FirstLine == 0) c.FirstLine = c.Entries[i].SeparatorLine;
    c.LastLine = c.Entries[i].SeparatorLine;
  }
  if (c.LastLine == 0) Fail(c.Name + ": no entry with text");
  // A last line without LF counts as a line too. The index covers 32,767 lines, and entries behind
  // them could not be offered.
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

  // mkdir fails when the directory exists already, so a collection never runs among files left by
  // another use of DIR.
  if (mkdir(c.Dir.c_str(), 0755) != 0 || mkdir(c.RunDir.c_str(), 0755) != 0)
    Fail("cannot make " + c.Dir);
  c.Program = c.Dir + "/qorl";
  c.DataPath = c.Dir + "/QORL.DAT";
  c.IndexPath = c.Dir + "/QORL.IDX";
  // A copy, not a link: the program looks for its data beside its resolved path.
  WriteAll(c.Program, ReadAll(options.Qorl));
  // The copy was written as plain data and has no execute permission until this call.
  chmod(c.Program.c_str(), 0755);
  WriteAll(c.DataPath, c.Data);
  // Without strfile the setup ends here and CookiePath stays empty, so the collection gets no
  // fortune-mod figures.
  if (strfile.empty()) return;
  // A directory beside Dir and not inside it: the checks on Dir accept the program, its data and
  // its index and fail on any other name.
  const std::string cookieDir = c.Dir + "-fortune";
  if (mkdir(cookieDir.c_str(), 0755) != 0) Fail("cannot make " + cookieDir);
  c.CookiePath = cookieDir + "/qorlbench";
  WriteAll(c.CookiePath, qorlbench::PercentCopy(c.Entries));
  const Sample made = Spawn({strfile, "-s", c.CookiePath, c.CookiePath + ".dat"},
                            cookieDir + "/strfile.out", cookieDir + "/strfile.err");
  const std::string header = ReadAll(c.CookiePath + ".dat");
  // strfile's header holds the number of cookies in bytes 4 to 7, high byte first, so 0, 0, 1, 44
  // mean 300. A header shorter than 8 bytes counts as 0, which cannot match, as SetUp has already
  // made sure of an entry with text.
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
  // The title's wording is left open but must not be empty. From there to the end the text must
  // match exactly, so an additional message fails the run; warm runs pass an empty message.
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
  // The planted index differs from a built one as soon as there are two records, so a warm run
  // that rebuilt its index would be noticed here and not be measured as warm.
  if (ReadAll(c.IndexPath) != planted) Fail(what + ": QORL.IDX changed");
}

void CheckFloor(const Collection& c, const Sample& s, const std::string& out,
                const std::string& err, int16_t line, bool built) {
  const std::string what = c.Name + ", floor";
  // The floor writes to standard error only in Fail, so any text there counts as a failure.
  if (s.Status != 0 || !ReadAll(err).empty()) Fail(what + ": failed, see " + err);
  if (ReadAll(out) != EntryAfter(c, line).Output) Fail(what + ": wrong entry, see " + out);
  if (!built) return;
  // The floor's index is compared with the one from IndexFor, so the two readings of the line
  // rules check each other.
  if (ReadAll(c.IndexPath) != c.Index) Fail(what + ": wrong index in " + c.IndexPath);
  // Catches, for one, a QORL.IDX.new that was written but not renamed into place.
  for (const std::string& name : NamesIn(c.Dir)) {
    if (name != "qorl" && name != "QORL.DAT" && name != "QORL.IDX")
      Fail(what + ": left " + name + " behind in " + c.Dir);
  }
}

void CheckFortune(const Collection& c, const Sample& s, const std::string& out,
                  const std::string& err) {
  const std::string what = c.Name + ", fortune-mod";
  if (s.Status != 0 || !ReadAll(err).empty()) Fail(what + ": failed, see " + err);
  // The cookie is chosen at random, so the output is looked up among the texts of all entries and
  // must equal one of them in full.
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
    // The index may stand under another spelling of its name. Each file so named must hold the
    // right bytes, and at least one must exist.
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
  // This line number becomes Setting::Line, from which the next run of the floor takes the entry
  // to write.
  return c.Entries[found->second].SeparatorLine;
}

// ---- Preparing a case, and one checked run in it ----

enum class Kind { kWarmFirst, kWarmLast, kRebuild };
enum class Who { kQorl, kFloor, kFortune };

// The names also become parts of file names in RunDir, so each program needs one of its own to
// keep its last output apart.
const char* NameOf(Who who) {
  return who == Who::kQorl ? "qorl" : who == Who::kFloor ? "floor" : "fortune";
}

// A case as its files stand: a warm run on a planted index, or a rebuild.
struct Setting {
  // Borrowed: the collection must outlive the setting and stay where it is, so the vector of
  // collections must not grow while cases run.
  const Collection* C;
  bool Rebuild;
  int16_t Line;         // warm: the line every record names; rebuild: the entry the floor writes
  std::string Planted;  // warm: the planted index
};

// Leaves the program, its data and the index in the collection's directory. Warm: the planted
// index, newer than the data. Rebuild: the real index, and the data a day ahead of it, so that
// every run rebuilds, as the new index is always older.
Setting Prepare(const Collection& c, Kind kind) {
  // For a rebuild, Line starts as that of the first entry with text, so the floor has a valid
  // entry to write even if it runs before qorl has.
  Setting s{&c, kind == Kind::kRebuild, kind == Kind::kWarmLast ? c.LastLine : c.FirstLine, ""};
  // Removes an index under any spelling, and whatever else an earlier case left, so that each case
  // starts from the same three files.
  for (const std::string& name : NamesIn(c.Dir)) {
    if (name != "qorl" && name != "QORL.DAT") unlink((c.Dir + "/" + name).c_str());
  }
  const time_t now = time(nullptr);
  if (s.Rebuild) {
    WriteAll(c.IndexPath, c.Index);
    SetModified(c.DataPath, now + 86400);
  } else {
    s.Planted = qorlbench::PlantedIndex(c.Index, s.Line);
    WriteAll(c.IndexPath, s.Planted);
    SetModified(c.DataPath, now - 3600);
  }
  // Set after the index was written, since writing gives it the current time. Warm: data an hour
  // old, index a minute old, so the index is the newer. Rebuild: data a day ahead, so even an
  // index written during the runs is older, and one Prepare serves the whole case.
  SetModified(c.IndexPath, now - 60);
  return s;
}

// Each run of a program overwrites its file here, so after a failed check the file named in the
// message holds the run that failed.
std::string Outputs(const Collection& c, Who who) {
  return c.RunDir + "/out." + NameOf(who);
}
std::string Errors(const Collection& c, Who who) {
  return c.RunDir + "/err." + NameOf(who);
}

// The sync argument goes to the floor's build alone. Callers must not ask for fortune-mod in a
// rebuild or without a CookiePath; they test for both themselves.
std::vector<std::string> ArgsOf(Who who, const Setting& s, const Options& options,
                                const std::string& sync) {
  const Collection& c = *s.C;
  if (who == Who::kQorl) return {c.Program};
  if (who == Who::kFortune) return {options.Fortune, c.CookiePath};
  if (s.Rebuild)
    return {options.Floor, "build", c.DataPath, c.IndexPath, sync, std::to_string(s.Line)};
  return {options.Floor, "show", c.DataPath, std::to_string(s.Line)};
}

// One run of who, behind prefix (a tool that runs it, or nothing), checked. A rebuild by qorl
// tells the floor which entry to write next.
Sample RunChecked(Who who, Setting& s, const Options& options, const std::string& sync,
                  std::vector<std::string> prefix = {}) {
  const Collection& c = *s.C;
  // Built before the run, so the floor gets the Line that stands in s at this moment. In a round
  // in which it runs ahead of qorl, that is the entry of the round before.
  const std::vector<std::string> args = ArgsOf(who, s, options, sync);
  // With strace in front, for example, the command is strace and its options, then the program and
  // its arguments. The tool must keep its own report out of standard error, or the console check
  // fails.
  prefix.insert(prefix.end(), args.begin(), args.end());
  const std::string out = Outputs(c, who), err = Errors(c, who);
  const Sample run = Spawn(prefix, out, err);
  if (who == Who::kFortune) {
    CheckFortune(c, run, out, err);
  } else if (who == Who::kFloor) {
    CheckFloor(c, run, out, err, s.Line, s.Rebuild);
  } else if (s.Rebuild) {
    s.Line = CheckRebuild(c, run, out, err);
  } else {
    CheckWarm(c, run, out, err, s.Planted, s.Line);
  }
  return run;
}

// ---- Measuring a case ----

struct Row {
  std::string Label;
  std::string Skipped;
  double Goal = 0;
  double Qorl[2] = {0, 0}, Floor[2] = {0, 0}, Fortune[2] = {0, 0};  // median wall, cpu
  double ToFloor[2] = {0, 0}, ToFortune[2] = {0, 0};                // medians of round ratios
  bool HasFortune = false;
  // Every measured round falls into exactly one of these three counts, so their sum is the number
  // of rounds; warm-up rounds are in none.
  int Kept = 0, Paused = 0, Held = 0;
  double PausedWall = 0;
};

// The array must have room for two values: the median wall time goes first, the CPU time second.
void Medians(const std::vector<Sample>& samples, double* into) {
  std::vector<double> wall, cpu;
  for (const Sample& s : samples) {
    wall.push_back(s.WallMs);
    cpu.push_back(s.CpuMs);
  }
  into[0] = Median(wall);
  into[1] = Median(cpu);
}

// Runs qorl, the floor and fortune-mod (when there is one for the case) in rounds; within a
// round the order follows a cycle of all orders, so each runs first as often as last. Rounds in
// which qorl paused, or another was held up as long, are left out and counted.
Row MeasureCase(const Collection& c, Kind kind, const Options& options, const std::string& sync) {
  Setting setting = Prepare(c, kind);
  std::vector<Who> who = {Who::kQorl, Who::kFloor};
  if (!setting.Rebuild && !c.CookiePath.empty()) who.push_back(Who::kFortune);
  std::vector<std::vector<int>> orders;
  std::vector<int> order = {0, 1, 2};
  // Without fortune-mod the list shrinks to 0, 1 and there are two orders; with it there are six.
  // It must start in ascending order, as next_permutation stops after the last arrangement and
  // does not look back at earlier ones.
  order.resize(who.size());
  do orders.push_back(order);
  while (std::next_permutation(order.begin(), order.end()));

  Row row;
  row.Goal = setting.Rebuild ? kRebuildGoal : kWarmGoal;
  row.HasFortune = who.size() > 2;
  std::vector<std::vector<Sample>> kept(who.size());
  std::vector<double> pausedWalls, toFloor[2], toFortune[2];
  // Warm-up rounds have negative numbers. They run and are checked like the others but are not
  // measured. Adding Warmup makes the index into the orders start at 0, so the cycle goes on from
  // the warm-up into the measured rounds.
  for (int round = -options.Warmup; round < options.Rounds; ++round) {
    // Samples are stored by program and not by order of running, so got[0] is qorl, got[1] the
    // floor and got[2] fortune-mod in every round.
    std::vector<Sample> got(who.size());
    for (int i : orders[static_cast<size_t>(round + options.Warmup) % orders.size()])
      got[static_cast<size_t>(i)] = RunChecked(who[static_cast<size_t>(i)], setting, options, sync);
    if (round < 0) continue;
    // The pause would swamp the time of a short run. The whole round is dropped, the other
    // programs' samples too, so that the medians of all programs rest on the same rounds.
    if (got[0].Asleep()) {
      ++row.Paused;
      pausedWalls.push_back(got[0].WallMs);
      continue;
    }
    if (std::any_of(got.begin() + 1, got.end(), [](const Sample& s) { return s.Asleep(); })) {
      ++row.Held;
      continue;
    }
    ++row.Kept;
    for (size_t i = 0; i < got.size(); ++i) kept[i].push_back(got[i]);
    // Dividing within a round compares runs made close together, so a slow spell of the machine
    // weighs on both sides. The table's ratio is the median of these and need not equal the ratio
    // of the two medians.
    toFloor[0].push_back(got[0].WallMs / got[1].WallMs);
    // The CPU time of a very short run can be reported as 0; the lower limit of 0.001 ms keeps the
    // division from giving infinity.
    toFloor[1].push_back(got[0].CpuMs / std::max(got[1].CpuMs, 0.001));
    if (row.HasFortune) {
      toFortune[0].push_back(got[0].WallMs / got[2].WallMs);
      toFortune[1].push_back(got[0].CpuMs / std::max(got[2].CpuMs, 0.001));
    }
  }
  Medians(kept[0], row.Qorl);
  Medians(kept[1], row.Floor);
  if (row.HasFortune) Medians(kept[2], row.Fortune);
  // Without fortune-mod its lists are empty and the medians 0; PrintRow shows dashes then, going
  // by HasFortune.
  for (int i = 0; i < 2; ++i) {
    row.ToFloor[i] = Median(toFloor[i]);
    row.ToFortune[i] = Median(toFortune[i]);
  }
  row.PausedWall = Median(pausedWalls);
  return row;
}

// ---- The table ----

std::string Judged(double wall, double cpu, double goal, bool below) {
  // With below set, the ratio must stay under the goal, else it may equal it. A wall ratio of 1.05
  // and a CPU ratio of 1.20 against 1.10 give "split".
  const bool wallMet = below ? wall < goal : wall <= goal;
  const bool cpuMet = below ? cpu < goal : cpu <= goal;
  if (wallMet && cpuMet) return "met";
  if (!wallMet && !cpuMet) return "MISSED";
  return "split";
}

// Keeps about four digits at any size: 4.25 gives 4.250, 42.5 gives 42.50 and 425 gives 425.0, all
// within the seven columns of the table.
std::string Ms3(double ms) {
  return Fmt(ms < 10 ? "%.3f" : ms < 100 ? "%.2f" : "%.1f", ms);
}

// text right-aligned in width columns (left-aligned for a negative width).
std::string Cell(const std::string& text, int width) {
  // Text longer than the width is returned whole, so a long label pushes its row to the right and
  // loses nothing.
  const size_t w = static_cast<size_t>(width < 0 ? -width : width);
  if (text.size() >= w) return text;
  return width < 0 ? text + std::string(w - text.size(), ' ')
                   : std::string(w - text.size(), ' ') + text;
}

// Negative, so Cell aligns the labels to the left.
constexpr int kLabelWidth = -34;

// The widths here must agree with those in PrintRow. Two columns of 7 with a blank between them
// make up the 15 of a heading such as "QORL ms".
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
  // The dashes are padded to the widths of real figures, so the columns behind them stay in line
  // when fortune-mod has no part in the case.
  std::string fortune = Cell("-", 7) + " " + Cell("-", 7);
  std::string toFortune =
      Cell("-", 5) + " " + Cell("-", 5) + " " + Cell("", 5) + " " + Cell("", -7);
  if (row.HasFortune) {
    fortune = Cell(Ms3(row.Fortune[0]), 7) + " " + Cell(Ms3(row.Fortune[1]), 7);
    toFortune = Cell(Fmt("%.2f", row.ToFortune[0]), 5) + " " +
                Cell(Fmt("%.2f", row.ToFortune[1]), 5) + " " + Cell("<1", 5) + " " +
                Cell(Judged(row.ToFortune[0], row.ToFortune[1], kFortuneGoal, true), -7);
  }
  // Three paused rounds out of 60 with a median of 402 ms, and one held up, read "3 of 60 (402
  // ms), 1 held up".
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

// Peak resident set in KB under GNU time, the median of a few checked runs. (wait4 here would
// give the larger of the child's peak and this process's, which the child starts as.)
double PeakRssKb(Who who, Setting& s, const Options& options, const std::string& sync) {
  // time writes its figure to this file and not to standard error, which the checks compare with
  // the console text expected of the program itself.
  const std::string report = s.C->RunDir + "/rss." + NameOf(who);
  std::vector<double> peaks;
  for (int i = 0; i < kMemoryRuns; ++i) {
    RunChecked(who, s, options, sync, {"/usr/bin/time", "-f", "%M", "-o", report});
    std::istringstream text(ReadAll(report));
    std::string line, last;
    while (std::getline(text, line)) last = line;
    // The last line of the report is taken as the figure, in KB.
    peaks.push_back(std::atof(last.c_str()));
  }
  return Median(peaks);
}

void PrintMemory(const std::vector<Collection>& collections, const Options& options,
                 const std::string& sync) {
  std::printf("\n  %s %s %s %s   %s   %s\n", Cell("peak resident memory, KB", kLabelWidth).c_str(),
              Cell("QORL", 7).c_str(), Cell("floor", 15).c_str(), Cell("fortune-mod", 15).c_str(),
              Cell("qorl / floor, goal", -24).c_str(), "qorl / fortune-mod");
  // The same fixed path as in PeakRssKb. Without it the section ends here, before any case is
  // prepared.
  if (access("/usr/bin/time", X_OK) != 0) {
    std::printf("  skipped: GNU time (/usr/bin/time) is not installed\n");
    return;
  }
  for (const Collection& c : collections) {
    if (!c.Skipped.empty()) {
      std::printf("  %s skipped: %s\n", Cell(c.Name, kLabelWidth).c_str(), c.Skipped.c_str());
      continue;
    }
    for (const Kind kind : {Kind::kWarmLast, Kind::kRebuild}) {
      Setting s = Prepare(c, kind);
      // qorl comes first: in a rebuild its runs leave in s the line of the entry last printed, and
      // the floor then writes that same entry.
      const double qorl = PeakRssKb(Who::kQorl, s, options, sync);
      const double floor = PeakRssKb(Who::kFloor, s, options, sync);
      // 0 stands for "not measured" and is printed as a dash below.
      const double fortune =
          s.Rebuild || c.CookiePath.empty() ? 0 : PeakRssKb(Who::kFortune, s, options, sync);
      const std::string label = c.Name + (s.Rebuild ? ", rebuild" : ", warm, near end");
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
      "  (GNU time %%M, median of %d runs each; it varies by about 150 KB from run to run. The\n"
      "   floor is a C++ program of ours linked like qorl; most of either figure is the C\n"
      "   library and the loader.)\n",
      kMemoryRuns);
}

// ---- Profiles: strace, valgrind ----

// The counts of every system call from strace -c -o: name to calls.
std::map<std::string, long> SystemCalls(const std::string& summary) {
  // strace's summary has its rows between two dashed rules, with the heading above the first and
  // the total below the second, so rows count only while exactly one rule has been seen.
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
    // The columns are share of time, seconds, microseconds per call, calls, errors, name. The
    // errors column can be blank, so a row has five or six words: calls is the fourth either way,
    // and the name is taken from the end.
    if (words.size() >= 5) calls[words.back()] = std::atol(words[3].c_str());
  }
  return calls;
}

// "N calls: read 8412 openat 16 ...": the total, then the most frequent calls, then the rest.
std::string CallList(const std::map<std::string, long>& calls) {
  constexpr size_t kShown = 10;
  std::vector<std::pair<long, std::string>> sorted;
  long total = 0;
  for (const auto& [name, count] : calls) {
    // Counts are stored negated, so that an ascending sort puts the most frequent call first and
    // orders equal counts by name. The signs are turned back when the text is made.
    sorted.push_back({-count, name});
    total += count;
  }
  std::sort(sorted.begin(), sorted.end());
  std::string text = std::to_string(total) + " calls:";
  long rest = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i < kShown) {
      text += " " + sorted[i].second + " " + std::to_string(-sorted[i].first);
    } else {
      rest -= sorted[i].first;
    }
  }
  if (rest > 0) text += ", others " + std::to_string(rest);
  return text;
}

// callgrind_annotate --inclusive=yes of a profile: each function's name and its event counts.
// A row reads "4,620 (100.0%) 5 ( 0.43%) ... name": numbers with commas, each perhaps followed
// by its share in parentheses, then the name.
std::vector<std::pair<std::string, std::vector<long long>>> Annotated(const std::string& profile) {
  // The threshold of 100 keeps functions with a small share in the listing, and the inclusive
  // counts hold what a function's callees cost too.
  const std::string command =
      "callgrind_annotate --inclusive=yes --threshold=100 '" + profile + "' 2>/dev/null";
  std::vector<std::pair<std::string, std::vector<long long>>> rows;
  FILE* pipe = popen(command.c_str(), "r");
  // No rows is also the result when the tool cannot run; CountOf then gives -1 for any name.
  if (pipe == nullptr) return rows;
  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::istringstream fields(buffer);
    std::vector<long long> counts;
    std::string word, name;
    bool inShare = false;
    while (fields >> word) {
      // A share may be split by a blank: "( 0.43%)" arrives as "(" and "0.43%)". inShare stays set
      // until a word ends in ")", so the 0.43 is not taken for a count.
      if (inShare || word[0] == '(') {
        inShare = word.back() != ')';
        continue;
      }
      // Nothing but digits and commas is a count: "4,620" becomes 4620. The first word of another
      // kind starts the name, which runs to the end of the line.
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
    // Headings and rules have no count in front of a name and are passed over here.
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
    // The name must stand at the very start of the row or straight after a colon, so a match in
    // the middle of another function's name does not count.
    size_t at = function.rfind(name, 0) == 0 ? 0 : function.find(":" + name);
    if (at == std::string::npos) continue;
    at += (at == 0 && function[0] != ':') ? name.size() : name.size() + 1;
    // The character behind the name must end it. Looking for "tzset" in "x.c:tzset_internal" meets
    // an underscore and goes on to the next row. The first row that fits and has the event gives
    // the result.
    const bool whole = at == function.size() || function[at] == '(' || function[at] == ' ';
    if (whole && counts.size() > event) return counts[event];
  }
  return -1;
}

// What the program's rebuild does to put its index in place, seen with strace: the sync calls
// on files and on directories, the renames, and the writes to the index.
struct BuildCalls {
  std::string FileSync;  // "fsync", "fdatasync" or empty
  bool DirectorySync = false;
  int Renames = 0;
  int Writes = 0;
};

// Makes one traced rebuild, checked like the measured ones. -f puts the process number before each
// call and -y writes the path behind each descriptor, and the parsing below depends on both.
BuildCalls TraceBuild(const Collection& c, const Options& options, const std::string& strace) {
  Setting s = Prepare(c, Kind::kRebuild);
  const std::string trace = c.RunDir + "/build.trace";
  RunChecked(Who::kQorl, s, options, "none",
             {strace, "-f", "-y", "-qq", "-o", trace, "-e",
              "trace=fsync,fdatasync,sync_file_range,syncfs,rename,renameat,renameat2,write"});
  BuildCalls calls;
  std::istringstream text(ReadAll(trace));
  std::string line;
  while (std::getline(text, line)) {
    // "PID name(FD<path>, ...) = result"
    const size_t open = line.find('(');
    if (open == std::string::npos) continue;
    // The name is what stands between the last blank before the parenthesis and the parenthesis.
    // From "71 fsync(5</tmp/x>) = 0" come the name "fsync" and the path "/tmp/x"; without a
    // process number the name starts the line.
    const size_t space = line.rfind(' ', open);
    const size_t from = space == std::string::npos ? 0 : space + 1;
    const std::string name = line.substr(from, open - from);
    const size_t left = line.find('<', open);
    const size_t right = left == std::string::npos ? left : line.find('>', left);
    const std::string path =
        right == std::string::npos ? "" : line.substr(left + 1, right - left - 1);
    if (name.rfind("rename", 0) == 0) ++calls.Renames;
    // The path is compared in capitals and by part, so writes to a new index with a longer name,
    // such as QORL.IDX.new, count too.
    if (name == "write" && Upper(path).find("QORL.IDX") != std::string::npos) ++calls.Writes;
    if (name != "fsync" && name != "fdatasync" && name != "sync_file_range" && name != "syncfs")
      continue;
    if (IsDirectory(path)) {
      calls.DirectorySync = true;
    } else if (calls.FileSync != "fdatasync") {
      // Once an fdatasync was seen it stays the answer. The other calls let through above are all
      // noted as "fsync", since the floor knows these two kinds.
      calls.FileSync = name == "fdatasync" ? "fdatasync" : "fsync";
    }
  }
  return calls;
}

// Heap: every allocation of a run, and those made inside glibc's time zone code apart; the
// largest stack; memcheck's errors.
void PrintHeapAndStack(const Collection& c, const Options& options, const std::string& sync,
                       const std::string& valgrind) {
  std::printf("\nHeap and stack (valgrind, %s collection, entry near the end):\n", c.Name.c_str());
  for (const Kind kind : {Kind::kWarmLast, Kind::kRebuild}) {
    Setting s = Prepare(c, kind);
    // Tree and log go to files in RunDir: the log so that valgrind's lines stay out of the console
    // text, both so that Dir holds no additional file when CheckRebuild lists it.
    const std::string tree = c.RunDir + "/heap";
    RunChecked(Who::kQorl, s, options, sync,
               {valgrind, "--xtree-memory=full", "--xtree-memory-file=" + tree,
                "--log-file=" + tree + ".log"});
    const auto rows = Annotated(tree);
    // Events: curB curBk totB totBk totFdB totFdBk.
    const long long bytes = std::max(CountOf(rows, "PROGRAM TOTALS", 2), 0LL);
    const long long blocks = std::max(CountOf(rows, "PROGRAM TOTALS", 3), 0LL);
    long long zoneBytes = 0, zoneBlocks = 0;
    for (const char* zone : {"tzset_internal", "__tz_convert", "tzset", "localtime_r"}) {
      // The counts are inclusive and these functions call one another, so the largest is taken; a
      // sum would count the same allocation several times.
      zoneBytes = std::max(zoneBytes, CountOf(rows, zone, 2));
      zoneBlocks = std::max(zoneBlocks, CountOf(rows, zone, 3));
    }
    const std::string log = ReadAll(tree + ".log");
    const std::string key = "ERROR SUMMARY: ";
    const size_t at = log.find(key);
    const std::string errors =
        at == std::string::npos
            ? "no error summary"
            : std::to_string(std::atol(log.c_str() + at + key.size())) + " errors";
    std::printf(
        "  %-8s %lld allocations, %lld bytes; of them in glibc's time zone %lld, %lld bytes;\n"
        "           elsewhere %lld, %lld bytes. memcheck: %s\n",
        s.Rebuild ? "rebuild:" : "warm:", blocks, bytes, zoneBlocks, zoneBytes, blocks - zoneBlocks,
        bytes - zoneBytes, errors.c_str());
    for (const Who who : {Who::kQorl, Who::kFloor}) {
      // The case is prepared anew for each program, so the floor of a rebuild writes the first
      // entry with text here and not the one qorl printed.
      Setting again = Prepare(c, kind);
      const std::string massif = c.RunDir + "/massif";
      RunChecked(
          who, again, options, sync,
          {valgrind, "--tool=massif", "--stacks=yes", "--detailed-freq=1000",
           "--max-snapshots=1000", "--massif-out-file=" + massif, "--log-file=" + massif + ".log"});
      std::istringstream text(ReadAll(massif));
      std::string line;
      long stack = 0;
      while (std::getline(text, line)) {
        // Each snapshot has one such line, and the 13 skipped characters are the length of
        // "mem_stacks_B=". The largest value over all snapshots is the peak.
        if (line.rfind("mem_stacks_B=", 0) == 0)
          stack = std::max(stack, std::atol(line.c_str() + 13));
      }
      std::printf("           peak stack of %s (massif --stacks=yes): %ld bytes\n", NameOf(who),
                  stack);
    }
  }
  std::printf("  (elsewhere 0: the program's own code allocates nothing.)\n");
}

void PrintSystemCalls(const std::vector<Collection>& collections, const Options& options,
                      const std::string& sync, const std::string& strace) {
  std::printf("\nSystem calls of one run (strace -f -c), the entry near the end:\n");
  for (const Collection& c : collections) {
    if (!c.Skipped.empty()) continue;
    for (const Kind kind : {Kind::kWarmLast, Kind::kRebuild}) {
      Setting s = Prepare(c, kind);
      // The order matters in a rebuild: qorl's run sets s.Line, and the floor then writes the same
      // entry, so both lists cover the same output.
      for (const Who who : {Who::kQorl, Who::kFloor, Who::kFortune}) {
        if (who == Who::kFortune && (s.Rebuild || c.CookiePath.empty())) continue;
        const std::string summary = c.RunDir + "/calls";
        // -c with -o sends the summary to the file, where the next run overwrites it; it is read
        // straight after the run.
        RunChecked(who, s, options, sync, {strace, "-f", "-c", "-o", summary});
        const std::string label = c.Name + (s.Rebuild ? ", rebuild, " : ", warm, ") +
                                  (who == Who::kFortune ? "fortune-mod" : NameOf(who)) + ":";
        std::printf("  %-34s %s\n", label.c_str(), CallList(SystemCalls(summary)).c_str());
      }
    }
  }
}

void PrintInstructions(const std::vector<Collection>& collections, const Options& options,
                       const std::string& sync, const std::string& valgrind) {
  std::printf(
      "\nInstructions (valgrind --tool=callgrind, user space, one run each; the entry near the "
      "end;\nper byte of QORL.DAT):\n");
  std::printf("  %-16s %11s %11s %11s %6s %11s %11s %11s %6s %11s\n", "", "warm floor", "warm qorl",
              "ShowEntry", "/byte", "build floor", "rebuild", "BuildIndex", "/byte", "fortune-mod");
  for (const Collection& c : collections) {
    if (!c.Skipped.empty()) continue;
    // A place that no run fills stays -1, the same value CountOf gives for a name it does not
    // find.
    long long counts[2][3] = {{-1, -1, -1}, {-1, -1, -1}};  // [warm, rebuild][floor, qorl, part]
    long long fortune = -1;
    for (const Kind kind : {Kind::kWarmLast, Kind::kRebuild}) {
      Setting s = Prepare(c, kind);
      const int k = s.Rebuild ? 1 : 0;
      for (const Who who : {Who::kQorl, Who::kFloor, Who::kFortune}) {
        if (who == Who::kFortune && (s.Rebuild || c.CookiePath.empty())) continue;
        const std::string profile = c.RunDir + "/callgrind." + NameOf(who);
        RunChecked(who, s, options, sync,
                   {valgrind, "--tool=callgrind", "--callgrind-out-file=" + profile,
                    "--log-file=" + profile + ".log"});
        const auto rows = Annotated(profile);
        const long long total = CountOf(rows, "PROGRAM TOTALS");
        if (who == Who::kFortune) {
          fortune = total;
        } else if (who == Who::kFloor) {
          counts[k][0] = total;
        } else {
          counts[k][1] = total;
          // The inclusive count of the one function that does the work of the case, without
          // start-up and exit. It is found by name, so renaming either function in the program
          // turns this column into -1.
          counts[k][2] = CountOf(rows, s.Rebuild ? "BuildIndex" : "ShowEntry");
        }
      }
    }
    // Not 0, since SetUp accepts a collection only when it has an entry with text.
    const double bytes = static_cast<double>(c.Data.size());
    std::printf("  %-16s %11lld %11lld %11lld %6.2f %11lld %11lld %11lld %6.2f %11s\n",
                c.Name.c_str(), counts[0][0], counts[0][1], counts[0][2], counts[0][2] / bytes,
                counts[1][0], counts[1][1], counts[1][2], counts[1][2] / bytes,
                fortune < 0 ? "-" : std::to_string(fortune).c_str());
  }
  std::printf(
      "  (ShowEntry: the skip to the last entry and its output. A rebuild prints a random entry,\n"
      "   so its whole-run count varies. -1: not found in the profile.)\n");
}

// ---- Options ----

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that needs a value but stands last fails every test below and ends as an unknown
    // option.
    const bool hasValue = i + 1 < argc;
    // Moves i on to the value, so it must be called once per option and after hasValue was tested.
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
  // One without the other is refused: fortune-mod needs the index that strfile makes, and strfile
  // has no other use here.
  if (o.Fortune.empty() != o.Strfile.empty()) Fail("--fortune and --strfile go together");
  // The reason is never left empty, because an empty Skipped means that the collection is
  // measured.
  if (o.Fortune.empty() && o.NoFortune.empty()) o.NoFortune = "not given";
  if (o.CookieList.empty() && o.NoCookies.empty()) o.NoCookies = "not given";
  return o;
}

// One path per line, empty lines ignored. The order is kept, and it decides which cookies
// ConvertCookies takes before the lines run out.
std::vector<std::string> ListedPaths(const std::string& list) {
  std::vector<std::string> paths;
  std::istringstream text(ReadAll(list));
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty()) paths.push_back(line);
  }
  return paths;
}

// What the table rests on: the collections, the floors, fortune-mod, the rounds.
void PrintPreamble(const std::vector<Collection>& collections, const Options& options,
                   const std::string& sync, const std::string& syncWhy, const BuildCalls* build) {
  // "fdatasync+dir" becomes "fdatasync of the new file before the rename, fsync of the directory
  // after it"; "none" becomes "no sync".
  std::string syncText = sync.rfind("none", 0) == 0 ? "no sync"
                                                    : sync.substr(0, sync.find('+')) +
                                                          " of the new file before the rename";
  if (sync.find("+dir") != std::string::npos) syncText += ", fsync of the directory after it";
  std::printf("Collections:\n");
  for (const Collection& c : collections) {
    std::printf("  %s: %s\n", c.Name.c_str(),
                c.Skipped.empty() ? c.Note.c_str() : ("skipped: " + c.Skipped).c_str());
  }
  std::printf("\nFloors (qorl_bench_floor, built with the program):\n");
  std::printf("  warm:    opens QORL.DAT, reads it with 64 KiB reads up to the end of the entry\n");
  std::printf("           (counting LFs with memchr), writes the entry as the program does, in\n");
  std::printf("           one write.\n");
  std::printf("  rebuild: reads QORL.DAT whole with 64 KiB reads, writes the records to\n");
  std::printf("           QORL.IDX.new in one write, renames it to QORL.IDX; then does what the\n");
  std::printf("           warm floor does, for the entry that the last run of qorl printed.\n");
  std::printf("  Rebuild floor variant: --sync %s: %s\n", sync.c_str(), syncText.c_str());
  std::printf("           (%s).\n", syncWhy.c_str());
  // The pointer is null when strace was not found, and then there is nothing to tell about the
  // program's own calls.
  if (build != nullptr) {
    std::printf("  The program's rebuild, seen with strace: %d writes to the index, %s, %s,\n",
                build->Writes, build->FileSync.empty() ? "no file sync" : build->FileSync.c_str(),
                build->DirectorySync ? "a directory sync" : "no directory sync");
    std::printf("           %d renames.\n", build->Renames);
  }
  if (options.Fortune.empty()) {
    std::printf("fortune-mod: skipped: %s\n", options.NoFortune.c_str());
  } else {
    std::printf("fortune-mod: %s on a %%-separated copy of the same entries with its strfile\n",
                options.Fortune.c_str());
    std::printf("  index. It picks its cookie at random in every run and cannot be told which;\n");
    std::printf("  it seeks straight to it, so where the cookie lies changes its time little.\n");
    std::printf("  Each printed cookie is checked to be one of the entries. No rebuild rows:\n");
    std::printf("  it has no index upkeep of its own (strfile is run by hand).\n");
  }
  std::printf("\n%d measured rounds per case after %d warm-up rounds. In each round every\n",
              options.Rounds, options.Warmup);
  std::printf("program runs once, in an order that cycles through all orders. Times are\n");
  std::printf("medians of the kept runs; ratios are medians of the per-round ratios, of wall\n");
  std::printf("time and of CPU time (user + system). Rounds in which qorl made its 400 ms\n");
  std::printf("pause (both stirring draws 0: a run that slept at least %.0f ms) are left out\n",
              kAsleepMs);
  std::printf("and counted, with their median wall time; so are rounds in which another\n");
  std::printf("program was held up as long. Goal: met when both ratios are within it, MISSED\n");
  std::printf("when neither is, split otherwise.\n\n");
}

std::vector<Collection> MakeCollections(const Options& options) {
  // The places matter: main traces the rebuild on the first collection and takes the last for heap
  // and stack. The first and last are never skipped, so both uses have files to work on.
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
                          std::to_string(paths.size()) + " listed, in that order):\n  " + report;
  }
  collections[2].Name = "largest";
  collections[2].Note = "the synthetic collection of 32,767 lines (qorl_bench_generate)";
  // The default shape: 32,767 lines, width 40 and seed 1, so the data is the same in every run of
  // the benchmark.
  collections[2].Data = qorlbench::MakeCollection(qorlbench::CollectionShape{});
  const std::string strfile = options.Fortune.empty() ? "" : options.Strfile;
  for (size_t i = 0; i < collections.size(); ++i) {
    Collection& c = collections[i];
    // The first collection gets DIR/1 for the program and its files, DIR/1-runs for what the runs
    // write and, with strfile, DIR/1-fortune. A skipped collection has the names but no
    // directories.
    c.Dir = options.Dir + "/" + std::to_string(i + 1);
    c.RunDir = c.Dir + "-runs";
    if (c.Skipped.empty()) SetUp(c, options, strfile);
  }
  return collections;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  // Checked before anything is written, as SetUp makes its directories anew and fails on existing
  // ones.
  if (!NamesIn(options.Dir).empty()) Fail(options.Dir + " is not empty");
  const std::vector<Collection> collections = MakeCollections(options);

  // The rebuild floor follows what the program's rebuild does, when strace can tell.
  const std::string strace = FindTool("strace");
  BuildCalls build;
  // Done even when --sync names a variant, since the preamble reports these calls in either case.
  if (!strace.empty()) build = TraceBuild(collections[0], options, strace);
  std::string sync = options.Sync;
  std::string syncWhy = "as given with --sync";
  if (sync == "auto" && strace.empty()) {
    sync = "fsync";
    syncWhy = "auto, but strace is not installed: assumed";
  } else if (sync == "auto") {
    // A rebuild with fdatasync and a directory sync gives "fdatasync+dir", and one with neither
    // gives "none". The floor tests the start of the word and looks for "+dir" apart, so
    // "none+dir" works too.
    sync = build.FileSync.empty() ? "none" : build.FileSync;
    if (build.DirectorySync) sync += "+dir";
    syncWhy = "auto: what strace shows the program's rebuild doing";
  }
  PrintPreamble(collections, options, sync, syncWhy, strace.empty() ? nullptr : &build);

  const char* kindNames[3] = {"warm, near start", "warm, near end", "rebuild"};
  const Kind kinds[3] = {Kind::kWarmFirst, Kind::kWarmLast, Kind::kRebuild};
  PrintHeader();
  for (const Collection& c : collections) {
    for (int k = 0; k < 3; ++k) {
      Row row;
      // For a skipped collection the row keeps its default values, and PrintRow prints the label
      // and the reason alone.
      if (c.Skipped.empty()) row = MeasureCase(c, kinds[k], options, sync);
      row.Label = c.Name + ", " + kindNames[k];
      row.Skipped = c.Skipped;
      PrintRow(row);
      // A case takes many runs, so each row is pushed out as soon as it is done, even when
      // standard output goes to a file or a pipe.
      std::fflush(stdout);
    }
  }
  PrintMemory(collections, options, sync);

  const std::string valgrind = FindTool("valgrind");
  if (options.Valgrind && valgrind.empty())
    std::printf("\nvalgrind is not installed: no heap, stack or instruction figures\n");
  if (options.Valgrind && !valgrind.empty())
    PrintHeapAndStack(collections[2], options, sync, valgrind);
  if (options.Strace && strace.empty())
    std::printf("\nstrace is not installed: no system call counts\n");
  // The tool sections come after the timed cases, so their slowed runs have no part in the table.
  if (options.Strace && !strace.empty()) PrintSystemCalls(collections, options, sync, strace);
  if (options.Valgrind && !valgrind.empty())
    PrintInstructions(collections, options, sync, valgrind);
  return 0;
}

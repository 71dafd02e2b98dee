// Fault injection: strace fails one kind of system call at its N-th use (once, or from then on),
// for N = 1, 2, ... until a run makes no injection. The trace of each run tells which call was
// failed and what it was for; the run is then held to the failure convention: the documented
// message and status, or the runtime failure report with the failure number of the host's errno
// table, never status 0 after a failed write, never a crash or a hang, never a partial index
// (nor the new file a build writes it into) left behind, never a changed collection.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "documented_failures.h"
#include "harness.h"
#include "messages.h"
#include "named_case.h"
#include "trace.h"

namespace {

using testsupport::PrintTo;

using e2e::Invocation;
using e2e::RunResult;
using e2e::Sandbox;

constexpr char kProgramDir[] = "bin";
constexpr char kTraceName[] = "trace.log";
constexpr char kOutputName[] = "out.txt";
constexpr char kHeaderText[] = "Hdr";
constexpr int kMostInjections = 400;

// Short enough that the entry and the report each stay within one 128-byte buffer.
constexpr char kData[] = "Intro\r\n\r\nOne a\r\nOne b\r\n\r\nTwo\r\n";
const std::string& Index() {
  static const std::string index = e2e::Records({2, 5});
  return index;
}
const std::vector<std::string>& Entries() {
  static const std::vector<std::string> entries = {"  One a\r\n  One b\r\n  \r\n", "  Two\r\n"};
  return entries;
}
const std::string& HeaderBlock() {
  static const std::string header =
      "\r\n" + std::string(38, ' ') + kHeaderText + std::string(39, ' ') + "\r\n\r\n";
  return header;
}

using messages::kBadOutput;
using messages::kBuilding;
using messages::kMissingData;
using messages::kRebuilding;

using e2e::Call;
using e2e::ParseTrace;

// ---- The failure numbers the host documents for each errno.

using Kind = documented::CallKind;

int FailureNumber(const std::string& err, Kind kind) {
  return documented::Failure(err, kind);
}

// ---- The trace.

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::transform(base.begin(), base.end(), base.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return base;
}

// What a failure of one call must lead to.
// The failure of a run that cannot tell the collection stayed as it was while it read it.
constexpr int kCollectionChanged = 100;

enum class Effect {
  kLoader,        // the dynamic loader's, before the program runs: no promise of ours
  kBenign,        // tested in place or not needed: the run goes on and must succeed
  kNotInstalled,  // what QORL.DAT is cannot be told: the run succeeds, the old index stays
  kUncertain,     // inside the host's name lookup: only the invariants of every run hold
  kDataMissing,
  kOutputRefused,
  kRuntime,       // the runtime failure report with the mapped failure number
  kBuildRuntime,  // the same, and the index is as it was before the build, the new file gone
  kReadUnsure,    // whether QORL.DAT stayed as it was while read cannot be told: failure 100
  kNoProgram,     // what the running program is cannot be told: no QORL.DAT, once it is looked for
};

struct Verdict {
  Effect What = Effect::kBenign;
  Kind Of = Kind::kOpen;
  std::string Errno;
  std::string Label;  // what the failed call was for
};

enum class Who {
  kProgram,  // the running program, opened to know what it is
  kData,
  kIndexRefresh,
  kIndexBuild,
  kIndexView,
  kOutput,
  kTerminal,
  kDirectory,
  kOther
};

struct Opened {
  Who Is = Who::kOther;
  int Queries = 0;  // fstat calls so far on this handle
};

// True when the failed open at i is followed by another attempt on the same name: the host's
// read-only fallback.
bool Retried(const std::vector<Call>& calls, size_t i) {
  const std::string base = BaseName(calls[i].QuotedPath());
  for (size_t j = i + 1; j < calls.size(); ++j) {
    const Call& c = calls[j];
    if (c.Name == "close" || c.Name == "newfstatat") continue;
    return c.Name == "openat" && BaseName(c.QuotedPath()) == base;
  }
  return false;
}

// Where a build stands: its reads, writes and failures up to the commit leave the old index;
// once committed, what QORL.DAT is decides whether the new one goes in; once in place, a
// failure no longer takes it back.
enum class Build { kNone, kWriting, kCommitted, kInPlace };

// Follows the run's calls, gives each injected one its verdict, in order.
std::vector<Verdict> Classify(const std::vector<Call>& calls) {
  std::vector<Verdict> verdicts;
  std::map<int, Opened> handles;
  bool started = false;
  int indexOpens = 0;
  Build build = Build::kNone;
  int dataQueriesCommitted = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    // The program's first call: the look at its standard handles.
    if (c.Name == "poll" || (c.Name == "fcntl" && c.HasFlag("F_GETFD"))) started = true;
    Verdict v;
    v.Errno = c.Errno;
    const int fd = c.FirstArgument();
    const auto held = handles.find(fd);
    const Who who = held != handles.end() ? held->second.Is : Who::kOther;
    if (!started) {
      v.What = Effect::kLoader;
      v.Label = "loader";
    } else if (c.Name == "openat") {
      v.Of = Kind::kOpen;
      const std::string base = BaseName(c.QuotedPath());
      const bool finalAttempt = !c.Failed || !Retried(calls, i);
      Who opened = Who::kOther;
      if (c.HasFlag("O_DIRECTORY") || c.HasFlag("O_PATH")) {
        opened = Who::kDirectory;
        v.What = Effect::kUncertain;
        v.Label = "open a directory on the way";
      } else if (base == "qorl.dat") {
        opened = Who::kData;
        v.What = Effect::kDataMissing;
        v.Label = "open data";
      } else if (base == "qorl.idx.new") {
        opened = Who::kIndexBuild;
        v.What = Effect::kRuntime;
        v.Label = "create index";
      } else if (base == "qorl.idx") {
        opened = indexOpens == 0 ? Who::kIndexRefresh : Who::kIndexView;
        v.What = indexOpens == 0 ? Effect::kBenign : Effect::kRuntime;
        v.Label = indexOpens == 0 ? "open index for refresh" : "open index for selection";
        if (finalAttempt) ++indexOpens;
      } else if (base == kOutputName) {
        opened = Who::kOutput;
        v.What = Effect::kOutputRefused;
        v.Label = "create output";
      } else if (c.QuotedPath() == "/proc/self/exe") {
        // What the running program is, to know its directory: without it, no collection.
        opened = Who::kProgram;
        v.What = Effect::kNoProgram;
        v.Label = "open the running program";
      } else if (c.QuotedPath() == "/dev/tty") {
        opened = Who::kTerminal;
        v.Label = "open terminal";
      } else {
        v.Label = "open " + c.QuotedPath();
      }
      // A failure that the host tries again decides nothing: the next attempt does.
      if (!finalAttempt) v.What = Effect::kBenign;
      if (!c.Failed) {
        // A file the open made has nothing to judge: its first query is the next one's.
        const int judged = opened == Who::kOutput && c.HasFlag("O_CREAT") ? 1 : 0;
        handles[static_cast<int>(c.Value)] = Opened{opened, judged};
        if (opened == Who::kIndexBuild) build = Build::kWriting;
      }
    } else if (c.Name == "fcntl" && c.HasFlag("F_DUPFD")) {
      // The build file's directory, held beside it.
      v.What = Effect::kBuildRuntime;
      v.Label = "hold the directory of the build file";
      if (!c.Failed) handles[static_cast<int>(c.Value)] = Opened{Who::kDirectory, 0};
    } else if (c.Name == "read") {
      v.Of = Kind::kRead;
      v.What = Effect::kRuntime;
      if (who == Who::kData && build == Build::kWriting) {
        v.What = Effect::kBuildRuntime;
        v.Label = "read data during build";
      } else if (who == Who::kData) {
        v.Label = "read data for the entry";
      } else if (who == Who::kIndexView) {
        v.Label = "read index";
      } else {
        v.What = Effect::kUncertain;
        v.Label = "read other";
      }
    } else if (c.Name == "lseek" && who == Who::kData) {
      // The rewind of QORL.DAT's handle; the host gives 6 for any failure of it.
      v.Of = Kind::kQuery;
      v.Errno = "EBADF";
      v.What = build == Build::kWriting ? Effect::kBuildRuntime : Effect::kRuntime;
      v.Label = "rewind data";
    } else if (c.Name == "lseek") {
      // The C library's own, reading the time zone.
      v.What = Effect::kBenign;
      v.Label = "lseek other";
    } else if (c.Name == "write") {
      v.Of = Kind::kWrite;
      v.What = Effect::kRuntime;
      if (who == Who::kIndexBuild) {
        v.What = Effect::kBuildRuntime;
        v.Label = "write index record";
      } else if (who == Who::kOutput) {
        v.Label = "write output file";
      } else if (fd == 1) {
        v.Label = "write standard output";
      } else if (fd == 2 || who == Who::kTerminal) {
        // Without a terminal the Console is standard error, whose failures are not the run's.
        v.What = fd == 2 ? Effect::kBenign : Effect::kRuntime;
        v.Label = "write console";
      } else {
        v.What = Effect::kUncertain;
        v.Label = "write other";
      }
    } else if (c.Name == "close") {
      v.Of = Kind::kClose;
      v.What = Effect::kRuntime;
      switch (who) {
        case Who::kData:
          v.Label = "close data";
          break;
        case Who::kIndexBuild:
          // After the rename, or after the file was discarded.
          v.Label = "close build file";
          build = Build::kNone;
          break;
        case Who::kIndexView:
          v.Label = "close index after selection";
          break;
        case Who::kOutput:
          v.Label = "close output file";
          break;
        case Who::kIndexRefresh:
          v.What = Effect::kBenign;
          v.Label = "close index after refresh";
          break;
        default:
          v.What = Effect::kBenign;
          v.Label = "close other";
      }
      handles.erase(fd);
    } else if (c.Name == "newfstatat" && c.HasFlag("AT_EMPTY_PATH")) {
      v.Of = Kind::kQuery;
      const int before = held != handles.end() ? held->second.Queries++ : 0;
      switch (who) {
        case Who::kIndexView:
          v.What = Effect::kRuntime;
          v.Label = "query index size";
          break;
        case Who::kIndexBuild:
          v.What = Effect::kBuildRuntime;
          v.Label = "query build file";
          break;
        case Who::kData:
          // First what the open gave, judged before it is used (a failure refuses it); then
          // whether it is a disk file, and its size (without them it is read as it comes),
          // then its stamp; in a build, what it is before the pass and again before the new
          // index goes in, which cannot be told then; last, its read access for a first index.
          if (build == Build::kNone && before == 0) {
            v.What = Effect::kDataMissing;
            v.Label = "judge the opened data";
          } else if (build == Build::kNone && before <= 2) {
            v.What = Effect::kBenign;
            v.Label = before == 1 ? "query disk file and size" : "query stamp";
          } else if (build == Build::kNone) {
            // As the entry's read begins and after it: what the collection is, to tell whether
            // it changed under the read.
            v.What = Effect::kReadUnsure;
            v.Label = "query the collection read";
          } else if (build == Build::kCommitted && dataQueriesCommitted++ > 0) {
            v.What = Effect::kBuildRuntime;
            v.Label = "query read access of the collection";
          } else {
            v.What = Effect::kNotInstalled;
            v.Label = "query what the collection is";
          }
          break;
        case Who::kIndexRefresh:
          // What the open gave, judged first: a refusal leaves the index to be built.
          v.What = Effect::kBenign;
          v.Label = before == 0   ? "judge the opened index"
                    : before == 1 ? "query stamp"
                                  : "query what the index is";
          break;
        case Who::kOutput:
          v.What = before == 0 ? Effect::kOutputRefused : Effect::kUncertain;
          v.Label = before == 0 ? "judge the opened output" : "query output";
          break;
        case Who::kDirectory:
          v.What = Effect::kUncertain;
          v.Label = "query a directory";
          break;
        case Who::kProgram:
          v.What = Effect::kNoProgram;
          v.Label = "query the running program";
          break;
        default:
          v.What = Effect::kBenign;
          v.Label = "query other";
      }
    } else if (c.Name == "newfstatat") {
      v.Of = Kind::kQuery;
      v.What = Effect::kUncertain;
      v.Label = "look at a name";
    } else if (c.Name == "flock") {
      v.Of = Kind::kQuery;
      v.What = Effect::kBuildRuntime;
      v.Label = "lock build file";
    } else if (c.Name == "ftruncate" || c.Name == "fchmod") {
      v.Of = Kind::kWrite;
      v.What = build == Build::kInPlace ? Effect::kRuntime : Effect::kBuildRuntime;
      v.Label = c.Name == "fchmod" ? "give the build file its access" : "empty the build file";
    } else if (c.Name == "fsync") {
      v.Of = Kind::kWrite;
      v.What = Effect::kBuildRuntime;
      v.Label = "commit index";
      if (!c.Failed) build = Build::kCommitted;
    } else if (c.Name == "renameat" || c.Name == "renameat2") {
      v.Of = Kind::kOpen;
      v.What = Effect::kBuildRuntime;
      v.Label = "put index in place";
      if (!c.Failed) build = Build::kInPlace;
    } else if (c.Name == "unlinkat") {
      // Only where a build file is discarded, which a failure or a changed collection asked for.
      v.Of = Kind::kOpen;
      v.What = Effect::kUncertain;
      v.Label = "remove build file";
    } else {
      v.What = Effect::kUncertain;
      v.Label = c.Name;
    }
    if (c.Injected) verdicts.push_back(v);
  }
  return verdicts;
}

// ---- Scenarios.

enum class Scene { kFirstRun, kCurrentIndex, kStaleIndex, kNamedOutput, kUpperCaseNames };

const char* SceneName(Scene s) {
  switch (s) {
    case Scene::kFirstRun:
      return "FirstRun";
    case Scene::kCurrentIndex:
      return "CurrentIndex";
    case Scene::kStaleIndex:
      return "StaleIndex";
    case Scene::kNamedOutput:
      return "NamedOutput";
    case Scene::kUpperCaseNames:
      return "UpperCaseNames";
  }
  return "?";
}

std::string InBin(const std::string& name) {
  return std::string(kProgramDir) + "/" + name;
}

// The planted index of a scene, if any.
std::optional<std::string> PlantedIndex(Scene s) {
  if (s == Scene::kCurrentIndex || s == Scene::kStaleIndex || s == Scene::kNamedOutput) {
    return Index();
  }
  return std::nullopt;
}

std::string DataName(Scene s) {
  return s == Scene::kUpperCaseNames ? "QORL.DAT" : "qorl.dat";
}

void Prepare(const Sandbox& box, Scene s) {
  // Lower-case names, as the program builds them, so that each open is one call; one scene
  // keeps the usual upper-case names and goes through the host's name matching.
  box.Write(InBin(DataName(s)), kData, e2e::kDataTime);
  if (s == Scene::kStaleIndex) {
    box.Write(InBin("qorl.idx"), Index(), e2e::kDataTime - 3600);
  } else if (PlantedIndex(s)) {
    box.Write(InBin("qorl.idx"), Index(), e2e::kNewerTime);
  }
}

std::vector<std::string> Arguments(Scene s) {
  if (s == Scene::kNamedOutput) return {kOutputName, "/S", kHeaderText};
  return {};
}

std::optional<std::string> IndexIn(const Sandbox& box) {
  for (const std::string& name : box.Names(kProgramDir)) {
    if (BaseName(name) == "qorl.idx") return box.Read(InBin(name));
  }
  return std::nullopt;
}

bool IsOneOf(const std::string& text, const std::vector<std::string>& choices) {
  return std::find(choices.begin(), choices.end(), text) != choices.end();
}

bool IsPrefixOfOneOf(const std::string& text, const std::vector<std::string>& choices) {
  return std::any_of(choices.begin(), choices.end(),
                     [&](const std::string& c) { return c.compare(0, text.size(), text) == 0; });
}

std::vector<std::string> Outputs(Scene s) {
  std::vector<std::string> outputs;
  for (const std::string& entry : Entries()) {
    outputs.push_back(s == Scene::kNamedOutput ? HeaderBlock() + entry : entry);
  }
  return outputs;
}

// The text split after each line end; a last line without one stands alone.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t from = 0; from < text.size();) {
    const size_t end = text.find("\r\n", from);
    const size_t next = end == std::string::npos ? text.size() : end + 2;
    lines.push_back(text.substr(from, next - from));
    from = next;
  }
  return lines;
}

// True when text is one of the choices with some of its lines left out: the Console of a run
// whose writes to standard error failed in part, each line being one write.
bool IsOneOfWithLinesLeftOut(const std::string& text, const std::vector<std::string>& choices) {
  const std::vector<std::string> lines = Lines(text);
  return std::any_of(choices.begin(), choices.end(), [&](const std::string& choice) {
    const std::vector<std::string> all = Lines(choice);
    size_t next = 0;
    for (const std::string& line : all) {
      if (next < lines.size() && lines[next] == line) ++next;
    }
    return next == lines.size();
  });
}

std::vector<std::string> SuccessConsoles() {
  const std::string& banner = e2e::Banner();
  return {banner, banner + kBuilding, banner + kRebuilding};
}

std::string Report(int failure) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", failure);
  return std::string("Runtime error ") + number + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n";
}

// What every run must keep, whatever failed: a crash or a hang fails inside Run already. When a
// write to the Console failed, its line is missing.
void ExpectInvariants(const Sandbox& box, Scene s, const RunResult& run, bool consoleWriteFailed,
                      bool indexMayStay = false) {
  EXPECT_BYTES(kData, box.Read(InBin(DataName(s))).value_or("<gone>"));
  const std::optional<std::string> index = IndexIn(box);
  if (index) {
    // A complete index, or the one that was there: never a partial one.
    EXPECT_TRUE(*index == Index())
        << "QORL.IDX is neither complete nor the planted one: " << ::testing::PrintToString(*index);
  }
  std::set<std::string> allowed = {"qorl", DataName(s), "qorl.idx"};
  for (const std::string& name : box.Names(kProgramDir)) {
    EXPECT_TRUE(allowed.count(name) == 1) << "unexpected file " << name;
  }
  for (const std::string& name : box.Names()) {
    EXPECT_TRUE(name == kProgramDir || name == kTraceName || name == kOutputName)
        << "unexpected file " << name;
  }
  if (run.Status == 0) {
    if (s == Scene::kNamedOutput) {
      EXPECT_EQ("", run.Out);
      EXPECT_TRUE(IsOneOf(box.Read(kOutputName).value_or("<none>"), Outputs(s)))
          << ::testing::PrintToString(box.Read(kOutputName).value_or("<none>"));
    } else {
      EXPECT_TRUE(IsOneOf(run.Out, Outputs(s))) << ::testing::PrintToString(run.Out);
    }
    EXPECT_TRUE(consoleWriteFailed ? IsOneOfWithLinesLeftOut(run.Console, SuccessConsoles())
                                   : IsOneOf(run.Console, SuccessConsoles()))
        << ::testing::PrintToString(run.Console);
    if (!indexMayStay) {
      EXPECT_TRUE(index && *index == Index()) << "no complete index after a successful run";
    }
  } else if (!run.Out.empty()) {
    EXPECT_MATCHES(Report(run.Status), run.Out);
  }
}

// A normal run after a failed build: it builds the index afresh (the old one is still older
// than QORL.DAT) and succeeds.
void ExpectRecovery(const Sandbox& box, Scene s) {
  const bool indexLeft = IndexIn(box).has_value();
  const RunResult again =
      box.Run(Invocation{.Args = Arguments(s), .Program = InBin(e2e::ProgramFileName())});
  EXPECT_EQ(0, again.Status);
  EXPECT_BYTES(e2e::Banner() + (indexLeft ? kRebuilding : kBuilding), again.Console);
  EXPECT_BYTES(Index(), IndexIn(box).value_or("<none>"));
}

void ExpectOutcome(const Sandbox& box, Scene s, const RunResult& run, const Verdict& decisive,
                   bool reportWriteFailed, bool consoleWriteFailed) {
  const std::string index = IndexIn(box).value_or("<none>");
  const std::string planted = PlantedIndex(s).value_or("<none>");
  switch (decisive.What) {
    case Effect::kLoader:
    case Effect::kUncertain:
    case Effect::kBenign:
      if (decisive.What == Effect::kBenign) {
        EXPECT_EQ(0, run.Status);
      }
      return;
    case Effect::kNotInstalled:
      EXPECT_EQ(0, run.Status);
      EXPECT_EQ(planted, index) << "a new index went in unchecked";
      return;
    case Effect::kDataMissing:
    case Effect::kNoProgram:
      EXPECT_EQ(3, run.Status);
      EXPECT_BYTES(e2e::Banner() + kMissingData, run.Console);
      EXPECT_BYTES("", run.Out);
      if (s == Scene::kNamedOutput) {
        EXPECT_BYTES("", box.Read(kOutputName).value_or("<none>"));
      }
      EXPECT_BYTES(planted, index);
      return;
    case Effect::kOutputRefused:
      EXPECT_EQ(1, run.Status);
      EXPECT_BYTES(e2e::Banner() + kBadOutput, run.Console);
      EXPECT_BYTES("", run.Out);
      EXPECT_BYTES(planted, index);
      return;
    case Effect::kRuntime:
    case Effect::kBuildRuntime:
    case Effect::kReadUnsure: {
      const int failure = decisive.What == Effect::kReadUnsure
                              ? kCollectionChanged
                              : FailureNumber(decisive.Errno, decisive.Of);
      EXPECT_EQ(failure, run.Status);
      EXPECT_NE(0, run.Status);
      if (reportWriteFailed) {
        EXPECT_BYTES("", run.Out);
      } else {
        EXPECT_MATCHES(Report(failure), run.Out);
      }
      EXPECT_TRUE(consoleWriteFailed ? IsOneOfWithLinesLeftOut(run.Console, SuccessConsoles())
                                     : IsPrefixOfOneOf(run.Console, SuccessConsoles()))
          << ::testing::PrintToString(run.Console);
      if (s == Scene::kNamedOutput) {
        EXPECT_TRUE(IsPrefixOfOneOf(box.Read(kOutputName).value_or(""), Outputs(s)));
      }
      if (decisive.What == Effect::kBuildRuntime) {
        EXPECT_EQ(planted, index) << "the index is not the one there was before the build";
        ExpectRecovery(box, s);
      }
      return;
    }
  }
}

// ---- The driver.

struct Case {
  Scene In;
  const char* Syscall;
  const char* Errno;
  bool Persistent;
  std::vector<std::string> MustMeet;  // the labels the loop must have failed at least once
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << SceneName(c.In) << "_" << c.Syscall << "_" << c.Errno
      << (c.Persistent ? "_persistent" : "_once");
}

std::string TraceText(const Sandbox& box) {
  return box.Read(kTraceName).value_or("");
}

class FaultInjection : public ::testing::TestWithParam<Case> {};

TEST_P(FaultInjection, EveryCallOfTheKindFailsInTurn) {
  REQUIRE_STRACE();
  const Case& c = GetParam();
  std::set<std::string> met;
  int n = 1;
  for (; n <= kMostInjections; ++n) {
    Sandbox box(kProgramDir);
    Prepare(box, c.In);
    std::string inject = std::string("inject=") + c.Syscall + ":error=" + c.Errno +
                         ":when=" + std::to_string(n) + (c.Persistent ? "+" : "");
    const RunResult run = box.Run(Invocation{
        .Args = Arguments(c.In),
        .Program = InBin(e2e::ProgramFileName()),
        .Prefix = {"strace", "-f", "-qq", "-s", "4096", "-o", box.Path(kTraceName), "-e", inject},
    });
    const std::vector<Call> calls = ParseTrace(TraceText(box));
    const std::vector<Verdict> verdicts = Classify(calls);
    if (verdicts.empty()) {
      // Nothing left to fail: this is a normal run and must succeed.
      EXPECT_EQ(0, run.Status) << "uninjected run";
      ExpectInvariants(box, c.In, run, false);
      break;
    }
    SCOPED_TRACE("when=" + std::to_string(n) + ": " + verdicts.front().Label + " (" +
                 verdicts.front().Errno + ")");
    met.insert(verdicts.front().Label);
    // The first failure that the program cannot pass over decides the run.
    // A collection that cannot be told unchanged is failure 100 at the end of the entry, and an
    // index left out a run that goes on, unless a failure after them ended the run first.
    const auto goesOn = [](const Verdict& v) {
      return v.What == Effect::kBenign || v.What == Effect::kReadUnsure ||
             v.What == Effect::kNotInstalled || v.What == Effect::kNoProgram;
    };
    const auto first = [&](Effect what) {
      return std::find_if(verdicts.begin(), verdicts.end(),
                          [what](const Verdict& v) { return v.What == what; });
    };
    Verdict decisive = verdicts.front();
    size_t at = 0;
    for (; at < verdicts.size() && goesOn(verdicts[at]); ++at) {
    }
    // Without the program's own path the run ends where it looks for QORL.DAT, after the
    // output is made: only what befalls the output comes before.
    const bool noProgramFirst = first(Effect::kNoProgram) < verdicts.begin() + long(at);
    if (at < verdicts.size() && (!noProgramFirst || verdicts[at].What == Effect::kOutputRefused ||
                                 verdicts[at].What == Effect::kUncertain)) {
      decisive = verdicts[at];
    } else if (first(Effect::kNoProgram) != verdicts.end()) {
      decisive = *first(Effect::kNoProgram);
    } else if (first(Effect::kReadUnsure) != verdicts.end()) {
      decisive = *first(Effect::kReadUnsure);
    } else if (first(Effect::kNotInstalled) != verdicts.end()) {
      decisive = *first(Effect::kNotInstalled);
    }
    const bool reportWriteFailed = std::any_of(
        verdicts.begin() + static_cast<long>(std::min(at + 1, verdicts.size())), verdicts.end(),
        [](const Verdict& v) { return v.Label == "write standard output"; });
    const bool consoleWriteFailed =
        std::any_of(verdicts.begin(), verdicts.end(),
                    [](const Verdict& v) { return v.Label == "write console"; });
    const bool indexMayStay = std::any_of(verdicts.begin(), verdicts.end(), [](const Verdict& v) {
      return v.What == Effect::kNotInstalled || v.What == Effect::kUncertain;
    });
    if (decisive.What != Effect::kLoader) {
      ExpectInvariants(box, c.In, run, consoleWriteFailed, indexMayStay);
    }
    ExpectOutcome(box, c.In, run, decisive, reportWriteFailed, consoleWriteFailed);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "trace:\n" << TraceText(box);
      break;
    }
  }
  EXPECT_LE(n, kMostInjections) << "injections did not come to an end";
  for (const std::string& label : c.MustMeet) {
    EXPECT_EQ(1u, met.count(label)) << "never failed: " << label;
  }
}

std::vector<Case> AllCases() {
  struct Kinds {
    const char* Syscall;
    std::vector<const char*> Errnos;
  };
  const std::vector<Kinds> kinds = {
      {"openat", {"EACCES", "EMFILE", "ENOENT"}},
      {"read", {"EIO", "EBADF"}},
      {"write", {"ENOSPC", "EIO", "ENXIO"}},
      {"close", {"EIO", "EBADF"}},
      {"newfstatat", {"EIO", "EACCES"}},
      {"flock", {"ENOLCK"}},
      {"fsync", {"EIO", "ENOSPC"}},
      {"renameat", {"EACCES", "EXDEV"}},
      {"renameat2", {"EACCES", "EXDEV"}},
      {"unlinkat", {"EACCES"}},
      {"lseek", {"EIO"}},
      {"fchmod", {"EPERM"}},
  };
  auto mustMeet = [](Scene s, const std::string& syscall) -> std::vector<std::string> {
    const bool builds =
        s == Scene::kFirstRun || s == Scene::kStaleIndex || s == Scene::kUpperCaseNames;
    const bool firstRun = s == Scene::kFirstRun || s == Scene::kUpperCaseNames;
    // A run that built draws from the records it built; only the others read QORL.IDX.
    std::vector<std::string> labels;
    const auto add = [&](bool when, const char* label) {
      if (when) labels.push_back(label);
    };
    if (syscall == "openat") {
      add(true, "open data");
      add(!firstRun, "open index for refresh");
      add(!builds, "open index for selection");
      add(builds, "create index");
      add(s == Scene::kNamedOutput, "create output");
    } else if (syscall == "read") {
      add(true, "read data for the entry");
      add(!builds, "read index");
      add(builds, "read data during build");
    } else if (syscall == "write") {
      add(true, "write console");
      add(s == Scene::kNamedOutput, "write output file");
      add(s != Scene::kNamedOutput, "write standard output");
      add(builds, "write index record");
    } else if (syscall == "close") {
      add(true, "close data");
      add(!builds, "close index after selection");
      add(!firstRun, "close index after refresh");
      add(builds, "close build file");
      add(s == Scene::kNamedOutput, "close output file");
    } else if (syscall == "newfstatat") {
      add(true, "query disk file and size");
      add(!builds, "query index size");
      add(!firstRun, "query stamp");
      add(builds, "query build file");
      add(builds, "query what the collection is");
      add(firstRun, "query read access of the collection");
    } else if (syscall == "flock") {
      add(builds, "lock build file");
    } else if (syscall == "fsync") {
      add(builds, "commit index");
    } else if (syscall == "renameat") {
      // A first index goes in only where no file has appeared at its name since (renameat2).
      add(builds && !firstRun, "put index in place");
    } else if (syscall == "renameat2") {
      add(firstRun, "put index in place");
    } else if (syscall == "lseek") {
      add(true, "rewind data");
    } else if (syscall == "fchmod") {
      add(builds, "give the build file its access");
    }
    return labels;
  };
  std::vector<Case> cases;
  for (Scene s : {Scene::kFirstRun, Scene::kCurrentIndex, Scene::kStaleIndex, Scene::kNamedOutput,
                  Scene::kUpperCaseNames}) {
    for (const Kinds& k : kinds) {
      for (const char* err : k.Errnos) {
        for (bool persistent : {false, true}) {
          cases.push_back(Case{s, k.Syscall, err, persistent, mustMeet(s, k.Syscall)});
        }
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultInjection, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

// ---- Outputs that refuse the entry, and standard handles the caller left closed.

// Runs the program through sh, so that a redirection of its own applies to the program alone.
Invocation Redirected(const std::string& redirection, std::vector<std::string> args = {}) {
  return Invocation{.Args = std::move(args),
                    .Program = InBin(e2e::ProgramFileName()),
                    .Prefix = {"sh", "-c", "exec \"$0\" \"$@\" " + redirection}};
}

TEST(FullDevice, NamedAsOutputEndsWithFailure101AndTheReport) {
  Sandbox box(kProgramDir);
  Prepare(box, Scene::kCurrentIndex);
  const RunResult run = box.Run(Invocation{.Args = {"/dev/full", "/S", kHeaderText},
                                           .Program = InBin(e2e::ProgramFileName())});
  EXPECT_EQ(101, run.Status);
  EXPECT_MATCHES(Report(101), run.Out);
  EXPECT_BYTES(e2e::Banner(), run.Console);
  EXPECT_BYTES(kData, box.Read(InBin("qorl.dat")).value_or(""));
}

TEST(FullDevice, AsStandardOutputEndsWithFailure101) {
  Sandbox box(kProgramDir);
  Prepare(box, Scene::kFirstRun);
  const RunResult run = box.Run(Redirected(">/dev/full"));
  EXPECT_EQ(101, run.Status);
  EXPECT_BYTES("", run.Out);  // the report went to the full device as well
  EXPECT_BYTES(e2e::Banner() + kBuilding, run.Console);
  EXPECT_BYTES(Index(), IndexIn(box).value_or("<none>"));
  EXPECT_BYTES(kData, box.Read(InBin("qorl.dat")).value_or(""));
}

// CON without a terminal is a handle of standard error's own. When the system gives none (the
// duplicate fails), CON is refused as any output that cannot be made: the message and status 1.
TEST(ConsoleAsOutput, WithoutAHandleOfItsOwnIsRefused) {
  REQUIRE_STRACE();
  const std::vector<std::string> args = {"CON", "/S", kHeaderText};
  // Which fcntl call is the duplicate, from a run that fails nothing.
  Sandbox traced(kProgramDir);
  Prepare(traced, Scene::kCurrentIndex);
  traced.Run(Invocation{
      .Args = args,
      .Program = InBin(e2e::ProgramFileName()),
      .Prefix = {"strace", "-f", "-qq", "-o", traced.Path(kTraceName), "-e", "trace=fcntl"},
  });
  int duplicate = 0;
  int n = 0;
  for (const Call& call : ParseTrace(TraceText(traced))) {
    if (call.Name != "fcntl") continue;
    ++n;
    if (call.Args.rfind("2, F_DUPFD_CLOEXEC", 0) == 0) {
      duplicate = n;
      break;
    }
  }
  ASSERT_GT(duplicate, 0) << "standard error was not duplicated for CON:\n" << TraceText(traced);

  Sandbox box(kProgramDir);
  Prepare(box, Scene::kCurrentIndex);
  const RunResult run = box.Run(Invocation{
      .Args = args,
      .Program = InBin(e2e::ProgramFileName()),
      .Prefix = {"strace", "-f", "-qq", "-o", box.Path(kTraceName), "-e",
                 "inject=fcntl:error=EMFILE:when=" + std::to_string(duplicate)},
  });
  const std::vector<Call> calls = ParseTrace(TraceText(box));
  ASSERT_TRUE(std::any_of(calls.begin(), calls.end(),
                          [](const Call& call) {
                            return call.Injected && call.Args.rfind("2, F_DUPFD_CLOEXEC", 0) == 0;
                          }))
      << "the call failed was not the duplicate:\n"
      << TraceText(box);
  EXPECT_EQ(1, run.Status);
  EXPECT_BYTES(e2e::Banner() + kBadOutput, run.Console);
  EXPECT_BYTES("", run.Out);
}

struct ClosedCase {
  const char* Name;
  const char* Redirection;  // for sh; empty: the harness closes standard output itself
  bool FirstRun;
  int Status;
  bool ConsoleSeen;
};

class ClosedHandles : public ::testing::TestWithParam<ClosedCase> {};

// The next file opened would get the closed handle; the entry must never land in the collection
// or the index, and a run whose output went nowhere must not end with status 0.
TEST_P(ClosedHandles, NeverWriteIntoTheFilesAndNeverEndWell) {
  if (e2e::WindowsProgram()) {
    GTEST_SKIP() << "POSIX descriptors closed before wine starts test wine, not the program";
  }
  const ClosedCase& c = GetParam();
  Sandbox box(kProgramDir);
  Prepare(box, c.FirstRun ? Scene::kFirstRun : Scene::kCurrentIndex);
  Invocation how = c.Redirection[0] == '\0'
                       ? Invocation{.Program = InBin(e2e::ProgramFileName()), .CloseStdout = true}
                       : Redirected(c.Redirection);
  const RunResult run = box.Run(how);
  EXPECT_EQ(c.Status, run.Status);
  EXPECT_BYTES(kData, box.Read(InBin("qorl.dat")).value_or("<gone>"));
  // A closed standard error stops nothing: the index is built in every case.
  EXPECT_BYTES(Index(), IndexIn(box).value_or("<none>"));
  if (c.ConsoleSeen) {
    EXPECT_BYTES(e2e::Banner() + (c.FirstRun ? kBuilding : ""), run.Console);
  }
  if (c.Status == 0) {
    EXPECT_TRUE(IsOneOf(run.Out, Outputs(Scene::kFirstRun))) << ::testing::PrintToString(run.Out);
  } else if (!run.Out.empty()) {
    EXPECT_MATCHES(Report(c.Status), run.Out);
  }
}

// A closed handle is held by a read-only null device, so a write to it fails as a bad handle (6).
INSTANTIATE_TEST_SUITE_P(
    Runs, ClosedHandles,
    ::testing::Values(ClosedCase{"StdoutClosedFirstRun", "", true, 6, true},
                      ClosedCase{"StdoutClosedCurrentIndex", "", false, 6, true},
                      ClosedCase{"StdoutClosedByShell", ">&-", true, 6, true},
                      ClosedCase{"StdinClosed", "<&-", true, 0, true},
                      // Then the index's second open would take handle 1.
                      ClosedCase{"StdinAndStdoutClosedFirstRun", "<&- >&-", true, 6, true},
                      ClosedCase{"StdinAndStdoutClosedCurrentIndex", "<&- >&-", false, 6, true},
                      // The Console is standard error then; its failures are not the run's.
                      ClosedCase{"StderrClosed", "2>&-", true, 0, false},
                      ClosedCase{"AllClosed", "<&- >&- 2>&-", true, 6, false}),
    [](const ::testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.Name); });

// When /proc/self/exe cannot be read, the program follows the path it was started with: by its
// path, it finds its own collection; by a bare name (as a shell gives a program it found on
// PATH) it has no way to its directory and ends with status 3 and the message, having opened no
// collection anywhere (neither the root directory's nor the current one's).
TEST(ProgramPath, UnreadableIsFollowedFromTheStartingPathOrLooksNowhere) {
  REQUIRE_STRACE();
  if (std::getenv("ASAN_OPTIONS") != nullptr) {
    GTEST_SKIP() << "the sanitizer runtime reads /proc/self/exe before the program does";
  }
  for (const char* when : {"1", "1+"}) {
    for (const bool bare : {false, true}) {
      SCOPED_TRACE(std::string(when) + (bare ? ", a bare name" : ", a path"));
      Sandbox box(kProgramDir);
      Prepare(box, Scene::kCurrentIndex);
      box.Write("qorl.dat", "decoy\r\n\r\nwrong entry\r\n");  // in the current directory
      Invocation how{
          .Cwd = bare ? kProgramDir : "",
          .Prefix = {"strace", "-f", "-qq", "-o", box.Path(kTraceName), "-e",
                     std::string("inject=readlink:error=EACCES:when=") + when},
      };
      if (bare) {
        how.Env = {"PATH=.:/usr/bin:/bin"};
        how.StartedAs = e2e::ProgramFileName();
      } else {
        how.Program = InBin(e2e::ProgramFileName());
      }
      const RunResult run = box.Run(how);
      const std::vector<Call> calls = ParseTrace(TraceText(box));
      const long dataOpens = std::count_if(calls.begin(), calls.end(), [](const Call& c) {
        const std::string path = c.QuotedPath();
        return c.Name == "openat" && path.size() >= 8 &&
               (path.substr(path.size() - 8) == "qorl.dat" ||
                path.substr(path.size() - 8) == "QORL.DAT");
      });
      if (bare) {
        EXPECT_EQ(3, run.Status);
        EXPECT_BYTES(e2e::Banner() + kMissingData, run.Console);
        EXPECT_BYTES("", run.Out);
        EXPECT_EQ(0, dataOpens) << "a collection was looked for";
      } else {
        EXPECT_EQ(0, run.Status);
        EXPECT_BYTES(e2e::Banner(), run.Console);
        EXPECT_TRUE(IsOneOf(run.Out, Outputs(Scene::kCurrentIndex)))
            << ::testing::PrintToString(run.Out);
        EXPECT_GT(dataOpens, 0);
      }
    }
  }
}

// The path is read once, at start-up, and every path of the run is built from it: a read that
// would fail later cannot send the index elsewhere (a second read that failed once made the
// index path "\qorl.idx", and a run as root wrote /qorl.idx).
TEST(ProgramPath, IsReadOnceSoNoLaterFailureMovesTheIndex) {
  REQUIRE_STRACE();
  if (std::getenv("ASAN_OPTIONS") != nullptr) {
    GTEST_SKIP() << "the sanitizer runtime reads /proc/self/exe before the program does";
  }
  if (access("/qorl.idx", F_OK) == 0 || access("/QORL.IDX", F_OK) == 0) {
    GTEST_SKIP() << "this machine has an index in its root directory";
  }
  Sandbox box(kProgramDir);
  // A stale index: the data, the index to refresh, the new index and the byte view are opened.
  Prepare(box, Scene::kStaleIndex);
  const RunResult run = box.Run(Invocation{
      .Program = InBin(e2e::ProgramFileName()),
      .Prefix = {"strace", "-f", "-qq", "-o", box.Path(kTraceName), "-e",
                 "inject=readlink:error=EACCES:when=2+"},
  });
  const bool strayIndex = access("/qorl.idx", F_OK) == 0;
  if (strayIndex) unlink("/qorl.idx");
  EXPECT_FALSE(strayIndex) << "the index was written to the root directory";
  EXPECT_EQ(0, run.Status);
  EXPECT_BYTES(e2e::Banner() + kRebuilding, run.Console);
  EXPECT_TRUE(IsOneOf(run.Out, Outputs(Scene::kStaleIndex))) << ::testing::PrintToString(run.Out);
  ExpectInvariants(box, Scene::kStaleIndex, run, false);
  const std::vector<Call> calls = ParseTrace(TraceText(box));
  const long reads = std::count_if(calls.begin(), calls.end(), [](const Call& c) {
    return c.Name == "readlink" && c.QuotedPath() == "/proc/self/exe";
  });
  EXPECT_EQ(1, reads) << "the program path was read more than once";
}

}  // namespace

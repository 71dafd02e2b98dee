// Fault injection: strace fails one kind of system call at its N-th use (once, or from then on),
// for N = 1, 2, ... until a run makes no injection. Each failed call is told by what it acted on
// (QORL.DAT, the index, the build file, the output...) and whether a build was under way; that
// gives the outcomes the run may have, as a list: it succeeds, it refuses the output, it finds no
// collection, or it fails with the documented failure number and its report. Whatever failed,
// the collection is unchanged, no build file is left, the index is the old one or a whole new
// one (and the old one, untouched, unless a new one was put in place), and a failed write never
// ends with status 0. Over the sweep, each outcome a file's failure can lead to must be met.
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

std::string TraceText(const Sandbox& box) {
  return box.Read(kTraceName).value_or("");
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

// ---- What a failed call may lead to.

// What a call acted on, told from the name its descriptor was opened with.
enum class Subject {
  kLoader,     // the dynamic loader's, before the program's first call: no promise of ours
  kOther,      // a file of the C library's, or one the program opens to no end of the run's
  kDirectory,  // a directory on the way to a file, and the looks at names there
  kProgram,    // the running program, opened to know what it is
  kData,
  kIndex,
  kBuild,  // the file the new index is written into, and the directory held beside it
  kOutput,
  kStandardOutput,
  kStandardError,  // the Console without a terminal: its failures are not the run's
  kTerminal,
};

const char* SubjectName(Subject s) {
  switch (s) {
    case Subject::kLoader:
      return "loader";
    case Subject::kOther:
      return "other";
    case Subject::kDirectory:
      return "directory";
    case Subject::kProgram:
      return "program";
    case Subject::kData:
      return "data";
    case Subject::kIndex:
      return "index";
    case Subject::kBuild:
      return "build file";
    case Subject::kOutput:
      return "output";
    case Subject::kStandardOutput:
      return "standard output";
    case Subject::kStandardError:
      return "standard error";
    case Subject::kTerminal:
      return "terminal";
  }
  return "?";
}

// One injected call: what it acted on, whether a build was under way, and its failure number.
struct Failed {
  Subject On = Subject::kOther;
  std::string Syscall;
  bool DuringBuild = false;
  bool Retried = false;  // an open the host tries again on the same name, which decides instead
  int Documented = 0;    // the failure number the host documents for the call and its errno
};

// What the run came to.
enum class End { kSucceeds, kRefusesOutput, kFindsNoCollection, kFails };

const char* EndName(End e) {
  switch (e) {
    case End::kSucceeds:
      return "succeeds";
    case End::kRefusesOutput:
      return "refuses the output";
    case End::kFindsNoCollection:
      return "finds no collection";
    case End::kFails:
      return "fails";
  }
  return "?";
}

// One outcome a failed call may lead to. A failure has a status of its own; an outcome that
// keeps the old index promises that no new one went in.
struct Outcome {
  End Ends = End::kSucceeds;
  int Status = 0;
  bool KeepsOldIndex = false;
};

// A call that fails without deciding anything: the run goes on as it would have.
const std::vector<Outcome> kGoesOn = {};

Kind KindOf(const std::string& syscall) {
  if (syscall == "read") return Kind::kRead;
  if (syscall == "write" || syscall == "fsync" || syscall == "fchmod" || syscall == "ftruncate") {
    return Kind::kWrite;
  }
  if (syscall == "close") return Kind::kClose;
  if (syscall == "newfstatat" || syscall == "flock") return Kind::kQuery;
  return Kind::kOpen;
}

// The outcomes a failed call may lead to, by what it acted on; nullopt: any outcome at all,
// held only to what every run keeps.
std::optional<std::vector<Outcome>> MayLeadTo(const Failed& f) {
  const std::string& call = f.Syscall;
  const Outcome fails{End::kFails, f.Documented, f.DuringBuild};
  const Outcome noCollection{End::kFindsNoCollection, 3, true};
  if (f.Retried) return kGoesOn;
  switch (f.On) {
    case Subject::kLoader:
      return std::nullopt;
    case Subject::kDirectory:
      if (call == "close") return kGoesOn;
      return std::nullopt;
    case Subject::kOther:
      if (call == "read" || call == "write") return std::nullopt;
      return kGoesOn;
    case Subject::kProgram:
      // Without it the run ends where it looks for QORL.DAT: no collection.
      if (call == "close") return kGoesOn;
      return std::vector<Outcome>{noCollection};
    case Subject::kData:
      if (call == "openat") return std::vector<Outcome>{noCollection};
      if (call == "lseek") {
        // The rewind: the host gives 6 for any failure of it.
        return std::vector<Outcome>{{End::kFails, 6, f.DuringBuild}};
      }
      if (call == "newfstatat" && f.DuringBuild) {
        // What QORL.DAT is, before the pass and before the new index goes in: a new index goes
        // in only where it can be told; its read access, for a first index.
        return std::vector<Outcome>{{End::kSucceeds, 0, true}, fails};
      }
      if (call == "newfstatat") {
        // What the open gave, judged before it is used; whether it is a disk file, its size and
        // stamp, without which it is read as it comes; what it is as the entry's read begins
        // and after it, without which it cannot be told unchanged (failure 100).
        return std::vector<Outcome>{noCollection, {End::kSucceeds}, {End::kFails, 100}};
      }
      return std::vector<Outcome>{fails};
    case Subject::kIndex:
      // The look at the index's stamp is tested in place, and builds anew where it fails; the
      // selection's own use of it ends the run, and only the selection reads it.
      if (call == "read") return std::vector<Outcome>{fails};
      return std::vector<Outcome>{{End::kSucceeds}, fails};
    case Subject::kBuild:
      // Removing it, which only a failure or a changed collection asks for.
      if (call == "unlinkat") return std::nullopt;
      return std::vector<Outcome>{fails};
    case Subject::kOutput:
      if (call == "openat") return std::vector<Outcome>{{End::kRefusesOutput, 1, true}};
      // What the open gave is judged first (a failure refuses it); later looks decide nothing
      // of ours.
      if (call == "newfstatat") return std::nullopt;
      return std::vector<Outcome>{fails};
    case Subject::kStandardOutput:
      // A look at what the handle is decides nothing: it is written as it comes.
      if (call != "write") return kGoesOn;
      return std::vector<Outcome>{fails};
    case Subject::kStandardError:
      return kGoesOn;
    case Subject::kTerminal:
      if (call == "openat" || call == "close") return kGoesOn;
      return std::vector<Outcome>{fails};
  }
  return std::nullopt;
}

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

// What the run's calls acted on, followed through its descriptors; the injected ones, in order,
// and whether a new index was put in place.
struct Traced {
  std::vector<Failed> Injected;
  bool BuildStarted = false;
  bool IndexPutInPlace = false;
};

Traced Follow(const std::vector<Call>& calls) {
  Traced traced;
  std::map<int, Subject> handles;
  bool started = false;
  bool building = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    // The program's first call: the look at its standard handles.
    if (c.Name == "poll" || (c.Name == "fcntl" && c.HasFlag("F_GETFD"))) started = true;
    const int fd = c.FirstArgument();
    Subject on = Subject::kOther;
    if (const auto held = handles.find(fd); held != handles.end()) {
      on = held->second;
    } else if (fd == 1) {
      on = Subject::kStandardOutput;
    } else if (fd == 2) {
      on = Subject::kStandardError;
    }
    if (!started) {
      on = Subject::kLoader;
    } else if (c.Name == "openat") {
      const std::string base = BaseName(c.QuotedPath());
      if (c.HasFlag("O_DIRECTORY") || c.HasFlag("O_PATH")) {
        on = Subject::kDirectory;
      } else if (base == "qorl.dat") {
        on = Subject::kData;
      } else if (base == "qorl.idx.new") {
        on = Subject::kBuild;
      } else if (base == "qorl.idx") {
        on = Subject::kIndex;
      } else if (base == kOutputName) {
        on = Subject::kOutput;
      } else if (c.QuotedPath() == "/proc/self/exe") {
        on = Subject::kProgram;
      } else if (c.QuotedPath() == "/dev/tty") {
        on = Subject::kTerminal;
      } else {
        on = Subject::kOther;
      }
      if (!c.Failed) {
        handles[static_cast<int>(c.Value)] = on;
        if (on == Subject::kBuild) building = traced.BuildStarted = true;
      }
    } else if (c.Name == "fcntl" && c.HasFlag("F_DUPFD")) {
      // The build file's directory, held beside it.
      on = building ? Subject::kBuild : Subject::kDirectory;
      if (!c.Failed) handles[static_cast<int>(c.Value)] = Subject::kDirectory;
    } else if (c.Name == "newfstatat" && !c.HasFlag("AT_EMPTY_PATH")) {
      on = Subject::kDirectory;  // a look at a name
    } else if (c.Name == "unlinkat") {
      on = BaseName(c.QuotedPath()) == "qorl.idx.new" ? Subject::kBuild : Subject::kDirectory;
    } else if (c.Name == "renameat" || c.Name == "renameat2") {
      on = Subject::kBuild;
    }
    if (c.Injected) {
      traced.Injected.push_back(Failed{
          .On = on,
          .Syscall = c.Name,
          .DuringBuild = building,
          .Retried = c.Name == "openat" && c.Failed && Retried(calls, i),
          .Documented = FailureNumber(c.Errno, KindOf(c.Name)),
      });
    }
    if ((c.Name == "renameat" || c.Name == "renameat2") && !c.Failed && building) {
      traced.IndexPutInPlace = true;
      building = false;
    } else if (c.Name == "close") {
      if (handles.count(fd) == 1 && handles[fd] == Subject::kBuild) building = false;
      handles.erase(fd);
    }
  }
  return traced;
}

// The index a run leaves: its bytes and its stamp, or none.
struct IndexState {
  std::optional<std::string> Bytes;
  time_t Stamp = 0;
  bool operator==(const IndexState&) const = default;
};

IndexState IndexStateIn(const Sandbox& box) {
  IndexState state;
  for (const std::string& name : box.Names(kProgramDir)) {
    if (BaseName(name) != "qorl.idx") continue;
    state.Bytes = box.Read(InBin(name));
    struct stat info;
    if (stat(box.Path(InBin(name)).c_str(), &info) == 0) state.Stamp = info.st_mtime;
  }
  return state;
}

// What the run came to, by its status.
End EndOf(const RunResult& run) {
  switch (run.Status) {
    case 0:
      return End::kSucceeds;
    case 1:
      return End::kRefusesOutput;
    case 3:
      return End::kFindsNoCollection;
    default:
      return End::kFails;
  }
}

// The run as it came out, against one outcome.
bool Meets(const Outcome& o, const RunResult& run, bool oldIndexKept) {
  switch (o.Ends) {
    case End::kSucceeds:
      return run.Status == 0 && (!o.KeepsOldIndex || oldIndexKept);
    case End::kRefusesOutput:
    case End::kFindsNoCollection:
    case End::kFails:
      return run.Status == o.Status && (!o.KeepsOldIndex || oldIndexKept);
  }
  return false;
}

// What every outcome of its kind shows: the message, the report, what reached the output.
void ExpectShown(const Sandbox& box, Scene s, const RunResult& run, End ends,
                 bool reportWriteFailed, bool consoleWriteFailed) {
  switch (ends) {
    case End::kSucceeds:
      return;  // the invariants hold a successful run to its entry and its Console
    case End::kFindsNoCollection:
      EXPECT_BYTES(e2e::Banner() + kMissingData, run.Console);
      EXPECT_BYTES("", run.Out);
      if (s == Scene::kNamedOutput) {
        EXPECT_BYTES("", box.Read(kOutputName).value_or("<none>"));
      }
      return;
    case End::kRefusesOutput:
      EXPECT_BYTES(e2e::Banner() + kBadOutput, run.Console);
      EXPECT_BYTES("", run.Out);
      return;
    case End::kFails:
      EXPECT_NE(0, run.Status);
      if (reportWriteFailed) {
        EXPECT_BYTES("", run.Out);
      } else {
        EXPECT_MATCHES(Report(run.Status), run.Out);
      }
      EXPECT_TRUE(consoleWriteFailed ? IsOneOfWithLinesLeftOut(run.Console, SuccessConsoles())
                                     : IsPrefixOfOneOf(run.Console, SuccessConsoles()))
          << ::testing::PrintToString(run.Console);
      if (s == Scene::kNamedOutput) {
        EXPECT_TRUE(IsPrefixOfOneOf(box.Read(kOutputName).value_or(""), Outputs(s)));
      }
      return;
  }
}

// ---- The driver.

struct Case {
  Scene In;
  const char* Syscall;
  const char* Errno;
  bool Persistent;
  // What the sweep must have met at least once: "<subject> <outcome>" for a call failed once,
  // "<subject>" for one failed from then on.
  std::vector<std::string> MustMeet;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << SceneName(c.In) << "_" << c.Syscall << "_" << c.Errno
      << (c.Persistent ? "_persistent" : "_once");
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
    const IndexState planted = IndexStateIn(box);
    std::string inject = std::string("inject=") + c.Syscall + ":error=" + c.Errno +
                         ":when=" + std::to_string(n) + (c.Persistent ? "+" : "");
    const RunResult run = box.Run(Invocation{
        .Args = Arguments(c.In),
        .Program = InBin(e2e::ProgramFileName()),
        .Prefix = {"strace", "-f", "-qq", "-s", "4096", "-o", box.Path(kTraceName), "-e", inject},
    });
    const Traced traced = Follow(ParseTrace(TraceText(box)));
    const IndexState left = IndexStateIn(box);
    if (traced.Injected.empty()) {
      // Nothing left to fail: this is a normal run and must succeed.
      EXPECT_EQ(0, run.Status) << "uninjected run";
      ExpectInvariants(box, c.In, run, false);
      break;
    }
    const Failed& first = traced.Injected.front();
    SCOPED_TRACE("when=" + std::to_string(n) + ": " + first.Syscall + " on " +
                 SubjectName(first.On) + (first.DuringBuild ? " during the build" : ""));

    // The outcomes the run may have: those of each failed call, or of the run with nothing
    // failed where none decides anything.
    bool anything = false;
    std::vector<Outcome> outcomes;
    bool reportWriteFailed = false;
    bool consoleWriteFailed = false;
    bool keepsOldIndex = false;
    for (size_t i = 0; i < traced.Injected.size(); ++i) {
      const Failed& f = traced.Injected[i];
      const auto may = MayLeadTo(f);
      if (!may) anything = true;
      if (may) outcomes.insert(outcomes.end(), may->begin(), may->end());
      // A failure whose every outcome keeps the old index keeps it whatever failed after it.
      if (may && !may->empty() &&
          std::all_of(may->begin(), may->end(), [](const Outcome& o) { return o.KeepsOldIndex; })) {
        keepsOldIndex = true;
      }
      if (f.On == Subject::kStandardError && f.Syscall == "write") consoleWriteFailed = true;
      if (i > 0 && f.On == Subject::kStandardOutput && f.Syscall == "write") {
        reportWriteFailed = true;
      }
    }
    if (outcomes.empty()) outcomes.push_back(Outcome{End::kSucceeds});

    // What every run keeps; a crash or a hang fails inside Run already. A run whose first
    // failed call was the loader's (or a sanitizer runtime's, before the program's first call)
    // is held to no promise of ours but the index's below: whatever that runtime then does
    // (a warning on standard error, say) is not the program's.
    const bool loaderFirst = first.On == Subject::kLoader;
    if (!loaderFirst) ExpectInvariants(box, c.In, run, consoleWriteFailed, true);
    // The index changes only by a new one put in place whole.
    const bool oldIndexKept = left == planted;
    if (keepsOldIndex) {
      EXPECT_TRUE(oldIndexKept) << "a new index went in after a failure that keeps the old one";
    }
    if (!traced.IndexPutInPlace) {
      EXPECT_TRUE(oldIndexKept) << "the index changed, yet no new one was put in place";
    } else {
      EXPECT_BYTES(Index(), left.Bytes.value_or("<none>"));
    }

    const auto meets = std::find_if(outcomes.begin(), outcomes.end(),
                                    [&](const Outcome& o) { return Meets(o, run, oldIndexKept); });
    if (!anything) {
      std::string listed;
      for (const Outcome& o : outcomes) {
        listed += std::string(" ") + EndName(o.Ends) + "(" + std::to_string(o.Status) +
                  (o.KeepsOldIndex ? ", old index" : "") + ")";
      }
      EXPECT_TRUE(meets != outcomes.end())
          << "status " << run.Status << (oldIndexKept ? ", old index" : ", new index")
          << ", none of:" << listed;
    }
    if (meets != outcomes.end() && !loaderFirst) {
      ExpectShown(box, c.In, run, meets->Ends, reportWriteFailed, consoleWriteFailed);
      if (meets->Ends == End::kSucceeds && !meets->KeepsOldIndex && !anything) {
        EXPECT_BYTES(Index(), left.Bytes.value_or("<none>")) << "no complete index";
      }
    }
    const std::string failedOn =
        std::string(SubjectName(first.On)) + (first.DuringBuild ? " in a build" : "");
    met.insert(failedOn);
    if (!c.Persistent) met.insert(failedOn + " " + EndName(EndOf(run)));
    // A build that failed leaves what a normal run builds afresh.
    if (traced.BuildStarted && run.Status != 0 && oldIndexKept) ExpectRecovery(box, c.In);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "trace:\n" << TraceText(box);
      break;
    }
  }
  EXPECT_LE(n, kMostInjections) << "injections did not come to an end";
  for (const std::string& label : c.MustMeet) {
    EXPECT_EQ(1u, met.count(label)) << "never met: " << label;
  }
  if (::testing::Test::HasFailure()) {
    std::string all;
    for (const std::string& label : met) all += "\n  " + label;
    ADD_FAILURE() << "met:" << all;
  }
}

// What a sweep must meet: each file the kind of call acts on in the scene, failed, and for a
// call failed once, each outcome its failure can lead to there.
std::vector<std::string> MustMeet(Scene s, const std::string& syscall, bool persistent) {
  const bool builds =
      s == Scene::kFirstRun || s == Scene::kStaleIndex || s == Scene::kUpperCaseNames;
  const bool firstRun = s == Scene::kFirstRun || s == Scene::kUpperCaseNames;
  const bool named = s == Scene::kNamedOutput;
  std::vector<std::string> labels;
  // The file failed on, and what the run came to when that was the only failure.
  const auto add = [&](bool when, const char* on, std::vector<const char*> ends) {
    if (!when) return;
    labels.push_back(on);
    if (persistent) return;
    for (const char* end : ends) labels.push_back(std::string(on) + " " + end);
  };
  const char* const fails = EndName(End::kFails);
  const char* const succeeds = EndName(End::kSucceeds);
  const char* const noCollection = EndName(End::kFindsNoCollection);
  const char* const refused = EndName(End::kRefusesOutput);
  if (syscall == "openat") {
    add(true, "data", {noCollection});
    add(true, "program", {noCollection});
    // A run that built draws from the records it built; only the others open QORL.IDX twice.
    add(!firstRun, "index", {succeeds});
    add(builds, "build file", {fails});
    add(named, "output", {refused});
  } else if (syscall == "read") {
    add(true, "data", {fails});
    add(!builds, "index", {fails});
    add(builds, "data in a build", {fails});
  } else if (syscall == "write") {
    add(true, "standard error", {succeeds});
    add(named, "output", {fails});
    add(!named, "standard output", {fails});
    add(builds, "build file in a build", {fails});
  } else if (syscall == "close") {
    add(true, "data", {fails});
    add(!firstRun, "index",
        builds ? std::vector<const char*>{succeeds} : std::vector<const char*>{succeeds, fails});
    add(builds, "build file", {fails});
    add(named, "output", {fails});
  } else if (syscall == "newfstatat") {
    // QORL.DAT judged, looked at, and checked unchanged after the entry's read (failure 100).
    add(true, "data", {noCollection, succeeds, fails});
    add(true, "program", {noCollection});
    add(!firstRun, "index",
        builds ? std::vector<const char*>{succeeds} : std::vector<const char*>{succeeds, fails});
    add(builds, "build file in a build", {fails});
    // What QORL.DAT is before the new index goes in, and its read access for a first index.
    add(builds, "data in a build",
        firstRun ? std::vector<const char*>{succeeds, fails} : std::vector<const char*>{succeeds});
    // The output is made by the open, so what it gave needs no judging.
    add(named, "output", {});
  } else if (syscall == "lseek") {
    add(true, "data", {fails});
    add(builds, "data in a build", {fails});
  } else if (syscall == "flock" || syscall == "fsync" || syscall == "fchmod") {
    add(builds, "build file in a build", {fails});
  } else if (syscall == "renameat") {
    // A first index goes in only where no file has appeared at its name since (renameat2).
    add(builds && !firstRun, "build file in a build", {fails});
  } else if (syscall == "renameat2") {
    add(firstRun, "build file in a build", {fails});
  }
  return labels;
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
  std::vector<Case> cases;
  for (Scene s : {Scene::kFirstRun, Scene::kCurrentIndex, Scene::kStaleIndex, Scene::kNamedOutput,
                  Scene::kUpperCaseNames}) {
    for (const Kinds& k : kinds) {
      for (const char* err : k.Errnos) {
        for (bool persistent : {false, true}) {
          cases.push_back(Case{s, k.Syscall, err, persistent, MustMeet(s, k.Syscall, persistent)});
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

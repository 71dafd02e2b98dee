// Hostile input on the real program: collections with every kind of odd byte and size, indexes of
// every broken shape, command lines that are too long or carry any byte. Each run must end with
// its documented outcome (the harness kills a run that hangs and fails the test), and the whole
// sandbox is compared before and after: nothing but the index it builds and the output file it
// is told to write may change.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "messages.h"
#include "named_case.h"

namespace e2e {
namespace {

using testsupport::PrintTo;

namespace fs = std::filesystem;

using messages::kBadOutput;
using messages::kBuilding;
using messages::kSyntax;
constexpr char kReport201[] = "Runtime error 201 at [0-9A-F]{4}:[0-9A-F]{4}\\.\\r\\n";
const std::string kMarker = "\x1a";

// ---------------------------------------------------------------------------------------------
// The sandbox before and after a run.

struct FileState {
  std::string Bytes;
  time_t Mtime;
  bool operator==(const FileState&) const = default;
};

using Tree = std::map<std::string, FileState>;

Tree Snapshot(const Sandbox& sandbox) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(sandbox.Root())) {
    const std::string name = fs::relative(entry.path(), sandbox.Root()).string();
    struct stat info;
    lstat(entry.path().c_str(), &info);
    tree[name] =
        FileState{entry.is_regular_file() ? sandbox.Read(name).value_or("") : "", info.st_mtime};
  }
  return tree;
}

// The names added, removed or changed in bytes or time, in name order.
std::vector<std::string> Changes(const Tree& before, const Tree& after) {
  std::set<std::string> names;
  for (const auto& [name, state] : before) {
    auto found = after.find(name);
    if (found == after.end() || !(found->second == state)) names.insert(name);
  }
  for (const auto& [name, state] : after) {
    if (before.count(name) == 0) names.insert(name);
  }
  return std::vector<std::string>(names.begin(), names.end());
}

// The index beside the program, whatever the case of its name.
std::string IndexName(const Sandbox& sandbox) {
  for (const std::string& name : sandbox.Names(sandbox.ProgramDir())) {
    if (name == "qorl.idx" || name == "QORL.IDX") return sandbox.BesideProgram(name);
  }
  return "(no index)";
}

std::string Bytes(int from, int to) {
  std::string s;
  for (int b = from; b <= to; ++b) s += static_cast<char>(b);
  return s;
}

std::string Without(std::string s, char dropped) {
  std::erase(s, dropped);
  return s;
}

std::string Reversed(std::string s) {
  return std::string(s.rbegin(), s.rend());
}

std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

std::string Shown(const std::string& out) {
  std::string s;
  for (const char c : out.substr(0, 120)) {
    s += (c >= 32 && c < 127) ? std::string(1, c) : "<" + std::to_string(uint8_t(c)) + ">";
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Collections: the first run builds the index and writes one of the entries; the second finds
// the index current and changes nothing at all.

struct CollectionCase {
  std::string Name;
  std::string Data;
  std::string Index;
  std::set<std::string> Outputs;  // every output the choice may give
};

class BadCollection : public ::testing::TestWithParam<CollectionCase> {};

TEST_P(BadCollection, BuildsTheDocumentedIndexAndWritesAnEntryTouchingNothingElse) {
  const CollectionCase& c = GetParam();
  Sandbox sandbox;
  sandbox.WriteData(c.Data);

  const Tree beforeBuild = Snapshot(sandbox);
  const RunResult build = sandbox.Run();
  EXPECT_EQ(build.Status, 0);
  EXPECT_BYTES(Banner() + kBuilding, build.Console);
  EXPECT_BYTES(c.Index, sandbox.IndexBytes().value_or("(no index)"));
  EXPECT_EQ(c.Outputs.count(build.Out), 1u) << "unexpected output: " << Shown(build.Out);
  EXPECT_EQ(Changes(beforeBuild, Snapshot(sandbox)), std::vector<std::string>{IndexName(sandbox)});

  const Tree beforeRun = Snapshot(sandbox);
  const RunResult again = sandbox.Run();
  EXPECT_EQ(again.Status, 0);
  EXPECT_BYTES(Banner(), again.Console);
  EXPECT_EQ(c.Outputs.count(again.Out), 1u) << "unexpected output: " << Shown(again.Out);
  EXPECT_EQ(Changes(beforeRun, Snapshot(sandbox)), std::vector<std::string>{});
}

std::string CrLfLines(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "\r\n";
  return s;
}

// A line of 10,000 letters after an empty line: 39 lines of 255 and one of 55, then an empty
// line and a last entry.
CollectionCase LongLine() {
  const std::string line = Letters(10000);
  std::string entry;
  for (size_t at = 0; at < line.size(); at += 255) entry += "  " + line.substr(at, 255) + "\r\n";
  return {"a line of 10,000 characters",
          "\r\n" + line + "\r\n\r\nlast\r\n",
          Records({1, 42}),
          {entry + Indented({""}), Indented({"last"})}};
}

// 40,000 lines, every tenth empty: the index lists the empty lines up to line 32,767 only, and
// the entry after line 32,760 is read on past that line.
CollectionCase FortyThousandLines() {
  std::string data;
  std::string index;
  std::set<std::string> outputs;
  for (int line = 1; line <= 40000; ++line) {
    data += line % 10 == 0 ? "\r\n" : "line " + std::to_string(line) + "\r\n";
    if (line % 10 == 0 && line <= 32767) {
      index += Records({line});
      std::string entry;
      for (int next = line + 1; next < line + 10; ++next) {
        entry += "  line " + std::to_string(next) + "\r\n";
      }
      outputs.insert(entry + Indented({""}));
    }
  }
  return {"40,000 lines", data, index, outputs};
}

// 20,000 empty lines: an index of 40,000 bytes, more than 32,768, read whole; each entry is the
// next empty line, and the last one's is the end marker.
CollectionCase EmptyLines() {
  std::string index;
  for (int line = 1; line <= 20000; ++line) index += Records({line});
  return {"20,000 empty lines", CrLfLines(20000), index, {Indented({""}), Indented({kMarker})}};
}

std::vector<CollectionCase> Collections() {
  const std::string nul(1, '\0');
  const std::string all = Bytes(0, 255);
  std::vector<CollectionCase> cases = {
      {"NUL bytes are text",
       nul + "\r\n\r\n" + nul + "a" + nul + "\r\n\r\n" + nul,
       Records({2, 4}),
       {Indented({nul + "a" + nul, ""}), Indented({nul})}},
      // LF ends line 2 after bytes 0 to 9, byte 26 ends line 3 (CR dropped), CR LF ends line 4.
      {"every byte value in order",
       "\r\n" + all + "\r\n",
       Records({1}),
       {Indented({Bytes(0, 9), Without(Bytes(11, 25), '\r'), Bytes(27, 255)})}},
      {"every byte value backwards",
       "\r\n" + Reversed(all) + "\r\n",
       Records({1}),
       {Indented({Reversed(Bytes(27, 255)), Without(Reversed(Bytes(11, 25)), '\r'),
                  Reversed(Bytes(0, 9))})}},
      {"no final line end", "\r\nfirst\r\nlast", Records({1}), {Indented({"first", "last"})}},
      {"a lone CR after the last line end", "a\n\r", "", {Indented({"a", kMarker})}},
      {"only CRs: no line end, no empty line", std::string(300, '\r'), "", {Indented({kMarker})}},
      {"only CR LF pairs: every line empty",
       CrLfLines(3),
       Records({1, 2, 3}),
       {Indented({""}), Indented({kMarker})}},
      {"only byte 26", std::string(50, '\x1a'), "", {Indented({kMarker})}},
      // The data ends at once for the build; the selection reads on behind the 26 to the
      // first empty line.
      {"byte 26 first, empty lines behind it", "\x1a\r\n\r\n\r\nx", "", {Indented({kMarker, ""})}},
  };
  cases.push_back(LongLine());
  cases.push_back(FortyThousandLines());
  cases.push_back(EmptyLines());
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Collections, BadCollection, ::testing::ValuesIn(Collections()));

// ---------------------------------------------------------------------------------------------
// Indexes planted as current, over one collection: the program uses what they hold, and never
// rewrites them, while the record drawn leads to an empty line; one that leads to text or past
// the end shows the index to be another collection's, and it is rebuilt before the entry.

// Lines: 1 before, 2 empty, 3 A, 4 empty, 5 B1, 6 B2, 7 empty, 8 C.
constexpr char kData[] = "before\r\n\r\nA\r\n\r\nB1\r\nB2\r\n\r\nC\r\n";
const std::string kValidIndex = Records({2, 4, 7});
const std::string kAfter2 = Indented({"A", ""});
const std::string kAfter4 = Indented({"B1", "B2", ""});
const std::string kAfter7 = Indented({"C"});
const std::set<std::string> kAnyEntry = {kAfter2, kAfter4, kAfter7};

struct IndexCase {
  std::string Name;
  std::string Index;
  std::set<std::string> Outputs;  // empty: the run ends with failure 201
  bool Rebuilt = false;
};

void PrintTo(const IndexCase& c, std::ostream* os) {
  *os << c.Name << " (" << c.Index.size() << " bytes)";
}

std::string Repeated(const std::string& record, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += record;
  return s;
}

// Runs with the index planted and checks status, output and that nothing changed; with a named
// output, only that file may appear.
void CheckIndexRun(const IndexCase& c, const std::vector<std::string>& args) {
  Sandbox sandbox;
  sandbox.WriteData(kData);
  sandbox.PlantIndex(c.Index);
  const Tree before = Snapshot(sandbox);
  const RunResult run = sandbox.Run(args);
  const bool toFile = !args.empty();
  const std::string written = toFile ? sandbox.Read("out.txt").value_or("(none)") : run.Out;
  EXPECT_BYTES(Banner() + (c.Rebuilt ? std::string(messages::kRebuilding) : ""), run.Console);
  if (c.Outputs.empty()) {
    EXPECT_EQ(run.Status, 201);
    EXPECT_MATCHES(kReport201, run.Out);
    if (toFile) {
      EXPECT_BYTES("", written);  // created before the data was opened, left empty
    }
  } else {
    EXPECT_EQ(run.Status, 0);
    std::set<std::string> outputs;
    for (const std::string& out : c.Outputs) {
      outputs.insert(toFile ? "\r\n" + std::string(80, ' ') + "\r\n\r\n" + out : out);
    }
    EXPECT_EQ(outputs.count(written), 1u) << "unexpected output: " << Shown(written);
    if (toFile) {
      EXPECT_BYTES("", run.Out);
    }
  }
  std::vector<std::string> changed;
  if (c.Rebuilt) changed.push_back("QORL.IDX");
  if (toFile) changed.push_back("out.txt");
  EXPECT_EQ(Changes(before, Snapshot(sandbox)), changed);
  if (c.Rebuilt) {
    EXPECT_BYTES(kValidIndex, sandbox.Read("QORL.IDX").value_or("(none)"));
  }
}

class BadIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(BadIndex, GivesTheDocumentedOutcomeOnStandardOutput) {
  CheckIndexRun(GetParam(), {});
}

TEST_P(BadIndex, GivesTheDocumentedOutcomeInANamedOutput) {
  CheckIndexRun(GetParam(), {"out.txt", "/S"});
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, BadIndex,
    ::testing::Values(
        // An index without a record, of a collection that has empty lines, is another's.
        IndexCase{"empty: rebuilt", "", kAnyEntry, true},
        IndexCase{"one byte: rebuilt", "\x04", kAnyEntry, true},
        IndexCase{"odd size: the last byte is never read", Records({4}) + "\x07", {kAfter4}},
        IndexCase{"odd size, two records", Records({2, 7}) + "\x04", {kAfter2, kAfter7}},
        // Records no build makes (one repeated, not rising) are another collection's, whichever
        // record a draw would take.
        IndexCase{"32,768 bytes of a repeated record: rebuilt",
                  Repeated(Records({4}), 16383) + Records({7}), kAnyEntry, true},
        IndexCase{"32,769 bytes of a repeated record: rebuilt",
                  Repeated(Records({4}), 16383) + Records({7}) + "\x02", kAnyEntry, true},
        IndexCase{"65,534 bytes of a repeated record: rebuilt",
                  Repeated(Records({2}), 32766) + Records({7}), kAnyEntry, true},
        IndexCase{"65,535 bytes of a repeated record: rebuilt",
                  Repeated(Records({2}), 32767) + "\x07", kAnyEntry, true},
        IndexCase{"65,536 bytes: failure 201", Repeated(Records({2}), 32768), {}},
        IndexCase{"70,000 bytes: failure 201", Repeated(Records({2}), 35000), {}},
        // No build makes a record of 0 or less.
        IndexCase{"a record of 0: rebuilt", Records({0}), kAnyEntry, true},
        IndexCase{"a record of -1: rebuilt", Records({-1}), kAnyEntry, true},
        IndexCase{"a record of -32768: rebuilt", Records({-32768}), kAnyEntry, true},
        IndexCase{"a record on the last line, a text line: rebuilt", Records({8}), kAnyEntry, true},
        IndexCase{"a record beyond the data: rebuilt", Records({9}), kAnyEntry, true},
        IndexCase{"a record of 32767: rebuilt", Records({32767}), kAnyEntry, true},
        IndexCase{"a text line, not an empty one: rebuilt", Records({3}), kAnyEntry, true},
        IndexCase{"a record repeated: rebuilt", Records({4, 4, 7}), kAnyEntry, true},
        IndexCase{"records falling: rebuilt", Records({7, 4}), kAnyEntry, true},
        IndexCase{"records [1, 0]: rebuilt", Records({2, 0}), kAnyEntry, true}));

// Every prefix of a valid index, as a build cut short would leave it: only the whole records
// in it can be drawn; one without a whole record is rebuilt.
TEST(BadIndex, TruncatedAtEveryLengthOfAValidOne) {
  const std::vector<std::string> entries = {kAfter2, kAfter4, kAfter7};
  for (size_t length = 0; length <= kValidIndex.size(); ++length) {
    SCOPED_TRACE("index cut to " + std::to_string(length) + " bytes");
    IndexCase c{"truncated", kValidIndex.substr(0, length), {}};
    if (length < 2) {
      c.Outputs = kAnyEntry;
      c.Rebuilt = true;
    }
    for (size_t record = 0; record < length / 2; ++record) c.Outputs.insert(entries[record]);
    CheckIndexRun(c, {});
  }
}

// ---------------------------------------------------------------------------------------------
// Command lines: too long, unbalanced, any byte, codes of every length.

constexpr char kEntryData[] = "\r\nthe entry\r\n";
const std::string kEntry = Indented({"the entry"});

std::string Header(const std::string& text) {
  std::string field = text;
  if (text.size() < 80) {
    const size_t left = (80 - text.size()) / 2;
    field = std::string(left, ' ') + text + std::string(80 - text.size() - left, ' ');
  }
  return "\r\n" + field + "\r\n\r\n";
}

struct CommandCase {
  std::string Name;
  std::vector<std::string> Args;
  int Status;
  std::string Output;        // the file named first, or the empty text when it must not be created
  std::string Console = "";  // after the banner
};

class BadCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(BadCommandLine, GivesTheDocumentedOutcomeTouchingOnlyTheNamedOutput) {
  const CommandCase& c = GetParam();
  Sandbox sandbox;
  sandbox.WriteData(kEntryData);
  sandbox.PlantIndex(Records({1}));
  const Tree before = Snapshot(sandbox);
  const RunResult run = sandbox.Run(c.Args);
  EXPECT_EQ(run.Status, c.Status);
  EXPECT_BYTES(Banner() + c.Console, run.Console);
  EXPECT_BYTES("", run.Out);
  const std::vector<std::string> changes = Changes(before, Snapshot(sandbox));
  if (c.Output.empty()) {
    EXPECT_EQ(changes, std::vector<std::string>{});
  } else {
    ASSERT_EQ(changes, std::vector<std::string>{c.Args[0]});
    EXPECT_BYTES(c.Output, sandbox.Read(c.Args[0]).value_or("(none)"));
  }
}

// The tail is the arguments joined by blanks, quoted where they hold blanks, cut at 255: after
// "out.txt /S " (11 characters) 244 of the header's remain.
const std::string kLong = Letters(300);
// Bytes 1 to 255 but the double quote, after one: the tail quotes nothing (the text holds both
// quotes), the platform's third parameter is the lone quote, the tail's third word begins with
// it, and the header is the rest of the tail, cut at 255.
const std::string kEveryByte = "\"" + Without(Bytes(1, 255), '"');
const std::string kEveryByteHeader = ("out.txt /S " + kEveryByte).substr(12, 243);

INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadCommandLine,
    ::testing::Values(
        CommandCase{"a header past 255 characters is cut with the tail",
                    {"out.txt", "/S", kLong},
                    0,
                    Header(kLong.substr(0, 244)) + kEntry},
        CommandCase{"a tail of exactly 255 characters",
                    {"out.txt", "/S", kLong.substr(0, 244)},
                    0,
                    Header(kLong.substr(0, 244)) + kEntry},
        CommandCase{"a quoted header past 255 characters loses its closing quote",
                    {"out.txt", "/S", "a " + kLong},
                    0,
                    Header(("a " + kLong).substr(0, 243)) + kEntry},
        CommandCase{"an output name of 300 characters leaves no switch",
                    {kLong, "/S", "h"},
                    2,
                    "",
                    kSyntax},
        CommandCase{"an output name of 254 characters leaves the switch cut",
                    {kLong.substr(0, 254), "/S", "h"},
                    2,
                    "",
                    kSyntax},
        CommandCase{"an unclosed double quote runs to the end",
                    {"out.txt", "/S", "\"abc"},
                    0,
                    Header("abc") + kEntry},
        CommandCase{"an unclosed apostrophe takes the words after it",
                    {"out.txt", "/S", "'a", "b", "c"},
                    0,
                    Header("a b c") + kEntry},
        CommandCase{
            "a lone quote before a word", {"out.txt", "/S", "\"", "x"}, 0, Header(" x") + kEntry},
        CommandCase{"quotes of the other kind never close",
                    {"out.txt", "/S", "\"a'", "b'"},
                    0,
                    Header("a' b'") + kEntry},
        CommandCase{"every byte value in the header",
                    {"out.txt", "/S", kEveryByte},
                    0,
                    Header(kEveryByteHeader) + kEntry},
        CommandCase{
            "every byte value as the switch", {"out.txt", Bytes(33, 255), "h"}, 2, "", kSyntax},
        CommandCase{
            "every byte value as the output name", {Bytes(33, 255), "/S", "h"}, 1, "", kBadOutput},
        CommandCase{"a code of 1 digit", {"out.txt", "/S", "#7"}, 0, Header("\x07") + kEntry},
        CommandCase{"a code of 2 digits", {"out.txt", "/S", "#65"}, 0, Header("A") + kEntry},
        CommandCase{"a code of 3 digits", {"out.txt", "/S", "#650"}, 0, Header("\x8a") + kEntry},
        CommandCase{"a code of 4 digits", {"out.txt", "/S", "#6500"}, 0, Header("d") + kEntry},
        CommandCase{"a code of 5 digits: four are taken",
                    {"out.txt", "/S", "#65000"},
                    0,
                    Header("d0") + kEntry},
        CommandCase{"a code of 6 digits: four are taken",
                    {"out.txt", "/S", "#650000"},
                    0,
                    Header("d00") + kEntry},
        CommandCase{"codes of 1 to 6 digits in a row",
                    {"out.txt", "/S", "#1#12#123#1234#12345"},
                    0,
                    Header("\x01\x0c\x7b\xd2\xd2"
                           "5") +
                        kEntry}));

}  // namespace
}  // namespace e2e

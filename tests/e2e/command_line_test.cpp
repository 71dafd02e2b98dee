// The command line on the real program: the two accepted forms, the switch test, the header text
// with its quoting and character codes, and the output names, devices included.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "messages.h"
#include "named_case.h"

namespace e2e {
namespace {

using testsupport::PrintTo;

using messages::kBadOutput;
using messages::kMissingData;
using messages::kSyntax;
constexpr char kOutput[] = "out.txt";

// One entry, always chosen through the planted index.
constexpr char kData[] = "not shown\r\n\r\nEntry one\r\nEntry two\r\n";
// Record 2 is the number of the empty line in kData, and the entry is the lines after it. The line
// before it, "not shown", must therefore never turn up in an output.
const std::string kEntry = Indented({"Entry one", "Entry two"});

// The index holds a single record, so a random choice among its records has one possible result.
// The tests expect nothing about building an index after the banner, so the planted index has to
// count as current.
void PlantData(const Sandbox& sandbox) {
  sandbox.WriteData(kData);
  sandbox.PlantIndex(Records({2}));
}

// The header block for a header field given in full: an empty line, the field, an empty line.
std::string Block(const std::string& field) {
  return "\r\n" + field + "\r\n\r\n";
}

// The header block with text centred in 80 columns, an odd blank to the right.
std::string Centred(const std::string& text) {
  // Apart from leaving long text as it is, this guards the subtraction below: the sizes are
  // unsigned, so 80 - 81 would wrap to a huge count of blanks.
  if (text.size() >= 80) return Block(text);
  const size_t left = (80 - text.size()) / 2;
  // The right side is what remains, not left a second time, so that the field is always 80 bytes.
  // For 5 bytes, left is 75 / 2 = 37 and the right side gets 38.
  return Block(std::string(left, ' ') + text + std::string(80 - text.size() - left, ' '));
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The names the sandbox holds after a run that creates no file of its own.
std::vector<std::string> UntouchedNames() {
  // Holds only after PlantData, which supplies the data and the index. Any other file a run leaves
  // behind makes the comparison fail.
  return Sorted({ProgramFileName(), "QORL.DAT", "QORL.IDX"});
}

// Rows fill this by position, so the order of the fields matters. Out and Console come last with
// empty defaults, and a row that expects silence on both can stop after File.
struct CommandCase {
  const char* Name;
  std::vector<std::string> Args;
  // In these tables 0 is a finished run, 1 an output that cannot be opened and 2 a syntax error.
  int Status;
  std::optional<std::string> File;  // out.txt's bytes afterwards; nothing: it must not exist
  std::string Out = "";             // standard output
  std::string Console = "";         // the Console after the banner
};

// GoogleTest calls this to describe a failing row. The brackets make empty arguments and blanks
// visible: {"out.txt", "/S", ""} ends in "[/S] []".
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.Name << ":";
  for (const std::string& arg : c.Args) *os << " [" << arg << "]";
}

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// The file names are checked as well as the bytes, so a row also fails when the program writes the
// right text but leaves a stray file beside it.
TEST_P(CommandLine, GivesStatusOutputAndConsole) {
  const CommandCase& c = GetParam();
  Sandbox sandbox;
  PlantData(sandbox);
  const RunResult run = sandbox.Run(c.Args);
  EXPECT_EQ(run.Status, c.Status);
  EXPECT_BYTES(c.Out, run.Out);
  EXPECT_BYTES(Banner() + c.Console, run.Console);
  // An empty string and no value differ here: the first asks for a file of no bytes, the second
  // for no file at all.
  if (c.File) {
    EXPECT_BYTES(*c.File, sandbox.Read(kOutput).value_or("(no file)"));
    std::vector<std::string> names = UntouchedNames();
    names.push_back(kOutput);
    EXPECT_EQ(sandbox.Names(), Sorted(names));
  } else {
    // This branch also serves the device names: a run that made an ordinary file called NUL or CON
    // would show up in the list.
    EXPECT_EQ(sandbox.Names(), UntouchedNames());
  }
}

// A header field from a header text, as the cases below give it.
std::string Header(const std::string& text) {
  // Gives the whole file, header block and entry, so a row can use it directly as its File, or as
  // its Console when the output is CON.
  return Centred(text) + kEntry;
}

// The second parameter decides: it must begin with a slash and an S of either case, and what
// follows the S is ignored. Everything else ends with status 2 before out.txt is created. Without
// parameters the entry goes to standard output with no header block.
INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLine,
    ::testing::Values(
        CommandCase{"no parameters: the entry on standard output", {}, 0, std::nullopt, kEntry},
        CommandCase{"an output name alone", {"out.txt"}, 2, std::nullopt, "", kSyntax},
        CommandCase{"the switch alone", {"/S"}, 2, std::nullopt, "", kSyntax},
        CommandCase{"the switch first", {"/S", "out.txt", "x"}, 2, std::nullopt, "", kSyntax},
        CommandCase{"a minus sign", {"out.txt", "-S", "x"}, 2, std::nullopt, "", kSyntax},
        CommandCase{"a backslash", {"out.txt", "\\S", "x"}, 2, std::nullopt, "", kSyntax},
        CommandCase{"the letter alone", {"out.txt", "S", "x"}, 2, std::nullopt, "", kSyntax},
        CommandCase{"a slash alone", {"out.txt", "/", "x"}, 2, std::nullopt, "", kSyntax},
        CommandCase{"another letter", {"out.txt", "/T", "x"}, 2, std::nullopt, "", kSyntax},
        CommandCase{"two slashes", {"out.txt", "//S", "x"}, 2, std::nullopt, "", kSyntax},
        CommandCase{"the switch as an empty parameter",
                    {"out.txt", "", "/S"},
                    2,
                    std::nullopt,
                    "",
                    kSyntax},
        CommandCase{"/S", {"out.txt", "/S", "x"}, 0, Header("x")},
        CommandCase{"/s", {"out.txt", "/s", "x"}, 0, Header("x")},
        CommandCase{"/Sxyz", {"out.txt", "/Sxyz", "x"}, 0, Header("x")},
        CommandCase{"/s and more", {"out.txt", "/sILENT", "x"}, 0, Header("x")}));

// These rows write their blanks out through Block instead of calling Header, so they do not depend
// on the arithmetic in Centred that the other tables use. The edge is at 80: 79 characters leave
// one blank, 1 / 2 = 0 of it goes left, and from 80 on nothing is added.
INSTANTIATE_TEST_SUITE_P(
    HeaderWidths, CommandLine,
    ::testing::Values(
        CommandCase{"no header text: 80 blanks",
                    {"out.txt", "/S"},
                    0,
                    Block(std::string(80, ' ')) + kEntry},
        CommandCase{"11 characters: 34 blanks before, 35 after",
                    {"out.txt", "/S", "Hello World"},
                    0,
                    Block(std::string(34, ' ') + "Hello World" + std::string(35, ' ')) + kEntry},
        CommandCase{"one character: 39 before, 40 after",
                    {"out.txt", "/S", "x"},
                    0,
                    Block(std::string(39, ' ') + "x" + std::string(40, ' ')) + kEntry},
        CommandCase{"79 characters: the blank goes right",
                    {"out.txt", "/S", std::string(79, 'h')},
                    0,
                    Block(std::string(79, 'h') + " ") + kEntry},
        CommandCase{"80 characters: unchanged",
                    {"out.txt", "/S", std::string(80, 'h')},
                    0,
                    Block(std::string(80, 'h')) + kEntry},
        CommandCase{"81 characters: unchanged",
                    {"out.txt", "/S", std::string(81, 'h')},
                    0,
                    Block(std::string(81, 'h')) + kEntry},
        CommandCase{"200 characters: unchanged",
                    {"out.txt", "/S", std::string(200, 'h')},
                    0,
                    Block(std::string(200, 'h')) + kEntry},
        // "out.txt /S " takes 11 of the tail's 255 characters.
        CommandCase{"a tail beyond 255 characters is cut",
                    {"out.txt", "/S", std::string(300, 'h')},
                    0,
                    Block(std::string(244, 'h')) + kEntry}));

// The program sees its arguments joined by blanks into one tail, and an argument holding blanks is
// put in quotes there. So "a b" and c become /S "a b" c, and the header ends at the closing quote.
// Text with a blank and both kinds of quote cannot be wrapped in either: it's "x" goes in bare,
// and only its first word, it's, is taken. Quotes typed as part of arguments work across them: "a
// and b" join to "a b" in quotes.
INSTANTIATE_TEST_SUITE_P(
    HeaderTexts, CommandLine,
    ::testing::Values(
        // One argument holding blanks: the shell removed the quotes, the tail has them again.
        CommandCase{
            "shell-quoted", {"out.txt", "/S", "Quote of the day"}, 0, Header("Quote of the day")},
        CommandCase{"unquoted words: the first only",
                    {"out.txt", "/S", "Quote", "of", "the", "day"},
                    0,
                    Header("Quote")},
        CommandCase{"shell-quoted, then more", {"out.txt", "/S", "a b", "c"}, 0, Header("a b")},
        CommandCase{"runs of blanks kept", {"out.txt", "/S", "a   b"}, 0, Header("a   b")},
        CommandCase{"a TAB kept", {"out.txt", "/S", "a\tb"}, 0, Header("a\tb")},
        CommandCase{
            "blanks at both ends kept", {"out.txt", "/S", "  padded  "}, 0, Header("  padded  ")},
        CommandCase{"an empty argument", {"out.txt", "/S", ""}, 0, Header("")},
        CommandCase{"a double quote and a blank: in apostrophes",
                    {"out.txt", "/S", "say \"hi\""},
                    0,
                    Header("say \"hi\"")},
        CommandCase{"both quotes and a blank: as it is",
                    {"out.txt", "/S", "it's \"x\""},
                    0,
                    Header("it's")},
        // Quote characters typed as such, as the old command line had them.
        CommandCase{"literal double quotes", {"out.txt", "/S", "\"a", "b\""}, 0, Header("a b")},
        CommandCase{"literal double quotes around words",
                    {"out.txt", "/S", "\"Quote", "of", "the", "day\"", "ignored"},
                    0,
                    Header("Quote of the day")},
        CommandCase{"literal apostrophes",
                    {"out.txt", "/S", "'Quote", "of'", "ignored"},
                    0,
                    Header("Quote of")},
        CommandCase{"apostrophes around double quotes",
                    {"out.txt", "/S", "'say", "\"hi\"'"},
                    0,
                    Header("say \"hi\"")},
        CommandCase{"double quotes around an apostrophe",
                    {"out.txt", "/S", "\"it's", "so\""},
                    0,
                    Header("it's so")},
        CommandCase{"text touching the closing quote is dropped",
                    {"out.txt", "/S", "\"a", "b\"c"},
                    0,
                    Header("a b")},
        CommandCase{
            "no closing quote: to the end", {"out.txt", "/S", "\"a", "b"}, 0, Header("a b")},
        CommandCase{"a lone quote", {"out.txt", "/S", "\""}, 0, Header("")},
        // Byte 1 splits the parameter list, not the words that quoted text is taken from: the
        // quoted read lands on the word b" and gives the lone double quote.
        CommandCase{"a control character splits parameters but not words",
                    {"out.txt\x01/S", "\"a", "b\""},
                    0,
                    Header("\"")},
        CommandCase{"a pair of quotes", {"out.txt", "/S", "\"\""}, 0, Header("")}));

// A # takes up to four decimal digits and gives the byte of that number modulo 256: 321 - 256 = 65
// is A, and #12345 takes 1234, which leaves 210 (0xd2), then a plain 5. A # without a digit stays
// as text, so ##66 gives # and B. The expected strings are split before the 5 because a C++ hex
// escape would otherwise swallow it as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    CharacterCodes, CommandLine,
    ::testing::Values(
        CommandCase{"#65bc", {"out.txt", "/S", "#65bc"}, 0, Header("Abc")},
        CommandCase{"modulo 256", {"out.txt", "/S", "#321"}, 0, Header("A")},
        CommandCase{"four digits at most",
                    {"out.txt", "/S", "#00065"},
                    0,
                    Header("\x06"
                           "5")},
        CommandCase{"1234 modulo 256",
                    {"out.txt", "/S", "#12345"},
                    0,
                    Header("\xd2"
                           "5")},
        CommandCase{"no digit after the marker", {"out.txt", "/S", "a#b"}, 0, Header("a#b")},
        CommandCase{"the marker last", {"out.txt", "/S", "ab#"}, 0, Header("ab#")},
        CommandCase{"a marker before a code", {"out.txt", "/S", "##66"}, 0, Header("#B")},
        CommandCase{"a code at the end", {"out.txt", "/S", "x#12"}, 0, Header("x\x0c")},
        CommandCase{"code 0", {"out.txt", "/S", "#0"}, 0, Header(std::string(1, '\0'))},
        CommandCase{"inside quotes", {"out.txt", "/S", "\"#65", "b\""}, 0, Header("A b")},
        CommandCase{
            "inside a shell-quoted text", {"out.txt", "/S", "#72i #33"}, 0, Header("Hi !")}));

INSTANTIATE_TEST_SUITE_P(
    OutputNames, CommandLine,
    ::testing::Values(CommandCase{"in a missing directory",
                                  {"no/such/out.txt", "/S", "x"},
                                  1,
                                  std::nullopt,
                                  "",
                                  kBadOutput},
                      CommandCase{"NUL", {"NUL", "/S", "x"}, 0, std::nullopt},
                      CommandCase{"nul", {"nul", "/S", "x"}, 0, std::nullopt},
                      CommandCase{"NUL:", {"NUL:", "/S", "x"}, 0, std::nullopt},
                      CommandCase{"nul.txt", {"nul.txt", "/S", "x"}, 0, std::nullopt},
                      CommandCase{"Nul.Txt", {"Nul.Txt", "/S", "x"}, 0, std::nullopt},
                      CommandCase{"NUL behind a directory", {"./NUL", "/S", "x"}, 0, std::nullopt},
                      CommandCase{"/dev/null", {"/dev/null", "/S", "x"}, 0, std::nullopt},
                      // CON is the Console, which is standard error in a run without a terminal.
                      CommandCase{"CON", {"CON", "/S", "x"}, 0, std::nullopt, "", Header("x")},
                      CommandCase{"con:", {"con:", "/S", "x"}, 0, std::nullopt, "", Header("x")}));

// A full device takes nothing: the report's place varies with the build, so it is a pattern.
// In a UTF-8 locale a header that is UTF-8 is centred by the columns it takes (Greek: a letter in
// two bytes; CJK: two columns in three bytes), its blanks filling 80 columns; in any other locale
// every byte counts as a column. A Windows program takes its command line in code page 437, so
// bytes count there whatever the locale.
struct HeaderCase {
  // Becomes part of the test's name through the lambda at the instantiation, and GoogleTest takes
  // only letters, digits and underscores there.
  const char* Name;
  std::string Header;
  // The width expected in the UTF-8 run. Both this and the byte length must stay at 80 or less,
  // since the test subtracts them from 80 without a guard.
  size_t Columns;
};

class HeaderColumns : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderColumns, CentredByColumnsInAUtf8LocaleByBytesElsewhere) {
  const HeaderCase& c = GetParam();
  // Under POSIX rules LC_ALL and LC_CTYPE override LANG, so LANG decides the locale only while
  // neither of them holds a value. Each locale gets its own sandbox, so the second run cannot pass
  // on the file of the first.
  for (const char* lang : {"LANG=C.UTF-8", "LANG=C"}) {
    SCOPED_TRACE(lang);
    Sandbox sandbox;
    PlantData(sandbox);
    const RunResult run = sandbox.Run(
        Invocation{.Args = {kOutput, "/S", c.Header}, .Env = {"LC_ALL", "LC_CTYPE", lang}});
    EXPECT_EQ(run.Status, 0);
    const bool byColumns = std::string(lang) == "LANG=C.UTF-8" && !WindowsProgram();
    // The Greek word has 16 bytes in 8 columns: counted by columns it gets 36 blanks on each side,
    // counted by bytes 32. The mixed header has 7 bytes in 5 columns, which gives 37 and 38
    // blanks, or 36 and 37.
    const size_t width = byColumns ? c.Columns : c.Header.size();
    const size_t left = (80 - width) / 2;
    // Centred would not do here, as it measures text by its bytes.
    EXPECT_BYTES(
        Block(std::string(left, ' ') + c.Header + std::string(80 - width - left, ' ')) + kEntry,
        sandbox.Read(kOutput).value_or("(no file)"));
  }
}

// The texts are written as byte escapes, so they do not depend on the encoding the compiler
// assumes for the source. In the last one the Q ends the escape before it, not being a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Scripts, HeaderColumns,
    ::testing::Values(
        // "Ellinika": 8 letters in 16 bytes.
        HeaderCase{"Greek", "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac", 8},
        // Four ideographs in 12 bytes, 8 columns.
        HeaderCase{"Cjk", "\xe4\xb8\xad\xe6\x96\x87\xe6\xa0\x87\xe9\xa2\x98", 8},
        // Two ideographs and a Latin letter: 5 columns, the odd blank to the right.
        HeaderCase{"CjkAndLatin", "\xe4\xb8\xad\xe6\x96\x87Q", 5}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.Name); });

// /dev/full can be opened like any file, but writes to it fail for lack of space. The failure
// therefore comes after the name was accepted, and gives 101 instead of the status 1 of an output
// that cannot be opened.
TEST(FullDevice, ReportsFailure101OnStandardOutput) {
  Sandbox sandbox;
  PlantData(sandbox);
  const RunResult run = sandbox.Run({"/dev/full", "/S", "x"});
  EXPECT_EQ(run.Status, 101);
  EXPECT_MATCHES("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\\r\\n", run.Out);
  EXPECT_BYTES(Banner(), run.Console);
  EXPECT_EQ(sandbox.Names(), UntouchedNames());
}

TEST(OutputFile, AnExistingFileIsReplaced) {
  Sandbox sandbox;
  PlantData(sandbox);
  // The old content is much longer than the new, so a run that overwrote the file without emptying
  // it would leave a tail of it behind.
  sandbox.Write(kOutput, std::string(5000, 'o') + "\r\nold content\r\n");
  const RunResult run = sandbox.Run({kOutput, "/S", "new"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Header("new"), sandbox.Read(kOutput).value_or("(no file)"));
}

// The output is opened, and so emptied, before the data is looked for: the old content is gone
// although the run fails. PlantData is left out on purpose.
TEST(OutputFile, IsLeftEmptyWhenTheDataIsMissing) {
  Sandbox sandbox;
  sandbox.Write(kOutput, "old content\r\n");
  const RunResult run = sandbox.Run({kOutput, "/S", "x"});
  EXPECT_EQ(run.Status, 3);
  EXPECT_BYTES(Banner() + kMissingData, run.Console);
  EXPECT_BYTES("", run.Out);
  EXPECT_BYTES("", sandbox.Read(kOutput).value_or("(no file)"));
}

// The same order of steps with no file there beforehand: the failed run still leaves an empty one.
TEST(OutputFile, IsCreatedEmptyWhenTheDataIsMissing) {
  Sandbox sandbox;
  const RunResult run = sandbox.Run({kOutput, "/S", "x"});
  EXPECT_EQ(run.Status, 3);
  EXPECT_BYTES("", sandbox.Read(kOutput).value_or("(no file)"));
}

// The switch is checked before the output is opened, so a mistyped command line costs the user no
// file.
TEST(OutputFile, IsNotTouchedOnASyntaxError) {
  Sandbox sandbox;
  PlantData(sandbox);
  sandbox.Write(kOutput, "keep me\r\n");
  const RunResult run = sandbox.Run({kOutput, "-S", "x"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_BYTES("keep me\r\n", sandbox.Read(kOutput).value_or("(no file)"));
}

TEST(OutputFile, AnExistingFileOfAnotherCaseIsTheOneReplaced) {
  // DOS names know no case: out.txt names the OUT.TXT that is there, and no second file appears.
  Sandbox sandbox;
  PlantData(sandbox);
  sandbox.Write("OUT.TXT", "old\r\n");
  const RunResult run = sandbox.Run({kOutput, "/S", "x"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Header("x"), sandbox.Read("OUT.TXT").value_or("(no file)"));
  std::vector<std::string> names = UntouchedNames();
  names.push_back("OUT.TXT");
  EXPECT_EQ(sandbox.Names(), Sorted(names));
}

TEST(OutputFile, ARelativeNameIsTakenFromTheCurrentDirectory) {
  Sandbox sandbox;
  PlantData(sandbox);
  // Two levels, because the first run writes into work and the second into the directory below it.
  sandbox.MakeDir("work/sub");
  const RunResult run = sandbox.Run(Invocation{.Args = {"out.txt", "/S", "x"}, .Cwd = "work"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Header("x"), sandbox.Read("work/out.txt").value_or("(no file)"));
  // The program and its data lie here, not in work: a name resolved against the program's place
  // instead of the current directory would put the file here.
  EXPECT_FALSE(sandbox.Exists(kOutput));
  // A DOS name with backslashes reaches the same kind of place.
  const RunResult dos = sandbox.Run(Invocation{.Args = {"sub\\out.txt", "/S", "y"}, .Cwd = "work"});
  EXPECT_EQ(dos.Status, 0);
  EXPECT_BYTES(Header("y"), sandbox.Read("work/sub/out.txt").value_or("(no file)"));
}

// A directory whose name begins with the program directory's is another directory: the output
// goes there, never into the program's directory under the rest of the name.
TEST(OutputFile, ADirectoryNamedLikeTheProgramsIsAnother) {
  Sandbox sandbox("prog");
  PlantData(sandbox);
  sandbox.MakeDir("prog2");
  sandbox.MakeDir("prog/2");
  const RunResult run = sandbox.Run({sandbox.Path("prog2/out.txt"), "/S", "x"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Header("x"), sandbox.Read("prog2/out.txt").value_or("(no file)"));
  EXPECT_EQ(sandbox.Names("prog/2"), std::vector<std::string>{});
}

// The name has 104 characters, and the tail with " /S x" comes to 109, well inside its 255. The
// limit on the tail therefore plays no part, and a name cut to some shorter length would show in
// the list.
TEST(OutputFile, ALongNameIsNotCut) {
  Sandbox sandbox;
  PlantData(sandbox);
  const std::string name = std::string(100, 'n') + ".txt";
  const RunResult run = sandbox.Run({name, "/S", "x"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(Header("x"), sandbox.Read(name).value_or("(no file)"));
  std::vector<std::string> names = UntouchedNames();
  names.push_back(name);
  EXPECT_EQ(sandbox.Names(), Sorted(names));
}

TEST(OutputFile, ADirectoryCannotBeTheOutput) {
  Sandbox sandbox;
  PlantData(sandbox);
  sandbox.MakeDir("folder");
  const RunResult run = sandbox.Run({"folder", "/S", "x"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_BYTES(Banner() + kBadOutput, run.Console);
  EXPECT_BYTES("", run.Out);
  EXPECT_EQ(sandbox.Names("folder"), std::vector<std::string>{});
}

TEST(OutputFile, AReadOnlyFileCannotBeTheOutput) {
  const auto prefix = UnprivilegedPrefix();
  if (!prefix) GTEST_SKIP() << "running as root without setpriv: file modes would not bind";
  Sandbox sandbox;
  PlantData(sandbox);
  sandbox.Write(kOutput, "read only\r\n");
  sandbox.OpenToEveryone();
  ASSERT_EQ(chmod(sandbox.Path(kOutput).c_str(), 0444), 0);
  const RunResult run = sandbox.Run(Invocation{.Args = {kOutput, "/S", "x"}, .Prefix = *prefix});
  EXPECT_EQ(run.Status, 1);
  EXPECT_BYTES(Banner() + kBadOutput, run.Console);
  EXPECT_BYTES("read only\r\n", sandbox.Read(kOutput).value_or("(no file)"));
}

TEST(OutputFile, AMissingPrinterPortCannotBeCreated) {
  for (const char* device : {"/dev/lp0", "/dev/usb/lp0"}) {
    if (access(device, F_OK) == 0) GTEST_SKIP() << device << " exists on this machine";
  }
  Sandbox sandbox;
  PlantData(sandbox);
  const RunResult run = sandbox.Run({"LPT1", "/S", "x"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_BYTES(Banner() + kBadOutput, run.Console);
  EXPECT_EQ(sandbox.Names(), UntouchedNames());
}

}  // namespace
}  // namespace e2e

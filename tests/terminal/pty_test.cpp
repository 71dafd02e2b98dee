// The program on a terminal of the test's own: a pseudo-terminal that is the run's controlling
// terminal, whose far side the test holds. The test sees every byte the program writes there,
// types keys (Ctrl-C included), and reads the terminal's settings and pending input before and
// after the run. Output processing is off, so the bytes seen are the program's own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "messages.h"
#include "named_case.h"

namespace {

using testsupport::PrintTo;

using e2e::Sandbox;

constexpr int kQuietMilliseconds = 20;
constexpr char kCtrlC = '\x03';
constexpr char kCursorQuery[] = "\x1b[6n";
constexpr char kYellowOnBlack[] = "\x1b[0;1;33;40m";
constexpr char kReset[] = "\x1b[0m";
// After the build: back to column 1 of the row the cursor stands on, no row up or down, and
// that row cleared.
constexpr char kOverTheMessage[] = "\r\x1b[K";
const std::string kBuilding{messages::WithoutLineEnd(messages::kBuilding)};
const std::string kRebuilding{messages::WithoutLineEnd(messages::kRebuilding)};

// Right after the message and its line end: back behind the message on the row above, relative
// to the cursor, where the cursor stays while the index is built.
std::string BehindTheMessage(const std::string& message) {
  return "\r\x1b[" + std::to_string(message.size()) + "C\x1b[1A";
}

// One entry, so that every run writes it.
constexpr char kData[] = "One a\r\nOne b\r\n";
const std::string kEntry = e2e::Indented({"One a", "One b"});

struct OnTerminal {
  std::vector<std::string> Args = {};
  // After TERM=xterm and with NO_COLOR and the locale variables unset: "NAME=value" sets,
  // "NAME" alone unsets.
  std::vector<std::string> Env = {};
  std::string StdoutFile = {};           // beside the program; empty: the terminal
  bool StdoutClosed = false;             // started with handle 1 closed
  bool StdoutOnAnotherTerminal = false;  // a second pseudo-terminal, not the controlling one
  std::string TypeAhead = {};            // typed before the run starts
  std::string BreakOnSight = {};         // Ctrl-C once the screen shows this; empty: never
  unsigned short Rows = 24;
  unsigned short Columns = 80;
  bool InBackground = false;  // in a process group of its own, not the terminal's foreground
  bool WithoutControllingTerminal = false;  // the terminal on the standard handles alone
  bool EchoesControls = true;               // ECHOCTL: the break key echoed as "^C"
};

struct TerminalRun {
  int Status = -1;
  std::string Screen;          // every byte the program wrote to the terminal
  std::string OtherScreen;     // every byte written to the second terminal, when there is one
  std::string NextReader;      // what the next reader of the terminal gets after the run
  std::string SettingsChange;  // empty when the settings after the run are those before
};

long MillisecondsLeft(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
}

// Appends what the terminal has for the test within waitMs; false at its end or when nothing
// came.
bool ReadScreen(int master, std::string& screen, int waitMs) {
  pollfd ready = {master, POLLIN, 0};
  if (poll(&ready, 1, waitMs) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(master, buffer, sizeof buffer);
  if (n <= 0) return false;
  screen.append(buffer, static_cast<size_t>(n));
  return true;
}

std::string Describe(const termios& before, const termios& after) {
  std::string change;
  auto compare = [&](const char* what, unsigned long a, unsigned long b) {
    if (a == b) return;
    char line[128];
    std::snprintf(line, sizeof line, "%s %#lx became %#lx; ", what, a, b);
    change += line;
  };
  compare("c_iflag", before.c_iflag, after.c_iflag);
  compare("c_oflag", before.c_oflag, after.c_oflag);
  compare("c_cflag", before.c_cflag, after.c_cflag);
  compare("c_lflag", before.c_lflag, after.c_lflag);
  compare("input speed", cfgetispeed(&before), cfgetispeed(&after));
  compare("output speed", cfgetospeed(&before), cfgetospeed(&after));
  for (int i = 0; i < NCCS; ++i) {
    const std::string name = "c_cc[" + std::to_string(i) + "]";
    compare(name.c_str(), before.c_cc[i], after.c_cc[i]);
  }
  return change;
}

[[noreturn]] void ChildFailed(const char* what) {
  char message[256];
  const int n = std::snprintf(message, sizeof message, "pty harness: %s failed: %s\n", what,
                              std::strerror(errno));
  ssize_t ignored = write(STDERR_FILENO, message, size_t(n > 0 ? n : 0));
  (void)ignored;
  _exit(127);
}

TerminalRun RunOnTerminal(const Sandbox& box, const OnTerminal& how) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    if (master >= 0) close(master);
    return run;
  }
  const std::string name = ptsname(master);
  const int terminal = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    ADD_FAILURE() << "cannot open " << name << ": " << std::strerror(errno);
    close(master);
    return run;
  }
  const winsize size = {how.Rows, how.Columns, 0, 0};
  ioctl(terminal, TIOCSWINSZ, &size);
  termios settings;
  tcgetattr(terminal, &settings);
  settings.c_oflag &= static_cast<tcflag_t>(~OPOST);
  settings.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ISIG;
  if (!how.EchoesControls) settings.c_lflag &= static_cast<tcflag_t>(~ECHOCTL);
  tcsetattr(terminal, TCSANOW, &settings);

  // Typed ahead: the terminal echoes it at once; the echo is not the program's.
  if (!how.TypeAhead.empty()) {
    EXPECT_EQ(write(master, how.TypeAhead.data(), how.TypeAhead.size()),
              static_cast<ssize_t>(how.TypeAhead.size()));
    std::string echo;
    while (echo.size() < how.TypeAhead.size() && ReadScreen(master, echo, 1000)) {
    }
    EXPECT_EQ(echo, how.TypeAhead) << "the terminal's echo of the keys typed ahead";
  }
  termios before;
  tcgetattr(terminal, &before);

  // A second terminal for standard output: one the program writes to but is not run from.
  int otherMaster = -1;
  int otherTerminal = -1;
  if (how.StdoutOnAnotherTerminal) {
    otherMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (otherMaster < 0 || grantpt(otherMaster) != 0 || unlockpt(otherMaster) != 0 ||
        (otherTerminal = open(ptsname(otherMaster), O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
      ADD_FAILURE() << "no second pseudo-terminal: " << std::strerror(errno);
      if (otherMaster >= 0) close(otherMaster);
      close(terminal);
      close(master);
      return run;
    }
    termios raw;
    tcgetattr(otherTerminal, &raw);
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    tcsetattr(otherTerminal, TCSANOW, &raw);
  }

  const std::string program = box.Path(box.BesideProgram(e2e::ProgramFileName()));
  const std::string directory = box.Path(box.ProgramDir());
  std::vector<std::string> words = {program};
  words.insert(words.end(), how.Args.begin(), how.Args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(terminal);
    close(master);
    return run;
  }
  if (pid == 0) {
    // A session of its own with the terminal as its controlling terminal, as a shell gives.
    if (setsid() < 0) ChildFailed("setsid");
    if (!how.WithoutControllingTerminal && ioctl(terminal, TIOCSCTTY, 0) != 0) {
      ChildFailed("TIOCSCTTY");
    }
    int output = how.StdoutOnAnotherTerminal ? otherTerminal : terminal;
    if (!how.StdoutFile.empty()) {
      const std::string file = directory + "/" + how.StdoutFile;
      output = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (output < 0) ChildFailed("the output file");
    }
    if (dup2(terminal, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
        dup2(terminal, STDERR_FILENO) < 0) {
      ChildFailed("dup2");
    }
    if (how.StdoutClosed && close(STDOUT_FILENO) != 0) ChildFailed("close");
    if (chdir(directory.c_str()) != 0) ChildFailed("chdir");
    setenv("TERM", "xterm", 1);
    for (const char* name : {"NO_COLOR", "LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
    e2e::ChangeEnvironment(how.Env);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (how.InBackground) {
      // As a shell's job started with &: the session's leader keeps the foreground.
      const pid_t job = fork();
      if (job < 0) ChildFailed("fork");
      if (job > 0) {
        int status = 0;
        if (waitpid(job, &status, 0) != job) ChildFailed("waitpid");
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      if (setpgid(0, 0) != 0) ChildFailed("setpgid");
    }
    execv(argv[0], argv.data());
    ChildFailed("exec");
  }

  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += e2e::TimeoutSeconds();
  bool broken = false;
  int status = 0;
  for (;;) {
    ReadScreen(master, run.Screen, kQuietMilliseconds);
    if (!broken && !how.BreakOnSight.empty() &&
        run.Screen.find(how.BreakOnSight) != std::string::npos) {
      EXPECT_EQ(write(master, &kCtrlC, 1), 1);
      broken = true;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (MillisecondsLeft(deadline) <= 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the run did not end within " << e2e::TimeoutSeconds()
                    << " s; the screen so far: " << ::testing::PrintToString(run.Screen);
      break;
    }
  }
  if (WIFEXITED(status)) run.Status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ADD_FAILURE() << "the run was killed by signal " << WTERMSIG(status);

  termios after;
  tcgetattr(terminal, &after);
  run.SettingsChange = Describe(before, after);
  // A line typed ahead is there for the next reader, unless the program took it.
  pollfd pending = {terminal, POLLIN, 0};
  if (poll(&pending, 1, 0) > 0) {
    char buffer[256];
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n > 0) run.NextReader.assign(buffer, static_cast<size_t>(n));
  }
  // With the last handle of the terminal closed, the far side reads what is left, then its end.
  close(terminal);
  while (ReadScreen(master, run.Screen, 1000)) {
  }
  close(master);
  if (otherMaster >= 0) {
    close(otherTerminal);
    while (ReadScreen(otherMaster, run.OtherScreen, 1000)) {
    }
    close(otherMaster);
  }
  return run;
}

std::string Title() {
  const std::string& banner = e2e::Banner();
  return banner.substr(0, banner.find("\r\n"));
}

// A Console line as a colour terminal gets it: in attribute 14, the reset before the line end.
std::string Yellow(const std::string& text) {
  return kYellowOnBlack + text + kReset + "\r\n";
}
std::string Plain(const std::string& text) {
  return text + "\r\n";
}
std::string ColourBanner() {
  return Yellow(Title()) + Yellow(std::string(25, ' '));
}
std::string PlainBanner() {
  return e2e::Banner();
}

bool HasSgr(const std::string& screen) {
  return std::regex_search(screen, std::regex("\x1b\\[[0-9;]*m"));
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What holds after every run: the terminal was never asked anything and its settings are as
// they were.
void ExpectTerminalLeftAlone(const TerminalRun& run) {
  EXPECT_EQ(Count(run.Screen, kCursorQuery), 0u) << "the terminal was asked for the cursor";
  EXPECT_EQ(run.SettingsChange, "") << "the run changed the terminal's settings";
}

// ---- The cursor: moved relative to where it stands, the terminal never read; the message
// cleared once the index is built, so the entry starts on an empty row.

struct AnnounceCase {
  const char* Name;
  bool PlantIndex;
  time_t IndexTime;
  const char* Message;  // nullptr: the index is current
};

class Announcement : public ::testing::TestWithParam<AnnounceCase> {};

TEST_P(Announcement, ClearedForTheEntryAndTheKeysTypedAheadLeftForTheShell) {
  const AnnounceCase& c = GetParam();
  Sandbox box;
  box.WriteData(kData);
  if (c.PlantIndex) box.PlantIndex("", c.IndexTime);
  const std::string typed = "echo TYPED\n";
  const TerminalRun run = RunOnTerminal(box, OnTerminal{.TypeAhead = typed});
  EXPECT_EQ(run.Status, 0);
  const std::string announced =
      c.Message != nullptr ? Yellow(c.Message) + BehindTheMessage(c.Message) + kOverTheMessage
                           : std::string();
  EXPECT_BYTES(ColourBanner() + announced + kEntry, run.Screen);
  EXPECT_EQ(run.NextReader, typed) << "the line typed during the run is gone";
  ExpectTerminalLeftAlone(run);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Announcement,
    ::testing::Values(AnnounceCase{"FirstRun", false, 0, kBuilding.c_str()},
                      AnnounceCase{"StaleIndex", true, e2e::kDataTime - 3600, kRebuilding.c_str()},
                      AnnounceCase{"CurrentIndex", true, e2e::kNewerTime, nullptr}),
    [](const ::testing::TestParamInfo<AnnounceCase>& info) { return info.param.Name; });

// On a screen of 20 columns the message takes two rows, at 22 it fills its row, and at 24 a
// break's echo behind it would reach the last column: the message cannot keep to its row, so
// it stands whole, the cursor is never moved, and the entry starts below it.
TEST(Announcement, AMessageWithoutRoomOnItsRowStands) {
  for (const unsigned short columns : {20, 22, 24}) {
    SCOPED_TRACE(columns);
    Sandbox box;
    box.WriteData(kData);
    const TerminalRun run = RunOnTerminal(box, OnTerminal{.Columns = columns});
    EXPECT_EQ(run.Status, 0);
    EXPECT_BYTES(ColourBanner() + Yellow(kBuilding) + kEntry, run.Screen);
    ExpectTerminalLeftAlone(run);
  }
}

// Standard output closed by the caller: the terminal the Console opens must not take its handle,
// or the entry would reach the screen as if standard output were there. The run's own files
// are opened first and one more or less of them (a directory deeper) changes which handle is
// free then, so both are tried.
TEST(ClosedStandardOutput, NeverGetsTheTerminalsHandle) {
  for (const char* programDir : {"", "bin"}) {
    SCOPED_TRACE(programDir);
    Sandbox box(programDir);
    box.WriteData(kData);
    const TerminalRun run = RunOnTerminal(box, OnTerminal{.StdoutClosed = true});
    EXPECT_EQ(run.Status, 6);
    EXPECT_BYTES(ColourBanner() + Yellow(kBuilding) + BehindTheMessage(kBuilding) + kOverTheMessage,
                 run.Screen);
    ExpectTerminalLeftAlone(run);
  }
}

// A run that has not the terminal's foreground (a job started with &) leaves the screen to the
// shell: the cursor is never moved, the message stands whole and the entry starts below it.
TEST(Announcement, InTheBackgroundTheMessageStands) {
  Sandbox box;
  box.WriteData(kData);
  const TerminalRun run = RunOnTerminal(box, OnTerminal{.InBackground = true});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(ColourBanner() + Yellow(kBuilding) + kEntry, run.Screen);
  ExpectTerminalLeftAlone(run);
}

// Without a controlling terminal the Console is standard error, here a terminal that cannot say
// whose foreground it is: the cursor is never moved, the message stands whole.
TEST(Announcement, OnATerminalThatIsNotTheControllingOneTheMessageStands) {
  Sandbox box;
  box.WriteData(kData);
  const TerminalRun run = RunOnTerminal(box, OnTerminal{.WithoutControllingTerminal = true});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(ColourBanner() + Yellow(kBuilding) + kEntry, run.Screen);
  ExpectTerminalLeftAlone(run);
}

// On a screen of one row a line end leaves the cursor on that row: the move to the row above,
// row 0, is ignored, nothing moves the cursor and nothing is cleared.
TEST(Announcement, OnAOneRowScreenTheMoveToRowZeroIsIgnored) {
  Sandbox box;
  box.WriteData(kData);
  const TerminalRun run = RunOnTerminal(box, OnTerminal{.Rows = 1});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(ColourBanner() + Yellow(kBuilding) + kEntry, run.Screen);
  ExpectTerminalLeftAlone(run);
}

// ---- NO_COLOR.

// Set and not empty: no SGR sequence at all, the message still cleared. Empty counts as unset.
TEST(NoColor, MeansNoSgrSequenceWhenSetAndNotEmpty) {
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "NO_COLOR=1" : "NO_COLOR=");
    Sandbox box;
    box.WriteData(kData);
    const TerminalRun run =
        RunOnTerminal(box, OnTerminal{.Env = {refused ? "NO_COLOR=1" : "NO_COLOR="}});
    EXPECT_EQ(run.Status, 0);
    const std::string expected = refused
                                     ? PlainBanner() + Plain(kBuilding) +
                                           BehindTheMessage(kBuilding) + kOverTheMessage + kEntry
                                     : ColourBanner() + Yellow(kBuilding) +
                                           BehindTheMessage(kBuilding) + kOverTheMessage + kEntry;
    EXPECT_BYTES(expected, run.Screen);
    EXPECT_EQ(HasSgr(run.Screen), !refused) << ::testing::PrintToString(run.Screen);
    ExpectTerminalLeftAlone(run);
  }
}

// ---- TERM.

// A terminal whose TERM is dumb, empty (as unset) or unset takes no escape sequence at all: the
// banner and the message plain, and the message left standing, as the cursor cannot be moved.
TEST(Term, DumbEmptyOrUnsetMeansNoEscapeSequence) {
  for (const char* term : {"TERM=dumb", "TERM=", "TERM"}) {
    SCOPED_TRACE(term);
    Sandbox box;
    box.WriteData(kData);
    const TerminalRun run = RunOnTerminal(box, OnTerminal{.Env = {term}});
    EXPECT_EQ(run.Status, 0);
    EXPECT_BYTES(PlainBanner() + Plain(kBuilding) + kEntry, run.Screen);
    EXPECT_EQ(run.Screen.find('\x1b'), std::string::npos) << ::testing::PrintToString(run.Screen);
    ExpectTerminalLeftAlone(run);
  }
}

// ---- Ctrl-C, whatever the run is doing: status 255, "^C" once, the settings untouched.

struct BreakCase {
  const char* Name;
  bool FeedData;  // QORL.DAT is a FIFO; fed: the run waits in the index build, else in the open
  bool Coloured;
  bool EchoesControls = true;  // the terminal echoes the key itself
};

class Break : public ::testing::TestWithParam<BreakCase> {};

TEST_P(Break, EndsTheRunWithTheTerminalAsItWas) {
  const BreakCase& c = GetParam();
  Sandbox box;
  const std::string fifo = box.Path(box.BesideProgram("QORL.DAT"));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
  // A writer that stays: the program opens the FIFO, announces the build and waits for more.
  int writer = -1;
  if (c.FeedData) {
    writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    ASSERT_EQ(write(writer, "Line\r\n", 6), 6);
  }
  const std::string banner = c.Coloured ? ColourBanner() : PlainBanner();
  const std::string shown = c.FeedData
                                ? banner + (c.Coloured ? Yellow(kBuilding) : Plain(kBuilding)) +
                                      BehindTheMessage(kBuilding)
                                : banner;
  // The key comes as soon as the run's last text is on the screen: right after the message, the
  // moment an earlier program asked the terminal for the cursor with its echo off.
  OnTerminal how{.BreakOnSight = shown, .EchoesControls = c.EchoesControls};
  if (!c.Coloured) how.Env = {"NO_COLOR=1"};
  const TerminalRun run = RunOnTerminal(box, how);
  if (writer >= 0) close(writer);
  EXPECT_EQ(run.Status, 255);
  ExpectTerminalLeftAlone(run);
  ASSERT_EQ(run.Screen.compare(0, shown.size(), shown), 0) << ::testing::PrintToString(run.Screen);
  // At the open the cursor stands at the start of a row: the terminal echoes the key there as
  // "^C", and the program adds the reset and the line end. The build never ends, so the cursor
  // stays behind the message: the terminal's echo lands there, and the program takes it back,
  // clears it, ends the message's row and writes "^C" on a row of its own. A terminal that does
  // not echo the key as "^C" (the byte itself shows nothing) leaves "^C" to the program.
  const std::string rest = run.Screen.substr(shown.size());
  const std::string reset = c.Coloured ? kReset : "";
  const std::string echo = c.EchoesControls ? "^C" : "\x03";  // without ECHOCTL: the byte itself
  const std::string taken = c.EchoesControls ? "\b\b\x1b[K" : "";
  EXPECT_EQ(rest, c.FeedData ? echo + reset + taken + "\r\n^C\r\n" : echo + reset + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Break,
    // An open never waits (a pipe nobody writes to gives an empty collection at once), so the
    // key comes while the run waits in the build.
    ::testing::Values(BreakCase{"DuringTheIndexMessage", true, true},
                      BreakCase{"DuringTheIndexMessageWithoutColour", true, false},
                      BreakCase{"DuringTheIndexMessageWithoutTheTerminalsEcho", true, true, false}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return info.param.Name; });

// ---- Code page 437 on a terminal that shows UTF-8.

// One entry: code page 437 text, line drawing, a line in UTF-8, and two lines of 255 bytes that
// reach the host in two pieces, an e-acute in UTF-8 across the cut of each. The first is valid
// UTF-8; the second is not, for a byte of its second piece alone.
const std::string kLongUtf8 = std::string(127, 'a') + "\xc3\xa9" + std::string(126, 'b');
const std::string kLongMixed = std::string(127, 'a') + "\xc3\xa9" + std::string(125, 'b') + "\x82";
const std::string kAccents = "caf\x82 cr\x8ame";
const std::string kBox = "\xc9\xcd\xcd\xbb";
const std::string kUtf8 = "na\xc3\xafve";
const std::string kPageData =
    kAccents + "\r\n" + kBox + "\r\n" + kUtf8 + "\r\n" + kLongUtf8 + "\r\n" + kLongMixed + "\r\n";
const std::string kRawEntry = e2e::Indented({kAccents, kBox, kUtf8, kLongUtf8, kLongMixed});
const std::string kShownEntry = e2e::Indented({
    "caf\xc3\xa9 cr\xc3\xa8me",
    "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97",
    kUtf8,
    kLongUtf8,
    // Each byte of the e-acute in UTF-8 becomes its own code page 437 character.
    std::string(127, 'a') + "\xe2\x94\x9c\xe2\x8c\x90" + std::string(125, 'b') + "\xc3\xa9",
});

struct PageCase {
  const char* Name;
  std::vector<std::string> Env;
  bool Shown;                      // as UTF-8, else the exact bytes
  bool IntoAFile;                  // standard output redirected to a file
  bool OnAnotherTerminal = false;  // standard output a terminal that is not the controlling one
};

class CodePage : public ::testing::TestWithParam<PageCase> {};

TEST_P(CodePage, LinesShownAsTheLocaleAsks) {
  const PageCase& c = GetParam();
  Sandbox box;
  box.WriteData(kPageData);
  box.PlantIndex("");
  const std::string entry = c.Shown ? kShownEntry : kRawEntry;
  const TerminalRun run =
      RunOnTerminal(box, OnTerminal{.Env = c.Env,
                                    .StdoutFile = c.IntoAFile ? "out.txt" : "",
                                    .StdoutOnAnotherTerminal = c.OnAnotherTerminal});
  EXPECT_EQ(run.Status, 0);
  if (c.OnAnotherTerminal) {
    EXPECT_BYTES(ColourBanner(), run.Screen);
    EXPECT_BYTES(kRawEntry, run.OtherScreen) << "another terminal gets the exact bytes";
  } else if (c.IntoAFile) {
    EXPECT_BYTES(ColourBanner(), run.Screen);
    EXPECT_BYTES(kRawEntry, box.Read(box.BesideProgram("out.txt")).value_or("<none>"));
  } else {
    EXPECT_BYTES(ColourBanner() + entry, run.Screen);
  }
  ExpectTerminalLeftAlone(run);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CodePage,
    ::testing::Values(PageCase{"CUtf8", {"LANG=C.UTF-8"}, true, false},
                      PageCase{"Utf8InLcCtype", {"LANG=C", "LC_CTYPE=en_US.utf8"}, true, false},
                      PageCase{"EmptyLcAllCountsAsUnset", {"LC_ALL=", "LANG=C.UTF-8"}, true, false},
                      PageCase{"LcAllComesFirst", {"LC_ALL=C", "LANG=C.UTF-8"}, false, false},
                      PageCase{"CLocale", {"LANG=C"}, false, false},
                      PageCase{"NoLocale", {}, false, false},
                      PageCase{"CUtf8IntoAFile", {"LANG=C.UTF-8"}, false, true},
                      PageCase{"CUtf8OnAnotherTerminal", {"LANG=C.UTF-8"}, false, false, true}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.Name; });

// CON names the terminal: the header and the entry are shown as UTF-8 there too.
TEST(CodePage, NamedConsoleShowsTheHeaderAndTheEntry) {
  Sandbox box;
  box.WriteData(kPageData);
  box.PlantIndex("");
  const TerminalRun run =
      RunOnTerminal(box, OnTerminal{.Args = {"CON", "/S", "caf#130"}, .Env = {"LANG=C.UTF-8"}});
  EXPECT_EQ(run.Status, 0);
  const std::string header =
      "\r\n" + std::string(38, ' ') + "caf\xc3\xa9" + std::string(38, ' ') + "\r\n\r\n";
  EXPECT_BYTES(ColourBanner() + header + kShownEntry, run.Screen);
  ExpectTerminalLeftAlone(run);
}

// ---- Long lines of a UTF-8 collection on a UTF-8 terminal.

// The line as a UTF-8 terminal is given it: the pieces of 255 bytes the reader cuts it into,
// each after two blanks, a character that a cut split moved whole into the later piece.
std::string ShownInPieces(const std::string& line) {
  std::string shown;
  size_t start = 0;
  for (size_t cut = 255; cut < line.size(); cut += 255) {
    size_t at = cut;
    while (at > start && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) --at;
    shown += "  " + line.substr(start, at - start) + "\r\n";
    start = at;
  }
  return shown + "  " + line.substr(start) + "\r\n";
}

// The same line as the reader cuts it: the file's exact bytes in pieces of 255.
std::string ExactPieces(const std::string& line) {
  std::string exact;
  for (size_t at = 0; at < line.size(); at += 255) exact += "  " + line.substr(at, 255) + "\r\n";
  return exact;
}

// "proverka " (a test) in Cyrillic, 17 bytes, 18 times behind two letters: 308 bytes, the 255th
// the first byte of a letter.
std::string CyrillicLine() {
  std::string line = "ab";
  for (int i = 0; i < 18; ++i) {
    line += "\xd0\xbf\xd1\x80\xd0\xbe\xd0\xb2\xd0\xb5\xd1\x80\xd0\xba\xd0\xb0 ";
  }
  return line;
}

struct LongLineCase {
  const char* Name;
  std::vector<std::string> Env;
  bool IntoAFile;
  bool Shown;  // as the file's line, else the exact bytes
};

class LongUtf8Line : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongUtf8Line, ShowsAsWrittenOnAUtf8Terminal) {
  const LongLineCase& c = GetParam();
  const std::string line = CyrillicLine();
  ASSERT_EQ(static_cast<unsigned char>(line[254]) & 0xC0, 0xC0) << "the cut is not in a letter";
  Sandbox box;
  box.WriteData("\r\n" + line + "\r\n" + kAccents + "\r\n");
  box.PlantIndex(e2e::Records({1}));
  const TerminalRun run =
      RunOnTerminal(box, OnTerminal{.Env = c.Env, .StdoutFile = c.IntoAFile ? "out.txt" : ""});
  EXPECT_EQ(run.Status, 0);
  const std::string exact = ExactPieces(line) + e2e::Indented({kAccents});
  if (c.IntoAFile) {
    EXPECT_BYTES(ColourBanner(), run.Screen);
    EXPECT_BYTES(exact, box.Read(box.BesideProgram("out.txt")).value_or("<none>"));
  } else if (c.Shown) {
    // The next line, in code page 437, is decided on its own.
    EXPECT_BYTES(ColourBanner() + ShownInPieces(line) + "  caf\xc3\xa9 cr\xc3\xa8me\r\n",
                 run.Screen);
  } else {
    EXPECT_BYTES(ColourBanner() + exact, run.Screen);
  }
  ExpectTerminalLeftAlone(run);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LongUtf8Line,
    ::testing::Values(LongLineCase{"CUtf8", {"LANG=C.UTF-8"}, false, true},
                      LongLineCase{"CLocale", {"LANG=C"}, false, false},
                      LongLineCase{"CUtf8IntoAFile", {"LANG=C.UTF-8"}, true, false}),
    [](const ::testing::TestParamInfo<LongLineCase>& info) { return info.param.Name; });

// Debian's Chinese collections (fortunes-zh), every line of them in one entry: each shows on a
// UTF-8 terminal as it stands in the file, its long lines included.
TEST(LongUtf8Line, DebiansChineseCollectionsShowAsWritten) {
  const char* kDirectory = "/usr/share/games/fortunes";
  std::string data = "\r\n";
  std::string expected;
  size_t longLines = 0;
  for (const char* name : {"chinese", "song100", "tang300"}) {
    const std::string path = std::string(kDirectory) + "/" + name;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
      GTEST_SKIP() << path << " is missing: install Debian's fortunes-zh to run this case";
    }
    std::string text;
    char block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
    std::fclose(file);
    // A cookie's lines as they are, with no "%" between cookies and no empty line, which would
    // end the entry.
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line.empty() || line == "%") continue;
      data += line + "\r\n";
      expected += ShownInPieces(line);
      if (line.size() > 255) ++longLines;
    }
  }
  ASSERT_GT(longLines, 0u) << "no line of more than 255 bytes: nothing is cut";
  Sandbox box;
  box.WriteData(data);
  box.PlantIndex(e2e::Records({1}));
  const TerminalRun run = RunOnTerminal(box, OnTerminal{.Env = {"LANG=C.UTF-8"}});
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES(ColourBanner() + expected, run.Screen);
  ExpectTerminalLeftAlone(run);
}

}  // namespace

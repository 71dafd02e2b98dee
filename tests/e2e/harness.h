// Runs the built program end to end: a fresh directory per case with the program copied into it,
// files written with exact bytes and explicit mtimes, and runs with standard output, the Console
// (standard error, as the program has no terminal) and the exit status captured.
//
// QORL_E2E_BINARY names another program to copy in place of the native build (its file name is
// kept in the temporary directory); QORL_E2E_LAUNCHER names a program that starts it, for example
// an emulator, given the program's path and then the arguments; QORL_E2E_TIMEOUT sets the time
// limit of a run in seconds. The launcher's value is split at
// blanks, so it may carry options of its own ("wine64" or "qemu-x86_64 -L /usr/x86_64-linux-gnu").
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// A run that has not ended after this long is killed and fails its test. QORL_E2E_TIMEOUT (whole
// seconds) replaces it, for a slow launcher.
inline constexpr int kTimeoutSeconds = 10;
int TimeoutSeconds();

// Fixed mtimes, so that no case depends on the clock: 2021-06-15 10:00:00 UTC for QORL.DAT, and
// one hour later for an index planted as current.
inline constexpr time_t kDataTime = 1623751200;
inline constexpr time_t kNewerTime = kDataTime + 3600;

struct RunResult {
  int Status = -1;  // the exit status; -1 when the run was killed or did not exit
  int Signal = 0;   // the signal that ended the run, 0 when it exited
  bool TimedOut = false;
  std::string Out;      // standard output, byte for byte
  std::string Console;  // standard error, where the Console goes without a terminal
};

// How to start the program. Paths are relative to the sandbox's root. Members may be added at the
// end; designated initializers keep cases short: Invocation{.Args = {"out", "/S"}, .Cwd = "sub"}.
struct Invocation {
  std::vector<std::string> Args = {};
  std::string Cwd = {};      // empty: the root; one too long for a path is entered step by step
  std::string Program = {};  // empty: the copied program; otherwise, say, a symlink to it
  // Changes to the inherited environment: "NAME=value" sets, "NAME" alone unsets.
  std::vector<std::string> Env = {};
  // A command put before the launcher and the program, looked up on PATH, for example
  // {"strace", "-f", "-o", "/dev/null", "-e", "inject=write:error=ENOSPC"}. Its exit status is
  // taken as the run's, and whatever it writes to standard error lands in Console.
  std::vector<std::string> Prefix = {};
  bool CloseStdout = false;     // start the program with handle 1 closed
  std::string Stdin = {};       // standard input's bytes, through a pipe; empty: /dev/null
  bool SignalExpected = false;  // a run ended by a signal does not fail the test
  // The program as its caller names it, relative to Cwd ("./qorl"), or without a directory
  // ("qorl", as a shell gives a program it found on PATH); empty: the program's absolute path.
  std::string StartedAs = {};
};

// One case's temporary directory, removed at the end unless the test failed.
class Sandbox {
 public:
  // The program is copied into programDir (relative, created as needed; empty: the root).
  explicit Sandbox(const std::string& programDir = "");
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& Root() const { return root_; }
  // The absolute path of a name relative to the root.
  std::string Path(const std::string& relative) const;
  // The program's directory, relative to the root ("" for the root itself).
  const std::string& ProgramDir() const { return programDir_; }
  // A name beside the program, relative to the root.
  std::string BesideProgram(const std::string& name) const;

  // Writes bytes to a file (parents created), then sets its mtime.
  void Write(const std::string& relative, std::string_view bytes, time_t mtime = kDataTime) const;
  // The file's bytes, or nothing when it does not exist.
  std::optional<std::string> Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void SetMtime(const std::string& relative, time_t seconds) const;
  void MakeDir(const std::string& relative) const;
  void Symlink(const std::string& target, const std::string& relative) const;
  // The names in a directory, sorted.
  std::vector<std::string> Names(const std::string& relativeDir = "") const;

  // Opens the sandbox to every user: directories 0777, files 0666, the program 0755. For a run
  // with UnprivilegedPrefix(), before the modes of single files are taken away again.
  void OpenToEveryone() const;

  // QORL.DAT beside the program.
  void WriteData(std::string_view bytes, time_t mtime = kDataTime) const;
  // QORL.IDX beside the program, by default newer than the data so that it is taken as current.
  void PlantIndex(std::string_view bytes, time_t mtime = kNewerTime) const;
  // The index beside the program, whatever the case of its name; nothing when there is none.
  std::optional<std::string> IndexBytes() const;

  // Runs the program in a session of its own (no controlling terminal) with a time limit. A run
  // that is killed, by the limit or a signal, also fails the current test.
  RunResult Run(const std::vector<std::string>& args = {}) const;
  RunResult Run(const Invocation& how) const;
  // Starts count runs at the same moment (each waits for the others to be ready, then all are
  // let go at once) and gives their results, in the order started.
  std::vector<RunResult> RunTogether(const Invocation& how, int count) const;

 private:
  struct Started;
  // Forks the run, which waits until the pipe go (-1, -1: none) is closed by every other holder.
  Started Start(const Invocation& how, const int go[2]) const;
  RunResult Finish(Started& started, const Invocation& how) const;

  std::string root_;
  std::string programDir_;
};

// Fails the current test for each build file (a name holding ".new") left among the names of the
// directory relativeDir of the sandbox.
void ExpectNoBuildFile(const Sandbox& box, const std::string& relativeDir = "");

// A Prefix that runs the program as an unprivileged user (setpriv to 65534, no groups) when the
// tests run as root, so that file modes bind; empty otherwise. Nothing when it cannot be had: the
// caller skips, as a permission case run as root would pass vacuously.
std::optional<std::vector<std::string>> UnprivilegedPrefix();

// Applies environment changes as Invocation::Env gives them: "NAME=value" sets, "NAME" alone
// unsets. For a child process before it starts the program.
void ChangeEnvironment(const std::vector<std::string>& changes);

// The file name the program has in every sandbox.
std::string ProgramFileName();

// True when the program under test is a Windows build (its file name ends in ".exe", any
// case), run through a launcher such as wine. Cases that only a POSIX host can pass skip then.
bool WindowsProgram();

// The banner the program writes first on every run: its title line, then 25 blanks, each line
// with CR LF. The title is read from the program once (a run without QORL.DAT); its form is
// checked by the spine suite.
const std::string& Banner();

// The bytes of entry lines as the program writes them: each line after two blanks, with CR LF.
std::string Indented(std::initializer_list<std::string_view> lines);

// Index records: each line number as 16 bits, little-endian (negative numbers as two's complement).
std::string Records(std::initializer_list<int> lineNumbers);

// For EXPECT_PRED_FORMAT2: equal bytes, or a hex dump of both around the first difference.
::testing::AssertionResult SameBytes(const char* expectedExpr, const char* actualExpr,
                                     std::string_view expected, std::string_view actual);

// For EXPECT_PRED_FORMAT2: the whole of text matches the ECMAScript pattern.
::testing::AssertionResult MatchesPattern(const char* patternExpr, const char* textExpr,
                                          const std::string& pattern, const std::string& text);

}  // namespace e2e

#define EXPECT_BYTES(expected, actual) EXPECT_PRED_FORMAT2(::e2e::SameBytes, expected, actual)
#define ASSERT_BYTES(expected, actual) ASSERT_PRED_FORMAT2(::e2e::SameBytes, expected, actual)
#define EXPECT_MATCHES(pattern, text) EXPECT_PRED_FORMAT2(::e2e::MatchesPattern, pattern, text)

// An in-memory stand-in for the host, for tests and fuzz targets that run the program's own
// routines in-process: files live in a map, the Console is recorded, the clock is set by the
// test, and the end of the process becomes a C++ exception carrying the status, so a test (or a
// fuzzer) sees how the run ended and goes on.
//
// Every call can be made to fail: FailCall(kind, n, code) fails the nth call of that kind
// (counted from 1 after the failure was set) with the given platform failure number, and every
// later one too when persistent is set. The fake knows no symbolic links and no owners.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"

namespace memhost {

// Thrown by the fake ExitProcess.
struct RunEnded {
  int Status;
};

// A file as the system keeps it. Open handles hold the file itself, not its name: a file put in
// place of another by RenameFile is a new file to the handles open on the old one, which go on
// reading what they had, as on the host.
struct File {
  std::vector<uint8_t> Bytes;
  uint32_t Stamp = 0;
  bool ReadOnly = false;  // opening for writing, creating or replacing gives failure 5
  bool IsDevice = false;
  bool Committed = true;  // no write since the last CommitFile (a file put by a test is on disk)
  uint64_t Number = 0;    // the file's identity, given when it is made
  int64_t Changes = 0;    // how often it was written to: part of its version
};

enum class Call {
  kOpen,
  kCreate,
  kOpenBuild,
  kRead,
  kWrite,
  kClose,
  kRewind,
  kSize,
  kStamp,
  kVersion,
  kSameFile,
  kDiscard,
  kCommit,
  kInstall,
  kTrueName,
  kConsoleWrite
};

// Puts the fake into Host and clears every file, handle, record and failure of an earlier use.
void Install();
// Gives Host back its native calls.
void Restore();

// Files by name as the program names them ('\' and '/' alike; an exact name first, then one
// whose last component differs only in case, as the host layer matches them).
void PutFile(const std::string& name, const std::string& bytes, uint32_t stamp = 0);
File* FindFile(const std::string& name);
std::string FileBytes(const std::string& name);
bool HasFile(const std::string& name);
// A directory with nothing in it yet. Opening, creating or removing a directory's name as a
// file fails with 5, as on the host; the directories of every file exist as well.
void PutDirectory(const std::string& name);
// Every file's name as stored: '/' between directories, in byte order.
std::vector<std::string> FileNames();

// The stamp that a created or written file receives.
void SetCurrentStamp(uint32_t stamp);

void SetProgramPath(const std::string& path);
void SetCommandTail(const std::string& tail);
void SetTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths);

void FailCall(Call call, int n, uint16_t code, bool persistent = false);
// How many calls of that kind were made since Install.
int CallsMade(Call call);

// What reached standard output (handle 1) and the Console.
std::string StandardOutput();
std::string ConsoleText();
// Milliseconds paused in all.
int PausedMilliseconds();
// Handles still open, standard output aside.
int OpenHandles();
// Handles open on the file that name leads to now (a file put in its place since is another).
int HandlesOn(const std::string& name);
// True while handle is open on the file that name leads to now.
bool IsHandleOn(FileHandle handle, const std::string& name);
// True while a handle holds the named build file. The fake never waits: a build file asked for
// while another handle holds it is failure 5, as the host gives after its wait.
bool IsBuildFileHeld(const std::string& name);
// Replaces the named file with a new one of these bytes (another file under the same name, as
// a rename of another file over it makes): handles open on the old one go on reading it.
void ReplaceFile(const std::string& name, const std::string& bytes, uint32_t stamp);
// Removes the named file, as another program would.
void RemoveFile(const std::string& name);
// Appends bytes to the named file, as another program writing it would.
void AppendToFile(const std::string& name, const std::string& bytes);
// The Console cursor, 1-based, on a screen of 25 rows, 80 columns unless SetScreen says
// otherwise.
uint8_t CursorColumn();
uint8_t CursorRow();
// A screen of that many columns, empty, the cursor where it was; with cursorFixed, a screen whose
// cursor cannot be moved (as on a terminal without escapes), where nothing is cleared either.
// It wraps at once, as DOS's screen and a console do.
void SetScreen(uint8_t columns, bool cursorFixed = false);
// What screen row (from 1) shows, without its trailing blanks.
std::string ScreenRow(int row);
// The screen made columns wide during a run, as a terminal that does not wrap its rows anew: a
// row keeps what fits, the cursor stays within the screen.
void ResizeScreen(uint8_t columns);
// Whether the user's text is UTF-8 (LocaleIsUtf8), and whether standard output is a screen that
// shows UTF-8 (ShowsUtf8); neither at first.
void SetLocale(bool utf8, bool screenShowsUtf8);

}  // namespace memhost

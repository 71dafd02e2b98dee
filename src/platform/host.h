// Everything the program asks of the operating system, as one table of calls. The program speaks
// the old platform's language here (DOS names and failure numbers, a screen with a cursor, a
// command tail); each host fills the table with its own translation. Tests put fakes or failing
// wrappers into single entries of the table.
#pragma once

#include <cstdint>

#include "support/short_string.h"

using FileHandle = uint16_t;

inline constexpr FileHandle kStandardOutput = 1;

enum class FileAccess : uint8_t { kReadOnly, kReadWrite };

struct TimeOfDay {
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint16_t Hundredths;  // 0 to 99
};

// Every call that can fail returns 0 or the platform failure number (platform/failure.h).
struct HostCalls {
  // Files. A name is a DOS name: '\' and '/' both separate directories, the last component
  // matches whatever its case, and NUL, CON, PRN, LPT1-3, AUX and COM1-4 name devices.
  // Opens an existing file. A missing file is 2, a missing directory 3. A file opened for reading
  // and writing that the system lets us read but not write, without its read-only attribute,
  // opens for reading: writes through it then fail.
  uint16_t (*OpenFile)(const ShortString& name, FileAccess access, FileHandle* handle);
  // Creates a file for reading and writing, emptying one that exists, or opens a device.
  uint16_t (*CreateFile)(const ShortString& name, FileHandle* handle);
  // Reads up to count bytes; *got below count (0 included) is the end of the file, no failure.
  uint16_t (*ReadFile)(FileHandle handle, uint8_t* buffer, uint16_t count, uint16_t* got);
  // Writes all count bytes or fails; storing fewer is failure 101. A host whose screen does not
  // show the program's character set may hold a line for the screen until its line end, to
  // show it there whole; what it holds is passed on before anything else is written, at the
  // handle's close and at the end of the process.
  uint16_t (*WriteFile)(FileHandle handle, const uint8_t* data, uint16_t count);
  uint16_t (*CloseFile)(FileHandle handle);
  // The size in bytes, from the open handle.
  uint16_t (*GetFileSize)(FileHandle handle, int32_t* size);
  // The packed last-change stamp (date word high, time word low); 0 when it cannot be read.
  uint32_t (*GetFileStamp)(FileHandle handle);
  // True for a terminal, printer or other device, which takes each write at once.
  bool (*IsDevice)(FileHandle handle);
  uint16_t (*RemoveFile)(const ShortString& name);

  // The Console: the screen itself, never a redirection of standard output. Without a screen a
  // host may stand in with its error output, whose failures are not the run's: nobody may be
  // reading it.
  uint16_t (*OpenConsole)();
  // True when the screen shows colour, so the program picks attribute 14 rather than 15.
  bool (*ConsoleIsColour)();
  void (*SetConsoleAttribute)(uint8_t attribute);
  // Writes at the cursor; CR goes to column 1, LF one row down, scrolling at the bottom.
  uint16_t (*WriteConsole)(const uint8_t* text, uint16_t count);
  // The cursor's column and row, from 1; a host that cannot ask the screen follows the cursor
  // from what the Console wrote, taking the bottom row for the row it started on.
  uint8_t (*ConsoleWhereX)();
  uint8_t (*ConsoleWhereY)();
  // Moves the cursor; a position outside the screen, row or column 0 included, is ignored.
  void (*ConsoleGotoXY)(uint8_t column, uint8_t row);
  void (*CloseConsole)();

  // The break key and critical device errors, taken over for the run and given back at its end.
  void (*TakeOverEvents)();
  void (*ReleaseEvents)();

  void (*GetTime)(TimeOfDay* time);
  void (*Pause)(uint16_t milliseconds);

  // The running program's full path in DOS form, read once when the host starts; empty when
  // the system cannot tell. Its directory part leaves room for a backslash and an 8.3 name
  // within 255 characters: a deeper directory is named by a shorter path that leads to it.
  void (*GetProgramPath)(ShortString* path);
  // The command tail as typed after the program name, at most 255 characters.
  void (*GetCommandTail)(ShortString* tail);
  // Ends the process with status; it does not return.
  void (*ExitProcess)(uint8_t status);
};

// The calls in force; the host's own unless a test replaced some.
extern HostCalls Host;

// The host's own table, for tests that wrap single calls.
extern const HostCalls kNativeHost;

// Called first thing in main: hands the host the process's arguments, makes the standard
// handles safe to use and reads the program's path.
void StartHost(int argc, char** argv);

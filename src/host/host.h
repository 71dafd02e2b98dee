// Everything the program asks of the operating system, as one table of calls. The program speaks
// the old platform's language here (DOS names and failure numbers, a screen with a cursor, a
// command tail); each host fills the table with its own translation. Tests put fakes or failing
// wrappers into single entries of the table.
#pragma once

#include <cstdint>

#include "support/short_string.h"

using FileHandle = uint16_t;

// The process's standard input, output and error are handles 0, 1 and 2 on every host. They are
// the process's, not the program's: StartHost makes them safe to use, and they stay open for the
// whole run (CloseFile leaves them so).
inline constexpr FileHandle kStandardOutput = 1;
inline constexpr FileHandle kLastStandardHandle = 2;

inline constexpr bool IsStandardHandle(FileHandle handle) {
  return handle <= kLastStandardHandle;
}

enum class FileAccess : uint8_t { kReadOnly, kReadWrite };

struct TimeOfDay {
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint16_t Hundredths;  // 0 to 99
};

// What a file is and how it stands: the same for the same file unchanged. Two opens of one file,
// or a name and an open handle, compare equal until someone writes to the file or replaces it.
struct FileVersion {
  uint64_t Volume;
  uint64_t Number;
  int64_t Size;
  int64_t ChangedAt;  // the last change, as finely as the system keeps it
};

// Every call that can fail returns 0 or the platform failure number (host/failure_codes.h).
struct HostCalls {
  // Files. A name is a DOS name: '\' and '/' both separate directories, the last component
  // matches whatever its case, and NUL, CON, PRN, LPT1-3, AUX and COM1-4 name devices.
  // The read-only attribute (on Linux the owner's write permission cleared) binds every user,
  // a privileged one included: such a file is never opened for writing, emptied or replaced (5).
  //
  // Names others may have planted: a directory may be writable by other users (a shared
  // temporary directory, a group's share). Wherever it stands, a symbolic link is followed for
  // reading only when it belongs to the running user, to the owner of the directory that holds
  // it or to the administrator, and for writing (creating, emptying, replacing, renaming, and
  // the true name a build goes to) only when it belongs to the running user or the
  // administrator, at every component of the path; any other link is a file the program may
  // not use (5), never followed. A pipe, or a file another program holds a lease on, is no
  // file to read (5), and nothing waits at an open.
  // In a directory whose sticky bit keeps users from replacing each other's files, a file of
  // another owner (not the running user, not the directory's) is never written, emptied,
  // replaced or taken over (5); it may be read. Where a name matches several files whatever
  // their case, one of the running user's, the directory's owner's or the administrator's comes
  // before any other.
  //
  // Opens an existing file. A missing file is 2, a missing directory 3. A file opened for reading
  // and writing that the system lets us read but not write, without its read-only attribute,
  // opens for reading: writes through it then fail.
  uint16_t (*OpenFile)(const ShortString& name, FileAccess access, FileHandle* handle);
  // Creates a file for reading and writing, emptying one that exists, or opens a device.
  uint16_t (*CreateFile)(const ShortString& name, FileHandle* handle);
  // Reads up to count bytes (65,536 for a block of QORL.DAT); *got below count (0 included) is
  // the end of the file, no failure.
  uint16_t (*ReadFile)(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got);
  // Writes all count bytes or fails; storing fewer is failure 101, and so is a write beyond the
  // largest file the system lets the process make. One rule for every write of a host, this one
  // and the Console's: a count of 0 writes nothing and succeeds, and a system write that takes
  // none of the bytes without a failure of its own is failure 101 too.
  uint16_t (*WriteFile)(FileHandle handle, const uint8_t* data, uint16_t count);
  // Closes a handle the program opened; a standard handle stays open, and that succeeds.
  uint16_t (*CloseFile)(FileHandle handle);
  // Back to the file's first byte, for reading it again through the same handle. A handle that
  // cannot go back (a device, a pipe) is 6.
  uint16_t (*RewindFile)(FileHandle handle);
  // The size in bytes, from the open handle.
  uint16_t (*GetFileSize)(FileHandle handle, int32_t* size);
  // The packed last-change stamp (date word high, time word low); 0 when it cannot be read.
  uint32_t (*GetFileStamp)(FileHandle handle);
  // The version of the file open on handle, and of the file a name leads to (as OpenFile finds
  // it, a missing one being 2).
  uint16_t (*GetFileVersion)(FileHandle handle, FileVersion* version);
  uint16_t (*GetNamedFileVersion)(const ShortString& name, FileVersion* version);
  // True in *same when the two names lead to one file, or, where no file is there yet, would make
  // one: the same directory and the same last component whatever its case.
  uint16_t (*NameSameFile)(const ShortString& a, const ShortString& b, bool* same);
  // True for a terminal, printer or other device, which takes each write at once.
  bool (*IsDevice)(FileHandle handle);
  // True when the handle is the user's own screen and that shows UTF-8 text rather than the
  // program's character set (platform/utf8_lines.h shows the program's lines there).
  bool (*ShowsUtf8)(FileHandle handle);
  // True for a file on a disk, whose size stands until someone writes to it, with that size in
  // bytes in *size (from the same look at the file); false for a device, a pipe or a socket, and
  // when the system cannot tell the kind or the size.
  bool (*IsDiskFile)(FileHandle handle, int32_t* size);
  // The build file: the new file a new index is written into, beside it, held by this run alone
  // while it is open. It is created, or the leftover of a build that ended without finishing
  // (one that no live run holds) is removed and made anew, whoever made it. While another run
  // holds it, the call waits for it, some seconds at most, then gives 80 (the file exists), as
  // it does for whatever stands at the name and is not this run's to check or remove (another
  // owner's link or file it cannot open, a pipe, a directory): never opened for writing,
  // followed or emptied; the caller names the file. Only those who may write its directory can
  // take it: nobody who can only read the collection or the index can keep a run waiting.
  // Opened for reading and writing, readable by its owner alone until it is put in place.
  uint16_t (*OpenBuildFile)(const ShortString& name, FileHandle* handle);
  // 0 when InstallBuildFile could put a build file in place of target as things stand: nothing
  // there, or a file this run may replace; otherwise the failure it would give (5 for a
  // directory, a file with the read-only attribute, another owner's entry in a sticky
  // directory). Asked before a build file is made, so that a run that may not put an index in
  // place leaves no build file behind.
  uint16_t (*MayReplaceFile)(const ShortString& target);
  // Passes what was written through the handle on to the disk itself, so that it outlives a
  // power cut. A handle with nothing to pass on (a device, a pipe) succeeds.
  uint16_t (*CommitFile)(FileHandle handle);
  // Puts the build file open on handle in place of target, in the same directory, in one step:
  // whoever opens target finds either the file it was or the build file, whole, never a
  // mixture, even after a power cut. Before that, through the handle, the build file takes the
  // access of the file it replaces (on Linux its permission bits, and its owner where the
  // system lets us give it), or, for a target that does not exist yet, the read access of the
  // model file open on model (on Linux its read bits and its group); on Windows access follows
  // the directory, as for any new file there. A missing target is simply created; an existing
  // one keeps the spelling of its name; a symbolic link there is replaced itself, never what it
  // leads to. A target with the read-only attribute, or a directory, is 5. Where the system
  // refuses to replace a file that another program holds open (Windows), the host tries again
  // for a moment before it gives up. The handle stays open.
  uint16_t (*InstallBuildFile)(FileHandle handle, FileHandle model, const ShortString& target);
  // Removes the build file open on handle, when its name still leads to it (never another file
  // put there since). The handle stays open.
  uint16_t (*DiscardBuildFile)(FileHandle handle);
  // The name under which the system keeps the file that name opens: the last component as the
  // directory spells it when it matches in another case, and a symbolic link followed to the
  // file it leads to (even one that does not exist yet), in DOS form. A name that leads to no
  // file comes back as it is. A link that may not be followed (above) is 5. A chain of links
  // that never ends, or a result longer than 255 characters, is 3 on Linux; on Windows such a
  // name, or one that code page 437 cannot hold, comes back as given with its last component as
  // the directory spells it.
  uint16_t (*GetTrueName)(const ShortString& name, ShortString* trueName);

  // The name as the user knows it on this host, for a message: on Linux with '/' between its
  // directories.
  void (*GetShownName)(const ShortString& name, ShortString* shown);

  // The Console: the screen itself, never a redirection of standard output. Without a screen a
  // host may stand in with its error output, whose failures are not the run's: nobody may be
  // reading it.
  uint16_t (*OpenConsole)();
  // True when the screen shows colour, so the program picks attribute 14 rather than 15.
  bool (*ConsoleIsColour)();
  void (*SetConsoleAttribute)(uint8_t attribute);
  // Writes at the cursor; CR goes to column 1, LF one row down, scrolling at the bottom. A write
  // fails as WriteFile's does.
  uint16_t (*WriteConsole)(const uint8_t* text, uint16_t count);
  // The cursor's column and row, from 1; a host that cannot ask the screen follows the cursor
  // from what the Console wrote, taking the bottom row for the row it started on.
  uint8_t (*ConsoleWhereX)();
  uint8_t (*ConsoleWhereY)();
  // The screen's width in columns, as it is now (a window may be resized during the run).
  uint8_t (*ConsoleColumns)();
  // Moves the cursor; a position outside the screen, row or column 0 included, is ignored. True
  // when the cursor moved; false for a position outside the screen, and where the host cannot
  // move it (a terminal that takes no escape sequences, error output standing in, a process
  // that does not have the screen's foreground).
  bool (*ConsoleGotoXY)(uint8_t column, uint8_t row);
  // Clears the cursor's row from the cursor to the row's end, the cursor staying where it is;
  // nothing where the host cannot move the cursor either.
  void (*ConsoleClrEol)();
  void (*CloseConsole)();

  // The break key and critical device errors, taken over for the run and given back at its end
  // as they were before it.
  void (*TakeOverEvents)();
  void (*ReleaseEvents)();

  void (*GetTime)(TimeOfDay* time);
  void (*Pause)(uint16_t milliseconds);

  // The running program's full path in DOS form, read once when the host starts; empty when
  // the system cannot tell (the program then looks nowhere for its files). Its directory part
  // leaves the room StartHost was given within 255 characters: a deeper directory is named by
  // a shorter path that leads to it.
  void (*GetProgramPath)(ShortString* path);
  // The command tail as typed after the program name, at most 255 characters.
  void (*GetCommandTail)(ShortString* tail);
  // True when the user's text, the command line's included, is UTF-8: the locale's character
  // set on a host that has one; false where the program's text is code page 437 throughout.
  bool (*LocaleIsUtf8)();
  // Ends the process with status; it does not return.
  void (*ExitProcess)(uint8_t status);
};

// The calls in force; the host's own unless a test replaced some.
extern HostCalls Host;

// The host's own table, for tests that wrap single calls.
extern const HostCalls kNativeHost;

// Called first thing in main: hands the host the process's arguments, makes the standard
// handles safe to use and every failed write a failure (never a signal that ends the process),
// and reads the program's path, whose directory part is to leave room for roomBeside characters
// after it (the longest name the caller puts there, with its backslash).
void StartHost(int argc, char** argv, uint16_t roomBeside);

// This host's table of calls.
#include "host/host.h"
#include "host/posix/build_file.h"
#include "host/posix/console.h"
#include "host/posix/files.h"
#include "host/posix/process.h"
#include "host/posix/terminal_text.h"

// Binds each host call to this system's Posix function, so that callers reach files, console,
// clock and process through one table of pointers. StartHost is not an entry and has to run first:
// GetProgramPath and GetCommandTail answer from what it stored. The designated initializers must
// keep the order in which HostCalls declares its members, or the table does not compile.
const HostCalls kNativeHost = {
    .OpenFile = PosixOpenFile,
    .CreateFile = PosixCreateFile,
    .ReadFile = PosixReadFile,
    .WriteFile = PosixWriteFile,
    .CloseFile = PosixCloseFile,
    .RewindFile = PosixRewindFile,
    .GetFileSize = PosixGetFileSize,
    .GetFileStamp = PosixGetFileStamp,
    .GetFileVersion = PosixGetFileVersion,
    .GetNamedFileVersion = PosixGetNamedFileVersion,
    .NameSameFile = PosixNameSameFile,
    .IsDevice = PosixIsDevice,
    .ShowsUtf8 = PosixShowsUtf8,
    .IsDiskFile = PosixIsDiskFile,
    .OpenBuildFile = PosixOpenBuildFile,
    .MayReplaceFile = PosixMayReplaceFile,
    .CommitFile = PosixCommitFile,
    .InstallBuildFile = PosixInstallBuildFile,
    .DiscardBuildFile = PosixDiscardBuildFile,
    .GetTrueName = PosixGetTrueName,
    .GetShownName = PosixGetShownName,
    .OpenConsole = PosixOpenConsole,
    .ConsoleIsColour = PosixConsoleIsColour,
    .SetConsoleAttribute = PosixSetConsoleAttribute,
    .WriteConsole = PosixWriteConsole,
    .ConsoleWhereX = PosixConsoleWhereX,
    .ConsoleWhereY = PosixConsoleWhereY,
    .ConsoleColumns = PosixConsoleColumns,
    .ConsoleGotoXY = PosixConsoleGotoXY,
    .ConsoleClrEol = PosixConsoleClrEol,
    .CloseConsole = PosixCloseConsole,
    .TakeOverEvents = PosixTakeOverEvents,
    .ReleaseEvents = PosixReleaseEvents,
    .GetTime = PosixGetTime,
    .Pause = PosixPause,
    .GetProgramPath = PosixGetProgramPath,
    .GetCommandTail = PosixGetCommandTail,
    .LocaleIsUtf8 = PosixLocaleIsUtf8,
    .ExitProcess = PosixExitProcess,
};

// A writable copy: an entry changed here leaves kNativeHost as it was, to restore from. It stands
// below kNativeHost because objects in one source file are initialized in order of definition.
HostCalls Host = kNativeHost;

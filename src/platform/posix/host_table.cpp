// This host's table of calls.
#include "platform/host.h"
#include "platform/posix/console.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "platform/posix/terminal_text.h"

// Binds the program's host calls to this platform's functions for files, console, events, clock
// and process. Callers reach them through Host, the writable copy below, and so need not name a
// Posix function. The designated initialisers must follow the member order of HostCalls, and a
// pointer left out would be null unless HostCalls gives it a default.
const HostCalls kNativeHost = {
    .OpenFile = PosixOpenFile,
    .CreateFile = PosixCreateFile,
    .CreateNewFile = PosixCreateNewFile,
    .ReadFile = PosixReadFile,
    .WriteFile = PosixWriteFile,
    .CloseFile = PosixCloseFile,
    .GetFileSize = PosixGetFileSize,
    .GetFileStamp = PosixGetFileStamp,
    .IsDevice = PosixIsDevice,
    .ShowsUtf8 = PosixShowsUtf8,
    .IsDiskFile = PosixIsDiskFile,
    .RemoveFile = PosixRemoveFile,
    .CommitFile = PosixCommitFile,
    .RenameFile = PosixRenameFile,
    .GetTrueName = PosixGetTrueName,
    .LockFile = PosixLockFile,
    .UnlockFile = PosixUnlockFile,
    .OpenConsole = PosixOpenConsole,
    .ConsoleIsColour = PosixConsoleIsColour,
    .SetConsoleAttribute = PosixSetConsoleAttribute,
    .WriteConsole = PosixWriteConsole,
    .ConsoleWhereX = PosixConsoleWhereX,
    .ConsoleWhereY = PosixConsoleWhereY,
    .ConsoleColumns = PosixConsoleColumns,
    .ConsoleWrapsAtOnce = PosixConsoleWrapsAtOnce,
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

// A copy, not a reference: replacing an entry here redirects later calls made through Host, while
// kNativeHost keeps this platform's functions.
HostCalls Host = kNativeHost;

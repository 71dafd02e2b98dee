// This host's table of calls.
#include "platform/host.h"
#include "platform/windows/console.h"
#include "platform/windows/files.h"
#include "platform/windows/process.h"

// Binds each host call to its Windows function, so that shared code such as ShowHeld reaches
// WinWriteFile through Host.WriteFile without naming the platform. The designators must keep the
// order in which HostCalls declares its members, or C++ refuses them. A pointer left out still
// compiles and, without a default of its own, is null.
const HostCalls kNativeHost = {
    .OpenFile = WinOpenFile,
    .CreateFile = WinCreateFile,
    .CreateNewFile = WinCreateNewFile,
    .ReadFile = WinReadFile,
    .WriteFile = WinWriteFile,
    .CloseFile = WinCloseFile,
    .GetFileSize = WinGetFileSize,
    .GetFileStamp = WinGetFileStamp,
    .IsDevice = WinIsDevice,
    .ShowsUtf8 = WinShowsUtf8,
    .IsDiskFile = WinIsDiskFile,
    .RemoveFile = WinRemoveFile,
    .CommitFile = WinCommitFile,
    .RenameFile = WinRenameFile,
    .GetTrueName = WinGetTrueName,
    .LockFile = WinLockFile,
    .UnlockFile = WinUnlockFile,
    .OpenConsole = WinOpenConsole,
    .ConsoleIsColour = WinConsoleIsColour,
    .SetConsoleAttribute = WinSetConsoleAttribute,
    .WriteConsole = WinWriteConsole,
    .ConsoleWhereX = WinConsoleWhereX,
    .ConsoleWhereY = WinConsoleWhereY,
    .ConsoleColumns = WinConsoleColumns,
    .ConsoleWrapsAtOnce = WinConsoleWrapsAtOnce,
    .ConsoleGotoXY = WinConsoleGotoXY,
    .ConsoleClrEol = WinConsoleClrEol,
    .CloseConsole = WinCloseConsole,
    .TakeOverEvents = WinTakeOverEvents,
    .ReleaseEvents = WinReleaseEvents,
    .GetTime = WinGetTime,
    .Pause = WinPause,
    .GetProgramPath = WinGetProgramPath,
    .GetCommandTail = WinGetCommandTail,
    .LocaleIsUtf8 = WinLocaleIsUtf8,
    .ExitProcess = WinExitProcess,
};

// A separate, writable copy: replacing an entry in Host redirects later calls through it and
// leaves kNativeHost as it was.
HostCalls Host = kNativeHost;

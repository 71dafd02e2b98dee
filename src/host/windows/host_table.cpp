// This host's table of calls.
#include "host/host.h"
#include "host/windows/build_file.h"
#include "host/windows/console.h"
#include "host/windows/files.h"
#include "host/windows/names.h"
#include "host/windows/process.h"

// Binds each call of the host interface to this host's function for it, so that code calling
// through the table needs no Windows names. Designated initialisers must keep the order in which
// HostCalls declares its members, and a pointer member left out with no default there would be
// null. WriteFile is bound to WinWriteFileOrScreen, not to the plain WinWriteFile of files.cpp.
const HostCalls kNativeHost = {
    .OpenFile = WinOpenFile,
    .CreateFile = WinCreateFile,
    .ReadFile = WinReadFile,
    .WriteFile = WinWriteFileOrScreen,
    .CloseFile = WinCloseFile,
    .RewindFile = WinRewindFile,
    .GetFileSize = WinGetFileSize,
    .GetFileStamp = WinGetFileStamp,
    .GetFileVersion = WinGetFileVersion,
    .GetNamedFileVersion = WinGetNamedFileVersion,
    .NameSameFile = WinNameSameFile,
    .IsDevice = WinIsDevice,
    .ShowsUtf8 = WinShowsUtf8,
    .IsDiskFile = WinIsDiskFile,
    .OpenBuildFile = WinOpenBuildFile,
    .MayReplaceFile = WinMayReplaceFile,
    .CommitFile = WinCommitFile,
    .InstallBuildFile = WinInstallBuildFile,
    .DiscardBuildFile = WinDiscardBuildFile,
    .GetTrueName = WinGetTrueName,
    .GetShownName = WinGetShownName,
    .OpenConsole = WinOpenConsole,
    .ConsoleIsColour = WinConsoleIsColour,
    .SetConsoleAttribute = WinSetConsoleAttribute,
    .WriteConsole = WinWriteConsole,
    .ConsoleWhereX = WinConsoleWhereX,
    .ConsoleWhereY = WinConsoleWhereY,
    .ConsoleColumns = WinConsoleColumns,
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

// A modifiable copy: replacing a member here leaves kNativeHost as it was. It stands below the
// table because variables of one file are initialised in order.
HostCalls Host = kNativeHost;

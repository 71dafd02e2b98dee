// This host's table of calls.
#include "platform/host.h"
#include "platform/windows/console.h"
#include "platform/windows/files.h"
#include "platform/windows/process.h"

const HostCalls kNativeHost = {
    WinOpenFile,     WinCreateFile,     WinReadFile,        WinWriteFile,
    WinCloseFile,    WinGetFileSize,    WinGetFileStamp,    WinIsDevice,
    WinRemoveFile,   WinOpenConsole,    WinConsoleIsColour, WinSetConsoleAttribute,
    WinWriteConsole, WinConsoleWhereX,  WinConsoleWhereY,   WinConsoleGotoXY,
    WinCloseConsole, WinTakeOverEvents, WinReleaseEvents,   WinGetTime,
    WinPause,        WinGetProgramPath, WinGetCommandTail,  WinExitProcess,
};

HostCalls Host = kNativeHost;

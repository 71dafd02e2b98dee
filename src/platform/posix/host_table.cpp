// This host's table of calls.
#include "platform/host.h"
#include "platform/posix/console.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "platform/posix/terminal_text.h"

const HostCalls kNativeHost = {
    PosixOpenFile,     PosixCreateFile,     PosixReadFile,        PosixWriteHandle,
    PosixCloseHandle,  PosixGetFileSize,    PosixGetFileStamp,    PosixIsDevice,
    PosixRemoveFile,   PosixOpenConsole,    PosixConsoleIsColour, PosixSetConsoleAttribute,
    PosixWriteConsole, PosixConsoleWhereX,  PosixConsoleWhereY,   PosixConsoleGotoXY,
    PosixCloseConsole, PosixTakeOverEvents, PosixReleaseEvents,   PosixGetTime,
    PosixPause,        PosixGetProgramPath, PosixGetCommandTail,  PosixExitProcess,
};

HostCalls Host = kNativeHost;

// The process over the host's calls.
#include "platform/process.h"

#include "host/host.h"

// Forwards to the host; StartProcess must run before ProgramPath and CommandTail, since StartHost
// stores the arguments and reads the path they later return.
void StartProcess(int argc, char** argv, uint16_t roomBeside) {
  StartHost(argc, argv, roomBeside);
}

void TakeOverEvents() {
  Host.TakeOverEvents();
}

ShortString ProgramPath() {
  ShortString path;
  Host.GetProgramPath(&path);
  return path;
}

ShortString CommandTail() {
  ShortString tail;
  Host.GetCommandTail(&tail);
  return tail;
}

bool UserTextIsUtf8() {
  return Host.LocaleIsUtf8();
}

// Reading the command line: no parameters, or an output name, the switch /S and a header text.
#pragma once

#include "platform/channel.h"
#include "support/short_string.h"

// What the command line asks of the entry besides where it goes.
struct CommandLine {
  bool HeaderWanted;
  ShortString HeaderText;
};

// Opens out where the entry goes, standard output or the file or device named first, and gives
// the header asked for; or ends the run with status 2 (wrong syntax) or 1 (the output cannot be
// created).
[[nodiscard]] CommandLine ParseCommandLine(TextChannel& out);

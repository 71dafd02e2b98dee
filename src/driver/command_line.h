// Reading the command line: no parameters, or an output name, the switch /S and a header text.
#pragma once

#include "platform/channel.h"
#include "support/short_string.h"

// Where the entry goes: standard output, or the file or device named first.
extern TextChannel OutChannel;
extern bool HeaderWanted;
extern ShortString HeaderText;

// Seeds the generator, sets the header and opens OutChannel, or ends the run with status 2
// (wrong syntax) or 1 (the output cannot be created).
void ParseCommandLine();

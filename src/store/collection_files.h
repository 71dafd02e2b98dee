// Where the collection's two files lie: beside the program file itself, whatever the current
// directory. The store owns both, so it builds their names.
#pragma once

#include <cstdint>

#include "platform/channel.h"
#include "support/short_string.h"

inline constexpr char kDataFileName[] = "\\qorl.dat";
inline constexpr char kIndexFileName[] = "\\qorl.idx";
// A new index is built under the true name of the one it replaces with this added. A file of that
// name found by a build is what a build broken off (a break, a kill, a power cut) left behind.
inline constexpr char kBuildFileSuffix[] = ".new";
// What a path beside the program takes after the program's directory, at most: the index's build
// file, "\qorl.idx.new". The host is asked for a program path that leaves this room.
inline constexpr uint16_t kRoomBesideProgramDirectory =
    sizeof kIndexFileName - 1 + sizeof kBuildFileSuffix - 1;

// The path of a file beside the program: the program's directory followed by name, which
// begins with a backslash ("\qorl.dat").
ShortString PathBesideProgram(const char* name);

// True when name leads to QORL.DAT, to QORL.IDX or to the index's build file, or would be
// created as one of them, and when that cannot be told: such a name is no place for the entry.
bool NamesCollectionFile(const ShortString& name);

// Binds data to QORL.DAT beside the program and opens it for reading, tested in place: 0, or
// the failure of the open, cleared, with data closed. When the host cannot tell the program's
// path, nothing is opened and the failure is 3 (path not found).
[[nodiscard]] uint16_t OpenCollection(TextChannel& data);

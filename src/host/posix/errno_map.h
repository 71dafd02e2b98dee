// How the system's errno values become the platform's failure numbers on this host.
#pragma once

#include <cstdint>

enum class IoKind : uint8_t { kOpen, kRead, kWrite, kClose, kQuery };

// The failure number for err. ENOENT is a missing file (2) when the directory exists and a
// missing directory (3) when it does not.
uint16_t FailureForErrno(int err, IoKind kind, bool directoryExists);

// How Windows error codes become the platform's failure numbers on this host.
#pragma once

#include <cstdint>

enum class IoKind : uint8_t { kOpen, kRead, kWrite, kClose, kQuery };

// The failure number for the Windows error code (GetLastError) of a failed call of that kind.
uint16_t FailureForWinError(uint32_t error, IoKind kind);

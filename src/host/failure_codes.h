// The failure numbers every call of the host table gives (0 for none), in the old platform's
// numbering: below 100 the system's own codes, from 100 the runtime's.
#pragma once

#include <cstdint>

inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kFileExists = 80;
inline constexpr uint16_t kDiskReadError = 100;   // a file ended before its size was read
inline constexpr uint16_t kDiskWriteError = 101;  // a write stored fewer bytes than asked
inline constexpr uint16_t kFileNotOpen = 103;
inline constexpr uint16_t kDriveNotReady = 152;
inline constexpr uint16_t kWriteFault = 160;
inline constexpr uint16_t kReadFault = 161;
inline constexpr uint16_t kGeneralFailure = 162;
inline constexpr uint16_t kRangeCheckError = 201;

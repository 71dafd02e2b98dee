// The pending failure of the last file or console operation, as the old platform kept it: an
// operation that fails records its failure number; the program fetches it (which clears it)
// either at once, where it tests an operation in place, or through the automatic check.
#pragma once

#include <cstdint>

// Failure numbers the platform gives. Below 100 are the system's own codes.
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

// Records code unless a failure is already pending: the first failure is the one reported.
void RecordFailure(uint16_t code);
bool FailurePending();
// Gives the pending failure number, 0 when there is none, and clears it.
uint16_t FetchFailure();

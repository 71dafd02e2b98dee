// The table from Windows error codes to the platform's failure numbers.
#include <gtest/gtest.h>

#include "host/windows/error_map.h"
#include "platform/failure.h"

namespace {

// The fixed entries are checked against each kind listed here, so a kind left out would go
// untested.
const IoKind kKinds[] = {IoKind::kOpen, IoKind::kRead, IoKind::kWrite, IoKind::kClose,
                         IoKind::kQuery};

// Codes whose failure number does not depend on the kind of call.
const struct {
  // Several Windows codes share one failure number, so the table cannot be read backwards. From 19
  // to 31 the number is the code plus 131: 25 gives 156.
  uint32_t Error;
  uint16_t Failure;
} kFixed[] = {
    {0, 0},
    {2, 2},
    {3, 3},
    {4, 4},
    {5, 5},
    {6, 6},
    {15, 3},
    {53, 3},
    {67, 3},
    {123, 3},
    {161, 3},
    {206, 3},
    {267, 3},
    {32, 5},
    {33, 5},
    {39, 101},
    {112, 101},
    {109, 101},
    {232, 101},
    {55, 152},
    {1167, 152},
    {1, 162},
    {8, 162},
    {18, 162},
    {34, 162},
    {50, 162},
    {80, 80},
    {87, 162},
    {183, 80},
    {1450, 162},
    // the DOS critical errors, write-protected to general failure: 150 plus their device code
    {19, 150},
    {20, 151},
    {21, 152},
    {22, 153},
    {23, 154},
    {24, 155},
    {25, 156},
    {26, 157},
    {27, 158},
    {28, 159},
    {29, 160},
    {30, 161},
    {31, 162},
};

TEST(WinErrorMap, FixedEntries) {
  for (const auto& entry : kFixed) {
    for (IoKind kind : kKinds) {
      EXPECT_EQ(FailureForWinError(entry.Error, kind), entry.Failure)
          << "error " << entry.Error << ", kind " << static_cast<int>(kind);
    }
  }
}

// A failed close counts as a failed write, 160. Opening and querying get the general failure, 162.
TEST(WinErrorMap, DeviceInputOutputErrorDependsOnTheKind) {
  const struct {
    IoKind Kind;
    uint16_t Failure;
  } cases[] = {
      {IoKind::kRead, 161}, {IoKind::kWrite, 160}, {IoKind::kClose, 160},
      {IoKind::kOpen, 162}, {IoKind::kQuery, 162},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureForWinError(1117, c.Kind), c.Failure) << static_cast<int>(c.Kind);
  }
}

// The critical range is 19 to 31. If its offset were applied one step too far, 18 would give 149
// and 32 would give 163, instead of the general failure and access denied.
TEST(WinErrorMap, TheNeighboursOfTheCriticalRangeAreNotCritical) {
  for (IoKind kind : kKinds) {
    EXPECT_EQ(FailureForWinError(18, kind), kGeneralFailure);
    EXPECT_EQ(FailureForWinError(32, kind), kAccessDenied);
  }
}

}  // namespace

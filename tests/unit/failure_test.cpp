// The pending failure: the first one recorded is the one the run reports, and fetching it clears
// it for the next operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/failure.h"

namespace {

struct PendingCase {
  const char* Name;
  std::vector<uint16_t> Recorded;  // in the order the operations failed
  uint16_t Fetched;
};

// A failed write followed by a failed close, say: the report names the write, which caused it.
const PendingCase kCases[] = {
    {"NoneRecorded", {}, 0},
    {"OneRecorded", {kAccessDenied}, kAccessDenied},
    {"TheFirstOfTwoStays", {kDiskWriteError, kInvalidHandle}, kDiskWriteError},
    {"TheFirstOfThreeStays", {kFileNotFound, kAccessDenied, kGeneralFailure}, kFileNotFound},
    {"ALaterSameCodeChangesNothing", {kAccessDenied, kAccessDenied}, kAccessDenied},
};

// Each case starts with nothing pending, whatever a test before it left.
class PendingFailure : public ::testing::Test {
 protected:
  void SetUp() override { static_cast<void>(FetchFailure()); }
  void TearDown() override { static_cast<void>(FetchFailure()); }
};

TEST_F(PendingFailure, TheFirstRecordedIsFetchedOnceThenNoneIsPending) {
  for (const PendingCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    for (const uint16_t code : c.Recorded) RecordFailure(code);
    EXPECT_EQ(FailurePending(), c.Fetched != 0);
    EXPECT_EQ(FetchFailure(), c.Fetched);
    EXPECT_FALSE(FailurePending());
    EXPECT_EQ(FetchFailure(), 0) << "fetching cleared it";
  }
}

// Once fetched, the next failure is recorded afresh rather than kept out by the one before.
TEST_F(PendingFailure, AFailureAfterAFetchIsTheNewOne) {
  RecordFailure(kDiskReadError);
  ASSERT_EQ(FetchFailure(), kDiskReadError);
  RecordFailure(kAccessDenied);
  EXPECT_EQ(FetchFailure(), kAccessDenied);
}

}  // namespace

// The table from the system's errno values to the platform's failure numbers, held to the
// numbers the host documents.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "documented_failures.h"
#include "host/posix/errno_map.h"
#include "platform/failure.h"

namespace {

using documented::CallKind;

const struct {
  IoKind Kind;
  CallKind Documented;
} kKinds[] = {
    {IoKind::kOpen, CallKind::kOpen},   {IoKind::kRead, CallKind::kRead},
    {IoKind::kWrite, CallKind::kWrite}, {IoKind::kClose, CallKind::kClose},
    {IoKind::kQuery, CallKind::kQuery},
};

// Each errno the documentation names, on every kind of call, with its directory there or not:
// ENOENT depends on the directory, EIO on the kind (a close can report a delayed write).
TEST(ErrnoMap, EveryDocumentedErrnoGivesItsNumber) {
  for (const documented::ErrnoFailure& row : documented::kErrnoFailures) {
    for (const auto& kind : kKinds) {
      for (bool directoryExists : {true, false}) {
        EXPECT_EQ(FailureForErrno(row.Err, kind.Kind, directoryExists),
                  documented::Failure(row.Name, kind.Documented, directoryExists))
            << row.Name << ", kind " << static_cast<int>(kind.Kind) << ", directory "
            << directoryExists;
      }
    }
  }
}

TEST(ErrnoMap, AnyOtherErrnoIsAGeneralFailureAndNoErrorNone) {
  for (int err : {EINVAL, ELOOP, ETXTBSY, EAGAIN, ESPIPE}) {
    for (const auto& kind : kKinds) {
      for (bool directoryExists : {true, false}) {
        EXPECT_EQ(FailureForErrno(err, kind.Kind, directoryExists), documented::kAnythingElse)
            << strerror(err) << ", kind " << static_cast<int>(kind.Kind);
        EXPECT_EQ(FailureForErrno(0, kind.Kind, directoryExists), 0);
      }
    }
  }
}

}  // namespace

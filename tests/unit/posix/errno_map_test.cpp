// The table from the system's errno values to the platform's failure numbers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "host/posix/errno_map.h"
#include "platform/failure.h"

namespace {

const IoKind kKinds[] = {IoKind::kOpen, IoKind::kRead, IoKind::kWrite, IoKind::kClose,
                         IoKind::kQuery};

// Errors whose failure number depends neither on the kind of call nor on the directory.
const struct {
  int Err;
  uint16_t Failure;
} kFixed[] = {
    {0, 0},        {ENOTDIR, 3},   {ENAMETOOLONG, 3}, {EMFILE, 4},   {ENFILE, 4},   {EACCES, 5},
    {EPERM, 5},    {EROFS, 5},     {EISDIR, 5},       {EBUSY, 5},    {EBADF, 6},    {ENOSPC, 101},
    {EDQUOT, 101}, {EPIPE, 101},   {ENXIO, 152},      {ENODEV, 152}, {EINVAL, 162}, {EEXIST, 80},
    {ELOOP, 162},  {ETXTBSY, 162}, {EFBIG, 101},      {EAGAIN, 162}, {ESPIPE, 162},
};

TEST(ErrnoMap, FixedEntries) {
  for (const auto& entry : kFixed) {
    for (IoKind kind : kKinds) {
      for (bool directoryExists : {true, false}) {
        EXPECT_EQ(FailureForErrno(entry.Err, kind, directoryExists), entry.Failure)
            << strerror(entry.Err) << ", kind " << static_cast<int>(kind) << ", directory "
            << directoryExists;
      }
    }
  }
}

TEST(ErrnoMap, MissingEntryDependsOnTheDirectory) {
  for (IoKind kind : kKinds) {
    EXPECT_EQ(FailureForErrno(ENOENT, kind, true), kFileNotFound) << static_cast<int>(kind);
    EXPECT_EQ(FailureForErrno(ENOENT, kind, false), kPathNotFound) << static_cast<int>(kind);
  }
}

TEST(ErrnoMap, InputOutputErrorDependsOnTheKind) {
  const struct {
    IoKind Kind;
    uint16_t Failure;
  } cases[] = {
      {IoKind::kRead, 161},  {IoKind::kWrite, 160},  // a close can report a delayed write
      {IoKind::kClose, 160}, {IoKind::kOpen, 162},  {IoKind::kQuery, 162},
  };
  for (const auto& c : cases) {
    for (bool directoryExists : {true, false}) {
      EXPECT_EQ(FailureForErrno(EIO, c.Kind, directoryExists), c.Failure)
          << static_cast<int>(c.Kind);
    }
  }
}

}  // namespace

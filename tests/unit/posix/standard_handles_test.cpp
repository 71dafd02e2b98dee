// The standard handles are the process's: closing one through the table leaves it open.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/host.h"

namespace {

TEST(StandardHandles, CloseFileLeavesThemOpen) {
  for (FileHandle handle = 0; handle <= kLastStandardHandle; ++handle) {
    SCOPED_TRACE(handle);
    // A copy to put back, should the handle be closed after all.
    const int saved = fcntl(handle, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(saved, 0);
    EXPECT_EQ(kNativeHost.CloseFile(handle), 0);
    EXPECT_GE(fcntl(handle, F_GETFD), 0) << "closed";
    if (fcntl(handle, F_GETFD) < 0) dup2(saved, handle);
    close(saved);
  }
}

}  // namespace

// Whole runs of the program on the in-memory host: the phases in order and the statuses.
#include <gtest/gtest.h>

#include "driver/run.h"
#include "memory_host.h"
#include "store_checks.h"

namespace {

class RunInMemory : public ::testing::Test {
 protected:
  void SetUp() override { memhost::Install(); }
  void TearDown() override { memhost::Restore(); }

  int Run() { return storecheck::RunOnce(); }
};

TEST_F(RunInMemory, FirstRunBuildsIndexAndPrintsTheOnlyEntry) {
  memhost::PutFile("C:\\QORL\\QORL.DAT", "head\r\n\r\none\r\ntwo\r\n", 100);
  memhost::SetCurrentStamp(200);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(memhost::FileBytes("C:\\QORL\\qorl.idx"), std::string("\x02\x00", 2));
  EXPECT_EQ(memhost::StandardOutput(), "  one\r\n  two\r\n");
  EXPECT_NE(memhost::ConsoleText().find("Building Index File...\r\n"), std::string::npos);
  EXPECT_EQ(memhost::OpenHandles(), 0);
}

TEST_F(RunInMemory, MissingDataFileEndsWithStatus3) {
  EXPECT_EQ(Run(), 3);
  EXPECT_NE(memhost::ConsoleText().find("QORL.DAT is not in the same directory as QORL.EXE!\r\n"),
            std::string::npos);
  EXPECT_EQ(memhost::StandardOutput(), "");
}

// With no program path to go by, the data is looked for in the root directory.
TEST_F(RunInMemory, UnreadableProgramPathLooksInTheRoot) {
  memhost::SetProgramPath("");
  memhost::PutFile("\\QORL.DAT", "\r\nonly\r\n", 100);
  memhost::SetCurrentStamp(200);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(memhost::StandardOutput(), "  only\r\n");
  EXPECT_TRUE(memhost::HasFile("\\qorl.idx"));
}

}  // namespace

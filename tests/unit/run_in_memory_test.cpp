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

// With no program path to go by, the collection is looked for nowhere: neither in the root
// directory nor in the current one, whose collections would be another's.
TEST_F(RunInMemory, UnknownProgramPathEndsWithStatus3WithoutLookingAnywhere) {
  memhost::SetProgramPath("");
  memhost::PutFile("\\QORL.DAT", "\r\nonly\r\n", 100);
  memhost::PutFile("QORL.DAT", "\r\nonly\r\n", 100);
  memhost::SetCurrentStamp(200);
  EXPECT_EQ(Run(), 3);
  const std::string message = "QORL.DAT is not in the same directory as QORL.EXE!\r\n";
  const std::string console = memhost::ConsoleText();
  ASSERT_GE(console.size(), message.size());
  EXPECT_EQ(console.substr(console.size() - message.size()), message) << console;
  EXPECT_EQ(memhost::StandardOutput(), "");
  EXPECT_EQ(memhost::CallsMade(memhost::Call::kOpen), 0) << "a file was opened";
  EXPECT_FALSE(memhost::HasFile("\\qorl.idx"));
  EXPECT_FALSE(memhost::HasFile("qorl.idx"));
}

}  // namespace

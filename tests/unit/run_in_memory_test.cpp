// Whole runs of the program on the in-memory host: the phases in order and the statuses; and
// every end of a run, in the order the host sees its steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.h"
#include "host/host.h"
#include "memory_host.h"
#include "messages.h"
#include "platform/channel.h"
#include "platform/failure.h"
#include "platform/run_end.h"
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
  EXPECT_NE(memhost::ConsoleText().find(messages::kBuilding), std::string::npos);
  EXPECT_EQ(memhost::OpenHandles(), 0);
}

TEST_F(RunInMemory, MissingDataFileEndsWithStatus3) {
  EXPECT_EQ(Run(), 3);
  EXPECT_NE(memhost::ConsoleText().find(messages::kMissingData), std::string::npos);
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
  const std::string message = messages::kMissingData;
  const std::string console = memhost::ConsoleText();
  ASSERT_GE(console.size(), message.size());
  EXPECT_EQ(console.substr(console.size() - message.size()), message) << console;
  EXPECT_EQ(memhost::StandardOutput(), "");
  EXPECT_EQ(memhost::CallsMade(memhost::Call::kOpen), 0) << "a file was opened";
  EXPECT_FALSE(memhost::HasFile("\\qorl.idx"));
  EXPECT_FALSE(memhost::HasFile("qorl.idx"));
}

// A Console that cannot be opened ends the run with its failure before anything is written.
TEST_F(RunInMemory, ConsoleThatCannotBeOpenedEndsTheRunWithItsFailure) {
  memhost::PutFile("C:\\QORL\\QORL.DAT", "\r\nonly\r\n", 100);
  Host.OpenConsole = [] { return kAccessDenied; };
  EXPECT_EQ(Run(), kAccessDenied);
  EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), kAccessDenied));
  EXPECT_EQ(memhost::ConsoleText(), "");
  EXPECT_FALSE(memhost::HasFile("C:\\QORL\\qorl.idx"));
}

// --- The end of a run ---

// The steps of the end as the host sees them.
std::vector<std::string> Steps;
HostCalls Passed;

uint16_t NotingWrite(FileHandle handle, const uint8_t* data, uint16_t count) {
  const std::string bytes(reinterpret_cast<const char*>(data), count);
  if (handle == kStandardOutput) {
    const std::string report = "Runtime error ";
    Steps.push_back(bytes.rfind(report, 0) == 0 ? "report " + bytes.substr(report.size(), 3)
                                                : "shown \"" + bytes + "\"");
  }
  return Passed.WriteFile(handle, data, count);
}
void NotingCloseConsole() {
  Steps.push_back("Console closed");
  Passed.CloseConsole();
}
void NotingReleaseEvents() {
  Steps.push_back("events released");
  Passed.ReleaseEvents();
}
void NotingExit(uint8_t status) {
  Steps.push_back("exit " + std::to_string(status));
  Passed.ExitProcess(status);
}

void EndWithFailure() {
  EndRunWithFailure(kReadFault, CheckSite{"x.cpp", 1});
}
void EndWithStatus() {
  EndRun(3);
}

struct EndCase {
  const char* Name;
  const char* Held;  // written to a UTF-8 screen and still held as the run ends
  bool Failure;      // ended by failure 161; else by status 3
  std::vector<std::string> Steps;
};

// Text held for a screen is shown first (it came before any failure), then the Console is
// closed and the break key given back, then the report of a failure, and the exit last.
TEST(RunEnd, StepsInOrder) {
  const EndCase cases[] = {
      {"a status, nothing held", "", false, {"Console closed", "events released", "exit 3"}},
      {"a status, text held",
       "  ",
       false,
       {"shown \"  \"", "Console closed", "events released", "exit 3"}},
      {"a failure, nothing held",
       "",
       true,
       {"Console closed", "events released", "report 161", "exit 161"}},
      {"a failure, text held",
       "  ",
       true,
       {"shown \"  \"", "Console closed", "events released", "report 161", "exit 161"}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.Name);
    memhost::Install();
    memhost::SetLocale(true, true);
    Passed = Host;
    Host.WriteFile = NotingWrite;
    Host.CloseConsole = NotingCloseConsole;
    Host.ReleaseEvents = NotingReleaseEvents;
    Host.ExitProcess = NotingExit;
    TextChannel out{};
    BindChannel(out, EmptyText());
    CreateChannel(out);
    ASSERT_TRUE(out.ShowsUtf8);
    WriteText(out, TextOf(c.Held));
    ASSERT_FALSE(FailurePending());
    Steps.clear();
    const int status = storecheck::StatusOf(c.Failure ? EndWithFailure : EndWithStatus);
    EXPECT_EQ(status, c.Failure ? 161 : 3);
    EXPECT_EQ(Steps, c.Steps);
    memhost::Restore();
  }
}

// --- An operation tested in place ---

struct InPlaceCase {
  const char* Name;
  uint16_t Before;  // pending as the test begins
  uint16_t Step;    // what the step records
  int Status;       // -1: the test returned
  uint16_t Given;   // what it gave back, when it returned
  bool StepRan;
};

uint16_t StepRecords = 0;
bool StepRan = false;
uint16_t Given = 0;

void TestTheStep() {
  Given = TestInPlace([] {
    StepRan = true;
    if (StepRecords != 0) RecordFailure(StepRecords);
  });
}

// The step's own failure comes back cleared; one pending before it is not the step's, and ends
// the run with its report before the step runs.
TEST(TestInPlace, JudgesTheStepAlone) {
  const InPlaceCase cases[] = {
      {"the step succeeds", 0, 0, -1, 0, true},
      {"the step fails", 0, kAccessDenied, -1, kAccessDenied, true},
      {"a failure pending before it", kReadFault, 0, kReadFault, 0, false},
      {"a failure pending before a step that would fail", kReadFault, kAccessDenied, kReadFault, 0,
       false},
  };
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    memhost::Install();
    StepRecords = c.Step;
    StepRan = false;
    Given = 0;
    if (c.Before != 0) RecordFailure(c.Before);
    EXPECT_EQ(storecheck::StatusOf(TestTheStep), c.Status);
    EXPECT_EQ(StepRan, c.StepRan);
    if (c.Status == -1) {
      EXPECT_EQ(Given, c.Given);
      EXPECT_FALSE(FailurePending()) << "the step's failure is left pending";
      EXPECT_EQ(memhost::StandardOutput(), "");
    } else {
      EXPECT_TRUE(storecheck::IsFailureReport(memhost::StandardOutput(), c.Status));
    }
    memhost::Restore();
  }
}

}  // namespace

// The harness's own promises, checked on the real program: a fresh directory holding the program
// alone, files with the bytes and stamps asked for, and the run's three results kept apart.
#include <sys/stat.h>

#include "harness.h"

namespace e2e {
namespace {

TEST(Harness, SandboxHoldsTheProgramAloneAndWritesExactFiles) {
  Sandbox sandbox;
  EXPECT_EQ(sandbox.Names(), std::vector<std::string>{ProgramFileName()});
  const std::string bytes("a\r\n\0\x1a\xff", 6);
  sandbox.WriteData(bytes, kDataTime);
  EXPECT_BYTES(bytes, sandbox.Read("QORL.DAT").value());
  struct stat info;
  ASSERT_EQ(stat(sandbox.Path("QORL.DAT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, kDataTime);
}

TEST(Harness, ExtraEnvironmentReachesTheCommandAndUnsetRemovesIt) {
  Sandbox sandbox;
  // The prefix runs in the program's place here: env prints the environment the program would
  // get, and the program's path comes after it as the command env starts.
  const RunResult run = sandbox.Run(Invocation{
      .Args = {},
      .Env = {"QORL_E2E_PROBE=yes", "HOME"},
      .Prefix = {"sh", "-c", "echo \"${QORL_E2E_PROBE}:${HOME-unset}\"", "sh"},
  });
  EXPECT_EQ(run.Status, 0);
  EXPECT_BYTES("yes:unset\n", run.Out);
}

TEST(Harness, StdinBytesArriveAndClosedStdoutIsClosed) {
  Sandbox sandbox;
  const RunResult fed =
      sandbox.Run(Invocation{.Prefix = {"sh", "-c", "cat", "sh"}, .Stdin = "piped\n"});
  EXPECT_BYTES("piped\n", fed.Out);
  const RunResult closed = sandbox.Run(Invocation{
      .Prefix = {"sh", "-c",
                 "if [ -e /proc/self/fd/1 ]; then echo open >&2; else echo shut >&2; fi", "sh"},
      .CloseStdout = true});
  EXPECT_BYTES("shut\n", closed.Console);
}

}  // namespace
}  // namespace e2e

// The break key taken over for the run and given back at its end as it was before.
#include <signal.h>

#include <gtest/gtest.h>

#include "host/host.h"

namespace {

void Noted(int) {}

using Handler = void (*)(int);

Handler HandlerOf(int signal) {
  struct sigaction now;
  EXPECT_EQ(sigaction(signal, nullptr, &now), 0);
  return now.sa_handler;
}

void SetHandler(int signal, Handler handler) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(signal, &action, nullptr), 0);
}

// As the run found it: the usual default, ignored (a job a shell started in the background), or
// a handler of the caller's.
TEST(Events, ReleaseGivesTheBreakKeyBackAsItWas) {
  const Handler saved = HandlerOf(SIGINT);
  const struct {
    const char* Name;
    Handler Before;
    int Takes;
  } cases[] = {
      {"default", SIG_DFL, 1},
      {"ignored", SIG_IGN, 1},
      {"a handler of its own", Noted, 1},
      {"taken over twice", SIG_IGN, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetHandler(SIGINT, c.Before);
    for (int i = 0; i < c.Takes; ++i) kNativeHost.TakeOverEvents();
    const Handler during = HandlerOf(SIGINT);
    EXPECT_NE(during, c.Before);
    EXPECT_NE(during, SIG_DFL);
    EXPECT_NE(during, SIG_IGN);
    kNativeHost.ReleaseEvents();
    EXPECT_EQ(HandlerOf(SIGINT), c.Before);
  }
  SetHandler(SIGINT, saved);
}

// The signals of a failed write are no event of the run: the failure report, written after the
// events are given back, still meets a write that fails rather than a signal.
TEST(Events, WriteSignalsStayWithTheProcessNotTheRun) {
  const Handler pipe = HandlerOf(SIGPIPE);
  const Handler size = HandlerOf(SIGXFSZ);
  SetHandler(SIGPIPE, SIG_DFL);
  SetHandler(SIGXFSZ, SIG_DFL);
  kNativeHost.TakeOverEvents();
  kNativeHost.ReleaseEvents();
  EXPECT_EQ(HandlerOf(SIGPIPE), SIG_DFL);
  EXPECT_EQ(HandlerOf(SIGXFSZ), SIG_DFL);
  SetHandler(SIGPIPE, pipe);
  SetHandler(SIGXFSZ, size);
}

}  // namespace

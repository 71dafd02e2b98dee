// The host's pause lasts at least the milliseconds asked, a signal that breaks into it included.
// Only the lower bound is checked: a busy machine makes a pause longer, never shorter, so the
// check cannot fail for the machine's sake. How long pauses take is the benchmark's business.
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "host/host.h"

namespace {

int64_t MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Noted(int) {}

struct PauseCase {
  const char* Name;
  uint16_t Milliseconds;
  int InterruptAfterMilliseconds;  // a signal (without restart) then; 0: none
};

// 400 ms is the program's own pause; 1250 has whole seconds as well as a part of one.
const PauseCase kCases[] = {
    {"UnderASecond", 400, 0},
    {"SecondsAndAPart", 1250, 0},
    {"BrokenIntoBySignals", 400, 50},
};

TEST(Pause, LastsAtLeastTheMillisecondsAsked) {
  struct sigaction noted = {};
  noted.sa_handler = Noted;
  sigemptyset(&noted.sa_mask);
  struct sigaction saved;
  ASSERT_EQ(sigaction(SIGALRM, &noted, &saved), 0);
  for (const PauseCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    // Every interval a signal that interrupts the sleep; the pause goes on with what is left.
    const itimerval every = {{0, c.InterruptAfterMilliseconds * 1000},
                             {0, c.InterruptAfterMilliseconds * 1000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
    const int64_t start = MonotonicMilliseconds();
    kNativeHost.Pause(c.Milliseconds);
    const int64_t took = MonotonicMilliseconds() - start;
    const itimerval off = {};
    ASSERT_EQ(setitimer(ITIMER_REAL, &off, nullptr), 0);
    EXPECT_GE(took, c.Milliseconds);
  }
  ASSERT_EQ(sigaction(SIGALRM, &saved, nullptr), 0);
}

}  // namespace

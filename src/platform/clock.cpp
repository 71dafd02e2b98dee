// The clock over the host's calls.
#include "platform/clock.h"

TimeOfDay ReadClock() {
  TimeOfDay now;
  Host.GetTime(&now);
  return now;
}

void Pause(uint16_t milliseconds) {
  Host.Pause(milliseconds);
}

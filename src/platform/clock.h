// The time of day and the pause, from the host's clock.
#pragma once

#include <cstdint>

#include "host/host.h"

// The time of day now, to the hundredth of a second.
TimeOfDay ReadClock();

// Waits milliseconds before the run goes on.
void Pause(uint16_t milliseconds);

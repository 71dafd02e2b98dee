// The linear congruential generator and its seeding from the clock.
#include "platform/random.h"

#include "platform/clock.h"

// Draws and seeding share this one state, so setting it makes the following draws repeatable.
uint32_t RandSeed = 0;

namespace {
constexpr uint32_t kMultiplier = 134775813;
}

void SeedGeneratorFromClock() {
  const TimeOfDay now = ReadClock();
  const uint32_t low = (uint32_t{now.Hour} << 8) + now.Minute;
  const uint32_t high = (uint32_t{now.Second} << 8) + now.Hundredths;
  RandSeed = (high << 16) | (low & 0xFFFF);
}

uint16_t RandomBelow(uint16_t bound) {
  // The product wraps modulo 2^32; from a state of 0 this gives 1, whose upper half makes the draw
  // 0.
  RandSeed = RandSeed * kMultiplier + 1;
  if (bound == 0) return 0;
  return static_cast<uint16_t>((RandSeed >> 16) % bound);
}

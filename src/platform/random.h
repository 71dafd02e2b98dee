// The random generator: a 32-bit state, each draw first stepping it to state * 134775813 + 1.
#pragma once

#include <cstdint>

extern uint32_t RandSeed;

// Seeds from the time of day: hour * 256 + minute in the low 16 bits, second * 256 + hundredths
// in the high 16 bits.
void SeedGeneratorFromClock();

// Steps the state once and gives its upper 16 bits modulo bound; a bound of 0 gives 0.
uint16_t RandomBelow(uint16_t bound);

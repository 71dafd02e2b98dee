// The random generator: each draw steps the 32-bit state to state * 134775813 + 1 and takes the
// new state's upper half modulo the bound; the seed packs the time of day.
#include <gtest/gtest.h>

#include <cstdint>

#include "memory_host.h"
#include "platform/random.h"

namespace {

struct Draw {
  uint16_t Bound;
  uint32_t State;  // after the draw
  uint16_t Value;
};

struct Sequence {
  uint32_t Seed;
  Draw Draws[5];
};

// Worked out by hand from the rule above.
const Sequence kSequences[] = {
    {0x00000000,
     {{100, 0x00000001, 0},
      {65535, 0x08088406, 2056},
      {7, 0xDC6DAC1F, 2},
      {0, 0x33DC589C, 0},
      {1000, 0x45DE2B0D, 886}}},
    {0x12345678,
     {{100, 0xCB5B9059, 59},
      {65535, 0x79FFB5BE, 31231},
      {7, 0xD9A484B7, 3},
      {0, 0xF25CF394, 0},
      {1000, 0xE60911E5, 889}}},
    {0xFFFFFFFF,
     {{100, 0xF7F77BFC, 79},
      {65535, 0x33A35BED, 13219},
      {7, 0x84FEFFA2, 5},
      {0, 0x21DA862B, 0},
      {1000, 0xDFCACAD8, 290}}},
};

class RandomTest : public ::testing::Test {
 protected:
  void TearDown() override { RandSeed = 0; }
};

TEST_F(RandomTest, KnownDraws) {
  for (const Sequence& sequence : kSequences) {
    RandSeed = sequence.Seed;
    for (const Draw& draw : sequence.Draws) {
      EXPECT_EQ(RandomBelow(draw.Bound), draw.Value)
          << "seed " << std::hex << sequence.Seed << ", bound " << std::dec << draw.Bound;
      EXPECT_EQ(RandSeed, draw.State) << "seed " << std::hex << sequence.Seed;
    }
  }
}

TEST_F(RandomTest, BoundZeroGivesZeroAndStillAdvances) {
  RandSeed = 0x00010000;  // the upper half of the next state is not 0
  EXPECT_EQ(RandomBelow(0), 0);
  EXPECT_EQ(RandSeed, 0x00010000u * 134775813u + 1u);
  EXPECT_EQ(RandomBelow(0), 0);
  EXPECT_EQ(RandSeed, (0x00010000u * 134775813u + 1u) * 134775813u + 1u);
}

class SeedTest : public ::testing::Test {
 protected:
  void SetUp() override { memhost::Install(); }
  void TearDown() override {
    memhost::Restore();
    RandSeed = 0;
  }
};

TEST_F(SeedTest, PacksTheTimeOfDay) {
  const struct {
    uint16_t Hour, Minute, Second, Hundredths;
    uint32_t Seed;
  } cases[] = {
      {0, 0, 0, 0, 0x00000000}, {23, 59, 59, 99, 0x3B63173B}, {12, 34, 56, 78, 0x384E0C22},
      {1, 2, 3, 4, 0x03040102}, {0, 0, 0, 1, 0x00010000},     {0, 1, 0, 0, 0x00000001},
  };
  for (const auto& c : cases) {
    memhost::SetTime(c.Hour, c.Minute, c.Second, c.Hundredths);
    RandSeed = 0xA5A5A5A5;  // the old state must not show through
    SeedGeneratorFromClock();
    EXPECT_EQ(RandSeed, c.Seed) << c.Hour << ":" << c.Minute << ":" << c.Second << "."
                                << c.Hundredths;
  }
}

}  // namespace

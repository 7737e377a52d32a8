// The conversions between fitted noise levels and preamplifier fields: each
// pair inverse, the defaults' values, and the cases without a level.
#include <gtest/gtest.h>

#include <cmath>

#include "hardware/acquisition/noise_levels.h"

namespace {

TEST(NoiseLevels, ConversionsAreInverse) {
  EXPECT_NEAR(NoiseToRf(RfToNoise(2e8)), 2e8, 1e-6);
  EXPECT_NEAR(NoiseToRf(0.00126), 2e8, 1e-3);
  EXPECT_NEAR(RfToNoise(2e8), 0.00126, 1e-15);
  EXPECT_NEAR(ModFactorToNoise(NoiseModFactor(7e-4)), 7e-4, 1e-18);
  EXPECT_NEAR(NoiseModFactor(7e-4), std::sqrt(2.0) * 7e-4 / 3, 1e-18);
  double shot = -1;
  const double pm = NoiseDcFactor(1e-3, shot);
  EXPECT_EQ(shot, 1);
  EXPECT_NEAR(pm, 2304, 1e-9);
  EXPECT_NEAR(DcFactorToNoise(pm, shot), 1e-3, 1e-15);
}

TEST(NoiseLevels, NoLevelGivesNoField) {
  EXPECT_EQ(NoiseToRf(0), 0);
  EXPECT_EQ(RfToNoise(0), 0);
  EXPECT_EQ(NoiseModFactor(-1), 0);
  EXPECT_EQ(ModFactorToNoise(0), 0);
  double shot = 1;
  EXPECT_EQ(NoiseDcFactor(0, shot), 1);
  EXPECT_EQ(shot, 0);
  EXPECT_EQ(DcFactorToNoise(1, shot), 0);
}

}  // namespace

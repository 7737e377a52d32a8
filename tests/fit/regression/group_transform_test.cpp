// The group transform: basis, zone centres, window and channel edge cases.
#include <gtest/gtest.h>

#include <cmath>

#include "fit/engine/group_transform.h"

namespace {

// Each test transforms with a merit work of its own, as each fit problem
// holds one.
class GroupTransformTest : public ::testing::Test {
 protected:
  FitMeritWork wk;
};

TEST_F(GroupTransformTest, BasisIsSineThenCosineOfRisingFrequency) {
  int n = 10;
  FitXformArraysAllocate(wk, 20, 3, &n);
  const double pi = std::acos(-1.0);
  EXPECT_NEAR(wk.basis[0][3], std::sin(pi * 3.0 / 9.0), 1e-15);
  EXPECT_NEAR(wk.basis[1][3], std::cos(pi * 3.0 / 9.0), 1e-15);
  EXPECT_NEAR(wk.basis[4][7], std::sin(3.0 * pi * 7.0 / 9.0), 1e-15);
}

// With N = 100 and 25 zones the centres are trunc((z+1) * 50/26): each zone's
// largest weight sits at even index 2c, and every zone's weights sum to 1.
TEST_F(GroupTransformTest, ZoneCentresAndNormalisation) {
  int n = 100;
  FitXformArraysAllocate(wk, 200, 3, &n);
  for (int z = 0; z < 25; ++z) {
    const int c = static_cast<int>(std::trunc((z + 1) * (50.0 / 26.0)));
    double sum = 0.0, best = -1.0;
    int at = -1;
    for (int k = 0; k < 100; ++k) {
      const double w = wk.zoneWeight[z][k];
      if (k % 2 == 1) {
        EXPECT_EQ(w, 0.0);
      }
      sum += w;
      if (w > best) {
        best = w;
        at = k;
      }
    }
    EXPECT_NEAR(sum, 1.0, 1e-12) << z;
    EXPECT_EQ(at, 2 * c) << z;
  }
  EXPECT_EQ(static_cast<int>(std::trunc(1 * 50.0 / 26.0)), 1);
  EXPECT_EQ(static_cast<int>(std::trunc(25 * 50.0 / 26.0)), 48);
}

TEST_F(GroupTransformTest, ShortGroupGivesNoChannelsAndConstantGivesTheFloor) {
  int n = 100;
  FitXformArraysAllocate(wk, 200, 3, &n);
  EXPECT_EQ(GroupTransform(wk, 0, 24, 2), 0);
  for (int k = 0; k < 60; ++k) {
    wk.xIn1[k] = 3.0;
    wk.xIn2[k] = -1.0;
  }
  ASSERT_EQ(GroupTransform(wk, 0, 60, 2), 25);
  for (int c = 0; c < 25; ++c) {
    EXPECT_EQ(wk.xOut1[c], 1e-30);
    EXPECT_EQ(wk.xOut2[c], 1e-30);
  }
}

// cos(pi x) has zero mean and peaks at coefficient 1: the window [-9, 11] is
// raised to [1, 11] and the first pair is tapered by 0/1.
TEST_F(GroupTransformTest, PeakInTheFirstPairZeroesThatPair) {
  int n = 100;
  FitXformArraysAllocate(wk, 200, 3, &n);
  for (int k = 0; k < 100; ++k) {
    wk.xIn1[k] = wk.basis[1][k];
    wk.xIn2[k] = 0.0;
  }
  ASSERT_EQ(GroupTransform(wk, 0, 100, 2), 25);
  EXPECT_EQ(wk.window.peak, 1);
  EXPECT_EQ(wk.window.parity, 1);
  EXPECT_EQ(wk.window.lower, 1);
  EXPECT_EQ(wk.window.upper, 11);
  EXPECT_EQ(wk.xCoef1[0], 0.0);
  EXPECT_EQ(wk.xCoef1[1], 0.0);
}

// The calculated transform reuses the measured window: equal inputs give
// equal channels.
TEST_F(GroupTransformTest, CalculatedTransformOfEqualValuesGivesEqualChannels) {
  int n = 50;
  FitXformArraysAllocate(wk, 200, 3, &n);
  wk.transform.zones = 10;
  n = 50;
  FitXformArraysAllocate(wk, 200, 3, &n);
  for (int k = 0; k < 40; ++k) {
    wk.xIn1[k] = wk.xCalcIn1[k] = std::sin(0.7 * k) + 0.01 * k * k;
    wk.xIn2[k] = wk.xCalcIn2[k] = std::cos(0.3 * k);
  }
  const int c0 = GroupTransform(wk, 0, 40, 2);
  const int c1 = GroupTransform(wk, 1, 40, 2);
  ASSERT_EQ(c0, c1);
  for (int c = 0; c < c0; ++c) {
    EXPECT_EQ(wk.xOut1[c], wk.xCalcOut1[c]);
    EXPECT_EQ(wk.xOut2[c], wk.xCalcOut2[c]);
  }
}

}  // namespace

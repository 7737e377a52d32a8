// The DAS equalisation compensation as this version holds it: the gain
// tables' defaults, reset entries that leave every pair exactly as it is,
// the clamped gain index, and the two levels at which even a calibrated
// entry changes nothing or uses its fixed decade term.
#include <gtest/gtest.h>

#include <cmath>

#include "hardware/das_eq/das_eq_comp.h"

namespace {

TEST(DasEqCompTest, TheGainTablesStartAtTheirDefaults) {
  const DasEqComp c;
  const double gains[] = {1, 10, 100, 500, 99999};
  for (int i = 0; i < kDasEqGainCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.gain[static_cast<std::size_t>(i)], i < 5 ? gains[i] : 99999.0);
    // Not recomputed for the first five indices.
    EXPECT_DOUBLE_EQ(c.fullScale[static_cast<std::size_t>(i)], 0.001000010000100001);
    EXPECT_DOUBLE_EQ(c.levelFloor[static_cast<std::size_t>(i)], 1.000010000100001e-7);
  }
  EXPECT_EQ(c.Mag0, 1.0);
  EXPECT_EQ(c.As0, 0.0);
  EXPECT_TRUE(c.ad.Empty());
  EXPECT_TRUE(c.det.Empty());
  EXPECT_EQ(c.ad.PowerMag, 1.5);
  EXPECT_DOUBLE_EQ(c.ad.reference, 1e6 / 3360);
}

TEST(DasEqCompTest, ResetEntriesLeaveEveryPairExactlyAsItIs) {
  struct Case {
    int gainIndex;
    double level, re, im;
    int curgain;
  };
  const Case cases[] = {{0, 0.5, 0.123456789, -0.987654321, 0},
                        {40, 1e-9, -0.3, 0.0, 31},
                        {-3, 150.0, 1e-12, 3.0, 0},
                        {7, -2.0, 0.70710678118654757, 0.70710678118654746, 7}};
  DasEqComp c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.gainIndex);
    double re = k.re, im = k.im;
    DasEqComp_CorrectPair(c, k.gainIndex, k.level, &re, &im);
    EXPECT_EQ(re, k.re);
    EXPECT_EQ(im, k.im);
    EXPECT_EQ(c.curgain, k.curgain);
  }
}

TEST(DasEqCompTest, CalibratedEntriesAtTheirFixedLevels) {
  DasEqComp c;
  c.fullScale[2] = 1.0;
  c.levelFloor[2] = 1e-4;
  // An A/D entry at or above its gain's full scale changes nothing.
  c.ad.Mag1 = 0.01, c.ad.As1 = 0.2;
  for (double level : {1.0, 7.5}) {
    double m = 2.0, phi = 30.0;
    DasEqComp_Model(c, 2, level, &m, &phi);
    EXPECT_EQ(m, 2.0);
    EXPECT_EQ(phi, 30.0);
  }
  // A detector level below 0.01 uses the decade term 1 and t = 0.0001:
  // m (1 + (Mag1 + Mag2 t²)), phase - (As1 + As2 t²).
  DasEqComp_Reset(c);
  c.det.Mag1 = 0.01, c.det.Mag2 = 1.0, c.det.As1 = 0.2, c.det.As2 = 3.0;
  for (double level : {0.005, 0.0, -1.0}) {
    double m = 2.0, phi = 30.0;
    DasEqComp_Model(c, 2, level, &m, &phi);
    EXPECT_DOUBLE_EQ(m, 2.0 * (1 + 0.01 + 1e-8));
    EXPECT_DOUBLE_EQ(phi, 30.0 - (0.2 + 3e-8));
  }
  // The pair through its magnitude and phase.
  double re = 2.0, im = 0.0;
  DasEqComp_CorrectPair(c, 2, 0.001, &re, &im);
  const double m = 2.0 * (1 + 0.01 + 1e-8), phi = -(0.2 + 3e-8) * M_PI / 180;
  EXPECT_NEAR(re, m * std::cos(phi), 1e-15);
  EXPECT_NEAR(im, m * std::sin(phi), 1e-15);
}

}  // namespace

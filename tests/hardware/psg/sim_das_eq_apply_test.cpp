// The simulator's function-group correction of a raw point: harmonics 1
// and up divided (mode 1) or multiplied (mode 0) by the A/D and detector
// factors at k x fbuf, entry 0 left alone, and the two modes undoing each
// other.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "hardware/acquisition/das_eq_func.h"
#include "hardware/acquisition/raw_point.h"
#include "hardware/psg/psg_measure.h"

namespace {

TEST(SimDasEqApplyTest, DividesOrMultipliesEveryHarmonicButTheFirstEntry) {
  DasEqFuncGroupSet set;
  set.configured = 1;
  set.adChannels.resize(2);
  DasEqFuncModel f;  // one function at 20 F: level-independent factors
  f.PowerMag = f.PowerAs = 0;
  f.Mag1 = 0.02, f.As1 = 1.5;
  set.adChannels[1].functions = {f};
  RawPoint p;
  p.fbuf = 312.5 / 21;  // harmonic 20 at the knot, 20 F
  p.card.card = 1;
  p.gains.gain = 10;
  p.fcWork = {FcEntry{0, 3.0, 4.0, 1.0, 0.0}, FcEntry{20, 0, 0, 0.3, -0.4}};
  p.fcCor = p.fcWork;
  const RawPoint before = p;
  SimDasEqApply(0, p, set);
  // At its knot the function gives magnitude 1.02 and phase -1.5 degrees
  // (powers of 0 make the decade term 1).
  const double m = 1.02, ph = -1.5 * std::numbers::pi / 180;
  const double wantA = 0.3 * m * std::cos(ph) + 0.4 * m * std::sin(ph);
  const double wantB = 0.3 * m * std::sin(ph) - 0.4 * m * std::cos(ph);
  EXPECT_NEAR(p.fcWork[1].alpha, wantA, 1e-15);
  EXPECT_NEAR(p.fcWork[1].beta, wantB, 1e-15);
  EXPECT_EQ(p.fcCor[1].alpha, p.fcWork[1].alpha);
  EXPECT_EQ(p.fcCor[1].beta, p.fcWork[1].beta);
  EXPECT_EQ(p.fcWork[0].alpha, 1.0);
  EXPECT_EQ(p.fcWork[0].A, 3.0);
  EXPECT_EQ(p.fcRaw[1].alpha, before.fcRaw[1].alpha);
  SimDasEqApply(1, p, set);
  EXPECT_NEAR(p.fcWork[1].alpha, 0.3, 1e-15);
  EXPECT_NEAR(p.fcWork[1].beta, -0.4, 1e-15);
  // A card without functions: nothing changes.
  p.card.card = 0;
  SimDasEqApply(1, p, set);
  EXPECT_NEAR(p.fcWork[1].alpha, 0.3, 1e-15);
}

}  // namespace

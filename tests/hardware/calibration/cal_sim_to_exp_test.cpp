// The choice of the polarizer zones of simYD: the target azimuth is the
// calibrated Psi kept within 15..75 degrees, each zone takes the azimuth
// nearest to it (ties keep the earlier), and a pass takes the points
// within 1 degree of its zone.
#include <gtest/gtest.h>

#include "hardware/calibration/cal_sim_to_exp.h"

namespace {

TEST(SimYDZones, TheTargetIsPsiKeptWithin15And75) {
  const struct {
    double psi, target;
  } cases[] = {{80, 75}, {10, 15}, {44.5, 44.5}, {75, 75}, {15, 15}};
  for (const auto& c : cases) EXPECT_EQ(SimYDTarget(c.psi), c.target) << c.psi;
}

TEST(SimYDZones, EachZoneTakesTheNearestAzimuthAndTiesKeepTheFirst) {
  SimYDPair pair;
  for (double a : {-80.0, -60.0, 40.0, 50.0, 60.0, -40.0}) SimYDNearer(a, 45, &pair);
  EXPECT_EQ(pair.plus, 40);  // 40 and 50 are as near: the first stays
  EXPECT_EQ(pair.minus, -40);
  SimYDPair none;
  EXPECT_EQ(none.plus, 99999);
}

TEST(SimYDZones, APassTakesThePointsWithinOneDegree) {
  EXPECT_TRUE(SimYDWithin(45.49, 44.5));
  EXPECT_FALSE(SimYDWithin(45.5, 44.5));
  EXPECT_TRUE(SimYDWithin(43.51, 44.5));
  EXPECT_FALSE(SimYDWithin(43.5, 44.5));
}

}  // namespace

/*
 * Checks the default errors given to a point from its type and values, first against a table of
 * Psi/Delta pairs and then for single-value types, limits and another ellipsometer type. Each test
 * builds a point with zero errors, calls DataPointDefaultSigma and reads sigma1 and sigma2 back.
 */
#include "data/data_point_sigma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "tests/data/data_test_env.h"

namespace zt {
namespace {

using DefaultSigmaTest = DataFileTest;

DataPoint Point(int type, float v1, float v2) { return MakePoint(type, 5000, 70, v1, v2, 0, 0); }

// The table printed by fixtures/default_sigma.py.
TEST_F(DefaultSigmaTest, EllipsometricPairsMatchTheClosedForm) {
  std::ifstream table(Fixture("default_sigma.txt"));
  ASSERT_TRUE(table.good());
  double psi, delta, s1, s2;
  int rows = 0;
  while (table >> psi >> delta >> s1 >> s2) {
    DataPoint p = Point(0, static_cast<float>(psi), static_cast<float>(delta));
    DataPointDefaultSigma(&p, 0);
    EXPECT_NEAR(p.sigma1, s1, 1e-6 * s1) << psi << " " << delta;
    EXPECT_NEAR(p.sigma2, s2, 1e-5 * s2) << psi << " " << delta;
    ++rows;
  }
  // The loop ends silently at the first row it cannot read, so the count catches a short or
  // damaged table.
  EXPECT_EQ(rows, 6);
}

TEST_F(DefaultSigmaTest, IntensitiesOtherClassesAndLimits) {
  struct Case {
    int type;
    float v1, v2, s1, s2;
  } cases[] = {
      {4, 0.3f, 0, 0.8f * 0.01f, 0},   // pT: transmitted intensity
      {16, 0.3f, 0, 1, 0},             // Tph
      {10, 0.3f, 0, 0.8f * 0.02f, 0},  // pR: reflected intensity
      {56, 0.3f, 0, 1, 1},             // dpolE: single value
      {0, 0, 90, 3, 30},               // Psi 0: both at their limits
  };
  for (const Case& c : cases) {
    DataPoint p = Point(c.type, c.v1, c.v2);
    DataPointDefaultSigma(&p, 0);
    EXPECT_FLOAT_EQ(p.sigma1, c.s1) << c.type;
    EXPECT_FLOAT_EQ(p.sigma2, c.s2) << c.type;
  }
  // The method line changes the result for the same slot 0: Delta's error becomes 0.001 radian,
  // about 0.057 degrees.
  ParseMethodLine("DRUXmethod[EllipsometerType=2]", 0);
  DataPoint p = Point(0, 45, 90);
  DataPointDefaultSigma(&p, 0);
  EXPECT_FLOAT_EQ(p.sigma2, static_cast<float>(0.001 * 180 / M_PI));
}

}  // namespace
}  // namespace zt

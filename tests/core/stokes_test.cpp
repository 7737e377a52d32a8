/*
 * Checks normalizing, printing and dot products of Stokes vectors, and the two cached linear
 * polarizer functions. The caches keep their last result between calls, so the A and B calls are
 * interleaved to show that neither disturbs the other.
 */
#include "core/stokes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(Stokes, NormalizeDividesByIntensityAndLeavesZeroIntensityAlone) {
  const StokesVector z = StokesNormalize({0, 1, 2, 3});
  EXPECT_EQ(z.s2, 1);
  EXPECT_EQ(z.s4, 3);
  const StokesVector n = StokesNormalize({4, 2, -1, 1});
  // Dividing by 4 is exact in binary, so these compare with ==.
  EXPECT_EQ(n.s1, 1);
  EXPECT_EQ(n.s2, 0.5);
  EXPECT_EQ(n.s3, -0.25);
}

TEST(Stokes, FormatWritesAllFourAndStaysInsideTheBuffer) {
  char buf[64];
  EXPECT_STREQ(StokesFormat({1, 0.5, -0.25, 0}, buf, sizeof buf),
               "s1=1.000000, s2=0.500000, s3=-0.250000, s4=0.000000");
  char small[8];
  StokesFormat({1, 2, 3, 4}, small, sizeof small);
  // Eight bytes hold seven characters and the terminator.
  EXPECT_EQ(std::string(small), "s1=1.00");
}

TEST(Stokes, LinearPolarizerCachesAreSeparate) {
  const StokesVector a0 = StokesLinearCachedA(0);  // the initial cache
  EXPECT_EQ(a0.s2, 1);
  EXPECT_EQ(a0.s3, 0);
  const StokesVector a = StokesLinearCachedA(30);
  const StokesVector b = StokesLinearCachedB(-22.5);
  const StokesVector a2 = StokesLinearCachedA(30);
  // s2 and s3 are the cosine and sine of twice the angle in degrees: 30 gives cos 60 = 0.5.
  EXPECT_NEAR(a.s2, 0.5, 1e-15);
  EXPECT_NEAR(a.s3, std::sqrt(3.0) / 2, 1e-15);
  EXPECT_NEAR(b.s2, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(b.s3, -std::sqrt(0.5), 1e-15);
  EXPECT_EQ(a2.s2, a.s2);
  EXPECT_EQ(a2.s3, a.s3);
  EXPECT_EQ(a.s1, 1);
  EXPECT_EQ(a.s4, 0);
}

TEST(Stokes, DotProducts) {
  EXPECT_EQ(Dot3(1, 2, 3, 4, 5, 6), 32);
  EXPECT_EQ(Dot4(1, 2, 3, 4, 5, 6, 7, 8), 70);
}

}  // namespace

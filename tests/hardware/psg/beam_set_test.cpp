// The beam pattern and the per-beam algebra: weights and divergence, the
// plane rotation and its cache, the sum of a set, and Psi and Delta taken
// to N, C, S in their three variants.
#include <gtest/gtest.h>

#include <cmath>

#include "hardware/psg/beam_set.h"
#include "hardware/psg/retarder_optics.h"

namespace {

// Only the first Count beams add to the sum, so a one-beam pattern is judged by that beam alone,
// whatever the other entries hold.
double WeightSum(const BeamSet& s) {
  double w = 0;
  for (int k = 0; k < s.Count; ++k) w += s.Beams[k].Weight;
  return w;
}

TEST(BeamSetTest, PatternModesGiveTheirWeightsAndNoDivergenceGivesOneBeam) {
  struct Case {
    int mode;
    double spread;
    int count;
    double sum;
    const char* why;
  } cases[] = {{1, 0.5, 5, 0.9526, "mode 1: 3 x 0.238 + 0.238 + 0.0006"},
               {2, 0.5, 5, 0.9526, "mode 2: 0.038 + 2 x 0.238 + 0.438 + 0.0006"},
               {2, -0.5, 5, 0.9526, "a negative divergence by its magnitude"},
               {1, 0.0, 1, 1.0, "divergence 0: one beam of weight 1"},
               {3, 0.0, 1, 1.0, "divergence 0 in mode 3"},
               {7, 0.5, 1, 1.0, "an unknown mode"}};
  for (const Case& c : cases) {
    BeamSet s;
    // Each case starts from a new BeamSet, so no weight or count of the case before can make it
    // pass.
    BeamPatternInit(s, c.mode, c.spread, 0, 5000);
    EXPECT_EQ(s.Count, c.count) << c.why;
    EXPECT_NEAR(WeightSum(s), c.sum, 1e-15) << c.why;
    // The magnitude is stored even where it forms no pattern: the unknown mode 7 gives one beam,
    // yet Spread is still 0.5.
    EXPECT_EQ(s.Spread, std::abs(c.spread)) << c.why;
  }
  // Mode 3 from the magnesium fluoride index: n_o(0.5 um) = 1.3798 (Dodge,
  // Appl. Opt. 23 (1984) 1980), h = (4n/(n+1)^2)^2 / 4, the centre h ((n-1)/(n+1))^4.
  BeamSet s;
  // The pattern is given 5000 where OrdIndex takes 0.5 for the same wavelength, so the two
  // arguments must change together.
  BeamPatternInit(s, 3, 0.5, 0, 5000);
  const double n = OrdIndex(0.5);
  EXPECT_NEAR(n, 1.3798, 1e-4);
  // With n = 1.3798 this is 0.9745 squared over 4, about 0.2374, close to the fixed 0.238 of modes
  // 1 and 2.
  const double h = 0.25 * std::pow(4 * n / ((n + 1) * (n + 1)), 2);
  EXPECT_NEAR(s.Beams[0].Weight, h, 1e-15);
  // The centre weight is only about 1.5e-4, hence a tighter tolerance than for the outer beam.
  EXPECT_NEAR(s.Beams[4].Weight, h * std::pow((n - 1) / (n + 1), 4), 1e-18);
  EXPECT_EQ(s.Beams[4].Centre, 1);
}

TEST(BeamSetTest, PlaneRotationIsZeroForTheCentralBeamAndTheIdentityAtMinus999) {
  Beam centre;
  BeamInit(centre, 1, 0, 0, 1);
  BeamPlaneRotation(centre, 70);
  EXPECT_EQ(centre.Cos2t, 1.0);
  EXPECT_EQ(centre.Sin2t, 0.0);
  Beam tilted;
  BeamInit(tilted, 1, 0.4, -0.3, 0);
  BeamPlaneRotation(tilted, 70);
  // t = atan2(sin tx cos A, cos tx (cos ty sin A + sin ty cos A)).
  const double d = 3.141592653589793 / 180;
  // The bracket cos ty sin A + sin ty cos A is written as sin(A + ty), here sin 69.7 degrees; t
  // comes to about 0.146 degrees.
  const double t = std::atan2(std::sin(0.4 * d) * std::cos(70 * d),
                              std::cos(0.4 * d) * std::sin((70 - 0.3) * d));
  EXPECT_NEAR(tilted.Sin2t, std::sin(2 * t), 1e-15);
  EXPECT_EQ(tilted.LastAngle, 70);
  // The same beam still holds the rotation for 70 degrees, so this call has to replace all three
  // stored terms.
  BeamPlaneRotation(tilted, -999);
  EXPECT_EQ(tilted.Cos2t, 1.0);
  EXPECT_EQ(tilted.Sin2t, 0.0);
  EXPECT_EQ(tilted.CosSin2t, 0.0);
}

TEST(BeamSetTest, SumNormalisesTheUnblockedBeamsAndGivesZeroWhenAllAreBlocked) {
  BeamSet s;
  BeamPatternInit(s, 1, 0.5, 0, 5000);
  BeamSetLinear(s, 30);
  s.Beams[0].Blocked = 1;
  StokesVector v = BeamSetSum(s);
  // The total is 0.7146; dividing by it brings s1 back to 1 although a beam is missing.
  EXPECT_NEAR(s.Total, 3 * 0.238 + 0.0006, 1e-15);  // beam 0 left out
  EXPECT_EQ(v.s1, 1.0);
  EXPECT_NEAR(v.s2, 0.5, 1e-15);
  EXPECT_NEAR(v.s3, std::sqrt(3.0) / 2, 1e-15);
  for (int k = 0; k < s.Count; ++k) s.Beams[k].Blocked = 1;
  // With no beam left the total is 0 and cannot be a divisor, so the vector must come back as
  // zeros, not NaN.
  v = BeamSetSum(s);
  EXPECT_EQ(s.Total, 0.0);
  EXPECT_EQ(v.s1, 0.0);
  EXPECT_EQ(v.s4, 0.0);
}

TEST(BeamSetTest, PsiDeltaVariantsFormNcsAsTheirSampleTypesSay) {
  const double d = 3.141592653589793 / 180;
  // These are cos and sin of twice Psi for Psi = 30, that is 0.5 and 0.866; each case below uses
  // that Psi.
  const double n0 = std::cos(60 * d), k = std::sin(60 * d);
  struct Case {
    int variant;
    double psi, delta, depol, n, c, s;
    const char* why;
  } cases[] = {{1, 30, 40, 0, n0, k * std::cos(40 * d), k * std::sin(40 * d), "no depolarisation"},
               {1, 30, 40, 19, 0.9 * n0, 0.9 * k * std::cos(40 * d), 0.9 * k * std::sin(40 * d),
                "all three scaled by sqrt(1 - 0.19)"},
               {1, 30, 40, 100, 0, 0, 0, "depolarisation of 100 % or more: all 0"},
               {2, 30, 40, 10, n0, std::sqrt(0.9 - n0 * n0) * std::cos(40 * d),
                std::sqrt(0.9 - n0 * n0) * std::sin(40 * d), "N kept, C and S share the rest"},
               {3, 30, 0, 0, n0, k, 0.00001, "S limited to 1e-5 with its sign (+ for 0)"},
               {3, 30, -40, 10, n0, k * std::cos(40 * d),
                -std::sqrt(0.9 - n0 * n0 - 0.75 * std::pow(std::cos(40 * d), 2)),
                "S from the rest, with the sign of the limited S"}};
  for (const Case& c : cases) {
    // The outputs start uninitialised, so the call must write all three, also when the result is
    // 0.
    double n, cc, s;
    BeamPsiDeltaToNcs(c.variant, c.psi, c.delta, c.depol, n, cc, s);
    EXPECT_NEAR(n, c.n, 1e-15) << c.why;
    EXPECT_NEAR(cc, c.c, 1e-15) << c.why;
    EXPECT_NEAR(s, c.s, 1e-15) << c.why;
  }
}

}  // namespace

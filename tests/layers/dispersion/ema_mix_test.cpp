// The effective-medium rules and root finders against independent values
// (fixtures/ema_reference.py: mpmath roots of the multiplied-out equations,
// numpy's polynomial roots, a geometric Wiener-bound test;
// fixtures/brug3_passive_reference.py: numpy's roots of the three-phase cubic
// for passive mixtures).
#include "layers/dispersion/ema_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "platform/message_box.h"

namespace {

#include "tests/layers/dispersion/fixtures/brug3_passive_reference.inc"
#include "tests/layers/dispersion/fixtures/ema_reference.inc"

// Checks the two- and three-constituent mixing rules, the Wiener-bound tests and the polynomial
// root finders against reference tables and hand-worked values. Table rows are flat arrays of
// doubles in which a complex number takes two neighbouring entries, real part first. EmaMix and
// Brug3Solve take fractions directly, while the EmaLayer_ functions read percentages from an
// EmaMixSettings, hence the factors of 100. The settings object is reused from row to row, so each
// row must set both percentages before it mixes.
Complex EmaMixC(double re, double im) { return {re, im}; }

// The tolerance is relative to the modulus of the wanted value once that exceeds 1, and absolute
// below it. Both parts share the scale, so a tiny imaginary part beside a large real one is
// checked only to the size of the whole number. A tolerance of 0 demands equality.
void ExpectNear(Complex got, Complex want, double tol, const std::string& what = "") {
  const double scale = std::fmax(1.0, std::hypot(want.re, want.im));
  EXPECT_NEAR(got.re, want.re, tol * scale) << what;
  EXPECT_NEAR(got.im, want.im, tol * scale) << what;
}

TEST(EmaMix, TwoPhaseBruggemanMatchesThePhysicalRoot) {
  for (const auto& r : kBrug2Ref) {
    // The first fraction, 0.123, is deliberately not 1 - r[4]: the rows can only match if this
    // rule works from the second fraction alone.
    const Complex e = EmaMix(EmaMixC(r[0], r[1]), EmaMixC(r[2], r[3]), 0.123, r[4], r[5]);
    ExpectNear(e, EmaMixC(r[6], r[7]), 1e-12, std::to_string(r[0]) + " " + std::to_string(r[2]));
  }
  // The textbook pair, to the digits quoted for it.
  const Complex e = EmaMix(EmaMixC(4, 0), EmaMixC(1, 0), 0.5, 0.5, 1.0 / 3.0);
  // With equal halves and L = 1/3 the equation reduces to 4e^2 - 5e - 8 = 0, whose positive root
  // is (5 + sqrt(153)) / 8 = 2.1711646.
  EXPECT_NEAR(e.re, 2.1711646, 5e-8);
  EXPECT_EQ(e.im, 0.0);
}

TEST(EmaMix, EndFactorsAndEndFractions) {
  const Complex e1 = EmaMixC(12.0, 3.0);
  const Complex e2 = EmaMixC(2.0, 0.5);
  // L = 0 is the arithmetic mean, here 9.0 + 2.25i, and unlike the Bruggeman rows it weighs
  // constituent 1 with the first fraction as passed.
  ExpectNear(EmaMix(e1, e2, 0.7, 0.3, 0.0), EmaMixC(0.7 * 12 + 0.3 * 2, 0.7 * 3 + 0.3 * 0.5),
             1e-15);
  // L = 1 is the harmonic mean: the reciprocals are averaged with the fractions and the sum is
  // inverted again.
  const Complex inv = ComplexAdd(RealMulComplex(0.7, RealDivComplex(1.0, e1)),
                                 RealMulComplex(0.3, RealDivComplex(1.0, e2)));
  ExpectNear(EmaMix(e1, e2, 0.7, 0.3, 1.0), RealDivComplex(1.0, inv), 1e-15);
  // The second fraction decides: 0 must give e1 back and 1 must give e2, though the first fraction
  // stays at 0.5 in both calls.
  ExpectNear(EmaMix(e1, e2, 0.5, 0.0, 1.0 / 3.0), e1, 1e-14);
  ExpectNear(EmaMix(e1, e2, 0.5, 1.0, 1.0 / 3.0), e2, 1e-14);
}

TEST(EmaMix, ThreePhaseBruggemanPicksTheRootInsideTheWienerBounds) {
  EmaMixSettings s;
  for (const auto& r : kBrug3Ref) {
    s.fractionPercent2 = r[6] * 100.0;
    s.fractionPercent3 = r[7] * 100.0;
    const Complex e1 = EmaMixC(r[0], r[1]), e2 = EmaMixC(r[2], r[3]), e3 = EmaMixC(r[4], r[5]);
    const Complex e = EmaLayer_MixThree(s, e1, e2, e3, r[8]);
    ExpectNear(e, EmaMixC(r[9], r[10]), 1e-8, std::to_string(r[0]));
    // Membership is tested apart from the reference value, so the solver's choice of root and the
    // bounds test must agree with each other as well as with the table.
    EXPECT_TRUE(InWienerBounds3(e, e1, e2, e3));
  }
}

// The columns are those of the Wiener-bounds test: three constituents, two fractions, L, then the
// wanted root. Here the table alone fixes which root is right; the bounds are not asked.
TEST(EmaMix, ThreePhaseBruggemanOfAPassiveMixtureTakesTheRootWithoutGain) {
  EmaMixSettings s;
  for (const auto& r : kBrug3PassiveRef) {
    s.fractionPercent2 = r[6] * 100.0;
    s.fractionPercent3 = r[7] * 100.0;
    const Complex e =
        EmaLayer_MixThree(s, EmaMixC(r[0], r[1]), EmaMixC(r[2], r[3]), EmaMixC(r[4], r[5]), r[8]);
    ExpectNear(e, EmaMixC(r[9], r[10]), 1e-8,
               std::to_string(r[2]) + " " + std::to_string(r[4]) + " " + std::to_string(r[8]));
  }
}

TEST(EmaMix, PassiveThreePhaseMixturesNeverGain) {
  // A fixed seed repeats the same draws on each run of a build, so a failing mixture can be
  // reproduced.
  std::mt19937 gen(38);
  std::uniform_real_distribution<double> re(-40.0, 20.0), im(0.0, 10.0), decade(0.0, 4.0),
      unit(0.0, 1.0);
  EmaMixSettings s;
  for (int i = 0; i < 20000; ++i) {
    Complex e[3];
    // The imaginary part is scaled down by up to four decades, so nearly lossless constituents
    // turn up beside strongly absorbing ones. It is never negative, which is what makes the
    // mixture passive in this sign convention.
    for (Complex& ek : e) ek = EmaMixC(re(gen), im(gen) * std::pow(10.0, -decade(gen)));
    s.fractionPercent2 = 90.0 * unit(gen);
    // The two percentages together stay below 95, so constituent 1 keeps at least about 5 %. With
    // 90 for the second, the third gets less than 5.
    s.fractionPercent3 = (95.0 - s.fractionPercent2) * unit(gen);
    // L stays between 0.05 and 0.95, away from the end factors 0 and 1.
    const double L = 0.05 + 0.9 * unit(gen);
    const Complex mix = EmaLayer_MixThree(s, e[0], e[1], e[2], L);
    // The slack of 4e-8 is a relative 1e-9 at 40, the largest real magnitude drawn; it allows for
    // rounding where the true imaginary part is close to 0.
    ASSERT_GE(mix.im, -1e-9 * 40.0) << e[0].re << " " << e[1].re << " " << e[2].re << " " << L;
  }
}

TEST(EmaMix, ThreePhaseWithoutThirdIsTwoPhaseAndEqualConstituentsGiveThemselves) {
  const Complex e1 = EmaMixC(15.2, 0.2), e2 = EmaMixC(1, 0), e3 = EmaMixC(2.25, 0);
  const double L = 1.0 / 3.0;
  // With a third fraction of 0, e3 must drop out. The multiplied-out equation still has a root at
  // -L e3 / (1 - L) = -1.125 that belongs to no mixture, so this also checks that the solver does
  // not return it.
  ExpectNear(Brug3Solve(e1, e2, e3, 0.6, 0.4, 0.0, L, EmaMixC(8, 0)), EmaMix(e1, e2, 0.6, 0.4, L),
             1e-10);
  ExpectNear(Brug3Solve(e1, e1, e1, 0.2, 0.3, 0.5, L, EmaMixC(10, 0)), e1, 1e-10);
}

TEST(EmaMix, WienerMembershipAgreesWithGeometry) {
  for (const auto& r : kWiener3Ref) {
    // The candidate comes first, then the three constituents; r[8] is the expected answer, 0 for
    // outside.
    const bool in = InWienerBounds3(EmaMixC(r[0], r[1]), EmaMixC(r[2], r[3]), EmaMixC(r[4], r[5]),
                                    EmaMixC(r[6], r[7]));
    EXPECT_EQ(in, r[8] != 0.0) << r[0] << " " << r[1];
  }
}

TEST(EmaMix, TwoPhaseWienerRegion) {
  // Collinear with 0: the segment only.
  EXPECT_TRUE(InWienerBounds(EmaMixC(2.5, 0), EmaMixC(1, 0), EmaMixC(4, 0)));
  // End points belong to the region, and the next line lets a point overshoot the end by 1e-9. A
  // sideways offset of 1e-7 is already refused.
  EXPECT_TRUE(InWienerBounds(EmaMixC(1, 0), EmaMixC(1, 0), EmaMixC(4, 0)));
  EXPECT_TRUE(InWienerBounds(EmaMixC(4 + 1e-9, 0), EmaMixC(1, 0), EmaMixC(4, 0)));
  EXPECT_FALSE(InWienerBounds(EmaMixC(2.5, 1e-7), EmaMixC(1, 0), EmaMixC(4, 0)));
  EXPECT_FALSE(InWienerBounds(EmaMixC(0.5, 0), EmaMixC(1, 0), EmaMixC(4, 0)));
  // A proper chord: its midpoint is inside, 0 and a point beyond the arc are not.
  const Complex a = EmaMixC(1, 1), b = EmaMixC(4, 2);
  // The region lies between the chord from a to b and the arc of the circle through 0, a and b,
  // here with centre 4 - 3i and radius 5. The midpoint sits on the chord itself, so the border
  // counts as inside.
  EXPECT_TRUE(InWienerBounds(EmaMixC(2.5, 1.5), a, b));
  // 0 lies on the same circle but on the far side of the chord, so being on the circle is not
  // enough.
  EXPECT_FALSE(InWienerBounds(EmaMixC(0, 0), a, b));
  EXPECT_FALSE(InWienerBounds(EmaMixC(3, 30), a, b));
  EXPECT_FALSE(InWienerBounds(EmaMixC(30, -3), a, b));
}

TEST(EmaMix, CubicRootsMatchNumpy) {
  for (const auto& r : kCubicRef) {
    Complex x[3];
    // Coefficients go in ascending order, the constant first and the cubic one last.
    CubicRoots(EmaMixC(r[0], r[1]), EmaMixC(r[2], r[3]), EmaMixC(r[4], r[5]), EmaMixC(r[6], r[7]),
               x[0], x[1], x[2]);
    bool used[3] = {false, false, false};
    for (const Complex& root : x) {
      // The order of the roots is not fixed, so each computed root takes the nearest reference
      // root still free. Marking it used makes a root that was returned twice in place of another
      // fail.
      int best = -1;
      double dist = 1e300;
      for (int k = 0; k < 3; ++k) {
        const double d = std::hypot(root.re - r[8 + 2 * k], root.im - r[9 + 2 * k]);
        if (!used[k] && d < dist) {
          dist = d;
          best = k;
        }
      }
      // A NaN root compares false with each distance and leaves best at -1; stopping here keeps
      // that from being used as an index.
      ASSERT_GE(best, 0);
      used[best] = true;
      EXPECT_LT(dist, 1e-9 * std::fmax(1.0, std::hypot(root.re, root.im))) << r[0];
    }
  }
}

TEST(EmaMix, CubicAndQuadraticDegenerateCases) {
  // The outputs start with odd values so that one left unwritten would show.
  Complex r1{7, 7}, r2{8, 8}, r3{9, 9};
  // d = 0: the quadratic 2 - 3x + x^2 with r3 = r2.
  CubicRoots(EmaMixC(2, 0), EmaMixC(-3, 0), EmaMixC(1, 0), EmaMixC(0, 0), r1, r2, r3);
  // 2 - 3x + x^2 = (x - 1)(x - 2); the order matters here, with 2 expected before 1.
  ExpectNear(r1, EmaMixC(2, 0), 1e-15);
  ExpectNear(r2, EmaMixC(1, 0), 1e-15);
  ExpectNear(r3, r2, 0.0);
  // x^3 = 0.
  CubicRoots(EmaMixC(0, 0), EmaMixC(0, 0), EmaMixC(0, 0), EmaMixC(2, 0), r1, r2, r3);
  for (const Complex& r : {r1, r2, r3}) ExpectNear(r, EmaMixC(0, 0), 0.0);
  // x^3 - 8 = 0 (p = 0) and x^3 - 4x = 0 (q = 0).
  CubicRoots(EmaMixC(-8, 0), EmaMixC(0, 0), EmaMixC(0, 0), EmaMixC(1, 0), r1, r2, r3);
  // The roots of x^3 = 8 are 2 and -1 ± i sqrt(3). Cubing each avoids relying on their order, but
  // it would not notice one root returned three times.
  for (const Complex& r : {r1, r2, r3})
    ExpectNear(ComplexMul(r, ComplexSquare(r)), EmaMixC(8, 0), 1e-13);
  CubicRoots(EmaMixC(0, 0), EmaMixC(-4, 0), EmaMixC(0, 0), EmaMixC(1, 0), r1, r2, r3);
  ExpectNear(r1, EmaMixC(0, 0), 0.0);
  ExpectNear(r2, EmaMixC(2, 0), 1e-15);
  ExpectNear(r3, EmaMixC(-2, 0), 1e-15);
  // Linear and constant: -a/b twice; nothing at all leaves the outputs.
  QuadRoots(EmaMixC(3, 0), EmaMixC(2, 0), EmaMixC(0, 0), r1, r2);
  ExpectNear(r1, EmaMixC(-1.5, 0), 0.0);
  ExpectNear(r2, EmaMixC(-1.5, 0), 0.0);
  // A nonzero constant alone has no root, so the preset 5 + 5i must survive the call.
  r1 = EmaMixC(5, 5);
  QuadRoots(EmaMixC(3, 0), EmaMixC(0, 0), EmaMixC(0, 0), r1, r2);
  ExpectNear(r1, EmaMixC(5, 5), 0.0);
}

TEST(EmaMix, MaxwellGarnettClosedForm) {
  EmaMixSettings s;
  s.mixType = kEmaMaxwellGarnett;
  for (const auto& r : kMaxwellGarnettRef) {
    s.fractionPercent2 = r[6] * 100.0;
    s.fractionPercent3 = r[7] * 100.0;
    const Complex e1 = EmaMixC(r[0], r[1]), e2 = EmaMixC(r[2], r[3]), e3 = EmaMixC(r[4], r[5]);
    const Complex want = EmaMixC(r[9], r[10]);
    ExpectNear(EmaLayer_MixThree(s, e1, e2, e3, r[8]), want, 1e-12);
    // Rows without a third constituent also go through the two-constituent entry, which must give
    // the same value.
    if (r[7] == 0.0) ExpectNear(EmaLayer_MixTwo(s, e1, e2, r[8]), want, 1e-12);
  }
  s.fractionPercent2 = s.fractionPercent3 = 0.0;
  // With both inclusions at 0 % the first constituent must come back unchanged, whatever L is.
  ExpectNear(EmaLayer_MixThree(s, EmaMixC(3, 1), EmaMixC(1, 0), EmaMixC(2, 0), 0.3), EmaMixC(3, 1),
             1e-15);
}

TEST(EmaMix, LinearAdditiveAndIndexForms) {
  EmaMixSettings s;
  s.kind = 22;
  s.mixType = kEmaLinear;
  s.fractionPercent2 = 100.0;
  s.fractionPercent3 = 50.0;
  const Complex e1 = EmaMixC(4, 1), e2 = EmaMixC(2, 0), e3 = EmaMixC(1, 3);
  // With kind 22 constituent 1 keeps the full weight 1 and the others are added on top: 4 + 2 = 6
  // here, and 4 + 2 + 0.5 = 6.5 with the third at 50 %.
  ExpectNear(EmaLayer_MixTwo(s, e1, e2, 0.3), EmaMixC(6, 1), 1e-15);
  ExpectNear(EmaLayer_MixThree(s, e1, e2, e3, 0.3), EmaMixC(6.5, 2.5), 1e-15);
  s.kind = 1;  // constituent 1 gets what the others leave: 1 - 1 - 0.5
  // The remaining weight of -0.5 is used as it is, not clamped to 0, so the result is 0.5 + 1i.
  ExpectNear(EmaLayer_MixThree(s, e1, e2, e3, 0.3), EmaMixC(-2 + 2 + 0.5, -0.5 + 1.5), 1e-15);
  s.kind = 24;
  s.fractionPercent2 = 30.0;
  // Kind 24 adds in the index instead: the square roots are summed, the second weighted by 0.3,
  // and the sum is squared to return to a permittivity.
  const Complex n = ComplexAdd(ComplexSqrt(e1), RealMulComplex(0.3, ComplexSqrt(e2)));
  ExpectNear(EmaLayer_MixTwo(s, e1, e2, 0.3), ComplexSquare(n), 1e-14);
  // With L = 0 the three-phase rule uses 1e-6 and stays finite.
  s.kind = 1;
  s.mixType = kEmaBruggeman;
  const Complex z = EmaLayer_MixThree(s, e1, e2, e3, 0.0);
  EXPECT_TRUE(std::isfinite(z.re) && std::isfinite(z.im));
}

TEST(EmaMix, TensorAccumulation) {
  DiagTensor t{EmaMixC(1, 2), EmaMixC(3, 4), EmaMixC(5, 6)};
  DiagTensorScaleAssign(t, 0.5);
  DiagTensorAddAssign(t, DiagTensor{EmaMixC(1, 1), EmaMixC(1, 1), EmaMixC(1, 1)});
  // 1 * 0.5 + 1 = 1.5 and 2 * 0.5 + 1 = 2 have no rounding in binary, so a tolerance of 0 is fair.
  ExpectNear(t.x, EmaMixC(1.5, 2), 0.0);
  ExpectNear(t.z, EmaMixC(3.5, 4), 0.0);
  Matrix6 m{};
  for (int i = 0; i < 9; ++i) m.mu.m[i] = EmaMixC(i, -i);
  Matrix6 sum = m;
  Matrix6AddAssign(sum, m);
  // Doubling and then quartering leaves half of each entry; eps was never filled and must stay 0.
  Matrix6ScaleAssign(sum, 0.25);
  for (int i = 0; i < 9; ++i) ExpectNear(sum.mu.m[i], EmaMixC(0.5 * i, -0.5 * i), 0.0);
  ExpectNear(sum.eps.m[4], EmaMixC(0, 0), 0.0);
}

TEST(EmaMix, OptionKeys) {
  int n = 5;
  // Keys match without regard to case and blanks before the number are skipped; 1 means the key
  // was recognised.
  EXPECT_EQ(OptKeyInt("nmat", &n, "NMat", " 3"), 1);
  EXPECT_EQ(n, 3);
  // The whole key must match: "nmat1" merely begins with "nmat", so it is refused and n keeps its
  // 3.
  EXPECT_EQ(OptKeyInt("nmat", &n, "nmat1", "2"), 0);
  EXPECT_EQ(n, 3);
  // A matching key whose value is no number still counts as recognised and stores 0.
  EXPECT_EQ(OptKeyInt("nmat", &n, "nmat", "x"), 1);
  EXPECT_EQ(n, 0);
  double v = 1.0;
  EXPECT_EQ(OptKeyReal("q", &v, "Q", "0.25"), 1);
  EXPECT_EQ(v, 0.25);
  char text[8] = "old";
  EXPECT_EQ(OptKeyText("name", text, sizeof text, "NAME", "Si"), 1);
  EXPECT_STREQ(text, "Si");
  // An overlong value is refused with a message; the target keeps its text.
  std::string shown;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    shown = r.text;
    return 1;
  });
  // Eight characters need nine bytes with the terminator, one more than the buffer holds.
  EXPECT_EQ(OptKeyText("name", text, sizeof text, "name", "12345678"), 0);
  // The responder holds a reference to the local string, so it is removed before that string goes
  // away.
  platform::SetBoxResponder(nullptr);
  EXPECT_STREQ(text, "Si");
  EXPECT_NE(shown.find("too long"), std::string::npos);
}

}  // namespace

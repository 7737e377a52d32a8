/*
 * Checks Mueller matrix rotation, normalisation and RMS, the Jones to Mueller conversion, frame
 * rotations, and the conversion of N, C, S into psi, delta and depolarisation. Most rotation tests
 * compare two ways to the same matrix: direct turning against explicit products, one-sided turns
 * in sequence, or a sum of angular harmonics. Angles are passed in degrees, except for the small
 * frame turn.
 */
#include "core/polarization.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/math_constants.h"

namespace {

#include "tests/core/fixtures/matrix_reference.inc"

// All sixteen elements are different and none is zero, so a swapped index or a lost sign changes
// the result.
RMat4 Sample() {
  return RMat4Set(0.9, 0.12, -0.31, 0.05,  //
                  0.2, 0.77, 0.18, -0.41,  //
                  -0.14, 0.36, 0.62, 0.29,  //
                  0.07, -0.22, 0.48, -0.53);
}

void ExpectSame(const RMat4& a, const RMat4& b, double tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// Compares without a tolerance. As == is used, 0.0 and -0.0 count as equal.
void ExpectBitEqual(const RMat4& a, const RMat4& b) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m[i], b.m[i]) << "element " << i;
}

TEST(Mueller, NormalizeScalesByTheFirstElement) {
  RMat4 m = Sample();
  m.m[0] = 1.0;
  ExpectBitEqual(MuellerNormalize(m), m);
  // A first element of zero returns the matrix unchanged, so nothing is divided by zero.
  m.m[0] = 0.0;
  ExpectBitEqual(MuellerNormalize(m), m);
  m.m[0] = 2.0;
  const RMat4 n = MuellerNormalize(m);
  EXPECT_EQ(n.m[0], 1.0);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(n.m[i], m.m[i] * 0.5);
}

TEST(Mueller, RotationsByZeroAreExactCopies) {
  const RMat4 m = Sample();
  ExpectBitEqual(MuellerRotate(0, m), m);
  ExpectBitEqual(MuellerRotateLeft(0, m), m);
  ExpectBitEqual(MuellerRotateRight(0, m), m);
}

TEST(Mueller, RotationsAreProductsWithTheRotationMatrix) {
  const RMat4 m = Sample();
  const double t = 23.0;
  ExpectSame(MuellerRotateRight(t, m), RMat4Mul(m, MuellerRotation(t)), 1e-15);
  ExpectSame(MuellerRotateLeft(t, m), RMat4Mul(MuellerRotation(t), m), 1e-15);
  // The matrix for -t stands on the left and the one for t on the right. Swapping them would turn
  // the other way.
  ExpectSame(MuellerRotate(t, m), RMat4Mul(RMat4Mul(MuellerRotation(-t), m), MuellerRotation(t)), 1e-15);
  const RMat4 r = MuellerRotation(30);
  // The rotation matrix holds the doubled angle, so 30 degrees shows up as cos 60 and sin 60.
  EXPECT_NEAR(r.m[5], 0.5, 1e-15);            // cos 60
  EXPECT_NEAR(r.m[6], std::sqrt(3.0) / 2, 1e-15);  // +sin 60 above the diagonal
  EXPECT_NEAR(r.m[9], -std::sqrt(3.0) / 2, 1e-15);
}

// The two-sided turn takes its cosine and sine once: it must give the bits
// of the right turn followed by the left turn back.
TEST(Mueller, TwoSidedRotationIsBothOneSidedTurnsToTheBit) {
  const RMat4 m = Sample();
  // Covers a full turn both ways in steps of 0.1 degree, with a small offset that keeps the angles
  // from being only round values. Regrouping the arithmetic in one of the functions can break this
  // equality even when the algebra is the same.
  for (int i = -3600; i <= 3600; ++i) {
    const double t = i * 0.1 + 1e-3 * (i % 7);
    const RMat4 expected = MuellerRotateLeft(-t, MuellerRotateRight(t, m));
    const RMat4 r = MuellerRotate(t, m);
    for (int k = 0; k < 16; ++k) ASSERT_EQ(r.m[k], expected.m[k]) << t << " element " << k;
  }
}

// Each side of the turn brings in cos 2t and sin 2t. Their products reduce to a constant and to
// terms in 2t and 4t, so five parts are enough.
TEST(Mueller, RotatedMatrixIsTheSumOfItsAngularHarmonics) {
  const RMat4 m = Sample();
  for (double t : {17.0, -64.0, 133.0}) {
    const double a = t * MathConstants.DegToRad;
    RMat4 sum = MuellerRotationPart0(m);
    sum = RMat4Add(sum, RMat4Scale(std::cos(2 * a), MuellerRotationPart2Cos(m)));
    sum = RMat4Add(sum, RMat4Scale(std::sin(2 * a), MuellerRotationPart2Sin(m)));
    sum = RMat4Add(sum, RMat4Scale(std::cos(4 * a), MuellerRotationPart4Cos(m)));
    sum = RMat4Add(sum, RMat4Scale(std::sin(4 * a), MuellerRotationPart4Sin(m)));
    ExpectSame(MuellerRotate(t, m), sum, 1e-14);
  }
}

// The part a turning element keeps is the same at every azimuth, and the
// harmonic parts are its cos 2t ... sin 4t amplitudes by their names.
TEST(Mueller, SymmetricPartDoesNotTurnAndHarmonicPartsSumToTheTurnedMatrix) {
  const RMat4 m = Sample();
  const RMat4 p0 = MuellerSymmetricPart(m);
  for (double t : {23.0, -71.0, 140.0}) {
    // Turning the constant part must give it back, which the sum alone would not show at a single
    // angle.
    ExpectSame(MuellerRotate(t, p0), p0, 1e-15);
    const double a = t * MathConstants.DegToRad;
    RMat4 sum = p0;
    sum = RMat4Add(sum, RMat4Scale(std::cos(2 * a), MuellerHarmonicCos2(m)));
    sum = RMat4Add(sum, RMat4Scale(std::sin(2 * a), MuellerHarmonicSin2(m)));
    sum = RMat4Add(sum, RMat4Scale(std::cos(4 * a), MuellerHarmonicCos4(m)));
    sum = RMat4Add(sum, RMat4Scale(std::sin(4 * a), MuellerHarmonicSin4(m)));
    ExpectSame(MuellerRotate(t, m), sum, 1e-14);
  }
}

TEST(Mueller, RmsByMeasurementType) {
  RMat4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = 1.0;
  m.m[15] = 3.0;  // lower-right corner: in the full set only
  m.m[3] = 2.0;   // last column
  m.m[12] = 5.0;  // last row
  // Type 12 gives the same value as 0, and type 9 the same as -1.
  EXPECT_DOUBLE_EQ(MuellerRmsByType(0, m), std::sqrt(9 * 0.5));
  EXPECT_DOUBLE_EQ(MuellerRmsByType(12, m), MuellerRmsByType(0, m));
  // The full set is 13 ones plus 2^2, 5^2 and 3^2, together 51. The factor is the shortened
  // 0.1111111111, and 1.0 / 9 would differ by more than EXPECT_DOUBLE_EQ allows.
  EXPECT_DOUBLE_EQ(MuellerRmsByType(-1, m), std::sqrt((13 + 4 + 25 + 9) * 0.1111111111));
  EXPECT_DOUBLE_EQ(MuellerRmsByType(9, m), MuellerRmsByType(-1, m));
  // Three columns hold eleven ones and the 5 from the last row: 36 * 0.2 = 7.2 under the root.
  // Without the last row it is eleven ones and the 2: 15 * 0.2 = 3.
  EXPECT_DOUBLE_EQ(MuellerRmsByType(3, m), std::sqrt((11 + 25) * 0.2));  // no last column
  for (int type : {1, 2, 4, 5, 6, 7, 8}) {
    EXPECT_DOUBLE_EQ(MuellerRmsByType(type, m), std::sqrt((11 + 4) * 0.2)) << type;  // no last row
  }
  EXPECT_DOUBLE_EQ(MuellerRmsDiffByType(-1, m, m), 0.0);
  // 2m - m is m, so the RMS of the difference equals the RMS of m itself.
  EXPECT_DOUBLE_EQ(MuellerRmsDiffByType(9, RMat4Scale(2, m), m), MuellerRmsByType(9, m));
}

TEST(Mueller, JonesToMuellerMatchesNumpyKroneckerForm) {
  const RMat4 id = JonesToMueller({1, 0}, {1, 0}, {0, 0}, {0, 0});
  // In a flat 4x4 array the diagonal is at 0, 5, 10 and 15. The first two arguments are the
  // diagonal Jones elements, since ones there give the identity.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(id.m[i], (i % 5 == 0) ? 1.0 : 0.0) << i;
  for (const JonesCase& c : kJonesCases) {
    const RMat4 m = JonesToMueller({c.j[0], c.j[1]}, {c.j[2], c.j[3]}, {c.j[4], c.j[5]}, {c.j[6], c.j[7]});
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], c.m[i], 1e-12) << i;
  }
}

TEST(Frames, RotationsTurnAllThreeVectors) {
  double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {0, 0, 1};
  RotateFrameX(90, a, b, c);  // y -> z, z -> -y
  EXPECT_NEAR(b[2], 1, 1e-15);
  EXPECT_NEAR(c[1], -1, 1e-15);
  EXPECT_EQ(a[0], 1);
  // Works on the vectors the first turn left behind: b was (0, 0, 1) and now becomes (1, 0, 0).
  RotateFrameY(90, a, b, c);  // x -> -z, z -> x
  EXPECT_NEAR(a[2], -1, 1e-15);
  EXPECT_NEAR(b[0], 1, 1e-15);
  double p[3] = {1, 0, 5}, q[3] = {0, 2, 0}, r[3] = {0, 0, 0};
  const double t = 1e-3;
  RotateFrameZSmall(t, p, q, r);
  // The small turn uses 1 - t^2/2 for the cosine and t for the sine, with t in radians. A true
  // cosine would differ by about 4e-14 and fail this exact check.
  EXPECT_EQ(p[0], 1 - t * t / 2);
  EXPECT_EQ(p[1], t);
  EXPECT_EQ(p[2], 5);
  EXPECT_EQ(q[0], -2 * t);
}

TEST(Ncs, ConversionsToPsiAndDelta) {
  double psi, delta, depol;
  NcsToPsiDelta(0, 0, 1, psi, delta, depol);
  EXPECT_DOUBLE_EQ(psi, 45);
  EXPECT_DOUBLE_EQ(delta, 90);
  EXPECT_DOUBLE_EQ(depol, 0);
  NcsToPsiDelta(0, -1, -0.0001, psi, delta, depol);  // -179.994 folded up
  // atan2 gives about -179.9943, and adding 360 gives the expected value. The squares sum to 1 +
  // 1e-8, so the depolarisation is slightly negative, -1e-6 percent.
  EXPECT_NEAR(delta, 180.0057295779, 1e-9);
  EXPECT_NEAR(depol, -1e-6, 1e-15);

  // Closed form: N = cos 2Psi, C = sin 2Psi cos Delta, S = sin 2Psi sin Delta.
  struct Case {
    double psi, delta;
  };
  // Delta has to come back in the range used here: -60 and -89 stay negative, while 250 leaves
  // atan2 as -110 and is folded up.
  for (const Case& c : {Case{30, 120}, Case{12.5, -60}, Case{71, 250}, Case{40, -89}}) {
    const double p = c.psi * M_PI / 180, d = c.delta * M_PI / 180;
    const double n = std::cos(2 * p), cc = std::sin(2 * p) * std::cos(d), s = std::sin(2 * p) * std::sin(d);
    NcsToPsiDelta(n, cc, s, psi, delta, depol);
    EXPECT_NEAR(psi, c.psi, 1e-12);
    EXPECT_NEAR(delta, c.delta, 1e-12);
    EXPECT_NEAR(depol, 0, 1e-12);
    NcsToPsiDeltaFromN(n, cc, s, psi, delta, depol);
    EXPECT_NEAR(psi, c.psi, 1e-9);
    EXPECT_NEAR(delta, c.delta, 1e-12);
    // S rebuilt from N and C: a depolarised S (halved) changes nothing but
    // the depolarisation.
    NcToPsiDelta(n, cc, s * 0.5, psi, delta, depol);
    EXPECT_NEAR(psi, c.psi, 1e-9);
    // N and C are the same for delta and -delta, so the sign of the rebuilt S has to come from the
    // S passed in.
    EXPECT_NEAR(delta, c.delta, 1e-9);
    // N^2 + C^2 is 1 - s^2 and the halved S adds s^2 / 4, which leaves 0.75 s^2, in percent.
    EXPECT_NEAR(depol, 100 * 0.75 * s * s, 1e-9);
  }
  // N outside [-1, 1] is clamped for Psi but counted in the depolarisation.
  NcsToPsiDeltaFromN(1.02, 0, 0, psi, delta, depol);
  // N is taken as 1, whose arc cosine is 0. The depolarisation uses the unclamped 1.02 and becomes
  // about -4.04.
  EXPECT_EQ(psi, 0);
  EXPECT_NEAR(depol, 100 * (1 - 1.02 * 1.02), 1e-12);
}

}  // namespace

/*
 * Does the matrix and angle arithmetic of polarised light: it turns and normalises 4x4 Mueller
 * matrices, builds them from Jones values, splits a rotation into harmonics, and converts N, C, S
 * to Psi and Delta. Nothing is kept between calls. The functions that turn a given matrix share
 * TurnColumns and TurnRows, which take the cosine and sine of twice the angle; the N, C, S
 * conversions end in FixPsiDelta, which settles the angle ranges. Elements lie row by row, at m[4
 * * row + col].
 */
#include "core/polarization.h"

#include <cmath>
#include <initializer_list>

#include "core/math_constants.h"

RMat4 MuellerNormalize(const RMat4& m) {
  const double m00 = m.m[0];
  // A zero m00 cannot be divided by, so that matrix comes back unscaled. With m00 = 2 an element
  // of 0.5 becomes 0.25.
  if (m00 == 0.0 || m00 == 1.0) return m;
  const double f = 1.0 / m00;
  RMat4 r;
  for (int i = 1; i < 16; ++i) r.m[i] = m.m[i] * f;
  // Set outright, because m00 * (1 / m00) can miss 1 by a rounding step.
  r.m[0] = 1.0;
  return r;
}

RMat4 MuellerRotation(double theta) {
  const double t = theta * MathConstants.TwoDegToRad;
  const double c = std::cos(t);
  const double s = std::sin(t);
  return RMat4Set(1, 0, 0, 0,   //
                  0, c, s, 0,   //
                  0, -s, c, 0,  //
                  0, 0, 0, 1);
}

namespace {

// m times the rotation of cosine c and sine s on the right (columns 2 and 3
// turn) and on the left (rows 2 and 3 turn).
RMat4 TurnColumns(double c, double s, const RMat4& m) {
  // The copy carries columns 0 and 3 through; the loop reads from m, so a new value never feeds
  // the next one.
  RMat4 r = m;
  for (int row = 0; row < 4; ++row) {
    const double a = m.m[4 * row + 1];
    const double b = m.m[4 * row + 2];
    r.m[4 * row + 1] = c * a - s * b;
    r.m[4 * row + 2] = s * a + c * b;
  }
  return r;
}

RMat4 TurnRows(double c, double s, const RMat4& m) {
  RMat4 r = m;
  for (int col = 0; col < 4; ++col) {
    const double a = m.m[4 + col];
    const double b = m.m[8 + col];
    r.m[4 + col] = c * a + s * b;
    r.m[8 + col] = c * b - s * a;
  }
  return r;
}

}  // namespace

RMat4 MuellerRotateRight(double theta, const RMat4& m) {
  if (theta == 0.0) return m;
  const double t = theta * MathConstants.TwoDegToRad;
  return TurnColumns(std::cos(t), std::sin(t), m);
}

RMat4 MuellerRotateLeft(double theta, const RMat4& m) {
  if (theta == 0.0) return m;
  const double t = theta * MathConstants.TwoDegToRad;
  return TurnRows(std::cos(t), std::sin(t), m);
}

RMat4 MuellerRotate(double theta, const RMat4& m) {
  if (theta == 0.0) return m;
  // Both sides turn by the one angle: cosine and sine once (the library's
  // cosine is even and its sine odd to the bit, so the result is that of
  // the right turn by theta and the left turn by -theta).
  const double t = theta * MathConstants.TwoDegToRad;
  const double c = std::cos(t);
  const double s = std::sin(t);
  return TurnRows(c, -s, TurnColumns(c, s, m));
}

namespace {

// Takes elements already squared. The type picks the block and a fixed weight for its sum: twelve
// squares of 0.01 under type 1 sum to 0.12 and give sqrt(0.12 * 0.2) = 0.155.
double RmsOfSquares(int type, const RMat4& sq) {
  double sum = 0.0;
  double factor = 0.5;
  int rows = 3;
  int cols = 3;
  switch (type) {
    case -1:
    case 9:
      rows = 4;
      cols = 4;
      factor = 0.1111111111;
      break;
    case 3:
      rows = 4;
      cols = 3;
      factor = 0.2;
      break;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      rows = 3;
      cols = 4;
      factor = 0.2;
      break;
    default: break;
  }
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) sum += sq.m[4 * r + c];
  }
  return std::sqrt(sum * factor);
}

// a * conj(b)
inline Complex P(Complex a, Complex b) { return ComplexMul(a, ComplexConj(b)); }

}  // namespace

double MuellerRmsByType(int type, const RMat4& m) {
  return RmsOfSquares(type, RMat4SquareElements(m));
}

double MuellerRmsDiffByType(int type, const RMat4& a, const RMat4& b) {
  return RmsOfSquares(type, RMat4SquareElements(RMat4Sub(a, b)));
}

// Each entry pairs a Jones value with a conjugate, so a phase common to all four cancels. The
// result is not normalised: j1 = 1 with the rest 0 gives 0.5 in the four upper-left elements.
RMat4 JonesToMueller(Complex j1, Complex j2, Complex j3, Complex j4) {
  const double a1 = ComplexNorm(j1);
  const double a2 = ComplexNorm(j2);
  const double a3 = ComplexNorm(j3);
  const double a4 = ComplexNorm(j4);
  const Complex p13 = P(j1, j3);
  const Complex p24 = P(j2, j4);
  const Complex p42 = P(j4, j2);
  const Complex p14 = P(j1, j4);
  const Complex p23 = P(j2, j3);
  const Complex p32 = P(j3, j2);
  const Complex p12 = P(j1, j2);
  const Complex p34 = P(j3, j4);
  return RMat4Set((a1 + a2 + a3 + a4) * 0.5, (a1 - a2 - a3 + a4) * 0.5, p13.re + p24.re,
                  p13.im + p42.im, (a1 - a2 + a3 - a4) * 0.5, (a1 + a2 - a3 - a4) * 0.5,
                  p13.re - p24.re, p13.im - p42.im, p14.re + p23.re, p14.re - p23.re,
                  p12.re + p34.re, p12.im - p34.im, -p14.im - p32.im, p32.im - p14.im,
                  -p12.im - p34.im, p12.re - p34.re);
}

// Elements 5, 6, 9 and 10 are shared between this part and the 4t parts: m5 = 3 and m10 = 1 give 2
// and 2 here, and +1 and -1 in MuellerRotationPart4Cos. The sum restores the matrix at angle zero,
// so change these halves together.
RMat4 MuellerRotationPart0(const RMat4& m) {
  RMat4 p{};
  p.m[0] = m.m[0];
  p.m[3] = m.m[3];
  p.m[12] = m.m[12];
  p.m[15] = m.m[15];
  p.m[5] = p.m[10] = (m.m[5] + m.m[10]) * 0.5;
  p.m[6] = (m.m[6] - m.m[9]) * 0.5;
  p.m[9] = (m.m[9] - m.m[6]) * 0.5;
  return p;
}

RMat4 MuellerRotationPart2Cos(const RMat4& m) {
  RMat4 p{};
  // The elements with just one index among 1 and 2: only one of the two turns reaches them, hence
  // 2t and not 4t.
  for (int i : {1, 2, 4, 7, 8, 11, 13, 14}) p.m[i] = m.m[i];
  return p;
}

RMat4 MuellerRotationPart2Sin(const RMat4& m) {
  RMat4 p{};
  p.m[1] = -m.m[2];
  p.m[2] = m.m[1];
  p.m[4] = -m.m[8];
  p.m[7] = -m.m[11];
  p.m[8] = m.m[4];
  p.m[11] = m.m[7];
  p.m[13] = -m.m[14];
  p.m[14] = m.m[13];
  return p;
}

RMat4 MuellerRotationPart4Cos(const RMat4& m) {
  RMat4 p{};
  p.m[5] = (m.m[5] - m.m[10]) * 0.5;
  p.m[6] = p.m[9] = (m.m[6] + m.m[9]) * 0.5;
  p.m[10] = (m.m[10] - m.m[5]) * 0.5;
  return p;
}

RMat4 MuellerRotationPart4Sin(const RMat4& m) {
  RMat4 p{};
  p.m[5] = -(m.m[6] + m.m[9]) * 0.5;
  p.m[6] = p.m[9] = (m.m[5] - m.m[10]) * 0.5;
  p.m[10] = (m.m[6] + m.m[9]) * 0.5;
  return p;
}

void RotateFrameX(double theta, double a[3], double b[3], double c[3]) {
  const double t = theta * MathConstants.DegToRad;
  const double s = std::sin(t);
  const double co = std::cos(t);
  // The old y and z are saved first because the vector is overwritten in place. At 90 degrees (0,
  // 1, 0) becomes (0, 0, 1).
  for (double* v : {a, b, c}) {
    const double y = v[1];
    const double z = v[2];
    v[1] = co * y - s * z;
    v[2] = s * y + co * z;
  }
}

void RotateFrameY(double theta, double a[3], double b[3], double c[3]) {
  const double t = theta * MathConstants.DegToRad;
  const double s = std::sin(t);
  const double co = std::cos(t);
  for (double* v : {a, b, c}) {
    const double x = v[0];
    const double z = v[2];
    v[0] = co * x + s * z;
    v[2] = co * z - s * x;
  }
}

void RotateFrameZSmall(double t, double a[3], double b[3], double c[3]) {
  // The x, y length grows by about t^4 / 8 per call, 1.0000125 times at t = 0.1, so repeated turns
  // add up.
  const double co = 1.0 - t * t * 0.5;
  for (double* v : {a, b, c}) {
    const double x = v[0];
    const double y = v[1];
    v[0] = co * x - t * y;
    v[1] = co * y + t * x;
  }
}

namespace {

// Psi >= 0 (a negative Psi turns into its mirror with Delta + 180), then
// Delta into [-90, 270].
void FixPsiDelta(double& psi, double& delta) {
  if (psi < 0.0) {
    psi = -psi;
    delta += 180.0;
  }
  // One step of 360 is enough, since atan2 gives -180 to 180, or 0 to 360 after the mirror. A
  // Delta of -120 becomes 240.
  if (delta > 270.0) {
    delta -= 360.0;
  } else if (delta < -90.0) {
    delta += 360.0;
  }
}

double PsiFromN(double n) {
  // Noise can push N past 1, which would put a negative number under the root. N = 0.5 gives 30
  // degrees, N = 1.2 gives 0.
  if (n < -1.0) {
    n = -1.0;
  } else if (n > 1.0) {
    n = 1.0;
  }
  return 0.5 * std::atan2(std::sqrt(1.0 - n * n), n) * MathConstants.RadToDeg;
}

}  // namespace

// Psi rests on a ratio, so a common scale of N, C and S drops out. N = C = 0.6 with S = 0 gives
// Psi 22.5 and a depolarisation of 28, where NcsToPsiDeltaFromN gives Psi 26.57.
void NcsToPsiDelta(double n, double c, double s, double& psi, double& delta, double& depol) {
  psi = 0.5 * std::atan2(std::sqrt(c * c + s * s), n) * MathConstants.RadToDeg;
  delta = std::atan2(s, c) * MathConstants.RadToDeg;
  depol = 100.0 * (1.0 - n * n - c * c - s * s);
  FixPsiDelta(psi, delta);
}

void NcsToPsiDeltaFromN(double n, double c, double s, double& psi, double& delta, double& depol) {
  psi = PsiFromN(n);
  delta = std::atan2(s, c) * MathConstants.RadToDeg;
  depol = 100.0 * (1.0 - n * n - s * s - c * c);
  FixPsiDelta(psi, delta);
}

void NcToPsiDelta(double n, double c, double s, double& psi, double& delta, double& depol) {
  psi = PsiFromN(n);
  // The absolute value keeps the root real when N and C alone exceed 1. N = 0, C = 0.6, S = -0.1
  // rebuilds S as -0.8 and Delta as -53.13, while the depolarisation below still uses the given
  // -0.1.
  double s_rebuilt = std::sqrt(std::fabs(1.0 - n * n - c * c));
  if (s < 0.0) s_rebuilt = -s_rebuilt;
  delta = std::atan2(s_rebuilt, c) * MathConstants.RadToDeg;
  depol = 100.0 * (1.0 - n * n - s * s - c * c);
  FixPsiDelta(psi, delta);
}

// The same layout as JonesToMueller gives for j3 = j4 = 0.
RMat4 MuellerIsotropicBlock(const double iso[4]) {
  return RMat4Set(iso[0], iso[1], 0, 0, iso[1], iso[0], 0, 0, 0, 0, iso[2], iso[3], 0, 0, -iso[3],
                  iso[2]);
}

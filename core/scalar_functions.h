// Scalar functions with fixed conventions for signs, rounding, clamping and
// powers, used under the optics and the fits.
//  - SignNonNeg counts zero (and a not-a-number gives -1) as its own cases;
//  - CeilValue and FloorValue go through RoundNearest (current rounding mode);
//  - GridStepUp/GridStepDown move to the next multiple of a step strictly
//    above or below (towards zero on the other side) and leave values alone
//    that are too large to step;
//  - PowInt multiplies exactly |n| times for |n| <= 50;
//  - PowValue of a negative base and a non-integral exponent is -infinity,
//    which a later FloatErrorCheck reports, and PowValue(0, y) is 0 even for
//    y = 0.
// Angles are in radians unless a name says degrees.
#pragma once

#include <cmath>

#include "core/math_constants.h"
#include "core/trig_kernels.h"

// ---- sign, rounding, clamping ---------------------------------------------

inline int IntSign(int n) { return n > 0 ? 1 : (n < 0 ? -1 : 0); }
inline double SignOf(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }
inline double SignNonNeg(double x) { return x >= 0.0 ? 1.0 : -1.0; }

inline double RoundNearest(double x) { return std::nearbyint(x); }
inline double CeilValue(double x) {
  const double r = RoundNearest(x);
  return x > r ? r + 1.0 : r;
}
inline double FloorValue(double x) {
  const double r = RoundNearest(x);
  return x < r ? r - 1.0 : r;
}

inline double AbsValue(double x) { return std::fabs(x); }
inline double AbsIntAsDouble(int n) { return std::fabs(static_cast<double>(n)); }

// Nothing happens when hi < lo.
inline void ClampDouble(double& x, double lo, double hi) {
  if (hi < lo) return;
  if (x < lo) {
    x = lo;
  } else if (x > hi) {
    x = hi;
  }
}

double GridStepUp(double x, double step);
double GridStepDown(double x, double step);

// ---- elementary functions -------------------------------------------------

inline double SqrtValue(double x) { return std::sqrt(x); }
inline double SinValue(double x) { return std::sin(x); }
inline double CosValue(double x) { return std::cos(x); }
inline double TanValue(double x) { return std::tan(x); }
inline double Atan2Value(double y, double x) { return std::atan2(y, x); }
inline double AtanValue(double x) { return std::atan2(x, 1.0); }

inline void SinCos(double theta, double& s, double& c) {
  s = std::sin(theta);
  c = std::cos(theta);
}
inline void SinCosDeg(double theta, double& s, double& c) {
  const double t = theta * MathConstants.DegToRad;
  s = std::sin(t);
  c = std::cos(t);
}

// x clamped to [-1, 1], then atan2(sqrt(1 - x^2), x) (the faithfully
// rounded kernel of core/trig_kernels.h).
inline double AcosClamped(double x) {
  if (x < -1.0) {
    x = -1.0;
  } else if (x > 1.0) {
    x = 1.0;
  }
  return Atan2(std::sqrt(1.0 - x * x), x);
}

inline double ExpValue(double x) { return std::exp(x); }
inline double LnValue(double x) { return std::log(x); }
inline double Log10Value(double x) { return std::log10(x); }

double PowInt(double x, int n);
double PowValue(double x, double y);
inline double Pow10(double x) { return PowValue(10.0, x); }

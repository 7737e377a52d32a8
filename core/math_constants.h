// The program-wide record of numeric constants. Every value is fixed at
// compile time, so the record is valid before start-up runs and the
// compiler can fold it into the inner loops; MathConstantsInit remains the
// start-up step that also resets the quasi-random sequence.
#pragma once

#include "core/complex.h"
#include "core/stokes.h"

struct MathConstantsRecord {
  double Pi;
  double DegToRad;     // pi * (1/180)
  double TwoDegToRad;  // pi/90: degrees to twice the angle in radians
  double RadToDeg;     // 180/pi
  double TwoPi;
  double MinusTwoPi;
  double FourPi;
  double Half;
  double Two;
  Complex ComplexOne;
  Complex ComplexZero;
  Complex ComplexI;
  StokesVector StokesP;
  StokesVector StokesS;
  StokesVector StokesPlus45;
  StokesVector StokesMinus45;
  StokesVector StokesDoubleUnpolarized;
  double Ln2;
  double Log2Of10;  // 1/log10(2) = log2(10)
  double OneThird;
  double OneSixtieth;
};

namespace math_constants_detail {
inline constexpr double kPi = 3.141592653589793238462643383279502884;
}

inline constexpr MathConstantsRecord MathConstants = {
    math_constants_detail::kPi,
    math_constants_detail::kPi * (1.0 / 180.0),
    math_constants_detail::kPi / 90.0,
    180.0 / math_constants_detail::kPi,
    2.0 * math_constants_detail::kPi,
    -2.0 * math_constants_detail::kPi,
    4.0 * math_constants_detail::kPi,
    0.5,
    2.0,
    {1.0, 0.0},
    {0.0, 0.0},
    {0.0, 1.0},
    {1.0, 1.0, 0.0, 0.0},
    {1.0, -1.0, 0.0, 0.0},
    {1.0, 0.0, 1.0, 0.0},
    {1.0, 0.0, -1.0, 0.0},
    {2.0, 0.0, 0.0, 0.0},
    0.693147180559945309417232121458176568,
    3.321928094887362347870319429489390175864,
    1.0 / 3.0,
    1.0 / 60.0,
};

// Start-up step run before any calculation: resets the quasi-random
// sequence generator (which also builds its direction numbers).
void MathConstantsInit();

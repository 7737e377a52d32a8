/*
 * Computes the reflection and transmission coefficients of one interface, and the way back from
 * measured ellipsometric angles to a dielectric function. Both Fresnel routines take the wave
 * number from one helper, which settles the sign of the root. Only the reflection routine
 * conjugates its inputs first.
 */
#include "core/interface_optics.h"

#include <cmath>

#include "core/math_constants.h"

namespace {

// sqrt(e2 - (1 - c^2) e1) on the decaying branch: when the second medium
// absorbs in this convention (Im e2 <= 0) the root must not grow.
Complex NormalWaveNumber(Complex e1, Complex e2, double c) {
  const double sin2 = 1.0 - c * c;
  Complex k = ComplexSqrt(ComplexSub(e2, ComplexMulReal(e1, sin2)));
  // Both signs solve the square; for e2 = -4 at normal incidence a root of 2i becomes -2i.
  if (e2.im <= 0.0 && k.im > 0.0) k = {-k.re, -k.im};
  return k;
}

}  // namespace

void FresnelInterfaceR(Complex eps1, Complex eps2, double phi, Complex& rp, Complex& rs) {
  const Complex e1 = ComplexConj(eps1);
  const Complex e2 = ComplexConj(eps2);
  const double c = std::cos(phi * MathConstants.DegToRad);
  const Complex n1 = ComplexSqrt(e1);
  const Complex k = NormalWaveNumber(e1, e2, c);
  const Complex e2c = ComplexMulReal(e2, c);
  const Complex n1k = ComplexMul(n1, k);
  // With eps 1 and 4 at phi 0 this gives (4 - 2)/(4 + 2) = 1/3, and rs below gives -1/3.
  rp = ComplexDiv(ComplexSub(e2c, n1k), ComplexAdd(e2c, n1k));
  const Complex n1c = ComplexMulReal(n1, c);
  rs = ComplexDiv(ComplexSub(n1c, k), ComplexAdd(n1c, k));
}

void FresnelInterfaceT(Complex eps1, Complex eps2, double phi, Complex& tp, Complex& ts) {
  const double c = std::cos(phi * MathConstants.DegToRad);
  const Complex n1 = ComplexSqrt(eps1);
  const Complex n2 = ComplexSqrt(eps2);
  const Complex k = NormalWaveNumber(eps1, eps2, c);
  const Complex n1c = ComplexMulReal(n1, c);
  tp = ComplexDiv(ComplexMulReal(ComplexMul(n1c, n2), 2.0),
                  ComplexAdd(ComplexMulReal(eps2, c), ComplexMul(n1, k)));
  ts = ComplexDiv(ComplexMulReal(n1c, 2.0), ComplexAdd(n1c, k));
}

Complex PseudoEpsilon(double psi, double delta, double phi) {
  // Keeps the tangent finite near grazing incidence.
  if (phi < -89.99) {
    phi = -89.99;
  } else if (phi > 89.99) {
    phi = 89.99;
  }
  const double t = std::tan(psi * MathConstants.DegToRad);
  const double a = t * std::cos(delta * MathConstants.DegToRad);
  const double b = t * std::sin(delta * MathConstants.DegToRad);
  const double d = (1.0 + a) * (1.0 + a) + b * b;
  const double tan_phi = std::tan(phi * MathConstants.DegToRad);
  // m + ih is tan phi (1 - rho)/(1 + rho) with rho = a - ib, made real in the denominator by the
  // conjugate of 1 + rho.
  const double m = tan_phi * (1.0 - a * a - b * b) / d;
  const double h = tan_phi * 2.0 * b / d;
  double s = std::sin(phi * MathConstants.DegToRad);
  s *= s;
  if (s < 1e-6) s = 1e-6;
  // The real and imaginary parts of 1 + (m + ih)^2, times sin^2 phi: m = 2, h = 0 at 45 degrees
  // gives 2.5.
  return {(1.0 + m * m - h * h) * s, 2.0 * m * h * s};
}

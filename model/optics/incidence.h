// Incidence terms of the point being computed (cosine of the angle, the
// squared in-plane wave-vector component, the normal component per medium),
// the carrying of an angle from a coupling medium into the ambient, and the
// ray geometry of a prism at minimum deviation.
#pragma once

#include <cmath>

#include "core/complex.h"
#include "model/optics/calc_context.h"

class LayerBase;

// The terms themselves (CosIncidence, AmbientEps, InPlaneTerm and
// IncidenceMediumLayer) are in the calculation context.

void SetIncidenceAngle(CalcContext& cx, double angleDeg);
// Cosine and sine of an angle in degrees, through the context's memo.
void IncidenceCosSin(CalcContext& cx, double angleDeg, double* cosine, double* sine);
// sqrt(eps - kx2): the branch with a non-negative imaginary part for almost
// real arguments, else the principal root. Inline: the layer steps of both
// stack paths take it for every layer.
inline Complex NormalKz(Complex eps, double kx2) {
  const double x = eps.re - kx2;
  const double y = eps.im;
  if (y == 0.0) return x >= 0.0 ? Complex{std::sqrt(x), 0.0} : Complex{0.0, std::sqrt(-x)};
  if (std::fabs(x) * 1e-8 > std::fabs(y)) {
    if (x >= 0.0) {
      const double r = std::sqrt(x);
      return {r, y / (2.0 * r)};
    }
    const double r = std::sqrt(-x);
    return {y / (2.0 * r), r};
  }
  const double re = std::sqrt((x + std::sqrt(x * x + y * y)) * 0.5);
  return {re, y / (2.0 * re)};
}
// NormalKz with the point's InPlaneTerm.
inline Complex CalcKz(const CalcContext& cx, Complex eps) { return NormalKz(eps, cx.InPlaneTerm); }
// The angle in the ambient of an angle given in the incidence medium.
double AngleFromIncidenceMedium(CalcContext& cx, double angleDeg);

// The prism geometry of the last incidence through a prism is kept in the
// context's PrismGeometry (model/optics/calc_context.h).

double PrismGeometry_Deviation(CalcContext& cx, double apex, double incidence, double epsOut,
                               double epsPrism);
double PrismGeometry_Angles(CalcContext& cx, double apex, double incidence, double epsOut,
                            double epsPrism, int type, double beamOffset, double lateralOffset,
                            double detArm, double divergence, double plateThickness,
                            double plateIndex);
void PrismRayPositions(CalcContext& cx);

// The isotropic layer transfer in closed form, the propagation by a layer's
// own matrix, and the neutron reflection recursion.
#include <cmath>

#include "core/exp_hypot_kernels.h"
#include "core/math_constants.h"
#include "core/spectral_units.h"
#include "core/trig_kernels.h"
#include "model/optics/calc_context.h"
#include "model/optics/thickness_in_use.h"
#include "model/optics/incidence.h"
#include "model/optics/layer_base.h"
#include "model/optics/model_calculator.h"
#include "model/optics/stack_eval.h"

namespace {

void SaveFields(const CalcContext& cx, Complex* vec, double* scale) {
  for (int i = 0; i < 4; ++i) vec[i] = cx.IsoFieldA[i];
  *scale = cx.StackScale;
}

// The propagation through one isotropic layer as multipliers of the carried
// vector: u' = C u + S (crossed within each polarisation block) with
//   n0 = c u0 - (s/q) u1,      n1 = c u1 - (s q) u0,
//   n2 = c u2 + (s q/eps) u3,  n3 = c u3 + (s eps/q) u2.
struct Propagator {
  Complex c;
  Complex s0, s1, s2, s3;  // -s/q, -s q, s q/eps, s eps/q
};

Complex ApplyRow(Complex c, Complex u, Complex sx, Complex v) {
  return {c.re * u.re - c.im * u.im + sx.re * v.re - sx.im * v.im,
          c.re * u.im + c.im * u.re + sx.re * v.im + sx.im * v.re};
}

void Transform(Complex* u, const Propagator& k) {
  const Complex n0 = ApplyRow(k.c, u[0], k.s0, u[1]);
  const Complex n1 = ApplyRow(k.c, u[1], k.s1, u[0]);
  const Complex n2 = ApplyRow(k.c, u[2], k.s2, u[3]);
  const Complex n3 = ApplyRow(k.c, u[3], k.s3, u[2]);
  u[0] = n0;
  u[1] = n1;
  u[2] = n2;
  u[3] = n3;
}

// A transparent film of real epsilon: C is real and every S multiplier is
// imaginary, so each row is four products.
void TransformLossless(Complex* u, double c, const double* s) {
  const Complex n0{c * u[0].re - s[0] * u[1].im, c * u[0].im + s[0] * u[1].re};
  const Complex n1{c * u[1].re - s[1] * u[0].im, c * u[1].im + s[1] * u[0].re};
  const Complex n2{c * u[2].re - s[2] * u[3].im, c * u[2].im + s[2] * u[3].re};
  const Complex n3{c * u[3].re - s[3] * u[2].im, c * u[3].im + s[3] * u[2].re};
  u[0] = n0;
  u[1] = n1;
  u[2] = n2;
  u[3] = n3;
}

}  // namespace

int IsoLayerTransfer4x4(CalcContext& cx, LayerBase* layer, double thickness) {
  if (cx.SaveLayerFields) SaveFields(cx, layer->calcC, &layer->calcD);
  const int skip = layer->IsZeroThickness(&thickness);
  if (skip != 0) return skip;

  Complex eps = LayerEpsAt(cx, layer, cx.CalcWavelength);
  double e1 = eps.re, e2 = eps.im;
  const double k2 = cx.InPlaneTerm;
  const double p = -MathConstants.TwoPi * thickness * cx.CalcInvWavelength;
  if (e2 == 0.0 && e1 > k2) {
    // The common dielectric film: q and epsilon real.
    const double q = std::sqrt(e1 - k2);
    const double phi = p * q;
    double cp, sp;
    SinCos(phi, &sp, &cp);
    const double s[4] = {-sp / q, -sp * q, sp * q / e1, sp * e1 / q};
    TransformLossless(cx.IsoFieldA, cp, s);
    if (!cx.FrontOnly) TransformLossless(cx.IsoFieldB, cp, s);
    if (cx.SaveLayerFields) SaveFields(cx, layer->calcA, &layer->calcB);
    return 0;
  }
  Complex q;
  double invEps2, invQ2;
  bool transparent = false;
  if (std::fabs(e2) < 1e-12 && e1 > k2) {
    transparent = true;
    q = {std::sqrt(e1 - k2), 0.0};
    invEps2 = 1.0 / (e1 * e1);
    invQ2 = 1.0 / (e1 - k2);
  } else if (e1 > k2) {
    const double r = HypotKernel(e1 - k2, e2);
    const double root = std::sqrt((r + e1 - k2) / 2.0);
    q = {root, (e2 / 2.0) / root};
    invEps2 = 1.0 / (e1 * e1 + e2 * e2);
    invQ2 = 1.0 / r;
  } else {
    if (e2 == 0.0 && (e1 == 0.0 || e1 == k2)) {
      e2 = 1e-12;
      eps.im = e2;
    }
    const double r = HypotKernel(e1 - k2, e2);
    if (std::fabs(e2) < 3e-5 * std::fabs(e1 - k2)) {
      const double root = std::sqrt(k2 - e1);
      q = {std::fabs(e2) / 2.0 / root, std::copysign(root, e2)};
    } else {
      const double root = std::sqrt((r + e1 - k2) / 2.0);
      q = {root, (e2 / 2.0) / root};
    }
    invEps2 = 1.0 / (e1 * e1 + e2 * e2);
    invQ2 = 1.0 / r;
  }

  const double phi = p * q.re;
  double cp, sp;
  SinCos(phi, &sp, &cp);
  Complex c, s;
  if (transparent) {
    c = {cp, 0.0};
    s = {0.0, sp};
  } else {
    const double a = ExpKernel(p * q.im);
    cx.StackScale *= a;
    const double a2 = a * a;
    c = {(1.0 + a2) * cp / 2.0, (1.0 - a2) * sp / 2.0};
    s = {(1.0 - a2) * cp / 2.0, (1.0 + a2) * sp / 2.0};
  }
  // 1/q = conj(q)/|q|^2, 1/eps = conj(eps)/|eps|^2.
  const Complex invQ = ComplexMulReal(ComplexConj(q), invQ2);
  const Complex qOverEps = ComplexMulReal(ComplexMul(q, ComplexConj(eps)), invEps2);
  const Complex epsOverQ = ComplexMul(eps, invQ);
  Propagator k;
  k.c = c;
  k.s0 = ComplexMulReal(ComplexMul(s, invQ), -1.0);
  k.s1 = ComplexMulReal(ComplexMul(s, q), -1.0);
  k.s2 = ComplexMul(s, qOverEps);
  k.s3 = ComplexMul(s, epsOverQ);
  Transform(cx.IsoFieldA, k);
  if (!cx.FrontOnly) Transform(cx.IsoFieldB, k);
  if (cx.SaveLayerFields) SaveFields(cx, layer->calcA, &layer->calcB);
  return 0;
}

void PropagateByLayerMatrix(CalcContext& cx, LayerBase* layer, double thickness) {
  CMat4 m;
  layer->PackDelta(cx, cx.CalcWavelength, thickness, std::sqrt(cx.InPlaneTerm), &m);
  // The carried vectors hold the s block (Ey, Hx) and then the p block (Ex,
  // Hy); the matrix is in the field order (Ex, Ey, Hx, Hy). Each block of
  // the matrix acts on its own pair.
  static constexpr int kField[4] = {1, 2, 0, 3};
  for (Complex* v : {cx.IsoFieldA, cx.IsoFieldB}) {
    if (v == cx.IsoFieldB && cx.FrontOnly) break;
    Complex r[4];
    for (int i = 0; i < 4; ++i) {
      r[i] = {0.0, 0.0};
      for (int j = 0; j < 4; ++j)
        r[i] = ComplexAdd(r[i], ComplexMul(m.m[4 * kField[i] + kField[j]], v[j]));
    }
    for (int i = 0; i < 4; ++i) v[i] = r[i];
  }
}

void NeutronParratt(CalcContext& cx, JonesCalculator* element) {
  const double k = cx.CalcWavelength;  // the normal wave number in this mode
  const int n = cx.StackCount;
  auto qOf = [&](int j) -> Complex {
    if (j >= n) return {k, 0.0};
    const Complex eps = LayerEpsAt(cx, cx.StackLayers[j], k);
    const Complex arg{k * k - MathConstants.FourPi * 1e-6 * eps.re,
                      -MathConstants.FourPi * 1e-6 * eps.im};
    return ComplexSqrt(arg);
  };
  Complex q0 = qOf(0);
  Complex q1 = qOf(1);
  Complex r = ComplexDiv(ComplexSub(q1, q0), ComplexAdd(q1, q0));
  for (int i = 1; i < n; ++i) {
    const Complex qi = q1;
    const Complex qn = qOf(i + 1);
    const Complex ri = ComplexDiv(ComplexSub(qn, qi), ComplexAdd(qn, qi));
    const double d = ThicknessToAngstrom(LayerThicknessInUse(cx, cx.StackLayers[i]));
    const double e = std::exp(-2.0 * d * qi.im);
    const Complex p{e * std::cos(2.0 * d * qi.re), e * std::sin(2.0 * d * qi.re)};
    const Complex rp = ComplexMul(r, p);
    r = ComplexDiv(ComplexAdd(ri, rp), RealAddComplex(1.0, ComplexMul(ri, rp)));
    q1 = qn;
  }
  element->J[4].e[0] = r;
  element->J[4].e[3] = {0.0, 0.0};
  element->modeWord |= 1;
}

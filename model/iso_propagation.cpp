// The isotropic layer transfer in closed form, the propagation by a layer's
// own matrix, and the neutron reflection recursion.
#include <cmath>

#include "core/math_constants.h"
#include "core/spectral_units.h"
#include "model/calc_context.h"
#include "model/incidence.h"
#include "model/layer_base.h"
#include "model/model_calculator.h"
#include "model/stack_eval.h"

namespace {

// Only the first field vector and the scale are kept. The caller runs this before the layer (into
// calcC, calcD) and after it (into calcA, calcB).
void SaveFields(const CalcContext& cx, Complex* vec, double* scale) {
  for (int i = 0; i < 4; ++i) vec[i] = cx.IsoFieldA[i];
  *scale = cx.StackScale;
}

// The two reciprocals let Transform divide by q or eps through a conjugate: 1/q = conj(q) * invQ2.
struct Coupling {
  Complex q;
  Complex eps;
  double invEps2;  // 1/|eps|^2
  double invQ2;    // 1/|q|^2
};

// c1 = -q u1, c2 = -u2/q, c3 = (eps/q) u3, c4 = (q/eps) u4, then
// u' = C u + S c (crossed within each polarisation block).
void Transform(Complex* u, const Coupling& k, Complex c, Complex s) {
  // With qc, c2 and c3 become -u2/q and (eps/q) u3 without a complex division.
  const Complex qc = ComplexConj(k.q);
  const Complex c1 = ComplexMul(ComplexMulReal(k.q, -1.0), u[0]);
  const Complex c2 = ComplexMulReal(ComplexMul(u[1], qc), -k.invQ2);
  const Complex c3 = ComplexMulReal(ComplexMul(ComplexMul(k.eps, qc), u[2]), k.invQ2);
  const Complex c4 = ComplexMulReal(ComplexMul(ComplexMul(k.q, ComplexConj(k.eps)), u[3]), k.invEps2);
  // Each new component mixes in a c built from its partner, so all four are computed from the old
  // u before any is written back.
  const Complex n0 = ComplexAdd(ComplexMul(c, u[0]), ComplexMul(s, c2));
  const Complex n1 = ComplexAdd(ComplexMul(c, u[1]), ComplexMul(s, c1));
  const Complex n2 = ComplexAdd(ComplexMul(c, u[2]), ComplexMul(s, c4));
  const Complex n3 = ComplexAdd(ComplexMul(c, u[3]), ComplexMul(s, c3));
  u[0] = n0;
  u[1] = n1;
  u[2] = n2;
  u[3] = n3;
}

}  // namespace

// Returns 0 once the fields are carried through, or the non-zero answer of IsZeroThickness with
// the fields and StackScale as they were.
int IsoLayerTransfer4x4(LayerBase* layer, double thickness) {
  CalcContext& cx = CalcCx();
  if (cx.SaveLayerFields) SaveFields(cx, layer->calcC, &layer->calcD);
  const int skip = layer->IsZeroThickness(&thickness);
  if (skip != 0) return skip;

  Coupling k;
  Complex eps = LayerEpsAt(layer, cx.CalcWavelength);
  double e1 = eps.re, e2 = eps.im;
  const double k2 = cx.InPlaneTerm;
  bool transparent = false;
  // Without absorption q is real, no decay is factored out and StackScale keeps its value.
  if (std::fabs(e2) < 1e-12 && e1 > k2) {
    transparent = true;
    k.q = {std::sqrt(e1 - k2), 0.0};
    k.invEps2 = 1.0 / (e1 * e1);
    k.invQ2 = 1.0 / (e1 - k2);
  } else if (e1 > k2) {
    // Principal root of (e1 - k2) + i e2. For 3 + 4i, r = 5 and root = 2, so q = 2 + 1i.
    const double r = std::hypot(e1 - k2, e2);
    const double root = std::sqrt((r + e1 - k2) / 2.0);
    k.q = {root, (e2 / 2.0) / root};
    k.invEps2 = 1.0 / (e1 * e1 + e2 * e2);
    k.invQ2 = 1.0 / r;
  } else {
    // Exactly zero eps or zero q would make invEps2 or invQ2 a division by zero, so a tiny
    // imaginary part is put in, also into the eps used by Transform.
    if (e2 == 0.0 && (e1 == 0.0 || e1 == k2)) {
      e2 = 1e-12;
      eps.im = e2;
    }
    const double r = std::hypot(e1 - k2, e2);
    // Here r and e1 - k2 nearly cancel and the usual formula would lose its digits, so the
    // first-order root is used. For e1 - k2 = -4 and e2 = 1e-5, q = 2.5e-6 + 2i.
    if (std::fabs(e2) < 3e-5 * std::fabs(e1 - k2)) {
      const double root = std::sqrt(k2 - e1);
      k.q = {std::fabs(e2) / 2.0 / root, std::copysign(root, e2)};
    } else {
      const double root = std::sqrt((r + e1 - k2) / 2.0);
      k.q = {root, (e2 / 2.0) / root};
    }
    k.invEps2 = 1.0 / (e1 * e1 + e2 * e2);
    k.invQ2 = 1.0 / r;
  }
  k.eps = eps;

  const double p = -MathConstants.TwoPi * thickness * cx.CalcInvWavelength;
  const double phi = p * k.q.re;
  const double cp = std::cos(phi), sp = std::sin(phi);
  Complex c, s;
  if (transparent) {
    c = {cp, 0.0};
    s = {0.0, sp};
  } else {
    // c and s are cos(pq) and i sin(pq) multiplied by a, which keeps them bounded in a thick
    // absorbing layer: a = 0.01 gives the factors 0.50005 and 0.49995. The factor is collected in
    // StackScale, so the true field is the stored one divided by StackScale.
    const double a = std::exp(p * k.q.im);
    cx.StackScale *= a;
    const double a2 = a * a;
    c = {(1.0 + a2) * cp / 2.0, (1.0 - a2) * sp / 2.0};
    s = {(1.0 - a2) * cp / 2.0, (1.0 + a2) * sp / 2.0};
  }
  // Both vectors take the same c and s, so the one factor in StackScale holds for both.
  Transform(cx.IsoFieldA, k, c, s);
  if (!cx.FrontOnly) Transform(cx.IsoFieldB, k, c, s);
  if (cx.SaveLayerFields) SaveFields(cx, layer->calcA, &layer->calcB);
  return 0;
}

// Applies the layer's 4x4 matrix, stored row by row, to both field vectors; FrontOnly and
// StackScale play no part here.
void PropagateByLayerMatrix(LayerBase* layer, double thickness) {
  CalcContext& cx = CalcCx();
  CMat4 m;
  layer->PackDelta(cx.CalcWavelength, thickness, std::sqrt(cx.InPlaneTerm), &m);
  for (Complex* v : {cx.IsoFieldA, cx.IsoFieldB}) {
    Complex r[4];
    for (int i = 0; i < 4; ++i) {
      r[i] = {0.0, 0.0};
      for (int j = 0; j < 4; ++j) r[i] = ComplexAdd(r[i], ComplexMul(m.m[4 * i + j], v[j]));
    }
    for (int i = 0; i < 4; ++i) v[i] = r[i];
  }
}

// Builds the amplitude from layer 0 upwards, one interface per step. Index n stands for the medium
// beyond the last layer, where q is k itself; with one layer the loop does not run and r is that
// single interface.
void NeutronParratt(CalcContext& cx, JonesCalculator* element) {
  const double k = cx.CalcWavelength;  // the normal wave number in this mode
  const int n = cx.StackCount;
  auto qOf = [&](int j) -> Complex {
    if (j >= n) return {k, 0.0};
    const Complex eps = LayerEpsAt(cx.StackLayers[j], k);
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
    const double d = ThicknessToAngstrom(cx.StackLayers[i]->thickness);
    // Round trip through layer i: the amplitude falls by exp(-2 d Im q) and the phase turns by 2 d
    // Re q.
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

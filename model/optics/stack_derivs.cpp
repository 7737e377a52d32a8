#include "model/optics/stack_derivs.h"

#include <cmath>

#include "core/complex.h"
#include "core/math_constants.h"
#include "core/spectral_units.h"
#include "core/trig_kernels.h"
#include "model/optics/calc_gen_point.h"
#include "model/optics/calc_options.h"
#include "model/optics/element_values.h"
#include "model/optics/incidence.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"
#include "model/optics/model_options.h"
#include "model/optics/model_prepare.h"
#include "model/optics/model_response.h"
#include "model/optics/point_lanes.h"
#include "model/optics/thickness_in_use.h"

namespace {

constexpr int kDerivKindSurfaceRoughness = 15;

// The normal wave vector q of a film of epsilon eps, the root the
// closed-form transfer takes (IsoLayerTransfer4x4 of iso_propagation.cpp,
// branch for branch): the derivative must be that of the value's own
// branch. eps may gain the small imaginary part that transfer gives it.
Complex FilmQ(Complex& eps, double k2) {
  const double e1 = eps.re;
  double e2 = eps.im;
  if (e2 == 0.0 && e1 > k2) return {std::sqrt(e1 - k2), 0.0};
  if (std::fabs(e2) < 1e-12 && e1 > k2) return {std::sqrt(e1 - k2), 0.0};
  if (e1 > k2) {
    const double root = std::sqrt((std::hypot(e1 - k2, e2) + e1 - k2) / 2.0);
    return {root, (e2 / 2.0) / root};
  }
  if (e2 == 0.0 && (e1 == 0.0 || e1 == k2)) {
    e2 = 1e-12;
    eps.im = e2;
  }
  if (std::fabs(e2) < 3e-5 * std::fabs(e1 - k2)) {
    const double root = std::sqrt(k2 - e1);
    return {std::fabs(e2) / 2.0 / root, std::copysign(root, e2)};
  }
  const double root = std::sqrt((std::hypot(e1 - k2, e2) + e1 - k2) / 2.0);
  return {root, (e2 / 2.0) / root};
}

// One film's transfer of the carried vector u (s block u0, u1; p block u2,
// u3): u' = C u + the crossed terms of S, C = a cos(phi), S = a i sin(phi),
// phi = -2 pi d q / lambda and a = exp(Im phi) (the stored vectors carry
// the absorption as a scale, which the reflection coefficients' quotients
// cancel).
struct FilmTransfer {
  Complex c, s;  // C and S
  // The crossed terms' factors of S: -1/q, -q, q/eps, eps/q; and S times
  // them.
  Complex f[4], sf[4];
  // u' = C u + S f (crossed), with the products of S kept.
  void Apply(const Complex* u, Complex* out) const {
    out[0] = ComplexAdd(ComplexMul(c, u[0]), ComplexMul(sf[0], u[1]));
    out[1] = ComplexAdd(ComplexMul(c, u[1]), ComplexMul(sf[1], u[0]));
    out[2] = ComplexAdd(ComplexMul(c, u[2]), ComplexMul(sf[2], u[3]));
    out[3] = ComplexAdd(ComplexMul(c, u[3]), ComplexMul(sf[3], u[2]));
  }
  // The same with other C and S (the derivative's).
  void Apply(Complex cc, Complex ss, const Complex* u, Complex* out) const {
    static constexpr int kCross[4] = {1, 0, 3, 2};
    for (int i = 0; i < 4; ++i)
      out[i] = ComplexAdd(ComplexMul(cc, u[i]), ComplexMul(ComplexMul(ss, f[i]), u[kCross[i]]));
  }
};

FilmTransfer MakeTransfer(Complex eps, double k2, double thicknessA, double invWavelength,
                          Complex* dPhase) {
  FilmTransfer t;
  const Complex q = FilmQ(eps, k2);
  const double p = -MathConstants.TwoPi * thicknessA * invWavelength;
  double cp, sp;
  SinCos(p * q.re, &sp, &cp);
  if (q.im == 0.0) {
    t.c = {cp, 0.0};
    t.s = {0.0, sp};
  } else {
    const double a = std::exp(p * q.im);
    const double a2 = a * a;
    t.c = {(1.0 + a2) * cp / 2.0, (1.0 - a2) * sp / 2.0};
    t.s = {(1.0 - a2) * cp / 2.0, (1.0 + a2) * sp / 2.0};
  }
  // 1/q = conj(q)/|q|^2, 1/eps = conj(eps)/|eps|^2.
  const Complex invQ = ComplexMulReal(ComplexConj(q), 1.0 / (q.re * q.re + q.im * q.im));
  const Complex invEps =
      ComplexMulReal(ComplexConj(eps), 1.0 / (eps.re * eps.re + eps.im * eps.im));
  t.f[0] = ComplexMulReal(invQ, -1.0);
  t.f[1] = ComplexMulReal(q, -1.0);
  t.f[2] = ComplexMul(q, invEps);
  t.f[3] = ComplexMul(eps, invQ);
  for (int i = 0; i < 4; ++i) t.sf[i] = ComplexMul(t.s, t.f[i]);
  // d phi / d thickness (per Angstrom).
  *dPhase = ComplexMulReal(q, -MathConstants.TwoPi * invWavelength);
  return t;
}

static_assert(kThicknessDerivsMax <= kPointLaneDerivs);
static_assert(kThicknessDerivsBatch == kPointLaneBatch);

// The batch of a thread's closed-form derivatives, kept between calls (a
// call allocates nothing once the thread has walked a stack as deep).
thread_local PointLaneBatch t_derivBatch;

// Puts the point into lane `lane` of the batch, read as
// CalcPointThicknessDerivs reads it: false when the closed form does not
// cover it (or its films differ from the batch's). type: the point's
// ellipsometer type.
bool GatherDerivLane(CalcContext& cx, Model* m, DataSet* set, int index, int mode,
                     const ThicknessDerivs& request, PointLaneBatch& b, int lane, int& type) {
  if (!SetPlainPointContext(cx, m, set, index, mode)) return false;
  type = cx.PointEllipsometerType;
  if (type > 9 || !ThicknessesAsStored(cx) || !ThicknessKeepsOpticalConstants(m)) return false;
  const ModelOptions& o = CalcOptionsOf(cx, *m);
  if (!(o.FirstRefl != 0.0)) return false;
  PlainPsiDeltaContext(cx, m, &cx.ModelCalculator);
  PlainFrontWalkContext(cx);
  RestoreOnExit restore(cx.AmbientLayersOut, cx.BandwidthNodeIndex);
  SetWalkAmbient(cx, m);
  cx.BandwidthNodeIndex = 0;
  const int films = m->calcCount - cx.AmbientLayersOut - 1;
  if (films < 0 || PointFailed(cx)) return false;
  if (films >= 1 && m->layers[films]->kind == kDerivKindSurfaceRoughness) return false;
  if (lane == 0) {
    b.films = films;
    b.Reserve(films);
  } else if (films != b.films) {
    return false;
  }
  double st;
  IncidenceCosSin(cx, cx.CalcAngle, &cx.CosIncidence, &st);
  cx.InPlaneTerm = st * st * cx.AmbientEps;
  Complex sub = LayerEpsAt(cx, m->layers[0], cx.CalcWavelength);
  if (sub.re == 0.0 && sub.im == 0.0) sub.im = 1e-12;
  b.invWavelength[lane] = cx.CalcInvWavelength;
  b.cosIncidence[lane] = cx.CosIncidence;
  b.ambientEps[lane] = cx.AmbientEps;
  b.inPlane[lane] = cx.InPlaneTerm;
  // Psi and Delta do not depend on the share: one keeps the Stokes vector
  // the pair's own, and the arc tangent's Psi is the better conditioned.
  b.share[lane] = 1.0;
  b.acosPsi[lane] = 0.0;
  b.substrateRe[lane] = sub.re;
  b.substrateIm[lane] = sub.im;
  for (int g = 1; g <= films; ++g) {
    LayerBase* layer = m->layers[g];
    const size_t at = static_cast<size_t>(g - 1) * kPointLaneBatch + static_cast<size_t>(lane);
    const double thickness = ThicknessToAngstrom(layer->thickness);
    const bool skipped = layer->IsZeroThickness(&thickness) != 0;
    bool asked = false;
    for (int j = 0; j < request.count; ++j) asked = asked || request.layer[j] == g;
    // A film skipped at any thickness (an element's stand-in) moves
    // nothing; one skipped at zero and asked for is walked at zero.
    const double probe = 1.0;
    b.storedThickness[at] = layer->thickness;
    if (skipped && (!asked || layer->IsZeroThickness(&probe) != 0)) {
      b.thickness[at] = thickness;
      b.skip[at] = 1.0;
      b.epsRe[at] = b.epsIm[at] = 0.0;
      continue;
    }
    const Complex eps = LayerEpsAt(cx, layer, cx.CalcWavelength);
    if (PointFailed(cx)) return false;
    b.thickness[at] = skipped ? 0.0 : thickness;
    b.skip[at] = 0.0;
    b.epsRe[at] = eps.re;
    b.epsIm[at] = eps.im;
  }
  return !PointFailed(cx);
}

// The derivative of r = num / den from those of num and den.
Complex QuotientDerivative(Complex r, Complex den, Complex dNum, Complex dDen) {
  return ComplexDiv(ComplexSub(dNum, ComplexMul(r, dDen)), den);
}

}  // namespace

int ThicknessDerivsFilmOf(const Model* model, const double* thickness) {
  if (model == nullptr || model->layers == nullptr || thickness == nullptr) return -1;
  const int films = model->calcCount - (ModelOptionsInUse(*model).AmbientOnTop ? 1 : 0) - 1;
  for (int g = 1; g <= films; ++g)
    if (model->layers[g] != nullptr && &model->layers[g]->thickness == thickness) return g;
  return -1;
}

bool CalcPointThicknessDerivs(CalcContext& cx, Model* m, DataSet* set, int index, int mode,
                              ThicknessDerivs& d) {
  if (d.count < 0 || d.count > kThicknessDerivsMax) return false;
  CalcContextScope scope(cx);
  ElementValuesEntry values(cx);
  if (!SetPlainPointContext(cx, m, set, index, mode)) return false;
  const int type = cx.PointEllipsometerType;
  if (type > 9 || !ThicknessesAsStored(cx) || !ThicknessKeepsOpticalConstants(m)) return false;
  const ModelOptions& o = CalcOptionsOf(cx, *m);
  if (!(o.FirstRefl != 0.0)) return false;
  PlainPsiDeltaContext(cx, m, &cx.ModelCalculator);
  PlainFrontWalkContext(cx);
  RestoreOnExit restore(cx.AmbientLayersOut, cx.BandwidthNodeIndex);
  SetWalkAmbient(cx, m);
  cx.BandwidthNodeIndex = 0;
  const int films = m->calcCount - cx.AmbientLayersOut - 1;
  if (films < 0 || PointFailed(cx)) return false;
  if (films >= 1 && m->layers[films]->kind == kDerivKindSurfaceRoughness) return false;
  for (int j = 0; j < d.count; ++j)
    if (d.layer[j] < 1 || d.layer[j] > films) return false;

  double st;
  IncidenceCosSin(cx, cx.CalcAngle, &cx.CosIncidence, &st);
  cx.InPlaneTerm = st * st * cx.AmbientEps;
  const double k2 = cx.InPlaneTerm;

  // The substrate's field vector (SubstrateTerms).
  Complex sub = LayerEpsAt(cx, m->layers[0], cx.CalcWavelength);
  if (sub.re == 0.0 && sub.im == 0.0) sub.im = 1e-12;
  const Complex qs = CalcKz(cx, sub);
  const Complex ns = ComplexSqrt(sub);
  Complex u[4] = {{1.0, 0.0}, ComplexMulReal(qs, -1.0), ComplexDiv(qs, ns), ns};
  // Only the derivatives asked for are carried (and zeroed).
  Complex du[kThicknessDerivsMax][4];
  bool live[kThicknessDerivsMax] = {};
  for (int j = 0; j < d.count; ++j)
    for (Complex& v : du[j]) v = {0.0, 0.0};
  // A film whose stored thickness is its own in Angstrom times this.
  const double perStored = ThicknessToAngstrom(1.0);
  for (int g = 1; g <= films; ++g) {
    LayerBase* layer = m->layers[g];
    const double thickness = ThicknessToAngstrom(layer->thickness);
    const bool skipped = layer->IsZeroThickness(&thickness) != 0;
    bool asked = false;
    for (int j = 0; j < d.count; ++j) asked = asked || d.layer[j] == g;
    // A film skipped at any thickness (an element's stand-in) moves nothing.
    const double probe = 1.0;
    if (skipped && (!asked || layer->IsZeroThickness(&probe) != 0)) continue;
    const Complex eps = LayerEpsAt(cx, layer, cx.CalcWavelength);
    if (PointFailed(cx)) return false;
    Complex dPhase;
    const FilmTransfer t =
        MakeTransfer(eps, k2, skipped ? 0.0 : thickness, cx.CalcInvWavelength, &dPhase);
    Complex next[4];
    for (int j = 0; j < d.count; ++j) {
      // Below its own film a derivative is zero: nothing to carry yet.
      if (live[j])
        t.Apply(du[j], next);
      else
        for (Complex& v : next) v = {0.0, 0.0};
      if (d.layer[j] == g) {
        live[j] = true;
        // dC = Im(dphi) C + i dphi S, dS = Im(dphi) S + i dphi C.
        const Complex iDPhase{-dPhase.im, dPhase.re};
        const Complex dc = ComplexAdd(ComplexMulReal(t.c, dPhase.im), ComplexMul(iDPhase, t.s));
        const Complex ds = ComplexAdd(ComplexMulReal(t.s, dPhase.im), ComplexMul(iDPhase, t.c));
        Complex own[4];
        t.Apply(dc, ds, u, own);
        for (int i = 0; i < 4; ++i)
          next[i] = ComplexAdd(next[i], ComplexMulReal(own[i], perStored));
      }
      for (int i = 0; i < 4; ++i) du[j][i] = next[i];
    }
    t.Apply(u, next);
    for (int i = 0; i < 4; ++i) u[i] = next[i];
  }

  // The front reflection coefficients (FormCoefficients of stack_eval).
  const double n0 = std::sqrt(cx.AmbientEps);
  const double cosI = cx.CosIncidence;
  const double eta0 = n0 * cosI;
  const auto rsParts = [&](const Complex* v, Complex& num, Complex& den) {
    num = ComplexAdd(ComplexMulReal(v[0], eta0), v[1]);
    den = ComplexSub(ComplexMulReal(v[0], eta0), v[1]);
  };
  const auto rpParts = [&](const Complex* v, Complex& num, Complex& den) {
    num = ComplexSub(ComplexMulReal(v[3], cosI), ComplexMulReal(v[2], n0));
    den = ComplexAdd(ComplexMulReal(v[3], cosI), ComplexMulReal(v[2], n0));
  };
  Complex sNum, sDen, pNum, pDen;
  rsParts(u, sNum, sDen);
  rpParts(u, pNum, pDen);
  const Complex rs = ComplexDiv(sNum, sDen), rp = ComplexDiv(pNum, pDen);
  // Psi = atan(|rp| / |rs|); Delta = arg(rs conj(rp)), as the Stokes vector
  // of the +45 degree light gives them.
  const double as = ComplexAbs(rs), ap = ComplexAbs(rp);
  const Complex ad{rs.re * rp.re + rs.im * rp.im, rs.im * rp.re - rs.re * rp.im};
  if (!(as > 0.0) || !(ap > 0.0)) return false;
  const double rad = MathConstants.RadToDeg;
  double psi = Atan2(ap, as) * rad;
  const double trueDelta = Atan2(ad.im, ad.re) * rad;
  double delta = trueDelta;
  double psiSign = 1.0, deltaSign = 1.0;
  if (type == 2 && psi > 45.0) {
    psi = 90.0 - psi;
    psiSign = -1.0;
  }
  if (type == 0) {
    // The arc cosine's Delta is |Delta| in [0, 180].
    delta = std::fabs(trueDelta);
    deltaSign = ad.im < 0.0 ? -1.0 : 1.0;
  } else if (type == 6 && ad.im < 0.0) {
    delta = 360.0 + trueDelta;
  }
  d.psi = psi;
  d.delta = delta;
  for (int j = 0; j < d.count; ++j) {
    Complex dsNum, dsDen, dpNum, dpDen;
    rsParts(du[j], dsNum, dsDen);
    rpParts(du[j], dpNum, dpDen);
    const Complex drs = QuotientDerivative(rs, sDen, dsNum, dsDen);
    const Complex drp = QuotientDerivative(rp, pDen, dpNum, dpDen);
    // d|r| = Re(conj(r) dr) / |r|; d arg r = Im(dr / r).
    const double das = (rs.re * drs.re + rs.im * drs.im) / as;
    const double dap = (rp.re * drp.re + rp.im * drp.im) / ap;
    d.dPsi[j] = psiSign * rad * (as * dap - ap * das) / (as * as + ap * ap);
    d.dDelta[j] = deltaSign * rad * (ComplexDiv(drs, rs).im - ComplexDiv(drp, rp).im);
  }
  return !PointFailed(cx);
}

bool CalcPointsThicknessDerivs(CalcContext& cx, Model* m, DataSet* set, const int* indices,
                               const int* modes, int count, const ThicknessDerivs& request,
                               ThicknessDerivs* out) {
  if (count < 0 || count > kThicknessDerivsBatch || request.count < 0 ||
      request.count > kThicknessDerivsMax)
    return false;
  if (count == 0) return true;
  CalcContextScope scope(cx);
  ElementValuesEntry values(cx);
  PointLaneBatch& b = t_derivBatch;
  int type[kThicknessDerivsBatch];
  for (int l = 0; l < count; ++l)
    if (!GatherDerivLane(cx, m, set, indices[l], modes[l], request, b, l, type[l])) return false;
  for (int j = 0; j < request.count; ++j)
    if (request.layer[j] < 1 || request.layer[j] > b.films) return false;
  b.count = count;
  b.derivs = request.count;
  for (int j = 0; j < request.count; ++j) b.derivFilm[j] = request.layer[j] - 1;
  b.derivScale = ThicknessToAngstrom(1.0);
  PointLaneStokes(b, MathConstants.StokesPlus45);
  b.derivs = 0;
  for (int l = 0; l < count; ++l)
    if (!LaneThicknessDerivs(b, l, type[l], request, out[l])) return false;
  return !PointFailed(cx);
}

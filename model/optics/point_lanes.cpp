// Compiled once per vector target (Highway's foreach_target) and without
// contraction into fused multiply-adds (model/CMakeLists.txt): every lane
// repeats the scalar path's operations in their order. The comments name
// the scalar step each block repeats.
#include "model/optics/point_lanes.h"

#include <cmath>
#include <cstddef>

#include "core/complex.h"
#include "core/math_constants.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/optics/point_lanes.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "core/exp_hypot_lanes-inl.h"
#include "core/trig_lanes-inl.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zolta_lanes {
namespace HWY_NAMESPACE {
namespace {

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;

struct CV {
  V re, im;
};

CV Mul(CV a, CV b) {  // ComplexMul
  return {hn::Sub(hn::Mul(a.re, b.re), hn::Mul(a.im, b.im)),
          hn::Add(hn::Mul(a.re, b.im), hn::Mul(a.im, b.re))};
}
CV MulReal(CV z, V x) { return {hn::Mul(x, z.re), hn::Mul(x, z.im)}; }  // ComplexMulReal
CV Neg(CV z) { return {hn::Neg(z.re), hn::Neg(z.im)}; }                 // times -1.0, exact
CV Div(CV a, CV b, D d) {                                               // ComplexDiv
  const V g = hn::Div(hn::Set(d, 1.0), hn::Add(hn::Mul(b.re, b.re), hn::Mul(b.im, b.im)));
  return {hn::Mul(g, hn::Add(hn::Mul(a.re, b.re), hn::Mul(a.im, b.im))),
          hn::Mul(g, hn::Sub(hn::Mul(a.im, b.re), hn::Mul(a.re, b.im)))};
}

// ApplyRow of the isotropic transfer: c u + sx v.
CV Row(CV c, CV u, CV sx, CV v) {
  return {hn::Sub(hn::Add(hn::Sub(hn::Mul(c.re, u.re), hn::Mul(c.im, u.im)), hn::Mul(sx.re, v.re)),
                  hn::Mul(sx.im, v.im)),
          hn::Add(hn::Add(hn::Add(hn::Mul(c.re, u.im), hn::Mul(c.im, u.re)), hn::Mul(sx.re, v.im)),
                  hn::Mul(sx.im, v.re))};
}

// TransformLossless's row: c u + i s v for real c and s.
CV LosslessRow(V c, CV u, V s, CV v) {
  return {hn::Sub(hn::Mul(c, u.re), hn::Mul(s, v.im)), hn::Add(hn::Mul(c, u.im), hn::Mul(s, v.re))};
}

CV Select(hn::Mask<D> m, CV a, CV b) {
  return {hn::IfThenElse(m, a.re, b.re), hn::IfThenElse(m, a.im, b.im)};
}

// The terms of a film that is not the common dielectric one
// (IsoLayerTransfer4x4 after its first branch), each branch in every lane
// and the lane's own taken: q, 1/|eps|^2, 1/|q|^2, the attenuation a, eps.im
// as the transfer uses it, and whether the film is transparent.
struct FilmTerms {
  CV q;
  V invEps2, invQ2, a, e2;
  hn::Mask<D> transparent;
};

FilmTerms FilmTermsOf(D d, V e1, V e2, V k2, V p) {
  const V zero = hn::Zero(d);
  const V one = hn::Set(d, 1.0);
  const V half = hn::Set(d, 0.5);  // x * 0.5 has the bits of x / 2
  const V ek = hn::Sub(e1, k2);
  const auto up = hn::Gt(e1, k2);
  FilmTerms t;
  t.transparent = hn::And(hn::Lt(hn::Abs(e2), hn::Set(d, 1e-12)), up);
  const bool anyTransparent = !hn::AllFalse(d, t.transparent);
  // Below the in-plane term a zero epsilon (or one equal to it) takes a
  // small loss.
  const auto fix =
      hn::AndNot(up, hn::And(hn::Eq(e2, zero), hn::Or(hn::Eq(e1, zero), hn::Eq(e1, k2))));
  t.e2 = hn::IfThenElse(fix, hn::Set(d, 1e-12), e2);
  // Transparent lanes skip the hypotenuse (their arguments would leave its
  // range).
  const V r = HypotLanes(d, hn::IfThenElse(t.transparent, one, ek),
                         hn::IfThenElse(t.transparent, one, t.e2));
  const V root = hn::Sqrt(hn::Mul(hn::Sub(hn::Add(r, e1), k2), half));
  CV q{root, hn::Div(hn::Mul(t.e2, half), root)};
  // Evanescent with a loss small beside eps - k2.
  const auto thin = hn::AndNot(up, hn::Lt(hn::Abs(t.e2), hn::Mul(hn::Set(d, 3e-5), hn::Abs(ek))));
  if (!hn::AllFalse(d, thin)) {
    const V rootThin = hn::Sqrt(hn::Sub(k2, e1));
    const CV evanescent{hn::Div(hn::Mul(hn::Abs(t.e2), half), rootThin),
                        hn::CopySign(rootThin, t.e2)};
    q = Select(thin, evanescent, q);
  }
  t.invEps2 = hn::Div(one, hn::Add(hn::Mul(e1, e1), hn::Mul(t.e2, t.e2)));
  t.invQ2 = hn::Div(one, r);
  if (anyTransparent) {
    q = Select(t.transparent, CV{hn::Sqrt(ek), zero}, q);
    t.invEps2 = hn::IfThenElse(t.transparent, hn::Div(one, hn::Mul(e1, e1)), t.invEps2);
    t.invQ2 = hn::IfThenElse(t.transparent, hn::Div(one, ek), t.invQ2);
  }
  t.q = q;
  t.a = hn::IfThenElse(t.transparent, one, ExpLanes(d, hn::Mul(p, t.q.im)));
  return t;
}

// NormalKz: sqrt(eps - k2), each of its branches only where a lane takes
// it. Built into each caller (the point kernel keeps the code it had when
// it was the only one).
HWY_INLINE CV NormalKzLanes(D d, CV eps, V k2) {
  const V zero = hn::Zero(d);
  const V two = hn::Set(d, 2.0);
  const V x = hn::Sub(eps.re, k2);
  const V y = eps.im;
  const auto yZero = hn::Eq(y, zero);
  // |y| negligible beside |x|: the root of |x| and y / 2r.
  const auto thin = hn::Gt(hn::Mul(hn::Abs(x), hn::Set(d, 1e-8)), hn::Abs(y));
  const auto special = hn::Or(yZero, thin);
  CV root{zero, zero};
  if (!hn::AllTrue(d, special)) {
    // The general root.
    const V re = hn::Sqrt(
        hn::Mul(hn::Add(x, hn::Sqrt(hn::Add(hn::Mul(x, x), hn::Mul(y, y)))), hn::Set(d, 0.5)));
    root = {re, hn::Div(y, hn::Mul(two, re))};
  }
  if (!hn::AllFalse(d, special)) {
    const auto xUp = hn::Ge(x, zero);
    const V rootUp = hn::Sqrt(x), rootDown = hn::Sqrt(hn::Neg(x));
    const V r = hn::IfThenElse(xUp, rootUp, rootDown);
    const V half = hn::Div(y, hn::Mul(two, r));
    const CV flat{hn::IfThenElse(xUp, rootUp, zero), hn::IfThenElse(xUp, zero, rootDown)};
    const CV small{hn::IfThenElse(xUp, r, half), hn::IfThenElse(xUp, half, r)};
    root = Select(yZero, flat, Select(thin, small, root));
  }
  return root;
}

// ComplexSqrt, each of its branches only where a lane takes it; a lane
// whose |z|^2 leaves the normal range takes the scalar scaled root.
CV SqrtLanes(D d, CV z) {
  const V zero = hn::Zero(d);
  const V half = hn::Set(d, complex_detail::kHalf);
  const V s = hn::Add(hn::Mul(z.re, z.re), hn::Mul(z.im, z.im));
  const auto yUp = hn::Ge(z.im, zero);
  const auto onAxis = hn::Eq(z.re, zero), leftHalf = hn::Lt(z.re, zero);
  const auto rightHalf = hn::Not(hn::Or(onAxis, leftHalf));  // NaN goes right too
  CV root{zero, zero};
  if (!hn::AllFalse(d, onAxis)) {
    // On the imaginary axis.
    const V g = hn::Sqrt(hn::Mul(hn::Abs(z.im), half));
    root = Select(onAxis, CV{g, hn::IfThenElse(yUp, g, hn::Neg(g))}, root);
  }
  const V m = hn::Sqrt(s);
  if (!hn::AllFalse(d, leftHalf)) {
    // Left half-plane: the imaginary part first.
    const V t = hn::Sqrt(hn::Mul(hn::Sub(m, z.re), half));
    const CV left{hn::Div(hn::Mul(hn::Abs(z.im), half), t), hn::IfThenElse(yUp, t, hn::Neg(t))};
    root = Select(leftHalf, left, root);
  }
  if (!hn::AllFalse(d, rightHalf)) {
    const V r = hn::Sqrt(hn::Mul(hn::Add(z.re, m), half));
    root = Select(rightHalf, CV{r, hn::Div(hn::Mul(z.im, half), r)}, root);
  }
  const auto normal =
      hn::And(hn::Ge(s, hn::Set(d, 0x1p-1022)), hn::Le(s, hn::Set(d, 0x1.fffffffffffffp+1023)));
  if (!hn::AllTrue(d, normal)) {
    HWY_ALIGN double re[kPointLaneBatch], im[kPointLaneBatch], rootRe[kPointLaneBatch],
        rootIm[kPointLaneBatch];
    hn::Store(z.re, d, re);
    hn::Store(z.im, d, im);
    hn::Store(root.re, d, rootRe);
    hn::Store(root.im, d, rootIm);
    for (size_t l = 0; l < hn::Lanes(d); ++l) {
      const double sl = re[l] * re[l] + im[l] * im[l];
      if (sl >= 0x1p-1022 && sl <= 0x1.fffffffffffffp+1023) continue;
      const Complex w = complex_detail::SqrtScaled(Complex{re[l], im[l]});
      rootRe[l] = w.re;
      rootIm[l] = w.im;
    }
    root = {hn::Load(d, rootRe), hn::Load(d, rootIm)};
  }
  return root;
}

// The thickness derivatives of the carried vector through film f, whose
// transfer is u' = C u + S (f x u) with the crossed factors f = -1/q, -q,
// q/eps, eps/q and C, S functions of phi = -2 pi d q / lambda alone (the
// absorption kept as a scale): below its own film a derivative stays zero,
// through its own film it gains dC u + dS (f x u) with dC = Im(dphi) C +
// i dphi S and dS = Im(dphi) S + i dphi C, and through a film above it
// follows the transfer. A lane that skips the film keeps its derivatives.
// perLength: d phi / d thickness divided by q (-2 pi / lambda).
void CarryDerivs(D d, const PointLaneBatch& b, int film, hn::Mask<D> run, CV c, CV s, CV q, CV eps,
                 V perLength, const CV* u, CV (*du)[4]) {
  const V one = hn::Set(d, 1.0);
  const CV invQ = MulReal(CV{q.re, hn::Neg(q.im)},
                          hn::Div(one, hn::Add(hn::Mul(q.re, q.re), hn::Mul(q.im, q.im))));
  const CV invEps =
      MulReal(CV{eps.re, hn::Neg(eps.im)},
              hn::Div(one, hn::Add(hn::Mul(eps.re, eps.re), hn::Mul(eps.im, eps.im))));
  const CV factor[4] = {Neg(invQ), Neg(q), Mul(q, invEps), Mul(eps, invQ)};
  static constexpr int kCross[4] = {1, 0, 3, 2};
  for (int j = 0; j < b.derivs; ++j) {
    CV* v = du[j];
    if (film < b.derivFilm[j]) continue;
    CV next[4];
    if (film == b.derivFilm[j]) {
      const CV dPhase = MulReal(q, perLength);
      const CV iDPhase{hn::Neg(dPhase.im), dPhase.re};
      const CV dc = {hn::Add(hn::Mul(c.re, dPhase.im), Mul(iDPhase, s).re),
                     hn::Add(hn::Mul(c.im, dPhase.im), Mul(iDPhase, s).im)};
      const CV ds = {hn::Add(hn::Mul(s.re, dPhase.im), Mul(iDPhase, c).re),
                     hn::Add(hn::Mul(s.im, dPhase.im), Mul(iDPhase, c).im)};
      const V scale = hn::Set(d, b.derivScale);
      for (int i = 0; i < 4; ++i)
        next[i] = MulReal(Row(dc, u[i], Mul(ds, factor[i]), u[kCross[i]]), scale);
    } else {
      for (int i = 0; i < 4; ++i) next[i] = Row(c, v[i], Mul(s, factor[i]), v[kCross[i]]);
    }
    for (int i = 0; i < 4; ++i) v[i] = Select(run, next[i], v[i]);
  }
}

// Derivative j of the pair from that of the carried vector: the
// coefficients' quotients rs = sNum / sDen and rp = pNum / pDen
// differentiated, then d|r| = Re(conj(r) dr) / |r| and d arg r = Im(dr / r).
void StoreDerivs(D d, PointLaneBatch& b, size_t first, int j, V eta0, V cosInc, V n0, CV rs,
                 CV sDen, CV rp, CV pDen, const CV* v) {
  const CV a = MulReal(v[0], eta0);
  const CV sNum{hn::Add(a.re, v[1].re), hn::Add(a.im, v[1].im)};
  const CV sDenD{hn::Sub(a.re, v[1].re), hn::Sub(a.im, v[1].im)};
  const CV dc = MulReal(v[3], cosInc), cn = MulReal(v[2], n0);
  const CV pNum{hn::Sub(dc.re, cn.re), hn::Sub(dc.im, cn.im)};
  const CV pDenD{hn::Add(dc.re, cn.re), hn::Add(dc.im, cn.im)};
  const CV rsDen = Mul(rs, sDenD), rpDen = Mul(rp, pDenD);
  const CV drs = Div(CV{hn::Sub(sNum.re, rsDen.re), hn::Sub(sNum.im, rsDen.im)}, sDen, d);
  const CV drp = Div(CV{hn::Sub(pNum.re, rpDen.re), hn::Sub(pNum.im, rpDen.im)}, pDen, d);
  const V ss = hn::Add(hn::Mul(rs.re, rs.re), hn::Mul(rs.im, rs.im));
  const V pp = hn::Add(hn::Mul(rp.re, rp.re), hn::Mul(rp.im, rp.im));
  const V as = hn::Sqrt(ss), ap = hn::Sqrt(pp);
  const V das = hn::Div(hn::Add(hn::Mul(rs.re, drs.re), hn::Mul(rs.im, drs.im)), as);
  const V dap = hn::Div(hn::Add(hn::Mul(rp.re, drp.re), hn::Mul(rp.im, drp.im)), ap);
  const V rad = hn::Set(d, MathConstants.RadToDeg);
  const V dPsi =
      hn::Div(hn::Mul(rad, hn::Sub(hn::Mul(as, dap), hn::Mul(ap, das))), hn::Add(ss, pp));
  const V argS = hn::Div(hn::Sub(hn::Mul(drs.im, rs.re), hn::Mul(drs.re, rs.im)), ss);
  const V argP = hn::Div(hn::Sub(hn::Mul(drp.im, rp.re), hn::Mul(drp.re, rp.im)), pp);
  hn::StoreU(dPsi, d, &b.dPsi[j][first]);
  hn::StoreU(hn::Mul(rad, hn::Sub(argS, argP)), d, &b.dDelta[j][first]);
}

// The lanes from first on of the batch.
void Lanes(PointLaneBatch& b, size_t first, const StokesVector& light) {
  const D d;
  const V invL = hn::LoadU(d, &b.invWavelength[first]);
  const V k2 = hn::LoadU(d, &b.inPlane[first]);
  const V zero = hn::Zero(d);
  const V one = hn::Set(d, 1.0);
  // The substrate's field vector (SubstrateTerms): 1, -q, q / n, n.
  CV u[4];
  {
    const CV eps{hn::LoadU(d, &b.substrateRe[first]), hn::LoadU(d, &b.substrateIm[first])};
    const CV q = NormalKzLanes(d, eps, k2);
    const CV n = SqrtLanes(d, eps);
    u[0] = {one, zero};
    u[1] = Neg(q);
    u[2] = Div(q, n, d);
    u[3] = n;
  }
  const V minusTwoPi = hn::Set(d, -MathConstants.TwoPi);
  // The thickness derivatives of u, zero below their own films.
  const int derivs = b.derivs;
  CV du[kPointLaneDerivs][4];
  for (int j = 0; j < derivs; ++j)
    for (CV& v : du[j]) v = {zero, zero};
  for (int f = 0; f < b.films; ++f) {
    const size_t at = static_cast<size_t>(f) * kPointLaneBatch + first;
    const auto run = hn::Eq(hn::LoadU(d, &b.skip[at]), zero);
    if (hn::AllFalse(d, run)) continue;
    const V e1 = hn::LoadU(d, &b.epsRe[at]);
    const V e2 = hn::LoadU(d, &b.epsIm[at]);
    // p = -2 pi d / lambda
    const V p = hn::Mul(hn::Mul(minusTwoPi, hn::LoadU(d, &b.thickness[at])), invL);
    const V ek = hn::Sub(e1, k2);
    const auto lossless = hn::And(hn::Eq(e2, zero), hn::Gt(e1, k2));
    // Each form of the transfer only where a lane takes it: the common
    // dielectric film (q and epsilon real), else the general one.
    const bool allLossless = hn::AllTrue(d, hn::Or(lossless, hn::Not(run)));
    const bool anyLossless = !hn::AllFalse(d, hn::And(lossless, run));
    const V qA = anyLossless ? hn::Sqrt(hn::IfThenElse(lossless, ek, one)) : one;
    FilmTerms t{{zero, zero}, one, one, one, e2, hn::FirstN(d, 0)};
    V phi;
    if (allLossless) {
      phi = hn::Mul(p, qA);
    } else {
      t = FilmTermsOf(d, e1, e2, k2, p);
      phi = hn::Mul(p, t.q.re);
      if (anyLossless) phi = hn::IfThenElse(lossless, hn::Mul(p, qA), phi);
    }
    V sp, cp;
    SinCosLanes(d, phi, sp, cp);
    CV next[4];
    CV cG{zero, zero}, sG{zero, zero};  // the general form's C and S
    if (anyLossless) {
      const V nsp = hn::Neg(sp);
      const V s0 = hn::Div(nsp, qA), s1 = hn::Mul(nsp, qA);
      const V s2 = hn::Div(hn::Mul(sp, qA), e1), s3 = hn::Div(hn::Mul(sp, e1), qA);
      next[0] = LosslessRow(cp, u[0], s0, u[1]);
      next[1] = LosslessRow(cp, u[1], s1, u[0]);
      next[2] = LosslessRow(cp, u[2], s2, u[3]);
      next[3] = LosslessRow(cp, u[3], s3, u[2]);
    }
    if (!allLossless) {
      const CV q = t.q;
      const V a = t.a;
      const auto transparent = t.transparent;
      const V a2 = hn::Mul(a, a);
      const V plus = hn::Add(one, a2), minus = hn::Sub(one, a2);
      const V half = hn::Set(d, 0.5);  // x * 0.5 has the bits of x / 2
      const CV c = Select(transparent, CV{cp, zero},
                          CV{hn::Mul(hn::Mul(plus, cp), half), hn::Mul(hn::Mul(minus, sp), half)});
      const CV s = Select(transparent, CV{zero, sp},
                          CV{hn::Mul(hn::Mul(minus, cp), half), hn::Mul(hn::Mul(plus, sp), half)});
      cG = c;
      sG = s;
      const CV eps{e1, t.e2};
      const CV invQ = MulReal(CV{q.re, hn::Neg(q.im)}, t.invQ2);
      const CV qOverEps = MulReal(Mul(q, CV{eps.re, hn::Neg(eps.im)}), t.invEps2);
      const CV epsOverQ = Mul(eps, invQ);
      const CV k0 = Neg(Mul(s, invQ)), k1 = Neg(Mul(s, q)), k2s = Mul(s, qOverEps),
               k3 = Mul(s, epsOverQ);
      const CV rows[4] = {Row(c, u[0], k0, u[1]), Row(c, u[1], k1, u[0]), Row(c, u[2], k2s, u[3]),
                          Row(c, u[3], k3, u[2])};
      for (int i = 0; i < 4; ++i)
        next[i] = anyLossless ? Select(lossless, next[i], rows[i]) : rows[i];
    }
    if (derivs > 0) {
      // One form for both: C, S, q and epsilon of the lane's own branch.
      CV c = cG, s = sG, q = t.q, eps{e1, t.e2};
      if (anyLossless) {
        c = Select(lossless, CV{cp, zero}, c);
        s = Select(lossless, CV{zero, sp}, s);
        q = Select(lossless, CV{qA, zero}, q);
        eps = Select(lossless, CV{e1, zero}, eps);
      }
      CarryDerivs(d, b, f, run, c, s, q, eps, hn::Mul(minusTwoPi, invL), u, du);
    }
    for (int i = 0; i < 4; ++i) u[i] = Select(run, next[i], u[i]);
  }

  // The front coefficients (FormCoefficients, front only).
  const V cosInc = hn::LoadU(d, &b.cosIncidence[first]);
  const V n0 = hn::Sqrt(hn::LoadU(d, &b.ambientEps[first]));
  const V eta0 = hn::Mul(n0, cosInc);
  const CV aEta = MulReal(u[0], eta0);
  const CV ds{hn::Sub(aEta.re, u[1].re), hn::Sub(aEta.im, u[1].im)};
  const CV dCos = MulReal(u[3], cosInc), cN0 = MulReal(u[2], n0);
  const CV dp{hn::Add(dCos.re, cN0.re), hn::Add(dCos.im, cN0.im)};
  const CV rs = Div(CV{hn::Add(aEta.re, u[1].re), hn::Add(aEta.im, u[1].im)}, ds, d);
  const CV rp = Div(CV{hn::Sub(dCos.re, cN0.re), hn::Sub(dCos.im, cN0.im)}, dp, d);

  for (int j = 0; j < derivs; ++j)
    StoreDerivs(d, b, first, j, eta0, cosInc, n0, rs, ds, rp, dp, du[j]);

  // The front Mueller matrix scaled by the share, applied to the light
  // (PlainPsiDeltaResponse's isotropic products).
  const V w = hn::LoadU(d, &b.share[first]);
  const V aa = hn::Add(hn::Mul(rp.re, rp.re), hn::Mul(rp.im, rp.im));
  const V dd = hn::Add(hn::Mul(rs.re, rs.re), hn::Mul(rs.im, rs.im));
  const V adRe = hn::Add(hn::Mul(rs.re, rp.re), hn::Mul(rs.im, rp.im));
  const V adIm = hn::Sub(hn::Mul(rs.im, rp.re), hn::Mul(rs.re, rp.im));
  const V pointFive = hn::Set(d, 0.5);
  const V m11 = hn::Mul(hn::Mul(hn::Add(aa, dd), pointFive), w);
  const V m12 = hn::Mul(hn::Mul(hn::Sub(aa, dd), pointFive), w);
  const V m33 = hn::Mul(adRe, w), m34 = hn::Mul(adIm, w);
  const V s1 = hn::Set(d, light.s1), s2 = hn::Set(d, light.s2), s3 = hn::Set(d, light.s3),
          s4 = hn::Set(d, light.s4);
  const V t0 = hn::Add(hn::Mul(m11, s1), hn::Mul(m12, s2));
  const V t1 = hn::Add(hn::Mul(m12, s1), hn::Mul(m11, s2));
  const V t2 = hn::Add(hn::Mul(m33, s3), hn::Mul(m34, s4));
  const V t3 = hn::Add(hn::Mul(hn::Neg(m34), s3), hn::Mul(m33, s4));
  hn::StoreU(t0, d, &b.stokes[0][first]);
  hn::StoreU(t1, d, &b.stokes[1][first]);
  hn::StoreU(t2, d, &b.stokes[2][first]);
  hn::StoreU(t3, d, &b.stokes[3][first]);

  // Psi and Delta from the Stokes vector (StokesToPsiDelta); each form of
  // Psi only where a lane takes it.
  const V rad = hn::Set(d, MathConstants.RadToDeg);
  const V fortyFive = hn::Set(d, 45.0);
  const auto byAcos = hn::Ne(hn::LoadU(d, &b.acosPsi[first]), zero);
  V psi = fortyFive;
  if (!hn::AllTrue(d, byAcos)) {
    // Types other than 0, 5, 6, 7.
    const V a = Atan2Lanes(d, hn::Sqrt(hn::Add(hn::Mul(t2, t2), hn::Mul(t3, t3))), hn::Neg(t1));
    psi = hn::IfThenElse(hn::Eq(t1, zero), fortyFive, hn::Mul(hn::Mul(a, rad), pointFive));
  }
  if (!hn::AllFalse(d, byAcos)) {
    // AcosClamped(-s1 / s0): the ratio clamped to [-1, 1] (NaN kept), then
    // atan2(sqrt(1 - x^2), x).
    V x = hn::Div(hn::Neg(t1), t0);
    x = hn::IfThenElse(hn::Lt(x, hn::Neg(one)), hn::Neg(one),
                       hn::IfThenElse(hn::Gt(x, one), one, x));
    const V a = Atan2Lanes(d, hn::Sqrt(hn::Sub(one, hn::Mul(x, x))), x);
    psi = hn::IfThenElse(
        byAcos, hn::IfThenElse(hn::Eq(t0, zero), fortyFive, hn::Mul(hn::Mul(a, rad), pointFive)),
        psi);
  }
  hn::StoreU(psi, d, &b.psi[first]);
  hn::StoreU(hn::Mul(Atan2Lanes(d, hn::Neg(t3), t2), rad), d, &b.delta[first]);
}

// The films from first on of the batch: the isotropic step's closed form
// (aniso_optics, ClosedFormPackDelta), term by term.
void FilmLanes(IsoFilmBatch& b, size_t first) {
  const D d;
  const V zero = hn::Zero(d);
  const V one = hn::Set(d, 1.0);
  const V half = hn::Set(d, 0.5);
  const CV eps{hn::LoadU(d, &b.epsRe[first]), hn::LoadU(d, &b.epsIm[first])};
  const CV q = NormalKzLanes(d, eps, hn::LoadU(d, &b.inPlane[first]));
  // RealDivComplex(1.0, z): f = 1 / |z|^2, then (1.0 z.re) f and (-1.0 z.im)
  // f, whose products by 1.0 and -1.0 are exact.
  const V fq = hn::Div(one, hn::Add(hn::Mul(q.re, q.re), hn::Mul(q.im, q.im)));
  const CV invQ{hn::Mul(q.re, fq), hn::Mul(hn::Neg(q.im), fq)};
  const V fe = hn::Div(one, hn::Add(hn::Mul(eps.re, eps.re), hn::Mul(eps.im, eps.im)));
  const CV qOverEps = Mul(q, CV{hn::Mul(eps.re, fe), hn::Mul(hn::Neg(eps.im), fe)});
  CV phi = MulReal(q, hn::LoadU(d, &b.h[first]));
  const auto flipped = hn::Gt(phi.im, zero);
  phi = Select(flipped, Neg(phi), phi);
  // ExpOf(phi.im): the C library's exponential, 1 for 0 without the call
  // (and for the lanes past the last film, which are not read).
  HWY_ALIGN double decay[kIsoFilmBatch];
  hn::Store(phi.im, d, decay);
  const size_t films = static_cast<size_t>(b.count) - first;
  for (size_t l = 0; l < hn::Lanes(d); ++l)
    decay[l] = decay[l] == 0.0 || l >= films ? 1.0 : std::exp(decay[l]);
  const V u = hn::Load(d, decay);
  hn::StoreU(u, d, &b.decay[first]);
  const V w = hn::Mul(u, u);
  V sa, ca;
  SinCosLanes(d, phi.re, sa, ca);
  const V plus = hn::Add(one, w), minus = hn::Sub(one, w);
  const V hc = hn::Mul(half, ca), hs = hn::Mul(half, sa);
  const CV c{hn::Mul(hc, plus), hn::Mul(hs, minus)};
  CV s{hn::Mul(hc, minus), hn::Mul(hs, plus)};
  s = Select(flipped, Neg(s), s);
  const CV sOverQ = Mul(s, invQ);
  const CV t03 = Mul(s, qOverEps), t30 = Mul(sOverQ, eps), t12 = Neg(sOverQ), t21 = Neg(Mul(s, q));
  hn::StoreU(c.re, d, &b.cRe[first]);
  hn::StoreU(c.im, d, &b.cIm[first]);
  hn::StoreU(t03.re, d, &b.t03Re[first]);
  hn::StoreU(t03.im, d, &b.t03Im[first]);
  hn::StoreU(t30.re, d, &b.t30Re[first]);
  hn::StoreU(t30.im, d, &b.t30Im[first]);
  hn::StoreU(t12.re, d, &b.t12Re[first]);
  hn::StoreU(t12.im, d, &b.t12Im[first]);
  hn::StoreU(t21.re, d, &b.t21Re[first]);
  hn::StoreU(t21.im, d, &b.t21Im[first]);
}

}  // namespace

void BatchFilms(IsoFilmBatch& b) {
  const size_t lanes = hn::Lanes(D());
  for (size_t first = 0; first < static_cast<size_t>(b.count); first += lanes) FilmLanes(b, first);
}

void BatchStokes(PointLaneBatch& b, const StokesVector& light) {
  const size_t lanes = hn::Lanes(D());
  for (size_t first = 0; first < static_cast<size_t>(b.count); first += lanes)
    Lanes(b, first, light);
}

}  // namespace HWY_NAMESPACE
}  // namespace zolta_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zolta_lanes {
HWY_EXPORT(BatchStokes);
HWY_EXPORT(BatchFilms);
}  // namespace zolta_lanes

void PointLaneBatch::Reserve(int filmCount) {
  const size_t n = static_cast<size_t>(filmCount > 0 ? filmCount : 1) * kPointLaneBatch;
  if (thickness.size() >= n) return;
  thickness.resize(n);
  storedThickness.resize(n);
  epsRe.resize(n);
  epsIm.resize(n);
  skip.resize(n);
}

void PointLaneStokes(PointLaneBatch& b, const StokesVector& light) {
  HWY_DYNAMIC_DISPATCH(zolta_lanes::BatchStokes)(b, light);
}

static_assert(kIsoFilmBatch % kPointLaneBatch == 0, "a batch of films fills whole vectors");

void IsoFilmTransfers(IsoFilmBatch& b) {
  if (b.count <= 0) return;
  // The lanes past the last film up to the widest vector's end take its
  // values, so that every lane computed holds a film's numbers.
  const int end = (b.count + kPointLaneBatch - 1) / kPointLaneBatch * kPointLaneBatch;
  for (int i = b.count; i < end && i < kIsoFilmBatch; ++i) {
    b.epsRe[i] = b.epsRe[b.count - 1];
    b.epsIm[i] = b.epsIm[b.count - 1];
    b.inPlane[i] = b.inPlane[b.count - 1];
    b.h[i] = b.h[b.count - 1];
  }
  HWY_DYNAMIC_DISPATCH(zolta_lanes::BatchFilms)(b);
}
#endif  // HWY_ONCE

/*
 * Computes the reflection ratio rho of a growing film and inverts such ratios to dielectric
 * functions. ThinStack multiplies layer matrices into an s and a p column, which Rho turns into rp
 * / rs; FastDynRow instead keeps the interface coefficients of one wavelength and evaluates nested
 * Airy sums for each time. FastDyn_PrepareRow has to run before FastDyn_PointRho, and
 * ThinStack_Start before ThinStack_AddLayer. The last two functions go the other way, from
 * pseudo-dielectric values at successive times to the film's epsilon.
 */
#include "layers/growth/growth_optics.h"

#include <cmath>

#include "model/optics/incidence.h"

namespace {

constexpr double kGrowthOpticsPi = 3.141592653589793238462643383279502884;
const Complex kOne{1.0, 0.0};

Complex Mul(Complex a, Complex b) { return ComplexMul(a, b); }
Complex Div(Complex a, Complex b) { return ComplexDiv(a, b); }
Complex Add(Complex a, Complex b) { return ComplexAdd(a, b); }
Complex Sub(Complex a, Complex b) { return ComplexSub(a, b); }
// i z
Complex TimesI(Complex z) { return {-z.im, z.re}; }

// (a - b) / (a + b)
Complex Ratio(Complex a, Complex b) { return Div(Sub(a, b), Add(a, b)); }

// The two-interface (Airy) combination (r1 + r2 e) / (1 + r1 r2 e).
Complex Airy(Complex r1, Complex r2, Complex e) {
  const Complex r2e = Mul(r2, e);
  return Div(Add(r1, r2e), Add(kOne, Mul(r1, r2e)));
}

}  // namespace

void GrowthAngle::Set(double degrees) {
  const double phi = degrees * kGrowthOpticsPi / 180.0;
  const double s = std::sin(phi);
  cosPhi = std::cos(phi);
  sin2Phi = s * s;
  const double t = std::tan(phi);
  tan2Phi = t * t;
}

Complex GrowthXi(const GrowthAngle& a, Complex eps) { return NormalKz(eps, a.sin2Phi); }

// A rho of 0 gives q = 1 and so sin^2 phi (1 + tan^2 phi) = tan^2 phi, the epsilon whose Brewster
// angle is phi.
Complex GrowthEpsFromRho(const GrowthAngle& a, Complex rho) {
  const Complex q = Div(Sub(kOne, rho), Add(kOne, rho));
  return RealMulComplex(a.sin2Phi,
                        RealAddComplex(1.0, RealMulComplex(a.tan2Phi, ComplexSquare(q))));
}

void ThinStack::ThinStack_Start(const GrowthAngle& a, Complex eps) {
  // Only the address is kept, so the angle must outlive the later AddLayer and Finish calls.
  angle = &a;
  const Complex xi = GrowthXi(a, eps);
  const Complex n = ComplexSqrt(eps);
  as = kOne;
  // With these columns Finish gives (cos - xi) / (cos + xi) for s and (eps cos - xi) / (eps cos +
  // xi) for p on a bare substrate.
  bs = {-xi.re, -xi.im};
  ap = n;
  bp = Div(xi, n);
}

void ThinStack::ThinStack_AddLayer(Complex eps, double t) {
  const Complex xi = GrowthXi(*angle, eps);
  const Complex beta = RealMulComplex(2.0 * kGrowthOpticsPi * t, xi);
  // cos(beta) and sin(beta) scaled by exp(-Im beta), which keeps them
  // bounded in an absorbing layer; the factor cancels in rho.
  const double e = std::exp(-beta.im);
  const double e2 = e * e;
  const double c = std::cos(beta.re), s = std::sin(beta.re);
  const Complex cosB{0.5 * (e2 + 1.0) * c, 0.5 * (e2 - 1.0) * s};
  const Complex sinB{0.5 * (e2 + 1.0) * s, -0.5 * (e2 - 1.0) * c};
  const Complex sOverXi = Div(sinB, xi);
  const Complex xiS = Mul(xi, sinB);
  const Complex epsOverXiS = Mul(Div(eps, xi), sinB);
  const Complex xiOverEpsS = Mul(Div(xi, eps), sinB);
  // Each new element mixes both old elements of its column, so all four are computed before one is
  // overwritten.
  const Complex as2 = Add(Mul(cosB, as), TimesI(Mul(sOverXi, bs)));
  const Complex bs2 = Add(TimesI(Mul(xiS, as)), Mul(cosB, bs));
  const Complex ap2 = Sub(Mul(cosB, ap), TimesI(Mul(epsOverXiS, bp)));
  const Complex bp2 = Sub(Mul(cosB, bp), TimesI(Mul(xiOverEpsS, ap)));
  as = as2;
  bs = bs2;
  ap = ap2;
  bp = bp2;
}

void ThinStack::ThinStack_Finish(Complex* rs, Complex* rp) const {
  const double c = angle != nullptr ? angle->cosPhi : 1.0;
  const Complex cas = RealMulComplex(c, as), cap = RealMulComplex(c, ap);
  *rs = Div(Add(cas, bs), Sub(cas, bs));
  *rp = Div(Sub(cap, bp), Add(cap, bp));
}

Complex ThinStack::Rho() const {
  Complex rs, rp;
  ThinStack_Finish(&rs, &rp);
  return Div(rp, rs);
}

Complex VoidMix50(Complex epsF) {
  // Equal fractions reduce the Bruggeman condition to 4 e^2 - (1 + epsF) e - 2 epsF = 0, whose
  // discriminant is 1 + 34 epsF + epsF^2. For epsF = 1 the root is 6 and the result 0.25 + 0.75 =
  // 1.
  const Complex root = ComplexSqrt(RealAddComplex(1.0, Mul(epsF, RealAddComplex(34.0, epsF))));
  const Complex base = RealMulComplex(0.125, RealAddComplex(1.0, epsF));
  const Complex plus = Add(base, RealMulComplex(0.125, root));
  const bool opposite = (epsF.im < 0.0 && plus.im > 0.0) || (epsF.im > 0.0 && plus.im < 0.0);
  return opposite ? Sub(base, RealMulComplex(0.125, root)) : plus;
}

void FastDynRow::FastDyn_PrepareRow(const GrowthAngle& a, const FastDynRowInput& in, Complex vi) {
  lambda = in.lambda;
  epsF = in.epsF;
  xiF = GrowthXi(a, epsF);
  useInterface = in.useInterface;
  opticalThickness = in.opticalThickness;
  epsI = in.useInterface ? in.epsI : kOne;
  xiI = GrowthXi(a, epsI);
  // In this mode the film is opaque: it serves as the substrate itself, rho does not depend on
  // time, and the interface coefficients below stay unset.
  if (opticalThickness) {
    ThinStack stack;
    stack.ThinStack_Start(a, epsF);
    if (useInterface) stack.ThinStack_AddLayer(epsI, in.intThick / lambda);
    rho = stack.Rho();
    return;
  }
  // The measured interface value is tan Psi e^(i Delta): its epsilon is the
  // conjugate of the model-convention inversion.
  epsV = ComplexConj(GrowthEpsFromRho(a, vi));
  // The factor 60 turns Angstrom per second times minutes into Angstrom: a rate of 3 for 2 minutes
  // gives x = 6, a film of 360 Angstrom.
  k = RealMulComplex(4.0 * kGrowthOpticsPi * 60.0 / lambda, xiF);
  const Complex cosPhi{a.cosPhi, 0.0};
  if (useInterface) {
    // Take the interface layer off the virtual substrate; the ratio of the
    // stack is already in the model's convention.
    ThinStack stack;
    stack.ThinStack_Start(a, epsV);
    stack.ThinStack_AddLayer(epsI, -in.intThick / lambda);
    epsV = GrowthEpsFromRho(a, stack.Rho());
  }
  xiV = GrowthXi(a, epsV);
  rpFV = Ratio(Mul(epsV, xiF), Mul(epsF, xiV));
  rsFV = Ratio(xiF, xiV);
  if (useInterface) {
    rpIF = Ratio(Mul(epsF, xiI), Mul(epsI, xiF));
    rsIF = Ratio(xiI, xiF);
    rpAI = Ratio(Mul(epsI, cosPhi), xiI);
    rsAI = Ratio(cosPhi, xiI);
    ei = ComplexExp(TimesI(RealMulComplex(4.0 * kGrowthOpticsPi / lambda * in.intThick, xiI)));
  } else {
    rpAF = Ratio(Mul(epsF, cosPhi), xiF);
    rsAF = Ratio(cosPhi, xiF);
  }
}

Complex FastDynRow::FastDyn_PointRho(const FastDynTimeBase& base, double t) const {
  if (opticalThickness) return rho;
  if (t > base.lEnd) t = base.lEnd;
  // The lower limit is applied last, so the film thickness cannot become negative through the time
  // even if lEnd lies before t0.
  if (t < base.t0) t = base.t0;
  double x = (t - base.t0) * base.rate;
  // k already holds the factor 60, so a fitted thickness is divided by it; points at t0 itself
  // still see no film.
  if (base.thicknessFitted) x = t - base.t0 >= 0.0001 ? base.thickness / 60.0 : 0.0;
  const Complex e = ComplexExp(TimesI(RealMulComplex(x, k)));
  Complex rp, rs;
  if (useInterface) {
    rp = Airy(rpAI, Airy(rpIF, rpFV, e), ei);
    rs = Airy(rsAI, Airy(rsIF, rsFV, e), ei);
  } else {
    rp = Airy(rpAF, rpFV, e);
    rs = Airy(rsAF, rsFV, e);
  }
  return Div(rp, rs);
}

Complex FastDyn_ThinLayerCorrect(const GrowthAngle& growth, const GrowthAngle& data,
                                 const FastDynRowInput& in, Complex e) {
  const double s0 = data.sin2Phi;
  Complex corrected = e;
  if (in.useInterface && in.intThick != 0.0) {
    const Complex z{0.0, -4.0 * kGrowthOpticsPi * in.intThick / in.lambda};
    const Complex num = Mul(Mul(Mul(z, e), Sub(e, in.epsI)),
                            Mul(ComplexSubReal(in.epsI, 1.0), ComplexSqrt(ComplexSubReal(e, s0))));
    const Complex den = Mul(in.epsI, ComplexSubReal(e, 1.0));
    corrected = Add(e, Div(num, den));
  }
  const double s = growth.sin2Phi;
  // Solving the pseudo-dielectric formula for ((1 - rho) / (1 + rho))^2 at the data angle and
  // inserting it at the growth angle leaves this scale; with equal angles it is 1 and the value is
  // unchanged.
  const double scale = s * growth.tan2Phi / (s0 * data.tan2Phi);
  return RealAddComplex(s, RealMulComplex(scale, ComplexSubReal(corrected, s0)));
}

Complex FastDyn_FilmEpsFromData(const GrowthAngle& data, double lambda, const Complex* q,
                                const double* times, int n, double rate) {
  const double s0 = data.sin2Phi;
  Complex sum{0.0, 0.0};
  for (int k = 0; k + 1 < n; ++k) {
    const Complex m = RealMulComplex(0.5, Add(q[k], q[k + 1]));
    const Complex d = Sub(q[k], q[k + 1]);
    // Times run latest first, so the difference is positive: 0.5 minutes at 3 Angstrom per second
    // is 90 Angstrom.
    const double grown = 60.0 * rate * (times[k] - times[k + 1]);
    const Complex w{0.0, -8.0 * kGrowthOpticsPi * grown / lambda};
    const Complex x = Add(
        RealMulComplex(0.5, RealAddComplex(1.0, m)),
        Div(Mul(ComplexSubReal(m, 1.0), d), Mul(Mul(w, m), ComplexSqrt(ComplexSubReal(m, s0)))));
    // For two equal points d is 0 and x = (1 + m) / 2, so the quadratic's two roots are m and 1.
    sum = Add(sum, Add(x, ComplexSqrt(Sub(ComplexSquare(x), m))));
  }
  return n > 1 ? RealMulComplex(1.0 / (n - 1), sum) : sum;
}

/*
 * Computes the complex dielectric contribution of single oscillators, critical points and free
 * carriers from closed formulas, with no shared state and no required order of calls. The
 * Voigt-type shapes split a total width into its Lorentzian and Gaussian parts and take
 * differences of Faddeeva values, which come from a series near the origin and from a rational
 * form elsewhere. The critical points of the four dimensionalities combine two formulas with two
 * ways of reducing the energy. The band shapes divide their edges by E + i Br and hand the ratios
 * to a separate term function.
 */
#include "layers/dispersion/line_shapes.h"

#include <cmath>

#include "core/math_constants.h"

namespace {

constexpr double kLineShapesPi = MathConstants.Pi;
constexpr double kSqrtPi = 1.772453850905516027298167483341145183;
constexpr Complex kLineShapesOne{1.0, 0.0};

// sigma of a Gaussian whose full width at half maximum is 1, as the widths
// of the Voigt kernels are given (1/(2 sqrt(ln 2))).
constexpr double kFwhmToSigma = 0.600561294;

inline Complex MulI(Complex z) { return {-z.im, z.re}; }

// The three-pole rational approximation of w away from the real axis near 0.
Complex FaddeevaRational(Complex z) {
  const Complex z2 = ComplexSquare(z);
  // The three weights add up to 0.56419, about 1/sqrt(pi), so far from the origin the result tends
  // to i/(sqrt(pi) z), as w itself does.
  Complex s = RealDivComplex(0.4613135, ComplexSubReal(z2, 0.1901635));
  s = ComplexAdd(s, RealDivComplex(0.09999216, ComplexSubReal(z2, 1.7844927)));
  s = ComplexAdd(s, RealDivComplex(0.002883894, ComplexSubReal(z2, 5.5253437)));
  return MulI(ComplexMul(z, s));
}

// exp(-z^2) + (2iz/sqrt(pi)) sum (-2z^2)^m / (2m+1)!!, both series term by
// term, until |w|^2 changes by less than 1e-6 or after 499 steps.
Complex FaddeevaSeries(Complex z) {
  const Complex mz2 = {-(z.re * z.re - z.im * z.im), -2.0 * z.re * z.im};  // -z^2
  const Complex m2z2 = {2.0 * mz2.re, 2.0 * mz2.im};                     // -2z^2
  const Complex pre = MulI(ComplexMulReal(z, 2.0 / kSqrtPi));
  Complex t1 = kLineShapesOne;  // (-z^2)^m / m!
  Complex t2 = kLineShapesOne;  // (-2z^2)^m / (1*3*...*(2m+1))
  Complex s1 = kLineShapesOne;
  Complex s2 = kLineShapesOne;
  Complex w = ComplexAdd(s1, ComplexMul(pre, s2));
  double last = ComplexNorm(w);
  // Each term is made from the one before it, which avoids separate powers and factorials. For z =
  // 1, t1 runs through -1, 0.5 and -0.1667, and s1 tends to exp(-1) = 0.3679.
  for (int m = 1; m < 500; ++m) {
    t1 = ComplexMulReal(ComplexMul(t1, mz2), 1.0 / m);
    t2 = ComplexMulReal(ComplexMul(t2, m2z2), 1.0 / (2 * m + 1));
    s1 = ComplexAdd(s1, t1);
    s2 = ComplexAdd(s2, t2);
    w = ComplexAdd(s1, ComplexMul(pre, s2));
    const double norm = ComplexNorm(w);
    if (std::fabs(norm - last) < 1e-6) break;
    last = norm;
  }
  return w;
}

// The difference of the Voigt kernel at +x0 and at its mirror -x0.
Complex VoigtPair(double E, double x0, double gamma, double sigma) {
  // Because w(-x + iy) is the conjugate of w(x + iy), the real part of the difference vanishes at
  // E = 0. The callers multiply by i, which makes that real part e2, so absorption goes to zero
  // there. sigma must not be zero.
  const double inv = 1.0 / sigma;
  const Complex a = ComplexFaddeeva({(E - x0) * inv, gamma * inv});
  const Complex b = ComplexFaddeeva({(E + x0) * inv, gamma * inv});
  return ComplexSub(a, b);
}

// Lorentzian and Gaussian widths in the ratio r with squares adding up to
// (total)^2.
void SplitVoigtWidths(double total, double r, double& blor, double& bgauss) {
  // Both branches solve the same two equations. Choosing by r keeps the squared ratio in the root
  // at or below 1, so a very large r cannot overflow it. A total of 5 with r = 0.75 gives bgauss =
  // 5/1.25 = 4 and blor = 3.
  if (r > 1.0) {
    blor = total / std::sqrt(1.0 / (r * r) + 1.0);
    bgauss = blor / r;
  } else {
    bgauss = total / std::sqrt(r * r + 1.0);
    blor = r * bgauss;
  }
}

}  // namespace

// ---- special functions -----------------------------------------------------

Complex ComplexFaddeeva(Complex z) {
  // The series is kept to small arguments because its terms grow and cancel each other more and
  // more as |z| rises.
  if (std::fabs(z.re) >= 3.9 || std::fabs(z.im) >= 3.0) return FaddeevaRational(z);
  return FaddeevaSeries(z);
}

Complex ComplexAtan(Complex z) {
  const Complex iz = MulI(z);
  // z = i makes the numerator zero and z = -i the denominator, so neither may be passed in. For z
  // = 1 the quotient is i, its logarithm i pi/2, and the result pi/4.
  const Complex q = ComplexDiv(RealAddComplex(1.0, iz), RealSubComplex(1.0, iz));
  const Complex l = ComplexLog(q);
  return {0.5 * l.im, -0.5 * l.re};  // (-i/2) l
}

Complex ComplexTanh(Complex z) {
  const Complex ep = ComplexExp(z);
  const Complex em = ComplexExp({-z.re, -z.im});
  return ComplexDiv(ComplexSub(ep, em), ComplexAdd(ep, em));
}

Complex ComplexPowReal(Complex z, double p) {
  if (z.re == 0.0 && z.im == 0.0) return {0.0, 0.0};
  return ComplexExp(ComplexMulReal(ComplexLog(z), p));
}

// ---- kernels -----------------------------------------------------------------

Complex TaucLorentz(double E, double Amp, double En, double C, double Eg) {
  // The gap is held below En and a C above 2 En is pulled just under it, because a2 = 4 En^2 - C^2
  // must be positive for the closed form of e1. With En = 4, a C of 10 becomes 7.999999.
  if (Eg >= En) Eg = En - 1e-6;
  if (C > 2.0 * En) C = 2.0 * En - 1e-6;
  // At the gap itself the logarithms of dE would be taken of zero, so E is moved off it.
  if (E == Eg) E = E + 1e-7;

  const double E2 = E * E, En2 = En * En, Eg2 = Eg * Eg, C2 = C * C;
  const double a2 = 4.0 * En2 - C2;
  const double alpha = std::sqrt(std::fabs(a2));
  const double g2 = En2 - 0.5 * C2;
  // Expanded, this equals (E^2 - En^2)^2 + C^2 E^2, the resonance denominator that e2 uses as
  // well.
  const double z4 = (E2 - g2) * (E2 - g2) + 0.25 * a2 * C2;

  double e2 = 0.0;
  if (E > Eg) {
    const double d = E2 - En2;
    e2 = C * En * (E - Eg) * (E - Eg) / ((d * d + C2 * E2) * E);
  }

  const double aln = (Eg2 - En2) * E2 + Eg2 * C2 - En2 * (En2 + 3.0 * Eg2);
  const double aatan = (E2 - En2) * (En2 + Eg2) + Eg2 * C2;
  // The absolute distance lets the same logarithms serve energies below and above the gap; e1 is
  // needed on both sides although e2 is zero below.
  const double dE = std::fabs(E - Eg);
  double e1 = aln * C / (2.0 * alpha * En) *
              std::log((En2 + Eg2 + alpha * Eg) / (En2 + Eg2 - alpha * Eg));
  e1 -= (aatan / En) *
        (kLineShapesPi - std::atan((2.0 * Eg + alpha) / C) + std::atan((alpha - 2.0 * Eg) / C));
  e1 += (2.0 * Eg * En * (E2 - g2) / alpha) *
        (kLineShapesPi + 2.0 * std::atan(2.0 * (g2 - Eg2) / (alpha * C)));
  e1 -= (C * En * (E2 + Eg2) / E) * std::log(dE / (E + Eg));
  e1 += 2.0 * Eg * En * C * std::log(dE * (E + Eg) / std::sqrt((En2 - Eg2) * (En2 - Eg2) + Eg2 * C2));
  e1 /= kLineShapesPi * z4;
  return {Amp * e1, Amp * e2};
}

Complex GaussianLineShape(double x) {
  // The real part is a principal-value integral over the Gaussian, done as a trapezoidal sum with
  // step 0.5. The terms at d + n/2 are subtracted and those at d - n/2 added; d * g is the
  // half-weighted limit at n = 0. The work is done on |x|, since the real part is odd and the
  // imaginary part even.
  const double d = std::fabs(x);
  double s = 0.0;
  for (int n = 1;; ++n) {
    const double a = d + 0.5 * n;
    const double term = std::exp(-a * a) / n;
    s -= term;
    // Written as a negated test so that a NaN argument also ends the loop.
    if (!(term > 1e-12)) break;
  }
  // These terms peak at n = 2d, so a window of 25 around it suffices. For d = 10 it covers n = 8
  // to 32, where a runs from 6 to -6 and the end terms are about exp(-36) before division by n.
  // Near zero the window starts at 1.
  int k0 = static_cast<int>(2.0 * d - 12.0);
  if (k0 < 1) k0 = 1;
  for (int n = k0; n < k0 + 25; ++n) {
    const double a = d - 0.5 * n;
    s += std::exp(-a * a) / n;
  }
  const double g = std::exp(-d * d);
  double re = -(d * g + s) / kLineShapesPi;
  if (x < 0.0) re = -re;
  return {re, g};
}

Complex GaussLorentzLineShape(double E, double Amp, double En, double Br, double Bmix, double* blor,
                              double* bgauss) {
  // Bmix is the logarithm of the Lorentzian to Gaussian width ratio, so 0 means equal widths, each
  // b/sqrt(2).
  const double r = std::exp(Bmix);
  const double b = std::fabs(Br) + 1e-8;
  double bl = 0.0, bg = 0.0;
  SplitVoigtWidths(b, r, bl, bg);
  if (blor) *blor = bl;
  if (bgauss) *bgauss = bg;
  const double gamma = 0.5 * bl;
  const double sigma = kFwhmToSigma * bg;
  // This is w at the centre of the line; dividing by it brings the peak to about Amp whatever the
  // mixture.
  const double norm = std::fabs(ComplexFaddeeva({0.0, gamma / sigma}).re);
  // Multiplying by i turns w into -Im w + i Re w, which puts the absorption into the imaginary
  // part.
  const Complex v = MulI(VoigtPair(E, En, gamma, sigma));
  return ComplexMulReal(v, Amp / (norm + 1e-14));
}

Complex GladLineShape(double E, double Amp, double En, double Br, double Bmix, double Split,
                      double Asym) {
  // t narrows each line and raises it by the same factor. With Split = 0 and Asym = 0, t is 1, the
  // weights are one half each and the two lines coincide in a single Voigt line.
  const double t = 1.0 + Split * Split * MathConstants.Ln2;
  const double r = std::exp(Bmix);
  const double b = Br + 1e-8;
  double bl = 0.0, bg = 0.0;
  SplitVoigtWidths(b / t, r, bl, bg);
  const double gamma = 0.5 * bl;
  const double sigma = kFwhmToSigma * bg;
  const double norm = std::fabs(ComplexFaddeeva({0.0, gamma / sigma}).re);
  const double k = 0.5 * Split * b;
  const Complex lo = ComplexMulReal(VoigtPair(E, En - k, gamma, sigma), (1.0 - Asym) * 0.5 * t);
  const Complex hi = ComplexMulReal(VoigtPair(E, En + k, gamma, sigma), (1.0 + Asym) * 0.5 * t);
  return ComplexMulReal(MulI(ComplexAdd(lo, hi)), Amp / (norm + 1e-14));
}

Complex CppbLineShape(double E, double Amp, double En, double Br, double Phase, double mu) {
  const double g = 0.5 * std::fabs(Br) + 1e-8;
  // An exponent near zero is moved to 1e-8 with its sign kept.
  if (std::fabs(mu) < 1e-8) mu = mu >= 0.0 ? 1e-8 : -1e-8;
  const double ph = Phase * MathConstants.DegToRad;
  const Complex rot{std::cos(ph), std::sin(ph)};
  // The floor on g keeps the imaginary part strictly negative, so the base is never zero and its
  // logarithm does not cross the branch cut as E passes |En|.
  const Complex p = ComplexPowReal({std::fabs(En) - E, -g}, mu);
  return ComplexMulReal(ComplexDiv(rot, p), Amp * g);
}

Complex ToloLineShape(double E, double Amp, double Eto, double Elo, double Bto, double Blo) {
  // The width floors matter at resonance: at E = Eto the denominator is purely imaginary and would
  // vanish for Bto = 0.
  const Complex num{Elo * Elo - E * E, -E * (std::fabs(Blo) + 1e-8)};
  const Complex den{Eto * Eto - E * E, -E * (std::fabs(Bto) + 1e-8)};
  return ComplexMulReal(ComplexDiv(num, den), Amp);
}

namespace {

// chi^(-2) (2 - sqrt(1 + chi) - sqrt(1 - chi)), times Amp |En|^(-1.5).
Complex Cpm03(Complex chi, double Amp, double En) {
  // For small chi the bracket approaches chi^2/4, so the shape tends to a quarter of Amp
  // |En|^(-1.5) instead of diverging.
  const Complex s = ComplexSub(RealSubComplex(2.0, ComplexSqrt(RealAddComplex(1.0, chi))),
                               ComplexSqrt(RealSubComplex(1.0, chi)));
  const Complex v = ComplexDiv(s, ComplexSquare(chi));
  return ComplexMulReal(v, Amp * std::pow(std::fabs(En), -1.5));
}

// -Amp chi^(-2) ln(1 - chi^2).
Complex Cpm12(Complex chi, double Amp) {
  // For small chi the result tends to Amp. The broadening floor in chi keeps it off 0 and off 1,
  // where the division or the logarithm would fail.
  const Complex chi2 = ComplexSquare(chi);
  const Complex v = ComplexDiv(ComplexLog(RealSubComplex(1.0, chi2)), chi2);
  return ComplexMulReal(v, -Amp);
}

// ChiLow measures the energy up from zero and ChiHigh down from |En|, so their shapes mirror each
// other about |En|/2. En must not be zero.
Complex ChiLow(double E, double En, double Br) {
  return ComplexDivReal({E, std::fabs(Br) + 1e-8}, std::fabs(En));
}
Complex ChiHigh(double E, double En, double Br) {
  return ComplexDivReal({std::fabs(En) - E, std::fabs(Br) + 1e-8}, std::fabs(En));
}

}  // namespace

Complex Cpm0LineShape(double E, double Amp, double En, double Br) {
  return Cpm03(ChiLow(E, En, Br), Amp, En);
}
Complex Cpm1LineShape(double E, double Amp, double En, double Br) {
  return Cpm12(ChiLow(E, En, Br), Amp);
}
Complex Cpm2LineShape(double E, double Amp, double En, double Br) {
  return Cpm12(ChiHigh(E, En, Br), Amp);
}
Complex Cpm3LineShape(double E, double Amp, double En, double Br) {
  return Cpm03(ChiHigh(E, En, Br), Amp, En);
}

Complex DrudeRhoTau(double E, double rho, double tau) {
  // hbar is 0.65817 eV fs, so g is the broadening in eV; p is the squared plasma energy. With rho
  // = 1e-4 and tau = 10, g is 0.0658 and p about 4.89. E, rho and tau must be nonzero.
  const double g = 0.65817 / tau;
  const double p = g * 6.5817e-16 / (rho * 8.8542e-14);
  const double e2 = E * E;
  const double den = e2 * e2 + g * g * e2;
  return {-p * e2 / den, p * g * E / den};
}

Complex LorentzLBTerm(Complex z1, Complex z2) {
  // Equal arguments make both logarithms ln 1, so the term vanishes with the width of the band.
  const Complex num = ComplexMul(ComplexSubReal(z1, 1.0), ComplexAddReal(z2, 1.0));
  const Complex den = ComplexMul(ComplexAddReal(z1, 1.0), ComplexSubReal(z2, 1.0));
  const Complex a = ComplexMul(z1, ComplexLog(ComplexDiv(num, den)));
  const Complex b = ComplexLog(ComplexDiv(ComplexSubReal(ComplexSquare(z2), 1.0),
                                          ComplexSubReal(ComplexSquare(z1), 1.0)));
  return ComplexAdd(a, b);
}

Complex LorentzLBLineShape(double E, double Amp, double Br, double Ebot, double Etop) {
  // A nonzero Br keeps z1 and z2 off the real axis and so away from the poles at +1 and -1. Etop
  // must differ from Ebot, as w^2 divides the result.
  const Complex eb{E, Br};
  const Complex z1 = RealDivComplex(Ebot, eb);
  const Complex z2 = RealDivComplex(Etop, eb);
  const double w = Etop - Ebot;
  return ComplexMulReal(LorentzLBTerm(z1, z2), Amp / (w * w));
}

Complex LorentzPBTerm(Complex z, Complex wv) {
  // Both roots are divisors below, so z must be neither -1 nor 1; the caller's nonzero Br ensures
  // that.
  const Complex z1 = ComplexSqrt(ComplexAddReal(z, 1.0));
  const Complex z2 = ComplexSqrt(ComplexSubReal(z, 1.0));
  const Complex a = ComplexMul(z1, ComplexAtan(ComplexDiv(wv, z1)));
  const Complex b = ComplexMul(z2, ComplexAtan(ComplexDiv(wv, z2)));
  return ComplexMul(wv, ComplexSub(a, b));
}

Complex LorentzPBLineShape(double E, double Amp, double Br, double Ebot, double Etop) {
  const Complex eb{E, Br};
  const Complex z = RealDivComplex(Ebot, eb);
  const Complex wv = ComplexSqrt(RealDivComplex(Etop - Ebot, eb));
  const double w = Etop - Ebot;
  return ComplexMulReal(LorentzPBTerm(z, wv), 1.5 * Amp / (w * w));
}

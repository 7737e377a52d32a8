#include "layers/dispersion/band_edge_line_shapes.h"

#include <cmath>
#include <limits>

#include "core/math_constants.h"

namespace {

constexpr double kPi = MathConstants.Pi;
constexpr double kEuler = 0.5772156649;

// ---- exponential integrals -------------------------------------------------

// Ei(x) for 0 < x; with `scaled` the value times exp(-x), formed without the
// exponential where it would overflow.
double EiPositive(double x, bool scaled) {
  if (x < 1e-30) {
    const double v = std::log(x) + kEuler;
    return scaled ? v * std::exp(-x) : v;
  }
  static const double kSeriesLimit = -std::log(6e-8);
  if (x <= kSeriesLimit) {
    double sum = 0.0;
    double fact = 1.0;
    for (int k = 1; k <= 100; ++k) {
      fact *= x / k;
      const double term = fact / k;
      sum += term;
      if (term < 6e-8 * sum) {
        const double v = sum + std::log(x) + kEuler;
        return scaled ? v * std::exp(-x) : v;
      }
    }
    return 0.0;
  }
  // Asymptotic series: stop at the smallest term, or before the terms grow.
  double sum = 0.0;
  double term = 1.0;
  for (int k = 1; k <= 100; ++k) {
    const double prev = term;
    term *= k / x;
    if (term < 6e-8) break;
    if (term < prev) {
      sum += term;
    } else {
      sum -= prev;
      break;
    }
  }
  const double v = (1.0 + sum) / x;
  return scaled ? v : std::exp(x) * v;
}

// E1(y) for y > 0; with `scaled` the value times exp(y).
double E1Positive(double y, bool scaled) {
  constexpr double kTol = 1e-7;
  if (y > 1.0) {
    // Continued fraction, modified Lentz.
    double b = y + 1.0;
    double c = 1e30;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i <= 100; ++i) {
      const double an = -static_cast<double>(i) * i;
      b += 2.0;
      d = 1.0 / (an * d + b);
      c = b + an / c;
      const double del = c * d;
      h *= del;
      if (std::fabs(del - 1.0) < kTol) return scaled ? h : h * std::exp(-y);
    }
    return 0.0;
  }
  double ans = -std::log(y) - kEuler;
  double fact = 1.0;
  for (int i = 1; i <= 100; ++i) {
    fact *= -y / i;
    const double del = -fact / i;
    ans += del;
    if (std::fabs(del) < std::fabs(ans) * kTol) return scaled ? ans * std::exp(y) : ans;
  }
  return 0.0;
}

// exp(-x) Ei(x) for any real x (Ei(0) taken as 0).
double EiScaled(double x) {
  if (x > 0.0) return EiPositive(x, true);
  if (x < 0.0) return -E1Positive(-x, true);
  return 0.0;
}

// ---- partial fractions -------------------------------------------------------

// Up to eight distinct poles of a rational integrand P(x)/Q(x), Q monic.
struct Poles {
  Complex r[8];
  int mult[8];
  int count = 0;
};

// Adds a complex pole; one closer to an existing pole than 1e-5 of their size
// joins it as a double pole at the mean. The integral is a symmetric analytic
// function of two coinciding poles, so the join changes it by the square of
// their distance, while keeping them apart would lose digits to cancellation.
void AddComplexPole(Poles& p, Complex r) {
  for (int j = 0; j < p.count; ++j) {
    const double scale = std::fmax(ComplexAbs(r), ComplexAbs(p.r[j]));
    if (p.mult[j] == 1 && ComplexAbs(ComplexSub(r, p.r[j])) <= 1e-5 * scale) {
      p.r[j] = ComplexMulReal(ComplexAdd(r, p.r[j]), 0.5);
      p.mult[j] = 2;
      return;
    }
  }
  p.r[p.count] = r;
  p.mult[p.count] = 1;
  ++p.count;
}

// P and P' at a complex point.
struct PolyAt {
  Complex p;
  Complex dp;
};

// The part of the integral from x0 to infinity of P(x)/((x^2 - E^2) Q(x))
// that comes from the complex poles of Q (listed in `poles`); deg P must be at
// most deg Q, so that the residues sum to zero and the logarithms at infinity
// cancel. The principal logarithm of x - r is continuous along the real path
// since Im r != 0.
template <class PolyFn>
Complex ComplexPolesIntegral(double x0, double E, const Poles& poles, PolyFn poly) {
  Complex sum{0.0, 0.0};
  for (int j = 0; j < poles.count; ++j) {
    const Complex r = poles.r[j];
    // h(r) = (r^2 - E^2) prod_{k != j} (r - r_k)^m_k; s = h'(r)/h(r).
    const Complex r2e = ComplexSubReal(ComplexSquare(r), E * E);
    Complex h = r2e;
    Complex s = ComplexDiv(ComplexMulReal(r, 2.0), r2e);
    for (int k = 0; k < poles.count; ++k) {
      if (k == j) continue;
      const Complex d = ComplexSub(r, poles.r[k]);
      h = ComplexMul(h, d);
      if (poles.mult[k] == 2) h = ComplexMul(h, d);
      ComplexAddAssign(s, ComplexMulReal(RealDivComplex(1.0, d), poles.mult[k]));
    }
    const PolyAt v = poly(r);
    const Complex gap = RealSubComplex(x0, r);
    const Complex lg = ComplexLog(gap);
    if (poles.mult[j] == 1) {
      ComplexSubAssign(sum, ComplexMul(ComplexDiv(v.p, h), lg));
    } else {
      const Complex a = ComplexDiv(v.p, h);
      const Complex b = ComplexDiv(ComplexSub(v.dp, ComplexMul(v.p, s)), h);
      ComplexAddAssign(sum, ComplexDiv(a, gap));
      ComplexSubAssign(sum, ComplexMul(b, lg));
    }
  }
  return sum;
}

// The principal-value part of the same integral from the real poles +E and
// -E: -(g(E) ln|x0 - E| - g(-E) ln|x0 + E|)/(2E), g = P/Q. When x0 - E is
// below `near`, g(E) ln|x0 - E| is replaced by `near_value`.
double RealPairIntegral(double x0, double E, double gp, double gm, double near,
                        double near_value) {
  const double a = std::fabs(x0);
  if (E < 0.25 * a) {
    // Far from the end point: split into even and odd parts so that nothing
    // cancels for small E.
    const double sgn = x0 > 0.0 ? 1.0 : -1.0;
    const double ldiff = sgn * std::log1p(-2.0 * E / (a + E));  // ln|x0-E| - ln|x0+E|
    const double lsum = std::log(a * a - E * E);
    const double ge = 0.5 * (gp + gm), go = 0.5 * (gp - gm);
    return -(ge * ldiff + go * lsum) / (2.0 * E);
  }
  const double dp = std::fabs(x0 - E);
  const double tp = dp < near ? near_value : gp * std::log(dp);
  const double tm = gm * std::log(std::fabs(x0 + E));
  return -(tp - tm) / (2.0 * E);
}

// The four roots of (x^2 - En^2)^2 + C^2 x^2 as complex poles.
void AddLorentzPoles(Poles& p, double En, double C) {
  const double C2 = C * C, En2 = En * En;
  const Complex root = ComplexSqrt({C2 * (C2 - 4.0 * En2), 0.0});
  const Complex sp = ComplexMulReal(RealAddComplex(2.0 * En2 - C2, root), 0.5);
  const Complex sm = ComplexMulReal(RealSubComplex(2.0 * En2 - C2, root), 0.5);
  const Complex a = ComplexSqrt(sp);
  const Complex b = ComplexSqrt(sm);
  AddComplexPole(p, a);
  AddComplexPole(p, {-a.re, -a.im});
  AddComplexPole(p, b);
  AddComplexPole(p, {-b.re, -b.im});
}

double LorentzDen(double x, double En, double C) {
  const double d = x * x - En * En;
  return d * d + C * C * x * x;
}

Complex CPowInt(Complex z, int n) {
  Complex r{1.0, 0.0};
  for (int i = 0; i < n; ++i) r = ComplexMul(r, z);
  return r;
}

// Cody-Lorentz real part with the choice of how to treat E at Et': with
// `drop_end_log` the logarithm of |E - Et'| is left out (its partner in the
// Urbach part is left out as well).
double CodyRealPart(double E, double Amp, double En, double Br, double Eg, double Ep, double Etp,
                    bool drop_end_log) {
  if (Br == 0.0 || Amp == 0.0) return 0.0;
  Poles poles;
  AddLorentzPoles(poles, En, Br);
  AddComplexPole(poles, {Eg, Ep});
  AddComplexPole(poles, {Eg, -Ep});
  // P(x) = x^2 (x - Eg)^2.
  auto poly = [Eg](Complex x) {
    const Complex d = ComplexSubReal(x, Eg);
    const Complex x2 = ComplexSquare(x);
    const Complex d2 = ComplexSquare(d);
    PolyAt v;
    v.p = ComplexMul(x2, d2);
    v.dp = ComplexMulReal(ComplexAdd(ComplexMul(x, d2), ComplexMul(x2, d)), 2.0);
    return v;
  };
  const double integral_c = ComplexPolesIntegral(Etp, E, poles, poly).re;
  auto g = [&](double x) {
    const double gc = (x - Eg) * (x - Eg) + Ep * Ep;
    return x * x * (x - Eg) * (x - Eg) / (LorentzDen(x, En, Br) * gc);
  };
  const double gp = g(E);
  // Within 1e-7 of Et' the logarithm of |E - Et'| is taken at 1e-7, or left
  // out where the Urbach part holds its cancelling partner.
  const double near_value = drop_end_log ? 0.0 : gp * std::log(1e-7);
  const double integral_r = RealPairIntegral(Etp, E, gp, g(-E), 1e-7, near_value);
  return 2.0 / kPi * Amp * En * Br * (integral_c + integral_r);
}

}  // namespace

// ---- special functions -----------------------------------------------------

double ExpIntegralEi(double x) {
  if (x <= 0.0) return 0.0;
  return EiPositive(x, false);
}

double ExpIntegralE1(double y) {
  if (y <= 0.0) return 0.0;
  return E1Positive(y, false);
}

namespace {

Complex Digamma(Complex z, int depth) {
  if (z.re < 1e-8 && std::fabs(z.im) < 1e-8) z.im = z.im < 0.0 ? -1e-8 : 1e-8;
  if (depth > 200) return {std::numeric_limits<double>::quiet_NaN(), 0.0};
  if (z.re < 0.5) {
    const Complex w = RealSubComplex(1.0, z);
    const Complex c = ComplexCot(ComplexMulReal(w, kPi));
    return ComplexAdd(Digamma(w, depth + 1), ComplexMulReal(c, kPi));
  }
  const double n2 = ComplexNorm(z);
  if (n2 > 16.0) {
    const Complex u = RealDivComplex(1.0, ComplexSquare(z));
    // ln z - 1/(2z) - u/12 + u^2/120 - u^3/252 + u^4/240 - u^5/132
    //   + 691 u^6/32760 - u^7/12, the series in Horner form.
    Complex p{-1.0 / 12.0, 0.0};
    p = ComplexAddReal(ComplexMul(p, u), 691.0 / 32760.0);
    p = ComplexAddReal(ComplexMul(p, u), -1.0 / 132.0);
    p = ComplexAddReal(ComplexMul(p, u), 1.0 / 240.0);
    p = ComplexAddReal(ComplexMul(p, u), -1.0 / 252.0);
    p = ComplexAddReal(ComplexMul(p, u), 1.0 / 120.0);
    p = ComplexAddReal(ComplexMul(p, u), -1.0 / 12.0);
    p = ComplexMul(p, u);
    Complex r = ComplexSub(ComplexLog(z), RealDivComplex(0.5, z));
    return ComplexAdd(r, p);
  }
  const Complex zp = ComplexMulReal(ComplexAddReal(z, 1.0), 0.5);
  if (n2 > 1.1 * ComplexNorm(zp)) {
    const Complex h = ComplexMulReal(z, 0.5);
    const Complex a = Digamma(h, depth + 1);
    const Complex b = Digamma(ComplexAddReal(h, 0.5), depth + 1);
    return ComplexAddReal(ComplexMulReal(ComplexAdd(a, b), 0.5), MathConstants.Ln2);
  }
  const Complex v = ComplexSubReal(z, 1.0);
  if (v.re == 0.0 && v.im == 0.0) return {-kEuler, 0.0};
  static constexpr double kZetaMinusOne[8] = {
      0.2020569031595943,    0.03692775514336993,  0.008349277381922827,
      0.0020083928260822143, 0.0004941886041194645, 0.00012271334757848915,
      3.058823630702049e-05, 7.63719763789976e-06};
  Complex head;
  if (ComplexAbs(v) < 1e-3) {
    // 1/(2v) - (pi/2) cot(pi v) without the cancellation of its two terms:
    // (pi^2/6) v + (pi^4/90) v^3 + (pi^6/945) v^5.
    const Complex v2 = ComplexSquare(v);
    const double p2 = kPi * kPi;
    Complex s{p2 * p2 * p2 / 945.0, 0.0};
    s = ComplexAddReal(ComplexMul(s, v2), p2 * p2 / 90.0);
    s = ComplexAddReal(ComplexMul(s, v2), p2 / 6.0);
    head = ComplexMul(s, v);
  } else {
    head = ComplexSub(RealDivComplex(0.5, v),
                      ComplexMulReal(ComplexCot(ComplexMulReal(v, kPi)), 0.5 * kPi));
  }
  const Complex v2 = ComplexSquare(v);
  Complex series{0.0, 0.0};
  for (int k = 7; k >= 0; --k) series = ComplexMul(ComplexAddReal(series, kZetaMinusOne[k]), v2);
  Complex r = ComplexSub(head, RealDivComplex(1.0, RealSubComplex(1.0, v2)));
  r = ComplexAddReal(r, 0.42278433509846713);
  return ComplexSub(r, series);
}

}  // namespace

Complex ComplexDigamma(Complex z) { return Digamma(z, 0); }

// ---- kernels -----------------------------------------------------------------

Complex TaucLorentzNLineShape(double E, double Amp, double En, double C, double Eg, double n) {
  E = std::fabs(E);
  if (E < 1e-9) E = 1e-9;
  if (En < 1e-9) En = 1e-9;
  const int ni = static_cast<int>(std::floor(n + 0.5));
  double d = LorentzDen(E, En, C);
  if (d < 1e-10) d = 1e-10;

  double e2 = 0.0;
  if (E > Eg) e2 = Amp * En * C * std::pow(E - Eg, ni) / (std::pow(En, ni - 2) * E * d);
  if (C == 0.0 || Amp == 0.0) return {0.0, e2};
  if (ni < 0 || ni > 4) return {std::numeric_limits<double>::quiet_NaN(), e2};

  Poles poles;
  AddLorentzPoles(poles, En, C);
  auto poly = [Eg, ni](Complex x) {
    const Complex dx = ComplexSubReal(x, Eg);
    PolyAt v;
    v.p = CPowInt(dx, ni);
    v.dp = ni == 0 ? Complex{0.0, 0.0} : ComplexMulReal(CPowInt(dx, ni - 1), ni);
    return v;
  };
  const double integral_c = ComplexPolesIntegral(Eg, E, poles, poly).re;
  const double gp = std::pow(E - Eg, ni) / LorentzDen(E, En, C);
  const double gm = std::pow(-E - Eg, ni) / LorentzDen(E, En, C);
  // At E = Eg the term (E - Eg)^n ln|E - Eg| vanishes for n >= 1; for n = 0
  // the logarithm is taken at 1e-10.
  const double near_value = ni == 0 ? gp * std::log(1e-10) : 0.0;
  const double integral_r = RealPairIntegral(Eg, E, gp, gm, 1e-10, near_value);
  const double e1 = 2.0 / kPi * Amp * C * std::pow(En, 3 - ni) * (integral_c + integral_r);
  return {e1, e2};
}

Complex TanguyLineShape(double E, double Amp, double Eg, double Br, double R, double g) {
  if (!(Eg > 1e-10)) Eg = 1e-10;
  if (!(Br > 1e-10)) Br = 1e-10;
  if (!(R > 1e-10)) R = 1e-10;
  if (!(g > 1e-30)) g = 1e-30;
  // h(zeta) = -2 (psi(1 - zeta) + psi(g/zeta)) - zeta/g - 1/zeta, written as
  // -2 psi(1 - zeta) - 2 psi(1 + g/zeta) - 1/xi: with S = sqrt(1 + 4 xi^2/g),
  // zeta = 2 xi/(1 + S) and g/zeta = g (1 + S)/(2 xi), so zeta/g - 1/zeta is
  // exactly -1/xi, and psi(x) + 1/x = psi(1 + x). The two forms are equal,
  // but for weak screening (g down to its floor of 1e-30) the first adds and
  // cancels terms of size 1/sqrt(g), which leaves nothing of double precision.
  auto h_of = [&](Complex u) {
    const Complex xi2 = RealDivComplex(R, RealSubComplex(Eg, u));
    const Complex xi = ComplexSqrt(xi2);
    const Complex one_s = RealAddComplex(1.0, ComplexSqrt(RealAddComplex(1.0, ComplexMulReal(xi2, 4.0 / g))));
    const Complex zeta = ComplexDiv(ComplexMulReal(xi, 2.0), one_s);
    const Complex g_over_zeta = ComplexDiv(ComplexMulReal(one_s, g), ComplexMulReal(xi, 2.0));
    const Complex psi1 = ComplexDigamma(RealSubComplex(1.0, zeta));
    const Complex psi2 = ComplexDigamma(RealAddComplex(1.0, g_over_zeta));
    const Complex h = ComplexMulReal(ComplexAdd(psi1, psi2), -2.0);
    return ComplexSub(h, RealDivComplex(1.0, xi));
  };
  const Complex eb{E, Br};
  Complex sum = ComplexAdd(h_of(eb), h_of({-E, -Br}));
  sum = ComplexSub(sum, ComplexMulReal(h_of({0.0, 0.0}), 2.0));
  const Complex pre = RealDivComplex(Amp * std::sqrt(R), ComplexSquare(eb));
  return ComplexMul(pre, sum);
}

double CodyLorentzRealPart(double E, double Amp, double En, double Br, double Eg, double Ep,
                           double Etp) {
  return CodyRealPart(E, Amp, En, Br, Eg, Ep, Etp, false);
}

Complex CodyLorentzLineShape(double E, double Amp, double En, double Br, double Eg, double Ep,
                             double Et, double Eu) {
  E = std::fabs(E);
  if (E < 1e-9) E = 1e-9;
  if (0.5 * Br * Br > En * En) Br = std::sqrt(2.0 * En * En) - 0.001;
  if (Et < 0.0) Et = 0.0;
  if (Ep < 0.001) Ep = 0.001;
  if (Eu < 0.001) Eu = 0.001;
  const double etp = Et > 0.0 ? Eg + Et : Eg;

  auto lor = [&](double x) {
    const double d = x * x - En * En;
    return Amp * En * Br * x / (d * d + Br * Br * x * x);
  };
  auto gc = [&](double x) {
    const double d2 = (x - Eg) * (x - Eg);
    return d2 / (d2 + Ep * Ep);
  };
  const double e1_edge = etp * lor(etp) * gc(etp);

  double e2 = 0.0;
  if (E >= etp) {
    e2 = lor(E) * gc(E);
  } else if (etp > 0.0) {
    e2 = e1_edge / E * std::exp((E - etp) / Eu);
  }

  const bool urbach = etp > Eg;
  const bool at_edge = std::fabs(E - etp) < 1e-7;
  // Without a tail (Et' = Eg) the end-point logarithm carries the factor
  // (E - Eg)^2 and vanishes at the edge; with a tail it cancels against the
  // Urbach part's, so both are left out at the edge.
  double e1 = CodyRealPart(E, Amp, En, Br, Eg, Ep, etp, true);
  if (urbach) {
    // (E1/(pi E)) [exp((E-Et')/Eu) (Ei((Et'-E)/Eu) - Ei(-E/Eu))
    //              - exp(-(E+Et')/Eu) (Ei((E+Et')/Eu) - Ei(E/Eu))],
    // every exponential folded into a scaled exponential integral.
    const double a = (etp - E) / Eu;
    double t1;
    if (at_edge) {
      // Ei(a) = gamma + ln|E - Et'| - ln Eu + O(a); the logarithm of
      // |E - Et'| cancels against the Cody-Lorentz part's.
      t1 = kEuler - std::log(Eu);
    } else {
      t1 = EiScaled(a);
    }
    const double shrink = std::exp(-etp / Eu);
    const double t2 = -shrink * E1Positive(E / Eu, true);
    const double t3 = EiScaled((E + etp) / Eu);
    const double t4 = shrink * EiScaled(E / Eu);
    e1 += e1_edge / (kPi * E) * (t1 - t2 - t3 + t4);
  }
  return {e1, e2};
}

Complex Holden0BandTerm(int n, Complex u, double Eg, double R) {
  const Complex eg2u2 = RealSubComplex(Eg * Eg, ComplexSquare(u));
  Complex t = ComplexLog(ComplexDivReal(eg2u2, R * R));
  t = {-t.re, -t.im};
  const double sr = kPi * std::sqrt(R);
  const Complex c1 = ComplexCot(RealDivComplex(sr, ComplexSqrt(ComplexAddReal(u, Eg))));
  const Complex c2 = ComplexCot(RealDivComplex(sr, ComplexSqrt(RealSubComplex(Eg, u))));
  t = ComplexSub(t, ComplexMulReal(ComplexAdd(c1, c2), kPi));
  const Complex u2 = ComplexSquare(u);
  for (int k = 1; k <= n; ++k) {
    const double kk = static_cast<double>(k) * k;
    const double ek = Eg - R / kk;
    const Complex q = RealDivComplex(ek, RealSubComplex(ek * ek, u2));
    t = ComplexSub(t, ComplexMulReal(q, 4.0 * R / (kk * k)));
  }
  return t;
}

Complex Holden0ExtraTerm(int n, double E, double Br, double Br1, double Eg, double R) {
  Complex t{0.0, 0.0};
  for (int k = 1; k <= n; ++k) {
    const double kk = static_cast<double>(k) * k;
    const double ek = Eg - R / kk;
    const double gk = Br - (Br - Br1) / kk;
    const Complex z2 = ComplexSquare({E, gk});
    const Complex q = RealDivComplex(ek, RealSubComplex(ek * ek, z2));
    ComplexAddAssign(t, ComplexMulReal(q, 8.0 * R / (kk * k)));
  }
  return t;
}

Complex Holden0LineShape(double E, double Amp, double Eg, double Br, double R, double Br1, int n) {
  if (E < 1e-10) E = 1e-10;
  if (Br < 1e-10) Br = 1e-10;
  if (R < 1e-10) R = 1e-10;
  if (Br1 < 1e-10) Br1 = 1e-10;
  // The bound-state sums converge like 1/k^3; a count beyond this adds
  // nothing visible and would only make a mistyped count hang the program.
  if (n > 10000) n = 10000;
  Complex s = ComplexSub(Holden0BandTerm(n, {E, Br}, Eg, R), Holden0BandTerm(n, {0.0, Br}, Eg, R));
  s = ComplexAdd(s, Holden0ExtraTerm(n, E, Br, Br1, Eg, R));
  s = ComplexSub(s, Holden0ExtraTerm(n, 0.0, Br, Br1, Eg, R));
  return ComplexMulReal(s, Amp / (2.0 * E * E));
}

#include "hardware/link/window_corrections.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDeg = 3.141592653589793238462643383279502884 / 180.0;
constexpr double kRad = 180.0 / 3.141592653589793238462643383279502884;

double InverseOf(double lambda) { return lambda != 0.0 ? 1.0 / lambda : 0.0002; }

// NaN stays NaN, so that a caller sees a quotient that had no value.
double AcosClamped(double x) { return std::isnan(x) ? x : std::acos(std::clamp(x, -1.0, 1.0)); }
double Sign(double x) { return x >= 0.0 ? 1.0 : -1.0; }

// The sine and cosine of an angle, computed only when it differs from the
// one cached.
void Cached(double angle, double& cachedAngle, double& s, double& c) {
  if (angle == cachedAngle) return;
  cachedAngle = angle;
  s = std::sin(angle);
  c = std::cos(angle);
}

struct Windows {
  double c1, s1, c2, s2;  // cos W1, sin W1, cos W2, sin W2
};

// The window retardances at a; the cache holds the sines of their negations.
Windows WindowsAt(const WindowEffects_Class& w, WindowEffects_Class::Cache& k, double a) {
  double w1, w2;
  WinRetAtInvWvl(w, a, w1, w2);
  if (w1 != k.ret1) {
    k.ret1 = w1;
    k.sinRet1 = std::sin(-w1);
    k.cosRet1 = std::cos(-w1);
  }
  if (w2 != k.ret2) {
    k.ret2 = w2;
    k.sinRet2 = std::sin(-w2);
    k.cosRet2 = std::cos(-w2);
  }
  return {k.cosRet1, -k.sinRet1, k.cosRet2, -k.sinRet2};
}

// cos 2P and sin 2P of the record's polarizer setting.
void PolarizerAt(const WindowEffects_Class& w, WindowEffects_Class::Cache& k, double& cA,
                 double& sA) {
  if (w.Pol != k.pol) {
    k.pol = w.Pol;
    k.sin2Pol = std::sin(2.0 * w.Pol * kDeg);
    k.cos2Pol = std::cos(2.0 * w.Pol * kDeg);
  }
  cA = k.cos2Pol;
  sA = k.sin2Pol;
}

// |tan P| of a polarizer setting in degrees, computed only when the setting
// differs from the last one this thread asked for.
double AbsTanCached(double pol) {
  thread_local double key = 0.0, value = 0.0;
  if (pol != key) {
    key = pol;
    value = std::fabs(std::tan(pol * kDeg));
  }
  return value;
}

struct Ncs {
  double n, c, s;
};
Ncs NcsOf(double psi, double delta) {
  const double t = 2.0 * psi * kDeg, d = delta * kDeg;
  return {std::cos(t), std::sin(t) * std::cos(d), std::sin(t) * std::sin(d)};
}

// alpha and beta through the windows; 0 and 0 when the polarizer light
// leaves the sample with no intensity.
void AlphaBetaThrough(const Windows& wn, double cA, double sA, const Ncs& x, double& alpha,
                      double& beta) {
  alpha = beta = 0.0;
  const double den = 1.0 - cA * wn.c1 * x.n;
  if (den == 0.0) return;
  alpha = (wn.c1 * cA * wn.c2 + wn.s2 * sA * x.s - cA * wn.s2 * wn.s1 * x.c - x.n * wn.c2) / den;
  beta = (cA * wn.s1 * x.s + x.c * sA) / den;
}

}  // namespace

void WinEffectsApplyPsiDelta(WindowEffects_Class& w, double lambda, double& psi, double& delta) {
  if (w.Ret1 == 0.0 && w.Ret2 == 0.0 && w.DelOff[0] == 0.0) return;
  const double a = InverseOf(lambda);
  double cA, sA;
  PolarizerAt(w, w.cache, cA, sA);
  const Ncs x = NcsOf(psi, delta);
  const Windows wn = WindowsAt(w, w.cache, a);
  const double b = 1.0 / (1.0 - x.n * cA);
  const double alpha = b * (cA - x.n), beta = b * x.c * sA;
  // S enters with the sign that makes the windows turn the light as the
  // Mueller form does (the program's S is at m34).
  const double gamma = -b * x.s * sA;
  double newPsi, newDelta;
  if (w.zoneAveMode != 0) {
    const double den = cA * wn.c1 * (alpha * sA + cA * beta * wn.s1 * wn.s2) - sA * wn.c2;
    const double k = (cA * (beta * wn.s1 * wn.s2 - sA * wn.c1 * wn.c2) + alpha * sA) / den;
    newPsi = kRad * AcosClamped(k) / 2.0;
    newDelta = kRad * Sign(delta) *
               AcosClamped(wn.c2 * beta * (cA * cA * wn.c1 * wn.c1 - 1.0) /
                           (den * std::sin(2.0 * newPsi * kDeg)));
  } else {
    const double j = alpha * wn.c2 - gamma * wn.s2;
    const double k = (j - cA * wn.c1) / (cA * j * wn.c1 - 1.0);
    const double h = -gamma * wn.c2 - alpha * wn.s2;
    newPsi = kRad * AcosClamped(k) / 2.0;
    newDelta = -kRad * std::atan2(cA * beta * wn.s1 - sA * h, cA * h * wn.s1 + sA * beta);
  }
  // A sample the polarizer light leaves dark (Psi 0 at P 0) or a quotient
  // without a value keeps its Psi and Delta: the windows change nothing
  // that could be measured.
  if (std::isfinite(newPsi) && std::isfinite(newDelta)) {
    psi = newPsi;
    delta = newDelta;
  }
  double d1, d2;
  delta += kRad * DelOffsetAtInvWvl(w, a, d1, d2);
}

void WinEffectsAlphaBeta(WindowEffects_Class& w, double& alpha, double& beta, double n, double c,
                         double s, float lambda) {
  double cA, sA;
  PolarizerAt(w, w.cache, cA, sA);
  AlphaBetaThrough(WindowsAt(w, w.cache, InverseOf(lambda)), cA, sA, {n, c, s}, alpha, beta);
}

void WinEffectsAlphaBetaPsiDelta(WindowEffects_Class& w, double& alpha, double& beta, double psi,
                                 double delta, float lambda) {
  const Ncs x = NcsOf(psi, delta);
  WinEffectsAlphaBeta(w, alpha, beta, x.n, x.c, x.s, lambda);
}

int WinEffectsApplyRho(WindowEffects_Class& w, float lambda, double rho[2]) {
  if (w.Ret1 == 0.0 && w.Ret2 == 0.0) return 0;
  const double nn = rho[0] * rho[0] + rho[1] * rho[1];
  const Ncs x{(1.0 - nn) / (1.0 + nn), 2.0 * rho[0] / (1.0 + nn), -2.0 * rho[1] / (1.0 + nn)};
  double cA, sA;
  PolarizerAt(w, w.cache, cA, sA);
  const Windows wn = WindowsAt(w, w.cache, InverseOf(lambda));
  double alpha, beta;
  AlphaBetaThrough(wn, cA, sA, x, alpha, beta);
  if (w.zoneAveMode != 0) {
    // The means over the polarizer zones +P and -P.
    const double den = 1.0 - cA * wn.c1 * x.n;
    alpha = den != 0.0 ? (wn.c1 * cA * wn.c2 - cA * wn.s2 * wn.s1 * x.c - x.n * wn.c2) / den : 0.0;
    beta = den != 0.0 ? x.c * sA / den : 0.0;
  }
  // A ratio at the edge of the physical range stays finite.
  constexpr double kEdge = 1.0 - 1e-15;
  alpha = std::clamp(alpha, -kEdge, kEdge);
  const double p = w.Pol * kDeg;
  const double tanPsi = std::fabs(std::tan(p)) * std::sqrt((1.0 + alpha) / (1.0 - alpha));
  double xr = beta / std::sqrt(1.0 - alpha * alpha);
  if (p < 0.0) xr = -xr;
  rho[0] = tanPsi * xr;
  rho[1] = tanPsi * std::sqrt(std::max(0.0, 1.0 - xr * xr + 1e-8));
  return 1;
}

void WinEffectsApplyJones(WindowEffects_Class& w, Complex j[4]) {
  WinEffectsApplyJonesAt(w, w.cache, w.invWvl, j);
}

void WinEffectsApplyJonesAt(const WindowEffects_Class& w, WindowEffects_Class::Cache& k,
                            double invWvl, Complex j[4]) {
  const double a = invWvl != 0.0 ? invWvl : 0.0002;
  double d1, d2;
  const double t = DelOffsetAtInvWvl(w, a, d1, d2);
  if (t != 0.0) {
    const Complex e{std::cos(t), std::sin(t)};
    j[1] = ComplexMul(j[1], e);
    j[3] = ComplexMul(j[3], e);
  }
  const Windows wn = WindowsAt(w, k, a);
  // e = exp(-iW): p = (1 + e)/2, q = (e - 1)/2.
  const Complex p1{(1.0 + wn.c1) / 2.0, -wn.s1 / 2.0}, q1{(wn.c1 - 1.0) / 2.0, -wn.s1 / 2.0};
  const Complex p2{(1.0 + wn.c2) / 2.0, -wn.s2 / 2.0}, q2{(wn.c2 - 1.0) / 2.0, -wn.s2 / 2.0};
  auto mix = [](Complex p, Complex q, Complex& x, Complex& y) {
    const Complex nx = ComplexAdd(ComplexMul(p, x), ComplexMul(q, y));
    y = ComplexAdd(ComplexMul(q, x), ComplexMul(p, y));
    x = nx;
  };
  mix(p1, q1, j[0], j[1]);  // J Ret(W1): the entrance window
  mix(p1, q1, j[2], j[3]);
  mix(p2, q2, j[0], j[2]);  // Ret(W2) J: the exit window
  mix(p2, q2, j[1], j[3]);
}

void WinEffectsApplyResult(WindowEffects_Class& w, RMat4& m) {
  WinEffectsApplyResultAt(w, w.cache, w.invWvl, m);
}

void WinEffectsApplyResultAt(const WindowEffects_Class& w, WindowEffects_Class::Cache& k,
                             double invWvl, RMat4& mm) {
  const double a = invWvl != 0.0 ? invWvl : 0.0002;
  double* m = mm.m;
  double d1, d2;
  DelOffsetAtInvWvl(w, a, d1, d2);
  Cached(d2, k.off2, k.sinOff2, k.cosOff2);
  Cached(d1, k.off1, k.sinOff1, k.cosOff1);
  for (int j = 0; j < 4; ++j) {
    const double r2 = m[8 + j], r3 = m[12 + j];
    m[8 + j] = k.cosOff2 * r2 + k.sinOff2 * r3;
    m[12 + j] = k.cosOff2 * r3 - k.sinOff2 * r2;
  }
  for (int i = 0; i < 4; ++i) {
    const double c2 = m[4 * i + 2], c3 = m[4 * i + 3];
    m[4 * i + 2] = k.cosOff1 * c2 - k.sinOff1 * c3;
    m[4 * i + 3] = k.cosOff1 * c3 + k.sinOff1 * c2;
  }
  WindowsAt(w, k, a);
  for (int j = 0; j < 4; ++j) {  // u = -W2 on rows 1 and 3
    const double r1 = m[4 + j], r3 = m[12 + j];
    m[4 + j] = k.cosRet2 * r1 + k.sinRet2 * r3;
    m[12 + j] = k.cosRet2 * r3 - k.sinRet2 * r1;
  }
  for (int i = 0; i < 4; ++i) {  // v = -W1 on columns 1 and 3
    const double c1 = m[4 * i + 1], c3 = m[4 * i + 3];
    m[4 * i + 1] = k.cosRet1 * c1 - k.sinRet1 * c3;
    m[4 * i + 3] = k.cosRet1 * c3 + k.sinRet1 * c1;
  }
}

void WinEffectsMuellerPsiDelta(WindowEffects_Class& w, double& psi, double& delta, const RMat4& m) {
  WinEffectsMuellerPsiDeltaAt(w, w.cache, psi, delta, m);
}

namespace {

// Psi and Delta of the light (s0, s1, s2) the analyzer sees for the
// polarizer setting P: tan Psi = |tan P| sqrt((s0 + s1)/(s0 - s1)), in the
// form cos 2Psi = (b - t a)/(b + t a), a = s0 + s1, b = s0 - s1, t = tan^2 P
// (no light gives 0, light that is all p 90); cos Delta = s2/sqrt(s0^2 - s1^2),
// negated for P < 0 (1 when s0^2 - s1^2 is not positive).
void AnalyzerPsiDelta(double pol, double s0, double s1, double s2, double& psi, double& delta) {
  const double tanP = AbsTanCached(pol);
  const double t = tanP * tanP;
  const double a = std::max(0.0, s0 + s1), b = std::max(0.0, s0 - s1);
  const double den = b + t * a;
  psi = den > 0.0 ? kRad * AcosClamped((b - t * a) / den) / 2.0 : 0.0;
  const double r = s0 * s0 - s1 * s1;
  double x = r > 0.0 ? s2 / std::sqrt(r) : 1.0;
  if (pol < 0.0) x = -x;
  delta = kRad * AcosClamped(x);
}

}  // namespace

void WinEffectsMuellerPsiDeltaAt(const WindowEffects_Class& w, WindowEffects_Class::Cache& k,
                                 double& psi, double& delta, const RMat4& mm) {
  const double* m = mm.m;
  double cA, sA;
  PolarizerAt(w, k, cA, sA);
  const double s0 = m[0] + m[1] * cA + m[2] * sA;
  double s1 = m[4] + m[5] * cA + m[6] * sA;
  double s2 = m[8] + m[9] * cA + m[10] * sA;
  if (w.zoneAveMode != 0) {
    const double m0 = m[0] + m[1] * cA - m[2] * sA;
    if (m0 == 0.0) {
      psi = 45.0;
      delta = 0.0;
      return;
    }
    const double t = s0 / m0;
    const double m1 = m[4] + m[5] * cA - m[6] * sA;
    const double m2 = m[8] + m[9] * cA - m[10] * sA;
    s1 = (s1 + t * m1) / 2.0;
    s2 = (s2 - t * m2) / 2.0;
  }
  AnalyzerPsiDelta(w.Pol, s0, s1, s2, psi, delta);
}

void WinEffectsIsoPsiDeltaAt(const WindowEffects_Class& w, WindowEffects_Class::Cache& k,
                             double invWvl, const double iso[4], double& psi, double& delta) {
  const double a = invWvl != 0.0 ? invWvl : 0.0002;
  double d1, d2;
  DelOffsetAtInvWvl(w, a, d1, d2);
  Cached(d2, k.off2, k.sinOff2, k.cosOff2);
  Cached(d1, k.off1, k.sinOff1, k.cosOff1);
  WindowsAt(w, k, a);
  double cA, sA;
  PolarizerAt(w, k, cA, sA);
  // M = [[m11, m12, 0, 0], [m12, m11, 0, 0], [0, 0, m33, m34], [0, 0, -m34, m33]]:
  // the offsets turn the lower block into [[p, q], [-q, p]], and of
  // Rw(-W2) Rd(d2) M Rd(d1) Rw(-W1) the analyzer reads rows 1 to 3 of
  // columns 1 to 3:
  //   [m11, cR1 m12, 0], [cR2 m12, cR1 cR2 m11 - sR1 sR2 p, -sR2 q], [0, -sR1 q, p].
  const double m11 = iso[0], m12 = iso[1], m33 = iso[2], m34 = iso[3];
  const double p0 = k.cosOff2 * m33 - k.sinOff2 * m34, q0 = k.cosOff2 * m34 + k.sinOff2 * m33;
  const double p = k.cosOff1 * p0 - k.sinOff1 * q0, q = k.cosOff1 * q0 + k.sinOff1 * p0;
  const double e01 = k.cosRet1 * m12, e10 = k.cosRet2 * m12;
  const double e11 = k.cosRet1 * k.cosRet2 * m11 - k.sinRet1 * k.sinRet2 * p;
  const double e12 = -k.sinRet2 * q, e21 = -k.sinRet1 * q;
  const double s0 = m11 + e01 * cA;
  double s1 = e10 + e11 * cA + e12 * sA;
  double s2 = e21 * cA + p * sA;
  if (w.zoneAveMode != 0) {
    // The second zone (-P) sees the same intensity: the averages keep the
    // terms even in P.
    if (s0 == 0.0) {
      psi = 45.0;
      delta = 0.0;
      return;
    }
    s1 = e10 + e11 * cA;
    s2 = p * sA;
  }
  AnalyzerPsiDelta(w.Pol, s0, s1, s2, psi, delta);
}

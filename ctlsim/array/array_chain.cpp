#include "ctlsim/array/array_chain.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "ctlsim/sim_random.h"
#include "ctlsim/sim_sample.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

constexpr double kArrayPi = 3.14159265358979323846;
constexpr double kArrayRad = kArrayPi / 180.0;

using ArrayMat4 = double[4][4];

void ArrayMul(const ArrayMat4& a, const ArrayMat4& b, ArrayMat4& out) {
  ArrayMat4 r = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = r[i][j];
}

// The Stokes rotation by t (radians).
void ArrayRot(double t, ArrayMat4& m) {
  const double c = std::cos(2 * t), s = std::sin(2 * t);
  const ArrayMat4 r = {{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = r[i][j];
}

// The Stokes vector leaving the sample for the polarizer at its physical
// azimuth (radians): s_pol = (1, cos 2P, sin 2P, 0) through the sample
// p M(psi, Delta) + (1 - p) diag(1, 1, 0, 0).
void ArrayAfterSample(const ArrayTruth& t, double psi, double delta, const double in[4],
                      double out[4]) {
  const double n = std::cos(2 * psi * kArrayRad);
  const double c = std::sin(2 * psi * kArrayRad) * std::cos(delta * kArrayRad);
  const double s = std::sin(2 * psi * kArrayRad) * std::sin(delta * kArrayRad);
  out[0] = in[0] - t.p * n * in[1];
  out[1] = -t.p * n * in[0] + in[1];
  out[2] = t.p * (c * in[2] + s * in[3]);
  out[3] = t.p * (-s * in[2] + c * in[3]);
}

// A window of retardance r (degrees) with its fast axis in the plane of
// incidence on a Stokes vector: the turn of its third and fourth components
// that a sample's Delta makes, so that windows alone add to Delta.
void ArrayWindow(double r, double v[4]) {
  const double c = std::cos(r * kArrayRad), s = std::sin(r * kArrayRad);
  const double v2 = c * v[2] + s * v[3], v3 = -s * v[2] + c * v[3];
  v[2] = v2, v[3] = v3;
}

// A window of retardance r (degrees) with its fast axis at +45 degrees to
// the plane of incidence: the turn of the second and fourth Stokes
// components of a linear retarder at that azimuth.
void ArrayWindowOut(double r, double v[4]) {
  const double c = std::cos(r * kArrayRad), s = std::sin(r * kArrayRad);
  const double v1 = c * v[1] - s * v[3], v3 = s * v[1] + c * v[3];
  v[1] = v1, v[3] = v3;
}

// Whether a Mueller matrix (row by row) mixes the p and s light: an
// element of its off-diagonal 2 x 2 blocks beyond rounding.
bool ArrayMixesPandS(const double m[16]) {
  const double scale = std::fabs(m[0]) > 0 ? std::fabs(m[0]) : 1.0;
  for (int k : {2, 3, 6, 7, 8, 9, 12, 13})
    if (std::fabs(m[k]) > 1e-9 * scale) return true;
  return false;
}

}  // namespace

void ArrayAnisoMueller(const double ane[2], const double aps[2], const double asp[2],
                       double m[16]) {
  const auto ratio = [](const double pd[2]) {
    return std::polar(std::tan(pd[0] * kArrayRad), pd[1] * kArrayRad);
  };
  using C = std::complex<double>;
  const C a = ratio(ane), b = a * ratio(aps), g = ratio(asp), d = 1.0;
  const double na = std::norm(a), nb = std::norm(b), ng = std::norm(g), nd = std::norm(d);
  const C ab = a * std::conj(b), gd = g * std::conj(d), ag = a * std::conj(g),
          bd = b * std::conj(d), ad = a * std::conj(d), bg = b * std::conj(g);
  const double full[16] = {
      (na + nb + ng + nd) / 2, (na - nb + ng - nd) / 2, ab.real() + gd.real(),
      -ab.imag() - gd.imag(),  (na + nb - ng - nd) / 2, (na - nb - ng + nd) / 2,
      ab.real() - gd.real(),   -ab.imag() + gd.imag(),  ag.real() + bd.real(),
      ag.real() - bd.real(),   ad.real() + bg.real(),   -ad.imag() + bg.imag(),
      ag.imag() + bd.imag(),   ag.imag() - bd.imag(),   ad.imag() + bg.imag(),
      ad.real() - bg.real()};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      m[4 * r + c] = full[4 * r + c] / full[0] * ((r == 2) != (c == 2) ? -1.0 : 1.0);
}

namespace {

// The light through the analyzer at azimuth a (radians) with no
// compensator.
double ArrayAnalyzerLight(const double sample[4], double a) {
  return 0.5 * (sample[0] + sample[1] * std::cos(2 * a) + sample[2] * std::sin(2 * a));
}

// The detected light at compensator azimuth tc (radians).
double ArrayLight(const double sample[4], double retard, double ana, double tc) {
  ArrayMat4 r1, r2, ret;
  ArrayRot(tc, r1);
  ArrayRot(-tc, r2);
  const double cd = std::cos(retard), sd = std::sin(retard);
  const ArrayMat4 rr = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, cd, sd}, {0, 0, -sd, cd}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) ret[i][j] = rr[i][j];
  ArrayMat4 m;
  ArrayMul(ret, r1, m);
  ArrayMul(r2, m, m);
  const double a[4] = {0.5, 0.5 * std::cos(2 * ana), 0.5 * std::sin(2 * ana), 0};
  double v = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) v += a[i] * m[i][j] * sample[j];
  return v;
}

bool ArrayNumbers(const std::string& path, const char* key, double* out, int n, int need,
                  std::string* error) {
  const std::string text = platform::ProfileGet("CtlSimArray", key, "", path);
  if (text.empty()) return true;  // keeps its default
  const char* p = text.c_str();
  int got = 0;
  while (got < n) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) break;
    out[got++] = v;
    p = end;
  }
  if (got < need) {
    *error = std::string("[CtlSimArray] ") + key + " needs " + std::to_string(need) + " numbers";
    return false;
  }
  return true;
}

}  // namespace

bool LoadArrayTruth(const std::string& path, ArrayTruth* t, std::string* error) {
  ArrayTruth r;
  double gain = 0, scans = 48;
  double sample[3] = {45, 0, 1};
  const bool ok = ArrayNumbers(path, "PolarizerAzimuth", &r.polAz, 1, 1, error) &&
                  ArrayNumbers(path, "CompensatorAzimuth", &r.compAz, 1, 1, error) &&
                  ArrayNumbers(path, "AnalyzerAzimuth", &r.anaAz, 1, 1, error) &&
                  ArrayNumbers(path, "Retardance", r.ret, 3, 1, error) &&
                  ArrayNumbers(path, "PixelCal", r.pixelCal, 5, 2, error) &&
                  ArrayNumbers(path, "Dark", r.dark, 10, 1, error) &&
                  ArrayNumbers(path, "Gain", &gain, 1, 1, error) &&
                  ArrayNumbers(path, "Response", r.response, 2, 1, error) &&
                  ArrayNumbers(path, "Light", &r.light, 1, 1, error) &&
                  ArrayNumbers(path, "Nonlinearity", &r.nonlinearity, 1, 1, error) &&
                  ArrayNumbers(path, "Noise", &r.noise, 1, 1, error) &&
                  ArrayNumbers(path, "ShotNoise", &r.shot, 1, 1, error) &&
                  ArrayNumbers(path, "PropNoise", &r.prop, 1, 1, error) &&
                  ArrayNumbers(path, "Scans", &scans, 1, 1, error) &&
                  ArrayNumbers(path, "Sample", sample, 3, 2, error) &&
                  ArrayNumbers(path, "RawLevels", r.rawLevel, 4, 4, error) &&
                  ArrayNumbers(path, "RawNonlinearity", r.rawNl, 2, 2, error) &&
                  ArrayNumbers(path, "FixedWvl", r.fixedWvl, 2, 2, error) &&
                  ArrayNumbers(path, "Windows", r.windows, 4, 4, error) &&
                  ArrayNumbers(path, "WindowsOut", r.windowsOut, 3, 3, error) &&
                  ArrayNumbers(path, "CardAttn", r.cardAttn, 3, 1, error) &&
                  ArrayNumbers(path, "CardPhase", r.cardPhase, 3, 1, error) &&
                  ArrayNumbers(path, "Pds", r.pds, 4, 1, error);
  if (!ok) return false;
  double photometric = 0;
  if (!ArrayNumbers(path, "Reflectance", &photometric, 1, 1, error)) return false;
  r.photometric = photometric != 0 ? 1 : 0;
  const std::string rotating = platform::ProfileGet("CtlSimArray", "Rotating", "", path);
  if (rotating == "analyzer") {
    r.rotatingAnalyzer = 1;
  } else if (!rotating.empty() && rotating != "compensator") {
    *error = "[CtlSimArray] Rotating is compensator or analyzer";
    return false;
  }
  r.gain = static_cast<int>(gain);
  r.scans = static_cast<int>(scans);
  r.psi = sample[0], r.delta = sample[1], r.p = sample[2];
  if (r.gain < 0 || r.gain > 9 || r.scans < 9 || r.scans > 4096 || r.noise < 0 || r.shot < 0 ||
      r.prop < 0 || r.light <= 0 || !(r.fixedWvl[0] > 0) || !(r.fixedWvl[1] > 0) ||
      !(r.cardAttn[0] > 0) || std::fabs(r.pds[0]) >= 1) {
    *error = "[CtlSimArray] Gain, Scans, Noise, Light, FixedWvl, CardAttn or Pds out of range";
    return false;
  }
  *t = r;
  return true;
}

double ArrayRawNonlinear(double p, const double nl[2]) {
  // Newton on f(d) = d (1 + a d + b d^2) / (1 + nl2 + nl3) - p, d in
  // percent (a = nl2/100, b = nl3/1e4); the correction is near 1, so a few
  // steps from d = p reach the double's resolution.
  const double a = nl[0] / 100, b = nl[1] / 1e4, norm = 1 + nl[0] + nl[1];
  if (norm == 0) return p;
  double d = p;
  for (int i = 0; i < 30; ++i) {
    const double f = d * (1 + a * d + b * d * d) / norm - p;
    const double df = (1 + 2 * a * d + 3 * b * d * d) / norm;
    if (df == 0) break;
    const double step = f / df;
    d -= step;
    if (std::fabs(step) < 1e-13 * (1 + std::fabs(d))) break;
  }
  return d;
}

double ArrayScanSigma(const ArrayTruth& t, double signal) {
  return std::sqrt(t.noise * t.noise + t.shot * t.shot * signal +
                   t.prop * t.prop * signal * signal);
}

double ArrayPixelWvl(const ArrayTruth& t, int i) {
  const double n = i + 1.0;
  const double* c = t.pixelCal;
  return 10 * (c[0] + c[1] * n + c[2] * n * n + c[3] * n * n * n + c[4] * n * n * n * n);
}

ArrayCardTerms ArrayCardAt(const ArrayTruth& t, int j) {
  const double u = j / 50.0;
  ArrayCardTerms c;
  c.attn = t.cardAttn[0] + t.cardAttn[1] * u + t.cardAttn[2] * u * u;
  c.phase = t.cardPhase[0] + t.cardPhase[1] * u + t.cardPhase[2] * u * u;
  c.m = t.pds[0] + t.pds[1] * u;
  c.t = t.pds[2] + t.pds[3] * u;
  return c;
}

double ArrayRetardance(const ArrayTruth& t, double wvl) {
  const double u = 5000 / wvl - 1;
  return t.ret[0] + t.ret[1] * u + t.ret[2] * u * u;
}

double ArrayWindowRetardance(const ArrayTruth& t, int k, double wvl) {
  const double b = 10000 / wvl;
  return t.windows[2 * k] + t.windows[2 * k + 1] * b * b;
}

double ArrayWindowOutRetardance(const ArrayTruth& t, int k, double wvl) {
  const double c = 10000 / wvl;
  return t.windowsOut[k] * (5000 / wvl) * (1 + t.windowsOut[2] * c * c);
}

bool ArraySampleCache::Update(const ArrayTruth& t, const std::shared_ptr<const SimSample>& sample,
                              double angle, int pixels, std::string* error, bool transmitted) {
  if (sample == sample_ && angle == angle_ && transmitted == transmitted_ &&
      static_cast<int>(psi_.size()) == pixels)
    return true;
  std::vector<double> psi(static_cast<std::size_t>(pixels)), delta(psi.size()), refl;
  if (transmitted) {
    if (t.photometric != 0) refl.resize(psi.size());
    for (int i = 0; i < pixels; ++i) {
      double ph[6];
      const auto k = static_cast<std::size_t>(i);
      if (!sample->Photometry(ArrayPixelWvl(t, i), angle, ph, error, true)) return false;
      psi[k] = ph[4], delta[k] = ph[5];
      if (!refl.empty()) refl[k] = 0.5 * (ph[2] + ph[3]);
    }
    sample_ = sample;
    angle_ = angle;
    transmitted_ = true;
    psi_ = std::move(psi);
    delta_ = std::move(delta);
    refl_ = std::move(refl);
    mueller_.clear();
    ++computed_;
    return true;
  }
  // The light leaves the sample with Delta's sign: the compensator sees it.
  for (int i = 0; i < pixels; ++i)
    if (!sample->PsiDelta(ArrayPixelWvl(t, i), angle, &psi[static_cast<std::size_t>(i)],
                          &delta[static_cast<std::size_t>(i)], error, true))
      return false;
  if (t.photometric != 0) {
    refl.resize(psi.size());
    for (int i = 0; i < pixels; ++i) {
      double ph[6];
      if (!sample->Photometry(ArrayPixelWvl(t, i), angle, ph, error)) return false;
      refl[static_cast<std::size_t>(i)] = 0.5 * (ph[0] + ph[1]);
    }
  }
  // The off-diagonal blocks of the first pixel's matrix tell an
  // anisotropic sample from an isotropic one (whose light keeps the bits of
  // its Psi and Delta). An anisotropic one is taken by its three ratios, as
  // the program's "genpoint" gives them.
  std::vector<double> mueller;
  RMat4 m{};
  if (pixels > 0 && sample->Mueller(ArrayPixelWvl(t, 0), angle, &m) && ArrayMixesPandS(m.m)) {
    mueller.resize(16 * static_cast<std::size_t>(pixels));
    for (int i = 0; i < pixels; ++i) {
      double ratios[3][2];
      const char* types[3] = {"AnE", "Aps", "Asp"};
      for (int k = 0; k < 3; ++k)
        if (!sample->Point(ArrayPixelWvl(t, i), angle, types[k], ratios[k], error)) return false;
      ArrayAnisoMueller(ratios[0], ratios[1], ratios[2],
                        &mueller[16 * static_cast<std::size_t>(i)]);
    }
  }
  sample_ = sample;
  angle_ = angle;
  transmitted_ = false;
  psi_ = std::move(psi);
  delta_ = std::move(delta);
  refl_ = std::move(refl);
  mueller_ = std::move(mueller);
  ++computed_;
  return true;
}

std::vector<double> ArrayScanCounts(const ArrayTruth& t, int i, double polDeg, std::mt19937_64& rng,
                                    const ArraySampleCache* cache) {
  const double wvl = ArrayPixelWvl(t, i);
  double sample[4];
  const bool fromCache = cache != nullptr && cache->Has(i);
  const double pol = (polDeg - t.polAz) * kArrayRad;
  double in[4] = {1, std::cos(2 * pol), std::sin(2 * pol), 0};
  const bool cell =
      t.windows[0] != 0 || t.windows[1] != 0 || t.windows[2] != 0 || t.windows[3] != 0;
  if (cell) ArrayWindow(ArrayWindowRetardance(t, 0, wvl), in);
  const bool strained = t.windowsOut[0] != 0 || t.windowsOut[1] != 0;
  if (strained) ArrayWindowOut(ArrayWindowOutRetardance(t, 0, wvl), in);
  if (fromCache && cache->Anisotropic()) {
    const double* m = cache->Mueller(i);
    // p M + (1 - p) diag(1, 1, 0, 0), as for an isotropic sample.
    for (int r = 0; r < 4; ++r)
      sample[r] = t.p * (m[4 * r] * in[0] + m[4 * r + 1] * in[1] + m[4 * r + 2] * in[2] +
                         m[4 * r + 3] * in[3]) +
                  (r < 2 ? (1 - t.p) * in[r] : 0.0);
  } else {
    ArrayAfterSample(t, fromCache ? cache->Psi(i) : t.psi, fromCache ? cache->Delta(i) : t.delta,
                     in, sample);
  }
  if (cell) ArrayWindow(ArrayWindowRetardance(t, 1, wvl), sample);
  if (strained) ArrayWindowOut(ArrayWindowOutRetardance(t, 1, wvl), sample);
  const double retard = ArrayRetardance(t, wvl) * kArrayRad;
  const double ana = t.anaAz * kArrayRad;
  // Behind the rotating analyzer the detector's sensitivity follows the
  // light's azimuth, and the card's electronics turn and scale the second
  // harmonic of channel i; neither touches the compensator chain.
  const ArrayCardTerms card = t.rotatingAnalyzer != 0 ? ArrayCardAt(t, i) : ArrayCardTerms{};
  // The light holds harmonics 0, 2 and 4 of the rotation angle: 16 samples
  // give them exactly.
  double h[5] = {0, 0, 0, 0, 0};  // DC, cos 2, sin 2, cos 4, sin 4
  for (int k = 0; k < 16; ++k) {
    const double tc = kArrayPi * k / 16;
    double v = 0;
    if (t.rotatingAnalyzer != 0) {
      v = ArrayAnalyzerLight(sample, tc + ana);
      if (card.m != 0) v *= 1 + card.m * std::cos(2 * (tc + ana - card.t * kArrayRad));
    } else {
      v = ArrayLight(sample, retard, ana, tc);
    }
    h[0] += v / 16;
    h[1] += v * std::cos(2 * tc) / 8, h[2] += v * std::sin(2 * tc) / 8;
    h[3] += v * std::cos(4 * tc) / 8, h[4] += v * std::sin(4 * tc) / 8;
  }
  if (card.attn != 1 || card.phase != 0) {
    const std::complex<double> h2 =
        std::complex<double>(h[1], h[2]) * std::polar(1 / card.attn, card.phase * kArrayRad);
    h[1] = h2.real(), h[2] = h2.imag();
  }
  const double scale = t.light * (t.response[0] + t.response[1] * (wvl / 5000 - 1)) *
                       (fromCache ? cache->Refl(i) : 1.0);
  const int n = t.scans;
  const double width = 2 * kArrayPi / n;
  SimGauss gauss(0.0, 1.0);
  const double sigma = ArrayScanSigma(t, scale * h[0]);
  std::vector<double> counts(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    // The mean over the scan [a, b] of the rotation angle (the analyzer
    // chain has no compensator to offset it).
    const double a = width * k + (t.rotatingAnalyzer != 0 ? 0.0 : t.compAz * kArrayRad),
                 b = a + width;
    auto mean = [&](int m, double cs, double sn) {
      return (cs * (std::sin(m * b) - std::sin(m * a)) - sn * (std::cos(m * b) - std::cos(m * a))) /
             (m * width);
    };
    const double light = h[0] + mean(2, h[1], h[2]) + mean(4, h[3], h[4]);
    const double x = t.dark[t.gain] + scale * light;
    counts[static_cast<std::size_t>(k)] =
        x + t.nonlinearity * x * x + (sigma > 0 ? sigma * gauss(rng) : 0.0);
  }
  return counts;
}

ArrayCoefficients ArrayReduceScans(const ArrayTruth& t, const std::vector<double>& counts) {
  const int n = static_cast<int>(counts.size());
  const double width = 2 * kArrayPi / n;
  const double q = t.nonlinearity;
  double s[5] = {0, 0, 0, 0, 0};
  double slope = 0;  // mean d(counts)/dx: the noise in x is sigma / slope
  for (int k = 0; k < n; ++k) {
    const double c = counts[static_cast<std::size_t>(k)];
    const double x = q != 0 ? (-1 + std::sqrt(1 + 4 * q * c)) / (2 * q) : c;
    const double v = x - t.dark[t.gain];
    const double mid = width * (k + 0.5);
    s[0] += v / n;
    s[1] += 2 * v * std::cos(2 * mid) / n, s[2] += 2 * v * std::sin(2 * mid) / n;
    s[3] += 2 * v * std::cos(4 * mid) / n, s[4] += 2 * v * std::sin(4 * mid) / n;
    slope += (1 + 2 * q * x) / n;
  }
  // A scan's mean keeps sinc(m width / 2) of harmonic m.
  const double k2 = std::sin(width) / width, k4 = std::sin(2 * width) / (2 * width);
  ArrayCoefficients r;
  r.dc = s[0];
  r.a2 = s[1] / k2 / r.dc, r.b2 = s[2] / k2 / r.dc;
  r.a4 = s[3] / k4 / r.dc, r.b4 = s[4] / k4 / r.dc;
  const double sx = ArrayScanSigma(t, r.dc) / slope;
  const double sdc = sx / std::sqrt(static_cast<double>(n));
  const double sh = sx * std::sqrt(2.0 / n);
  const double coef[4] = {r.a2, r.b2, r.a4, r.b4};
  const double kk[4] = {k2, k2, k4, k4};
  double sum = 0;
  for (int m = 0; m < 4; ++m) {
    const double e = std::sqrt(std::pow(sh / kk[m], 2) + std::pow(coef[m] * sdc, 2)) / r.dc;
    sum += e * e;
  }
  r.err = std::sqrt(sum / 4);
  return r;
}

ArrayCoefficients ArrayRawScans(const ArrayTruth& t, const std::vector<double>& counts) {
  const int n = static_cast<int>(counts.size());
  const double width = 2 * kArrayPi / n;
  const double q = t.nonlinearity;
  double s[5] = {0, 0, 0, 0, 0};
  double slope = 0;
  for (int k = 0; k < n; ++k) {
    const double c = counts[static_cast<std::size_t>(k)];
    const double x = q != 0 ? (-1 + std::sqrt(1 + 4 * q * c)) / (2 * q) : c;
    const double mid = width * (k + 0.5);
    s[0] += x / n;
    s[1] += 2 * x * std::cos(2 * mid) / n, s[2] += 2 * x * std::sin(2 * mid) / n;
    s[3] += 2 * x * std::cos(4 * mid) / n, s[4] += 2 * x * std::sin(4 * mid) / n;
    slope += (1 + 2 * q * x) / n;
  }
  const double k2 = std::sin(width) / width, k4 = std::sin(2 * width) / (2 * width);
  ArrayCoefficients r;
  r.dc = s[0];
  r.a2 = s[1] / k2, r.b2 = s[2] / k2, r.a4 = s[3] / k4, r.b4 = s[4] / k4;
  // No light and no noise: no modulation at all, not the rounding of the
  // sums of a constant.
  if (t.light == 0 && t.noise == 0) r.a2 = r.b2 = r.a4 = r.b4 = 0;
  const double net = r.dc - t.dark[t.gain];
  const double sx = ArrayScanSigma(t, std::max(0.0, net)) / slope;
  const double sdc = sx / std::sqrt(static_cast<double>(n));
  const double sh = sx * std::sqrt(2.0 / n);
  const double coef[4] = {r.a2, r.b2, r.a4, r.b4};
  const double kk[4] = {k2, k2, k4, k4};
  double sum = 0;
  for (int m = 0; m < 4; ++m) {
    const double rel = net != 0 ? coef[m] / net * sdc : 0.0;
    sum += std::pow(sh / kk[m], 2) + rel * rel;
  }
  r.err = std::sqrt(sum / 4);
  return r;
}

}  // namespace ctlsim

/*
 * Computes how much a rotating chopper transmits, either directly from a trapezoid per blade or
 * from a Fourier series. Set-up derives the trapezoid's edges, then the blade coefficients, then
 * the series of a whole revolution, which it gets by sampling the model's own ChopperModel_Value.
 * Keys of the inputs are stored with the results, so an unchanged model skips the costly sums.
 * Set-up must run after a field changes and before values are read, since evaluation uses only the
 * derived fields.
 */
#include "hardware/acquisition/chopper_model.h"

#include <algorithm>
#include <cmath>

#include "core/math_constants.h"
#include "core/scalar_functions.h"

namespace {

// Brings x into one period from 0 to 1, so 2.75 becomes -0.25 and then 0.75. The blade is at
// level_min around 0 and at level_max around 0.5.
double Trapezoid(const BladeShape& b, double x) {
  double p = x - RoundNearest(x);
  if (p < 0) p += 1;
  if (p <= b.rise_start || p >= b.fall_end) return b.level_min;
  if (p < b.rise_end) return b.level_min + (p - b.rise_start) * b.slope;
  if (p > b.fall_start) return b.level_min + (b.fall_end - p) * b.slope;
  return b.level_max;
}

// Callers pass -1 for blades and nfc_max when the key is to cover the blade coefficients alone.
ChopSeriesKey KeyOf(const BladeShape& b, int blades, int nfc_max) {
  return ChopSeriesKey{b.blade_mode, b.ncoef,     b.nfc_blade, blades, nfc_max,
                       b.level_min,  b.level_max, b.beta,      b.alpha};
}

}  // namespace

int BladeShape_Init(BladeShape& b) {
  b = BladeShape{};
  return BladeShape_Setup(b);
}

// The rise takes alpha / 2 of the period and the fall mirrors it about 0.5. With beta 0.25 and
// alpha 0.5 it rises from 0.125 to 0.375 and falls from 0.625 to 0.875, with slope 4 for levels 0
// and 1. The lower clamp on alpha keeps the slope's divisor above 0.
static void BladeEdges(BladeShape& b) {
  b.beta = std::clamp(b.beta, 1e-6, 0.499999);
  b.alpha = std::clamp(b.alpha, 1e-6, 1.0);
  b.rise_start = (1 - b.alpha) * b.beta;
  b.rise_end = b.beta + b.alpha * (0.5 - b.beta);
  b.fall_start = 1 - b.rise_end;
  b.fall_end = 1 - b.rise_start;
  b.slope = (b.level_max - b.level_min) / (b.rise_end - b.rise_start);
}

// Sums 5000 samples of one period, 0.0002 apart; 0.0004 is 2 / 5000. Here re is the cosine and im
// the sine coefficient, the form BladeShape_Value adds up.
static void BladeCoefficients(BladeShape& b) {
  b.coef.assign(static_cast<std::size_t>(std::max(b.ncoef, 0)), Complex{0, 0});
  constexpr int kSamples = 5000;
  std::vector<double> f(kSamples);
  for (int i = 0; i < kSamples; ++i) f[static_cast<std::size_t>(i)] = Trapezoid(b, 0.0002 * i);
  for (std::size_t g = 0; g < b.coef.size(); ++g) {
    double re = 0, im = 0;
    for (int i = 0; i < kSamples; ++i) {
      const double w = 2 * MathConstants.Pi * static_cast<double>(g) * 0.0002 * i;
      re += f[static_cast<std::size_t>(i)] * std::cos(w);
      im += f[static_cast<std::size_t>(i)] * std::sin(w);
    }
    b.coef[g] = Complex{0.0004 * re, 0.0004 * im};
  }
  // The mean needs 1 / 5000 instead: the default blade's samples add up to about 2500, which gives
  // 1 and, halved, 0.5.
  if (!b.coef.empty()) b.coef[0].re /= 2, b.coef[0].im /= 2;
}

int BladeShape_Setup(BladeShape& b) {
  BladeEdges(b);
  BladeCoefficients(b);
  return 0;
}

double BladeShape_Value(const BladeShape& b, double x) {
  if (b.blade_mode != 1) return Trapezoid(b, x);
  double p = x - RoundNearest(x);
  if (p < 0) p += 1;
  // The count includes the mean, so nfc_blade = 2 gives the mean and the fundamental.
  const int n = std::min(b.nfc_blade, static_cast<int>(b.coef.size()));
  double v = 0;
  for (int g = 0; g < n; ++g) {
    const Complex& c = b.coef[static_cast<std::size_t>(g)];
    v += c.re * std::cos(2 * MathConstants.Pi * g * p) +
         c.im * std::sin(2 * MathConstants.Pi * g * p);
  }
  return v;
}

int ChopperModel_Init(ChopperModel& m) {
  // The default model's coefficients and series are the same every time
  // (millions of sines and cosines): computed once, then copied. Every
  // initialisation of the simulator starts from here.
  static const ChopperModel kDefault = [] {
    ChopperModel d;
    BladeShape_Init(d);
    // Marks the coefficients just computed as current, so that the set-up on the next line does
    // not compute them again.
    d.blade_key = KeyOf(d, -1, -1);
    ChopperModel_Setup(d);
    return d;
  }();
  m = kDefault;
  return 0;
}

int ChopperModel_Setup(ChopperModel& m) {
  // The edges come before the key because they clamp beta and alpha; the key must hold the clamped
  // values.
  BladeEdges(m);
  const ChopSeriesKey blade = KeyOf(m, -1, -1);
  if (!(blade == m.blade_key) || m.coef.size() != static_cast<std::size_t>(std::max(m.ncoef, 0))) {
    BladeCoefficients(m);
    m.blade_key = blade;
  }
  m.ticks_per_rev = m.chop_drv * m.chop_steps * m.chop_div;
  m.revs_per_tick = m.ticks_per_rev != 0 ? 1.0 / m.ticks_per_rev : 0.0;
  for (JitterTerm& t : m.sync_jitter) {
    // A whole number of cycles per revolution makes this jitter repeat exactly each turn. The
    // rounded value replaces the caller's.
    t.freq = RoundNearest(t.freq);
    t.omega = t.freq * 2 * MathConstants.Pi;
  }
  for (JitterTerm& t : m.async_jitter) t.omega = t.freq * 2 * MathConstants.Pi;

  const ChopSeriesKey key = KeyOf(m, m.blades, m.nfc_max);
  const auto terms = static_cast<std::size_t>(std::max(m.nfc_max, 0)) + 1;
  // Jitter is not part of the key, because the series is computed without it.
  if (key == m.series_key && m.chop_fc.size() == terms) return 0;
  // The series is that of the plain time-domain waveform: no jitter, no
  // series evaluation; the settings come back afterwards.
  const int chop_model = m.chop_model;
  std::vector<JitterTerm> sync, async;
  sync.swap(m.sync_jitter);
  async.swap(m.async_jitter);
  // Model 0 makes ChopperModel_Value use the blade shape rather than the series being built here.
  m.chop_model = 0;
  m.chop_fc.resize(terms);
  // Takes 2000 samples per blade, 60000 for 30 blades; without blades n is 0 and the terms become
  // zero.
  const int n = std::max(m.blades, 0) * 2000;
  std::vector<double> w(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    w[static_cast<std::size_t>(k)] = ChopperModel_Value(m, static_cast<double>(k) / n);
  for (std::size_t k = 0; k < terms; ++k) {
    JitterTerm& t = m.chop_fc[k];
    // Identical blades repeat the waveform once per blade, so only multiples of the blade count
    // are needed: with 30 blades, term 2 has frequency 60.
    t.freq = static_cast<double>(k) * m.blades;
    t.omega = 2 * MathConstants.Pi * t.freq;
    double re = 0, im = 0;
    for (int l = 0; l < n; ++l) {
      const double a = 2 * MathConstants.Pi * t.freq * l / n;
      re += w[static_cast<std::size_t>(l)] * std::cos(a);
      im += w[static_cast<std::size_t>(l)] * std::sin(a);
    }
    t.c = n > 0 ? 2.0 / n * re : 0;
    t.s = n > 0 ? 2.0 / n * im : 0;
    if (k == 0) t.c /= 2, t.s /= 2;
  }
  m.chop_model = chop_model;
  m.sync_jitter.swap(sync);
  m.async_jitter.swap(async);
  m.series_key = key;
  return 0;
}

double ChopperModel_Value(const ChopperModel& m, double u) {
  double h = 0;
  for (const JitterTerm& t : m.async_jitter)
    h += t.c * std::cos(t.omega * u) + t.s * std::sin(t.omega * u);
  for (const JitterTerm& t : m.sync_jitter)
    h += t.c * std::cos(t.omega * u) + t.s * std::sin(t.omega * u);
  // Jitter shifts the angle, in revolutions, before the waveform is looked up; it does not add to
  // the transmission.
  const double v = u + h;
  if (m.chop_model == 0) return BladeShape_Value(m, v * m.blades);
  int n = m.nfc;
  // With nfc_max = 30, nfc = 7 sums terms 0 to 7, 40 is cut to 30, and 0 still gives the mean and
  // the fundamental.
  if (m.nfc_max != 0) n = m.nfc == 0 ? 1 : std::min(m.nfc, m.nfc_max);
  // Never beyond the series computed.
  n = std::min(n, static_cast<int>(m.chop_fc.size()) - 1);
  double r = 0;
  for (int k = 0; k <= n; ++k) {
    const JitterTerm& t = m.chop_fc[static_cast<std::size_t>(k)];
    r += t.c * std::cos(t.omega * v) + t.s * std::sin(t.omega * v);
  }
  return r;
}

double FcVec_TwiceMag1(const std::vector<Complex>& coef) {
  if (coef.size() < 2) return 1;
  return 2 * std::hypot(coef[1].re, coef[1].im);
}

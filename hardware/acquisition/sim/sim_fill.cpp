// The synthesis of one simulated card's buffer over revolutions: the
// detector signal over a window of several buffers (the first ones let the
// filters settle), chopped, modulated by the generator, scaled to volts with
// noise, filtered, and the newest buffer converted; later revolutions
// synthesise one buffer each and shift the window.
#include <algorithm>
#include <cmath>

#include "core/math_constants.h"
#include "core/random_numbers.h"
#include "hardware/acquisition/sim/sim_buffer.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/simulation_config.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"

int SimBuffer_ChopWaveform(const SimBuffer& sb, std::vector<double>& buf, int index, double t0,
                           int count) {
  const double b = sb.chopper.revs_per_tick;
  const double c = b * sb.ticks_per_sample / std::max(sb.oversampAD, 1);
  for (int i = 0; i < count; ++i)
    buf[static_cast<std::size_t>(index + i)] =
        ChopperModel_Value(sb.chopper, b * t0 + c / 2 + i * c);
  return 0;
}

namespace {

// While the generator makes the simulated point of the terms: the
// simulation mode cleared (so that the generator computes its model
// values without re-entering the buffer simulation) and kept in the
// generator's saved-mode field; on every way out the mode, the field and
// the generator's point count are put back, so that only the point added
// here is removed and a stored sub-measurement never is (a full store adds
// none).
class TermsPointGuard {
 public:
  explicit TermsPointGuard(PSG_Class& g)
      : g_(g), mode_(SimulateFullBuffer.load()), saved_(g.simBuffers), count_(g.PointCount) {
    g_.simBuffers = mode_;
    SimulateFullBuffer = 0;
  }
  ~TermsPointGuard() {
    g_.PointCount = count_;
    g_.simBuffers = saved_;
    SimulateFullBuffer = mode_;
  }
  TermsPointGuard(const TermsPointGuard&) = delete;
  TermsPointGuard& operator=(const TermsPointGuard&) = delete;

 private:
  PSG_Class& g_;
  const int mode_;
  const int saved_;
  const int count_;
};

}  // namespace

int SimBuffer_PsgTermsUpdate(SimBuffer& sb) {
  // Terms held by the caller (the controller simulator sets them from its own
  // sample: it has no program polarizer, monochromator or angle to ask at).
  if (sb.psg_terms_held != 0) return 0;
  PSG_Class& g = *CurrentPsg();
  TermsPointGuard guard(g);
  double wvl = 5000;
  if (Mono_Class* m = CurMono) wvl = m->MonoWvlGet();
  AngleBase_Class* base = CurrentAngleBase();
  g.AddData(g.PolPos(), wvl, g.ARAxisPos(1), g.ARAxisPos(2),
            base != nullptr ? base->AngleGet() : 0.0, 0);
  g.simBuffers = 0;
  g.SimSignalComponents(sb.psg_terms);
  return 0;
}

int SimBuffer_PsgModulate(SimBuffer& sb, std::vector<double>& buf, int index, double t0,
                          int count) {
  SimBuffer_PsgTermsUpdate(sb);
  const double ticks = static_cast<double>(sb.divanl) * sb.anldiv * sb.anlsteps;
  const double r = ticks != 0 ? 1 / ticks : 0;
  const double step = static_cast<double>(sb.ticks_per_sample) / std::max(sb.oversampAD, 1);
  for (int i = 0; i < count; ++i) {
    const double u = (i * step + t0) * r;
    double m = 0;
    for (const PsgTerm& t : sb.psg_terms) {
      if (t.harmonic == 0) {  // cos 0 = 1, sin 0 = 0: the same sum without the trigonometry
        m += t.c + t.s * 0.0;
        continue;
      }
      const double a = 2 * MathConstants.Pi * t.harmonic * u;
      m += t.c * std::cos(a) + t.s * std::sin(a);
    }
    buf[static_cast<std::size_t>(index + i)] *= m;
  }
  return 0;
}

int SimBuffer_ScaleAndNoise(const SimBuffer& sb, std::vector<double>& buf, int index, int count,
                            double nA, const Preamp& pre, int coadd) {
  const double n = static_cast<double>(std::max(sb.oversampAD, 1)) * sb.nscan;
  const double Z = pre.Rf * pre.PM;
  const double dt = 1 / (sb.fbuf * n);
  const double k = coadd < 2 ? 1 : std::sqrt(1.0 / coadd);
  const bool modulation = sb.noise_modulation && pre.Nm > 0;
  const bool nonlin = pre.nonLinearOn && !pre.nonLinear.empty();
  const bool thermal = sb.noise_thermal && pre.Rn > 0;
  const double i_n =
      thermal ? std::sqrt(std::max(sb.oversampAD, 1) * sb.fAD_bin / pre.Rn * 1.65684e-20) : 0;
  const bool shot = sb.noise_shot && pre.Ns > 0;
  auto electrons = [&](double x) { return x * dt * nA * 6.25e9; };
  // Every draw of the step at once, in the order the samples take them:
  // four per normal value, the modulation's, the thermal and the shot
  // noise's (only where there are electrons).
  const int fixed = 4 * ((modulation ? 1 : 0) + (thermal ? 1 : 0));
  std::size_t draws =
      static_cast<std::size_t>(fixed) * static_cast<std::size_t>(std::max(count, 0));
  if (shot)
    for (int i = 0; i < count; ++i)
      if (electrons(buf[static_cast<std::size_t>(index + i)]) > 0) draws += 4;
  static thread_local std::vector<int> r;
  if (r.size() < draws) r.resize(draws);
  RandDraws(r.data(), static_cast<int>(draws));
  const int* next = r.data();
  auto gauss = [&](double mean, double sigma) {
    const double g = RandGaussFrom(next, mean, sigma);
    next += 4;
    return g;
  };
  for (int i = 0; i < count; ++i) {
    double& x = buf[static_cast<std::size_t>(index + i)];
    const double e = electrons(x);
    x = x * Z * nA * 1e-9;
    if (modulation) x *= gauss(1, pre.Nm * k * std::sqrt(n));
    if (nonlin && x > 0) {
      const double v = 0.625 * x;
      double S = 0, p = 1;
      for (double c : pre.nonLinear) S += c * p, p *= v;
      x *= 1 + 0.016 * S * (1 - v * v);
    }
    if (thermal) x += gauss(0, i_n * pre.Rf * k * pre.PM);
    if (shot && e > 0) x += gauss(0, std::sqrt(e) * pre.Ns * k) * Z / (dt * 6.25e18);
  }
  return 0;
}

int SimBuffer_FilterChain(SimBuffer& sb, int card, double gain, int index, int count, int& last) {
  SimCard& c = sb.cards[static_cast<std::size_t>(card)];
  const int buffers = static_cast<int>(c.signal.size());
  if (sb.filter_model != 2) {
    last = buffers - 1;
    return ChannelSet_RemoveMean(c.signal, 0, last, gain, index, count);
  }
  last = std::min(buffers - 1, static_cast<int>(c.filter.stages.size()));
  return FilterCascade_Run(c.filter.stages, c.signal, index, count);
}

int SimBuffer_FillCard(SimBuffer& sb, int card, unsigned revolutions, int coadd, double nA,
                       const Preamp& pre) {
  SimCard& c = sb.cards[static_cast<std::size_t>(card)];
  if (c.signal.empty()) return -1;
  const int s = std::max(sb.oversampAD, 1) * sb.nscan;
  // Buffers sized for another timing (no refresh since it changed) are
  // skipped like missing ones rather than overrun.
  const auto window =
      static_cast<std::size_t>(s) * static_cast<std::size_t>(std::max(c.totfill, 1));
  for (const std::vector<double>& b : c.signal)
    if (b.size() < window || c.totfill < 1) return -1;
  c.quantize = sb.noise_quantization && pre.Nq > 0 ? 1 : 0;
  c.dither = pre.Nq;
  const double T = static_cast<double>(sb.ticks_per_sample) * sb.nscan;
  const int R = s * (c.totfill - 1);
  double t0 = (sb.sim_time - (c.totfill - 1)) * T;
  auto step = [&](int index, int count, int revolution) {
    SimBuffer_ChopWaveform(sb, c.signal[0], index, t0, count);
    SimBuffer_PsgModulate(sb, c.signal[0], index, t0, count);
    SimBuffer_ScaleAndNoise(sb, c.signal[0], index, count, nA, pre, coadd);
    int last = 0;
    SimBuffer_FilterChain(sb, card, pre.filterGain, index, count, last);
    SimCard_Convert(c, c.output, revolution, c.signal[static_cast<std::size_t>(last)], R, coadd);
  };
  if (revolutions == 0) return 0;
  step(0, s * c.totfill, 1);
  for (unsigned r = 2; r <= revolutions; ++r) {
    ChannelSet_MoveWindow(c.signal, s, R);
    t0 += T;
    step(R, s, static_cast<int>(r));
  }
  return 0;
}

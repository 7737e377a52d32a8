#include "ctlsim/sim_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <fstream>
#include <sstream>
#include <vector>

#include "hardware/acquisition/sim/sim_buffer.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

constexpr int kGratings = 3;

// The timing keys of the instrument file as the program reads them: each
// section in turn, a later one overriding.
void TimingFromInstrument(DasTiming& t, const std::string& path) {
  DasTiming_Init(t);
  if (path.empty()) return;
  auto scan = [&path](const char* section, const char* key, const char* format, auto*... out) {
    const std::string text = platform::ProfileGet(section, key, "", path);
    if (!text.empty()) std::sscanf(text.c_str(), format, out...);
  };
  for (const char* s : {"Hardware", "DRUX", "RAE"}) {
    scan(s, "druxfrequency", "%d %d %d %d", &t.nscan, &t.ctr0, &t.ctr2a, &t.ctr2b);
    scan(s, "ctrs", "%d %d %d", &t.ctr0, &t.ctr2a, &t.ctr2b);
    scan(s, "amotor", "%d %d", &t.anlsteps, &t.anldiv);
    scan(s, "chmotor", "%d %d", &t.chopsteps, &t.chopdiv);
    scan(s, "chblades", "%d", &t.nblade);
  }
  double clock = 1.0;  // MHz
  for (const char* s : {"DRUX", "RAE"}) {
    scan(s, "clock", "%lf", &clock);
    scan(s, "clk", "%lf", &clock);
  }
  t.fclk = clock * 1e6;
  t.dmapts = t.nscan;
  DasTiming_Derive(t);
  for (const char* s : {"Hardware", "DRUX", "RAE"}) scan(s, "rev_cycle", "%d", &t.rev_cycle);
}

}  // namespace

double InstrumentBufferRate(const std::string& path) {
  DasTiming t;
  TimingFromInstrument(t, path);
  return t.fbuf;
}

namespace {

// One true equalisation error in the six numbers of the program's older
// form: PowerMag Mag1 Mag2 PowerAs As1 As2.
struct TrueDasEq {
  double powerMag = 1.5, mag1 = 0, mag2 = 0, powerAs = 1.5, as1 = 0, as2 = 0;
  bool Any() const { return mag1 != 0 || mag2 != 0 || as1 != 0 || as2 != 0; }
};

bool ReadTrueDasEq(const std::string& path, const char* key, TrueDasEq* e) {
  if (path.empty()) return false;
  const std::string text = platform::ProfileGet("CtlSim", key, "", path);
  return std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf", &e->powerMag, &e->mag1, &e->mag2,
                     &e->powerAs, &e->as1, &e->as2) >= 1;
}

// f^p for the decade terms: 0 for a base of 0, 1 for an exponent of 0.
double DecadePower(double f, double p) {
  if (f == 0) return 0;
  if (p == 0) return 1;
  return std::pow(f, p);
}

// The factor (magnitude, phase in degrees) that the chain's A/D channel and
// detector put on the analyser harmonic at DC level x, full scale fs and
// level floor fl: the magnitude is divided by 1 + f^PowerMag (Mag1 + Mag2
// t^2) and the phase raised by f^PowerAs (As1 + As2 t^2), so that the
// program's compensation with the same numbers takes it out again.
void TrueDasEqFactor(const TrueDasEq& ad, const TrueDasEq& det, double x, double fs, double fl,
                     double* mag, double* phase) {
  double m = 1, ph = 0;
  if (ad.Any()) {
    const double base = fs / (std::fabs(x) + fl);
    if (x < fs && base >= 1) {
      const double w = std::log10(base), u = x / fs;
      m *= 1 + DecadePower(w, ad.powerMag) * (ad.mag1 + ad.mag2 * u * u);
      ph -= DecadePower(w, ad.powerAs) * (ad.as1 + ad.as2 * u * u);
    }
  }
  if (det.Any()) {
    double L = 1, t = 0.0001;
    if (x > 0 && std::log10(1000 * x) >= 1) L = std::log10(1000 * x), t = x / 100;
    m *= 1 + DecadePower(L, det.powerMag) * (det.mag1 + det.mag2 * t * t);
    ph -= DecadePower(L, det.powerAs) * (det.as1 + det.as2 * t * t);
  }
  *mag = 1 / m;
  *phase = -ph;
}

// The DC level as the program's reduction takes it: the modulus of the
// blade harmonic's coefficient of the co-added sums per revolution, over
// the card's gain and the sample count.
double BladeLevel(const std::vector<double>& sums, int revs, double gain, int harmonic) {
  const std::size_t n = sums.size();
  if (n == 0 || revs <= 0 || gain == 0) return 0;
  double re = 0, im = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double a =
        2 * std::numbers::pi * harmonic * static_cast<double>(k) / static_cast<double>(n);
    re += sums[k] / revs * std::cos(a);
    im += sums[k] / revs * std::sin(a);
  }
  return std::hypot(re, im) / (gain * static_cast<double>(n));
}

// An element's true noise terms as the program's noise keys hold them
// (modulation, background and shot level).
struct TrueNoise {
  double n0 = 0, ndc = 0, nrtdc = 0;
};

// [CtlSim] DetNoise%d (N0 NDC NRTDC); false without the key or with a
// negative term.
bool ReadTrueNoise(const std::string& path, int element, TrueNoise* t) {
  char key[32];
  std::snprintf(key, sizeof key, "DetNoise%d", element);
  const std::string text = platform::ProfileGet("CtlSim", key, "", path);
  double n0 = 0, ndc = 0, nrtdc = 0;
  if (std::sscanf(text.c_str(), "%lf %lf %lf", &n0, &ndc, &nrtdc) != 3) return false;
  if (!(n0 >= 0 && ndc >= 0 && nrtdc >= 0)) return false;
  *t = TrueNoise{n0, ndc, nrtdc};
  return true;
}

// The chopper waveform over one buffer as the engine draws it: the modulus
// of its blade harmonic's coefficient (the sum over the samples times
// e^-i..., over their count), its mean and its mean square.
struct ChopShape {
  double blade = 0, mean = 0, meanSquare = 0;
};

ChopShape ChopShapeOf(const SimBuffer& sb) {
  const int n = std::max(sb.oversampAD, 1) * sb.nscan;
  ChopShape c;
  if (n <= 0) return c;
  std::vector<double> w(static_cast<std::size_t>(n));
  SimBuffer_ChopWaveform(sb, w, 0, 0.0, n);
  const double h = std::round(sb.blade_per_buf);
  double re = 0, im = 0;
  for (int k = 0; k < n; ++k) {
    const double v = w[static_cast<std::size_t>(k)];
    const double a = 2 * std::numbers::pi * h * k / n;
    re += v * std::cos(a), im += v * std::sin(a);
    c.mean += v, c.meanSquare += v * v;
  }
  c.blade = std::hypot(re, im) / n;
  c.mean /= n, c.meanSquare /= n;
  return c;
}

// The preamplifier's noise fields that give the true terms in the
// program's own units: the deviation per revolution of each channel of
// the normalised pair at DC level x (the blade coefficient over the gain)
// is sqrt(2 (N0^2 + NDC^2 / x^2 + NRTDC^2 / x)). With n samples per
// buffer, white noise of sigma volts per sample puts 2 f sigma^2 / (n C^2)
// on each channel, C the blade coefficient in volts, and the level is
// x = mu C with mu the A/D codes per volt (times the filter gain of the
// mean-removing filter model). The factor f is the pair's own: the pair is
// twice the sideband over the blade coefficient, so the blade
// coefficient's noise adds to it as the pair's squared modulus
// q = alpha^2 + beta^2 grows. White (thermal) noise has
// f = 1 + q/4; shot noise, whose variance follows the signal and so
// correlates the two coefficients, 1 - q/4; noise multiplying the signal
// (1 + q/4)(1 + q/2) - q; a seeded sampling checks these factors
// (tests/hardware/calibration/das_eq/fixtures/sim_noise_scale.py). The
// multiplier's gain stays 1, so that the level does not follow the shot
// term: the shot draw's factor Ns carries it.
void TrueNoiseFields(const TrueNoise& t, const SimBuffer& sb, const ChopShape& chop, double q,
                     Preamp* pre) {
  const double n = static_cast<double>(std::max(sb.oversampAD, 1)) * sb.nscan;
  // The chain's digital filter has no stages here (a flat response); the
  // mean-removing form of the older model scales by the filter gain.
  const double mu = sb.cards[0].sc * (sb.filter_model == 2 ? 1.0 : pre->filterGain);
  const double dt = sb.fbuf > 0 ? 1 / (sb.fbuf * n) : 0;
  q = std::clamp(q, 0.0, 1.0);
  const double fw = 1 + q / 4, fs = 1 - q / 4, fm = (1 + q / 4) * (1 + q / 2) - q;
  pre->PM = 1;
  pre->Rn = 0;
  if (t.ndc > 0 && mu > 0 && n > 0) {
    const double sigma = t.ndc * std::sqrt(n / fw) / mu;  // volts per sample
    pre->Rn =
        std::max(sb.oversampAD, 1) * sb.fAD_bin * 1.65684e-20 * pre->Rf * pre->Rf / (sigma * sigma);
  }
  pre->Ns = 0;
  if (t.nrtdc > 0 && chop.blade > 0 && dt > 0 && mu > 0) {
    // A sample's shot variance is its signal times Rf / (dt e), so the
    // buffer's is the blade coefficient times r = mean / blade of that.
    const double perVolt = pre->Rf / (dt * 6.25e18), r = chop.mean / chop.blade;
    pre->Ns = t.nrtdc * std::sqrt(n / (fs * perVolt * r * mu));
  }
  pre->Nm = chop.meanSquare > 0 ? t.n0 * chop.blade / std::sqrt(fm * chop.meanSquare) : 0;
}

// A dark signal of the detector chain with the shutter closed: its
// coefficient (re, im) at one harmonic per buffer, in the program's units
// (the coefficient over the gain and sample count) times 1000.
struct TrueDark {
  int harmonic = -1;  // -1: none
  double re = 0, im = 0;
};

}  // namespace

struct SimBufferEngine::State {
  // The buffer simulation, set up at the first acquisition or state asked
  // for: most runs of the simulator never ask for a buffer, and the
  // chopper's series is the dearest part of a start. Setting it up draws no
  // random number and reads no file, so the buffers do not depend on when.
  SimBuffer& Buffers();
  std::unique_ptr<SimBuffer> sb;
  DasTiming timing;  // the instrument file's
  bool anyTrueNoise = false;
  double simTime = 0;  // the revolutions advanced before the set-up
  // [CtlSim] GainTrue: the true gain of each gain index (the program's
  // table says the nominal one); empty: the nominal gains.
  std::vector<double> trueGains;
  // [CtlSim] DarkMain (re im, at the blade harmonic) and DarkM2 (harmonic
  // re im).
  TrueDark darkMain, darkM2;
  double light = -1;  // the level the intensity tables hold
  // [CtlSim] DasEqAD and DasEqDet: the chain's true equalisation errors.
  TrueDasEq eqAd, eqDet;
  double eqLevel = 0, eqMag = 1, eqPhase = 0;  // of the last acquisition
  // [CtlSim] DetNoise0 .. 7: the elements' true noise terms, turned into
  // their preamplifiers' fields before each acquisition (the fields depend
  // on the timing and on the pair).
  std::array<TrueNoise, 8> trueNoise{};
  std::array<bool, 8> hasTrueNoise{};
};

SimBuffer& SimBufferEngine::State::Buffers() {
  if (sb) return *sb;
  sb = std::make_unique<SimBuffer>();
  static_cast<DasTiming&>(*sb) = timing;
  SimBuffer_Refresh(*sb);
  // The modulation is the simulator's sample, given before each
  // acquisition: the engine does not ask a generator of this process.
  sb->psg_terms_held = 1;
  if (anyTrueNoise) sb->druxsim_preamp_db.assign(1, std::vector<Preamp>(trueNoise.size()));
  // One flat, unpolarised table per grating for detector group 0, element 0.
  sb->intensity_db.assign(1, {std::vector<std::vector<std::vector<SimRtPoint>>>(kGratings)});
  sb->sim_time = simTime;
  return *sb;
}

SimBufferEngine::SimBufferEngine(std::unique_ptr<State> state) : state_(std::move(state)) {}
SimBufferEngine::~SimBufferEngine() = default;

std::shared_ptr<SimBufferEngine> SimBufferEngine::FromInstrument(const std::string& path,
                                                                 std::string* error) {
  if (!path.empty() && !std::ifstream(path)) {
    *error = "cannot read " + path;
    return nullptr;
  }
  auto state = std::make_unique<State>();
  TimingFromInstrument(state->timing, path);
  ReadTrueDasEq(path, "DasEqAD", &state->eqAd);
  ReadTrueDasEq(path, "DasEqDet", &state->eqDet);
  // [CtlSim] FilterModel: the cards' filter model. Only 1, flat (the
  // default), is modelled: the cards' digital chains stay without stages,
  // as nothing over the link takes a chain's response out of the pairs.
  if (!path.empty()) {
    int model = 1;
    std::sscanf(platform::ProfileGet("CtlSim", "FilterModel", "1", path).c_str(), "%d", &model);
    if (model != 1) {
      *error = "[CtlSim] FilterModel " + std::to_string(model) + ": only 1 (flat) is modelled";
      return nullptr;
    }
  }
  if (!path.empty()) {
    for (std::size_t e = 0; e < state->trueNoise.size(); ++e) {
      state->hasTrueNoise[e] = ReadTrueNoise(path, static_cast<int>(e), &state->trueNoise[e]);
      state->anyTrueNoise = state->anyTrueNoise || state->hasTrueNoise[e];
    }
    std::istringstream gains(platform::ProfileGet("CtlSim", "GainTrue", "", path));
    for (double g = 0; gains >> g;) state->trueGains.push_back(g);
    auto dark = [&path](const char* key, bool withHarmonic, TrueDark* d) {
      const std::string t = platform::ProfileGet("CtlSim", key, "", path);
      int h = 0;
      double re = 0, im = 0;
      const bool read = withHarmonic
                            ? std::sscanf(t.c_str(), "%d %lf %lf", &h, &re, &im) == 3 && h >= 0
                            : std::sscanf(t.c_str(), "%lf %lf", &re, &im) == 2;
      if (read) *d = TrueDark{h, re, im};
    };
    dark("DarkMain", false, &state->darkMain);
    dark("DarkM2", true, &state->darkM2);
  }
  return std::shared_ptr<SimBufferEngine>(new SimBufferEngine(std::move(state)));
}

SimBufferEngine::Result SimBufferEngine::Acquire(
    const Optics& o, const std::vector<std::pair<double, int>>& gainTable, int revs, int n,
    int slots, int gainIndex) {
  SimBuffer& sb = state_->Buffers();
  if (sb.nscan != n) {
    sb.nscan = sb.dmapts = n;
    SimBuffer_Refresh(sb);
  }
  if (o.light != state_->light) {
    state_->light = o.light;
    const SimRtPoint entry{5000, 200, 1000, 1000, 0, o.light};
    for (auto& grating : sb.intensity_db[0][0]) grating.assign(3, {entry});
  }
  sb.source_model = 2;
  sb.noise_thermal = sb.noise_shot = sb.noise_modulation = o.noise != 0 ? 1 : 0;
  sb.noise_quantization = o.quant != 0 ? 1 : 0;
  sb.psg_terms = {PsgTerm{0, 1.0, 0.0}, PsgTerm{2, o.alpha, o.beta}};
  if (!o.terms.empty()) {
    sb.psg_terms.clear();
    for (const auto& t : o.terms)
      sb.psg_terms.push_back(PsgTerm{static_cast<int>(t[0]), t[1], t[2]});
  }
  // The gain the chain applies is the true one of the index; the
  // controller reports the nominal one the program loaded.
  std::vector<GainEntry> table;
  table.reserve(gainTable.size());
  const std::vector<double>& trueGains = state_->trueGains;
  for (const auto& [value, bits] : gainTable) {
    const std::size_t i = table.size();
    const double applied = i < trueGains.size() && trueGains[i] > 0 ? trueGains[i] : value;
    table.push_back(GainEntry{bits, bits, value, applied, applied});
  }
  // A fixed index the program set holds; any other the controller ranges
  // itself.
  const bool fixed = gainIndex >= 0 && static_cast<std::size_t>(gainIndex) < table.size();
  SimBuffer_SetGainTable(sb, table, fixed ? gainIndex : 100);
  const int used = std::clamp(slots, 1, 4);
  std::vector<int> order(static_cast<std::size_t>(used));
  for (int j = 0; j < used; ++j) order[static_cast<std::size_t>(j)] = j;
  sb.dasorder.assign(order.size(), -1);
  SimBuffer_SetCardOrder(sb, order, {0, 0, 0, 0});
  SimBuffer_SetOpticalState(sb, o.pol, o.wvl, std::max(o.grating, 0), 200, o.slits[0], o.slits[1],
                            o.blocked);
  if (o.noise != 0 && !sb.druxsim_preamp_db.empty()) {
    // The pair of a turning compensator's light is not the pair of one
    // harmonic: its terms count as an unmodulated pair.
    const double q = o.terms.empty() ? o.alpha * o.alpha + o.beta * o.beta : 0.0;
    const ChopShape chop = ChopShapeOf(sb);
    std::vector<Preamp>& elements = sb.druxsim_preamp_db[0];
    for (std::size_t e = 0; e < elements.size() && e < state_->trueNoise.size(); ++e)
      if (state_->hasTrueNoise[e]) TrueNoiseFields(state_->trueNoise[e], sb, chop, q, &elements[e]);
  }
  Result r;
  r.revs = std::max(revs, 1);
  const double start = sb.sim_time;
  SimBuffer_SimulateBuffers(sb, r.revs, sb.rev_cycle);
  if (state_->eqAd.Any() || state_->eqDet.Any()) {
    // The chain's errors depend on the level the program will see: found
    // from these buffers (the analyser terms leave the blade harmonic as
    // it is), then the same buffers again with the terms as the chain
    // passes them.
    const SimCard& c0 = sb.cards[0];
    const double g = c0.gain != 0 ? c0.gain : 1.0;
    State& st = *state_;
    st.eqLevel = BladeLevel(sb.buffer, r.revs, g, static_cast<int>(std::lround(sb.blade_per_buf)));
    TrueDasEqFactor(st.eqAd, st.eqDet, st.eqLevel, 100 / g, 0.01 / g, &st.eqMag, &st.eqPhase);
    const double a = st.eqPhase * std::numbers::pi / 180;
    for (PsgTerm& t : sb.psg_terms) {
      if (t.harmonic < 1) continue;
      const double re = t.c, im = t.s;
      t.c = st.eqMag * (re * std::cos(a) - im * std::sin(a));
      t.s = st.eqMag * (re * std::sin(a) + im * std::cos(a));
    }
    sb.sim_time = start;
    r.revs = std::max(revs, 1);
    SimBuffer_SimulateBuffers(sb, r.revs, sb.rev_cycle);
  }
  r.sums = sb.buffer;
  const SimCard& c = sb.cards[0];
  r.gainIndex = c.gain_index;
  r.gain = c.gain;
  if (r.gainIndex >= 0 && static_cast<std::size_t>(r.gainIndex) < table.size())
    r.gain = table[static_cast<std::size_t>(r.gainIndex)].configured;
  if (o.blocked != 0) {
    // The dark signal, in the units of the program's reduction: the sums'
    // coefficient per revolution over the reported gain and the samples.
    const TrueDark main{static_cast<int>(std::lround(sb.blade_per_buf)), state_->darkMain.re,
                        state_->darkMain.im};
    const std::size_t count = r.sums.size();
    for (const TrueDark& d : {main, state_->darkM2}) {
      if (d.harmonic < 0 || (d.re == 0 && d.im == 0) || count == 0) continue;
      const double k = (d.harmonic == 0 ? 1.0 : 2.0) * r.revs * r.gain / 1000;
      for (std::size_t j = 0; j < count; ++j) {
        const double a =
            2 * std::numbers::pi * d.harmonic * static_cast<double>(j) / static_cast<double>(count);
        r.sums[j] += k * (d.re * std::cos(a) + d.im * std::sin(a));
      }
    }
  }
  for (int j = 0; j < used; ++j) r.oload |= sb.cards[static_cast<std::size_t>(j)].overloads != 0;
  return r;
}

void SimBufferEngine::Advance(int revs) {
  if (revs <= 0) return;
  if (state_->sb)
    state_->sb->sim_time += revs;
  else
    state_->simTime += revs;
}

std::string SimBufferEngine::StateText() const {
  const SimBuffer& sb = state_->Buffers();
  char text[200];
  std::snprintf(text, sizeof text, " nA=%.17g simtime=%.17g nscan=%d", sb.cards[0].nA, sb.sim_time,
                sb.nscan);
  std::string out = text;
  if (state_->eqAd.Any() || state_->eqDet.Any()) {
    std::snprintf(text, sizeof text, " eqlevel=%.17g eqmag=%.17g eqphase=%.17g", state_->eqLevel,
                  state_->eqMag, state_->eqPhase);
    out += text;
  }
  return out;
}

}  // namespace ctlsim

/*
 * Works out what a four-element detector reads from the motor positions, the sample's true tilt
 * and height and the lamp input, and packs it into the reply to one acquisition command. Axis
 * steps become a tilt in sample coordinates, then a spot centre, then four noise-free amplitudes,
 * which AnswerQuad turns into samples and words. These values are recomputed from ControllerState
 * at each call, so a move or a control line acts on the next reading. Here only AnswerQuad draws
 * noise, so printing the state leaves the noise sequence alone. The Z and tilt light factors are
 * separate from the element signals.
 */
#include "ctlsim/sim_quad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "ctlsim/sim_core.h"
#include "ctlsim/sim_random.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

constexpr int kSimQuadAccepted = 0x400A;
constexpr double kSimQuadPi = 3.14159265358979323846;
// The most samples per revolution the controller's ring holds.
constexpr int kSimQuadMaxSamples = 4096;

// Lowest byte first: 0x400A in two bytes goes out as 0A 40.
void SimQuadPut(std::vector<std::uint8_t>* out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void SimQuadPutF(std::vector<std::uint8_t>* out, float v) {
  std::uint32_t bits = 0;
  // Copies the float's bit pattern; a cast would convert the value to an integer instead.
  std::memcpy(&bits, &v, sizeof bits);
  SimQuadPut(out, bits, 4);
}

// Reads the frame's arguments in order (little-endian); false past the end.
class SimQuadArgs {
 public:
  // Only a reference is kept, so the frame must outlive the reader.
  explicit SimQuadArgs(const Frame& f) : f_(f) {}
  bool Take(int bytes, std::int32_t* out) {
    // Checked before anything is read: a failed Take moves neither the position nor *out. A
    // shorter Take could still succeed afterwards, so callers must stop at the first failure.
    if (at_ + static_cast<std::size_t>(bytes) > f_.raw.size()) return false;
    std::uint32_t v = 0;
    // Two-byte values are then sign-extended, so 0xFFFF is returned as -1.
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(f_.raw[at_ + i]) << (8 * i);
    *out = bytes == 2 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
    at_ += static_cast<std::size_t>(bytes);
    return true;
  }

 private:
  const Frame& f_;
  std::size_t at_ = 14;
};

double SimQuadAxis(const ControllerState& s, int port) {
  auto it = s.motors.axes.find(port);
  return it == s.motors.axes.end() ? 0.0 : static_cast<double>(it->second);
}

bool SimQuadLit(const ControllerState& s) {
  const SimQuad& q = s.quad;
  if (q.lampBit < 0) return true;
  // An input that was never set counts as level 0, so with the default lamp level of 1 the
  // detector stays dark until the input is raised.
  auto it = s.inputs.find(q.lampBit);
  const int level = it == s.inputs.end() ? 0 : it->second;
  return level == q.lampLevel;
}

}  // namespace

void LoadQuadConfig(SimQuad& q, const std::string& path) {
  // A missing key gives an empty string, from which sscanf converts nothing, so the field keeps
  // its default.
  auto get = [&](const char* key) { return platform::ProfileGet("CtlSimQuad", key, "", path); };
  q.on = !get("TiltPorts").empty();
  // The Z plateau works without a quad detector, so its keys are read even when TiltPorts is
  // absent.
  if (!q.on) {
    std::sscanf(get("ZWidth").c_str(), "%lf", &q.zWidth);
    std::sscanf(get("ZEdge").c_str(), "%lf", &q.zEdge);
    std::sscanf(get("ZPort").c_str(), "%i", &q.zPort);
    std::sscanf(get("ZSteps").c_str(), "%lf", &q.zSteps);
    return;
  }
  std::sscanf(get("TiltPorts").c_str(), "%i %i", &q.tiltPort[0], &q.tiltPort[1]);
  for (auto [key, out] :
       {std::pair{"TiltSteps", &q.tiltSteps}, std::pair{"TiltRotation", &q.tiltRotation},
        std::pair{"ZSteps", &q.zSteps}, std::pair{"K", &q.k}, std::pair{"ZShift", &q.zShift},
        std::pair{"Spot", &q.spot}, std::pair{"Signal", &q.signal}, std::pair{"Dark", &q.dark},
        std::pair{"Noise", &q.noise}, std::pair{"ZWidth", &q.zWidth}, std::pair{"ZEdge", &q.zEdge},
        std::pair{"SlitRef", &q.slitRef}, std::pair{"MainAperture", &q.mainAperture}})
    std::sscanf(get(key).c_str(), "%lf", out);
  std::sscanf(get("ZPort").c_str(), "%i", &q.zPort);
  std::sscanf(get("FilterPort").c_str(), "%i", &q.filterPort);
  std::sscanf(get("FilterSteps").c_str(), "%lf", &q.filterSteps);
  std::sscanf(get("FilterTransmission").c_str(), "%lf %lf %lf %lf", &q.filterTransmission[0],
              &q.filterTransmission[1], &q.filterTransmission[2], &q.filterTransmission[3]);
  std::sscanf(get("Gains").c_str(), "%lf %lf %lf %lf", &q.gains[0], &q.gains[1], &q.gains[2],
              &q.gains[3]);
  std::sscanf(get("Harmonic").c_str(), "%d", &q.harmonic);
  std::sscanf(get("LampInput").c_str(), "%d %d", &q.lampBit, &q.lampLevel);
  int seed = 88;
  // Without a Seed key the generator keeps the state it was constructed with.
  if (std::sscanf(get("Seed").c_str(), "%d", &seed) == 1) q.rng.seed(static_cast<unsigned>(seed));
  // The spot and the step scales are divisors later, so zero is replaced. Tilt and Z scales may be
  // negative, for an axis that runs backwards; the filter's must be positive because it also sets
  // the length of a turn.
  q.spot = std::max(q.spot, 1e-3);
  q.tiltSteps = q.tiltSteps != 0 ? q.tiltSteps : 1000;
  q.zSteps = q.zSteps != 0 ? q.zSteps : 1000;
  q.filterSteps = q.filterSteps > 0 ? q.filterSteps : 100;
}

double QuadFilterTransmission(const ControllerState& s) {
  const SimQuad& q = s.quad;
  const double turn = 4 * q.filterSteps;
  // The second fmod brings negative positions into one turn. With 100 steps per position, -90
  // becomes 310 and picks position 3; 370 rounds to 4, which the % 4 below takes back to position
  // 0.
  const double steps = std::fmod(std::fmod(SimQuadAxis(s, q.filterPort), turn) + turn, turn);
  const int at = static_cast<int>(std::lround(steps / q.filterSteps)) % 4;
  return q.filterTransmission[at];
}

double QuadZLightFactor(const ControllerState& s) {
  const SimQuad& q = s.quad;
  if (q.zWidth <= 0) return 1.0;
  const double z = SimQuadAxis(s, q.zPort) / q.zSteps;
  const double off = std::fabs(z - s.motors.sample.surfaceZ);
  // The floor avoids a division by zero and makes the plateau's edge practically a step when ZEdge
  // is absent.
  const double edge = std::max(q.zEdge, 1e-6);
  // With width 10 and edge 2, an offset of 4 gives 1, 5 gives 0.5 and 6 gives 0.
  return std::clamp((q.zWidth / 2 + edge / 2 - off) / edge, 0.0, 1.0);
}

double QuadTiltLightFactor(const ControllerState& s) {
  const SimQuad& q = s.quad;
  if (!q.on || q.mainAperture <= 0) return 1.0;
  double cx = 0, cy = 0;
  QuadSpotCentre(s, &cx, &cy);
  const double w = q.spot, a = q.mainAperture;
  // Overlap of the spot [c - w, c + w] with the aperture [-a, a], as a part of the spot's width: w
  // = 0.5, a = 1, c = 0.8 gives 0.7. An aperture narrower than the spot stays below 1 even when
  // centred.
  const auto share = [w, a](double c) {
    return std::max(std::min(c + w, a) - std::max(c - w, -a), 0.0) / (2 * w);
  };
  return share(cx) * share(cy);
}

// Applies the inverse rotation: with TiltRotation 90, a motor position of (1, 0) degrees is (0,
// -1) in sample coordinates.
void QuadTiltNow(const ControllerState& s, double* tx, double* ty) {
  const SimQuad& q = s.quad;
  const double x = SimQuadAxis(s, q.tiltPort[0]) / q.tiltSteps;
  const double y = SimQuadAxis(s, q.tiltPort[1]) / q.tiltSteps;
  // Motor axes turned by the rotation against the sample axes: turned back.
  const double r = q.tiltRotation * kSimQuadPi / 180.0;
  *tx = x * std::cos(r) + y * std::sin(r);
  *ty = -x * std::sin(r) + y * std::cos(r);
}

// With K = -5, a tilt error of 0.1 degree on both axes puts the spot at (-0.5, 0.5). A height
// error moves only cx.
void QuadSpotCentre(const ControllerState& s, double* cx, double* cy) {
  const SimQuad& q = s.quad;
  double tx = 0, ty = 0;
  QuadTiltNow(s, &tx, &ty);
  const double z = SimQuadAxis(s, q.zPort) / q.zSteps;
  *cx = q.k * (tx - s.motors.sample.tiltX) + q.zShift * (z - s.motors.sample.surfaceZ);
  // The reflection turns the detector's Y against the sample's.
  *cy = -q.k * (ty - s.motors.sample.tiltY);
}

void QuadElementSignals(const ControllerState& s, double e[4]) {
  const SimQuad& q = s.quad;
  double cx = 0, cy = 0;
  QuadSpotCentre(s, &cx, &cy);
  // The detector ends at +-1: the spot's part beyond it is lost.
  const double w = q.spot;
  // Share of the spot's width on one half of the detector. With w = 0.5, c = 0.2 splits into 0.7
  // and 0.3; c = 0.8 gives 0.7 and 0, the rest being lost.
  auto inside = [w](double c, bool positive) {
    const double lo = positive ? std::max(c - w, 0.0) : std::max(c - w, -1.0);
    const double hi = positive ? std::min(c + w, 1.0) : std::min(c + w, 0.0);
    return std::max(hi - lo, 0.0) / (2 * w);
  };
  const double xp = inside(cx, true), xm = inside(cx, false);
  const double yp = inside(cy, true), ym = inside(cy, false);
  double light = SimQuadLit(s) ? q.signal : 0.0;
  if (q.slitRef > 0) light *= s.mono.dk.slit1 / q.slitRef;
  light *= QuadFilterTransmission(s);
  // The spot is a uniform square, so an element's share is the product of its X and Y shares. A
  // centred spot that fits the detector gives 0.25 each, or 2.5 at signal 10 and gain 1.
  const double share[4] = {xm * yp, xp * ym, xm * ym, xp * yp};
  for (int k = 0; k < 4; ++k) e[k] = light * q.gains[k] * share[k];
}

bool AnswerQuad(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                std::string* text) {
  if (f.code != 0xB011) return false;
  SimQuad& q = s.quad;
  // The layout version decides both which arguments are expected and which fields the reply holds,
  // so the two must change together.
  const int layout = LayoutVersion(s);
  const bool v6257 = layout >= 6257, v6258 = layout >= 6258;
  SimQuadArgs a(f);
  std::int32_t zero = 0, selector = 0, mode = 0, harmonic = 0, revs1 = 0, revs2 = 0, n = 0;
  std::int32_t words[5] = {};
  std::int32_t fw1 = 0, fw2 = 0, one = 0, t1 = 0, t2 = 0;
  bool ok = a.Take(2, &zero) && a.Take(2, &selector) && a.Take(2, &mode) && a.Take(4, &harmonic) &&
            a.Take(4, &revs1);
  // These words are read to advance to the arguments behind them.
  for (auto& w : words) ok = ok && a.Take(2, &w);
  ok = ok && a.Take(4, &revs2);
  if (ok && v6257) ok = a.Take(4, &fw1) && a.Take(4, &fw2) && a.Take(4, &n);
  if (ok && v6258) ok = a.Take(4, &one) && a.Take(4, &t1) && a.Take(4, &t2);
  std::ostringstream t;
  t << "quad " << selector << ' ' << mode << ' ' << harmonic << ' ' << revs1 << ' ' << revs2;
  if (v6257) t << " n=" << n;
  // A refusal is still a handled command: it returns true with a single zero word, and neither
  // counts as a read nor draws noise. The limits on n apply only where the layout carries n.
  if (!ok || revs1 < 1 || revs1 > 100 || (v6257 && (n < 4 || n > kSimQuadMaxSamples))) {
    SimQuadPut(body, 0, 2);  // refused, as the controller refuses arguments out of range
    t << " refused";
    *text = t.str();
    return true;
  }
  ++q.reads;
  double e[4] = {};
  QuadElementSignals(s, e);
  SimGauss gauss(0.0, 1.0);
  SimQuadPut(body, kSimQuadAccepted, 2);
  // The oldest layout carries no samples, so m = 0 skips the sample loop and the modulo operations
  // by m.
  const int m = v6257 ? n : 0;
  // The ring holds one revolution; the count runs half a revolution past
  // the whole ones, so that the ring's two weights both occur.
  const long total = v6258 ? static_cast<long>(n) * revs1 + n / 2 : 0;
  for (int k = 0; k < 4; ++k) {
    // Each sample: dark level plus the harmonic, with noise per revolution.
    std::vector<double> sum(static_cast<std::size_t>(m), 0.0);
    std::vector<int> count(static_cast<std::size_t>(m), 0);
    // In layout 6258, n = 100 and 3 revolutions make 350 samples: slots 0 to 49 get four each,
    // slots 50 to 99 three. Layout 6257 covers whole revolutions, so its slots all get revs1.
    const long samples = v6258 ? total : static_cast<long>(m) * revs1;
    for (long i = 0; i < samples && m > 0; ++i) {
      const int slot = static_cast<int>(i % m);
      const double phase = 2.0 * kSimQuadPi * q.harmonic * slot / m;
      // Slots hold sums, not means, so the dark level and the harmonic grow with the number of
      // passes.
      sum[static_cast<std::size_t>(slot)] +=
          q.dark + e[k] * std::cos(phase) + q.noise * gauss(q.rng);
      ++count[static_cast<std::size_t>(slot)];
    }
    // The ring is sent from the oldest slot on (the next to be written).
    const int first = v6258 && m > 0 ? static_cast<int>(total % m) : 0;
    // start is where slot 0 lies in the order sent, offset where the newest sample lies. For 350
    // samples in a ring of 100, sending begins at slot 50, so start is 50 and offset 99.
    const int start = m > 0 ? (m - first) % m : 0;
    const int offset = m > 0 ? static_cast<int>(((total - 1) % m - first + m) % m) : 0;
    // The reply has no field tags, so this order and these widths are the format; each newer
    // layout adds fields in fixed places.
    if (v6257) SimQuadPut(body, static_cast<std::uint32_t>(start), 4);
    if (v6258) {
      SimQuadPut(body, static_cast<std::uint32_t>(offset), 4);
      SimQuadPut(body, static_cast<std::uint32_t>(total), 4);
      SimQuadPut(body, 1, 4);
    }
    SimQuadPut(body, 0, 2);  // channel status
    SimQuadPut(body, 1, 2);  // gain
    for (int i = 0; i < 4; ++i) SimQuadPut(body, 0, 4);
    // Amplitude and dark level go out as whole millionths, 2.5 as 2500000. They come from the
    // clean values, so noise shows only in the samples.
    SimQuadPut(body, static_cast<std::uint32_t>(std::lround(e[k] * 1e6)), 4);
    SimQuadPut(body, static_cast<std::uint32_t>(std::lround(q.dark * 1e6)), 4);
    if (v6257) {
      SimQuadPutF(body, 0.0f);  // no scale
      SimQuadPut(body, 0, 4);
      SimQuadPut(body, static_cast<std::uint32_t>(revs1), 4);  // the plain form's divisor
      SimQuadPut(body, static_cast<std::uint32_t>(m), 4);
      for (int i = 0; i < m; ++i) {
        // Only the 6258 ring is rotated to its oldest slot; 6257 sends from slot 0.
        const int slot = v6258 ? (first + i) % m : i;
        SimQuadPutF(body, static_cast<float>(sum[static_cast<std::size_t>(slot)]));
      }
    }
  }
  t << " e=" << e[0] << ',' << e[1] << ',' << e[2] << ',' << e[3];
  *text = t.str();
  return true;
}

bool ControlQuad(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  if (w.empty() || w[0] != "quad") return false;
  SimQuad& q = s.quad;
  // Three words set a value; any other count prints the state. Text that is not a number is read
  // as 0.
  if (w.size() == 3) {
    const double v = std::strtod(w[2].c_str(), nullptr);
    if (w[1] == "signal")
      q.signal = v;
    else if (w[1] == "noise")
      q.noise = v;
    else if (w[1] == "k")
      q.k = v;
    else if (w[1] == "spot")
      q.spot = std::max(v, 1e-3);
    else if (w[1] == "seed")
      q.rng.seed(static_cast<unsigned>(v));
    else if (w[1] == "harmonic")
      q.harmonic = static_cast<int>(v);
    else if (w[1] == "tiltx")
      s.motors.sample.tiltX = v;
    else if (w[1] == "tilty")
      s.motors.sample.tiltY = v;
    else if (w[1] == "surfacez")
      s.motors.sample.surfaceZ = v;
    else {
      *reply = "Error: quad signal|noise|k|spot|seed|harmonic|tiltx|tilty|surfacez VALUE";
      // An unknown key still returns true, because the line was addressed to the quad and has its
      // error reply.
      return true;
    }
    *reply = "OK";
    return true;
  }
  // The report shows noise-free signals and leaves the read count unchanged.
  double tx = 0, ty = 0, cx = 0, cy = 0, e[4] = {};
  QuadTiltNow(s, &tx, &ty);
  QuadSpotCentre(s, &cx, &cy);
  QuadElementSignals(s, e);
  std::ostringstream t;
  t.precision(10);
  t << "quad on=" << q.on << " reads=" << q.reads << " tilt=" << tx << ',' << ty << " spot=" << cx
    << ',' << cy << " e=" << e[0] << ',' << e[1] << ',' << e[2] << ',' << e[3]
    << " z=" << SimQuadAxis(s, q.zPort) / q.zSteps << " zlight=" << QuadZLightFactor(s)
    << " filtert=" << QuadFilterTransmission(s);
  *reply = t.str();
  return true;
}

}  // namespace ctlsim

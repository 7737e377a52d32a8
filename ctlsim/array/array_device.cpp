#include "ctlsim/array/array_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "ctlsim/sim_core.h"
#include "ctlsim/sim_das.h"
#include "ctlsim/sim_motors.h"
#include "ctlsim/sim_quad.h"
#include "ctlsim/sim_random.h"
#include "ctlsim/sim_sample.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

constexpr int kArrayDevAccepted = 0x400A;
// The free memory the controller reports with the phase wheel's record.
constexpr std::uint32_t kArrayFreeMemory = 412160;
// The pixel numbers that stand for the alignment channels 0, 1, 2, 3.
constexpr int kArrayAlignPixel = -10;

void ArrayDevPut(std::vector<std::uint8_t>* out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ArrayDevPutFloat(std::vector<std::uint8_t>* out, float v) {
  std::uint32_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  ArrayDevPut(out, u, 4);
}

// The arguments of a frame in order; past the end every read gives 0 and
// clears ok.
class ArrayDevArgs {
 public:
  explicit ArrayDevArgs(const Frame& f) : f_(f) {}
  int Word() { return static_cast<std::int16_t>(Get(2)); }
  std::int32_t Long() { return static_cast<std::int32_t>(Get(4)); }
  float Float() {
    const std::uint32_t u = Get(4);
    float v = 0;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }
  bool ok() const { return ok_; }

 private:
  std::uint32_t Get(int bytes) {
    if (at_ + static_cast<std::size_t>(bytes) > f_.raw.size()) {
      ok_ = false;
      return 0;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(f_.raw[at_ + i]) << (8 * i);
    at_ += static_cast<std::size_t>(bytes);
    return v;
  }
  const Frame& f_;
  std::size_t at_ = 14;
  bool ok_ = true;
};

// The raw words of type 3 carry each scan in percent of the A/D's full
// scale: percent = word / scale + offset.
constexpr double kArrayRawScale = 500, kArrayRawOffset = 0.0, kArrayFullScale = 65535;
// The acquisition mode whose data replies carry one channel's waveform.
constexpr int kArrayRawMode = 0xB009;

// The card path's scans as the controller sums them: each scan leaves the
// detector bent by the true nonlinearity (in percent of full scale) and the
// controller straightens it with the coefficients the program sent
// (0xB026), so only a sent pair equal to the truth gives the linear counts
// back. Nothing to bend and nothing sent keeps every count's bits.
void ArrayDevLinearise(const double trueNl[2], const double sentNl[2],
                       std::vector<double>* counts) {
  if (trueNl[0] == 0 && trueNl[1] == 0 && sentNl[0] == 0 && sentNl[1] == 0) return;
  const double norm = 1 + sentNl[0] + sentNl[1];
  if (norm == 0) return;
  for (double& c : *counts) {
    const double d = ArrayRawNonlinear(100 * c / kArrayFullScale, trueNl) / 100;
    c = d * (1 + sentNl[0] * d + sentNl[1] * d * d) / norm * kArrayFullScale;
  }
}

}  // namespace

std::shared_ptr<ArrayInstrument> ArrayInstrument::FromInstrument(const std::string& path,
                                                                 std::string* error) {
  if (platform::ProfileGet("CtlSimArray", "PixelCal", "", path).empty()) {
    *error = "no [CtlSimArray] PixelCal in " + path;
    return nullptr;
  }
  auto a = std::make_shared<ArrayInstrument>();
  if (!LoadArrayTruth(path, &a->truth_, error)) return nullptr;
  a->baseCal0_ = a->truth_.pixelCal[0];
  std::string v = platform::ProfileGet("CtlSimArray", "Shutter", "", path);
  if (!v.empty() && std::sscanf(v.c_str(), "%d %d", &a->shutterBit_, &a->shutterLevel_) != 2) {
    *error = "[CtlSimArray] Shutter needs a bit and a level";
    return nullptr;
  }
  v = platform::ProfileGet("CtlSimArray", "Polarizer", "", path);
  if (!v.empty()) {
    char* end = nullptr;
    a->polPort_ = static_cast<int>(std::strtol(v.c_str(), &end, 0));
    a->polSteps_ = std::strtod(end, nullptr);
    if (a->polSteps_ <= 0) {
      *error = "[CtlSimArray] Polarizer needs a port and its steps per degree";
      return nullptr;
    }
  }
  v = platform::ProfileGet("CtlSimArray", "PhaseWheel", "", path);
  if (!v.empty()) {
    double* w = a->wheelState_;
    if (std::sscanf(v.c_str(), "%lf %lf %lf %lf %lf %lf %lf", &w[0], &w[1], &w[2], &w[3], &w[4],
                    &w[5], &w[6]) != 7) {
      *error = "[CtlSimArray] PhaseWheel needs ANGLE SPREAD MSE A1 B1 A2 B2";
      return nullptr;
    }
    a->phaseWheel_ = true;
  }
  v = platform::ProfileGet("CtlSimArray", "PhaseWheelCounts", "", path);
  if (!v.empty()) {
    int* c = a->wheelCounts_;
    // Each a 16-bit word of the record.
    if (std::sscanf(v.c_str(), "%d %d %d %d %d %d %d %d %d %d %d", &c[0], &c[1], &c[2], &c[3],
                    &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10]) != 11 ||
        std::any_of(c, c + 11, [](int x) { return x < 0 || x > 32767; })) {
      *error = "[CtlSimArray] PhaseWheelCounts needs eleven counts of 0 to 32767";
      return nullptr;
    }
  }
  return a;
}

ArrayTruth ArrayInstrument::Now(const ControllerState& s) const {
  ArrayTruth t = truth_;
  t.pixelCal[0] = baseCal0_ + wvlShift_;
  if (fixed_) {
    // A fixed layout's channel j stands at FixedWvl's w0 + step j: the
    // pixel polynomial of that line (nm in j + 1).
    const double step = t.fixedWvl[1] / 10;
    t.pixelCal[0] = t.fixedWvl[0] / 10 - step + wvlShift_;
    t.pixelCal[1] = step;
    t.pixelCal[2] = t.pixelCal[3] = t.pixelCal[4] = 0;
  }
  if (gainSetting_ >= 0 && gainSetting_ <= 9) t.gain = gainSetting_;
  if (Blocked(s)) t.light = 0;
  // Between the multiple-angle base's mounts no light reaches the array.
  if (double mount = 0; s.motors.prul.present && !PrulStageAngle(s, &mount)) t.light = 0;
  // Nothing in the beam: it passes as it came.
  if (s.das.sampleNone != 0) t.psi = 45, t.delta = 0, t.p = 1;
  // The sample's height clips the beam as it does the single detector's.
  t.light *= QuadZLightFactor(s);
  return t;
}

const ArraySampleCache* ArrayInstrument::SampleCache(const ControllerState& s) const {
  // Without a model file the sample is the fixed one: a table of an
  // earlier model would be another sample's.
  return s.das.sample != nullptr ? &cache_ : nullptr;
}

bool ArrayInstrument::LightThrough(const ControllerState& s) const {
  // The linkage's source arm in line with the detector (90 degrees):
  // the light passes through the sample instead of reflecting off it.
  return s.motors.linkage.present && std::fabs(LinkageAngleDegrees(s) - 90.0) < 0.5;
}

double ArrayInstrument::LightAngle(const ControllerState& s) const {
  if (double mount = 0; PrulStageAngle(s, &mount)) return mount;
  if (!s.motors.linkage.present) return SampleAngle(s);
  return LightThrough(s) ? orient_ : LinkageAngleDegrees(s);
}

bool ArrayInstrument::PixelTruth(const ControllerState& s, const ArrayTruth& t, int i, double* psi,
                                 double* delta, std::string* error) const {
  if (s.das.sample == nullptr) return true;
  const double wvl = ArrayPixelWvl(t, i), angle = LightAngle(s);
  if (!LightThrough(s)) return s.das.sample->PsiDelta(wvl, angle, psi, delta, error, true);
  double ph[6];
  if (!s.das.sample->Photometry(wvl, angle, ph, error, true)) return false;
  *psi = ph[4], *delta = ph[5];
  return true;
}

bool ArrayInstrument::Blocked(const ControllerState& s) const {
  if (shutterBit_ < 0) return false;
  auto it = s.io.outputs.find(shutterBit_);
  return it != s.io.outputs.end() && it->second == shutterLevel_;
}

void ArrayInstrument::AlignChannel(const ControllerState& s, const ArrayTruth& t, int k, int revs,
                                   float out[6]) {
  // The dark level and its error as a channel without light gives them.
  Channel(s, t, -1, revs, out);
  double e[4] = {};
  QuadElementSignals(s, e);
  // Channel k sits where the acquisition's quad arithmetic expects it:
  // 0 (-X, +Y), 1 (-X, -Y), 2 (+X, -Y), 3 (+X, +Y).
  static constexpr int kElement[4] = {0, 2, 1, 3};
  const double sigma = s.quad.noise / std::sqrt(static_cast<double>(std::max(1, revs)));
  SimGauss gauss(0.0, 1.0);
  // The reply's amplitude is half the quad value (the acquisition doubles it).
  out[1] = static_cast<float>(0.5 * (e[kElement[k]] + sigma * gauss(rng_)));
  out[2] = out[3] = out[4] = 0.0f;
}

void ArrayInstrument::QuadShortReply(ControllerState& s, int revs,
                                     std::vector<std::uint8_t>* body) {
  ++s.quad.reads;
  double e[4] = {};
  QuadElementSignals(s, e);
  const double sigma = s.quad.noise / std::sqrt(static_cast<double>(std::max(1, revs)));
  SimGauss gauss(0.0, 1.0);
  ArrayDevPut(body, kArrayDevAccepted, 2);
  for (int k = 0; k < 4; ++k) {
    ArrayDevPut(body, 1, 2);  // gain
    for (int i = 0; i < 4; ++i) ArrayDevPut(body, 0, 4);
    const double v = e[k] + sigma * gauss(rng_);
    ArrayDevPut(body, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 1e6))),
                4);
    ArrayDevPut(body, static_cast<std::uint32_t>(std::lround(s.quad.dark * 1e6)), 4);
  }
}

double ArrayInstrument::PolDegrees(const ControllerState& s) const {
  if (polPort_ < 0) return 0.0;
  auto it = s.motors.axes.find(polPort_);
  return it == s.motors.axes.end() ? 0.0 : static_cast<double>(it->second) / polSteps_;
}

void ArrayInstrument::Channel(const ControllerState& s, const ArrayTruth& t, int pixel, int revs,
                              float out[6]) {
  ArrayTruth r = t;
  // The mean of revs revolutions: every noise term over sqrt(revs).
  const double root = std::sqrt(static_cast<double>(std::max(1, revs)));
  r.noise = t.noise / root, r.shot = t.shot / root, r.prop = t.prop / root;
  if (pixel <= kArrayAlignPixel) {
    AlignChannel(s, t, kArrayAlignPixel - pixel, revs, out);
    return;
  }
  if (pixel < 0) r.light = 0;
  // The light of the gain setting, as the raw reads see it.
  if (gainSetting_ >= 0 && gainSetting_ <= 3) r.light *= t.rawLevel[gainSetting_];
  std::vector<double> counts =
      ArrayScanCounts(r, std::max(0, pixel), PolDegrees(s), rng_, SampleCache(s));
  ArrayDevLinearise(t.rawNl, s.array.nl, &counts);
  const ArrayCoefficients c = ArrayRawScans(r, counts);
  const double v[6] = {c.dc, c.a2, c.b2, c.a4, c.b4, c.err};
  for (int i = 0; i < 6; ++i) out[i] = static_cast<float>(v[i]);
}

void ArrayInstrument::Data(ControllerState& s, std::vector<std::uint8_t>* body, std::string* text) {
  ++dataReplies_;
  int status = kArrayDevAccepted;
  if (faultTimeouts_ > 0)
    --faultTimeouts_, status = 1;
  else if (faultPhase_ > 0)
    --faultPhase_, status = 8;
  else if (faultStatus_ != 0)
    status = faultStatus_;
  const ArrayTruth t = Now(s);
  std::string error;
  if (s.das.sample != nullptr) {
    const int pixels = std::max({last1_, last2_, 0}) + 1;
    if (!cache_.Update(t, s.das.sample, LightAngle(s), pixels, &error, LightThrough(s)))
      *text += " " + error;
  }
  ArrayDevPut(body, kArrayDevAccepted, 2);
  ArrayDevPut(body, static_cast<std::uint32_t>(status), 2);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - acqStart_);
  ArrayDevPut(body, static_cast<std::uint32_t>(elapsed.count()), 4);  // elapsed milliseconds
  ArrayDevPutFloat(body, 0.0f);  // phase of the rotating element
  ArrayDevPutFloat(body, 0.0f);  // quad value
  for (int i = 0; i < 5; ++i) ArrayDevPutFloat(body, 0.0f);
  ArrayDevPut(body, static_cast<std::uint32_t>(t.gain), 2);
  ArrayDevPut(body, 1, 2);  // gain factor
  if (status != kArrayDevAccepted) return;
  std::vector<int> pixels;
  const int count1 = std::max(0, last1_ - first1_ + 1), count2 = std::max(0, last2_ - first2_ + 1);
  for (int k = 0; k < count1 + count2; ++k) {
    if (k >= 85 * 16 || (mask_[static_cast<std::size_t>(k / 16)] & (1 << (k % 16))) == 0) continue;
    pixels.push_back(k < count1 ? first1_ + k : first2_ + k - count1);
  }
  if ((mode_ & 0xFFFF) == kArrayRawMode) {
    // The single channel's scans of the last revolution, in percent of the
    // A/D's full scale, ahead of the channels' values.
    ArrayTruth one = t;
    one.scans = rawPoints_;
    if (gainSetting_ >= 0 && gainSetting_ <= 3) one.light *= t.rawLevel[gainSetting_];
    if (pixels.empty()) one.light = 0;
    const std::vector<double> counts = ArrayScanCounts(one, pixels.empty() ? 0 : pixels.front(),
                                                       PolDegrees(s), rng_, SampleCache(s));
    waveform_.clear();
    for (double x : counts) {
      waveform_.push_back(static_cast<float>(100 * x / kArrayFullScale));
      ArrayDevPutFloat(body, waveform_.back());
    }
  }
  for (int k = 0; k < align_; ++k) pixels.push_back(k < 4 && s.quad.on ? kArrayAlignPixel - k : -1);
  if (firstStray_ != 0 && lastStray_ >= firstStray_)
    for (int p = firstStray_; p <= lastStray_; ++p) pixels.push_back(p);
  float v[6];
  for (int p : pixels) {
    Channel(s, t, p, revs_, v);
    // A fixed channel sends no fourth harmonic.
    for (int i = 0; i < 6; ++i)
      if (!fixed_ || (i != 3 && i != 4)) ArrayDevPutFloat(body, v[i]);
  }
  *text += " channels=" + std::to_string(pixels.size()) + (Blocked(s) ? " blocked" : "");
}

namespace {

// The phase-wheel edges of one spin of n readings, as first readings of
// the new level: an index edge, then 25 edges evenly over the 336 degrees
// after a 24-degree gap.
std::vector<int> ArrayWheelEdges(int n) {
  std::vector<int> e;
  e.push_back(0);
  for (int m = 0; m < 25; ++m)
    e.push_back(static_cast<int>(std::lround(n * (24.0 + 312.0 * m / 24) / 360.0)));
  return e;
}

}  // namespace

double ArrayInstrument::WheelAngle() const {
  // Each edge is found 2.5 readings before its new level (a moving sum of
  // five readings crossing 2.5); the angle is their mean from the start
  // pulse (the edges are drawn from it on), less the index's 161 degrees, plus 32 degrees per block
  // missing from 13.
  const int n = blocks_ * acquired_;
  if (n <= 0) return 0;
  double sum = 0;
  for (int e : ArrayWheelEdges(n)) sum += e - 2.5;
  double a = sum / 26 * 2 * M_PI / n - 161 * M_PI / 180 + (13.0 / blocks_ - 1) * 32 * M_PI / 180;
  while (a < 0) a += 2 * M_PI;
  while (a >= 2 * M_PI) a -= 2 * M_PI;
  return a;
}

void ArrayInstrument::Buffer(ControllerState& s, int revs) {
  const int act = acquired_, nb = blocks_, n = act * nb;
  sums_.assign(static_cast<std::size_t>(n), 0);
  squares_.assign(static_cast<std::size_t>(n), 0);
  wheel_.assign(static_cast<std::size_t>(n), 0);
  bufferRevs_ = revs;
  ArrayTruth t = Now(s);
  t.scans = nb;
  // The compensator turns by the wheel angle the program will find, so that
  // its correction by that angle gives the true coefficients back.
  t.compAz -= WheelAngle() * 180 / M_PI;
  std::string error;
  if (s.das.sample != nullptr) {
    const int pixels = std::max({last1_, last2_, 0}) + 1;
    cache_.Update(t, s.das.sample, LightAngle(s), pixels, &error, LightThrough(s));
  }
  const double sigma = t.noise;
  std::gamma_distribution<double> chi(std::max(0.5, (revs - 1) / 2.0), 2.0);
  ArrayTruth m = t;
  const double root = std::sqrt(static_cast<double>(revs));
  m.noise = t.noise / root, m.shot = t.shot / root, m.prop = t.prop / root;
  const double q = t.nonlinearity;
  for (int b = 0; b < act; ++b) {
    const int pixel = b - 2 < 0 ? b - 2 + act : b - 2;
    ArrayTruth c = m;
    const bool lit = (pixel >= first1_ && pixel <= last1_) || (pixel >= first2_ && pixel <= last2_);
    if (!lit) c.light = 0;
    const std::vector<double> counts =
        ArrayScanCounts(c, lit ? pixel : 0, PolDegrees(s), rng_, SampleCache(s));
    for (int k = 0; k < nb; ++k) {
      const double raw = counts[static_cast<std::size_t>(k)];
      const double x = q != 0 ? (-1 + std::sqrt(1 + 4 * q * raw)) / (2 * q) : raw;
      const std::size_t at = static_cast<std::size_t>((rotation_ + b + k * act) % n);
      sums_[at] = std::llround(x * revs);
      squares_[at] = revs > 1 && sigma > 0 ? std::llround(sigma * sigma * chi(rng_)) : 0;
    }
  }
  std::vector<int> edges = ArrayWheelEdges(n);
  int level = 1;  // high from the index edge on, low after the next
  for (int t2 = 0, e = 0; t2 < n; ++t2) {
    while (e < static_cast<int>(edges.size()) && edges[static_cast<std::size_t>(e)] <= t2)
      level = (e % 2 == 0) ? 1 : 0, ++e;
    wheel_[static_cast<std::size_t>((t2 + rotation_) % n)] = level * revs;
  }
}

bool ArrayInstrument::Answer(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                             std::string* text) {
  ArrayDevArgs a(f);
  std::ostringstream t;
  switch (f.code) {
    case 0x6005: {  // detector set-up
      if (f.raw.size() <= 14 + 2 * 11) {
        // The fixed-channel layouts (no detector arrays): the kept channels
        // of the layout, first to last, with two harmonics, then the
        // alignment channels up to the total.
        const int gainsw = a.Word(), zero = a.Word(), total = a.Word(), code = a.Word();
        const int first = std::max(0, static_cast<int>(a.Word())), last = a.Word();
        t << "fixed " << gainsw << ' ' << zero << ' ' << total << ' ' << code << ' ' << first << ' '
          << last;
        const int count = std::clamp(last - first + 1, 0, 85 * 16);
        fixed_ = true;
        cache_ = ArraySampleCache{};  // the channels' wavelengths are the layout's
        first1_ = first, last1_ = first + count - 1, first2_ = 0, last2_ = -1;
        align_ = std::max(0, total - count), firstStray_ = lastStray_ = 0;
        ArrayDevPut(body, kArrayDevAccepted, 2);
        break;
      }
      if (fixed_) cache_ = ArraySampleCache{};
      fixed_ = false;
      const int gainsw = a.Word(), zero = a.Word(), ndet = a.Word();
      first1_ = a.Word(), last1_ = a.Word(), first2_ = a.Word(), last2_ = a.Word();
      const int pixsum = a.Word();
      const float chan1 = a.Float(), chan2 = a.Float();
      const int mask = a.Word(), edges = a.Word(), width = a.Word(), port = a.Word(),
                debug = a.Word();
      firstStray_ = a.Word(), lastStray_ = a.Word(), align_ = std::max(0, a.Word());
      t << gainsw << ' ' << zero << ' ' << ndet << ' ' << first1_ << ' ' << last1_ << ' ' << first2_
        << ' ' << last2_ << ' ' << pixsum << ' ' << chan1 << ' ' << chan2 << ' ' << mask << ' '
        << edges << ' ' << width << ' ' << port << ' ' << debug << ' ' << firstStray_ << ' '
        << lastStray_ << ' ' << align_;
      if (ndet < 2) first2_ = 0, last2_ = -1;
      ArrayDevPut(body, kArrayDevAccepted, 2);
      break;
    }
    case 0xB000: {  // acquisition set-up: the card form or the multi-revolution form
      const int base = a.Word(), dma = a.Word();
      intr_ = a.Word();
      const int w1 = a.Word(), w2 = a.Word();
      const std::int32_t clock = a.Long(), c0 = a.Long(), c1 = a.Long(), c2 = a.Long();
      t << base << ' ' << dma << ' ' << intr_ << ' ' << w1 << ' ' << w2 << ' ' << clock << ' ' << c0
        << ' ' << c1 << ' ' << c2;
      int last = 0;
      for (int i = 0; i < 6; ++i) t << ' ' << (last = a.Word());
      if (intr_ == -1) acquired_ = std::clamp(w1, 0, 4096), blocks_ = std::clamp(last, 3, 256);
      rawPoints_ = std::clamp(w2, 3, 4096);
      ++setups_;
      ArrayDevPut(body, kArrayDevAccepted, 2);
      ArrayDevPut(body,
                  static_cast<std::uint32_t>(faultInit_ != 0 ? faultInit_ : kArrayDevAccepted), 2);
      break;
    }
    case 0xB027:  // maximum gain number
    case 0xB025:  // revolutions let pass
      t << a.Word();
      ArrayDevPut(body, kArrayDevAccepted, 2);
      break;
    case 0xB022: {  // auxiliary A/D card
      t << a.Word() << ' ' << a.Word() << ' ' << a.Word() << ' ' << a.Word();
      t << ' ' << a.Long() << ' ' << a.Long() << ' ' << a.Long() << ' ' << a.Word();
      ArrayDevPut(body, kArrayDevAccepted, 2);
      ArrayDevPut(body, 0, 2);
      break;
    }
    case 0xB003: {  // gain setting, -1 automatic
      gainSetting_ = a.Word();
      t << gainSetting_;
      ArrayDevPut(body, kArrayDevAccepted, 2);
      break;
    }
    case 0xB005: {  // acquisition start
      mode_ = a.Word(), revs_ = std::max(1, a.Word());
      acqStart_ = std::chrono::steady_clock::now();
      const int third = a.Word();
      int selected = 0;
      for (int& w : mask_) {
        w = a.Word() & 0xFFFF;
        for (int b = 0; b < 16; ++b) selected += (w >> b) & 1;
      }
      ++starts_;
      t << std::hex << mode_ << std::dec << ' ' << revs_ << ' ' << third
        << " selected=" << selected;
      ArrayDevPut(body, kArrayDevAccepted, 2);
      break;
    }
    case 0xB015:  // the wait: nothing left to run
      t << a.Word();
      ArrayDevPut(body, kArrayDevAccepted, 2);
      ArrayDevPut(body, 0, 4);
      break;
    case 0xB00D: {  // the data
      const std::int32_t ms = a.Long();
      const int revs = a.Word(), mode = a.Word();
      const std::int32_t mark = a.Long();
      const int below = a.Word();
      t << ms << ' ' << revs << ' ' << std::hex << mode << std::dec << ' ' << mark << ' ' << below;
      std::string more;
      Data(s, body, &more);
      t << more;
      break;
    }
    case 0xB035: {  // multi-revolution acquisition
      const int revs = std::max(1, a.Word());
      t << revs;
      ++dataReplies_;
      int status = kArrayDevAccepted;
      if (faultTimeouts_ > 0)
        --faultTimeouts_, status = 1;
      else if (faultStatus_ != 0)
        status = faultStatus_;
      if (status == kArrayDevAccepted) Buffer(s, revs);
      const ArrayTruth now = Now(s);
      ArrayDevPut(body, kArrayDevAccepted, 2);
      ArrayDevPut(body, static_cast<std::uint32_t>(status), 2);
      ArrayDevPut(body, static_cast<std::uint32_t>(now.gain), 2);
      ArrayDevPut(body, 1, 2);
      if (Blocked(s)) t << " blocked";
      break;
    }
    case 0xB034: {  // one block of the last multi-revolution buffer
      const int h = a.Word();
      t << h;
      const int act = acquired_;
      const bool ok =
          h >= 0 && h < blocks_ && sums_.size() == static_cast<std::size_t>(act * blocks_);
      // A status fault stands for every block too.
      ArrayDevPut(body,
                  static_cast<std::uint32_t>(faultStatus_ != 0 ? faultStatus_ : kArrayDevAccepted),
                  2);
      ArrayDevPut(body, static_cast<std::uint32_t>(h), 2);
      for (int part = 0; part < 4; ++part)
        for (int i = 0; i < act; ++i) {
          const std::size_t at = static_cast<std::size_t>(h * act + i);
          if (part == 0) ArrayDevPut(body, ok ? static_cast<std::uint32_t>(sums_[at]) : 0, 4);
          if (part == 1) ArrayDevPut(body, ok ? static_cast<std::uint32_t>(squares_[at]) : 0, 4);
          if (part == 2)
            ArrayDevPut(body, ok && i == rotation_ ? static_cast<std::uint32_t>(bufferRevs_) : 0,
                        2);
          if (part == 3) ArrayDevPut(body, ok ? static_cast<std::uint32_t>(wheel_[at]) : 0, 2);
        }
      break;
    }
    case 0xB004: {  // raw data of one revolution
      const int revs = std::max(1, a.Word()), type = a.Word(), phase = a.Word();
      t << revs << ' ' << type << ' ' << phase;
      ArrayDevPut(body, kArrayDevAccepted, 2);
      ArrayDevPut(body, static_cast<std::uint32_t>(Now(s).gain), 2);
      if (type == 6 && phaseWheel_) {
        // The phase sensor's record: angle and spread, the eleven counts,
        // the controller's free memory, the fit's merit and the 1-omega and
        // 2-omega pairs.
        ArrayDevPutFloat(body, static_cast<float>(wheelState_[0]));
        ArrayDevPutFloat(body, static_cast<float>(wheelState_[1]));
        for (int c : wheelCounts_) ArrayDevPut(body, static_cast<std::uint32_t>(c), 2);
        ArrayDevPut(body, kArrayFreeMemory, 4);
        for (int i = 2; i < 7; ++i) ArrayDevPutFloat(body, static_cast<float>(wheelState_[i]));
        t << " phase wheel";
        break;
      }
      ArrayDevPutFloat(body, 0.0f);  // phase of the rotating element
      if (type != 3) {
        t << " (only type 3 is simulated)";
        break;
      }
      // Type 3: every channel's scans of one revolution as 16-bit words,
      // percent of full scale = word / scale + offset.
      ArrayDevPutFloat(body, static_cast<float>(kArrayRawScale));
      ArrayDevPutFloat(body, static_cast<float>(kArrayRawOffset));
      const ArrayTruth now = Now(s);
      const int count1 = std::max(0, last1_ - first1_ + 1),
                count2 = std::max(0, last2_ - first2_ + 1);
      raw_.clear();
      for (int k = 0; k < count1 + count2 + align_; ++k) {
        const int pixel = k < count1            ? first1_ + k
                          : k < count1 + count2 ? first2_ + k - count1
                                                : -1;
        ArrayTruth c = now;
        const double root = std::sqrt(static_cast<double>(revs));
        c.noise /= root, c.shot /= root, c.prop /= root;
        if (pixel < 0 || Blocked(s)) c.light = 0;
        if (gainSetting_ >= 0 && gainSetting_ <= 3) c.light *= now.rawLevel[gainSetting_];
        c.scans = rawPoints_;
        for (double x :
             ArrayScanCounts(c, std::max(0, pixel), PolDegrees(s), rng_, SampleCache(s))) {
          const double percent = ArrayRawNonlinear(100 * x / kArrayFullScale, now.rawNl);
          const long w =
              std::clamp(std::lround((percent - kArrayRawOffset) * kArrayRawScale), 0L, 65535L);
          raw_.push_back(static_cast<int>(w));
          ArrayDevPut(body, static_cast<std::uint32_t>(w), 2);
        }
      }
      t << " values=" << raw_.size();
      break;
    }
    case 0xB028: {  // the phase sensor's raw signal over a turn, 1201 samples
      if (!phaseWheel_) return false;
      ArrayDevPut(body, kArrayDevAccepted, 2);
      const double* w = wheelState_;
      for (int k = 0; k <= 1200; ++k) {
        const double th = 2 * M_PI * k / 1200;
        const double v = w[3] * std::cos(th) + w[4] * std::sin(th) + w[5] * std::cos(2 * th) +
                         w[6] * std::sin(2 * th);
        const long word = std::clamp(std::lround(v), -32768L, 32767L);
        ArrayDevPut(body, static_cast<std::uint32_t>(static_cast<std::uint16_t>(word)), 2);
      }
      t << "phase sensor samples";
      break;
    }
    case 0xB011: {  // the quad detector, in the family's short form
      if (!s.quad.on) return false;
      const int w0 = a.Word(), w1 = a.Word(), w2 = a.Word();
      const std::int32_t f = a.Long(), revs = a.Long();
      int words[5];
      for (int& w : words) w = a.Word();
      const std::int32_t revs2 = a.Long();
      t << "quad " << w0 << ' ' << w1 << ' ' << w2 << ' ' << f << ' ' << revs;
      for (int w : words) t << ' ' << w;
      t << ' ' << revs2;
      if (revs < 1 || revs > 100 || revs2 < 1 || revs2 > 100) {
        ArrayDevPut(body, 0, 2);  // refused, as the controller refuses counts out of range
        t << " refused";
        break;
      }
      QuadShortReply(s, revs, body);
      break;
    }
    case 0xB006:  // acquisition stop
      ++stops_;
      ArrayDevPut(body, kArrayDevAccepted, 2);
      break;
    case 0x6108: {  // link timing: n longs back
      const int n = std::clamp(a.Word(), 0, 4000);
      t << n;
      ArrayDevPut(body, kArrayDevAccepted, 2);
      for (int i = 0; i < n; ++i) ArrayDevPut(body, static_cast<std::uint32_t>(i), 4);
      break;
    }
    case 0x0050: {  // an output bit: the shutter's, when it sticks, is not confirmed
      const int bit = a.Word();
      if (!shutterStuck_ || bit != shutterBit_) return false;
      t << bit << ' ' << a.Word() << ' ' << a.Word() << " (shutter stuck)";
      ArrayDevPut(body, 0, 2);
      break;
    }
    default: return false;
  }
  if (!a.ok()) t << " (arguments cut)";
  *text = t.str();
  return true;
}

bool ArrayInstrument::Control(ControllerState& s, const std::vector<std::string>& w,
                              std::string* reply) {
  char out[400];
  if (w.size() == 2 && w[1] == "state") {
    std::snprintf(out, sizeof out,
                  "setups=%d intr=%d pixels=%d..%d align=%d gain=%d starts=%d stops=%d data=%d "
                  "shutter=%s",
                  setups_, intr_, first1_, last1_, align_, gainSetting_, starts_, stops_,
                  dataReplies_, Blocked(s) ? "closed" : "open");
    *reply = out;
    return true;
  }
  if (w.size() == 3 && w[1] == "pixel") {
    const int i = std::atoi(w[2].c_str());
    const ArrayTruth t = Now(s);
    double psi = t.psi, delta = t.delta;
    std::string error;
    if (!PixelTruth(s, t, i, &psi, &delta, &error)) {
      *reply = "Error: " + error;
      return true;
    }
    std::snprintf(out, sizeof out, "wvl=%.17g psi=%.17g delta=%.17g angle=%.17g",
                  ArrayPixelWvl(t, i), psi, delta, LightAngle(s));
    *reply = out;
    return true;
  }
  // The truth of a run of pixels in one reply (each "psi delta;", the angle
  // last), so that a test asks once per spectrum rather than once a pixel.
  if (w.size() == 4 && w[1] == "pixels") {
    const int first = std::atoi(w[2].c_str()), count = std::atoi(w[3].c_str());
    if (count < 1 || count > 4096) {
      *reply = "Error: array pixels FIRST COUNT, COUNT 1 to 4096";
      return true;
    }
    const ArrayTruth t = Now(s);
    std::string text;
    for (int i = first; i < first + count; ++i) {
      double psi = t.psi, delta = t.delta;
      std::string error;
      if (!PixelTruth(s, t, i, &psi, &delta, &error)) {
        *reply = "Error: " + error;
        return true;
      }
      std::snprintf(out, sizeof out, "%.17g %.17g;", psi, delta);
      text += out;
    }
    std::snprintf(out, sizeof out, "angle=%.17g", LightAngle(s));
    *reply = text + out;
    return true;
  }
  // The sample's intensity reflectances of a run of pixels at the present
  // angle (each "pR sR;", the angle last): the truth of the R&T scans.
  if (w.size() == 4 && w[1] == "photometry") {
    const int first = std::atoi(w[2].c_str()), count = std::atoi(w[3].c_str());
    if (count < 1 || count > 4096 || s.das.sample == nullptr) {
      *reply = "Error: array photometry FIRST COUNT, COUNT 1 to 4096, with a sample";
      return true;
    }
    const ArrayTruth t = Now(s);
    std::string text;
    for (int i = first; i < first + count; ++i) {
      double ph[6];
      std::string error;
      if (!s.das.sample->Photometry(ArrayPixelWvl(t, i), SampleAngle(s), ph, &error)) {
        *reply = "Error: " + error;
        return true;
      }
      std::snprintf(out, sizeof out, "%.17g %.17g;", ph[0], ph[1]);
      text += out;
    }
    std::snprintf(out, sizeof out, "angle=%.17g", SampleAngle(s));
    *reply = text + out;
    return true;
  }
  // The waveform of the last data reply in the single-channel mode, each
  // float as sent.
  if (w.size() == 2 && w[1] == "waveform") {
    std::string text;
    for (std::size_t i = 0; i < waveform_.size(); ++i) {
      std::snprintf(out, sizeof out, "%s%.9g", i > 0 ? "," : "", static_cast<double>(waveform_[i]));
      text += out;
    }
    *reply = text;
    return true;
  }
  // An anisotropic sample's truth at pixel N: Psi and Delta of its three
  // ratios AnE, Asp and Aps.
  if (w.size() == 3 && w[1] == "aniso") {
    const int i = std::atoi(w[2].c_str());
    if (s.das.sample == nullptr) {
      *reply = "Error: no sample model";
      return true;
    }
    const ArrayTruth t = Now(s);
    std::string text, error;
    for (const char* type : {"AnE", "Asp", "Aps"}) {
      double y[2] = {0, 0};
      if (!s.das.sample->Point(ArrayPixelWvl(t, i), SampleAngle(s), type, y, &error)) {
        *reply = "Error: " + error;
        return true;
      }
      std::snprintf(out, sizeof out, "%s%.17g %.17g", text.empty() ? "" : ";", y[0], y[1]);
      text += out;
    }
    *reply = text;
    return true;
  }
  // The words of the last raw reply, in the order sent.
  if (w.size() == 2 && w[1] == "raw") {
    std::string text;
    for (std::size_t i = 0; i < raw_.size(); ++i)
      text += (i > 0 ? "," : "") + std::to_string(raw_[i]);
    *reply = text;
    return true;
  }
  // The sums of one block of the last multi-revolution buffer, in
  // channel order, as the controller sends them.
  if (w.size() == 3 && w[1] == "block") {
    const int h = std::atoi(w[2].c_str()), act = acquired_;
    if (h < 0 || h >= blocks_ || sums_.size() != static_cast<std::size_t>(act * blocks_)) {
      *reply = "Error: no such block";
      return true;
    }
    std::string text;
    for (int i = 0; i < act; ++i)
      text += (i > 0 ? "," : "") + std::to_string(sums_[static_cast<std::size_t>(h * act + i)]);
    *reply = text;
    return true;
  }
  if (w.size() == 3 || (w.size() == 4 && w[1] == "fault")) {
    const double v = std::atof(w.back().c_str());
    const std::string& k = w[1];
    if (k == "light" && v > 0)
      truth_.light = v;
    else if (k == "noise" && v >= 0)
      truth_.noise = v;
    else if (k == "seed")
      rng_.seed(static_cast<std::uint64_t>(v));
    else if (k == "shutter")
      shutterStuck_ = v != 0;
    else if (k == "wvlshift")
      wvlShift_ = v, cache_ = ArraySampleCache{};
    else if (k == "orient" && v >= 0 && v < 90)
      orient_ = v;
    else if (k == "fault" && w[2] == "timeout")
      faultTimeouts_ = static_cast<int>(v);
    else if (k == "fault" && w[2] == "phase")
      faultPhase_ = static_cast<int>(v);
    else if (k == "fault" && w[2] == "status")
      faultStatus_ = static_cast<int>(v);
    else if (k == "fault" && w[2] == "init")
      faultInit_ = static_cast<int>(v);
    else {
      *reply = "Error: unknown array setting " + k;
      return true;
    }
    *reply = "OK";
    return true;
  }
  *reply = "Error: unknown array command";
  return true;
}

}  // namespace ctlsim

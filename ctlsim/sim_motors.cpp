/*
 * Simulates stepper motors that run against limit and home switches. Axis positions live in one
 * table keyed by port, and nearly everything else is derived from it: Level turns a position into
 * a switch level, MoveAxis steps until a level stops it, and Status packs the levels into reply
 * bits. LoadMotorConfig fills the table, the switches and the mechanical models; AnswerMotors then
 * registers motors, moves them and answers queries. After a position changes, UpdateSwitchInputs
 * has to run so that the shared inputs agree with the switches. The angle functions only read
 * positions.
 */
#include "ctlsim/sim_motors.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <utility>

#include "ctlsim/sim_core.h"
#include "ctlsim/sim_random.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

constexpr int kSimMotorsAccepted = 0x400A;

// Does no bounds check of its own; SimMotorsArgs::U makes sure that the bytes exist before
// calling.
std::uint32_t SimMotorsLe(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

void SimMotorsPut(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The arguments of a frame in order; a read past the end gives 0.
class SimMotorsArgs {
 public:
  explicit SimMotorsArgs(const Frame& f) : f_(f) {}
  // A read that does not fit sets cut_ and leaves the cursor where it was. AnswerMotors uses the
  // flag only to note the cut in the log, so handlers carry on with zeros.
  std::uint32_t U(int bytes) {
    if (at_ + bytes > f_.raw.size()) {
      cut_ = true;
      return 0;
    }
    const std::uint32_t v = SimMotorsLe(f_.raw.data() + at_, bytes);
    at_ += bytes;
    return v;
  }
  int S16() { return static_cast<std::int16_t>(U(2)); }
  bool cut() const { return cut_; }

 private:
  const Frame& f_;
  std::size_t at_ = 14;
  bool cut_ = false;
};

// A count as sent: sign and magnitude.
long FromWire(std::uint32_t v) {
  // 0x80000064 is -100 here, not the large negative number two's complement would give. 0x80000000
  // comes out as 0.
  const long magnitude = static_cast<long>(v & 0x7FFFFFFFu);
  return (v & 0x80000000u) ? -magnitude : magnitude;
}

// Looks for the bit among the fuzzy switches first, then the plain switches, then the stored
// inputs, and gives 0 when none has it. An axis without an entry in the table stands at 0.
int Level(const ControllerState& s, int bit) {
  for (const SimFuzzySwitch& w : s.motors.fuzzy) {
    if (w.bit != bit) continue;
    auto it = s.motors.axes.find(w.port);
    const double pos = it == s.motors.axes.end() ? 0.0 : static_cast<double>(it->second);
    const double lo = w.edge - w.width / 2, hi = w.edge + w.width / 2;
    // The chance of being closed rises linearly across the band: edge 100 and width 10 give 95 to
    // 105, so position 97 has p = 0.2. With width 0 both ends coincide and the division is not
    // reached.
    double p = pos >= hi ? 1.0 : (pos < lo ? 0.0 : (pos - lo) / w.width);
    // The generator is drawn only inside the band, and afresh on each call, so two reads at the
    // same position may differ there.
    if (p > 0 && p < 1) p = SimUniform(s.motors.rng, 0, 1) < p;
    return p >= 1 ? w.level : 1 - w.level;
  }
  // Several switches may share a bit: the first one whose range holds the position decides, and
  // only when none does is the inactive level returned. -1 means that no switch uses the bit.
  int level = -1;
  for (const SimSwitch& w : s.motors.switches) {
    if (w.bit != bit) continue;
    auto it = s.motors.axes.find(w.port);
    long pos = it == s.motors.axes.end() ? 0 : it->second;
    // A rotating axis's position counts from the switch's low end, so that
    // a switch may straddle the turn's zero (LOW below 0).
    if (w.period > 0) pos = w.low + ((pos - w.low) % w.period + w.period) % w.period;
    // With low -5, high 5 and period 400, position 398 has become -5 + 403 % 400 = -2 and so lies
    // inside.
    if (pos >= w.low && pos <= w.high) return w.level;
    level = 1 - w.level;
  }
  if (level >= 0) return level;
  auto it = s.inputs.find(bit);
  return it == s.inputs.end() ? 0 : it->second;
}

// Both sides are reduced to zero or non-zero before comparing. A bit of -1, a switch disabled in
// the stop word, is not active in either state.
bool Active(const ControllerState& s, int bit, int state) {
  if (bit < 0) return false;
  return (Level(s, bit) != 0) == (state != 0);
}

// Input numbers of one axis's switches; -1 marks a switch that is not used.
struct WordBits {
  int lower = -1, upper = -1, home = -1;
};
// Bit 25 switches off both limits and bit 24 the home switch. Otherwise the bytes hold the inputs:
// 0x0028012A means lower 42, home 1 and upper 40.
WordBits Decode(std::uint32_t w) {
  WordBits b;
  if (!(w & (1u << 25)))
    b.lower = static_cast<int>(w & 0xFF), b.upper = static_cast<int>((w >> 16) & 0xFF);
  if (!(w & (1u << 24))) b.home = static_cast<int>((w >> 8) & 0xFF);
  return b;
}

// The status bits of one axis (0 or 1) from the switches of its word.
int AxisStatus(const ControllerState& s, const SimMotor& m, int a) {
  const WordBits b = Decode(m.stop[a]);
  int bits = 0;
  if (Active(s, b.lower, m.limstate)) bits |= 0x01;
  if (Active(s, b.home, m.homestate)) bits |= 0x02;
  if (Active(s, b.upper, m.limstate)) bits |= 0x04;
  // Axis 1 uses the same three bits moved up, so its lower, home and upper are 0x08, 0x10 and
  // 0x20.
  return a == 0 ? bits : bits << 3;
}

int Status(const ControllerState& s, const SimMotor& m) {
  return AxisStatus(s, m, 0) | (m.dbl ? AxisStatus(s, m, 1) : 0);
}

// Moves one axis step by step until its stop switches say so; the steps
// not made. A limit stops only a move in its own direction; the home switch
// stops only the search modes (0x8005, 0x800C, 0x800D), at once when it is
// already active.
long MoveAxis(ControllerState& s, const SimMotor& m, int a, long steps, int mode) {
  // A reference into the shared table, so that Level sees each single step made in the loop below.
  long& pos = s.motors.axes[m.port[a]];
  const SimRatchet* ratchet = nullptr;
  for (const SimRatchet& r : s.motors.ratchets)
    if (r.port == m.port[a] && r.slots > 0) ratchet = &r;
  // The pawl holds the wheel against a backward turn.
  if (ratchet != nullptr && steps < 0) return -steps;
  const WordBits b = Decode(m.stop[a]);
  const int dir = steps < 0 ? -1 : 1;
  const bool search = mode == 0x8005 || mode == 0x800C || mode == 0x800D;
  long left = steps < 0 ? -steps : steps;
  // The switches are tested before each step, so the axis rests on the first position where one is
  // active. With a lower limit active from -100 down, a move of -150 from 0 ends at -100 with 50
  // left.
  while (left > 0) {
    if (dir < 0 && Active(s, b.lower, m.limstate)) break;
    if (dir > 0 && Active(s, b.upper, m.limstate)) break;
    if (search && Active(s, b.home, m.homestate)) break;
    pos += dir;
    --left;
  }
  if (ratchet != nullptr) {
    // The wheel settles in the nearest slot. With 200 steps per turn, 8 slots and detent 0 the
    // pitch is 25, so position 60 gives k = 2 and ends at 50. The pitch stays fractional so that
    // rounding errors do not add up from slot to slot.
    const double pitch = static_cast<double>(ratchet->stepsPerTurn) / ratchet->slots;
    const double k = std::nearbyint(static_cast<double>(pos - ratchet->detent) / pitch);
    pos = ratchet->detent + static_cast<long>(std::lround(k * pitch));
  }
  return left;
}

// References count from 1. The pointer holds only until another registration makes the vector
// grow.
SimMotor* Motor(ControllerState& s, int ref) {
  if (ref < 1 || ref > static_cast<int>(s.motors.motors.size())) return nullptr;
  return &s.motors.motors[static_cast<std::size_t>(ref - 1)];
}

// Each read advances the cursor, so the statements must keep the order of the fields in the frame.
// Registration and re-registration share this layout once the latter has read its reference.
void ReadRegistration(SimMotorsArgs& in, SimMotor& m, bool dbl, std::ostringstream& text) {
  m.dbl = dbl;
  for (int a = 0; a < (dbl ? 2 : 1); ++a) {
    m.port[a] = static_cast<int>(in.U(2));
    m.stop[a] = in.U(4);
    // The direction value is read to keep the cursor in step and appears only in the log.
    const int dir = static_cast<int>(in.U(2));
    char w[16];
    std::snprintf(w, sizeof w, "%08X", m.stop[a]);
    text << "port=" << m.port[a] << " stop=" << w << " dir=" << dir << ' ';
  }
  m.limstate = in.S16();
  m.homestate = in.S16();
  const int limback = in.S16(), homeback = in.S16();
  m.homeback = homeback;
  m.limback = limback;
  const std::uint32_t start = in.U(4), end = in.U(4);
  const int ramp = in.S16();
  text << "lim=" << m.limstate << " home=" << m.homestate << " limback=" << limback
       << " homeback=" << homeback << " delays=" << start << ',' << end << " ramp=" << ramp;
  if (dbl) text << " allstop=" << in.S16();
}

std::string RetarderKey(const char* section, const char* key, const char* def,
                        const std::string& path) {
  return platform::ProfileGet(section, key, def, path);
}

// The automatic retarder of an instrument file whose [Hardware] "Veltrin"
// is not "no": its two axes on the ports of [Retarder] "motports1/2", each
// with a lower and an upper limit switch where the program's ranges put
// them and a home switch on the lower one unless "homes" names others. The
// plate stands untilted at step 0 of each axis; the TRUE offsets ([Simulation]
// "azoff", "eloff", their nominal values) are the axis angles of that
// position in the program's frame, so the lower switch of axis 1 is at
// (range1 lower - azoff) x steps per degree.
void LoadRetarderAxes(SimMotors& m, const std::string& path) {
  const std::string veltrin = RetarderKey("Hardware", "Veltrin", "no", path);
  if (strcasecmp(veltrin.c_str(), "no") == 0) return;
  double s = 200;
  // Both keys write the same s, so comp2 wins when it parses, and a key that does not parse leaves
  // the earlier value. One scale then serves both axes.
  for (const char* key : {"comp1", "comp2"})
    std::sscanf(RetarderKey("Motors", key, "", path).c_str(), "%lf", &s);
  if (!(s > 0 && s <= 100000)) s = 200;
  SimRetarder& r = m.retarder;
  r.present = true;
  r.stepsPerDegree = s;
  const char* ports[2] = {"motports1", "motports2"};
  const char* ranges[2] = {"range1", "range2"};
  const char* limits[2] = {"limits1", "limits2"};
  const char* offsets[2] = {"azoff", "eloff"};
  const int defaultPorts[2][2] = {{32, 33}, {34, 35}};
  const int defaultLimits[2][3] = {{42, 40, 1}, {45, 43, 1}};
  int lower[2], upper[2], state[2];
  for (int a = 0; a < 2; ++a) {
    int dir = defaultPorts[a][0], step = defaultPorts[a][1];
    std::sscanf(RetarderKey("Retarder", ports[a], "", path).c_str(), "%d %d", &dir, &step);
    // The direction output goes in the high byte and the step output in the low one: 32 and 33
    // give 0x2021.
    r.port[a] = (dir << 8) | step;
    double lo = -12.5, hi = 15;
    std::sscanf(RetarderKey("Retarder", ranges[a], "", path).c_str(), "%lf %lf", &lo, &hi);
    lower[a] = defaultLimits[a][0], upper[a] = defaultLimits[a][1], state[a] = defaultLimits[a][2];
    std::sscanf(RetarderKey("Retarder", limits[a], "", path).c_str(), "%d %d %d", &lower[a],
                &upper[a], &state[a]);
    int autosynch = 0, errsim = 0;
    double initial = 0, nominal = 0;
    std::sscanf(RetarderKey("Simulation", offsets[a], "", path).c_str(), "%d %d %lf %lf",
                &autosynch, &errsim, &initial, &nominal);
    r.offset[a] = nominal;
    // At 200 steps per degree and offset 0 the default range of -12.5 to 15 puts the switches at
    // -2500 and 3000. An offset of 1.5 moves them to -2800 and 2700.
    const long low = std::lround((lo - nominal) * s), high = std::lround((hi - nominal) * s);
    const long far = 1000000000L;
    // The far ends make each limit stay active however far the axis is beyond it. The last 0 is
    // the period: these axes do not wrap.
    m.switches.push_back({lower[a], r.port[a], -far, low, state[a] != 0 ? 1 : 0, 0});
    m.switches.push_back({upper[a], r.port[a], high, far, state[a] != 0 ? 1 : 0, 0});
    // A position already given by an "Axis" key is kept, which is why the retarder is loaded after
    // those keys.
    if (m.axes.find(r.port[a]) == m.axes.end()) m.axes[r.port[a]] = 0;
  }
  int home1 = lower[0], home2 = lower[1], homeState = state[0];
  std::sscanf(RetarderKey("Retarder", "homes", "", path).c_str(), "%d %d %d", &home1, &home2,
              &homeState);
  const int homes[2] = {home1, home2};
  for (int a = 0; a < 2; ++a) {
    // A home input equal to the lower limit's needs no switch of its own.
    if (homes[a] == lower[a]) continue;
    const long at = m.switches[static_cast<std::size_t>(2 * a)].high;
    m.switches.push_back({homes[a], r.port[a], -1000000000L, at, homeState != 0 ? 1 : 0, 0});
  }
}

}  // namespace

// Returns NaN when no linkage is configured or its scale is not positive. The distance is
// distance0 plus the axis position in millimetres; at 1259.84251969 steps per mm, 12598 steps add
// about 10 mm.
double LinkageAngleDegrees(const ControllerState& s) {
  const SimLinkage& l = s.motors.linkage;
  if (!l.present || !(l.stepsPerMm > 0)) return std::nan("");
  const auto at = s.motors.axes.find(l.port);
  const double d = l.distance0 + (at == s.motors.axes.end() ? 0 : at->second) / l.stepsPerMm;
  // f(t) = B - c cos t - sqrt(r^2 - c^2 sin^2 t) - d, rising with t.
  double t = 1.0;
  // Newton's method from 1 radian: each round subtracts f / f'. It ends when the correction is
  // below 1e-14, when the slope is zero, or after 60 rounds.
  for (int i = 0; i < 60; ++i) {
    const double sn = std::sin(t), cs = std::cos(t);
    const double root = std::sqrt(l.rod * l.rod - l.crank * l.crank * sn * sn);
    const double f = l.base - l.crank * cs - root - d;
    const double df = l.crank * sn + l.crank * l.crank * sn * cs / root;
    if (df == 0) break;
    const double step = f / df;
    t -= step;
    if (std::fabs(step) < 1e-14) break;
  }
  return t * 180.0 / 3.14159265358979323846;
}

// A listed position matches within 2 steps either way, so 1002 still finds 1000 but 1003 does not.
// Between positions the result is false and *angle is left as it was.
bool PrulStageAngle(const ControllerState& s, double* angle) {
  const SimPrulStage& p = s.motors.prul;
  if (!p.present) return false;
  const auto at = s.motors.axes.find(p.port);
  const long position = at == s.motors.axes.end() ? 0 : at->second;
  for (int i = 0; i < p.count; ++i)
    if (std::labs(position - p.steps[i]) <= 2) {
      *angle = p.angles[i];
      return true;
    }
  return false;
}

// Measured from step 0, without the stored offset: 500 steps at 200 per degree give 2.5. A missing
// retarder or a wrong axis number also gives 0.
double RetarderAxisDegrees(const ControllerState& s, int axis) {
  const SimRetarder& r = s.motors.retarder;
  if (!r.present || axis < 0 || axis > 1) return 0;
  auto it = s.motors.axes.find(r.port[axis]);
  const long steps = it == s.motors.axes.end() ? 0 : it->second;
  return steps / r.stepsPerDegree;
}

void LoadMotorConfig(SimMotors& m, const std::string& path) {
  // Numbered keys are read one by one, here and below, so a gap in the numbering does not end the
  // list. Base 0 lets ports be written as 0x1011 or in decimal.
  for (int i = 1; i <= 4; ++i) {
    const std::string t =
        platform::ProfileGet("CtlSimMotors", ("BackOff" + std::to_string(i)).c_str(), "", path);
    if (!t.empty()) m.backOffPorts.push_back(static_cast<int>(std::strtol(t.c_str(), nullptr, 0)));
  }
  {
    const std::string port = platform::ProfileGet("CtlSimLinkage", "Port", "", path);
    if (!port.empty()) {
      SimLinkage& l = m.linkage;
      l.present = true;
      l.port = static_cast<int>(std::strtol(port.c_str(), nullptr, 0));
      std::sscanf(
          platform::ProfileGet("CtlSimLinkage", "StepsPerMm", "1259.84251969", path).c_str(), "%lf",
          &l.stepsPerMm);
      std::sscanf(platform::ProfileGet("CtlSimLinkage", "Distance0", "0", path).c_str(), "%lf",
                  &l.distance0);
      std::sscanf(platform::ProfileGet("CtlSimLinkage", "Geometry", "", path).c_str(),
                  "%lf %lf %lf", &l.base, &l.crank, &l.rod);
    }
  }
  {
    const std::string port = platform::ProfileGet("CtlSimPrul", "Port", "", path);
    if (!port.empty()) {
      SimPrulStage& p = m.prul;
      p.present = true;
      p.port = static_cast<int>(std::strtol(port.c_str(), nullptr, 0));
      // Reads pairs of step and angle; count rises only for a complete pair, so a trailing single
      // number is ignored.
      std::istringstream in(platform::ProfileGet("CtlSimPrul", "Positions", "", path));
      p.count = 0;
      while (p.count < 4 && in >> p.steps[p.count] >> p.angles[p.count]) ++p.count;
    }
  }
  for (auto [key, out] : {std::pair{"SurfaceZ", &m.sample.surfaceZ},
                          std::pair{"TiltX", &m.sample.tiltX}, std::pair{"TiltY", &m.sample.tiltY}})
    std::sscanf(platform::ProfileGet("CtlSimSample", key, "0", path).c_str(), "%lf", out);
  for (int i = 1; i <= 16; ++i) {
    const std::string t =
        platform::ProfileGet("CtlSimMotors", ("Axis" + std::to_string(i)).c_str(), "", path);
    int port = 0;
    long pos = 0;
    if (std::sscanf(t.c_str(), "%i %ld", &port, &pos) == 2) m.axes[port] = pos;
  }
  for (int i = 1; i <= 32; ++i) {
    const std::string t =
        platform::ProfileGet("CtlSimMotors", ("Switch" + std::to_string(i)).c_str(), "", path);
    SimSwitch w;
    // Five fields are enough, since the period is optional: "20 0x1011 0 5 1 400" repeats every
    // 400 steps, and without the last number the default period applies.
    if (std::sscanf(t.c_str(), "%d %i %ld %ld %d %ld", &w.bit, &w.port, &w.low, &w.high, &w.level,
                    &w.period) >= 5)
      m.switches.push_back(w);
  }
  for (int i = 1; i <= 8; ++i) {
    const std::string t =
        platform::ProfileGet("CtlSimMotors", ("Fuzzy" + std::to_string(i)).c_str(), "", path);
    SimFuzzySwitch w;
    if (std::sscanf(t.c_str(), "%d %i %lf %lf %d", &w.bit, &w.port, &w.edge, &w.width, &w.level) ==
            5 &&
        w.width >= 0)
      m.fuzzy.push_back(w);
  }
  for (int i = 1; i <= 4; ++i) {
    const std::string t =
        platform::ProfileGet("CtlSimMotors", ("Ratchet" + std::to_string(i)).c_str(), "", path);
    SimRatchet r;
    // Slots and steps per turn must be positive because MoveAxis divides by the first and by the
    // pitch made from both.
    if (std::sscanf(t.c_str(), "%i %d %ld %ld", &r.port, &r.slots, &r.stepsPerTurn, &r.detent) ==
            4 &&
        r.slots > 0 && r.stepsPerTurn > 0)
      m.ratchets.push_back(r);
  }
  for (int i = 1; i <= 16; ++i) {
    const std::string t =
        platform::ProfileGet("CtlSimMotors", ("Input" + std::to_string(i)).c_str(), "", path);
    int bit = -1, level = 0;
    if (std::sscanf(t.c_str(), "%d %d", &bit, &level) == 2 && bit >= 0 &&
        (level == 0 || level == 1))
      m.fixedInputs[bit] = level;
  }
  const std::string seed = platform::ProfileGet("CtlSimMotors", "Seed", "", path);
  // A fixed seed makes the random answers of the fuzzy switches repeat for the same sequence of
  // reads.
  if (!seed.empty()) m.rng.seed(std::strtoull(seed.c_str(), nullptr, 10));
  const std::string clock = platform::ProfileGet("CtlSimMotors", "Clock", "", path);
  if (!clock.empty()) m.clock = std::atoi(clock.c_str());
  const std::string timing = platform::ProfileGet("CtlSimMotors", "Timing", "", path);
  if (!timing.empty()) m.timing = std::atoi(timing.c_str());
  LoadRetarderAxes(m, path);
}

void UpdateSwitchInputs(ControllerState& s) {
  // The fixed inputs are set once, at loading (no switch moves them);
  // after that only the control line changes them.
  for (const auto& [bit, level] : s.motors.fixedInputs) s.inputs.try_emplace(bit, level);
  // Switch bits are overwritten on each call, so a value set on one by other means lasts only
  // until the next update. Reading a fuzzy switch here is a new draw.
  for (const SimSwitch& w : s.motors.switches) s.inputs[w.bit] = Level(s, w.bit);
  for (const SimFuzzySwitch& w : s.motors.fuzzy) s.inputs[w.bit] = Level(s, w.bit);
}

bool AnswerMotors(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                  std::string* text_out) {
  SimMotorsArgs in(f);
  std::ostringstream text;
  std::vector<std::uint8_t>& out = *body;
  switch (f.code) {
    case 0x0050: {  // an output write: the loop of a registered direction output
      // The high byte of a port is its direction output, so a write to output 32 is looped back to
      // input 32 for a motor on port 0x2021. The result is still false, which leaves the write
      // itself unanswered here.
      const int bit = static_cast<int>(in.U(2)), state = static_cast<int>(in.U(2));
      for (const SimMotor& m : s.motors.motors) {
        for (int a = 0; a < (m.dbl ? 2 : 1); ++a) {
          if ((m.port[a] >> 8) == bit) s.inputs[bit] = state & 1;
        }
      }
      return false;
    }
    case 0x7FFF:
    case 0x8000: {
      SimMotor m;
      ReadRegistration(in, m, f.code == 0x8000, text);
      s.motors.motors.push_back(m);
      // Taken after the push, so the first motor gets reference 1, as Motor expects.
      const int ref = static_cast<int>(s.motors.motors.size());
      text << " -> ref " << ref;
      SimMotorsPut(out, kSimMotorsAccepted, 2);
      SimMotorsPut(out, static_cast<std::uint32_t>(ref), 2);
      break;
    }
    case 0x800A:
    case 0x800B: {
      const int ref = in.S16();
      SimMotor* m = Motor(s, ref);
      // Takes the fields of an unknown reference, so that they are still read and logged without
      // changing a motor.
      SimMotor scratch;
      text << "ref=" << ref << ' ';
      ReadRegistration(in, m ? *m : scratch, f.code == 0x800B, text);
      if (!m) text << " (unknown motor)";
      SimMotorsPut(out, m ? kSimMotorsAccepted : 0, 2);
      break;
    }
    case 0x8001:
    case 0x8002: {
      const int ref = in.S16(), mode = static_cast<int>(in.U(2));
      const bool dbl = f.code == 0x8002;
      const long steps1 = FromWire(in.U(4));
      const long steps2 = dbl ? FromWire(in.U(4)) : 0;
      char m_text[8];
      std::snprintf(m_text, sizeof m_text, "%04X", mode);
      text << ref << ' ' << m_text << ' ' << steps1;
      if (dbl) text << ' ' << steps2;
      SimMotor* m = Motor(s, ref);
      // An unknown motor reports all its steps as not made.
      long left1 = steps1, left2 = steps2;
      int status = 0;
      if (m) {
        // Axis 0 finishes its whole move before axis 1 starts. The status is read after both and
        // before any back-off, because it decides which back-off applies.
        left1 = MoveAxis(s, *m, 0, steps1, mode);
        if (m->dbl) left2 = MoveAxis(s, *m, 1, steps2, mode);
        status = Status(s, *m);
        const bool search = mode == 0x8005 || mode == 0x800C || mode == 0x800D;
        const long moved[2] = {steps1, steps2};
        // The home bits of the axes that stopped on their switches stay in
        // the reply after the back-off has left them, for either axis.
        int found = 0;
        const long left[2] = {left1, left2};
        for (int a = 0; a < (m->dbl ? 2 : 1); ++a) {
          const bool backs = std::find(s.motors.backOffPorts.begin(), s.motors.backOffPorts.end(),
                                       m->port[a]) != s.motors.backOffPorts.end();
          if (!backs || moved[a] == 0) continue;
          // A search that found its home switch backs off by the home
          // back-off; any move that a limit stopped short, by the limit
          // back-off.
          const int homeBit = a == 0 ? 0x02 : 0x10;
          // Only the limit in the direction of travel counts: 0x01 or 0x08 for a negative move,
          // 0x04 or 0x20 for a positive one.
          const int limitBit = moved[a] < 0 ? (a == 0 ? 0x01 : 0x08) : (a == 0 ? 0x04 : 0x20);
          int back = 0, bit = 0;
          if (search && (status & homeBit) != 0)
            back = m->homeback, bit = homeBit;
          else if (left[a] != 0 && (status & limitBit) != 0)
            back = m->limback, bit = limitBit;
          if (bit == 0) continue;
          // The back-off runs against the move: after a search of -500 that found home, a homeback
          // of 20 adds 20 to the position. It is applied in one jump, without testing switches on
          // the way.
          s.motors.axes[m->port[a]] += moved[a] < 0 ? back : -back;
          UpdateSwitchInputs(s);
          found |= bit;
          // The other bits are read again at the new position, while found keeps the switch that
          // caused the back-off.
          status = Status(s, *m) | found;
        }
        UpdateSwitchInputs(s);
        ++s.motors.moves;
      } else {
        text << " (unknown motor)";
      }
      SimMotorsPut(out, kSimMotorsAccepted, 2);
      SimMotorsPut(out, static_cast<std::uint32_t>(status), 2);
      // The steps left go out as a magnitude. MoveAxis returns none below 0, but for an unknown
      // motor left1 is still the signed count from the frame.
      SimMotorsPut(out, static_cast<std::uint32_t>(left1 < 0 ? -left1 : left1), 4);
      if (dbl) SimMotorsPut(out, static_cast<std::uint32_t>(left2 < 0 ? -left2 : left2), 4);
      break;
    }
    case 0x8007:
    case 0x8008: {
      const int ref = in.S16();
      text << ref;
      SimMotor* m = Motor(s, ref);
      SimMotorsPut(out, kSimMotorsAccepted, 2);
      // Worked out from the present positions, so a home bit that a move's reply kept after its
      // back-off is not kept here.
      SimMotorsPut(out, static_cast<std::uint32_t>(m ? Status(s, *m) : 0), 2);
      break;
    }
    case 0x6008:
      SimMotorsPut(out, kSimMotorsAccepted, 2);
      SimMotorsPut(out, static_cast<std::uint32_t>(s.motors.clock), 2);
      break;
    case 0x6007:
      SimMotorsPut(out, kSimMotorsAccepted, 2);
      SimMotorsPut(out, static_cast<std::uint32_t>(s.motors.timing), 4);
      break;
    case 0x6010: {
      text << in.S16();
      const std::time_t now = std::time(nullptr);
      std::tm t{};
      localtime_r(&now, &t);
      SimMotorsPut(out, kSimMotorsAccepted, 2);
      for (int v : {t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday})
        SimMotorsPut(out, static_cast<std::uint32_t>(v), 2);
      break;
    }
    default: return false;
  }
  if (in.cut()) text << " (arguments cut)";
  *text_out = text.str();
  return true;
}

bool ControlMotors(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  if (w.empty()) return false;
  if (w[0] == "axis" && (w.size() == 2 || w.size() == 3)) {
    const int port = static_cast<int>(std::strtol(w[1].c_str(), nullptr, 0));
    if (w.size() == 3) {
      // Places the axis directly, past any switch or ratchet, so the inputs have to be refreshed
      // afterwards.
      s.motors.axes[port] = std::strtol(w[2].c_str(), nullptr, 0);
      UpdateSwitchInputs(s);
      *reply = "OK";
    } else {
      *reply = std::to_string(s.motors.axes[port]);
    }
    return true;
  }
  if (w[0] == "switch") {
    SimSwitch sw;
    // Takes exactly five arguments and has none for a period. The new switch joins those already
    // on the same bit; it does not replace them.
    if (w.size() != 6) {
      *reply = "Error: switch BIT PORT LOW HIGH LEVEL";
      return true;
    }
    sw.bit = std::atoi(w[1].c_str());
    sw.port = static_cast<int>(std::strtol(w[2].c_str(), nullptr, 0));
    sw.low = std::strtol(w[3].c_str(), nullptr, 0);
    sw.high = std::strtol(w[4].c_str(), nullptr, 0);
    sw.level = std::atoi(w[5].c_str()) ? 1 : 0;
    s.motors.switches.push_back(sw);
    UpdateSwitchInputs(s);
    *reply = "OK";
    return true;
  }
  if (w[0] == "seed" && w.size() == 2) {
    s.motors.rng.seed(std::strtoull(w[1].c_str(), nullptr, 10));
    *reply = "OK";
    return true;
  }
  if (w[0] == "motors" && w.size() == 1) {
    *reply = "motors=" + std::to_string(s.motors.motors.size()) +
             " moves=" + std::to_string(s.motors.moves);
    return true;
  }
  return false;
}

}  // namespace ctlsim

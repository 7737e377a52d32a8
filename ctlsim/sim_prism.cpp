/*
 * Traces the beam through a prism on the sample stage and works out how much of it reaches the
 * detector arm. The wavelength gives the index, the sample angle gives the incidence, and a plane
 * ray trace through both faces gives deviation, transmission and path in the material. PrismBeam
 * combines these into the arm angle of the beam and its strength. PrismLightScale then compares
 * that angle with the detector axis and adds noise, which advances the prism's random generator
 * although the state is passed as const.
 */
#include "ctlsim/sim_prism.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "ctlsim/sim_core.h"
#include "ctlsim/sim_random.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

constexpr double kPrismPi = 3.14159265358979323846;
constexpr double kPrismDeg = kPrismPi / 180.0;

struct PrismVec {
  double x, y;
};

double PrismDot(PrismVec a, PrismVec b) { return a.x * b.x + a.y * b.y; }

// Refraction of the unit direction d at a surface whose unit normal n faces
// against d, from index n1 into n2 (false: total internal reflection).
bool PrismRefract(PrismVec d, PrismVec n, double eta, PrismVec* t) {
  // eta is the index ratio n1/n2. The cosine comes out positive just because n faces against d,
  // which callers must ensure.
  const double cosi = -PrismDot(n, d);
  // Squared cosine of the refracted angle by Snell's law. Leaving glass of index 1.5 at 45 degrees
  // gives 1 - 2.25 x 0.5 = -0.125, so no ray gets out.
  const double k = 1.0 - eta * eta * (1.0 - cosi * cosi);
  if (k < 0) return false;
  const double f = eta * cosi - std::sqrt(k);
  *t = {eta * d.x + f * n.x, eta * d.y + f * n.y};
  // Removes rounding error, since the next refraction and the dot products rely on unit length.
  const double len = std::hypot(t->x, t->y);
  t->x /= len, t->y /= len;
  return true;
}

// Fresnel power transmission of one face for the p and s waves.
void PrismFresnel(double cosi, double cost, double n1, double n2, double* tp, double* ts) {
  // Amplitude reflections, squared below and taken from 1. At normal incidence from index 1 into
  // 1.5 both are 0.2 in size, so 0.96 passes.
  const double rs = (n1 * cosi - n2 * cost) / (n1 * cosi + n2 * cost);
  const double rp = (n2 * cosi - n1 * cost) / (n2 * cosi + n1 * cost);
  *ts = 1 - rs * rs;
  *tp = 1 - rp * rp;
}

// An unset port (below 0), an axis without a position or a zero step count reads as 0 degrees.
double PrismAxisDegrees(const ControllerState& s, int port, double steps) {
  auto it = s.motors.axes.find(port);
  if (port < 0 || it == s.motors.axes.end() || steps == 0) return 0;
  return static_cast<double>(it->second) / steps;
}

// The NaN defaults mean that no ray came through; callers test them with isfinite.
struct PrismTrace {
  double deviation = std::numeric_limits<double>::quiet_NaN();
  double path = std::numeric_limits<double>::quiet_NaN();
  double tp = 0, ts = 0;
};

// The sample's Z (mm): the configured start, moved by the Z stage's axis
// when one is named.
double PrismSampleZ(const ControllerState& s) {
  const SimPrism& p = s.prism;
  // Without a stage the configured Z holds. With one, its travel is added to that start value.
  if (p.zPort < 0 || p.zSteps == 0) return p.z;
  auto it = s.motors.axes.find(p.zPort);
  return p.z + (it == s.motors.axes.end() ? 0.0 : static_cast<double>(it->second) / p.zSteps);
}

PrismTrace PrismTraceAt(const SimPrism& p, double n, double incidence, double z) {
  PrismTrace r;
  const double h = p.apex / 2 * kPrismDeg;
  // Outward normals of the entry and exit faces, with the apex pointing up the y axis. An apex of
  // 60 degrees puts both 30 degrees above the horizontal.
  const PrismVec n1{-std::cos(h), std::sin(h)}, n2{std::cos(h), std::sin(h)};
  const double t = incidence * kPrismDeg, c = std::cos(t), s = std::sin(t);
  const PrismVec inward{-n1.x, -n1.y};
  // The incoming ray is the inward normal turned by the angle of incidence, so 0 degrees strikes
  // the face squarely.
  const PrismVec d0{c * inward.x - s * inward.y, s * inward.x + c * inward.y};
  PrismVec d1{}, d2{};
  // At 90 degrees or more the beam no longer enters through the first face.
  if (std::fabs(incidence) >= 90) return r;
  if (!PrismRefract(d0, n1, 1.0 / n, &d1)) return r;
  // The exit normal is reversed because PrismRefract wants a normal that faces the ray arriving
  // from inside.
  const PrismVec m2{-n2.x, -n2.y};
  if (!PrismRefract(d1, m2, n, &d2)) return r;
  double tp1, ts1, tp2, ts2;
  PrismFresnel(-PrismDot(n1, d0), -PrismDot(n1, d1), 1.0, n, &tp1, &ts1);
  PrismFresnel(-PrismDot(m2, d1), -PrismDot(m2, d2), n, 1.0, &tp2, &ts2);
  r.tp = tp1 * tp2, r.ts = ts1 * ts2;
  // Rounding can push the dot product just past 1, where acos would give NaN. The result has no
  // sign.
  r.deviation = std::acos(std::fmax(-1.0, std::fmin(1.0, PrismDot(d0, d2)))) / kPrismDeg;
  // Without a configured apex height the fixed path length stands in for the geometry.
  if (!p.apexGiven) {
    r.path = p.pathMm;
    return r;
  }
  // The beam runs through the rotation axis (the origin); the apex lies on
  // the symmetry axis |ApexZ - Z| above it. The entry point is where the
  // beam's line meets the entry face, the exit point where the refracted
  // ray meets the exit face.
  const PrismVec apexAt{0, std::fabs(p.apexZ - z)};
  // Solves for where the line through the origin meets the face's plane. With a 60 degree apex 10
  // mm up and normal incidence this is 5 / -1 = -5, an entry 5 mm before the axis.
  const double t1 = PrismDot(n1, apexAt) / PrismDot(n1, d0);
  const PrismVec entry{t1 * d0.x, t1 * d0.y};
  // The rate at which the inner ray nears the exit face. At 0 or below it does not get there, and
  // the path stays NaN.
  const double along = PrismDot(n2, d1);
  if (along <= 0) return r;
  r.path = PrismDot(n2, PrismVec{apexAt.x - entry.x, apexAt.y - entry.y}) / along;
  return r;
}

}  // namespace

void LoadPrismConfig(SimPrism& p, const std::string& path) {
  auto text = [&](const char* key) { return platform::ProfileGet("CtlSimPrism", key, "", path); };
  auto number = [&](const char* key, double* v) {
    double x = 0;
    // The value is replaced just when a finite number was read, so a missing key keeps its
    // default.
    if (std::sscanf(text(key).c_str(), "%lf", &x) == 1 && std::isfinite(x)) *v = x;
  };
  // Either key is enough to switch the prism on; without both, the rest of the section is not
  // read.
  if (text("Sellmeier").empty() && text("FaceStage").empty()) return;
  p.on = true;
  double* b = p.sellmeier;
  std::sscanf(text("Sellmeier").c_str(), "%lf %lf %lf %lf %lf %lf", &b[0], &b[1], &b[2], &b[3],
              &b[4], &b[5]);
  number("Apex", &p.apex);
  number("K", &p.k);
  number("Path", &p.pathMm);
  p.apexGiven = !text("ApexZ").empty();
  number("ApexZ", &p.apexZ);
  number("Z", &p.z);
  if (!text("ZPort").empty()) {
    // %i also accepts hexadecimal, so 0x203 and 515 name the same axis.
    std::sscanf(text("ZPort").c_str(), "%i", &p.zPort);
    number("ZSteps", &p.zSteps);
  }
  number("FaceStage", &p.faceStage);
  number("ArmZero", &p.armZero);
  number("Width", &p.width);
  number("FlatTop", &p.flatTop);
  number("AngleNoise", &p.angleNoise);
  number("SignalNoise", &p.signalNoise);
  double seed = 1, in = 1;
  number("Seed", &seed);
  number("In", &in);
  p.rng.seed(static_cast<unsigned long long>(seed));
  p.in = in != 0;
  // The arm is the goniometer's second axis, as the program drives it.
  const std::string steps = platform::ProfileGet("Motors", "Detector", "", path);
  double x = 0;
  // Zero is refused because the step count is used as a divisor.
  if (std::sscanf(steps.c_str(), "%lf", &x) == 1 && x != 0) p.detectorSteps = x;
  int dir = 2, step = 3;
  std::sscanf(platform::ProfileGet("Angle", "motports2", "", path).c_str(), "%d %d", &dir, &step);
  // Direction bit 2 and step bit 3, the defaults, give port word 515.
  p.detectorPort = (dir << 8) | step;
}

double PrismIndex(const SimPrism& p, double wvl) {
  // From Angstrom to micrometres, then squared: 5000 gives 0.25. The last three coefficients are
  // therefore in square micrometres.
  const double L2 = std::pow(wvl * 1e-4, 2);
  const double* b = p.sellmeier;
  return std::sqrt(1 + b[0] * L2 / (L2 - b[3]) + b[1] * L2 / (L2 - b[4]) + b[2] * L2 / (L2 - b[5]));
}

// This and PrismTruePath use the configured Z and ignore the Z stage's travel. That matters for
// the path; the deviation does not depend on Z.
double PrismTrueDeviation(const SimPrism& p, double n, double incidence) {
  return PrismTraceAt(p, n, incidence, p.z).deviation;
}

double PrismTruePath(const SimPrism& p, double n, double incidence) {
  return PrismTraceAt(p, n, incidence, p.z).path;
}

namespace {

// The beam's arm angle and its transmission at the current state.
bool PrismBeam(const ControllerState& s, double* arm, double* transmission) {
  // Returns false when no beam leaves the prism or its path is unknown, and then leaves both
  // outputs untouched.
  const SimPrism& p = s.prism;
  if (!p.in) {
    *arm = 180 + p.armZero;
    *transmission = 1;
    return true;
  }
  const double wvl = s.mono.dk.tenths / 10.0;
  const double n = PrismIndex(p, wvl);
  // The incidence is the face's stage angle less the sample angle: a face at 120 with the sample
  // at 70 is struck at 50 degrees.
  const PrismTrace t = PrismTraceAt(p, n, p.faceStage - SampleAngle(s), PrismSampleZ(s));
  if (!std::isfinite(t.deviation)) return false;
  const double P = PolarizerAngle(s) * kPrismDeg;
  // The polarizer angle splits the light: 0 degrees is pure p, 90 pure s, and 45 takes half of
  // each.
  const double fresnel = std::cos(P) * std::cos(P) * t.tp + std::sin(P) * std::sin(P) * t.ts;
  if (!std::isfinite(t.path)) return false;
  // 1e7 turns millimetres into Angstrom to match the wavelength. With k = 1e-7, 10 mm and 5000
  // Angstrom the exponent is about -0.025, so 97.5 percent passes.
  const double absorb = std::exp(-4 * kPrismPi * p.k * t.path * 1e7 / std::fmax(wvl, 1.0));
  *arm = 180 - t.deviation + p.armZero;
  *transmission = fresnel * absorb;
  return true;
}

}  // namespace

bool PrismSeesBeam(const ControllerState& s) {
  const SimPrism& p = s.prism;
  if (!p.on) return false;
  if (p.in) return true;
  // Beyond five widths the profile is below exp(-25): no reading sees it.
  const double at = PrismAxisDegrees(s, p.detectorPort, p.detectorSteps);
  // With the prism out, just an arm near the straight-through position is affected; elsewhere the
  // light keeps its scale of 1.
  return std::fabs(at - (180 + p.armZero)) < 5 * p.width;
}

double PrismLightScale(const ControllerState& s) {
  const SimPrism& p = s.prism;
  // 1 leaves the light to the other factors, whereas 0 below means that the prism lets no beam
  // out.
  if (!PrismSeesBeam(s)) return 1;
  double arm = 0, transmission = 0;
  if (!PrismBeam(s, &arm, &transmission)) return 0;
  SimGauss gauss(0.0, 1.0);
  // The angle noise is drawn before the signal noise. Swapping the two would change the readings
  // that a given seed produces.
  const double at =
      PrismAxisDegrees(s, p.detectorPort, p.detectorSteps) + p.angleNoise * gauss(p.rng);
  const double u = (at - arm) / p.width;
  // A flatTop above 1 cut off at 1 makes a plateau: with 2 the profile stays at 1 out to about
  // 0.83 widths.
  const double profile = std::fmin(1.0, p.flatTop * std::exp(-u * u));
  const double noise = 1 + p.signalNoise * gauss(p.rng);
  // The floor at 0 keeps a large negative draw from giving negative light.
  return transmission * profile * std::fmax(noise, 0.0);
}

// Draws no noise, so asking for the state does not disturb the seeded sequence. Beam values of
// -999 mean that no beam gets out.
std::string PrismStateText(const ControllerState& s) {
  const SimPrism& p = s.prism;
  if (!p.on) return "";
  std::ostringstream t;
  t.precision(17);
  const double wvl = s.mono.dk.tenths / 10.0, n = PrismIndex(p, wvl);
  double arm = 0, transmission = 0;
  const bool lit = PrismBeam(s, &arm, &transmission);
  t << " prism=" << (p.in ? "in" : "out") << " prismn=" << n << " armzero=" << p.armZero
    << " beamarm=" << (lit ? arm : -999) << " truedev=" << (lit ? 180 + p.armZero - arm : -999)
    << " arm=" << PrismAxisDegrees(s, p.detectorPort, p.detectorSteps) << " z=" << PrismSampleZ(s)
    << " path="
    << (p.in ? PrismTraceAt(p, n, p.faceStage - SampleAngle(s), PrismSampleZ(s)).path : 0.0);
  return t.str();
}

bool ControlPrism(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  if (w.empty() || w[0] != "prism") return false;
  // The line counts as handled even without a prism, so it is answered with an error and not
  // passed on.
  if (!s.prism.on) {
    *reply = "Error: no prism";
    return true;
  }
  if (w.size() == 1) {
    *reply = PrismStateText(s).substr(1);
  } else if (w[1] == "seed" && w.size() == 3) {
    // Reseeding with the same number repeats the same noise.
    s.prism.rng.seed(std::strtoull(w[2].c_str(), nullptr, 10));
    *reply = "OK";
  } else if (w[1] == "z" && w.size() == 3) {
    char* end = nullptr;
    const double z = std::strtod(w[2].c_str(), &end);
    // Rejects text without a number, trailing characters, and infinities or NaN, leaving the old
    // height in place.
    if (end == w[2].c_str() || *end != 0 || !std::isfinite(z)) {
      *reply = "Error: prism z MM";
      return true;
    }
    // Sets the start height alone; the travel of a named Z stage is still added to it.
    s.prism.z = z;
    *reply = "OK";
  } else if (w[1] == "in" || w[1] == "out") {
    s.prism.in = w[1] == "in";
    *reply = "OK";
  } else {
    *reply = "Error: prism in|out|seed N|z MM";
  }
  return true;
}

}  // namespace ctlsim

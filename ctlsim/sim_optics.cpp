/*
 * Turns the monochromator's mechanical state into a relative light level. One helper reduces
 * either the QM640's axis positions or the DK242's stored state to the same two turret records,
 * and the band helpers turn those records into wavelength centres and widths. The light scale
 * multiplies the two turrets' bands with the slit openings and the sample and prism factors.
 * Nothing is cached: the light, the state text and the control line derive the turrets afresh, so
 * a moved axis or a changed offset counts at the next call.
 */
#include "ctlsim/sim_optics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ctlsim/sim_core.h"
#include "ctlsim/sim_mono.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

constexpr double kOpticsPi = 3.14159265358979323846;
constexpr double kOpticsWhiteLow = 2000, kOpticsWhiteHigh = 25000;

// One turret as the light sees it: its true angle inside the grating's
// sector (degrees), the grating (0-based), grooves and constant, and the
// width of the slit that feeds it (micrometres, less its zero).
struct OpticsTurret {
  double angle = 0;
  int grating = 0;
  double grooves = 1200, c = 0.9;
  double slit = 0;
};

// Fills both entries of t. A QM640 takes precedence over the DK242 when present, and both paths
// return true.
bool OpticsTurrets(const ControllerState& s, OpticsTurret t[2]) {
  const SimOptics& o = s.optics;
  const SimQm640& q = s.qm640;
  if (q.present) {
    for (int k = 0; k < 2; ++k) {
      const SimQm640Axis& a = q.axes[k];
      auto it = s.motors.axes.find(a.port);
      const long pos = it == s.motors.axes.end() ? 0 : it->second;
      // For the turret axes scale is steps per degree, hence the division. An axis missing from
      // the map counts as step 0, and a zero scale gives 0 degrees.
      double v = a.scale != 0 ? static_cast<double>(pos - a.zero) / a.scale : 0;
      // fmod keeps the sign of its first operand, so a negative remainder is lifted by 360 to keep
      // v from going below 0.
      v = std::fmod(v, 360.0);
      if (v < 0) v += 360.0;
      // The sector's grating; an angle just below a sector's start belongs
      // to it (the turret stands a little below the grating's zero).
      int g = static_cast<int>(std::floor((v + 60.0) / 120.0)) % 3;
      // Sector g runs from 60 degrees below 120 g to 60 above it. For v = 100, g is 1 and the
      // angle is -20. For v = 359 the floor gives 3, which wraps to sector 0, and the next line
      // turns 359 into -1.
      double in = v - 120.0 * g;
      if (in > 180) in -= 360;
      t[k].grating = g;
      t[k].angle = in + o.offset[g][k];
      t[k].grooves = o.qmGrooves[g];
      t[k].c = o.qmC[g];
      const SimQm640Axis& sa = q.axes[2 + k];
      auto st = s.motors.axes.find(sa.port);
      // A slit axis without a position stands at its own zero, which is width 0 before the slit
      // zero comes off.
      const long sp = st == s.motors.axes.end() ? sa.zero : st->second;
      // Here scale multiplies, unlike for the turrets: it is width per step. The floor at 0
      // matters because two negative widths would multiply to positive light.
      t[k].slit = std::max(0.0, static_cast<double>(sp - sa.zero) * sa.scale - o.slitZero[k]);
    }
    return true;
  }
  const SimDK242& dk = s.mono.dk;
  // The clamp keeps the indexes into novram and the offsets in range whatever grating number is
  // stored.
  const int g = std::clamp(dk.grating, 1, 3) - 1;
  // The constant is a fixed-point number in two words, low word first, scaled by 2^24. A high word
  // of 256 with a low word of 0 gives 1.0.
  const double c = (dk.novram[21 + 2 * g] * 65536.0 + dk.novram[20 + 2 * g]) / 16777216.0;
  const int widths[2] = {dk.slit1, dk.slit2};
  for (int k = 0; k < 2; ++k) {
    t[k].grating = g;
    // The turret number passed on counts from 1, and the grating's sector start at 120 g comes off
    // before the true offset is added.
    t[k].angle = Dk242TurretStep(dk, k + 1) / dk.stepsPerDegree - 120.0 * g + o.offset[g][k];
    t[k].grooves = dk.novram[31 + g];
    t[k].c = c;
    t[k].slit = std::max(0.0, widths[k] - o.slitZero[k]);
  }
  return true;
}

// The band centre (Angstrom) of a turret and its half-width.
double OpticsCentre(const OpticsTurret& t) {
  // With 1200 grooves and c = 0.9 the factor is 15000 Angstrom, so a turret at 30 degrees is
  // centred on 7500. Zero grooves would divide by zero and give 0 instead.
  return t.grooves == 0 ? 0 : std::sin(t.angle * kOpticsPi / 180.0) * 2 * t.c / (t.grooves * 1e-7);
}
// A 500 micrometre slit at dispersion 0.02 gives 10 Angstrom. The small floor keeps a closed slit
// from causing a division by zero in OpticsBand.
double OpticsHalfWidth(const SimOptics& o, const OpticsTurret& t) {
  return std::max(o.dispersion * t.slit, 1e-6);
}
// The same half-width as an angle (degrees) near theta = 0.
double OpticsAngleWidth(const SimOptics& o, const OpticsTurret& t) {
  // Slope of the grating equation at zero angle, in Angstrom per degree: about 262 for 1200
  // grooves and c = 0.9, so a 10 Angstrom half-width becomes about 0.038 degrees.
  const double perDegree = 2 * t.c / (t.grooves * 1e-7) * kOpticsPi / 180.0;
  return OpticsHalfWidth(o, t) / std::max(perDegree, 1e-9);
}

double OpticsBand(double lambda, double centre, double width) {
  // The band is 1 at its centre and 1/e one width away.
  const double u = (lambda - centre) / width;
  return std::exp(-u * u);
}

}  // namespace

// The remaining keys are read even when no source is named, so that a later "optics source" line
// finds them in place.
void LoadOpticsConfig(SimOptics& o, const std::string& path) {
  const std::string source = platform::ProfileGet("CtlSim", "Source", "", path);
  if (source == "white" || source == "lamp") {
    o.on = true;
    o.lamp = source == "lamp" ? 1 : 0;
  }
  std::istringstream lines(platform::ProfileGet("CtlSim", "LampLines", "", path));
  // Reading stops at the first word that is not a number, and the lines are added to those already
  // in the list.
  for (double v = 0; lines >> v;) o.lines.push_back(v);
  for (int g = 0; g < 3; ++g) {
    const std::string key = "TurretOffset" + std::to_string(g + 1);
    const std::string t = platform::ProfileGet("CtlSim", key.c_str(), "", path);
    // sscanf stores just the fields it can convert: a missing key keeps both defaults, and a
    // single number sets turret 1 alone.
    std::sscanf(t.c_str(), "%lf %lf", &o.offset[g][0], &o.offset[g][1]);
  }
  const std::string z = platform::ProfileGet("CtlSim", "SlitZero", "", path);
  std::sscanf(z.c_str(), "%lf %lf", &o.slitZero[0], &o.slitZero[1]);
  const std::string d = platform::ProfileGet("CtlSim", "Dispersion", "", path);
  std::sscanf(d.c_str(), "%lf", &o.dispersion);
  const std::string gr = platform::ProfileGet("CtlSimQM640", "Gratings", "", path);
  std::sscanf(gr.c_str(), "%lf %lf %lf %lf %lf %lf", &o.qmGrooves[0], &o.qmC[0], &o.qmGrooves[1],
              &o.qmC[1], &o.qmGrooves[2], &o.qmC[2]);
}

double OpticsLightScale(const ControllerState& s) {
  const SimOptics& o = s.optics;
  // The sample's height clips the beam (1 without a plateau in the file).
  const double clip = QuadZLightFactor(s) * PrismLightScale(s);
  // With the optics off the turrets play no part: slits of 500 and 1000 micrometres give 0.5.
  if (!o.on) return clip * (s.mono.dk.slit1 / 1000.0) * (s.mono.dk.slit2 / 1000.0);
  OpticsTurret t[2];
  OpticsTurrets(s, t);
  const double slits = (t[0].slit / 1000.0) * (t[1].slit / 1000.0);
  // Zero order passes the whole source, so a lamp counts one unit per line. A lamp without lines
  // gives no light.
  const double strength = o.lamp != 0 ? static_cast<double>(o.lines.size()) : 1.0;
  // Zero order: both gratings act as mirrors.
  double through = strength * OpticsBand(t[0].angle, 0, OpticsAngleWidth(o, t[0])) *
                   OpticsBand(t[1].angle, 0, OpticsAngleWidth(o, t[1]));
  const double l1 = OpticsCentre(t[0]), l2 = OpticsCentre(t[1]);
  const double w1 = OpticsHalfWidth(o, t[0]), w2 = OpticsHalfWidth(o, t[1]);
  if (o.lamp != 0) {
    // A line has to pass both bands. With centres 5000 and 5010 and half-widths of 10, a line at
    // 5000 adds 1 x exp(-1), about 0.37.
    for (const double line : o.lines)
      through += OpticsBand(line, l1, w1) * OpticsBand(line, l2, w2);
  } else {
    // The overlap of two Gaussian bands over a flat spectrum, relative to
    // their full overlap.
    const double mid = (l1 + l2) / 2;
    // The source's range is tested at the midpoint of the two centres. Centres 10 Angstrom apart
    // with half-widths of 10 give exp(-100/200), about 0.61.
    if (mid >= kOpticsWhiteLow && mid <= kOpticsWhiteHigh)
      through += std::exp(-(l1 - l2) * (l1 - l2) / (w1 * w1 + w2 * w2));
  }
  return clip * slits * through;
}

// The text starts with a space so that it can be appended to a state line; ControlOptics cuts that
// space off.
std::string OpticsStateText(const ControllerState& s) {
  const SimOptics& o = s.optics;
  if (!o.on) return "";
  OpticsTurret t[2];
  OpticsTurrets(s, t);
  std::ostringstream out;
  out.precision(10);
  out << " source=" << (o.lamp != 0 ? "lamp" : "white");
  for (int g = 0; g < 3; ++g)
    out << " offset" << g + 1 << '=' << o.offset[g][0] << ',' << o.offset[g][1];
  out << " slitzero=" << o.slitZero[0] << ',' << o.slitZero[1];
  for (int k = 0; k < 2; ++k)
    out << " trueangle" << k + 1 << '=' << t[k].angle << " band" << k + 1 << '='
        << OpticsCentre(t[k]);
  return out.str();
}

// False means that the line is for another handler. A malformed optics line still returns true,
// with the error in reply.
bool ControlOptics(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  if (w.empty() || w[0] != "optics") return false;
  SimOptics& o = s.optics;
  if (w.size() == 1) {
    *reply = o.on ? OpticsStateText(s).substr(1) : "optics off";
    return true;
  }
  // Naming a source also switches the optics on, and no branch here switches them off again.
  if (w[1] == "source" && w.size() == 3 && (w[2] == "white" || w[2] == "lamp")) {
    o.on = true;
    o.lamp = w[2] == "lamp" ? 1 : 0;
  } else if (w[1] == "offset" && w.size() == 5 && std::atoi(w[2].c_str()) >= 1 &&
             std::atoi(w[2].c_str()) <= 3 && std::atoi(w[3].c_str()) >= 1 &&
             std::atoi(w[3].c_str()) <= 2) {
    // Grating and turret count from 1 on the line and from 0 in the array: "optics offset 2 1
    // 0.05" sets offset[1][0].
    o.offset[std::atoi(w[2].c_str()) - 1][std::atoi(w[3].c_str()) - 1] = std::atof(w[4].c_str());
  } else if (w[1] == "slitzero" && w.size() == 4 && (w[2] == "1" || w[2] == "2")) {
    o.slitZero[w[2] == "1" ? 0 : 1] = std::atof(w[3].c_str());
  } else {
    *reply =
        "Error: optics [source white|lamp | offset GRATING TURRET DEGREES | slitzero SLIT MICRONS]";
    return true;
  }
  *reply = "OK";
  return true;
}

}  // namespace ctlsim

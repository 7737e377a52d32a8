/*
 * Works out how much light a grating sends toward the detector arm. LoadGratingConfig fills a
 * SimGrating from the instrument file, putting defaults in place of unusable values;
 * GratingLightScale then reads it and sums a Gaussian peak for each order that can leave the
 * surface.
 */
#include "ctlsim/sim_grating.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "platform/profile.h"

namespace ctlsim {

namespace {
constexpr double kGratingDeg = 3.14159265358979323846 / 180.0;
}  // namespace

void LoadGratingConfig(SimGrating& g, const std::string& path) {
  const auto number = [&](const char* key, double fallback) {
    const std::string t = platform::ProfileGet("CtlSimGrating", key, "", path);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    return end != t.c_str() && std::isfinite(v) ? v : fallback;
  };
  g.grooves = number("Grooves", 0);
  g.on = g.grooves > 0;
  g.orders = static_cast<int>(std::lround(number("Orders", 1)));
  if (g.orders < 0 || g.orders > 50) g.orders = 1;
  g.width = number("Width", 0.3);
  if (!(g.width > 0)) g.width = 0.3;
  std::istringstream list(platform::ProfileGet("CtlSimGrating", "Efficiency", "", path));
  std::vector<double> e;
  for (double v = 0; list >> v;) e.push_back(v);
  // Replacing the list only when something was read keeps at least one factor in it, which the
  // size() - 1 index in GratingLightScale relies on.
  if (!e.empty()) g.efficiency = e;
}

double GratingLightScale(const SimGrating& g, double wvl, double incidence, double arm) {
  if (!g.on) return 1;
  const double beta = arm - incidence;
  const double sinAlpha = std::sin(incidence * kGratingDeg);
  // lambda * G with lambda in mm (1 Angstrom = 1e-7 mm).
  const double lg = wvl * 1e-7 * g.grooves;
  double f = 0;
  for (int m = -g.orders; m <= g.orders; ++m) {
    const double s = sinAlpha - m * lg;
    // At normal incidence, 5000 Angstrom and 600 grooves per mm, lg is 0.3: order 3 (0.9) leaves,
    // order 4 (1.2) has no angle and asin would give NaN.
    if (std::fabs(s) > 1) continue;
    const double betaM = std::asin(s) / kGratingDeg;
    const std::size_t k = static_cast<std::size_t>(std::abs(m));
    const double e = g.efficiency[std::min(k, g.efficiency.size() - 1)];
    const double u = (beta - betaM) / g.width;
    f += e * std::exp(-u * u);
  }
  return f;
}

}  // namespace ctlsim

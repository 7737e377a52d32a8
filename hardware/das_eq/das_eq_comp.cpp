#include "hardware/das_eq/das_eq_comp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/scalar_functions.h"

namespace {

constexpr double kNoGain = 99999.0;

void EntryReset(DasEqEntry& e) {
  e.As1 = e.Mag1 = e.As2 = e.Mag2 = 0;
  e.PowerMag = e.PowerAs = 1.5;
  for (auto& pair : e.reserved) pair[0] = pair[1] = 0;
}

// m := m (1 + f^PowerMag (Mag1 + Mag2 t²)), phase := phase - f^PowerAs (As1 + As2 t²).
void EntryApply(const DasEqEntry& e, double f, double t, double* mag, double* phase) {
  *mag *= 1 + PowValue(f, e.PowerMag) * (e.Mag1 + e.Mag2 * t * t);
  *phase -= PowValue(f, e.PowerAs) * (e.As1 + e.As2 * t * t);
}

}  // namespace

DasEqComp::DasEqComp() {
  DasEqComp_Reset(*this);
  adSaved = ad, detSaved = det;
  DasEqComp_GainsDefault(*this);
}

std::array<DasEqComp, kDasEqCompCount>& DasEqComps() {
  static std::array<DasEqComp, kDasEqCompCount> objects;
  return objects;
}

void DasEqComp_Reset(DasEqComp& c) {
  EntryReset(c.ad);
  EntryReset(c.det);
}

void DasEqComp_SaveEntries(DasEqComp& c) { c.adSaved = c.ad, c.detSaved = c.det; }

void DasEqComp_GainsDefault(DasEqComp& c) {
  c.gain.fill(kNoGain);
  c.fullScale.fill(100.0 / kNoGain);
  c.levelFloor.fill(0.01 / kNoGain);
  const double first[] = {1, 10, 100, 500, kNoGain};
  std::copy(std::begin(first), std::end(first), c.gain.begin());
}

void DasEqComp_Model(DasEqComp& c, int gainIndex, double level, double* mag, double* phase) {
  const int g = std::clamp(gainIndex, 0, kDasEqGainCount - 1);
  c.curgain = g;
  const double fs = c.fullScale[static_cast<std::size_t>(g)];
  const double fl = c.levelFloor[static_cast<std::size_t>(g)];
  if (!c.ad.Empty()) {
    // At or above full scale the decade term is 0 and nothing changes.
    const bool below = level < fs;
    const double w = below ? std::log10(fs / (std::fabs(level) + fl)) : 0.0;
    EntryApply(c.ad, w, below ? level / fs : 1.0, mag, phase);
  }
  if (!c.det.Empty()) {
    const bool usable = level > 0 && std::log10(1000 * level) >= 1;
    EntryApply(c.det, usable ? std::log10(1000 * level) : 1.0, usable ? level / 100 : 0.0001, mag,
               phase);
  }
}

void DasEqComp_CorrectPair(DasEqComp& c, int gainIndex, double level, double* re, double* im) {
  if (c.ad.Empty() && c.det.Empty()) {
    c.curgain = std::clamp(gainIndex, 0, kDasEqGainCount - 1);
    return;
  }
  constexpr double kDeg = 180.0 / std::numbers::pi;
  double m = std::hypot(*re, *im), phi = std::atan2(*im, *re) * kDeg;
  DasEqComp_Model(c, gainIndex, level, &m, &phi);
  *re = m * std::cos(phi / kDeg);
  *im = m * std::sin(phi / kDeg);
}

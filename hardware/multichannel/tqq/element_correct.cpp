#include "hardware/multichannel/tqq/element_correct.h"

#include <cmath>

namespace {

constexpr double kElementDeg = 3.14159265358979323846 / 180.0;

}  // namespace

int InstrumentElementCorrect(const InstrumentElement& element, double wvl, double* psi,
                             double* delta) {
  if (!element.retardance || !element.angle) return -1;
  const double angle = element.angle(wvl);
  double newPsi = *psi;
  if (angle != 45.0) {
    const double t = std::tan(angle * kElementDeg);
    // At 0 or 90 degrees the element passes one polarisation only: no
    // ratio is left to take.
    if (!std::isfinite(t) || std::fabs(t) < 1e-12 || std::fabs(t) > 1e12) return -1;
    newPsi = std::atan(std::tan(*psi * kElementDeg) / t) / kElementDeg;
  }
  *psi = newPsi;
  *delta -= element.retardance(wvl);
  return 0;
}

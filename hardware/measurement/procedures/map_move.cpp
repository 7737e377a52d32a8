#include "hardware/measurement/procedures/map_move.h"

#include <cmath>

#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/motion/translator/translator.h"

bool ScanMapMoveTo(Translator_Class& t, double a, double b) {
  if (t.isThetaOnly() != 0) return t.uMoveTo(a, b, 0) != 0;
  if (t.isYaxisOnly() != 0) return t.uMoveTo(0, b, 0) != 0;
  if (t.isXaxisOnly() != 0) return t.uMoveTo(a, 0, 0) != 0;
  if (ScanSettings.MapStyle == 1) {
    const double rad = b * 3.14159265358979323846 / 180.0;
    return t.uMoveTo(a * std::cos(rad), a * std::sin(rad), 0) != 0;
  }
  return t.uMoveTo(a, b, 0) != 0;
}

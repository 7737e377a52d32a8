/*
 * Turns a map position into the one move the stage can make, and records the sample rotation where
 * the stage or the caller calls for it.
 */
#include "hardware/measurement/procedures/map_move.h"

#include <cmath>

#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"

namespace {
bool Turned(bool moved, double theta) {
  // A refused move leaves the old rotation, which still matches the stage.
  if (moved) CurrentPsg()->sampleRotation = theta;
  return moved;
}
}  // namespace

bool ScanMapMoveTo(Translator_Class& t, double a, double b, bool rThetaTurns) {
  if (t.isThetaOnly() != 0) return Turned(t.uMoveTo(a, b, 0) != 0, b);
  if (t.isYaxisOnly() != 0) return t.uMoveTo(0, b, 0) != 0;
  if (t.isXaxisOnly() != 0) return t.uMoveTo(a, 0, 0) != 0;
  if (ScanSettings.MapStyle == 1) {
    // R 5 at Theta 90 becomes X 0, Y 5.
    const double rad = b * 3.14159265358979323846 / 180.0;
    const bool moved = t.uMoveTo(a * std::cos(rad), a * std::sin(rad), 0) != 0;
    return rThetaTurns ? Turned(moved, b) : moved;
  }
  return t.uMoveTo(a, b, 0) != 0;
}

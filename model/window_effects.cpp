/*
 * Boils a window-effects record down to three on/off terms, and resets its modes. The terms do not
 * follow later edits, so WinEffects_UpdateTerms has to run again after modes or coefficients
 * change.
 */
#include "model/window_effects.h"

#include <initializer_list>

namespace {

bool AnyNonZero(std::initializer_list<double> values) {
  for (double v : values)
    if (v != 0.0) return true;
  return false;
}

}  // namespace

void WinEffects_UpdateTerms(WindowEffects_Class& w) {
  bool offsets = false;
  for (int i = 0; i < 7; ++i) offsets = offsets || w.DelOff[i] != 0.0 || w.DelOff_2[i] != 0.0;
  const bool windows =
      AnyNonZero({w.Ret1, w.Ret2, w.Disp1, w.Disp2, w.Disp3, w.Ret5, w.Ret6, w.Ret7, w.Disp1_2,
                  w.Disp2_2, w.Disp3_2, w.Ret5_2, w.Ret6_2, w.Ret7_2});
  // RtRefEnergy is left out of the list because its default, 1.24, would hold this term at 1.
  const bool rt = AnyNonZero({w.RT5, w.RT6, w.RT7, w.RT2b, w.RT3b, w.RT4b, w.RT5b, w.RT6b, w.RT7b});
  w.windowTerms[0] = w.offsetMode != 0 && offsets ? 1.0 : 0.0;
  w.windowTerms[1] = w.winEffectsMode != 0 && windows ? 1.0 : 0.0;
  w.windowTerms[2] = rt ? 1.0 : 0.0;
}

void WinEffects_DefaultModes(WindowEffects_Class& w) {
  w.delOffUse = 0;
  w.winEffectsUse = 0;
  w.offsetMode = 0;
  w.winEffectsMode = 0;
  w.zoneAveMode = 0;
  for (int& m : w.zoneModes) m = 0;
}

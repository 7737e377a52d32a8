#include "model/window_effects.h"

void WinEffects_DefaultModes(WindowEffects_Class& w) {
  w.delOffUse = 0;
  w.winEffectsUse = 0;
  w.offsetMode = 0;
  w.winEffectsMode = 0;
  w.zoneAveMode = 0;
  for (int& m : w.zoneModes) m = 0;
}

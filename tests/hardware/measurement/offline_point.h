// An isotropic point of the current generator taken offline: every reading
// is the offline reading, the initialisation counts as done, the detector
// is ideal and the polarizer stands at one fixed azimuth (30 degrees).
#pragma once

#include <algorithm>

#include "core/hardware_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/psg/psg_current.h"

namespace zt {

inline PSG_Class& OfflineIsotropicPoint() {
  OfflineMode = 1;
  SysInitFlagAdd(0x3FFF);
  PSG_Class& g = *CurrentPsg();
  std::fill(g.Equalisation.Attn.begin(), g.Equalisation.Attn.end(), 1.0);
  g.SampleType = 0;
  g.PolTracking = 0;
  g.PolSetting = 30;
  return g;
}

}  // namespace zt

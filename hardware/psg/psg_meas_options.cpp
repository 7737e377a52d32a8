// The measurement options' defaults and their reset, and the generator's
// part of the header of measured data.
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"

// The defaults the options dialog's reset takes.
MeasDefaults MeasDefaultsCopy;

void PSG_Class::MeasOptionsDefaults() {
  measDefaults = MeasDefaults{};
  MeasDefaultsCopy = measDefaults;
}

void PSG_Class::MeasOptionsReset() {
  MeasDefaultsApply();
  Retardance = 40.0;
  PrincipalDeltaMin = 89.0, PrincipalDeltaMax = 91.0;
  Transmission = 0;
  PrincipalAngleScan = 0;
  fixedPolAzimuth = 45.0;
  SAPolStart = 0, SAPolEnd = 180.0, SAPolStep = 10.0;
  AutoSlit = CurMono != nullptr && CurMono->AutoSlitAvailable != 0 ? 1 : 0;
}

void PSG_Class::MeasHeaderFill(MeasHeader& header) const {
  header.polAzimuth = static_cast<float>(PolAzimuth());
  header.revs = Revs;
  header.slitWidth = CurMono != nullptr ? CurMono->curslit : 0.0;
  header.dynamicAve = DynamicAveraging;
  const bool on = DynamicAveraging != 0;
  header.maxRevs = on ? static_cast<float>(MaxRevs) : -999.0f;
  header.threshold = on ? static_cast<float>(I_Threshold) : -999.0f;
  header.minUsable = on ? static_cast<float>(I_MinUsable) : -999.0f;
}

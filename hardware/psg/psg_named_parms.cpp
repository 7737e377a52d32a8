// The generator's named calibration parameters: its calibration constants
// bound by name to the simulation parameter list, so that a simulated
// instrument gives each constant a nominal value and simulated errors from
// a section of hardware.cnf.
#include "core/str_utils.h"
#include "hardware/psg/psg_fitter.h"

int PSG_Class::NamedCalParmsSetup(int skip, const std::string& section) {
  if (skip != 0) return 0;
  NamedParmList& list = simParms;
  NamedParmList_Clear(list);
  auto add = [&list](const std::string& name, double* target, int autosynch, double initial) {
    NamedParmList_Add(list, name, target, autosynch, 1, initial, 0, 0, 0);
  };
  add("Ps", &Polarizer.ps, 0, 0);
  add("azoff", &azoff, 0, 0);
  add("eloff", &eloff, 0, 0);
  for (int i = 0; i < 4; ++i)
    add(StrPrintf("As[%d]", i), &Analyzer.As[static_cast<std::size_t>(i)], 0, 0);
  for (int i = 0; i < 4; ++i)
    add(StrPrintf("Attn[%d]", i), &Equalisation.Attn[static_cast<std::size_t>(i)], 0, 1.0);
  add("mapa", &Polarizer.mapa, 1, 0);
  add("mapb", &Polarizer.mapb, 1, 0);
  add("wapa", &Polarizer.wapa, 1, 0);
  add("wapb", &Polarizer.wapb, 1, 0);
  add("K", &Retarder.K, 1, 0);
  add("K2", &Retarder.K2, 1, 0);
  add("beamdiv", &Sample.div, 1, 0.3);
  add("beamdiv_b", &Sample.divb, 1, 0);
  add("jA2", &Analyzer.AnDcCorrA, 0, 0);
  add("jB2", &Analyzer.AnDcCorrB, 0, 0);
  NamedParmList_ReadCnf(list, section.c_str());
  NamedParmList_Simulate(list, 0, 1, 1);
  return 0;
}

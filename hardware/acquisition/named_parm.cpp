// The simulation parameter list's operations.
#include "hardware/acquisition/named_parm.h"

#include <cstdio>

#include "core/profile_files.h"
#include "core/random_numbers.h"

int NamedParmList_Clear(NamedParmList& list) {
  list.clear();
  return 0;
}

int NamedParmList_Add(NamedParmList& list, const std::string& name, double* target, int autosynch,
                      int errsim, double initial, double simError, double stdMeas,
                      double stdSubmeas) {
  NamedParm* entry = nullptr;
  for (NamedParm& e : list)
    if (e.name == name) entry = &e;
  const bool appended = entry == nullptr;
  if (appended) entry = &list.emplace_back();
  NamedParm& e = *entry;
  e.name = name, e.target = target, e.autosynch = autosynch, e.errsim = errsim, e.enabled = 0;
  e.nominal = e.working = e.saved = initial;
  e.sim_error = simError, e.std_meas = stdMeas, e.std_submeas = stdSubmeas, e.meas_error = 0;
  e.initial = appended ? initial : 0;
  return 0;
}

int NamedParmList_ReadCnf(NamedParmList& list, const char* section) {
  for (NamedParm& e : list) {
    const std::string line = HardwareCnfGet(section, e.name.c_str(), "");
    e.enabled = line.empty() ? 0 : 1;
    if (e.enabled != 0)
      std::sscanf(line.c_str(), "%d %d %lf %lf %lf %lf %lf", &e.autosynch, &e.errsim, &e.initial,
                  &e.nominal, &e.sim_error, &e.std_meas, &e.std_submeas);
  }
  return 0;
}

int NamedParmList_Simulate(NamedParmList& list, int off, int noOffset, int first) {
  if (off != 0) return 0;
  for (NamedParm& e : list) {
    if (e.target == nullptr) continue;
    e.saved = *e.target;
    if (e.autosynch != 0 && first != 0) e.nominal = *e.target;
    e.working = e.nominal;
    if (e.errsim != 0) {
      if (noOffset == 0) e.working += e.sim_error;
      if (e.std_meas > 0) {
        if (first != 0) e.meas_error = RandGauss(0, e.std_meas);
        e.working += e.meas_error;
      }
      if (e.std_submeas > 0) e.working += RandGauss(0, e.std_submeas);
    }
    *e.target = e.working;
  }
  return 0;
}

int NamedParmList_Restore(NamedParmList& list, int off) {
  if (off != 0) return 0;
  for (NamedParm& e : list)
    if (e.target != nullptr) *e.target = e.saved;
  return 0;
}

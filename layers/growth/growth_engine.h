// What both growth analyses read and write of the fit engine's expanded
// parameters: which one a quantity is, and its error bar.
#pragma once

#include "fit/engine/fit_arrays.h"
#include "fit/regression/program_fit.h"

namespace growth {

// The expanded index of the fit parameter whose value lives at `address`;
// -1 when none does.
inline int FitIndexOf(const double* address) {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (address == nullptr) return -1;
  for (int k = 0; k < parms.nfit; ++k)
    if (parms.records[k].value == address) return k;
  return -1;
}

// The engine's error bar of expanded parameter k (ignored outside the list).
inline void SetFitErrorBar(int k, double value) {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (ProgramFitProblem().system.da != nullptr && k >= 0 && k < parms.nfit)
    ProgramFitProblem().system.da[k] = value;
}

}  // namespace growth

// What both growth analyses read and write of the fit engine's expanded
// parameters: which one a quantity is, and its error bar.
#pragma once

#include "fit/engine/fit_arrays.h"
#include "fit/regression/program_fit.h"

namespace growth {

// The expanded index of the fit parameter whose value lives at `address`;
// -1 when none does.
inline int FitIndexOf(const double* address) {
  if (address == nullptr) return -1;
  for (int k = 0; k < nfit; ++k)
    if (FitParms[k].value == address) return k;
  return -1;
}

// The engine's error bar of expanded parameter k (ignored outside the list).
inline void SetFitErrorBar(int k, double value) {
  if (ProgramFitProblem().system.da != nullptr && k >= 0 && k < nfit)
    ProgramFitProblem().system.da[k] = value;
}

}  // namespace growth

/*
 * Ties error bars to the parameter values they were made at: one function snapshots the free
 * parameters, the other compares that snapshot with the current values.
 */
#include "fit/engine/fit_flags.h"

#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_problem.h"

void FitErrorBarsMade(FitProblem& problem) {
  problem.errorBarsCurrent = 1;
  problem.errorBarValues.clear();
  for (int i = 0; i < problem.parms.nfit2 && problem.system.freeIndex != nullptr; ++i) {
    const int k = problem.system.freeIndex[i];
    if (k < 0 || k >= problem.parms.nfit || k >= static_cast<int>(problem.parms.records.size()) ||
        problem.parms.records[k].value == nullptr)
      continue;
    // Stored by expanded index, so the later check does not need freeIndex.
    problem.errorBarValues.emplace_back(k, *problem.parms.records[k].value);
  }
}

bool FitErrorBarsMatchValues(const FitProblem& problem) {
  if (!problem.errorBarsCurrent) return false;
  for (const auto& [k, value] : problem.errorBarValues) {
    if (k >= problem.parms.nfit || k >= static_cast<int>(problem.parms.records.size()) ||
        problem.parms.records[k].value == nullptr)
      continue;
    // The comparison has no tolerance: even a tiny change ends the match.
    if (*problem.parms.records[k].value != value) return false;
  }
  return true;
}

#include "fit/engine/fit_flags.h"

#include <utility>
#include <vector>

#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_problem.h"

std::atomic<int> FitStopRequest{0};
std::atomic<int> FitExternalAbort{0};
std::atomic<int> FitStudyActive{0};
std::atomic<int> FitInterruptOutcome{0};

int ErrorBarsCurrent = 0;
int FitResetEnabled = 0;
int FitStatsEnabled = 0;
std::atomic<int> FitWindowState{0};

double incresize_weight = 1.0;
int XFormLog = 0;

namespace {

// The free parameters (expanded index, value) when the error bars were made.
std::vector<std::pair<int, double>> g_errorBarValues;

}  // namespace

void FitErrorBarsMade(const FitProblem& problem) {
  ErrorBarsCurrent = 1;
  g_errorBarValues.clear();
  for (int i = 0; i < problem.parms.nfit2 && problem.system.freeIndex != nullptr; ++i) {
    const int k = problem.system.freeIndex[i];
    if (k < 0 || k >= problem.parms.nfit || k >= static_cast<int>(problem.parms.records.size()) ||
        problem.parms.records[k].value == nullptr)
      continue;
    g_errorBarValues.emplace_back(k, *problem.parms.records[k].value);
  }
}

bool FitErrorBarsMatchValues(const FitProblem& problem) {
  if (!ErrorBarsCurrent) return false;
  for (const auto& [k, value] : g_errorBarValues) {
    if (k >= problem.parms.nfit || k >= static_cast<int>(problem.parms.records.size()) ||
        problem.parms.records[k].value == nullptr)
      continue;
    if (*problem.parms.records[k].value != value) return false;
  }
  return true;
}

void FitFlags_ResetForTests() {
  for (auto* f : {&FitStopRequest, &FitExternalAbort, &FitStudyActive, &FitEngineBusy,
                  &GraphCalcBusy, &DataChangeBusy, &FitInterruptOutcome, &FitWindowState})
    f->store(0);
  ErrorBarsCurrent = 0;
  FitResetEnabled = FitStatsEnabled = 0;
  incresize_weight = 1.0;
  XFormLog = 0;
  g_errorBarValues.clear();
}

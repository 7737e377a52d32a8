#include "fit/regression/fit_run_flags.h"

#include "core/run_flags.h"
#include "core/shell_state.h"
#include "fit/regression/program_fit.h"

std::atomic<int> FitStopRequest{0};
std::atomic<int> FitExternalAbort{0};
std::atomic<int> FitStudyActive{0};
std::atomic<int> FitInterruptOutcome{0};

int FitResetEnabled = 0;
int FitStatsEnabled = 0;
std::atomic<int> FitWindowState{0};

FitRunFlags ProgramFitRunFlags() {
  FitRunFlags f;
  f.stop = &FitStopRequest;
  f.abort = &FitExternalAbort;
  f.escape = &AbortFlag;
  f.engineBusy = &FitEngineBusy;
  f.interruptOutcome = &FitInterruptOutcome;
  f.resetEnabled = &FitResetEnabled;
  f.statsEnabled = &FitStatsEnabled;
  f.windowState = &FitWindowState;
  f.selectionCheck = !GlobalFitRunning.load() && !FitStudyActive.load();
  return f;
}

void FitFlags_ResetForTests() {
  for (auto* f : {&FitStopRequest, &FitExternalAbort, &FitStudyActive, &FitEngineBusy,
                  &GraphCalcBusy, &DataChangeBusy, &FitInterruptOutcome, &FitWindowState})
    f->store(0);
  FitProblem& problem = ProgramFitProblem();
  problem.errorBarsCurrent = 0;
  problem.errorBarValues.clear();
  FitResetEnabled = FitStatsEnabled = 0;
  problem.iterControl.incresize_weight = 1.0;
  problem.iterControl.xformLog = 0;
}

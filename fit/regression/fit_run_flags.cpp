/*
 * Defines the run and window flags and gathers their addresses into one record, so a request
 * raised after a fit has received the record still reaches it; selectionCheck alone is a value,
 * settled at the call.
 */
#include "fit/regression/fit_run_flags.h"

#include "core/run_flags.h"
#include "core/shell_state.h"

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

// The program's fit problem on its own, and compiled as a unit of its own:
// the instrument's calibration models (hardware/psg) read its parameter
// records, and a program that links them, such as the controller
// simulator, must not pull in the fit's window, commands and threads with it.
#include <utility>

#include "fit/regression/fit_program_settings.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/program_fit.h"

namespace {

// One object for the program's life; the fits run one at a time under the
// fit-engine flag. Never destroyed: its normal system's blocks are tracked
// memory, whose list may be gone when the program's globals end.
FitProblem& g_programProblem = *new FitProblem;

}  // namespace

// The program's settings and state of its problem under their program-wide
// names (fit_run_flags.h).
int& ErrorBarsCurrent = g_programProblem.errorBarsCurrent;
double& incresize_weight = g_programProblem.iterControl.incresize_weight;
int& XFormLog = g_programProblem.iterControl.xformLog;
// (fit_program_settings.h)
int& FitWeighting = g_programProblem.merit.represent.weighting;
double& ReflWeight = g_programProblem.merit.represent.reflWeight;
double& TransWeight = g_programProblem.merit.represent.transWeight;
int& FitLogIntensity = g_programProblem.merit.represent.logIntensity;
int& FitThreads = g_programProblem.defaults.threads;
int& XFormPts = g_programProblem.merit.transform.points;
int& RangeCheckSuppressOnce = g_programProblem.wvls.rangeCheckSuppressOnce;

FitProblem& ProgramFitProblem() { return g_programProblem; }

void ProgramFitProblem_ResetForTests() {
  // The old problem's system goes with `fresh`, its blocks given back.
  FitProblem fresh;
  g_programProblem = std::move(fresh);
}

void FitFlags_ResetForTests() {
  for (auto* f : {&FitStopRequest, &FitExternalAbort, &FitStudyActive, &FitEngineBusy,
                  &GraphCalcBusy, &DataChangeBusy, &FitInterruptOutcome, &FitWindowState})
    f->store(0);
  g_programProblem.errorBarsCurrent = 0;
  g_programProblem.errorBarValues.clear();
  FitResetEnabled = FitStatsEnabled = 0;
  g_programProblem.iterControl.incresize_weight = 1.0;
  g_programProblem.iterControl.xformLog = 0;
}

void FitRepresent_ResetForTests() { g_programProblem.merit.represent = FitRepresentSettings{}; }

void FitSettings_ResetForTests() { g_programProblem.defaults.threads = 1; }

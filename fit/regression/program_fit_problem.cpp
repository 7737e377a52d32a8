// The program's fit problem on its own, and compiled as a unit of its own:
// the instrument's calibration models (hardware/psg) read its parameter
// records, and a program that links them, such as the controller
// simulator, must not pull in the fit's window, commands and threads with it.
#include <utility>

#include "core/float_error.h"
#include "core/message_boxes.h"
#include "fit/regression/fit_program_settings.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/program_fit_parms.h"
#include "model/optics/calc_context.h"

// The program's fit-parameter list: here, beside the problem that expands
// it, so that whatever reaches the program's problem (a test that never ran
// the fit's start-up included) expands this list, sized with the fit arrays.
FitParmListRecord FitParmList;

namespace {

const bool g_listRegistered = (FitParmList_Register(&FitParmList), true);

// A failed point of the program's fit shows the reason the calculation has
// always shown in a box; its code is already in the program's error flag.
void ShowFitFailure(const CalcStatus& status) {
  if (status.shown) ShowErrorBox(status.reason);
}

// The program's problem keeps its failure state in the program-wide error
// flag: the user's cancel sets it there, and the program's other readers
// (the global search, the data generation, the remote replies) check it
// after a fit or a merit, as they always have. Its run's end is the
// floating-point report.
FitProblem& Bound(FitProblem& problem) {
  problem.failure.Bind(&FloatErrorFlag, &ShowFitFailure, &FloatErrorReport);
  problem.list = &FitParmList;
  return problem;
}

// One object for the program's life; the fits run one at a time under the
// fit-engine flag. Never destroyed: its normal system's blocks are tracked
// memory, whose list may be gone when the program's globals end.
FitProblem& g_programProblem = Bound(*new FitProblem);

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
  // The old problem's system goes with `fresh`, its blocks given back; the
  // program's keeps its binding.
  FitProblem fresh;
  g_programProblem = std::move(fresh);
  g_programProblem.list = &FitParmList;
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

/*
 * Runs fits and single merit calculations on the program's one problem, adding the program's run
 * flags and the settings of a remote command. Both work on the shared problem in place, so
 * settings written to it outlast the call, while those put in the options last for one run.
 */
#include "fit/regression/program_fit.h"

#include <cstdio>

#include "core/app_busy.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_flags.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_support.h"
#include "fit/regression/fit_thread.h"
#include "remote/dde_args.h"

namespace {

// The capacity growth sizes the program's problem's merit work with the
// other fit arrays.
bool ProgramMeritWorkAllocate(int points, int parms) {
  FitMeritWork& merit = ProgramFitProblem().merit;
  if (merit.transform.points < 2) merit.transform.points = 2;
  // A local copy takes any clamped size written back through the pointer.
  int n = merit.transform.points;
  FitXformArraysAllocate(merit, points, parms, &n);
  return true;
}

}  // namespace

FitSummary ProgramFitRun(const FitRunOptions& options, const FitIterationCallback& report) {
  FitRunOptions run = options;
  // Set on a copy, so the caller's options stay untouched.
  run.flags = ProgramFitRunFlags();
  return MarqFitRun(ProgramFitProblem(), run, report);
}

FitRunOptions FitRunOptionsFromCommand(int type, int index, int display, int runMode) {
  FitRunOptions o;
  o.type = type;
  o.index = index;
  o.display = display;
  o.runMode = runMode;
  o.flags = ProgramFitRunFlags();
  if (DDE_mode.load() != 0) {
    // These two go into the problem and stay in force for later fits; xformAlways travels only in
    // the returned options.
    DDE_GetInt(ProgramFitProblem().xform.svdmapdo, "svdmapdo=");
    DDE_GetInt(ProgramFitProblem().defaults.singularHandling, "singularhandling=");
    o.xformAlways = DDE_HasKey("xformalways") ? 1 : 0;
  }
  return o;
}

void CalcMSE(int count, int amode) {
  FitParmSet& parms = ProgramFitProblem().parms;
  // The merit calculation overwrites the problem's mse, so the old value is put back once the new
  // one has been read for the reply.
  const double saved = ProgramFitProblem().mse;
  AppBusyOn();
  parms.nfit2 = 0;
  FitParmExpandAll(ProgramFitProblem());
  calcmse_core(ProgramFitProblem(), count, amode, FitShowProgress);
  AppBusyOff();
  const double mse = ProgramFitProblem().mse;
  char text[400];
  if (DDE_mode.load() != 0) {
    std::snprintf(text, sizeof text, "%.8g, ndata=%d, nfit=%d, mse0=%.8g, mse=%.8g", mse,
                  ProgramFitProblem().merit.ndata, parms.nfit2, ProgramFitProblem().merit.c0, mse);
    DDE_Return = text;
  } else if (count == 0) {
    std::snprintf(text, sizeof text,
                  "\nMSE calculated for current model and currently selected experimental "
                  "data:\n\nNFit = %d,  "
                  "Ndata = %d\n\nMSE = %.5g\n\nMSE0 = %.5g\n",
                  parms.nfit2, ProgramFitProblem().merit.ndata, mse, ProgramFitProblem().merit.c0);
    ShowInfoBoxTitledS(text, 0, "Calculate MSE");
  }
  ProgramFitProblem().mse = saved;
  FitGenerationLabel();
  if (DDE_mode.load() == 0) FitRepaintDataWindows();
}

void FitMerit_Startup() { SetFitXformAllocate(&ProgramMeritWorkAllocate); }

// One fit of the main regression from the current values of the expanded
// parameters. MarqFitRun is the entry of every fit driver: it waits for and
// holds the engine flag it is given (the program's fits give the program's),
// calls MarqFit and then forms the covariance,
// the error bars and the suspected-singular report, and logs why the fit
// stopped. MarqFit prepares and clamps the iteration settings and runs the
// data-transform ("xform") outer loop around the Marquardt iterations. Both
// work on the problem they are given; what they have to show goes to the
// iteration callback, and they read no remote argument (the program's
// drivers build their options with FitRunOptionsFromCommand of
// fit/regression/program_fit.h). calcmse_core and CalcMSE evaluate the
// merit once without fitting.
#pragma once

#include "fit/fit_stop.h"
#include "fit/engine/fit_problem.h"
#include "fit/engine/fit_iteration.h"

// How one fit runs, fixed before it starts.
struct FitRunOptions {
  int type = 1;     // 1 normal, 6 extended, 0 one wavelength, 2 one dynamic slice, 4 one scan group
  int index = 0;    // the wavelength, slice or group of types 0, 2 and 4
  int display = 0;  // the fit window and the graph follow the iterations
  int runMode = 0;  // 0 fit; 2 merit and covariance only; positive turns display off
  int xformAlways = 0;  // every pass uses the data transform (remote "xformalways")
  // The end of a fit is logged with why it stopped. The point-by-point fits,
  // hundreds of small fits in one run, leave it out: the log is reopened
  // for every line, and those lines took half of their time.
  int logStop = 1;
  // The requests the run obeys and the flags it keeps (none unless given).
  FitRunFlags flags;
};

// Every event of the run goes to report (empty: none); the summary is also
// left in problem.lastSummary. The problem's failure state is cleared at
// the run's start and told to its reporter and cleared at the end; the
// summary keeps its code and reason (abortCode, abortReason).
FitSummary MarqFitRun(FitProblem& problem, const FitRunOptions& options,
                      const FitIterationCallback& report);
FitSummary MarqFit(FitProblem& problem, const FitRunOptions& options,
                   const FitIterationCallback& report);
// The covariance and the error bars after a fit (the alternative inversion
// when the run used it or asks for it, its singular values and axes kept in
// the problem); its failures and the suspected singular parameters go to
// report.
void SingularParmReport(FitProblem& problem, int runMode, int* forceAlt, int* result,
                        const FitIterationCallback& report);
// The merit once without fitting, into FitMSE: count 0 the value, negative
// with the curvature matrix (the error bars no longer current), positive
// that many evaluations in derivative mode amode. Points that cannot be
// prepared go to report.
void calcmse_core(FitProblem& problem, int count, int amode, const FitIterationCallback& report);

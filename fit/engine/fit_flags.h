// The error bars of a problem: whether its normal system's da holds the
// error bars of the covariance in its alpha, and the values the free
// parameters had when they were made (FitProblem::errorBarsCurrent and
// errorBarValues). The program's run and window flags are the
// application's (fit/regression/fit_run_flags.h).
//
// The calculation's abort state is each problem's own (FitProblem::failure,
// fit/engine/fit_failure.h): 1 a floating-point error or external abort, 2
// the user's cancel in the middle of an iteration or a capacity failure;
// every merit and fit loop of the problem ends while it is nonzero. The
// program binds its problem's to the program-wide floating-point error
// flag (core/float_error.h). The "global search
// active" flag is GlobalFitRunning and the global search's floating-point
// mark is GlobalFitFloatMark (core/run_flags.h), which the floating-point
// report reads.
#pragma once

#include "core/engine_state.h"  // FitEngineBusy, GraphCalcBusy, DataChangeBusy

struct FitProblem;

// The error bars of the problem's system.da are made: errorBarsCurrent is
// set and the free parameters' present values are kept with them.
void FitErrorBarsMade(FitProblem& problem);
// True while the error bars are current and every free parameter of the
// problem still holds the value they were made at: a value edited by hand
// since is not the one the bars belong to.
bool FitErrorBarsMatchValues(const FitProblem& problem);

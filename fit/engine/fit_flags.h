// The run state of the main regression: the flags by which the fit drivers,
// the iteration, the merit, the fit window and the user-interface thread
// meet, and the record of the last finished fit. Flags another thread sets
// or reads (cancel, the engine flags, the thread flags) are atomic; the
// rest belong to the thread that runs the fit.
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

#include <atomic>
#include <cstdint>

#include "core/engine_state.h"  // FitEngineBusy, GraphCalcBusy, DataChangeBusy

struct FitProblem;

// ---- Thread and engine flags ----
// (The fit thread's own flags and the record of the last finished fit are
// the application's: fit/regression/fit_thread.h.)
extern std::atomic<int> FitStopRequest;         // end after the current iteration
extern std::atomic<int> FitExternalAbort;       // end now (instrument code)
extern std::atomic<int> FitStudyActive;         // a fit study runs fits: no boxes, no titles
extern std::atomic<int> FitInterruptOutcome;    // 2 after a cancel in mid-iteration

// ---- Iteration and inversion flags ----
// (How the solves invert and what they met is the problem's own:
// FitInversionState of fit/engine/marquardt.h.)
extern int ErrorBarsCurrent;  // the program problem's system.da holds the error bars of the
                              // covariance in its alpha
// The error bars of the problem's system.da are made: ErrorBarsCurrent is set and the
// free parameters' present values are kept with them.
void FitErrorBarsMade(const FitProblem& problem);
// True while the error bars are current and every free parameter of the
// problem still holds the value they were made at: a value edited by hand
// since is not the one the bars belong to.
bool FitErrorBarsMatchValues(const FitProblem& problem);
extern int FitResetEnabled;       // the fit window's "&Reset"
extern int FitStatsEnabled;       // the fit window's "&Stats"
extern std::atomic<int> FitWindowState;  // what the fit window draws (4 final results)

// ---- Merit state ----
extern double incresize_weight;   // multiplies the derivative step (global searches)
extern int XFormLog;              // Marquardt and transform traces to diagnose.log

// Everything above back to its start value (tests).
void FitFlags_ResetForTests();

// The program's run and window flags: the requests by which the fit window,
// the remote commands, the studies and the instrument code steer the
// program's fits, and the fit window's state. ProgramFitRun hands them to
// each program fit (FitRunFlags of fit/engine/fit_iter_control.h); a problem
// fitted on its own is given none of them.
#pragma once

#include <atomic>

#include "fit/engine/fit_flags.h"
#include "fit/engine/fit_iter_control.h"

// ---- Thread and engine flags ----
// (The fit thread's own flags and the record of the last finished fit are
// fit_thread.h's.)
extern std::atomic<int> FitStopRequest;       // end after the current iteration
extern std::atomic<int> FitExternalAbort;     // end now (instrument code)
extern std::atomic<int> FitStudyActive;       // a fit study runs fits: no boxes, no titles
extern std::atomic<int> FitInterruptOutcome;  // 2 after a cancel in mid-iteration

// ---- The program problem's error bars and iteration ----
// The program's problem's errorBarsCurrent: its system.da holds the error
// bars of the covariance in its alpha.
extern int& ErrorBarsCurrent;
// The program's problem's derivative-step weight (the global searches set
// it) and its trace switch (settings "Fit" "XFormLog").
extern double& incresize_weight;
extern int& XFormLog;

// ---- The fit window ----
extern int FitResetEnabled;              // the fit window's "&Reset"
extern int FitStatsEnabled;              // the fit window's "&Stats"
extern std::atomic<int> FitWindowState;  // what the fit window draws (4 final results)

// The flags of a program fit: the requests above, the user's Escape, the
// engine flag, the interrupt outcome and the fit window's flags, and no
// question which parameters to fit while a study or a global search runs.
FitRunFlags ProgramFitRunFlags();

// Everything above back to its start value, with the program's engine,
// graph and data-change flags (tests).
void FitFlags_ResetForTests();

// The program's one fit problem and its fits: the drivers of the fit
// window, the remote commands, the global searches, the point-by-point
// fits and the studies all fit this problem, one at a time, with the
// options their command gives (FitRunOptionsFromCommand) and the
// interactive callback unless they pass their own.
#pragma once

#include "fit/regression/fit_progress.h"
#include "fit/engine/fit_run.h"

// The problem every fit of the program works on.
FitProblem& ProgramFitProblem();

// MarqFitRun on the program's problem, given the program's run and window flags
// (ProgramFitRunFlags of fit_run_flags.h) whatever the options held.
FitSummary ProgramFitRun(const FitRunOptions& options,
                         const FitIterationCallback& report = FitShowProgress);

// The options of a fit started while a remote command may run: its
// "svdmapdo=" and "singularhandling=" (which set the problem's setting and
// default) and "xformalways" are read here, once; no other fit driver reads
// them.
FitRunOptions FitRunOptionsFromCommand(int type, int index, int display, int runMode);

// "Calculate MSE": the merit of the current model against the selected data
// once (calcmse_core on the program's problem), answered to a remote
// command or shown in a box (count 0); ProgramFitProblem().mse is kept.
void CalcMSE(int count, int amode);

// Makes the fit arrays' allocation size the program's problem's merit work
// as its last step (start-up).
void FitMerit_Startup();

// The program's problem back to a fresh one (tests).
void ProgramFitProblem_ResetForTests();

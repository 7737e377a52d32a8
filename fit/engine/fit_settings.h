// The fit engine's tunable settings: the merit limits that end the
// iterations, the iteration limit, the derivative step, the handling of a
// singular curvature matrix, the question before a fit of some parameters,
// and the threads of the grouped merit. The application sets them (the "Fit
// Defaults" dialog, the remote "fitdefaults", the settings file:
// fit/regression/fit_defaults.h); the engine only reads them.
#pragma once

extern double MinMSE;          // 1e-8
extern double ChangeMSE;       // 1e-10
extern int MaxIterations;      // 30 (settings file "MaxIter" defaults to 29)
extern double DerivIncrement;  // 0.001
extern int SingularHandling;   // 2
extern int NotAllParms;        // 0
// The threads that share the grouped merit's points (1 computes them all on
// the fit's own thread, in the same passes); settings "Fit" "Threads",
// remote "fitthreads=".
// Any count gives the same bits.
extern int FitThreads;  // the cores, at most kFitThreadsMax
inline constexpr int kFitThreadsMax = 8;
int FitThreadsDefault();
// The count in use: FitThreads within 1 .. kFitThreadsMax.
int FitThreadsInUse();

// Back to the defaults, with one thread (tests).
void FitSettings_ResetForTests();

// The fit engine's tunable settings: the merit limits that end the
// iterations, the iteration limit, the derivative step, the handling of a
// singular curvature matrix, the question before a fit of some parameters,
// and the threads of the grouped merit. The application sets them (the "Fit
// Defaults" dialog, the remote "fitdefaults", the settings file:
// fit/regression/fit_defaults.h); the engine only reads them.
#pragma once

// The cores, at most kFitThreadsMax.
inline constexpr int kFitThreadsMax = 8;
int FitThreadsDefault();

// The settings of the iterations, each problem's own (FitProblem::defaults).
struct FitDefaultSettings {
  double minMse = 1e-8;      // a merit below it ends the fit
  double changeMse = 1e-10;  // a merit change below it ends the fit
  int maxIterations = 30;    // settings file "MaxIter" defaults to 29
  int singularHandling = 2;  // 0 fail, 1 stop, 2 invert by SVD when singular, 3 always
  int notAllParms = 0;       // ask which parameters to fit before a fit
  // The threads that share the grouped merit's points (1 computes them all
  // on the fit's own thread, in the same passes); settings "Fit" "Threads",
  // remote "fitthreads=" (the program's is FitThreads of
  // fit/regression/fit_program_settings.h). Any count gives the same bits.
  int threads = FitThreadsDefault();
};

// The count in use: threads within 1 .. kFitThreadsMax.
int FitThreadsInUse(int threads);

// One fit problem of the main regression: the writable state a fit run
// works on, held in one object that the run takes by reference instead of
// in globals of the numerics. The program keeps one (ProgramFitProblem of
// fit/regression/program_fit.h); a test or a second job may make its own.
//
// So far it holds the iteration's settings and control, the transform
// loop's state of the run, the singular values of the last alternative
// inversion and the summary of the last run. The parameter records, the
// normal equations, the merit's work sets and the transform's arrays are
// still the program's own (fit_arrays.h, grouped_merit.h,
// group_transform.h): two problems cannot yet run at the same time.
#pragma once

#include <vector>

#include "fit/fit_stop.h"
#include "fit/regression/marquardt.h"

// What one fit did.
struct FitSummary {
  int result = 0;                              // 1 when the fit ran and ended normally, 0 otherwise
  int done = 0;                                // the fit got past its start: the end work applies
  int iterations = 0;                          // iterations done (iter)
  double startMse = 0.0;                       // merit of the last pass's start
  double mse = 0.0;                            // merit at the end
  FitStopReason stop = FitStopReason::NotRun;  // why the last iteration ended
};

struct FitProblem {
  // The iteration's settings (section "Fit"). The rescaling stage's state
  // (parmScalingState) moves during a fit and carries over to the next one,
  // which is why the settings live with the problem and not in the options.
  FitIterSettings iterSettings;
  FitIterControl_Class iterControl;
  // The data-transform loop of the run.
  double xformNow = 0.0;      // the current transform weight
  int xformInUse = 0;         // the transform is used in this fit
  int xformTransform1 = 0;    // "Data &Transform #1" for this fit
  double scalingLimit = 0.0;  // the rescaling stage's MSE-change limit
  // Singular values and axes of the last mode-2 alternative inversion, one
  // row an axis (the perturbation search reads them); empty before one ran.
  std::vector<double> svdValues;
  std::vector<double> svdData;
  std::vector<double*> svdAxes;
  FitSummary lastSummary;  // the summary of the last MarqFitRun
};

#include "fit/engine/fit_iteration.h"

#include "fit/engine/fit_problem.h"

void FitReport(const FitProblem& problem, const FitIterationCallback& callback,
               FitIterationEvent::Kind kind, int mode, bool display, bool quiet, FitStopReason stop,
               const char* message) {
  if (callback)
    callback(
        FitIterationEvent{kind, problem.iter, problem.mse, mode, display, quiet, stop, message});
}

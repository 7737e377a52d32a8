#include "fit/engine/fit_iteration.h"

#include "fit/engine/fit_arrays.h"

void FitReport(const FitIterationCallback& callback, FitIterationEvent::Kind kind, int mode,
               bool display, bool quiet, FitStopReason stop, const char* message) {
  if (callback)
    callback(FitIterationEvent{kind, iter, FitMSE, mode, display, quiet, stop, message});
}

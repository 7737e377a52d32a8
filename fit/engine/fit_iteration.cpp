/*
 * Packs the arguments into one event, leaving its proceed pointer null, and calls the callback
 * before returning.
 */
#include "fit/engine/fit_iteration.h"

void FitReport(int iteration, double mse, const FitIterationCallback& callback,
               FitIterationEvent::Kind kind, int mode, bool display, bool quiet, FitStopReason stop,
               const char* message) {
  if (callback)
    callback(FitIterationEvent{kind, iteration, mse, mode, display, quiet, stop, message});
}

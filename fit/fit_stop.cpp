/*
 * Turns a fit's stop reason into a fixed phrase for the log; the strings are literals, so nobody
 * frees them.
 */
#include "fit/fit_stop.h"

const char* FitStopReasonText(FitStopReason reason) {
  switch (reason) {
    case FitStopReason::NotRun: return "no iteration";
    case FitStopReason::MeritLimit: return "merit below its limit";
    case FitStopReason::MeritChange: return "merit change below its limit";
    case FitStopReason::IterationLimit: return "iteration limit";
    case FitStopReason::NoProgress: return "no further progress";
    case FitStopReason::Singular: return "singular matrix";
    case FitStopReason::StopRequest: return "stop request";
    case FitStopReason::Aborted: return "aborted";
    case FitStopReason::Failed: return "failed";
  }
  // Reached by a number outside the enumerators, such as 9 cast to the type.
  return "unknown";
}

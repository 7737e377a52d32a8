// Why an iterative fit stopped. Both the general fitter (fit/srfit.h) and the
// main regression record it beside their iteration count, so a caller can
// tell a converged run from one that ran out of iterations or could not
// lower the merit any more, and the log says which.
#pragma once

#include <cstdint>

enum class FitStopReason : std::int32_t {
  NotRun = 0,      // no iteration ran: a failure before the first, or none asked for
  MeritLimit,      // the merit fell below its floor
  MeritChange,     // the merit changed less than its tolerance
  IterationLimit,  // the iteration count reached its limit
  NoProgress,      // no step lowered the merit any more (damping at its cap, a rejected step)
  Singular,        // the curvature matrix was singular and the setting says stop
  StopRequest,     // the user asked the fit to end after the iteration
  Aborted,         // a cancel, an external abort or a floating-point error
  Failed,          // the normal equations could not be solved
};

// A short lower-case phrase for the log ("merit change below tolerance").
const char* FitStopReasonText(FitStopReason reason);

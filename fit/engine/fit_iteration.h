// What a running fit of the main regression tells its driver, as events
// handed to one iteration callback (the way Ceres hands an IterationSummary
// to its IterationCallback): a pass of the transform loop begins, the
// iterations begin, a trial step was evaluated, the iteration stopped and
// why, or the fit could not go on. The numerics decide nothing on what the
// callback does: the fit window, the graph and the boxes live in the
// callback the application passes (FitShowProgress of
// fit/regression/fit_progress.h unless told otherwise), so a fit run
// without a user sees nothing and reads no window.
#pragma once

#include <functional>

#include "fit/fit_stop.h"

struct FitIterationEvent {
  enum class Kind {
    PassStart,          // top of a pass of the transform loop
    IterationsStart,    // the start merit is known; the iterations begin
    Trial,              // a trial step was evaluated (mse is its merit)
    Stopped,            // the iteration ended on a limit (stop says which)
    Refused,            // the fit cannot start (message says why)
    SolveFailed,        // the normal equations could not be solved (message says why)
    IterationLimit,     // the run ended with the iteration limit reached
    SuspectedSingular,  // the alternative inversion dropped parameters (message lists them)
    PrepareFailed,      // the data points could not be prepared (message says why; urgent)
    // Before a normal or extended fit of only some parameters starts: the
    // callback may refuse it by setting *proceed to false (the fit then
    // ends without running). Without a callback the fit runs.
    SelectionCheck,
    MenusChanged,  // the run changed what the fit's menus offer
    // The run has ended and its state is final, with the display on:
    // RunEnded after the end work, RunAbandoned when the run ended before it.
    RunEnded,
    RunAbandoned,
  };
  Kind kind = Kind::Trial;
  int iteration = 0;                           // iterations done so far
  double mse = 0.0;                            // the current merit
  int mode = 1;                                // the fit type (1 normal, 0 one wavelength, ...)
  bool display = false;                        // the driver asked for the display to follow
  bool quiet = false;                          // the iteration runs quietly (no end boxes)
  FitStopReason stop = FitStopReason::NotRun;  // Stopped
  const char* message = nullptr;               // Refused, SolveFailed
  bool* proceed = nullptr;                     // SelectionCheck: set false to refuse
};

using FitIterationCallback = std::function<void(const FitIterationEvent&)>;

// Hands the callback, when there is one, an event of that kind at the
// problem's current iteration count and merit.
void FitReport(int iteration, double mse, const FitIterationCallback& callback,
               FitIterationEvent::Kind kind, int mode, bool display, bool quiet, FitStopReason stop,
               const char* message);

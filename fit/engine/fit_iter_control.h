// The state of the main regression's Levenberg-Marquardt iteration: its
// settings, lamda and gamma with their limits, what the inversions met, and
// the callback that hears every event. Each fit problem holds one
// (FitProblem::iterControl); the iteration itself is FIT_ITER_CONTROL of
// fit/engine/marquardt.h, which works on the problem.
#pragma once

#include <atomic>

#include "fit/fit_stop.h"
#include "fit/engine/fit_iteration.h"
#include "fit/engine/fit_settings.h"

struct FitProblem;

// The requests a run obeys and the flags it keeps, each null when nobody
// gives one, so that a run shares nothing with another that is not given
// the same. A problem fitted on its own may give its own stop and abort
// requests; the program gives each of its fits its own flags
// (ProgramFitRun of fit/regression/program_fit.h).
struct FitRunFlags {
  std::atomic<int>* stop = nullptr;    // end after the current iteration
  std::atomic<int>* abort = nullptr;   // end now, as a floating-point abort does
  std::atomic<int>* escape = nullptr;  // a key pressed for a stop (cleared at the start)
  // Waited for, with the program's data-change and graph flags, and held
  // while the run goes: one program fit at a time, none during a
  // calculation of the program's.
  std::atomic<int>* engineBusy = nullptr;
  std::atomic<int>* interruptOutcome = nullptr;  // set to 2 after a cancel in mid-iteration
  // The fit window: "&Reset" once a fit got past its start, "&Stats" and
  // the final results (state 4) after a shown fit that ended normally,
  // state 2 after a shown fit that did not get past its start.
  int* resetEnabled = nullptr;
  int* statsEnabled = nullptr;
  std::atomic<int>* windowState = nullptr;
  // A fit of some parameters may ask which before it starts (not while a
  // study or a global search runs the fits).
  int selectionCheck = 1;
};

// The iteration count and the current merit the iteration moves (the
// problem's; FitProblem::iter and FitProblem::mse).
struct FitIterCount {
  int& iter;
  double& mse;
};

// Settings of the iteration beyond the fit defaults (section "Fit", read
// only when "XFormMenu" is set; otherwise the fixed values below).
struct FitIterSettings {
  double lamdaLo = 1e-8, lamdaHi = 1e8, lamdaDown = 0.2, lamdaUp = 10.0;
  double gammaLo = 1.0, gammaHi = 1.0, gammaDown = 1.0, gammaUp = 1.0;
  double gammaTweakDown = 1.0, gammaTweakUp = 1.0;
  int parmScaling = 0;              // "ParmScaling": the rescaling stage is on
  int parmScalingState = 0;         // negative: leave the switch alone
  double parmScalingAdjust = 5.0;   // "ParmScalingAdjustRatio"
  double parmScalingMax = 10000.0;  // "ParmScalingMax"
  double parmScalingTest = 1.0;
};

// How a problem's solves invert the damped matrix and what the inversions
// met. The run clears the first four as it starts; outcomeSingular gathers
// over fits until the driver that reports it clears it.
struct FitInversionState {
  int useAlt = 0;           // solve by the singular value inversion
  int altFinal = 0;         // ... also for the final covariance
  int forceNewAlpha = 0;    // the next solve uses the alternative inversion
  int stoppedSingular = 0;  // the iteration stopped on a singular matrix
  int altDropped = 0;       // singular values the last alternative inversion dropped
  int outcomeSingular = 0;  // some fit met a singular matrix
};

class FitIterControl_Class final {
 public:
  // The limits of lamda and gamma from the settings, lamda and gamma at
  // their starts.
  void FitIterControl_Init(const FitIterSettings& settings, const FitDefaultSettings& limits);
  int mode = 1;
  int index = 0;
  int show = 0;
  int maxLocal = 999999;
  int maxBetter = 999999;
  int newAlpha = 0;
  int rebuild = 0;
  int quiet = 0;
  int fit_state = 0;
  double ochisq = 0.0;
  double chisq = 0.0;
  double prevchisq = 0.0;
  double conv_chg_local = 0.0;
  double lamda = 0.01;
  double lamda_lo = 1e-8, lamda_hi = 1e8, lamda_down = 0.2, lamda_up = 10.0;
  double gamma = 1.0;
  double gamma_lo = 1.0, gamma_hi = 1.0, gamma_down = 1.0, gamma_up = 1.0;
  double gamma_tweak_down = 1.0, gamma_tweak_up = 1.0;
  double gamma_saved = 1.0;
  FitStopReason stop = FitStopReason::NotRun;  // why the last FIT_ITER_CONTROL ended
  FitIterationCallback report;                 // every event; empty: none
  FitInversionState inversion;
  // The rescaling stage's weight of the derivative step (a global search
  // agitates with it too); it carries over to the next fit.
  double incresize_weight = 1.0;
  int xformLog = 0;      // Marquardt and transform traces to diagnose.log
  FitRunFlags requests;  // the running fit's (MarqFit sets them)

 private:
  friend int FIT_ITER_CONTROL(FitProblem& problem, int first, int* stopped);
  int Iterate(FitProblem& problem, int first, int* stopped);
  void Report(const FitIterCount& count, FitIterationEvent::Kind kind,
              const char* message = nullptr);
  int AltSolve(FitProblem& problem, const FitIterCount& count);
  // Sets the free parameters from the saved values and the step with gamma.
  void SetTrialValues(FitProblem& problem, double g);
  void RestoreSaved(FitProblem& problem);
  int Solve(FitProblem& problem, const FitDefaultSettings& limits, const FitIterCount& count);
  // The steps of Iterate: its traces, taking the merit's curvature, and the
  // judgement of a trial by the state it was made in.
  void TraceStart(const FitDefaultSettings& limits, const FitIterCount& count) const;
  void TraceTrial(const FitIterCount& count) const;
  void TakeCurvature(FitProblem& problem);
  bool RescaleOrQuit(FitIterSettings& settings, const FitDefaultSettings& limits);
  bool JudgeSolved(FitProblem& problem, const FitDefaultSettings& limits, FitIterCount& count,
                   double change, FitStopReason& quitReason);
  void JudgeFirstTweak(FitProblem& problem, FitIterCount& count);
  void JudgeTweak(FitProblem& problem, FitIterCount& count, double change);
  int JudgePlain(FitProblem& problem, const FitDefaultSettings& limits, FitIterCount& count,
                 double change);
};

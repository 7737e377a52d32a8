/*
 * Runs the iterations of a damped least-squares fit: each pass solves for a step, moves the free
 * parameters along it, evaluates the merit there and lets the judge method for fit_state decide
 * what to do next. The judges steer the next pass through shared fields: newAlpha asks for a fresh
 * curvature, rebuild for a new solve from the stored one, and with neither set the next trial
 * reuses the same step with another gamma. Solve records the starting values that trials are
 * measured from and that RestoreSaved puts back. ochisq holds the best merit so far, while chisq
 * and prevchisq hold the last two trials, good or bad.
 */
#include "fit/engine/marquardt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/run_flags.h"
#include "core/shell_state.h"
#include "core/svd.h"
#include "core/time_utils.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_settings.h"
#include "fit/engine/fit_flags.h"
#include "fit/engine/fit_matrix.h"
#include "fit/engine/fit_problem.h"
#include "fit/engine/grouped_merit.h"
#include "fit/engine/merit.h"

namespace {

void MarquardtTrace(int log, const char* text) {
  if (log) LogDiagnoseEx(text, 1);
}

}  // namespace

// Passes on whatever stop holds at that moment, so code that wants its reason to appear in the
// event must set stop before calling.
void FitIterControl_Class::Report(const FitIterCount& count, FitIterationEvent::Kind kind,
                                  const char* message) {
  FitReport(count.iter, count.mse, report, kind, mode, show != 0, quiet != 0, stop, message);
}

// The alternative inversion of the damped matrix: the step into the
// problem's system.da, the pseudo-inverse into the working triangle. 1 on success.
int FitIterControl_Class::AltSolve(FitProblem& problem, const FitIterCount& count) {
  const int n = problem.parms.nfit2;
  SvdFitArrays setup;
  setup.n = n;
  setup.alpha = problem.system.alpha;
  setup.beta = problem.system.beta;
  // The setup takes the undamped alpha and beta together with lamda. The damped working triangle
  // is of no use here, because a failed factorisation may already have overwritten it.
  if (SvdAltSetup(setup, lamda) == 0) {
    Report(count, FitIterationEvent::Kind::SolveFailed,
           "Unable to allocate memory for Alt. Mode inversion");
    return 0;
  }
  SvdFitArrays solve = setup;
  solve.alpha = problem.system.altMatrix;  // square rows: the pseudo-inverse is written in full
  solve.step = problem.system.da;
  solve.fitParmOfColumn = problem.system.freeIndex;
  FitSingularFlags singular(problem.parms);
  solve.singularFlags = singular.Flags();
  solve.fitParmCount = problem.parms.nfit;
  int zeroed = 0;
  const int failed = SvdAltSolve(solve, zeroed, 0);
  // Stored before the failure test, so the singular flags reach the parameters whether or not the
  // solve succeeded.
  singular.Store(problem.parms);
  if (failed != 0) {
    SvdAltFree();
    Report(count, FitIterationEvent::Kind::SolveFailed, "Unable to perform Alt. Mode inversion");
    inversion.outcomeSingular = 1;
    return 0;
  }
  inversion.altDropped = zeroed;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) problem.system.alphaWork[i][j] = problem.system.altMatrix[i][j];
  if (SvdAltFree() == 0) {
    Report(count, FitIterationEvent::Kind::SolveFailed,
           "Unable to deallocate memory for Alt. Mode inversion");
    return 0;
  }
  return 1;
}

// Sets the starting damping, the step factors and their limits. It leaves fit_state, ochisq and
// prevchisq alone, yet Iterate reads them when judging its first trial, so they must be set before
// that.
void FitIterControl_Class::FitIterControl_Init(const FitIterSettings& settings,
                                               const FitDefaultSettings& limits) {
  inversion.forceNewAlpha = 0;
  inversion.useAlt = 0;
  lamda = 0.01;
  newAlpha = rebuild = 0;
  maxLocal = maxBetter = 999999;
  lamda_lo = settings.lamdaLo;
  lamda_hi = settings.lamdaHi;
  lamda_down = settings.lamdaDown;
  lamda_up = settings.lamdaUp;
  gamma_lo = settings.gammaLo;
  gamma_hi = settings.gammaHi;
  gamma_down = settings.gammaDown;
  gamma_up = settings.gammaUp;
  gamma_tweak_down = settings.gammaTweakDown;
  gamma_tweak_up = settings.gammaTweakUp;
  gamma = 1.0;
  conv_chg_local = limits.changeMse;
}

// Each trial starts from savedValue, not from the current value, so repeated calls with different
// g do not add up. The factor (1 + lamda) offsets the damping of the diagonal: with lamda 0.01 and
// g 1 the move is 1.01 times da, and with g = 1 / (1 + lamda) it is da itself. Coupling is applied
// last because it needs the new free values.
void FitIterControl_Class::SetTrialValues(FitProblem& problem, double g) {
  for (int j = 0; j < problem.parms.nfit2; ++j) {
    const int k = problem.system.freeIndex[j];
    const double v = (1.0 + lamda) * g * problem.system.da[j] + problem.parms.records[k].savedValue;
    problem.parms.records[k].trialValue = v;
    if (problem.parms.records[k].value != nullptr) *problem.parms.records[k].value = v;
  }
  FitParmApplyCoupling(problem);
}

// Covers all nfit parameters rather than just the free ones, so values changed by the coupling are
// undone too and no second coupling pass is needed.
void FitIterControl_Class::RestoreSaved(FitProblem& problem) {
  for (int k = 0; k < problem.parms.nfit; ++k)
    if (problem.parms.records[k].value != nullptr)
      *problem.parms.records[k].value = problem.parms.records[k].savedValue;
}

// Steps 5 and 6: the damped matrix and its solution. 1 go on, 0 failure,
// -1 stop silently on a singular matrix (result 1).
int FitIterControl_Class::Solve(FitProblem& problem, const FitDefaultSettings& limits,
                                const FitIterCount& count) {
  // After a fresh curvature the merit has left alpha and beta in alphaWork and da, so damping the
  // diagonal is enough. Otherwise an earlier solve has overwritten both, and they are reloaded
  // from the system first.
  const bool justComputed = newAlpha != 0;
  for (int r = 0; r < problem.parms.nfit2; ++r) {
    if (!justComputed) {
      for (int c = 0; c < r; ++c) problem.system.alphaWork[r][c] = problem.system.alpha[r][c];
      problem.system.da[r] = problem.system.beta[r];
    }
    // The damping is relative to each diagonal element: with lamda 0.01, an element of 200 becomes
    // 202. It is computed from the system's alpha, so damping does not build up over repeated
    // solves.
    problem.system.alphaWork[r][r] = (1.0 + lamda) * problem.system.alpha[r][r];
  }
  bool alt = inversion.useAlt || inversion.forceNewAlpha;
  if (!alt) {
    // Zero means the factorisation succeeded. On failure singularHandling decides: 0 reports and
    // fails, 1 stops without a message, and other values go on to the alternative inversion.
    if (CholeskyDecomp(problem.parms.nfit2, problem.system.alphaWork) == 0) {
      BackSub(problem.parms.nfit2, problem.system.alphaWork, problem.system.da);
    } else {
      if (limits.singularHandling == 0) {
        stop = FitStopReason::Failed;
        Report(count, FitIterationEvent::Kind::SolveFailed,
               "Singular Matrix\n(one or more of the fit parameters has no sensitivity to the "
               "experimental data)\n\nYou may want to try one of the advanced Singular Matrix "
               "Handling options on the |File|Defaults dialog box.");
        inversion.outcomeSingular = 1;
        return 0;
      }
      inversion.useAlt = 1;
      if (limits.singularHandling == 1) {
        inversion.stoppedSingular = 1;
        inversion.outcomeSingular = 1;
        stop = FitStopReason::Singular;
        return -1;
      }
      alt = true;
      // The damped matrix was overwritten by the failed factorisation; the
      // alternative inversion builds its own from the system's alpha and beta.
    }
  }
  if (alt) {
    if (AltSolve(problem, count) == 0) {
      stop = FitStopReason::Failed;
      return 0;
    }
    // Once the alternative inversion drops nothing, the next solve tries Cholesky again. Setting 3
    // keeps the alternative inversion in use throughout.
    if (inversion.altDropped == 0 && limits.singularHandling != 3) inversion.useAlt = 0;
  }
  // The current values become the base for the coming trials, so this must run before
  // SetTrialValues changes them. A parameter without a value pointer is saved as 0.
  for (int k = 0; k < problem.parms.nfit; ++k)
    problem.parms.records[k].savedValue =
        problem.parms.records[k].value != nullptr ? *problem.parms.records[k].value : 0.0;
  return 1;
}

int FIT_ITER_CONTROL(FitProblem& problem, int first, int* stopped) {
  return problem.iterControl.Iterate(problem, first, stopped);
}

void FitIterControl_Class::TraceStart(const FitDefaultSettings& limits,
                                      const FitIterCount& count) const {
  char text[512];
  std::snprintf(text, sizeof text,
                "FIT_ITER_CONTROL start: iter=%d, max_iter=%d, local,max=%d,%d, better,max=%d,%d, "
                "c_chg(local)=%.3g(%.3g)",
                count.iter, limits.maxIterations, 0, maxLocal, 0, maxBetter, conv_chg_local,
                limits.changeMse);
  MarquardtTrace(xformLog, text);
}

void FitIterControl_Class::TraceTrial(const FitIterCount& count) const {
  char text[512];
  std::snprintf(text, sizeof text,
                "i=%d[%d,%d], G=%.3g, L=%.3g, R=%.3g(%d), o-c=%.6g, c2-c1=%.6g(%d), csq=%.4g",
                count.iter, 0, fit_state, gamma, lamda, incresize_weight, -999, ochisq - chisq,
                chisq - prevchisq, std::fabs(chisq - prevchisq) > conv_chg_local ? 1 : 0, chisq);
  MarquardtTrace(xformLog, text);
}

// The curvature the merit just wrote into the working triangle and da becomes
// the system's.
void FitIterControl_Class::TakeCurvature(FitProblem& problem) {
  // Must run before Solve, which damps and factors the working triangle in place. Only the lower
  // triangle is copied.
  for (int r = 0; r < problem.parms.nfit2; ++r) {
    for (int c = 0; c <= r; ++c) problem.system.alpha[r][c] = problem.system.alphaWork[r][c];
    problem.system.beta[r] = problem.system.da[r];
  }
}

// The rescaling stage of a settled fit: it raises the derivative step's
// weight to its most, brings it down by the adjust ratio, then ends. True: the
// fit ends.
bool FitIterControl_Class::RescaleOrQuit(FitIterSettings& settings,
                                         const FitDefaultSettings& limits) {
  // The state lives in the settings, so each call moves one stage on. With an adjust ratio of 10
  // and a maximum of 1000, successive calls set the weight to 1000, 100, 10 and then 1 with state
  // 2; the call after that ends the fit. If the ratio is not below the maximum, the first call
  // ends it.
  if (!settings.parmScaling) return true;
  if (settings.parmScalingState <= 0) {
    if (settings.parmScalingAdjust < settings.parmScalingMax) {
      incresize_weight = settings.parmScalingMax;
      settings.parmScalingState = 1;
      return false;
    }
    return true;
  }
  if (settings.parmScalingState != 1) return true;
  if (incresize_weight > settings.parmScalingAdjust) {
    incresize_weight =
        std::clamp(incresize_weight / settings.parmScalingAdjust, 1.0, settings.parmScalingMax);
  } else {
    settings.parmScalingState = 2;
    incresize_weight = 1.0;
    if (!quiet) conv_chg_local = limits.changeMse;
  }
  return false;
}

// State 1, the trial of a fresh solve: a better merit is kept and, unless it
// has settled, starts the gamma tweak. A settled trial narrows gamma, else
// raises lamda, else steps the rescaling. True: the fit ends, for quitReason.
bool FitIterControl_Class::JudgeSolved(FitProblem& problem, const FitDefaultSettings& limits,
                                       FitIterCount& count, double change,
                                       FitStopReason& quitReason) {
  // Settled means no improvement, a small change from the previous trial, or a relative gain of at
  // most 0.001. For example, a fall from 10 to 9.995 is a gain of about 0.0005 and counts as
  // settled.
  const bool settled =
      ochisq <= count.mse || change <= conv_chg_local ||
      std::fabs(ochisq - count.mse) / ((ochisq + count.mse) / 2 + 0.0001 * limits.minMse) <= 0.001;
  if (count.mse < ochisq) {
    ochisq = count.mse;
    gamma_saved = gamma;
    if (!settled) {
      fit_state = 2;
      gamma *= gamma_tweak_up;
      return false;
    }
  } else {
    RestoreSaved(problem);
  }
  if (!settled) return false;
  // First remedy: the same curvature is solved again and tried with a shorter step. It is skipped
  // when the merit hardly moved between trials, since that already counts as convergence.
  if (gamma_lo < gamma && change > conv_chg_local) {
    rebuild = 1;
    gamma = gamma_down * gamma;
    count.mse = ochisq;
    fit_state = 1;
    return false;
  }
  // Second remedy, once gamma is at its lower limit: heavier damping with a fresh curvature. Gamma
  // is set to cancel the (1 + lamda) factor in SetTrialValues, so the next trial takes da
  // unscaled.
  if (lamda_hi > lamda && change > conv_chg_local) {
    newAlpha = 1;
    lamda = lamda_up * lamda;
    gamma = 1.0 / (1.0 + lamda);
    count.mse = ochisq;
    fit_state = 1;
    return false;
  }
  quitReason = change <= conv_chg_local ? FitStopReason::MeritChange : FitStopReason::NoProgress;
  const bool quitting = RescaleOrQuit(problem.iterSettings, limits);
  // A rescaling stage is still to run, so the search restarts with the longest step and the
  // lightest damping, on a curvature computed with the new weight.
  if (!quitting) {
    gamma = gamma_hi;
    lamda = lamda_lo;
    newAlpha = 1;
    if (xformLog) inversion.forceNewAlpha = 1;
  }
  count.mse = ochisq;
  fit_state = 1;
  return quitting;
}

// State 2, the first gamma tweak: up while the merit falls, else back to the
// kept gamma and down from it.
void FitIterControl_Class::JudgeFirstTweak(FitProblem& problem, FitIterCount& count) {
  if (count.mse < ochisq) {
    gamma_saved = gamma;
    gamma *= gamma_tweak_up;
    ochisq = count.mse;
    fit_state = 3;
  } else {
    gamma = gamma_saved;
    // Puts the parameters back at the best point before the search turns downward, so a stop after
    // this pass keeps values that match ochisq. With tweak factors 2 and 0.5 and a kept gamma of
    // 1, a failed trial at 2 returns to 1 and the next trial is at 0.5.
    SetTrialValues(problem, gamma);
    gamma = gamma_tweak_down * gamma;
    count.mse = ochisq;
    fit_state = 4;
  }
}

// States 3 and 4, gamma going up or down: on while the merit falls; a rise
// takes the kept gamma, a lower lamda and a fresh curvature.
void FitIterControl_Class::JudgeTweak(FitProblem& problem, FitIterCount& count, double change) {
  if (count.mse < ochisq) {
    gamma_saved = gamma;
    gamma *= fit_state == 3 ? gamma_tweak_up : gamma_tweak_down;
    ochisq = count.mse;
    // Ends the tweaking without a new solve: the next trial still uses this step and the gamma
    // just set, but JudgeSolved judges it.
    if (change <= conv_chg_local) fit_state = 1;
  } else {
    gamma = gamma_saved;
    // Must come before gamma is clamped and lamda lowered, because the trial values depend on both
    // and have to reproduce the best point exactly.
    SetTrialValues(problem, gamma);
    newAlpha = 1;
    // std::clamp requires its low bound not to exceed the high one, so reversed limits leave the
    // value unclamped.
    if (gamma_hi >= gamma_lo) gamma = std::clamp(gamma, gamma_lo, gamma_hi);
    lamda = lamda_down * lamda;
    if (lamda_hi >= lamda_lo) lamda = std::clamp(lamda, lamda_lo, lamda_hi);
    count.mse = ochisq;
    fit_state = 1;
  }
}

// Any other state, the plain Levenberg-Marquardt step: a better merit takes
// its curvature and a lower lamda, a worse one the saved values and a higher
// lamda. -1: a float error stopped it; 1: the merit's change is below the
// limit; else 0.
int FitIterControl_Class::JudgePlain(FitProblem& problem, const FitDefaultSettings& limits,
                                     FitIterCount& count, double change) {
  if (count.mse < ochisq) {
    MarquardtTrace(xformLog, "chisq<ochisq fit_state=default --> alpha_pack(amode=1)");
    // The curvature is taken at the accepted point, before anything moves the parameters, and
    // TakeCurvature then stores it for the next solve.
    MeritEvaluate(problem, problem.system.alphaWork, problem.system.da, mode, index, 1);
    if (problem.failure.Failed()) return -1;
    if (lamda > 1e-8) lamda *= 0.2;
    ochisq = count.mse;
    TakeCurvature(problem);
  } else {
    MarquardtTrace(xformLog, "chisq>=ochisq fit_state=default");
    if (lamda < 1e8) lamda *= 10.0;
    count.mse = ochisq;
    RestoreSaved(problem);
    if (problem.failure.Failed()) return -1;
  }
  // Either way the step must be solved again, because lamda or the curvature has changed. From
  // lamda 0.01, a better merit gives 0.002 and a worse one 0.1.
  rebuild = 1;
  gamma = 1.0 / (1.0 + lamda);
  return change < limits.changeMse ? 1 : 0;
}

// Returns 0 on failure, with the reason in stop. Other endings return 1, including an abort
// request and a silent singular stop, so callers need stop to tell them apart. The flag behind
// stopped is set to 1 when a judge ends the fit or a stop is requested, and is never cleared here,
// so the caller must zero it first.
int FitIterControl_Class::Iterate(FitProblem& problem, int first, int* stopped) {
  const FitDefaultSettings& limits = problem.defaults;
  FitIterCount count{problem.iter, problem.mse};
  newAlpha = first != 0;
  // Forces a solve on the first pass even when first is 0; the alpha and beta left in the system
  // are then reused.
  rebuild = 1;
  int i = 0, j = 0;
  int result = 1;
  if (xformLog) TraceStart(limits, count);
  stop = FitStopReason::NotRun;
  // A failure return with its reason.
  const auto failed = [this](FitStopReason why) {
    stop = why;
    return 0;
  };
  for (;;) {
    if (count.iter >= limits.maxIterations || j >= maxLocal || i >= maxBetter) {
      stop = FitStopReason::IterationLimit;
      break;
    }
    // Checked before any work in the pass. Unlike a stop request, an abort also marks the problem
    // as failed.
    if (requests.abort != nullptr && requests.abort->load()) {
      problem.failure.Fail(1);
      stop = FitStopReason::Aborted;
      break;
    }
    if (limits.singularHandling == 3) inversion.useAlt = 1;
    if (newAlpha) {
      MeritEvaluate(problem, problem.system.alphaWork, problem.system.da, mode, index, 1);
      if (problem.failure.Failed()) return failed(FitStopReason::Aborted);
      TakeCurvature(problem);
      rebuild = 1;
    }
    if (newAlpha || rebuild) {
      const int s = Solve(problem, limits, count);
      if (s == 0) return 0;
      if (s < 0) break;
    }
    // Step 7: the trial.
    if (problem.failure.Failed()) return failed(FitStopReason::Aborted);
    // Cleared once the solve has used them, so that the judge below can set them for the next
    // pass.
    inversion.forceNewAlpha = 0;
    newAlpha = rebuild = 0;
    SetTrialValues(problem, gamma);
    // The last argument, 0, asks for the merit alone; the system's alpha and beta must survive the
    // trial because a later rebuild solves from them.
    count.mse = MeritEvaluate(problem, problem.system.alpha, problem.system.beta, mode, index, 0);
    chisq = count.mse;
    if (xformLog) TraceTrial(count);
    if (problem.failure.Failed()) {
      RestoreSaved(problem);
      return failed(FitStopReason::Aborted);
    }
    Report(count, FitIterationEvent::Kind::Trial);
    // Step 9: judge the trial.
    bool quitting = false;
    FitStopReason quitReason = FitStopReason::MeritChange;
    // Compares this trial with the previous one, not with the best merit, so two equally bad
    // trials in a row also give a small change.
    const double change = std::fabs(chisq - prevchisq);
    switch (fit_state) {
      case 1: quitting = JudgeSolved(problem, limits, count, change, quitReason); break;
      case 2: JudgeFirstTweak(problem, count); break;
      case 3:
      case 4: JudgeTweak(problem, count, change); break;
      default: {
        const int judged = JudgePlain(problem, limits, count, change);
        if (judged < 0) return failed(FitStopReason::Aborted);
        quitting = judged != 0;
        break;
      }
    }
    // Step 10.
    ++count.iter;
    ++i;
    ++j;
    // By now the judge has set count.mse to the best merit, so a rejected trial does not hide that
    // the limit was reached.
    if (limits.minMse > count.mse) {
      MarquardtTrace(xformLog, "chisq<conv_min");
      stop = FitStopReason::MeritLimit;
      Report(count, FitIterationEvent::Kind::Stopped);
      break;
    }
    if (quitting) {
      MarquardtTrace(xformLog, "quitting=TRUE");
      *stopped = 1;
      stop = quitReason;
      Report(count, FitIterationEvent::Kind::Stopped);
      break;
    }
    prevchisq = chisq;
    // Escape in the main window stops the fit as its Cancel does: after the
    // iteration, the last accepted parameters kept.
    bool stopAsked = false;
    // The exchange clears the key press as it reads it, so one press is not seen twice, and the
    // stop flag is raised for others who watch it.
    if (requests.escape != nullptr && requests.escape->exchange(0) != 0) {
      stopAsked = true;
      if (requests.stop != nullptr) *requests.stop = 1;
    }
    if (stopAsked || (requests.stop != nullptr && requests.stop->load())) {
      *stopped = 1;
      stop = FitStopReason::StopRequest;
      break;
    }
  }
  MarquardtTrace(xformLog, "FIT_ITER_CONTROL end");
  return result;
}

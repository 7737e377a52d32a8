/*
 * Runs a Marquardt fit from its guarded start to its error bars. MarqFitRun takes the problem and
 * the engine flag, lets MarqFit do the numerical work and then inverts the curvature matrix for
 * the error bars of a successful run. MarqFit prepares the free parameters and repeats passes of
 * the transform loop, each of which evaluates a start merit and may iterate from it. State passes
 * between these steps through the FitProblem, while the summary's done flag tells MarqFitRun
 * whether the end work applies. A separate entry evaluates the merit without iterating.
 */
#include "core/fit_port.h"
#include "fit/engine/fit_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app_busy.h"
#include "core/gen_data_port.h"
#include "core/log.h"
#include "core/run_flags.h"
#include "core/shell_state.h"
#include "core/svd.h"
#include "core/time_utils.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_settings.h"
#include "fit/engine/fit_flags.h"
#include "fit/engine/fit_matrix.h"
#include "fit/engine/fit_parms.h"
#include "fit/engine/fit_represent.h"
#include "fit/engine/group_transform.h"
#include "fit/engine/grouped_merit.h"
#include "fit/engine/marquardt.h"
#include "fit/engine/merit.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"

namespace {

void Trace(const FitProblem& problem, const char* text) {
  if (problem.iterControl.xformLog) LogDiagnoseEx(text, 1);
}

double ClampD(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// The limits are written back into the problem's own settings and stay after the run. gammaHi is
// clamped before gammaLo because it serves as its upper bound: gammaHi 0.3 becomes 0.5, and
// gammaLo 0.7 then becomes 0.5 too.
void ClampIterationSettings(FitIterSettings& s) {
  s.lamdaLo = ClampD(s.lamdaLo, 1e-10, 0.1);
  s.lamdaHi = ClampD(s.lamdaHi, 10.0, 1e10);
  s.lamdaDown = ClampD(s.lamdaDown, 0.01, 0.9);
  s.lamdaUp = ClampD(s.lamdaUp, 1.1, 100.0);
  s.gammaHi = ClampD(s.gammaHi, 0.5, 1.0);
  s.gammaLo = std::min(std::max(s.gammaLo, 1e-10), s.gammaHi);
  s.gammaDown = ClampD(s.gammaDown, 0.01, 0.9);
  s.gammaUp = ClampD(s.gammaUp, 1.1, 100.0);
  s.gammaTweakDown = ClampD(s.gammaTweakDown, 0.5, 0.9);
  s.gammaTweakUp = ClampD(s.gammaTweakUp, 1.1, 2.0);
  s.parmScalingAdjust = ClampD(s.parmScalingAdjust, 1.5, 100.0);
  s.parmScalingMax = ClampD(s.parmScalingMax, 1.0, 1e6);
  s.parmScalingTest = ClampD(s.parmScalingTest, 1.0, 1e6);
}

// The user's cancel in mid-iteration is cleared and recorded for the
// studies; the problem's other failures stay.
void RecordInterrupt(FitFailure& failure, const FitRunFlags& flags) {
  // TakeCancel stands first so that the cancel is consumed even when the caller gave no place for
  // the outcome.
  if (failure.TakeCancel() && flags.interruptOutcome != nullptr) *flags.interruptOutcome = 2;
}

// Stores value into flag when it was given.
template <typename T, typename V>
void Keep(T* flag, V value) {
  if (flag != nullptr) *flag = value;
}

// A kind-11 (fast dynamic) or kind-45 (growth) substrate fits itself.
bool SubstrateFitsItself() {
  // This looks at the program's current model, whatever models problem.sources names. Layer 0 is
  // the substrate.
  const Model& m = Models[CurrentModelIndex];
  if (m.layerCount < 1 || m.layers == nullptr || m.layers[0] == nullptr) return false;
  const int kind = m.layers[0]->kind;
  return kind == 11 || kind == 45;
}

}  // namespace

FitSummary MarqFitRun(FitProblem& problem, const FitRunOptions& options,
                      const FitIterationCallback& report) {
  FitSummary summary;
  // A problem that is being fitted refuses a second fit of itself (one its
  // own callback starts, or another thread's): the summary says it did not
  // run.
  if (!problem.busy.TryHold()) return summary;
  // The guard is made only after the hold succeeded, so a refused call cannot free the hold of the
  // running fit. From here on every return releases it.
  struct Release {
    FitBusyFlag& flag;
    ~Release() { flag.Release(); }
  } release{problem.busy};
  const FitRunFlags& flags = options.flags;
  std::atomic<int>* const engine = flags.engineBusy;
  // Another calculation may still be using the engine. After 100 waits the run gives up with an
  // untouched summary (NotRun). Without an engine flag there is nothing to wait for, which lets
  // separate problems run side by side.
  for (int waits = 0;
       engine != nullptr && (DataChangeBusy.load() || engine->load() || GraphCalcBusy.load());
       ++waits) {
    if (waits >= 100) return summary;
    WaitWithMessages(100);
  }
  const int type = options.type, runMode = options.runMode;
  // A run mode above 0 is silent whatever the options say; the copy of the options made below
  // carries this on to MarqFit.
  const int display = runMode > 0 ? 0 : options.display;
  // From here each return has to set the engine flag back to 0, or later runs would wait for it
  // and give up. Stop and abort requests left over from before are dropped as well.
  Keep(engine, 1);
  Keep(flags.stop, 0);
  Keep(flags.abort, 0);
  Keep(flags.escape, 0);  // a key pressed before the fit began does not stop it
  problem.mse = 0.0;
  if ((type == 1 || type == 6) && problem.defaults.notAllParms && flags.selectionCheck && report) {
    // Whoever drives the fit may let the user pick the parameters first,
    // or refuse the fit (a driver serving a remote command has no one to
    // ask and lets it run).
    bool proceed = true;
    // The event points at a local variable, so the callback must write its answer before it
    // returns. An untouched answer means proceed.
    FitIterationEvent check;
    check.kind = FitIterationEvent::Kind::SelectionCheck;
    check.iteration = problem.iter;
    check.mse = problem.mse;
    check.mode = type;
    check.display = display != 0;
    check.proceed = &proceed;
    report(check);
    if (!proceed) {
      Keep(engine, 0);
      return summary;
    }
  }
  problem.failure.StartRun();
  FitRunOptions run = options;
  run.display = display;
  summary = MarqFit(problem, run, report);
  const int done = summary.done;
  // A reference into the summary: the failure check and SingularParmReport below can still turn a
  // successful fit into a failed one.
  int& result = summary.result;
  if (done) {
    if (problem.iter >= problem.defaults.maxIterations)
      FitReport(problem.iter, problem.mse, report, FitIterationEvent::Kind::IterationLimit, type,
                display != 0, false, summary.stop, nullptr);
    // A failure recorded during the calculation overrides a result of 1, and the error bars are
    // then not computed.
    if (problem.failure.Failed()) result = 0;
    Keep(flags.resetEnabled, 1);
    FitReport(problem.iter, problem.mse, report, FitIterationEvent::Kind::MenusChanged, type,
              display != 0, false, summary.stop, nullptr);
    if (result)
      SingularParmReport(problem, runMode, &problem.iterControl.inversion.forceNewAlpha, &result,
                         report);
    // Tested again because the inversion just above may have cleared result.
    if (result && display) {
      Keep(flags.windowState, 4);
      Keep(flags.statsEnabled, 1);
    } else {
      Keep(flags.windowState, 0);
      Keep(flags.statsEnabled, 0);
    }
    FitReport(problem.iter, problem.mse, report, FitIterationEvent::Kind::MenusChanged, type,
              display != 0, false, summary.stop, nullptr);
  }
  // The status is copied before EndRun, and the events after it are sent with the failure state
  // already ended.
  const CalcStatus failed = problem.failure.Status();
  summary.abortCode = failed.code;
  summary.abortReason = failed.reason;
  problem.failure.EndRun();
  if (display) {
    if (!done) Keep(flags.windowState, 2);
    FitReport(problem.iter, problem.mse, report,
              done ? FitIterationEvent::Kind::RunEnded : FitIterationEvent::Kind::RunAbandoned,
              type, true, false, summary.stop, nullptr);
  }
  // Only an ordinary run that made at least one iteration is logged; refused runs and pure
  // evaluations stay silent.
  if (runMode == 0 && options.logStop != 0 && summary.iterations > 0) {
    char text[200];
    std::snprintf(text, sizeof text, "Fit stopped: %s after %d iterations, MSE %.6g",
                  FitStopReasonText(summary.stop), summary.iterations, problem.mse);
    LogMessage(text);
  }
  summary.mse = problem.mse;
  problem.lastSummary = summary;
  Keep(engine, 0);
  return summary;
}

namespace {

// The iteration settings of a run, traced when the transform log is on.
void TraceRunSettings(const FitProblem& problem, const FitIterSettings& s) {
  char text[400];
  Trace(problem, "\n\nMarqFit Starting");
  std::snprintf(text, sizeof text,
                "resizing: use=%d, state=%d, weight=%.5f, adjust=%.3f, max=%.3f, test=%.3f",
                s.parmScaling, s.parmScalingState, problem.iterControl.incresize_weight,
                s.parmScalingAdjust, s.parmScalingMax, s.parmScalingTest);
  Trace(problem, text);
  std::snprintf(text, sizeof text, "lamda_____: lo=%.3g, hi=%.3g, down=%.3g, up=%.3g", s.lamdaLo,
                s.lamdaHi, s.lamdaDown, s.lamdaUp);
  Trace(problem, text);
  std::snprintf(text, sizeof text, "gamma_____: lo=%.3g, hi=%.3g, down=%.3g, up=%.3g", s.gammaLo,
                s.gammaHi, s.gammaDown, s.gammaUp);
  Trace(problem, text);
  std::snprintf(text, sizeof text, "xform: use=%d, mode=%d, graph=%d, pts=%d, chan=%d, log=%d",
                problem.xform.use, problem.xform.mode, problem.merit.transform.graphSlot,
                problem.merit.transform.points, problem.merit.transform.returnSlot,
                problem.iterControl.xformLog);
  Trace(problem, text);
}

// The data-transform ("xform") outer loop of one run: each pass evaluates
// the merit with the transform's weight of the pass and runs the Marquardt
// iterations from it, until the transform has ended and a finishing pass
// was made.
struct XformPasses {
  FitProblem& problem;
  const FitRunOptions& options;
  const FitIterationCallback& callback;
  FitSummary& summary;
  int type;          // the merit mode (an extended fit's 6 runs as 1)
  int savedScaling;  // the rescaling switch before the run
  // Each pass may switch the weighting mode, so the value from before the run is kept for the
  // passes without transform and for the end of the run.
  int savedWeighting = problem.merit.represent.weighting;
  // Set while the passes still use the falling transform weight; cleared when the weight passes
  // its stop or the transformed part of the merit is zero.
  int xforming = 0;
  // Marks the next start merit as the last one: FromStartMerit then ends the run without
  // iterating.
  int finalizing = 0;
  int result = 0;

  void Report(FitIterationEvent::Kind kind, const char* message = nullptr) const {
    FitReport(problem.iter, problem.mse, callback, kind, type, options.display != 0, false,
              FitStopReason::NotRun, message);
  }
  double Merit(int amode) const {
    return MeritEvaluate(problem, problem.system.alpha, problem.system.beta, type, options.index,
                         amode);
  }
  // The points prepared for the merit; a capacity that cannot grow is said
  // here, the run then ends aborted.
  int Prepare() const {
    const int prepared = alpha_pack_prep(problem, type, options.index);
    if (prepared < 0) Report(FitIterationEvent::Kind::PrepareFailed, kMeritPrepareNoMemory);
    return prepared;
  }
  // A cancel or a floating-point error ends the run (the cancel is
  // recorded), and so does a stop request before the first iteration.
  bool Ends(bool stopAsked) {
    // A run that fails after its first iteration still counts as done, so MarqFitRun does its end
    // work; one that fails earlier is abandoned. Failures are tested before the stop request, so
    // an abort is reported as such.
    if (problem.failure.Failed()) {
      RecordInterrupt(problem.failure, options.flags);
      summary.done = problem.iter != 0;
      summary.stop = FitStopReason::Aborted;
    } else if (stopAsked && problem.iter == 0) {
      summary.stop = FitStopReason::StopRequest;
    } else {
      return false;
    }
    result = 0;
    return true;
  }
  bool StopAsked() const {
    return options.flags.stop != nullptr && options.flags.stop->load() != 0;
  }
  void StartPass();
  bool PassMerit(double& mse, bool& toStep8);
  bool FromStartMerit(double mse);
  bool Pass();
};

// The top of a pass: the switch to the finishing passes once the weight
// has fallen below the stop, and the rescaling stage for the pass.
void XformPasses::StartPass() {
  FitIterSettings& settings = problem.iterSettings;
  Trace(problem, "Top of XFORMING loop");
  Report(FitIterationEvent::Kind::PassStart);
  // With start 1, adjust 0.1 and stop 0.005 the passes use 1, 0.1 and 0.01; the next weight,
  // 0.001, is below the stop, so that pass takes the final weight and still iterates, now without
  // the transform. A run that never transforms starts at the final weight and, with the default
  // settings, comes through here on its first pass too. A constant weight never switches.
  if (!problem.xform.constant && (finalizing || problem.xform.stop > problem.xformNow)) {
    problem.xformNow = options.xformAlways ? problem.xform.start : problem.xform.finalWeight;
    xforming = 0;
    Trace(problem, "finalizing invoked, i.e. not xforming anymore");
    if (problem.xform.svdmapdo) {
      problem.iterControl.inversion.useAlt = 1;
      problem.iterControl.inversion.altFinal = 1;
    }
  }
  if (problem.iterControl.xformLog) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "xform: now=%.5f, iter=%d, xforming=%d, rescaling=%d, finalizing=%d",
                  problem.xformNow, problem.iter, xforming, settings.parmScaling, finalizing);
    Trace(problem, text);
  }
  // A negative parmScalingState leaves the rescaling switch alone. Otherwise the two tests
  // together leave it on just when the fit uses the transform.
  if (settings.parmScalingState >= 0) {
    settings.parmScaling = (problem.xformInUse || savedScaling) ? 1 : 0;
    problem.iterControl.incresize_weight = 1.0;
  }
  if (!problem.xformInUse) {
    problem.iterControl.incresize_weight = 1.0;
    if (settings.parmScalingState >= 0) settings.parmScaling = 0;
  }
  // This holds for the transforming branches of PassMerit; its plain branch puts the saved
  // weighting back.
  if (problem.xform.nowWeight >= 0) problem.merit.represent.weighting = problem.xform.nowWeight;
}

// The pass's merit with the transform's weight (constant, adapted to the
// ratio of the plain and transformed parts, or none). toStep8: a stop was
// asked during a transforming pass, which then goes straight to its end.
// False ends the run.
bool XformPasses::PassMerit(double& mse, bool& toStep8) {
  // xformAlways keeps the transform on even after StartPass has cleared xforming.
  const bool transform = xforming || options.xformAlways;
  // A constant weight found by an earlier pass or fit is reused as it is, without the trial
  // evaluation the next branch needs.
  if (transform && problem.xform.constant && problem.xform.lastWeight >= 0) {
    problem.merit.transform.weight = problem.xform.lastWeight;
    problem.merit.transform.on = 1;
    if (problem.iter == 0 && !problem.merit.oldMerit) Prepare();
    mse = Merit(2);
  } else if (transform) {
    // A trial evaluation at weight 1 yields the plain and transformed parts of the merit, from
    // which the real weight is derived.
    problem.merit.transform.weight = 1.0;
    problem.merit.transform.on = 1;
    if (problem.iter == 0 && !problem.merit.oldMerit) Prepare();
    mse = Merit(0);
    // Failures and stops are handled before the two parts are read, so a broken evaluation does
    // not set the weight.
    const bool stopAsked = StopAsked();
    if (Ends(stopAsked)) return false;
    if (stopAsked && !finalizing) {
      finalizing = 1;
      toStep8 = true;
      return true;
    }
    // Without a transformed part the ratio below would divide by zero, so the pass goes on as a
    // plain one and the later passes no longer transform.
    if (problem.merit.chiTransformed <= 0) {
      problem.merit.transform.weight = 0.0;
      xforming = 0;
      problem.merit.transform.on = 0;
      mse = Merit(2);
      if (problem.iterSettings.parmScalingState >= 0)
        problem.iterSettings.parmScaling = (problem.xformInUse || savedScaling) ? 1 : 0;
    } else {
      // The weight makes the transformed part xformNow times the plain part. With plain 50,
      // transformed 200 and xformNow 0.1 it is 0.25 * 0.1 = 0.025, and 200 * 0.025 = 5 is a tenth
      // of 50. The cap keeps a tiny transformed part from giving a huge weight.
      problem.merit.transform.weight =
          std::min(problem.merit.chiPlain / problem.merit.chiTransformed, 1e10) * problem.xformNow;
      // Converts the trial merit to the new weight without another evaluation. In the same example
      // the sum of the parts goes from 250 to 55, so mse is multiplied by sqrt(0.22), about 0.469.
      // With the log on, the converted value is replaced by an evaluated one.
      mse = std::sqrt(problem.merit.chiPlain * (problem.xformNow + 1) /
                      (problem.merit.chiTransformed + problem.merit.chiPlain)) *
            mse;
      if (problem.iterControl.xformLog) mse = Merit(0);
      Merit(1);
    }
    // The weight is kept with the problem's settings, so later fits with a constant weight start
    // from it.
    if (problem.xform.constant) problem.xform.lastWeight = problem.merit.transform.weight;
  } else {
    problem.merit.represent.weighting = savedWeighting;
    problem.merit.transform.weight = 0.0;
    problem.merit.transform.on = 0;
    // Unlike the transforming branches, this one prepares the points at any iteration, and it does
    // so after the weighting has been restored. A count of 0 refuses the run; a negative one has
    // been reported by Prepare and goes on to the merit.
    if (!problem.merit.oldMerit && Prepare() == 0) {
      Report(FitIterationEvent::Kind::Refused, "No data selected for fitting");
      result = 0;
      return false;
    }
    mse = Merit(2);
  }
  return true;
}

// From the pass's start merit: the Marquardt iterations, or the end of the
// run when it was finishing or a stop was asked. False ends the run.
bool XformPasses::FromStartMerit(double mse) {
  problem.mse = mse;
  problem.startMse = summary.startMse = mse;
  const bool stopAsked = StopAsked();
  if (Ends(stopAsked)) return false;
  // The first stop request during a run only marks the next pass as finishing. If the request is
  // still set in a finishing pass, the run ends there and keeps the result of the earlier
  // iterations.
  if (stopAsked) {
    if (finalizing) {
      summary.done = 1;
      return false;
    }
    finalizing = 1;
    return true;
  }
  // A finishing pass only evaluates the merit with the final settings; reaching this point counts
  // as success.
  if (finalizing) {
    summary.done = 1;
    result = 1;
    return false;
  }
  Report(FitIterationEvent::Kind::IterationsStart);
  FitIterSettings& settings = problem.iterSettings;
  FitIterControl_Class& control = problem.iterControl;
  // The rescaling stage starts afresh for the pass. A changeMse of 1e-3 gives a limit of 1000;
  // 1e-5 would give 10 but is capped at 1e-4, and 1e-12 gives 1e-6, below the cap.
  if (settings.parmScaling && settings.parmScalingState >= 0) {
    settings.parmScalingState = 0;
    problem.scalingLimit = problem.defaults.changeMse * 1e6;
    if (problem.defaults.changeMse <= 1e-4)
      problem.scalingLimit = std::min(problem.scalingLimit, 1e-4);
  }
  control.FitIterControl_Init(settings, problem.defaults);
  control.ochisq = problem.mse;
  control.chisq = problem.mse;
  control.prevchisq = 0.0;
  control.fit_state = 0;
  // This tests the type in the options, since the member type is already 1 for an extended fit. An
  // extended fit keeps the lamda and gamma that the initialization left.
  if (options.type != 6) {
    control.lamda = 0.001;
    control.gamma = 0.999000999;
  }
  if (options.runMode == 0) {
    result = FIT_ITER_CONTROL(problem, 0, &finalizing);
    summary.stop = control.stop;
  } else {
    result = 1;
  }
  return true;
}

// One pass; false when the run ends.
bool XformPasses::Pass() {
  // A plain fit ends here on its second call: it has iterated, and neither flag asks for another
  // pass.
  if (!(problem.iter == 0 || xforming || finalizing)) {
    summary.done = 1;
    return false;
  }
  // StartPass comes first because it chooses the weight and weighting that PassMerit evaluates
  // with. A pass sent straight to step 8 skips the iterations but still goes through the tests
  // below.
  StartPass();
  double mse = 0.0;
  bool toStep8 = false;
  if (!PassMerit(mse, toStep8)) return false;
  if (!toStep8 && !FromStartMerit(mse)) return false;
  // Step 8: the next pass with the transform's next weight.
  const std::atomic<int>* abort = options.flags.abort;
  // A constant weight ends the loop after one pass, as there is no lower weight to go to. An
  // abort, a failure, a zero result or a singular stop ends it too, still marked as done.
  if ((abort == nullptr || !abort->load()) && !problem.failure.Failed() && result != 0 &&
      !problem.iterControl.inversion.stoppedSingular && !problem.xform.constant) {
    // The weight falls only while transforming. With xformAlways the next pass is always the
    // finishing one, so such a run iterates once and then evaluates once more.
    if (xforming) problem.xformNow *= problem.xform.adjust;
    finalizing = ((problem.xform.use && finalizing) || options.xformAlways) ? 1 : 0;
    return true;
  }
  summary.done = 1;
  return false;
}

}  // namespace

FitSummary MarqFit(FitProblem& problem, const FitRunOptions& options,
                   const FitIterationCallback& callback) {
  FitSummary summary;
  FitIterSettings& settings = problem.iterSettings;
  // The values are given in the order of the struct's members. The rescaling switch is read here
  // because the passes change it and it must be restored at the end.
  XformPasses run{problem,
                  options,
                  callback,
                  summary,
                  options.type == 6 ? 1 : options.type,
                  settings.parmScaling};
  problem.iterControl.inversion.useAlt = problem.iterControl.inversion.altFinal =
      problem.iterControl.inversion.forceNewAlpha = problem.iterControl.inversion.stoppedSingular =
          0;
  // Only an extended fit (type 6) takes the transform from the settings; for other types only
  // xformAlways can turn it on.
  if (options.type == 6) {
    problem.xformInUse = problem.xform.extendedUse;
    problem.xformTransform1 = problem.xform.transform1;
  } else {
    problem.xformInUse = problem.xformTransform1 = 0;
  }
  // Start values are taken for all expanded parameters, free or not, before anything moves them;
  // one without an address starts at 0.
  for (int k = 0; k < problem.parms.nfit; ++k)
    problem.parms.records[k].startValue =
        problem.parms.records[k].value != nullptr ? *problem.parms.records[k].value : 0.0;
  if (SubstrateFitsItself()) {
    // The fast-dynamic and growth layers fit their own slices.
    const int own = ports::GenData().SubstrateFit(options.display);
    if (own < 0) {
      run.Report(FitIterationEvent::Kind::Refused,
                 "The fit of this growth substrate is not available yet");
    } else {
      // The growth fit keeps its own results and error bars: no end work.
      summary.result = own;
      summary.iterations = problem.iter;
      summary.startMse = problem.startMse;
      summary.mse = problem.mse;
    }
    Keep(options.flags.engineBusy, 0);
    return summary;
  }
  // The expansion leaves nfit2 at 0, so the free parameters have to be prepared before they are
  // counted.
  FitParmPrepareFree(problem);
  if (problem.parms.nfit2 < 1) {
    run.Report(FitIterationEvent::Kind::Refused, "No parameters to fit");
    Keep(options.flags.engineBusy, 0);
    return summary;
  }
  // The settings must be in range before FitIterControl_Init takes them over.
  ClampIterationSettings(settings);
  FitIterControl_Class& control = problem.iterControl;
  control.mode = run.type;
  control.index = options.index;
  control.show = options.display;
  // The callback and the request flags are lent to the control for this run and taken back at the
  // end, so that it keeps no pointers into the caller's options.
  control.report = callback;
  control.requests = options.flags;
  control.stop = FitStopReason::NotRun;
  control.FitIterControl_Init(settings, problem.defaults);
  if (control.xformLog) TraceRunSettings(problem, settings);
  for (int k = 0; k < 4 && k < problem.parms.nfit; ++k) problem.parms.records[k].trialValue = 999.0;
  problem.iter = 0;
  run.xforming = ((problem.xform.use && problem.xformTransform1) || options.xformAlways) ? 1 : 0;
  problem.xformNow = run.xforming ? problem.xform.start : problem.xform.finalWeight;
  run.savedWeighting = problem.merit.represent.weighting;
  // With no iterations allowed, the first pass is already a finishing one: it evaluates the merit
  // once and ends with result 1 and iteration 0.
  if (problem.defaults.maxIterations < 1) run.finalizing = 1;
  while (run.Pass()) {
  }
  // The weighting and, below, the rescaling switch go back to the user's values, since the passes
  // overwrite both in the problem itself.
  problem.merit.represent.weighting = run.savedWeighting;
  FitParmApplyCoupling(problem);
  if (summary.done && ports::Fit().TimeFunctionsInUse())
    FitParmApplyTimeFunctions(problem.merit.lastPointTime);
  settings.parmScaling = run.savedScaling;
  control.report = nullptr;
  control.requests = FitRunFlags{};
  summary.result = run.result;
  summary.iterations = problem.iter;
  summary.mse = problem.mse;
  return summary;
}

void SingularParmReport(FitProblem& problem, int runMode, int* forceAlt, int* result,
                        const FitIterationCallback& report) {
  const auto fails = [&](const char* why) {
    FitReport(problem.iter, problem.mse, report, FitIterationEvent::Kind::SolveFailed, 1, false,
              false, FitStopReason::NotRun, why);
  };
  // With 200 or more free parameters no inversion is made: the matrix stays the curvature and no
  // error bars are current.
  if (problem.parms.nfit2 >= 200) {
    problem.errorBarsCurrent = 0;
    return;
  }
  // The alternative inversion is used when the fit turned it on, when the caller forces it, or for
  // run mode 2.
  const bool alt = problem.iterControl.inversion.useAlt || problem.iterControl.inversion.altFinal ||
                   (forceAlt != nullptr && *forceAlt) || runMode == 2;
  if (alt) {
    SvdFitArrays setup;
    setup.n = problem.parms.nfit2;
    setup.alpha = problem.system.alpha;
    setup.beta = problem.system.beta;
    if (SvdAltSetup(setup, 0.0) == 0) {
      fails("Unable to allocate memory for Alt. Mode inversion");
      *result = 0;
    } else {
      // The solution goes into separate arrays, so the curvature stays intact until the inversion
      // has succeeded. The step written to da is only passing through: the error bars overwrite it
      // below.
      SvdFitArrays solve = setup;
      solve.alpha = problem.system.altMatrix;
      solve.step = problem.system.da;
      solve.fitParmOfColumn = problem.system.freeIndex;
      // The solver works on an array of flags; Store copies them back into the parameter records,
      // and does so even when the solve failed.
      FitSingularFlags singular(problem.parms);
      solve.singularFlags = singular.Flags();
      solve.fitParmCount = problem.parms.nfit;
      const std::size_t n = static_cast<std::size_t>(std::max(problem.parms.nfit2, 1));
      problem.svdValues.assign(n, 0.0);
      problem.svdData.assign(n * n, 0.0);
      problem.svdAxes.resize(n);
      // The row pointers are set anew each time because the assign above may have moved the data.
      for (std::size_t i = 0; i < n; ++i) problem.svdAxes[i] = problem.svdData.data() + i * n;
      solve.singularValues = problem.svdValues.data();
      solve.singularVectors = problem.svdAxes.data();
      int zeroed = 0;
      const int failed = SvdAltSolve(solve, zeroed, runMode);
      singular.Store(problem.parms);
      if (failed != 0) {
        fails("Unable to perform Alt. Mode inversion");
        *result = 0;
        problem.iterControl.inversion.outcomeSingular = 1;
      } else {
        problem.iterControl.inversion.altDropped = zeroed;
        // Only the lower triangle with its diagonal is copied back; the error bars need just the
        // diagonal.
        for (int i = 0; i < problem.parms.nfit2; ++i)
          for (int j = 0; j <= i; ++j) problem.system.alpha[i][j] = problem.system.altMatrix[i][j];
      }
      // The release belongs to the successful setup and follows both a good and a failed solve.
      if (SvdAltFree() == 0) {
        fails("Unable to deallocate memory for Alt. Mode inversion");
        *result = 0;
      }
    }
  } else {
    SymMatrixInvert(problem.parms.nfit2, problem.system.alpha, problem.system.beta);
  }
  // An inverse diagonal of 0.04 with a merit of 2 gives 0.2 * 2 * 1.65 = 0.66.
  for (int j = 0; j < problem.parms.nfit2; ++j)
    problem.system.da[j] = std::sqrt(problem.system.alpha[j][j]) * problem.mse * 1.65;
  FitErrorBarsMade(problem);
  // The list appears only when the fit itself used the alternative inversion and singular values
  // were dropped, not when it was merely forced for this call.
  if ((problem.iterControl.inversion.useAlt || problem.iterControl.inversion.altFinal) &&
      problem.iterControl.inversion.altDropped > 0) {
    std::string text = "Suspected Singular Parameters\n--------------------------------------------------\n";
    char line[200];
    for (int j = 0; j < problem.parms.nfit2; ++j) {
      // Columns of the matrix count free parameters only; freeIndex leads back to the expanded
      // record that holds the name, value and bounds.
      const int k = problem.system.freeIndex[j];
      if (!problem.parms.records[k].suspectSingular) continue;
      const double v =
          problem.parms.records[k].value != nullptr ? *problem.parms.records[k].value : 0.0;
      std::snprintf(line, sizeof line, "%s=%g", problem.parms.records[k].name, v);
      text += line;
      if (v <= problem.parms.records[k].lower || v >= problem.parms.records[k].upper)
        text += "\tcheck limits |Fit|Edit_Parms";
      text += "\n";
    }
    FitReport(problem.iter, problem.mse, report, FitIterationEvent::Kind::SuspectedSingular, 1,
              false, false, FitStopReason::NotRun, text.c_str());
  }
  // This must come after FitErrorBarsMade: bars from a run mode above 0 stay in da but are not
  // offered as current.
  if (runMode > 0) problem.errorBarsCurrent = 0;
}

// The count selects the work: 0 evaluates once with mode 0, a negative count once with mode 2 and
// makes the error bars stale, and a positive count repeats the given mode that many times, where a
// negative amode evaluates nothing. The last evaluation's merit stays in problem.mse.
void calcmse_core(FitProblem& problem, int count, int amode, const FitIterationCallback& report) {
  if (!problem.merit.oldMerit && alpha_pack_prep(problem, 1, 0) < 0)
    FitReport(problem.iter, problem.mse, report, FitIterationEvent::Kind::PrepareFailed, 1, false,
              false, FitStopReason::NotRun, kMeritPrepareNoMemory);
  const FitIterSettings& settings = problem.iterSettings;
  char text[300];
  if (problem.iterControl.xformLog) {
    std::snprintf(text, sizeof text,
                  "calcmsecore before: iter=%d, c=%.10g, cft=%.10g, cnonft=%.10g, apckW=%.10g, "
                  "rescaling=%d, f1=%.10g ",
                  problem.iter, problem.mse, problem.merit.chiTransformed, problem.merit.chiPlain,
                  problem.merit.transform.weight, settings.parmScaling,
                  problem.merit.chiTransformed != 0
                      ? problem.merit.chiPlain / problem.merit.chiTransformed
                      : 0.0);
    Trace(problem, text);
  }
  if (count == 0) {
    if (problem.iterControl.xformLog) {
      std::snprintf(text, sizeof text, "calcmsecore test==0: nfit=%d, nfit2=%d", problem.parms.nfit,
                    problem.parms.nfit2);
      Trace(problem, text);
    }
    problem.mse = MeritEvaluate(problem, problem.system.alpha, problem.system.beta, 1, 0, 0);
  } else if (count < 0) {
    problem.mse = MeritEvaluate(problem, problem.system.alpha, problem.system.beta, 1, 0, 2);
    problem.errorBarsCurrent = 0;
  } else if (amode >= 0) {
    for (int i = 0; i < count; ++i)
      problem.mse = MeritEvaluate(problem, problem.system.alpha, problem.system.beta, 1, 0, amode);
  }
  // The same quantities are traced before and after, so the two log entries show what the
  // evaluation changed.
  if (problem.iterControl.xformLog) {
    std::snprintf(
        text, sizeof text,
        "calcmse_core after: iter=%d, c=%.10g, cft=%.10g, cnonft=%.10g, apckW=%.10g, rescaling=%d",
        problem.iter, problem.mse, problem.merit.chiTransformed, problem.merit.chiPlain,
        problem.merit.transform.weight, settings.parmScaling);
    Trace(problem, text);
  }
}

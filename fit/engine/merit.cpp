/*
 * Evaluates the fit one data point at a time: runs the model, turns measured and calculated values
 * into the same representation, and sums weighted squared residuals into a root-mean-square error.
 * On request it perturbs the free parameters in turn and builds the normal equations from the
 * differences. Data flows from the model through ConvertPoint into the arrays of the problem's
 * merit work, which a derivative-only pass reads back. FitParmPrepareFree has to run before
 * derivatives are asked for, because it sets the free count and the hasDependents flags they rely
 * on. Failures collect in problem.failure, which the loops test.
 */
#include "core/fit_port.h"
#include "fit/engine/merit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/not_finite.h"
#include "fit/engine/fit_messages.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_settings.h"
#include "fit/engine/fit_sources.h"
#include "fit/engine/fit_flags.h"
#include "fit/engine/fit_problem.h"
#include "fit/engine/fit_represent.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/engine/group_transform.h"
#include "core/model_port.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"

namespace {

void MeritClamp(double& v, float lo, float hi) {
  // Inverted bounds count as no bounds, so the value stays as it is.
  if (hi < lo) return;
  if (v < lo) v = lo;
  if (v > hi) v = hi;
}

// With a system: the free parameters' indices rebuilt into it (and nfit2),
// each record's hasDependents set.
void CouplingPass(FitParmSet& parms, FitNormalSystem* system) {
  // The coupling code picks the rule: -1 is free, 0 to 19999 multiplies record c by the factor,
  // 20000 and up adds the factor to record c - 20000, and values below -1 leave the record alone.
  // With a factor of 2 and record 3 at 5, code 3 gives 10 and code 20003 gives 7.
  const bool bookkeeping = system != nullptr;
  for (int i = 0; i < parms.nfit; ++i) {
    double* v = parms.records[i].value;
    const int c = parms.records[i].coupling;
    if (c == -1) {
      if (bookkeeping) system->freeIndex[parms.nfit2++] = i;
      if (v != nullptr) MeritClamp(*v, parms.records[i].lower, parms.records[i].upper);
    } else if (c >= 0) {
      const int t = c >= 20000 ? c - 20000 : c;
      if (t < 0 || t >= parms.nfit || v == nullptr || parms.records[t].value == nullptr) continue;
      if (bookkeeping) parms.records[t].hasDependents = 1;
      double& target = *parms.records[t].value;
      // A target later in the list has not had its turn yet, so it is clamped here first;
      // otherwise the dependent would be computed from an out-of-bounds value.
      if (t > i) MeritClamp(target, parms.records[t].lower, parms.records[t].upper);
      *v = c >= 20000 ? parms.records[i].factor + target : parms.records[i].factor * target;
      MeritClamp(*v, parms.records[i].lower, parms.records[i].upper);
    }
  }
}

// The representation of a pair for the point merit's weighting modes;
// returns which of the two components take part (bit 0 first, bit 1 second).
int PairRepresentation(int mode, double angle, double psi, double delta, double* out) {
  const double rad = 3.14159265358979323846 / 180.0;
  switch (mode) {
    case 0: case 1: case 12: case 13: case 14: case 15: case 16: case 17:
      out[0] = psi;
      out[1] = delta;
      return 3;
    case 2:
      out[0] = std::tan(psi * rad);
      out[1] = std::cos(delta * rad);
      return 3;
    case 3:
      out[0] = psi;
      out[1] = 0.0;
      return 1;
    case 4:
      out[0] = 0.0;
      out[1] = std::cos(delta * rad);
      return 2;
    case 5: case 6: case 7: {
      // Pseudo-dielectric function sin^2(phi)(1 + tan^2(phi)((1 - rho)/(1 + rho))^2).
      const double t = std::tan(psi * rad);
      // rr and ri are the real and imaginary parts of rho = tan(psi) e^(i delta). For psi 45 and
      // delta 90, rho is i, the quotient (1 - rho)/(1 + rho) is -i and its square -1; at an angle
      // of 45 the first output is then 0.5 * (1 - 1) = 0.
      const double rr = t * std::cos(delta * rad), ri = t * std::sin(delta * rad);
      const double nr = 1 - rr, ni = -ri, dr = 1 + rr, di = ri;
      const double den = dr * dr + di * di;
      const double qr = (nr * dr + ni * di) / den, qi = (ni * dr - nr * di) / den;
      const double q2r = qr * qr - qi * qi, q2i = 2 * qr * qi;
      const double s = std::sin(angle * rad), tp = std::tan(angle * rad);
      out[0] = s * s * (1 + tp * tp * q2r);
      out[1] = s * s * tp * tp * q2i;
      // Both components are computed in the three modes; the mask alone decides which take part: 5
      // both, 6 the first, 7 the second.
      return mode == 5 ? 3 : (mode == 6 ? 1 : 2);
    }
    case 8: case 9: case 10: {
      const double t = std::tan(psi * rad);
      out[0] = t * std::cos(delta * rad);
      out[1] = t * std::sin(delta * rad);
      return mode == 8 ? 3 : (mode == 9 ? 1 : 2);
    }
    case 11:
      out[0] = 0.0;
      out[1] = delta;
      return 2;
    default:
      return 0;  // no rule above 17: the point does not take part
  }
}

// One point's result in the representation being fitted. A component whose use bit is clear keeps
// a zero residual, so it adds nothing to the sum of squares.
struct PointEval {
  double calc[2] = {0.0, 0.0};
  double resid[2] = {0.0, 0.0};
  double w[2] = {1.0, 1.0};
  int use = 0;  // bit 0 value 1, bit 1 value 2
};

// Step 5 of the point merit: the calculated values in the mode's
// representation, their residuals and weights.
void ConvertPoint(const FitRepresentSettings& rep, const DataPoint& p, const double* y,
                  PointEval& e) {
  const int type = p.type;
  const int cls = type >= 0 && type < kDataTypeCount ? DataTypeClass[type] : 0;
  // A missing or nonpositive sigma becomes 1e-8 to avoid a division by zero; it then stands for a
  // very heavy weight of 1e16, not for a neutral one.
  double s1 = p.sigma1 > 0 ? p.sigma1 : 1e-8;
  double s2 = p.sigma2 > 0 ? p.sigma2 : 1e-8;
  e.w[0] = 1.0 / (s1 * s1);
  e.w[1] = 1.0 / (s2 * s2);
  if (cls == 1) {
    double meas[2], calc[2];
    const int mode = rep.weighting;
    // Measured and calculated pairs go through the same mode and angle, so their difference is
    // meaningful and one mask holds for both.
    const int mu = PairRepresentation(mode, p.angle, p.value1, p.value2, meas);
    PairRepresentation(mode, p.angle, y[0], y[1], calc);
    e.use = mu;
    // The sigma weights survive in modes 0 and 12 to 17, where the pair is compared as psi and
    // delta; the other modes use unit weights.
    if (mode != 0 && !(mode >= 12 && mode <= 17)) e.w[0] = e.w[1] = 1.0;
    for (int c = 0; c < 2; ++c) {
      e.calc[c] = (mu >> c) & 1 ? calc[c] : 0.0;
      e.resid[c] = (mu >> c) & 1 ? meas[c] - calc[c] : 0.0;
    }
    return;
  }
  e.use = 1;
  // Fitting the logarithm drops sigma and the class weight. A zero or negative intensity has no
  // finite logarithm and makes the whole sum non-finite.
  if (rep.logIntensity) {
    e.w[0] = 1.0;
    e.calc[0] = std::log10(y[0]);
    e.resid[0] = std::log10(p.value1) - e.calc[0];
  } else {
    const double pw = cls == 2 ? rep.transWeight : rep.reflWeight;
    // A sigma of 0.01 with a class weight of 1 gives q = 1 and weight 1; doubling the class weight
    // gives q = 2 and weight 4.
    const double q = pw / s1 * 0.01;
    e.w[0] = q * q;
    e.calc[0] = y[0];
    e.resid[0] = p.value1 - y[0];
  }
  e.calc[1] = e.resid[1] = 0.0;
  e.w[1] = 1.0;
}

// The point's pair into y in the problem's context; a failure is the
// problem's.
void MeritPoint(FitProblem& problem, CalcContext& cx, double* y, Model* model, DataSet* set,
                int index) {
  // The failure is recorded rather than returned, so callers go on with y until their next check
  // of problem.failure.
  const CalcStatus status = CalcGenPoint(cx, y, model, set, index, 0);
  if (!status.ok()) problem.failure.Fail(status);
}

}  // namespace

void MeritPrepareModels(FitProblem& problem, CalcContext& cx, Model* model) {
  if (const int code = PrepareModelsStatus(cx, model); code != 0)
    problem.failure.Fail(CalcStatus{code, PointFailed(cx) ? cx.PointReason : "", false});
  if (!problem.failure.Failed()) InvalidateCalcCache(cx);
}

bool FitSlotInUse(const FitProblem& problem, int slot) {
  // The slot indexes both the data sets and the models, so it must lie within both limits before
  // either is touched.
  if (slot < 0 || slot >= kDataSlots || slot >= kModelCount) return false;
  if (!ports::Model().ActiveInFit(slot)) return false;
  return FitSourceModel(problem, slot).layerCount > 0 &&
         FitSourceExp(problem, slot).points != nullptr;
}

bool FitSlotInUse(int slot) {
  if (slot < 0 || slot >= kDataSlots || slot >= kModelCount) return false;
  if (!ports::Model().ActiveInFit(slot)) return false;
  return Models[slot].layerCount > 0 && ExpData[slot].points != nullptr;
}

void FitParmApplyCoupling(FitProblem& problem) { CouplingPass(problem.parms, nullptr); }

void FitParmPrepareFree(FitProblem& problem) {
  FitParmSet& parms = problem.parms;
  // CouplingPass appends to the free list and sets flags without clearing them, so the count and
  // the old flags are reset first.
  parms.nfit2 = 0;
  for (int i = 0; i < parms.nfit; ++i) parms.records[i].hasDependents = 0;
  CouplingPass(parms, &problem.system);
}

void FitParmApplyTimeFunctions(double time) { ports::Fit().ApplyTimeFunctions(time); }

void FitParmSetDependents(FitProblem& problem, int k, int clamp) {
  FitParmSet& parms = problem.parms;
  // The flag comes from FitParmPrepareFree; if it is stale and zero, the dependents silently keep
  // their old values. The loop updates direct dependents of k and does not follow chains further.
  if (!parms.records[k].hasDependents) return;
  const double v = *parms.records[k].value;
  for (int i = 0; i < parms.nfit; ++i) {
    const int c = parms.records[i].coupling;
    if (c < 0 || parms.records[i].value == nullptr) continue;
    const int t = c >= 20000 ? c - 20000 : c;
    if (t != k) continue;
    double& d = *parms.records[i].value;
    d = c >= 20000 ? parms.records[i].factor + v : parms.records[i].factor * v;
    if (clamp) MeritClamp(d, parms.records[i].lower, parms.records[i].upper);
  }
}

double FitDerivStep(const FitMeritWork& wk, const FitParmRecord& parm) {
  const double v = *parm.value;
  const double increment = wk.derivIncrement;
  // The added increment keeps the step nonzero at a value of 0: with an increment of 0.001 the
  // step is 1e-6 there and about 0.1 at a value of 100. A negative parm.step replaces this by its
  // absolute value, otherwise parm.step is a lower limit.
  double d = increment * (std::fabs(v) + increment);
  const double s = parm.step;
  if (s < 0) d = std::fabs(s);
  else d = std::max(d, s);
  return d;
}

void MeritResetGenerated(const FitProblem& problem, int slot) {
  const DataSet& exp = FitSourceExp(problem, slot);
  DataSet& gen = FitSourceGen(problem, slot);
  if (gen.points == nullptr) DataSet_Allocate(&gen, slot, 1);
  // Emptying the set resets the position at which the following pass appends its points; the
  // allocated array is reused.
  gen.numPoints = 0;
  gen.mode = exp.mode;
  gen.modeExtra = exp.modeExtra;
  gen.stamp1Kind = exp.stamp1Kind;
  gen.stamp2Kind = exp.stamp2Kind;
  gen.passCount = exp.passCount;
}

void MeritSlotRange(const FitProblem& problem, int slot, int mode, int capacity, int& first,
                    int& last) {
  const FitMeritWork& wk = problem.merit;
  const DataSet& exp = FitSourceExp(problem, slot);
  first = 0;
  last = exp.numPoints;
  // The window ends at sliceEnd, or at the end of the set when that is negative. With 500 points,
  // sliceEnd 300 and 50 spectrum points the range is [250, 300); it starts at 0 when fewer points
  // are available.
  if (mode == 2) {
    if (wk.sliceEnd >= 0) last = std::min(last, wk.sliceEnd);
    first = std::max(0, last - problem.wvls.dynSpectrumPoints);
  }
  // In these modes the range counts positions in wvls.pointList, which the point loop translates
  // into point indices.
  if (mode == 3 || mode == 4) {
    first = wk.pointFirst;
    last = wk.pointFirst + wk.pointCount;
  }
  if (mode == 5) {
    first = wk.pointFirst;
    last = std::min(exp.numPoints, capacity);
  }
}

double AccumulateFitArrays(FitProblem& problem, double** alpha, double* beta, int mode, int index,
                           int amode) {
  // With amode 1 the values come from the merit work, so an evaluating pass over the same points
  // in the same order must have come before.
  FitMeritWork& wk = problem.merit;
  FitParmSet& parms = problem.parms;
  const FitWvlList& wvls = problem.wvls;
  CalcContext& cx = FitSourceCx(problem);
  const int savedSlot = FitSourceSlot(problem);
  // Just the lower triangle, m <= i, is cleared here and summed below; the upper one is not
  // written.
  if (amode != 0) {
    for (int i = 0; i < parms.nfit2; ++i) {
      for (int m = 0; m <= i; ++m) alpha[i][m] = 0.0;
      beta[i] = 0.0;
    }
  }
  double chisq = 0.0;
  wk.ndata = 0;
  int slot = 0;
  const bool allSlots = mode == 0 || mode == 1;
  // The derivatives of one point's two values by each free parameter; one
  // allocation per evaluation, none per point.
  std::vector<double> deriv1(static_cast<std::size_t>(std::max(parms.nfit, 1)));
  std::vector<double> deriv2(deriv1.size());
  if (allSlots) {
    slot = -1;
    for (int s = 0; s < kDataSlots; ++s)
      if (FitSlotInUse(problem, s)) {
        slot = s;
        break;
      }
    // With no slot in use the error is 0.0 and ndata is 0, without a failure being recorded.
    if (slot < 0) {
      FitSourceRestoreSlot(problem, savedSlot);
      return 0.0;
    }
  } else if (mode >= 2 && mode <= 5) {
    slot = savedSlot;
  }
  const int capacity = DataPointCapacity.load();
  if (static_cast<int>(wk.calc1.size()) < capacity) {
    int n = wk.transform.points;
    FitXformArraysAllocate(wk, capacity, std::max(parms.nfit, 1) + 1, &n);
  }
  // Index into the stored arrays. It runs on across slots and advances for accepted points alone,
  // so both kinds of pass find a point at the same place.
  int j = 0;
  bool capacityShown = false;
  for (; slot >= 0 && slot < kDataSlots;) {
    DataSet& exp = FitSourceExp(problem, slot);
    DataSet& gen = FitSourceGen(problem, slot);
    Model* model = &FitSourceModel(problem, slot);
    MeritPrepareModels(problem, cx, model);
    ResetCalculatorCache(cx, 0);
    if (mode == 1 && amode != 1) MeritResetGenerated(problem, slot);
    int first = 0, last = 0;
    MeritSlotRange(problem, slot, mode, capacity, first, last);
    for (int q = first; q < last; ++q) {
      // The stored arrays hold capacity entries, so a further point would write past them. The
      // failure set here ends the loop at the next test, and the flag keeps the message from
      // repeating.
      if (j >= capacity) {
        if (!capacityShown)
          FitErrorReport(
              "Maximum # of data points exceeded for fitting.  Increase the Maximum Data Points "
              "value with the Global Defaults Memory Allocation option",
              1);
        capacityShown = true;
        problem.failure.Fail(2);
      }
      if (problem.failure.Failed()) break;
      const int pi = (mode == 3 || mode == 4) ? wvls.pointList[q] : q;
      if (pi < 0 || pi >= exp.numPoints) continue;
      const DataPoint& p = exp.points[pi];
      if (p.selected == 0) continue;
      // The tolerance is relative to the point's wavelength: with WvlTolerance 0.001, a point at
      // 500 matches within 0.5.
      if (mode == 0 && !(index >= 0 && index < wvls.nwvl &&
                         std::fabs(p.wvl - wvls.wvl[index]) < std::fabs(p.wvl * WvlTolerance)))
        continue;
      PointEval e;
      double y[2] = {0.0, 0.0};
      if (amode != 1) {
        MeritPoint(problem, cx, y, model, &exp, pi);
        wk.lastPointTime = p.time;
        const int cls = p.type >= 0 && p.type < kDataTypeCount ? DataTypeClass[p.type] : 0;
        const bool write = cls != 1 || mode != 2;
        if (write && gen.points != nullptr && gen.numPoints < capacity) {
          gen.points[gen.numPoints].value1 = static_cast<float>(y[0]);
          gen.points[gen.numPoints].value2 = static_cast<float>(y[1]);
        }
        ConvertPoint(wk.represent, p, y, e);
        wk.calc1[j] = e.calc[0];
        wk.calc2[j] = e.calc[1];
        wk.resid1[j] = e.resid[0];
        wk.resid2[j] = e.resid[1];
        wk.weight1[j] = e.w[0];
        wk.weight2[j] = e.w[1];
        wk.calc3[j] = e.use;  // kept for the derivative-only pass
        if (mode == 1 && gen.points != nullptr && gen.numPoints < capacity) {
          DataPoint& g = gen.points[gen.numPoints];
          // Copying the measured point overwrites the calculated pair just written, so that pair
          // is set aside and put back.
          const float v1 = g.value1, v2 = g.value2;
          g = p;
          g.value1 = v1;
          g.value2 = v2;
          ++gen.numPoints;
        }
        // Counts values, not points: a pair with both components in use adds 2.
        wk.ndata += (e.use & 1) + ((e.use >> 1) & 1);
        chisq += e.w[0] * e.resid[0] * e.resid[0] + e.w[1] * e.resid[1] * e.resid[1];
      } else {
        e.calc[0] = wk.calc1[j];
        e.calc[1] = wk.calc2[j];
        e.resid[0] = wk.resid1[j];
        e.resid[1] = wk.resid2[j];
        e.w[0] = wk.weight1[j];
        e.w[1] = wk.weight2[j];
        e.use = static_cast<int>(wk.calc3[j]);
      }
      if (amode != 0 && e.use != 0) {
        int l = 0;
        for (int k = 0; k < parms.nfit && !problem.failure.Failed(); ++k) {
          if (parms.records[k].coupling != -1) continue;
          const float pw = parms.records[k].wvl;
          // A parameter tied to one wavelength, or to one stamp when modeExtra is 1, has a zero
          // derivative at other points. This saves a model evaluation, but l must still advance to
          // keep the matrix rows aligned with the free parameters.
          if ((pw > 300 && p.wvl != pw) || (exp.modeExtra == 1 && pw > 0 && pw <= 300 && p.stamp != pw)) {
            deriv1[l] = deriv2[l] = 0.0;
            ++l;
            continue;
          }
          double& v = *parms.records[k].value;
          double d = FitDerivStep(wk, parms.records[k]);
          // Above mid the step goes down, otherwise up, so the trial moves toward the middle of
          // the range. The sign stays in d, so the quotient below is still the right slope.
          if (parms.records[k].mid < v) d = -d;
          const double saved = v;
          v = saved + d;
          // Dependents move with the parameter, so the slope includes their effect. They are not
          // clamped, since a cut-off dependent would distort the difference.
          FitParmSetDependents(problem, k, 0);
          // Cached results belong to the unshifted parameters and must not be reused for the
          // trial.
          InvalidateCalcCache(cx);
          double y2[2] = {0.0, 0.0};
          MeritPoint(problem, cx, y2, model, &exp, pi);
          PointEval e2;
          ConvertPoint(wk.represent, p, y2, e2);
          deriv1[l] = (e.use & 1) ? (e2.calc[0] - e.calc[0]) / d : 0.0;
          deriv2[l] = (e.use & 2) ? (e2.calc[1] - e.calc[1]) / d : 0.0;
          // Restoring the saved value, rather than subtracting d, keeps rounding errors from
          // building up over the points.
          v = saved;
          FitParmSetDependents(problem, k, 0);
          // Derivatives up to l are known by now, so row l can be completed at once. Residuals are
          // measured minus calculated, which gives beta its positive sign.
          for (int m = 0; m <= l; ++m)
            alpha[l][m] += deriv2[m] * deriv2[l] * e.w[1] + deriv1[m] * deriv1[l] * e.w[0];
          beta[l] += e.w[1] * e.resid[1] * deriv2[l] + e.w[0] * e.resid[0] * deriv1[l];
          ++l;
        }
        // The last trial left results for a shifted parameter in the caches; the next point needs
        // the restored values.
        InvalidateCalcCache(cx);
      }
      ++j;
    }
    if (problem.failure.Failed() || !allSlots) break;
    int next = -1;
    for (int s = slot + 1; s < kDataSlots; ++s)
      if (FitSlotInUse(problem, s)) {
        next = s;
        break;
      }
    slot = next;
  }
  FitSourceRestoreSlot(problem, savedSlot);
  if (problem.failure.Failed()) return kMeritAborted;
  if (amode == 1) return 1.0;
  // Degrees of freedom, at least 1 so that a fit with as many parameters as values does not divide
  // by zero: 200 values and 5 free parameters give 195. c0 divides by the 200 values instead.
  const int k = std::max(wk.ndata - parms.nfit2, 1);
  wk.c0 = std::sqrt(chisq / std::max(wk.ndata, 1));
  const double mse = std::sqrt(chisq / k);
  if (IsNotFinite(mse)) {
    problem.failure.Fail(1);
    return kMeritNotFinite;
  }
  return mse;
}

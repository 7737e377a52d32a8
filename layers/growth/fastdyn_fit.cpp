/*
 * Fits growth-layer parameters to time-resolved ellipsometric data, several wavelengths and time
 * slices at once, with a damped least-squares loop of its own, and can fill the generated data
 * from the result. FastDynCalc drives it: SelectData fills the work arrays, RateAndThickness and
 * Exclusions settle which parameters move, FastDynFit or a single Merit call evaluates the model,
 * and ErrorBars and FillGenerated follow. Everything passes through the one global work state, so
 * a second calculation running at the same time would overwrite the first. The steps depend on
 * that order, since each one reads the row, slot and parameter counts left by those before it.
 */
#include "layers/growth/fastdyn_fit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/float_error.h"
#include "core/graph_port.h"
#include "core/interface_optics.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/range_settings.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/engine/fit_matrix.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "hardware/multichannel/wvl_selection.h"
#include "layers/growth/fastdyn_layer.h"
#include "layers/growth/growth_corrections.h"
#include "layers/growth/growth_engine.h"
#include "layers/growth/growth_optics.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"

namespace {

// All angle arithmetic here is in radians, while data, psi and delta are held in degrees. kDeg
// converts between them: multiply to get radians, divide to get degrees.
constexpr double kPi = 3.141592653589793238462643383279502884;
constexpr double kDeg = kPi / 180.0;
constexpr int kRows = kFastDynMaxRows;
constexpr int kSlots = kFastDynMaxSlots;
// Only the first ten parameters of the list can be held out of a fit; TakesPart lets every later
// index through.
constexpr int kExcludable = 10;
constexpr int kMaxExtended = 1050;

// One parameter of the extended list: the fit engine's parameters first,
// then the appended virtual-interface parts.
struct ExtParm {
  // Points at the live value, either in the model or in g_work.vi, so a step or a derivative bump
  // takes effect at the next model evaluation without any copying back.
  double* value = nullptr;
  double lower = -1e8, upper = 1e8;
  double wvlTag = -1.0;  // -1 every row, else the row's wavelength
  // True for the fit engine's parameters, which are kept within their limits; false for the
  // interface parts, which move without bounds.
  bool regular = true;
};

// The work state, allocated on the first call and kept.
struct Work {
  // Data, weights, model values and residuals in the form chosen by the weighting. A Complex here
  // is just a pair of real numbers, and the sums treat its two members separately.
  std::vector<Complex> exp, weight, model, resid;  // [row * kSlots + slot]
  // Overwritten for every row. Entries of parameters that do not belong to the current row are
  // left over from earlier rows, so only the indices in rowParms may be read.
  std::vector<Complex> jac;                        // [parameter * kSlots + slot], one row
  std::vector<Complex> rowModel;                   // one row's model values
  // The interface value in use for each row and its alternative, which starts from the opposite
  // sign of delta. The branch test exchanges the two when the interface is not fitted.
  Complex vi[kRows] = {}, alt[kRows] = {};
  int rowWvl[kRows] = {};
  double times[kSlots] = {};
  int slotPoint[kSlots] = {};  // first point of each taken slice
  int excluded[kExcludable] = {};
  int rows = 0, slots = 0;
  // extended is the length of parms, while active is that length less the excluded parameters and
  // enters the degrees of freedom. SelectData sets them equal and Exclusions then lowers active.
  int active = 0, extended = 0;
  std::vector<ExtParm> parms;
  // The loop's own curvature, gradient and step over the extended list.
  std::vector<double> alpha, alphaTrial, beta, betaTrial, step, saved;
  std::vector<int> rowParms;  // the parameters of the row being summed
  // The newfd rows: the data's film epsilon and the sensitivities.
  Complex d0[kRows] = {}, dc[kRows] = {}, dr[kRows] = {}, da[kRows] = {}, dd[kRows] = {};
  // Weight of the linearised rows: large where the film epsilon reacts strongly to the alloy value
  // and weakly to rate, angle and interface thickness.
  Complex wNew[kRows] = {};
  bool ready = false;

  // Sizes everything for the largest case once, so later calls reuse the memory. Each curvature
  // matrix has 1050 * 1050 = 1,102,500 doubles, about 8.8 MB. The contents are not cleared between
  // calls; the counts alone say which part is valid.
  void Allocate() {
    if (ready) return;
    exp.assign(kRows * kSlots, {});
    weight.assign(kRows * kSlots, {});
    model.assign(kRows * kSlots, {});
    resid.assign(kRows * kSlots, {});
    jac.assign(static_cast<std::size_t>(kMaxExtended) * kSlots, {});
    rowModel.assign(kSlots, {});
    parms.assign(kMaxExtended, {});
    alpha.assign(static_cast<std::size_t>(kMaxExtended) * kMaxExtended, 0.0);
    alphaTrial.assign(alpha.size(), 0.0);
    beta.assign(kMaxExtended, 0.0);
    betaTrial.assign(kMaxExtended, 0.0);
    step.assign(kMaxExtended, 0.0);
    saved.assign(kMaxExtended, 0.0);
    rowParms.assign(kMaxExtended, 0);
    ready = true;
  }
  Complex& At(std::vector<Complex>& v, int row, int slot) {
    return v[static_cast<std::size_t>(row) * kSlots + slot];
  }
  // Rows are always kMaxExtended apart, whatever the number of parameters in use. Merit fills only
  // the lower triangle, so readers must keep j at or below i.
  double& A(std::vector<double>& m, int i, int j) {
    return m[static_cast<std::size_t>(i) * kMaxExtended + j];
  }
};
Work g_work;

// What one calculation knows besides the work arrays.
struct Run {
  CalcContext* cx = nullptr;  // the context the entry (FastDynCalc) took
  FitWvlList* wvls = nullptr;  // the program's problem's wavelengths and angles
  FastDynLayer* layer = nullptr;
  Model* model = nullptr;
  DataSet* set = nullptr;
  GrowthAngle angle, dataAngle;
  int W = 0;
  // 0 for an ordinary single run. Fit type 3 runs pass 2 first, over the whole layer, and then
  // pass 1, over the latest slices.
  int pass = 0;
  bool thicknessFitted = false;
  bool newfd = false;
  // Step sizes for the newfd sensitivities, replaceable through ParseNewfd. The last three are
  // also the divisors in LinearModel, which turns a parameter change into a number of such steps.
  double dcomp = 0.01, drate = 0.2, daoi = 0.1, drough = 0.05;
  double* alloy = nullptr;
  // Positions in the fit list; -1 matches no index, so the tests in Exclusions simply pass over a
  // parameter that is not being fitted.
  int thickIdx = -1, aveIdx = -1, rateIdx = -1, angleIdx = -1, alloyIdx = -1;
  // The values around which the newfd model is linearised, taken when its rows are prepared.
  float rate0 = 0, angle0 = 0, intThick0 = 0;
  bool failed = false;  // a correction could not be made
};

// The user's cancel (flag 2) or an abort from the instrument side.
bool Cancelled() { return FloatErrorFlag.load() == 2 || FitExternalAbort.load() != 0; }
// Kept apart from Cancelled because the two end differently: a cancel stops quietly, a calculation
// error is reported.
bool FloatFailed() { return FloatErrorFlag.load() == 1; }

double ThicknessA(const FastDynLayer& l) { return ThicknessToAngstrom(l.thickness); }
void SetThicknessA(FastDynLayer& l, double a) { l.thickness = AngstromToThickness(a); }

// The growth model's inputs for one row at the current parameter values.
FastDynRowInput RowInput(Run& r, int row) {
  // Gathered afresh at each evaluation, because the film constants, the wavelength shift and the
  // interface thickness may all be fit parameters that have just been moved.
  FastDynRowInput in;
  // The shift is in a unit ten times as large as that of the wavelength table: 6328 with a shift
  // of 0.5 gives 6333.
  in.lambda = r.wvls->wvl[g_work.rowWvl[row]] + 10.0 * ModelOptionsInUse(*r.model).WvlShift;
  LayerBase* film = r.model->layers[1];
  CalcContext& cx = *r.cx;
  // Clears the context's point status so that the failure test below concerns only the layers
  // evaluated here.
  StartPointStatus(cx);
  in.epsF = LayerEpsAt(cx, film, in.lambda);
  const bool hasInterfaceLayer = r.model->layerCount > 2 && r.model->layers[2] != nullptr;
  // The interface correction needs both a thickness that is not zero and a third layer in the
  // model; without either, epsI keeps its default and is not set.
  in.useInterface = r.layer->IntThick != 0.0 && hasInterfaceLayer;
  if (in.useInterface) {
    LayerBase* top = r.model->layers[2];
    // A roughness layer (kind 15) has no constants of its own, so its epsilon is made from the
    // film's by the void mixture instead of being asked of the layer.
    in.epsI = top->kind == 15 ? VoidMix50(in.epsF) : LayerEpsAt(cx, top, in.lambda);
  }
  // A layer that could not give its constants failed the context's point;
  // the loop looks for failures in the error flag (a cancel already there
  // stays).
  if (PointFailed(cx) && FloatErrorFlag.load() == 0)
    FloatErrorFlag.store(FailedPointStatus(cx).code);
  in.intThick = r.layer->IntThick;
  in.opticalThickness = r.layer->fittype == 4;
  return in;
}

// Built anew for each use because rate and thickness change during the fit. Of the two possible
// descriptions of the growth, thicknessFitted says which one the point calculation gets to use.
FastDynTimeBase TimeBase(Run& r) {
  FastDynTimeBase b;
  // Slots are stored latest first, so the last one is the earliest. The virtual interface belongs
  // to that time, or to lStart when the layer began later: an earliest slot at 3 with lStart 4
  // gives t0 = 4.
  double earliest = g_work.times[g_work.slots > 0 ? g_work.slots - 1 : 0];
  b.t0 = std::max(earliest, r.layer->lStart);
  b.lEnd = r.layer->lEnd;
  b.rate = r.layer->growthRate;
  b.thicknessFitted = r.thicknessFitted;
  b.thickness = ThicknessA(*r.layer);
  return b;
}

// The pair the fit compares, by the weighting.
Complex RhoToFitPair(Run& r, Complex rho) {
  const int w = r.layer->fitweight;
  // Weightings 0 to 3 compare two quantities. From 4 on one member is set to zero in both data and
  // model, so it adds nothing to the sum.
  if (w == 0 || w == 3) return rho;
  if (w == 8) return {rho.re, 0.0};
  if (w == 9) return {0.0, rho.im};
  const double psi = std::atan(ComplexAbs(rho)) / kDeg;
  const double delta = ComplexArg(rho) / kDeg;
  if (w == 1) return {psi, delta};
  if (w == 4) return {psi, 0.0};
  if (w == 5) return {0.0, delta};
  // The pseudo-epsilon is formed at the data angle, not at the fitted one, so that data and model
  // go through the same conversion while the fitted angle moves.
  const Complex e = PseudoEpsilon(psi, delta, GrowthDataAngleDegrees());
  if (w == 2) return e;
  if (w == 6) return {e.re, 0.0};
  return {0.0, e.im};  // 7
}

// The model values of one row into g_work.rowModel; false when a
// correction could not be made.
bool RowModel(Run& r, int row, Complex vi) {
  // The angle is a fit parameter: taken afresh for every row.
  r.angle.Set(GrowthAngleDegrees());
  const FastDynRowInput in = RowInput(r, row);
  FastDynRow fr;
  fr.FastDyn_PrepareRow(r.angle, in, vi);
  const FastDynTimeBase base = TimeBase(r);
  const WindowEffects_Class& w = ModelOptionsInUse(*r.model).WinEffects;
  for (int s = 0; s < g_work.slots; ++s) {
    Complex rho = fr.FastDyn_PointRho(base, g_work.times[s]);
    // The corrections need the signed rho, so they come before the sign of its imaginary part is
    // dropped.
    if (!growth::ModelCorrections(w, in.lambda, rho)) {
      r.failed = true;
      return false;
    }
    // Folds the model's delta into 0 to 180 degrees. The sign lost here is why the interface start
    // values are made for both +delta and -delta.
    rho.im = std::fabs(rho.im);
    g_work.rowModel[s] = RhoToFitPair(r, rho);
  }
  return true;
}

// The newfd model of a row: the linearised film epsilon.
Complex LinearModel(Run& r, int row) {
  const FastDynRowInput in = RowInput(r, row);
  Complex m = in.epsF;
  // Changes are counted in steps of the sensitivity: with rate0 = 2.0, drate = 0.2 and a current
  // rate of 2.4 the factor is 2, and twice dr is applied.
  const double kRate = (r.layer->growthRate - r.rate0) / r.drate;
  const double kAngle = (r.wvls->angleValue[0] - r.angle0) / r.daoi;
  const double kRough = (r.layer->IntThick - r.intThick0) / r.drough;
  // The sensitivities describe how the epsilon derived from the data moves. Subtracting them from
  // the model gives the same residual as adding them to the data, and d0 can stay fixed during the
  // fit.
  m = ComplexSub(m, RealMulComplex(kRate, g_work.dr[row]));
  m = ComplexSub(m, RealMulComplex(kAngle, g_work.da[row]));
  m = ComplexSub(m, RealMulComplex(kRough, g_work.dd[row]));
  return m;
}

// Weighted sum of squares for one row. In the ordinary case it reads rowModel, so RowModel must
// have run for this same row just before; in the newfd case it computes the model itself and
// stores it in the first slot.
double RowSum(Run& r, int row) {
  double sum = 0.0;
  if (r.newfd) {
    const Complex m = LinearModel(r, row);
    const Complex d = ComplexSub(g_work.d0[row], m);
    g_work.rowModel[0] = m;
    return g_work.wNew[row].re * d.re * d.re + g_work.wNew[row].im * d.im * d.im;
  }
  for (int s = 0; s < g_work.slots; ++s) {
    const Complex e = g_work.At(g_work.exp, row, s);
    const Complex w = g_work.At(g_work.weight, row, s);
    const Complex m = g_work.rowModel[s];
    sum += w.re * (e.re - m.re) * (e.re - m.re) + w.im * (e.im - m.im) * (e.im - m.im);
  }
  return sum;
}

// Evaluates a row with its current interface value, trying the other branch
// unless told not to; leaves the winning model values in rowModel.
bool EvaluateRowWithBranches(Run& r, int row, double* sum) {
  // The linearised model uses no interface value, so there is no other branch to try.
  if (r.newfd) {
    *sum = RowSum(r, row);
    return true;
  }
  if (!RowModel(r, row, g_work.vi[row])) return false;
  const double first = RowSum(r, row);
  if (r.layer->nobranches != 0 || r.layer->fittype == 4) {
    *sum = first;
    return true;
  }
  // The second trial overwrites rowModel, and the first result must be available again if it turns
  // out to be the better one.
  Complex keep[kSlots];
  std::copy(g_work.rowModel.begin(), g_work.rowModel.begin() + g_work.slots, keep);
  const Complex before = g_work.vi[row], beforeAlt = g_work.alt[row];
  // An interface that is not fitted exchanges its two start values. A fitted one has moved away
  // from both, so its mirror image is tried instead: 0.3 - 0.1i becomes 0.3 + 0.1i, and a real 0.3
  // becomes -0.3.
  if (r.layer->fitvi == 0) {
    std::swap(g_work.vi[row], g_work.alt[row]);
  } else if (g_work.vi[row].im != 0.0) {
    g_work.vi[row].im = -g_work.vi[row].im;
  } else {
    g_work.vi[row].re = -g_work.vi[row].re;
  }
  if (!RowModel(r, row, g_work.vi[row])) return false;
  const double second = RowSum(r, row);
  // On a loss both stored values go back along with the model values. Otherwise the changed vi
  // stays in g_work and later evaluations, derivatives and generated data start from it.
  if (second > first) {
    g_work.vi[row] = before;
    g_work.alt[row] = beforeAlt;
    std::copy(keep, keep + g_work.slots, g_work.rowModel.begin());
    *sum = first;
  } else {
    *sum = second;
  }
  return true;
}

// The index is into the extended list; interface parts appended below index ten pass because
// Exclusions clears the whole table first.
bool TakesPart(int k) { return k >= kExcludable || g_work.excluded[k] == 0; }

// The merit: mode 0 the sum only, 1 curvature and gradient only (into the
// trial copies), 2 both. The MSE, 1 for mode 1, -1 on cancel or failure.
double Merit(Run& r, std::vector<double>& alpha, std::vector<double>& beta, int mode) {
  Work& w = g_work;
  const int n = w.extended;
  if (mode != 0) {
    // Only the lower triangle is cleared, matching the part that is summed and read.
    for (int i = 0; i < n; ++i) {
      beta[i] = 0.0;
      for (int j = 0; j <= i; ++j) w.A(alpha, i, j) = 0.0;
    }
  }
  double total = 0.0;
  for (int row = 0; row < w.rows; ++row) {
    if (Cancelled()) return -1.0;
    const double lambda = r.wvls->wvl[w.rowWvl[row]];
    // Mode 1 skips the evaluation and takes model values and residuals from the work arrays, so a
    // call with mode 0 or 2 at the same parameter values must come before it.
    if (mode != 1) {
      double sum = 0.0;
      if (!EvaluateRowWithBranches(r, row, &sum)) return -1.0;
      total += sum;
      const int cols = r.newfd ? 1 : w.slots;
      for (int s = 0; s < cols; ++s) {
        w.At(w.model, row, s) = w.rowModel[s];
        const Complex e = r.newfd ? w.d0[row] : w.At(w.exp, row, s);
        w.At(w.resid, row, s) = ComplexSub(e, w.rowModel[s]);
      }
    }
    if (mode == 0) continue;
    const int cols = r.newfd ? 1 : w.slots;
    // Only the parameters of this row have a Jacobian row that is not zero;
    // the sums run over them alone.
    int rowCount = 0;
    for (int k = 0; k < n; ++k) {
      Complex* jk = &w.jac[static_cast<std::size_t>(k) * kSlots];
      ExtParm& p = w.parms[k];
      // A tagged parameter acts on one wavelength only. The tolerance of 1e-3 absorbs the rounding
      // of tags that come from single-precision records.
      const bool belongs = p.wvlTag < 0.0 || std::fabs(p.wvlTag - lambda) < 1e-3;
      if (!TakesPart(k) || !belongs || p.value == nullptr) continue;
      w.rowParms[rowCount++] = k;
      const double v = *p.value;
      // The increment grows with the value but never vanishes at zero: with derivIncrement = 0.001
      // a value of 2 gives h = 0.002001, and a value of 0 gives h = 0.000001.
      const double h = ProgramFitProblem().merit.derivIncrement *
                       (std::fabs(v) + ProgramFitProblem().merit.derivIncrement);
      *p.value = v + h;
      bool ok = true;
      if (r.newfd) {
        w.rowModel[0] = LinearModel(r, row);
      } else {
        // Derivatives stay on the branch already chosen; trying the other one here could turn the
        // difference into a jump between branches.
        ok = RowModel(r, row, w.vi[row]);
      }
      *p.value = v;
      // Tested only after the parameter has its own value back, so that a failed derivative does
      // not leave a shifted value in the model.
      if (!ok) return -1.0;
      for (int s = 0; s < cols; ++s) {
        const Complex m = w.At(w.model, row, s);
        jk[s] = {(w.rowModel[s].re - m.re) / h, (w.rowModel[s].im - m.im) / h};
      }
    }
    for (int a = 0; a < rowCount; ++a) {
      const int k = w.rowParms[a];
      const Complex* jk = &w.jac[static_cast<std::size_t>(k) * kSlots];
      for (int s = 0; s < cols; ++s) {
        const Complex wt = r.newfd ? w.wNew[row] : w.At(w.weight, row, s);
        const Complex res = w.At(w.resid, row, s);
        // Residuals are data minus model and the Jacobian is that of the model, so the solution of
        // the system is a step to be added to the parameters.
        beta[k] += wt.re * jk[s].re * res.re + wt.im * jk[s].im * res.im;
        for (int b = 0; b <= a; ++b) {
          // rowParms is in ascending order, so j never exceeds k and the sum lands in the lower
          // triangle.
          const int j = w.rowParms[b];
          const Complex* jj = &w.jac[static_cast<std::size_t>(j) * kSlots];
          w.A(alpha, k, j) += wt.re * jk[s].re * jj[s].re + wt.im * jk[s].im * jj[s].im;
        }
      }
    }
  }
  if (mode == 1) return 1.0;
  // Each slot counts as two values. With 3 rows, 4 slots and 5 active parameters there are 24 - 5
  // = 19 degrees of freedom, and a total of 76 gives an MSE of 2. The floor of 1 below avoids a
  // division by zero or a negative root.
  const int dof = r.newfd ? 2 * w.rows - w.active : 2 * w.slots * w.rows - w.active;
  const double mse = std::sqrt(total / std::max(1, dof));
  // A result that is not finite becomes a huge one, so the loop can reject the step and raise the
  // damping instead of comparing with a NaN.
  return std::isfinite(mse) ? mse : 1e99;
}

void ShowBox(const char* text) { ShowErrorBox(text); }

// The curvature of the parameters that take part, packed (their extended
// indices in `on`, the lower triangle in rows).
struct PackedCurvature {
  std::vector<int> on;
  std::vector<double> storage;
  std::vector<double*> rows;
};
// Leaves excluded parameters out altogether: they have zero rows in the curvature, and the
// Cholesky factor would stop on them. With indices 0, 2 and 5 taking part, `on` maps packed rows
// 0, 1 and 2 back to them. The result is a copy, so factorising or inverting it leaves alpha
// intact.
PackedCurvature PackTakingPart() {
  Work& w = g_work;
  PackedCurvature p;
  for (int k = 0; k < w.extended; ++k)
    if (TakesPart(k)) p.on.push_back(k);
  const int m = static_cast<int>(p.on.size());
  p.storage.assign(static_cast<std::size_t>(m) * m, 0.0);
  p.rows.resize(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    p.rows[i] = &p.storage[static_cast<std::size_t>(i) * m];
    for (int j = 0; j <= i; ++j) p.rows[i][j] = w.A(w.alpha, p.on[i], p.on[j]);
  }
  return p;
}

// The damped system over the parameters that take part, solved by the
// Cholesky factor; false on a non-positive pivot.
bool SolveStep(double lambda) {
  Work& w = g_work;
  // A fresh copy for each attempt, because after a rejected step the same curvature is solved
  // again with more damping.
  PackedCurvature p = PackTakingPart();
  const int m = static_cast<int>(p.on.size());
  std::vector<double> rhs(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    // Scaling the diagonal shortens the step in each parameter's own scale: 4 becomes 4.004 at
    // lambda 0.001 and 44 at lambda 10.
    p.rows[i][i] *= 1.0 + lambda;
    rhs[i] = w.beta[p.on[i]];
  }
  if (CholeskyDecomp(m, p.rows.data()) != 0) return false;
  BackSub(m, p.rows.data(), rhs.data());
  // Excluded parameters get a step of zero instead of one left from an earlier fit.
  std::fill(w.step.begin(), w.step.begin() + w.extended, 0.0);
  for (int i = 0; i < m; ++i) w.step[p.on[i]] = rhs[i];
  return true;
}

// Applied after every step as well as before a fit. The limits are sorted on the spot, so a record
// with upper and lower exchanged still gives a valid range.
void ClampRegular() {
  Work& w = g_work;
  for (int k = 0; k < w.extended; ++k) {
    ExtParm& p = w.parms[k];
    if (!p.regular || p.value == nullptr) continue;
    *p.value = std::clamp(*p.value, std::min(p.lower, p.upper), std::max(p.lower, p.upper));
  }
}

// The loop of its own; 1 on success.
int FastDynFit(Run& r, int fitWindow) {
  Work& w = g_work;
  FloatErrorReset();
  // With every parameter excluded there is no system to solve; FastDynCalc treats this as a failed
  // fit.
  if (w.active < 1) return 0;
  double lambda = 0.001;
  double mse = Merit(r, w.alpha, w.beta, 2);
  if (mse < 0.0) {
    if (r.failed) ShowBox(growth::kWindowsMissing);
    return 0;
  }
  if (FloatFailed()) {
    ShowBox("FastDyn calculation error");
    FloatErrorReport();
    return 0;
  }
  ProgramFitProblem().startMse = mse;
  // Large enough that the first comparison of successive trials cannot look like convergence.
  double previousTrial = 1e20;
  const bool remote = DDE_mode.load() != 0;
  if (fitWindow != 0 && !remote) FitWindowState = 1;
  ProgramFitProblem().iter = 0;
  FitStopRequest = 0;
  const int maxIter = std::max(1, r.layer->maxiter);
  while (ProgramFitProblem().iter < maxIter) {
    if (!SolveStep(lambda)) {
      if (!remote) ShowBox("FastDyn Singular Matrix");
      FloatErrorReport();
      return 0;
    }
    // Checked before the parameters move, so a cancel noticed here leaves the last accepted values
    // in place.
    if (Cancelled()) return 0;
    for (int k = 0; k < w.extended; ++k) {
      if (!TakesPart(k) || w.parms[k].value == nullptr) continue;
      w.saved[k] = *w.parms[k].value;
      *w.parms[k].value += w.step[k];
    }
    ClampRegular();
    // The sum alone is enough to judge the step; the costlier derivatives are made only once it
    // has been accepted.
    const double trial = Merit(r, w.alphaTrial, w.betaTrial, 0);
    if (trial < 0.0 || FloatFailed()) {
      if (r.failed)
        ShowBox(growth::kWindowsMissing);
      else
        FloatErrorReport();
      return 0;
    }
    if (fitWindow != 0 && !remote) FitWindowState = 2;
    // Written as a negation so that an equal result also counts as a rejection. The parameters
    // return to their saved values, and the curvature still belongs to that point.
    if (!(trial < mse)) {
      if (lambda < 1e8) lambda *= 10.0;
      for (int k = 0; k < w.extended; ++k)
        if (TakesPart(k) && w.parms[k].value != nullptr) *w.parms[k].value = w.saved[k];
    } else {
      // Uses the residuals stored by the trial just accepted, so nothing may change the parameters
      // between the two calls.
      if (Merit(r, w.alphaTrial, w.betaTrial, 1) < 0.0 || FloatFailed()) {
        FloatErrorReport();
        return 0;
      }
      // Acceptance lowers the damping more gently than rejection raises it: 0.001 becomes 0.0002
      // after a success and 0.01 after a failure.
      if (lambda > 1e-8) lambda *= 0.2;
      mse = trial;
      std::swap(w.alpha, w.alphaTrial);
      std::swap(w.beta, w.betaTrial);
    }
    ProgramFitProblem().mse = mse;
    ++ProgramFitProblem().iter;
    // The change compared is that between successive trials, rejected ones included. A stop
    // request is ignored in remote mode, where the other conditions still end the loop.
    const bool goOn = mse >= ProgramFitProblem().defaults.minMse &&
                      std::fabs(trial - previousTrial) >= ProgramFitProblem().defaults.changeMse &&
                      (FitStopRequest.load() == 0 || remote) && ProgramFitProblem().iter < maxIter;
    previousTrial = trial;
    if (!goOn) break;
  }
  ProgramFitProblem().mse = mse;
  return 1;
}

// ---- selection -------------------------------------------------------------

bool PointValid(const DataPoint& p) { return p.selected != 0; }

// Without a special weighting, the psi and delta errors are carried over to the two parts of rho,
// and each weight is one over the variance. All other weightings count every value equally.
void SetWeights(Run& r, int row, int slot, const DataPoint& p) {
  Complex& wt = g_work.At(g_work.weight, row, slot);
  if (r.layer->fitweight != 0) {
    wt = {1.0, 1.0};
    return;
  }
  const double psi = p.value1 * kDeg, delta = p.value2 * kDeg;
  const double t = std::tan(psi);
  // The derivative of tan(psi) is 1 + tan(psi)^2. For psi = 45, delta = 0 and sigma1 = 0.1 degrees
  // this gives a = 0.1 * 2 * kDeg = 0.00349, so the real part has a variance of about 1.22e-5.
  const double a = p.sigma1 * (t * t + 1.0) * kDeg;
  const double b = p.sigma2 * t * kDeg;
  const double c2 = std::cos(delta) * std::cos(delta), s2 = std::sin(delta) * std::sin(delta);
  const double dRe = a * a * c2 + b * b * s2, dIm = a * a * s2 + b * b * c2;
  if (dRe != 0.0) wt.re = 1.0 / dRe;
  if (dIm != 0.0) wt.im = 1.0 / dIm;
}

// Prepares the newfd rows: the data's film epsilon and its sensitivities.
bool PrepareNewfd(Run& r) {
  Work& w = g_work;
  if (w.slots < 2) {
    ShowBox("The newfd fit needs at least two time slices");
    return false;
  }
  r.rate0 = static_cast<float>(r.layer->growthRate);
  r.angle0 = static_cast<float>(r.wvls->angleValue[0]);
  r.intThick0 = static_cast<float>(r.layer->IntThick);
  // Re-evaluates the film epsilon of a row from the data at the current rate, angle and interface
  // thickness. It reads w.exp as pseudo-epsilon, so SelectData must have converted the data first,
  // with weighting 2.
  auto d0Of = [&](int row) {
    const FastDynRowInput in = RowInput(r, row);
    GrowthAngle growth;
    growth.Set(r.wvls->angleValue[0]);
    Complex q[kSlots];
    for (int s = 0; s < w.slots; ++s)
      q[s] = FastDyn_ThinLayerCorrect(growth, r.dataAngle, in, w.At(w.exp, row, s));
    return FastDyn_FilmEpsFromData(r.dataAngle, in.lambda, q, w.times, w.slots,
                                   r.layer->growthRate);
  };
  for (int row = 0; row < w.rows; ++row) {
    w.d0[row] = d0Of(row);
    if (r.alloy != nullptr) {
      // Only the difference between the two epsilons matters, and it is squared below, so its sign
      // is irrelevant. The alloy value is restored before the other sensitivities are taken.
      const double keep = *r.alloy;
      const Complex e0 = RowInput(r, row).epsF;
      *r.alloy = keep + r.dcomp;
      const Complex e1 = RowInput(r, row).epsF;
      *r.alloy = keep;
      w.dc[row] = ComplexSub(e0, e1);
    } else {
      // Without an alloy parameter there is nothing to favour, and the weight depends on the other
      // sensitivities alone.
      w.dc[row] = {1.0, 1.0};
    }
    // Changes one live field, rebuilds the row's epsilon and puts the field back, so the three
    // sensitivities are independent of each other. It needs d0 of the row to be set already.
    auto bumped = [&](double* field, double by) {
      const double keep = *field;
      *field = keep + by;
      const Complex d = ComplexSub(d0Of(row), w.d0[row]);
      *field = keep;
      return d;
    };
    w.dr[row] = bumped(&r.layer->growthRate, r.drate);
    w.da[row] = bumped(&r.wvls->angleValue[0], r.daoi);
    w.dd[row] = bumped(&r.layer->IntThick, r.drough);
    // The constant 0.002 keeps the divisor above zero for a row that reacts to none of the three
    // parameters.
    const double reN = w.dr[row].re * w.dr[row].re + w.da[row].re * w.da[row].re +
                       w.dd[row].re * w.dd[row].re + 0.002;
    const double imN = w.dr[row].im * w.dr[row].im + w.da[row].im * w.da[row].im +
                       w.dd[row].im * w.dd[row].im + 0.002;
    w.wNew[row] = {w.dc[row].re * w.dc[row].re / reN, w.dc[row].im * w.dc[row].im / imN};
  }
  return true;
}

// Picks slices, wavelengths and parameters for one pass. On a return of 0 FastDynCalc zeroes the
// error bars and leaves its loop, while its own result stays 1; too few points in the range ends
// this way without a message.
int SelectData(Run& r) {
  FitParmSet& fitParms = ProgramFitProblem().parms;
  Work& w = g_work;
  DataSet& set = *r.set;
  const int W = r.W;
  if (set.points == nullptr || set.numPoints < 1) {
    ShowBox("No experimental data points");
    return 0;
  }
  const bool layout1 = set.mode == kModeDynamic, layout2 = set.mode == kModeDruxDynamic;
  if (!layout1 && !layout2) {
    ShowBox("FastDyn layer requires dynamic data");
    return 0;
  }
  int firstSel = -1;
  // The first selected channel stands for its whole slice: its validity and time decide whether
  // and where the slice is used.
  for (int i = 0; i < W; ++i)
    if (RangeSettings.channelsFit[i] != 0) {
      firstSel = i;
      break;
    }
  if (W < 1 || firstSel < 0) {
    ShowBox("No wavelengths selected");
    return 0;
  }
  // Points are ordered slice by slice with W wavelengths each, and the division drops an
  // unfinished slice at the end: 1003 points at 10 wavelengths give 100 slices.
  const int slices = set.numPoints / W;
  if (slices < 1) return 0;
  auto pointOf = [&](int slice, int wv) -> const DataPoint& { return set.points[slice * W + wv]; };
  int first = 0;
  while (first < slices - 1 && ((layout1 && !PointValid(pointOf(first, firstSel))) ||
                                pointOf(first, firstSel).time < r.layer->start))
    ++first;
  int last = slices - 1;
  if (layout1)
    while (last > 0 && !PointValid(pointOf(last, firstSel))) --last;
  if (r.thicknessFitted) {
    // With a fitted thickness the range starts at the latest slice not after lStart, or at slice 0
    // if there is none, so that the pair of slices spans the layer's growth.
    int k = last;
    while (k > 0 && pointOf(k, firstSel).time > r.layer->lStart) --k;
    first = k;
  }
  const int count = last - first + 1;
  if (count < r.layer->minpts) return 0;
  int p = std::min(r.layer->numpts, kSlots);
  if (r.thicknessFitted) p = 2;
  const int type = r.layer->fittype;
  // Type 2 takes p slices from each end, so p is reduced until both ends fit. With 5 slices and p
  // = 4 it becomes 3: slices 4, 3, 2 from the end, then 2, 1, 0 from the start, where the second 2
  // is dropped by `take`.
  if (type == 2) {
    if (2 * p > kSlots) p = kSlots / 2;
    if (count < 2 * p) p = count / 2 + 1;
  }
  if (type == 0 && p < 2) {
    // The slices are spread over the range by p - 1 steps.
    ShowBox("Entire Layer needs at least 2 data points for the fit");
    return 0;
  }
  std::uint8_t mask[kChannelTableSize] = {};
  for (int i = 0; i < W && i < kChannelTableSize; ++i) mask[i] = RangeSettings.channelsFit[i];
  // The text field limits the wavelengths only in the first pass of a two-pass run; the second
  // pass uses the full fit selection again.
  if (r.pass == 2 && r.layer->slwvls[0] != '\0' && r.layer->slwvls[0] != ' ')
    ParseWvlSelection(r.layer->slwvls, r.wvls->wvl, std::min(W, kChannelTableSize), mask);
  int rows = 0;
  for (int i = 0; i < W && i < kChannelTableSize; ++i) {
    if (mask[i] == 0) continue;
    if (rows >= kRows) {
      ShowBox(StrPrintf("FastDyn takes at most %d wavelengths; select fewer", kRows).c_str());
      return 0;
    }
    w.rowWvl[rows++] = i;
  }
  if (rows == 0) {
    ShowBox("No wavelengths selected");
    return 0;
  }
  // The slices, latest first.
  int taken[kSlots];
  int n = 0;
  // Skips a slice whose time equals that of the slice taken just before it, so the slot count can
  // end up below the number asked for.
  auto take = [&](int slice) {
    if (n >= kSlots) return;
    const double t = pointOf(slice, firstSel).time;
    if (n > 0 && static_cast<double>(pointOf(taken[n - 1], firstSel).time) == t) return;
    taken[n++] = slice;
  };
  // Integer steps over the whole range that hit both ends exactly: for 11 slices from 0 to 10 and
  // p = 5 the slices are 10, 8, 5, 3 and 0.
  if (type == 0) {
    const int span = last - first;
    for (int i = 0; i < p; ++i) take(last - i * span / (p - 1));
  } else {
    for (int i = 0; i < p && last - i >= first; ++i) take(last - i);
    if (type == 2)
      for (int i = p - 1; i >= 0; --i)
        if (first + i <= last) take(first + i);
  }
  w.slots = n;
  w.rows = rows;
  const WindowEffects_Class& windows = ModelOptionsInUse(*r.model).WinEffects;
  for (int s = 0; s < n; ++s) {
    w.slotPoint[s] = taken[s] * W;
    w.times[s] = pointOf(taken[s], firstSel).time;
    for (int row = 0; row < rows; ++row) {
      const DataPoint& pt = pointOf(taken[s], w.rowWvl[row]);
      const double psi = pt.value1 * kDeg, delta = pt.value2 * kDeg;
      w.At(w.exp, row, s) = ComplexFromPolar(std::tan(psi), delta);
      SetWeights(r, row, s, pt);
    }
  }
  // Interface start values from the row's earliest slot.
  for (int row = 0; row < rows; ++row) {
    // The earliest slot is where the virtual interface sits. Both signs of delta are corrected for
    // the windows, giving the value in use and its alternative.
    const Complex rho = w.At(w.exp, row, n - 1);
    const double lambda = r.wvls->wvl[w.rowWvl[row]];
    double psi = std::atan(ComplexAbs(rho)) / kDeg, delta = ComplexArg(rho) / kDeg;
    double psi2 = psi, delta2 = -delta;
    if (!growth::CorrectPsiDelta(windows, lambda, psi, delta) ||
        !growth::CorrectPsiDelta(windows, lambda, psi2, delta2)) {
      ShowBox(growth::kWindowsMissing);
      return 0;
    }
    w.vi[row] = ComplexFromPolar(std::tan(psi * kDeg), delta * kDeg);
    w.alt[row] = ComplexFromPolar(std::tan(psi2 * kDeg), delta2 * kDeg);
  }
  // Converted only now, because the weights and interface start values above are defined for rho
  // itself.
  for (int row = 0; row < rows; ++row)
    for (int s = 0; s < n; ++s) w.At(w.exp, row, s) = RhoToFitPair(r, w.At(w.exp, row, s));
  // The extended list: the engine's parameters, then the interface parts.
  w.extended = fitParms.nfit;
  for (int k = 0; k < fitParms.nfit && k < kMaxExtended; ++k) {
    ExtParm& e = w.parms[k];
    e.value = fitParms.records[k].value;
    e.lower = fitParms.records[k].lower;
    e.upper = fitParms.records[k].upper;
    // A record with a wavelength above 300 acts on that row alone; one with a smaller value
    // applies to all rows.
    e.wvlTag = fitParms.records[k].wvl > 300.0f ? fitParms.records[k].wvl : -1.0;
    e.regular = true;
  }
  if (r.layer->fitvi != 0) {
    for (int row = 0; row < rows; ++row) {
      // Weightings from 4 on give one real quantity per point, so only the real part of the
      // interface value is fitted with them.
      const int parts = r.layer->fitweight < 4 ? 2 : 1;
      for (int part = 0; part < parts; ++part) {
        if (w.extended >= kMaxExtended) {
          ShowBox("Too many virtual-interface parameters; select fewer wavelengths");
          return 0;
        }
        ExtParm& e = w.parms[w.extended++];
        // Points into the fixed arrays of g_work, which never move, so the address stays valid for
        // the whole fit.
        e.value = part == 0 ? &w.vi[row].re : &w.vi[row].im;
        e.wvlTag = r.wvls->wvl[w.rowWvl[row]];
        e.regular = false;
      }
    }
  }
  w.active = w.extended;
  if (r.newfd && !PrepareNewfd(r)) return 0;
  return 1;
}

// ---- generated data --------------------------------------------------------

bool FillGenerated(Run& r) {
  Work& w = g_work;
  // Both flags must be clear before the data are touched. DataChangeBusy is then held while points
  // are written and released on the path where memory runs out as well.
  if (DataChangeBusy.load() != 0 || GraphCalcBusy.load() != 0) {
    ShowBox("The generated data were not filled: another task is writing them");
    return false;
  }
  DataChangeBusy = 1;
  DataSet& exp = *r.set;
  DataSet& gen = GenData[CurrentDataSlot];
  const int W = r.W;
  int graphed[kChannelTableSize];
  int nGraph = 0;
  for (int row = 0; row < w.rows; ++row)
    if (RangeSettings.channelsGraph[w.rowWvl[row]] != 0) graphed[nGraph++] = row;
  const bool layout2 = exp.mode == kModeDruxDynamic;
  const int times = layout2 ? std::clamp(exp.numSelGroups, 0, kMaxSelGroups) : w.slots;
  // The first layout holds only the graphed wavelengths at the fitted slots, the second holds all
  // fitted wavelengths at each listed time.
  const int count = layout2 ? times * w.rows : w.slots * nGraph;
  if (count > DataPointCapacity.load()) GrowDataPointCapacity(count);
  if (gen.points == nullptr) DataSet_Allocate(&gen, CurrentDataSlot, 1);
  if (gen.points == nullptr || count > DataPointCapacity.load()) {
    DataChangeBusy = 0;
    ShowBox("Not enough memory for the generated data");
    return false;
  }
  const float angle = exp.points[0].angle;
  r.angle.Set(GrowthAngleDegrees());
  const FastDynTimeBase base = TimeBase(r);
  const WindowEffects_Class& windows = ModelOptionsInUse(*r.model).WinEffects;
  // Repeats the path of RowModel but stores plain psi and delta whatever the weighting, since
  // generated data have the form of measured data. A failed correction is only noted, and reported
  // after the busy flag is released.
  auto point = [&](int row, double t, DataPoint& out) {
    const FastDynRowInput in = RowInput(r, row);
    FastDynRow fr;
    fr.FastDyn_PrepareRow(r.angle, in, w.vi[row]);
    Complex rho = fr.FastDyn_PointRho(base, t);
    if (!growth::ModelCorrections(windows, in.lambda, rho)) r.failed = true;
    rho.im = std::fabs(rho.im);
    out = DataPoint{};
    out.selected = 1;
    out.type = 0;
    out.wvl = r.wvls->wvl[w.rowWvl[row]];
    out.angle = angle;
    out.value1 = static_cast<float>(std::atan(ComplexAbs(rho)) / kDeg);
    out.value2 = static_cast<float>(ComplexArg(rho) / kDeg);
    out.time = static_cast<float>(t);
  };
  int n = 0;
  if (!layout2) {
    gen.mode = kModeDynamic;
    for (int s = 0; s < w.slots; ++s) {
      // Slots run from latest to earliest while the generated points must run forward in time, so
      // with 4 slots slot 0 goes to position 3.
      const int position = w.slots - 1 - s;
      for (int g = 0; g < nGraph; ++g) {
        DataPoint& out = gen.points[position * nGraph + g];
        point(graphed[g], w.times[s], out);
        out.stamp = 0.0f;
        ++n;
      }
    }
  } else {
    gen.mode = kModeDruxDynamic;
    gen.numSelGroups = times;
    std::copy(exp.selGroups, exp.selGroups + times, gen.selGroups);
    for (int k = 0; k < times; ++k) {
      // The first slice whose time is not below the listed time.
      int slice = 0;
      // Stops at the last whole slice. If every slice is earlier than the listed time, the index
      // is limited below to the last point.
      while ((slice + 1) * W <= exp.numPoints && exp.points[slice * W].time < exp.selGroups[k])
        ++slice;
      const double t = exp.points[std::min(slice * W, exp.numPoints - 1)].time;
      for (int row = 0; row < w.rows; ++row) {
        DataPoint& out = gen.points[k * w.rows + row];
        point(row, t, out);
        // Combines the position in the list and the slice in one number: the first listed time
        // found in slice 3 gives 1 + 60 = 61.
        out.stamp = static_cast<float>(k + 1 + 20 * slice);
        ++n;
      }
    }
  }
  gen.numPoints = n;
  DataChanged = 1;
  DataChangeBusy = 0;
  if (r.failed) {
    ShowBox(growth::kWindowsMissing);
    return false;
  }
  return true;
}

// The wavelength text also carries the newfd switch and its step sizes, in upper or lower case.
// "newfd drate=0.1" changes the rate step and leaves the others; a key without a readable number
// is ignored. It needs fit type 1, so a two-pass run, already set to type 0 here, does not enter
// this mode.
void ParseNewfd(Run& r) {
  std::string text = r.layer->slwvls;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  r.newfd = r.layer->fittype == 1 && text.find("newfd") != std::string::npos;
  if (!r.newfd) return;
  // The linearised model compares pseudo-epsilon and has no interface parameters; both settings
  // are written to the layer itself and are not put back.
  r.layer->fitweight = 2;
  r.layer->fitvi = 0;
  auto read = [&](const char* key, double* out) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return;
    const char* start = text.c_str() + at + std::strlen(key);
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end != start) *out = v;
  };
  read("dcomp=", &r.dcomp);
  read("drate=", &r.drate);
  read("daoi=", &r.daoi);
  read("drough=", &r.drough);
}

// Keeps rate and thickness consistent, one derived from the other. It runs before the fit, so that
// Exclusions sees the current thickness, and again after it, to carry the fitted value across.
void RateAndThickness(Run& r, int generateOnly) {
  FastDynLayer& l = *r.layer;
  const double latest = g_work.slots > 0 ? g_work.times[0] : l.lStart;
  const double tEnd = std::min(l.lEnd, latest);
  // Times are in minutes and the rate is per second: growth from 2 to 5 gives a span of 180, so a
  // rate of 1.5 makes 270 angstroms, and a fitted 270 gives back 1.5.
  const double span = (tEnd - l.lStart) * 60.0;
  if (!r.thicknessFitted && generateOnly == 0) SetThicknessA(l, span * l.growthRate);
  if (r.thicknessFitted && ThicknessA(l) > l.ratemin && span != 0.0)
    l.growthRate = ThicknessA(l) / span;
}

void Exclusions(Run& r) {
  FitParmSet& parms = ProgramFitProblem().parms;
  Work& w = g_work;
  FastDynLayer& l = *r.layer;
  const double thick = ThicknessA(l);
  // Start values are brought within their limits before any model evaluation.
  ClampRegular();
  for (int k = 0; k < kExcludable; ++k) w.excluded[k] = 0;
  for (int k = 0; k < kExcludable && k < parms.nfit; ++k) {
    bool out;
    if (r.thicknessFitted) {
      // When thickness is fitted, only it takes part, joined by the alloy value if the average
      // alloy is also wanted and the layer is thick enough.
      out = !(k == r.thickIdx || (k == r.alloyIdx && r.aveIdx >= 0 && thick > l.alloymin));
    } else {
      // Otherwise thickness follows from the rate and the average alloy is only a reported result,
      // so neither may move. Angle, rate and alloy wait until the layer has reached their minimum
      // thickness, and both passes of a two-pass run hold the rate.
      out = k == r.thickIdx || (k == r.angleIdx && thick < l.anglemin) ||
            (k == r.rateIdx && (thick < l.ratemin || r.pass != 0)) ||
            (k == r.alloyIdx && thick < l.alloymin) || k == r.aveIdx;
    }
    if (out) {
      w.excluded[k] = 1;
      // SelectData resets active on each pass, so these subtractions do not add up from one pass
      // to the next.
      --w.active;
    }
  }
}

// Uses the undamped curvature of the last accepted point. The diagonal of its inverse gives each
// bar, scaled by the MSE: a diagonal of 0.04 and an MSE of 2 give 0.2 * 2 * 1.65 = 0.66. Excluded
// parameters keep a bar of zero.
void ErrorBars(Run&) {
  FitParmSet& parms = ProgramFitProblem().parms;
  PackedCurvature p = PackTakingPart();
  const int m = static_cast<int>(p.on.size());
  std::vector<double> h(static_cast<std::size_t>(m) + 1, 0.0);
  if (m > 0) SymMatrixInvert(m, p.rows.data(), h.data());
  for (int k = 0; k < parms.nfit; ++k) growth::SetFitErrorBar(k, 0.0);
  for (int i = 0; i < m; ++i) {
    const double d = p.rows[i][i];
    growth::SetFitErrorBar(p.on[i], d > 0.0 ? std::sqrt(d) * ProgramFitProblem().mse * 1.65 : 0.0);
  }
  FitErrorBarsMade(ProgramFitProblem());
}

}  // namespace

// Reports the counts of the latest pass; they stay readable because the work state outlives the
// calculation.
FastDynSelectionInfo FastDynLastSelection() {
  return {g_work.rows, g_work.slots, g_work.extended, g_work.active};
}

// Expects this layer at the bottom of the current model with the growing film directly above it.
// With generateOnly set, no parameter is fitted: one evaluation chooses the interface branches and
// the generated data follow.
int FastDynCalc(FastDynLayer& layer, int generateOnly, int fitWindow) {
  FitParmSet& parms = ProgramFitProblem().parms;
  Work& w = g_work;
  w.rows = w.slots = w.extended = w.active = 0;
  w.Allocate();
  for (int k = 0; k < parms.nfit && ProgramFitProblem().system.freeIndex != nullptr; ++k)
    ProgramFitProblem().system.freeIndex[k] = k;
  parms.nfit2 = parms.nfit;
  ProgramFitProblem().mse = 0.0;
  Run r;
  r.cx = &CalcCx();
  r.wvls = &ProgramFitProblem().wvls;
  r.layer = &layer;
  r.model = &Models[CurrentModelIndex];
  r.set = &ExpData[CurrentDataSlot];
  r.W = r.wvls->nwvl;
  if (r.model->layers == nullptr || r.model->layerCount < 1 || r.model->layers[0] != &layer ||
      layer.kind != FastDynLayer::kKind) {
    ErrorBoxEx("Not a FastDyn Layer", 0, nullptr);
    return 0;
  }
  if (r.model->layerCount < 2 || r.model->layers[1] == nullptr) {
    ErrorBoxEx("FastDyn requires a material file for Layer #1", 0, nullptr);
    return 0;
  }
  r.angle.Set(GrowthAngleDegrees());
  r.dataAngle.Set(GrowthDataAngleDegrees());
  int result = 1;
  // Fit type 3 is run as types 0 and 1 by changing the layer's own field. From here on every exit
  // must pass the end of the function, where the field is restored.
  const bool surfaceAndLayer = layer.fittype == 3;
  if (surfaceAndLayer) {
    layer.fittype = 0;
    r.pass = 2;
  }
  ParseNewfd(r);
  int alloyIndex = -1;
  r.alloy = GrowthLayer1Parm("alloy", &alloyIndex);
  // Starting value of the average; after a two-pass run it is replaced by the alloy value of the
  // whole-layer pass.
  if (r.alloy != nullptr) layer.AveAlloy = *r.alloy;
  r.thickIdx = growth::FitIndexOf(&layer.thickness);
  r.rateIdx = growth::FitIndexOf(&layer.growthRate);
  r.angleIdx = growth::FitIndexOf(&r.wvls->angleValue[0]);
  r.alloyIdx = growth::FitIndexOf(r.alloy);
  r.aveIdx = growth::FitIndexOf(&layer.AveAlloy);
  double firstValues[kExcludable] = {}, firstBars[kExcludable] = {};
  bool firstThicknessFitted = false;
  for (;;) {
    // Thickness is a free parameter only in the whole-layer pass, and only if it is in the fit
    // list.
    r.thicknessFitted = r.pass == 2 && r.thickIdx >= 0;
    if (SelectData(r) == 0) {
      for (int k = 0; k < parms.nfit; ++k) growth::SetFitErrorBar(k, 0.0);
      FitErrorBarsMade(ProgramFitProblem());
      break;
    }
    RateAndThickness(r, generateOnly);
    Exclusions(r);
    if (generateOnly == 0) {
      if (FastDynFit(r, fitWindow) == 0) {
        result = 0;
        break;
      }
      ErrorBars(r);
    } else if (Merit(r, w.alpha, w.beta, 0) < 0.0) {
      if (r.failed) ShowBox(growth::kWindowsMissing);
      result = 0;
      break;
    }
    RateAndThickness(r, generateOnly);
    if (r.newfd) break;
    if (r.pass == 2) {
      // Saves the whole-layer results before the second pass fits the surface slices and
      // overwrites values and error bars.
      for (int k = 0; k < kExcludable && k < parms.nfit; ++k) {
        firstValues[k] = parms.records[k].value != nullptr ? *parms.records[k].value : 0.0;
        firstBars[k] =
            ProgramFitProblem().system.da != nullptr ? ProgramFitProblem().system.da[k] : 0.0;
      }
      firstThicknessFitted = r.thicknessFitted;
      layer.fittype = 1;
      r.pass = 1;
      continue;
    }
    if (r.pass == 1) {
      for (int k = 0; k < kExcludable && k < parms.nfit; ++k) {
        // The whole-layer alloy becomes the average, while the alloy parameter itself keeps the
        // value fitted to the latest slices.
        if (k == r.alloyIdx) {
          layer.AveAlloy = firstValues[k];
          if (r.aveIdx >= 0) growth::SetFitErrorBar(r.aveIdx, firstBars[k]);
        }
        // The second pass recomputed the thickness from the rate and zeroed its error bar, so the
        // fitted pair is put back.
        if (firstThicknessFitted && k == r.thickIdx) {
          *parms.records[k].value = firstValues[k];
          growth::SetFitErrorBar(k, firstBars[k]);
        }
      }
    }
    if (layer.fillgen == 0 && generateOnly == 0) break;
    if (generateOnly == 0) FitWindowState = 4;
    if (FillGenerated(r)) ports::Graphs().Refresh();
    break;
  }
  if (surfaceAndLayer) layer.fittype = 3;
  return result;
}

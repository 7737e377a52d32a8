/*
 * Fits a constant pair and a linear drift pair to the points of each slit group, using the SRFit
 * base class as the fitter. DasEqFuncFit_Do copies the caller's elements, drops the unusable ones
 * and has DasEqFit_PreparePoints turn the rest into points and groups. The fitter reaches them
 * through the overridden NumPoints, LoadPoint and EvalPoint. The parameters are handed over as
 * addresses inside the groups list, so that list must be complete before the first one is added
 * and must not be resized while they are in use.
 */
#include "hardware/calibration/das_eq/das_eq_func_fit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/acquisition/das_eq_func.h"

void DasEqFitGroup_Value(const DasEqFitGroup& g, double t, double out[2]) {
  out[0] = g.A[0] + 1e-9 * t * g.B[0];
  out[1] = g.A[1] + 1e-9 * t * g.B[1];
}

int DasEqFit::NumPoints(int* maxChannels) {
  *maxChannels = 2;
  return static_cast<int>(points.size());
}

int DasEqFit::DasEqFit_LoadPoint(int i) {
  const DasEqFitPoint& p = points[static_cast<std::size_t>(i)];
  for (int ch = 0; ch < 2; ++ch) {
    channels[ch].measured = p.measured[ch];
    channels[ch].weight = p.weight[ch];
  }
  return 2;
}

void DasEqFit::DasEqFit_EvalPoint(int i) {
  DasEqFitPoint& p = points[static_cast<std::size_t>(i)];
  double v[2] = {0, 0};
  // A group number outside the list leaves the model at (0, 0) instead of reading past the end.
  if (p.group >= 0 && static_cast<std::size_t>(p.group) < groups.size())
    DasEqFitGroup_Value(groups[static_cast<std::size_t>(p.group)], p.time, v);
  // Phases only, at most two turns each way. A measured -179 against a model of 179 differs by
  // 358, so the model becomes -181 and the residual 2.
  if (calcmode == 0) {
    // The modelled phase is taken to the measured one's branch.
    for (int k = 0; k < 2 && v[1] - p.measured[1] > 180; ++k) v[1] -= 360;
    for (int k = 0; k < 2 && v[1] - p.measured[1] < -180; ++k) v[1] += 360;
  }
  // The model is kept in the point as well, since channels holds one point at a time and
  // DasEqFitTable prints them all.
  for (int ch = 0; ch < 2; ++ch) p.model[ch] = channels[ch].model = v[ch];
}

int DasEqFit_PreparePoints(DasEqFit& fit, int calcmode) {
  fit.groups.clear();
  fit.points.assign(fit.elements.size(), DasEqFitPoint{});
  for (std::size_t i = 0; i < fit.elements.size(); ++i) {
    const DasEqCDE& e = fit.elements[i];
    DasEqFitPoint& p = fit.points[i];
    // Turns a deviation into the error of a mean: 0.001 over 25 repeats gives 0.0002. The count is
    // taken as at least 1, so an empty statistic does not divide by zero.
    const double root = std::sqrt(static_cast<double>(std::max(e.dc.mod1.num, 1)));
    p.group = std::max(e.grp, 0);
    p.dc = StatMean(e.dc.mod1);
    p.time = e.raw.time1;
    const RunningStats_Class& first = calcmode == 1 ? e.coef.re2 : e.coef.mod2;
    const RunningStats_Class& second = calcmode == 1 ? e.coef.im2 : e.coef.phase2;
    p.measured[0] = StatMean(first);
    p.measured[1] = StatMean(second);
    // The floors keep the weights below finite for a point without scatter: at most 50000 with
    // 0.00002, at most 500 with the phase's 0.002.
    p.error[0] = std::max(StatDev(first) / root, 0.00002);
    p.error[1] = std::max(StatDev(second) / root, calcmode == 1 ? 0.00002 : 0.002);
    for (int ch = 0; ch < 2; ++ch) {
      p.model[ch] = p.measured[ch];
      p.weight[ch] = 1 / p.error[ch];
    }
    const auto g = static_cast<std::size_t>(p.group);
    // The point that lengthens the list gives its own pair to its group as start values. Skipped
    // group numbers are created too, with count 0.
    if (g >= fit.groups.size()) {
      fit.groups.resize(g + 1);
      fit.groups[g].A[0] = p.measured[0];
      fit.groups[g].A[1] = p.measured[1];
    }
    ++fit.groups[g].count;
  }
  return 0;
}

namespace {

struct DasEqFitParmRow {
  const char* name;
  double lower, upper, step;
};

// By calcmode: the first and second of the pair.
constexpr DasEqFitParmRow kDasEqFc0Rows[2][2] = {
    {{"fc0_mg_%d", 0, 10, -0.001}, {"fc0_ph_%d", -400, 400, -0.01}},
    {{"fc0_a_%d", -10, 10, -0.001}, {"fc0_b_%d", -10, 10, -0.001}}};
constexpr DasEqFitParmRow kDasEqFc1Rows[2][2] = {
    {{"fc1_mg_%d", -10, 10, -0.01}, {"fc1_ph_%d", -100, 100, -0.1}},
    {{"fc1_a_%d", -10, 10, -0.01}, {"fc1_b_%d", -10, 10, -0.01}}};

// Adding and removing build the same name from calcmode and group number, so calcmode must not
// change between the two calls.
void DasEqFitParms(DasEqFit& fit, bool add, bool drift) {
  const auto& rows = drift ? kDasEqFc1Rows : kDasEqFc0Rows;
  const int mode = fit.calcmode == 1 ? 1 : 0;
  for (std::size_t i = 0; i < fit.groups.size(); ++i) {
    DasEqFitGroup& g = fit.groups[i];
    // A group without points cannot affect the merit, so it gets no parameters.
    if (g.count <= 0) continue;
    for (int k = 0; k < 2; ++k) {
      const DasEqFitParmRow& r = rows[mode][k];
      const std::string name = StrPrintf(r.name, static_cast<int>(i));
      if (add)
        fit.SRFit_AddParm(drift ? &g.B[k] : &g.A[k], name, r.lower, r.upper, 0, r.step);
      else
        fit.SRFit_RemoveParm(name);
    }
  }
}

void DasEqFitTable(DasEqFit& fit) {
  for (std::size_t i = 0; i < fit.points.size(); ++i) {
    const DasEqFitPoint& p = fit.points[i];
    LogDiagnoseFlagS(
        StrPrintf("%d\t%d\t%.4g\t%.1f\t\t%.6g\t%.6g\t%.6g\t%.6g\t%.6g\t%.6g\t\t%.4g\t%.4g",
                  static_cast<int>(i), p.group, p.dc, p.time, p.measured[0], p.model[0], p.error[0],
                  p.measured[1], p.model[1], p.error[1], p.measured[0] - p.model[0],
                  p.measured[1] - p.model[1]),
        0);
  }
}

}  // namespace

void DasEqFit_AddFc0Parms(DasEqFit& fit, bool add) { DasEqFitParms(fit, add, false); }
void DasEqFit_AddFc1Parms(DasEqFit& fit, bool add) { DasEqFitParms(fit, add, true); }

int DasEqFuncFit_Do(DasEqFit& fit, const std::vector<DasEqCDE>& elements, int calcmode, int slot) {
  fit.elements.clear();
  fit.points.clear();
  fit.groups.clear();
  fit.calcmode = calcmode;
  fit.elements = elements;
  // Slot 0 keeps each element's own pair. This runs before the ok filter, so even an unusable
  // element that lacks the slot ends the fit with -1.
  if (slot != 0) {
    for (DasEqCDE& e : fit.elements) {
      if (slot < 0 || static_cast<std::size_t>(slot) >= e.harm.size()) return -1;
      e.coef = e.harm[static_cast<std::size_t>(slot)];
    }
  }
  std::erase_if(fit.elements, [](const DasEqCDE& e) { return e.ok == 0; });
  if (fit.elements.size() <= 4) return -2;
  DasEqFit_PreparePoints(fit, calcmode);
  const bool diag = CalibDiagLevel().load() != 0;
  if (diag) {
    const DasEqCDE& first = fit.elements.front();
    LogDiagnoseFlagS(StrPrintf("DasEqFuncFit_Do: calcmode=%d fc_slot=%d, hbuf=%d, hnorm=%d",
                               calcmode, slot, first.coef.hbuf, first.dc.hbuf),
                     0);
    LogDiagnoseFlagS(
        StrPrintf("DasEqFuncFit_Do: size(vcde)=%d, size(vdata)=%d, size(data)=%d",
                  static_cast<int>(elements.size()), static_cast<int>(fit.elements.size()),
                  static_cast<int>(fit.points.size())),
        0);
    DasEqFitTable(fit);
  }
  fit.SRFit_Clear();
  fit.SRFit_ChiSq();
  DasEqFit_AddFc0Parms(fit, true);
  auto report = [&](const char* title) {
    if (!diag) return;
    LogDiagnoseFlagS(fit.SRFit_ResultLine(title), 0);
    DasEqFitTable(fit);
  };
  report("start");
  fit.SRFit_Fit(100);
  report("fc0only");
  // The drift joins only after the constants are fitted; it starts from B = 0, so this stage
  // begins at the first one's result.
  DasEqFit_AddFc1Parms(fit, true);
  fit.SRFit_Fit(100);
  report("fc0+fc1");
  return 0;
}

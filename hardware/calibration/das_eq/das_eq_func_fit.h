// The diagnostic fit of the DAS calibration's points: for every slit group
// the normalised pair of the measured harmonic as a constant plus a linear
// drift in time, as magnitude and phase (calcmode 0) or as the two parts
// (calcmode 1). Its progress and a per-point table go to diagnose.log;
// nothing is stored.
#pragma once

#include <cstdint>
#include <vector>

#include "fit/srfit.h"
#include "hardware/calibration/das_eq/cal_data_set.h"

// One slit group: its points and the fc0 pair A (the constant) and fc1
// pair B (the drift per 1e9 time units).
struct DasEqFitGroup {
  int32_t count = 0;
  double A[2] = {0, 0};
  double B[2] = {0, 0};
};

struct DasEqFitPoint {
  int32_t group = 0;
  double dc = 0;
  double measured[2] = {0, 0};
  double model[2] = {0, 0};
  double error[2] = {0, 0};
  double weight[2] = {0, 0};
  double time = 0;  // the raw point's time1
};

class DasEqFit : public SRFit {
 public:
  int NumPoints(int* maxChannels) override;
  int LoadPoint(int i) override { return DasEqFit_LoadPoint(i); }
  void EvalPoint(int i) override { DasEqFit_EvalPoint(i); }

  int DasEqFit_LoadPoint(int i);
  void DasEqFit_EvalPoint(int i);

  int32_t calcmode = 0;               // 0 magnitude and phase, 1 the two parts
  std::vector<DasEqFitGroup> groups;  // by slit group number
  std::vector<DasEqFitPoint> points;  // one per element
  std::vector<DasEqCDE> elements;     // the fitted copy
};

// A + 1e-9 t B, componentwise.
void DasEqFitGroup_Value(const DasEqFitGroup& g, double t, double out[2]);
// The points of the fit's elements and the groups they start. 0.
int DasEqFit_PreparePoints(DasEqFit& fit, int calcmode);
// The A (fc0) or B (fc1) parameters of every group with points; with add
// false those parameters are removed instead.
void DasEqFit_AddFc0Parms(DasEqFit& fit, bool add);
void DasEqFit_AddFc1Parms(DasEqFit& fit, bool add);
// The constant, then constant-plus-drift fit of the elements' slot (0:
// each element's own pair). 0, -1 when an element lacks the slot, -2 with
// four or fewer usable (ok) elements. The caller's list is not changed.
int DasEqFuncFit_Do(DasEqFit& fit, const std::vector<DasEqCDE>& elements, int calcmode, int slot);

// The fit window's parameter plot: up to eight curves of values with their
// error bars over one x axis. The staged fits that are not the model
// regression (the calibrations) leave their per-channel results here for
// the window to show. The history of point-by-point results the window also
// plots is the point-by-point store (`PtByPtPointIndex`, `PtByPtName`,
// `PtByPtValue`, `PtByPtError`, fit/regression/pt_by_pt_store.h), not
// copied here.
//
// Written by the fit that owns it on its caller's thread, read by the fit
// window afterwards; nothing else may fill it meanwhile.
#pragma once

#include <array>
#include <string>
#include <vector>

constexpr int kParmPlotCurves = 8;

struct ParmPlotRecord {
  std::vector<float> x;
  std::array<std::vector<float>, kParmPlotCurves> value;
  std::array<std::vector<float>, kParmPlotCurves> error;
  std::array<std::string, kParmPlotCurves> label;
  std::string xTitle;
  int numPoints = 0;
  int numCurves = 0;
  int plotKind = 0;
};

extern ParmPlotRecord ParmPlot;

// Sets point `index`'s x value and, for `curve` (0 to 7), its value and
// error bar; the point count grows to cover the point. Out-of-range indices
// are ignored.
void ParmPlotSetPoint(int index, double x, int curve, double value, double error);

// Sets the point count; every array then covers that many points (new
// ones read 0), so a reader never indexes past an array.
void ParmPlotSetPointCount(int count);

// Empties every array and label (the tests' start).
void ParmPlot_ResetForTests();

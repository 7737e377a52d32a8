/*
 * Stores plot points in one global record, growing its arrays on demand so that the x, value and
 * error arrays stay equally long.
 */
#include "fit/regression/parm_plot.h"

#include <cstddef>

ParmPlotRecord ParmPlot;

void ParmPlotSetPointCount(int count) {
  count = count < 0 ? 0 : count;
  const auto size = static_cast<std::size_t>(count);
  // Storage only grows; a smaller count just lowers numPoints.
  if (ParmPlot.x.size() < size) {
    ParmPlot.x.resize(size, 0.0f);
    for (int c = 0; c < kParmPlotCurves; ++c) {
      ParmPlot.value[static_cast<std::size_t>(c)].resize(size, 0.0f);
      ParmPlot.error[static_cast<std::size_t>(c)].resize(size, 0.0f);
    }
  }
  ParmPlot.numPoints = count;
}

void ParmPlotSetPoint(int index, double x, int curve, double value, double error) {
  if (index < 0 || curve < 0 || curve >= kParmPlotCurves) return;
  // Writing index 4 while numPoints is 2 raises the count to 5. The x value is shared, so the last
  // curve written at an index decides it.
  if (ParmPlot.numPoints <= index) ParmPlotSetPointCount(index + 1);
  const auto at = static_cast<std::size_t>(index);
  ParmPlot.x[at] = static_cast<float>(x);
  ParmPlot.value[static_cast<std::size_t>(curve)][at] = static_cast<float>(value);
  ParmPlot.error[static_cast<std::size_t>(curve)][at] = static_cast<float>(error);
}

void ParmPlot_ResetForTests() { ParmPlot = ParmPlotRecord{}; }

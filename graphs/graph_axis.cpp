/*
 * Turns data ranges into axis limits, tick steps and label formats, and lists the tick values.
 * GraphAxis_Setup picks the range for each of three axes and passes it to SetupAxis, which rounds
 * automatic ranges through GraphAxis_TickFormat and keeps manual ones. Spans are taken last, after
 * empty ranges are widened, and GraphAxis_Ticks expects such spans and divisions.
 */
#include "graphs/graph_axis.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "graphs/tick_auto_scale.h"

int GraphAxis_TickFormat(double& min, double& max, int& divisions, char* format) {
  if (min > max) {
    min = 0;
    max = 1;
  }
  // Aims at about six intervals. For 0.2 to 1.3 the step 0.183 is scaled to 1.83 with n = 1, the
  // mantissa becomes 2, and the result is 0.2 to 1.4 in six divisions labelled "%.1f".
  double step = (max - min) / 6;
  // A zero step would never normalise; callers widen empty ranges first, and
  // one that slips through is kept as it is, like a failed step.
  if (GraphFloatCheck(step) != 0 || step == 0) {
    divisions = 1;
    std::strcpy(format, "%.0f");
    return divisions;
  }
  int n = 0;
  while (step < 0.9999) {
    step *= 10;
    ++n;
  }
  while (step > 10.0001) {
    step *= 0.1;
    --n;
  }
  if (n < 0) {
    std::strcpy(format, -n > 3 ? "%.1E" : "%.0f");
  } else if (n > 5) {
    std::strcpy(format, "%.1E");
  } else {
    std::snprintf(format, 20, "%%.%df", n);
  }
  // Stays 10 when the scaled step is within 0.001 of 10, where the loop finds no larger mantissa.
  double mantissa = 10;
  for (double m : {1.0, 2.0, 3.0, 5.0, 10.0}) {
    if (m - step >= 0.001) {
      mantissa = m;
      break;
    }
  }
  const double d = mantissa * std::pow(10.0, -n);
  // The tiny nudge keeps a minimum already on a multiple of d from slipping one step down through
  // rounding.
  const double f = (min + (max - min) * 1e-8) / d;
  const double newMin = f >= 0 ? d * std::trunc(f) : d * std::trunc(f - 1);
  const double h = (max - newMin) / d + 1 - (max - newMin) * 1e-8;
  int div = static_cast<int>(std::trunc(h));
  if (h < 0) --div;
  min = newMin;
  max = min + d * div;
  divisions = div;
  return divisions;
}

namespace {
struct AxisRef {
  std::int32_t& rangeSet;
  std::int32_t& autoScale;
  double& lo;
  double& hi;
  double& eps;
  std::int32_t& divisions;
  char* precision;
};

void SetupAxis(AxisRef a, bool fromData, double dataLo, double dataHi) {
  if (fromData && (a.rangeSet == 0 || a.autoScale == 1)) {
    a.lo = dataLo;
    a.hi = dataHi;
    // The tolerance comes from the raw data range, before the call below widens the limits.
    a.eps = 0.001 * std::fabs(dataLo - dataHi);
    int div = a.divisions;
    GraphAxis_TickFormat(a.lo, a.hi, div, a.precision);
    a.divisions = div;
    a.rangeSet = 1;
  } else {
    a.eps = 0.001 * std::fabs(a.lo - a.hi);
  }
}
}  // namespace

// Dimension 2 with a second axis: first y from a, second y from b; without
// one: both from b (the range of all curves). Dimension 3: the vertical
// (first y) axis from b, the depth (second y) axis from a.
void GraphAxis_Setup(GraphView* v, int secondAxis, double xLo, double xHi, double aLo, double aHi,
                     double bLo, double bHi) {
  v->XDir = v->Y1Dir = v->Y2Dir = 1;
  const bool known = v->Dimension == 2 || v->Dimension == 3;
  SetupAxis({v->XRangeSet, v->AutoScaleX, v->XMin, v->XMax, v->XEps, v->XDivisions, v->XPrecision},
            known, xLo, xHi);
  double y1Lo = bLo, y1Hi = bHi, y2Lo = bLo, y2Hi = bHi;
  if (v->Dimension == 2 && secondAxis) {
    y1Lo = aLo;
    y1Hi = aHi;
  } else if (v->Dimension == 3) {
    y2Lo = aLo;
    y2Hi = aHi;
  }
  SetupAxis({v->Y1RangeSet, v->AutoScaleY1, v->Y1Min, v->Y1Max, v->Y1Eps, v->Y1Divisions, v->Y1Precision},
            known, y1Lo, y1Hi);
  SetupAxis({v->Y2RangeSet, v->AutoScaleY2, v->Y2Min, v->Y2Max, v->Y2Eps, v->Y2Divisions, v->Y2Precision},
            known, y2Lo, y2Hi);
  // Written as a negation so that NaN limits are replaced too.
  if (!(v->XMax > v->XMin)) v->XMax = v->XMin + 1;
  if (!(v->Y1Max > v->Y1Min)) v->Y1Max = v->Y1Min + 0.1;
  if (!(v->Y2Max > v->Y2Min)) v->Y2Max = v->Y2Min + 0.1;
  if (v->XDivisions <= 0) v->XDivisions = 1;
  if (v->Y1Divisions <= 0) v->Y1Divisions = 1;
  if (v->Y2Divisions <= 0) v->Y2Divisions = 1;
  v->XSpan = v->XMax - v->XMin;
  v->Y1Span = v->Y1Max - v->Y1Min;
  v->Y2Span = v->Y2Max - v->Y2Min;
}

int GraphAxis_Ticks(double min, double max, double span, double eps, double dir, int divisions,
                    double* out, int maxTicks) {
  int count = 0;
  if (divisions <= 0) divisions = 1;
  for (int i = 0; count < maxTicks; ++i) {
    // Computed from i rather than summed, so rounding errors do not build up; eps still lets the
    // last tick through. With a zero span only maxTicks ends the loop.
    const double value = min + span * dir * i / divisions;
    if (dir * (eps * dir + max) < dir * value) break;
    out[count++] = value;
  }
  return count;
}

// The peak-surface fit: a clipped-Gaussian peak fitted to a window of the
// calibration map in three stages of growing parameter sets (widths; shape
// with flat-top factor and amplitude; everything with the centres), on the
// points of a cross through the peak whose signal lies above a falling
// fraction of the peak. The cross keeps the fit to the flanks that carry the
// centre and width, and a fraction that falls until the flanks are
// bracketed adapts it to peaks narrow or wide against the grid.
#include <algorithm>
#include <cmath>

#include "core/str_utils.h"
#include "data/data_set.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"

namespace {

// Largest mean square error with which MC_FITDATA accepts a fit.
constexpr double kMcFitMseLimit = 100000.0;
// The search for a usable threshold ends below this fraction. Starting at 0.6 and falling by a
// factor of 0.96, it takes 214 rejected crosses to get there.
constexpr double kMcFitFractionFloor = 0.0001;
constexpr int kMcFitIterations = 60;

}  // namespace

// The peak is the amplitude times one factor per axis, where a fixed axis contributes 1. Each
// factor is a Gaussian scaled by dd and cut off at 1, so a dd above 1 gives a flat top. It reaches
// width * sqrt(ln dd) to each side: with dd = 2.718 that is about one full width.
double MonoCalDlg_Class::PeakModel(double x, double y) {
  auto factor = [&](double v, double centre, double width, int fixed) {
    if (fixed != 0) return 1.0;
    const double g = dd * std::exp(-std::pow((v - centre) / width, 2));
    // At the centre a zero width gives 0 / 0, and the resulting NaN would pass the comparison
    // below and spoil the sum of squares.
    if (!std::isfinite(g)) return 0.0;  // a zero width before any fit
    return g > 1 ? 1.0 : g;
  };
  return a * factor(x, bx, cx, xFixed) * factor(y, by, cy, yFixed);
}

// In mode 0 the peak's parameters are reused for a straight line: a is the x where the signal
// starts and bx the slope. With a = 2 and bx = 3, x = 5 gives 9 and x = 1 gives 0.
double MonoSlitCalDlg_Class::SlitModel(double x, double y) {
  switch (modelMode) {
    case 0: return std::max(0.0, (x - a) * bx);
    case 1:
    case 2: return 0.0;
    default: return MonoCalDlg_Class::PeakModel(x, y);
  }
}

int MonoCalDlg_Class::NumPoints(int* maxChannels) {
  if (maxChannels != nullptr) *maxChannels = 1;
  return map.points;
}

int MonoCalDlg_Class::LoadPoint(int i) {
  SRFitChannel& c = channels[0];
  // An index outside the points still yields a defined channel and returns 1, as a good point
  // does.
  if (i < 0 || i >= map.points) {
    c.measured = 0, c.weight = 1;
    return 1;
  }
  c.measured = map.z[static_cast<std::size_t>(i)];
  // The weight falls as the signal grows, and noiseFloor keeps the divisor from reaching zero at
  // zero signal. A signal of 10 with a floor of 0.1 weighs 1 / 0.2 = 5.
  c.weight = 1.0 / (0.01 * c.measured + noiseFloor);
  return 1;
}

void MonoCalDlg_Class::EvalPoint(int i) {
  SRFitChannel& c = channels[0];
  if (i < 0 || i >= map.points) {
    c.model = 0;
    return;
  }
  const auto k = static_cast<std::size_t>(i);
  c.model = PeakModel(map.x[k], map.y[k]);
  // The model value is also kept beside the measured point in the map, so a later evaluation of
  // the same point overwrites it.
  map.g[k] = c.model;
}

void MonoCalDlg_Class::EvaluateFitPoints() {
  for (int i = 0; i < map.points; ++i) {
    const auto k = static_cast<std::size_t>(i);
    map.g[k] = PeakModel(map.x[k], map.y[k]);
  }
}

// Fills the whole grid from the current parameters, not only the points of the cross that took
// part in the fit.
void MonoCalDlg_Class::EvaluateModelGrid() {
  for (int i = 0; i < map.cols; ++i)
    for (int j = 0; j < map.rows; ++j)
      map.G(i, j) = PeakModel(map.colValues[static_cast<std::size_t>(i)],
                              map.rowValues[static_cast<std::size_t>(j)]);
}

void MonoCalDlg_Class::McAddParm(double* value, const char* name, double lo, double hi) {
  SRFit_AddParm(value, name, lo, hi, 0, 0.0);
}

double MonoCalDlg_Class::MC_FitWidths(int n) {
  // The parameter list is emptied at the start of each stage; otherwise the parameters of the
  // stage before would be added a second time.
  parmCount = 0;
  if (xFixed == 0) McAddParm(&cx, "cx", 0.002, 100);
  if (yFixed == 0) McAddParm(&cy, "cy", 0.002, 100);
  const double m = SRFit_Fit(n);
  if (xFixed == 0) dcx = SRFit_ParmErrorByName("cx");
  if (yFixed == 0) dcy = SRFit_ParmErrorByName("cy");
  return m;
}

// Frees the parameters step by step, widths first, then dd, then the amplitude, so each fit starts
// from the result of the previous one. The centres are not in the list and stay where they are.
double MonoCalDlg_Class::MC_FitShape(int n) {
  parmCount = 0;
  if (xFixed == 0) McAddParm(&cx, "cx", 0.002, 100);
  if (yFixed == 0) McAddParm(&cy, "cy", 0.002, 100);
  SRFit_Fit(n);
  if (dFixed == 0) {
    McAddParm(&dd, "dd", 1.001, 1000);
    SRFit_Fit(n);
  }
  McAddParm(&a, "a", 0.002, 200);
  SRFit_Fit(n);
  // The errors are looked up by name, so they have to be read before the list is emptied for the
  // last fit of the amplitude alone.
  if (xFixed == 0) dcx = SRFit_ParmErrorByName("cx");
  if (yFixed == 0) dcy = SRFit_ParmErrorByName("cy");
  if (dFixed == 0) ddd = SRFit_ParmErrorByName("dd");
  parmCount = 0;
  McAddParm(&a, "a", 0.002, 200);
  const double m = SRFit_Fit(n);
  da = SRFit_ParmErrorByName("a");
  return m;
}

// Follows the order of MC_FitShape with the centres freed together with the widths. The returned
// error is that of the closing fit, in which only the amplitude moves.
double MonoCalDlg_Class::MC_FitFull(int n) {
  parmCount = 0;
  if (xFixed == 0) {
    McAddParm(&cx, "cx", 0.002, 100);
    McAddParm(&bx, "bx", -10000, 10000);
  }
  if (yFixed == 0) {
    McAddParm(&cy, "cy", 0.002, 100);
    McAddParm(&by, "by", -10000, 10000);
  }
  SRFit_Fit(n);
  if (dFixed == 0) {
    McAddParm(&dd, "dd", 1.001, 1000);
    SRFit_Fit(n);
  }
  McAddParm(&a, "a", 0.002, 200);
  SRFit_Fit(n);
  if (xFixed == 0) dbx = SRFit_ParmErrorByName("bx"), dcx = SRFit_ParmErrorByName("cx");
  if (yFixed == 0) dby = SRFit_ParmErrorByName("by"), dcy = SRFit_ParmErrorByName("cy");
  if (dFixed == 0) ddd = SRFit_ParmErrorByName("dd");
  parmCount = 0;
  McAddParm(&a, "a", 0.002, 200);
  const double m = SRFit_Fit(n);
  da = SRFit_ParmErrorByName("a");
  return m;
}

// Computes a starting dd that grows with the widest of x and the slits in use: a widest value of
// 20 gives 1 + 0.0025 * 20 = 1.05. The second slit counts only with a second turret.
double MonoCalDlg_Class::MC_GoodFitD(double x) {
  double widest = std::max(x, 0.0);
  if (CurMono != nullptr) {
    widest = std::max(widest, CurMono->SlitGet(1));
    if (CurMono->nturrets > 1) widest = std::max(widest, CurMono->SlitGet(2));
  }
  const double d = 1.0 + 0.0025 * std::max(widest, 0.0);
  if (logLevel > 100) McLogLine(StrPrintf("GoodFitD=%.4f, mxslit=%.2f, fcore=%.4f", d, widest, x));
  return std::max(d, 1.0);
}

int MonoCalDlg_Class::MC_FITDATA(int addgraph, int quiet, int i1, int i2, int j1, int j2,
                                 double fitc, double dfitc, double fitd, double dfitb) {
  if (logLevel >= 11)
    McLogLine(
        StrPrintf("MC_FITDATA(addgraph=%d, quiet=%d, i=%d..%d, j=%d..%d, fitc=%g, dfitc=%g, "
                  "fitd=%g, dfitb=%g)",
                  addgraph, quiet, i1, i2, j1, j2, fitc, dfitc, fitd, dfitb));
  // Bit 0 of addgraph deletes the old graph data. This comes before the checks, so the data goes
  // even if the call then returns as cancelled or outside the grid.
  if (addgraph % 2 != 0) {
    if (logLevel >= 101) McLogLine("\tdelete drux data");
    DataSet_Delete(&GenData[0]);
  }
  if (abort != 0) return kMcFitCancelled;
  if (i1 < 0 || j1 < 0 || i2 >= map.cols || j2 >= map.rows || i1 > i2 || j1 > j2)
    return kMcFitOutsideGrid;
  const int ni = i2 - i1 + 1, nj = j2 - j1 + 1;
  auto X = [&](int i) { return map.colValues[static_cast<std::size_t>(i)]; };
  auto Y = [&](int j) { return map.rowValues[static_cast<std::size_t>(j)]; };

  // The largest node, the first of equal ones.
  double zmax = -9e99;
  // From here on ic and jc name the node where the arms of the cross meet.
  int ic = i1, jc = j1;
  for (int i = i1; i <= i2; ++i)
    for (int j = j1; j <= j2; ++j)
      if (map.Z(i, j) > zmax) zmax = map.Z(i, j), ic = i, jc = j;
  bx = X(ic), by = Y(jc);
  // The centroid of the top decile moves the peak node to the middle of a
  // flat top.
  double sz = 0, sxz = 0, syz = 0;
  // Signals of 100, 98 and 95 at x = 10, 11 and 12 give a centroid of 10.98, so the peak node
  // moves from 10 to 11.
  for (int i = i1; i <= i2; ++i)
    for (int j = j1; j <= j2; ++j)
      if (map.Z(i, j) > 0.9 * zmax) {
        sz += map.Z(i, j), sxz += X(i) * map.Z(i, j), syz += Y(j) * map.Z(i, j);
      }
  if (zmax > 0 && sz > 0) {
    bx = sxz / sz, by = syz / sz;
    // Rounds to the nearest node on the assumption that the nodes are evenly spaced. The test for
    // equal ends avoids a division by zero, and the clamp keeps the node in the window.
    if (ni >= 2 && X(i2) != X(i1))
      ic = std::clamp(i1 + static_cast<int>((bx - X(i1)) * (i2 - i1) / (X(i2) - X(i1)) + 0.5), i1,
                      i2);
    if (nj >= 2 && Y(j2) != Y(j1))
      jc = std::clamp(j1 + static_cast<int>((by - Y(j1)) * (j2 - j1) / (Y(j2) - Y(j1)) + 0.5), j1,
                      j2);
  }
  // Read at the moved node, so it can lie somewhat below the maximum.
  a = map.Z(ic, jc);
  cx = cy = fitc;
  dd = fitd;
  xFixed = yFixed = dFixed = 0;
  // An axis with a single node carries no shape, so it is fixed and PeakModel leaves it out.
  if (ni < 2) cx = 100, xFixed = 1;
  if (nj < 2) cy = 100, yFixed = 1;
  if (ni * nj < 6) {
    error = 1;
    if (abortOnError != 0) abort = 1;
    McLogLine("Error: Insufficient number of points to start fit.");
    return kMcFitTooFewPoints;
  }
  // The starting values are restored at the top of each round, so a failed fit does not pass its
  // parameters on to the next one.
  const double sa = a, sbx = bx, sby = by, scx = cx, scy = cy, sd = dd;
  double f2 = 0.6;
  // p holds the number of points of the last failed fit, and pass 2 means that dd is held at its
  // starting value.
  int p = 0, pass = 1, result = kMcFitOk;
  int nfit = 0, nflank = 0, edge = 0;
  auto nfitLine = [&] {
    return StrPrintf("\tnfit=%d(%d), nfit2=%d, edge=%d, ni=%d, nj=%d, i=%d, j=%d", nfit, p, nflank,
                     edge, ni, nj, ic, jc);
  };
  auto fail = [&](const char* text) {
    error = 1;
    if (abortOnError != 0) abort = 1;
    McLogLine(text);
    McLogLine(nfitLine());
  };
  for (;;) {
    if (abort != 0) return kMcFitCancelled;
    a = sa, bx = sbx, by = sby, cx = scx, cy = scy, dd = sd;
    if (f2 < kMcFitFractionFloor) {
      // When failed fits have used up the fractions, the search runs once more from 0.6 with dd
      // fixed, which leaves one parameter fewer to settle. Only a second exhaustion is an error.
      if (dFixed == 0 && pass == 1) {
        dFixed = 1, pass = 2, f2 = 0.6, p = 0;
        continue;
      }
      fail("Error: Problem with fit. Fit fraction is too low.");
      result = kMcFitFractionTooLow;
      break;
    }
    if (logLevel >= 11)
      McLogLine(StrPrintf("\tpass=%d, f2=%.6f, a=%.6f, bxby=%.6f,%.6f, cxcy=%.6f,%.6f, d=%.6f",
                          pass, f2, a, bx, by, cx, cy, dd));
    // The cross through the peak node above the threshold.
    const double t = a * f2 - 0.002;
    map.points = 0, nflank = 0, edge = 0;
    auto add = [&](int i, int j) {
      const auto k = static_cast<std::size_t>(map.points++);
      map.x[k] = X(i), map.y[k] = Y(j), map.z[k] = map.Z(i, j), map.g[k] = 0;
      // Points below 0.9 of the peak count as flank, since those on the flat top say little about
      // width or centre.
      if (map.Z(i, j) < 0.9 * a) ++nflank;
    };
    // Walks outward until the first node not above the threshold, so a second peak beyond a dip is
    // not taken in. An arm that gains no point sets its bit in edge.
    auto walk = [&](int di, int dj, int bit) {
      int added = 0;
      for (int i = ic + di, j = jc + dj;
           i >= i1 && i <= i2 && j >= j1 && j <= j2 && map.Z(i, j) > t; i += di, j += dj, ++added)
        add(i, j);
      if (added == 0) edge |= bit;
    };
    add(ic, jc);
    if (ni >= 2) walk(-1, 0, 1), walk(+1, 0, 2);
    if (nj >= 2) walk(0, -1, 4), walk(0, +1, 8);
    nfit = map.points;
    const bool oneAxis = ni < 2 || nj < 2;
    // A cross is used only if no arm is empty and it has enough points: 6 with 4 on the flanks for
    // one axis, 10 with 6 for more than two nodes on both. It must also have two more points than
    // the last failed fit, so after one with 12 it needs 14.
    const bool rejected = edge != 0 || (oneAxis && (nflank < 4 || nfit < 6)) ||
                          (ni > 2 && nj > 2 && (nflank < 6 || nfit < 10)) || nfit < p + 2;
    if (rejected) {
      f2 *= 0.96;
      if (f2 < kMcFitFractionFloor) {
        fail("Error: Problem with fit. Unable to bracket peak.");
        result = kMcFitNoBracket;
        break;
      }
      continue;
    }
    // Run with 0 iterations to have the error of the starting values for the report; the fit
    // proper follows.
    mse0 = MC_FitWidths(0);
    a0 = a, bx0 = bx, cx0 = cx, by0 = by, cy0 = cy, d0 = dd;
    mse = MC_FitWidths(kMcFitIterations);
    if (logLevel >= 101)
      McLogLine(StrPrintf("\tmse=%.3f, a=%.6f, bxby=%.6f,%.6f, cxcy=%.6f(%.6f),%.6f(%.6f), d=%.6f",
                          mse, a, bx, by, cx, dcx, cy, dcy, dd));
    auto testA = [&] {
      return mse <= kMcFitMseLimit && (ni <= 1 || dcx <= dfitc) && (nj <= 1 || dcy <= dfitc);
    };
    bool ok = testA();
    // If the widths alone do not fit well enough, shape and centres are freed as well and the same
    // test is put again.
    if (!ok) {
      MC_FitShape(kMcFitIterations);
      mse = MC_FitFull(kMcFitIterations);
      ok = testA();
    }
    if (ok) {
      if (abort != 0) return kMcFitCancelled;
      // The full fit runs twice, the second from the result of the first, and only the last error
      // counts. The centres must now be known to within dfitb.
      MC_FitShape(kMcFitIterations);
      MC_FitFull(kMcFitIterations);
      mse = MC_FitFull(kMcFitIterations);
      ok = mse <= kMcFitMseLimit && (ni <= 1 || dbx <= dfitb) && (nj <= 1 || dby <= dfitb);
      if (ok) {
        result = kMcFitOk;
        break;
      }
    }
    // A failed fit lowers the threshold in a larger step than a rejected cross does, and the point
    // count kept here forces the next fit to use a larger cross.
    f2 *= 0.9;
    p = nfit;
  }
  if (quiet == 0) {
    McLogLine(StrPrintf("\tmse0=%g\ta=%.5f, bxby=%.5f,%.5f, cxcy=%.3f,%.3f, d=%.3f", mse0, a0, bx0,
                        by0, cx0, cy0, d0));
    McLogLine(StrPrintf("\tmse=%g \ta=%.5f, bxby=%.5f,%.5f, cxcy=%.3f,%.3f, d=%.3f", mse, a, bx, by,
                        cx, cy, dd));
    McLogLine(StrPrintf("\terrors\tda=%.5f, dbxdby=%.5f,%.5f, dcxdcy=%.3f,%.3f, dd=%.3f", da, dbx,
                        dby, dcx, dcy, ddd));
  }
  if (addgraph != 0) {
    // With one axis, the points of the cross can be drawn first. The map's point list is then
    // refilled with the whole window, so after this call it no longer holds the fitted points.
    if (ni < 2 || nj < 2) {
      EvaluateFitPoints();
      if ((addgraph & 2) == 0) GraphFill1D(0, addgraph, 0, 0.0, 0, map.points);
      map.points = 0;
      for (int i = i1; i <= i2; ++i)
        for (int j = j1; j <= j2; ++j) {
          const auto k = static_cast<std::size_t>(map.points++);
          map.x[k] = X(i), map.y[k] = Y(j), map.z[k] = map.Z(i, j);
        }
      EvaluateFitPoints();
      GraphFill1D(0, 0, 0, 0.002, 0, map.points);
    } else {
      GraphFill2D(0, addgraph);
    }
  }
  return result;
}

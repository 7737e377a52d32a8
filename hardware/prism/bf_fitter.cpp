// The peak-surface fit of the prism's sweeps: the largest cell of the range
// (moved to the centroid of the cells above 0.9 of it), then points walked
// out from it along the axes while their signal stays above a fraction of
// the peak that falls until every walk is bracketed by a cell below the
// edge level, fitted in three stages of growing parameter sets (widths;
// shape with flat-top factor and amplitude; everything with the centres).
// A fit whose bars stay too wide is retried on more points, and once more
// with the flat-top factor held; the beam edges are where the fitted profile
// falls to the edge level.
#include "hardware/prism/bf_fitter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "fit/engine/fit_orderings.h"
#include "graphs/graph_general.h"
#include "reports/rtf_window.h"

RtfWindow* BF_LogWindow = nullptr;

// Built on the first call and shared by every caller after it, so the parameters, points and error
// text of one fit stay in place until the next one overwrites them.
BF_Fitter& PrismBF() {
  static BF_Fitter fitter;
  return fitter;
}

namespace {

constexpr double kBfMseLimit = 1e5;
// Starting from the default 0.75, the fraction falls below this after 85 cuts by 0.9 alone or 219
// cuts by 0.96 alone, which bounds the retries of a pass.
constexpr double kBfFractionFloor = 0.0001;
constexpr int kBfIterations = 60;

bool BfSetIndexValid(int set) { return set >= 0 && set < kDataSlots; }

// Room for one more point in a generated set, growing the capacity once.
bool BfSetRoom(DataSet& set) {
  if (set.points == nullptr) DataSet_Allocate(&set, set.slotNumber, set.isGenerated);
  if (set.points == nullptr) return false;
  // The room is the smaller of what the set's own block holds and the shared capacity; a block
  // reported as 0 bytes counts as the full capacity. Growth can change both figures, so the last
  // line has to ask again.
  auto held = [&] {
    const std::size_t bytes = VGAListBlockSize(set.points);
    const int n =
        bytes > 0 ? static_cast<int>(bytes / sizeof(DataPoint)) : DataPointCapacity.load();
    return std::min(n, DataPointCapacity.load());
  };
  if (set.numPoints < held()) return true;
  return GrowDataPointCapacity(0) != 0 && set.numPoints < held();
}

}  // namespace

BF_Fitter::BF_Fitter() { BF_Reset(); }

BF_Fitter::~BF_Fitter() { BF_Free(); }

void BF_Fitter::BfLog(const std::string& text) {
  if (BF_LogWindow == nullptr) return;
  RtfWindow_TextLine(BF_LogWindow, text, 1);
}

void BF_Fitter::BF_Reset() {
  a = bx = cx = by = cy = d = 0;
  noiseFloor = 0.002;
  da = dbx = dcx = dby = dcy = dd = 0;
  xFixed = yFixed = 0;
  BF_Clear();
}

// Only the dimensions and counts go to zero; the vectors keep their contents, but loops bounded by
// these counts no longer reach them.
void BF_Fitter::BF_Clear() {
  bf_max1d = bf_max2dx = bf_max2dy = 0;
  k = bf_nx = bf_ny = slots = 0;
}

void BF_Fitter::BF_Free() {
  x.clear(), y.clear(), z.clear(), zfit.clear();
  xAxis.clear(), yAxis.clear(), zz.clear(), zfitGrid.clear();
  slotWavelength.clear(), bf_n.clear();
  x.shrink_to_fit(), y.shrink_to_fit(), z.shrink_to_fit(), zfit.shrink_to_fit();
  zz.shrink_to_fit(), zfitGrid.shrink_to_fit();
  BF_Clear();
}

// n is the number of points per slot and m the number of slots. The old contents are dropped
// first, so references taken from ZZ or ZFitGrid before the call are void after it.
int BF_Fitter::BF_Allocate(int n, int m) {
  if (n <= 0 || m <= 0) return 2;
  BF_Free();
  try {
    const auto nm = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    x.assign(nm, 0), y.assign(nm, 0), z.assign(nm, 0), zfit.assign(nm, 0);
    xAxis.assign(static_cast<std::size_t>(n), 0);
    yAxis.assign(static_cast<std::size_t>(m), 0);
    zz.assign(nm, 0), zfitGrid.assign(nm, 0);
    slotWavelength.assign(static_cast<std::size_t>(m), 0);
    bf_n.assign(static_cast<std::size_t>(m), 0);
  } catch (const std::bad_alloc&) {
    // Memory can run out after some of the vectors have grown; BF_Free releases those and leaves
    // all dimensions at zero, so sizes and storage agree again.
    ShowErrorBoxLogged("Unable to allocate BF memory #1");
    BF_Free();
    return 1;
  }
  bf_max1d = n * m, bf_max2dx = n, bf_max2dy = m;
  BF_ZeroStorage();
  return 0;
}

void BF_Fitter::BF_ZeroStorage() {
  std::fill(x.begin(), x.end(), 0.0);
  std::fill(y.begin(), y.end(), 0.0);
  std::fill(z.begin(), z.end(), 0.0);
  std::fill(xAxis.begin(), xAxis.end(), 0.0);
  std::fill(yAxis.begin(), yAxis.end(), 0.0);
  std::fill(bf_n.begin(), bf_n.end(), 0);
  std::fill(zz.begin(), zz.end(), 0.0);
}

// Slot s fills the places from s * bf_max2dx of the flat store: with 100 points per slot, slot 3
// is places 300 to 399. All places of the slot are copied, not just the bf_n in use, so nothing of
// a longer earlier sweep remains in the target.
int BF_Fitter::BF_CopySlot(int to, int from) {
  const long t = static_cast<long>(to) * bf_max2dx, f = static_cast<long>(from) * bf_max2dx;
  if (t < 0 || f < 0 || t + bf_max2dx > bf_max1d || f + bf_max2dx > bf_max1d || to >= bf_max2dy ||
      from >= bf_max2dy)
    return 1;
  const auto st = static_cast<std::size_t>(to), sf = static_cast<std::size_t>(from);
  bf_n[st] = bf_n[sf];
  slotWavelength[st] = slotWavelength[sf];
  yAxis[st] = y[static_cast<std::size_t>(f)];
  // GraphFill1D takes the wavelength of its points from x1, so a graph drawn after the copy
  // carries that of the copied slot.
  x1 = slotWavelength[st];
  for (int j = 0; j < bf_max2dx; ++j) {
    const auto dst = static_cast<std::size_t>(t + j), src = static_cast<std::size_t>(f + j);
    x[dst] = x[src], y[dst] = y[src], z[dst] = z[src], zfit[dst] = zfit[src];
    ZZ(j, to) = z[dst];
    ZFitGrid(j, to) = zfit[dst];
    // The x axis is shared by all slots, so copying a slot also makes its x values the axis that
    // later fits read.
    xAxis[static_cast<std::size_t>(j)] = x[dst];
  }
  return 0;
}

double BF_Fitter::BF_Model(double xv, double yv) {
  const double u = (xv - bx) / cx, v = (yv - by) / cy;
  double X = d * std::exp(-u * u), Y = d * std::exp(-v * v);
  // With a zero width u is 0/0, not a number, only at the centre itself; elsewhere the exponential
  // of minus infinity is already 0.
  if (!std::isfinite(X)) X = 0;  // a zero width before any fit
  if (!std::isfinite(Y)) Y = 0;
  // The cut at 1 makes the flat top: with d = 1.5 it reaches to u = sqrt(ln 1.5) = 0.637, so 0.637
  // cx to each side of bx. The fixed flag is tested after the non-finite case, so a fixed axis
  // gives 1 whatever its width.
  if (X > 1 || xFixed != 0) X = 1;
  if (Y > 1 || yFixed != 0) Y = 1;
  return a * X * Y;
}

int BF_Fitter::NumPoints(int* maxChannels) {
  if (maxChannels != nullptr) *maxChannels = 1;
  return k;
}

int BF_Fitter::LoadPoint(int i) {
  SRFitChannel& c = channels[0];
  if (i >= 0 && i < k) {
    c.measured = z[static_cast<std::size_t>(i)];
    // With the floor at 0.002 a signal of 1 weighs 1 / 0.012 = 83 and a signal of 0 weighs 1 /
    // 0.002 = 500; the floor keeps the division finite at zero signal.
    c.weight = 1.0 / (0.01 * c.measured + noiseFloor);
  } else {
    // Together with the model value 0 that EvalPoint gives for the same index, a place outside the
    // list has no residual.
    c.measured = 0, c.weight = 1;
  }
  return 1;
}

void BF_Fitter::EvalPoint(int i) {
  SRFitChannel& c = channels[0];
  if (i < 0 || i >= k) {
    c.model = 0;
    return;
  }
  const auto n = static_cast<std::size_t>(i);
  c.model = BF_Model(x[n], y[n]);
  // Each evaluation overwrites zfit, so it holds the curve of the parameters last tried, which
  // need not be those finally kept.
  zfit[n] = c.model;
}

void BF_Fitter::BF_EvalAll() {
  for (int i = 0; i < k; ++i) {
    const auto n = static_cast<std::size_t>(i);
    zfit[n] = BF_Model(x[n], y[n]);
  }
}

// Works from the shared axes instead of the x and y stored with each point, and stops at each
// slot's own count; grid cells beyond that count keep their earlier value.
void BF_Fitter::BF_FillFitGrid() {
  for (int s = 0; s < bf_ny && s < bf_max2dy; ++s)
    for (int j = 0; j < bf_n[static_cast<std::size_t>(s)] && j < bf_max2dx; ++j)
      ZFitGrid(j, s) = BF_Model(XAxis(j), YAxis(s));
}

// The pointer leads to a member that BF_Model reads, so the values the fit tries act on the model
// at once and the result needs no copying back.
void BF_Fitter::BfAddParm(double* value, const char* name, double lo, double hi) {
  SRFit_AddParm(value, name, lo, hi, 0, 0.0);
}

// Fits the widths of the free axes with centre, amplitude and flat-top factor held. The errors are
// looked up by name, so the strings here must match those given to BfAddParm.
double BF_Fitter::BF_FitWidths(int n) {
  SRFit_Clear();
  if (xFixed == 0) BfAddParm(&cx, "cx", 0.002, 100);
  if (yFixed == 0) BfAddParm(&cy, "cy", 0.002, 100);
  const double m = SRFit_Fit(n);
  if (xFixed == 0) dcx = SRFit_ParmErrorByName("cx");
  if (yFixed == 0) dcy = SRFit_ParmErrorByName("cy");
  return m;
}

// Adds the parameters in steps without clearing the list between them, so each fit starts from the
// values the smaller set reached. The widths come first, then the flat-top factor unless it is
// held, then the amplitude.
double BF_Fitter::BF_FitShape(int n) {
  SRFit_Clear();
  if (xFixed == 0) BfAddParm(&cx, "cx", 0.002, 100);
  if (yFixed == 0) BfAddParm(&cy, "cy", 0.002, 100);
  SRFit_Fit(n);
  if (dFixed == 0) {
    // The factor d is registered under the name "dd", by which its error is fetched below. The
    // lower limit keeps d above 1, where the model has a flat top.
    BfAddParm(&d, "dd", 1.001, 1000);
    SRFit_Fit(n);
  }
  BfAddParm(&a, "a", 0.002, 200);
  SRFit_Fit(n);
  if (xFixed == 0) dcx = SRFit_ParmErrorByName("cx");
  if (yFixed == 0) dcy = SRFit_ParmErrorByName("cy");
  if (dFixed == 0) dd = SRFit_ParmErrorByName("dd");
  da = SRFit_ParmErrorByName("a");
  // The errors of the full set have to be read before this clears the parameter list. The
  // amplitude is then fitted alone, so both the returned mse and the final da come from a fit with
  // the shape held.
  SRFit_Clear();
  BfAddParm(&a, "a", 0.002, 200);
  const double m = SRFit_Fit(n);
  da = SRFit_ParmErrorByName("a");
  return m;
}

// Proceeds in steps like BF_FitShape, but with the centres of the free axes fitted from the first
// step on. It also closes with the amplitude alone, which supplies da and the returned mse.
double BF_Fitter::BF_FitAll(int n) {
  SRFit_Clear();
  if (xFixed == 0) {
    BfAddParm(&cx, "cx", 0.002, 100);
    BfAddParm(&bx, "bx", -10000, 10000);
  }
  if (yFixed == 0) {
    BfAddParm(&cy, "cy", 0.002, 100);
    BfAddParm(&by, "by", -10000, 10000);
  }
  SRFit_Fit(n);
  if (dFixed == 0) {
    BfAddParm(&d, "dd", 1.001, 1000);
    SRFit_Fit(n);
  }
  BfAddParm(&a, "a", 0.002, 200);
  SRFit_Fit(n);
  if (xFixed == 0) dbx = SRFit_ParmErrorByName("bx"), dcx = SRFit_ParmErrorByName("cx");
  if (yFixed == 0) dby = SRFit_ParmErrorByName("by"), dcy = SRFit_ParmErrorByName("cy");
  if (dFixed == 0) dd = SRFit_ParmErrorByName("dd");
  SRFit_Clear();
  BfAddParm(&a, "a", 0.002, 200);
  const double m = SRFit_Fit(n);
  da = SRFit_ParmErrorByName("a");
  return m;
}

// Relies on the order of BfFitResult: success, abort and a bad range come before
// kBfFitTooFewPoints and raise no flag. With stopOnError set, the abort flag makes later
// BF_FitData calls return kBfFitAborted until it is cleared.
void BF_Fitter::BfFailure(int result) {
  if (result < kBfFitTooFewPoints) return;
  errorFlag = 1;
  if (stopOnError != 0) abortFlag = 1;
}

// Fits x indices i1 to i2 and slots j1 to j2 of the grid. fitc and fitd are the starting width and
// flat-top factor, dfitc and dfitb the largest accepted errors of a width and of a centre. Bit 0
// of addgraph empties data set 0 first, and bit 1 leaves out the curve of the fitted points. The
// call overwrites the front of the flat store with its own point list.
int BF_Fitter::BF_FitData(int addgraph, int quiet, int i1, int i2, int j1, int j2, double fitc,
                          double dfitc, double fitd, double dfitb) {
  const bool talk = debugLevel > 10 && BF_LogWindow != nullptr;
  const bool chatty = debugLevel > 100 && BF_LogWindow != nullptr;
  // The opening log line is written before the range is checked, so a slot index outside the
  // storage must read as 0 here.
  auto nAt = [&](int s) { return s >= 0 && s < bf_max2dy ? bf_n[static_cast<std::size_t>(s)] : 0; };
  if (talk) {
    BfLog(
        StrPrintf("BF_FITDATA: addgrph=%d, i12=%d,%d(bf_nx=%d), j12=%d,%d(bf_ny=%d), n12=%d,%d, "
                  "bf_max1d,2dx,2dy=%d,%d,%d, fitc=%.5f, dfitc=%.5f, fitd=%.5f, dfitb=%.5f",
                  addgraph, i1, i2, bf_nx, j1, j2, bf_ny, nAt(j1), nAt(j2), bf_max1d, bf_max2dx,
                  bf_max2dy, fitc, dfitc, fitd, dfitb));
    RtfWindow_Save(BF_LogWindow, nullptr);
  }
  if (addgraph % 2 != 0) DataSet_Delete(&GenData[0]);
  if (talk) BfLog(StrPrintf("\ti12=%d,%d, j12=%d,%d", i1, i2, j1, j2));
  if (abortFlag != 0) return kBfFitAborted;
  const int ni = i2 - i1 + 1, nj = j2 - j1 + 1;
  // BF_Allocate leaves bf_nx and bf_ny at 0, so each range is refused until those counts have been
  // set.
  if (i1 < 0 || j1 < 0 || i2 < 0 || j2 < 0 || i2 >= bf_nx || j2 >= bf_ny || i2 >= bf_max2dx ||
      j2 >= bf_max2dy || ni < 1 || nj < 1) {
    errorText = StrPrintf(
        "Error: Problem with fit. Invalid range setup.  i1=%d, i2=%d, j1=%d, j2=%d, nx=%d, ny=%d",
        i1, i2, j1, j2, bf_nx, bf_ny);
    return kBfFitBadRange;
  }
  // The centre cell is found by interpolating along each axis: an axis whose
  // ends coincide has no interpolation (and no peak to find along it).
  if ((ni >= 2 && XAxis(i2) == XAxis(i1)) || (nj >= 2 && YAxis(j2) == YAxis(j1))) {
    errorText = StrPrintf(
        "Error: Problem with fit. Invalid range setup.  The axis has no span.  i1=%d, i2=%d, "
        "j1=%d, j2=%d, nx=%d, ny=%d",
        i1, i2, j1, j2, bf_nx, bf_ny);
    return kBfFitBadRange;
  }

  // The largest cell, the first of equal ones.
  double zmax = -9e99;
  int ic = i1, jc = j1;
  for (int i = i1; i <= i2; ++i)
    for (int j = j1; j <= j2; ++j) {
      if (ZZ(i, j) > zmax) zmax = ZZ(i, j), ic = i, jc = j;
      if (chatty)
        BfLog(StrPrintf("i=%d, j=%d, bf_zz[i][j]=%.5f, mx=%.3f, bf_bx=%.3f, bf_by=%.3f", i, j,
                        ZZ(i, j), zmax, XAxis(ic), YAxis(jc)));
    }
  bx = XAxis(ic), by = YAxis(jc);
  if (talk)
    BfLog(StrPrintf("\ti12=%d,%d, j12=%d,%d, max=%.5f, maxx,y=%d,%d, bxby=%.5f,%.5f, nij=%d,%d", i1,
                    i2, j1, j2, zmax, ic, jc, bx, by, ni, nj));
  // The centroid of the top decile moves the centre to the middle of a flat
  // top.
  double sf = 0, sfx = 0, sfy = 0;
  for (int i = i1; i <= i2; ++i)
    for (int j = j1; j <= j2; ++j)
      if (ZZ(i, j) > 0.9 * zmax) {
        // On a flat top the first of the equal cells is its edge. Three cells of 1.0 at x = 10, 11
        // and 12 give sf = 3 and sfx = 33, which moves bx from 10 to 11.
        sf += ZZ(i, j), sfx += XAxis(i) * ZZ(i, j), sfy += YAxis(j) * ZZ(i, j);
      }
  if (zmax > 0 && sf > 0) {
    bx = sfx / sf, by = sfy / sf;
    // Turns the centroid back into a cell index as if the axis were evenly spaced, with the clamp
    // keeping it in the range. With i1 = 0, i2 = 20, an axis from 10 to 20 and bx = 13.2, 0.5 +
    // 3.2 * 20 / 10 = 6.9 is cut to cell 6.
    if (ni >= 2)
      ic = std::clamp(
          i1 + static_cast<int>(0.5 + (bx - XAxis(i1)) * (i2 - i1) / (XAxis(i2) - XAxis(i1))), i1,
          i2);
    if (nj >= 2)
      jc = std::clamp(
          j1 + static_cast<int>(0.5 + (by - YAxis(j1)) * (j2 - j1) / (YAxis(j2) - YAxis(j1))), j1,
          j2);
  }
  if (talk)
    BfLog(
        StrPrintf("\ti12=%d,%d, j12=%d,%d, max=%.5f, maxxy=%d,%d, bxby=%.5f,%.5f, "
                  "sf,sfx,sfy=%.5f,%.5f,%.5f",
                  i1, i2, j1, j2, zmax, ic, jc, bx, by, sf, sfx, sfy));

  a = ZZ(ic, jc);
  cx = cy = fitc;
  d = fitd;
  xFixed = yFixed = dFixed = 0;
  // An axis of one cell cannot determine a width. The flag makes its model factor 1 and keeps its
  // parameters out of the fits, and the later tests skip its errors.
  if (ni < 2) cx = 100, xFixed = 1;
  if (nj < 2) cy = 100, yFixed = 1;
  if (talk)
    BfLog(StrPrintf("\tpass=%d, a=%.6f, bxby=%.6f,%.6f, cxcy=%.6f,%.6f, d=%.6f", 0, a, bx, by, cx,
                    cy, d));
  int nfit = 0, prev = 0, nfit2 = 0, edge = 0;
  auto nfitText = [&] {
    return StrPrintf("nfit=%d(%d), nfit2=%d, edge=%d, ni=%d, nj=%d, i=%d, j=%d", nfit, prev, nfit2,
                     edge, ni, nj, ic, jc);
  };
  // Returning here, like the earlier returns, leaves the error bars and beam edges of the previous
  // fit in the members, although the centre and starting values are already new.
  if (ni * nj < 6) {
    errorText = StrPrintf(
        "Error: Problem with fit. Insufficient number of points.  %d*%d<6, ni=%d, nj=%d, i=%d, "
        "j=%d",
        ni, nj, ni, nj, ic, jc);
    BfLog("Error: Insufficient number of points to start fit.");
    BfFailure(kBfFitTooFewPoints);
    return kBfFitTooFewPoints;
  }
  da = dbx = dcx = dby = dcy = dd = -1;
  const double sa = a, sbx = bx, sby = by, scx = cx, scy = cy, sd = d;

  int pass = 1, result = kBfFitOk;
  double f = f2;
  // Tells why the fraction was last lowered: true after a poor fit (times 0.9), false after an
  // unusable selection of points (times 0.96). It decides which failure a fraction below the floor
  // becomes.
  bool reducedBy90 = false;
  // Walks the four arms from the centre; the point list is the working part
  // of the flat store, so the store of slot 0 is replaced by the fit points.
  auto selectPoints = [&] {
    // T is the level down to which a walk collects points and falls with f; B is the edge level
    // and stays. With a = 1, f2 = 0.75 and a floor of 0.002, B is 0.748, while f = 0.5 lowers T to
    // 0.498 and lets in more of the flanks.
    const double T = a * f - noiseFloor, B = a * f2 - noiseFloor;
    k = 0, nfit2 = 0, edge = 0;
    auto add = [&](int i, int j) {
      const auto n = static_cast<std::size_t>(k++);
      x[n] = XAxis(i), y[n] = YAxis(j), z[n] = ZZ(i, j);
      // Counts the points clearly below the top; those on the flat part say little about the
      // width.
      if (ZZ(i, j) < 0.9 * a) ++nfit2;
    };
    // The centre is added once here, and each walk begins one cell away from it.
    add(ic, jc);
    auto walk = [&](int di, int dj, int bit) {
      bool bracketed = false;
      for (int i = ic + di, j = jc + dj; i >= i1 && i <= i2 && j >= j1 && j <= j2;
           i += di, j += dj) {
        // Tested before the walk can stop, because the cell that ends it is often the one that
        // lies below the edge level.
        if (ZZ(i, j) < B) bracketed = true;
        if (!(ZZ(i, j) > T)) break;
        add(i, j);
      }
      // Each arm has its own bit: 1 and 2 for x downwards and upwards, 4 and 8 for y. An edge of
      // 10 means that both upward arms ran out without a cell below the edge level.
      if (!bracketed) edge += bit;
    };
    if (ni >= 2) walk(-1, 0, 1), walk(+1, 0, 2);
    if (nj >= 2) walk(0, -1, 4), walk(0, +1, 8);
    nfit = k;
    if (chatty)
      BfLog(StrPrintf("\tf2=%.5f, nfit=%d(%d), nfit2=%d, edge=%d, ni=%d, nj=%d, i=%d, j=%d", f,
                      nfit, prev, nfit2, edge, ni, nj, ic, jc));
  };
  // Records the failure but does not leave the loops; the caller has to break afterwards.
  auto failWith = [&](int r, const char* sentence) {
    errorText = StrPrintf("%s  %s", sentence, nfitText().c_str());
    BfLog(sentence);
    BfLog("\t" + nfitText());
    BfFailure(r);
    result = r;
  };

  bool passStart = true;
  bool done = false;
  // Each round of the outer loop begins a pass or follows a 0.96 cut. The inner loop repeats by
  // itself after a 0.9 cut, and leaving it without done set asks for another outer round.
  while (!done) {
    if (passStart) {
      if (abortFlag != 0) return kBfFitAborted;
      f = f2, prev = 0;
      if (talk)
        BfLog(StrPrintf("\tpass=%d, f2=%.6f, a=%.6f, bxby=%.6f,%.6f, cxcy=%.6f,%.6f, d=%.6f", pass,
                        f2, a, bx, by, cx, cy, d));
      passStart = false;
      reducedBy90 = false;
    }
    // Sub-step 1: a fraction too small after a 0.96 reduction (or at a
    // pass's start) cannot bracket the peak.
    if (!reducedBy90 && f < kBfFractionFloor) {
      failWith(kBfFitNoBracket, "Error: Problem with fit. Unable to bracket peak.");
      break;
    }
    for (;;) {  // sub-steps 2 to 10
      if (abortFlag != 0) return kBfFitAborted;
      // Each try restarts from the values read off the grid, not from the fit that failed.
      // selectPoints depends on this too, as its levels are fractions of a.
      a = sa, bx = sbx, by = sby, cx = scx, cy = scy, d = sd;
      if (reducedBy90 && f < kBfFractionFloor) {
        // The first time poor fits use up the fraction, d is held at its starting value and the
        // search begins again from f2; the second time it is a failure.
        if (dFixed == 0 && pass == 1) {
          dFixed = 1, pass = 2, passStart = true;
          break;
        }
        failWith(kBfFitFractionTooLow, "Error: Problem with fit. Fit fraction is too low.");
        done = true;
        break;
      }
      selectPoints();
      const bool oneAxis = ni < 2 || nj < 2;
      // Asks for every arm to be bracketed and for enough points: 6 with 4 below the top on a
      // single axis, 10 with 6 when both axes have more than two cells. A selection no larger than
      // the last one fitted is also refused, since a lower fraction that adds no point would only
      // repeat that fit.
      const bool rejected = edge != 0 || (oneAxis && (nfit2 < 4 || nfit < 6)) ||
                            (ni > 2 && nj > 2 && (nfit2 < 6 || nfit < 10)) || nfit <= prev;
      if (rejected) {
        f *= 0.96;
        reducedBy90 = false;
        break;  // back to sub-step 1
      }
      prev = nfit;
      // No iterations are asked for, so mse0 and the copies beside it describe the start of the
      // fit; the closing log lines print them above the result.
      mse0 = BF_FitWidths(0);
      a0 = a, bx0 = bx, cx0 = cx, by0 = by, cy0 = cy, d0 = d;
      if (chatty)
        BfLog(StrPrintf("\tmse0=%.3f, a=%.6f, bxby=%.6f,%.6f, cxcy=%.6f,%.6f, d=%.6f", mse0, a, bx,
                        by, cx, cy, d));
      mse = BF_FitWidths(kBfIterations);
      if (chatty)
        BfLog(StrPrintf("\tmse=%.3f, a=%.6f, bxby=%.6f,%.6f, cxcy=%.6f(%.6f),%.6f(%.6f), d=%.6f",
                        mse, a, bx, by, cx, dcx, cy, dcy, d));
      auto widthsBad = [&] {
        return mse > kBfMseLimit || (ni >= 2 && dcx > dfitc) || (nj >= 2 && dcy > dfitc);
      };
      if (widthsBad()) {
        // Poor widths alone do not cost a retry yet: the shape and then the centres are freed on
        // the same points first, and only if the widths stay poor is the fraction lowered.
        BF_FitShape(kBfIterations);
        mse = BF_FitAll(kBfIterations);
        if (widthsBad()) {
          f *= 0.9;
          reducedBy90 = true;
          continue;
        }
      }
      if (abortFlag != 0) return kBfFitAborted;
      if (chatty) BfLog(StrPrintf("\tnfit=%d, nfit2=%d, f2=%.6f", nfit, nfit2, f));
      BF_FitShape(kBfIterations);
      BF_FitAll(kBfIterations);
      // The repeat starts from the parameters the first full fit reached, and its mse and errors
      // are the ones judged below.
      mse = BF_FitAll(kBfIterations);
      if (chatty)
        BfLog(
            StrPrintf("\tmse=%g, a=%.6f(%g), bxby=%.6f(%g),%.6f(%g), cxcy=%.6f(%g),%.6f(%g), "
                      "d=%.6f(%g)",
                      mse, a, da, bx, dbx, by, dby, cx, dcx, cy, dcy, d, dd));
      // This last test looks at the centres; the error of an axis with a single cell is left out.
      if (mse > kBfMseLimit || (ni >= 2 && dbx > dfitb) || (nj >= 2 && dby > dfitb)) {
        f *= 0.9;
        reducedBy90 = true;
        continue;
      }
      // Evaluates the points with the accepted parameters, so that zfit does not keep the curve of
      // an earlier trial.
      SRFit_EvalAllPoints();
      result = kBfFitOk;
      done = true;
      break;
    }
  }

  // The beam edges: where the fitted profile falls to the edge level.
  {
    // Also reached after a failure reported by failWith, when the parameters hold their starting
    // values. y is 0 in both the level and the profile, so a non-zero y factor cancels. With d =
    // 1.5 and f2 = 0.75 the edges lie at u = sqrt(ln 2) = 0.833, so 0.833 cx from bx.
    const double level = BF_Model(bx, 0) * f2;
    auto g = [&](double v) { return BF_Model(v, 0) - level; };
    auto bisect = [&](double lo, double hi) {
      double glo = g(lo);
      // lo starts at the centre and hi 20 widths out, where the Gaussian has vanished. For the
      // lower edge hi is the smaller number, hence the absolute difference. A width of 100 needs
      // 28 halvings to get from 2000 to below 1e-5.
      for (int guard = 0; std::fabs(hi - lo) > 1e-5 && guard < 200; ++guard) {
        const double m = 0.5 * (lo + hi), gm = g(m);
        if (gm * glo > 0)
          lo = m, glo = gm;
        else
          hi = m;
      }
      return 0.5 * (lo + hi);
    };
    edgeplus = bisect(bx, bx + 20 * cx);
    edgeminus = bisect(bx, bx - 20 * cx);
  }
  if (quiet == 0 || debugLevel > 10) {
    BfLog(StrPrintf("\tmse0=%g\ta=%.5f, bxby=%.5f,%.5f, cxcy=%.3f,%.3f, d=%.3f", mse0, a0, bx0, by0,
                    cx0, cy0, d0));
    BfLog(StrPrintf("\tmse=%g \ta=%.5f, bxby=%.5f,%.5f, cxcy=%.3f,%.3f, d=%.3f", mse, a, bx, by, cx,
                    cy, d));
    BfLog(StrPrintf("\t\xB1                \ta=%g, bxby=%g,%g, cxcy=%g,%g, d=%g", da, dbx, dby, dcx,
                    dcy, dd));
    BfLog(StrPrintf("\tedgeminus=%.5f, bx=%.5f, edgeplus=%.5f, %.5f,%.5f", edgeminus, bx, edgeplus,
                    edgeminus - bx, edgeplus - bx));
  }
  if (addgraph != 0) {
    if (ni < 2 || nj < 2) {
      if (chatty)
        BfLog(StrPrintf("FITDATA adding graph 1D: addgraph=%d (&0x2=%d)", addgraph, addgraph & 2));
      BF_EvalAll();
      if ((addgraph & 2) == 0) GraphFill1D(0, addgraph, 0, 0, 0, 0, k, 1);
      // The list is rebuilt over the whole range in axis order, so the second curve also shows the
      // cells the fit left out. From here on k counts these cells and no longer the fitted points.
      k = 0;
      for (int i = i1; i <= i2; ++i)
        for (int j = j1; j <= j2; ++j) {
          const auto n = static_cast<std::size_t>(k++);
          x[n] = XAxis(i), y[n] = YAxis(j), z[n] = ZZ(i, j);
        }
      BF_EvalAll();
      GraphFill1D(0, 0, 0, 0.00049, 0, 0, k, 1);
      if (chatty) BfLog("FITDATA adding graph 1D DONE");
    } else if (chatty) {
      BfLog("FITDATA adding graph 2D");
      BfLog("FITDATA adding graph 2D DONE");
    }
  }
  return result;
}

int BF_Fitter::GraphFill1D(int set, int flags, int mode, double base, int curve, int first, int end,
                           double scale) {
  if (debugLevel > 100)
    BfLog(StrPrintf("GraphFill1D, mod=%d, addgraph=%d, mode=%d, base=%.3f, i1=%d, i2=%d, max1d=%d",
                    set, flags, mode, base, first, end, bf_max1d));
  if (!BfSetIndexValid(set) || first < 0 || first >= bf_max1d || end > bf_max1d) return 0;
  DataSet& s = GenData[set];
  if (flags % 2 != 0) DataSet_Delete(&s);
  if (s.points == nullptr) DataSet_Allocate(&s, s.slotNumber, s.isGenerated);
  s.mode = 0;
  s.stamp1Kind = 10, s.stamp2Kind = 0;
  StrCopyCut(s.comment, sizeof s.comment, "Min. Deviation, ");
  StrCopyCut(s.methodLine, sizeof s.methodLine, "[Min. Deviation, , EllipsometerType=1]");
  DataSet_StoreSlotHeader(&s, &s, 1);
  int written = 0;
  auto append = [&](double wvl, double value, std::size_t i) {
    // A point that finds no room is dropped without a message, and the returned count leaves it
    // out.
    if (!BfSetRoom(s)) return;
    DataPoint p{};
    p.selected = 1;
    p.fileSlot = static_cast<std::uint8_t>(curve);
    p.fileMode = static_cast<std::uint8_t>(s.mode);
    p.fileStamp1 = static_cast<std::uint8_t>(s.stamp1Kind);
    p.fileStamp2 = static_cast<std::uint8_t>(s.stamp2Kind);
    p.ellipsometerType = 1;
    p.type = dataType;
    p.wvl = static_cast<float>(wvl);
    p.angle = static_cast<float>(x[i]);
    p.value1 = p.value2 = static_cast<float>(value * scale);
    p.sigma1 = p.sigma2 = 1.0f;
    // The x value goes into angle and y into stamp, the fields from which bf_ungraph rebuilds its
    // slots.
    p.stamp = static_cast<float>(y[i] + base);
    s.points[s.numPoints++] = p;
    ++written;
  };
  for (int i = first; i < end; ++i) {
    const auto n = static_cast<std::size_t>(i);
    append(x1, z[n], n);
    // The shifted wavelength keeps the fitted values apart from the measured ones: x1 = 500 gives
    // a second curve at 500.01, which bf_ungraph would read as a group of its own.
    if (mode == 0) append(x1 + 0.01, zfit[n], n);
  }
  GenDataSortAndGraph(set, 6012);
  return written;
}

int BF_Fitter::bf_ungraph(int set) {
  BfLog("bf ungraph start");
  if (!BfSetIndexValid(set)) return 1;
  DataSet& s = GenData[set];
  const int n = s.points == nullptr ? 0 : s.numPoints;
  // Sorts the set itself, not a copy. Points of equal stamp and wavelength have to be neighbours
  // for the grouping below, and with the angle as last key x rises within a sweep.
  if (n > 1)
    std::qsort(s.points, static_cast<std::size_t>(n), sizeof(DataPoint),
               [](const void* pa, const void* pb) {
                 const auto& p = *static_cast<const DataPoint*>(pa);
                 const auto& q = *static_cast<const DataPoint*>(pb);
                 auto cmp = [](auto u, auto v) { return u < v ? -1 : (v < u ? 1 : 0); };
                 if (int c = cmp(p.fileSlot, q.fileSlot)) return c;
                 if (int c = cmp(p.type, q.type)) return c;
                 if (int c = cmp(p.stamp, q.stamp)) return c;
                 if (int c = cmp(p.time, q.time)) return c;
                 if (int c = cmp(p.wvl, q.wvl)) return c;
                 return cmp(p.angle, q.angle);
               });
  BfLog("ungraph start loop");
  int groups = 0, last = 0;
  for (int i = 0; i < n; ++i) {
    if (i == 0 || s.points[i].stamp != s.points[i - 1].stamp ||
        s.points[i].wvl != s.points[i - 1].wvl)
      ++groups, last = 0;
    ++last;
  }
  const bool grid = n > 0 && n == last * groups;
  BfLog(grid ? "dogrid=1" : "dogrid=0");
  if (grid) {
    // One slot more than there are groups, because slot 0 stays free for the fits: three sweeps of
    // 40 points give 4 slots of 40.
    if (BF_Allocate(last, groups + 1) != 0) return 1;
    bf_nx = last, bf_ny = slots = groups + 1;
  } else {
    // Without a grid all points go into one slot from place 0. bf_nx, bf_ny and slots stay 0, so
    // BF_FitData refuses a range on them.
    if (BF_Allocate(std::max(n, 1), 1) != 0) return 1;
  }
  BfLog("ungraph end pass1");
  BfLog("ungraph start loop");
  int pos = grid ? bf_max2dx : 0, group = 0, index = 0;
  for (int i = 0; i < n; ++i) {
    const DataPoint& p = s.points[i];
    if (i == 0 || p.stamp != s.points[i - 1].stamp || p.wvl != s.points[i - 1].wvl) {
      ++group, index = 0;
    }
    const auto q = static_cast<std::size_t>(pos++);
    x[q] = std::fabs(p.angle), y[q] = std::fabs(p.stamp), z[q] = zfit[q] = p.value1;
    dataType = p.type;
    if (grid) {
      // Each group writes the shared axis again, so the angles of the last sweep are the ones that
      // stay.
      xAxis[static_cast<std::size_t>(index)] = std::fabs(p.angle);
      yAxis[static_cast<std::size_t>(group)] = std::fabs(p.stamp);
      ZZ(index, group) = 10 * p.value1;
      ZFitGrid(index, group) = 10 * p.value2;
      slotWavelength[static_cast<std::size_t>(group)] = p.wvl;
    }
    ++index;
    const bool groupEnds =
        i + 1 == n || s.points[i + 1].stamp != p.stamp || s.points[i + 1].wvl != p.wvl;
    // Without a grid bf_n has a single place, and only the first group records its count there.
    if (groupEnds && (grid || group == 1)) {
      bf_n[static_cast<std::size_t>(grid ? group : 0)] = index;
      BfLog(StrPrintf("i=%d, bf_n[%d-1]=%d", i, group, index));
      if (BF_LogWindow != nullptr) RtfWindow_Save(BF_LogWindow, nullptr);
    }
  }
  BfLog("ungraph end pass2");
  BfLog(StrPrintf("bf_ungraph k=%d, nx=%d, ny=%d, slots=%d", k, bf_nx, bf_ny, slots));
  if (grid)
    for (int g = 1; g < bf_ny; ++g) {
      const int b = g * bf_max2dx, cnt = bf_n[static_cast<std::size_t>(g)];
      BfLog(StrPrintf("%d, x(%.5f,%.5f), y(%.5f,%.5f), x1=%.5f, bf_n=%d", g,
                      x[static_cast<std::size_t>(b)], x[static_cast<std::size_t>(b + cnt - 1)],
                      y[static_cast<std::size_t>(b)], y[static_cast<std::size_t>(b + cnt - 1)],
                      slotWavelength[static_cast<std::size_t>(g)], cnt));
    }
  return 0;
}

int BF_Fitter::BF_GraphSlots(int set, int last, int normalise) {
  bf_title.clear(), bf_y2label.clear();
  bf_xlabel = "deviation (deg)", bf_y1label = "signal";
  // A last below -899 stands for all the slots in use.
  if (last < -899) last = slots - 1;
  for (int s = 1; s <= last && s <= 49 && s < bf_max2dy; ++s) {
    // GraphFill1D reads the wavelength from x1, so it has to be set before each call.
    x1 = slotWavelength[static_cast<std::size_t>(s)];
    const int cnt = bf_n[static_cast<std::size_t>(s)];
    double scale = 1;
    // The scale comes from the largest fitted value and applies to the measured values too: a top
    // of 0.25 gives 4, which brings the fitted curve to 1. A top that is not positive leaves the
    // scale at 1.
    if (normalise == 1 && cnt > 0) {
      double top = -9e99;
      for (int j = 0; j < cnt; ++j)
        top = std::max(top, zfit[static_cast<std::size_t>(s * bf_nx + j)]);
      if (top > 0) scale = 1 / top;
    }
    // Only the first slot passes flag 1, which empties the set; the later ones append to it. Slot
    // s becomes curve s - 1, and its places start at s * bf_nx, which needs bf_nx equal to the
    // points per slot, as bf_ungraph leaves it.
    GraphFill1D(set, s == 1 ? 1 : 0, 0, 0, s - 1, s * bf_nx, s * bf_nx + cnt, scale);
  }
  GraphFill1DStyle(1, 1);
  return 0;
}

/*
 * Turns a group of points into a few spectral channels: the mean-free values are projected on a
 * sine and cosine basis, tapered around the strongest coefficient and summed as power over
 * overlapping zones. FitXformArraysAllocate must run first, since it sizes the shared arrays and
 * builds the basis and zone weights. GroupTransform then has to see the measured data (which 0)
 * before the calculated data, because only that call sets FitXWindow, and both must pass through
 * the same window to be comparable.
 */
#include "fit/regression/group_transform.h"

#include <algorithm>
#include <cmath>

#include "core/tracked_memory.h"
#include "fit/regression/fit_arrays.h"

// This and FTPeakedness are clamped in place by FitXformArraysAllocate, so after it they hold the
// values really used.
int FTNZones = 25;
int FTPeakedness = 4;
double FTExtra[2] = {0.0, 0.0};
int FT_AlphaPack = 0;
double apckW = 0.0;
int FTGraph = -1;
int FTReturnChannels = 0;

// Suffixes 1 to 3 are the up to three values per point. The Calc, Resid, Weight and XResid arrays
// have one entry per point, the derivative matrices one row per group position and one column per
// parameter, and the remaining arrays one entry per group position.
std::vector<double> FitCalc1, FitCalc2, FitCalc3;
std::vector<double> FitResid1, FitResid2, FitResid3;
std::vector<double> FitWeight1, FitWeight2, FitWeight3;
std::vector<double> FitXResid1, FitXResid2, FitXResid3;
FitRowMatrix FitGroupDeriv1, FitGroupDeriv2, FitGroupDeriv3;
FitRowMatrix FitXDeriv1, FitXDeriv2, FitXDeriv3;
std::vector<double> FitXIn1, FitXIn2, FitXIn3;
std::vector<double> FitXCalcIn1, FitXCalcIn2, FitXCalcIn3;
std::vector<double> FitXOut1, FitXOut2, FitXOut3;
std::vector<double> FitXCalcOut1, FitXCalcOut2, FitXCalcOut3;
std::vector<double> FitXCoef1, FitXCoef2, FitXCoef3;
FitRowMatrix FitXBasis;
FitRowMatrix FitXZoneWeight;
TransformWindow FitXWindow;

namespace {

// The sizes of the last allocation. Requests are at least 1, so -1 matches none and the first call
// always allocates.
struct AllocatedSizes {
  int points = -1, parms = -1, n = -1, zones = -1, peakedness = -1;
};
AllocatedSizes g_sizes;
// Coefficients of the calculated transform (the measured ones go to FitXCoef*).
std::vector<double> g_calcCoef[3];

constexpr double kPi = 3.14159265358979323846;

// Rows come in pairs of one frequency, sine in the even row and cosine in the odd one. Rows 0 and
// 1 have f = 1, half a period across the group, and rows 4 and 5 have f = 3. With an odd n the
// last sine has no cosine.
void BuildBasis(int n) {
  FitXBasis.Resize(n, n);
  for (int m = 0; m < n; m += 2) {
    const double f = m / 2 + 1;
    for (int o = 0; o < n; ++o) {
      const double x = n > 1 ? static_cast<double>(o) / (n - 1) : 0.0;
      FitXBasis[m][o] = std::sin(f * kPi * x);
      if (m + 1 < n) FitXBasis[m + 1][o] = std::cos(f * kPi * x);
    }
  }
}

void BuildZoneWeights(int n) {
  FitXZoneWeight.Resize(n, n);
  const int h = n / 2;
  for (int z = 0; z < FTNZones && z < n; ++z) {
    // Zone centres are spread evenly inside the h frequencies: with n = 256 and 25 zones the step
    // is 128 / 26 = 4.92, so the first centre is 4 and the last 123.
    int c = static_cast<int>(std::trunc((z + 1) * (static_cast<double>(h) / (FTNZones + 1))));
    c = std::clamp(c, 0, n - 1);
    std::vector<double> raw(static_cast<std::size_t>(std::max(h, 0)), 0.0);
    double sum = 0.0;
    for (int k = 0; k < h; ++k) {
      // A triangle that is 1 at the centre and falls to both ends, sharpened by the power: with c
      // = 4, k = 0 gives 1/5, and to the 4th power 0.0016.
      double t;
      if (k == c) t = 1.0;
      else if (k < c) t = static_cast<double>(k + 1) / (c + 1);
      else t = static_cast<double>(h - k) / (h - c);
      raw[static_cast<std::size_t>(k)] = std::pow(t, FTPeakedness);
      sum += raw[static_cast<std::size_t>(k)];
    }
    for (int k = 0; k < h; ++k) {
      const double v = sum != 0.0 ? raw[static_cast<std::size_t>(k)] / sum : raw[static_cast<std::size_t>(k)];
      // Each zone's weights add up to 1. They stand in the even columns only, the sine index of
      // each pair, which is where GroupTransform reads them.
      if (2 * k < n) FitXZoneWeight[z][2 * k] = v;
    }
  }
}

}  // namespace

void FitRowMatrix::Resize(int r, int c) {
  r = std::max(r, 0);
  c = std::max(c, 0);
  data.assign(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), 0.0);
  rows.resize(static_cast<std::size_t>(r));
  // The row pointers point into data, so they must be set again whenever data may have moved.
  for (int i = 0; i < r; ++i) rows[static_cast<std::size_t>(i)] = data.data() + static_cast<std::size_t>(i) * c;
  cols = c;
}

void FitXformArraysAllocate(int points, int parms, int* groupSize) {
  points = std::max(points, 1);
  parms = std::max(parms, 1);
  int n = std::clamp(*groupSize, 2, 501);
  *groupSize = n;
  // At most n / 2 - 1 zones, but never fewer than 2: a group of 20 lowers 25 zones to 9.
  FTNZones = std::max(std::min(FTNZones, n / 2 - 1), 2);
  FTPeakedness = std::clamp(FTPeakedness, 1, 10);
  // With unchanged sizes the arrays keep their contents; any change sets all of them to zero.
  if (points == g_sizes.points && parms == g_sizes.parms && n == g_sizes.n &&
      FTNZones == g_sizes.zones && FTPeakedness == g_sizes.peakedness)
    return;
  AllocProgressMarker = 103.0;
  for (auto* v : {&FitCalc1, &FitCalc2, &FitCalc3, &FitResid1, &FitResid2, &FitResid3, &FitWeight1,
                  &FitWeight2, &FitWeight3, &FitXResid1, &FitXResid2, &FitXResid3})
    v->assign(static_cast<std::size_t>(points), 0.0);
  AllocProgressMarker = 103.1;
  for (auto* m : {&FitGroupDeriv1, &FitGroupDeriv2, &FitGroupDeriv3, &FitXDeriv1, &FitXDeriv2, &FitXDeriv3})
    m->Resize(n, parms);
  AllocProgressMarker = 103.12;
  for (auto* v : {&FitXIn1, &FitXIn2, &FitXIn3, &FitXCalcIn1, &FitXCalcIn2, &FitXCalcIn3, &FitXOut1,
                  &FitXOut2, &FitXOut3, &FitXCalcOut1, &FitXCalcOut2, &FitXCalcOut3, &FitXCoef1,
                  &FitXCoef2, &FitXCoef3, &g_calcCoef[0], &g_calcCoef[1], &g_calcCoef[2]})
    v->assign(static_cast<std::size_t>(n), 0.0);
  AllocProgressMarker = 103.14;
  // The basis and zone weights depend on the group size, zones and
  // peakedness only: a fit sizes the arrays for the data's capacity and
  // then for its points, and must not build them anew each time.
  if (n != g_sizes.n || FTNZones != g_sizes.zones || FTPeakedness != g_sizes.peakedness) {
    BuildBasis(n);
    BuildZoneWeights(n);
  }
  AllocProgressMarker = 103.16;
  // Stored after the arrays and the basis are ready, because GroupTransform takes its N from here.
  g_sizes = {points, parms, n, FTNZones, FTPeakedness};
}

// Returns the number of channels filled per value, or 0 when nothing has been allocated or the
// group has fewer points than zones. Inputs are read from the FitXIn or FitXCalcIn arrays, so the
// caller fills these first.
int GroupTransform(int which, int n, int nvals) {
  const int N = g_sizes.n > 0 ? g_sizes.n : 0;
  if (n < FTNZones || N < 2) return 0;
  n = std::min(n, N);
  nvals = std::clamp(nvals, 1, 3);
  if (which == 0) FitXWindow = TransformWindow{};
  std::vector<double>* in[3] = {which == 0 ? &FitXIn1 : &FitXCalcIn1, which == 0 ? &FitXIn2 : &FitXCalcIn2,
                                which == 0 ? &FitXIn3 : &FitXCalcIn3};
  std::vector<double>* out[3] = {which == 0 ? &FitXOut1 : &FitXCalcOut1,
                                 which == 0 ? &FitXOut2 : &FitXCalcOut2,
                                 which == 0 ? &FitXOut3 : &FitXCalcOut3};
  // The calculated coefficients go to separate arrays, so the measured ones survive the second
  // call.
  std::vector<double>* coef[3] = {which == 0 ? &FitXCoef1 : &g_calcCoef[0],
                                  which == 0 ? &FitXCoef2 : &g_calcCoef[1],
                                  which == 0 ? &FitXCoef3 : &g_calcCoef[2]};
  for (int v = 0; v < nvals; ++v) {
    const std::vector<double>& x = *in[v];
    // Without taking off the mean, a constant offset would leak into the coefficients and could
    // decide the peak.
    double mean = 0.0;
    for (int k = 0; k < n; ++k) mean += x[static_cast<std::size_t>(k)];
    mean /= n;
    std::vector<double>& c = *coef[v];
    for (int j = 0; j < N; ++j) {
      double s = 0.0;
      const double* b = FitXBasis[j];
      for (int k = 0; k < n; ++k) s += b[k] * (x[static_cast<std::size_t>(k)] - mean);
      c[static_cast<std::size_t>(j)] = s;
    }
  }
  if (which == 0) {
    for (int j = 0; j < N; ++j)
      for (int v = 0; v < nvals; ++v) {
        // One peak is sought over all values together, so they share a window; on a tie the lower
        // index stays.
        const double a = std::fabs((*coef[v])[static_cast<std::size_t>(j)]);
        if (a > FitXWindow.largest) {
          FitXWindow.largest = a;
          FitXWindow.peak = j;
        }
      }
    FitXWindow.parity = FitXWindow.peak % 2;
    // The window reaches a tenth of N to each side: N = 100 with the peak at 20 gives 10 to 30.
    const int h = static_cast<int>(std::trunc(0.1 * N));
    FitXWindow.lower = FitXWindow.peak - h;
    FitXWindow.upper = FitXWindow.peak + h;
  }
  // These limits also keep the taper's divisors, lo and N - hi, at 1 or more.
  FitXWindow.lower = std::max(FitXWindow.lower, 1);
  FitXWindow.upper = std::min(FitXWindow.upper, N - 1);
  const int lo = FitXWindow.lower;
  const int hi = FitXWindow.upper;
  for (int j = 0; j + 1 < N; j += 2) {
    double taper = 1.0;
    // With N = 100 and the window 10 to 30, j = 4 is scaled by 0.4 and j = 60 by 40 / 70 = 0.57.
    if (j < lo) taper = static_cast<double>(j) / lo;
    else if (j > hi) taper = static_cast<double>(N - j) / (N - hi);
    for (int v = 0; v < nvals; ++v) {
      std::vector<double>& c = *coef[v];
      c[static_cast<std::size_t>(j)] *= taper;
      c[static_cast<std::size_t>(j + 1)] *= taper;
      // The member of each pair with the peak's parity, sine or cosine, replaces the other.
      if (FitXWindow.parity == 0) c[static_cast<std::size_t>(j + 1)] = c[static_cast<std::size_t>(j)];
      else c[static_cast<std::size_t>(j)] = c[static_cast<std::size_t>(j + 1)];
    }
  }
  const int pairs = (N - 3) / 2 + 1;
  int channels = FTNZones;
  for (int v = 0; v < nvals; ++v) {
    const std::vector<double>& c = *coef[v];
    std::vector<double>& o = *out[v];
    for (int z = 0; z < FTNZones; ++z) {
      // The tiny start value keeps a zone's power above zero even for constant input.
      double s = 1e-30;
      for (int p = 0; p < pairs && N > 2; ++p) {
        const int j = 2 * p;
        s += (c[static_cast<std::size_t>(j)] * c[static_cast<std::size_t>(j)] +
              c[static_cast<std::size_t>(j + 1)] * c[static_cast<std::size_t>(j + 1)]) *
             FitXZoneWeight[z][j];
      }
      o[static_cast<std::size_t>(z)] = s;
    }
  }
  if (FTExtra[0] != 0.0) {
    // Appends scaled even-indexed coefficients after the zones: n = 100 with 25 zones gives q = 74
    // and 36 more channels, 61 in all.
    const int q = 2 * ((n - FTNZones) / 2);
    if (q > 2) {
      const int extra = q / 2 - 1;
      for (int v = 0; v < nvals; ++v)
        for (int e = 0; e < extra && channels + e < N; ++e)
          (*out[v])[static_cast<std::size_t>(channels + e)] = FTExtra[0] * (*coef[v])[static_cast<std::size_t>(2 * e)];
      channels = std::min(channels + extra, N);
    }
  }
  if (FTExtra[1] != 0.0) {
    // Uses the channels left by the step above, here with the odd-indexed coefficients: from 61
    // channels, q = 38 adds 18 and makes 79.
    const int q = 2 * ((n - channels) / 2);
    if (q >= 4) {
      const int extra = q / 2 - 1;
      for (int v = 0; v < nvals; ++v)
        for (int e = 0; e < extra && channels + e < N; ++e)
          (*out[v])[static_cast<std::size_t>(channels + e)] =
              FTExtra[1] * (*coef[v])[static_cast<std::size_t>(2 * e + 1)];
      channels = std::min(channels + extra, N);
    }
  }
  return channels;
}

bool FitXformArraysAllocateStep(int points, int parms, int xformPts) {
  // The clamped group size stays in this local copy and does not reach the caller.
  int n = xformPts;
  FitXformArraysAllocate(points, parms, &n);
  return true;
}

void GroupTransform_ResetForTests() {
  FTNZones = 25;
  FTPeakedness = 4;
  FTExtra[0] = FTExtra[1] = 0.0;
  FT_AlphaPack = 0;
  apckW = 0.0;
  FTGraph = -1;
  FTReturnChannels = 0;
  FitXWindow = TransformWindow{};
  // Makes GroupTransform return 0 until the next allocation, which then builds everything anew.
  g_sizes = AllocatedSizes{};
}

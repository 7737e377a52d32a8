/*
 * Reduces a run of neighbouring values to a few spectral channels. FitXformArraysAllocate must run
 * first: it sizes the arrays in FitMeritWork and builds the basis and zone weights that
 * GroupTransform reads. GroupTransform projects the mean-free values on the basis, tapers the
 * coefficients around the strongest one and sums their power by zone. The taper window is shared
 * state: the call for measured values sets it and the following call for calculated values reuses
 * it, so that order matters.
 */
#include "fit/engine/group_transform.h"

#include <algorithm>
#include <cmath>

#include "core/tracked_memory.h"
#include "fit/engine/fit_arrays.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Even rows hold sines and the odd row after each the cosine of the same frequency, so rows 0 and
// 1 have f = 1 and rows 2 and 3 have f = 2. With odd n the last sine has no partner.
void BuildBasis(FitMeritWork& wk, int n) {
  wk.basis.Resize(n, n);
  for (int m = 0; m < n; m += 2) {
    const double f = m / 2 + 1;
    for (int o = 0; o < n; ++o) {
      const double x = n > 1 ? static_cast<double>(o) / (n - 1) : 0.0;
      wk.basis[m][o] = std::sin(f * kPi * x);
      if (m + 1 < n) wk.basis[m + 1][o] = std::cos(f * kPi * x);
    }
  }
}

// Each zone's weights sum to 1 and sit in even columns only, one per sine/cosine pair; the odd
// columns stay zero.
void BuildZoneWeights(FitMeritWork& wk, int n) {
  wk.zoneWeight.Resize(n, n);
  const int h = n / 2;
  for (int z = 0; z < wk.transform.zones && z < n; ++z) {
    // The zone's centre, counted in pairs: with n = 100 and 25 zones the spacing is 50/26 = 1.92,
    // so zone 0 peaks at pair 1 and zone 24 at pair 48.
    int c =
        static_cast<int>(std::trunc((z + 1) * (static_cast<double>(h) / (wk.transform.zones + 1))));
    c = std::clamp(c, 0, n - 1);
    std::vector<double> raw(static_cast<std::size_t>(std::max(h, 0)), 0.0);
    double sum = 0.0;
    for (int k = 0; k < h; ++k) {
      double t;
      if (k == c) t = 1.0;
      else if (k < c) t = static_cast<double>(k + 1) / (c + 1);
      else t = static_cast<double>(h - k) / (h - c);
      raw[static_cast<std::size_t>(k)] = std::pow(t, wk.transform.peakedness);
      sum += raw[static_cast<std::size_t>(k)];
    }
    for (int k = 0; k < h; ++k) {
      const double v = sum != 0.0 ? raw[static_cast<std::size_t>(k)] / sum : raw[static_cast<std::size_t>(k)];
      if (2 * k < n) wk.zoneWeight[z][2 * k] = v;
    }
  }
}

}  // namespace

void FitRowMatrix::Resize(int r, int c) {
  r = std::max(r, 0);
  c = std::max(c, 0);
  data.assign(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), 0.0);
  rows.resize(static_cast<std::size_t>(r));
  // The row pointers aim into data, which assign may have moved, so they are rebuilt on each
  // resize.
  for (int i = 0; i < r; ++i) rows[static_cast<std::size_t>(i)] = data.data() + static_cast<std::size_t>(i) * c;
  cols = c;
}

void FitXformArraysAllocate(FitMeritWork& wk, int points, int parms, int* groupSize) {
  points = std::max(points, 1);
  parms = std::max(parms, 1);
  int n = std::clamp(*groupSize, 2, 501);
  *groupSize = n;
  // The floor of 2 is applied last and wins for small groups: n = 4 gives an upper limit of 1, yet
  // zones becomes 2.
  wk.transform.zones = std::max(std::min(wk.transform.zones, n / 2 - 1), 2);
  wk.transform.peakedness = std::clamp(wk.transform.peakedness, 1, 10);
  // Compared after clamping. On this early return the arrays keep their contents instead of being
  // zeroed.
  if (points == wk.sizes.points && parms == wk.sizes.parms && n == wk.sizes.n &&
      wk.transform.zones == wk.sizes.zones && wk.transform.peakedness == wk.sizes.peakedness)
    return;
  AllocProgressMarker = 103.0;
  for (auto* v : {&wk.calc1, &wk.calc2, &wk.calc3, &wk.resid1, &wk.resid2, &wk.resid3, &wk.weight1,
                  &wk.weight2, &wk.weight3, &wk.xResid1, &wk.xResid2, &wk.xResid3})
    v->assign(static_cast<std::size_t>(points), 0.0);
  AllocProgressMarker = 103.1;
  for (auto* m :
       {&wk.groupDeriv1, &wk.groupDeriv2, &wk.groupDeriv3, &wk.xDeriv1, &wk.xDeriv2, &wk.xDeriv3})
    m->Resize(n, parms);
  AllocProgressMarker = 103.12;
  for (auto* v : {&wk.xIn1, &wk.xIn2, &wk.xIn3, &wk.xCalcIn1, &wk.xCalcIn2, &wk.xCalcIn3, &wk.xOut1,
                  &wk.xOut2, &wk.xOut3, &wk.xCalcOut1, &wk.xCalcOut2, &wk.xCalcOut3, &wk.xCoef1,
                  &wk.xCoef2, &wk.xCoef3, &wk.calcCoef[0], &wk.calcCoef[1], &wk.calcCoef[2]})
    v->assign(static_cast<std::size_t>(n), 0.0);
  AllocProgressMarker = 103.14;
  // The basis and zone weights depend on the group size, zones and
  // peakedness only: a fit sizes the arrays for the data's capacity and
  // then for its points, and must not build them anew each time.
  if (n != wk.sizes.n || wk.transform.zones != wk.sizes.zones ||
      wk.transform.peakedness != wk.sizes.peakedness) {
    BuildBasis(wk, n);
    BuildZoneWeights(wk, n);
  }
  AllocProgressMarker = 103.16;
  wk.sizes = {points, parms, n, wk.transform.zones, wk.transform.peakedness};
}

int GroupTransform(FitMeritWork& wk, int which, int n, int nvals) {
  // Before the first allocation sizes.n is -1, which becomes 0 here and makes the call return 0.
  const int N = wk.sizes.n > 0 ? wk.sizes.n : 0;
  if (n < wk.transform.zones || N < 2) return 0;
  n = std::min(n, N);
  nvals = std::clamp(nvals, 1, 3);
  if (which == 0) wk.window = TransformWindow{};
  std::vector<double>* in[3] = {which == 0 ? &wk.xIn1 : &wk.xCalcIn1,
                                which == 0 ? &wk.xIn2 : &wk.xCalcIn2,
                                which == 0 ? &wk.xIn3 : &wk.xCalcIn3};
  std::vector<double>* out[3] = {which == 0 ? &wk.xOut1 : &wk.xCalcOut1,
                                 which == 0 ? &wk.xOut2 : &wk.xCalcOut2,
                                 which == 0 ? &wk.xOut3 : &wk.xCalcOut3};
  std::vector<double>* coef[3] = {which == 0 ? &wk.xCoef1 : &wk.calcCoef[0],
                                  which == 0 ? &wk.xCoef2 : &wk.calcCoef[1],
                                  which == 0 ? &wk.xCoef3 : &wk.calcCoef[2]};
  for (int v = 0; v < nvals; ++v) {
    const std::vector<double>& x = *in[v];
    double mean = 0.0;
    for (int k = 0; k < n; ++k) mean += x[static_cast<std::size_t>(k)];
    mean /= n;
    std::vector<double>& c = *coef[v];
    for (int j = 0; j < N; ++j) {
      double s = 0.0;
      const double* b = wk.basis[j];
      // A group shorter than N uses just the first n samples of each basis row.
      for (int k = 0; k < n; ++k) s += b[k] * (x[static_cast<std::size_t>(k)] - mean);
      c[static_cast<std::size_t>(j)] = s;
    }
  }
  if (which == 0) {
    for (int j = 0; j < N; ++j)
      for (int v = 0; v < nvals; ++v) {
        const double a = std::fabs((*coef[v])[static_cast<std::size_t>(j)]);
        // The strict comparison keeps the lowest index on a tie; if every coefficient is zero,
        // peak stays 0.
        if (a > wk.window.largest) {
          wk.window.largest = a;
          wk.window.peak = j;
        }
      }
    wk.window.parity = wk.window.peak % 2;
    // With N = 100 the half width is 10, so a peak at 30 gives the window 20 to 40.
    const int h = static_cast<int>(std::trunc(0.1 * N));
    wk.window.lower = wk.window.peak - h;
    wk.window.upper = wk.window.peak + h;
  }
  // These limits keep both taper divisors, lo and N - hi, at 1 or more.
  wk.window.lower = std::max(wk.window.lower, 1);
  wk.window.upper = std::min(wk.window.upper, N - 1);
  const int lo = wk.window.lower;
  const int hi = wk.window.upper;
  for (int j = 0; j + 1 < N; j += 2) {
    double taper = 1.0;
    // For a window of 20 to 40 and N = 100, j = 10 is scaled by 0.5 and j = 70 by 30/60 = 0.5.
    if (j < lo) taper = static_cast<double>(j) / lo;
    else if (j > hi) taper = static_cast<double>(N - j) / (N - hi);
    for (int v = 0; v < nvals; ++v) {
      std::vector<double>& c = *coef[v];
      c[static_cast<std::size_t>(j)] *= taper;
      c[static_cast<std::size_t>(j + 1)] *= taper;
      // Both members of a pair take the value of the phase that held the peak, sine for parity 0,
      // so the other phase adds nothing of its own to the power.
      if (wk.window.parity == 0)
        c[static_cast<std::size_t>(j + 1)] = c[static_cast<std::size_t>(j)];
      else c[static_cast<std::size_t>(j)] = c[static_cast<std::size_t>(j + 1)];
    }
  }
  // N = 100 gives 49 pairs, the last at j = 96, so the pair 98/99 is left out. N = 2 would still
  // give 1, hence the N > 2 test in the loop.
  const int pairs = (N - 3) / 2 + 1;
  int channels = wk.transform.zones;
  for (int v = 0; v < nvals; ++v) {
    const std::vector<double>& c = *coef[v];
    std::vector<double>& o = *out[v];
    for (int z = 0; z < wk.transform.zones; ++z) {
      // The tiny start value keeps a channel above zero even when its coefficients vanish.
      double s = 1e-30;
      for (int p = 0; p < pairs && N > 2; ++p) {
        const int j = 2 * p;
        s += (c[static_cast<std::size_t>(j)] * c[static_cast<std::size_t>(j)] +
              c[static_cast<std::size_t>(j + 1)] * c[static_cast<std::size_t>(j + 1)]) *
             wk.zoneWeight[z][j];
      }
      o[static_cast<std::size_t>(z)] = s;
    }
  }
  if (wk.transform.extra[0] != 0.0) {
    // With n = 60 and 25 zones, q is 34 and 16 channels are appended after the zones, making 41.
    // They carry signed, scaled coefficients from the even indexes, not power.
    const int q = 2 * ((n - wk.transform.zones) / 2);
    if (q > 2) {
      const int extra = q / 2 - 1;
      for (int v = 0; v < nvals; ++v)
        for (int e = 0; e < extra && channels + e < N; ++e)
          (*out[v])[static_cast<std::size_t>(channels + e)] =
              wk.transform.extra[0] * (*coef[v])[static_cast<std::size_t>(2 * e)];
      channels = std::min(channels + extra, N);
    }
  }
  if (wk.transform.extra[1] != 0.0) {
    // Counts from the channels already filled: continuing with 41 of 60, q is 18 and 8 more
    // follow. A negative difference fails the test below.
    const int q = 2 * ((n - channels) / 2);
    if (q >= 4) {
      const int extra = q / 2 - 1;
      for (int v = 0; v < nvals; ++v)
        for (int e = 0; e < extra && channels + e < N; ++e)
          (*out[v])[static_cast<std::size_t>(channels + e)] =
              wk.transform.extra[1] * (*coef[v])[static_cast<std::size_t>(2 * e + 1)];
      channels = std::min(channels + extra, N);
    }
  }
  return channels;
}

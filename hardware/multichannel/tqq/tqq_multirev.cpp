/*
 * Turns buffers of block readings, taken while a wheel turns, into rows aligned to one wheel
 * position and into Fourier coefficients per channel position. MultiRev_Setup must come first: it
 * sizes the buffers, builds the projection matrix and sets the allocated flag that the later
 * methods test. MultiRev_StoreMeasurement then finds where the start pulse sits, checks it, and
 * rotates the current buffers by whole blocks to match a stored reference. MultiRev_FourierConvert
 * relies on that start-pulse position and on the projection. State passes between the methods
 * through the object's fields, not through arguments.
 */
#include "hardware/multichannel/tqq/tqq_multirev.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/time_utils.h"

multirev_Class MultiRev;

namespace {

constexpr double kMultiRevPi = 3.14159265358979323846;

}  // namespace

// Resets the counters and what was learned from earlier buffers, so the next stored measurement
// looks for the start pulse again and takes a new reference. The sizes nblks, nactual and nspins
// stay as they were.
void multirev_Class::MultiRev_ClearPointers() {
  allocated = totalEntries = refStored = 0;
  chanOffset = -1;
  startPulseError = 0;
  lastAngle = 0;
  zones = 1;
}

// Empties the buffers before the flags are reset. With allocated at 0, the methods that index
// these vectors return -1 instead of reading them.
int multirev_Class::MultiRev_Free() {
  chanTable.clear(), usedList.clear(), usedFlag.clear(), unassigned.clear(), chanWvl.clear();
  rawRows.clear(), varRows.clear(), refRows.clear(), fcRows.clear(), tagRows.clear();
  psiDelRows.clear(), fitP1Rows.clear(), fitP2Rows.clear();
  storedRef.clear(), wheelAngle.clear(), polAngle.clear(), ticks.clear(), gain.clear();
  aoi.clear(), darkOffset.clear(), curRaw.clear(), curVar.clear(), curRef.clear();
  chanNoise.clear(), curTag.clear(), basisA.clear(), basisAt.clear(), basisP.clear();
  coefAmp.clear(), coefFreq.clear(), coefPhase.clear(), edgePos.clear();
  MultiRev_ClearPointers();
  return 0;
}

// Old contents are dropped before the sizes are checked, so a refused call also loses the previous
// buffers. On success allocated is still 0, because MultiRev_Setup raises it only after the basis
// is built.
int multirev_Class::MultiRev_Alloc(int rows, int blocks, int actual, int capacity, int spins) {
  MultiRev_Free();
  // Sizes that would overflow or hold nothing are refused whole.
  if (rows <= 0 || blocks <= 0 || actual <= 0 || capacity < actual || spins <= 0 ||
      static_cast<long long>(rows) * blocks * actual > 50'000'000LL) {
    // With nblks at 0, N() is 0 and MultiRev_BuildBasis returns without touching the emptied
    // matrices.
    nblks = nactual = chanCapacity = 0;
    return -1;
  }
  nmeasMax = rows, nblks = blocks, nactual = actual, chanCapacity = capacity, nspins = spins;
  const std::size_t n = static_cast<std::size_t>(N());
  const std::size_t all = n * static_cast<std::size_t>(rows);
  const std::size_t c = static_cast<std::size_t>(capacity);
  chanTable.assign(c, 0), usedList.assign(c, 0), usedFlag.assign(c, 0);
  unassigned.assign(c, 1), chanWvl.assign(c, -1.0);
  rawRows.assign(all, 0.0), varRows.assign(all, 0.0), refRows.assign(all, 0.0);
  fcRows.assign(all, 0.0), tagRows.assign(all, 0);
  psiDelRows.assign(static_cast<std::size_t>(9 * actual) * static_cast<std::size_t>(rows), 0.0);
  storedRef.assign(n, 0.0);
  for (auto* v : {&wheelAngle, &polAngle, &ticks, &gain, &aoi})
    v->assign(static_cast<std::size_t>(rows), 0.0);
  // One row of offsets per gain index below the block count.
  darkOffset.assign(static_cast<std::size_t>(blocks) * static_cast<std::size_t>(actual), 0.0);
  curRaw.assign(n, 0.0), curVar.assign(n, 0.0), curRef.assign(n, 0.0), curTag.assign(n, 0);
  chanNoise.assign(static_cast<std::size_t>(actual), 0.0);
  const std::size_t b = static_cast<std::size_t>(blocks);
  basisA.assign(b, std::vector<double>(b, 0.0));
  basisAt.assign(b, std::vector<double>(b, 0.0));
  basisP.assign(b, std::vector<double>(b, 0.0));
  coefAmp.assign(b, 0.0), coefFreq.assign(b, 0.0), coefPhase.assign(b, 0.0);
  totalEntries = static_cast<int>(all);
  const double r = static_cast<double>(N());
  // Thresholds are angles converted to readings, N() readings spanning spins x 360 degrees. With
  // 7200 readings in one spin and the default angles, the gap limit is 7200 x 19 / 360 = 380
  // readings and the centroid half width is 7200 x 1.5 / 360 = 30.
  gapMinReadings = static_cast<int>(r * (indexGapDeg - 5) / (spins * 360.0));
  centroidHalf = static_cast<int>(r * centroidDeg / (spins * 360.0));
  edgesExpected = spins * edgesPerRev;
  edgePos.assign(static_cast<std::size_t>(edgesExpected), 0.0);
  // Channel 0 starts out as used. Index 0 exists because capacity is at least actual, which is at
  // least 1.
  chanTable[0] = 0, usedList[0] = 0, usedFlag[0] = 1, chanWvl[0] = 5000, unassigned[0] = 0;
  return 0;
}

// Keeps the row count of an earlier allocation, or takes 200 when that count is not positive. The
// basis needs the sizes and matrices that MultiRev_Alloc has just set.
int multirev_Class::MultiRev_Setup(int blocks, int actual, int spins, int basisCount) {
  const int r = MultiRev_Alloc(nmeasMax > 0 ? nmeasMax : 200, blocks, actual, actual, spins);
  if (r == 0) MultiRev_BuildBasis(basisP, 2, 0, basisCount);
  // totalEntries is positive only after a successful allocation, so a refused one leaves the
  // object marked unusable.
  allocated = totalEntries > 0 ? 1 : 0;
  return r;
}

// Gauss-Jordan elimination with full pivoting. Each pass takes the largest element among the rows
// and columns not yet used, brings it to the diagonal by a row swap and clears its column in the
// other rows. The matrix is overwritten step by step, so after a nonzero return it holds neither
// the input nor an inverse.
int GaussJordanInvert(std::vector<std::vector<double>>& a, int n) {
  std::vector<int> indxc(static_cast<std::size_t>(n)), indxr(indxc), ipiv(indxc.size(), 0);
  for (int i = 0; i < n; ++i) {
    double big = 0;
    int irow = -1, icol = -1;
    for (int j = 0; j < n; ++j) {
      if (ipiv[static_cast<std::size_t>(j)] == 1) continue;
      for (int k = 0; k < n; ++k) {
        if (ipiv[static_cast<std::size_t>(k)] == 0) {
          const double v = std::fabs(a[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]);
          // The comparison accepts equality, so a remainder of zeros still yields a pivot and is
          // reported below as a zero pivot. If the remaining elements are all NaN, no comparison
          // holds and icol stays -1.
          if (v >= big) big = v, irow = j, icol = k;
        } else if (ipiv[static_cast<std::size_t>(k)] > 1) {
          return 1;
        }
      }
    }
    if (icol < 0) return 2;
    if (++ipiv[static_cast<std::size_t>(icol)] > 1) return 1;
    if (irow != icol)
      std::swap(a[static_cast<std::size_t>(irow)], a[static_cast<std::size_t>(icol)]);
    // The swap is recorded because exchanging rows of the input exchanges columns of the inverse,
    // which is undone after the last pass.
    indxr[static_cast<std::size_t>(i)] = irow;
    indxc[static_cast<std::size_t>(i)] = icol;
    std::vector<double>& prow = a[static_cast<std::size_t>(icol)];
    if (prow[static_cast<std::size_t>(icol)] == 0.0) return 2;
    const double pivinv = 1.0 / prow[static_cast<std::size_t>(icol)];
    // Writing 1 before scaling puts the inverse's own element in the pivot's place, so no second
    // matrix is needed. The 0 written into the other rows below serves the same purpose.
    prow[static_cast<std::size_t>(icol)] = 1.0;
    for (int l = 0; l < n; ++l) prow[static_cast<std::size_t>(l)] *= pivinv;
    for (int ll = 0; ll < n; ++ll) {
      if (ll == icol) continue;
      std::vector<double>& row = a[static_cast<std::size_t>(ll)];
      const double dum = row[static_cast<std::size_t>(icol)];
      row[static_cast<std::size_t>(icol)] = 0.0;
      for (int l = 0; l < n; ++l)
        row[static_cast<std::size_t>(l)] -= prow[static_cast<std::size_t>(l)] * dum;
    }
  }
  // The column swaps must run in the reverse order of the row swaps, since each one undoes the
  // latest exchange still in effect.
  for (int l = n - 1; l >= 0; --l) {
    const int r = indxr[static_cast<std::size_t>(l)], c = indxc[static_cast<std::size_t>(l)];
    if (r == c) continue;
    for (int k = 0; k < n; ++k)
      std::swap(a[static_cast<std::size_t>(k)][static_cast<std::size_t>(r)],
                a[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)]);
  }
  return 0;
}

// Builds the design matrix A, whose entry (i, j) is the integral of harmonic j over the angle that
// block i covers, then the projection P that takes block values to coefficients. startFraction
// leaves out that part at the start of each block's angle. Rows of target beyond ncoef may keep
// leftovers of A, so readers must stop at ncoef.
int multirev_Class::MultiRev_BuildBasis(std::vector<std::vector<double>>& target, int type,
                                        double startFraction, int count) {
  const std::size_t b = static_cast<std::size_t>(nblks);
  if (nblks <= 0) return 0;
  if (target.size() < b) target.assign(b, std::vector<double>(b, 0.0));
  if (type == 1) {
    ncoef = 5;
    const double freq[5] = {0, 2, 2, 4, 4}, phase[5] = {0, -90, 0, -90, 0};
    for (int i = 0; i < 5 && i < nblks; ++i)
      coefAmp[static_cast<std::size_t>(i)] = 1, coefFreq[static_cast<std::size_t>(i)] = freq[i],
      coefPhase[static_cast<std::size_t>(i)] = phase[i];
    idxDC = 0, idxSin2 = 1, idxCos2 = 2, idxSin4 = 3, idxCos4 = 4;
  } else {
    // Type 0 uses one coefficient per block of a spin but at least 13: 40 blocks over 2 spins give
    // 20. The clamps keep ncoef within nblks, since more unknowns than block values could not be
    // solved for.
    ncoef = type == 2 ? count : std::max(13, nblks / nspins);
    if (nblks > 2) ncoef = std::clamp(ncoef, 3, nblks);
    ncoef = std::clamp(ncoef, 1, nblks);
    // The order is constant, sin 1, cos 1, sin 2, cos 2 and so on, a phase of -90 degrees turning
    // the cosine into a sine. Thus i = 3 gives frequency 2 as a sine and i = 8 gives frequency 4
    // as a cosine, which the indexes set below rely on.
    for (int i = 0; i < ncoef; ++i) {
      coefAmp[static_cast<std::size_t>(i)] = 1;
      coefFreq[static_cast<std::size_t>(i)] = (i + 1) / 2;
      coefPhase[static_cast<std::size_t>(i)] = (i % 2 == 1) ? -90 : 0;
    }
    idxDC = 0, idxSin2 = 3, idxCos2 = 4, idxSin4 = 7, idxCos4 = 8;
  }
  ncoef = std::min(ncoef, nblks);
  // Wheel angle covered by one block, in radians: 40 blocks over 2 spins give 18 degrees.
  const double d = 2 * kMultiRevPi * nspins / nblks;
  for (int i = 0; i < nblks; ++i) {
    const double begin = d * (i + startFraction), end = d * (i + 1);
    for (int j = 0; j < ncoef; ++j) {
      const double n = coefFreq[static_cast<std::size_t>(j)];
      const double ph = coefPhase[static_cast<std::size_t>(j)] * kMultiRevPi / 180;
      const double amp = coefAmp[static_cast<std::size_t>(j)];
      // The integral of cos(n x + ph) divides by n, so the constant term needs its own case, which
      // is the width of the block.
      const double v = n > 0 ? (std::sin(ph + n * end) - std::sin(ph + n * begin)) * amp / n
                             : (end - begin) * amp;
      target[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = v;
      basisA[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = v;
    }
  }
  // As many unknowns as blocks make A square, and its plain inverse is already the projection.
  if (nblks == ncoef) return GaussJordanInvert(target, nblks);
  // P = (At A)^-1 At.
  for (int j = 0; j < ncoef; ++j)
    for (int k = 0; k < nblks; ++k)
      basisAt[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] =
          basisA[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
  std::vector<std::vector<double>> ata(static_cast<std::size_t>(ncoef),
                                       std::vector<double>(static_cast<std::size_t>(ncoef), 0.0));
  for (int j = 0; j < ncoef; ++j)
    for (int m = 0; m < ncoef; ++m)
      for (int k = 0; k < nblks; ++k)
        ata[static_cast<std::size_t>(j)][static_cast<std::size_t>(m)] +=
            basisAt[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] *
            basisA[static_cast<std::size_t>(k)][static_cast<std::size_t>(m)];
  const int r = GaussJordanInvert(ata, ncoef);
  for (int j = 0; j < ncoef; ++j)
    for (int k = 0; k < nblks; ++k) {
      double s = 0;
      for (int m = 0; m < ncoef; ++m)
        s += ata[static_cast<std::size_t>(j)][static_cast<std::size_t>(m)] *
             basisAt[static_cast<std::size_t>(m)][static_cast<std::size_t>(k)];
      target[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] = s;
    }
  // The top left corner of basisA now holds the inverse of At A in place of the design matrix.
  for (int j = 0; j < ncoef; ++j)
    for (int m = 0; m < ncoef; ++m)
      basisA[static_cast<std::size_t>(j)][static_cast<std::size_t>(m)] =
          ata[static_cast<std::size_t>(j)][static_cast<std::size_t>(m)];
  return r;
}

void multirev_Class::MultiRev_ResetStartTick() { startTick = static_cast<double>(TickMs()); }

// Averages a buffer over its blocks into one offset per position for gain row g. A negative g
// clears every row and does not need a buffer; otherwise buffer must hold nblks x nactual values.
int multirev_Class::MultiRev_SetDarkOffsets(const double* buffer, int g) {
  if (allocated == 0) return -1;
  if (g < 0) {
    std::fill(darkOffset.begin(), darkOffset.end(), 0.0);
    return 0;
  }
  if (buffer == nullptr || g >= nblks) return -2;
  for (int c = 0; c < nactual; ++c) {
    double s = 0;
    for (int k = 0; k < nblks; ++k) s += buffer[c + k * nactual];
    darkOffset[static_cast<std::size_t>(g * nactual + c)] = s / nblks;
  }
  return 0;
}

// Slides a window over the cyclic reference, records an edge wherever the window sum crosses half
// height, and turns the mean edge position, counted from the index edge, into an angle in radians
// from 0 up to 2 pi. The levels are expected to run from 0 to 1, as the half-height tests assume.
int multirev_Class::MultiRev_WheelAngle(const double* r, double* angle, double* spread) {
  *angle = lastAngle;
  *spread = 0;
  if (allocated == 0) return -1;
  const int n = N();
  const int w = windowWidth;
  const double h = w / 2.0;
  // The double modulo also maps negative positions into the buffer, which the centroid window
  // needs near k = 0.
  auto at = [&](long k) { return r[((k % n) + n) % n]; };
  edgeCount = 0;
  double V = 0;
  double S = 0;
  for (int k = 0; k < w; ++k) S += at(k);
  bool state = S > h;
  for (int k = 0; k < n; ++k) {
    // S covers readings k to k + w - 1 and S2 the window one reading later, so each step costs one
    // subtraction and one addition.
    const double S2 = S - at(k) + at(k + w);
    const bool state2 = S2 > h;
    if (state2 != state) {
      // The test comes before the store because edgePos has room for exactly edgesExpected
      // positions.
      if (edgeCount >= edgesExpected) return -2;
      double pos = 0;
      if (nrevs < 2) {
        // Interpolates between the two window sums: with h = 2.5, S = 2 and S2 = 3 the edge lies
        // at k + 0.5. The sums differ here, since only one of them exceeds h.
        pos = k + (h - S) / (S2 - S);
      } else {
        const int c = centroidHalf;
        double sw = 0, st = 0, st2 = 0;
        for (int t = k - c; t <= k + c; ++t) {
          double v = (at(t) + at(t + 1)) / 2;
          // Folding at one half gives weight to readings in transition and none to full or empty
          // ones, so the centroid marks the middle of the edge whether it rises or falls.
          if (v > 0.5) v = 1 - v;
          sw += v, st += t * v, st2 += static_cast<double>(t) * t * v;
        }
        if (sw > 0) {
          // The pair average belongs to t + 0.5 and a window of 5 is centred 2 readings after its
          // start, so 0.5 - 2 = -1.5 gives the centroid as a window start, the same scale the
          // interpolation uses.
          pos = st / sw - 1.5;
          V += st2 / sw - (st / sw) * (st / sw);
        } else {
          pos = k - 1.5;
        }
      }
      edgePos[static_cast<std::size_t>(edgeCount++)] = pos;
    }
    S = S2, state = state2;
  }
  *spread = std::sqrt(V / edgesExpected) * (nspins * 360.0 / n);
  if (edgeCount < edgesExpected) return -3;
  const int m = edgesExpected;
  int index = -1;
  // The index edge is the one with a wide gap on both sides. Neighbours are taken cyclically, and
  // a negative distance means the pair straddles the end of the buffer.
  for (int l = 0; l < m && index < 0; ++l) {
    double before =
        edgePos[static_cast<std::size_t>(l)] - edgePos[static_cast<std::size_t>((l + m - 1) % m)];
    double after =
        edgePos[static_cast<std::size_t>((l + 1) % m)] - edgePos[static_cast<std::size_t>(l)];
    if (before < 0) before += n;
    if (after < 0) after += n;
    if (before > gapMinReadings && after > gapMinReadings) index = l;
  }
  if (index < 0) return -4;
  double sum = 0;
  for (int l = 0; l < m; ++l) {
    double p = edgePos[static_cast<std::size_t>(l)];
    // Edges before the index edge move one buffer length on, so the mean is taken over a run that
    // starts at the index and does not depend on where the buffer began.
    if (l < index) p += n, edgePos[static_cast<std::size_t>(l)] = p;
    sum += p - chanOffset;
  }
  double a = sum * (2 * kMultiRevPi * nspins / n) / m;
  // Averaging over several spins moves the mean half a turn later for each spin beyond the first.
  // With 2 spins the second set of edges lies 360 degrees on, which raises the mean by 180.
  if (nspins > 1) a -= (nspins - 1) * kMultiRevPi;
  a -= 161.0 * kMultiRevPi / 180;
  // Corrects for the number of blocks per spin: it is zero at 13, while 26 blocks in one spin give
  // (0.5 - 1) x 32 = -16 degrees.
  a += (13.0 * nspins / nblks - 1) * 32.0 * kMultiRevPi / 180;
  while (a < 0) a += 2 * kMultiRevPi;
  while (a >= 2 * kMultiRevPi) a -= 2 * kMultiRevPi;
  lastAngle = a;
  *angle = a;
  return 0;
}

// Multiplies each position's block values by the projection and writes coefficient j of position g
// to out[g + j x nactual]. Both inputs and out must hold N() values, and out must not overlap them
// because it is cleared first. Results follow buffer positions, not channel numbers.
int multirev_Class::MultiRev_FourierConvert(const double* readings, double* out,
                                            const double* variance) {
  if (allocated == 0) return -1;
  const int n = N();
  std::fill(out, out + n, 0.0);
  const int off = std::max(0, chanOffset);
  for (int g = 0; g < nactual; ++g) {
    // Positions ahead of the start pulse belong to the block begun before them, so their series
    // starts one block later and wraps at the end. With 4 positions and the pulse at 2, position 0
    // starts at reading 4 and takes reading 0 last.
    const int e = g >= off ? g : g + nactual;
    for (int j = 0; j < ncoef; ++j) {
      double s = 0;
      for (int k = 0; k < nblks; ++k)
        s += readings[(e + k * nactual) % n] *
             basisP[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
      out[g + j * nactual] = (0.5 / countsScale) * s;
    }
    double v = 0;
    for (int k = 0; k < nblks; ++k) v += variance[(e + k * nactual) % n];
    // The root of the summed variances over the block count is the standard error of the mean
    // block value, taking the blocks as independent.
    chanNoise[static_cast<std::size_t>(g)] = std::sqrt(v) / (countsScale * nblks);
  }
  return 0;
}

// Stores the current buffers as one row, rotated so that equal indexes mean the same wheel
// position in every row. A start-pulse mismatch returns -2 before any row data are written.
int multirev_Class::MultiRev_StoreMeasurement(int row, int revs, double tick, double pol,
                                              double gainValue, double angle) {
  if (allocated == 0 || row < 0 || row >= nmeasMax) return -1;
  const int n = N();
  // Set ahead of the rest because the tag check compares against it and MultiRev_WheelAngle picks
  // its edge method by it.
  nrevs = revs;
  if (chanOffset < 0) {
    // The position with the largest tag is taken as the start pulse, reduced to its place within a
    // block. It is then kept for later measurements until the buffers are freed.
    const auto it = std::max_element(curTag.begin(), curTag.end());
    chanOffset = static_cast<int>(it - curTag.begin()) % nactual;
    startPulseError = 0;
  }
  // The start pulse must have been counted once per revolution in every block; any other count
  // means that the readings do not line up with the blocks.
  for (int k = 0; k < nblks; ++k)
    if (curTag[static_cast<std::size_t>(chanOffset + k * nactual) % static_cast<std::size_t>(n)] !=
        nrevs) {
      startPulseError = -2;
      return -2;
    }
  // Shifts by whole blocks only, so a reading keeps its place within the block and thus its
  // channel.
  auto rotated = [&](const std::vector<double>& src, int s, std::vector<double>& dst) {
    for (int k = 0; k < n; ++k)
      dst[static_cast<std::size_t>(k)] =
          src[static_cast<std::size_t>((k + static_cast<long>(s) * nactual) % n)];
  };
  double a = 0, spread = 0;
  // The first reference with a readable wheel angle becomes the pattern for later rows. If the
  // angle cannot be found, refStored stays 0, this row is stored unshifted and the next
  // measurement tries again.
  if (refStored == 0) {
    storedRef = curRef;
    if (MultiRev_WheelAngle(storedRef.data(), &a, &spread) == 0) {
      if (a < 0) a += 2 * kMultiRevPi;
      if (a > 2 * kMultiRevPi) a -= 2 * kMultiRevPi;
      // Whole blocks contained in the angle. With 36 blocks in one spin an angle of 47 degrees
      // gives 4, and the rotated reference is left with 7 degrees.
      const int s = static_cast<int>(a * nblks / (2 * kMultiRevPi * nspins));
      rotated(curRef, s, storedRef);
      MultiRev_WheelAngle(storedRef.data(), &a, &spread);
      refStored = 1;
    }
  }
  int shift = 0;
  if (refStored != 0) {
    double best = 0;
    // Tries each block shift and keeps the one with the smallest sum of squared differences from
    // the stored reference; on a tie the lowest shift stays.
    for (int c = 0; c < nblks; ++c) {
      double sum = 0;
      for (int k = 0; k < n; ++k) {
        const double d =
            curRef[static_cast<std::size_t>((k + static_cast<long>(c) * nactual) % n)] -
            storedRef[static_cast<std::size_t>(k)];
        sum += d * d;
      }
      if (c == 0 || sum < best) best = sum, shift = c;
    }
  }
  const std::size_t r = static_cast<std::size_t>(row);
  ticks[r] = tick, polAngle[r] = pol, gain[r] = gainValue, aoi[r] = angle;
  // Readings, variances, reference and tags take the same shift, so entry k describes one and the
  // same reading in all four rows.
  for (int k = 0; k < n; ++k) {
    const std::size_t src = static_cast<std::size_t>((k + static_cast<long>(shift) * nactual) % n);
    const std::size_t dst = r * static_cast<std::size_t>(n) + static_cast<std::size_t>(k);
    rawRows[dst] = curRaw[src];
    varRows[dst] = curVar[src];
    refRows[dst] = curRef[src];
    tagRows[dst] = curTag[src];
  }
  return 0;
}

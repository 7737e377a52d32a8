/*
 * Reduces the measurement rows of a record to statistics per entry. The helpers take one entry at
 * a time, feed its values over the measurements into a small accumulator and store the result at
 * that entry's index; the public functions choose the rows, the entry count and the result arrays.
 * Raw results go to outA, while coefficient, psi/delta and fit results share outB and the stat
 * vectors, so a later call replaces an earlier one. The normaliser is shared too:
 * MultiRev_StdFitParm needs the counts left by CalcFitParmA, and FCProcessAll overwrites them.
 */
#include "hardware/multichannel/diagnostics/multirev_stats.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/running_stats.h"

namespace {

// Population mean and sigma of values fed one at a time, referred to the
// first value so that large levels with small spreads keep their digits.
struct Spread {
  int n = 0;
  double x0 = 0, s = 0, s2 = 0;
  void Add(double x) {
    if (n == 0) x0 = x;
    const double d = x - x0;
    ++n, s += d, s2 += d * d;
  }
  double Mean() const { return n > 0 ? x0 + s / n : 0.0; }
  double Sigma() const {
    if (n == 0) return 0.0;
    // The variance does not depend on the offset x0. For 100, 101, 102 the sums are s = 3 and s2 =
    // 5, so v = 5/3 - 1 = 0.667 and sigma is 0.816, while Mean adds the 100 back.
    const double m = s / n, v = s2 / n - m * m;
    // Rounding can leave v slightly below 0 for equal values, so anything not above 0 counts as no
    // spread.
    return v > 0 ? std::sqrt(v) : 0.0;
  }
};

// The correlation of pairs (a, b): (mean(a b) - mean a mean b) /
// (sigma a sigma b), 0 when a sigma is 0.
struct Pairs {
  int n = 0;
  double a0 = 0, b0 = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  void Add(double a, double b) {
    // Each side is referred to its own first value; a shift of either side leaves the correlation
    // unchanged but keeps the squares small.
    if (n == 0) a0 = a, b0 = b;
    const double x = a - a0, y = b - b0;
    ++n, sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
  }
  double Correlation() const {
    if (n == 0) return 0.0;
    const double ma = sa / n, mb = sb / n;
    const double va = saa / n - ma * ma, vb = sbb / n - mb * mb;
    const double s = (va > 0 ? std::sqrt(va) : 0.0) * (vb > 0 ? std::sqrt(vb) : 0.0);
    return s > 0 ? (sab / n - ma * mb) / s : 0.0;
  }
};

// Clears all 50 arrays, not just those the caller fills, so nothing of a previous operation
// remains and entries left out of a calculation read 0.
void Zero(std::array<std::vector<double>, 50>& out, int entries) {
  for (auto& v : out) v.assign(static_cast<std::size_t>(std::max(0, entries)), 0.0);
}

// Row k of rows of stride entries.
double* RowAt(std::vector<double>& rows, int stride, int k) {
  return rows.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(stride);
}

// Fits each entry against the measurement number k as time. The results have N() entries whatever
// the row layout, so entries must not exceed N(); those beyond entries stay 0. A stride of 0
// stands for rows of N() values.
int LineFit(multirev_Class& m, std::vector<double>& rows, int entries, int removeDrift,
            std::vector<double>& intercept, std::vector<double>& slope, std::vector<double>& sigma,
            int stride = 0) {
  if (m.allocated == 0) return -1;
  if (stride == 0) stride = m.N();
  const std::size_t R = static_cast<std::size_t>(m.N());
  intercept.assign(R, 0.0), slope.assign(R, 0.0), sigma.assign(R, 0.0);
  RunningStats_Class st;
  for (int i = 0; i < entries; ++i) {
    // One accumulator serves the entries in turn, and the zero count starts it afresh for each.
    st.num = 0;
    for (int k = 0; k < m.nmeas; ++k) RunningStats_AddTimed(st, k, RowAt(rows, stride, k)[i]);
    const std::size_t u = static_cast<std::size_t>(i);
    intercept[u] = st.xave, slope[u] = st.slope, sigma[u] = st.sigx;
    // The drift is taken out of the source rows themselves, after the fit results are stored. With
    // a slope of 0.5, measurement 0 is unchanged and measurement 4 loses 2.0; later operations on
    // these rows see the corrected values.
    if (removeDrift != 0)
      for (int k = 0; k < m.nmeas; ++k) RowAt(rows, stride, k)[i] -= k * st.slope;
  }
  return 0;
}

int Decorr(multirev_Class& m, std::vector<double>& rows, int E,
           std::array<std::vector<double>, 50>& out) {
  if (m.allocated == 0) return -1;
  Zero(out, m.N());
  for (int i = 0; i < E; ++i) {
    // B is the same reading in the next block and P the next reading, both wrapping at E. With
    // nactual = 100 and E = 1000, entry 950 has B = 50, and entry 999 has P = 0.
    const int B = (i + m.nactual) % E, P = (i + 1) % E;
    const std::size_t u = static_cast<std::size_t>(i);
    Spread s[6];
    Pairs block, point, rev;
    Spread t0;
    // Each step needs the following measurement as partner, so the last one serves only as y. With
    // fewer than two measurements nothing is added and the results stay 0.
    for (int k = 0; k + 1 < m.nmeas; ++k) {
      const double* x = m.Row(rows, k);
      const double* y = m.Row(rows, k + 1);
      s[0].Add(x[i]);
      s[1].Add(x[i] - x[B]);
      s[2].Add(x[i] - x[P]);
      s[3].Add(x[i] - y[i]);
      s[4].Add((x[i] - x[B]) - (y[i] - y[B]));
      s[5].Add((x[i] - x[P]) - (y[i] - y[P]));
      t0.Add(x[i]);
      block.Add(x[i], x[B]);
      point.Add(x[i], x[P]);
      rev.Add(x[i], y[i]);
    }
    out[0][u] = s[0].Sigma();
    // The difference of two independent values of equal sigma spreads by sqrt(2) sigma, so 0.707
    // brings it back to the scale of one value. The double differences below combine four values,
    // spread by 2 sigma, and take 0.5.
    for (int j = 1; j <= 3; ++j) out[static_cast<std::size_t>(j)][u] = 0.707 * s[j].Sigma();
    out[4][u] = 0.5 * s[4].Sigma();
    out[5][u] = 0.5 * s[5].Sigma();
    const double rBlock = block.Correlation(), rPt = point.Correlation(), rRev = rev.Correlation();
    // The last two entries add two correlations to estimate removing both shared parts. With rRev
    // = 0.5 and rBlock = 0.3, the spread left is sqrt(0.2) = 0.447 sigma.
    const double r[5] = {rBlock, rPt, rRev, rRev + rBlock, rRev + rPt};
    const double sigma = t0.Sigma();
    // This equals out[0], as both were fed the same values; it is the reference for the five
    // spreads after it. Entries 6 to 9 stay 0.
    out[10][u] = sigma;
    // A correlation above 1 (rounding, or the sum of two) leaves no spread,
    // never the root of a negative number.
    for (int j = 0; j < 5; ++j)
      out[static_cast<std::size_t>(11 + j)][u] = std::sqrt(1 - std::min(1.0, r[j])) * sigma;
  }
  return 0;
}

// Entries first .. last-1 of rows of stride entries, lags 0..15.
void CorrRevEntries(multirev_Class& m, std::vector<double>& rows, int stride, int first, int last,
                    std::array<std::vector<double>, 50>& out) {
  for (int i = first; i < last; ++i)
    for (int L = 0; L <= 15; ++L) {
      Pairs p;
      // Lag L has nmeas - L pairs: of 10 measurements, lag 3 uses 7. A lag with one pair or none
      // gives 0, because no spread can be formed.
      for (int k = 0; k + L < m.nmeas; ++k)
        p.Add(RowAt(rows, stride, k)[i], RowAt(rows, stride, k + L)[i]);
      out[static_cast<std::size_t>(L)][static_cast<std::size_t>(i)] = p.Correlation();
    }
}

int CorrRev(multirev_Class& m, std::vector<double>& rows, int E,
            std::array<std::vector<double>, 50>& out) {
  if (m.allocated == 0) return -1;
  Zero(out, m.N());
  CorrRevEntries(m, rows, m.N(), 0, E, out);
  return 0;
}

// Lags 0 .. lags-1 of step entries each (wrapping over E), every
// measurement's pair.
int CorrStep(multirev_Class& m, std::vector<double>& rows, int E, int step, int lags,
             std::array<std::vector<double>, 50>& out) {
  if (m.allocated == 0) return -1;
  Zero(out, m.N());
  // The partner index is taken modulo E, so an empty row must leave before the loops.
  if (E <= 0) return 0;
  std::vector<Pairs> p(static_cast<std::size_t>(lags));
  for (int i = 0; i < E; ++i) {
    std::fill(p.begin(), p.end(), Pairs{});
    for (int k = 0; k < m.nmeas; ++k) {
      const double* x = m.Row(rows, k);
      // The step sets the meaning of a lag: nactual moves by whole blocks, 1 by readings. With E =
      // 1000 and a step of 100, entry 950 at lag 2 pairs with 1150 % 1000 = 150. The lag count
      // must not exceed the 50 arrays of out.
      for (int L = 0; L < lags; ++L)
        p[static_cast<std::size_t>(L)].Add(x[i], x[(i + L * step) % E]);
    }
    for (int L = 0; L < lags; ++L)
      out[static_cast<std::size_t>(L)][static_cast<std::size_t>(i)] =
          p[static_cast<std::size_t>(L)].Correlation();
  }
  return 0;
}

// Coefficients can take fewer entries than a raw row; the cap keeps them inside the N() entries of
// the result arrays.
int CoefEntries(const multirev_Class& m) { return std::min(m.ncoef * m.nactual, m.N()); }

}  // namespace

int MultiRev_StdRaw(multirev_Class& m, MultiRevStats& s, int removeDrift) {
  if (LineFit(m, m.rawRows, m.N(), removeDrift, s.rawIntercept, s.rawSlope, s.rawSigma) != 0)
    return -1;
  const std::size_t R = static_cast<std::size_t>(m.N());
  s.refMean.assign(R, 0.0), s.refSigma.assign(R, 0.0);
  // The reference readings get a plain mean and sigma, with no drift fitted or removed, whatever
  // removeDrift says.
  for (std::size_t i = 0; i < R; ++i) {
    Spread r;
    for (int k = 0; k < m.nmeas; ++k) r.Add(m.Row(m.refRows, k)[i]);
    s.refMean[i] = r.Mean(), s.refSigma[i] = r.Sigma();
  }
  return 0;
}

int MultiRev_StdFC(multirev_Class& m, MultiRevStats& s, int removeDrift) {
  return LineFit(m, m.fcRows, m.N(), removeDrift, s.statIntercept, s.statSlope, s.statSigma);
}

int MultiRev_DecorrRaw(multirev_Class& m, MultiRevStats& s) {
  return Decorr(m, m.rawRows, m.N(), s.outA);
}
int MultiRev_DecorrFC(multirev_Class& m, MultiRevStats& s) {
  return Decorr(m, m.fcRows, CoefEntries(m), s.outB);
}
int MultiRev_CorrRevRaw(multirev_Class& m, MultiRevStats& s) {
  return CorrRev(m, m.rawRows, m.N(), s.outA);
}
int MultiRev_CorrBlockRaw(multirev_Class& m, MultiRevStats& s) {
  return CorrStep(m, m.rawRows, m.N(), m.nactual, 14, s.outA);
}
int MultiRev_CorrPtRaw(multirev_Class& m, MultiRevStats& s) {
  return CorrStep(m, m.rawRows, m.N(), 1, 21, s.outA);
}
int MultiRev_CorrRevFC(multirev_Class& m, MultiRevStats& s) {
  return CorrRev(m, m.fcRows, CoefEntries(m), s.outB);
}
int MultiRev_CorrBlockFC(multirev_Class& m, MultiRevStats& s) {
  return CorrStep(m, m.fcRows, CoefEntries(m), m.nactual, 14, s.outB);
}
int MultiRev_CorrPtFC(multirev_Class& m, MultiRevStats& s) {
  return CorrStep(m, m.fcRows, CoefEntries(m), 1, 21, s.outB);
}

// Rebuilds the coefficients from the raw rows before anything is scaled, so repeated calls with
// different types do not compound. Drift already removed from the raw rows does carry through.
int FCProcessAll(multirev_Class& m, MultiRevStats& s, int type, int magPhase, int refMode) {
  if (m.allocated == 0) return -1;
  const int C = m.nactual, K = m.ncoef, rows = m.nmeas * m.zones;
  for (int i = 0; i < rows; ++i) {
    m.MultiRev_FourierConvert(m.Row(m.rawRows, i), m.Row(m.fcRows, i), m.Row(m.varRows, i));
    double angle = 0, spread = 0;
    m.MultiRev_WheelAngle(m.Row(m.refRows, i), &angle, &spread);
    m.wheelAngle[static_cast<std::size_t>(i)] = angle;
  }
  // The fit must come between the conversion and the normalisation: types 1 and 3 divide by its
  // intercepts. The stat vectors therefore describe the coefficients before scaling.
  MultiRev_StdFC(m, s, 0);
  s.normaliser.assign(static_cast<std::size_t>(m.N()), 0.0);
  double W = 0;
  if (refMode >= 2 && m.nmeas > 0) {
    for (int i = 0; i < m.nmeas; ++i) W += m.wheelAngle[static_cast<std::size_t>(i)];
    W /= m.nmeas;
  }
  const std::vector<double>& icpt = s.statIntercept;
  // Sums the squares of the sine and cosine entries of channel c and divides by the number of
  // harmonics, giving a root mean square magnitude. With K = 5 and pairs (3, 4) and (0, 0), this
  // is sqrt(25 / 2) = 3.54. Without a full pair it is 0.
  auto rms = [&](const double* v, int c) {
    double sum = 0;
    for (int j = 1; j < K; ++j) sum += v[c + j * C] * v[c + j * C];
    const int half = (K - 1) / 2;
    return half > 0 ? std::sqrt(sum / half) : 0.0;
  };
  for (int k = 0; k < m.nmeas; ++k) {
    double* row = m.Row(m.fcRows, k);
    for (int c = 0; c < C; ++c) {
      double D = icpt[static_cast<std::size_t>(c)];
      // D is a copy, which matters because the division below also changes row[c], the value it
      // came from.
      if (type == 2) D = row[c];
      if (type == 3) D = rms(icpt.data(), c);
      if (type == 4) D = rms(row, c);
      if (type > 0) {
        // The floor keeps a dark channel from dividing by 0; a negative D is raised to 0.001 as
        // well.
        D = std::max(D, 0.001);
        for (int j = 0; j < K; ++j) row[c + j * C] /= D;
      }
      // For types 2 and 4 D differs between measurements, and the last one's value is what
      // remains. Type 0 records the intercept although nothing is divided.
      for (int j = 0; j < K; ++j) s.normaliser[static_cast<std::size_t>(c + j * C)] = D;
    }
  }
  // Normalised rows keep a scale of 1. Otherwise the factor follows the record, for example 13 *
  // 10 / 2 = 65 for nspins = 10 and nblks = 2. It is applied only past the return below, so plain
  // coefficients are left unscaled.
  const double B = type > 0 ? 1.0 : 13.0 * m.nspins / std::max(1, m.nblks);
  m.phaseOffset = 30.85 * M_PI / 180;
  if (!magPhase && refMode == 0) return 0;
  for (int i = 0; i < rows; ++i) {
    double* row = m.Row(m.fcRows, i);
    const double alpha =
        refMode == 0
            ? 0.0
            : m.phaseOffset + (refMode == 2 ? W : m.wheelAngle[static_cast<std::size_t>(i)]);
    for (int c = 0; c < C; ++c) {
      row[c] *= B;
      // Entry 0 is the DC; from there odd j is a sine and j + 1 its cosine. The bound skips a last
      // entry without a partner.
      for (int j = 1; j + 1 < K; j += 2) {
        const double sn = row[c + j * C], cs = row[c + (j + 1) * C];
        const double A = std::sqrt(sn * sn + cs * cs);
        // Turning the reference by alpha shifts a harmonic's phase by its frequency times alpha
        // and leaves its magnitude alone. With sn = 1, cs = 0, a frequency of 2 and alpha at 30
        // degrees, the phase goes from 90 to 30 degrees, giving a sine of 0.5 and a cosine of
        // 0.866.
        const double phi = std::atan2(sn, cs) - m.coefFreq[static_cast<std::size_t>(j)] * alpha;
        if (magPhase) {
          row[c + j * C] = B * A;
          row[c + (j + 1) * C] = phi * 180 / M_PI;
        } else {
          row[c + j * C] = B * A * std::sin(phi);
          row[c + (j + 1) * C] = B * A * std::cos(phi);
        }
      }
    }
  }
  if (magPhase) {
    // Every phase within 180 degrees of the first row's.
    const double* first = m.Row(m.fcRows, 0);
    // Row 0 is the reference, so the loop starts at 1 and visits only the even entries, which hold
    // phases. Against 170 degrees, -175 differs by -345 and becomes 185; a difference of exactly
    // 180 becomes -180. Without this, a phase near the wrap would show a false spread.
    for (int i = 1; i < rows; ++i) {
      double* row = m.Row(m.fcRows, i);
      for (int c = 0; c < C; ++c)
        for (int j = 2; j < K; j += 2) {
          double& p = row[c + j * C];
          const double r = first[c + j * C];
          if (p - r >= 180)
            p -= 360;
          else if (p - r < -180)
            p += 360;
        }
    }
  }
  return 0;
}

namespace {

// The psi/delta rows: blocks 1..6 (DC, psi, delta, N, C, S) of nused
// values each; all nine blocks must fit the result arrays (R entries).
bool PsiDelFits(const multirev_Class& m) {
  return m.allocated != 0 && m.nused >= 0 && m.nused <= m.nactual && 9 * m.nused <= m.N() &&
         m.psiDelRows.size() >=
             static_cast<std::size_t>(m.nmeas) * static_cast<std::size_t>(m.PsiDelStride());
}

}  // namespace

namespace {

// The fit-parameter rows of which (1 the first parameter, else the second)
// when their 2 x fitGroups blocks of nused fit the rows and the results;
// null otherwise.
std::vector<double>* FitRows(multirev_Class& m, int which) {
  // The rows must already hold nmeas full strides, so a series that was never fitted gives null.
  // CalcFitParmA sets fitGroups to 4, which for nused = 100 means 8 blocks and 800 entries.
  std::vector<double>& rows = which == 1 ? m.fitP1Rows : m.fitP2Rows;
  const int blocks = 2 * m.fitGroups;
  if (m.allocated == 0 || m.nused < 0 || m.nused > m.nactual || blocks < 0 || blocks > 20 ||
      blocks * m.nused > m.N() ||
      rows.size() < static_cast<std::size_t>(m.nmeas) * static_cast<std::size_t>(m.FitStride()))
    return nullptr;
  return &rows;
}

// Within each of blocks first .. last-1 of nused values, value j against
// value (j + L) mod nused of the same block, L = 0..20, into out.
void CorrPtBlocks(multirev_Class& m, std::vector<double>& rows, int stride, int first, int last,
                  std::array<std::vector<double>, 50>& out) {
  const int n = m.nused;
  Pairs p[21];
  for (int b = first; b < last; ++b)
    for (int j = 0; j < n; ++j) {
      std::fill(std::begin(p), std::end(p), Pairs{});
      for (int k = 0; k < m.nmeas; ++k) {
        // Moving x to the start of block b lets the wrap stay inside the block: with n = 100,
        // value 95 at lag 10 pairs with value 5 of the same block.
        const double* x = RowAt(rows, stride, k) + b * n;
        for (int L = 0; L <= 20; ++L) p[L].Add(x[j], x[(j + L) % n]);
      }
      for (int L = 0; L <= 20; ++L)
        out[static_cast<std::size_t>(L)][static_cast<std::size_t>(j + b * n)] = p[L].Correlation();
    }
}

}  // namespace

int MultiRev_StdPsiDel(multirev_Class& m, MultiRevStats& s) {
  if (!PsiDelFits(m)) return -1;
  return LineFit(m, m.psiDelRows, 9 * m.nused, 0, s.statIntercept, s.statSlope, s.statSigma,
                 m.PsiDelStride());
}

int MultiRev_CorrRevPsiDel(multirev_Class& m, MultiRevStats& s) {
  if (!PsiDelFits(m)) return -1;
  Zero(s.outB, m.N());
  // The bounds are entries here, nused up to 7 x nused, which are blocks 1 to 6; the outB entries
  // of the other blocks stay 0. MultiRev_CorrPtPsiDel gives the same range in blocks.
  CorrRevEntries(m, m.psiDelRows, m.PsiDelStride(), m.nused, 7 * m.nused, s.outB);
  return 0;
}

int MultiRev_CorrPtPsiDel(multirev_Class& m, MultiRevStats& s) {
  if (!PsiDelFits(m)) return -1;
  Zero(s.outB, m.N());
  CorrPtBlocks(m, m.psiDelRows, m.PsiDelStride(), 1, 7, s.outB);
  return 0;
}

int MultiRev_StdFitParm(multirev_Class& m, MultiRevStats& s, int which) {
  std::vector<double>* rows = FitRows(m, which);
  if (rows == nullptr) return -1;
  const int entries = 2 * m.fitGroups * m.nused;
  LineFit(m, *rows, entries, 0, s.statIntercept, s.statSlope, s.statSigma, m.FitStride());
  // One wavelength's worth: a fit of n points has sqrt(n) times less spread.
  for (int i = 0; i < entries; ++i) {
    const std::size_t u = static_cast<std::size_t>(i);
    const double n = u < s.normaliser.size() ? s.normaliser[u] : 1.0;
    // A sigma of 0.01 from fits of 16 points becomes 0.04 for one. A position whose fit had no
    // points has a count of 0 and its spread is set to 0.
    s.statSigma[u] *= n > 0 ? std::sqrt(n) : 0.0;
  }
  return 0;
}

int MultiRev_CorrRevFitParm(multirev_Class& m, MultiRevStats& s, int which) {
  std::vector<double>* rows = FitRows(m, which);
  if (rows == nullptr) return -1;
  Zero(s.outB, m.N());
  CorrRevEntries(m, *rows, m.FitStride(), 0, 2 * m.fitGroups * m.nused, s.outB);
  return 0;
}

int MultiRev_CorrPtFitParm(multirev_Class& m, MultiRevStats& s, int which) {
  std::vector<double>* rows = FitRows(m, which);
  if (rows == nullptr) return -1;
  Zero(s.outB, m.N());
  CorrPtBlocks(m, *rows, m.FitStride(), 0, 2 * m.fitGroups, s.outB);
  return 0;
}

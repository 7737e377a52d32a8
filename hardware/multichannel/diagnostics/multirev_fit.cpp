/*
 * Fits the current model to chosen channel sets of each measurement and keeps the first two free
 * parameters, the point count and the mean DC beside a position. CalcFitParmA checks the record,
 * sizes and clears the rows, then runs the sets through one FitGroup, where each set goes Begin,
 * Add per channel, Fit, Write. The points travel through experimental data set 0 and the program's
 * one fit problem, both shared state, so fits must run one after another. Block 0 has to be
 * finished before it is copied to block 4.
 */
#include "hardware/multichannel/diagnostics/multirev_fit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parms.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "fit/regression/program_fit.h"

int MultiRev_AddFitPoint(double wvl, double angle, double psi, double delta, double psiErr,
                         double deltaErr, double time) {
  DataSet& set = ExpData[0];
  // The capacity test comes before the slot is formed, because numPoints is both the count and the
  // index of the next free slot. With a capacity of 500, the point at index 499 is still taken and
  // the next call returns 0.
  if (set.points == nullptr || set.numPoints < 0 || set.numPoints >= DataPointCapacity.load())
    return 0;
  DataPoint& p = set.points[set.numPoints];
  // The slot may still hold a point of an earlier fit, since emptying the set between fits only
  // sets its count to 0; the fields not set below must not carry over.
  p = DataPoint{};
  p.selected = 1;
  p.ellipsometerType = 255;
  p.type = 0;
  p.wvl = static_cast<float>(wvl);
  p.angle = static_cast<float>(angle);
  p.value1 = static_cast<float>(psi);
  p.value2 = static_cast<float>(delta);
  p.sigma1 = static_cast<float>(psiErr);
  p.sigma2 = static_cast<float>(deltaErr);
  p.time = static_cast<float>(time);
  p.stamp = static_cast<float>(time);
  ++set.numPoints;
  return 1;
}

int MultiRev_FitPoints(multirev_Class& m, double* p1, double* p2) {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (ExpData[0].points == nullptr || ExpData[0].numPoints <= 0) return 0;
  static const int quiet = 1;  // no busy cursor for each of thousands of fits
  // The wavelength list is built from the points now in data set 0, so it has to be rebuilt after
  // every refill and before the parameters are expanded and the fit runs.
  BuildWavelengthList(ProgramFitProblem().wvls, 0, &quiet);
  if (FitParmExpandAll(ProgramFitProblem()) == 0 || parms.nfit <= 0) return 0;
  FitRunOptions o;
  o.type = 1;
  o.logStop = 0;
  const FitSummary sum = ProgramFitRun(o, FitIterationCallback{});
  // Output i is looked up through freeIndex, which gives the record number k of the i-th free
  // parameter. Each index and the value pointer are checked first, and a failed check leaves the
  // output and the name untouched, which is how p2 survives a model with one free parameter.
  const auto take = [&parms](int i, double* out, std::string* name) {
    if (i >= parms.nfit2 || ProgramFitProblem().system.freeIndex == nullptr) return;
    const int k = ProgramFitProblem().system.freeIndex[i];
    if (k < 0 || k >= parms.nfit || static_cast<std::size_t>(k) >= parms.records.size() ||
        parms.records[static_cast<std::size_t>(k)].value == nullptr)
      return;
    *out = *parms.records[static_cast<std::size_t>(k)].value;
    *name = parms.records[static_cast<std::size_t>(k)].name;
  };
  // The values are taken whether or not the fit ended well; only the history column and the return
  // value depend on sum.result.
  take(0, p1, &m.fitName1);
  take(1, p2, &m.fitName2);
  // Each fit's values and bars go to the fit-results history, its point
  // the last of data set 0; a full history takes no more.
  if (sum.result != 0) PtByPtHistoryAppend(ExpData[0].numPoints - 1);
  return sum.result != 0 ? 1 : 0;
}

namespace {

// One fit of a set of channels of one measurement: the points go into data
// set 0, the fit's results beside the position they are written to.
class FitGroup {
 public:
  // The progress callback is held by reference, so a FitGroup must not outlive the call that was
  // given it.
  FitGroup(multirev_Class& m, MultiRevStats& s, const MultiRevFitProgress& progress, long total)
      : m_(m), s_(s), progress_(progress), total_(total) {}

  void Begin() {
    ExpData[0].numPoints = 0;
    CurrentDataSlot = 0;
    dcSum_ = 0;
  }
  void Add(int k, int c, double time) {
    const int n = m_.nused;
    const double* r = m_.psiDelRows.data() +
                      static_cast<std::size_t>(k) * static_cast<std::size_t>(m_.PsiDelStride());
    // A measurement's row is blocks of nused values, so channel c of block b sits at b * n + c.
    // With n = 100 and c = 5, psi is entry 205, delta 305, their errors 705 and 805, and the DC
    // level summed below is 105.
    last_[0] = r[c], last_[1] = m_.aoi[static_cast<std::size_t>(k)];
    last_[2] = r[2 * n + c], last_[3] = r[3 * n + c];
    last_[4] = r[7 * n + c], last_[5] = r[8 * n + c];
    MultiRev_AddFitPoint(last_[0], last_[1], last_[2], last_[3], last_[4], last_[5], time);
    dcSum_ += r[n + c];
  }
  // false when the progress stopped the pass.
  bool Fit() {
    // Progress is asked before the fit with the number already finished, so the first call reports
    // 0 done, and a stop leaves the waiting set unfitted.
    if (progress_ && !progress_(done_, total_)) return false;
    ++done_;
    MultiRev_FitPoints(m_, &p1, &p2);
    count_ = ExpData[0].numPoints;
    meanDc_ = count_ > 0 ? dcSum_ / count_ : 0.0;
    return true;
  }
  void Write(int k, int pos) {
    // The parameters are kept per measurement and position, but the point count and mean DC per
    // position only, so each later measurement replaces them and the last one's mean DC stays.
    const std::size_t at = static_cast<std::size_t>(k) * static_cast<std::size_t>(m_.FitStride()) +
                           static_cast<std::size_t>(pos);
    m_.fitP1Rows[at] = p1, m_.fitP2Rows[at] = p2;
    const std::size_t u = static_cast<std::size_t>(pos);
    if (u < s_.normaliser.size()) s_.normaliser[u] = count_;
    if (u < m_.curRef.size()) m_.curRef[u] = meanDc_;
  }
  int Count() const { return count_; }
  std::string Last() const {
    return StrPrintf("wvl@ang=%.1f@%.1f, xx=%.5f,%.5f, dd=%.5f,%.5f", last_[0], last_[1], last_[2],
                     last_[3], last_[4], last_[5]);
  }

  double p1 = 0, p2 = 0;

 private:
  multirev_Class& m_;
  MultiRevStats& s_;
  const MultiRevFitProgress& progress_;
  long total_, done_ = 0;
  double dcSum_ = 0, meanDc_ = 0;
  int count_ = 0;
  double last_[6] = {};
};

}  // namespace

int CalcFitParmA(multirev_Class& m, MultiRevStats& s, const MultiRevFitProgress& progress) {
  const int n = m.nused, M = m.nmeas;
  if (m.allocated == 0 || n <= 0 || n > m.nactual || M <= 0 || M > m.nmeasMax ||
      m.psiDelRows.size() <
          static_cast<std::size_t>(M) * static_cast<std::size_t>(m.PsiDelStride()) ||
      m.aoi.size() < static_cast<std::size_t>(M))
    return -1;
  const std::size_t rows =
      static_cast<std::size_t>(m.nmeasMax) * static_cast<std::size_t>(m.FitStride());
  // Rows that are already large enough keep their contents here; the loop over the measurements
  // below clears them.
  if (m.fitP1Rows.size() < rows) m.fitP1Rows.assign(rows, 0.0);
  if (m.fitP2Rows.size() < rows) m.fitP2Rows.assign(rows, 0.0);
  if (s.normaliser.size() < static_cast<std::size_t>(m.N()))
    s.normaliser.resize(static_cast<std::size_t>(m.N()), 0.0);
  // 1. Start.
  DataSet_Delete(&ExpData[0]);
  // The history holds this pass's fits only, not an earlier fit's columns.
  PtByPtHistoryReset();
  // The statistics read 2 x fitGroups blocks, so 4 makes them cover the eight blocks filled here.
  m.fitGroups = 4;
  const int cleared = 20 * n;
  for (int i = 0; i < cleared && i < m.N(); ++i) {
    const std::size_t u = static_cast<std::size_t>(i);
    // A count of 1 leaves the spread of a position no fit reaches unscaled, because
    // MultiRev_StdFitParm multiplies by its square root.
    s.normaliser[u] = 1;
    if (u < m.curRef.size()) m.curRef[u] = 0;
  }
  for (int k = 0; k < M; ++k) {
    double* a = m.fitP1Rows.data() + static_cast<std::size_t>(k) * m.FitStride();
    double* b = m.fitP2Rows.data() + static_cast<std::size_t>(k) * m.FitStride();
    std::fill(a, a + cleared, 0.0);
    std::fill(b, b + cleared, 0.0);
  }
  // Per measurement there is 1 fit of the whole set, 1 + 2 + 4 + 8 + 16 = 31 of interleaved
  // groups, and 6 blocks of n single-position fits. For n = 100 that is 632.
  FitGroup f(m, s, progress, static_cast<long>(M) * (32 + 6L * n));
  const auto reported = [M](int k) { return k == 0 || k == M - 1; };
  // 2. The whole set.
  for (int k = 0; k < M; ++k) {
    f.Begin();
    for (int c = 0; c < n; ++c) f.Add(k, c, 0);
    if (!f.Fit()) return -2;
    for (int p = 0; p < n; ++p) f.Write(k, p);
    if (reported(k))
      LogDiagnoseS(
          StrPrintf("CalcFitParm0: i=%d, m=%d, j=%d, grp=%d, n12=%d,%d, num=%d, p12=%.4f,%.4f", k,
                    7, 0, 0, 0, n, f.Count(), f.p1, f.p2));
  }
  // 3. Interleaved groups, level by level; a later group overwrites the
  // tail of the block, so each group ends up over its own range.
  for (int lv = 0; lv <= 4; ++lv) {
    const int G = 1 << lv, w = n / (5 * G);
    for (int g = 0; g < G; ++g) {
      // With n = 100, level 2 has G = 4 and w = 5, so its groups start at 40, 45, 50 and 55, and
      // level 3 takes over from 60. The levels and groups must run in rising order, since each
      // writes through to n. When n / (5 * G) is 0, the groups of a level share one start and the
      // last one stands.
      const int start = (n / 5) * lv + g * w;
      for (int k = 0; k < M; ++k) {
        // A set without points returns from MultiRev_FitPoints before the outputs are touched, so
        // the preset is what gets written.
        f.p1 = f.p2 = -k;  // a group without points shows as -k
        f.Begin();
        for (int c = g; c < n; c += G) f.Add(k, c, 0);
        if (!f.Fit()) return -2;
        for (int p = start; p < n; ++p) f.Write(k, p);
        if (reported(k))
          LogDiagnoseS(StrPrintf("CalcFitParm0: i=%d, mmax=%d,m=%d, j=%d, grpmax=%d, grp=%d, "
                                 "startendq2=%d,%d, num=%d, p12=%.4f,%.4f, ",
                                 k, 4, lv, 0, G, g, start, n, f.Count(), f.p1, f.p2) +
                       f.Last());
      }
    }
  }
  // 4. Windows of adjacent channels centred on each position.
  static const int kWidth[4] = {0, 32, 8, 2}, kLevel[4] = {0, 5, 3, 1};
  for (int k = 0; k < M; ++k)
    for (int h = 1; h <= 3; ++h) {
      const int W = kWidth[h];
      LogDiagnoseEx(StrPrintf("CalcFitParmA: i=%d, m=%d", k, kLevel[h]).c_str(), 1);
      for (int p = 0; p < n; ++p) {
        // The window keeps its full width at both ends by shifting inward. For n = 100 and W = 32,
        // p = 50 uses channels 34 to 65, p = 5 uses 0 to 31, and p = 95 uses 68 to 99.
        int a = std::max(0, p - W / 2), e = a + W;
        if (e > n) {
          e = n;
          a = n - W;
          if (a < 0) continue;  // fewer channels than the window: kept
        }
        f.Begin();
        for (int c = a; c < e; ++c) f.Add(k, c, k);
        if (!f.Fit()) return -2;
        f.Write(k, p + h * n);
        if (reported(k))
          LogDiagnoseS(StrPrintf("CalcFitParmA: i=%d, m=%d, j=%d, grp=%d, n12=%d,%d, q,q2=%d,%d, "
                                 "num=%d, ",
                                 k, kLevel[h], p, W, a, e, h, p + h * n, f.Count()) +
                       f.Last());
      }
    }
  // 5.
  LogDiagnose("here");
  // 6. Block 4 is block 0.
  for (int k = 0; k < M; ++k) {
    double* a = m.fitP1Rows.data() + static_cast<std::size_t>(k) * m.FitStride();
    double* b = m.fitP2Rows.data() + static_cast<std::size_t>(k) * m.FitStride();
    // Later statistics treat block 4 like any other block, so the values, and below them the
    // counts and mean DC, are copied together.
    std::copy(a, a + n, a + 4 * n);
    std::copy(b, b + n, b + 4 * n);
  }
  for (int p = 0; p < n && 4 * n + p < m.N(); ++p) {
    const std::size_t from = static_cast<std::size_t>(p), to = static_cast<std::size_t>(4 * n + p);
    s.normaliser[to] = s.normaliser[from];
    if (to < m.curRef.size()) m.curRef[to] = m.curRef[from];
  }
  // 7. Channels spread over the whole range.
  for (int k = 0; k < M; ++k)
    for (int h = 5; h <= 7; ++h) {
      const int W = kWidth[h - 4];
      LogDiagnoseEx(StrPrintf("CalcFitParmA: i=%d, m=%d", k, kLevel[h - 4]).c_str(), 1);
      for (int p = 0; p < n; ++p) {
        f.Begin();
        int c = 0;
        for (int j = 0; j < W; ++j) {
          // The spacing n / W is kept fractional and the sum is cut to a whole channel, then
          // wrapped. For n = 100, W = 8 and p = 90, j = 1 gives 102.5, cut to 102, which is
          // channel 2. With fewer channels than W, some channels enter the fit more than once.
          c = static_cast<int>(static_cast<double>(n) / W * j + p) % n;
          f.Add(k, c, k);
        }
        if (!f.Fit()) return -2;
        f.Write(k, p + h * n);
        if (reported(k))
          LogDiagnoseS(StrPrintf("CalcFitParmA: i=%d, m=%d, j=%d, grp=%d, n12=%d,%d, q,q2=%d,%d, "
                                 "num=%d, ",
                                 k, kLevel[h - 4], p, W, p, c, h, p + h * n, f.Count()) +
                       f.Last());
      }
    }
  return 0;
}

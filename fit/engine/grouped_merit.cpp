#include "fit/engine/grouped_merit.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/not_finite.h"
#include "core/log.h"
#include "core/fit_port.h"
#include "core/tracked_memory.h"
#include "data/data_types.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_sources.h"
#include "fit/engine/fit_settings.h"
#include "fit/engine/fit_flags.h"
#include "fit/engine/fit_orderings.h"
#include "fit/engine/fit_parms.h"
#include "fit/engine/fit_problem.h"
#include "fit/engine/fit_represent.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/engine/group_transform.h"
#include "fit/engine/merit.h"
#include "fit/engine/merit_pool.h"
#include "fit/engine/thickness_columns.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"

namespace {

// What the grouped merit writes of the transform's graph goes to the sink
// the application set; without one, nothing is written.
MeritDataSink g_dataSink = nullptr;

void EmitClear(int slot) {
  if (g_dataSink == nullptr) return;
  MeritDataEvent ev;
  ev.kind = MeritDataEvent::Kind::Clear;
  ev.slot = slot;
  g_dataSink(ev);
}

void EmitAppend(int slot, bool generated, const DataPoint& pattern, float wvl, float angle,
                double v1, double v2) {
  if (g_dataSink == nullptr) return;
  MeritDataEvent ev;
  ev.kind = MeritDataEvent::Kind::Append;
  ev.slot = slot;
  ev.generated = generated;
  ev.pattern = &pattern;
  ev.wvl = wvl;
  ev.angle = angle;
  ev.value1 = v1;
  ev.value2 = v2;
  g_dataSink(ev);
}

bool InRange(const FitWvlList& wvls, const DataPoint& p, int mode, int index) {
  if (p.selected == 0) return false;
  if (mode == 0)
    return index >= 0 && index < wvls.nwvl &&
           std::fabs(p.wvl - wvls.wvl[index]) < std::fabs(p.wvl * WvlTolerance);
  return true;
}

void CacheOn(CalcContext& cx, const FitMeritWork& wk) {
  for (int& c : cx.CalcCounters) c = 0;
  cx.LayerCacheWork = wk.layerCacheOff ? 0 : 1;
}

void CacheOff(CalcContext& cx) {
  for (int& c : cx.CalcCounters) c = 0;
  cx.LayerCacheWork = 0;
}

void Clamp(double& v, float lo, float hi) {
  if (hi < lo) return;
  if (v < lo) v = lo;
  if (v > hi) v = hi;
}

// Free parameter k at value v, with the parameters coupled to it.
void MoveParameter(FitParmSet& parms, int k, double v) {
  *parms.records[k].value = v;
  if (!parms.records[k].hasDependents) return;
  for (int i = 0; i < parms.nfit; ++i) {
    const int c = parms.records[i].coupling;
    if (c < 0 || (c >= 20000 ? c - 20000 : c) != k || parms.records[i].value == nullptr) continue;
    double& dv = *parms.records[i].value;
    dv = c >= 20000 ? parms.records[i].factor + v : parms.records[i].factor * v;
    Clamp(dv, parms.records[i].lower, parms.records[i].upper);
  }
}

// Whether moving free parameter k leaves every optical constant of the
// model as it was: a thickness with nothing coupled to it, in a model whose
// layers all ignore thickness, without functions of time that move
// parameters point by point.
bool StepKeepsOpticalConstants(const FitParmListRecord* list, const FitParmRecord& p,
                               const Model* model) {
  if (list == nullptr || p.hasDependents || p.listIndex < 0 || p.listIndex >= list->count)
    return false;
  if (list->entries[p.listIndex].kind != static_cast<int>(FitParmKind::Thickness)) return false;
  return ThicknessKeepsOpticalConstants(model) && ports::Fit().TimeFunctionsInUse() == 0;
}

// True when a parameter of this wavelength or group value acts on every
// point (not one of a wavelength or of a group).
bool ActsOnEveryPoint(float pw, int subMode) {
  return !(pw > 300) && !(subMode == 1 && pw > 0 && pw <= 300);
}

// True when the point matches a per-wavelength or group parameter.
bool PointMatches(const DataPoint& p, float pw, int subMode) {
  if (pw > 300) return std::fabs(pw - p.wvl) < std::fabs(pw * WvlTolerance);
  if (subMode == 1 && pw > 0 && pw <= 300) return p.stamp == pw;
  return true;
}

// The point's computed pair y (nv values) in the fit representation, its
// values and residuals at merit position x; returns the third value.
double StoreConverted(FitMeritWork& wk, const DataPoint& wp, double* y, int nv, int x) {
  double v3 = 0.0;
  const double ref = wp.value2;
  CalcToDataRep(wk.represent, y, &v3, wp.type, &wp.angle, &ref);
  const std::size_t X = static_cast<std::size_t>(x);
  wk.calc1[X] = y[0];
  wk.calc2[X] = y[1];
  wk.calc3[X] = v3;
  wk.resid1[X] = wp.value1 - y[0];
  wk.resid2[X] = wp.value2 - y[1];
  wk.resid3[X] = nv > 2 ? wp.extra2 - v3 : 0.0;
  return v3;
}

// Row j of the curvature matrix (alpha) and gradient (beta) take the point
// at merit position x: its derivatives by parameters 0 .. j are D1, D2, D3.
inline void AddToNormalEquations(const FitMeritWork& wk, double* a, double& beta, int j, int nv,
                                 int x, const double* D1, const double* D2, const double* D3) {
  const double w1 = wk.weight1[x], w2 = wk.weight2[x], w3 = wk.weight3[x];
  for (int m = 0; m <= j; ++m) a[m] += w1 * D1[m] * D1[j] + w2 * D2[m] * D2[j];
  beta += D2[j] * w2 * wk.resid2[x] + D1[j] * w1 * wk.resid1[x];
  if (nv > 2) {
    for (int m = 0; m <= j; ++m) a[m] += w3 * D3[m] * D3[j];
    beta += D3[j] * w3 * wk.resid3[x];
  }
}

// The same point's terms of row j, each computed as above, so that a pool
// worker can take the products and the fit's thread only adds them, in the
// order of the points, with the bits of AddToNormalEquations. Row j's terms
// start at NormalTermsAt(j): the j + 1 terms of the first two values, the
// j + 1 of the third, then gradient's two.
constexpr int NormalTermsAt(int j) { return j * (j + 3); }
constexpr int NormalTermsOfRows(int rows) { return NormalTermsAt(rows); }
inline void NormalTerms(const FitMeritWork& wk, double* t, int j, int nv, int x, const double* D1,
                        const double* D2, const double* D3) {
  const double w1 = wk.weight1[x], w2 = wk.weight2[x], w3 = wk.weight3[x];
  for (int m = 0; m <= j; ++m) t[m] = w1 * D1[m] * D1[j] + w2 * D2[m] * D2[j];
  t[2 * j + 2] = D2[j] * w2 * wk.resid2[x] + D1[j] * w1 * wk.resid1[x];
  if (nv > 2) {
    for (int m = 0; m <= j; ++m) t[j + 1 + m] = w3 * D3[m] * D3[j];
    t[2 * j + 3] = D3[j] * w3 * wk.resid3[x];
  }
}
inline void AddNormalTerms(double* a, double& beta, int j, int nv, const double* t) {
  for (int m = 0; m <= j; ++m) a[m] += t[m];
  beta += t[2 * j + 2];
  if (nv > 2) {
    for (int m = 0; m <= j; ++m) a[m] += t[j + 1 + m];
    beta += t[2 * j + 3];
  }
}

// The points of one group handed to the point calculation as one run: their
// indices in the data set, modes and pairs; sized once per slot, never per
// point.
struct GroupRun {
  std::vector<int> index, mode;
  std::vector<double> y;
  void Reserve(int count) {
    const std::size_t n = static_cast<std::size_t>(std::max(count, 1));
    if (index.size() >= n) return;
    index.resize(n);
    mode.resize(n);
    y.resize(2 * n);
  }
};

// The sorted positions a worker takes at a time: a fixed partition, so
// that a slot's points are computed by the same runs whatever the number of
// threads.
constexpr int kMeritChunk = 64;
// A slot computed by the pool keeps 2 x (1 + free parameters) pairs'
// doubles and 3 x free parameters quotients a point; a slot that would need
// more is computed on one thread.
constexpr std::size_t kMeritPassDoublesMax = std::size_t{1} << 24;
// The most free parameters whose products the workers take (their count
// grows as the square of the parameters'; beyond, the fit's thread takes
// them from the quotients).
constexpr std::size_t kMeritTermsParmsMax = 8;

// A worker's context and its chunk's run, made once and kept between
// merits.
struct MeritWorker {
  std::unique_ptr<CalcContext> cx = std::make_unique<CalcContext>();
  int index[kMeritChunk] = {}, mode[kMeritChunk] = {}, pos[kMeritChunk] = {};
  double y[2 * kMeritChunk] = {};
  // The chunk's thickness derivatives, when the pass carries them.
  ThicknessDerivs td[kMeritChunk];
  unsigned char tdOk[kMeritChunk] = {};
};
using MeritWorkers = std::vector<std::unique_ptr<MeritWorker>>;

// The first failure of a chunk or of a pass: its sorted position (the
// slot's count when none) and its status, the reason copied out of the
// worker's context.
struct PassFailure {
  int at = 0;
  int code = 0;
  bool shown = false;
  std::string reason;
  void Publish(FitFailure& failure) const { failure.Fail(CalcStatus{code, reason.c_str(), shown}); }
  static PassFailure None(int count) {
    PassFailure f;
    f.at = count;
    return f;
  }
};

// The points of one slot computed by the pool before the merit takes them
// in its own order: pass 0 the model as it is, pass 1 + j the model with
// free parameter j moved by its step. Each pass keeps its pairs at the
// points' sorted positions.
struct SlotPasses {
  bool on = false;
  int count = 0;
  int parms = 0;  // the free parameters (nfit2) of the passes
  std::vector<double> y;
  // The derivative quotients of the three values by each free parameter,
  // per sorted position (position e's row at e * parms), as the merit takes
  // them into the curvature matrix and gradient.
  std::vector<double> deriv1, deriv2, deriv3;
  // With few free parameters, the workers also take the products of the
  // curvature matrix and gradient (NormalTerms, position e's at e *
  // termStride) and each position's chi-square terms (two per position:
  // the first two values', the third's).
  int termStride = 0;
  std::vector<double> terms, chi;
  std::vector<PassFailure> failed;
  std::vector<PassFailure> chunkFailed;
  std::size_t Row(int e) const {
    return static_cast<std::size_t>(e) * static_cast<std::size_t>(parms);
  }
  double* TermsOf(int e, int j) {
    return terms.data() + static_cast<std::size_t>(e) * static_cast<std::size_t>(termStride) +
           static_cast<std::size_t>(NormalTermsAt(j));
  }
  const double* At(int pass, int e) const {
    return y.data() + 2 * (static_cast<std::size_t>(pass) * static_cast<std::size_t>(count) +
                           static_cast<std::size_t>(e));
  }
  // True when position e of the pass failed (its failure is then the
  // problem's).
  bool FailsAt(int pass, int e, FitFailure& failure) const {
    if (e < failed[static_cast<std::size_t>(pass)].at) return false;
    failed[static_cast<std::size_t>(pass)].Publish(failure);
    return true;
  }
};

// The closed-form thickness columns a pass of values carried (a fit's
// trial), kept for the slot: the curvature the fit asks for next at the
// same parameters takes them instead of setting every point up again.
// They hold for the preparation, columns, weighting, data mode and free
// parameters' values (bit for bit) they were computed at.
struct HeldThicknessColumns {
  bool valid = false;
  unsigned prep = 0;
  int mode = 0, weighting = 0, count = 0;
  int columns = 0;
  int column[kThicknessDerivsMax] = {}, film[kThicknessDerivsMax] = {};
  std::vector<int> free;
  std::vector<double> values;
  // Position e's quotients of column a at e * columns + a; ok[e] whether
  // its derivatives held.
  std::vector<double> d1, d2, d3;
  std::vector<unsigned char> ok;
  // When every free parameter's column is closed-form, the pass also took
  // the curvature's products of each position (SlotPasses::terms, stride
  // termStride): the curvature then needs no pass of its own over the
  // points. termsValid: they are whole and not yet handed over.
  int termStride = 0;
  std::vector<double> terms;
  bool termsValid = false;

  // Whether the columns hold for the slot as it is now.
  bool Matches(unsigned prepNow, int modeNow, int weightingNow, int countNow,
               const ThicknessColumns& tc, const int* freeIndex, const FitParmSet& parms) const {
    if (!valid || prep != prepNow || mode != modeNow || weighting != weightingNow ||
        count != countNow || columns != tc.count || static_cast<int>(free.size()) != parms.nfit2)
      return false;
    for (int a = 0; a < columns; ++a)
      if (column[a] != tc.column[a] || film[a] != tc.request.layer[a]) return false;
    for (int j = 0; j < parms.nfit2; ++j) {
      const int k = freeIndex[j];
      if (free[static_cast<std::size_t>(j)] != k ||
          std::bit_cast<std::uint64_t>(*parms.records[k].value) !=
              std::bit_cast<std::uint64_t>(values[static_cast<std::size_t>(j)]))
        return false;
    }
    return true;
  }
  // Sized for the slot's positions before a pass fills them.
  void Start(unsigned prepNow, int modeNow, int weightingNow, int countNow,
             const ThicknessColumns& tc, const int* freeIndex, const FitParmSet& parms) {
    valid = false;
    prep = prepNow;
    mode = modeNow;
    weighting = weightingNow;
    count = countNow;
    columns = tc.count;
    for (int a = 0; a < columns; ++a) {
      column[a] = tc.column[a];
      film[a] = tc.request.layer[a];
    }
    free.resize(static_cast<std::size_t>(std::max(parms.nfit2, 0)));
    values.resize(free.size());
    for (int j = 0; j < parms.nfit2; ++j) {
      const int k = freeIndex[j];
      free[static_cast<std::size_t>(j)] = k;
      values[static_cast<std::size_t>(j)] = *parms.records[k].value;
    }
    const std::size_t n = static_cast<std::size_t>(count) * static_cast<std::size_t>(columns);
    for (std::vector<double>* v : {&d1, &d2, &d3}) v->resize(n);
    ok.assign(static_cast<std::size_t>(count), 0);
    termsValid = false;
    termStride = 0;
  }
  // Whether the pass that fills the columns can take the products too: all
  // the free parameters are closed-form columns, few enough for products.
  static bool TermsFit(const ThicknessColumns& tc, int freeCount) {
    return tc.count > 0 && tc.count == freeCount &&
           static_cast<std::size_t>(freeCount) <= kMeritTermsParmsMax;
  }
  // Sized for the products as well (after Start).
  void StartTerms() {
    termStride = NormalTermsOfRows(columns);
    terms.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(termStride));
  }
  // Position e's products, from its quotients the pass stored: the rows are
  // set out in parameter order, as the curvature's own rows hold them, so
  // each product has the bits of the curvature's.
  void TermsAt(const FitMeritWork& wk, int e, int nv, int x) {
    double D1[kThicknessDerivsMax], D2[kThicknessDerivsMax], D3[kThicknessDerivsMax];
    const std::size_t from = static_cast<std::size_t>(e) * static_cast<std::size_t>(columns);
    for (int a = 0; a < columns; ++a) {
      D1[column[a]] = d1[from + static_cast<std::size_t>(a)];
      D2[column[a]] = d2[from + static_cast<std::size_t>(a)];
      D3[column[a]] = d3[from + static_cast<std::size_t>(a)];
    }
    double* t = terms.data() + static_cast<std::size_t>(e) * static_cast<std::size_t>(termStride);
    for (int a = 0; a < columns; ++a)
      NormalTerms(wk, t + NormalTermsAt(column[a]), column[a], nv, x, D1, D2, D3);
  }
};

// Tests: every slot group by group on the fit's thread, the path whose bits
// the passes must give.
bool g_groupsOnly = false;
// Tests: every column by finite differences, none in closed form.
bool g_differencesOnly = false;
// Tests: the curvatures that took carried columns.
std::atomic<int> g_carriedColumns{0};

// Position e's closed-form quotients of each column a (q[a]: the three
// values') from its derivatives (none: a point without weight, whose
// columns are zero).
void ClosedFormQuotients(int weighting, const ThicknessColumns& tc, const FitWorkSlot& w, int e,
                         const ThicknessDerivs* td, double (*q)[3]) {
  const int nv = w.values[static_cast<std::size_t>(e)];
  const DataPoint& wp = w.work[static_cast<std::size_t>(w.order[static_cast<std::size_t>(e)])];
  double r[3] = {0.0, 0.0, 0.0};
  for (int a = 0; a < tc.count; ++a) {
    if (td != nullptr)
      DataRepDerivative(weighting, wp.type, td->psi, td->delta, wp.angle, td->dPsi[a],
                        td->dDelta[a], r);
    q[a][0] = r[0];
    q[a][1] = r[1];
    q[a][2] = nv > 2 ? r[2] : 0.0;
  }
}

// The closed-form thickness columns of the slot's positions [from, to),
// computed in context c: each column's derivative quotients in the fit
// representation at par.deriv*[row + j], as the finite differences would
// store them (zero for a point without weight). False when a point is not
// one the closed form covers: the slot's columns then take finite
// differences.
bool ClosedFormRange(CalcContext& c, const FitMeritWork& wk, SlotPasses& par,
                     const ThicknessColumns& tc, const FitWorkSlot& w, Model* model, DataSet& exp,
                     int slotX, int from, int to) {
  // Position e's columns in the passes' quotient rows (the weighting held
  // by value: the calls per position read it without going through wk).
  const int weighting = wk.represent.weighting;
  const auto store = [&, weighting](int e, const ThicknessDerivs* td) {
    double q[kThicknessDerivsMax][3];
    ClosedFormQuotients(weighting, tc, w, e, td, q);
    const std::size_t row = par.Row(e);
    for (int a = 0; a < tc.count; ++a) {
      const std::size_t at = row + static_cast<std::size_t>(tc.column[a]);
      par.deriv1[at] = q[a][0];
      par.deriv2[at] = q[a][1];
      par.deriv3[at] = q[a][2];
    }
  };
  // The weighed points go to the vector kernel a batch at a time.
  int index[kThicknessDerivsBatch], modes[kThicknessDerivsBatch], place[kThicknessDerivsBatch];
  ThicknessDerivs td[kThicknessDerivsBatch];
  int n = 0;
  const auto flush = [&]() {
    if (n > 0 && !CalcPointsThicknessDerivs(c, model, &exp, index, modes, n, tc.request, td))
      return false;
    for (int k = 0; k < n; ++k) store(place[k], &td[k]);
    n = 0;
    return true;
  };
  for (int e = from; e < to; ++e) {
    if (!(wk.weight1[static_cast<std::size_t>(slotX + e)] > 0)) {
      store(e, nullptr);
      continue;
    }
    const int wi = w.order[static_cast<std::size_t>(e)];
    index[n] = w.origin[static_cast<std::size_t>(wi)];
    modes[n] = w.groupFlags[static_cast<std::size_t>(e)];
    place[n] = e;
    if (++n == kThicknessDerivsBatch && !flush()) return false;
  }
  return flush();
}

}  // namespace

// What the grouped merit of one problem keeps between evaluations: the
// slots' work sets, the group run, the pool's passes and the workers'
// contexts. A fit's evaluations allocate nothing once these are sized.
struct GroupedMeritScratch {
  FitWorkSlot workSets[kDataSlots];
  std::vector<int> slots;  // slots of the last preparation with points, in slot order
  GroupRun run;
  SlotPasses passes;
  MeritWorkers workers;
  // The slot's closed-form thickness columns and whether they hold.
  ThicknessColumns thickness;
  bool thicknessDone = false;
  // Each slot's columns carried by its last pass of values, and the count
  // of preparations (a preparation makes every held column stale).
  HeldThicknessColumns held[kDataSlots];
  unsigned prepSerial = 0;
  std::vector<unsigned char> chunkDone;
  // The slot's carried columns are still only in its held set: the merit's
  // sums took the products, and only the group-by-group path reads the
  // quotient rows (CarryHeldColumns before it).
  bool columnsPending = false;
};

void GroupedMeritScratchFree::operator()(GroupedMeritScratch* p) const { delete p; }

namespace {

GroupedMeritScratch& Scratch(FitMeritWork& wk) {
  if (!wk.grouped) wk.grouped.reset(new GroupedMeritScratch);
  return *wk.grouped;
}

// Whether the slot's points are computed in passes, on the pool's threads
// or, with one thread, on the fit's own: a chunk of sorted points fills the
// run entry's lanes better than one wavelength's group does.
bool PoolTakesSlot(const CalcContext& cx, const Model* model, const DataSet& exp, int count,
                   bool doFt, int freeCount) {
  if (g_groupsOnly || doFt || count <= kMeritChunk) return false;
  const std::size_t parms = static_cast<std::size_t>(std::max(freeCount, 0));
  const std::size_t terms =
      parms <= kMeritTermsParmsMax ? NormalTermsOfRows(static_cast<int>(parms)) : 0;
  const std::size_t doubles =
      static_cast<std::size_t>(count) * (2 * (1 + parms) + 3 * parms + 2 + terms);
  return doubles <= kMeritPassDoublesMax && CalcPointsThreadSafe(cx, model, &exp);
}

// What a pass without thickness derivatives does with them.
struct NoDerivs {
  void operator()(int, const ThicknessDerivs&, bool) const {}
};

// One pass over the slot's points that `take` accepts, shared among the
// threads in fixed chunks; each pair goes to its sorted position. With a
// request, the lanes also carry the thickness derivatives it asks for,
// handed to `derivs` with the position and whether they held. A chunk is
// not computed once the problem has failed (failure).
template <class Take, class Finish, class Derivs = NoDerivs>
void RunPass(const FitFailure& failure, MeritWorkers& workers, SlotPasses& par, int pass,
             int threads, const FitWorkSlot& w, Model* model, DataSet& exp, Take take,
             Finish finish, const ThicknessDerivs* request = nullptr, Derivs derivs = {}) {
  const int count = par.count;
  const int chunks = (count + kMeritChunk - 1) / kMeritChunk;
  par.chunkFailed.resize(static_cast<std::size_t>(chunks));
  double* out = par.y.data() + 2 * static_cast<std::size_t>(pass) * static_cast<std::size_t>(count);
  MeritPoolRun(threads, chunks, [&](int worker, int c) {
    MeritWorker& mw = *workers[static_cast<std::size_t>(worker)];
    PassFailure& f = par.chunkFailed[static_cast<std::size_t>(c)];
    f.at = count;
    f.code = 0;
    f.shown = false;
    f.reason.clear();
    int n = 0;
    for (int e = c * kMeritChunk; e < std::min(count, (c + 1) * kMeritChunk); ++e) {
      if (!take(e)) continue;
      mw.index[n] = w.origin[static_cast<std::size_t>(w.order[e])];
      mw.mode[n] = w.groupFlags[e];
      mw.pos[n] = e;
      ++n;
    }
    const int chunkEnd = std::min(count, (c + 1) * kMeritChunk);
    if (n == 0) {
      finish(c * kMeritChunk, chunkEnd);
      return;
    }
    // A failure elsewhere ends the merit: the chunk is not computed.
    if (const int code = failure.Code(); code != 0) {
      f.at = mw.pos[0];
      f.code = code;
      finish(c * kMeritChunk, f.at);
      return;
    }
    CalcStatus status;
    const int done =
        request != nullptr
            ? CalcGenPointsWithThicknessDerivs(*mw.cx, mw.y, model, &exp, mw.index, mw.mode, n,
                                               *request, mw.td, mw.tdOk, &status)
            : CalcGenPoints(*mw.cx, mw.y, model, &exp, mw.index, mw.mode, n, &status);
    for (int i = 0; i < done; ++i) {
      out[2 * mw.pos[i]] = mw.y[2 * i];
      out[2 * mw.pos[i] + 1] = mw.y[2 * i + 1];
    }
    if (request != nullptr)
      for (int i = 0; i < done; ++i) derivs(mw.pos[i], mw.td[i], mw.tdOk[i] != 0);
    if (!status.ok()) {
      f.at = mw.pos[done - 1];
      f.code = status.code;
      f.shown = status.shown;
      f.reason = status.reason;
    }
    // The chunk's positions before its failure, taken or not, are the
    // worker's to finish.
    finish(c * kMeritChunk, std::min(f.at, chunkEnd));
  });
  // The pass's first failure, in the order of the sorted positions.
  PassFailure& first = par.failed[static_cast<std::size_t>(pass)];
  first = PassFailure::None(count);
  for (const PassFailure& f : par.chunkFailed)
    if (f.at < first.at) first = f;
}

// Sizes the slot's passes for count points: the pairs of the model's own
// pass and of one pass a free parameter; with the curvature, the quotients and
// the rows' products (when the parameters are few enough to keep them).
void SizeSlotPasses(SlotPasses& par, int count, int parms, int amode) {
  par.on = true;
  par.count = count;
  par.parms = parms;
  par.y.resize(2 * static_cast<std::size_t>(count) * (1 + static_cast<std::size_t>(parms)));
  if (amode != 0)
    for (std::vector<double>* v : {&par.deriv1, &par.deriv2, &par.deriv3})
      v->resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(parms));
  par.termStride = amode != 0 && static_cast<std::size_t>(parms) <= kMeritTermsParmsMax
                       ? NormalTermsOfRows(parms)
                       : 0;
  par.terms.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(par.termStride));
  par.chi.resize(2 * static_cast<std::size_t>(count));
  par.failed.assign(1 + static_cast<std::size_t>(parms), PassFailure::None(count));
}

// The closed-form columns the model's own pass held, into the quotients.
void CarryHeldColumns(SlotPasses& par, const HeldThicknessColumns& held, const ThicknessColumns& tc,
                      int count) {
  for (int e = 0; e < count; ++e) {
    const std::size_t row = par.Row(e);
    const std::size_t from = static_cast<std::size_t>(e) * static_cast<std::size_t>(tc.count);
    for (int a = 0; a < tc.count; ++a) {
      const std::size_t at = row + static_cast<std::size_t>(tc.column[a]);
      par.deriv1[at] = held.d1[from + static_cast<std::size_t>(a)];
      par.deriv2[at] = held.d2[from + static_cast<std::size_t>(a)];
      par.deriv3[at] = held.d3[from + static_cast<std::size_t>(a)];
    }
  }
}

// The closed-form rows' products, chunk by chunk on the pool.
void AddClosedFormTerms(const FitMeritWork& wk, SlotPasses& par, const ThicknessColumns& tc,
                        const FitWorkSlot& w, int slotX, int count, int chunks, int threads) {
  MeritPoolRun(threads, chunks, [&](int, int c) {
    for (int e = c * kMeritChunk; e < std::min(count, (c + 1) * kMeritChunk); ++e) {
      const std::size_t row = par.Row(e);
      for (int a = 0; a < tc.count; ++a)
        NormalTerms(wk, par.TermsOf(e, tc.column[a]), tc.column[a],
                    w.values[static_cast<std::size_t>(e)], slotX + e, &par.deriv1[row],
                    &par.deriv2[row], &par.deriv3[row]);
    }
  });
}

// The pass of free parameter j: the parameter moved by its step, the points
// it acts on computed by the pool, their quotients (and rows' products)
// written, the parameter put back.
void ParameterPass(FitProblem& problem, SlotPasses& par, MeritWorkers& workers, int threads,
                   const FitWorkSlot& w, Model* model, DataSet& exp, int slotX, int j) {
  FitMeritWork& wk = problem.merit;
  const int k = problem.system.freeIndex[j];
  const float pw = problem.parms.records[k].wvl;
  double& v = *problem.parms.records[k].value;
  double d = FitDerivStep(wk, problem.parms.records[k]) * problem.iterControl.incresize_weight;
  const double quarter = problem.parms.records[k].quarterRange;
  if (quarter > 0 && d > quarter) d = quarter;
  if (problem.parms.records[k].mid < v) d = -d;
  const double saved = v;
  MoveParameter(problem.parms, k, saved + d);
  // The quotients of parameter j at every position: zero where the
  // parameter does not act or the point has no weight.
  const auto quotients = [&, j, pw, d](int from, int to) {
    const double* ys = par.At(1 + j, 0);
    for (int e = from; e < to; ++e) {
      const std::size_t x = static_cast<std::size_t>(slotX + e);
      const DataPoint& wp = w.work[static_cast<std::size_t>(w.order[static_cast<std::size_t>(e)])];
      const std::size_t row = par.Row(e);
      const std::size_t at = row + static_cast<std::size_t>(j);
      const int nv = w.values[static_cast<std::size_t>(e)];
      if (!PointMatches(wp, pw, exp.modeExtra)) {
        par.deriv1[at] = par.deriv2[at] = par.deriv3[at] = 0.0;
      } else {
        double y[3] = {wk.calc1[x], wk.calc2[x], wk.calc3[x]};
        if (wk.weight1[x] > 0) {
          y[0] = ys[2 * e];
          y[1] = ys[2 * e + 1];
          const double ref = wk.calc2[x];
          y[2] = 0.0;
          CalcToDataRep(wk.represent, y, &y[2], wp.type, &wp.angle, &ref);
        }
        par.deriv1[at] = (y[0] - wk.calc1[x]) / d;
        par.deriv2[at] = (y[1] - wk.calc2[x]) / d;
        par.deriv3[at] = nv > 2 ? (y[2] - wk.calc3[x]) / d : 0.0;
      }
      if (par.termStride > 0)
        NormalTerms(wk, par.TermsOf(e, j), j, nv, static_cast<int>(x), &par.deriv1[row],
                    &par.deriv2[row], &par.deriv3[row]);
    }
  };
  RunPass(
      problem.failure, workers, par, 1 + j, threads, w, model, exp,
      [&](int e) {
        return PointMatches(w.work[static_cast<std::size_t>(w.order[e])], pw, exp.modeExtra) &&
               wk.weight1[slotX + e] > 0;
      },
      quotients);
  v = saved;
  FitParmSetDependents(problem, k, 0);
}

// Computes the slot's passes with the pool: the model's own pass unless
// only derivatives are asked for, and one pass a free parameter when they
// are, each parameter moved the way the merit moves it and put back.
void ComputeSlotPasses(FitProblem& problem, SlotPasses& par, const CalcContext& cx, FitWorkSlot& w,
                       Model* model, DataSet& exp, DataSet& gen, int mode, int slot, int slotX,
                       int amode, int threads) {
  FitMeritWork& wk = problem.merit;
  const int count = static_cast<int>(w.order.size());
  SizeSlotPasses(par, count, problem.parms.nfit2, amode);
  MeritWorkers& workers = Scratch(wk).workers;
  while (static_cast<int>(workers.size()) < threads)
    workers.push_back(std::make_unique<MeritWorker>());
  const auto forgetEps = [&]() {
    for (int t = 0; t < threads; ++t) EpsMemoForget(*workers[static_cast<std::size_t>(t)]->cx);
  };
  for (int t = 0; t < threads; ++t) {
    CalcContext& wcx = *workers[static_cast<std::size_t>(t)]->cx;
    CalcContext::MakeWorkerOf(wcx, cx);
    // The workers keep epsilon values while the model stands still: each
    // pass's angles of one wavelength share them.
    wcx.EpsMemo.on = true;
  }
  forgetEps();
  const int capacity = DataPointCapacity.load();
  // The model's own pairs in the fit representation, with their residuals,
  // at the points' merit positions; the merit's whole set takes them as
  // computed.
  const auto convert = [&](int from, int to) {
    const double* ys = par.At(0, 0);
    for (int e = from; e < to; ++e) {
      const int wi = w.order[static_cast<std::size_t>(e)];
      DataPoint& wp = w.work[static_cast<std::size_t>(wi)];
      double y[2] = {ys[2 * e], ys[2 * e + 1]};
      if (mode == 1 && gen.points != nullptr && wi < capacity) {
        gen.points[wi] = wp;
        gen.points[wi].value1 = static_cast<float>(y[0]);
        gen.points[wi].value2 = static_cast<float>(y[1]);
      }
      const int x = slotX + e;
      StoreConverted(wk, wp, y, w.values[static_cast<std::size_t>(e)], x);
      par.chi[2 * static_cast<std::size_t>(e)] =
          wk.weight1[x] * wk.resid1[x] * wk.resid1[x] + wk.weight2[x] * wk.resid2[x] * wk.resid2[x];
      par.chi[2 * static_cast<std::size_t>(e) + 1] = wk.weight3[x] * wk.resid3[x] * wk.resid3[x];
    }
  };
  GroupedMeritScratch& scratch = Scratch(wk);
  ThicknessColumns& tc = scratch.thickness;
  FindThicknessColumns(problem, model, exp, g_differencesOnly, tc);
  HeldThicknessColumns& held = scratch.held[slot];
  if (amode != 1 && tc.count > 0 && !problem.failure.Failed()) {
    // The model's own pass carries the closed-form columns too: the fit's
    // curvature at these parameters (this merit's, or the one after a
    // trial) takes them without setting its points up again.
    const int weighting = problem.merit.represent.weighting;
    held.Start(scratch.prepSerial, mode, weighting, count, tc, problem.system.freeIndex,
               problem.parms);
    // On the pool, the products too: the curvature the fit asks for next
    // then hands off no pass of its own to the workers. One thread gains
    // nothing by it, and a trial the fit turns down would have paid for them.
    const bool terms = threads > 1 && HeldThicknessColumns::TermsFit(tc, problem.parms.nfit2);
    if (terms) held.StartTerms();
    // The pass stores a chunk's quotients before it converts the chunk's
    // pairs: the products, which read both, come last.
    const auto convertAndTerms = [&](int from, int to) {
      convert(from, to);
      for (int e = from; e < to; ++e)
        held.TermsAt(wk, e, w.values[static_cast<std::size_t>(e)], slotX + e);
    };
    const auto holdColumns = [&, weighting](int e, const ThicknessDerivs& td, bool ok) {
      const bool weighed = wk.weight1[static_cast<std::size_t>(slotX + e)] > 0;
      double q[kThicknessDerivsMax][3];
      ClosedFormQuotients(weighting, tc, w, e, weighed && ok ? &td : nullptr, q);
      const std::size_t row = static_cast<std::size_t>(e) * static_cast<std::size_t>(tc.count);
      for (int a = 0; a < tc.count; ++a) {
        held.d1[row + static_cast<std::size_t>(a)] = q[a][0];
        held.d2[row + static_cast<std::size_t>(a)] = q[a][1];
        held.d3[row + static_cast<std::size_t>(a)] = q[a][2];
      }
      held.ok[static_cast<std::size_t>(e)] = ok || !weighed ? 1 : 0;
    };
    const auto all = [](int) { return true; };
    if (terms)
      RunPass(problem.failure, workers, par, 0, threads, w, model, exp, all, convertAndTerms,
              &tc.request, holdColumns);
    else
      RunPass(problem.failure, workers, par, 0, threads, w, model, exp, all, convert, &tc.request,
              holdColumns);
    bool valid = !problem.failure.Failed() && par.failed[0].at >= count;
    for (int e = 0; e < count && valid; ++e) valid = held.ok[static_cast<std::size_t>(e)] != 0;
    held.valid = valid;
    held.termsValid = valid && terms;
  } else if (amode != 1) {
    held.valid = false;
    RunPass(
        problem.failure, workers, par, 0, threads, w, model, exp, [](int) { return true; },
        convert);
  }
  if (amode == 0) return;
  // The closed-form thickness columns first, at the model as it is; a
  // point they do not cover leaves every column to finite differences.
  scratch.thicknessDone = false;
  const int chunks = (count + kMeritChunk - 1) / kMeritChunk;
  bool termsCarried = false;
  scratch.columnsPending = false;
  if (tc.count > 0 && !problem.failure.Failed() &&
      held.Matches(scratch.prepSerial, mode, problem.merit.represent.weighting, count, tc,
                   problem.system.freeIndex, problem.parms)) {
    scratch.thicknessDone = true;
    g_carriedColumns.fetch_add(1, std::memory_order_relaxed);
    // Handed over, not copied: the products are taken once. With them, the
    // quotient rows wait until a reader needs them (a merit that takes
    // the whole passes' sums has none): the copy is the fit's thread's
    // alone.
    if (held.termsValid && held.termStride == par.termStride && par.termStride > 0) {
      par.terms.swap(held.terms);
      held.termsValid = false;
      termsCarried = true;
      scratch.columnsPending = true;
    } else {
      CarryHeldColumns(par, held, tc, count);
    }
  } else if (tc.count > 0 && !problem.failure.Failed()) {
    scratch.chunkDone.assign(static_cast<std::size_t>(chunks), 0);
    MeritPoolRun(threads, chunks, [&](int worker, int c) {
      scratch.chunkDone[static_cast<std::size_t>(c)] =
          ClosedFormRange(*workers[static_cast<std::size_t>(worker)]->cx, wk, par, tc, w, model,
                          exp, slotX, c * kMeritChunk, std::min(count, (c + 1) * kMeritChunk))
              ? 1
              : 0;
    });
    scratch.thicknessDone = !problem.failure.Failed();
    for (unsigned char done : scratch.chunkDone)
      scratch.thicknessDone = scratch.thicknessDone && done != 0;
  }
  const bool closedForm = scratch.thicknessDone;
  // The memos hold the values of the model as it is (not of a moved
  // parameter): a thickness pass may keep them.
  bool memoOfModel = true;
  for (int j = 0; j < problem.parms.nfit2 && !problem.failure.Failed(); ++j) {
    if (closedForm && tc.Has(j)) continue;
    const int k = problem.system.freeIndex[j];
    const bool keeps = StepKeepsOpticalConstants(problem.list, problem.parms.records[k], model);
    if (!keeps || !memoOfModel) forgetEps();
    memoOfModel = keeps;
    ParameterPass(problem, par, workers, threads, w, model, exp, slotX, j);
  }
  // The closed-form rows' products, once every column they read is known.
  if (closedForm && par.termStride > 0 && !termsCarried && !problem.failure.Failed())
    AddClosedFormTerms(wk, par, tc, w, slotX, count, chunks, threads);
}

// Whether every pass computed all of the slot's points and every free
// parameter may act on every point: the merit then takes the passes' sums
// without the group-by-group checks (SumWholePasses).
bool PassesWhole(const FitProblem& problem, const SlotPasses& par, const DataSet& exp, int amode) {
  if (problem.failure.Failed()) return false;
  for (const PassFailure& f : par.failed)
    if (f.at < par.count) return false;
  if (amode != 0)
    for (int j = 0; j < problem.parms.nfit2; ++j)
      if (!ActsOnEveryPoint(problem.parms.records[problem.system.freeIndex[j]].wvl, exp.modeExtra))
        return false;
  return true;
}

// The merit's sums of a slot whose passes are whole, in the order of the
// points as the group-by-group loop takes them: each sum is its own
// accumulator, so taking the value's sum over all points before the
// curvature's changes no bit.
void SumWholePasses(const FitProblem& problem, FitMeritWork& wk, SlotPasses& par,
                    const FitWorkSlot& w, const DataSet& exp, DataSet& gen, int mode, int amode,
                    int slotX, int capacity, double& plain, double** alpha, double* beta) {
  const int count = par.count;
  if (amode != 1 && count > 0) {
    // The group-by-group loop writes each point's pair at the same place
    // of a partial set's generated data: the last point's stays.
    if (mode != 1 && mode != 2 && gen.points != nullptr && gen.numPoints < capacity) {
      const double* y = par.At(0, count - 1);
      gen.points[gen.numPoints].value1 = static_cast<float>(y[0]);
      gen.points[gen.numPoints].value2 = static_cast<float>(y[1]);
    }
    wk.lastPointTime =
        exp.points[w.origin[static_cast<std::size_t>(w.order[static_cast<std::size_t>(count - 1)])]]
            .time;
  }
  const int parms = amode != 0 ? problem.parms.nfit2 : 0;
  const auto addChi = [&](int e, double& sum) {
    sum += par.chi[2 * static_cast<std::size_t>(e)];
    if (w.values[static_cast<std::size_t>(e)] > 2)
      sum += par.chi[2 * static_cast<std::size_t>(e) + 1];
  };
  const auto addRow = [&](int e, int j, double* a, double& b) {
    const int nv = w.values[static_cast<std::size_t>(e)];
    if (par.termStride > 0) {
      AddNormalTerms(a, b, j, nv, par.TermsOf(e, j));
      return;
    }
    const std::size_t row = par.Row(e);
    AddToNormalEquations(wk, a, b, j, nv, slotX + e, &par.deriv1[row], &par.deriv2[row],
                         &par.deriv3[row]);
  };
  if (static_cast<std::size_t>(parms) > kMeritTermsParmsMax) {
    if (amode != 1)
      for (int e = 0; e < count; ++e) addChi(e, plain);
    for (int j = 0; j < parms; ++j)
      for (int e = 0; e < count; ++e) addRow(e, j, alpha[j], beta[j]);
    return;
  }
  // With few parameters every sum runs in one pass over the points, each in
  // a local of its own: the sums' chains of additions overlap instead of
  // following one another.
  constexpr int kSums = NormalTermsOfRows(static_cast<int>(kMeritTermsParmsMax)) / 2;
  double sums[kSums];
  const auto rowSums = [&](int j) { return sums + NormalTermsAt(j) / 2; };
  for (int j = 0; j < parms; ++j) {
    for (int m = 0; m <= j; ++m) rowSums(j)[m] = alpha[j][m];
    rowSums(j)[j + 1] = beta[j];
  }
  double chi = plain;
  for (int e = 0; e < count; ++e) {
    if (amode != 1) addChi(e, chi);
    for (int j = 0; j < parms; ++j) addRow(e, j, rowSums(j), rowSums(j)[j + 1]);
  }
  plain = chi;
  for (int j = 0; j < parms; ++j) {
    for (int m = 0; m <= j; ++m) alpha[j][m] = rowSums(j)[m];
    beta[j] = rowSums(j)[j + 1];
  }
}

// The slots a preparation draws on: every slot in the fit but the transform's
// graph for a fit or an MSE, else the current slot for the modes that name it.
std::vector<int> CandidateSlots(const FitProblem& problem, int mode, int savedSlot) {
  const FitMeritWork& wk = problem.merit;
  std::vector<int> candidates;
  if (mode == 0 || mode == 1) {
    for (int s = 0; s < kDataSlots; ++s)
      if (FitSlotInUse(problem, s) && !(wk.transform.on && s == wk.transform.graphSlot))
        candidates.push_back(s);
  } else {
    const int s = (mode >= 2 && mode <= 5) ? savedSlot : 0;
    if (s >= 0 && s < kDataSlots && FitSourceExp(problem, s).points != nullptr)
      candidates.push_back(s);
  }
  return candidates;
}

// Copies the selected points of each candidate slot into its work set, with
// their indices in the slot, and lists the slots left with points. Returns
// the number of points copied.
int CopySelectedPoints(const FitProblem& problem, GroupedMeritScratch& scratch,
                       const std::vector<int>& candidates, int mode, int index) {
  int total = 0;
  for (int s : candidates) {
    const DataSet& exp = FitSourceExp(problem, s);
    int first, last;
    MeritSlotRange(problem, s, mode, DataPointCapacity.load(), first, last);
    FitWorkSlot& w = scratch.workSets[s];
    w.header = exp;
    w.header.points = nullptr;
    const std::size_t most =
        static_cast<std::size_t>(std::max(std::min(last - first, exp.numPoints), 0));
    w.work.reserve(most);
    w.origin.reserve(most);
    for (int q = first; q < last; ++q) {
      const int pi = (mode == 3 || mode == 4) ? problem.wvls.pointList[q] : q;
      if (pi < 0 || pi >= exp.numPoints) continue;
      if (!InRange(problem.wvls, exp.points[pi], mode, index)) continue;
      w.work.push_back(exp.points[pi]);
      w.origin.push_back(pi);
    }
    w.header.numPoints = static_cast<int>(w.work.size());
    w.header.points = w.work.data();
    if (!w.work.empty()) scratch.slots.push_back(s);
    total += static_cast<int>(w.work.size());
  }
  return total;
}

// Sorts one slot's points and groups them (a new group where the keys change
// or a group reaches the transform's points); stores each point's weights at its run
// index from the first free one, run, on. Their sum goes into weightSum.
// noMemory: the weights outgrew the point capacity and it could not grow
// (a failure of the problem, whose failure state is `failure`).
void GroupSlotPoints(FitMeritWork& wk, FitFailure& failure, FitWorkSlot& w, int& run,
                     double& weightSum, bool& noMemory) {
  const DataPointKeys keysSort = {1, 3, 4, 2, 8, 0, 0};
  const DataPointKeys keysSortFt = {5, 2, 3, 4, 1, 0, 0};
  const DataPointKeys keysGroup = {1, 3, 4, 0, 0, 0, 0};
  const DataPointKeys keysGroupFt = {5, 2, 3, 4, 0, 0, 0};
  const int count = static_cast<int>(w.work.size());
  w.order.resize(static_cast<std::size_t>(count));
  for (int j = 0; j < count; ++j) w.order[j] = j;
  w.groupId.assign(static_cast<std::size_t>(count) + 1, 0);
  w.groupFlags.assign(static_cast<std::size_t>(count), 0);
  w.values.assign(static_cast<std::size_t>(count), 0);
  DataPointIndexSort(w.order.data(), count, w.work.data(), wk.transform.on ? keysSortFt : keysSort);
  const DataPointKeys& groupKeys = wk.transform.on ? keysGroupFt : keysGroup;
  int group = 0, inGroup = 0, keyFirst = -1;
  for (int e = 0; e < count; ++e, ++run) {
    if (run >= DataPointCapacity.load() && GrowDataPointCapacity(0) == 0) {
      noMemory = true;
      failure.Fail(2);
    }
    if (failure.Failed()) break;
    DataPoint& p = w.work[static_cast<std::size_t>(w.order[e])];
    double w1 = 1, w2 = 1, w3 = 1;
    const int nv = DataToFitRep(wk.represent, &p, &w1, &w2, &w3);
    wk.weight1[run] = w1;
    wk.weight2[run] = w2;
    wk.weight3[run] = w3;
    w.values[e] = static_cast<unsigned char>(nv);
    wk.ndata += nv;
    weightSum += w1 + (nv > 1 ? w2 : 0.0) + (nv > 2 ? w3 : 0.0);
    if (keyFirst < 0) {
      keyFirst = e;
      inGroup = 1;
    } else if (DataPointKeyCompare(groupKeys, p,
                                   w.work[static_cast<std::size_t>(w.order[keyFirst])]) != 0) {
      ++group;
      keyFirst = e;
      inGroup = 1;
    } else if (++inGroup >= wk.transform.points) {
      ++group;
      inGroup = 1;
    }
    w.groupId[e] = group;
  }
  w.groupId[count] = group + 1;
}

}  // namespace

int alpha_pack_prep(FitProblem& problem, int mode, int index) {
  FitMeritWork& wk = problem.merit;
  if (problem.iterControl.xformLog) LogDiagnose("alpha_pack_prep FT called");
  if (wk.transform.on && wk.transform.graphSlot > 0 && wk.transform.graphSlot < kDataSlots) {
    EmitClear(wk.transform.graphSlot);
    if (wk.transform.returnSlot == wk.transform.graphSlot)
      wk.transform.returnSlot = 0;
    else if (wk.transform.returnSlot > 0 && wk.transform.returnSlot < kDataSlots)
      EmitClear(wk.transform.returnSlot);
  }
  const int savedSlot = FitSourceSlot(problem);
  GroupedMeritScratch& scratch = Scratch(wk);
  ++scratch.prepSerial;
  scratch.slots.clear();
  // Emptied, not freed: a fit prepares its points again and again.
  for (FitWorkSlot& w : scratch.workSets) w.Clear();
  wk.ndata = 0;
  const int total =
      CopySelectedPoints(problem, scratch, CandidateSlots(problem, mode, savedSlot), mode, index);
  if (total == 0) {
    FitSourceRestoreSlot(problem, savedSlot);
    return 0;
  }
  int n = wk.transform.points;
  FitXformArraysAllocate(wk, total + 1, problem.parms.nfit + 1, &n);
  wk.transform.points = n;
  double weightSum = 0.0;
  int run = 0;
  bool noMemory = false;
  for (int s : scratch.slots) {
    GroupSlotPoints(wk, problem.failure, scratch.workSets[s], run, weightSum, noMemory);
    if (problem.failure.Failed()) break;
  }
  if (wk.represent.weighting == 12 && weightSum > 0.0 && !problem.failure.Failed()) {
    const double f = wk.ndata / weightSum;
    for (int i = 0; i < run; ++i) {
      wk.weight1[i] *= f;
      wk.weight2[i] *= f;
      wk.weight3[i] *= f;
    }
  }
  FitSourceRestoreSlot(problem, savedSlot);
  FitParmPrepareFree(problem);
  return noMemory ? -1 : 1;
}

int MeritPrepare(FitProblem& problem, int mode, int index) {
  return alpha_pack_prep(problem, mode, index);
}

namespace {

// One evaluation of the grouped merit: what its slots and groups share,
// and the slot in hand.
struct GroupedPass {
  FitProblem& problem;
  FitMeritWork& wk;
  CalcContext& cx;
  double** alpha;
  double* beta;
  int mode = 1;
  int amode = 0;
  bool doFt = false;     // the transformed part is computed
  bool ftGraph = false;  // the transform's graph is written
  int retSlot = 0;       // the slot that receives the coefficients (0 none)
  int capacity = 0;
  GroupRun& run;
  SlotPasses& par;
  GroupedMeritScratch& scratch;
  int X = 0;           // the merit position of the next point
  int t = 0;           // the groups transformed so far
  double plain = 0.0;  // the plain chi-square
  FitWorkSlot* w = nullptr;
  DataSet* exp = nullptr;
  DataSet* gen = nullptr;
  Model* model = nullptr;

  void Slot(int s, int threads);
  void ClosedFormGroups(int count, int slotX);
  bool Values(int e, int L);
  void Transform(int e, int L, int X0, int nvLast);
  void Derivatives(int e, int L, int X0, int nvLast);
  void Derivative(int j, int e, int L, int X0, int nvLast, bool& cachesOfModel);
  void TransformColumn(int j, int L, int X0, int nvLast, double d);
  double Result() const;
};

// The model's values of a group's L points from sorted position e: their
// fit representation, residuals and chi-square, the generated set, and the
// transform's inputs. False when a point failed (the merit then ends).
bool GroupedPass::Values(int e, int L) {
  int done = L;
  const double* ys = par.on ? par.At(0, e) : run.y.data();
  if (!par.on) {
    for (int h = 0; h < L; ++h) {
      run.index[h] = w->origin[static_cast<std::size_t>(w->order[e + h])];
      run.mode[h] = w->groupFlags[e + h];
    }
    CalcStatus status;
    done =
        CalcGenPoints(cx, run.y.data(), model, exp, run.index.data(), run.mode.data(), L, &status);
    if (!status.ok()) problem.failure.Fail(status);
  }
  // A point that failed, or a failure recorded meanwhile, ends the group
  // where the point-by-point loop ended it.
  for (int h = 0; h < done && !problem.failure.Failed(); ++h) {
    if (par.on && par.FailsAt(0, e + h, problem.failure)) break;
    const int wi = w->order[e + h];
    DataPoint& wp = w->work[static_cast<std::size_t>(wi)];
    const int pi = w->origin[static_cast<std::size_t>(wi)];
    double y[2] = {ys[2 * h], ys[2 * h + 1]};
    wk.lastPointTime = exp->points[pi].time;
    if (par.on) {
      // The pool's workers converted the pair and wrote the point's
      // place in the merit's arrays (and in a whole set's
      // generated data).
      if (mode != 1 && mode != 2 && gen->points != nullptr && gen->numPoints < capacity) {
        gen->points[gen->numPoints].value1 = static_cast<float>(y[0]);
        gen->points[gen->numPoints].value2 = static_cast<float>(y[1]);
      }
      plain +=
          wk.weight1[X] * wk.resid1[X] * wk.resid1[X] + wk.weight2[X] * wk.resid2[X] * wk.resid2[X];
      if (w->values[e + h] > 2) plain += wk.weight3[X] * wk.resid3[X] * wk.resid3[X];
      ++X;
      continue;
    }
    if (mode == 1 && gen->points != nullptr && wi < capacity) {
      gen->points[wi] = wp;
      gen->points[wi].value1 = static_cast<float>(y[0]);
      gen->points[wi].value2 = static_cast<float>(y[1]);
    } else if (mode != 1 && mode != 2 && gen->points != nullptr && gen->numPoints < capacity) {
      gen->points[gen->numPoints].value1 = static_cast<float>(y[0]);
      gen->points[gen->numPoints].value2 = static_cast<float>(y[1]);
    }
    const int nv = w->values[e + h];
    const double v3 = StoreConverted(wk, wp, y, nv, X);
    plain +=
        wk.weight1[X] * wk.resid1[X] * wk.resid1[X] + wk.weight2[X] * wk.resid2[X] * wk.resid2[X];
    if (nv > 2) plain += wk.weight3[X] * wk.resid3[X] * wk.resid3[X];
    if (doFt && h < wk.transform.points) {
      wk.xIn1[h] = wp.value1;
      wk.xIn2[h] = wp.value2;
      wk.xIn3[h] = wp.extra2;
      wk.xCalcIn1[h] = y[0];
      wk.xCalcIn2[h] = y[1];
      wk.xCalcIn3[h] = v3;
    }
    ++X;
  }
  return !problem.failure.Failed();
}

// The transformed chi-square of a group from merit position X0, and what
// the transform's graph shows of it.
void GroupedPass::Transform(int e, int L, int X0, int nvLast) {
  ++t;
  const int ch = GroupTransform(wk, 0, L, nvLast > 2 ? 3 : 2);
  const DataPoint& tmpl = w->work[static_cast<std::size_t>(w->order[e])];
  if (ftGraph && retSlot > 0)
    for (int h = 0; h < (nvLast > 2 ? 3 : 2); ++h) {
      const std::vector<double>& c = h == 0 ? wk.xCoef1 : (h == 1 ? wk.xCoef2 : wk.xCoef3);
      for (int k = 0; k + 1 < wk.transform.points; k += 2)
        EmitAppend(retSlot, false, tmpl, static_cast<float>(k + 1),
                   static_cast<float>(500 + 10 * t + h), c[k], c[k + 1]);
    }
  GroupTransform(wk, 1, L, nvLast > 2 ? 3 : 2);
  for (int c = 0; c < ch && X0 + c < static_cast<int>(wk.xResid1.size()); ++c) {
    wk.xResid1[X0 + c] = wk.xOut1[c] - wk.xCalcOut1[c];
    wk.xResid2[X0 + c] = wk.xOut2[c] - wk.xCalcOut2[c];
    wk.chiTransformed += wk.transform.weight * (wk.xResid1[X0 + c] * wk.xResid1[X0 + c] +
                                                wk.xResid2[X0 + c] * wk.xResid2[X0 + c]);
    if (nvLast > 2) {
      wk.xResid3[X0 + c] = wk.xOut3[c] - wk.xCalcOut3[c];
      wk.chiTransformed += wk.transform.weight * wk.xResid3[X0 + c] * wk.xResid3[X0 + c];
    }
  }
  if (!ftGraph) return;
  for (int v = 0; v < (nvLast > 2 ? 3 : 2); ++v) {
    const std::vector<double>& mo = v == 0 ? wk.xOut1 : (v == 1 ? wk.xOut2 : wk.xOut3);
    const std::vector<double>& co = v == 0 ? wk.xCalcOut1 : (v == 1 ? wk.xCalcOut2 : wk.xCalcOut3);
    for (int c = 0; c < ch; ++c) {
      const float ang = static_cast<float>(100 + v + 10 * t);
      EmitAppend(wk.transform.graphSlot, false, tmpl, static_cast<float>(c + 1), ang, mo[c], mo[c]);
      EmitAppend(wk.transform.graphSlot, true, tmpl, static_cast<float>(c + 1), ang, co[c], co[c]);
    }
  }
}

// Free parameter j's column of the transformed part over a group: the
// quotients of the transformed values moved by step d, added to the curvature
// matrix and gradient with the transform's weight.
void GroupedPass::TransformColumn(int j, int L, int X0, int nvLast, double d) {
  const int nvals = nvLast > 2 ? 3 : 2;
  const int ch = GroupTransform(wk, 0, L, nvals);
  GroupTransform(wk, 1, L, nvals);
  for (int c = 0; c < ch; ++c) {
    wk.xDeriv1[c][j] = (wk.xCalcOut1[c] - wk.xOut1[c]) / d;
    wk.xDeriv2[c][j] = (wk.xCalcOut2[c] - wk.xOut2[c]) / d;
    wk.xDeriv3[c][j] = nvals > 2 ? (wk.xCalcOut3[c] - wk.xOut3[c]) / d : 0.0;
    double* a = alpha[j];
    for (int m = 0; m <= j; ++m) {
      double s2 = wk.xDeriv2[c][m] * wk.xDeriv2[c][j] + wk.xDeriv1[c][m] * wk.xDeriv1[c][j];
      if (nvals > 2) s2 += wk.xDeriv3[c][m] * wk.xDeriv3[c][j];
      a[m] += wk.transform.weight * s2;
    }
    double sb = wk.xResid2[X0 + c] * wk.xDeriv2[c][j] + wk.xResid1[X0 + c] * wk.xDeriv1[c][j];
    if (nvals > 2) sb += wk.xResid3[X0 + c] * wk.xDeriv3[c][j];
    beta[j] += wk.transform.weight * sb;
  }
}

// Free parameter j's column of the curvature matrix and gradient over a
// group: from the pool's quotients, or by moving the parameter by its step
// and computing the group's points it acts on as one run.
void GroupedPass::Derivative(int j, int e, int L, int X0, int nvLast, bool& cachesOfModel) {
  const int k = problem.system.freeIndex[j];
  const float pw = problem.parms.records[k].wvl;
  bool any = ActsOnEveryPoint(pw, exp->modeExtra);
  if (!any)
    for (int h = 0; h < L && !any; ++h)
      any = PointMatches(w->work[static_cast<std::size_t>(w->order[e + h])], pw, exp->modeExtra);
  if (!any) {
    for (int h = 0; h < L; ++h)
      wk.groupDeriv1[h][j] = wk.groupDeriv2[h][j] = wk.groupDeriv3[h][j] = 0.0;
    return;
  }
  if (!par.on && scratch.thicknessDone && scratch.thickness.Has(j)) {
    // The closed-form quotients of the slot, taken as the finite
    // differences' would be.
    for (int h = 0; h < L; ++h) {
      const std::size_t at = par.Row(e + h) + static_cast<std::size_t>(j);
      wk.groupDeriv1[h][j] = par.deriv1[at];
      wk.groupDeriv2[h][j] = par.deriv2[at];
      wk.groupDeriv3[h][j] = par.deriv3[at];
      AddToNormalEquations(wk, alpha[j], beta[j], j, w->values[e + h], X0 + h, wk.groupDeriv1[h],
                           wk.groupDeriv2[h], wk.groupDeriv3[h]);
    }
    return;
  }
  if (par.on) {
    // The pool's workers took the quotients; what is left is their
    // sums, in the order of the points.
    for (int h = 0; h < L; ++h) {
      const int x = X0 + h;
      if (wk.weight1[x] > 0 &&
          PointMatches(w->work[static_cast<std::size_t>(w->order[e + h])], pw, exp->modeExtra) &&
          (problem.failure.Failed() || par.FailsAt(1 + j, e + h, problem.failure)))
        break;
      const std::size_t row = par.Row(e + h);
      AddToNormalEquations(wk, alpha[j], beta[j], j, w->values[e + h], x, &par.deriv1[row],
                           &par.deriv2[row], &par.deriv3[row]);
    }
    return;
  }
  double& v = *problem.parms.records[k].value;
  const double saved = v;
  double d = FitDerivStep(wk, problem.parms.records[k]) * problem.iterControl.incresize_weight;
  const double quarter = problem.parms.records[k].quarterRange;
  if (quarter > 0 && d > quarter) d = quarter;
  if (problem.parms.records[k].mid < v) d = -d;
  MoveParameter(problem.parms, k, saved + d);
  // A thickness step keeps the layers' epsilon caches while they
  // hold the model's own values (not a moved parameter's).
  const bool keeps = StepKeepsOpticalConstants(problem.list, problem.parms.records[k], model);
  if (keeps && cachesOfModel)
    InvalidateCalcResults(cx);
  else
    InvalidateCalcCache(cx);
  cachesOfModel = keeps;
  CacheOn(cx, wk);
  // The group's points this parameter moves, as one run.
  int moved = 0;
  for (int h = 0; h < L; ++h) {
    const int wi = w->order[e + h];
    if (!PointMatches(w->work[static_cast<std::size_t>(wi)], pw, exp->modeExtra) ||
        !(wk.weight1[X0 + h] > 0))
      continue;
    run.index[moved] = w->origin[static_cast<std::size_t>(wi)];
    run.mode[moved] = w->groupFlags[e + h];
    ++moved;
  }
  CalcStatus status;
  const int done = CalcGenPoints(cx, run.y.data(), model, exp, run.index.data(), run.mode.data(),
                                 moved, &status);
  if (!status.ok()) problem.failure.Fail(status);
  int r = 0;
  for (int h = 0; h < L; ++h) {
    const int x = X0 + h;
    const int wi = w->order[e + h];
    const DataPoint& wp = w->work[static_cast<std::size_t>(wi)];
    const int nv = w->values[e + h];
    double y[3] = {wk.calc1[x], wk.calc2[x], wk.calc3[x]};
    if (!PointMatches(wp, pw, exp->modeExtra)) {
      wk.groupDeriv1[h][j] = wk.groupDeriv2[h][j] = wk.groupDeriv3[h][j] = 0.0;
    } else {
      if (wk.weight1[x] > 0) {
        if (r >= done || problem.failure.Failed()) break;
        y[0] = run.y[2 * r];
        y[1] = run.y[2 * r + 1];
        ++r;
        const double ref = wk.calc2[x];
        y[2] = 0.0;
        CalcToDataRep(wk.represent, y, &y[2], wp.type, &wp.angle, &ref);
      }
      wk.groupDeriv1[h][j] = (y[0] - wk.calc1[x]) / d;
      wk.groupDeriv2[h][j] = (y[1] - wk.calc2[x]) / d;
      wk.groupDeriv3[h][j] = nv > 2 ? (y[2] - wk.calc3[x]) / d : 0.0;
    }
    if (doFt && h < wk.transform.points) {
      wk.xIn1[h] = wk.calc1[x];
      wk.xIn2[h] = wk.calc2[x];
      wk.xIn3[h] = wk.calc3[x];
      wk.xCalcIn1[h] = y[0];
      wk.xCalcIn2[h] = y[1];
      wk.xCalcIn3[h] = y[2];
    }
    AddToNormalEquations(wk, alpha[j], beta[j], j, nv, x, wk.groupDeriv1[h], wk.groupDeriv2[h],
                         wk.groupDeriv3[h]);
  }
  if (doFt && L > wk.transform.zones && !problem.failure.Failed())
    TransformColumn(j, L, X0, nvLast, d);
  v = saved;
  FitParmSetDependents(problem, k, 0);
}

void GroupedPass::Derivatives(int e, int L, int X0, int nvLast) {
  // The layers' caches hold the model's own values (the last new
  // serial was the model's, or a thickness step's).
  bool cachesOfModel = true;
  for (int j = 0; j < problem.parms.nfit2 && !problem.failure.Failed(); ++j)
    Derivative(j, e, L, X0, nvLast, cachesOfModel);
  // The pool's passes leave the fit's context as the model had it.
  if (!par.on) InvalidateCalcCache(cx);
}

// The group path's closed-form thickness columns of the whole slot, in the
// passes' quotient rows, before its groups are taken: a point they do not
// cover leaves every column to finite differences, as in the passes.
void GroupedPass::ClosedFormGroups(int count, int slotX) {
  scratch.thicknessDone = false;
  if (amode == 0 || doFt) return;
  FindThicknessColumns(problem, model, *exp, g_differencesOnly, scratch.thickness);
  if (scratch.thickness.count == 0) return;
  par.count = count;
  par.parms = problem.parms.nfit2;
  for (std::vector<double>* v : {&par.deriv1, &par.deriv2, &par.deriv3})
    v->resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(problem.parms.nfit2));
  scratch.thicknessDone =
      ClosedFormRange(cx, wk, par, scratch.thickness, *w, model, *exp, slotX, 0, count) &&
      !problem.failure.Failed();
}

// The merit's sums over the points of slot s, group by group (or from the
// pool's passes when they are whole).
void GroupedPass::Slot(int s, int threads) {
  w = &scratch.workSets[s];
  exp = &FitSourceExp(problem, s);
  gen = &FitSourceGen(problem, s);
  model = &FitSourceModel(problem, s);
  const int count = static_cast<int>(w->order.size());
  MeritPrepareModels(problem, cx, model);
  if (mode == 1 && amode != 1) MeritResetGenerated(problem, s);
  CacheOn(cx, wk);
  run.Reserve(count);
  const int slotX = X;
  par.on = false;
  if (PoolTakesSlot(cx, model, *exp, count, doFt, problem.parms.nfit2))
    ComputeSlotPasses(problem, par, cx, *w, model, *exp, *gen, mode, s, slotX, amode, threads);
  if (!par.on) ClosedFormGroups(count, slotX);
  int e = 0;
  if (par.on && PassesWhole(problem, par, *exp, amode)) {
    SumWholePasses(problem, wk, par, *w, *exp, *gen, mode, amode, slotX, capacity, plain, alpha,
                   beta);
    X += count;
    e = count;
  }
  if (par.on && scratch.columnsPending && e < count)
    CarryHeldColumns(par, scratch.held[s], scratch.thickness, count);
  scratch.columnsPending = false;
  while (e < count && !problem.failure.Failed()) {
    int L = 1;
    while (e + L < count && w->groupId[e + L] == w->groupId[e]) ++L;
    const int X0 = X;
    const int nvLast = w->values[e + L - 1];
    if (amode != 1) {
      if (!Values(e, L)) break;
      if (doFt && L > wk.transform.zones) Transform(e, L, X0, nvLast);
    } else {
      X += L;
    }
    if (amode != 0) Derivatives(e, L, X0, nvLast);
    e += L;
  }
  if (mode == 1 && amode != 1) gen->numPoints = std::min(count, capacity);
}

// The merit from the sums: the MSE, or a failure value.
double GroupedPass::Result() const {
  if (problem.failure.Failed()) return kMeritAborted;
  if (amode == 1) return 1.0;
  if (doFt) {
    wk.chiTransformed = wk.chiTransformed / (1 + wk.transform.weight);
    wk.chiPlain = plain / (1 + wk.transform.weight);
  } else {
    wk.chiTransformed = 0.0;
    wk.chiPlain = plain;
  }
  double chisq = wk.chiTransformed + wk.chiPlain;
  const int k = std::max(wk.ndata - problem.parms.nfit2, 1);
  if (wk.diagnose && chisq < -1e-14) {
    char text[256];
    std::snprintf(
        text, sizeof text,
        "chisq=%15g,chisq_nonftpart=%15g,chisq_ftpart%15g, doing_ft=%d, wk.transform.weight=%g",
        chisq, wk.chiPlain, wk.chiTransformed, doFt ? 1 : 0, wk.transform.weight);
    LogMessage(text);
  }
  if (chisq < -1e-14) return kMeritChiNegative;
  if (chisq < 0) chisq = 0.0;
  if (IsNotFinite(chisq)) return kMeritChiNotFinite;
  wk.c0 = std::sqrt(chisq / std::max(wk.ndata, 1));
  const double mse = std::sqrt(chisq / k);
  if (problem.iterControl.xformLog) {
    char text[320];
    std::snprintf(
        text, sizeof text,
        "alphapack: k=%d=ndata(%d)-nfit2(%d), c=%.10g=sqrt((cft(%.10g)+cnonft(%.10g))/k),c0=%.10g, "
        "doing_ft=%d, ftW=%g",
        k, wk.ndata, problem.parms.nfit2, mse, wk.chiTransformed, wk.chiPlain, wk.c0, doFt ? 1 : 0,
        wk.transform.weight);
    LogDiagnose(text);
  }
  if (IsNotFinite(mse)) return kMeritMseNotFinite;
  return mse;
}

}  // namespace

void SetMeritDataSink(MeritDataSink sink) { g_dataSink = sink; }

double alpha_pack(FitProblem& problem, double** alpha, double* beta, int mode, int /*index*/,
                  int amode) {
  FitMeritWork& wk = problem.merit;
  // Kept between merits: a fit's evaluations allocate nothing once sized.
  GroupedMeritScratch& scratch = Scratch(wk);
  GroupedPass pass{
      problem, wk, FitSourceCx(problem), alpha,          beta,   mode, amode, false, false,
      0,       0,  scratch.run,          scratch.passes, scratch};
  pass.doFt = wk.transform.on != 0 && mode == 1;
  if (amode != 0) {
    for (int i = 0; i < problem.parms.nfit2; ++i) {
      for (int m = 0; m <= i; ++m) alpha[i][m] = 0.0;
      beta[i] = 0.0;
    }
  }
  wk.chiTransformed = 0.0;
  pass.ftGraph =
      wk.transform.on && wk.transform.graphSlot > 0 && wk.transform.graphSlot < kDataSlots;
  pass.retSlot = wk.transform.returnSlot > 0 && wk.transform.returnSlot < kDataSlots
                     ? wk.transform.returnSlot
                     : 0;
  if (pass.ftGraph) {
    EmitClear(wk.transform.graphSlot);
    if (pass.retSlot > 0) EmitClear(pass.retSlot);
  }
  pass.capacity = DataPointCapacity.load();
  const int savedSlot = FitSourceSlot(problem);
  const int threads = FitThreadsInUse(problem.defaults.threads);
  for (int s : scratch.slots) {
    if (problem.failure.Failed()) break;
    pass.Slot(s, threads);
  }
  FitSourceRestoreSlot(problem, savedSlot);
  CacheOff(pass.cx);
  return pass.Result();
}

double MeritEvaluate(FitProblem& problem, double** alpha, double* beta, int mode, int index,
                     int amode) {
  if (problem.merit.oldMerit) return AccumulateFitArrays(problem, alpha, beta, mode, index, amode);
  return alpha_pack(problem, alpha, beta, mode, index, amode);
}

void GroupedMerit_ResetForTests() {
  g_groupsOnly = false;
  g_differencesOnly = false;
  g_carriedColumns.store(0);
  g_dataSink = nullptr;
  MeritPool_ResetForTests();
}

void GroupedMerit_GroupsOnlyForTests(bool on) { g_groupsOnly = on; }

void GroupedMerit_DifferencesOnlyForTests(bool on) { g_differencesOnly = on; }

int GroupedMerit_CarriedColumnsForTests() { return g_carriedColumns.load(); }

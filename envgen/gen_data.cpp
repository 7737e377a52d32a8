#include "envgen/gen_data.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_busy.h"
#include "core/command_lock.h"
#include "core/float_error.h"
#include "core/graph_port.h"
#include "core/long_work.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/run_flags.h"
#include "core/spectral_units.h"
#include "core/stop_request.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/window_port.h"
#include "data/data_point_sigma.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/method_line.h"
#include "envgen/gen_dialogs.h"
#include "envgen/gen_window.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_settings.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/engine/merit_pool.h"
#include "fit/regression/program_fit.h"
#include "layers/growth/fastdyn_fit.h"
#include "layers/growth/fastdyn_layer.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "platform/crt.h"
#include "remote/dde_args.h"
#include "fit/regression/fit_program_settings.h"

double ThetaStart = 0, ThetaEnd = 0, ThetaBy = 1;
int GenMode = 0;
int GenRangeSpecified = 0;
int GenDynamic = 0;
double GenDynamicStep = 1;
int GenDruxDynamic = 0;
double GenDruxDuration = 0;
double GenDruxStep = 1;
int GenRotation = 0;
int GenFixedPolAniso = 0;
double GenNoisePercent = 0;
double GenSensStep = 0;
double GenVaryStart = 0, GenVaryEnd = 0, GenVaryStep = 1;

namespace {

constexpr int kStampAnisoTheta = 1;
constexpr int kStampAnisoFixedPol = 2;

int Slot() { return CurrentDataSlot >= 0 && CurrentDataSlot < kDataSlots ? CurrentDataSlot : 0; }

// A calculation error, or a stop of the program: the point loops end at the
// next point.
bool Failed() { return FloatErrorFlag.load() != 0 || ProgramStopRequested.load() != 0; }

// The reason of the first failed point of a generation that the point
// calculation did not show itself (a formula's error, a missing service).
std::string g_unshownFailure;

// What the generation takes of a computed point: Delta put into the
// options' window [MinDelta, MinDelta + 360) for the Psi/Delta types; a
// failed point stores its code in the error flag, which stops the
// generation's loops.
void WindowDelta(const Model& m, const DataSet* set, int index, double* y) {
  // Only a Psi/Delta pair has an angle as its second value.
  const int type = set->points[index].type;
  if (type >= 0 && type < kDataTypeCount && DataTypes[type].typeClass == 1 &&
      DataTypes[type].isAngleForm != 0)
    y[1] = DeltaInWindow(y[1], ModelOptionsInUse(m).MinDelta);
}

void TakePoint(Model& m, DataSet* set, int index, const CalcStatus& status, double* y) {
  if (!status.ok()) {
    if (status.shown)
      ShowErrorBox(status.reason);
    else if (g_unshownFailure.empty())
      g_unshownFailure = status.reason;
    FloatErrorFlag.store(status.code);
  }
  WindowDelta(m, set, index, y);
}

// The generated pair of one point of a set.
void ComputePoint(Model& m, DataSet* set, int index, double* y) {
  y[0] = y[1] = 0.0;
  TakePoint(m, set, index, CalcGenPoint(CalcCx(), y, &m, set, index, 0), y);
}

// The pairs of the points first .. first + count - 1 of a set, computed as
// one run (each the bits of ComputePoint); a failed point ends the run. The
// count of points computed, the failed one included.
int ComputePoints(Model& m, DataSet* set, int first, int count, double* y) {
  CalcStatus status;
  const int done = CalcGenPoints(CalcCx(), y, &m, set, first, count, 0, &status);
  for (int h = 0; h < done; ++h)
    TakePoint(m, set, first + h, h + 1 == done ? status : CalcStatus{}, y + 2 * h);
  return done;
}

// The end of a generation or a "genpoint" that failed: a reason the point
// gave and did not show is shown (a remote command replies with it), else the
// flag is reported as always ("Floating Point Error #12").
void ReportFailure() {
  if (g_unshownFailure.empty() || !Failed()) {
    FloatErrorReport();
    return;
  }
  ShowErrorBox(g_unshownFailure.c_str());
  g_unshownFailure.clear();
  if (FloatErrorFlag.load() == 1) GlobalFitFloatMark.store(1);
  FloatErrorReset();
}

// The points of a generation go to the point calculation in runs of this
// many; each is taken (its values, its noise) in order, as far as the run
// went.
constexpr int kRun = 64;
// With more than one thread (the fit's setting) and a model whose points
// may be computed at once (CalcPointsThreadSafe), this many runs make one
// batch, computed on the merit's pool, a run to a chunk, each chunk in a
// worker context of its own and into its own place; the batch is then
// taken in order as one run is. Each point has the bits the one-point entry
// gives it, so the set does not depend on the thread count.
constexpr int kBatchRuns = 256;

// What one generation keeps across its loops.
struct Run {
  Model* model = nullptr;
  DataSet* gen = nullptr;
  int type = 0;
  int limit = 0;
  bool full = false;
  // The varied parameter (Sensitivity and Vary Parameter modes).
  double* parm = nullptr;
  // The ends of the rotation and polarizer loops, set on the first pass.
  double thetaLast = 0, polLast = 0;
  // The progress shown and Escape; the points in all (0: not known).
  LongWork* work = nullptr;
  long long total = 0;
  bool stopped = false;  // Escape or a program stop ended it
  // The points filled after the set's last one and not computed yet, and
  // the pairs of a run (the sensitivity's raised pairs beside them), grown
  // to the longest run computed so far (see Pairs).
  int pending = 0;
  int batch = kRun;  // the points computed together
  std::vector<double> y = std::vector<double>(2 * kRun);
  std::vector<double> raised = std::vector<double>(2 * kRun);
  // The threads of the batches, and their worker contexts (1: the
  // program's context computes every run, as on one core), taken from the
  // spare ones when the first batch goes to the pool (see MakeWorkers).
  int threads = 1;
  std::vector<std::unique_ptr<CalcContext>> workers;
  std::vector<char> chunkFailed;
  // The batch the pool computes while the loops fill the next one (see
  // Launch): its first point, its count and the error flag before it.
  std::thread inflight;
  int inflightFirst = 0, inflightCount = 0, inflightFlag = 0;

  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run();
};

// The worker contexts of the generations that have ended, for the next one.
// A context is half a megabyte of result calculators, which a Monte Carlo
// study would otherwise build and clear for each of its hundreds of
// simulations on every thread. A worker is made from the program's context
// before each batch (MakeWorkerOf) and keeps no result between points, so
// one left by an earlier generation computes the bits a new one does. Each
// generation takes them for itself: two at once never share one.
struct SpareWorkers {
  std::mutex lock;
  std::vector<std::unique_ptr<CalcContext>> contexts;
};

SpareWorkers& Spares() {
  // Never destroyed: a generation still running on a thread at the
  // program's exit gives its workers back into it.
  static SpareWorkers* const spares = new SpareWorkers;
  return *spares;
}

Run::~Run() {
  if (inflight.joinable()) inflight.join();
  SpareWorkers& s = Spares();
  const std::lock_guard<std::mutex> hold(s.lock);
  for (std::unique_ptr<CalcContext>& w : workers) s.contexts.push_back(std::move(w));
}

// The points the loops have filled: taken, on the pool, and waiting.
int Filled(const Run& r) { return r.gen->numPoints + r.inflightCount + r.pending; }

// Sets the run up for batches on `threads` threads (one: runs of kRun).
void UseThreads(Run& r, int threads) {
  r.threads = std::max(1, threads);
  r.batch = r.threads > 1 ? kRun * kBatchRuns : kRun;
}

// The place of the pairs of a run of count points in `pairs`, grown to them
// if it is shorter: new pairs start at zero, as when it was made at the
// longest batch. Only while no batch is on the pool (it writes into y).
double* Pairs(std::vector<double>& pairs, int count) {
  const std::size_t need = 2 * static_cast<std::size_t>(std::max(count, 0));
  if (pairs.size() < need) pairs.resize(need, 0.0);
  return pairs.data();
}

// The worker contexts of a batch of count points, made from the program's
// context now, and its chunks' failure marks cleared; the chunk count. The
// run takes its workers at its first batch, the spare ones first.
int MakeWorkers(Run& r, int count) {
  if (static_cast<int>(r.workers.size()) < r.threads) {
    SpareWorkers& s = Spares();
    const std::lock_guard<std::mutex> hold(s.lock);
    while (static_cast<int>(r.workers.size()) < r.threads && !s.contexts.empty()) {
      r.workers.push_back(std::move(s.contexts.back()));
      s.contexts.pop_back();
    }
  }
  while (static_cast<int>(r.workers.size()) < r.threads)
    r.workers.push_back(std::make_unique<CalcContext>());
  for (int t = 0; t < r.threads; ++t)
    CalcContext::MakeWorkerOf(*r.workers[static_cast<std::size_t>(t)], CalcCx());
  const int chunks = (count + kRun - 1) / kRun;
  r.chunkFailed.assign(static_cast<std::size_t>(chunks), 0);
  return chunks;
}

// A batch failed when a chunk did or the error flag moved from flagBefore.
bool BatchFailed(const Run& r, int flagBefore) {
  bool failed = FloatErrorFlag.load() != flagBefore;
  for (char f : r.chunkFailed) failed = failed || f != 0;
  return failed;
}

// The ellipsometer type of ComputeChunk's take that means no take.
constexpr int kNoTake = -1;

// One chunk of the batch first .. first + count - 1 on the pool, into its
// own place of y (the batch's first point's pair at y). With an
// ellipsometer type, a chunk whose points all came out takes them as well:
// each point's Delta window, values and default bars are its own, the bits
// of the take in order.
void ComputeChunk(Run& r, double* y, int first, int count, int worker, int chunk,
                  int ellipsometerType) {
  DataSet* G = r.gen;
  const int from = first + chunk * kRun;
  const int n = std::min(kRun, first + count - from);
  y += 2 * (from - first);
  CalcStatus status;
  const int done = CalcGenPoints(*r.workers[static_cast<std::size_t>(worker)], y, r.model, G, from,
                                 n, 0, &status);
  const bool failed = done < n || !status.ok();
  r.chunkFailed[static_cast<std::size_t>(chunk)] = failed ? 1 : 0;
  if (failed || ellipsometerType == kNoTake) return;
  for (int h = 0; h < n; ++h, y += 2) {
    WindowDelta(*r.model, G, from + h, y);
    G->points[from + h].value1 = static_cast<float>(y[0]);
    G->points[from + h].value2 = static_cast<float>(y[1]);
    DataPointDefaultSigmaFor(G->points, from + h, ellipsometerType);
  }
}

// The points first .. first + count - 1 of the generated set as one run into
// y: the same count and status the program's context gives them in one run.
// A batch goes to the pool; should a chunk fail, whether it was its own
// point or another chunk's error flag is a matter of timing, so the batch is
// computed again in the program's context, which fails where the one-point
// generation fails.
int ComputeRun(Run& r, double* y, int first, int count, CalcStatus* failure) {
  Model* m = r.model;
  DataSet* G = r.gen;
  if (r.threads <= 1 || count <= kRun || !CalcPointsThreadSafe(CalcCx(), m, G))
    return CalcGenPoints(CalcCx(), y, m, G, first, count, 0, failure);
  const int chunks = MakeWorkers(r, count);
  const int flagBefore = FloatErrorFlag.load();
  MeritPoolRun(r.threads, chunks,
               [&](int worker, int c) { ComputeChunk(r, y, first, count, worker, c, kNoTake); });
  if (!BatchFailed(r, flagBefore)) {
    if (failure != nullptr) *failure = CalcStatus{};
    return count;
  }
  FloatErrorFlag.store(flagBefore);
  return CalcGenPoints(CalcCx(), y, m, G, first, count, 0, failure);
}

// The point loops end: a calculation error, the bound, or a stop.
bool Ended(const Run& r) { return Failed() || r.full || r.stopped; }

// Before each point: false (and the run marked stopped) once the work must
// end.
bool GoOn(Run& r) {
  if (r.work == nullptr || r.work->Step(Filled(r), r.total)) return true;
  r.stopped = true;
  return false;
}

bool TakeRun(Run& r, int first, int done, CalcStatus failure);

// Whether the filled points go to the pool as a batch while the loops fill
// the next: plain points without noise (their take needs no order) of a
// model whose points may be computed at once, more than one run of them.
bool Overlaps(const Run& r) {
  return r.threads > 1 && r.pending > kRun && !(GenMode == 1 && r.parm != nullptr) &&
         GenNoisePercent < 1 && CalcPointsThreadSafe(CalcCx(), r.model, r.gen);
}

// Lands the batch on the pool, if any: its points join the set, or, should
// a chunk have failed, the batch is computed again in the program's context
// and taken in order, which ends the set where the one-point generation
// ends it. False when the loops must end.
bool Land(Run& r) {
  if (!r.inflight.joinable()) return !Failed();
  r.inflight.join();
  const int first = r.inflightFirst, count = r.inflightCount;
  r.inflightCount = 0;
  if (!BatchFailed(r, r.inflightFlag)) {
    r.gen->numPoints = first + count;
    return !Failed();
  }
  FloatErrorFlag.store(r.inflightFlag);
  CalcStatus failure;
  const int done =
      CalcGenPoints(CalcCx(), Pairs(r.y, count), r.model, r.gen, first, count, 0, &failure);
  return TakeRun(r, first, done, failure);
}

// Sends the filled points to the pool as one batch, computed and taken
// there while this thread fills the next batch (the batch before it landed
// first). Each worker computes in a context made from the program's now, as
// a synchronous batch would; nothing here touches the batch's points until
// Land. The pool takes one thread fewer than the setting, this thread being
// busy filling: together they use the cores the setting gives (measured: a
// thread more than the cores made the eight-thread generation 6 % slower).
bool Launch(Run& r) {
  if (!Land(r)) return false;
  const int first = r.gen->numPoints, count = r.pending;
  r.pending = 0;
  const int chunks = MakeWorkers(r, count);
  double* const y = Pairs(r.y, count);
  r.inflightFirst = first;
  r.inflightCount = count;
  r.inflightFlag = FloatErrorFlag.load();
  const int ellipsometerType = MethodLine_CurrentOptions().ellipsometerType;
  const CommandLockToken token = CommandLockServedByThisThread();
  r.inflight = std::thread([&r, y, first, count, chunks, ellipsometerType, token] {
    CommandLockService serve(token);
    MeritPoolRun(std::max(1, r.threads - 1), chunks, [&](int worker, int chunk) {
      ComputeChunk(r, y, first, count, worker, chunk, ellipsometerType);
    });
  });
  return true;
}

// Computes the points filled since the set's last one as one run and takes
// them in order: each gets the bits the one-point entry gives it (in the
// Sensitivity mode the values with the parameter raised by the step, minus
// the plain values, the raised ones computed as a second run). The first
// failure in the order of the one-point generation (a point's plain values
// before its raised ones, before the next point's) ends the set before its
// point and stores its code in the error flag. False when the loops must
// end.
bool Flush(Run& r) {
  if (!Land(r)) return false;
  // Plain points without noise: the batch path, landed at once.
  if (Overlaps(r)) return Launch(r) && Land(r);
  const int count = r.pending;
  r.pending = 0;
  if (count == 0) return !Failed();
  DataSet* G = r.gen;
  const int first = G->numPoints;
  CalcStatus failure;
  const int done = ComputeRun(r, Pairs(r.y, count), first, count, &failure);
  return TakeRun(r, first, done, failure);
}

// Takes the computed run from first in order, as far as done (see Flush);
// false when the loops must end.
bool TakeRun(Run& r, int first, int done, CalcStatus failure) {
  Model& m = *r.model;
  DataSet* G = r.gen;
  int good = failure.ok() ? done : done - 1;
  const bool sensitivity = GenMode == 1 && r.parm != nullptr;
  std::string reason;  // the plain failure's, kept across the raised run
  if (sensitivity && good > 0) {
    reason = failure.reason;
    failure.reason = reason.c_str();
    // The plain failure comes after the raised values of the points before
    // it: its flag must not fail them.
    const int flag = FloatErrorFlag.exchange(0);
    const double keep = *r.parm;
    *r.parm = keep + GenSensStep;
    InvalidateCalcCache(CalcCx());
    CalcStatus raisedFailure;
    const int raisedDone = ComputeRun(r, Pairs(r.raised, good), first, good, &raisedFailure);
    *r.parm = keep;
    InvalidateCalcCache(CalcCx());
    if (!raisedFailure.ok()) {
      failure = raisedFailure;
      good = raisedDone - 1;
    } else if (flag != 0) {
      FloatErrorFlag.store(flag);
    }
  }
  for (int h = 0; h < good; ++h) {
    double* y = r.y.data() + 2 * h;
    TakePoint(m, G, first + h, CalcStatus{}, y);
    if (sensitivity) {
      double* up = r.raised.data() + 2 * h;
      TakePoint(m, G, first + h, CalcStatus{}, up);
      y[0] = up[0] - y[0];
      y[1] = up[1] - y[1];
    }
    G->points[first + h].value1 = static_cast<float>(y[0]);
    G->points[first + h].value2 = static_cast<float>(y[1]);
    G->numPoints = first + h + 1;
    AddGenNoise(Slot());
  }
  if (!failure.ok()) TakePoint(m, G, first + good, failure, r.y.data() + 2 * good);
  return !Failed();
}

// Fills the point the caller prepared (wavelength, angle, time, stamps,
// class codes) as the generated set's next point, computed with the run it
// belongs to; false when the loops must end (the bound, a stop or a
// calculation error), the points before it computed.
bool EmitPoint(Run& r, DataPoint p) {
  DataSet* G = r.gen;
  const int n = Filled(r);
  if (n >= r.limit) {
    // A failure before the bound ends the set first.
    if (Flush(r)) r.full = true;
    return false;
  }
  if (!GoOn(r)) {
    Flush(r);  // the points before it stay
    return false;
  }
  p.selected = 1;
  p.fileSlot = 0;
  p.ellipsometerType =
      static_cast<std::uint8_t>(ModelOptionsInUse(*r.model).EllipsometerType & 0xff);
  p.type = r.type;
  p.value2 = static_cast<float>(ModelOptionsInUse(*r.model).MinDelta + 180.0);
  G->points[n] = p;
  if (++r.pending < r.batch) return true;
  return Overlaps(r) ? Launch(r) : Flush(r);
}

// The calculation cache is spoiled between the loops' slices the way the
// point-by-point generation spoiled it: after the slice's points are
// computed. False when the loops must end.
bool NewSlice(Run& r) {
  if (!(Overlaps(r) ? Launch(r) : Flush(r))) return false;
  InvalidateCalcCache(CalcCx());
  return true;
}

// The wavelengths of the fit wavelength list (Angstrom).
int FitWavelengthCount() {
  return ProgramFitProblem().wvls.wvl != nullptr ? ProgramFitProblem().wvls.nwvl : 0;
}

void DynamicInSitu(Run& r) {
  DataSet* G = r.gen;
  G->mode = kModeDynamic;
  const int n = FitWavelengthCount();
  if (n <= 0) return;
  const double angle =
      ProgramFitProblem().wvls.nangles > 0 ? ProgramFitProblem().wvls.angleNominal[0] : AngStart;
  // Without a layer that ends the run, the point bound ends it.
  for (double clock = 0;; clock += GenDynamicStep) {
    if (!NewSlice(r)) return;
    for (int k = 0; k < n; ++k) {
      DataPoint p{};
      p.wvl = ProgramFitProblem().wvls.wvl[k];
      p.angle = static_cast<float>(angle);
      p.time = static_cast<float>(clock / 60.0);
      p.fileMode = 1;
      if (!EmitPoint(r, p)) return;
    }
  }
}

void DruxDynamic(Run& r, bool firstPass) {
  DataSet* G = r.gen;
  DataSet* E = &ExpData[Slot()];
  G->mode = kModeDruxDynamic;
  if (firstPass) {
    if (GenRotation) {
      r.thetaLast = ThetaEnd + 0.00001;
      G->stamp1Kind = kStampAnisoTheta;
    } else {
      r.thetaLast = ThetaStart;
    }
    if (E->points == nullptr || E->numPoints == 0) {
      E->mode = kModeDruxDynamic;
      E->savedMode = G->savedMode;
      E->stamp1Kind = G->stamp1Kind;
      E->stamp2Kind = G->stamp2Kind;
    }
  }
  const int n = FitWavelengthCount();
  if (n <= 0 || !(GenDruxDuration > 0)) return;
  const double thetaStep = ThetaBy > 0 ? ThetaBy : 1;
  double clock = 0;
  while (clock / 60.0 < GenDruxDuration) {
    const double before = clock;
    for (double theta = ThetaStart; theta <= r.thetaLast; theta += thetaStep) {
      const double sliceStart = clock / 60.0;
      for (double angle = AngStart; angle <= AngEnd + 0.0001; angle += AngBy) {
        if (!NewSlice(r)) return;
        for (int k = 0; k < n; ++k) {
          DataPoint p{};
          p.wvl = ProgramFitProblem().wvls.wvl[k];
          p.angle = static_cast<float>(angle);
          p.time = static_cast<float>(clock / 60.0);
          p.stamp = GenRotation ? static_cast<float>(theta) : 0.0f;
          p.extra1 = static_cast<float>(sliceStart);
          p.fileMode = kModeDruxDynamic;
          p.fileStamp1 = static_cast<std::uint8_t>(G->stamp1Kind);
          p.fileStamp2 = static_cast<std::uint8_t>(G->stamp2Kind);
          if (!EmitPoint(r, p)) return;
          clock += GenDruxStep;
        }
      }
    }
    if (!(clock > before)) return;  // a step of 0 would never end the duration
  }
}

void SpecifiedGrid(Run& r, bool firstPass) {
  DataSet* G = r.gen;
  DataSet* E = &ExpData[Slot()];
  if (firstPass) {
    r.thetaLast = ThetaEnd + 0.0001;
    r.polLast = PolEnd + 0.0001;
    if (!GenFixedPolAniso && !GenRotation) {
      r.thetaLast = ThetaStart, r.polLast = PolStart;
    } else if (GenRotation && !GenFixedPolAniso) {
      r.polLast = PolStart;
      G->stamp1Kind = kStampAnisoTheta;
    } else if (GenFixedPolAniso && !GenRotation) {
      G->stamp1Kind = kStampAnisoFixedPol;
      r.thetaLast = ThetaStart;
    } else {
      G->stamp1Kind = kStampAnisoFixedPol;
      G->mode = kModeAnisoSpecial;
      G->savedMode = 0;
      if (ThetaBy <= 0) r.thetaLast = ThetaStart;
      if (PolBy <= 0) r.polLast = PolStart;
    }
    if (E->points == nullptr || E->numPoints == 0) {
      E->mode = G->mode;
      E->savedMode = G->savedMode;
      E->stamp1Kind = G->stamp1Kind;
      E->stamp2Kind = G->stamp2Kind;
    }
  }
  const double thetaStep = GenRotation ? (ThetaBy <= 0 ? 1 : ThetaBy) : 1;
  const double polStep = GenFixedPolAniso ? (PolBy <= 0 ? 1 : PolBy) : 1;
  for (double theta = ThetaStart; theta <= r.thetaLast; theta += thetaStep)
    for (double pol = PolStart; pol <= r.polLast; pol += polStep)
      for (double angle = AngStart; angle <= AngEnd + 0.0001; angle += AngBy) {
        if (!NewSlice(r)) return;
        for (double w = WvlStart; w <= WvlEnd + 0.0001; w += WvlBy) {
          DataPoint p{};
          p.wvl = static_cast<float>(SpectralToAngstrom(w));
          p.angle = static_cast<float>(angle);
          p.fileMode = static_cast<std::uint8_t>(G->mode);
          p.fileStamp1 = static_cast<std::uint8_t>(GenMode == 2 ? 4 : G->stamp1Kind);
          p.fileStamp2 = static_cast<std::uint8_t>(G->stamp2Kind);
          if (G->mode == kModeAnisoSpecial) {
            p.time = static_cast<float>(pol);
            p.stamp = static_cast<float>(theta);
          } else if (G->stamp1Kind == kStampAnisoFixedPol) {
            p.stamp = static_cast<float>(pol);
          } else if (G->stamp1Kind == kStampAnisoTheta) {
            p.stamp = static_cast<float>(theta);
          } else {
            p.stamp = GenMode == 2 && r.parm != nullptr ? static_cast<float>(*r.parm) : 0.0f;
            p.time = 0;
          }
          if (!EmitPoint(r, p)) return;
        }
      }
}

// At the experimental set's points: every point of E is computed into G.
void ExperimentalPoints(Run& r, DataSet* E) {
  Model& m = *r.model;
  DataSet* G = r.gen;
  G->mode = E->mode;
  G->savedMode = E->savedMode;
  G->stamp1Kind = E->stamp1Kind;
  G->stamp2Kind = E->stamp2Kind;
  G->passCount = E->passCount;
  double* y = Pairs(r.y, kRun);
  for (int first = 0; first < E->numPoints;) {
    int count = 0;
    for (int i = first; i < E->numPoints && count < kRun; ++i, ++count) {
      if (i >= r.limit) {
        r.full = true;
        break;
      }
      if (!GoOn(r)) break;
      G->points[i] = E->points[i];
      G->points[i].selected = 1;
    }
    const int done = ComputePoints(m, E, first, count, y);
    for (int h = 0; h < done; ++h) {
      // Only the run's last point can have failed (or found the program
      // stopping).
      if (h + 1 == done && Failed()) return;
      const int i = first + h;
      G->points[i].value1 = static_cast<float>(y[2 * h]);
      G->points[i].value2 = static_cast<float>(y[2 * h + 1]);
      G->numPoints = i + 1;
      AddGenNoise(Slot());
    }
    if (Failed() || count < kRun) return;
    first += count;
  }
}

// The varied parameter of the Sensitivity and Vary Parameter modes: exactly
// one list entry, expanded; null with the message shown when it cannot be.
double* VariedParameter() {
  FitParmSet& parms = ProgramFitProblem().parms;
  DataChanged = 1;
  if (FitParmList.count != 1) {
    ShowErrorBox("Must define only 1 fit parameter");
    return nullptr;
  }
  if (ProgramFitProblem().wvls.nwvl > 0)
    FitParmExpandAt(ProgramFitProblem(), 0);
  else
    FitParmExpandNames(ProgramFitProblem());
  double* parm = parms.nfit > 0 && !parms.records.empty() ? parms.records[0].value : nullptr;
  if (GenMode == 2) {
    if (parm == nullptr) {
      ShowErrorBox("Parameter to be varied is invalid.\nTry making the current model active in the fit.");
      return nullptr;
    }
    if (GenFixedPolAniso) {
      ShowErrorBox("Vary-Parameter mode is not compatible with Special-Anisotropic mode");
      return nullptr;
    }
    if (GenRotation) {
      ShowErrorBox("Vary-Parameter mode is not compatible with Special-Rotation mode");
      return nullptr;
    }
    if (GenVaryStart == 0 && GenVaryEnd == 0) {
      GenVaryStart = GenVaryEnd = *parm;
      GenVaryStep = 1;
    }
  } else if (parm == nullptr) {
    ShowErrorBox("Parameter to be varied is invalid.\nTry making the current model active in the fit.");
  }
  return parm;
}

// How many times a generation loop from start to end + slack by step runs
// (counted as the loop steps), at most cap.
long long LoopCount(double start, double end, double slack, double step, long long cap) {
  if (!(step > 0)) return 1;
  long long n = 0;
  for (double v = start; v <= end + slack && n <= cap; v += step) ++n;
  return n;
}

// The points of a plain grid (wavelengths by angles by data types, by the
// steps of a varied parameter), at most cap; 0 for the modes whose count
// is only known as they run (dynamic, rotation, special anisotropy).
long long GridPointCount(long long cap) {
  if (GenDynamic || GenDruxDynamic || GenRotation || GenFixedPolAniso) return 0;
  long long types = 0;
  for (int t = 0; t < kDataTypeCount; ++t) types += DataTypes[t].generate != 0 ? 1 : 0;
  long long n = types * LoopCount(AngStart, AngEnd, 0.0001, AngBy, cap) *
                LoopCount(WvlStart, WvlEnd, 0.0001, WvlBy, cap);
  // The varied parameter's loop runs at least once.
  if (GenMode == 2) n *= std::max(1LL, LoopCount(GenVaryStart, GenVaryEnd, 1e-8, GenVaryStep, cap));
  return n < cap ? n : cap;
}

const char* FirstParmName() {
  const FitParmSet& parms = ProgramFitProblem().parms;
  return parms.nfit > 0 && !parms.records.empty() ? parms.records[0].name : "";
}

}  // namespace

double DeltaInWindow(double delta, double minDelta) {
  if (!std::isfinite(delta) || !std::isfinite(minDelta)) return delta;
  double d = std::fmod(delta - minDelta, 360.0);
  if (d < 0) d += 360.0;
  return minDelta + d;
}

void AddGenNoise(int slot) {
  DataSet* G = &GenData[slot];
  const int n = G->numPoints - 1;
  if (n < 0 || G->points == nullptr) return;
  if (GenNoisePercent < 1) {
    DataPointDefaultSigma(G->points, n);
    return;
  }
  const DefaultSigmaScales keep = DefaultSigma;
  const double f = GenNoisePercent * 0.01;
  DefaultSigma.dTrans *= f;
  DefaultSigma.dRefl *= f;
  DefaultSigma.dDrux *= f;
  DataPointDefaultSigma(G->points, n);
  DefaultSigma = keep;
  DataPoint& p = G->points[n];
  const double u = (platform::CrtRand() - 16383.5) * 0.00006103701895199438;
  const int type = p.type;
  if (type >= 0 && type < kDataTypeCount && DataTypes[type].typeClass == 1) {
    p.value1 = static_cast<float>(std::clamp(p.value1 + 2 * u * p.sigma1, 0.0, 90.0));
    double v2 = p.value2 + 2 * u * p.sigma2;
    if (ModelOptionsInUse(Models[slot]).EllipsometerType == 0) v2 = std::clamp(v2, 0.0, 180.0);
    p.value2 = static_cast<float>(v2);
  } else {
    p.value1 = static_cast<float>(p.value1 + 0.02 * u * GenNoisePercent * p.sigma1);
    p.sigma1 = static_cast<float>(p.sigma1 * std::sqrt(0.01 * GenNoisePercent + 1));
    p.sigma2 = 0;
  }
}

void GenerateModelData() {
  const int s = Slot();
  Model& m = Models[s];
  DataSet* E = &ExpData[s];
  DataSet* G = &GenData[s];
  if (m.layers == nullptr || m.layerCount < 1) {
    ShowErrorBox("No model defined");
    return;
  }
  // A fast dynamic layer at the substrate generates its own data: the growth
  // model at the selected time slices.
  if (auto* fast = dynamic_cast<FastDynLayer*>(m.layers[0])) {
    FastDynCalc(*fast, 1, 1);
    return;
  }
  if (G->points == nullptr) DataSet_Allocate(G, s, 1);
  if (G->points == nullptr) {
    ShowErrorBox("Maximum # of generation points exceed");
    return;
  }
  G->savedMode = E->savedMode;
  G->mode = 0;
  if (WvlStart > WvlEnd) std::swap(WvlStart, WvlEnd);
  if (WvlBy == 0) WvlBy = WvlEnd - WvlStart != 0 ? WvlEnd - WvlStart : 1;
  if (AngBy <= 0) AngBy = AngEnd - AngStart != 0 ? AngEnd - AngStart : 1;
  Run r;
  r.model = &m;
  r.gen = G;
  r.limit = DataPointCapacity.load() - 1;
  if (GenMode != 0) {
    r.parm = VariedParameter();
    if (r.parm == nullptr) {
      ports::Graphs().Refresh();
      return;
    }
    // Cancel keeps the step or range in force.
    ShowGenParmDialog(GenMode == 2 ? 1 : 0, FirstParmName());
  }
  DataSet_Delete(G);
  G->mode = 0;
  FloatErrorReset();
  g_unshownFailure.clear();
  // The work counts from here, before anything pumps (the busy cursor): a
  // command that arrives meanwhile is answered busy at once, and an Escape
  // pressed from now on stops it.
  std::optional<LongWork> work(std::in_place, "Generating data", "points");
  r.work = &*work;
  AppBusyOn();
  PrepareModelsAndInvalidate(CalcCx(), nullptr);
  UseThreads(r, FitThreadsInUse(FitThreads));
  const bool experimental =
      E->points != nullptr && E->numPoints > 0 && GenRangeSpecified == 0 && GenMode == 0;
  r.total = experimental ? std::min(E->numPoints, r.limit) : GridPointCount(r.limit);
  bool firstPass = true;
  for (int t = 0; t < kDataTypeCount && !Ended(r); ++t) {
    if (DataTypes[t].generate == 0) continue;
    r.type = t;
    if (experimental) {
      ExperimentalPoints(r, E);
      break;
    }
    const double keep = r.parm != nullptr ? *r.parm : 0.0;
    if (GenMode == 2) *r.parm = GenVaryStart;
    do {
      InvalidateCalcCache(CalcCx());
      if (GenDynamic) DynamicInSitu(r);
      else if (GenDruxDynamic) DruxDynamic(r, firstPass);
      else SpecifiedGrid(r, firstPass);
      Flush(r);  // the last run of the loops
      firstPass = false;
      if (GenMode != 2 || Ended(r) || !(GenVaryStep > 0)) break;
      *r.parm += GenVaryStep;
    } while (*r.parm <= GenVaryEnd + 1e-8);
    if (GenMode == 2) *r.parm = keep;
    if (GenDynamic) break;  // the time loop has filled the set
  }
  if (GenMode == 2) G->stamp1Kind = 4;
  const bool byUser = work->StoppedByUser();
  work.reset();
  r.work = nullptr;
  if (r.full) ShowErrorBox("Maximum # of generation points exceed");
  // The user who pressed Escape sees the points so far; a remote client
  // that started the generation learns that it was cut short.
  if (byUser && DDE_mode.load() != 0)
    ShowErrorBoxS(
        StrPrintf("Stopped by Esc; the generation was cut short after %d points", G->numPoints));
  if (ProgramStopRequested.load() != 0)
    ShowErrorBoxS(StrPrintf("%s; the generation was cut short", kProgramStoppingText));
  ReportFailure();
  const std::string modelText =
      m.fileName[0] == '\0' ? std::string("unsaved model") : StrPrintf("%s.mod", m.fileName);
  std::string title;
  if (GenMode == 2) title = StrPrintf("Vary Parameter Simulation for %s in %s", FirstParmName(), modelText.c_str());
  else if (GenMode == 1) title = StrPrintf("Sensitivity Simulation for %s in %s", FirstParmName(), modelText.c_str());
  else if (!experimental) title = StrPrintf("Simulation for %s", modelText.c_str());
  if (!title.empty()) {
    BuildMethodDescription(G->methodLine, sizeof G->methodLine, title);
    StrCopyCut(G->comment, sizeof G->comment, title);
    DataSet_StoreSlotHeader(G, G, 1);
  }
  DataSet_LoadSlotHeader(G, G->curSlot);
  if (G->mode == kModeDynamic && E->points != nullptr && E->numPoints > 0 && GenRangeSpecified == 0 &&
      GenMode == 0) {
    G->mode = E->mode;
    G->savedMode = E->savedMode;
  }
  GenDataSyncModes();
  DataChanged = 1;
  AppBusyOff();
  ports::Graphs().Refresh();
  ports::Windows().RepaintWindows();
}

void DDE_GenData() { GenerateModelData(); }

void DDE_GenPoint() {
  if (DDE_mode.load() == 0) return;
  double ang = 75, wvl = 5000;
  const bool wvlGiven = DDE_GetDouble(wvl, "wvl=");
  DDE_GetDouble(ang, "ang=");
  if (wvlGiven) wvl = SpectralToAngstrom(wvl);
  std::string typeText = "E";
  DDE_GetString(typeText, "type=");
  std::string token;
  for (char c : typeText) {
    if (std::isalnum(static_cast<unsigned char>(c))) token += c;
    else if (!token.empty()) break;
  }
  const int type = DataTypeCodeNoCase(token.c_str());
  if (type < 0 || type >= kDataTypeCount) {
    ShowErrorBox("Invalid type code");
    return;
  }
  const int s = Slot();
  DataSet* E = &ExpData[s];
  // A scratch point of our own: the experimental set is not touched.
  DataPoint scratch{};
  if (E->points != nullptr && E->numPoints > 0) scratch = E->points[0];
  scratch.wvl = static_cast<float>(wvl);
  scratch.angle = static_cast<float>(ang);
  scratch.type = type;
  scratch.ellipsometerType = E->points != nullptr && E->numPoints > 0 ? scratch.ellipsometerType : 255;
  DataSet one{};
  one.points = &scratch;
  one.numPoints = 1;
  one.mode = E->mode;
  one.stamp1Kind = E->stamp1Kind;
  one.stamp2Kind = E->stamp2Kind;
  Model& m = Models[s];
  if (m.layers == nullptr || m.layerCount < 1) {
    ShowErrorBox("No model defined");
    return;
  }
  FloatErrorReset();
  g_unshownFailure.clear();
  PrepareModelsAndInvalidate(CalcCx(), nullptr);
  double y[2];
  ComputePoint(m, &one, 0, y);
  if (Failed()) {
    ReportFailure();
    return;
  }
  switch (DataTypes[type].typeClass) {
    case 1: DDE_Return = StrPrintf("GenPsi=%f, GenDelta=%f", y[0], y[1]); break;
    case 0: DDE_Return = StrPrintf("GenDepol=%f", y[0]); break;
    case 2: DDE_Return = StrPrintf("GenT=%f", y[0]); break;
    case 3: DDE_Return = StrPrintf("GenR=%f", y[0]); break;
    case 4: DDE_Return = StrPrintf("GenQ=%f", y[0]); break;
    case 5: DDE_Return = StrPrintf("GenL=%f", y[0]); break;
    default: break;
  }
}

void DDE_RangeSet() {
  DDE_GetDouble(WvlStart, "wvlstart=");
  DDE_GetDouble(WvlEnd, "wvlend=");
  DDE_GetDouble(WvlBy, "wvlby=");
  DDE_GetDouble(AngStart, "angstart=");
  DDE_GetDouble(AngEnd, "angend=");
  DDE_GetDouble(AngBy, "angby=");
}

void GenData_ResetForTests() {
  ThetaStart = 0, ThetaEnd = 0, ThetaBy = 1;
  PolStart = 45, PolEnd = 45, PolBy = 1;
  GenMode = 0;
  GenRangeSpecified = 0;
  GenDynamic = 0;
  GenDynamicStep = 1;
  GenDruxDynamic = 0;
  GenDruxDuration = 0;
  GenDruxStep = 1;
  GenRotation = 0;
  GenFixedPolAniso = 0;
  GenNoisePercent = 0;
  GenSensStep = 0;
  GenVaryStart = GenVaryEnd = 0;
  GenVaryStep = 1;
}

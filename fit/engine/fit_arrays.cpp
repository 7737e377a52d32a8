#include "fit/engine/fit_arrays.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "core/app_busy.h"
#include "core/capacity_hooks.h"
#include "core/tracked_memory.h"
#include "fit/engine/fit_messages.h"
#include "fit/engine/fit_parm_list.h"

namespace {

FitXformAllocateFn g_xform = nullptr;
void (*g_invalidateHook)() = nullptr;
PtByPtStoreHook g_store;

// Every normal system, parameter set and wavelength list alive, which the
// capacity growth sizes and a whole-memory reset forgets, with the sizes of
// the last growth (a system, set or list made later starts at them). Made once and never destroyed,
// so that a system ending in the program's exit still finds it. The lock is recursive: a growth
// that runs short of memory may shrink the data and grow the fit arrays again from inside an
// allocation.
struct SystemRegistry {
  std::recursive_mutex lock;
  std::vector<FitNormalSystem*> systems;
  std::vector<FitParmSet*> parmSets;
  std::vector<FitWvlList*> wvlLists;
  std::atomic<int> capacity{0};        // the triangles' rows
  std::atomic<int> records{0};         // the sets' records
  std::atomic<int> vectorCapacity{0};  // the vectors' entries
  std::atomic<int> wvls{0};            // the lists' wavelength arrays
  std::atomic<int> points{0};          // the lists' point lists
};

SystemRegistry& Systems() {
  static SystemRegistry* const registry = new SystemRegistry;
  return *registry;
}

// A whole-memory reset (tests) takes the blocks back: the pointers go too.
// Every commit registers it, since the arrays are first made by
// FitArraysAllocate, by the capacity hook (the program's start, a growth) or
// by the matrix routine alone.
void ForgetOnReset() { OnTrackedMemoryReset(&FitArrays_ResetForTests); }

// Resizes a tracked block to n elements keeping the contents; false (the
// old block kept) when it cannot be had.
template <typename T>
bool Resize(T*& block, long n) {
  ForgetOnReset();
  if (n < 1) n = 1;
  void* fresh = VirtualReallocTracked(block, sizeof(T) * static_cast<std::size_t>(n), 1);
  if (fresh == nullptr) return false;
  block = static_cast<T*>(fresh);
  return true;
}

// A fresh zero-filled block of n elements.
template <typename T>
T* Commit(long n) {
  ForgetOnReset();
  if (n < 1) n = 1;
  return static_cast<T*>(VirtualAllocRetry(sizeof(T) * static_cast<std::size_t>(n)));
}

// The set's records at n (fewer only when shrink), keeping the contents;
// false when they cannot be had.
bool ResizeRecords(FitParmSet& set, int n, bool shrink) {
  if (n < 1) n = 1;
  const int size = static_cast<int>(set.records.size());
  if (size == n || (size > n && !shrink)) return true;
  try {
    set.records.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Every set's records at n (at least n unless shrink), n then the size a set
// made later starts at; false when some could not be had.
bool SizeRecords(int n, bool shrink) {
  SystemRegistry& registry = Systems();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  bool ok = true;
  for (FitParmSet* set : registry.parmSets) ok = ResizeRecords(*set, n, shrink) && ok;
  if (ok && (shrink || n > registry.records.load())) registry.records = std::max(n, 1);
  return ok;
}

void Free(void* block) {
  if (block != nullptr) VirtualFreeTracked(block);
}

// The list's six wavelength arrays at `wvls` entries and its point list at
// `points`, keeping the contents; false when some could not be had. A failed
// resize keeps its old block, so the smaller count then holds.
bool SizeWvlList(FitWvlList& l, int wvls, int points) {
  bool wvlOk = Resize(l.wvl, wvls);
  wvlOk = Resize(l.wvlPrev, wvls) && wvlOk;
  wvlOk = Resize(l.selWvl, wvls) && wvlOk;
  wvlOk = Resize(l.selWvlIndex, wvls) && wvlOk;
  wvlOk = Resize(l.wvlSelected, wvls) && wvlOk;
  wvlOk = Resize(l.wvlScratch, wvls) && wvlOk;
  l.wvlCapacity = wvlOk ? std::max(wvls, 1) : std::min(l.wvlCapacity, std::max(wvls, 1));
  return Resize(l.pointList, points) && wvlOk;
}

// Every array of the list freed, its count of wavelengths zero.
void FreeWvlList(FitWvlList& l) {
  auto release = [](auto*& p) {
    Free(p);
    p = nullptr;
  };
  release(l.wvl);
  release(l.wvlPrev);
  release(l.selWvl);
  release(l.selWvlIndex);
  release(l.wvlSelected);
  release(l.wvlScratch);
  release(l.pointList);
  l.wvlCapacity = 0;
  l.nwvl = l.nangles = l.nselWvl = 0;
}

void SwapWvlLists(FitWvlList& a, FitWvlList& b) {
  std::swap(a.nwvl, b.nwvl);
  std::swap(a.wvl, b.wvl);
  std::swap(a.wvlPrev, b.wvlPrev);
  std::swap(a.selWvl, b.selWvl);
  std::swap(a.selWvlIndex, b.selWvlIndex);
  std::swap(a.nselWvl, b.nselWvl);
  std::swap(a.wvlSelected, b.wvlSelected);
  std::swap(a.wvlScratch, b.wvlScratch);
  std::swap(a.wvlCapacity, b.wvlCapacity);
  std::swap(a.wvlFirst, b.wvlFirst);
  std::swap(a.wvlLast, b.wvlLast);
  std::swap(a.nangles, b.nangles);
  std::swap(a.angleNominal, b.angleNominal);
  std::swap(a.angleValue, b.angleValue);
  std::swap(a.timeMin, b.timeMin);
  std::swap(a.timeMax, b.timeMax);
  std::swap(a.dynSpectrumPoints, b.dynSpectrumPoints);
  std::swap(a.pointList, b.pointList);
  std::swap(a.rangeCheckSuppressOnce, b.rangeCheckSuppressOnce);
}

// Two fresh blocks of n elements and two row tables of `rows` pointers, all
// four or none.
template <typename T>
bool CommitTwoTables(long n, int rows, T*& a, T*& b, T**& aRows, T**& bRows) {
  a = Commit<T>(n);
  b = Commit<T>(n);
  aRows = Commit<T*>(rows);
  bRows = Commit<T*>(rows);
  if (a != nullptr && b != nullptr && aRows != nullptr && bRows != nullptr) return true;
  for (void* p : {static_cast<void*>(a), static_cast<void*>(b), static_cast<void*>(aRows),
                  static_cast<void*>(bRows)})
    Free(p);
  return false;
}

void Mark(double code) { AllocProgressMarker = code; }

// Row pointers of a lower triangle of n rows over one block.
void TriangleRows(double** rows, double* block, int n) {
  long at = 0;
  for (int i = 0; i < n; ++i) {
    rows[i] = block + at;
    at += i + 1;
  }
}

long TriangleSize(int n) { return static_cast<long>(n) * (n + 1) / 2; }

// The system's two triangles at `capacity` rows, keeping the rows both sizes
// hold; false (the system unchanged) when they cannot be had.
bool SizeTriangles(FitNormalSystem& s, int capacity) {
  const bool all = s.alpha != nullptr && s.alphaWork != nullptr && s.alphaBlock != nullptr &&
                   s.alphaWorkBlock != nullptr;
  if (all && s.capacity == capacity) return true;
  const int old = all ? s.capacity : 0;
  double *alpha, *work, **alphaRows, **workRows;
  if (!CommitTwoTables(TriangleSize(capacity), capacity, alpha, work, alphaRows, workRows))
    return false;
  TriangleRows(alphaRows, alpha, capacity);
  TriangleRows(workRows, work, capacity);
  const int keep = std::min(old, capacity);
  if (keep > 0) {
    std::memcpy(alpha, s.alphaBlock, sizeof(double) * static_cast<std::size_t>(TriangleSize(keep)));
    std::memcpy(work, s.alphaWorkBlock,
                sizeof(double) * static_cast<std::size_t>(TriangleSize(keep)));
  }
  ReplaceTrackedTable(s.alphaBlock, s.alpha, alpha, alphaRows);
  ReplaceTrackedTable(s.alphaWorkBlock, s.alphaWork, work, workRows);
  s.capacity = capacity;
  return true;
}

// The system's vectors at `parms` entries (kept) and its alternative
// inversion's square, committed fresh each time; false when some could not
// be had.
bool SizeVectors(FitNormalSystem& s, int parms) {
  bool ok = true;
  Mark(100.10);
  ok = Resize(s.beta, parms) && ok;
  ok = Resize(s.da, parms) && ok;
  Mark(100.12);
  ok = Resize(s.freeIndex, parms) && ok;
  Mark(100.13);
  ok = Resize(s.altVector, parms + 1) && ok;
  Mark(100.14);
  double* square = Commit<double>(static_cast<long>(parms + 1) * (parms + 1));
  double** rows = square != nullptr ? Commit<double*>(parms + 1) : nullptr;
  if (square != nullptr && rows != nullptr) {
    ReplaceTrackedTable(s.altMatrixBlock, s.altMatrix, square, rows);
    for (int i = 0; i <= parms; ++i) s.altMatrix[i] = square + static_cast<long>(i) * (parms + 1);
  } else {
    Free(square);
    Free(rows);
    ok = false;
  }
  if (ok) s.vectorCapacity = parms;
  return ok;
}

// Every block of the system freed, its sizes zero.
void FreeSystem(FitNormalSystem& s) {
  auto release = [](auto*& p) {
    Free(p);
    p = nullptr;
  };
  release(s.freeIndex);
  release(s.beta);
  release(s.da);
  release(s.alpha);
  release(s.alphaWork);
  release(s.alphaBlock);
  release(s.alphaWorkBlock);
  release(s.altVector);
  release(s.altMatrix);
  release(s.altMatrixBlock);
  s.capacity = 0;
  s.vectorCapacity = 0;
}

void SwapSystems(FitNormalSystem& a, FitNormalSystem& b) {
  std::swap(a.freeIndex, b.freeIndex);
  std::swap(a.beta, b.beta);
  std::swap(a.da, b.da);
  std::swap(a.alpha, b.alpha);
  std::swap(a.alphaWork, b.alphaWork);
  std::swap(a.altVector, b.altVector);
  std::swap(a.altMatrix, b.altMatrix);
  std::swap(a.alphaBlock, b.alphaBlock);
  std::swap(a.alphaWorkBlock, b.alphaWorkBlock);
  std::swap(a.altMatrixBlock, b.altMatrixBlock);
  std::swap(a.capacity, b.capacity);
  std::swap(a.vectorCapacity, b.vectorCapacity);
}

bool AllocateChecked() {
  bool ok = true;
  const int parms = FitParmCapacity.load();
  const int wvls = WvlCapacity.load();
  const int points = DataPointCapacity.load();
  Mark(100.00);
  Mark(100.01);
  ok = FitParmList_AllocateRegistered(parms) && ok;
  Mark(100.02);
  // Exactly that many records, or no fewer than the matrices need.
  ok = SizeRecords(std::max(parms, Systems().capacity.load()), true) && ok;
  Mark(100.03);
  {
    SystemRegistry& registry = Systems();
    std::lock_guard<std::recursive_mutex> guard(registry.lock);
    registry.wvls = wvls;
    registry.points = points;
    for (FitWvlList* l : registry.wvlLists) ok = SizeWvlList(*l, wvls, points) && ok;
  }
  Mark(100.05);
  if (g_store.size != nullptr) g_store.size(points);
  Mark(100.06);
  int capacity = parms;
  FitMatrixArraysAllocate(capacity);
  SystemRegistry& registry = Systems();
  ok = registry.capacity.load() == capacity && ok;
  Mark(100.07);
  {
    std::lock_guard<std::recursive_mutex> guard(registry.lock);
    registry.vectorCapacity = parms;
    for (FitNormalSystem* s : registry.systems) ok = SizeVectors(*s, parms) && ok;
  }
  Mark(100.15);
  if (g_xform != nullptr) ok = g_xform(points, parms) && ok;
  Mark(100.16);
  return ok;
}

}  // namespace

void FitArraysAllocate() {
  AppBusyOn();
  AllocateChecked();
  AppBusyOff();
}

void FitMatrixArraysAllocate(int& capacity) {
  const CapacityLimits& lim = FitParmLimits;
  capacity = ClampCapacity(capacity, lim.abs_min, lim.abs_max);
  if (capacity < 1) capacity = 1;
  Mark(102.0);
  SystemRegistry& registry = Systems();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  const int old = registry.capacity.load();
  const auto sized = [&] {
    for (const FitNormalSystem* s : registry.systems)
      if (s->alpha == nullptr || s->alphaWork == nullptr || s->capacity != capacity) return false;
    return true;
  };
  if (old == capacity && sized()) return;
  Mark(102.01);
  // The records never shrink below the other capacity; new ones start
  // selected.
  if (!SizeRecords(capacity, false)) return;
  Mark(102.02);
  for (FitNormalSystem* s : registry.systems)
    if (!SizeTriangles(*s, capacity)) return;
  Mark(102.03);
  bool invalidate = old == 0;
  for (FitParmSet* set : registry.parmSets)
    if (old == 0 || capacity < set->nfit || capacity < set->nfit2) {
      set->nfit = 0;
      set->nfit2 = 0;
      invalidate = true;
    }
  if (invalidate) FitStateInvalidate();
  Mark(102.04);
  registry.capacity = capacity;
  Mark(102.05);
}

FitSingularFlags::FitSingularFlags(const FitParmSet& parms)
    : flags_(static_cast<std::size_t>(std::max(parms.nfit, 1)), 0) {
  for (int k = 0; k < parms.nfit && k < static_cast<int>(parms.records.size()); ++k)
    flags_[k] = parms.records[k].suspectSingular;
}

void FitSingularFlags::Store(FitParmSet& parms) const {
  for (int k = 0; k < parms.nfit && k < static_cast<int>(parms.records.size()); ++k)
    parms.records[k].suspectSingular = flags_[k];
}

FitParmSet::FitParmSet() {
  SystemRegistry& registry = Systems();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  registry.parmSets.push_back(this);
  // Made after a growth: the records every other set has.
  if (registry.records.load() > 0) ResizeRecords(*this, registry.records.load(), false);
}

FitParmSet::FitParmSet(FitParmSet&& other) noexcept {
  SystemRegistry& registry = Systems();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  registry.parmSets.push_back(this);
  records.swap(other.records);
  std::swap(nfit, other.nfit);
  std::swap(nfit2, other.nfit2);
}

FitParmSet& FitParmSet::operator=(FitParmSet&& other) noexcept {
  if (this != &other) {
    std::lock_guard<std::recursive_mutex> guard(Systems().lock);
    records.swap(other.records);
    std::swap(nfit, other.nfit);
    std::swap(nfit2, other.nfit2);
  }
  return *this;
}

FitParmSet::~FitParmSet() {
  SystemRegistry& registry = Systems();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  std::erase(registry.parmSets, this);
}

FitWvlList::FitWvlList() {
  SystemRegistry& registry = Systems();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  registry.wvlLists.push_back(this);
  // Made after a growth: the arrays every other list has.
  if (registry.wvls.load() > 0 || registry.points.load() > 0)
    SizeWvlList(*this, registry.wvls.load(), registry.points.load());
}

FitWvlList::FitWvlList(FitWvlList&& other) noexcept {
  SystemRegistry& registry = Systems();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  registry.wvlLists.push_back(this);
  SwapWvlLists(*this, other);
}

FitWvlList& FitWvlList::operator=(FitWvlList&& other) noexcept {
  if (this != &other) {
    std::lock_guard<std::recursive_mutex> guard(Systems().lock);
    SwapWvlLists(*this, other);
  }
  return *this;
}

FitWvlList::~FitWvlList() {
  SystemRegistry& registry = Systems();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  std::erase(registry.wvlLists, this);
  FreeWvlList(*this);
}

FitNormalSystem::FitNormalSystem() {
  SystemRegistry& registry = Systems();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  registry.systems.push_back(this);
  // Made after a growth: the sizes every other system has.
  if (registry.capacity.load() > 0) SizeTriangles(*this, registry.capacity.load());
  if (registry.vectorCapacity.load() > 0) SizeVectors(*this, registry.vectorCapacity.load());
}

FitNormalSystem::FitNormalSystem(FitNormalSystem&& other) noexcept {
  SystemRegistry& registry = Systems();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  registry.systems.push_back(this);
  SwapSystems(*this, other);
}

FitNormalSystem& FitNormalSystem::operator=(FitNormalSystem&& other) noexcept {
  if (this != &other) {
    std::lock_guard<std::recursive_mutex> guard(Systems().lock);
    SwapSystems(*this, other);
  }
  return *this;
}

FitNormalSystem::~FitNormalSystem() {
  SystemRegistry& registry = Systems();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  std::erase(registry.systems, this);
  FreeSystem(*this);
}

void SetFitXformAllocate(FitXformAllocateFn fn) { g_xform = fn; }

void SetFitStateInvalidateHook(void (*fn)()) { g_invalidateHook = fn; }

void SetPtByPtStoreHook(const PtByPtStoreHook& hook) { g_store = hook; }

void FitStateInvalidate() {
  if (g_store.forget != nullptr) g_store.forget();
  // The fit window's state, its "&Stats" and "&Reset" and its repaint.
  if (g_invalidateHook != nullptr) g_invalidateHook();
  FitNoticeReport(FitMessageKind::MenusChanged);
}

int FitMatrixCapacity() { return Systems().capacity.load(); }

void FitArrays_RegisterCapacityHooks() {
  GetCapacityHooks().fit_arrays = [] {
    AppBusyOn();
    const bool ok = AllocateChecked();
    AppBusyOff();
    return ok;
  };
}

void FitArrays_ResetForTests() {
  FitParmList_FreeRegistered();
  {
    SystemRegistry& registry = Systems();
    std::lock_guard<std::recursive_mutex> guard(registry.lock);
    for (FitNormalSystem* s : registry.systems) FreeSystem(*s);
    for (FitParmSet* set : registry.parmSets) {
      std::vector<FitParmRecord>().swap(set->records);
      set->nfit = set->nfit2 = 0;
    }
    for (FitWvlList* l : registry.wvlLists) FreeWvlList(*l);
    registry.capacity = 0;
    registry.vectorCapacity = 0;
    registry.records = 0;
    registry.wvls = 0;
    registry.points = 0;
  }
  if (g_store.reset != nullptr) g_store.reset();
  g_xform = nullptr;
  g_invalidateHook = nullptr;
}

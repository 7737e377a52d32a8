/*
 * Hands out zero-filled blocks, records them in a list, and resizes the program-wide arrays
 * through hooks supplied by their owners. A failed commit goes to OutOfMemoryReport, which calls
 * MemoryShrinkDataPoints and either returns, so that the caller can try again, or ends the
 * program. The shrink itself runs GrowDataPointCapacity, so a growth can be re-entered from inside
 * its own allocation. MemoryRecovering stops a second shrink within the first, and
 * g_shrink_generation tells the outer growth to go over its arrays again.
 */
#include "core/tracked_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/app_busy.h"
#include "core/capacity_hooks.h"
#include "core/fit_port.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/window_port.h"

VGAListType VGAList;
std::atomic<double> AllocProgressMarker{0.0};
std::atomic<double> AllocStepCode{0.0};

namespace {

// Presets, kept when the settings file does not name other values.
constexpr int kPresetLayers = 50;
constexpr int kPresetFitParms = 300;
constexpr int kPresetWvls = 500;
constexpr int kPresetData = 20000;
// The values are abs_min, abs_max and auto_max: a request for layers may reach 2000, but automatic
// growth stops at 200.
constexpr CapacityLimits kPresetLayerLimits{20, 2000, 200};
constexpr CapacityLimits kPresetFitParmLimits{100, 5000, 2000};
constexpr CapacityLimits kPresetWvlLimits{200, 250000, 33000};
constexpr CapacityLimits kPresetDataLimits{500, 15000000, 500000};

constexpr int kLayerStep = 50;
constexpr int kFitParmStep = 100;
constexpr int kWvlStep = 500;
constexpr int kDataStep = 25000;
constexpr int kVGAListStep = 20;

// VGAListAdd takes g_fail_lock, through InjectedFailure, while it holds this lock, so code that
// needs both must take this one first or risk a deadlock.
std::recursive_mutex g_list_lock;
std::mutex g_fail_lock;
AllocFailureFn g_fail_hook;

// Counts the shrinks, so a growth can tell that one ran inside it.
std::atomic<int> g_shrink_generation{0};

bool InjectedFailure(std::size_t size) {
  // The hook runs under g_fail_lock, which is not recursive, so it must not set another hook or
  // allocate tracked memory.
  std::lock_guard<std::mutex> guard(g_fail_lock);
  return g_fail_hook && g_fail_hook(size);
}

void* RawCommit(std::size_t size) {
  if (InjectedFailure(size)) return nullptr;
  // calloc supplies the zero fill that tracked blocks promise; the blocks must go back through
  // std::free.
  return std::calloc(1, size);
}

[[noreturn]] void FatalOutOfMemory(const std::string& second_part) {
  ShowErrorBoxFlagS(
      "Attempts to free memory by reducing ZOLTA memory allocation failed.\n\n" + second_part, 1);
  std::exit(1);
}

template <typename Fn>
bool RunHook(const Fn& fn) {
  return !fn || fn();
}

template <typename Fn, typename Arg>
bool RunHook(const Fn& fn, Arg arg) {
  return !fn || fn(arg);
}

template <typename Fn>
void RunStep(const Fn& fn) {
  if (fn) fn();
}

bool AnyCapacityAboveAbsMax() {
  return DataPointCapacity.load() > DataPointLimits.abs_max ||
         WvlCapacity.load() > WvlLimits.abs_max ||
         FitParmCapacity.load() > FitParmLimits.abs_max ||
         LayerCapacity.load() > LayerLimits.abs_max;
}

// The new size of a capacity: automatic (n = 0) steps up to AutoMax, or
// nothing (-1) when AutoMax is reached; the result within AbsMin..AbsMax.
int NextCapacity(int current, int n, int step, const CapacityLimits& lim) {
  // With layers at 180, a step of 50 gives 230, cut to the auto_max of 200; the next automatic
  // call returns -1. A nonzero n skips auto_max and meets only the absolute limits.
  if (n == 0) {
    if (current >= lim.auto_max) return -1;
    n = ClampCapacity(current + step, lim.abs_min, lim.auto_max);
  }
  return ClampCapacity(n, lim.abs_min, lim.abs_max);
}

}  // namespace

std::atomic<int> LayerCapacity{kPresetLayers};
std::atomic<int> FitParmCapacity{kPresetFitParms};
std::atomic<int> WvlCapacity{kPresetWvls};
std::atomic<int> DataPointCapacity{kPresetData};
int MaxLayers = kPresetLayers;
int MaxFitParms = kPresetFitParms;
int MaxWvls = kPresetWvls;
int MaxData = kPresetData;
CapacityLimits LayerLimits = kPresetLayerLimits;
CapacityLimits FitParmLimits = kPresetFitParmLimits;
CapacityLimits WvlLimits = kPresetWvlLimits;
CapacityLimits DataPointLimits = kPresetDataLimits;
std::atomic<int> MemoryRecovering{0};

int ClampCapacity(int n, int lo, int hi) {
  if (lo > hi) return n;
  return std::clamp(n, lo, hi);
}

void VGAListAdd(void* block, std::size_t size) {
  std::string failure;
  {
    std::lock_guard<std::recursive_mutex> guard(g_list_lock);
    // Room is reserved 20 entries ahead, so the push_back below does not have to allocate; the
    // first block takes the capacity from 0 to 20.
    if (static_cast<int>(VGAList.entries.size()) >= VGAList.capacity) {
      const int old_capacity = VGAList.capacity;
      const int new_capacity = old_capacity + kVGAListStep;
      bool grown = false;
      if (!InjectedFailure(static_cast<std::size_t>(new_capacity) * sizeof(VGAEntry))) {
        try {
          VGAList.entries.reserve(static_cast<std::size_t>(new_capacity));
          grown = true;
        } catch (const std::bad_alloc&) {
        }
      }
      if (grown) {
        VGAList.capacity = new_capacity;
      } else {
        failure = StrPrintf("Unable to increase VGAListSize from %d to %d", old_capacity,
                            new_capacity);
      }
    }
    if (failure.empty()) {
      VGAList.entries.push_back(VGAEntry{block, size, AllocProgressMarker.load()});
      VGAList.total_bytes += size;
    }
  }
  // The text is built under the lock but reported after its release, so other threads can use the
  // list in the meantime.
  if (!failure.empty()) {
    ShowErrorBoxLogged(failure.c_str());
    LogMemory(failure.c_str(), 1);
  }
}

namespace {

// Forgets a block; false when the list does not hold it.
bool ListRemove(void* block) {
  std::lock_guard<std::recursive_mutex> guard(g_list_lock);
  auto& e = VGAList.entries;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (e[i].block == block) {
      e[i] = e.back();
      e.pop_back();
      return true;
    }
  }
  return false;
}

}  // namespace

// Drops the record only: the block is not freed, and VirtualFreeTracked will then ignore it.
void VGAListRemove(void* block) { ListRemove(block); }

std::size_t VGAListBlockSize(const void* block) {
  std::lock_guard<std::recursive_mutex> guard(g_list_lock);
  for (const VGAEntry& entry : VGAList.entries)
    if (entry.block == block) return entry.size;
  return 0;
}

void* VirtualAllocTracked(std::size_t size) {
  if (size == 0) size = 1;
  void* block = RawCommit(size);
  if (block == nullptr) {
    // OutOfMemoryReport returns only after a shrink, so null from here means memory was freed and
    // a new try may work.
    OutOfMemoryReport(size);
    return nullptr;
  }
  VGAListAdd(block, size);
  return block;
}

void* VirtualAllocRetry(std::size_t size) {
  if (size == 0) size = 1;
  void* block = RawCommit(size);
  if (block == nullptr && OutOfMemoryReport(size) != 0) block = RawCommit(size);
  if (block == nullptr) return nullptr;
  VGAListAdd(block, size);
  return block;
}

void VirtualFreeTracked(void* block) {
  if (block == nullptr) return;
  // A block the list does not hold was freed already (a whole-memory reset
  // frees every tracked block while owners still hold their pointers): it is
  // never freed twice.
  if (ListRemove(block)) std::free(block);
}

void* VirtualReallocTracked(void* block, std::size_t size, int copy) {
  if (size == 0) size = 1;
  const std::size_t old_size = block != nullptr ? VGAListBlockSize(block) : 0;
  // Blocks made here have a size of at least 1, so 0 stands for null or untracked; such a block is
  // neither copied nor freed.
  if (old_size == 0) return VirtualAllocRetry(size);
  if (old_size == size) return block;
  void* fresh = VirtualAllocRetry(size);
  if (fresh == nullptr) return nullptr;
  // Going from 800 to 500 bytes copies 500; going from 500 to 800 copies 500 and leaves the other
  // 300 zero. Without copy the new block is all zero, whereas an unchanged size has already
  // returned the old block with its contents.
  if (copy != 0) std::memcpy(fresh, block, std::min(old_size, size));
  VirtualFreeTracked(block);
  return fresh;
}

namespace {

// Sets the capacity to its next size and has its owner resize the arrays
// to it; the old size comes back when that fails. 1 when it grew.
template <typename Resize>
int GrowCapacity(std::atomic<int>& capacity, int n, int step, const CapacityLimits& limits,
                 const Resize& resize) {
  const int previous = capacity.load();
  n = NextCapacity(previous, n, step, limits);
  if (n < 0) return 0;
  // Stored before resize runs, because a hook called without a size, such as fit_arrays, can only
  // learn the new one from the global.
  capacity = n;
  if (!resize(n)) {
    capacity = previous;
    return 0;
  }
  return 1;
}

}  // namespace

int GrowLayerCapacity(int n) {
  return GrowCapacity(LayerCapacity, n, kLayerStep, LayerLimits,
                      [](int size) { return RunHook(GetCapacityHooks().model_layer_arrays, size); });
}

int GrowFitParmCapacity(int n) {
  return GrowCapacity(FitParmCapacity, n, kFitParmStep, FitParmLimits,
                      [](int) { return RunHook(GetCapacityHooks().fit_arrays); });
}

int GrowWavelengthCapacity(int n) {
  const int previous = WvlCapacity.load();
  n = NextCapacity(previous, n, kWvlStep, WvlLimits);
  if (n < 0) return 0;
  WvlCapacity = n;
  AppBusyOn();
  const CapacityHooks& hooks = GetCapacityHooks();
  const bool ok = RunHook(hooks.fit_arrays) && RunHook(hooks.graph_arrays) &&
                  RunHook(hooks.model_wavelength_tables, n);
  if (!ok) WvlCapacity = previous;
  AppBusyOff();
  return ok ? 1 : 0;
}

int GrowDataPointCapacity(int n) {
  const CapacityLimits& lim = DataPointLimits;
  int current = DataPointCapacity.load();
  if (n == 0) {
    if (current >= lim.auto_max) return 0;
    n = ClampCapacity(current + kDataStep, lim.abs_min, lim.auto_max);
  } else {
    n = ClampCapacity(n, lim.abs_min, lim.abs_max);
  }
  // The recorded capacity is one every point array holds at every moment:
  // lowered at once when shrinking, raised only once every array has grown.
  if (n < current) {
    DataPointCapacity = n;
    current = n;
  }
  AppBusyOn();
  WaitWithMessages(1);

  const CapacityHooks& hooks = GetCapacityHooks();
  const DataSlotAccess& ds = hooks.data_slots;
  if (ds.points && ds.count && ds.attach && ds.point_size > 0) {
    const std::size_t bytes = static_cast<std::size_t>(n) * ds.point_size;
    for (;;) {
      // Take a growth from 20000 to 45000 with at most 3000 points in use. If slot 2 fails after 0
      // and 1 have grown, the shrink sets the arrays to 10000, slot 2 then gets its 45000, and the
      // changed generation sends the loop back for 0 and 1.
      const int generation = g_shrink_generation.load();
      for (int slot = 0; slot < ds.slot_count; ++slot) {
        for (int kind = 0; kind < 2; ++kind) {
          const bool generated = kind == 1;
          void* old_points = ds.points(slot, generated);
          if (old_points == nullptr) continue;
          if (VGAListBlockSize(old_points) == bytes) continue;  // grown in an earlier pass
          // Slot 3 shows as 303 for its first array and 303.1 for the generated one; 0.01 is added
          // for the second try, and 303.2 marks the slot as done.
          const double code = slot + 300 + (generated ? 0.1 : 0.0);
          AllocProgressMarker = code;
          void* fresh = VirtualAllocTracked(bytes);
          if (fresh == nullptr) {
            AllocProgressMarker = code + 0.01;
            fresh = VirtualAllocRetry(bytes);
            if (fresh == nullptr) {
              AppBusyOff();
              return 0;
            }
          }
          // A shrink run inside a failed commit may have replaced the array.
          old_points = ds.points(slot, generated);
          const int kept = std::min(ds.count(slot, generated), n);
          if (old_points != nullptr && kept > 0)
            std::memcpy(fresh, old_points, static_cast<std::size_t>(kept) * ds.point_size);
          ds.attach(slot, generated, fresh, kept);
          // The old array goes only after attach has handed over the new one, so the slot is not
          // left pointing at a freed block.
          VirtualFreeTracked(old_points);
        }
        AllocProgressMarker = slot + 300.2;
      }
      // A shrink inside this growth made some arrays smaller again: go over
      // them once more before recording the capacity.
      if (g_shrink_generation.load() == generation) break;
    }
  }
  // Read again because a shrink during the loop may have lowered it; a failing hook below brings
  // back this value, or n if that is smaller.
  current = DataPointCapacity.load();
  DataPointCapacity = n;
  const bool ok = RunHook(hooks.graph_arrays) && RunHook(hooks.fit_arrays);
  if (!ok) DataPointCapacity = std::min(current, n);
  AppBusyOff();
  return ok ? 1 : 0;
}

int MemoryShrinkDataPoints() {
  // A marker of 303.1 becomes 10303.1, which is what the fatal report prints when the shrink is
  // refused below.
  AllocProgressMarker = AllocProgressMarker.load() + 10000.0;
  const DataSlotAccess& ds = GetCapacityHooks().data_slots;
  int largest = 0;
  if (ds.points && ds.count) {
    for (int slot = 0; slot < ds.slot_count; ++slot)
      for (int kind = 0; kind < 2; ++kind)
        if (ds.points(slot, kind == 1) != nullptr)
          largest = std::max(largest, ds.count(slot, kind == 1));
  }
  // A largest set of 12345 points rounds down to 10000 and gives 20000. The result leaves 5001 to
  // 10000 spare points above the largest set, unless abs_max cuts it.
  const int target = ClampCapacity(largest / 5000 * 5000 + 10000, DataPointLimits.abs_min,
                                   DataPointLimits.abs_max);
  if (target >= DataPointCapacity.load()) return 0;
  // While this is set, an allocation that fails inside the shrink ends the program instead of
  // starting another shrink.
  MemoryRecovering = 1;
  DataPointCapacity = target;
  ++g_shrink_generation;
  GrowDataPointCapacity(target);
  MemoryRecovering = 0;
  return 1;
}

int MemoryReinit() {
  if (AnyCapacityAboveAbsMax()) return 1;
  const CapacityHooks& hooks = GetCapacityHooks();
  AppBusyOn();
  // Each code is set before its step, so an out-of-memory report shows which step was running.
  // Data sets and model arrays are freed before the new ones are made, which keeps the peak memory
  // down.
  AllocStepCode = 1;
  RunStep(hooks.free_all_data_sets);
  AllocStepCode = 4;
  RunStep(hooks.free_model_arrays);
  AllocStepCode = 6;
  RunStep(hooks.allocate_exp_set0);
  AllocStepCode = 7;
  RunStep(hooks.allocate_gen_set0);
  AllocStepCode = 8;
  RunHook(hooks.fit_arrays);
  AllocStepCode = 9;
  RunStep(hooks.init_data_types);
  AllocStepCode = 11;
  RunStep(hooks.reset_all_models);
  AllocStepCode = 12;
  RunHook(hooks.graph_arrays);
  ports::Fit().BuildWavelengthList(0);
  ports::Windows().RepaintWindows();
  AllocStepCode = 13;
  AppBusyOff();
  return 0;
}

int MemoryReallocate() {
  RunStep(GetCapacityHooks().mark_studies_empty);
  return MemoryReinit();
}

int ReallocateKeepData() {
  // Checked first because GrowDataPointCapacity clamps to abs_max and could cut points from the
  // larger sets.
  if (AnyCapacityAboveAbsMax()) return 1;
  const CapacityHooks& hooks = GetCapacityHooks();
  AppBusyOn();
  GrowDataPointCapacity(DataPointCapacity.load());
  RunHook(hooks.model_layer_arrays, LayerCapacity.load());
  RunHook(hooks.model_wavelength_tables, WvlCapacity.load());
  ports::Fit().BuildWavelengthList(0);
  AppBusyOff();
  return 0;
}

int OutOfMemoryReport(std::size_t size) {
  if (MemoryRecovering.load() == 0 && MemoryShrinkDataPoints() != 0) return 1;
  FatalOutOfMemory(StrPrintf(
      "Out of Memory, ZOLTA must terminate.\nDrux allocation size=%d\nTracking codes=%.6f, %.6f\n",
      static_cast<int>(size), AllocStepCode.load(), AllocProgressMarker.load()));
}

int NewHandler(std::size_t size) {
  // When a new-handler returns, operator new tries its allocation again, so this comes back only
  // after a shrink; returning without one could repeat forever.
  if (MemoryRecovering.load() == 0 && MemoryShrinkDataPoints() != 0) return 1;
  FatalOutOfMemory(StrPrintf(
      "Out of Memory, ZOLTA must terminate.\nNew size=%d\nTracking codes=%.6f, %.6f\n",
      static_cast<int>(size), AllocStepCode.load(), AllocProgressMarker.load()));
}

void InstallNewHandler() {
  // The standard handler is not told the size; the report shows 0.
  std::set_new_handler([] { NewHandler(0); });
}

void SetAllocFailureHook(AllocFailureFn fn) {
  std::lock_guard<std::mutex> guard(g_fail_lock);
  g_fail_hook = std::move(fn);
}

namespace {
std::vector<void (*)()>& ResetListeners() {
  static std::vector<void (*)()> listeners;
  return listeners;
}
}  // namespace

void OnTrackedMemoryReset(void (*forget)()) {
  std::lock_guard<std::recursive_mutex> guard(g_list_lock);
  auto& l = ResetListeners();
  if (std::find(l.begin(), l.end(), forget) == l.end()) l.push_back(forget);
}

void ResetTrackedMemory() {
  {
    std::lock_guard<std::recursive_mutex> guard(g_list_lock);
    // Owners still hold pointers to these blocks until the listeners run below; VirtualFreeTracked
    // ignores such pointers because the list no longer holds them.
    for (const VGAEntry& e : VGAList.entries) std::free(e.block);
    VGAList = VGAListType{};
  }
  AllocProgressMarker = 0.0;
  AllocStepCode = 0.0;
  LayerCapacity = kPresetLayers;
  FitParmCapacity = kPresetFitParms;
  WvlCapacity = kPresetWvls;
  DataPointCapacity = kPresetData;
  MaxLayers = kPresetLayers;
  MaxFitParms = kPresetFitParms;
  MaxWvls = kPresetWvls;
  MaxData = kPresetData;
  LayerLimits = kPresetLayerLimits;
  FitParmLimits = kPresetFitParmLimits;
  WvlLimits = kPresetWvlLimits;
  DataPointLimits = kPresetDataLimits;
  MemoryRecovering = 0;
  SetAllocFailureHook(nullptr);
  std::vector<void (*)()> listeners;
  {
    std::lock_guard<std::recursive_mutex> guard(g_list_lock);
    // The listeners are called from a copy and without the lock, so one that registers another
    // cannot invalidate the loop.
    listeners = ResetListeners();
  }
  for (auto forget : listeners) forget();
}

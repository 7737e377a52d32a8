// The large program-wide arrays (data-set points, fit work arrays, graph
// arrays, model layer arrays, per-wavelength tables) are sized by four
// capacities: layers, fit parameters, wavelengths and data points per set.
// Their blocks are zero-filled, recorded in a tracking list with the
// progress marker current when each was made, so that an out-of-memory
// report tells where it happened. Capacities grow automatically in fixed
// steps (up to AutoMax) or to a size asked for (within AbsMin..AbsMax); when
// memory runs out the data-point capacity is shrunk to what the data need.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// ---- Tracking list ----
struct VGAEntry {
  void* block = nullptr;
  std::size_t size = 0;  // bytes
  double code = 0.0;     // AllocProgressMarker when the block was made
};

struct VGAListType {
  std::vector<VGAEntry> entries;  // the count is entries.size()
  int capacity = 0;               // grown by 20 entries at a time
  std::uint64_t total_bytes = 0;  // every size recorded; never falls
};

// The tracking list. Guarded by an internal lock; read it only in tests.
extern VGAListType VGAList;

// ---- Progress codes ----
// The fine code, recorded with each block (e.g. slot + 300 .. slot + 300.2
// while the data-point arrays grow), and the step code of the reallocation
// of everything (1 .. 13).
extern std::atomic<double> AllocProgressMarker;
extern std::atomic<double> AllocStepCode;

// ---- Capacities ----
struct CapacityLimits {
  int abs_min;
  int abs_max;
  int auto_max;
};

// The current capacities (what is allocated).
extern std::atomic<int> LayerCapacity;
extern std::atomic<int> FitParmCapacity;
extern std::atomic<int> WvlCapacity;
extern std::atomic<int> DataPointCapacity;

// The requested capacities ("Max Layers", "Max Fit Parms", "Max Wvls",
// "Max Data") and the limits, filled from the settings file.
extern int MaxLayers;
extern int MaxFitParms;
extern int MaxWvls;
extern int MaxData;
extern CapacityLimits LayerLimits;
extern CapacityLimits FitParmLimits;
extern CapacityLimits WvlLimits;
extern CapacityLimits DataPointLimits;

// Set while the data-point capacity is shrunk after an allocation failure.
extern std::atomic<int> MemoryRecovering;

// n clamped into lo..hi; unchanged when lo is above hi.
int ClampCapacity(int n, int lo, int hi);

// ---- Tracked blocks ----
// Commits a zero-filled block (size 0 taken as 1) and records it; on failure
// runs the out-of-memory report and returns null.
void* VirtualAllocTracked(std::size_t size);
// The same, but when the out-of-memory report could free memory, tries once
// more.
void* VirtualAllocRetry(std::size_t size);
// Frees a block and forgets it (null, or a block the list does not hold:
// nothing).
void VirtualFreeTracked(void* block);
// A table's block and its row pointers, both tracked, replaced by new ones;
// the old ones freed.
template <typename T>
void ReplaceTrackedTable(T*& block, T**& rows, T* newBlock, T** newRows) {
  VirtualFreeTracked(block);
  VirtualFreeTracked(rows);
  block = newBlock;
  rows = newRows;
}
// Resizes a tracked block: a new block (copying min(old, new) bytes when
// copy is set) replaces it; the same block when the size is unchanged; null
// on failure, the old block then kept. An untracked or null block gives a
// fresh block.
void* VirtualReallocTracked(void* block, std::size_t size, int copy);
void VGAListAdd(void* block, std::size_t size);
void VGAListRemove(void* block);
// The recorded size of a block, 0 when it is not tracked.
std::size_t VGAListBlockSize(const void* block);

// ---- Growth ----
// n = 0 grows automatically, else sets the capacity to n. 1 when done, 0
// when no growth was possible or an allocation failed (the recorded
// capacity is then one every array still holds).
int GrowLayerCapacity(int n);
int GrowFitParmCapacity(int n);
int GrowWavelengthCapacity(int n);
int GrowDataPointCapacity(int n);

// Shrinks the data-point capacity to the largest set rounded down to 5,000
// plus 10,000; 1 when that freed memory (the caller tries again).
int MemoryShrinkDataPoints();

// Frees everything and makes it anew at the current capacities (data,
// models and fits are lost); 1 and nothing done when a capacity exceeds its
// AbsMax, else 0.
int MemoryReinit();
// Marks the fit studies empty, then MemoryReinit.
int MemoryReallocate();
// Reallocates at the current capacities keeping the data; 1 and nothing
// done when a capacity exceeds its AbsMax, else 0.
int ReallocateKeepData();

// ---- Out of memory ----
// A failed commit: 1 when shrinking the data points freed memory; else an
// urgent box and the end of the program (exit code 1).
int OutOfMemoryReport(std::size_t size);
// The same for the general allocator, with its own text.
int NewHandler(std::size_t size);
// Installs NewHandler as the allocator's new-handler (start-up).
void InstallNewHandler();

// Makes a commit of the given size fail when it returns true (tests).
using AllocFailureFn = std::function<bool(std::size_t size)>;
void SetAllocFailureHook(AllocFailureFn fn);

// Frees every tracked block, restores the preset capacities and limits and
// clears the codes and the failure hook (tests).
void ResetTrackedMemory();
// Owners whose tracked blocks outlive one test register here how to forget
// them: ResetTrackedMemory frees every block, then calls each, so no owner
// keeps a pointer to freed memory. Registered once and kept.
void OnTrackedMemoryReset(void (*forget)());

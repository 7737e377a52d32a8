/*
 * Keeps a model's layers in one array of 2 x capacity + 1 pointers, with m.layers aimed at the
 * middle entry so that negative indexes work. Clearing deletes the layers and the array, while
 * resizing moves the pointers into a new array.
 */
#include "model/model_storage.h"

#include <new>

#include "core/app_busy.h"
#include "core/tracked_memory.h"

void Model_Clear(Model& m) {
  ModelLayerStorage& s = m.layerStorage;
  if (s.block != nullptr) {
    for (int i = 2 * s.capacity; i >= 0; --i) {
      delete s.block[i];
      s.block[i] = nullptr;
    }
    delete[] s.block;
    s.block = nullptr;
  }
  m.layers = nullptr;
  s.capacity = 0;
  s.entries = 0;
  m.backCount = 0;
  m.layerCount = 0;
  m.calcCount = 0;
  m.sl1On = m.sl2On = 0;
  m.sl1First = m.sl1Last = m.sl2First = m.sl2Last = 1;
  m.sl1Periods = m.sl2Periods = 1.0;
  m.slNested = 0;
}

bool Model_ResizeLayers(Model& m, int& capacity) {
  AllocProgressMarker = 400.0;
  if (LayerLimits.abs_min <= LayerLimits.abs_max)
    capacity = ClampCapacity(capacity, LayerLimits.abs_min, LayerLimits.abs_max);
  ModelLayerStorage& s = m.layerStorage;
  if (s.block != nullptr) {
    if (s.capacity <= LayerLimits.abs_max && capacity < s.capacity) capacity = s.capacity;
    if (capacity == s.capacity) return true;
  } else {
    s.capacity = 0;
    s.entries = 0;
  }
  if (capacity < 0) capacity = 0;
  AllocProgressMarker = 400.01;
  const int entries = 2 * capacity + 1;
  // The parentheses null the new entries, and nothrow lets a failed allocation return before the
  // old block is touched.
  auto** block = new (std::nothrow) LayerBase*[entries]();
  if (block == nullptr) return false;
  AllocProgressMarker = 400.02;
  if (s.block != nullptr) {
    // Layer 0 stays in the middle: from capacity 2 to 5, layer -2 moves from entry 0 to entry 3.
    for (int i = -s.capacity; i <= s.capacity; ++i) block[capacity + i] = s.block[s.capacity + i];
    delete[] s.block;
  }
  s.block = block;
  s.entries = entries;
  m.layers = block + capacity;
  AllocProgressMarker = 400.03;
  s.capacity = capacity;
  return true;
}

bool ResizeAllModelLayers() {
  AppBusyOn();
  bool ok = true;
  for (int i = 0; i < ModelsInUseCount && i < kModelCount; ++i) {
    int capacity = LayerCapacity.load();
    // The call stands before && so that one failure doesn't skip the remaining slots.
    ok = Model_ResizeLayers(Models[i], capacity) && ok;
  }
  AppBusyOff();
  return ok;
}

// The per-wavelength cache a dispersion layer keeps of its own: blocks of
// entries, one block per wavelength index of the calculation, each entry
// answering only for the wavelength it holds.
#pragma once

#include <cstddef>
#include <new>

#include "core/tracked_memory.h"
#include "model/optics/layer_base.h"
#include "model/optics/layer_eval_state.h"

// Frees the layer's cache: its storage, the count of blocks the storage
// holds and the layer's wvlCacheCount.
template <class Entry>
void FreeLayerWvlCache(LayerBase& layer, Entry*& cache, int& capacity) {
  delete[] cache;
  cache = nullptr;
  capacity = 0;
  layer.wvlCacheCount = 0;
}

// Sizes the cache for n wavelengths (at least one) of perBlock entries each
// and empties every entry with clear(entry). The storage is kept when it
// holds n blocks already, else made anew (AllocProgressMarker `marker`
// while it is, `markerAfter` after it when not 0); `capacity` counts the blocks it holds (it may be
// the layer's wvlCacheCount). With the internal caches switched off the cache is freed; when memory
// runs out the layer computes without one. The cache lives in the layer, which every context
// shares, so its switch is the program's (a layer may be made or sized outside any calculation).
template <class Entry, class Clear>
void AllocLayerWvlCache(LayerBase& layer, Entry*& cache, int& capacity, int n, std::size_t perBlock,
                        double marker, Clear clear, double markerAfter = 0.0) {
  if (TheCalcContext.InternalCacheOff != 0) {
    FreeLayerWvlCache(layer, cache, capacity);
    return;
  }
  if (n < 1) n = 1;
  if (cache == nullptr || n > capacity) {
    FreeLayerWvlCache(layer, cache, capacity);
    AllocProgressMarker = marker;
    cache = new (std::nothrow) Entry[static_cast<std::size_t>(n) * perBlock];
    if (markerAfter != 0.0) AllocProgressMarker = markerAfter;
    if (cache == nullptr) return;
    capacity = n;
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(n) * perBlock; ++i) clear(cache[i]);
  layer.wvlCacheCount = n;
}

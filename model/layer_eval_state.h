// The program-wide state that the layers' epsilon caches read: the
// calculation serial, the bandwidth-node bookkeeping of the non-ideality
// average, the switches of the caches, the counters of epsilon evaluations,
// and the global wavelength list with the grid the tabulated-grid modes read.
//
// The per-wavelength ("node") table of a layer holds one epsilon per node of
// one centre wavelength: while a bandwidth average runs, node i of the centre
// CachedWavelength is computed with BandwidthNodeIndex = i. The same fields
// serve a table over the wavelengths of one list (index CurrentWvlIndex,
// count BandwidthNodeCount, CachedWavelength the mark of the list, -9999
// when it changes); either way a table entry answers only for the
// wavelength it was computed at. Everything here
// is used by one calculation at a time (the fit thread or the main thread),
// so nothing is locked.
#pragma once

#include <vector>

// Every invalidation of the calculation adds 1; a cache entry is valid only
// while its stored serial equals it.
extern int CalcSerial;
// The centre wavelength whose nodes the node tables hold; -9999 when none.
extern double CachedWavelength;
// LayerEpsAt may read the node tables.
extern int BandwidthCacheValid;
// LayerEpsAt stores its results into the node tables.
extern int BandwidthCacheActive;
// Node being computed (0 outside a bandwidth average) and the node count.
// The per-wavelength caches of layer classes are indexed by the same value.
extern int BandwidthNodeIndex;
extern int BandwidthNodeCount;
inline int& CurrentWvlIndex = BandwidthNodeIndex;
// When set, ResetLayerEvalCache leaves the layers' one-value caches alone.
extern int LayerCacheOff;
// Working switch: LayerEpsAt reads and fills the caches only while non-zero.
extern int LayerCacheWork;
// When 0, a newly allocated node table is announced to its layer
// (AllocWvlCache); when set, the layers' own per-wavelength caches are freed
// instead of allocated.
extern int InternalCacheOff;
// Epsilon evaluations: calls, one-value cache hits, node-table hits and
// uncached evaluations (reported and reset by a remote command).
extern int CalcCounters[4];
// Two wavelengths match when they differ by less than this times the first.
extern double WvlRelTolerance;

// The distinct wavelengths of the loaded data (Angstrom, ascending, floats)
// with a selection flag each, and the grid made of the selected ones: the
// grid position's wavelength and its index in the list, which is also the
// index of its entry in a layer's gridTable.
struct WavelengthGridRecord {
  std::vector<float> list;
  std::vector<int> selected;
  std::vector<float> grid;
  std::vector<int> gridIndex;
};
extern WavelengthGridRecord WavelengthGrid;

// Makes the grid from the list: every selected wavelength in list order.
void WavelengthGrid_Rebuild();

// Index of the list entry nearest to wvl (the higher one exactly halfway);
// -1 when the list is empty.
int NearestWvlIndex(double wvl);

// True when a and b differ by less than the relative tolerance times a.
bool WvlMatch(double a, double b);

// Forgets the node tables (CachedWavelength -9999, both bandwidth flags 0)
// and, unless LayerCacheOff is set, spoils every live layer's one-value
// cache. Layer kinds call it when their optical constants change in a way
// the calculation serial does not cover.
void ResetLayerEvalCache();

// Puts everything back to its start-up value (tests).
void LayerEvalState_ResetForTests();

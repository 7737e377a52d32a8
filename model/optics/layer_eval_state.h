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

#include "model/optics/calc_context.h"

// The values themselves (CalcSerial, CachedWavelength, the bandwidth flags
// and node index, the cache switches, CalcCounters, WvlRelTolerance and
// WavelengthGrid) are the LayerEvalCacheState part of the calculation
// context (model/optics/calc_context.h).

// Makes the grid from the list: every selected wavelength in list order.
void WavelengthGrid_Rebuild(CalcContext& cx);

// Index of the list entry nearest to wvl (the higher one exactly halfway);
// -1 when the list is empty.
int NearestWvlIndex(const CalcContext& cx, double wvl);

// True when a and b differ by less than the relative tolerance times a.
bool WvlMatch(const CalcContext& cx, double a, double b);

// Forgets the node tables (CachedWavelength -9999, both bandwidth flags 0)
// and, unless LayerCacheOff is set, spoils every live layer's one-value
// cache. Layer kinds call it when their optical constants change in a way
// the calculation serial does not cover.
void ResetLayerEvalCache(CalcContext& cx);

// Puts everything back to its start-up value (tests).
void LayerEvalState_ResetForTests();

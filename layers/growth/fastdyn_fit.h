// The fast dynamic fit: real-time analysis of time-resolved data of a
// growing layer with the settings of the FastDynLayer at layer 0 of the
// current model. It fits growth rate, composition, angle, the surface
// interface thickness and, optionally, per-wavelength virtual-interface
// values to a selection of time slices by a Levenberg-Marquardt loop of its
// own on work arrays of its own, with the closed-form optics of
// growth_optics.h; data generation uses it to fill the generated set.
//
// Runs on the thread of the fit or of the generation that called it; the
// work state is one per process (one calculation at a time, which the
// command lock guarantees).
#pragma once

class FastDynLayer;

// generateOnly 0: fit, then fill the generated data when the layer asks;
// 1: evaluate at the current values and fill the generated data. fitWindow
// nonzero shows the fit's progress. 1 on success, 0 when the fit failed or
// was cancelled.
int FastDynCalc(FastDynLayer& layer, int generateOnly, int fitWindow);

// Limits of the work state.
inline constexpr int kFastDynMaxRows = 260;   // selected wavelengths
inline constexpr int kFastDynMaxSlots = 100;  // time slices

// What the last selection took: wavelength rows, time slices, the extended
// parameter count (the fit's parameters and the virtual-interface parts) and
// the parameters that took part.
struct FastDynSelectionInfo {
  int rows = 0;
  int slots = 0;
  int extended = 0;
  int active = 0;
};
FastDynSelectionInfo FastDynLastSelection();

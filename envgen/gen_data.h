// Data generation from the model: the generated set of the current slot
// filled with model values at the experimental points or over a grid of
// wavelengths, angles, sample rotations and polarizer azimuths, with noise;
// and the model value at one point for the remote "genpoint".
#pragma once

// The generation ranges beyond the spectral, angle and polarizer ranges
// (WvlStart .. PolBy live with the spectral units, core/spectral_units.h).
// Degrees.
extern double ThetaStart, ThetaEnd, ThetaBy;
// 0 Normal, 1 Sensitivity, 2 Vary Parameter.
extern int GenMode;
// 0: at the experimental points; 1: over the specified grid.
extern int GenRangeSpecified;
extern int GenDynamic;
extern double GenDynamicStep;  // seconds
extern int GenDruxDynamic;
extern double GenDruxDuration;  // minutes
extern double GenDruxStep;      // seconds
extern int GenRotation;
extern int GenFixedPolAniso;
extern double GenNoisePercent;
extern double GenSensStep;
extern double GenVaryStart, GenVaryEnd, GenVaryStep;

// Generates into the current slot's generated set ("gendata", Ctrl+G,
// menu 3006).
void GenerateModelData();
// Default error bars and noise for the last point of the generated set of
// the slot.
void AddGenNoise(int slot);
// "genpoint": the model value at one point (keys "wvl=", "ang=", "type=").
void DDE_GenPoint();
// "rangeset": the generation ranges from "wvlstart=" .. "angby=".
void DDE_RangeSet();
// "gendata".
void DDE_GenData();
// Delta of an ellipsometric value into the window [MinDelta, MinDelta + 360)
// of the model's options.
double DeltaInWindow(double delta, double minDelta);

// Back to the presets (tests).
void GenData_ResetForTests();

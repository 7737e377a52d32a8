// The window-effects record that every model's options hold twice: the
// retardance, dispersion and polarizer terms of the windows in the light
// path, the delta offsets, and the modes that say which of them apply. This
// is the part of the record the model keeps and copies; the instrument side
// builds its dialog and applies the record to results.
#pragma once

struct WindowEffects_Class {
  // Window retardance, dispersion and polarizer terms ("WinRet1", "WinRet2",
  // "WinDisp1" to "WinDisp3", "WinPol", zones 5 to 7 and the second-zone forms).
  double Ret1 = 0.0;
  double Ret2 = 0.0;
  double Disp1 = 0.0;
  double Disp2 = 0.0;
  double Disp3 = 0.0;
  double Pol = 0.0;
  double Ret5 = 0.0;
  double Ret6 = 0.0;
  double Ret7 = 0.0;
  double Disp1_2 = 0.0;
  double Disp2_2 = 0.0;
  double Disp3_2 = 0.0;
  double Ret5_2 = 0.0;
  double Ret6_2 = 0.0;
  double Ret7_2 = 0.0;
  // Delta offsets "DelOff1" to "DelOff7", "DelSplit", "DelOff1_2" to "DelOff7_2".
  double DelOff[7] = {};
  double DelSplit = 0.0;
  double DelOff_2[7] = {};
  int delOffUse = 0;
  int winEffectsUse = 0;
  // 1/wavelength offset mode (0 to 6), window-effects mode, zone averaging.
  int offsetMode = 0;
  int winEffectsMode = 0;
  int zoneAveMode = 0;
  int zoneModes[3] = {};
  // A non-zero term switches the window correction on for a point.
  double windowTerms[3] = {};
  // The point's wavelength (Angstrom) and its reciprocal while it is on.
  double wvl = 0.0;
  double invWvl = 0.0;
};

// Sets the record's modes to their defaults (every correction off).
void WinEffects_DefaultModes(WindowEffects_Class& w);

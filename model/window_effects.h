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
  // The reflection/transmission effects: the third window value of zones 5
  // to 7 (RT5 to RT7), the second set's dispersion terms (RT2b to RT4b), the
  // fourth window value of zones 5 to 7 (RT5b to RT7b) and the reference
  // photon energy (eV) of the seven-term sets.
  double RT5 = 0.0;
  double RT6 = 0.0;
  double RT7 = 0.0;
  double RT2b = 0.0;
  double RT3b = 0.0;
  double RT4b = 0.0;
  double RT5b = 0.0;
  double RT6b = 0.0;
  double RT7b = 0.0;
  double RtRefEnergy = 1.24;
  // A non-zero term switches the window correction on for a point; set from
  // the fields above by WinEffects_UpdateTerms when the model is prepared.
  double windowTerms[3] = {};
  // The point's wavelength (Angstrom) and its reciprocal while it is on.
  double wvl = 0.0;
  double invWvl = 0.0;
};

// Sets the record's modes to their defaults (every correction off).
void WinEffects_DefaultModes(WindowEffects_Class& w);

// Derives the three window terms from what the record holds, so that every
// term read from a model file, a method line, the environment or a fit step
// switches the correction on: [0] the delta offsets (an offset mode and a
// non-zero offset), [1] the window retardance and dispersion (a window-effects
// mode and a non-zero term), [2] the reflection/transmission terms (RT2b to
// RT7b, the third and fourth values of zones 5 to 7). Each is 1 or 0.
void WinEffects_UpdateTerms(WindowEffects_Class& w);

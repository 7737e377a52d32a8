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
  // Placement flags of the delta offsets (with the split bits 16, 32, 64),
  // the windows and the RT effects ("OM_2", "WM_2", "RM_2").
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

// The window retardance of the entrance (w1) and exit (w2) windows and the
// delta offset (entrance d1, exit d2; the total returned) at a wavelength in
// Angstrom (0 counts as 5000) or at its inverse, in radians, by the record's
// modes: window mode 2, 5, 6 the retardance form, 4 the seven-term sets;
// delta mode 1 the Cauchy-type offset in 1/lambda, 2 the retardance form,
// 4 the seven-term sets with their placement and split flags, 5 and 6 the
// offset in (5000/lambda)^2; any other mode 0. Coefficients are in degrees.
void WinRetAtWvl(const WindowEffects_Class& w, double lambda, double& w1, double& w2);
void WinRetAtInvWvl(const WindowEffects_Class& w, double a, double& w1, double& w2);
double DelOffsetAtWvl(const WindowEffects_Class& w, double lambda, double& d1, double& d2);
double DelOffsetAtInvWvl(const WindowEffects_Class& w, double a, double& d1, double& d2);

// Derives the three window terms from what the record holds, so that every
// term read from a model file, a method line, the environment or a fit step
// switches the correction on: [0] the delta offsets, [1] the window
// retardance, each 1 when its mode gives it a non-zero coefficient that the
// mode evaluates; [2] the reflection/transmission effects, which the model's
// record cannot switch on (it holds no RT mode). Each term is 1 or 0.
void WinEffects_UpdateTerms(WindowEffects_Class& w);

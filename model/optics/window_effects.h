// The window-effects record that every model's options hold twice: the
// retardance, dispersion and polarizer terms of the windows in the light
// path, the delta offsets, and the modes that say which of them apply. This
// is the part of the record the model keeps and copies; the instrument side
// builds its dialog and applies the record to results.
#pragma once
#include <string>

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
  // The first RT set's leading terms and the RT mode (the same numbering as
  // the window mode: 2 the retardance form, 4 the referenced seven-term
  // sets, any other none).
  double rt1 = 0.0;
  double rt2 = 0.0;
  double rtdisp1 = 0.0;
  double rtdisp2 = 0.0;
  double rtdisp3 = 0.0;
  int rmode = 2;
  // Delta mode 2 takes the window dispersion (Disp1, Disp2) when non-zero.
  int DelUsesWinDisp = 0;
  // Kept and copied for the system calibration, not interpreted here: its
  // window fit mode and its wavelength range (Angstrom).
  int WinFitMode = 0;
  double CalWvlMin = 2480.0;
  double CalWvlMax = 12400.0;
  // Photon-energy ranges (eV) kept with the delta, window and RT lines.
  double DelELo = 1.0, DelEHi = 5.0;
  double WinELo = 1.0, WinEHi = 5.0;
  double RtELo = 1.0, RtEHi = 5.0;
  // The angles (radians) the corrections last used and their sines and
  // cosines, so that a repeated wavelength skips the trigonometry: entrance
  // and exit retardance (the sines and cosines of their negations), entrance
  // and exit delta offset, and the polarizer setting (of twice it).
  struct Cache {
    double ret1 = 0.0, ret2 = 0.0, off1 = 0.0, off2 = 0.0, pol = 0.0;
    double sinRet1 = 0.0, cosRet1 = 1.0, sinRet2 = 0.0, cosRet2 = 1.0;
    double sinOff1 = 0.0, cosOff1 = 1.0, sinOff2 = 0.0, cosOff2 = 1.0;
    double sin2Pol = 0.0, cos2Pol = 1.0;
  } cache;
  // A non-zero term switches the window correction on for a point; set from
  // the fields above by WinEffects_UpdateTerms when the model is prepared.
  double windowTerms[3] = {};
  // The point's wavelength (Angstrom) and its reciprocal while it is on.
  double wvl = 0.0;
  double invWvl = 0.0;
};

// Sets the record's modes to their defaults (every correction off).
void WinEffects_DefaultModes(WindowEffects_Class& w);

// The record as the instrument constructs its own instances (a generator's
// set in force, a method's, an angle zone's): window mode 2, delta mode 1,
// RT mode 2, every placement flag 3, split 0.5, polarizer 30, zone
// averaging on, every coefficient 0.
WindowEffects_Class WindowEffectsConstructed();
// Zero one part's coefficients; the modes and placement flags stay.
// The window reset also puts back the polarizer 30 and zone averaging 1,
// the RT reset the reference energy 1.24.
void WinEffectsResetWin(WindowEffects_Class& w);
void WinEffectsResetDel(WindowEffects_Class& w);
void WinEffectsResetRt(WindowEffects_Class& w);

// The window retardance of the entrance (w1) and exit (w2) windows and the
// delta offset (entrance d1, exit d2; the total returned) at a wavelength in
// Angstrom (0 counts as 5000) or at its inverse, in radians, by the record's
// modes: window mode 2, 5, 6 the retardance form, 4 the seven-term sets;
// delta mode 1 the Cauchy-type offset in 1/lambda, 2 the retardance form,
// 4 the seven-term sets with their placement and split flags, 5 and 6 the
// offset in (5000/lambda)^2; any other mode 0. Coefficients are in degrees.
void WinRetAtWvl(const WindowEffects_Class& w, double lambda, double& w1, double& w2);
// The RT effects (radians) by the RT mode: 2 the retardance form of rt1, rt2
// with rtdisp1, rtdisp2; 4 the two seven-term sets referenced to the photon
// energy RtRefEnergy (0 or less counts as 1.24 and is stored so), chosen by
// the placement flags; any other mode 0.
void RtEffectAtWvl(WindowEffects_Class& w, double lambda, double& r1, double& r2);
void RtEffectAtInvWvl(WindowEffects_Class& w, double a, double& r1, double& r2);
// The delta-offset total alone.
double DelOffsetAtWvl1(const WindowEffects_Class& w, double lambda);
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

// The configuration lines of the three parts: the short form (six numbers)
// for modes 0, 1 and 2, the long form for any other mode.
std::string WinEffectsText(const WindowEffects_Class& w);
std::string DelOffsetsText(const WindowEffects_Class& w);
std::string RtEffectsText(const WindowEffects_Class& w);
// Read a line in the long form (a shorter or damaged line leaves the fields
// it does not reach); an inverted or negative energy range becomes 1.24 to
// 5, and after the RT line a reference energy of 0 or less 1.24. 0.
int WinEffectsParse(WindowEffects_Class& w, const std::string& text);
int DelOffsetsParse(WindowEffects_Class& w, const std::string& text);
int RtEffectsParse(WindowEffects_Class& w, const std::string& text);
// The method-line fragments of the window and delta parts.
std::string WinEffectsDescribe(const WindowEffects_Class& w);
std::string DelOffsetsDescribe(const WindowEffects_Class& w);
// One line per part whose mode is not 0, evaluated at lambda (0: 5000).
void WinEffectsStatusText(std::string& buffer, WindowEffects_Class& w, double lambda);

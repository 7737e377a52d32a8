// ModelOptions: everything about one model that is not a layer. The
// non-idealities the calculation averages over (thickness non-uniformity,
// light bandwidth, angular spread) with their averaging window, back-side
// reflections, the ellipsometer type, wavelength-shift and delta-offset
// corrections, patterning, the two window-effects records and the prism
// minimum-deviation geometry. Every Model embeds one; the per-point
// calculation keeps one more. Their dialog ("MODEL_MODOPT_DLG") is an object
// of its own that edits them through a reference (model/model_options_dlg.h).
#pragma once

#include "core/averaging_windows.h"
#include "model/optics/window_effects.h"

class ModelOptions {
 public:
  ModelOptions();

  int NonIdealMode = 0;  // 0 ideal, 1 thickness, 2 bandwidth, 3 angle spread, 4 all three
  int ConvProfile = 0;   // averaging window slot: 0 square, 1 triangular, 2 Gaussian
  int ConvPoints = 5;
  int ThkUniLayer = 0;   // layer the non-uniformity applies to; 0 all
  int PatternMode = 0;   // 0 not patterned, 1 single model, 2 multiple models
  int EllipsometerType = 0;
  int AmbientOnTop = 0;  // the top layer is the ambient
  double ThkUni = 0.0;   // percent
  double BndWidth = 0.0; // nm
  double AngSprd = 0.0;  // degrees
  double BackRefl = 3.0;
  double FirstRefl = 100.0;  // percent of the first reflection collected
  double PolAngle = 45.0;
  double SpareValue = 0.0;
  double IrResolution = 0.0;  // 1/cm
  int ResolutionShow = 0;
  double WRetard = 0.0;
  double WAzimuth = 0.0;
  double WvlShift = 0.0;  // nm
  double WvlShift1 = 0.0;
  double WvlShift2 = 0.0;
  double WvlShift3 = 0.0;
  double WvlShift4 = 0.0;
  double WvlShift5 = 0.0;
  double MinDelta = -90.0;
  double AngOff = 0.0;
  int SpareInts[5] = {};
  double SpareDoubles[5] = {};
  int PatternLayer = 1;
  double PercPat = 0.0;
  double PercSSPat = 0.0;
  double SS_Pat = 5.0;
  double SS_UnPat = 5.0;
  int CoherentPatterning = 0;
  WindowEffects_Class WinEffects;
  WindowEffects_Class WinEffects2;
  WeightListPtr AvgWindow;  // the averaging list of ConvProfile and ConvPoints
  int FixedPolOn = 0;
  double FixedPolAngle = 0.0;
  // Four values 0, then angABC, Apex, Bisector, DetArm, DevOffset, one more.
  double MinDevParms[10] = {};
  int SpareFlag = 0;
  double SpareValue2 = 0.0;
};

// Every field back to its default; ResolutionShow and CoherentPatterning
// from the program settings in force now.
void ModelOptions_SetDefaults(ModelOptions& o);
// Copies every field (window-effects records by value).
void ModelOptions_Assign(ModelOptions& to, const ModelOptions& from);
// Chooses AvgWindow for ConvProfile and ConvPoints (a profile outside 0..2
// becomes 0); null, with the error "Could not set up integration list:
// %d,%d", when the list cannot be had.
void ModelOptions_SetupAvgWindow(ModelOptions& o);

// While set, the calculation gives every model other than the first the
// options of the first, keeping the model's own AngOff (ModelOptionsInUse,
// model/optics/model.h); no model's options are written for it.
extern int GlobalModelOptions;

// The program settings the options copy at every reset (section "Mod").
struct ModelOptionsSettingsRecord {
  int ResolutionShow = 0;
  int CoherentPatterning = 0;
};
extern ModelOptionsSettingsRecord ModelOptionsSettings;

// The reset parses the current experimental set's method lines again
// through the shell's port (core/shell_port.h: ReparseMethodLines).
// While that step runs: the options being reset, which the method lines
// configure (null at any other time).
ModelOptions* ModelOptions_ResetTarget();

// The ellipsometer types in the order of the options dialog's list (the
// dialog offers the first eight).
struct EllipsometerTypeInfo {
  int code;
  const char* name;
};
constexpr int kEllipsometerTypeCount = 10;
constexpr int kEllipsometerTypesOffered = 8;
extern const EllipsometerTypeInfo EllipsometerTypes[kEllipsometerTypeCount];
// The name of a type code, or null for an unknown code.
const char* EllipsometerTypeName(int code);

// Puts the process-wide option state back to its start (tests).
void ModelOptions_ResetForTests();

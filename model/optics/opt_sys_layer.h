// OptSysLayer: the base of the optical-system pseudo-layers, the elements of
// the instrument's light path placed in a model (Fresnel surfaces, retarders,
// polarizers, prisms, windows, Mueller and Jones matrices, rotations,
// settings). They are not films: they are never propagated as a layer. For
// each data point the element chain (model/optics/element_chain.h) brackets every
// element with BeginPoint and EndPoint and asks it for its Mueller matrix
// (ElementMueller), or computes the sample model the element names.
//
// An element keeps the point's changes (its mapped angle, its data type, the
// medium in which the angle is given, its rotation) in the calculation
// context and the caller's OptSysPointSave, never in itself: a point reads
// the model and writes only its context.
//
// The element's blocks of model, material and environment files (the
// versioned block with the markers -998 and -999 and its 'ver2' and 'ver3'
// parts) and the one fit-parameter table that every kind binds are here too.
#pragma once

#include <cstdio>
#include <span>

#include "core/matrix4.h"
#include "model/optics/layer_base.h"

struct CalcContext;
class ModelOptions;

// The Mueller matrix of an isotropic sample of Psi and Delta (degrees):
// m11 = m22 = 1, m12 = m21 = -cos 2Psi, m33 = m44 = sin 2Psi cos Delta,
// m34 = -m43 = sin 2Psi sin Delta (Psi exactly 45 gives cos 0, sin 1).
RMat4 MuellerFromPsiDelta(double psi, double delta);

// What BeginPoint changed, for EndPoint to put back, and the element's
// rotation at the point.
struct OptSysPointSave {
  float angle = 0.0f;
  int type = 0;
  LayerBase* incidenceMedium = nullptr;
  double rotation = 0.0;  // Rot1, or the real epsilon of referenced layer 17
};

class OptSysLayer : public LayerBase {
 public:
  static constexpr int kRefSlots = 20;
  static constexpr int kFitParams = 117;

  OptSysLayer();
  // Deletes the referenced layers.
  ~OptSysLayer() override;

  int AnisotropyCount() override;
  int ShowsOwnMicronValue() override;
  int IsZeroThickness(const double* thickness) override;
  int SpecialLayerClass() override;
  int HidesThickness() override;
  LayerBase** SubLayerSlot(int i) override;
  const char* ShortDescription() override;
  // An element cannot be propagated as a film: the calculation fails with
  // state 23 and the element reports "OptSys::PackDelta Error".
  int PackDelta(CalcContext& cx, double wvl, double thickness, double kx, CMat4* out) override;
  bool BasePackDelta() const override { return false; }
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;

  // 1 for an element of the light path; 0 for the kinds that share the
  // element's fields but are films of the stack (scatter, cyclic), which
  // the element chain passes by.
  virtual int IsOptSysElement() { return 1; }

  // ---- the eight operations of the elements --------------------------------
  // Refreshes the computed texts of the dialog (the retarders' design line),
  // shown in the dialog when one is given.
  virtual void UpdateDesignDisplay(LayerDialogExchange* dialog = nullptr);
  // The retardance in degrees at a wavelength in Angstrom (retarders); 0.
  virtual double RetardanceAt(double wvl);
  // Prepares one point: keeps the point's angle and type in `saved`, maps
  // the angle, overloads the type, sets the medium of the angle and the
  // element's rotation. Returns 1.
  virtual int BeginPoint(CalcContext& cx, float& angle, int& type, OptSysPointSave& saved);
  // Undoes BeginPoint.
  virtual void EndPoint(CalcContext& cx, float& angle, int& type, const OptSysPointSave& saved);
  // ElementMueller averaged over the bandwidth and angle spread the options
  // hold (no caller in the point calculation, which takes ElementMueller).
  virtual RMat4 AveragedMueller(CalcContext& cx, const ModelOptions& options);
  // After a calcmod2 element, before EndPoint; nothing in every kind.
  virtual void PostElementHook();
  // The element's Mueller matrix at the context's wavelength and angle. The
  // base: the Fresnel reflection from referenced layer 1 into 2 (each 1 + 0i
  // when missing), the identity when neither is set.
  virtual RMat4 ElementMueller(CalcContext& cx);
  // Fit parameters 69 ... 116 (the patterning fractions); nothing here.
  virtual void ExtraFitParam(int i, double** address, const char** name);

  // ---- files ------------------------------------------------------------------
  // The versioned block after the model file's layer line.
  void WriteModelBlock(std::FILE* stream);
  // Reads the block; `line` is its first line when already read. The line
  // is read whole, whatever its length.
  void ReadModelBlockText(std::FILE* stream, const char* line);
  // The keyword line, then the model-file block.
  void WriteMaterialBlock(std::FILE* stream);
  // The next line, handed to ReadModelBlockText when it holds more than one
  // character; 1.
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  // The element's environment section (both directions).
  void EnvExchange();
  // Parses one block line; what follows the line in the file is not read.
  void ParseBlockLine(const char* text);

  // The referenced layer i (0 ... 19) as a material's epsilon at the
  // context's wavelength, or `missing` when it is not set.
  Complex RefEps(CalcContext& cx, int i, Complex missing) const;
  // The display name of referenced layer i, or `missing`.
  const char* RefName(int i, const char* missing) const;
  // Replaces referenced layer i (deleting the old one).
  void SetRef(int i, LayerBase* layer);

  // ---- the dialog ------------------------------------------------------------
  // An edit bound to the field of fit parameter `fitIndex`, with its fit
  // check box (0: none).
  struct DialogEdit {
    int edit;
    int fitBox;
    int fitIndex;
  };
  // The display name, the comment, the unit labels and every field; then
  // UpdateDesignDisplay (the dialog companion's display, model/layer_companions.h).
  int LayerDialogInitDisplay(LayerDialogExchange& dialog);
  // The whole exchange of the element dialogs: the angle map, focus,
  // rotations, angles and thicknesses with their fit boxes, the sample
  // model, the overloading and choice radios, "Fixed To System" and the
  // referenced layers 1 ... 19 (the dialog companion's exchange). Kinds that
  // show less override the layer's DialogExchangeAll.
  int LayerDialogExchangeAll(LayerDialogExchange& dialog);
  // The material buttons (a Shift-click removes the layer), the check boxes
  // and radios that re-show the fields, and "Update" (3057).
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);

  // ---- the fields, in file order ---------------------------------------------
  double version = 3.0;
  LayerBase* refLayer[kRefSlots] = {};  // owned
  int refPresent[kRefSlots] = {};       // 1 where refLayer is set (kept for the files)
  int refPossible[kRefSlots] = {};      // 1 where the dialog offers the layer
  double CalcAng1 = 0.0;                // angle map: (angle - CalcAng1) * CalcAng2 + CalcAng3
  double CalcAng2 = 1.0;
  double CalcAng3 = 0.0;
  double FNum = 0.0;
  double Rot1 = 0.0;  // degrees; the element's azimuth
  double Rot2 = 0.0, Rot3 = 0.0, Rot4 = 0.0;
  double Angle1 = 0.0, Angle2 = 0.0, Angle3 = 0.0;
  double spare = 0.0;
  double M[16] = {};     // M11 ... M44, row by row
  int sampleModel = 0;   // 0: own optics; from 1 a model; -999 ... -990 difference codes
  int typeOverload = 0;  // 0 none, 1 topside, 2 backside corrected, 3 reverse, 4 transmission
  int fixedToSystem = 1;
  char keyword[16] = {};
  double Thick1 = 0.0, Thick2 = 0.0;
  int choice = 0;
  Complex rp = {}, rs = {};              // scratch of the last computation (unused by the point)
  Complex rps = {}, rsp = {};            // cross coefficients, kept 0
  double R[5] = {};                      // R0 ... R4: retardance dispersion
  double wvldesign = 5000.0;             // nm
  double designRetardance[3] = {};       // nm, waves, degrees at wvldesign
  double retardance[3] = {};             // nm, waves, degrees at the last wavelength (display)
  LayerBase* ambientOverride = nullptr;  // not owned; calcmod: referenced layer 3

 protected:
  // Sets the kind, the keyword and the dialog template.
  void SetKindNames(int kindCode, const char* word, const char* dialog);

  // The fit indices of the five edits every calculating kind shows: the
  // angle map, the focus and Rot1.
  static const DialogEdit kAngleMapEdits[5];
  void ExchangeEdits(LayerDialogExchange& dialog, std::span<const DialogEdit> edits);
  // A value in an edit. A text that is not wholly a number, or that still
  // shows the value as it was put, leaves the value as it is: an untouched
  // edit keeps every digit, and a control the template lacks changes nothing.
  void ExchangeValue(LayerDialogExchange& dialog, int id, double& value);
  void ExchangeWhole(LayerDialogExchange& dialog, int id, int& value);
  // "Model # " (3011); `clamp`: into 1 ... the highest model before and
  // after, the difference codes -999 ... -990 kept.
  void ExchangeSampleModel(LayerDialogExchange& dialog, bool clamp);
  // The overloading radios, the choice radios and "Fixed To System".
  void ExchangeOverload(LayerDialogExchange& dialog);
  void ExchangeChoice(LayerDialogExchange& dialog);
  void ExchangeFixed(LayerDialogExchange& dialog);
  // The names of the set referenced layers first ... last (from 0) in their
  // labels, their buttons enabled by refPossible.
  void ShowRefs(LayerDialogExchange& dialog, int first, int last);
};

// Where an element's failure is shown (the element's error box); the dialog
// framework installs it.
using OptSysErrorFn = void (*)(OptSysLayer* element, const char* text);
void SetOptSysErrorHook(OptSysErrorFn fn);
// Hands the text to the hook; false when none is installed.
bool OptSysErrorToHook(OptSysLayer* element, const char* text);
// A failure of the element's optics, where the hook shows it; without a
// hook the text goes to the model's message sink (model/optics/model_messages.h),
// so the calculation shows nothing itself. (A failure of its file blocks is
// shown by the file code, a box without a hook.)
void OptSysShowError(OptSysLayer* element, const char* text);

// The element behind a layer of a model, or null for a film layer (a film
// with the element's fields included).
OptSysLayer* AsOptSysElement(LayerBase* layer);
// The sample model code of a layer (0 for a layer that is no element).
int OptSysModelCode(LayerBase* layer);

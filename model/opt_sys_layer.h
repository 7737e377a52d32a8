// OptSysLayer: the base of the optical-system pseudo-layers, the elements of
// the instrument's light path placed in a model (Fresnel surfaces, retarders,
// polarizers, prisms, windows, Mueller and Jones matrices, rotations,
// settings). They are not films: they are never propagated as a layer, and
// each element class supplies its own response through eight further
// operations.
#pragma once

#include "core/matrix4.h"
#include "model/layer_base.h"

class OptSysLayer : public LayerBase {
 public:
  static constexpr int kSubModelSlots = 20;

  OptSysLayer();
  // Deletes the layers of the element's sub-models.
  ~OptSysLayer() override;

  int AnisotropyCount() override;
  int ShowsOwnMicronValue() override;
  int IsZeroThickness(const double* thickness) override;
  int SpecialLayerClass() override;
  LayerBase** SubLayerSlot(int i) override;
  const char* ShortDescription() override;
  // An element cannot be propagated as a film: the calculation fails with
  // state 23 and the element reports "OptSys::PackDelta Error".
  int PackDelta(CalcContext& cx, double wvl, double thickness, double kx, CMat4* out) override;
  // The element's keyword line, then its model-file block.
  void WriteMaterialBlock(std::FILE* stream);

  // ---- the optical-system slots (104 to 111) -------------------------------
  virtual void OptSysSlot104();
  virtual double OptSysSlot105(double a, double b);
  // Prepares a data point for the element: keeps a copy of the point, adapts
  // it to the element and points the calculation at the element.
  // (The element classes supply 106, 107, 108 and 110.)
  virtual void OptSysPreparePoint() = 0;
  // Restores the data point kept by OptSysPreparePoint.
  virtual void OptSysRestorePoint() = 0;
  // The element's response averaged over a spread, as a Mueller matrix.
  virtual void OptSysAveragedMueller(RMat4* out) = 0;
  virtual void OptSysSlot109();
  // The element's Mueller matrix at a point.
  virtual void OptSysMueller(RMat4* out) = 0;
  virtual void OptSysSlot111(double a, double b, double c);

  LayerBase* subModel[kSubModelSlots] = {};  // owned
  char elementName[24] = {};                 // the element's keyword
};

// Where an element's failure is shown (the element's error box); the dialog
// framework installs it. Without it the text goes to the program's error box.
using OptSysErrorFn = void (*)(OptSysLayer* element, const char* text);
void SetOptSysErrorHook(OptSysErrorFn fn);

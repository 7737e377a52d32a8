// MaterialRefLayer: the base of layers built on another material that they
// own (the referenced layer). It stands for the referenced layer's optical
// constants and names it as its constituent; it has no optical constants
// of its own to tabulate. Classes built on it that add to the referenced
// layer's epsilon override GetEpsilon; the tensor operations keep the base
// behaviour, which derives them from this layer's own epsilon, so that what
// such a class adds is never lost on the anisotropic path.
#pragma once

#include "model/optics/layer_base.h"

class MaterialRefLayer : public LayerBase {
 public:
  MaterialRefLayer() = default;
  ~MaterialRefLayer() override;
  MaterialRefLayer& operator=(const MaterialRefLayer&) = delete;

  int HasOpticalConstants() override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  double* GetWvlRange(double out[2]) override;
  // The referenced layer's slot for every index.
  LayerBase** SubLayerSlot(int i) override;
  bool WritesItselfDuringPoint() const override {
    return reference != nullptr && reference->WritesItselfDuringPoint();
  }

  // Replaces the referenced layer (the old one is deleted).
  void SetReference(LayerBase* layer);

  LayerBase* reference = nullptr;  // owned
};

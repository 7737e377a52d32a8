// CoupledLayer (kind 6): stands for another layer of the models and takes
// its optical constants from it. The referenced layer is not owned; it counts
// the coupled layers that refer to it (couplingRefs), and a coupled layer is
// never itself a coupling target. Only the part the material and model files
// and the stack operations need is here: the reference, the optical
// constants through the reference's caches, the name in parentheses and the
// sub-layer slot through which references are re-pointed.
#pragma once

#include "model/layer_base.h"

class CoupledLayer final : public LayerBase {
 public:
  CoupledLayer();
  ~CoupledLayer() override;

  // Refers to the layer (none allowed) and counts itself in it.
  void SetReference(LayerBase* layer);
  LayerBase* Reference() const { return reference_; }

  Complex* GetN(Complex* out, double wvl) override;
  Complex* GetEpsilon(Complex* out, double wvl) override;
  double* GetWvlRange(double out[2]) override;
  const char* LayerName() override;
  LayerBase** SubLayerSlot(int i) override;

 private:
  LayerBase* reference_ = nullptr;
  char shownName_[84] = {};
};

// The layer a coupled layer (kind 6) refers to; null for any other layer.
LayerBase* CoupledLayerReference(LayerBase* layer);

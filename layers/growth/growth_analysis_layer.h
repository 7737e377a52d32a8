// The base of the growth analyses' settings layers (the fast dynamic fit and
// the slice-by-slice analysis): pseudo-layers without optics of their own
// that hold an analysis's settings and must be layer 0 of the current model.
// Never converted, no optical-constants view, a growth rate of 3 Angstrom per
// second to start with.
#pragma once

#include "model/optics/layer_base.h"

class GrowthAnalysisLayer : public LayerBase {
 public:
  int HasOpticalConstants() override { return 0; }
  int SpecialLayerClass() override { return 1; }
  // Null while the layer is layer 0 of the current model, else the text
  // that says it must be.
  const char* ValidateLayer() override;

 protected:
  // `notFirstText` is ValidateLayer's text; all three texts are the class's
  // own constants.
  GrowthAnalysisLayer(int kindCode, const char* templateName, const char* layerName,
                      const char* notFirstText);

 private:
  const char* notFirstText_;
};

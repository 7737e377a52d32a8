/*
 * Sets the starting state shared by the growth analyses' settings layers and checks their place in
 * the model.
 */
#include "layers/growth/growth_analysis_layer.h"

#include <cstring>

#include "model/optics/model.h"

GrowthAnalysisLayer::GrowthAnalysisLayer(int kindCode, const char* templateName,
                                         const char* layerName, const char* notFirstText)
    : notFirstText_(notFirstText) {
  kind = kindCode;
  template_name = templateName;
  std::strcpy(name, layerName);
  constantForm = 3;
  convertible = 0;
  hasConstantsView = 0;
  growthRate = 3.0;
}

const char* GrowthAnalysisLayer::ValidateLayer() {
  // Compares addresses, so a copy of the layer held outside the model gets the text even when
  // layer 0 has equal settings.
  const Model& m = Models[CurrentModelIndex];
  if (m.layers != nullptr && m.layerCount > 0 && m.layers[0] == this) return nullptr;
  return notFirstText_;
}

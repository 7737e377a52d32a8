/*
 * Registers the two growth layer classes and picks the fit routine by the dynamic type of layer 0
 * of the current model.
 */
#include "layers/growth/growth_layers.h"

#include "layers/growth/fastdyn_fit.h"
#include "layers/growth/fastdyn_layer.h"
#include "layers/growth/semigrow_fit.h"
#include "layers/growth/semigrow_layer.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"

void RegisterGrowthLayers() {
  RegisterLayerClass<FastDynLayer>(FastDynLayer::kKind);
  RegisterLayerClass<SemiGrowLayer>(SemiGrowLayer::kKind);
}

int GrowthSubstrateFit(int display) {
  Model& m = Models[CurrentModelIndex];
  if (m.layers == nullptr || m.layerCount < 1) return -1;
  if (auto* fast = dynamic_cast<FastDynLayer*>(m.layers[0])) return FastDynCalc(*fast, 0, display);
  // FastDyn returns 0 or 1, so -1 keeps its meaning of no such fit.
  if (auto* grow = dynamic_cast<SemiGrowLayer*>(m.layers[0])) return FastDyn(*grow);
  return -1;
}

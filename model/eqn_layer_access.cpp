/*
 * Finds a layer of the first model and derives its epsilon or index through LayerEpsAt, answering
 * as vacuum where there is no layer.
 */
#include "model/eqn_layer_access.h"

#include "model/optics/layer_base.h"
#include "model/optics/model.h"

LayerBase* EqnLayerAt(int index) {
  const Model& m = Models[0];
  // With 2 back layers and 5 front ones, -2 to 4 pass.
  if (m.layers == nullptr || index < -m.backCount || index > m.layerCount - 1) return nullptr;
  return Model_Layer(m, index);
}

Complex EqnLayerEps(CalcContext& cx, int layerIndex, double wvl) {
  LayerBase* layer = EqnLayerAt(layerIndex);
  if (layer == nullptr) return {1.0, 0.0};
  return LayerEpsAt(cx, layer, wvl);
}

Complex EqnLayerN(CalcContext& cx, int layerIndex, double wvl) {
  LayerBase* layer = EqnLayerAt(layerIndex);
  if (layer == nullptr) return {1.0, 0.0};
  return ComplexSqrt(LayerEpsAt(cx, layer, wvl));
}

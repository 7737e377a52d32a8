#include "layers/graded/graded_layers.h"

#include <new>

#include "layers/graded/graded_layer.h"
#include "model/layer_kinds.h"

namespace {
LayerBase* MakeGradedLayer(int) { return new (std::nothrow) GradedLayer(); }
}  // namespace

void RegisterGradedLayers() {
  RegisterLayerKind(GradedLayer::kKind, MakeGradedLayer, LayerCompanionsOf<GradedLayer>());
}

#include "layers/growth/growth_layers.h"

#include <new>

#include "layers/growth/fastdyn_layer.h"
#include "layers/growth/semigrow_layer.h"
#include "model/layer_kinds.h"

namespace {
LayerBase* MakeFastDynLayer(int) { return new (std::nothrow) FastDynLayer(); }
LayerBase* MakeSemiGrowLayer(int) { return new (std::nothrow) SemiGrowLayer(); }
}  // namespace

void RegisterGrowthLayers() {
  RegisterLayerKind(FastDynLayer::kKind, MakeFastDynLayer, LayerCompanionsOf<FastDynLayer>());
  RegisterLayerKind(SemiGrowLayer::kKind, MakeSemiGrowLayer, LayerCompanionsOf<SemiGrowLayer>());
}

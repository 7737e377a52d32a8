#include "layers/aniso/aniso_layers.h"

#include <new>

#include "layers/aniso/biaxial_layer.h"
#include "layers/aniso/meta6x6_layer.h"
#include "layers/aniso/mo_biaxial_layer.h"
#include "model/layer_kinds.h"

namespace {
LayerBase* MakeBiaxialLayer(int kind) { return new (std::nothrow) BiaxialLayer(kind); }
LayerBase* MakeMoBiaxialLayer(int kind) { return new (std::nothrow) MoBiaxialLayer(kind); }
LayerBase* MakeMeta6x6Layer(int kind) { return new (std::nothrow) Meta6x6Layer(kind); }
}  // namespace

void RegisterAnisoLayers() {
  for (int kind : {18, 19, 20, 21, 51, 52, 69, 70, 71, 79, 80, 81, 82, 83, 84})
    RegisterLayerKind(kind, MakeBiaxialLayer, LayerCompanionsOf<BiaxialLayer>());
  for (int kind : {65, 66, 72, 73})
    RegisterLayerKind(kind, MakeMoBiaxialLayer, LayerCompanionsOf<MoBiaxialLayer>());
  for (int kind : {85, 86})
    RegisterLayerKind(kind, MakeMeta6x6Layer, LayerCompanionsOf<Meta6x6Layer>());
}

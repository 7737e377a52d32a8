#include "layers/dispersion/dispersion_layers.h"

#include <new>

#include "layers/dispersion/formula_layers.h"
#include "layers/dispersion/genosc_layer.h"
#include "layers/dispersion/material_layer.h"
#include "model/layer_kinds.h"

namespace {
LayerBase* MakeMaterialLayer(int) { return new (std::nothrow) MaterialLayer(); }
LayerBase* MakeUserLayer(int) { return new (std::nothrow) UserLayer(); }
LayerBase* MakeTimeDependentLayer(int) { return new (std::nothrow) TimeDependentLayer(); }
LayerBase* MakeGenOscLayer(int) { return new (std::nothrow) GenOscLayer(); }
}  // namespace

void RegisterDispersionLayers() {
  RegisterLayerKind(0, MakeMaterialLayer);
  RegisterLayerKind(10, MakeUserLayer);
  RegisterLayerKind(62, MakeTimeDependentLayer);
  RegisterLayerKind(50, MakeGenOscLayer);
}

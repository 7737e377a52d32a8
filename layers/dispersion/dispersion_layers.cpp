#include "layers/dispersion/dispersion_layers.h"

#include <new>

#include "layers/dispersion/material_layer.h"
#include "model/layer_kinds.h"

namespace {
LayerBase* MakeMaterialLayer(int) { return new (std::nothrow) MaterialLayer(); }
}  // namespace

void RegisterDispersionLayers() { RegisterLayerKind(0, MakeMaterialLayer); }

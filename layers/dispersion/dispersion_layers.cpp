#include "layers/dispersion/dispersion_layers.h"

#include <new>

#include "layers/dispersion/formula_layers.h"
#include "layers/dispersion/material_layer.h"
#include "layers/dispersion/neutron_virtual_layers.h"
#include "layers/dispersion/time_parm_functions.h"
#include "model/layer_kinds.h"

namespace {
LayerBase* MakeMaterialLayer(int) { return new (std::nothrow) MaterialLayer(); }
LayerBase* MakeUserLayer(int) { return new (std::nothrow) UserLayer(); }
LayerBase* MakeTimeDependentLayer(int) { return new (std::nothrow) TimeDependentLayer(); }
LayerBase* MakeNeutronLayer(int) { return new (std::nothrow) NeutronLayer(); }
LayerBase* MakeVirtualLayer(int) { return new (std::nothrow) VirtualMeasuredLayer(); }
}  // namespace

void RegisterDispersionLayers() {
  RegisterLayerKind(0, MakeMaterialLayer);
  RegisterLayerKind(10, MakeUserLayer);
  RegisterLayerKind(62, MakeTimeDependentLayer);
  RegisterLayerKind(9, MakeNeutronLayer);
  RegisterLayerKind(12, MakeVirtualLayer);
  RegisterFitParmFunctionStore();
}

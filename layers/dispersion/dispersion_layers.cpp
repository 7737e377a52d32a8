#include "layers/dispersion/dispersion_layers.h"

#include <new>

#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/drude_layer.h"
#include "layers/dispersion/formula_layers.h"
#include "layers/dispersion/genosc_layer.h"
#include "layers/dispersion/kkmat_layer.h"
#include "layers/dispersion/material_layer.h"
#include "layers/dispersion/neutron_virtual_layers.h"
#include "layers/dispersion/osc_layer.h"
#include "layers/dispersion/psemi_layer.h"
#include "layers/dispersion/time_parm_functions.h"
#include "model/layer_kinds.h"

namespace {
LayerBase* MakeMaterialLayer(int) { return new (std::nothrow) MaterialLayer(); }
LayerBase* MakeUserLayer(int) { return new (std::nothrow) UserLayer(); }
LayerBase* MakeTimeDependentLayer(int) { return new (std::nothrow) TimeDependentLayer(); }
LayerBase* MakeNeutronLayer(int) { return new (std::nothrow) NeutronLayer(); }
LayerBase* MakeVirtualLayer(int) { return new (std::nothrow) VirtualMeasuredLayer(); }
LayerBase* MakeCauchyLayer(int kind) { return new (std::nothrow) CauchyLayer(kind); }
LayerBase* MakeOscLayer(int) { return new (std::nothrow) OscLayer(); }
LayerBase* MakeDrudeLayer(int) { return new (std::nothrow) DrudeLayer(); }
LayerBase* MakePSemiLayer(int) { return new (std::nothrow) PSemiLayer(); }
LayerBase* MakeKkMatLayer(int) { return new (std::nothrow) KkMatLayer(); }
LayerBase* MakeGenOscLayer(int) { return new (std::nothrow) GenOscLayer(); }
}  // namespace

void RegisterDispersionLayers() {
  RegisterLayerKind(0, MakeMaterialLayer);
  RegisterLayerKind(10, MakeUserLayer);
  RegisterLayerKind(62, MakeTimeDependentLayer);
  RegisterLayerKind(9, MakeNeutronLayer);
  RegisterLayerKind(12, MakeVirtualLayer);
  RegisterFitParmFunctionStore();
  RegisterLayerKind(2, MakeCauchyLayer);
  RegisterLayerKind(74, MakeCauchyLayer);
  RegisterLayerKind(5, MakeOscLayer);
  RegisterLayerKind(58, MakeDrudeLayer);
  RegisterLayerKind(16, MakePSemiLayer);
  RegisterLayerKind(13, MakeKkMatLayer);
  RegisterLayerKind(50, MakeGenOscLayer);
}

#include "layers/dispersion/alloy_layers.h"
#include "layers/dispersion/bspline_layers.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/drude_layer.h"
#include "layers/dispersion/ema_layer.h"
#include "layers/dispersion/formula_layers.h"
#include "layers/dispersion/genosc_layer.h"
#include "layers/dispersion/kkmat_layer.h"
#include "layers/dispersion/material_layer.h"
#include "layers/dispersion/neutron_virtual_layers.h"
#include "layers/dispersion/osc_layer.h"
#include "layers/dispersion/poly_alloy_layers.h"
#include "layers/dispersion/psemi_layer.h"
#include "layers/dispersion/rational_layer.h"
#include "layers/dispersion/time_parm_functions.h"
#include <new>
#include "model/layer_kinds.h"

namespace {
LayerBase* MakeMaterialLayer(int) { return new (std::nothrow) MaterialLayer(); }
LayerBase* MakeUserLayer(int) { return new (std::nothrow) UserLayer(); }
LayerBase* MakeEmaLayer(int kind) { return new (std::nothrow) EmaLayer(kind); }
LayerBase* MakeBrugBiaxialLayer(int) { return new (std::nothrow) BrugBiaxialLayer(); }
LayerBase* MakeAlloyLayer(int) { return new (std::nothrow) AlloyLayer(); }
LayerBase* MakeTempLayer(int) { return new (std::nothrow) TempLayer(); }
LayerBase* MakeAlloyTempLayer(int kind) { return new (std::nothrow) AlloyTempLayer(kind); }
LayerBase* MakeBSplineEvLayer(int) { return new (std::nothrow) BSplineEvLayer(); }
LayerBase* MakeBSplineLibraryLayer(int) { return new (std::nothrow) BSplineLibraryLayer(); }
LayerBase* MakePolyAtLayer(int) { return new (std::nothrow) PolyAtLayer(); }
LayerBase* MakePolyOscLayer(int) { return new (std::nothrow) PolyOscLayer(); }
LayerBase* MakePolyOsc2Layer(int) { return new (std::nothrow) PolyOsc2Layer(); }
LayerBase* MakeRationalLayer(int) { return new (std::nothrow) RationalLayer(); }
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
  RegisterLayerKind(0, MakeMaterialLayer, LayerCompanionsOf<MaterialLayer>());
  RegisterLayerKind(10, MakeUserLayer, LayerCompanionsOf<UserLayer>());
  RegisterLayerKind(62, MakeTimeDependentLayer, LayerCompanionsOf<TimeDependentLayer>());
  RegisterLayerKind(9, MakeNeutronLayer, LayerCompanionsOf<NeutronLayer>());
  RegisterLayerKind(12, MakeVirtualLayer, LayerCompanionsOf<VirtualMeasuredLayer>());
  FtStore_Startup();
  // The functions of time are layers of their own class under kind 55.
  RegisterLayerCompanions(55, LayerCompanionsOf<TimeParmLayer>());
  RegisterLayerKind(2, MakeCauchyLayer, LayerCompanionsOf<CauchyLayer>());
  RegisterLayerKind(74, MakeCauchyLayer, LayerCompanionsOf<CauchyLayer>());
  RegisterLayerKind(5, MakeOscLayer, LayerCompanionsOf<OscLayer>());
  RegisterLayerKind(58, MakeDrudeLayer, LayerCompanionsOf<DrudeLayer>());
  RegisterLayerKind(16, MakePSemiLayer, LayerCompanionsOf<PSemiLayer>());
  RegisterLayerKind(13, MakeKkMatLayer, LayerCompanionsOf<KkMatLayer>());
  RegisterLayerKind(50, MakeGenOscLayer, LayerCompanionsOf<GenOscLayer>());
  RegisterLayerKind(1, MakeEmaLayer, LayerCompanionsOf<EmaLayer>());
  RegisterLayerKind(22, MakeEmaLayer, LayerCompanionsOf<EmaLayer>());
  RegisterLayerKind(24, MakeEmaLayer, LayerCompanionsOf<EmaLayer>());
  RegisterLayerKind(75, MakeBrugBiaxialLayer, LayerCompanionsOf<BrugBiaxialLayer>());
  RegisterLayerKind(3, MakeAlloyLayer, LayerCompanionsOf<AlloyLayer>());
  RegisterLayerKind(4, MakeTempLayer, LayerCompanionsOf<TempLayer>());
  RegisterLayerKind(14, MakeAlloyTempLayer, LayerCompanionsOf<AlloyTempLayer>());
  RegisterLayerKind(28, MakeAlloyTempLayer, LayerCompanionsOf<AlloyTempLayer>());
  RegisterLayerKind(87, MakeBSplineEvLayer, LayerCompanionsOf<BSplineEvLayer>());
  RegisterLayerKind(90, MakeBSplineLibraryLayer, LayerCompanionsOf<BSplineLibraryLayer>());
  RegisterLayerKind(23, MakePolyAtLayer, LayerCompanionsOf<PolyAtLayer>());
  RegisterLayerKind(41, MakePolyOscLayer, LayerCompanionsOf<PolyOscLayer>());
  RegisterLayerKind(46, MakePolyOsc2Layer, LayerCompanionsOf<PolyOsc2Layer>());
  RegisterLayerKind(44, MakeRationalLayer, LayerCompanionsOf<RationalLayer>());
}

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
  RegisterLayerKind(0, MakeMaterialLayer);
  RegisterLayerKind(10, MakeUserLayer);
  RegisterLayerKind(62, MakeTimeDependentLayer);
  RegisterLayerKind(9, MakeNeutronLayer);
  RegisterLayerKind(12, MakeVirtualLayer);
  FtStore_Startup();
  RegisterLayerKind(2, MakeCauchyLayer);
  RegisterLayerKind(74, MakeCauchyLayer);
  RegisterLayerKind(5, MakeOscLayer);
  RegisterLayerKind(58, MakeDrudeLayer);
  RegisterLayerKind(16, MakePSemiLayer);
  RegisterLayerKind(13, MakeKkMatLayer);
  RegisterLayerKind(50, MakeGenOscLayer);
  RegisterLayerKind(1, MakeEmaLayer);
  RegisterLayerKind(22, MakeEmaLayer);
  RegisterLayerKind(24, MakeEmaLayer);
  RegisterLayerKind(75, MakeBrugBiaxialLayer);
  RegisterLayerKind(3, MakeAlloyLayer);
  RegisterLayerKind(4, MakeTempLayer);
  RegisterLayerKind(14, MakeAlloyTempLayer);
  RegisterLayerKind(28, MakeAlloyTempLayer);
  RegisterLayerKind(87, MakeBSplineEvLayer);
  RegisterLayerKind(90, MakeBSplineLibraryLayer);
  RegisterLayerKind(23, MakePolyAtLayer);
  RegisterLayerKind(41, MakePolyOscLayer);
  RegisterLayerKind(46, MakePolyOsc2Layer);
  RegisterLayerKind(44, MakeRationalLayer);
}

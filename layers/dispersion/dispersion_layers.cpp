/*
 * Ties the dispersion layer kind numbers to the classes that implement them, so that a layer can
 * be created from its kind code. The numbers must agree with the kind a class sets in its own
 * constructor, as 58 does for DrudeLayer, because layers also test their kind when they compute or
 * write themselves. A class that serves several kinds is entered once for each of them.
 */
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
#include "model/layer_kinds.h"

void RegisterDispersionLayers() {
  RegisterLayerClass<MaterialLayer>(0);
  RegisterLayerClass<UserLayer>(10);
  RegisterLayerClass<TimeDependentLayer>(62);
  RegisterLayerClass<NeutronLayer>(9);
  RegisterLayerClass<VirtualMeasuredLayer>(12);
  FtStore_Startup();
  // The functions of time are layers of their own class under kind 55.
  RegisterLayerCompanions(55, LayerCompanionsOf<TimeParmLayer>());
  // CauchyLayer takes the kind code in its constructor and chooses its name and default terms by
  // it, so both of its kinds need their own entry; with 2 alone, kind 74 would have no class here.
  RegisterLayerClassByKind<CauchyLayer>(2);
  RegisterLayerClassByKind<CauchyLayer>(74);
  RegisterLayerClass<OscLayer>(5);
  RegisterLayerClass<DrudeLayer>(58);
  RegisterLayerClass<PSemiLayer>(16);
  RegisterLayerClass<KkMatLayer>(13);
  RegisterLayerClass<GenOscLayer>(50);
  RegisterLayerClassByKind<EmaLayer>(1);
  RegisterLayerClassByKind<EmaLayer>(22);
  RegisterLayerClassByKind<EmaLayer>(24);
  RegisterLayerClass<BrugBiaxialLayer>(75);
  RegisterLayerClass<AlloyLayer>(3);
  RegisterLayerClass<TempLayer>(4);
  RegisterLayerClassByKind<AlloyTempLayer>(14);
  RegisterLayerClassByKind<AlloyTempLayer>(28);
  RegisterLayerClass<BSplineEvLayer>(87);
  RegisterLayerClass<BSplineLibraryLayer>(90);
  RegisterLayerClass<PolyAtLayer>(23);
  RegisterLayerClass<PolyOscLayer>(41);
  RegisterLayerClass<PolyOsc2Layer>(46);
  RegisterLayerClass<RationalLayer>(44);
}

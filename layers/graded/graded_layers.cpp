#include "layers/graded/graded_layers.h"

#include "layers/graded/graded2_layer.h"
#include "layers/graded/graded_layer.h"
#include "layers/graded/graded_mix_layers.h"
#include "layers/graded/graded_simple_layer.h"
#include "layers/graded/profile_layer.h"
#include "layers/graded/srough_layer.h"
#include "model/layer_kinds.h"

void RegisterGradedLayers() {
  RegisterLayerClass<GradedLayer>(GradedLayer::kKind);
  // The functions of time share kind 55 as a class of their own; each class
  // finds its own companions.
  RegisterLayerClass<ProfileLayer>(ProfileLayer::kKind);
  RegisterLayerClass<Graded2Layer>(Graded2Layer::kKind);
  RegisterLayerClass<GradedSimpleLayer>(GradedSimpleLayer::kKind);
  RegisterLayerClass<Intermix2Layer>(Intermix2Layer::kKind);
  RegisterLayerClass<Scatter2Layer>(Scatter2Layer::kKind);
  RegisterLayerClassByKind<SRoughLayer>(SRoughLayer::kKindRoughness);
  RegisterLayerClassByKind<SRoughLayer>(SRoughLayer::kKindIntermix);
}

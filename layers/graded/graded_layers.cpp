#include "layers/graded/graded_layers.h"

#include <new>

#include "layers/graded/graded2_layer.h"
#include "layers/graded/graded_layer.h"
#include "layers/graded/graded_mix_layers.h"
#include "layers/graded/graded_simple_layer.h"
#include "layers/graded/profile_layer.h"
#include "layers/graded/srough_layer.h"
#include "model/layer_kinds.h"

namespace {
LayerBase* MakeGradedLayer(int) { return new (std::nothrow) GradedLayer(); }
LayerBase* MakeProfileLayer(int) { return new (std::nothrow) ProfileLayer(); }
LayerBase* MakeGraded2Layer(int) { return new (std::nothrow) Graded2Layer(); }
LayerBase* MakeGradedSimpleLayer(int) { return new (std::nothrow) GradedSimpleLayer(); }
LayerBase* MakeIntermix2Layer(int) { return new (std::nothrow) Intermix2Layer(); }
LayerBase* MakeScatter2Layer(int) { return new (std::nothrow) Scatter2Layer(); }
LayerBase* MakeSRoughLayer(int kind) { return new (std::nothrow) SRoughLayer(kind); }
}  // namespace

void RegisterGradedLayers() {
  RegisterLayerKind(GradedLayer::kKind, MakeGradedLayer, LayerCompanionsOf<GradedLayer>());
  // The functions of time share kind 55 as a class of their own; each class
  // finds its own companions.
  RegisterLayerKind(ProfileLayer::kKind, MakeProfileLayer, LayerCompanionsOf<ProfileLayer>());
  RegisterLayerKind(Graded2Layer::kKind, MakeGraded2Layer, LayerCompanionsOf<Graded2Layer>());
  RegisterLayerKind(GradedSimpleLayer::kKind, MakeGradedSimpleLayer,
                    LayerCompanionsOf<GradedSimpleLayer>());
  RegisterLayerKind(Intermix2Layer::kKind, MakeIntermix2Layer, LayerCompanionsOf<Intermix2Layer>());
  RegisterLayerKind(Scatter2Layer::kKind, MakeScatter2Layer, LayerCompanionsOf<Scatter2Layer>());
  RegisterLayerKind(SRoughLayer::kKindRoughness, MakeSRoughLayer, LayerCompanionsOf<SRoughLayer>());
  RegisterLayerKind(SRoughLayer::kKindIntermix, MakeSRoughLayer, LayerCompanionsOf<SRoughLayer>());
}

#include "model/optics/aniso_run.h"

#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"

namespace {

// The thread's open run: its context, the model's layer list (the walk's
// StackLayers) and one entry per layer of the list.
struct AnisoRunStore {
  const CalcContext* cx = nullptr;
  LayerBase* const* layers = nullptr;
  std::vector<AnisoRunLayer> kept;
  AnisoRunWalkShape shape;
  bool busy = false;
};
thread_local AnisoRunStore t_anisoRun;

}  // namespace

AnisoRunScope::AnisoRunScope(const CalcContext& cx, Model* model) {
  AnisoRunStore& s = t_anisoRun;
  if (s.busy || model == nullptr || model->layers == nullptr || model->calcCount < 1) return;
  active_ = true;
  s.busy = true;
  s.cx = &cx;
  s.layers = model->layers;
  s.kept.assign(static_cast<size_t>(model->calcCount), AnisoRunLayer{});
  s.shape = AnisoRunWalkShape{};
  for (int i = 0; i < model->calcCount; ++i) {
    LayerBase* layer = model->layers[i];
    // A kind with a transfer of its own (a graded one walking its slices)
    // may ask for its tensors in states the kept values do not tell apart.
    if (layer == nullptr || !layer->ClosedFormTransfer()) continue;
    AnisoRunLayer& k = s.kept[static_cast<size_t>(i)];
    k.layer = layer;
    k.byWavelength = layer->EpsOfWavelengthAlone() && !layer->WritesItselfDuringPoint();
    k.basePackDelta = layer->BasePackDelta();
  }
}

AnisoRunScope::~AnisoRunScope() {
  if (!active_) return;
  AnisoRunStore& s = t_anisoRun;
  s.busy = false;
  s.cx = nullptr;
  s.layers = nullptr;
}

AnisoRunLayer* AnisoRunLayerOf(const CalcContext& cx, const LayerBase* layer) {
  AnisoRunStore& s = t_anisoRun;
  if (!s.busy || s.cx != &cx || cx.StackLayers != s.layers || layer == nullptr) return nullptr;
  for (AnisoRunLayer& k : s.kept)
    if (k.layer == layer) return &k;
  return nullptr;
}

AnisoRunLayer* AnisoRunLayers(const CalcContext& cx, int* count, AnisoRunWalkShape** shape) {
  AnisoRunStore& s = t_anisoRun;
  *count = 0;
  *shape = nullptr;
  if (!s.busy || s.cx != &cx || cx.StackLayers != s.layers || s.kept.empty()) return nullptr;
  *count = static_cast<int>(s.kept.size());
  *shape = &s.shape;
  return s.kept.data();
}

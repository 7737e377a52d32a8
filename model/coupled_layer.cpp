#include "model/coupled_layer.h"

#include <cstdio>

CoupledLayer::CoupledLayer() {
  kind = 6;
  template_name = "LAYER_LAYER_DLG";
  parametric = 1;     // keeps its name when saved
  subLayerCount = 1;  // its reference
  convertible = 0;    // never a coupling target
  canSave = 0;
}

namespace {

// The models delete their layers in storage order, so a referenced layer may
// be gone before the layers coupled to it.
bool IsLive(const LayerBase* layer) {
  for (int i = 0; i < LiveLayerRegistry.count; ++i)
    if (LiveLayerRegistry.entries[i] == layer) return true;
  return false;
}

}  // namespace

CoupledLayer::~CoupledLayer() {
  if (reference_ != nullptr && IsLive(reference_) && reference_->couplingRefs > 0)
    --reference_->couplingRefs;
}

void CoupledLayer::SetReference(LayerBase* layer) {
  reference_ = layer;
  if (layer != nullptr) ++layer->couplingRefs;
}

Complex* CoupledLayer::GetN(Complex* out, double wvl) {
  *out = reference_ != nullptr ? LayerNAt(reference_, wvl) : Complex{1.0, 0.0};
  return out;
}

Complex* CoupledLayer::GetEpsilon(Complex* out, double wvl) {
  *out = reference_ != nullptr ? LayerEpsAt(reference_, wvl) : Complex{1.0, 0.0};
  return out;
}

double* CoupledLayer::GetWvlRange(double out[2]) {
  if (reference_ != nullptr) return reference_->GetWvlRange(out);
  return LayerBase::GetWvlRange(out);
}

const char* CoupledLayer::LayerName() {
  if (reference_ == nullptr) {
    std::snprintf(shownName_, sizeof shownName_, "%s", "Error");
  } else {
    std::snprintf(shownName_, sizeof shownName_, "(%s)", reference_->LayerName());
  }
  return shownName_;
}

LayerBase** CoupledLayer::SubLayerSlot(int i) {
  return i == 0 && reference_ != nullptr ? &reference_ : nullptr;
}

LayerBase* CoupledLayerReference(LayerBase* layer) {
  if (layer == nullptr || layer->kind != 6) return nullptr;
  auto* coupled = dynamic_cast<CoupledLayer*>(layer);
  return coupled != nullptr ? coupled->Reference() : nullptr;
}

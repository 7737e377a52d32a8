/*
 * Answers epsilon and wavelength-range queries through a material layer it owns, falling back to 1
 * + 0i and the base range when none is set.
 */
#include "model/material_ref_layer.h"

MaterialRefLayer::~MaterialRefLayer() { delete reference; }

int MaterialRefLayer::HasOpticalConstants() { return 0; }

Complex* MaterialRefLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  *out = reference != nullptr ? LayerEpsAt(cx, reference, wvl) : Complex{1.0, 0.0};
  return out;
}

double* MaterialRefLayer::GetWvlRange(double out[2]) {
  if (reference == nullptr) return LayerBase::GetWvlRange(out);
  return reference->GetWvlRange(out);
}

LayerBase** MaterialRefLayer::SubLayerSlot(int) { return &reference; }

void MaterialRefLayer::SetReference(LayerBase* layer) {
  // Passing the held layer again must not delete it, or reference would dangle.
  if (layer == reference) return;
  delete reference;
  reference = layer;
}

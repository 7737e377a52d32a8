/*
 * Implements a layer that holds settings instead of optics: a bounded model number, two mode flags
 * and one fittable angle, with zero thickness reported whatever value is passed in.
 */
#include "model/optics/baseline_sample_layer.h"

#include "model/optics/model.h"

namespace {
int Bit(int v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
}  // namespace

BaselineSampleLayer::BaselineSampleLayer() {
  kind = kKind;
  constantForm = 3;
  convertible = 0;
  hasConstantsView = 0;
  template_name = "LAYER_BASELINEWITHSAMPLE_DLG";
}

void BaselineSampleLayer::Clamp() {
  const int slots = ModelSlotsInUse();
  // With 3 slots in use, 7 becomes 3; with 0, any positive number becomes 0, which names no
  // baseline.
  if (baselineModel > slots) baselineModel = slots;
  if (baselineModel < 0) baselineModel = 0;
  separateOptions = Bit(separateOptions);
  fixedAngle = Bit(fixedAngle);
  // The negated test also catches NaN, which would pass both plain limit checks, and turns it into
  // -90.
  if (!(baselineAngle >= -90.0)) baselineAngle = -90.0;
  if (baselineAngle > 90.0) baselineAngle = 90.0;
}

const char* BaselineSampleLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  if (fixedAngle)
    std::snprintf(text, kShortDescriptionRoom, "Mod#%d, Angle=%.2g", baselineModel, baselineAngle);
  else
    std::snprintf(text, kShortDescriptionRoom, "Mod#%d", baselineModel);
  return text;
}

int BaselineSampleLayer::IsZeroThickness(const double*) { return 1; }
int BaselineSampleLayer::HidesThickness() { return 1; }
int BaselineSampleLayer::SpecialLayerClass() { return 1; }

void BaselineSampleLayer::FitParmRange(int, float* low, float* high, float* step) {
  *low = -90.0f;
  *high = 90.0f;
  *step = 0.01f;
}

int BaselineSampleLayer::FitParmAddress(int i, double** address, const char** name) {
  // Index 0 is the only parameter; others leave both outputs untouched.
  if (i != 0) return 0;
  if (address != nullptr) *address = &baselineAngle;
  if (name != nullptr) *name = "baseaoi";
  return 1;
}

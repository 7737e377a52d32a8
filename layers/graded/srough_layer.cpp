#include "layers/graded/srough_layer.h"

#include <cstdio>

#include "core/message_boxes.h"
#include "layers/dispersion/ema_mix.h"
#include "model/calc_context.h"
#include "model/layer_conversions.h"
#include "model/layer_kinds.h"
#include "platform/ui/window.h"

namespace graded {

namespace {

int Sign(double v) { return (v > 0.0) - (v < 0.0); }

}  // namespace

Complex SRough_Mix(int kind, Complex e1, Complex e2) {
  if (kind != SRoughLayer::kKindRoughness) return EmaMix(e1, e2, 0.5, 0.5, 0.33333333);
  // The two roots of 4e^2 - (e1 + e2) e - 2 e1 e2 = 0, the 50/50 Bruggeman
  // mixture with depolarisation 1/3.
  const Complex sum = ComplexAdd(e1, e2);
  const Complex r = ComplexSqrt(ComplexAdd(ComplexAdd(ComplexSquare(e1), ComplexSquare(e2)),
                                           ComplexMulReal(ComplexMul(e1, e2), 34.0)));
  const Complex root1 = ComplexMulReal(ComplexAdd(sum, r), 0.125);
  const Complex root2 = ComplexMulReal(ComplexSub(sum, r), 0.125);
  // The physical root loses energy as the constituents do: its imaginary
  // part has the sign of the lower one's, or of the upper one's where the
  // lower one is lossless (a lossless dielectric under a metal would
  // otherwise get a mixture with gain).
  const int reference = e1.im != 0.0 ? Sign(e1.im) : Sign(e2.im);
  return reference * Sign(root1.im) < 0 ? root2 : root1;
}

void GatedStoreEpsCache(LayerBase& layer, CalcContext& cx, const double* wvl, Complex* value) {
  if (layer.linkMode == SRoughLayer::kMixture) layer.LayerBase::StoreEpsCache(cx, wvl, value);
}

int GatedLookupEpsCache(LayerBase& layer, CalcContext& cx, const double* wvl, Complex* out) {
  if (layer.linkMode != SRoughLayer::kMixture) return 0;
  return layer.LayerBase::LookupEpsCache(cx, wvl, out);
}

}  // namespace graded

SRoughLayer::SRoughLayer(int kind_) {
  kind = kind_ == kKindIntermix ? kKindIntermix : kKindRoughness;
  template_name = "LAYER_SROUGH_DLG";
  std::snprintf(name, sizeof name, "%s", kind == kKindIntermix ? "Intermix" : "Surface Roughness");
  thickness = 0.0;
  linkValue = 1.0;
  linkMode = kIdle;
  tableOn = 0;
  convertible = 0;
  canSave = 0;
  hasConstantsView = 0;
}

int SRoughLayer::PrepareNeighbours() { return 1; }

Complex SRoughLayer::BelowEps(CalcContext& cx, double wvl) {
  if (nearNeighbour == nullptr) return {cx.AmbientEps, 0.0};
  Complex e;
  nearNeighbour->GetScalarB(cx, &e, wvl);
  return e;
}

Complex SRoughLayer::AboveEps(CalcContext& cx, double wvl) {
  if (farNeighbour == nullptr) return {cx.AmbientEps, 0.0};
  Complex e;
  farNeighbour->GetScalarC(cx, &e, wvl);
  return e;
}

Complex* SRoughLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  const int state = linkMode;
  linkMode = kIdle;
  switch (state) {
    case kBelow: *out = epsBelow = BelowEps(cx, wvl); break;
    case kMixture:
      epsBelow = BelowEps(cx, wvl);
      epsAbove = AboveEps(cx, wvl);
      *out = epsMixed = graded::SRough_Mix(kind, epsBelow, epsAbove);
      break;
    case kAbove: *out = epsAbove = AboveEps(cx, wvl); break;
    default: *out = {cx.AmbientEps, 0.0}; break;
  }
  return out;
}

int SRoughLayer::HasMagneticTerms() {
  return (nearNeighbour != nullptr && nearNeighbour->HasMagneticTerms() != 0) ||
                 (farNeighbour != nullptr && farNeighbour->HasMagneticTerms() != 0)
             ? 1
             : 0;
}

int SRoughLayer::AnisotropyCount() { return HasMagneticTerms(); }

void SRoughLayer::GetOrientation(const double*, OrientationRecord* out) {
  out->azimuthOffset = 0.0;
  out->angle[0] = out->angle[1] = out->angle[2] = 0.0;
}

LayerTensorSet* SRoughLayer::GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out) {
  const int state = linkMode;
  linkMode = kIdle;
  LayerTensorSet below, above;
  const Complex ambient{cx.AmbientEps, 0.0};
  auto belowSet = [&] {
    if (nearNeighbour != nullptr)
      nearNeighbour->GetTensorSetB(cx, wvl, &below);
    else
      LayerTensors_SetIso(below, ambient);
  };
  auto aboveSet = [&] {
    if (farNeighbour != nullptr)
      farNeighbour->GetTensorSetC(cx, wvl, &above);
    else
      LayerTensors_SetIso(above, ambient);
  };
  switch (state) {
    case kBelow:
      belowSet();
      *out = below;
      break;
    case kAbove:
      aboveSet();
      *out = above;
      break;
    case kMixture: {
      belowSet();
      aboveSet();
      auto half = [](Complex a, Complex b) {
        return ComplexAdd(ComplexMulReal(a, 0.5), ComplexMulReal(b, 0.5));
      };
      DiagTensor_SetIso(out->eps, graded::SRough_Mix(kind, below.eps.x, above.eps.x));
      DiagTensor_SetIso(out->gamma, half(below.gamma.x, above.gamma.x));
      DiagTensor_SetIso(out->zeta, half(below.zeta.x, above.zeta.x));
      DiagTensor_SetIso(out->mu, half(below.mu.x, above.mu.x));
      break;
    }
    default: LayerTensors_SetIso(*out, ambient); break;
  }
  return out;
}

double SRoughLayer::Transfer(CalcContext& cx, int useExp, double thickness) {
  return LayerBase::LayerTransfer4x4(cx, useExp, thickness);
}

double SRoughLayer::LayerTransfer4x4(CalcContext& cx, int useExp, double x) {
  if (kind == kKindRoughness) {
    linkMode = kMixture;
    Transfer(cx, useExp, x);
    linkMode = kIdle;
    return x;
  }
  // Half of the thickness comes off the top of the lower neighbour and half
  // off the bottom of the upper one; the mixed zone takes their place.
  linkMode = kBelow;
  Transfer(cx, useExp, -x / 2.0);
  linkMode = kMixture;
  Transfer(cx, useExp, x);
  linkMode = kAbove;
  Transfer(cx, useExp, -x / 2.0);
  linkMode = kIdle;
  return 0.0;
}

int SRoughLayer::TensorComponentScan(int restart, int code, int asN, double step, double wvl,
                                     double* x, Complex* value) {
  if (restart != 0) {
    scanDone = 0;
    scanStep = 0;
  }
  if (scanDone != 0) return 1;
  // Roughness: the mixture at the bottom and the top. Intermix: the lower
  // neighbour below the interface, the mixture from -s/2 to +s/2 and the
  // upper neighbour above.
  static constexpr double kRoughDepth[2] = {0.0, 1.0};
  static constexpr int kRoughState[2] = {kMixture, kMixture};
  static constexpr double kMixDepth[6] = {0.0, -0.5, -0.5, 0.5, 0.5, 0.0};
  static constexpr int kMixState[6] = {kBelow, kBelow, kMixture, kMixture, kAbove, kAbove};
  const bool rough = kind == kKindRoughness;
  const int points = rough ? 2 : 6;
  const int i = scanStep;
  *x = (rough ? kRoughDepth[i] : kMixDepth[i]) * step;
  linkMode = rough ? kRoughState[i] : kMixState[i];
  *value = LayerTensorComponent(this, wvl, code, asN);
  linkMode = kIdle;
  scanStep = i + 1;
  if (scanStep < points) return 0;
  scanDone = 1;
  return 1;
}

void SRoughLayer::StoreEpsCache(CalcContext& cx, const double* wvl, Complex* value) {
  graded::GatedStoreEpsCache(*this, cx, wvl, value);
}

int SRoughLayer::LookupEpsCache(CalcContext& cx, const double* wvl, Complex* out) {
  return graded::GatedLookupEpsCache(*this, cx, wvl, out);
}

int SRoughLayer::BaseDialog_InitDisplay() {
  if (kind == kKindIntermix && window != nullptr) platform::SetWindowText(window, "Intermix Layer");
  return LayerBase::BaseDialog_InitDisplay();
}

namespace {

void Entry(HMENU menu, unsigned id, const char* format, const char* name) {
  char text[400];
  std::snprintf(text, sizeof text, format, name);
  platform::AppendMenu(menu, platform::MF_STRING, id, text);
}

int ReplaceBy(int kind, const char* failure) {
  LayerBase* made = CreateLayerByKind(static_cast<unsigned>(kind));
  if (made == nullptr) {
    ShowErrorBox(failure);
    return 0;
  }
  return ReplaceCurrentLayer(made);
}

}  // namespace

void SRoughLayer::AppendConvertMenu(HMENU menu) {
  if (kind == kKindRoughness)
    Entry(menu, 4068, "Convert '%s' to Intermix", LayerName());
  else
    Entry(menu, 4069, "Convert '%s' to Graded Intermix", LayerName());
}

int SRoughLayer::ConvertLayer(int command) {
  if (kind == kKindRoughness && command == 4068)
    return ReplaceBy(kKindIntermix, "Unable to create new Intermix layer.");
  if (kind == kKindIntermix && command == 4069)
    return ReplaceBy(63, "Unable to create new Intermix2 layer.");
  return 0;
}

#include "layers/graded/srough_layer.h"

#include <cstdio>

#include "core/layer_dialog_exchange.h"
#include "layers/dispersion/ema_mix.h"
#include "model/optics/calc_context.h"
#include "platform/menu.h"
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

}  // namespace graded

SRoughLayer::SRoughLayer(int kind_) : NeighbourMixLayer(true, true) {
  kind = kind_ == kKindIntermix ? kKindIntermix : kKindRoughness;
  template_name = "LAYER_SROUGH_DLG";
  std::snprintf(name, sizeof name, "%s", kind == kKindIntermix ? "Intermix" : "Surface Roughness");
  thickness = 0.0;
  convertible = 0;
  canSave = 0;
  hasConstantsView = 0;
  // No optical constants of its own: a model file rebuilds the layer from
  // its kind, there being no material file of its name to load.
  constantForm = 3;
}

Complex SRoughLayer::Mix(CalcContext&, Complex below, Complex above) {
  return graded::SRough_Mix(kind, below, above);
}

double SRoughLayer::UpperShare(CalcContext&) { return 0.5; }

double SRoughLayer::LayerTransfer4x4(CalcContext& cx, int useExp, double x) {
  if (kind == kKindRoughness) {
    TransferIn(cx, kMixture, useExp, x);
    return x;
  }
  // Half of the thickness comes off the top of the lower neighbour and half
  // off the bottom of the upper one; the mixed zone takes their place.
  TransferIn(cx, kBelow, useExp, -x / 2.0);
  TransferIn(cx, kMixture, useExp, x);
  TransferIn(cx, kAbove, useExp, -x / 2.0);
  return 0.0;
}

int SRoughLayer::TensorComponentScan(CalcContext& cx, int restart, int code, int asN, double step,
                                     double wvl, double* x, Complex* value) {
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
  *value = ComponentIn(cx, rough ? kRoughState[i] : kMixState[i], wvl, code, asN);
  scanStep = i + 1;
  if (scanStep < points) return 0;
  scanDone = 1;
  return 1;
}

int SRoughLayer::DialogInitDisplay(LayerDialogExchange& dialog) {
  if (kind == kKindIntermix && dialog.DlgWindow() != nullptr)
    platform::SetWindowText(dialog.DlgWindow(), "Intermix Layer");
  return LayerBase::DialogInitDisplay(dialog);
}

void SRoughLayer::AppendConvertMenu(HMENU menu) {
  if (kind == kKindRoughness)
    graded::AppendNamedEntry(menu, 4068, "Convert '%s' to Intermix", LayerName());
  else
    graded::AppendNamedEntry(menu, 4069, "Convert '%s' to Graded Intermix", LayerName());
}

int SRoughLayer::ConvertLayer(int command) {
  if (kind == kKindRoughness && command == 4068)
    return graded::ReplaceCurrentByKind(kKindIntermix, "Unable to create new Intermix layer.");
  if (kind == kKindIntermix && command == 4069)
    return graded::ReplaceCurrentByKind(63, "Unable to create new Intermix2 layer.");
  return 0;
}

// SRoughLayer: a thin mixed zone between two neighbouring layers of a model,
// for kind 15 (surface roughness, material keyword "srough") and kind 25
// (interface intermixing, "intermix").
//
// The layer has no optical constants of its own: before every calculation
// the model preparation links it to the layer below (substrate side) and the
// layer above (ambient side); a missing neighbour stands for the ambient.
// Its states (neighbour_mix.h) take the top face of the lower neighbour and
// the bottom face of the upper one.
//
// Roughness (15) is the 50/50 Bruggeman mixture of the two neighbours with
// depolarisation exactly 1/3. Intermixing (25) is the effective-medium
// mixture of the effective-medium layers; it takes half of its thickness
// from each neighbour and adds none to the stack.
#pragma once

#include "layers/graded/neighbour_mix.h"
#include "platform/menu.h"

namespace graded {

// The mixture of the two neighbours' epsilon for the kind: e1 the substrate
// side, e2 the ambient side.
Complex SRough_Mix(int kind, Complex e1, Complex e2);

}  // namespace graded

class SRoughLayer final : public NeighbourMixLayer {
 public:
  static constexpr int kKindRoughness = 15;
  static constexpr int kKindIntermix = 25;

  explicit SRoughLayer(int kind_);

  double LayerTransfer4x4(CalcContext& cx, int useExp, double thickness) override;
  bool ClosedFormTransfer() const override { return false; }
  int TensorComponentScan(CalcContext& cx, int restart, int code, int asN, double step, double wvl,
                          double* x, Complex* value) override;

  // ---- dialog and popup --------------------------------------------------------
  int DialogInitDisplay(LayerDialogExchange& dialog) override;
  void AppendConvertMenu(HMENU menu);
  int ConvertLayer(int command);

 protected:
  Complex Mix(CalcContext& cx, Complex below, Complex above) override;
  double UpperShare(CalcContext& cx) override;
};

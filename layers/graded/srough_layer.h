// SRoughLayer: a thin mixed zone between two neighbouring layers of a model,
// for kind 15 (surface roughness, material keyword "srough") and kind 25
// (interface intermixing, "intermix").
//
// The layer has no optical constants of its own: before every calculation
// the model preparation links it to the layer below (substrate side) and the
// layer above (ambient side); a missing neighbour stands for the ambient.
// The link state selects what one evaluation of the optics gives: 0 the top
// face of the lower neighbour, 1 the mixture of both, 2 the bottom face of
// the upper neighbour, 3 (idle) the ambient. Every evaluation in states 0 to
// 2 leaves the layer idle, so each one is preceded by a state of its own:
// the transfer and the depth scan set it themselves, and the model
// preparation's link sets 1.
//
// Roughness (15) is the 50/50 Bruggeman mixture of the two neighbours with
// depolarisation exactly 1/3. Intermixing (25) is the effective-medium
// mixture of the effective-medium layers; it takes half of its thickness
// from each neighbour and adds none to the stack.
#pragma once

#include "model/layer_base.h"
#include "platform/menu.h"

namespace graded {

// The mixture of the two neighbours' epsilon for the kind: e1 the substrate
// side, e2 the ambient side.
Complex SRough_Mix(int kind, Complex e1, Complex e2);

// The layer-base one-entry epsilon cache, open only while the link state is
// 1 (the mixture): in any other state a store does nothing and a lookup
// misses, so a neighbour's value is never handed out as the mixture.
void GatedStoreEpsCache(LayerBase& layer, CalcContext& cx, const double* wvl, Complex* value);
int GatedLookupEpsCache(LayerBase& layer, CalcContext& cx, const double* wvl, Complex* out);

}  // namespace graded

class SRoughLayer final : public LayerBase {
 public:
  static constexpr int kKindRoughness = 15;
  static constexpr int kKindIntermix = 25;
  enum LinkState : int { kBelow = 0, kMixture = 1, kAbove = 2, kIdle = 3 };

  explicit SRoughLayer(int kind_);

  // ---- optics ----------------------------------------------------------------
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  int AnisotropyCount() override;
  int HasMagneticTerms() override;
  void GetOrientation(const double* azimuth, OrientationRecord* out) override;
  LayerTensorSet* GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  double LayerTransfer4x4(CalcContext& cx, int useExp, double thickness) override;
  int TensorComponentScan(int restart, int code, int asN, double step, double wvl, double* x,
                          Complex* value) override;
  void StoreEpsCache(CalcContext& cx, const double* wvl, Complex* value) override;
  int LookupEpsCache(CalcContext& cx, const double* wvl, Complex* out) override;
  int PrepareNeighbours() override;

  // ---- dialog and popup --------------------------------------------------------
  int BaseDialog_InitDisplay() override;
  void AppendConvertMenu(HMENU menu);
  int ConvertLayer(int command);

  // The values of the last evaluation.
  Complex epsBelow{0.0, 0.0};
  Complex epsAbove{0.0, 0.0};
  Complex epsMixed{0.0, 0.0};

 private:
  // The top face of the lower neighbour and the bottom face of the upper
  // one; the ambient for a missing neighbour.
  Complex BelowEps(CalcContext& cx, double wvl);
  Complex AboveEps(CalcContext& cx, double wvl);
  double Transfer(CalcContext& cx, int useExp, double thickness);
};

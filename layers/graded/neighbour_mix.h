// NeighbourMixLayer: the base of the layers that take their optics from the
// two neighbours the model preparation links them to (roughness, intermix,
// graded intermix, scatter2).
//
// The link state selects what one evaluation of the optics gives: 0 the
// lower (substrate-side) neighbour, 1 the kind's mixture of both, 2 the upper
// (ambient-side) neighbour, 3 (idle) the ambient. Every evaluation leaves the
// layer idle, so each one is preceded by a state of its own: the kinds'
// transfer and depth scan set it themselves, and the model preparation's
// link sets 1. The state is the calculation context's (LayerLinkState): an
// evaluation writes no byte of the layer. The neighbours are the context's
// too (LayerNearNeighbour): those the preparation linked, unless a point
// links the top layer to others. A missing neighbour stands for the ambient
// (its real dielectric constant).
#pragma once

#include "model/optics/layer_base.h"
#include "platform/menu.h"

namespace graded {

// The layer-base one-entry epsilon cache, open only while the link state is
// 1 (the mixture): in any other state a store does nothing and a lookup
// misses, so a neighbour's value is never handed out as the mixture.
void GatedStoreEpsCache(LayerBase& layer, CalcContext& cx, const double* wvl, Complex* value);
int GatedLookupEpsCache(LayerBase& layer, CalcContext& cx, const double* wvl, Complex* out);

// Puts a new layer of the kind in place of the current layer of the current
// model (the popup conversions between the mixing kinds); the failure text
// when it cannot be made. 1 when done.
int ReplaceCurrentByKind(int kind, const char* failure);
// A popup entry whose text is the format with the layer's name in it.
void AppendNamedEntry(HMENU menu, unsigned id, const char* format, const char* name);

}  // namespace graded

class NeighbourMixLayer : public LayerBase {
 public:
  enum LinkState : int { kBelow = 0, kMixture = 1, kAbove = 2, kIdle = 3 };

  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  // With tensors, anisotropic when either neighbour has a full tensor.
  int AnisotropyCount() override;
  int HasMagneticTerms() override;
  void GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) override;
  LayerTensorSet* GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  void StoreEpsCache(CalcContext& cx, const double* wvl, Complex* value) override;
  int LookupEpsCache(CalcContext& cx, const double* wvl, Complex* out) override;
  // Its cache is gated: no context keeps its values either.
  bool EpsOfWavelengthAlone() const override { return false; }
  int PrepareNeighbours() override;

 protected:
  // faces: the neighbours' facing faces (the lower one's top, the upper
  // one's bottom), else their whole-layer scalar. tensors: the layer takes
  // the neighbours' tensors, else it is always isotropic.
  NeighbourMixLayer(bool faces, bool tensors);
  // The kind's mixture of the lower and the upper value.
  virtual Complex Mix(CalcContext& cx, Complex below, Complex above) = 0;
  // The share of the upper neighbour in the linear mixture of the cross
  // terms and the permeability.
  virtual double UpperShare(CalcContext& cx) = 0;
  // Propagates the layer in the given state over the thickness.
  void TransferIn(CalcContext& cx, int state, int useExp, double thickness);
  // One component at the wavelength in the given state (the depth scans).
  Complex ComponentIn(CalcContext& cx, int state, double wvl, int code, int asN);

 private:
  Complex BelowEps(CalcContext& cx, double wvl);
  Complex AboveEps(CalcContext& cx, double wvl);
  bool faces_;
  bool tensors_;
};

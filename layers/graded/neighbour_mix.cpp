/*
 * Supplies the optics of a layer that has none of its own, as a scalar through GetEpsilon and as
 * tensors through GetTensorSet. Both take the link state from the context, set it back to idle,
 * and then return the lower value, the upper value or the kind's blend of the two. A state
 * therefore serves one evaluation and must be set again before the next. TransferIn and
 * ComponentIn do that around the calls that propagate the layer or read one tensor component.
 */
#include "layers/graded/neighbour_mix.h"

#include <cstdio>

#include "core/message_boxes.h"
#include "model/optics/calc_context.h"
#include "model/layer_conversions.h"
#include "model/layer_kinds.h"
#include "model/optics/link_state.h"
#include "platform/menu.h"

namespace graded {

void GatedStoreEpsCache(LayerBase& layer, CalcContext& cx, const double* wvl, Complex* value) {
  // The qualified call skips virtual dispatch. A plain StoreEpsCache call would land in the
  // override, which calls this function again without end. The lookup below is qualified for the
  // same reason.
  if (LayerLinkState(cx, layer) == NeighbourMixLayer::kMixture)
    layer.LayerBase::StoreEpsCache(cx, wvl, value);
}

int GatedLookupEpsCache(LayerBase& layer, CalcContext& cx, const double* wvl, Complex* out) {
  if (LayerLinkState(cx, layer) != NeighbourMixLayer::kMixture) return 0;
  return layer.LayerBase::LookupEpsCache(cx, wvl, out);
}

int ReplaceCurrentByKind(int kind, const char* failure) {
  LayerBase* made = CreateLayerByKind(static_cast<unsigned>(kind));
  if (made == nullptr) {
    ShowErrorBox(failure);
    return 0;
  }
  return ReplaceCurrentLayer(made);
}

void AppendNamedEntry(HMENU menu, unsigned id, const char* format, const char* name) {
  char text[400];
  // Output is cut at 399 characters plus the terminator, so a long layer name shortens the entry
  // and cannot overrun the buffer.
  std::snprintf(text, sizeof text, format, name);
  platform::AppendMenu(menu, platform::MF_STRING, id, text);
}

}  // namespace graded

NeighbourMixLayer::NeighbourMixLayer(bool faces, bool tensors) : faces_(faces), tensors_(tensors) {
  linkValue = 1.0;
  linkMode = kIdle;
  tableOn = 0;
}

int NeighbourMixLayer::PrepareNeighbours() { return 1; }

Complex NeighbourMixLayer::BelowEps(CalcContext& cx, double wvl) {
  LayerBase* near = LayerNearNeighbour(cx, *this);
  if (near == nullptr) return {cx.AmbientEps, 0.0};
  Complex e;
  if (faces_)
    near->GetScalarB(cx, &e, wvl);
  else
    near->GetEpsilonScalar(cx, &e, wvl);
  return e;
}

Complex NeighbourMixLayer::AboveEps(CalcContext& cx, double wvl) {
  LayerBase* far = LayerFarNeighbour(cx, *this);
  if (far == nullptr) return {cx.AmbientEps, 0.0};
  Complex e;
  if (faces_)
    far->GetScalarC(cx, &e, wvl);
  else
    far->GetEpsilonScalar(cx, &e, wvl);
  return e;
}

Complex* NeighbourMixLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  const int state = LayerLinkState(cx, *this);
  // The state is copied to a local first because the switch still needs it. Resetting here, ahead
  // of the switch, covers each case including the default.
  SetLayerLinkState(cx, *this, kIdle);
  switch (state) {
    case kBelow: *out = BelowEps(cx, wvl); break;
    case kMixture: {
      const Complex below = BelowEps(cx, wvl);
      const Complex above = AboveEps(cx, wvl);
      *out = Mix(cx, below, above);
      break;
    }
    case kAbove: *out = AboveEps(cx, wvl); break;
    default: *out = {cx.AmbientEps, 0.0}; break;
  }
  return out;
}

int NeighbourMixLayer::HasMagneticTerms() {
  if (!tensors_) return 0;
  // No context is passed in, so this asks the layer's own linked neighbours, not the pair a
  // context may have substituted. A null neighbour counts as having no magnetic terms.
  return (nearNeighbour != nullptr && nearNeighbour->HasMagneticTerms() != 0) ||
                 (farNeighbour != nullptr && farNeighbour->HasMagneticTerms() != 0)
             ? 1
             : 0;
}

int NeighbourMixLayer::AnisotropyCount() { return HasMagneticTerms(); }

void NeighbourMixLayer::GetOrientation(CalcContext& cx, const double* azimuth,
                                       OrientationRecord* out) {
  if (!tensors_) {
    LayerBase::GetOrientation(cx, azimuth, out);
    return;
  }
  // In tensor mode the incoming azimuth is not used: the offset and all three angles are zero.
  out->azimuthOffset = 0.0;
  out->angle[0] = out->angle[1] = out->angle[2] = 0.0;
}

LayerTensorSet* NeighbourMixLayer::GetTensorSet(CalcContext& cx, const double* wvl,
                                                LayerTensorSet* out) {
  if (!tensors_) return LayerBase::GetTensorSet(cx, wvl, out);
  const int state = LayerLinkState(cx, *this);
  SetLayerLinkState(cx, *this, kIdle);
  LayerTensorSet below, above;
  const Complex ambient{cx.AmbientEps, 0.0};
  LayerBase* near = LayerNearNeighbour(cx, *this);
  LayerBase* far = LayerFarNeighbour(cx, *this);
  // The two lambdas delay the work, so a state that needs one neighbour does not evaluate the
  // other.
  auto belowSet = [&] {
    if (near != nullptr)
      near->GetTensorSetB(cx, wvl, &below);
    else
      LayerTensors_SetIso(below, ambient);
  };
  auto aboveSet = [&] {
    if (far != nullptr)
      far->GetTensorSetC(cx, wvl, &above);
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
      // The upper neighbour's share p weights gamma, zeta and mu: with p = 0.25 the result is 0.75
      // of the lower value plus 0.25 of the upper one.
      const double p = UpperShare(cx);
      auto linear = [p](Complex a, Complex b) {
        return ComplexAdd(ComplexMulReal(a, 1.0 - p), ComplexMulReal(b, p));
      };
      // Only the x element of each neighbour's tensors enters the blend, and the result is written
      // as isotropic. Epsilon goes through the kind's own Mix, not through the linear rule.
      DiagTensor_SetIso(out->eps, Mix(cx, below.eps.x, above.eps.x));
      DiagTensor_SetIso(out->gamma, linear(below.gamma.x, above.gamma.x));
      DiagTensor_SetIso(out->zeta, linear(below.zeta.x, above.zeta.x));
      DiagTensor_SetIso(out->mu, linear(below.mu.x, above.mu.x));
      break;
    }
    default: LayerTensors_SetIso(*out, ambient); break;
  }
  return out;
}

void NeighbourMixLayer::StoreEpsCache(CalcContext& cx, const double* wvl, Complex* value) {
  graded::GatedStoreEpsCache(*this, cx, wvl, value);
}

int NeighbourMixLayer::LookupEpsCache(CalcContext& cx, const double* wvl, Complex* out) {
  return graded::GatedLookupEpsCache(*this, cx, wvl, out);
}

void NeighbourMixLayer::TransferIn(CalcContext& cx, int state, int useExp, double thickness) {
  SetLayerLinkState(cx, *this, state);
  LayerBase::LayerTransfer4x4(cx, useExp, thickness);
  // A cache lookup does not consume the state; only GetEpsilon and GetTensorSet do. This closing
  // reset keeps the state from leaking into a later evaluation when neither of them ran.
  SetLayerLinkState(cx, *this, kIdle);
}

Complex NeighbourMixLayer::ComponentIn(CalcContext& cx, int state, double wvl, int code, int asN) {
  SetLayerLinkState(cx, *this, state);
  const Complex v = LayerTensorComponent(cx, this, wvl, code, asN);
  SetLayerLinkState(cx, *this, kIdle);
  return v;
}

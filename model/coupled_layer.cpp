/*
 * Implements a layer that has no optical constants of its own and answers for another layer, its
 * reference. Nearly every query goes to the reference with the same arguments, so changes to that
 * layer show here at once. Without a reference, the optical constants fall back to 1 and most
 * other queries to the LayerBase version or 0. The reference is not owned: SetReference counts the
 * coupling in the target's couplingRefs, and the destructor takes it back if the target still
 * exists.
 */
#include "model/coupled_layer.h"

#include <cstdio>

#include "model/optics/complex_ops.h"
#include "model/optics/model.h"

CoupledLayer::CoupledLayer() {
  // CoupledLayerReference recognises coupled layers by this kind, so the two values must stay
  // equal.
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
  // Compares addresses only and never reads through the pointer, so it can be asked about a layer
  // that has already been deleted.
  for (int i = 0; i < LiveLayerRegistry.count; ++i)
    if (LiveLayerRegistry.entries[i] == layer) return true;
  return false;
}

}  // namespace

CoupledLayer::~CoupledLayer() {
  // The order of the tests matters: couplingRefs may be read only after IsLive has found the
  // layer. The last test keeps the count from going below zero.
  if (reference_ != nullptr && IsLive(reference_) && reference_->couplingRefs > 0)
    --reference_->couplingRefs;
}

// Null is accepted and leaves the layer without a reference. Otherwise the target's count goes up
// by one, which the destructor gives back.
void CoupledLayer::SetReference(LayerBase* layer) {
  reference_ = layer;
  if (layer != nullptr) ++layer->couplingRefs;
}

// Goes through LayerNAt with the caller's context instead of calling the reference's GetN
// directly. Without a reference the index is 1 + 0i, so the layer acts as vacuum.
Complex* CoupledLayer::GetN(CalcContext& cx, Complex* out, double wvl) {
  *out = reference_ != nullptr ? LayerNAt(cx, reference_, wvl) : Complex{1.0, 0.0};
  return out;
}

Complex* CoupledLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  *out = reference_ != nullptr ? LayerEpsAt(cx, reference_, wvl) : Complex{1.0, 0.0};
  return out;
}

double* CoupledLayer::GetWvlRange(double out[2]) {
  if (reference_ != nullptr) return reference_->GetWvlRange(out);
  return LayerBase::GetWvlRange(out);
}

// The text lives in the layer's own buffer, so the pointer is good until the next call or the
// layer's end. A reference named "abc" is shown as "(abc)"; a longer name is cut to the buffer's
// size.
const char* CoupledLayer::LayerName() {
  if (reference_ == nullptr) {
    std::snprintf(shownName_, sizeof shownName_, "%s", "Error");
  } else {
    std::snprintf(shownName_, sizeof shownName_, "(%s)", reference_->LayerName());
  }
  return shownName_;
}

// Returns the address of the pointer itself, so a caller can replace the reference through it.
// Such a change bypasses SetReference and leaves couplingRefs untouched.
LayerBase** CoupledLayer::SubLayerSlot(int i) {
  return i == 0 && reference_ != nullptr ? &reference_ : nullptr;
}

// Gives null for a null layer, for another kind and for a coupled layer without a reference. The
// cast confirms the type, since kind is a plain number.
LayerBase* CoupledLayerReference(LayerBase* layer) {
  if (layer == nullptr || layer->kind != 6) return nullptr;
  auto* coupled = dynamic_cast<CoupledLayer*>(layer);
  return coupled != nullptr ? coupled->Reference() : nullptr;
}

// ---- description ------------------------------------------------------------

const char* CoupledLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  // With no model in use there is nothing to search, and the text names layer 0.
  if (ModelsInUseCount <= 0) {
    std::snprintf(text, kShortDescriptionRoom, "Coupled to #%d", 0);
    return text;
  }
  for (int slot = 0; slot < ModelsInUseCount && slot < kModelCount; ++slot) {
    const Model& m = Models[slot];
    if (m.layers == nullptr) continue;
    // Back-side layers have negative indices: with backCount 2 and layerCount 4, i runs from -2 to
    // 3.
    for (int i = -m.backCount; i < m.layerCount; ++i) {
      if (reference_ == nullptr || Model_Layer(m, i) != reference_) continue;
      // The first model's layers are given by index alone, others with the model number counted
      // from 1: layer 3 reads "#3" in slot 0 and "#2.3" in slot 1.
      if (slot == 0)
        std::snprintf(text, kShortDescriptionRoom, "Coupled to #%d", i);
      else
        std::snprintf(text, kShortDescriptionRoom, "Coupled to #%d.%d", slot + 1, i);
      return text;
    }
  }
  std::snprintf(text, kShortDescriptionRoom, "%s", "Coupled to ???");
  return text;
}

// ---- forwarders -------------------------------------------------------------

int CoupledLayer::AnisotropyCount() {
  return reference_ != nullptr ? reference_->AnisotropyCount() : 0;
}
// Without a reference *type is not written, so the caller must go by the returned 0.
int CoupledLayer::AnisotropyType(int* type) {
  return reference_ != nullptr ? reference_->AnisotropyType(type) : 0;
}
int CoupledLayer::HasMagneticTerms() {
  return reference_ != nullptr ? reference_->HasMagneticTerms() : 0;
}
// PackDelta and PackEigen need a result even without a reference, so they fall back to the base
// class and not to a fixed value.
int CoupledLayer::PackDelta(CalcContext& cx, double wvl, double t, double kx, CMat4* out) {
  return reference_ != nullptr ? reference_->PackDelta(cx, wvl, t, kx, out)
                               : LayerBase::PackDelta(cx, wvl, t, kx, out);
}
int CoupledLayer::PackEigen(CalcContext& cx, double wvl, double kx, CMat4* modes, Complex* q) {
  return reference_ != nullptr ? reference_->PackEigen(cx, wvl, kx, modes, q)
                               : LayerBase::PackEigen(cx, wvl, kx, modes, q);
}

// The scalar queries differ only in name, so one macro writes them all. A new one needs just a
// line in the list below, as long as 1 is the right value without a reference.
#define FORWARD_SCALAR(Op)                                               \
  Complex* CoupledLayer::Op(CalcContext& cx, Complex* out, double wvl) { \
    if (reference_ != nullptr) return reference_->Op(cx, out, wvl);      \
    *out = cops::kOne;                                                   \
    return out;                                                          \
  }
// Each variant is forwarded under its own name, because the reference may answer the B and C forms
// differently from the plain one.
FORWARD_SCALAR(GetEpsilonScalar)
FORWARD_SCALAR(GetEpsilonCached)
FORWARD_SCALAR(GetScalarB)
FORWARD_SCALAR(GetCachedB)
FORWARD_SCALAR(GetScalarC)
#undef FORWARD_SCALAR

#define FORWARD_ORIENTATION(Op)                                                           \
  void CoupledLayer::Op(CalcContext& cx, const double* azimuth, OrientationRecord* out) { \
    if (reference_ != nullptr)                                                            \
      reference_->Op(cx, azimuth, out);                                                   \
    else                                                                                  \
      LayerBase::GetOrientation(cx, azimuth, out);                                        \
  }
FORWARD_ORIENTATION(GetOrientation)
FORWARD_ORIENTATION(GetOrientationB)
FORWARD_ORIENTATION(GetOrientationC)
#undef FORWARD_ORIENTATION

#define FORWARD_PRINCIPAL(Op)                                                         \
  DiagTensor* CoupledLayer::Op(CalcContext& cx, const double* wvl, DiagTensor* out) { \
    if (reference_ != nullptr) return reference_->Op(cx, wvl, out);                   \
    DiagTensor_SetIso(*out, cops::kOne);                                              \
    return out;                                                                       \
  }
FORWARD_PRINCIPAL(GetEpsPrincipal)
FORWARD_PRINCIPAL(GetPrincipalB)
FORWARD_PRINCIPAL(GetPrincipalC)
#undef FORWARD_PRINCIPAL

#define FORWARD_SET(Op)                                                                       \
  LayerTensorSet* CoupledLayer::Op(CalcContext& cx, const double* wvl, LayerTensorSet* out) { \
    if (reference_ != nullptr) return reference_->Op(cx, wvl, out);                           \
    LayerTensors_SetIso(*out, cops::kOne);                                                    \
    return out;                                                                               \
  }
FORWARD_SET(GetTensorSet)
FORWARD_SET(GetTensorSetB)
FORWARD_SET(GetTensorSetC)
#undef FORWARD_SET

Tensor3* CoupledLayer::RotateEpsTensor(CalcContext& cx, const double* wvl,
                                       const DiagTensor* principal, OrientationRecord* o,
                                       Tensor3* out) {
  // The caller's principal values and orientation are passed on unchanged; the reference supplies
  // only the rotation.
  return reference_ != nullptr ? reference_->RotateEpsTensor(cx, wvl, principal, o, out)
                               : LayerBase::RotateEpsTensor(cx, wvl, principal, o, out);
}
Matrix6* CoupledLayer::RotateMatrix6Set(CalcContext& cx, const double* wvl,
                                        const LayerTensorSet* set, OrientationRecord* o,
                                        Matrix6* out) {
  return reference_ != nullptr ? reference_->RotateMatrix6Set(cx, wvl, set, o, out)
                               : LayerBase::RotateMatrix6Set(cx, wvl, set, o, out);
}

// The type is a macro parameter because these queries return either a Tensor3 or a Matrix6. The
// fallback calls the base version of the same Op, unlike the orientation macro above, which uses
// GetOrientation for all its forms.
#define FORWARD_LAB(Type, Op)                                                                   \
  Type* CoupledLayer::Op(CalcContext& cx, const double* wvl, OrientationRecord* o, Type* out) { \
    return reference_ != nullptr ? reference_->Op(cx, wvl, o, out)                              \
                                 : LayerBase::Op(cx, wvl, o, out);                              \
  }
// The reference is asked for the finished lab-frame tensor, so its own overrides of the steps in
// between take effect.
FORWARD_LAB(Tensor3, GetEpsTensorLab)
FORWARD_LAB(Matrix6, GetMatrix6Lab)
FORWARD_LAB(Tensor3, GetTensorLabB)
FORWARD_LAB(Matrix6, GetMatrix6LabB)
FORWARD_LAB(Tensor3, GetTensorLabC)
FORWARD_LAB(Matrix6, GetMatrix6LabC)
#undef FORWARD_LAB

// The effective-medium layer with anisotropic constituents: its tensor
// operations, the linear mixing of laboratory-frame tensors and 6x6
// matrices, and the laboratory 6x6 matrix of any layer.
#include <cstring>

#include "layers/dispersion/ema_layer.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"

namespace {

constexpr Complex kOne{1.0, 0.0};
constexpr Complex kZeroC{0.0, 0.0};
// One evaluation nests several guarded calls on the same layer, for instance GetTensorSet,
// GetEpsPrincipal and Anisotropy, so the limit has to be well above one. Eight may be in progress;
// the ninth is refused.
constexpr int kMaxTensorDepth = 8;

// The layers whose tensor operations are in progress on this thread,
// innermost last (kept by the thread, never by the layer, so that threads
// computing one model write nothing of it).
struct TensorOps {
  // Room for the nested operations of all layers on the thread together, not per layer. A full
  // stack counts as too deep.
  static constexpr int kRoom = 256;
  const void* layer[kRoom];
  int count = 0;
};
thread_local TensorOps t_tensorOps;

// Counts the tensor operations of a layer in progress; past the limit the
// point fails (a coupling loop) and the caller answers the void medium.
class DepthGuard {
 public:
  explicit DepthGuard(const EmaLayer* layer) {
    TensorOps& ops = t_tensorOps;
    // The new operation counts itself. Entries of other layers in between do not reset the count,
    // so a loop that runs through a second layer is found as well as a layer that holds itself.
    int depth = 1;
    for (int i = 0; i < ops.count; ++i)
      if (ops.layer[i] == layer) ++depth;
    // Nothing is stored when the room is used up, and pushed_ remembers that, so the destructor
    // takes back just what this guard added. Guards have to be locals released in reverse order,
    // because the destructor only lowers the count and does not look for its own entry.
    pushed_ = ops.count < TensorOps::kRoom;
    if (pushed_) ops.layer[ops.count++] = layer;
    tooDeep_ = depth > kMaxTensorDepth || !pushed_;
  }
  ~DepthGuard() {
    if (pushed_) --t_tensorOps.count;
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  // Past the limit the point of cx fails. The anisotropy query has no
  // point: it answers no anisotropy, and the point that asks for the
  // layer's values meets the loop again and fails there.
  bool TooDeep(CalcContext* cx) const {
    if (!tooDeep_) return false;
    static constexpr const char* kLoop =
        "An effective-medium layer contains itself: the point is not computed.";
    if (cx != nullptr) FailPoint(*cx, 1, kLoop);
    LogCalcOnce(kLoop);
    return true;
  }

 private:
  bool pushed_ = false;
  bool tooDeep_ = false;
};

// Adds to what out already holds, so a sum has to be cleared before its first term.
void ScaleAdd(Tensor3& out, const Tensor3& t, double w) {
  for (int i = 0; i < 9; ++i) {
    out.m[i].re += w * t.m[i].re;
    out.m[i].im += w * t.m[i].im;
  }
}

void ScaleAdd(Matrix6& out, const Matrix6& m, double w) {
  ScaleAdd(out.eps, m.eps, w);
  ScaleAdd(out.gamma, m.gamma, w);
  ScaleAdd(out.zeta, m.zeta, w);
  ScaleAdd(out.mu, m.mu, w);
}

void Clear(Tensor3& t) { Tensor3_SetIso(t, kZeroC); }

void Clear(Matrix6& m) {
  Clear(m.eps);
  Clear(m.gamma);
  Clear(m.zeta);
  Clear(m.mu);
}

// Reads only the first n pointers and weights, so a mix of two may pass an unused third entry.
void WeightedTriple(DiagTensor& out, const DiagTensor* t[3], const double w[3], int n) {
  out = {kZeroC, kZeroC, kZeroC};
  for (int k = 0; k < n; ++k) {
    out.x = ComplexAdd(out.x, ComplexMulReal(t[k]->x, w[k]));
    out.y = ComplexAdd(out.y, ComplexMulReal(t[k]->y, w[k]));
    out.z = ComplexAdd(out.z, ComplexMulReal(t[k]->z, w[k]));
  }
}

}  // namespace

// Linear weights from the percentages. With 30 and 20 percent for the second and third
// constituent, a mix of three gives 0.5, 0.3 and 0.2. Kinds 22 and 24 keep the first at 1.0, so
// the others add to it instead of replacing part of it. For two constituents w[2] is filled too,
// but the mixing loops stop before it. A single constituent is handled by the callers before they
// ask for weights.
void EmaLayer::Weights(double w[3]) const {
  w[1] = 0.01 * FractionPercent[1];
  w[2] = 0.01 * FractionPercent[2];
  if (kind == 22 || kind == 24)
    w[0] = 1.0;
  else
    w[0] = ConstituentCount == 3 ? 1.0 - w[1] - w[2] : 1.0 - w[1];
}

// Sorts the layer into the cases the methods below branch on. A count of 0 is isotropic. A count
// of 1 without the 2 bit in flags means one anisotropic constituent whose principal axes serve the
// whole layer. The 2 bit means that no such axes can be used, so the mix is formed in the
// laboratory frame.
EmaLayer::AnisotropyCounts EmaLayer::Anisotropy() {
  AnisotropyCounts a;
  if (ConstituentCount < 1) return a;
  DepthGuard guard(this);
  if (guard.TooDeep(nullptr)) return a;
  // The scan ends at the first empty slot; constituents behind it do not count.
  for (int i = 0; i < ConstituentCount && i < 3 && Constituent[i] != nullptr; ++i) {
    int t = 0;
    if (Constituent[i]->AnisotropyType(&t) == 0) continue;
    if ((t & 2) != 0) ++a.sixBySix;
    int flags = t;
    // A second anisotropic constituent need not share the axes of the first. With two constituents
    // of type 1, the first pass stores its index and flags 1, the second sets constituent -2 and
    // flags 2. This forces the laboratory mix although neither constituent has the 2 bit itself.
    if (a.count > 0) {
      a.constituent = -2;
      flags = 2;
    } else {
      a.constituent = i;
    }
    a.flags = flags;
    ++a.count;
  }
  return a;
}

int EmaLayer::AnisotropyCount() { return Anisotropy().count; }

int EmaLayer::AnisotropyType(int* type) {
  const AnisotropyCounts a = Anisotropy();
  if (type != nullptr) *type = a.flags;
  return a.count;
}

int EmaLayer::HasMagneticTerms() {
  int n = 0;
  for (int i = 0; i < ConstituentCount && i < 3; ++i)
    if (Constituent[i] != nullptr && Constituent[i]->HasMagneticTerms() != 0) ++n;
  return n;
}

// An isotropic layer answers its ordinary mixed epsilon, a layer with one set of axes the mean of
// its principal values, and the laboratory case a linear sum of the constituents' own scalars by
// Weights. Where a needed constituent is missing in that last case, the 1 stored at the start
// stands.
Complex* EmaLayer::GetEpsilonScalar(CalcContext& cx, Complex* out, double wvl) {
  DepthGuard guard(this);
  *out = kOne;
  if (guard.TooDeep(&cx)) return out;
  int t = 0;
  const int a = AnisotropyType(&t);
  if ((t & 2) == 0) {
    if (a == 0) {
      *out = LayerEpsAt(cx, this, wvl);
    } else {
      DiagTensor d;
      GetEpsPrincipal(cx, &wvl, &d);
      *out = DiagTensor_Mean(d);
    }
    return out;
  }
  if (Constituent[0] == nullptr) return out;
  if (ConstituentCount == 1) return Constituent[0]->GetEpsilonScalar(cx, out, wvl);
  if ((ConstituentCount == 2 || ConstituentCount == 3) && ConstituentsPresent()) {
    double w[3];
    Weights(w);
    Complex sum = kZeroC;
    for (int k = 0; k < ConstituentCount; ++k) {
      Complex s;
      Constituent[k]->GetEpsilonScalar(cx, &s, wvl);
      sum = ComplexAdd(sum, ComplexMulReal(s, w[k]));
    }
    *out = sum;
  }
  return out;
}

void EmaLayer::GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) {
  const int c = Anisotropy().constituent;
  // With a single anisotropic constituent the layer takes that constituent's angles; the -2 that
  // marks several fits no slot and leads to the layer-base form.
  if (c >= 0 && c <= 2) {
    if (Constituent[c] != nullptr) Constituent[c]->GetOrientation(cx, azimuth, out);
    return;
  }
  LayerBase::GetOrientation(cx, azimuth, out);
}

DiagTensor* EmaLayer::GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) {
  DepthGuard guard(this);
  DiagTensor_SetIso(*out, kOne);
  if (guard.TooDeep(&cx)) return out;
  int t = 0;
  if (AnisotropyType(&t) == 0) {
    DiagTensor_SetIso(*out, LayerEpsAt(cx, this, *wvl));
    return out;
  }
  if (Constituent[0] == nullptr) return out;
  if (ConstituentCount == 1) return Constituent[0]->GetEpsPrincipal(cx, wvl, out);
  if ((ConstituentCount != 2 && ConstituentCount != 3) || !ConstituentsPresent()) return out;
  // Exactly one constituent is anisotropic here, so its axes are the layer's and each axis can be
  // mixed as a scalar problem of its own.
  if ((t & 2) == 0) {
    DiagTensor d[3];
    for (int k = 0; k < ConstituentCount; ++k) Constituent[k]->GetEpsPrincipal(cx, wvl, &d[k]);
    const EmaMixSettings s = MixSettings();
    if (ConstituentCount == 2) {
      out->x = EmaLayer_MixTwo(s, d[0].x, d[1].x, DepolFactor);
      out->y = EmaLayer_MixTwo(s, d[0].y, d[1].y, DepolFactor);
      out->z = EmaLayer_MixTwo(s, d[0].z, d[1].z, DepolFactor);
    } else {
      out->x = EmaLayer_MixThree(s, d[0].x, d[1].x, d[2].x, DepolFactor);
      out->y = EmaLayer_MixThree(s, d[0].y, d[1].y, d[2].y, DepolFactor);
      out->z = EmaLayer_MixThree(s, d[0].z, d[1].z, d[2].z, DepolFactor);
    }
    return out;
  }
  // Unrotated: the records are the call's own.
  OrientationRecord o{};
  Tensor3 lab{};
  MixEpsTensorLab(cx, wvl, &o, &lab);
  // Elements 0, 4 and 8 are the diagonal of the 3x3 tensor; a principal triple has no place for
  // the off-diagonal terms, so they are dropped.
  out->x = lab.m[0];
  out->y = lab.m[4];
  out->z = lab.m[8];
  return out;
}

LayerTensorSet* EmaLayer::GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out) {
  DepthGuard guard(this);
  LayerTensors_SetIso(*out, kOne);
  if (guard.TooDeep(&cx)) return out;
  int t = 0;
  if (AnisotropyType(&t) == 0) {
    LayerTensors_SetIso(*out, LayerEpsAt(cx, this, *wvl));
    return out;
  }
  // Without magnetic terms the mixed epsilon is all the constituents contribute, so the set is
  // built from the principal values and no 6x6 matrix is formed.
  if (HasMagneticTerms() == 0) {
    DiagTensor d;
    GetEpsPrincipal(cx, wvl, &d);
    LayerTensors_CopyPrincipal(*out, d);
    return out;
  }
  if (Constituent[0] == nullptr) return out;
  if (ConstituentCount == 1) return Constituent[0]->GetTensorSet(cx, wvl, out);
  if ((ConstituentCount != 2 && ConstituentCount != 3) || !ConstituentsPresent()) return out;
  if ((t & 2) == 0) {
    // The constituents' sets are records of the call: threads mixing one
    // layer at once share nothing.
    LayerTensorSet first, second, third{};
    Constituent[0]->GetTensorSet(cx, wvl, &first);
    Constituent[1]->GetTensorSet(cx, wvl, &second);
    if (ConstituentCount == 3) Constituent[2]->GetTensorSet(cx, wvl, &third);
    const EmaMixSettings s = MixSettings();
    const LayerTensorSet* sets[3] = {&first, &second, &third};
    if (ConstituentCount == 2) {
      out->eps.x = EmaLayer_MixTwo(s, first.eps.x, second.eps.x, DepolFactor);
      out->eps.y = EmaLayer_MixTwo(s, first.eps.y, second.eps.y, DepolFactor);
      out->eps.z = EmaLayer_MixTwo(s, first.eps.z, second.eps.z, DepolFactor);
    } else {
      out->eps.x = EmaLayer_MixThree(s, first.eps.x, second.eps.x, third.eps.x, DepolFactor);
      out->eps.y = EmaLayer_MixThree(s, first.eps.y, second.eps.y, third.eps.y, DepolFactor);
      out->eps.z = EmaLayer_MixThree(s, first.eps.z, second.eps.z, third.eps.z, DepolFactor);
    }
    double w[3];
    // The effective-medium formula is applied to epsilon only; gamma, zeta and mu are summed
    // linearly.
    Weights(w);
    const DiagTensor* gammas[3] = {&sets[0]->gamma, &sets[1]->gamma, &sets[2]->gamma};
    const DiagTensor* zetas[3] = {&sets[0]->zeta, &sets[1]->zeta, &sets[2]->zeta};
    const DiagTensor* mus[3] = {&sets[0]->mu, &sets[1]->mu, &sets[2]->mu};
    WeightedTriple(out->gamma, gammas, w, ConstituentCount);
    WeightedTriple(out->zeta, zetas, w, ConstituentCount);
    WeightedTriple(out->mu, mus, w, ConstituentCount);
    return out;
  }
  // A zeroed record adds no turn of the layer as a whole, while each constituent still enters at
  // its own angles. MixLab also writes to the record, which is one more reason for it to be local.
  OrientationRecord o{};
  Matrix6 m6{};
  MixMatrix6Lab(cx, wvl, &o, &m6);
  const Tensor3* blocks[4] = {&m6.eps, &m6.gamma, &m6.zeta, &m6.mu};
  DiagTensor* triples[4] = {&out->eps, &out->gamma, &out->zeta, &out->mu};
  for (int b = 0; b < 4; ++b) {
    triples[b]->x = blocks[b]->m[0];
    triples[b]->y = blocks[b]->m[4];
    triples[b]->z = blocks[b]->m[8];
  }
  return out;
}

Tensor3* EmaLayer::RotateEpsTensor(CalcContext& cx, const double* wvl, const DiagTensor* principal,
                                   OrientationRecord* o, Tensor3* out) {
  DepthGuard guard(this);
  if (guard.TooDeep(&cx)) {
    Tensor3_SetIso(*out, kOne);
    return out;
  }
  const AnisotropyCounts a = Anisotropy();
  const int t = a.flags;
  if (a.count == 0) {
    Tensor3_SetIso(*out, principal->x);
    return out;
  }
  if (Constituent[0] == nullptr) {
    Tensor3_SetIso(*out, kOne);
    return out;
  }
  // Without common axes a principal triple cannot be turned into the right tensor, so it is set
  // aside and the mix is computed again at the wavelength. GetEpsTensorLab goes to the layer base
  // only when the 2 bit is clear, the opposite test, so the two cannot send the same case back and
  // forth.
  if ((t & 2) != 0) return GetEpsTensorLab(cx, wvl, o, out);
  // The constituent that owns the axes does the turning, but on the layer's mixed values in
  // principal, not on its own.
  if (a.constituent >= 0 && a.constituent <= 2) {
    if (Constituent[a.constituent] != nullptr)
      Constituent[a.constituent]->RotateEpsTensor(cx, wvl, principal, o, out);
    return out;
  }
  Tensor3_SetIso(*out, kOne);
  return out;
}

Matrix6* EmaLayer::RotateMatrix6Set(CalcContext& cx, const double* wvl, const LayerTensorSet* set,
                                    OrientationRecord* o, Matrix6* out) {
  DepthGuard guard(this);
  if (guard.TooDeep(&cx)) {
    Matrix6_SetIso(*out, kOne);
    return out;
  }
  const AnisotropyCounts a = Anisotropy();
  const int t = a.flags;
  if (a.count == 0) {
    Matrix6_SetIso(*out, set->eps.x);
    return out;
  }
  if (HasMagneticTerms() == 0) {
    RotateEpsTensor(cx, wvl, &set->eps, o, &out->eps);
    // With no magnetic terms only epsilon needs turning; the other three blocks take their
    // diagonals as they are.
    Tensor3_FromDiag(out->gamma, set->gamma);
    Tensor3_FromDiag(out->zeta, set->zeta);
    Tensor3_FromDiag(out->mu, set->mu);
    return out;
  }
  if (Constituent[0] == nullptr) {
    Matrix6_SetIso(*out, kOne);
    return out;
  }
  if ((t & 2) != 0) return GetMatrix6Lab(cx, wvl, o, out);
  if (a.constituent >= 0 && a.constituent <= 2) {
    if (Constituent[a.constituent] != nullptr)
      Constituent[a.constituent]->RotateMatrix6Set(cx, wvl, set, o, out);
    return out;
  }
  Matrix6_SetIso(*out, kOne);
  return out;
}

Tensor3* EmaLayer::GetEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                   Tensor3* out) {
  DepthGuard guard(this);
  if (guard.TooDeep(&cx)) {
    Tensor3_SetIso(*out, kOne);
    return out;
  }
  int t = 0;
  AnisotropyType(&t);
  if ((t & 2) == 0) return LayerBase::GetEpsTensorLab(cx, wvl, o, out);
  if (Constituent[0] == nullptr) {
    Tensor3_SetIso(*out, kOne);
    return out;
  }
  // A single constituent is the medium itself, so it gets the caller's orientation directly, with
  // no weights and no second rotation.
  if (ConstituentCount == 1) return Constituent[0]->GetEpsTensorLab(cx, wvl, o, out);
  if ((ConstituentCount == 2 || ConstituentCount == 3) && ConstituentsPresent())
    return MixEpsTensorLab(cx, wvl, o, out);
  Tensor3_SetIso(*out, kOne);
  return out;
}

Matrix6* EmaLayer::GetMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                 Matrix6* out) {
  DepthGuard guard(this);
  if (guard.TooDeep(&cx)) {
    Matrix6_SetIso(*out, kOne);
    return out;
  }
  int t = 0;
  AnisotropyType(&t);
  if ((t & 2) == 0) return LayerBase::GetMatrix6Lab(cx, wvl, o, out);
  if (Constituent[0] == nullptr) {
    Matrix6_SetIso(*out, kOne);
    return out;
  }
  if (ConstituentCount == 1) return Constituent[0]->GetMatrix6Lab(cx, wvl, o, out);
  if ((ConstituentCount == 2 || ConstituentCount == 3) && ConstituentsPresent())
    return MixMatrix6Lab(cx, wvl, o, out);
  Matrix6_SetIso(*out, kOne);
  return out;
}

namespace {

// What the mixing below picks by the type it sums.
const Tensor3* LabOf(CalcContext& cx, LayerBase* layer, const double* wvl, const double* azimuth,
                     OrientationRecord& rec, Tensor3& own) {
  return LayerConstitutive6x6Into(cx, layer, wvl, azimuth, rec, own);
}
const Matrix6* LabOf(CalcContext& cx, LayerBase* layer, const double* wvl, const double* azimuth,
                     OrientationRecord& rec, Matrix6& own) {
  return LayerMatrix6LabInto(cx, layer, wvl, azimuth, rec, own);
}
// Together with LabOf, Clear and ScaleAdd these overloads are what MixLab needs from the type it
// sums; another type would need the whole set.
void SetIso(Tensor3& t, Complex value) { Tensor3_SetIso(t, value); }
void SetIso(Matrix6& m, Complex value) { Matrix6_SetIso(m, value); }
void Rotate(OrientationRecord& o, const Tensor3& in, Tensor3& out) { RotateTensor3(o, in, out); }
void Rotate(OrientationRecord& o, const Matrix6& in, Matrix6& out) { RotateMatrix6(o, in, out); }

// The weighted sum of the constituents' laboratory tensors (or matrices),
// each with its own angles at the orientation's first angle as azimuth,
// turned by the orientation's remaining angles. Each constituent's tensor
// is formed in records of this call: the constituents are shared with every
// thread that mixes them.
template <class T>
T* MixLab(CalcContext& cx, LayerBase* const* constituents, int n, const double w[3],
          const double* wvl, OrientationRecord* o, T* out) {
  const double azimuth = o->angle[0];
  T sum;
  Clear(sum);
  OrientationRecord rec;
  T own;
  for (int k = 0; k < n; ++k) {
    // One missing constituent voids the whole result, since a sum without it would have lost part
    // of its weight.
    if (constituents[k] == nullptr) {
      SetIso(*out, kOne);
      return out;
    }
    // The returned tensor is added at once, because rec and own are used again for the next
    // constituent.
    ScaleAdd(sum, *LabOf(cx, constituents[k], wvl, &azimuth, rec, own), w[k]);
  }
  // The azimuth is already in each constituent's tensor. Left in the record it would be applied
  // twice, so that an azimuth of 30 would turn the result by another 30. The caller's record comes
  // back with this angle at 0, so a caller that still needs it must save it first.
  o->angle[0] = 0.0;
  Rotate(*o, sum, *out);
  return out;
}

}  // namespace

Tensor3* EmaLayer::MixEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                   Tensor3* out) {
  double w[3];
  Weights(w);
  // A count other than 2 is taken as 3, so the callers check for 2 or 3 constituents, all present,
  // before they come here.
  return MixLab(cx, Constituent, ConstituentCount == 2 ? 2 : 3, w, wvl, o, out);
}

Matrix6* EmaLayer::MixMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                 Matrix6* out) {
  double w[3];
  Weights(w);
  return MixLab(cx, Constituent, ConstituentCount == 2 ? 2 : 3, w, wvl, o, out);
}

Matrix6* LayerMatrix6LabInto(CalcContext& cx, LayerBase* layer, const double* wvl,
                             const double* azimuth, OrientationRecord& o, Matrix6& m6) {
  int t = 0;
  // The layer must not be null; MixLab tests for that before it calls. For an isotropic layer the
  // function returns before o is filled, so o holds an orientation only after an anisotropic one.
  if (layer->AnisotropyType(&t) == 0) {
    Matrix6_SetIso(m6, LayerEpsAt(cx, layer, *wvl));
    return &m6;
  }
  const bool magnetic = layer->HasMagneticTerms() != 0;
  layer->GetOrientation(cx, azimuth, &o);
  if ((t & 2) != 0) {
    if (!magnetic) {
      // Sets the whole matrix to the isotropic medium of epsilon 1. The next call writes only the
      // eps block, so gamma, zeta and mu keep their values for a non-magnetic medium.
      Matrix6_SetIso(m6, kOne);
      layer->GetEpsTensorLab(cx, wvl, &o, &m6.eps);
    } else {
      layer->GetMatrix6Lab(cx, wvl, &o, &m6);
    }
    return &m6;
  }
  if (!magnetic) {
    Matrix6_SetIso(m6, kOne);
    DiagTensor principal;
    // Values and rotation are separate steps because RotateEpsTensor turns what it is given: for a
    // mix, the principal values must be the layer's mixed ones.
    layer->GetEpsPrincipal(cx, wvl, &principal);
    layer->RotateEpsTensor(cx, wvl, &principal, &o, &m6.eps);
  } else {
    LayerTensorSet set;
    layer->GetTensorSet(cx, wvl, &set);
    layer->RotateMatrix6Set(cx, wvl, &set, &o, &m6);
  }
  return &m6;
}

// ---- the biaxial Bruggeman layer keeps the layer-base forms --------------------

Complex* BrugBiaxialLayer::GetEpsilonScalar(CalcContext& cx, Complex* out, double wvl) {
  DiagTensor d;
  GetEpsPrincipal(cx, &wvl, &d);
  *out = DiagTensor_Mean(d);
  return out;
}
void BrugBiaxialLayer::GetOrientation(CalcContext& cx, const double* azimuth,
                                      OrientationRecord* out) {
  LayerBase::GetOrientation(cx, azimuth, out);
}
LayerTensorSet* BrugBiaxialLayer::GetTensorSet(CalcContext& cx, const double* wvl,
                                               LayerTensorSet* out) {
  // Only the principal epsilon enters the set, so magnetic terms of a constituent play no part
  // here.
  DiagTensor d;
  GetEpsPrincipal(cx, wvl, &d);
  LayerTensors_CopyPrincipal(*out, d);
  return out;
}
Tensor3* BrugBiaxialLayer::RotateEpsTensor(CalcContext& cx, const double* wvl,
                                           const DiagTensor* principal, OrientationRecord* o,
                                           Tensor3* out) {
  // The qualified call takes the layer-base rotation, where EmaLayer hands the turn to its
  // anisotropic constituent.
  return LayerBase::RotateEpsTensor(cx, wvl, principal, o, out);
}
Matrix6* BrugBiaxialLayer::RotateMatrix6Set(CalcContext& cx, const double* wvl,
                                            const LayerTensorSet* set, OrientationRecord* o,
                                            Matrix6* out) {
  return LayerBase::RotateMatrix6Set(cx, wvl, set, o, out);
}
Tensor3* BrugBiaxialLayer::GetEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                           Tensor3* out) {
  // The layer base forms the laboratory tensor here without the test for a laboratory mix that
  // EmaLayer makes first.
  return LayerBase::GetEpsTensorLab(cx, wvl, o, out);
}
Matrix6* BrugBiaxialLayer::GetMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                         Matrix6* out) {
  return LayerBase::GetMatrix6Lab(cx, wvl, o, out);
}

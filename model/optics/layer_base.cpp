/*
 * Supplies the default optics of a model layer, the shared list of live layers, and the hooks
 * through which the stack code and the dialogs plug in. An optical question runs from a scalar or
 * tensor method to LayerEpsAt and from there to the layer's own GetEpsilon, so a kind that
 * overrides one link changes the answers built on it. The two face families share helpers that
 * reach the layer through member pointers. Constructor and destructor keep the list in step with
 * the listed layers. The matrix and transfer hooks must be set before the defaults that use them
 * run, or the point is failed.
 */
#include "model/optics/layer_base.h"

#include <cstdlib>
#include <cstring>

#include "model/optics/calc_context.h"

LiveLayerRegistryRecord LiveLayerRegistry;
int LayerValueFormatDefault = 5;
int LayerErrorFormatDefault = 3;

namespace {

constexpr Complex kLayerBaseOne{1.0, 0.0};
// The array grows by a fixed step: the first layer allocates 100 entries, the 101st moves them
// into an array of 200.
constexpr int kRegistryStep = 100;
// CollectSubLayers asks for slots 0 to 19, so a kind that puts a constituent in slot 20 or later
// would not have it collected.
constexpr int kSubLayerSlotsExamined = 20;

PackDeltaFn g_packDelta = nullptr;
LayerTransferFn g_transferExp = nullptr;
LayerTransferFn g_transferIso = nullptr;

char g_shortDescription[LayerBase::kShortDescriptionRoom] = "";

// The anisotropic default of the scalar operations: the mean principal value.
Complex MeanOf(const DiagTensor& d) { return DiagTensor_Mean(d); }

}  // namespace

// ---- registry -------------------------------------------------------------

bool LiveLayerRegistry_Add(LayerBase* layer) {
  LiveLayerRegistryRecord& r = LiveLayerRegistry;
  if (r.count >= r.capacity) {
    const int capacity = r.capacity + kRegistryStep;
    // The new array is obtained before the old one is freed, so a failed allocation returns with
    // entries, count and capacity as they were.
    auto* grown = static_cast<LayerBase**>(std::malloc(sizeof(LayerBase*) * capacity));
    if (grown == nullptr) return false;
    if (r.count > 0) std::memcpy(grown, r.entries, sizeof(LayerBase*) * r.count);
    std::free(r.entries);
    r.entries = grown;
    r.capacity = capacity;
  }
  r.entries[r.count++] = layer;
  return true;
}

void LiveLayerRegistry_Remove(LayerBase* layer) {
  LiveLayerRegistryRecord& r = LiveLayerRegistry;
  for (int i = 0; i < r.count; ++i) {
    if (r.entries[i] != layer) continue;
    // The last entry fills the gap, so the order of the list is not kept: removing b from a, b, c,
    // d leaves a, d, c. When the layer is itself the last entry, the copy changes nothing and the
    // next line clears it.
    r.entries[i] = r.entries[r.count - 1];
    r.entries[r.count - 1] = nullptr;
    --r.count;
    return;
  }
}

// A call may create or delete layers, so count and array are read afresh
// at every step.
void InvalidateAllLayerCaches() {
  for (int i = 0; i < LiveLayerRegistry.count; ++i) {
    LayerBase* layer = LiveLayerRegistry.entries[i];
    if (layer != nullptr) layer->InvalidateEpsCache();
  }
}

void AllocAllWvlCaches() {
  for (int i = 0; i < LiveLayerRegistry.count; ++i) {
    LayerBase* layer = LiveLayerRegistry.entries[i];
    if (layer != nullptr) layer->AllocWvlCache(layer->tableCount);
  }
}

// Goes on after a failure so that the other layers still get their new size. Layers without a grid
// table are passed over and gain none; after a call with n = 0 has freed the tables, a later call
// therefore does not bring them back.
bool ResizeAllGridTables(int n) {
  bool ok = true;
  for (int i = 0; i < LiveLayerRegistry.count; ++i) {
    LayerBase* layer = LiveLayerRegistry.entries[i];
    if (layer != nullptr && layer->gridTable != nullptr && LayerGridTableAlloc(layer, n) == 0)
      ok = false;
  }
  return ok;
}

int LayerGridTableAlloc(LayerBase* layer, int n) {
  if (layer == nullptr || n < 0) return 0;
  // A table that already has the right size keeps its contents, so a caller that wants fresh
  // values must fill it itself.
  if (layer->gridTable != nullptr && layer->gridCount == n) return 1;
  Complex* table = nullptr;
  if (n > 0) {
    // Cleared storage makes the entries past the old count 0. Growing from 5 to 8 keeps entries 0
    // to 4 and leaves 5 to 7 at 0; shrinking from 5 to 3 keeps the first three.
    table = static_cast<Complex*>(std::calloc(static_cast<size_t>(n), sizeof(Complex)));
    if (table == nullptr) return 0;
    const int keep = layer->gridCount < n ? layer->gridCount : n;
    if (layer->gridTable != nullptr && keep > 0)
      std::memcpy(table, layer->gridTable, sizeof(Complex) * keep);
  }
  // The old table is released only once its entries are copied; with n = 0 no new table was made
  // and the layer ends with a null pointer and count 0.
  std::free(layer->gridTable);
  layer->gridTable = table;
  layer->gridCount = n;
  // The hint is an index into the table and must stay below the count: a hint of 7 goes back to 0
  // when the table shrinks to 5 entries.
  if (layer->gridHint >= n) layer->gridHint = 0;
  return 1;
}

void SetPackDeltaHook(PackDeltaFn fn) { g_packDelta = fn; }
PackDeltaFn PackDeltaHook() { return g_packDelta; }
LayerTransferFn LayerTransferExpHook() { return g_transferExp; }

namespace {
// Kept as a bare pointer and not copied, so the slots must outlive the layers' use of them. While
// it is null, the forwarding methods below answer 0.
const LayerDialogSlots* g_dialogSlots = nullptr;
}  // namespace

void SetLayerDialogSlots(const LayerDialogSlots* slots) { g_dialogSlots = slots; }

int LayerBase::DialogExchangeAll(LayerDialogExchange& dialog) {
  return g_dialogSlots != nullptr ? g_dialogSlots->exchangeAll(*this, dialog) : 0;
}

int LayerBase::DialogInitDisplay(LayerDialogExchange& dialog) {
  return g_dialogSlots != nullptr ? g_dialogSlots->initDisplay(*this, dialog) : 0;
}

int LayerBase::DialogOkLocal(LayerDialogExchange& dialog, INT_PTR& result) {
  return g_dialogSlots != nullptr ? g_dialogSlots->okLocal(*this, dialog, result) : 0;
}

int LayerBase::DialogCancelLocal(LayerDialogExchange& dialog, INT_PTR& result) {
  return g_dialogSlots != nullptr ? g_dialogSlots->cancelLocal(*this, dialog, result) : 0;
}

int LayerBase::DialogProcess(LayerDialogExchange& dialog, int control, int notification) {
  return g_dialogSlots != nullptr ? g_dialogSlots->process(*this, dialog, control, notification)
                                  : 0;
}

INT_PTR LayerBase::DialogDefaultMessage(LayerDialogExchange& dialog, HWND window, UINT message,
                                        WPARAM wParam, LPARAM lParam) {
  return g_dialogSlots != nullptr
             ? g_dialogSlots->defaultMessage(*this, dialog, window, message, wParam, lParam)
             : 0;
}

int LayerBase::DialogPaint(LayerDialogExchange&) { return 0; }

// Goes through the virtual ValidateLayer, so a kind that overrides only that one is also checked
// while its dialog is open.
const char* LayerBase::ValidateInDialog(LayerDialogExchange&) { return ValidateLayer(); }

void SetLayerTransferHooks(LayerTransferFn exponential, LayerTransferFn isotropic) {
  g_transferExp = exponential;
  g_transferIso = isotropic;
}

// Looks at the isotropic hook alone; a true answer says nothing about the exponential one.
bool LayerTransferRegistered() { return g_transferIso != nullptr; }

void LayerBase_ResetForTests() {
  // Frees the pointer array but not the layers it names. A layer destroyed later is not found by
  // LiveLayerRegistry_Remove, which then does nothing.
  std::free(LiveLayerRegistry.entries);
  LiveLayerRegistry = LiveLayerRegistryRecord{};
  g_packDelta = nullptr;
  g_transferExp = nullptr;
  g_transferIso = nullptr;
  // These two codes repeat the initial values at the top and must be changed together with them.
  LayerValueFormatDefault = 5;
  LayerErrorFormatDefault = 3;
}

// ---- construction ---------------------------------------------------------

LayerBase::LayerBase() {
  // Nothing matches before a store.
  cachedStamp = kNoCalcSerial;
  tableStamp = kNoCalcSerial;
  // The registry holds a plain pointer, so from here on the loops over all layers reach this
  // object until its destructor takes it out.
  LiveLayerRegistry_Add(this);
}

LayerBase::LayerBase(Unlisted) : listed_(false) {
  // Its caches are never consulted: the stamps match no serial.
  cachedStamp = tableStamp = kNoCalcSerial;
  // With cacheOn at 0 the base's EpsOfWavelengthAlone answers false, and through it
  // EpsMemoAllowed, so the context's memo does not keep this layer's epsilon either.
  cacheOn = 0;
  tableOn = 0;
}

LayerBase::~LayerBase() {
  std::free(gridTable);
  gridTable = nullptr;
  FreeEpsTable();
  // An unlisted layer skips the removal, so the thread that owns it does not touch the shared
  // array.
  if (listed_) LiveLayerRegistry_Remove(this);
  // The three holders may share their objects with copies of this layer; releasing gives up this
  // layer's share.
  tensorSet.Release();
  matrix6.Release();
  orientation.Release();
}

LayerBase& LayerBase::operator=(const LayerBase& other) {
  // Without this test a self-assignment would free the grid table below and then have nothing left
  // to copy from.
  if (this == &other) return *this;
  template_name = other.template_name;
  // Brings over the one-value cache with its stamp as well, since those are plain values. listed_
  // is not among them: each layer keeps its own standing in the registry.
  LayerBaseValues::operator=(other);
  std::free(gridTable);
  gridTable = nullptr;
  // With no table and a count of 0, LayerGridTableAlloc sees an empty layer and has no old entries
  // to keep. If its allocation fails, the copy is left without a grid table, and the copying below
  // is skipped.
  gridCount = 0;
  if (other.gridTable != nullptr && other.gridCount > 0 &&
      LayerGridTableAlloc(this, other.gridCount) != 0)
    std::memcpy(gridTable, other.gridTable, sizeof(Complex) * other.gridCount);
  // Set again after the allocation, which may have put the hint back to 0.
  gridHint = other.gridHint;
  FreeEpsTable();
  tableCount = 0;
  tableCheckWvl = -9999.0;
  // The value assignment above has just copied the other layer's stamp, which would vouch for a
  // table this layer does not hold; it is reset so that it matches no serial.
  tableStamp = kNoCalcSerial;
  return *this;
}

// ---- small queries --------------------------------------------------------

int LayerBase::HasOpticalConstants() { return constantForm != 3 ? 1 : 0; }

int LayerBase::AnisotropyCount() { return 0; }

int LayerBase::AnisotropyType(int* type) {
  // Type 0 leaves bit 2 clear, so a kind that overrides only AnisotropyCount has its faces built
  // from the face's principal values. A null pointer asks for the count alone.
  if (type != nullptr) *type = 0;
  return AnisotropyCount();
}

int LayerBase::ShowsOwnMicronValue() { return 0; }
int LayerBase::HasMagneticTerms() { return 0; }

int LayerBase::PackDelta(CalcContext& cx, double wvl, double thick, double kx, CMat4* out) {
  if (g_packDelta == nullptr) {
    // The point is failed explicitly because 0 is also the answer for a differential matrix, so
    // the return value cannot tell the two apart.
    FailPoint(cx, 1, "The 4x4 layer matrices are not registered: the point is not computed.");
    return 0;
  }
  return g_packDelta(cx, this, wvl, thick, kx, out);
}

// ---- optical constants ----------------------------------------------------

Complex* LayerBase::GetN(CalcContext& cx, Complex* out, double wvl) {
  // Epsilon is first written to the caller's variable and then replaced by its root. The call goes
  // straight to GetEpsilon, so no cached value is used.
  GetEpsilon(cx, out, wvl);
  *out = ComplexSqrt(*out);
  return out;
}

// The end of the chain. An override has to compute its value itself: asking LayerEpsAt for the
// same layer would lead back here.
Complex* LayerBase::GetEpsilon(CalcContext& /*cx*/, Complex* out, double) {
  *out = kLayerBaseOne;
  return out;
}

// The mean is taken over GetEpsPrincipal, so an anisotropic kind must override that method too;
// with the base's version the three values are equal and the mean is just LayerEpsAt.
Complex* LayerBase::GetEpsilonScalar(CalcContext& cx, Complex* out, double wvl) {
  if (AnisotropyCount() != 0) {
    DiagTensor d;
    GetEpsPrincipal(cx, &wvl, &d);
    *out = MeanOf(d);
  } else {
    *out = LayerEpsAt(cx, this, wvl);
  }
  return out;
}

Complex* LayerBase::GetEpsilonCached(CalcContext& cx, Complex* out, double wvl) {
  *out = LayerEpsAt(cx, this, wvl);
  return out;
}

Complex* LayerBase::GetScalarB(CalcContext& cx, Complex* out, double wvl) {
  if (AnisotropyCount() != 0) {
    DiagTensor d;
    GetPrincipalB(cx, &wvl, &d);
    *out = MeanOf(d);
    return out;
  }
  // Calls the virtual face method rather than LayerEpsAt, so a graded kind that overrides
  // GetEpsilonCached alone also changes this scalar.
  return GetEpsilonCached(cx, out, wvl);
}

// Belongs to the third family in spite of the B in its name: GetScalarC and kFaceC take their
// scalar from here.
Complex* LayerBase::GetCachedB(CalcContext& cx, Complex* out, double wvl) {
  *out = LayerEpsAt(cx, this, wvl);
  return out;
}

Complex* LayerBase::GetScalarC(CalcContext& cx, Complex* out, double wvl) {
  if (AnisotropyCount() != 0) {
    DiagTensor d;
    GetPrincipalC(cx, &wvl, &d);
    *out = MeanOf(d);
    return out;
  }
  return GetCachedB(cx, out, wvl);
}

void LayerBase::GetOrientation(CalcContext&, const double* azimuth, OrientationRecord* out) {
  out->azimuthOffset = 0.0;
  // A null azimuth counts as 0.
  out->angle[0] = azimuth != nullptr ? *azimuth : 0.0;
  out->angle[1] = 0.0;
  out->angle[2] = 0.0;
}

DiagTensor* LayerBase::GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) {
  DiagTensor_SetIso(*out, LayerEpsAt(cx, this, *wvl));
  return out;
}

LayerTensorSet* LayerBase::GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out) {
  if (AnisotropyCount() != 0) {
    DiagTensor d;
    GetEpsPrincipal(cx, wvl, &d);
    LayerTensors_CopyPrincipal(*out, d);
  } else {
    LayerTensors_SetIso(*out, LayerEpsAt(cx, this, *wvl));
  }
  return out;
}

namespace {

// The isotropic stand-in of a layer: without cross terms the isotropic set of
// the scalar; with them the full set with every triple replaced by its mean
// (the dielectric triple by the scalar).
LayerTensorSet* MeanSet(LayerBase& layer, Complex scalar, LayerTensorSet* full,
                        LayerTensorSet* out) {
  // A null set marks a layer without cross terms, for which the scalar says everything.
  if (full == nullptr) {
    LayerTensors_SetIso(*out, scalar);
    return out;
  }
  // The copy is taken before anything is written, so the result stays right even if out and full
  // are the same set.
  const LayerTensorSet s = *full;
  DiagTensor_SetIso(out->eps, scalar);
  // Each triple loses its direction but keeps its mean: values of 1, 1 and 4 become 2, 2 and 2.
  DiagTensor_SetIso(out->gamma, DiagTensor_Mean(s.gamma));
  DiagTensor_SetIso(out->zeta, DiagTensor_Mean(s.zeta));
  DiagTensor_SetIso(out->mu, DiagTensor_Mean(s.mu));
  (void)layer;
  return out;
}

}  // namespace

LayerTensorSet* LayerBase::GetTensorSetFull(CalcContext& cx, const double* wvl,
                                            LayerTensorSet* out) {
  Complex scalar;
  // For an anisotropic layer this is already the mean principal value, so MeanSet does not average
  // the dielectric triple again.
  GetEpsilonScalar(cx, &scalar, *wvl);
  if (HasMagneticTerms() == 0) return MeanSet(*this, scalar, nullptr, out);
  LayerTensorSet full;
  GetTensorSet(cx, wvl, &full);
  return MeanSet(*this, scalar, &full, out);
}

Tensor3* LayerBase::RotateEpsTensor(CalcContext& /*cx*/, const double*, const DiagTensor* principal,
                                    OrientationRecord* o, Tensor3* out) {
  RotateDiagTensor3(*o, *principal, *out);
  return out;
}

Matrix6* LayerBase::RotateMatrix6Set(CalcContext& /*cx*/, const double*, const LayerTensorSet* set,
                                     OrientationRecord* o, Matrix6* out) {
  Matrix6_FromDiags(*out, *set);
  // The rotation works in place: the matrix just built in out is both its source and its target.
  RotateMatrix6(*o, *out, *out);
  return out;
}

Tensor3* LayerBase::GetEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                    Tensor3* out) {
  LayerTensorSet set;  // the call's own: an evaluation writes no layer
  GetEpsPrincipal(cx, wvl, &set.eps);
  const DiagTensor principal = set.eps;
  return RotateEpsTensor(cx, wvl, &principal, o, out);
}

Matrix6* LayerBase::GetMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                  Matrix6* out) {
  LayerTensorSet set;
  GetTensorSet(cx, wvl, &set);
  const LayerTensorSet copy = set;
  return RotateMatrix6Set(cx, wvl, &copy, o, out);
}

// ---- the two face families ------------------------------------------------
//
// Both follow the same rules, with the face's scalar epsilon, principal
// values and tensor set; they are written once here.

namespace {

// The members named here are virtual, and a call through such a pointer still picks the layer's
// override. That is how one helper serves both faces and still reaches a graded kind's own face
// values.
struct FaceOps {
  Complex* (LayerBase::*eps)(CalcContext&, Complex*, double);
  DiagTensor* (LayerBase::*principal)(CalcContext&, const double*, DiagTensor*);
  LayerTensorSet* (LayerBase::*set)(CalcContext&, const double*, LayerTensorSet*);
  Tensor3* (LayerBase::*tensorLab)(CalcContext&, const double*, OrientationRecord*, Tensor3*);
};

const FaceOps kFaceB{&LayerBase::GetEpsilonCached, &LayerBase::GetPrincipalB,
                     &LayerBase::GetTensorSetB, &LayerBase::GetTensorLabB};
const FaceOps kFaceC{&LayerBase::GetCachedB, &LayerBase::GetPrincipalC, &LayerBase::GetTensorSetC,
                     &LayerBase::GetTensorLabC};

// The default behind GetPrincipalB and GetPrincipalC. It takes the whole-layer values when
// anisotropic, not f.principal, which would come straight back here and never end. A kind whose
// faces differ must override the face methods.
DiagTensor* FacePrincipal(CalcContext& cx, LayerBase& l, const FaceOps& f, const double* wvl,
                          DiagTensor* out) {
  if (l.AnisotropyCount() != 0) return l.GetEpsPrincipal(cx, wvl, out);
  Complex e;
  (l.*f.eps)(cx, &e, *wvl);
  DiagTensor_SetIso(*out, e);
  return out;
}

LayerTensorSet* FaceSet(CalcContext& cx, LayerBase& l, const FaceOps& f, const double* wvl,
                        LayerTensorSet* out) {
  if (l.AnisotropyCount() == 0) {
    Complex e;
    (l.*f.eps)(cx, &e, *wvl);
    LayerTensors_SetIso(*out, e);
    return out;
  }
  // With cross terms the whole-layer set is used, because the face's principal values carry
  // epsilon only. Going through f.set would call this function again.
  if (l.HasMagneticTerms() != 0) return l.GetTensorSet(cx, wvl, out);
  DiagTensor d;
  (l.*f.principal)(cx, wvl, &d);
  LayerTensors_CopyPrincipal(*out, d);
  return out;
}

Tensor3* FaceTensorLab(CalcContext& cx, LayerBase& l, const FaceOps& f, const double* wvl,
                       OrientationRecord* o, LayerTensorSet* scratch, Tensor3* out) {
  int mode = 0;
  // The returned count decides whether the layer is isotropic; the mode only chooses the route
  // after that.
  if (l.AnisotropyType(&mode) == 0) {
    Complex e;
    (l.*f.eps)(cx, &e, *wvl);
    // A multiple of the unit tensor looks the same in any orientation, so o is not read on this
    // path.
    Tensor3_SetIso(*out, e);
    return out;
  }
  // Tests one bit: types 2 and 3 take the whole-layer tensor, while 1 and 4 go on to rotate the
  // face's own principal values.
  if ((mode & 2) != 0) return l.GetEpsTensorLab(cx, wvl, o, out);
  (l.*f.principal)(cx, wvl, &scratch->eps);
  const DiagTensor principal = scratch->eps;
  return l.RotateEpsTensor(cx, wvl, &principal, o, out);
}

// Chooses among four routes for an anisotropic layer: the type bit selects whole-layer or face
// values, and the cross terms decide whether a full 6x6 set is rotated or only its dielectric
// block. The routes without cross terms start from a unit matrix and fill in eps alone.
Matrix6* FaceMatrix6Lab(CalcContext& cx, LayerBase& l, const FaceOps& f, const double* wvl,
                        OrientationRecord* o, LayerTensorSet* scratch, Matrix6* out) {
  int mode = 0;
  if (l.AnisotropyType(&mode) == 0) {
    Complex e;
    (l.*f.eps)(cx, &e, *wvl);
    Matrix6_SetIso(*out, e);
    return out;
  }
  const bool coupled = l.HasMagneticTerms() != 0;
  if ((mode & 2) != 0) {
    if (coupled) return l.GetMatrix6Lab(cx, wvl, o, out);
    // Sets the whole matrix before the dielectric block is overwritten, so the magnetic block
    // stays at unity. Doing it afterwards would wipe out the rotated tensor.
    Matrix6_SetIso(*out, kLayerBaseOne);
    (l.*f.tensorLab)(cx, wvl, o, &out->eps);
    return out;
  }
  if (coupled) {
    (l.*f.set)(cx, wvl, scratch);
    // The rotation gets a copy, so an override may reuse scratch without disturbing its own input.
    const LayerTensorSet copy = *scratch;
    return l.RotateMatrix6Set(cx, wvl, &copy, o, out);
  }
  Matrix6_SetIso(*out, kLayerBaseOne);
  (l.*f.principal)(cx, wvl, &scratch->eps);
  const DiagTensor principal = scratch->eps;
  l.RotateEpsTensor(cx, wvl, &principal, o, &out->eps);
  return out;
}

}  // namespace

void LayerBase::GetOrientationB(CalcContext& cx, const double* azimuth, OrientationRecord* out) {
  // Forwards through the virtual method, so a kind that overrides GetOrientation turns both faces
  // with it.
  GetOrientation(cx, azimuth, out);
}
DiagTensor* LayerBase::GetPrincipalB(CalcContext& cx, const double* wvl, DiagTensor* out) {
  return FacePrincipal(cx, *this, kFaceB, wvl, out);
}
LayerTensorSet* LayerBase::GetTensorSetB(CalcContext& cx, const double* wvl, LayerTensorSet* out) {
  return FaceSet(cx, *this, kFaceB, wvl, out);
}
Tensor3* LayerBase::GetTensorLabB(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                  Tensor3* out) {
  LayerTensorSet scratch;
  return FaceTensorLab(cx, *this, kFaceB, wvl, o, &scratch, out);
}
Matrix6* LayerBase::GetMatrix6LabB(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                   Matrix6* out) {
  LayerTensorSet scratch;
  return FaceMatrix6Lab(cx, *this, kFaceB, wvl, o, &scratch, out);
}

void LayerBase::GetOrientationC(CalcContext& cx, const double* azimuth, OrientationRecord* out) {
  GetOrientation(cx, azimuth, out);
}
DiagTensor* LayerBase::GetPrincipalC(CalcContext& cx, const double* wvl, DiagTensor* out) {
  return FacePrincipal(cx, *this, kFaceC, wvl, out);
}
LayerTensorSet* LayerBase::GetTensorSetC(CalcContext& cx, const double* wvl, LayerTensorSet* out) {
  return FaceSet(cx, *this, kFaceC, wvl, out);
}
Tensor3* LayerBase::GetTensorLabC(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                  Tensor3* out) {
  LayerTensorSet scratch;
  return FaceTensorLab(cx, *this, kFaceC, wvl, o, &scratch, out);
}
Matrix6* LayerBase::GetMatrix6LabC(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                   Matrix6* out) {
  LayerTensorSet scratch;
  return FaceMatrix6Lab(cx, *this, kFaceC, wvl, o, &scratch, out);
}

// ---- texts, constituents, files -------------------------------------------

char* LayerBase::ShortDescriptionBuffer() { return g_shortDescription; }

const char* LayerBase::ShortDescription() {
  // Empties the text that an earlier call on any layer may have left; a caller that needs a
  // description for longer must copy it first.
  g_shortDescription[0] = '\0';
  return g_shortDescription;
}

double* LayerBase::GetWvlRange(double out[2]) {
  out[0] = 0.0;
  out[1] = 1e8;
  return out;
}

const char* LayerBase::LayerName() { return name; }
LayerBase** LayerBase::SubLayerSlot(int) { return nullptr; }

int LayerBase::IsGradedLayer() { return 0; }

// A null start begins a new list: the count is reset and this layer itself is not entered. The
// recursion passes each constituent as both object and start, so it is appended before its own
// constituents. If slot 0 holds a, which contains c, and slot 1 holds b, the list is a, c, b.
int LayerBase::CollectSubLayers(LayerBase* start, LayerBase** list, int* count, int max) {
  if (list == nullptr || count == nullptr) return 0;
  LayerBase* current = this;
  if (start != nullptr) {
    // A layer of kind 6 is not entered itself, but its slots are still walked, so its constituents
    // appear in its place.
    if (kind != 6 && *count < max) list[(*count)++] = start;
    current = start;
  } else {
    *count = 0;
  }
  for (int i = 0; i < kSubLayerSlotsExamined && *count < max; ++i) {
    LayerBase** slot = current->SubLayerSlot(i);
    if (slot == nullptr || *slot == nullptr) continue;
    bool repeated = false;
    // Compares with the earlier slots of the same layer: slots holding a, b, a give a and b once
    // each.
    for (int j = 0; j < i && !repeated; ++j) {
      LayerBase** earlier = current->SubLayerSlot(j);
      repeated = earlier != nullptr && *earlier == *slot;
    }
    if (!repeated) (*slot)->CollectSubLayers(*slot, list, count, max);
  }
  return *count;
}

const char* LayerBase::ValidateLayer() { return nullptr; }
// Writes nothing, so whatever bounds and step the caller had put there stand.
void LayerBase::FitParmRange(int, float*, float*, float*) {}
// The 0 tells a caller counting up from parameter 0 that there are none; address and name are left
// unwritten.
int LayerBase::FitParmAddress(int, double**, const char**) { return 0; }
int LayerBase::ParmValueFormat(int) { return LayerValueFormatDefault; }
int LayerBase::ParmErrorFormat(int) { return LayerErrorFormatDefault; }
int LayerBase::SetOptionKey(const char*, const char*) { return 0; }

double LayerBase::LayerTransfer4x4(CalcContext& cx, int useExp, double thick) {
  LayerTransferFn fn = useExp != 0 ? g_transferExp : g_transferIso;
  if (fn == nullptr) {
    // Without the stack code nothing can be propagated: the point fails
    // rather than pass the fields on untouched.
    FailPoint(cx, 1, "The layer transfer is not registered: the point is not computed.");
    // The thickness is returned on failure too, so the caller's thickness sum does not depend on
    // the hook.
    return thick;
  }
  fn(cx, this, thick);
  return thick;
}

void LayerBase::AllocWvlCache(int) {}
void LayerBase::FreeWvlCache() {}
int LayerBase::PrepareNeighbours() { return 0; }
// An exact comparison: 1e-9 still counts as a film, while -0.0 counts as zero. IsoLayerTransfer4x4
// returns a non-zero answer as its own result and leaves the carried fields as they are.
int LayerBase::IsZeroThickness(const double* t) { return *t == 0.0 ? 1 : 0; }
int LayerBase::HidesThickness() { return 0; }
int LayerBase::SpecialLayerClass() { return 0; }

/*
 * Implements a film whose thickness follows the measuring time while its optical behaviour comes
 * from the material layer in reference. A transfer call first gets the thickness from ThicknessAt
 * and then hands it to one of two propagation routines. The tensor and orientation calls go on to
 * the material, or to LayerBase while there is none. A fit reaches the same four values that
 * ThicknessAt reads, under the numbers 29 to 32.
 */
#include "model/layer_parms.h"
#include "model/adsorb_layer.h"

#include "core/spectral_units.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "model/optics/stack_eval.h"

namespace {
// FitParmRange and FitParmAddress must agree on these numbers, and the dialog's fit check boxes
// use the same ones.
constexpr int kParmT0 = 29, kParmG1 = 30, kParmG2 = 31, kParmStart = 32;
}  // namespace

AdsorbLayer::AdsorbLayer() {
  template_name = "LAYER_SURFACECRUD_DLG";
  kind = 48;
  blockVersion = 3.0;
  constantForm = 1;
  subLayerCount = 1;
  parametric = 1;
  canSave = 1;
  convertible = 0;
}

double AdsorbLayer::ThicknessAt(double seconds) const {
  // The start time is in minutes and the point's time in seconds, hence the factor 60. With a
  // start at 10, a time of 2400 s gives t = 0.5 h; g1 = 20 and g2 = 4 then add 0.5 * (20 + 4 *
  // 0.5) = 11 Angstrom to t0.
  double t = (seconds - 60.0 * startTime) / 3600.0;
  if (t < 0.0) t = 0.0;
  // Only t0 needs the unit conversion; the growth term is in Angstrom already.
  return ThicknessToAngstrom(thickness) + t * (g1 + g2 * t);
}

double AdsorbLayer::LayerTransfer4x4(CalcContext& cx, int useExp, double d) {
  double grown = ThicknessAt(cx.CalcTimeSeconds);
  // Of d only the sign counts: the thickness at the point's time replaces its size, and a negative
  // d negates it.
  if (d < 0.0) grown = -grown;
  if (useExp != 0)
    LayerTransfer4x4Exp(cx, this, grown);
  else
    IsoLayerTransfer4x4(cx, this, grown);
  return d;
}

const char* AdsorbLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  std::snprintf(text, kShortDescriptionRoom, "%s",
                reference != nullptr ? reference->LayerName() : "void");
  return text;
}

// The limits are in the fields' own units, so those of the start time are minutes. An unknown
// number leaves the outputs as they were.
void AdsorbLayer::FitParmRange(int i, float* low, float* high, float* step) {
  switch (i) {
    case kParmT0: *low = -100.0f, *high = 100000.0f, *step = 0.1f; break;
    case kParmG1: *low = -50000.0f, *high = 50000.0f, *step = 0.5f; break;
    case kParmG2: *low = -10000.0f, *high = 10000.0f, *step = 0.5f; break;
    case kParmStart: *low = -1000.0f, *high = 100000.0f, *step = 0.1f; break;
    default: break;
  }
}

// The pointer leads to the member itself, so a value written through it counts from the next
// ThicknessAt call on. An unknown number returns 0 before the outputs are touched.
int AdsorbLayer::FitParmAddress(int i, double** address, const char** parmName) {
  double* target = nullptr;
  const char* text = nullptr;
  switch (i) {
    case kParmT0: target = &thickness; text = "t0"; break;
    case kParmG1: target = &g1; text = "g1"; break;
    case kParmG2: target = &g2; text = "g2"; break;
    case kParmStart: target = &startTime; text = "starttime"; break;
    default: return 0;
  }
  return GiveLayerParm(target, text, address, parmName);
}

// ---- the material's tensors -------------------------------------------------

int AdsorbLayer::AnisotropyCount() {
  return reference != nullptr ? reference->AnisotropyCount() : 0;
}
int AdsorbLayer::AnisotropyType(int* type) {
  if (reference != nullptr) return reference->AnisotropyType(type);
  return LayerBase::AnisotropyType(type);
}
int AdsorbLayer::HasMagneticTerms() {
  return reference != nullptr ? reference->HasMagneticTerms() : 0;
}
void AdsorbLayer::GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) {
  if (reference != nullptr)
    reference->GetOrientation(cx, azimuth, out);
  else
    LayerBase::GetOrientation(cx, azimuth, out);
}
DiagTensor* AdsorbLayer::GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) {
  return reference != nullptr ? reference->GetEpsPrincipal(cx, wvl, out)
                              : LayerBase::GetEpsPrincipal(cx, wvl, out);
}
LayerTensorSet* AdsorbLayer::GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out) {
  return reference != nullptr ? reference->GetTensorSet(cx, wvl, out)
                              : LayerBase::GetTensorSet(cx, wvl, out);
}
// The principal values and the orientation belong with the layer that rotates them, so
// GetEpsPrincipal, GetOrientation and this call must choose between material and base by the same
// test.
Tensor3* AdsorbLayer::RotateEpsTensor(CalcContext& cx, const double* wvl,
                                      const DiagTensor* principal, OrientationRecord* o,
                                      Tensor3* out) {
  return reference != nullptr ? reference->RotateEpsTensor(cx, wvl, principal, o, out)
                              : LayerBase::RotateEpsTensor(cx, wvl, principal, o, out);
}
Matrix6* AdsorbLayer::RotateMatrix6Set(CalcContext& cx, const double* wvl,
                                       const LayerTensorSet* set, OrientationRecord* o,
                                       Matrix6* out) {
  return reference != nullptr ? reference->RotateMatrix6Set(cx, wvl, set, o, out)
                              : LayerBase::RotateMatrix6Set(cx, wvl, set, o, out);
}
Tensor3* AdsorbLayer::GetEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                      Tensor3* out) {
  return reference != nullptr ? reference->GetEpsTensorLab(cx, wvl, o, out)
                              : LayerBase::GetEpsTensorLab(cx, wvl, o, out);
}
Matrix6* AdsorbLayer::GetMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                    Matrix6* out) {
  return reference != nullptr ? reference->GetMatrix6Lab(cx, wvl, o, out)
                              : LayerBase::GetMatrix6Lab(cx, wvl, o, out);
}

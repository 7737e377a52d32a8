/*
 * Builds one layer from up to four sub-layers, one for each of the epsilon, mu, gamma and zeta
 * blocks of a 6x6 matrix. Each block is first brought into its sub-layer's own orientation, then
 * the assembled matrix is turned as a whole by this layer's angles. The layer owns its sub-layers,
 * and an empty slot counts as one or zero. In the second type (kind 86) the user sets phi2, thetaX
 * and thetaY, and phi, theta and psi are derived from them whenever the orientation is asked for.
 * The dialog, the text block and the binary environment file share the same slot order.
 */
#include "layers/aniso/meta6x6_layer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/layer_dialog_exchange.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/aniso/biaxial_layer.h"
#include "model/optics/aniso_optics.h"
#include "model/env_file_model.h"
#include "model/filedlg.h"
#include "model/layer_block_read.h"
#include "model/layer_parms.h"
#include "model/material_file.h"
#include "model/material_ref_layer.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace {

constexpr double kMeta6x6LayerDeg = 0.017453292519943295;
constexpr double kMeta6x6LayerRad = 57.295779513082320876798;

// Per slot: the dialog's button and label, and the text of an empty slot.
constexpr int kMeta6x6LayerButtons[4] = {317, 321, 325, 319};
constexpr int kMeta6x6LayerLabels[4] = {318, 322, 326, 3009};
constexpr const char* kEmptyText[4] = {"one", "one", "zero", "zero"};
// The block of the 6x6 matrix each slot fills.
Tensor3 Matrix6::*const kBlock[4] = {&Matrix6::eps, &Matrix6::mu, &Matrix6::gamma, &Matrix6::zeta};
// Must stay in the order of kBlock: index s picks both the principal values of a slot and the
// block they are rotated into.
DiagTensor LayerTensorSet::*const kTriple[4] = {&LayerTensorSet::eps, &LayerTensorSet::mu,
                                                &LayerTensorSet::gamma, &LayerTensorSet::zeta};

// What an empty slot stands for: one (epsilon, mu) or zero (gamma, zeta).
Complex EmptyValue(int slot) { return slot < 2 ? Complex{1.0, 0.0} : Complex{0.0, 0.0}; }

// The result points into the text LayerName returned, so nothing is to be freed. A kind 17 layer
// shown as "Dummy for Gold" is written as "Gold".
const char* WrittenName(LayerBase* layer) {
  // A placeholder left by a material that could not be loaded keeps naming
  // that material, so that saving the model loses nothing.
  static constexpr char kDummyPrefix[] = "Dummy for ";
  const char* shown = layer->LayerName();
  if (layer->kind == 17 && std::strncmp(shown, kDummyPrefix, sizeof kDummyPrefix - 1) == 0)
    shown += sizeof kDummyPrefix - 1;
  return shown;
}

}  // namespace

// The kind has to be stored before isType2, which is derived from it.
Meta6x6Layer::Meta6x6Layer(int kindCode) {
  kind = kindCode;
  template_name = "LAYER_META6ASSEMBLE_DLG";
  constantForm = 3;
  StrCopyCut(name, sizeof name, "Meta6x6");
  StrCopyCut(comment, sizeof comment, "MetaMaterial 6x6 Tensor Layer");
  blockVersion = 1.0;
  isType2 = kind == 86 ? 1 : 0;
}

Meta6x6Layer::~Meta6x6Layer() {
  for (LayerBase*& s : subLayers) {
    delete s;
    s = nullptr;
  }
}

// Takes ownership in every case: a layer offered for a slot outside 0..3 is deleted here, so the
// caller must not use it afterwards. Null empties the slot.
void Meta6x6Layer::SetSubLayer(int i, LayerBase* layer) {
  if (i < 0 || i >= kSlots) {
    delete layer;
    return;
  }
  // Setting the pointer a slot already holds must not delete it, or the slot would be left
  // dangling.
  if (subLayers[i] != layer) delete subLayers[i];
  subLayers[i] = layer;
}

// ---- optics -----------------------------------------------------------------

int Meta6x6Layer::AnisotropyType(int* type) {
  *type = 0;
  // The scan ends at the first sub-layer that reports a non-zero type; with all slots empty the
  // result is 0.
  for (LayerBase* s : subLayers) {
    if (s == nullptr) continue;
    LayerAnisoFlags(s, type);
    if (*type != 0) break;
  }
  return 1;
}

int Meta6x6Layer::Flags() {
  int flags = 0;
  AnisotropyType(&flags);
  return flags;
}

// The second type counts as writing itself because GetOrientation runs DeriveEuler, which stores
// into phi, theta, psi and the derived fields. A sub-layer that writes itself makes the whole
// layer do so, since the tensor methods call into it.
bool Meta6x6Layer::WritesItselfDuringPoint() const {
  if (isType2 != 0) return true;
  for (const LayerBase* sub : subLayers)
    if (sub != nullptr && sub->WritesItselfDuringPoint()) return true;
  return false;
}

Complex* Meta6x6Layer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  return GetEpsilonScalar(cx, out, wvl);
}

// The scalar value comes from the epsilon slot alone; mu, gamma and zeta play no part in it.
Complex* Meta6x6Layer::GetEpsilonScalar(CalcContext& cx, Complex* out, double wvl) {
  if (subLayers[0] == nullptr) {
    *out = {1.0, 0.0};
    return out;
  }
  return subLayers[0]->GetEpsilonScalar(cx, out, wvl);
}

// Turns two tilts, in degrees, into one tilt and the direction it leans in. With thetaX = 30 and
// thetaY = 0, a is 0.577 and b is 0, so the tilt is 30 and the turn -90: phi = phi2 - 90, theta =
// 30, psi = 90.
void Meta6x6Layer::DeriveEuler() {
  if (thetaX == 0.0 && thetaY == 0.0) {
    phi = phi2;
    theta = psi = 0.0;
    tiltDerived = turnDerived = 0.0;
    return;
  }
  const double a = std::tan(thetaX * kMeta6x6LayerDeg), b = std::tan(thetaY * kMeta6x6LayerDeg);
  tiltDerived = std::atan(std::sqrt(a * a + b * b)) * kMeta6x6LayerRad;
  // The tiny offset keeps the division below defined when thetaY is 0, and takes the sign of b so
  // that it never moves b across zero.
  const double bp = b + (b >= 0.0 ? 1e-30 : -1e-30);
  turnDerived = -std::atan(a / bp) * kMeta6x6LayerRad;
  // The arctangent of a / bp covers only half a circle, so the other half is reached by a negative
  // tilt: thetaX = 0, thetaY = -30 gives turn 0 and theta = -30.
  if (bp < 0.0) tiltDerived = -tiltDerived;
  phi = phi2 + turnDerived;
  // psi takes back the turn added to phi, so the two sum to phi2.
  psi = -turnDerived;
  theta = tiltDerived;
}

void Meta6x6Layer::GetOrientation(CalcContext&, const double* azimuth, OrientationRecord* out) {
  // Derived afresh on each call, so a changed phi2, thetaX or thetaY takes effect without a
  // separate update step.
  if (isType2) DeriveEuler();
  out->angle[0] = phi;
  out->angle[1] = theta;
  out->angle[2] = psi;
  out->azimuthOffset = azimuth != nullptr ? *azimuth : 0.0;
}

DiagTensor* Meta6x6Layer::GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) {
  if (subLayers[0] == nullptr) {
    DiagTensor_SetIso(*out, {1.0, 0.0});
    return out;
  }
  return subLayers[0]->GetEpsPrincipal(cx, wvl, out);
}

// Gives principal values only, with no rotation applied; RotateMatrix6Set later turns each triple
// by its own sub-layer's orientation.
LayerTensorSet* Meta6x6Layer::GetTensorSet(CalcContext& cx, const double* wvl,
                                           LayerTensorSet* out) {
  for (int s = 0; s < kSlots; ++s) {
    DiagTensor& t = out->*kTriple[s];
    if (subLayers[s] == nullptr)
      DiagTensor_SetIso(t, EmptyValue(s));
    else
      subLayers[s]->GetEpsPrincipal(cx, wvl, &t);
  }
  return out;
}

Tensor3* Meta6x6Layer::RotateEpsTensor(CalcContext& cx, const double* wvl,
                                       const DiagTensor* principal, OrientationRecord* o,
                                       Tensor3* out) {
  // With bit 2 set the passed principal values are not used; the lab-frame method fetches the full
  // tensor instead.
  if ((Flags() & 2) != 0) return GetEpsTensorLab(cx, wvl, o, out);
  if (subLayers[0] == nullptr) {
    Tensor3_SetIso(*out, {1.0, 0.0});
    return out;
  }
  OrientationRecord own{};
  // The sub-layer is oriented with azimuth zero because the point azimuth is already in o, which
  // is applied afterwards; giving it to both would turn the tensor twice.
  const double zero = 0.0;
  subLayers[0]->GetOrientation(cx, &zero, &own);
  subLayers[0]->RotateEpsTensor(cx, wvl, principal, &own, out);
  RotateTensor3(*o, *out, *out);
  return out;
}

Matrix6* Meta6x6Layer::RotateMatrix6Set(CalcContext& cx, const double* wvl,
                                        const LayerTensorSet* set, OrientationRecord* o,
                                        Matrix6* out) {
  if ((Flags() & 2) != 0) return GetMatrix6Lab(cx, wvl, o, out);
  const double zero = 0.0;
  for (int s = 0; s < kSlots; ++s) {
    Tensor3& block = out->*kBlock[s];
    if (subLayers[s] == nullptr) {
      Tensor3_SetIso(block, EmptyValue(s));
      continue;
    }
    OrientationRecord own{};
    subLayers[s]->GetOrientation(cx, &zero, &own);
    const DiagTensor triple = set->*kTriple[s];
    subLayers[s]->RotateEpsTensor(cx, wvl, &triple, &own, &block);
  }
  // Runs once after all four blocks are filled, in place, so that they share the same outer
  // rotation.
  RotateMatrix6(*o, *out, *out);
  return out;
}

Tensor3* Meta6x6Layer::GetEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                       Tensor3* out) {
  // The reverse of the test in RotateEpsTensor: each bit value has one method that does the work,
  // so the two do not call each other in circles.
  if ((Flags() & 2) == 0) return LayerBase::GetEpsTensorLab(cx, wvl, o, out);
  // The sub-layer turns its own axes with the point azimuth; the meta
  // angles follow without it.
  if (subLayers[0] != nullptr)
    LayerConstitutive6x6(cx, subLayers[0], wvl, &o->azimuthOffset, *out);
  else
    Tensor3_SetIso(*out, {1.0, 0.0});
  // Clears the field in the caller's record, so it must come after the sub-layer has read it and
  // before the rotation.
  o->azimuthOffset = 0.0;
  RotateTensor3(*o, *out, *out);
  return out;
}

Matrix6* Meta6x6Layer::GetMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* o,
                                     Matrix6* out) {
  if ((Flags() & 2) == 0) return LayerBase::GetMatrix6Lab(cx, wvl, o, out);
  for (int s = 0; s < kSlots; ++s) {
    Tensor3& block = out->*kBlock[s];
    if (subLayers[s] != nullptr)
      LayerConstitutive6x6(cx, subLayers[s], wvl, &o->azimuthOffset, block);
    else
      Tensor3_SetIso(block, EmptyValue(s));
  }
  // Only after the loop: every slot still needs the azimuth, and clearing it earlier would leave
  // later blocks unturned.
  o->azimuthOffset = 0.0;
  RotateMatrix6(*o, *out, *out);
  return out;
}

// Intersects the sub-layers' ranges: 3000..8000 and 4000..9000 give 4000..8000. With no sub-layers
// the wide starting limits are returned, and ranges that do not overlap leave out[0] above out[1].
double* Meta6x6Layer::GetWvlRange(double out[2]) {
  double low = 1e-6, high = 1e12;
  for (LayerBase* s : subLayers) {
    if (s == nullptr) continue;
    double r[2];
    s->GetWvlRange(r);
    if (r[0] > low) low = r[0];
    if (r[1] < high) high = r[1];
  }
  out[0] = low;
  out[1] = high;
  return out;
}

// Hands out the address of the slot itself; a pointer stored through it bypasses SetSubLayer, so
// the old sub-layer is not deleted.
LayerBase** Meta6x6Layer::SubLayerSlot(int i) {
  return i >= 0 && i < kSlots ? &subLayers[i] : nullptr;
}

// ---- parameters and options ---------------------------------------------------

void Meta6x6Layer::FitParmRange(int i, float* low, float* high, float* step) {
  // The two tilts stay within 60 degrees, well short of 90, where the tangents in DeriveEuler grow
  // without bound.
  const bool tilt = isType2 && (i == 1 || i == 2);
  *low = tilt ? -60.0f : -190.0f;
  *high = tilt ? 60.0f : 190.0f;
  *step = 0.01f;
}

// The second type exposes its input angles, not phi, theta and psi, because DeriveEuler would
// overwrite a fitted value there.
int Meta6x6Layer::FitParmAddress(int i, double** address, const char** parmName) {
  switch (i) {
    case 0:
      return GiveLayerParm(isType2 ? &phi2 : &phi, isType2 ? "Phi2" : "Phi", address, parmName);
    case 1:
      return GiveLayerParm(isType2 ? &thetaX : &theta, isType2 ? "Thetax" : "Theta", address,
                           parmName);
    case 2:
      return GiveLayerParm(isType2 ? &thetaY : &psi, isType2 ? "Thetay" : "Psi", address, parmName);
    default: return 0;
  }
}

int Meta6x6Layer::SetOptionKey(const char* key, const char* value) {
  if (key == nullptr || value == nullptr || std::strncmp(key, "mat", 3) != 0) return 0;
  // Keys count from 1: "mat2" fills slot 1. Numbers out of range are clamped, so "mat9" goes to
  // slot 3 and a bare "mat" to slot 0.
  int slot = std::atoi(key + 3) - 1;
  slot = slot < 0 ? 0 : (slot > 3 ? 3 : slot);
  std::string nameText = value;
  LayerBase* loaded = LoadMaterialFile(nameText, 0);
  // A failed load keeps the present sub-layer, and the key still counts as handled.
  if (loaded != nullptr) SetSubLayer(slot, loaded);
  return 1;
}

// ---- dialog ---------------------------------------------------------------------

int Meta6x6Layer::DialogExchangeAll(LayerDialogExchange& dialog) {
  isType2 = kind == 86 ? 1 : 0;
  // Titles, labels and buttons are set only in direction 1; the exchanges further down run in both
  // directions.
  if (dialog.DlgExchangeDirection() == 1) {
    if (dialog.DlgWindow() != nullptr)
      platform::SetWindowText(dialog.DlgWindow(), isType2
                                                      ? "Meta-Material 6x6 Tensor Layer, Type #2"
                                                      : "Meta-Material 6x6 Tensor Layer");
    if (isType2) {
      dialog.DlgSetText(2000, "&Phi2");
      dialog.DlgSetText(2001, "Theta&X");
      dialog.DlgSetText(2002, "Theta&Y");
    }
    for (int s = 0; s < kSlots; ++s) {
      dialog.DlgSetText(kMeta6x6LayerLabels[s],
                        subLayers[s] != nullptr ? subLayers[s]->LayerName() : kEmptyText[s]);
      dialog.DlgEnableItem(kMeta6x6LayerButtons[s], 1);
    }
  }
  FitParmCheckBox(dialog, 105, 0);
  FitParmCheckBox(dialog, 108, 1);
  FitParmCheckBox(dialog, 110, 2);
  dialog.DlgExchangeDouble(104, isType2 ? phi2 : phi);
  dialog.DlgExchangeDouble(106, isType2 ? thetaX : theta);
  dialog.DlgExchangeDouble(109, isType2 ? thetaY : psi);
  return 0;
}

int Meta6x6Layer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  int slot = -1;
  for (int s = 0; s < kSlots; ++s)
    if (control == kMeta6x6LayerButtons[s]) slot = s;
  if (slot < 0) return 0;
  // The mask drops the low toggle bit of the key state and keeps the bits that show Shift is held.
  // Shift with a slot's button empties the slot; the button alone picks a material file.
  if ((platform::GetKeyState(VK_SHIFT) & 0xFFF0) != 0) {
    dialog.DlgGetData();
    SetSubLayer(slot, nullptr);
    dialog.DlgSetText(kMeta6x6LayerLabels[slot], "");
    dialog.DlgPutData();
  } else {
    FilePath.clear();
    if (filedlg(1, 1) != 0) {
      // The dialog's fields are collected before the slot changes, so that refilling the dialog
      // does not discard what was typed.
      dialog.DlgGetData();
      std::string chosen = FilePath;
      LayerBase* loaded = LoadMaterialFile(chosen, 0);
      if (loaded != nullptr) SetSubLayer(slot, loaded);
      dialog.DlgPutData();
    }
  }
  if (dialog.DlgWindow() != nullptr) platform::SetFocus(dialog.DlgWindow());
  return 1;
}

// ---- files ----------------------------------------------------------------------

int Meta6x6Layer::ReadMaterialBlock(char*, std::FILE* stream) {
  blockRefused = 0;
  char line[1001];
  if (ReadBlockLine(stream, line, sizeof line) && std::strlen(line) > 1)
    ReadModelBlockText(stream, line);
  // A refusal is reported through the return value alone, so readStatus is reset. A blank line is
  // no refusal and leaves the layer unchanged.
  if (blockRefused != 0) {
    readStatus = 0;
    return 0;
  }
  return 1;
}

void Meta6x6Layer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs(kind == 85   ? "\nMeta6x6"
             : kind == 86 ? "\nMeta6x6#2"
                          : "\nunknown Meta6x6 type",
             stream);
  WriteModelBlock(stream);
}

// Everything goes on one line, as the reader expects: seven numbers, the slot count, four flags,
// then a quoted name for each filled slot. With only epsilon and zeta filled, the tail reads 4 1 0
// 0 1 and two names.
void Meta6x6Layer::WriteModelBlock(std::FILE* stream) {
  std::fprintf(stream, "\n\t%lf %lf %lf %lf %lf %lf %lf", blockVersion, phi, theta, psi, phi2,
               thetaX, thetaY);
  std::fprintf(stream, " %d", kSlots);
  for (LayerBase* s : subLayers) std::fprintf(stream, " %d", s != nullptr ? 1 : 0);
  for (LayerBase* s : subLayers)
    if (s != nullptr) std::fprintf(stream, " '%s' ", WrittenName(s));
}

void Meta6x6Layer::ReadModelBlockText(std::FILE* stream, const char* line) {
  blockRefused = 0;
  char own[1001];
  if (line == nullptr) {
    if (!ReadBlockLine(stream, own, sizeof own)) {
      blockRefused = 1;
      readStatus = 1;
      return;
    }
    line = own;
  }
  // Read into locals first: a refused block keeps the layer as it was.
  double v[7] = {blockVersion, phi, theta, psi, phi2, thetaX, thetaY};
  int count = kSlots;
  int flags[kSlots] = {0, 0, 0, 0};
  std::sscanf(line, "%lf %lf %lf %lf %lf %lf %lf %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
              &v[6], &count);
  auto refuse = [this](const std::string& why) {
    ShowErrorBoxS(why);
    blockRefused = 1;
    readStatus = 1;
  };
  if (count != kSlots) {
    refuse(StrPrintf("Meta6x6 layer: sub-layer count %d is not %d", count, kSlots));
    return;
  }
  std::sscanf(line, "%lf %lf %lf %lf %lf %lf %lf %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4],
              &v[5], &v[6], &count, &flags[0], &flags[1], &flags[2], &flags[3]);
  std::string names[kSlots];
  // The search moves past each closing quote, so names go to the flagged slots in order: flags 1 0
  // 0 1 give the first name to slot 0 and the second to slot 3.
  const char* at = line;
  for (int s = 0; s < kSlots; ++s) {
    if (flags[s] == 0) continue;
    const char* q1 = std::strchr(at, '\'');
    const char* q2 = q1 != nullptr ? std::strchr(q1 + 1, '\'') : nullptr;
    if (q2 == nullptr) {
      refuse(StrPrintf("Meta6x6 layer: sub-layer %d has no quoted name", s + 1));
      return;
    }
    names[s].assign(q1 + 1, static_cast<std::size_t>(q2 - q1 - 1));
    at = q2 + 1;
  }
  // From here nothing is refused. Slots whose flag is 0 keep the sub-layer they had.
  blockVersion = v[0];
  phi = v[1];
  theta = v[2];
  psi = v[3];
  phi2 = v[4];
  thetaX = v[5];
  thetaY = v[6];
  for (int s = 0; s < kSlots; ++s)
    if (flags[s] != 0) SetSubLayer(s, LoadNamedMaterial(names[s]));
  isType2 = kind == 86 ? 1 : 0;
}

// One sequence serves reading (EnvDirection 0) and writing, so the order of the calls is the file
// format. The kind goes through a local copy, so reading does not change it.
void Meta6x6Layer::EnvExchange2() {
  int code = kind;
  EnvFileIOInt(&code);
  EnvFileIODoubles(&blockVersion, 1);
  double angles[6] = {phi, theta, psi, phi2, thetaX, thetaY};
  EnvFileIODoubles(angles, 6);
  EnvFileIOInt(&reserved1);
  EnvFileIOInt(&reserved2);
  int count = kSlots;
  EnvFileIOInt(&count);
  if (!EnvOk()) return;
  if (EnvDirection == 0 && count != kSlots) {
    // A damaged file: only the four slots exist.
    EnvLatchError();
    return;
  }
  int present[kSlots];
  for (int s = 0; s < kSlots; ++s) {
    present[s] = subLayers[s] != nullptr ? 1 : 0;
    EnvFileIOInt(&present[s]);
  }
  if (!EnvOk()) return;
  // The angles are taken over only once the count and all flags have been read without error.
  if (EnvDirection == 0) {
    phi = angles[0];
    theta = angles[1];
    psi = angles[2];
    phi2 = angles[3];
    thetaX = angles[4];
    thetaY = angles[5];
  }
  for (int s = 0; s < kSlots && EnvOk(); ++s) {
    if (present[s] == 0) continue;
    // When reading, this is just a starting value that the file's kind replaces; when writing, the
    // slot is filled and its own kind is stored.
    int subKind = subLayers[s] != nullptr ? subLayers[s]->kind : 17;
    EnvFileIOInt(&subKind);
    if (!EnvOk()) return;
    // Writing passes the existing sub-layer; reading passes null, and the layer that comes back is
    // handed to SetSubLayer, which owns it from then on.
    LayerBase* l = EnvFileIOLayer(subKind, EnvDirection != 0 ? subLayers[s] : nullptr);
    if (EnvDirection == 0 && l != nullptr) SetSubLayer(s, l);
  }
  isType2 = kind == 86 ? 1 : 0;
}

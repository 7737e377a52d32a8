/*
 * Adds the response of free carriers in a static magnetic field to the dielectric tensor of a
 * biaxial layer. A tensor request ends in GetEpsTensorLab, which assembles the materials in the
 * principal axes, adds FreeCarrierTensor there and turns the sum once. SyncCarrierParams keeps
 * masses, broadenings and mobilities consistent, and the block reader, the dialog and the
 * computation all rely on it. The field is reached through three pointers that lead to the layer's
 * own values, a model's record or the global record. Code that changes fieldSource must call
 * SelectFieldSource afterwards, because the pointers do not follow by themselves.
 */
#include "layers/aniso/mo_biaxial_layer.h"

#include <cmath>
#include <cstdio>

#include "core/fit_port.h"
#include "core/layer_dialog_exchange.h"
#include "model/layer_block_read.h"
#include "model/layer_parms.h"
#include "model/optics/complex_ops.h"
#include "model/optics/element_values.h"
#include "model/material_ref_layer.h"

using namespace cops;

// Layers hold raw pointers into this table, so its records must stay at fixed addresses.
MagneticFieldRecord ModelMagneticField[kModelCount];

// Records are overwritten in place, so references already held by layers remain valid and simply
// read the default values.
void MagneticFields_ResetForTests() {
  for (MagneticFieldRecord& r : ModelMagneticField) r = MagneticFieldRecord{};
  GlobalMagneticField = MagneticFieldRecord{};
}

namespace {
// Broadening in 1/cm of a mobility in cm^2/(V s) and a mass in electron
// masses (and back).
constexpr double kMobilityWidth = 9337.2874;
// Cyclotron wavenumber in 1/cm per tesla for a unit mass.
constexpr double kCyclotron = 0.93372874;
// Squared plasma wavenumber in 1/cm^2 per carrier per cm^3 for a unit mass.
constexpr double kPlasma = 8.969785e-14;
}  // namespace

MoBiaxialLayer::MoBiaxialLayer(int kindCode) : BiaxialLayer(18) {
  kind = kindCode;
  template_name = "LAYER_BIAXIALANISO_DLG3";
  KindFlags();
  // fieldSource is still 0 here, so the references start at the layer's own storage and are never
  // null after construction.
  SelectFieldSource();
}

// Ties the axes by anisoType: 1 makes y follow x and leaves z free, 2 leaves all three free, and
// any other value makes y and z follow x. The width set that was not entered is then computed from
// width times mass times mobility = kMobilityWidth. With mass 1 and broadening 2 the mobility
// becomes 9337.2874 / 2 = 4668.6437. Masses and the entered widths must be nonzero.
void MoBiaxialLayer::SyncCarrierParams() {
  if (anisoType == 1) {
    mStar[1] = mStar[0];
  } else if (anisoType != 2) {
    mStar[1] = mStar[2] = mStar[0];
  }
  for (int i = 0; i < 3; ++i) {
    if (carrierWidthMode == 0)
      mobility[i] = kMobilityWidth / (gammaW[i] * mStar[i]);
    else
      gammaW[i] = kMobilityWidth / (mStar[i] * mobility[i]);
  }
  // The masses were tied before the loop but the entered widths were not, so a tied axis may have
  // been converted from an old value of its own. Copying both sets from x replaces that result.
  if (anisoType == 1) {
    gammaW[1] = gammaW[0];
    mobility[1] = mobility[0];
  } else if (anisoType != 2) {
    gammaW[1] = gammaW[2] = gammaW[0];
    mobility[1] = mobility[2] = mobility[0];
  }
}

// Binds the references to a record, not to a copy of its values. For source 1 this is the model
// current at the time of the call, and a later change of CurrentModelIndex has no effect until the
// next call. An index out of range falls back to model 0, and an unknown source becomes 0.
void MoBiaxialLayer::SelectFieldSource() {
  MagneticFieldRecord* r = nullptr;
  if (fieldSource == 1) {
    const int m = CurrentModelIndex >= 0 && CurrentModelIndex < kModelCount ? CurrentModelIndex : 0;
    r = &ModelMagneticField[m];
  } else if (fieldSource == 2) {
    r = &GlobalMagneticField;
  }
  if (r != nullptr) {
    fieldRef[0] = &r->unitX;
    fieldRef[1] = &r->unitY;
    fieldRef[2] = &r->magField;
  } else {
    fieldSource = 0;
    fieldRef[0] = &ownUnitX;
    fieldRef[1] = &ownUnitY;
    fieldRef[2] = &ownMagField;
  }
}

// Repairs null references only, by going back to the layer's own field. It does not notice a
// changed fieldSource.
void MoBiaxialLayer::EnsureReferences() {
  if (fieldRef[0] == nullptr || fieldRef[1] == nullptr || fieldRef[2] == nullptr) {
    fieldSource = 0;
    SelectFieldSource();
  }
}

// Reports 2 whatever anisoType is; a null pointer skips the report.
int MoBiaxialLayer::AnisotropyType(int* type) {
  if (type != nullptr) *type = 2;
  return 1;
}

RMat3 MoBiaxialLayer::MagFieldCrossMatrix(const CalcContext& cx, OrientationRecord& rec) {
  EnsureReferences();
  // The global field as the point sees it: a set-field element computed
  // before may have set it in the context.
  const MagneticFieldRecord global = fieldSource == 2 ? ElementField(cx) : MagneticFieldRecord{};
  const double hx = fieldSource == 2 ? global.unitX : *fieldRef[0];
  const double hy = fieldSource == 2 ? global.unitY : *fieldRef[1];
  const double strength = fieldSource == 2 ? global.magField : *fieldRef[2];
  auto clamp = [](double x) { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); };
  // Only x and y of the direction are stored, so each is limited to the range of a unit vector
  // before z is derived from them.
  const double ux = clamp(hx), uy = clamp(hy);
  // The charge is folded into the field, so reversing its sign acts like reversing the field.
  const double field = strength * charge;
  double dir[3];
  // The derived z is never negative; a field towards negative z needs a negative strength with x
  // and y reversed. If x and y alone reach length 1, the field lies in the plane, x is kept and y
  // is shortened with its sign: 0.6 and 0.9 give (0.6, 0.8, 0).
  if (ux * ux + uy * uy < 1.0) {
    dir[0] = ux;
    dir[1] = uy;
    dir[2] = std::sqrt(1.0 - ux * ux - uy * uy);
  } else {
    dir[0] = ux;
    dir[1] = (uy > 0.0 ? 1.0 : -1.0) * std::sqrt(1.0 - ux * ux);
    dir[2] = 0.0;
  }
  // Turns the direction into the principal axes, where the masses and broadenings are defined.
  const RMat3 a = OrientationMatrix(rec);
  double bv[3];
  for (int i = 0; i < 3; ++i)
    bv[i] = field * (a.m[3 * i] * dir[0] + a.m[3 * i + 1] * dir[1] + a.m[3 * i + 2] * dir[2]);
  // Filled so that f times a vector v gives the cross product v x b; swapping the signs would
  // reverse the sense of the Hall terms.
  RMat3 f;
  f.m[0] = 0.0;
  f.m[1] = bv[2];
  f.m[2] = -bv[1];
  f.m[3] = -bv[2];
  f.m[4] = 0.0;
  f.m[5] = bv[0];
  f.m[6] = bv[1];
  f.m[7] = -bv[0];
  f.m[8] = 0.0;
  return f;
}

// Builds the matrix K = m (v^2 + i v gamma) on the diagonal minus i v kCyclotron f, and returns
// -kPlasma n times its inverse. Without a field K is diagonal and each axis gives a plain Drude
// term: v = 100, gamma = 2, mass 1 and n = 1e17 yield -8969.785 / (10000 + 200i), about -0.897 +
// 0.018i.
void MoBiaxialLayer::FreeCarrierTensor(const CalcContext& cx, Tensor3& out, double wvl,
                                       OrientationRecord& rec) {
  if (type2) TiltToEuler();
  // Has to precede the matrix: when mobilities are entered, the broadenings used below are derived
  // here.
  SyncCarrierParams();
  // Converts a wavelength in angstroms to a wavenumber in 1/cm, so 5000 gives 20000. Zero
  // wavelength is replaced by a huge wavenumber, which makes the carrier term vanish.
  const double v = wvl == 0.0 ? 1e20 : 1e8 / wvl;
  const double n = std::pow(10.0, log10N);
  const RMat3 f = MagFieldCrossMatrix(cx, rec);
  Complex k[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      Complex e{0.0, -v * kCyclotron * f.m[3 * i + j]};
      if (i == j) e += mStar[i] * Complex{v * v, v * gammaW[i]};
      k[3 * i + j] = e;
    }
  }
  // The exact inverse by cofactors.
  const Complex c00 = k[4] * k[8] - k[5] * k[7], c01 = k[5] * k[6] - k[3] * k[8],
                c02 = k[3] * k[7] - k[4] * k[6];
  // Expands along the first row, reusing the three cofactors that also form the first column of
  // the inverse.
  const Complex det = k[0] * c00 + k[1] * c01 + k[2] * c02;
  const Complex s = (-kPlasma * n) / det;
  out.m[0] = s * c00;
  out.m[1] = s * (k[2] * k[7] - k[1] * k[8]);
  out.m[2] = s * (k[1] * k[5] - k[2] * k[4]);
  out.m[3] = s * c01;
  out.m[4] = s * (k[0] * k[8] - k[2] * k[6]);
  out.m[5] = s * (k[2] * k[3] - k[0] * k[5]);
  out.m[6] = s * c02;
  out.m[7] = s * (k[1] * k[6] - k[0] * k[7]);
  out.m[8] = s * (k[0] * k[4] - k[1] * k[3]);
}

// The orientation serves twice: it brings the field into the principal axes and later turns the
// finished sum. wvl and rec must not be null.
Tensor3* MoBiaxialLayer::GetEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* rec,
                                         Tensor3* out) {
  DiagTensor d{};
  GetEpsPrincipal(cx, wvl, &d);
  OrientationRecord identity{};
  // The identity orientation keeps the materials in the principal axes so that the carriers can be
  // added there. The qualified call is essential, since this class's own RotateEpsTensor comes
  // back to GetEpsTensorLab and would recurse without end.
  BiaxialLayer::RotateEpsTensor(cx, wvl, &d, &identity, out);
  EnsureReferences();
  Tensor3 carriers;
  FreeCarrierTensor(cx, carriers, *wvl, *rec);
  for (int i = 0; i < 9; ++i) out->m[i] += carriers.m[i];
  RotateTensor3(*rec, *out, *out);
  return out;
}

Tensor3* MoBiaxialLayer::RotateEpsTensor(CalcContext& cx, const double* wvl, const DiagTensor*,
                                         OrientationRecord* rec, Tensor3* out) {
  return GetEpsTensorLab(cx, wvl, rec, out);
}

const char* MoBiaxialLayer::Tag() const {
  switch (kind) {
    case 65: return "\nMOBiaxial";
    case 66: return "\nMOBiaxial2";
    case 72: return "\nmoplustriclinic";
    case 73: return "\nmoplustriclinic2";
    default: return "\nunknown biaxial type";
  }
}

// The order of the sixteen values must match the scan in ReadModelBlockText. The field is written
// as seen through the references, so a shared field is saved with its current numbers.
void MoBiaxialLayer::WriteModelBlock(std::FILE* stream) {
  EnsureReferences();
  std::fprintf(stream,
               "\n\t%d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", fieldSource,
               carrierWidthMode, *fieldRef[0], *fieldRef[1], *fieldRef[2], mStar[0], mStar[1],
               mStar[2], gammaW[0], gammaW[1], gammaW[2], mobility[0], mobility[1], mobility[2],
               log10N, charge);
  WriteBiaxialBlock(stream);
}

void MoBiaxialLayer::ReadModelBlockText(std::FILE* stream, const char* line) {
  char own[2001];  // room beyond the 400 characters of old blocks: long names are kept
  if (line == nullptr) {
    if (!ReadBlockLine(stream, own, sizeof own)) return;
    line = own;
  }
  EnsureReferences();
  // Every target holds its present value before the scan, so a short line leaves the remaining
  // parameters unchanged.
  double field[3] = {*fieldRef[0], *fieldRef[1], *fieldRef[2]};
  int source = fieldSource, widthMode = carrierWidthMode;
  std::sscanf(line, "%d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &source,
              &widthMode, &field[0], &field[1], &field[2], &mStar[0], &mStar[1], &mStar[2],
              &gammaW[0], &gammaW[1], &gammaW[2], &mobility[0], &mobility[1], &mobility[2],
              &log10N, &charge);
  // The three values go to the storage in effect before the source is
  // taken, so that they stay in the layer's own storage for a new layer.
  for (int i = 0; i < 3; ++i) *fieldRef[i] = field[i];
  fieldSource = source;
  carrierWidthMode = widthMode == 1 ? 1 : 0;
  SelectFieldSource();
  // The carrier values are equalised only once the biaxial block has given
  // the anisotropy type: with the type of a new layer (0) the y and z values
  // of a biaxial layer would be lost.
  BiaxialLayer::ReadModelBlockText(stream, nullptr);
  SyncCarrierParams();
}

// Indices 4 to 17 belong to this class and the rest go to the base; index 11, for example, gives
// mobility[1] under the name "Muy". Indices 15 to 17 hand out the address of the field in effect,
// which may be a record shared with other layers.
int MoBiaxialLayer::FitParmAddress(int i, double** address, const char** parmName) {
  static const char* const kNames[18] = {nullptr,  nullptr,  nullptr,  nullptr,  "MStarx",
                                         "MStary", "MStarz", "Gammax", "Gammay", "Gammaz",
                                         "Mux",    "Muy",    "Muz",    "log10N", "q",
                                         "MagUnitX", "MagUnitY", "MagField"};
  if (i < 4 || i > 17) return BiaxialLayer::FitParmAddress(i, address, parmName);
  EnsureReferences();
  double* target = nullptr;
  if (i <= 6) target = &mStar[i - 4];
  else if (i <= 9) target = &gammaW[i - 7];
  else if (i <= 12) target = &mobility[i - 10];
  else if (i == 13) target = &log10N;
  else if (i == 14) target = &charge;
  else target = fieldRef[i - 15];
  return GiveLayerParm(target, kNames[i], address, parmName);
}

// Must use the same numbering as FitParmAddress. The limits of 15 and 16 match the clamping of the
// direction, and strength may go negative to reverse the field.
void MoBiaxialLayer::FitParmRange(int i, float* low, float* high, float* step) {
  if (i >= 4 && i <= 6) {
    *low = -20.0f, *high = 20.0f, *step = 0.01f;
  } else if (i >= 7 && i <= 12) {
    *low = 1e-6f, *high = 1000.0f, *step = 0.1f;
  } else if (i == 13) {
    *low = 10.0f, *high = 23.0f, *step = 0.1f;
  } else if (i == 14) {
    *low = -2.0f, *high = 2.0f, *step = 0.01f;
  } else if (i == 15 || i == 16) {
    *low = -1.0f, *high = 1.0f, *step = 0.02f;
  } else if (i == 17) {
    *low = -10.0f, *high = 10.0f, *step = 0.02f;
  } else {
    BiaxialLayer::FitParmRange(i, low, high, step);
  }
}

// ---- dialog -----------------------------------------------------------------

namespace {
constexpr int kMass[3] = {3008, 3011, 3023};       // x, y, z
constexpr int kMassFit[3] = {3013, 3016, 3024};
constexpr int kWidth[3] = {3019, 3020, 3026};
constexpr int kWidthFit[3] = {3021, 3022, 3025};
constexpr int kWidthLabel = 3004;
constexpr int kUnitX = 3028, kUnitY = 3030, kField = 3029;
constexpr int kUnitXFit = 3014, kUnitYFit = 3017, kFieldFit = 3015;
constexpr int kLogN = 3031, kLogNFit = 3032, kCharge = 3034, kChargeFit = 3007;
// In this and the next two tables the position of a control is the value it stands for:
// carrierWidthMode, fieldSource and anisoType.
constexpr int kWidthModes[2] = {3035, 3037};
constexpr int kSources[3] = {3005, 3010, 3012};
constexpr int kMoBiaxialLayerTypeRadios[3] = {329, 330, 367};

void RemoveFitParm(int parm) {
  ports::Fit().AddRemoveDefault(CurrentLayerIndex, 1, parm, CurrentModelIndex, 0);
}
}  // namespace

void MoBiaxialLayer::SwitchCarrierWidthMode(int mode) {
  mode = mode == 1 ? 1 : 0;
  if (mode != carrierWidthMode) {
    // Refreshes the set about to become the entered one. Without this step, stale mobilities could
    // overwrite good broadenings, or the reverse.
    SyncCarrierParams();
    carrierWidthMode = mode;
  }
  SyncCarrierParams();
}

int MoBiaxialLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  BiaxialLayer::DialogExchangeAll(dialog);
  KindFlags();
  const bool put = dialog.DlgExchangeDirection() == 1;
  for (int i = 0; i < 3; ++i) FitParmCheckBox(dialog, kMassFit[i], 4 + i);
  FitParmCheckBox(dialog, kUnitXFit, 15);
  FitParmCheckBox(dialog, kUnitYFit, 16);
  FitParmCheckBox(dialog, kFieldFit, 17);
  FitParmCheckBox(dialog, kLogNFit, 13);
  FitParmCheckBox(dialog, kChargeFit, 14);
  EnsureReferences();
  dialog.DlgExchangeRadio(kWidthModes, 2, carrierWidthMode);
  dialog.DlgExchangeRadio(kSources, 3, fieldSource);
  // Read after the radio exchange, because the mode decides which array the width fields are
  // exchanged with.
  const bool mobilityMode = carrierWidthMode == 1;
  if (put) dialog.DlgSetText(kWidthLabel, mobilityMode ? "Mobility" : "Gamma (1/cm)");
  double* widths = mobilityMode ? mobility : gammaW;
  for (int i = 0; i < 3; ++i) {
    dialog.DlgExchangeDoubleFmt(kWidth[i], widths[i], "%.5g");
    FitParmCheckBox(dialog, kWidthFit[i], (mobilityMode ? 10 : 7) + i);
    // The other width set is recomputed by SyncCarrierParams, so a fitted value there would be
    // overwritten.
    RemoveFitParm((mobilityMode ? 7 : 10) + i);
    dialog.DlgExchangeDoubleFmt(kMass[i], mStar[i], "%.5g");
  }
  if (put) {
    // The first list holds the z controls and the second the y controls, following the axis rules
    // of SyncCarrierParams: type 1 frees z, and only type 2 also frees y.
    for (int id : {3023, 3026, 3024, 3025}) dialog.DlgEnableItem(id, anisoType > 0 ? 1 : 0);
    for (int id : {3011, 3020, 3016, 3022}) dialog.DlgEnableItem(id, anisoType > 1 ? 1 : 0);
  }
  if (anisoType < 2) {
    RemoveFitParm(11);
    RemoveFitParm(8);
  }
  if (anisoType <= 0) {
    RemoveFitParm(12);
    RemoveFitParm(9);
  }
  // These go through the references, so editing a model or global field changes it for all layers
  // that use it.
  dialog.DlgExchangeDoubleFmt(kUnitX, *fieldRef[0], "%.5g");
  dialog.DlgExchangeDoubleFmt(kUnitY, *fieldRef[1], "%.5g");
  dialog.DlgExchangeDoubleFmt(kField, *fieldRef[2], "%.5g");
  dialog.DlgExchangeDoubleFmt(kLogN, log10N, "%.5g");
  dialog.DlgExchangeDoubleFmt(kCharge, charge, "%.5g");
  return 1;
}

int MoBiaxialLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification) {
  for (int i = 0; i < 3; ++i) {
    if (control == kMoBiaxialLayerTypeRadios[i]) {
      // Controls are read before the type changes, so pending edits are kept. Going to a lower
      // type then overwrites the tied axes with the x values.
      GetControls(dialog);
      anisoType = i;
      SyncCarrierParams();
      PutControls(dialog);
      return 1;
    }
    if (control == kSources[i]) {
      GetControls(dialog);
      fieldSource = i;
      // Re-pointing comes after the controls were read, so the displayed field was stored in the
      // old source, and the put that follows shows the values of the new one.
      SelectFieldSource();
      PutControls(dialog);
      return 1;
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (control != kWidthModes[i]) continue;
    const int current = carrierWidthMode;
    GetControls(dialog);
    // If the clicked mode stayed in place, SwitchCarrierWidthMode would see no change and skip the
    // conversion in the old mode.
    carrierWidthMode = current;  // the radio read back is the clicked one
    SwitchCarrierWidthMode(i);
    PutControls(dialog);
    return 1;
  }
  return BiaxialLayer::LayerDialogCommand(dialog, control, notification);
}

/*
 * Computes the optical constants of a layer mixed from up to three constituent layers, and reads,
 * writes, edits and fits the description of that mixture. An evaluation first registers the
 * mixture in the calculation context, then asks the constituents for their values at the
 * wavelength and combines them, so a layer that contains itself ends in a failed point instead of
 * endless recursion. The text block, the environment file, the option keys and the dialog all work
 * on the same constituent slots, count, percentages and depolarization factor. The biaxial variant
 * reuses this machinery but mixes once per principal axis with separate factors.
 */
#include "layers/dispersion/ema_layer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/layer_dialog_exchange.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"
#include "model/layer_parms.h"
#include "model/optics/calc_context.h"
#include "model/env_file_model.h"
#include "model/filedlg.h"
#include "model/layer_kinds.h"
#include "model/optics/link_state.h"
#include "model/material_file.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace {

constexpr int kMaterialButtons[3] = {317, 321, 325};
constexpr int kNameLabels[3] = {318, 322, 326};
constexpr int kFractionEdits[3] = {319, 323, 327};
constexpr int kTypeRadios[3] = {329, 330, 367};

// Clears the layer's busy flag when the evaluation leaves.
struct BusyScope {
  // The scope only clears the flag; the caller tests and sets it first. Building the scope before
  // the test would let a nested call clear the flag of the outer call still running.
  explicit BusyScope(int& flag) : flag_(flag) {}
  ~BusyScope() { flag_ = 0; }
  int& flag_;
};

// Leaves the mixture the evaluation entered in its context.
struct EnteredScope {
  // Build this only after Enter has returned true: the destructor leaves the mixture
  // unconditionally, which must pair with one successful entry. Copying is deleted because a copy
  // would leave the same mixture twice.
  explicit EnteredScope(CalcContext& cx) : cx_(cx) {}
  ~EnteredScope() { LeaveMixture(cx_); }
  EnteredScope(const EnteredScope&) = delete;
  EnteredScope& operator=(const EnteredScope&) = delete;
  CalcContext& cx_;
};

}  // namespace

// Every true result must be paired with a LeaveMixture, which the callers get from EnteredScope.
// On false the point is already marked as failed, so callers just return the neutral value they
// have stored.
bool EmaLayer::Enter(CalcContext& cx) {
  if (!EnterMixture(cx, *this)) {
    FailPoint(cx, 1, "An effective-medium layer contains itself: the point is not computed.");
    return false;
  }
  return true;
}

bool EmaLayer::WritesItselfDuringPoint() const {
  // The extra bound of 3 protects the slot array, since the count is a plain member that can be
  // set from outside values. Slots beyond the count are ignored even if they still hold a layer.
  for (int i = 0; i < ConstituentCount && i < 3; ++i)
    if (Constituent[i] != nullptr && Constituent[i]->WritesItselfDuringPoint()) return true;
  return false;
}

EmaLayer::EmaLayer(int kindCode) { Init(kindCode); }

EmaLayer::EmaLayer(int kindCode, Unlisted) : LayerBase(kUnlisted) { Init(kindCode); }

// Shared by both constructors. A derived constructor runs after it and may overwrite what it set,
// as the biaxial layer does with the template, name and constantForm.
void EmaLayer::Init(int kindCode) {
  kind = kindCode;
  template_name = kindCode == 22 || kindCode == 24 ? "LAYER_EMAADDING_DLG" : "LAYER_EMA_DLG";
  std::strcpy(name, "EMA");
  constantForm = 2;
  subLayerCount = 3;
  parametric = 1;
  // The additive kinds start with the second and third constituents at 100 percent, so each is
  // added with the factor 0.01 * 100 = 1 until the user changes it.
  if (kindCode == 22 || kindCode == 24) {
    FractionPercent[1] = 100.0;
    FractionPercent[2] = 100.0;
    MixType = kEmaLinear;
  }
}

EmaLayer::~EmaLayer() {
  // The layer owns its constituents. All three slots are freed whatever the count says, because
  // lowering the count leaves the layers in the higher slots alive.
  for (LayerBase*& c : Constituent) {
    delete c;
    c = nullptr;
  }
}

// Percentages are numbered from one in the settings and from zero in the array. The first
// constituent's share is not passed on.
EmaMixSettings EmaLayer::MixSettings() const {
  EmaMixSettings s;
  s.kind = kind;
  s.mixType = MixType;
  s.fractionPercent2 = FractionPercent[1];
  s.fractionPercent3 = FractionPercent[2];
  return s;
}

// True only for a count of 1 to 3 with every counted slot filled, so code that has checked it may
// dereference the slots below the count.
bool EmaLayer::ConstituentsPresent() const {
  if (ConstituentCount < 1 || ConstituentCount > 3) return false;
  for (int i = 0; i < ConstituentCount; ++i) {
    if (Constituent[i] == nullptr) return false;
  }
  return true;
}

Complex* EmaLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  // A variant that reports anisotropy is reduced to one value by GetEpsilonScalar; the mixing
  // below serves only layers with no anisotropic components.
  if (AnisotropyCount() != 0) return GetEpsilonScalar(cx, out, wvl);
  *out = Complex{1.0, 0.0};
  // The result already holds 1 + 0i, so an empty first slot, a refused entry or a missing later
  // constituent gives that value rather than an unset one.
  if (Constituent[0] == nullptr || !Enter(cx)) return out;
  EnteredScope scope(cx);
  if (ConstituentCount == 1) {
    *out = LayerEpsAt(cx, Constituent[0], wvl);
    return out;
  }
  if (ConstituentCount == 2 && Constituent[1] != nullptr) {
    // Kind 24 adds refractive indices, not dielectric values, and squares the sum at the end. With
    // n1 = 1.5, n2 = 2.0 and 10 percent, n = 1.5 + 0.1 * 2.0 = 1.7 and epsilon = 2.89. The
    // depolarization factor plays no part here.
    if (kind == 24) {
      const Complex n =
          ComplexAdd(LayerNAt(cx, Constituent[0], wvl),
                     RealMulComplex(0.01 * FractionPercent[1], LayerNAt(cx, Constituent[1], wvl)));
      *out = ComplexSquare(n);
    } else {
      *out = EmaLayer_MixTwo(MixSettings(), LayerEpsAt(cx, Constituent[0], wvl),
                             LayerEpsAt(cx, Constituent[1], wvl), DepolFactor);
    }
    return out;
  }
  if (ConstituentCount == 3 && Constituent[1] != nullptr && Constituent[2] != nullptr) {
    if (kind == 24) {
      Complex n = LayerNAt(cx, Constituent[0], wvl);
      n = ComplexAdd(n,
                     RealMulComplex(0.01 * FractionPercent[1], LayerNAt(cx, Constituent[1], wvl)));
      n = ComplexAdd(n,
                     RealMulComplex(0.01 * FractionPercent[2], LayerNAt(cx, Constituent[2], wvl)));
      *out = ComplexSquare(n);
    } else {
      *out = EmaLayer_MixThree(MixSettings(), LayerEpsAt(cx, Constituent[0], wvl),
                               LayerEpsAt(cx, Constituent[1], wvl),
                               LayerEpsAt(cx, Constituent[2], wvl), DepolFactor);
    }
  }
  return out;
}

Complex* EmaLayer::GetN(CalcContext& cx, Complex* out, double wvl) {
  // For kind 24 the weighted sum is already the index, so it is returned directly instead of being
  // squared in GetEpsilon and rooted again. The weights here and in GetEpsilon must stay the same,
  // or the two results would disagree.
  if (kind == 24 && AnisotropyCount() == 0) {
    *out = Complex{1.0, 0.0};
    if (Constituent[0] == nullptr || !Enter(cx)) return out;
    EnteredScope scope(cx);
    if (ConstituentCount == 1) {
      *out = LayerNAt(cx, Constituent[0], wvl);
    } else if (ConstituentCount == 2 && Constituent[1] != nullptr) {
      *out =
          ComplexAdd(LayerNAt(cx, Constituent[0], wvl),
                     RealMulComplex(0.01 * FractionPercent[1], LayerNAt(cx, Constituent[1], wvl)));
    } else if (ConstituentCount == 3 && Constituent[1] != nullptr && Constituent[2] != nullptr) {
      Complex n = LayerNAt(cx, Constituent[0], wvl);
      n = ComplexAdd(n,
                     RealMulComplex(0.01 * FractionPercent[1], LayerNAt(cx, Constituent[1], wvl)));
      n = ComplexAdd(n,
                     RealMulComplex(0.01 * FractionPercent[2], LayerNAt(cx, Constituent[2], wvl)));
      *out = n;
    }
    return out;
  }
  // All other cases derive the index as the square root of the scalar epsilon. Entering the
  // mixture is left to the epsilon path, so this branch must not enter it as well.
  Complex e{1.0, 0.0};
  GetEpsilonScalar(cx, &e, wvl);
  *out = ComplexSqrt(e);
  return out;
}

const char* EmaLayer::ShortDescription() {
  char* buffer = ShortDescriptionBuffer();
  const int room = kShortDescriptionRoom;
  // This test must come before the switch, whose cases dereference the counted slots without
  // checking them. A count outside 1 to 3 passes the test and ends in the default case, which
  // touches no slot.
  if (!ConstituentsPresent() && ConstituentCount >= 1 && ConstituentCount <= 3) {
    std::snprintf(buffer, room, "Error in layer");
    return buffer;
  }
  switch (ConstituentCount) {
    case 1:
      std::snprintf(buffer, room, "%s", Constituent[0]->LayerName());
      break;
    case 2:
      // The first constituent is shown without a percentage, the others with theirs to three
      // significant digits: names A and B with 12.5 percent give "A/12.5% B".
      std::snprintf(buffer, room, "%s/%.3g%% %s", Constituent[0]->LayerName(), FractionPercent[1],
                    Constituent[1]->LayerName());
      break;
    case 3:
      std::snprintf(buffer, room, "%s/%.3g%% %s/%.3g%% %s", Constituent[0]->LayerName(),
                    FractionPercent[1], Constituent[1]->LayerName(), FractionPercent[2],
                    Constituent[2]->LayerName());
      break;
    default:
      break;
  }
  return buffer;
}

// The result is the overlap of the constituents' ranges: 300 to 800 and 400 to 1000 give 400 to
// 800. The start values are wide enough for the first constituent to replace them.
double* EmaLayer::GetWvlRange(double out[2]) {
  out[0] = -1e10;
  out[1] = 1e10;
  // A nonzero busy flag means this call came back through one of the layer's own constituents;
  // answering 0 to 0 ends the recursion. The same answer is given for an incomplete layer.
  if (!ConstituentsPresent() || busy_ != 0) {
    out[0] = out[1] = 0.0;
    return out;
  }
  busy_ = 1;
  BusyScope scope(busy_);
  for (int i = 0; i < ConstituentCount; ++i) {
    double r[2] = {0.0, 0.0};
    Constituent[i]->GetWvlRange(r);
    if (r[0] > out[0]) out[0] = r[0];
    if (r[1] < out[1]) out[1] = r[1];
  }
  return out;
}

// Hands out the address of the slot, so the caller can replace the pointer as well as read it. The
// slot may be empty or lie above the current count.
LayerBase** EmaLayer::SubLayerSlot(int i) {
  return i >= 0 && i < 3 ? &Constituent[i] : nullptr;
}

int EmaLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string line;
  blockRefused = 0;
  // A file that ends after its keyword gives a layer without constituents.
  if (!BlockReadLine(stream, line, kLineRoom)) return 1;
  // A line of at most one character carries no data, so the layer keeps its current settings and
  // the read still succeeds.
  if (line.size() > 1) ReadModelBlockText(stream, line.c_str());
  // A refused block is reported through the return value 0, and the readStatus of 1 set by the
  // block reader is put back to 0.
  if (blockRefused != 0) {
    readStatus = 0;
    return 0;
  }
  return 1;
}

void EmaLayer::WriteMaterialBlock(std::FILE* stream) {
  // The keyword carries the kind, which is not among the fields that follow. An ema block is
  // written for every kind other than 22 and 24.
  std::fputs(kind == 22 ? "\nemaadding" : kind == 24 ? "\nemaadd_nk" : "\nema", stream);
  WriteModelBlock(stream);
}

void EmaLayer::WriteLeadingFields(std::FILE* stream) {
  std::fprintf(stream, "\n\t%d %d %lf", ConstituentCount, MixType, DepolFactor);
}

void EmaLayer::WriteModelBlock(std::FILE* stream) {
  WriteLeadingFields(stream);
  for (int i = 0; i < ConstituentCount && i < 3; ++i) {
    // An empty slot is written as an empty quoted name, so each percentage still stands after its
    // own pair of quotes when the block is read back.
    const char* n = Constituent[i] != nullptr ? Constituent[i]->LayerName() : "";
    std::fprintf(stream, " '%s' %lf", n, FractionPercent[i]);
  }
}

// Stores straight into the members, in the order WriteLeadingFields prints them. The caller must
// therefore save the old count first if it wants to restore it.
int EmaLayer::ReadLeadingFields(const char* line) {
  return std::sscanf(line, "%d %d %lf", &ConstituentCount, &MixType, &DepolFactor);
}

int EmaLayer::ReadOldForm(const char* line, char names[3][kNameRoom], double fractions[3]) {
  return std::sscanf(line, "%d %d %lf %499s %lf %499s %lf %499s %lf", &ConstituentCount, &MixType,
                     &DepolFactor, names[0], &fractions[0], names[1], &fractions[1], names[2],
                     &fractions[2]);
}

void EmaLayer::LoadConstituent(int i, const char* materialName, bool placeholderOnFailure) {
  std::string bare = materialName;
  LayerBase* loaded = LoadMaterialFile(bare, 0);
  // Without the placeholder option a failed load leaves the slot as it was. With it, the user is
  // told and a kind 17 layer takes the slot, its name and comment recording which material failed.
  if (loaded == nullptr && placeholderOnFailure) {
    ShowErrorBoxS(StrPrintf("Could not open file: %s", materialName));
    loaded = CreateLayerByKind(17);
    if (loaded != nullptr) {
      StrCopyCut(loaded->name, sizeof loaded->name, StrPrintf("Dummy for %s", materialName));
      StrCopyCut(loaded->comment, sizeof loaded->comment,
                  StrPrintf("Error reading the %s layer", materialName));
    }
  }
  if (loaded == nullptr) return;
  // The old constituent is deleted only once its replacement exists, so a failed load never leaves
  // a dangling pointer. The slot takes ownership of the new layer.
  delete Constituent[i];
  Constituent[i] = loaded;
}

void EmaLayer::ReadModelBlockText(std::FILE* stream, const char* given) {
  blockRefused = 0;
  std::string line;
  if (given != nullptr) {
    line.assign(given, std::min<std::size_t>(std::strlen(given), kLineRoom));
  } else if (!BlockReadLine(stream, line, kLineRoom)) {
    blockRefused = 1;
    readStatus = 1;
    return;
  }
  const int oldCount = ConstituentCount;
  // The count decides how many names follow: a count outside 1 to 3 refuses
  // the block before any constituent is loaded, and the count stays as it was.
  auto countRefused = [&] {
    if (ConstituentCount >= 1 && ConstituentCount <= 3) return false;
    ShowErrorBoxS(StrPrintf("EMA layer: constituent count %d is outside 1 to 3", ConstituentCount));
    ConstituentCount = oldCount;
    blockRefused = 1;
    readStatus = 1;
    return true;
  };
  char names[3][kNameRoom] = {};
  // Starting from the current percentages means that a number missing from the line keeps its
  // present value.
  double fractions[3] = {FractionPercent[0], FractionPercent[1], FractionPercent[2]};
  // A quote marks the newer form, such as 2 1 0.333 'first' 70 'second' 30, whose names may
  // contain spaces. Without quotes the old form is scanned, where white space ends a name.
  if (line.find('\'') != std::string::npos) {
    ReadLeadingFields(line.c_str());
    if (countRefused()) return;
    std::size_t pos = 0;
    for (int i = 0; i < ConstituentCount; ++i) {
      const std::size_t open = line.find('\'', pos);
      if (open == std::string::npos) break;
      const std::size_t close = line.find('\'', open + 1);
      // A name without a closing quote runs to the end of the line; the position then also moves
      // to the end, so no percentage is found for it and the search for the next name stops.
      const std::size_t end = close == std::string::npos ? line.size() : close;
      // One character of the room is kept for the terminating zero, so a name of exactly kNameRoom
      // characters is already too long.
      if (end - open - 1 >= static_cast<std::size_t>(kNameRoom)) {
        ShowErrorBoxS(StrPrintf("EMA layer: constituent name %d is longer than %d characters",
                                i + 1, kNameRoom - 1));
        blockRefused = 1;
        readStatus = 1;
        return;
      }
      std::memcpy(names[i], line.data() + open + 1, end - open - 1);
      names[i][end - open - 1] = '\0';
      pos = close == std::string::npos ? line.size() : close + 1;
      std::sscanf(line.c_str() + pos, "%lf", &fractions[i]);
    }
  } else {
    ReadOldForm(line.c_str(), names, fractions);
    if (countRefused()) return;
  }
  // Loading waits until the whole line has been parsed, so a line refused above leaves the
  // constituents in place.
  for (int i = 0; i < ConstituentCount; ++i) {
    FractionPercent[i] = fractions[i];
    LoadConstituent(i, names[i], true);
  }
}

const char* EmaLayer::ValidateLayer() {
  return ConstituentsPresent() ? nullptr : "Must specify a material";
}

// The indexes match FitParmAddress: 0 and 1 are the second and third percentages, 2 is the
// depolarization factor. For any other index the outputs stay untouched.
void EmaLayer::FitParmRange(int i, float* low, float* high, float* step) {
  if (i == 0 || i == 1) {
    *low = -200.0f;
    *high = 200.0f;
    *step = 0.1f;
  } else if (i == 2) {
    *low = 0.0f;
    *high = 1.0f;
    *step = 0.01f;
  }
}

int EmaLayer::FitParmAddress(int i, double** address, const char** parmName) {
  double* a = nullptr;
  const char* n = nullptr;
  switch (i) {
    case 0: a = &FractionPercent[1]; n = "EMA2"; break;
    case 1: a = &FractionPercent[2]; n = "EMA3"; break;
    case 2: a = &DepolFactor; n = "EMAq"; break;
    default: return 0;
  }
  return GiveLayerParm(a, n, address, parmName);
}

int EmaLayer::SetOptionKey(const char* key, const char* value) {
  int taken = 0;
  if (key != nullptr && std::strncmp(key, "mat", 3) == 0) {
    // Slot numbers in the key count from one and are clamped: mat2 gives index 1, mat alone gives
    // -1 and so 0, mat9 gives 8 and so 2.
    int i = std::atoi(key + 3) - 1;
    if (i < 0) i = 0;
    if (i > 2) i = 2;
    // A material name longer than the name room is refused, not cut.
    const std::size_t length = value != nullptr ? std::strlen(value) : 0;
    if (length >= static_cast<std::size_t>(kNameRoom)) {
      ShowErrorBoxS(StrPrintf("Value for option %s too long (%zu characters, at most %d)", key,
                              length, kNameRoom - 1));
    } else if (value != nullptr) {
      LoadConstituent(i, value, false);
    }
    // The key counts as taken even when its value was refused or could not be loaded, because it
    // was recognised.
    taken = 1;
  }
  taken |= OptKeyInt("nmat", &ConstituentCount, key, value);
  taken |= OptKeyInt("type", &MixType, key, value);
  if (MixType < 0) MixType = 0;
  if (MixType > 2) MixType = 2;
  return taken;
}

void EmaLayer::PutConstituentControls(LayerDialogExchange& dialog) {
  for (int i = 0; i < 3; ++i) {
    if (Constituent[i] != nullptr) dialog.DlgSetText(kNameLabels[i], Constituent[i]->LayerName());
    dialog.DlgExchangeDoubleFmt(kFractionEdits[i], FractionPercent[i], "%.5g");
    const int on = i < ConstituentCount ? 1 : 0;
    dialog.DlgEnableItem(kMaterialButtons[i], on);
    dialog.DlgEnableItem(kFractionEdits[i], on);
  }
  // The first percentage is shown as the remainder: 30 and 20 for the others give 50. For the
  // additive kinds it stays at 100, as their added constituents do not displace the first.
  double first = 100.0;
  if (kind != 22 && kind != 24) {
    for (int i = 1; i < ConstituentCount && i < 3; ++i) first -= FractionPercent[i];
  }
  // The loop above has enabled and filled this field like the others. It must be overridden
  // afterwards, because the value is derived and not open to editing.
  dialog.DlgEnableItem(319, 0);
  dialog.DlgSetDoubleFmt(319, first, "%.5g");
}

int EmaLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  if (dialog.DlgWindow() != nullptr) {
    if (kind == 22)
      platform::SetWindowText(dialog.DlgWindow(), "Additive Complex Dielectric Layer");
    if (kind == 24)
      platform::SetWindowText(dialog.DlgWindow(), "Additive Complex Refractive Index Layer");
  }
  // Set before the radio exchange, so that the buttons show the linear type when more than one
  // anisotropic component is reported.
  if (AnisotropyCount() > 1) MixType = kEmaLinear;
  dialog.DlgExchangeRadio(kTypeRadios, 3, MixType);
  FitParmCheckBox(dialog, 324, 0);
  FitParmCheckBox(dialog, 328, 1);
  FitParmCheckBox(dialog, 334, 2);
  dialog.DlgExchangeComboNumber(234, 3, ConstituentCount);
  if (dialog.DlgExchangeDirection() == 1) {
    PutConstituentControls(dialog);
    const int on = kind != 24 && AnisotropyCount() <= 1 ? 1 : 0;
    for (int id : {333, 334, 329, 330}) dialog.DlgEnableItem(id, on);
  } else {
    // Only the second and third percentages are read back; the first field shows a computed
    // remainder that must not be stored.
    dialog.DlgGetDouble(323, FractionPercent[1]);
    dialog.DlgGetDouble(327, FractionPercent[2]);
  }
  dialog.DlgExchangeDoubleFmt(333, DepolFactor, "%.5g");
  return 0;
}

int EmaLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  if (control == 234) {
    // Pending edits are taken into the members first, since the refresh at the end would otherwise
    // overwrite them with old values. The refresh also enables or disables the rows for the new
    // count.
    dialog.DlgGetData();
    std::string text;
    dialog.DlgGetText(234, text);
    const int n = std::atoi(text.c_str());
    if (n >= 1 && n <= 3) ConstituentCount = n;
    dialog.DlgPutData();
    return 1;
  }
  int i = -1;
  for (int k = 0; k < 3; ++k) {
    if (control == kMaterialButtons[k]) i = k;
  }
  if (i < 0) return 0;
  const bool shift = (platform::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  // A plain click picks a file for the slot; a click with Shift held empties it. A cancelled file
  // dialog changes nothing, and a failed load keeps the old constituent.
  if (!shift) {
    FilePath.clear();
    if (filedlg(1, 1) != 0) {
      dialog.DlgGetData();
      std::string chosen = FilePath;
      LayerBase* loaded = LoadMaterialFile(chosen, 0);
      if (loaded != nullptr) {
        delete Constituent[i];
        Constituent[i] = loaded;
      }
      dialog.DlgPutData();
    }
  } else {
    dialog.DlgGetData();
    delete Constituent[i];
    Constituent[i] = nullptr;
    // The label has to be cleared by hand, because PutConstituentControls writes a name only for a
    // filled slot and the old one would remain visible.
    dialog.DlgSetText(kNameLabels[i], "");
    dialog.DlgPutData();
  }
  return 1;
}

// ---- the biaxial Bruggeman layer -------------------------------------------

BrugBiaxialLayer::BrugBiaxialLayer() : EmaLayer(75) {
  template_name = "LAYER_EMABRUG_BIAXIAL_DLG";
  std::strcpy(name, "BruggemanEMA Biaxial");
  constantForm = 3;
  hasConstantsView = 0;
  blockVersion = 3.446;
}

int BrugBiaxialLayer::HasOpticalConstants() { return 0; }

// A nonzero count sends the base GetEpsilon and GetN to GetEpsilonScalar, so the single-factor
// mixing is not used for this layer.
int BrugBiaxialLayer::AnisotropyCount() { return 1; }

int BrugBiaxialLayer::AnisotropyType(int* type) {
  if (type != nullptr) *type = 0;
  return 1;
}

int BrugBiaxialLayer::HasMagneticTerms() { return 0; }

DiagTensor* BrugBiaxialLayer::GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) {
  const Complex one{1.0, 0.0};
  DiagTensor_SetIso(*out, one);
  if (Constituent[0] == nullptr || !Enter(cx)) return out;
  EnteredScope scope(cx);
  // A single constituent passes its whole tensor through, including any anisotropy of its own. In
  // the mixed cases below each constituent contributes one scalar value instead.
  if (ConstituentCount == 1) return Constituent[0]->GetEpsPrincipal(cx, wvl, out);
  const bool two = ConstituentCount == 2 && Constituent[1] != nullptr;
  const bool three =
      ConstituentCount == 3 && Constituent[1] != nullptr && Constituent[2] != nullptr;
  if (!two && !three) return out;
  Complex e[3] = {one, one, one};
  for (int k = 0; k < ConstituentCount; ++k) Constituent[k]->GetEpsilonScalar(cx, &e[k], *wvl);
  // The in-plane factors are values of the call (the dialog shows its own
  // Qx and Qy): threads computing the layer at once write nothing of it.
  const double qx = XYSplit * (1.0 - DepolFactor);
  const double qy = (1.0 - DepolFactor) - qx;
  const EmaMixSettings s = MixSettings();
  auto mix = [&](double L) {
    return two ? EmaLayer_MixTwo(s, e[0], e[1], L) : EmaLayer_MixThree(s, e[0], e[1], e[2], L);
  };
  out->z = mix(DepolFactor);
  out->x = mix(qx);
  // At a split of exactly 0.5 both in-plane factors are equal, so the x result is reused and a
  // third mixing is saved.
  out->y = XYSplit == 0.5 ? out->x : mix(qy);
  return out;
}

void BrugBiaxialLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\nbrugbiaxial", stream);
  WriteModelBlock(stream);
}

// The order must stay in step with ReadLeadingFields and the start of ReadOldForm, since the
// fields are told apart by position alone.
void BrugBiaxialLayer::WriteLeadingFields(std::FILE* stream) {
  std::fprintf(stream, "\n\t%d %d %lf %lf %lf %d %lf %lf %lf %lf %lf %lf %lf", ConstituentCount,
               MixType, DepolFactor, XYSplit, blockVersion, SpareInt, SpareReal[0], SpareReal[1],
               SpareReal[2], SpareReal[3], SpareReal[4], SpareReal[5], SpareReal[6]);
}

int BrugBiaxialLayer::ReadLeadingFields(const char* line) {
  return std::sscanf(line, "%d %d %lf %lf %lf %d %lf %lf %lf %lf %lf %lf %lf", &ConstituentCount,
                     &MixType, &DepolFactor, &XYSplit, &blockVersion, &SpareInt, &SpareReal[0],
                     &SpareReal[1], &SpareReal[2], &SpareReal[3], &SpareReal[4], &SpareReal[5],
                     &SpareReal[6]);
}

int BrugBiaxialLayer::ReadOldForm(const char* line, char names[3][kNameRoom],
                                  double fractions[3]) {
  return std::sscanf(line,
                     "%d %d %lf %lf %lf %d %lf %lf %lf %lf %lf %lf %lf %499s %lf %499s %lf %499s "
                     "%lf",
                     &ConstituentCount, &MixType, &DepolFactor, &XYSplit, &blockVersion, &SpareInt,
                     &SpareReal[0], &SpareReal[1], &SpareReal[2], &SpareReal[3], &SpareReal[4],
                     &SpareReal[5], &SpareReal[6], names[0], &fractions[0], names[1],
                     &fractions[1], names[2], &fractions[2]);
}

void BrugBiaxialLayer::FitParmRange(int i, float* low, float* high, float* step) {
  if (i == 3) {
    *low = 0.0f;
    *high = 1.0f;
    *step = 0.01f;
    return;
  }
  EmaLayer::FitParmRange(i, low, high, step);
}

int BrugBiaxialLayer::FitParmAddress(int i, double** address, const char** parmName) {
  // Index 3 is the one parameter this layer adds; the lower indexes keep their base meaning.
  if (i != 3) return EmaLayer::FitParmAddress(i, address, parmName);
  return GiveLayerParm(&XYSplit, "EMAfxy", address, parmName);
}

int BrugBiaxialLayer::SetOptionKey(const char* key, const char* value) {
  const int taken = EmaLayer::SetOptionKey(key, value);
  // The base call may have changed the mixing type through the type key, so it is set back to
  // Bruggeman after every key.
  MixType = kEmaBruggeman;
  return taken;
}

int BrugBiaxialLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  MixType = kEmaBruggeman;
  if (dialog.DlgWindow() != nullptr) {
    platform::SetWindowText(dialog.DlgWindow(),
                            "Biaxial Bruggeman Effective Media Approximation - Anisotropic");
  }
  // Both values are held within 0 to 1, before the factors are shown and again after the exchange,
  // which may bring in a typed value outside that range.
  auto limit = [](double& v) {
    if (v < 0.0) v = 0.0;
    if (v > 1.0) v = 1.0;
  };
  limit(DepolFactor);
  limit(XYSplit);
  // These members feed only the text line below; 0.4 and 0.25 show as qz=0.40000, qx=0.15000,
  // qy=0.45000.
  Qx = XYSplit * (1.0 - DepolFactor);
  Qy = (1.0 - DepolFactor) - Qx;
  FitParmCheckBox(dialog, 324, 0);
  FitParmCheckBox(dialog, 328, 1);
  FitParmCheckBox(dialog, 334, 2);
  FitParmCheckBox(dialog, 3903, 3);
  dialog.DlgExchangeComboNumber(234, 3, ConstituentCount);
  if (dialog.DlgExchangeDirection() == 1) {
    const std::string text =
        XYSplit != 0.5 ? StrPrintf("qz=%.5f, qx=%.5f, qy=%.5f", DepolFactor, Qx, Qy)
                       : StrPrintf("qz=%.5f, qx=qy=%.5f", DepolFactor, Qx);
    dialog.DlgSetText(3901, text);
    PutConstituentControls(dialog);
    for (int id : {333, 334, 3902, 3903}) dialog.DlgEnableItem(id, 1);
  } else {
    dialog.DlgGetDouble(323, FractionPercent[1]);
    dialog.DlgGetDouble(327, FractionPercent[2]);
  }
  dialog.DlgExchangeDoubleFmt(333, DepolFactor, "%.5g");
  dialog.DlgExchangeDoubleFmt(3902, XYSplit, "%.5g");
  limit(DepolFactor);
  limit(XYSplit);
  return 0;
}

void EmaLayer::EnvExchangeConstituents() {
  // One loop serves both directions: EnvDirection 0 reads, other values write. Each constituent is
  // stored as percentage, kind and layer data, and the loop stops at the first error.
  for (int i = 0; i < ConstituentCount && EnvOk(); ++i) {
    EnvFileIODoubles(&FractionPercent[i], 1);
    // When writing, an empty slot is given kind 17. When reading, this value is only a start that
    // the file's own kind replaces.
    int constituentKind = Constituent[i] != nullptr ? Constituent[i]->kind : 17;
    EnvFileIOInt(&constituentKind);
    if (!EnvOk()) return;
    LayerBase* c = EnvFileIOLayer(constituentKind, EnvDirection != 0 ? Constituent[i] : nullptr);
    // On reading, the old constituent gives way only to a layer that was really created, and the
    // slot then owns it.
    if (EnvDirection == 0 && c != nullptr) {
      delete Constituent[i];
      Constituent[i] = c;
    }
  }
}

// A damaged file must not ask for more constituents than the three slots.
bool EmaLayer::EnvCountAcceptable() {
  if (EnvDirection != 0 || (ConstituentCount >= 1 && ConstituentCount <= 3)) return true;
  // The count is brought back into range even though reading stops, so later loops over the slots
  // stay in bounds: 7 becomes 3 and -2 becomes 1.
  ConstituentCount = std::clamp(ConstituentCount, 1, 3);
  EnvLatchError();
  return false;
}

void EmaLayer::EnvExchange() {
  EnvFileIOInt(&ConstituentCount);
  EnvFileIOInt(&MixType);
  EnvFileIODoubles(&DepolFactor, 1);
  if (!EnvOk() || !EnvCountAcceptable()) return;
  EnvExchangeConstituents();
  // Newly read constituents make any cached epsilon values outdated, so the cache is dropped after
  // reading; writing changes nothing.
  if (EnvDirection == 0) InvalidateEpsCache();
}

void BrugBiaxialLayer::EnvExchange() {
  EnvFileIODoubles(&blockVersion, 1);
  EnvFileIOInt(&ConstituentCount);
  EnvFileIOInt(&MixType);
  EnvFileIODoubles(&DepolFactor, 1);
  EnvFileIODoubles(&XYSplit, 1);
  EnvFileIOInt(&SpareInt);
  // The seventh spare value comes fourth in this file, unlike the text block, which uses plain
  // order. Sorting the list would put values into the wrong members when existing files are read.
  for (int k : {0, 1, 2, 6, 3, 4, 5}) EnvFileIODoubles(&SpareReal[k], 1);
  if (!EnvOk() || !EnvCountAcceptable()) return;
  EnvExchangeConstituents();
  if (EnvDirection == 0) InvalidateEpsCache();
}

#include "model/layer_parms.h"
#include "model/adsorb_layer.h"

#include <cstring>
#include <string>

#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "model/aniso_optics.h"
#include "model/calc_context.h"
#include "model/filedlg.h"
#include "model/layer_kind_table.h"
#include "model/material_file.h"
#include "model/stack_eval.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace {
constexpr int kMaterialButton = 317;
constexpr int kMaterialName = 318;
constexpr int kStartTime = 3028, kFitStartTime = 3013;
constexpr int kT0 = 201, kFitT0 = 3030, kUnitLabel = 351;
constexpr int kG1 = 3031, kFitG1 = 3036;
constexpr int kG2 = 3038, kFitG2 = 3039;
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
  double t = (seconds - 60.0 * startTime) / 3600.0;
  if (t < 0.0) t = 0.0;
  return ThicknessToAngstrom(thickness) + t * (g1 + g2 * t);
}

double AdsorbLayer::LayerTransfer4x4(CalcContext& cx, int useExp, double d) {
  double grown = ThicknessAt(cx.CalcTimeSeconds);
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

int AdsorbLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  const bool put = dialog.DlgExchangeDirection() == 1;
  dialog.DlgExchangeDoubleFmt(kStartTime, startTime, "%.5g");
  dialog.DlgExchangeDoubleFmt(kT0, thickness, "%.5g");
  dialog.DlgExchangeDoubleFmt(kG1, g1, "%.5g");
  dialog.DlgExchangeDoubleFmt(kG2, g2, "%.5g");
  FitParmCheckBox(dialog, kFitStartTime, kParmStart);
  FitParmCheckBox(dialog, kFitT0, kParmT0);
  FitParmCheckBox(dialog, kFitG1, kParmG1);
  FitParmCheckBox(dialog, kFitG2, kParmG2);
  if (put) {
    dialog.DlgSetText(kUnitLabel, ThicknessUnitSymbol());
    dialog.DlgSetText(kMaterialName, reference != nullptr ? reference->LayerName() : "");
    dialog.DlgEnableItem(kMaterialButton, 1);
  }
  return 1;
}

int AdsorbLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  if (control != kMaterialButton) return 0;
  const bool shift = (platform::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  if (shift) {
    dialog.DlgSetExchangeDirection(0);
    DialogExchangeAll(dialog);
    SetReference(nullptr);
    dialog.DlgSetExchangeDirection(1);
    DialogExchangeAll(dialog);
    dialog.DlgSetText(kMaterialName, "");
    return 1;
  }
  FilePath.clear();
  if (filedlg(1, 1) != 0) {
    dialog.DlgSetExchangeDirection(0);
    DialogExchangeAll(dialog);
    std::string materialName = FilePath;
    if (LayerBase* loaded = LoadMaterialFile(materialName, 0)) SetReference(loaded);
    dialog.DlgSetExchangeDirection(1);
    DialogExchangeAll(dialog);
  }
  platform::SetFocus(dialog.DlgWindow());
  return 1;
}

void AdsorbLayer::FitParmRange(int i, float* low, float* high, float* step) {
  switch (i) {
    case kParmT0: *low = -100.0f, *high = 100000.0f, *step = 0.1f; break;
    case kParmG1: *low = -50000.0f, *high = 50000.0f, *step = 0.5f; break;
    case kParmG2: *low = -10000.0f, *high = 10000.0f, *step = 0.5f; break;
    case kParmStart: *low = -1000.0f, *high = 100000.0f, *step = 0.1f; break;
    default: break;
  }
}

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

// ---- files ------------------------------------------------------------------

int AdsorbLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  return ReadModelBlockFromNextLine(this, stream);
}

void AdsorbLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\nadsorb", stream);
  WriteModelBlock(stream);
}

void AdsorbLayer::WriteModelBlock(std::FILE* stream) {
  std::fprintf(stream, "\n\t%g %g %g %g %g %g %g %g %g %g %g %g %g", -999.0, -999.0, -999.0, 0.0,
               0.0, g2, 0.0, 0.0, startTime, g1, 0.0, 0.0, 0.0);
  std::fprintf(stream, " %d %d %d %d %d %d %d %d %d %d", 0, 0, 0, 0, reference != nullptr ? 1 : 0,
               0, 0, 1, 0, 0);
  for (int i = 0; i < 17; ++i) std::fprintf(stream, " %g", 0.0);
  if (reference != nullptr) std::fprintf(stream, " '%s' ", reference->LayerName());
  std::fputs(" 'ver2' ", stream);
  for (int i = 0; i < 9; ++i) std::fprintf(stream, " %g", 0.0);
  std::fprintf(stream, " 'ver3' %g", blockVersion);
  for (int i = 0; i < 34; ++i) std::fprintf(stream, " %d", 0);
}

namespace {

// Reads `count` numbers from p (advancing it); false when one is missing.
bool ReadNumbers(const char*& p, double* out, int count) {
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) return false;
    if (out != nullptr) out[i] = v;
    p = end;
  }
  return true;
}

// The text after the next quoted word.
const char* AfterQuotedWord(const char* p) {
  const char* q1 = std::strchr(p, '\'');
  const char* q2 = q1 != nullptr ? std::strchr(q1 + 1, '\'') : nullptr;
  return q2 != nullptr ? q2 + 1 : nullptr;
}

}  // namespace

void AdsorbLayer::ReadModelBlockText(std::FILE* stream, const char* line) {
  char own[2001];
  if (line == nullptr) {
    if (!ReadBlockLine(stream, own, sizeof own)) return;
    line = own;
  }
  double head[3] = {-998.0, -998.0, -998.0};
  const char* p = line;
  const int headCount = std::sscanf(p, "%lf %lf %lf", &head[0], &head[1], &head[2]);
  int version = 1;
  if (head[0] == -999.0 && head[1] == -999.0 && head[2] == -999.0) {
    version = 2;
  } else if (headCount <= 0 && head[0] == -998.0 && head[1] == -998.0 && head[2] == -998.0) {
    version = 3;
  }
  if (version != 3) blockVersion = version;
  double values[40] = {};
  const bool complete = ReadNumbers(p, values, 40);
  if (!complete && version != 3) return;
  if (complete) {
    g2 = values[5];
    startTime = values[8];
    g1 = values[9];
  }
  const int hasMaterial = complete && static_cast<int>(values[13 + 4]) != 0 ? 1 : 0;
  if (hasMaterial) {
    const char* q1 = std::strchr(p, '\'');
    const char* q2 = q1 != nullptr ? std::strchr(q1 + 1, '\'') : nullptr;
    if (q2 != nullptr) {
      std::string materialName(q1 + 1, static_cast<std::size_t>(q2 - q1 - 1));
      const std::string shown = materialName;
      LayerBase* loaded = LoadMaterialFile(materialName, 0);
      if (loaded == nullptr) {
        ShowErrorBoxS(StrPrintf("Could not open file: %s", shown.c_str()));
        loaded = CreateLayerByKind(17);
        if (loaded != nullptr) {
          StrCopyCut(loaded->name, sizeof loaded->name, StrPrintf("Dummy for %s", shown.c_str()));
          StrCopyCut(loaded->comment, sizeof loaded->comment,
                     StrPrintf("Error reading the %s layer", shown.c_str()));
        }
      }
      SetReference(loaded);
      p = q2 + 1;
    }
  }
  if (version >= 2) {
    const char* after = AfterQuotedWord(p);
    if (after != nullptr) {
      p = after;
      ReadNumbers(p, nullptr, 9);
    }
  }
  if (version == 3) {
    const char* after = AfterQuotedWord(p);
    double v = blockVersion;
    if (after != nullptr && std::sscanf(after, "%lf", &v) == 1) blockVersion = v;
  }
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

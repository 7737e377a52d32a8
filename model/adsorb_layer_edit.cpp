// The adsorbed layer's edit side: its dialog, the material button's file
// choice and the material and model blocks of its files, where a material
// that cannot be read is announced in a box and stood in for by a dummy.
#include "model/adsorb_layer.h"

#include <cstring>
#include <string>

#include "core/layer_dialog_exchange.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "model/filedlg.h"
#include "model/layer_block_read.h"
#include "model/optics/layer_kind_table.h"
#include "model/material_file.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace {
constexpr int kAdsorbMaterialButton = 317;
constexpr int kAdsorbMaterialName = 318;
constexpr int kAdsorbStartTime = 3028, kAdsorbFitStartTime = 3013;
constexpr int kAdsorbT0 = 201, kAdsorbFitT0 = 3030, kAdsorbUnitLabel = 351;
constexpr int kAdsorbG1 = 3031, kAdsorbFitG1 = 3036;
constexpr int kAdsorbG2 = 3038, kAdsorbFitG2 = 3039;
// These repeat the numbers FitParmAddress and FitParmRange go by; a check box with another number
// would mark the wrong parameter.
constexpr int kAdsorbParmT0 = 29, kAdsorbParmG1 = 30, kAdsorbParmG2 = 31, kAdsorbParmStart = 32;
}  // namespace

// The numbers travel in either direction, but the unit label and the material name are output only
// and are written just when direction 1 puts the values on screen.
int AdsorbLayer::LayerDialogExchangeAll(LayerDialogExchange& dialog) {
  const bool put = dialog.DlgExchangeDirection() == 1;
  dialog.DlgExchangeDoubleFmt(kAdsorbStartTime, startTime, "%.5g");
  dialog.DlgExchangeDoubleFmt(kAdsorbT0, thickness, "%.5g");
  dialog.DlgExchangeDoubleFmt(kAdsorbG1, g1, "%.5g");
  dialog.DlgExchangeDoubleFmt(kAdsorbG2, g2, "%.5g");
  FitParmCheckBox(dialog, kAdsorbFitStartTime, kAdsorbParmStart);
  FitParmCheckBox(dialog, kAdsorbFitT0, kAdsorbParmT0);
  FitParmCheckBox(dialog, kAdsorbFitG1, kAdsorbParmG1);
  FitParmCheckBox(dialog, kAdsorbFitG2, kAdsorbParmG2);
  if (put) {
    dialog.DlgSetText(kAdsorbUnitLabel, ThicknessUnitSymbol());
    dialog.DlgSetText(kAdsorbMaterialName, reference != nullptr ? reference->LayerName() : "");
    dialog.DlgEnableItem(kAdsorbMaterialButton, 1);
  }
  return 1;
}

int AdsorbLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  if (control != kAdsorbMaterialButton) return 0;
  const bool shift = (platform::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  if (shift) {
    // Typed values are fetched into the layer first (0); putting the fields back (1) after the
    // change of material would otherwise overwrite them with the old ones.
    dialog.DlgSetExchangeDirection(0);
    DialogExchangeAll(dialog);
    SetReference(nullptr);
    dialog.DlgSetExchangeDirection(1);
    DialogExchangeAll(dialog);
    dialog.DlgSetText(kAdsorbMaterialName, "");
    return 1;
  }
  FilePath.clear();
  if (filedlg(1, 1) != 0) {
    dialog.DlgSetExchangeDirection(0);
    DialogExchangeAll(dialog);
    std::string materialName = FilePath;
    // A file that fails to load leaves the earlier material in place.
    if (LayerBase* loaded = LoadMaterialFile(materialName, 0)) SetReference(loaded);
    dialog.DlgSetExchangeDirection(1);
    DialogExchangeAll(dialog);
  }
  platform::SetFocus(dialog.DlgWindow());
  return 1;
}

// ---- files ------------------------------------------------------------------

int AdsorbLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  return ReadModelBlockFromNextLine(this, stream);
}

void AdsorbLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\nadsorb", stream);
  WriteModelBlock(stream);
}

// The reader finds its values by position: the first 13 numbers hold g2 at index 5, the start time
// at 8 and g1 at 9, so reordering them would break existing files. The thickness t0 is not part of
// this block.
void AdsorbLayer::WriteModelBlock(std::FILE* stream) {
  std::fprintf(stream, "\n\t%g %g %g %g %g %g %g %g %g %g %g %g %g", -999.0, -999.0, -999.0, 0.0,
               0.0, g2, 0.0, 0.0, startTime, g1, 0.0, 0.0, 0.0);
  // The fifth of these ten, index 17 of the whole run, tells the reader whether a quoted material
  // name follows.
  std::fprintf(stream, " %d %d %d %d %d %d %d %d %d %d", 0, 0, 0, 0, reference != nullptr ? 1 : 0,
               0, 0, 1, 0, 0);
  // These 17 complete the 40 numbers (13 + 10 + 17) that the reader takes as one run.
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
  // strtod leaves end at p when it finds no number, and p then stays at the text that stopped it.
  // A null out skips the numbers without storing them.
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
  // The start values of -998 tell a line without a leading number from one that opens with three
  // -999 marks. The three marks mean version 2, no number at all version 3, and anything else
  // version 1.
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
  // A version 3 line may lack the 40 numbers and still goes on to its version mark; any other
  // short line ends here with the growth values and the material unchanged.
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
        // The dummy takes the material's place so that reading can go on, and its name and comment
        // record which file failed.
        loaded = CreateLayerByKind(17);
        if (loaded != nullptr) {
          StrCopyCut(loaded->name, sizeof loaded->name, StrPrintf("Dummy for %s", shown.c_str()));
          StrCopyCut(loaded->comment, sizeof loaded->comment,
                     StrPrintf("Error reading the %s layer", shown.c_str()));
        }
      }
      SetReference(loaded);
      // Moving past the name matters: the next search for a quoted word would otherwise take the
      // material name for the 'ver2' mark.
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
    // A missing or unreadable number keeps the version the layer already had.
    double v = blockVersion;
    if (after != nullptr && std::sscanf(after, "%lf", &v) == 1) blockVersion = v;
  }
}

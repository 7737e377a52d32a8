// The baseline-with-sample layer's blocks in model, material and environment
// files and its dialog: the editing side of the layer, apart from its optics so
// that the point calculation reaches no file or dialog code through it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/layer_dialog_exchange.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "model/optics/baseline_sample_layer.h"

// Starts with a newline and writes none at the end, so the block begins on a fresh line and the
// next writer must break the line itself. The six values stand in the order that ParseBlockLine
// scans.
void BaselineSampleLayer::WriteModelBlock(std::FILE* stream) {
  if (stream == nullptr) return;
  std::fprintf(stream, "\n%lf %d %d %d %lf %d", blockVersion, baselineModel, separateOptions,
               fixedAngle, baselineAngle, typeOverload);
}

void BaselineSampleLayer::WriteMaterialBlock(std::FILE* stream) {
  if (stream == nullptr) return;
  std::fprintf(stream, "\nbaselinewithsample");
  WriteModelBlock(stream);
}

// Five fields get defaults before the scan, so a line that ends early keeps them for what it
// lacks: "1 3" gives blockVersion 1 and baselineModel 3 and leaves baselineAngle at 90.
void BaselineSampleLayer::ParseBlockLine(const char* text) {
  blockVersion = 0.0;
  baselineAngle = 90.0;
  fixedAngle = 0;
  baselineModel = 1;
  separateOptions = 0;
  std::sscanf(text, "%lf %d %d %d %lf %d", &blockVersion, &baselineModel, &separateOptions,
              &fixedAngle, &baselineAngle, &typeOverload);
  // The scan takes whatever numbers the text holds, so Clamp runs after it and not before.
  Clamp();
}

// A caller that has already read the line passes it in; with null the line is taken from the
// stream. The string lives at function scope because line points into it until the parse is done.
void BaselineSampleLayer::ReadModelBlockText(std::FILE* stream, const char* line) {
  std::string own;
  if (line == nullptr) {
    if (stream == nullptr || ReadLineS(own, stream) == nullptr) {
      // With no stream or no further line, the empty text matches no field and the defaults stand.
      ParseBlockLine("");
      return;
    }
    line = own.c_str();
  }
  ParseBlockLine(line);
}

int BaselineSampleLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string line;
  // An empty or one-character line is not parsed and leaves the fields as they are; the return
  // value is 1 either way.
  if (stream != nullptr && ReadLineS(line, stream) != nullptr && line.size() > 1)
    ReadModelBlockText(stream, line.c_str());
  return 1;
}

void BaselineSampleLayer::EnvExchange4() {
  EnvFileIODoubles(&blockVersion, 1);
  // The integers pass through 32-bit copies, which fixes their width in the file. The order of the
  // calls is the file layout for both directions.
  std::int32_t ints[3] = {baselineModel, separateOptions, fixedAngle};
  EnvFileIOInts(ints, 3);
  EnvFileIODoubles(&baselineAngle, 1);
  std::int32_t overload = typeOverload;
  EnvFileIOInts(&overload, 1);
  // Only direction 0 brings values in from the file, so only then are the copies taken back into
  // the fields.
  if (EnvDirection == 0) {
    baselineModel = ints[0];
    separateOptions = ints[1];
    fixedAngle = ints[2];
    typeOverload = overload;
  }
  Clamp();
}

namespace {
constexpr int kModelEdit = 203, kAngleEdit = 31200, kAngleFit = 31201;
constexpr int kOverloadRadios[5] = {3021, 3017, 3020, 3023, 3025};
constexpr int kAngleModeRadios[2] = {1039, 1040};
constexpr int kOptionsRadios[2] = {1041, 1042};
}  // namespace

int BaselineSampleLayer::LayerDialogExchangeAll(LayerDialogExchange& dialog) {
  Clamp();
  // The angle controls follow fixedAngle here; while the dialog is open, LayerDialogCommand
  // switches them.
  if (dialog.DlgExchangeDirection() != 0) {
    dialog.DlgEnableItem(kAngleEdit, fixedAngle);
    dialog.DlgEnableItem(kAngleFit, fixedAngle);
  }
  dialog.DlgExchangeInt(kModelEdit, baselineModel);
  dialog.DlgExchangeDoubleFmt(kAngleEdit, baselineAngle, "%.10g");
  FitParmCheckBox(dialog, kAngleFit, 0);
  dialog.DlgExchangeRadio(kOverloadRadios, 5, typeOverload);
  dialog.DlgExchangeRadio(kAngleModeRadios, 2, fixedAngle);
  dialog.DlgExchangeRadio(kOptionsRadios, 2, separateOptions);
  Clamp();
  return 0;
}

// Changes only the enabled state: fixedAngle itself waits for the next exchange. Returns 1 for the
// two angle-mode radios, of which entry 1 means a fixed angle, and 0 for other controls.
int BaselineSampleLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  if (control != kAngleModeRadios[0] && control != kAngleModeRadios[1]) return 0;
  const int fixed = control == kAngleModeRadios[1] ? 1 : 0;
  dialog.DlgEnableItem(kAngleEdit, fixed);
  dialog.DlgEnableItem(kAngleFit, fixed);
  return 1;
}

/*
 * Handles the parameters shared by the alloy laws: dialog fields, short text, fit access and the
 * model-file line. The constructor's parms_ selects fraction, temperature or both in each method,
 * and that choice also sets the fit numbering: temperature is parameter 1 beside a fraction but 0
 * alone.
 */
#include "layers/dispersion/alloy_temp_parms.h"

#include <string>

#include "core/layer_dialog_exchange.h"
#include "layers/dispersion/block_reader.h"

int AlloyTempLaw::DialogExchangeAll(LayerDialogExchange& dialog) {
  int parameter = 0;
  if ((parms_ & kFraction) != 0) {
    dialog.DlgExchangeDouble(1501, x);
    // The increment gives the temperature box index 1 when both rows exist; without a fraction it
    // stays 0.
    FitParmCheckBox(dialog, 336, parameter++);
  }
  if ((parms_ & kTemperature) != 0) {
    dialog.DlgExchangeDouble(337, T);
    FitParmCheckBox(dialog, 338, parameter);
  }
  return 0;
}

const char* AlloyTempLaw::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  switch (parms_) {
    case kFraction: std::snprintf(text, kShortDescriptionRoom, "x=%.3f", x); break;
    case kTemperature: std::snprintf(text, kShortDescriptionRoom, "Temp=%.0f", T); break;
    default: std::snprintf(text, kShortDescriptionRoom, "x=%.3f T=%.0f", x, T); break;
  }
  return text;
}

void AlloyTempLaw::FitParmRange(int i, float* low, float* high, float*) {
  switch (parms_) {
    case kFraction: AlloyParmRange(low, high); break;
    case kTemperature: TempParmRange(low, high); break;
    default: AlloyTempParmRange(i, low, high); break;
  }
}

// Returns 0 for an index without a parameter.
int AlloyTempLaw::FitParmAddress(int i, double** address, const char** parmName) {
  switch (parms_) {
    case kFraction: return i == 0 ? GiveLayerParm(&x, "Alloy", address, parmName) : 0;
    case kTemperature: return i == 0 ? GiveLayerParm(&T, "Temp", address, parmName) : 0;
    default: return AlloyTempParmAddress(i, x, T, address, parmName);
  }
}

// The newline comes first and the line is left open, so what follows must start its own.
void AlloyTempLaw::WriteModelBlock(std::FILE* stream) {
  if (parms_ == kFractionAndTemperature)
    std::fprintf(stream, "\n\t%f\t%f", x, T);
  else
    std::fprintf(stream, "\n\t%f", parms_ == kFraction ? x : T);
}

void AlloyTempLaw::ReadModelBlock(std::FILE* stream) {
  std::string line;
  // Without a line, or for a number that does not parse, the old value stays.
  if (!BlockReadLine(stream, line, 299)) return;
  if (parms_ == kFractionAndTemperature)
    std::sscanf(line.c_str(), "%lf %lf", &x, &T);
  else
    std::sscanf(line.c_str(), "%lf", parms_ == kFraction ? &x : &T);
}

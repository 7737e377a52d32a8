// The parameters of the alloy laws: 0 the alloy fraction ("Alloy", fitted
// between -1 and 2) and 1 the temperature ("Temp", -200 to 2000 degrees). A
// law of the fraction alone or of the temperature alone has only that row,
// as its parameter 0.
#pragma once

#include <cstdio>

#include "model/optics/layer_base.h"
#include "model/layer_parms.h"

inline void AlloyParmRange(float* low, float* high) { GiveLayerParmRange(-1.0f, 2.0f, low, high); }
inline void TempParmRange(float* low, float* high) {
  GiveLayerParmRange(-200.0f, 2000.0f, low, high);
}

// Both rows, for a law of the fraction x and the temperature T.
inline void AlloyTempParmRange(int i, float* low, float* high) {
  if (i == 0)
    AlloyParmRange(low, high);
  else if (i == 1)
    TempParmRange(low, high);
}
inline int AlloyTempParmAddress(int i, double& x, double& T, double** address, const char** name) {
  if (i == 0) return GiveLayerParm(&x, "Alloy", address, name);
  if (i == 1) return GiveLayerParm(&T, "Temp", address, name);
  return 0;
}

// The base of the alloy laws, which all answer to the same parameters: what
// follows from the parameters alone is here, the law's epsilon, range and
// blocks of its references are the class's. A law of one parameter has
// only that row; its range answers for any index.
class AlloyTempLaw : public LayerBase {
 public:
  enum Parms { kFraction = 1, kTemperature = 2, kFractionAndTemperature = 3 };
  explicit AlloyTempLaw(Parms parms) : parms_(parms) {}

  // The fraction in field 1501 with its fit box 336, the temperature in
  // field 337 with its fit box 338.
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  // "x=%.3f", "Temp=%.0f" or "x=%.3f T=%.0f".
  const char* ShortDescription() override;
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  // The values on one line: "\n\t%f" of the one parameter, or "\n\t%f\t%f"
  // of x and T.
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlock(std::FILE* stream);

  double x = 0.0;
  double T = 22.0;

 private:
  Parms parms_;
};

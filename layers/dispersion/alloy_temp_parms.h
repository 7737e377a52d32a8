// The parameters of the alloy laws: 0 the alloy fraction ("Alloy", fitted
// between -1 and 2) and 1 the temperature ("Temp", -200 to 2000 degrees). A
// law of the fraction alone or of the temperature alone has only that row,
// as its parameter 0.
#pragma once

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

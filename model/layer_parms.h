// How a layer answers for its parameter table: FitParmAddress gives the
// address of a parameter's value and its name, FitParmRange its default fit
// bounds.
#pragma once

// FitParmAddress's answer for a parameter the layer has: the value's address
// and the name, each written where the caller asks for it (either pointer
// may be null); returns 1.
inline int GiveLayerParm(double* value, const char* parmName, double** address, const char** name) {
  if (address != nullptr) *address = value;
  if (name != nullptr) *name = parmName;
  return 1;
}

// FitParmRange's answer: the lower and upper default bounds.
inline void GiveLayerParmRange(float lowBound, float highBound, float* low, float* high) {
  *low = lowBound;
  *high = highBound;
}

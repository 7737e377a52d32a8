// RationalLayer (kind 44): the dielectric function of an alloy as a ratio of
// two polynomials in s = i E (E = 12415 / wavelength), whose coefficients
// are expansions in temperature and alloy fraction, either in plain powers
// (method 1) or in normalised Legendre polynomials over the given ranges
// (method 2). Read from material files only.
#pragma once

#include <cstdio>

#include "layers/dispersion/alloy_temp_parms.h"

// The eight basis values for a method: tau (temperature) and xi (alloy).
// Method 1: powers 0..3 of T and of x. Method 2: sqrt(n + 1/2) P_n of the
// variables mapped onto -1 ... 1, n = 0..3 for T and n = 1..4 for x. Any
// other method: all 0.
void RationalBasis(int method, double T, double x, double Tlow, double Thigh, double xlow,
                   double xhigh, double tau[4], double xi[4]);

class RationalLayer final : public AlloyTempLaw {
 public:
  static constexpr int kMaxColumns = 20;
  static constexpr int kMaxCoefficients = 200;
  RationalLayer();

  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  // 1 when read; 0 after the error box naming the fault.
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange();

  int columns = 0;
  int ncoef[4][kMaxColumns] = {};
  int total = 0;
  double coef[kMaxCoefficients] = {};
  double method[20] = {};  // entries 3 to 7: method, T low, T high, x low, x high
};

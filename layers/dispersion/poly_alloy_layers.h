// Alloy materials computed from coefficient tables rather than reference
// spectra, as functions of alloy fraction, temperature (t = T/1000) and
// photon energy:
//  - PolyAtLayer (kind 23): photon energies with a ten-term polynomial for
//    e1 and one for e2 each, interpolated linearly in energy after a shift;
//  - PolyOscLayer (kind 41): a sum of oscillators of one type whose four
//    parameters are polynomials, plus a constant offset or a pole;
//  - PolyOsc2Layer (kind 46): the same for a quaternary alloy with two
//    fractions, given either as elemental fractions or as an end-point
//    fraction and a strain-like parameter ("usestrain").
#pragma once

#include <cstdio>

#include "layers/dispersion/alloy_temp_parms.h"

// k0 + k1 x + k2 x^2 + k3 x^3 + k4 t + k5 t^2 + k6 t^3 + k7 x t + k8 x^2 t + k9 x t^2.
double PolyAtTerm(const float k[10], double x, double t);
// k0 + k1 x + k2 x^2 + k3 x^3 + k4 t + k5 t^2 + k6 t^3 + k7 y + k8 y^2 + k9 y^3.
double PolyQuaternaryTerm(const float k[10], double x, double y, double t);
// -(2/sqrt(pi)) F(u), F Dawson's integral, by a shifted exponential sum.
double GaussDawson(double u);

class PolyAtLayer final : public AlloyTempLaw {
 public:
  static constexpr int kMaxEntries = 400;
  PolyAtLayer();

  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  double* GetWvlRange(double out[2]) override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange();

  double sx = 0.0;
  double sT = 0.0;
  double Ea = 0.0;
  double Eb = 0.0;
  int count = 0;
  float energy[kMaxEntries] = {};
  float coef[kMaxEntries][20] = {};
};

enum PolyOscType : int {
  kHarmonic = 0,
  kHarmonicI = 1,
  kLorentz = 2,
  kLorentzI = 3,
  kGaussian = 4,
  kGaussianI = 5
};

class PolyOscLayer : public AlloyTempLaw {
 public:
  static constexpr int kMaxOscillators = 24;
  static constexpr float kOffsetMarker = -999.0f;
  explicit PolyOscLayer(int kindCode = 41);

  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  double* GetWvlRange(double out[2]) override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange();

  float wvlMin = 0.0f;
  float wvlMax = 0.0f;
  int oscType = kHarmonic;
  int count = 0;
  float osc[kMaxOscillators][40] = {};  // A, B, C, D polynomials
  float closing[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kOffsetMarker};  // P then Q

 protected:
  // The sum at the photon energy with the polynomial variables given.
  Complex OscillatorSum(double E, double a, double b, double t, bool quaternary) const;
  // Items 1 (range) and 2 to 4 (type, oscillators, closing record) of the
  // block; 0 when the block fails.
  int ReadRange(std::FILE* stream);
  int ReadOscillators(std::FILE* stream);
};

class PolyOsc2Layer final : public PolyOscLayer {
 public:
  PolyOsc2Layer();

  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  const char* ShortDescription() override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange();
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlock(std::FILE* stream);
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  int SetOptionKey(const char* key, const char* value) override;
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);

  // Elemental fractions from the stored values.
  void Elemental(double& ex, double& ey) const;
  // End-point fraction and strain parameter; f = z = 1 for x = y = 0.
  void EndPoint(double& f, double& z) const;

  double y = 0.0;
  int usestrain = 0;
  int compositionType = 0;
  char element[4][10] = {};
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;

 private:
  int refreshGuard_ = 0;
};

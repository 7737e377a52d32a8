// DrudeLayer (kind 58, material keyword "drude"): a free-carrier term added
// to an optional base material that the layer owns and names in its file
// blocks. The carriers are given in one of four modes: resistivity and
// scattering time, the same with the base-10 logarithm of the resistivity,
// carrier concentration and mobility with the effective-mass ratio, or the
// same with the logarithm of the concentration. The layer keeps both
// descriptions consistent (Synchronise); the logarithms are held in the rho
// and N members themselves in the log modes.
#pragma once

#include <cstdio>

#include "model/material_ref_layer.h"

class DrudeLayer final : public MaterialRefLayer {
 public:
  DrudeLayer();

  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  const char* ShortDescription() override;
  double* GetWvlRange(double out[2]) override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange();
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;

  // mstar floored at 1e-6, then the pair of the other description computed
  // from the pair the mode holds.
  void Synchronise();
  // Converts the held values from the old mode to the new one and gives fit
  // parameters 0 and 1 of the current layer the bounds of their new meaning.
  void ChangeMode(int oldMode, int newMode);
  // Resistivity (Ohm cm) and scattering time (fs) by the mode (the carrier
  // modes derive both).
  void ResistivityAndTau(double& resistivity, double& time) const;
  // The carrier modes keep the derived scattering time in tau for the files
  // (written before a save, never by the calculation).
  void KeepDerivedTau();

  double N = 1e15;    // 1/cm^3, or log10 of it in modes 1 and 3
  double mu = 100.0;  // cm^2/(V s)
  double rho = 1000.0;  // Ohm cm, or log10 of it in modes 1 and 3
  double tau = 20.0;    // fs
  double mstar = 1.0;
  int mode = 0;  // 0 rho-tau, 1 log(rho)-tau, 2 N-mu, 3 log(N)-mu
};

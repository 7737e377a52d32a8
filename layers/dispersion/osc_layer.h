// OscLayer (kind 5, material keyword "osc"): a constant e1(inf) plus up to
// seven Lorentz terms Am / (En^2 - E^2 - i E Br) in the photon energy E (eV).
#pragma once

#include <cstdio>

#include "model/optics/layer_base.h"
#include "platform/menu.h"

class OscLayer final : public LayerBase {
 public:
  static constexpr int kMaxTerms = 7;

  OscLayer();

  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  bool OpticalConstantsIgnoreThickness() const override { return true; }
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange();
  void WriteMaterialBlock(std::FILE* stream);
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  // "Convert '%s' to GenOsc layer": one Lorentz row per oscillator.
  void AppendConvertMenu(HMENU menu);
  int ConvertLayer(int command);

  double e1inf = 1.0;
  int termCount = 1;
  double Am[kMaxTerms];
  double Br[kMaxTerms];
  double En[kMaxTerms];
};

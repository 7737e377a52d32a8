// KkMatLayer (kind 13, material keyword "kkmat"): a named material with one
// half of its optical constants replaced by the Kramers-Kronig transform of
// the other half over an integration range. Normally e1 is computed from
// the material's e2, plus two poles and an offset that stand for the
// absorption outside the range; with the calc-e2 flag, e2 is computed from
// the material's e1. The principal value is taken with a corrected rule on
// the four steps either side of the pole and the plain sum beyond.
#pragma once

#include <cstdio>

#include "model/optics/layer_base.h"

class KkMatLayer final : public LayerBase {
 public:
  // As its material does.
  bool WritesItselfDuringPoint() const override {
    return material != nullptr && material->WritesItselfDuringPoint();
  }
  KkMatLayer();
  ~KkMatLayer() override;
  KkMatLayer& operator=(const KkMatLayer&) = delete;

  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  const char* ShortDescription() override;
  double* GetWvlRange(double out[2]) override;
  LayerBase** SubLayerSlot(int i) override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  const char* ValidateLayer() override;
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;

  // Replaces the material (the old one is deleted).
  void SetMaterial(LayerBase* layer);
  void EnvExchange();

  int calcE2 = 0;
  LayerBase* material = nullptr;  // owned
  double rangeEnd1 = 6200.0;  // Angstrom; the two ends in either order
  double rangeEnd2 = 3100.0;
  double step = 0.05;  // eV
  double E1offset = 1.0;
  double PolePos = 7.0;
  double PoleMag = 0.0;
  double PolePos2 = 7.0;
  double PoleMag2 = 0.0;

 private:
  double Part(CalcContext& cx, double energy);  // e2 (normal) or e1 (calc e2) of the material
};

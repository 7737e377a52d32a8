// AdsorbLayer (kind 48, material keyword "adsorb"): a film that grows on the
// sample during a time-resolved measurement. Its optical constants are those
// of an owned material layer; its thickness at a point is t0 before the
// start time and t0 + g1 t + g2 t^2 after it (t in hours since the start
// time, g1 in Angstrom per hour, g2 in Angstrom per hour squared). An
// anisotropic material keeps its tensors: the tensor operations are those of
// the material.
#pragma once

#include <cstdio>

#include "model/material_ref_layer.h"

class AdsorbLayer final : public MaterialRefLayer {
 public:
  AdsorbLayer();

  // The dialog companion's exchange.
  int LayerDialogExchangeAll(LayerDialogExchange& dialog);
  const char* ShortDescription() override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  // Propagates over the thickness at the point's time (with the sign of d);
  // returns d.
  double LayerTransfer4x4(CalcContext& cx, int useExp, double d) override;
  bool ClosedFormTransfer() const override { return false; }

  int AnisotropyCount() override;
  int AnisotropyType(int* type) override;
  int HasMagneticTerms() override;
  void GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) override;
  DiagTensor* GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  LayerTensorSet* GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  Tensor3* RotateEpsTensor(CalcContext& cx, const double* wvl, const DiagTensor* principal,
                           OrientationRecord* orientation, Tensor3* out) override;
  Matrix6* RotateMatrix6Set(CalcContext& cx, const double* wvl, const LayerTensorSet* set,
                            OrientationRecord* orientation, Matrix6* out) override;
  Tensor3* GetEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                           Tensor3* out) override;
  Matrix6* GetMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                         Matrix6* out) override;

  // The thickness in Angstrom at a time in seconds.
  double ThicknessAt(double seconds) const;

  double startTime = 0.0;  // minutes
  double g1 = 0.0;         // Angstrom per hour
  double g2 = 0.0;         // Angstrom per hour per hour
};

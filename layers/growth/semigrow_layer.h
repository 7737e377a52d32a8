// SemiGrowLayer (kind 45, keyword "semigrow", caption "SemiGrow Layer"): the
// settings of the slice-by-slice growth analysis and its state between
// slices. No optics of its own; like the fast dynamic layer it must be
// layer 0 of the current model, layer 1 being the growing material whose
// parameters "alloy", "alloy2" and "temp" are the analysis's composition x,
// second composition y and temperature.
//
// The base's thickness is the total layer thickness (Angstrom, fitted as
// the layer-0 thickness) and its growth rate the rate (Angstrom per second).
#pragma once

#include <cstdio>
#include <memory>

#include "layers/growth/growth_analysis_layer.h"

class SemiGrowFitter;

class SemiGrowLayer : public GrowthAnalysisLayer {
 public:
  static constexpr int kKind = 45;
  static constexpr int kLineRoom = 2000;
  static constexpr int kMaxThickPoints = 50;

  SemiGrowLayer();
  ~SemiGrowLayer() override;

  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  int SetOptionKey(const char* key, const char* value) override;

  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void EnvExchange();

  int DialogExchangeAll(LayerDialogExchange& dialog) override;

  // The settings' limits, applied before and after every dialog exchange and
  // at the start of every analysis.
  void SemiGrow_Clamp();
  // Empties the thickness history.
  void ClearHistory() { historyCount = 0; }

  double Roughness = 0.0;
  int thickpts = 50;
  double relviloc = 0.0;
  double maxthick = 2000.0;
  double anglefilter = 0.02;
  double roughfilter = 0.5;
  double compfilter = 0.01;
  double compfilter2 = 0.01;
  double tempfilter = 1.0;
  double layerstarttime = 0.0;
  double layerfitwvlstart = 1.7;
  double layerfitwvlend = 4.0;

  // The thickness history: (time in minutes, thickness in Angstrom) in time
  // order.
  double historyTime[kMaxThickPoints] = {};
  double historyThick[kMaxThickPoints] = {};
  int historyCount = 0;

  // The analysis's fitter, made on first use.
  SemiGrowFitter& Fitter();

 private:
  std::unique_ptr<SemiGrowFitter> fitter_;
};

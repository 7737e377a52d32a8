// The baseline-with-sample layer (kind 89, "baselinewithsample"): a
// pseudo-layer without optics of its own that names another model as the
// baseline of reflection and transmission intensity data. For such a point
// the calculation also evaluates the baseline model, with the data type,
// angle and options this layer chooses, and normalises the sample's value by
// it (model/optics/calc_gen_point.cpp).
#pragma once

#include <cstdio>

#include "model/optics/layer_base.h"

class BaselineSampleLayer : public LayerBase {
 public:
  static constexpr int kKind = 89;
  BaselineSampleLayer();

  int baselineModel = 1;  // from 1; 0 none
  int fixedAngle = 1;     // angle mode: 0 "Angle matches data point", 1 "Fixed Baseline Angle"
  double baselineAngle = 90.0;  // baseaoi, degrees, -90 ... 90
  int separateOptions = 1;      // options mode: 0 common, 1 "Separate Options"
  int typeOverload = 0;  // 0 none, 1 top side, 2 back-side corrected, 3 reverse, 4 transmission

  // The limits: the model number into 0 ... the models in use, both modes
  // into 0 or 1, baseaoi into -90 ... 90.
  void Clamp();

  const char* ShortDescription() override;
  // The model number (203), baseaoi (31200) and its fit box (31201), shown
  // only in the fixed-angle mode, and the three radio groups; clamps before
  // and after (the dialog companion's exchange).
  int LayerDialogExchangeAll(LayerDialogExchange& dialog);
  // The angle-mode radios enable or disable the angle.
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  int IsZeroThickness(const double* thickness) override;
  int HidesThickness() override;
  int SpecialLayerClass() override;
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;

  // "%lf %d %d %d %lf %d": version, model, options mode, angle mode, baseaoi,
  // overloading.
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void WriteMaterialBlock(std::FILE* stream);
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  // The section exchanged after the main layer sections.
  void EnvExchange4();
  // Parses one block line (the defaults first; missing fields keep them).
  void ParseBlockLine(const char* text);
};

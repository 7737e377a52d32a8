// FastDynLayer (kind 11, keyword "fastdyn"): the settings of the fast
// dynamic fit of a growing semiconductor layer. It has no optics of its own
// and must be layer 0 of the current model: layer 1 is the growing material
// (its parameter "alloy" is the composition), layer 2, when present, the
// surface interface. When the fit or data generation finds it at layer 0
// they run the fast dynamic calculation instead of their own work.
//
// The base's thickness is the grown thickness (Angstrom) and its growth
// rate the rate (Angstrom per second). The angle of the analysis is no
// field of the layer: it is the first angle of the fit's angle list, used as
// an absolute angle and fitted as angle parameter 0.
#pragma once

#include <array>
#include <cstdio>

#include "layers/growth/growth_analysis_layer.h"

class FastDynLayer : public GrowthAnalysisLayer {
 public:
  static constexpr int kKind = 11;
  static constexpr int kWvlTextRoom = 200;  // 199 characters and the end
  static constexpr int kLineRoom = 2000;
  static constexpr int kWeightings = 10;
  static const char* const kWeightingTexts[kWeightings];

  FastDynLayer();
  ~FastDynLayer() override = default;

  // ---- the layer's own operations -----------------------------------------
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  int SetOptionKey(const char* key, const char* value) override;

  // ---- files (the kind's companions) --------------------------------------
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void EnvExchange();

  // ---- the dialog ----------------------------------------------------------
  int DialogExchangeAll(LayerDialogExchange& dialog) override;

  // The wavelength text, cut to the field.
  void SetWvlText(const char* text);
  // The ten integers of the block's first line and of the environment
  // section, in their order.
  static constexpr int kBlockInts = 10;
  std::array<int*, kBlockInts> BlockInts();

  int fittype = 0;  // 0 Entire Layer, 1 Near Surface, 2 Layer End Points, 3 Surface + Layer, 4
                    // Optical Thickness
  int numpts = 10;
  int fillgen = 1;
  int maxiter = 8;
  int minpts = 5;
  int fitvi = 0;
  int vimin = 0;
  int ratemin = 0;
  int alloymin = 0;
  int anglemin = 0;
  int fitweight = 0;
  int nobranches = 0;
  char slwvls[kWvlTextRoom] = "2 - 3 eV";
  double lStart = 0.0;
  double lEnd = 9999.0;
  double start = 0.0;
  // Found by the Surface + Layer fit; until then the composition's own value
  // is taken when the fit starts.
  double AveAlloy = 0.0;
  double IntThick = 0.0;
};

// The first angle of the fit's angle list as the growth analyses' absolute
// angle (degrees), and the first data angle.
double GrowthAngleDegrees();
double GrowthDataAngleDegrees();
// After a change of the angle: an angle of exactly 0 takes the first data
// angle.
void GrowthAngleDefault();

// The material name of layer `index` of the current model, "(none)" without
// one.
const char* GrowthMaterialName(int index);
// The address of the parameter of layer 1 of the current model with that
// name (compared without regard to case) and its index; null when none.
double* GrowthLayer1Parm(const char* name, int* index);

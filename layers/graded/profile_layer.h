// ProfileLayer (kind 55, keyword "profile"): one grade profile, a value over
// the relative depth d (0 at the bottom, 1 at the top) given by up to eight
// nodes ("Piecewise Constant") or by an equation in d, cut into slices for
// the calculation. It has no optics of its own; the second graded form holds
// twenty of them, sharing the first one's node settings and named
// parameters.
#pragma once

#include <cstdio>

#include "layers/dispersion/formula_equation.h"
#include "model/optics/layer_base.h"

// Slicing and node positions, which the profiles of one graded layer share.
struct ProfileNodeSettings {
  static constexpr int kPositions = 20;
  int slicesPerNode = 5;
  int nodeCount = 2;
  double positions[kPositions] = {0.0, 15.0, 30.0, 45.0, 60.0, 75.0, 90.0, 100.0};
};

// One slice of a profile (SliceAt), in percent of the thickness.
struct ProfileSlice {
  double thickness = 0.0;
  double position = 0.0;
  double value = 0.0;
  double startPosition = 0.0;
  double endPosition = 0.0;
  double startValue = 0.0;
  double endValue = 0.0;
};

class ProfileLayer : public LayerBase {
 public:
  static constexpr int kKind = 55;
  static constexpr int kRows = 8;
  static constexpr int kTopRow = 7;
  static constexpr int kMaxSlicesPerNode = 500;
  static constexpr int kNameRoom = 200;  // 199 characters and the end
  static constexpr int kLineRoom = 1000;
  static constexpr int kEquationRoom = 2000;
  // A parameter code of the older form (chain position * 1000000 + index)
  // is read as chain position * 10000 + index.
  static constexpr int kOldCodeLimit = 999999;

  ProfileLayer();
  ~ProfileLayer() override = default;

  // Slices of the profile: m (N - 1) for N >= 2 nodes, m for one node; a
  // setting below 1 is raised to 1 first.
  int SliceCount();
  // Slice i; false outside 0 ... SliceCount() - 1.
  bool SliceAt(CalcContext& cx, int i, ProfileSlice* out);
  // The next point of the drawing (position in percent, the slice's value,
  // the curve's value); true when the last point has been delivered.
  bool PlotStep(CalcContext& cx, bool restart, double* position, double* sliceValue,
                double* curveValue);
  // Runs PlotStep over the profile (at most 10000 more points) and sets the
  // chart's value range; the number of points.
  int PlotRange(CalcContext& cx);

  // ---- the dialog (profile_dlg.cpp) ---------------------------------------------
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  int DialogPaint(LayerDialogExchange& dialog) override;
  INT_PTR DialogDefaultMessage(LayerDialogExchange& dialog, HWND window, UINT message,
                               WPARAM wParam, LPARAM lParam) override;
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);

  // ---- the layer's own operations ----------------------------------------------
  const char* ShortDescription() override;
  double* GetWvlRange(double out[2]) override;
  const char* ValidateLayer() override;
  const char* ValidateInDialog(LayerDialogExchange& dialog) override;
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void EnvExchange();

  // The settings in use (the own record, or the first profile's).
  ProfileNodeSettings& Settings() { return *nodeSettingsRef; }
  // The curve's value at depth d (0 ... 1): the real part of the equation.
  double EquationAt(CalcContext& cx, double d);

  int matchEnds = 0;
  double rangeLow = 0.0;
  double rangeHigh = 100.0;
  ParamEquation equation;
  ParamEquation* equationRef = &equation;
  int profileIndex = -1;
  char profileName[kNameRoom] = "Default";
  // The entry of the owner's grade list that shows this profile.
  int listPosition = -1;
  int piecewise = 1;
  ProfileNodeSettings ownSettings;
  ProfileNodeSettings* nodeSettingsRef = &ownSettings;
  double values[ProfileNodeSettings::kPositions] = {};
  // The drawing's point iterator and the chart's value range.
  int plotDone = 0;
  int plotSlice = 0;
  int plotSubStep = 0;
  double chartMin = 0.0;
  double chartMax = 0.0;
  double chartLowFound = 0.0;
  double chartHighFound = 0.0;
  // Set when the last block read was refused.
  int blockRefused = 0;

 private:
  double Mapped(double v) const;
  void Refuse(const char* text);
};

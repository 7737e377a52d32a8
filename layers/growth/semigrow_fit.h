// The slice-by-slice growth analysis of the SemiGrowLayer at layer 0 of the
// current model. Each call analyses the newest time slice in two stages:
// the layer-thickness stage fits the total thickness over a virtual
// interface early in the layer and derives the growth rate from the history
// of thickness against time; the near-surface stage fits composition,
// second composition, temperature, angle and roughness to the newest slices
// over a virtual interface three slices back, each tied to its value of the
// previous slice by a filter value. Both stages fit with the general
// least-squares fitter.
#pragma once

#include "fit/srfit.h"
#include "core/complex.h"

class SemiGrowLayer;
class LayerBase;
struct CalcContext;

class SemiGrowFitter final : public SRFit {
 public:
  static constexpr int kMaxPoints = 300;
  static constexpr int kFilterPoints = 5;

  int NumPoints(int* maxChannels) override;
  int LoadPoint(int i) override;
  void EvalPoint(int i) override;

  SemiGrowLayer* layer = nullptr;
  LayerBase* film = nullptr;  // layer 1 of the current model
  CalcContext* cx = nullptr;  // the context the run's entry (FastDyn) took
  int count = 0;              // points, filter points included
  int filters = 0;            // filter points at the end (near-surface stage only)
  int ellipsometerType = 0;
  double wvl[kMaxPoints + kFilterPoints] = {};  // Angstrom
  Complex vi[kMaxPoints] = {}, viAlt[kMaxPoints] = {};
  Complex measured[kMaxPoints] = {};
  double sdRe[kMaxPoints] = {}, sdIm[kMaxPoints] = {};
  double timeNow = 0.0, timeInterface = 0.0;  // minutes
  double interval = 0.0, lastStep = 0.0;      // seconds
  // The values at the start of the call the filters tie to.
  double refAngle = 0.0, refRoughness = 0.0, refAlloy = 0.0, refAlloy2 = 0.0, refTemp = 0.0;
  double* alloy = nullptr;
  double* alloy2 = nullptr;
  double* temp = nullptr;
  double chiData = 0.0;  // the data part of the chi-square of the latest evaluation
  double thickA = 0.0;   // the film thickness the points see (Angstrom)
  bool failed = false;   // a point needed window corrections that cannot be made
};

// The whole analysis for the current slot: 0 when the model lacks layer 1,
// else 1.
int FastDyn(SemiGrowLayer& layer);
// Prepares the fitter's points: mode 1 the layer-thickness stage, 0 the
// near-surface stage; 1 when data were prepared.
int SemiGrow_PrepareData(SemiGrowLayer& layer, int mode);

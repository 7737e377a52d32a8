// The detector noise model fitted to the DAS calibration's points: how the
// scatter of the normalised coefficients (alpha, beta) per revolution
// depends on the DC level. Three terms, each a base-10 logarithm: a
// background term falling as 1/level ("nbkgd"), a shot term falling as
// 1/sqrt(level) ("nshot") and a modulation term independent of the level
// ("nmod"). Two channels per point (alpha and beta).
#pragma once

#include <vector>

#include "fit/srfit.h"
#include "hardware/calibration/das_eq/cal_data_set.h"

class NoiseModelFit : public SRFit {
 public:
  int NumPoints(int* maxChannels) override { return NoiseModelFit_NumPoints(maxChannels); }
  int LoadPoint(int i) override { return NoiseModelFit_LoadPoint(i); }
  void EvalPoint(int i) override { NoiseModelFit_EvalPoint(i); }

  int NoiseModelFit_NumPoints(int* maxChannels);
  // Both channels' measured log10 of the per-revolution deviation, freed
  // of the bias of a deviation from few repeats (NoiseFitLogBias); 2, or 0
  // for an index outside the list (both values -20).
  int NoiseModelFit_LoadPoint(int i);
  void NoiseModelFit_EvalPoint(int i);
  // log10 of the relative noise at DC level x with the current terms.
  double NoiseModelFit_Model(double x) const;

  double nbkgd = -20, nshot = -20, nmod = -20;  // -20: absent
  std::vector<DasEqCDE> elements;               // the fitted copy
};

// The mean of log10 of a channel's deviation over n repeats (the scatter
// about their fitted drift, over n) less log10 of the true deviation; 0
// below three repeats, where the deviation says nothing or was not counted.
double NoiseFitLogBias(int n);

// Fits the terms whose range is not one value (a single-valued range
// holds its term there) to the elements' harmonic slot (0: each element's
// own normalised pair). The caller's list is not changed; mse is the
// last fit's merit (-1 when nothing was fitted). 0, -1 when an element
// lacks the slot, -2 with fewer than three usable (ok) elements.
int DasEqNoiseFit_Do(NoiseModelFit& fit, const std::vector<DasEqCDE>& elements, int slot,
                     double* mse, double modLow, double modHigh, double shotLow, double shotHigh,
                     double bkgdLow, double bkgdHigh);

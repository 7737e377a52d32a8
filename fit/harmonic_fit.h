// The dc level and the amplitude of one harmonic of a sampled periodic
// signal: a least-squares fit of value(i) = dc + a cos(i step) + b sin(i
// step), step = harmonic 2 pi / samplesPerPeriod, over samples i = 0 .. n-1.
// The model is linear in (dc, a, b), so the fitter's first Gauss-Newton step
// already lands on the linear least-squares solution; the fit exists as an
// SRFit so that the quad-detector reduction shares the fitter's machinery.
#pragma once

#include <vector>

#include "core/double_array.h"
#include "fit/srfit.h"

class HarmonicFit final : public SRFit {
 public:
  HarmonicFit() = default;

  int NumPoints(int* maxChannels) override;
  int LoadPoint(int i) override;
  void EvalPoint(int i) override;

  // Frees the samples and the cache.
  void HarmonicClear();
  // dc + a cos(i step) + b sin(i step), from the cache (refilled for i when
  // its angle is not i step).
  double HarmonicValue(int i);
  // Copies the samples and sizes the cache to them; 0.
  int HarmonicSetSamples(const DoubleArray& values);
  // Fits the harmonic; 0, or -1 without samples or with samplesPerPeriod 0
  // (dc and amplitude then untouched).
  int HarmonicFitRun(int harmonic, int samplesPerPeriod, double* dcOut, double* amplitudeOut);

  struct CacheRecord {
    double angle = -1.0;  // the phase the sine and cosine belong to (-1: none yet)
    double sine = 0.0;
    double cosine = 0.0;
  };

  DoubleArray samples;
  std::vector<CacheRecord> cache;  // one per sample, so each angle's sin and cos are computed once
  double step = 0.0;
  double dc = 0.0, a = 0.0, b = 0.0;  // "dcdc", "fcabr", "fcabi"
  double mean = 0.0;                  // the samples' mean, where dc starts
};

// The one fitter the alignment's quad reduction shares, made on first use
// and kept to the end of the program; null when it cannot be made.
HarmonicFit* HarmonicFitShared();

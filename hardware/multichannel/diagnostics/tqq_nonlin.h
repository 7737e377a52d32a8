// "hardsignal(nlcorrect)": the detector's departure from linearity. Each
// channel's raw samples of one revolution at four signal levels and its
// dark samples give, per level, the normalised AC magnitude; the cubic
// coefficient nl3 of the correction d' = d (1 + nl2 d/100 + nl3 (d/100)^2)
// / (1 + nl2 + nl3) (samples in percent of full scale) is fitted so that
// the magnitudes agree at the four levels. The samples and the sums go to
// five text files in the program folder. The samples are measured (the
// dark with the beam blocked, by the shutter when there is one, then the
// four levels at gains 0..3 or, with "manual", four user-prepared levels
// at one gain) or come from an earlier run's "nl.txt" ("readfile").
#pragma once

#include <string>
#include <vector>

#include "fit/srfit.h"

class TqqNonlinFit final : public SRFit {
 public:
  // channels x points samples per measurement 0..4 (4: the dark samples).
  TqqNonlinFit(int channels, int points);

  int NumPoints(int* maxCh) override;  // TqqNonlinFit_NumPoints
  int LoadPoint(int i) override;       // TqqNonlinFit_LoadPoint
  void EvalPoint(int i) override;      // TqqNonlinFit_EvalPoint
  // The Fourier sums of measurement m at channel i into c2 .. s4 and total.
  void TqqNonlinFit_Sums(int m, int i);
  void TqqNonlinFit_Basis();

  double& Sample(int m, int i, int k) {
    return samples[(static_cast<std::size_t>(m) * channelCount + i) * pointCount_ + k];
  }
  double& Dark(int m, int i) { return dark[static_cast<std::size_t>(m) * channelCount + i]; }

  int fixedGain = -1;
  int secondDark = 0;
  int rawFlag = 0;
  double R = 0;
  double c2 = 0, s2 = 0, c4 = 0, s4 = 0, total = 0;
  double nl2 = 0, nl3 = 0;
  int channelCount = 0;
  int pointCount_ = 0;  // points per revolution
  std::vector<double> dark, samples;
  std::vector<double> basis[4];
};

// Reads an "nl.txt" (channel count, points per revolution, then per
// channel and measurement the samples and the dark level); false with
// error set when the file cannot be read or its counts are not the
// configured ones.
bool TqqNonlinRead(const std::string& path, int channels, int points, TqqNonlinFit* fit,
                   std::string* error);

// revs: revolutions of each raw read.
void TqqNonlinCorrect(int revs);

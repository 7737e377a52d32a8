// "hardsignal(fouriernoise=N)": N measurements of every channel, the
// running statistics of each channel's intensity and normalised Fourier
// coefficients and the correlations between neighbouring channels and
// between channels a fixed distance apart; the report gives the averaged
// coefficients, the noise of one revolution, the noise profile fitted per
// quantity (background, shot and proportional noise,
// noise x sqrt(revolutions) = sqrt(Nb^2 / I^2 + Ns^2 / I + Np^2) at the
// channel's intensity I) and optionally a 37-column table per channel.
#pragma once

#include <string>
#include <vector>

#include "core/running_stats.h"
#include "fit/srfit.h"

// The statistics of one detector array over the measurements: per channel
// (F), of each channel with its neighbour (P) and with the channel corskip
// further on (K).
struct TqqNoiseDetector {
  int n = 0;
  int corskip = 5;
  std::vector<FourierStats_Class> F, P, K;
};

void TqqNoiseDetector_Init(TqqNoiseDetector& d, int channels, int corskip);
// One measurement: per channel its intensity and normalised A2, B2, A4, B4.
void TqqNoiseDetector_Add(TqqNoiseDetector& d, const double* dc, const double* a2, const double* b2,
                          const double* a4, const double* b4);

// The nine quantities the noise report and its fit know, in their order.
enum TqqNoiseQuantity { kNqA2, kNqB2, kNqA4, kNqB4, kNqDC, kNqMag2, kNqPhase2, kNqMag4, kNqPhase4 };
inline constexpr int kTqqNoiseQuantities = 9;

// The accumulator of a quantity in a statistics bundle.
const RunningStats_Class& TqqNoiseStat(const FourierStats_Class& s, int quantity);
// The correlation of a quantity between two channels from their product's
// statistics: (mean of the product - mean a x mean b) / (sigma a x sigma b).
double TqqNoiseCorrelation(const FourierStats_Class& product, const FourierStats_Class& a,
                           const FourierStats_Class& b, int quantity);

class TqqNoiseFit final : public SRFit {
 public:
  TqqNoiseFit(int channels, double rootRevs, const FourierStats_Class* stats);

  int NumPoints(int* maxCh) override;  // TqqNoiseFit_NumPoints
  int LoadPoint(int i) override;       // TqqNoiseFit_LoadPoint
  void EvalPoint(int i) override;      // TqqNoiseFit_EvalPoint
  // The three terms of every quantity, one quantity after the other.
  void TqqNoiseFit_FitAll();

  int channelCount = 0;
  int quantity = 0;
  double rootRevs = 1.0;
  double Nb[10] = {}, Ns[10] = {}, Np[10] = {};
  double NbErr[10] = {}, NsErr[10] = {}, NpErr[10] = {};
  double MSE[10] = {};
  const FourierStats_Class* stats = nullptr;
};

// The query; its reply in the command's reply text.
void TqqFourierNoise(int revs);

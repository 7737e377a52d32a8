// The analog filter of a detector element (a gain at a reference frequency
// and first-order sections, each with an optional low-pass and high-pass
// corner), its response, its digital counterpart (a cascade of IIR stages
// made by the bilinear transform with prewarped corners), and the
// operations that run digital filters over sampled buffers.
#pragma once
#include <vector>

#include "core/complex.h"

struct CutoffSection {
  double first = 1;    // not read by the filter calculations
  double lowPass = 0;  // corner in Hz; <= 0: none
  double highPass = 0;
};

struct CutoffFilter {
  int model = 0;
  int model2 = -1;
  double gain = 1.0;  // |H| at the reference frequency
  double fref = 282.0;
  std::vector<CutoffSection> sections;
};

// y[n] = sum b_k x[n-k] + sum(k >= 1) a_k y[n-k]: a_k is the negative of the
// usual denominator coefficient; a0 is carried, never used.
struct FilterStage {
  std::vector<double> b{1.0};
  std::vector<double> a;
};

struct DigitalFilter {
  double gain = 1.0;
  double fref = 282.0;
  double T = 5.600358422939068e-05;  // sample period, s (1/17856)
  std::vector<FilterStage> stages;
};

using ChannelSet = std::vector<std::vector<double>>;

Complex CutoffFilter_Response(const CutoffFilter& f, double freq);
Complex FilterStage_Response(const FilterStage& s, double freq, double T);
Complex DigitalFilter_Response(const DigitalFilter& d, double freq);
int DigitalFilter_Normalise(DigitalFilter& d, double gain, double freq);
int DigitalFilter_Build(DigitalFilter& d, const CutoffFilter& f, double T);
int FilterStage_AddLowPass(FilterStage& s, double fc, double g, double T);
int FilterStage_AddHighPass(FilterStage& s, double fc, double g, double T);
int FilterStage_Combine(FilterStage& s, const FilterStage& other);
int IirFilter_Run(const std::vector<double>& x, std::vector<double>& y, const FilterStage& s,
                  int start, int count);
int FilterCascade_Run(const std::vector<FilterStage>& stages, ChannelSet& buffers, int start,
                      int count);
int ChannelSet_RemoveMean(ChannelSet& set, int src, int dst, double gain, int start, int count);
int ChannelSet_MoveWindow(ChannelSet& set, int start, int count);
unsigned MinOf3(unsigned a, unsigned b, unsigned c);

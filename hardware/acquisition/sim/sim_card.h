// One simulated data-acquisition card: the detector channel it serves, its
// source current and expected chop signal, the analog path as a digital
// filter over a chain of signal buffers, and the A/D converter with its
// range, resolution, automatic gain ranging, oversampling, dither, rounding,
// overload counting and optional non-linearity.
#pragma once
#include <vector>

#include "hardware/acquisition/cutoff_filter.h"
#include "hardware/psg/psg_records.h"

struct SimCard {
  double vmin = -10;
  double vmax = 10;
  int bits = 12;
  int quantize = 1;
  double dither = 0.5;  // codes
  unsigned char enabled = 0;
  int grp = 0, elem = 0, mux = 0;
  double estsig = 0;  // expected chop signal, V
  double nA = 0;      // source current
  double fbuf = 0;
  int npts = 0;
  int osmp = 1;
  DigitalFilter filter;
  std::vector<GainEntry> gain_table;  // rising gain; inUse is the factor
  double centre = 0, span = 20, inv_span = 0.05;
  double code_min = 0, code_max = 0;
  double sc = 0, lsb = 0;
  double ovl_hi = 0, ovl_lo = 0;
  double inner_hi = 0, inner_lo = 0;
  double inner_frac = 0.85;
  double first_frac = 0.995;
  double later_frac = 0.995;
  double rate = 0, inv_rate = 0;
  int totfill = 0;
  int gain_index = 0;
  int gain_request = 100;  // not a valid index: automatic
  double gain = 1;
  int overloads = 0;
  int das_nonlin = 0;
  std::vector<double> das_nonlin_coef;
  std::vector<double> output;  // co-added codes
  std::vector<std::vector<double>> signal{std::vector<double>{}};
};

int SimCard_Init(SimCard& c);
// Converter constants and buffer sizes for fbuf buffers per second of npts
// points, osmp-fold oversampling and a settling frequency; 0.
int SimCard_Configure(SimCard& c, double fbuf, int npts, int osmp, double settle);
// 0, or -2 when the signal buffers cannot be sized (they are then emptied).
int SimCard_SetFilter(SimCard& c, const DigitalFilter& f);
// Converts npts x osmp samples of input from start and adds the codes to
// output; revolution 1 chooses the gain and clears output and overloads.
int SimCard_Convert(SimCard& c, std::vector<double>& output, int revolution,
                    const std::vector<double>& input, int start, int coadd);
double SimCard_ConvertSample(const SimCard& c, double v, int& overloads, int coadd);

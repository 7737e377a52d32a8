// The chopper: the transmission of one blade passage (a symmetric trapezoid
// with adjustable edge position and slope) with its Fourier coefficients,
// and the whole chop waveform over one chopper revolution with its Fourier
// series and optional phase-jitter terms. The buffer simulator evaluates
// ChopperModel_Value once per simulated sample.
#pragma once
#include <vector>

#include "core/complex.h"

struct BladeShape {
  int blade_mode = 0;  // 0 the trapezoid, 1 its truncated Fourier series
  double level_min = 0;
  double level_max = 1;
  double beta = 0.25;   // edge position within the period
  double alpha = 1e-6;  // slope fraction of the edges
  double rise_start = 0, rise_end = 0, fall_start = 0, fall_end = 0, slope = 0;
  int ncoef = 30;
  int nfc_blade = 2;
  std::vector<Complex> coef;  // index 0 is the mean
};

// One phase-jitter term, or one term of the chop series.
struct JitterTerm {
  double c = 0;      // cosine coefficient
  double s = 0;      // sine coefficient
  double freq = 0;   // harmonic or frequency, per chopper revolution
  double omega = 0;  // radians per chopper revolution
};

// What the coefficients and the chop series are computed from: while these
// stay the same, a new set-up keeps the series it has.
struct ChopSeriesKey {
  int blade_mode = -1, ncoef = -1, nfc_blade = -1, blades = -1, nfc_max = -1;
  double level_min = 0, level_max = 0, beta = 0, alpha = 0;
  bool operator==(const ChopSeriesKey&) const = default;
};

struct ChopperModel : BladeShape {
  int blades = 30;
  int chop_div = 0, chop_steps = 0, chop_drv = 0;
  int imperfections = 1;                 // kept for the dialog only
  int jitters = 1;                       // kept for the dialog only
  std::vector<JitterTerm> sync_jitter;   // whole harmonics of the revolution
  std::vector<JitterTerm> async_jitter;  // any frequency
  int ticks_per_rev = 0;
  double revs_per_tick = 0;
  int chop_model = 0;  // 0 "Time-by-time", 1 "Complete FC", 2 "Primary FCs only"
  int nfc = 7;
  int nfc_max = 30;
  std::vector<JitterTerm> chop_fc;  // nfc_max + 1 terms
  ChopSeriesKey series_key;         // inputs of chop_fc and coef
  ChopSeriesKey blade_key;          // inputs of coef alone
};

int BladeShape_Init(BladeShape& b);
// Clamps beta and alpha, derives the edges and the coefficients; 0.
int BladeShape_Setup(BladeShape& b);
// The transmission at x blade periods.
double BladeShape_Value(const BladeShape& b, double x);

int ChopperModel_Init(ChopperModel& m);
// Blade set-up, timing, jitter frequencies and the chop series; 0. The
// coefficients and the series are recomputed only when their inputs changed.
int ChopperModel_Setup(ChopperModel& m);
// The transmission at chopper angle u, in revolutions.
double ChopperModel_Value(const ChopperModel& m, double u);

// Twice the modulus of coefficient 1: the amplitude of the blade's
// fundamental; 1 with fewer than two coefficients.
double FcVec_TwiceMag1(const std::vector<Complex>& coef);

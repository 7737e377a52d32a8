// The group transform of the grouped merit: a run of neighbouring points (one
// data type and angle, ordered by wavelength) is reduced to a few "channels",
// the power of its mean-free values in frequency zones of a sine/cosine
// expansion, so that measured and calculated spectra can be compared by their
// spectral content as well as point by point.
//
// The basis is sin(f pi x), cos(f pi x) with f = 1, 2, ... on x = o/(N-1);
// each zone weight is a normalised peaked profile over the even coefficient
// pairs. Also the merit's work of a fit problem: the transform's settings
// and arrays and the merit's per-point and per-group arrays.
#pragma once

#include <memory>
#include <vector>

#include "fit/engine/fit_represent.h"

// Settings of the transform (section "Fit"; command keys of "calcmse").
struct GroupTransformSettings {
  // N, the number of basis functions and the longest group (settings
  // "XFormPts", at least 2; the program's is XFormPts of
  // fit/regression/fit_program_settings.h).
  int points = 100;
  int zones = 25;                // frequency zones (2..N/2-1)
  int peakedness = 4;            // exponent of the zone profile (1..10)
  double extra[2] = {0.0, 0.0};  // scales of the extra cosine and sine channels; 0 = off
  int on = 0;                    // the transformed merit is on
  double weight = 0.0;           // weight of the transformed chi-square
  int graphSlot = -1;            // slot of the transform graph (-1 or 0 none)
  int returnSlot = 0;            // slot receiving the coefficients (0 none)
};

// A matrix of doubles reached by rows: m[row][column].
struct FitRowMatrix {
  std::vector<double> data;
  std::vector<double*> rows;
  int cols = 0;
  void Resize(int r, int c);
  double* operator[](int r) { return rows[static_cast<std::size_t>(r)]; }
};

// The window state left by a transform of measured values and reused by the
// transform of calculated values of the same group.
struct TransformWindow {
  int peak = 0;
  int lower = 0;
  int upper = 0;
  int parity = 0;
  double largest = 0.0;
};

// The grouped merit's own work between evaluations (the slots' work sets,
// its runs and its workers' contexts), made on its first use by the grouped
// merit (fit/engine/grouped_merit.cpp), which alone knows its shape.
struct GroupedMeritScratch;
struct GroupedMeritScratchFree {
  void operator()(GroupedMeritScratch* p) const;
};

// The merit's work of one fit problem: the transform's settings, the
// per-point arrays of the merit, the transform's arrays and the grouped
// merit's scratch. Each problem
// holds its own (FitProblem::merit), so the merit and the transform keep
// no state of their own.
struct FitMeritWork {
  GroupTransformSettings transform;
  // The representation of the values and their weights.
  FitRepresentSettings represent;
  // "layercacheoff=" of the "calcmse" command: the layers' caches stay off
  // during a grouped evaluation.
  int layerCacheOff = 0;
  // "oldalphapack=": the point-by-point merit (AccumulateFitArrays) instead
  // of the grouped one.
  int oldMerit = 0;
  // Settings "Diagnose" of section "Fit": bit 1 traces the drivers' steps;
  // any bit logs a merit that came out negative.
  int diagnose = 0;
  // The relative derivative step of the fit defaults ("fitincr="): a
  // parameter v moves by derivIncrement * (|v| + derivIncrement) unless its
  // own step says otherwise.
  double derivIncrement = 0.001;
  // The points merit modes 2 to 5 take (fit/engine/merit.h): modes 3
  // and 4 [pointFirst, pointFirst + pointCount), mode 5 from pointFirst on,
  // mode 2 the slice that ends before sliceEnd (negative: the set's point
  // count; the dynamic point-by-point fit sets it per slice, so the set
  // itself never shows a shortened count).
  int pointFirst = 0;
  int pointCount = 0;
  int sliceEnd = -1;

  // Per-point arrays (index: running point number of the merit).
  std::vector<double> calc1, calc2, calc3;
  std::vector<double> resid1, resid2, resid3;
  std::vector<double> weight1, weight2, weight3;
  std::vector<double> xResid1, xResid2, xResid3;

  // Derivatives of a group's points (N rows) and of its channels (N rows),
  // by parameter.
  FitRowMatrix groupDeriv1, groupDeriv2, groupDeriv3;
  FitRowMatrix xDeriv1, xDeriv2, xDeriv3;

  // Per-channel arrays, N doubles each: the measured (xIn) and calculated
  // (xCalcIn) inputs, their channels, the measured coefficients.
  std::vector<double> xIn1, xIn2, xIn3;
  std::vector<double> xCalcIn1, xCalcIn2, xCalcIn3;
  std::vector<double> xOut1, xOut2, xOut3;
  std::vector<double> xCalcOut1, xCalcOut2, xCalcOut3;
  std::vector<double> xCoef1, xCoef2, xCoef3;
  std::vector<double> calcCoef[3];  // the calculated transform's coefficients

  // Basis (N vectors of N) and zone weights (N vectors of N).
  FitRowMatrix basis;
  FitRowMatrix zoneWeight;
  TransformWindow window;

  // The sizes and settings the arrays were last made for.
  struct Sizes {
    int points = -1, parms = -1, n = -1, zones = -1, peakedness = -1;
  } sizes;
  std::unique_ptr<GroupedMeritScratch, GroupedMeritScratchFree> grouped;

  // What the last evaluation left: the data values it counted (ndata),
  // sqrt(chi-square / ndata), the transformed and the plain part of
  // chi-square, the time of the data point computed last.
  int ndata = 0;
  double c0 = 0.0;
  double chiTransformed = 0.0;
  double chiPlain = 0.0;
  double lastPointTime = 0.0;
};

// Sizes every array of wk for `points` points and `parms` parameters with N
// = *groupSize (clamped in place; the settings' zones and peakedness too),
// and builds the basis and zone weights. Nothing happens when the sizes and
// settings equal those of the last call.
void FitXformArraysAllocate(FitMeritWork& wk, int points, int parms, int* groupSize);

// Transforms the group's first n measured (which 0: xIn*) or calculated
// (which 1: xCalcIn*) values of nvals (2 or 3) kinds into xOut* or
// xCalcOut*; returns the channel count, 0 when n < the zones.
int GroupTransform(FitMeritWork& wk, int which, int n, int nvals);

// The group transform of the grouped merit: a run of neighbouring points (one
// data type and angle, ordered by wavelength) is reduced to a few "channels",
// the power of its mean-free values in frequency zones of a sine/cosine
// expansion, so that measured and calculated spectra can be compared by their
// spectral content as well as point by point.
//
// The basis is sin(f pi x), cos(f pi x) with f = 1, 2, ... on x = o/(N-1);
// each zone weight is a normalised peaked profile over the even coefficient
// pairs. Also owns the per-point and per-group work arrays of the merit.
#pragma once

#include <vector>

// Settings of the transform (section "Fit"; command keys of "calcmse"); N,
// the number of basis functions and the longest group, is XFormPts of
// fit/regression/fit_arrays.h.
extern int FTNZones;         // frequency zones (2..N/2-1)
extern int FTPeakedness;     // exponent of the zone profile (1..10)
extern double FTExtra[2];    // scales of the extra cosine and sine channels; 0 = off
extern int FT_AlphaPack;     // the transformed merit is on
extern double apckW;         // weight of the transformed chi-square
extern int FTGraph;          // slot of the transform graph (-1 or 0 none)
extern int FTReturnChannels; // slot receiving the coefficients (0 none)

// Per-point arrays (index: running point number of the merit).
extern std::vector<double> FitCalc1, FitCalc2, FitCalc3;
extern std::vector<double> FitResid1, FitResid2, FitResid3;
extern std::vector<double> FitWeight1, FitWeight2, FitWeight3;
extern std::vector<double> FitXResid1, FitXResid2, FitXResid3;

// A matrix of doubles reached by rows: m[row][column].
struct FitRowMatrix {
  std::vector<double> data;
  std::vector<double*> rows;
  int cols = 0;
  void Resize(int r, int c);
  double* operator[](int r) { return rows[static_cast<std::size_t>(r)]; }
};
// Derivatives of a group's points (N rows) and of its channels (N rows), by
// parameter.
extern FitRowMatrix FitGroupDeriv1, FitGroupDeriv2, FitGroupDeriv3;
extern FitRowMatrix FitXDeriv1, FitXDeriv2, FitXDeriv3;

// Per-channel arrays, N doubles each.
extern std::vector<double> FitXIn1, FitXIn2, FitXIn3;
extern std::vector<double> FitXCalcIn1, FitXCalcIn2, FitXCalcIn3;
extern std::vector<double> FitXOut1, FitXOut2, FitXOut3;
extern std::vector<double> FitXCalcOut1, FitXCalcOut2, FitXCalcOut3;
extern std::vector<double> FitXCoef1, FitXCoef2, FitXCoef3;

// Basis (N vectors of N) and zone weights (N vectors of N).
extern FitRowMatrix FitXBasis;
extern FitRowMatrix FitXZoneWeight;

// The window state left by a transform of measured values and reused by the
// transform of calculated values of the same group.
struct TransformWindow {
  int peak = 0;
  int lower = 0;
  int upper = 0;
  int parity = 0;
  double largest = 0.0;
};
extern TransformWindow FitXWindow;

// Sizes every array for `points` points and `parms` parameters with N =
// *groupSize (clamped in place), and builds the basis and zone weights.
// Nothing happens when the sizes and settings equal those of the last call.
void FitXformArraysAllocate(int points, int parms, int* groupSize);

// Transforms the group's first n measured (which 0: FitXIn*) or calculated
// (which 1: FitXCalcIn*) values of nvals (2 or 3) kinds into FitXOut* or
// FitXCalcOut*; returns the channel count, 0 when n < FTNZones.
int GroupTransform(int which, int n, int nvals);

// The same as the last step of the work arrays' allocation (registered
// with SetFitXformAllocate); true.
bool FitXformArraysAllocateStep(int points, int parms, int xformPts);

// Puts the settings at their defaults and frees the arrays (tests).
void GroupTransform_ResetForTests();

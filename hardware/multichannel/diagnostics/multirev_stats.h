// The noise statistics of a series of multi-revolution measurements (the
// rows 0 .. nmeas-1 of the record): the spread of every raw reading and
// every Fourier coefficient over the measurements about a straight-line
// drift, the spread left after removing what a reading shares with the
// next block, the next reading or the next measurement (decorrelation),
// and correlation coefficients against a neighbour at increasing distance
// in measurements (Rev), blocks (Block) or readings (Pt).
//
// Spreads are root mean squares divided by the sample count (population),
// as the running statistics keep them. The results live in MultiRevStats,
// sized from the record; nothing is allocated per entry.
#pragma once

#include <array>
#include <vector>

#include "hardware/multichannel/tqq/tqq_multirev.h"

struct MultiRevStats {
  std::vector<double> rawIntercept, rawSlope, rawSigma, refMean, refSigma;
  std::vector<double> statIntercept, statSlope, statSigma;
  // Per coefficient entry, what FCProcessAll divided it by; per fit
  // position, the point count of the fit that gave it.
  std::vector<double> normaliser;
  // The decorrelation and correlation results: 50 arrays of R entries each.
  std::array<std::vector<double>, 50> outA, outB;
};

// Every operation returns -1 when the record is not allocated, else 0.
// Drift removal subtracts m x slope from row m of the source.
int MultiRev_StdRaw(multirev_Class& m, MultiRevStats& s, int removeDrift);
int MultiRev_StdFC(multirev_Class& m, MultiRevStats& s, int removeDrift);
// out[0] sigma; out[1..3] 0.707 x sigma of the block, point and rev
// differences; out[4], out[5] 0.5 x sigma of rev-and-block and
// rev-and-point double differences; out[10..15] the spreads sqrt(1 - r)
// sigma from the correlations.
int MultiRev_DecorrRaw(multirev_Class& m, MultiRevStats& s);
int MultiRev_DecorrFC(multirev_Class& m, MultiRevStats& s);
// out[L] the correlation at lag L: 0..15 measurements, 0..13 blocks, 0..20
// readings.
int MultiRev_CorrRevRaw(multirev_Class& m, MultiRevStats& s);
int MultiRev_CorrBlockRaw(multirev_Class& m, MultiRevStats& s);
int MultiRev_CorrPtRaw(multirev_Class& m, MultiRevStats& s);
int MultiRev_CorrRevFC(multirev_Class& m, MultiRevStats& s);
int MultiRev_CorrBlockFC(multirev_Class& m, MultiRevStats& s);
int MultiRev_CorrPtFC(multirev_Class& m, MultiRevStats& s);
// The psi/delta rows (psiDelRows, nine blocks of nused values): the
// straight-line fit of every value of the nine blocks into statIntercept,
// statSlope and statSigma; the correlations of blocks 1..6 (DC, psi,
// delta, N, C, S) into outB at value j + block x nused, against the same
// value 0..15 measurements on (Rev) and against the channel 0..20 on within
// the block, wrapping (Pt). -1 also when nine blocks do not fit R entries.
int MultiRev_StdPsiDel(multirev_Class& m, MultiRevStats& s);
int MultiRev_CorrRevPsiDel(multirev_Class& m, MultiRevStats& s);
int MultiRev_CorrPtPsiDel(multirev_Class& m, MultiRevStats& s);
// The same over the fit-parameter rows of which (1 fitP1Rows, else
// fitP2Rows), their 2 x fitGroups blocks of nused channel sets; the spread
// is scaled by sqrt(normaliser), the point count of each set's fit, to one
// wavelength. -1 also when the blocks do not fit the rows or R entries.
int MultiRev_StdFitParm(multirev_Class& m, MultiRevStats& s, int which);
int MultiRev_CorrRevFitParm(multirev_Class& m, MultiRevStats& s, int which);
int MultiRev_CorrPtFitParm(multirev_Class& m, MultiRevStats& s, int which);

// Every stored measurement's coefficients and wheel angle again from its
// raw rows, then normalised (type 1 by the fitted DC, 2 by the row's DC, 3
// and 4 by the RMS of the harmonics likewise; 0 none) and, with magPhase,
// turned into magnitude and phase (degrees), or with refMode > 0 alone
// referred to the wheel angle (1 each row's, 2 the series' mean). 0.
int FCProcessAll(multirev_Class& m, MultiRevStats& s, int type, int magPhase, int refMode);

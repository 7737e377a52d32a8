// Fitted model parameters of a multi-revolution series: every measurement's
// psi/delta rows (Tqq_PsiDelProcessAll) are fitted, through the program's
// regression fit of the current model, over chosen sets of channels, and
// the first two free parameters of each fit are kept per set, so that their
// spread and correlations over the measurements can be taken like any
// other row (MultiRev_StdFitParm and the like).
//
// Layout of a measurement's fit rows (fitP1Rows, fitP2Rows): eight blocks
// of nused positions; position p of block
//   0  interleaved groups: the first fifth of the positions the fit of all
//      channels, the next fifths 2, 4, 8 and 16 interleaved groups
//      (channels g, g + G, g + 2G, ...), each group over its own range;
//   1, 2, 3  a window of 32, 8 or 2 adjacent channels centred on p;
//   4  a copy of block 0;
//   5, 6, 7  32, 8 or 2 channels spread over the whole range from p.
// Beside each position: the point count of its fit (normaliser) and the
// mean DC level of its channels (curRef).
//
// Every fit works on experimental data set 0, which the pass empties first
// and refills before each fit; it leaves the last fit's points there and
// the model at the last fit's parameters.
#pragma once

#include <functional>

#include "hardware/multichannel/diagnostics/multirev_stats.h"
#include "hardware/multichannel/tqq/tqq_multirev.h"

// Appends one selected psi/delta point to experimental data set 0 (time in
// the point's time fields); 0 when the set has no room or no storage.
int MultiRev_AddFitPoint(double wvl, double angle, double psi, double delta, double psiErr,
                         double deltaErr, double time);
// Fits the current model to data set 0: with no point, or no free
// parameter, both outputs stay as they were; p1 and fitName1 take the first
// free parameter, p2 and fitName2 the second when there is one; a fit that
// ended well adds a column to the fit-results history (every parameter's
// value, the free ones' bars, the MSE; pt_by_pt_fit.h). 1 when a fit ran
// and ended well, else 0.
int MultiRev_FitPoints(multirev_Class& m, double* p1, double* p2);

// Told how many fits are done of how many; false stops the pass.
using MultiRevFitProgress = std::function<bool(long done, long total)>;

// The fits of every measurement m < nmeas, 32 + 6 x nused of them each,
// the fit-results history emptied first.
// 0; -1 when the record or its psi/delta rows do not hold the series (the
// fit rows are sized here: 20 x nactual positions a measurement); -2 when
// progress stopped it (what was fitted stays).
int CalcFitParmA(multirev_Class& m, MultiRevStats& s, const MultiRevFitProgress& progress = {});

// The multi-revolution noise test ("tqqmultirevtest"): a series of
// measurements at one or two polarizer zones, then, by a report mask, the
// statistics of the series (spreads about the drift line, decorrelated
// spreads, neighbour correlations) of the raw readings, of the Fourier
// coefficients in several processed forms, of psi/delta and of fitted
// model parameters, each written as a data file in the experimental-data
// text format; a graph mask loads pairs of them into data sets 0 and 1;
// the wheel angles of the measurements go to diagnose.log.
//
// The files go to a folder of the output folder: "path=" and "name=" are
// bare names (a client never names a place), files are written whole or
// not at all, so a test cut short keeps every file it finished.
#pragma once

#include <string>

#include "hardware/multichannel/diagnostics/multirev_stats.h"
#include "hardware/multichannel/tqq/tqq_multirev.h"

struct TqqNoiseTestSettings {
  std::string folder;  // ends in a separator, or empty for the current folder
  std::string name = "tqqmultirevtest1";
  std::string comment = "tqqmultirevtest1";
  // Polarizer offsets from its base azimuth per zone, two moves each;
  // -999 no move.
  double pol1a = -999, pol1b = -999, pol2a = -999, pol2b = -999;
};

// The settings of the last test; the writers read folder, name and comment.
TqqNoiseTestSettings& TqqNoiseTest();
// The statistics of the last test.
MultiRevStats& TqqNoiseTestStats();

// The measuring loop: reps repetitions at each zone into rows i + reps x
// zone, nmeas the repetitions done. 0, or -2 after a failed measurement
// (logged).
int Tqq_Test1Measure(int nrevs, int reps);
// The whole test: 0, or the measuring loop's result.
int Tqq_Test1(int revs, int reps, int zones, int report, int graph);

// The result writers: 0; -1 record not allocated; -2 a file could not be
// made, or too few measurements (<= 9) for a writer that needs them; -3
// the second file of a pair could not be made, or fewer than 10
// measurements for the raw decorrelation.
int MultiRev_WriteRaw(const std::string& suffix);
int MultiRev_WriteSigDisplay(const std::string& suffix);
int MultiRev_WriteRawStd(const std::string& suffix);
int MultiRev_WriteRawDecorr(const std::string& suffix);
int MultiRev_WriteRawCorrRev(const std::string& suffix);
int MultiRev_WriteRawCorrBlock(const std::string& suffix);
int MultiRev_WriteRawCorrPt(const std::string& suffix);
int MultiRev_WriteFC(const std::string& suffix);
int MultiRev_WriteFCStd(const std::string& suffix, double threshold);
int MultiRev_WriteFCDecorr(const std::string& suffix, double threshold);
int MultiRev_WriteFCCorrRev(const std::string& suffix, double threshold);
int MultiRev_WriteFCCorrBlock(const std::string& suffix, double threshold);
int MultiRev_WriteFCCorrPt(const std::string& suffix, double threshold);
int MultiRev_WritePsiDelStd(const std::string& suffix);
int MultiRev_WritePsiDelCorrRev(const std::string& suffix);
int MultiRev_WritePsiDelCorrPt(const std::string& suffix);
int MultiRev_WritePsiDelData(const std::string& suffix);
int MultiRev_WriteFitParmData(const std::string& suffix);
int MultiRev_WriteFitParmStd(int n, const std::string& suffix);
int MultiRev_WriteFitParmCorrRev(int n, const std::string& suffix);
int MultiRev_WriteFitParmCorrPt(int n, const std::string& suffix);

// The path of a result file: folder, name, "_", stem, suffix, ".dat".
std::string TqqNoiseTestFile(const std::string& stem, const std::string& suffix);

// The interpreter's command.
void DDE_TqqMultiRevTest();

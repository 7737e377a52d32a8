// The multi-revolution acquisition record of the multichannel family: one
// object that holds the buffers of a series of measurements (per block and
// buffer channel: the reading summed over the revolutions, its variance,
// the compensator wheel's reference level and the start-pulse tag), the
// Fourier basis that turns a channel's block values into coefficients, the
// wheel angle found from the reference, the channel maps and the dark
// offsets with their store ("multirevdcoffset.cal").
//
// Layout: a buffer holds nblks blocks of nactual readings in time order;
// position p of every block holds buffer channel (p - chanOffset) mod
// nactual, chanOffset being where the start-pulse tag sits. Per-entry
// arrays are indexed by position plus block (or coefficient) x nactual.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct multirev_Class {
  int allocated = 0;
  int nmeasMax = 200;
  int nblks = 0;    // blocks per buffer; also the dark offsets' gain rows
  int nactual = 0;  // buffer channels per block (the acquired channel count)
  int chanCapacity = 0;
  int totalEntries = 0;
  int nused = 0;
  int nrevs = 1;
  int nmeas = 0;
  int zones = 1;
  int nspins = 1;
  std::vector<int> chanTable, usedList, usedFlag, unassigned;
  std::vector<double> chanWvl;
  // Rows of N = nblks x nactual entries each, nmeasMax rows.
  std::vector<double> rawRows, varRows, refRows, fcRows;
  std::vector<int> tagRows;
  // Per measurement nine blocks of nused values (one per selected channel):
  // wavelength, DC, psi, delta, N, C, S and the errors of psi and delta;
  // rows of 9 x nactual entries.
  std::vector<double> psiDelRows;
  int PsiDelStride() const { return 9 * nactual; }
  // Per measurement the first and second free fit parameter of 2 x
  // fitGroups blocks of nused channel sets; rows of 20 x nactual entries,
  // sized by the fit-parameter pass that fills them (empty until then).
  std::vector<double> fitP1Rows, fitP2Rows;
  int fitGroups = 4;
  // The names of the first and second free fit parameter of the last fit
  // that gave them.
  std::string fitName1, fitName2;
  int FitStride() const { return 20 * nactual; }
  std::vector<double> storedRef;
  int refStored = 0;
  std::vector<double> wheelAngle, polAngle, ticks, gain, aoi;
  // Dark offsets per gain index (row, below nblks) and position: nblks x
  // nactual values.
  std::vector<double> darkOffset;
  double startTick = 0;
  std::vector<double> curRaw, curVar, curRef, chanNoise;
  std::vector<int> curTag;
  // The basis: design matrix A (nblks x nblks room), its transpose and the
  // projection P (ncoef rows of nblks used).
  std::vector<std::vector<double>> basisA, basisAt, basisP;
  int ncoef = 0;
  std::vector<double> coefAmp, coefFreq, coefPhase;
  int idxDC = 0, idxSin2 = 0, idxCos2 = 0, idxSin4 = 0, idxCos4 = 0;
  std::vector<double> edgePos;
  int edgesExpected = 0;
  int edgesPerRev = 26;
  int gapMinReadings = 0;
  int edgeCount = 0;
  int centroidHalf = 0;
  int windowWidth = 5;
  double lastAngle = 0;
  double indexGapDeg = 24.0;
  double centroidDeg = 1.5;
  double countsScale = 81.92;
  int chanOffset = -1;
  int startPulseError = 0;
  double phaseOffset = 0.53843407;

  int N() const { return nblks * nactual; }
  double* Row(std::vector<double>& rows, int row) {
    return rows.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(N());
  }

  void MultiRev_ClearPointers();
  int MultiRev_Free();
  // 0, or -1 when the sizes are unusable (nothing kept).
  int MultiRev_Alloc(int rows, int blocks, int actual, int capacity, int spins);
  int MultiRev_Setup(int blocks, int actual, int spins, int basisCount);
  // target: the rows to fill (basisP); type 1 five coefficients, 2 the
  // given count, 0 from the blocks per spin.
  int MultiRev_BuildBasis(std::vector<std::vector<double>>& target, int type, double startFraction,
                          int count);
  int MultiRev_StoreMeasurement(int row, int revs, double tick, double pol, double gainValue,
                                double angle);
  void MultiRev_ResetStartTick();
  // detector layout: see the source; the selection as the acquisition's.
  int MultiRev_SetDarkOffsets(const double* buffer, int gainIndex);
  // 0 success, -2 too many edges, -3 too few, -4 no index gap; *angle is
  // lastAngle on failure.
  int MultiRev_WheelAngle(const double* ref, double* angle, double* spread);
  int MultiRev_FourierConvert(const double* readings, double* out, const double* variance);
};

// Inverts the n x n matrix in place: 0, 1 when a pivot column comes up
// twice, 2 on a zero pivot.
int GaussJordanInvert(std::vector<std::vector<double>>& m, int n);

extern multirev_Class MultiRev;

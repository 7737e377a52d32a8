// One reading of the detector through the current generator: the
// acquisition block, the low-level acquisition over the controller's
// acquisition command in its three reply layouts, the harmonic reduction of
// the averaged buffer into the two raw points, the current-point accessors,
// the preamplifier noise model, and the detector channel's measurement with
// overload handling (closing or opening the monochromator's slit).
#pragma once
#include <cstdint>
#include <vector>

#include "hardware/acquisition/das_eq_func.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/acquisition/raw_point.h"

// The status of a reading that was not taken because the hardware is not
// initialised: the raw points then carry revs 0, never the last reading's.
inline constexpr int kAcqNotMeasured = -1;

// The acquisition block the generator keeps (filled by every acquisition).
struct AcqBlock {
  double fbuf = 0;
  std::vector<RawCardRec> slotRecs = std::vector<RawCardRec>(4);
  std::vector<RawGainRec> cardRecs = std::vector<RawGainRec>(4);
  std::vector<double> samples;
  std::vector<int32_t> startPulse, phWh1, phWh2;
  int32_t spMaxIndex = 0, spMaxValue = 0, spCount = 0;
  double spMaxFraction = 0;
  double phWh1Stat = 0, phWh2Stat = 0;
};

// ---- current-point accessors ----
double CurPoint_M11();
double CurPoint_DCDC();
double CurPoint_Extra();
double CurPoint_NoiseA();
double CurPoint_NoiseB();
double CurPoint_Gain();
int CurPoint_GainIndex();
int CurPoint_Revs();
int CurPoint_StartPos();
double CurPoint_PercentDet();
double CurPoint_PercentDas();
double CurPoint_DCRe();
double CurPoint_DCIm();
double CurPoint_DC();
// The modulus of the main-harmonic coefficient pair.
double CurPoint_MainMag();
double CurPoint_DCPhase();
double CurPoint_Raw_Alpha();
double CurPoint_Raw_Beta();
double CurPoint_Alpha();
double CurPoint_Beta();
double CurPoint_Cor_Alpha();
double CurPoint_Cor_Beta();
double CurPoint2_DC();
// A synthetic reading: DC and the analyser harmonic's pair.
void CurPoint_SetFc(double dc, double alpha, double beta);
// The corrected analyser harmonic only.
void CurPoint_SetCorrected(double alpha, double beta);

// ---- the acquisition ----
// channel, revolutions, the number of samples wanted and where (values may
// be null): the channel's result code (nonzero: overload or an error
// status), 0 when the offline point was produced, kAcqNotMeasured when the
// hardware is not initialised.
int LowLevelAcquire(DetChannel& channel, int revs, int nValues, std::vector<double>* values);
// The received card records and buffers cleared for an acquisition.
void AcqBuffersReset();
// The rest of an acquisition once its reply is in the link's reply buffer:
// the reply read (the link given back when holdingLink), the card states,
// the samples asked for, the checks of the status words and the reduction.
// The benchmark loads a reply and calls it alone.
int AcqReplyTake(DetChannel& channel, int sent, int nValues, std::vector<double>* values,
                 bool holdingLink);
// What a reply gave before its processing: the link's send result, the
// status word, the start position and the co-add count.
struct AcqReceived {
  int sent = 0;
  int status = 0;
  int startpos = 0;
  int coadd = 0;
};
// The acquisition from the card states on, once the samples and the
// received card records are in: the card map and slot records, the samples
// asked for, the checks of the status words and the reduction.
int AcqTakeFinish(DetChannel& channel, const AcqReceived& in, int nValues,
                  std::vector<double>* values);
// The acquisition through the buffer-level simulator in place of the
// controller exchange (full-buffer simulation offline).
int AcqSimulated(DetChannel& channel, int revs, int nValues, std::vector<double>* values);
// The reduction of the generator's acquisition block into both raw points;
// the status of the last harmonic computation.
int ReduceHarmonics(DetChannel& channel, const std::vector<RawGainRec>& cards, double* noise);
// The channel-equalisation compensation of one normalised pair by the
// compensation object comp (its entries as hardware.cnf holds them).
void DasEqCorrectPair(int comp, int gainIndex, double dc, double* alpha, double* beta, int hnorm,
                      int F, double fbuf);
// The auxiliary detector group's acquisition (firmware below 6257).
// The function-group correction of harmonics 1 and up of a raw point's
// working entries (written into fcWork and fcCor): mode 1 divides each by
// the A/D and detector factors at its frequency, mode 0 multiplies. 0.
int SimDasEqApply(int mode, RawPoint& point, DasEqFuncGroupSet& set);
int AuxAcquire(DetChannel& channel, int count, std::vector<RawGainRec>& cards);

// Revolutions snapped to the revolution cycle (when snap is set and revs is
// at least 2): the nearest multiple, at least one cycle.
int DasSnapRevs(int revs, int cycle, int snap);

// ---- the detector channel ----
// 1: no acquisition needed (not initialised, or offline: the offline point
// produced); else revs clamped to 1..9900 and 0.
int DetChannel_Prepare(DetChannel& c, int* revs);
int MeasWithOverload(DetChannel& c, int revs);
int MeasTargeted(DetChannel& c, int mrevs, double target, double f);
int OverloadStep(DetChannel& c);
int CloseSlitStep(DetChannel& c);
int OpenSlitStep(DetChannel& c);
int AcquireSamples(int nValues, std::vector<double>& values);
// The box of an overload the steps could not clear; on a remote command
// Cancel at once, the reply naming the overload. 1 Retry, 0 Cancel.
int DetectorOverloadAsk();

// The global revolutions per measurement ("Revs"); the signal display reads
// the scan's count from it too.
extern int Revs;

// The multichannel family's polarization state generator: one object that
// holds the per-channel calibration constants, the per-channel Fourier
// coefficients of the last acquisition with the Psi and Delta reduced from
// them, and the calibration records. It is an SRFit: its points are the
// calibration records and its model (tqq_model.h) predicts the normalised
// Fourier coefficients of a record's channel at its polarizer angle.
//
// It is not the standard family's generator (PSG_Class) and never stands for
// it: the family reaches it through TqqPSG() alone.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fit/srfit.h"
#include "hardware/motion/motor.h"
#include "hardware/motion/stages/ratchet.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_arrowhead.h"
#include "model/optics/window_effects.h"

// Room of the calibration records: 300 points for each of 1400 channels.
inline constexpr int kTqqMaxRecordPoints = 300;
inline constexpr int kTqqRecordRoom = kTqqMaxChannels * kTqqMaxRecordPoints;
// The channel selector's "every channel". Not 999: a UV1024 array has
// channels 999 and on, and a fit of channel 999 must not take every record.
inline constexpr int kTqqAllChannels = 99999;
// Rows of the dark-offset table: gain settings 0 to 9.
inline constexpr int kTqqGainRows = 10;

// One calibration record. The coefficients and their error are kept as
// doubles: a measurement's refinement fits its own records, and a float's
// 6e-8 would limit Psi and Delta to some 1e-6 degree and the depolarisation
// to 1e-7, well above what the reduction's closed form and fits reach.
struct TqqCalRecord {
  std::int32_t channel = 0;
  float pol = 0.0f;                       // polarizer angle, degrees
  double a2 = 0, b2 = 0, a4 = 0, b4 = 0;  // normalised Fourier coefficients
  double err = 0.0;                       // its reciprocal is the point's weight
  float model[4] = {0, 0, 0, 0};
};

using TqqChannelTable = std::array<double, kTqqMaxChannels>;

// The channel's 20 higher-order terms h0..h19 (h0 and h1 never in a file).
using TqqHigherOrder = std::array<double, 20>;

class TqqPSG_Class : public SRFit {
 public:
  TqqPSG_Class();
  ~TqqPSG_Class() override;

  // SRFit: the records the channel selector picks, as points of 2 (file
  // configuration) or 4 (rotating-compensator configuration) channels.
  int NumPoints(int* maxChannels) override;
  int LoadPoint(int k) override;
  void EvalPoint(int k) override;
  int SRFit_DependsOn(int parm, int point) override { return ParmAffectsPoint(parm, point); }
  void SRFit_GridPointHook() override { FastCalPrepare(); }
  // The fast calibration's fits over every point of several channels have
  // an arrowhead normal matrix (the shared parameters, then each channel's
  // own block, coupled to the shared ones only; ArrowheadFit): it is built
  // in its blocks from each record's derivatives (the same sums as the
  // dense build's), its steps are solved by the Schur complement and the
  // bars come from its block inverse, all linear in the channels. Every
  // other fit takes the dense matrix.
  void SRFit_CurvatureByPoint() override;
  void SRFit_KeepCurvature() override;
  int SRFit_DampedStep(int n, double factor) override;
  void SRFit_DenseCurvature() override;
  void SRFit_Covariance(int n) override;
  bool ArrowheadFit() const;

  int ParmAffectsPoint(int k, int p) const;
  // With the fast calibration flag, reduces the first and last record of
  // every channel as a two-zone measurement; otherwise nothing.
  void FastCalPrepare();
  // The record place of point index k.
  int RecordPlace(int k) const;
  TqqCalRecord& Record(int place) { return records[static_cast<std::size_t>(place)]; }

  double Az1 = 0, Az1Err = 0;
  double Az2 = 0, Az2Err = 0;
  double Az3 = 0, Az3Err = 0;
  TqqChannelTable Attn{}, Phase{}, d0{};
  TqqChannelTable Psi{}, Delta{}, PsiErr{}, DeltaErr{};
  TqqChannelTable DC{}, intensity{};
  TqqChannelTable psi2{}, del2{}, psi3{}, del3{}, psi4{}, del4{};
  TqqChannelTable Xc{}, Xs{};
  TqqChannelTable AttnErr{};  // the retardance error bar of the last system calibration
  // The calibration graph's other error arrays of the last per-channel
  // calibration of the file configuration (AttnErr holds its Attn curve's).
  TqqChannelTable PhaseErr{}, XcErr{}, XsErr{};
  TqqChannelTable a2{}, b2{}, coefErr{};
  TqqChannelTable a2z{}, b2z{}, coefErrZ{};  // the zone copy
  TqqChannelTable a4{}, b4{};
  TqqChannelTable a4z{}, b4z{};
  std::array<TqqHigherOrder, kTqqMaxChannels> higherOrder{};  // `higher-order terms`
  float dcOffset[kTqqGainRows][kTqqMaxChannels] = {};
  double acceptLimits[10] = {};
  double firstZonePol = 0.0;
  double nl[2] = {0.0, 0.0};
  int homeSwitch = 0;
  int pointsPerChannel = 0;
  int pointOffset = 0;
  int channelSelector = 0;  // `channel selector`: n >= 0 one channel, -n the list's first n,
                            // kTqqAllChannels every channel
  int recordStride = 20;    // record places per channel: every reader and writer uses it
  int calType = 0;
  // `channel list`: room for every channel, as the all-channel fits need.
  std::array<int, kTqqMaxChannels> channelList{};
  int activeSwitchConfig = 1;
  int includeWindowEffects = 0;
  int windowsFitted = 0;
  WindowEffects_Class* winEffects = nullptr;
  int configured = 0;
  int winEffectsActive = 0;  // the attachments' effects-active flag of this generator
  int zoneAverage = 0;
  double nominalPol = 0.0;
  // Shared and per-channel parameter counts of a fit over several channels
  // (the calibration fit sets them): ParmAffectsPoint reads them.
  int sharedParms = 0;
  int parmsPerChannel = 1;
  // 0: the fast calibration builds, solves and inverts the dense normal
  // matrix as every other fit does (the same result within rounding; the
  // tests and the benchmark compare).
  int arrowheadSolve = 1;
  std::vector<TqqCalRecord> records;  // kTqqRecordRoom places
  double stepsPerDegree = 200.0;
  int polPosition = 0;           // steps from the home position; only moves made change it
  int positionFilePlace = 0;     // byte offset in the motor file; negative: not kept
  int homeTestMode = 0;          // 0 none, 1 home test, above 1 with logs
  int homeLog = 0;               // the home logs its switch count ("movepol(loghome)")
  double homeTestDelay = 100.0;  // ms before each switch reading of the home test
  int homeSwitchBit = -1;
  Motor_Class polMotor;
  Ratchet_Class ratchet;

  // Reads [Motors] "Polarizer" and [Pol], registers the motor; 1.
  int Config();
  // Moves to an absolute angle: 1, or 0 when the move was refused or the
  // link failed (the position then stays where it was).
  int TqqPolMove(double angle);
  int TqqPolMoveTo(double angle);
  // 1 homed, 0 failed (messages shown).
  int PolHome();
  // 0 passed, -1 failed.
  int PolHomeVorlekTest1();
  // Sends the nonlinearity coefficients (0xB026); the link's end status.
  int TqqSendNl();
  // The calibration fit of the records (hardware/multichannel/calibration):
  // 1 accepted and written, 0 rejected or failed (the constants of the
  // calibration files back in force).
  int SysCalFit();

 private:
  // The arrowhead normal matrix of the working and the best point, the
  // covariance's blocks and the scratch room, kept between fits; which
  // matrix the last build and keep used.
  TqqArrowhead curveWork_, curveBest_, covariance_;
  TqqArrowheadWork arrowWork_;
  std::vector<SRFitResidual> arrowRecs_;
  std::vector<double> arrowDeriv_;
  bool arrowBuilt_ = false, arrowKept_ = false;
};

// The one object and the window-effects set it holds in force.
TqqPSG_Class& TqqPSG();
WindowEffects_Class& TqqWinEffects();

// The channel enabled table: one byte per channel of the total channel count,
// 1 when the channel is measured (filled by the channel selection of the
// acquisition and by callers).
extern std::array<std::uint8_t, kTqqMaxChannels> TqqChanEnabled;
// Its saved copy: the alignments keep the table here while they measure
// other channels, and the live display takes it from here and leaves it
// here.
extern std::array<std::uint8_t, kTqqMaxChannels> TqqChanEnabledSaved;
// 0 for a channel whose last acquisition brought no usable data (the
// acquisition marks it, with its coefficients 0 and its error 99): the
// reduction leaves its Psi and Delta alone and no point is stored for it.
extern std::array<std::uint8_t, kTqqMaxChannels> TqqChanMeasured;
// The fast calibration flag of the calibration fit.
extern int TqqFastCal;
// [Motors] "CoarsePol" as the hardware initialisation reads it: 2 turns the
// polarizer forward only.
extern int TqqCoarsePol;
// The family's simulation mode (the "simulate" option of its
// initialisation): moves do nothing.
extern int TqqSimulate;
// The polarizer angle from its zero at which the alignment procedures
// measure: set by the configuration (45 with the rotating compensator, 30
// otherwise, [Hardware] "AlignPolarizer" overriding; -999 none).
extern double TqqAlignPolarizer;

// The polarizer angle in degrees.
long double TqqPolPos();
// "movepol" of the multichannel family: "loghome" toggles the home's log,
// "coarsepol=", "home" and "backlash=" set up, "query" only reports;
// otherwise a number moves to that angle from the calibrated zero (Az1).
// The reply gains ", Pol=%.3f" from that zero.
void TqqMovePolCommand();
// The revolutions of the measurement (set by the scans and by
// "acquirescandata").
extern int TqqMeasRevs;
// Fills the measurement header the scans copy into the current data set:
// the ellipsometer type (4 in the rotating-compensator configuration, and
// the current model's type with it), zone averaging, revolutions, the
// nominal and actual polarizer angles, and the attachments' delta-offset and
// window modes with the generator's window effects.
struct MethodLineSource;
void TqqPSG_FillDataHeader(MethodLineSource& header);
// The motor position file "motor_i.cnf" through the motor-file table: 0 when
// nothing was written (saves not allowed yet), else the save's result.
int TqqPolStateSave();
void TqqPolStateRestore();
// Stops the array acquisition (0xB007, 0xB023) when the controller is set
// up, saves the motor state and closes the link; the close's result.
int TqqShutdownController();

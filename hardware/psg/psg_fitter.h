// The generator of the standard instrument as a least-squares fitter over
// its calibration points: the number of points and channels, the measured
// values and weights, the model values (alpha and beta of the optical
// train, or the Stokes components in the Stokes and target modes), the
// model values of every point after a fit, the last step of adding a
// simulated point, the codes of the Mueller-matrix reference points, the
// harmonic choice and the report of the fit's residuals.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hardware/motion/motor.h"
#include "core/harmonics.h"
#include "hardware/acquisition/das_timing.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_calc.h"

class PSG_Class : public PSGCalc_Class {
 public:
  PSG_Class() = default;
  ~PSG_Class() override;
  PSG_Class(const PSG_Class&) = delete;
  PSG_Class& operator=(const PSG_Class&) = delete;

  // ---- the fitter's point operations ----
  // Five channels; the number of calibration points in use.
  int NumPoints(int* channels) override;
  int LoadPoint(int i) override;
  void EvalPoint(int i) override;
  // Reads every "det%dx" list, then every "det%deq" list; the response
  // then comes from its tables.
  void EqReadIn() override;

  // The model of point i: alpha and beta (or the Stokes components of the
  // Stokes and target modes), then A4 and B4 as the train left them.
  std::array<double, 4> CalSetModel(int i);
  // AlphaGen and BetaGen of every point, with CalcMode = mode while it runs
  // (a negative mode keeps it).
  void CalSetsGenerate(int mode);
  // The input Stokes vector of a simulated point from its alpha and beta
  // as detector i sees them, then the s2/s3 fit of the point.
  void AddDataPostSim(CalPoint& set, int i);
  // The s2/s3 fit of one simulated point; the generators that simulate
  // supply it.
  virtual int Fit_s2s3(CalPoint& set);
  // Flag2 of the points with the extreme S1, S2 and S3 of Stokes1: codes 0 to 5.
  void MM_set_codes();
  // h >= 1000: harmonic h - 1000, else h + the DC harmonic; 0 when that is
  // the main harmonic already, else the harmonic list's rebuild.
  int SelectHarmonic(int h);
  // Rebuilds the harmonic list around the main harmonic; the generators
  // with an acquisition supply it (here the main harmonic is only taken).
  virtual int HarmonicListRebuild(int mainHarmonic, int spacing);
  // Appends the two residual histograms and the worst points to text.
  void FitResidualReport(std::string& text);
  // Adds As[index] or Attn[index] as a fit parameter (Attn outside 0.75 ..
  // 1.45 first set to 1 when clamp is set).
  int AddAsParm(int index, const std::string& name, double bound1, double bound2, int flag,
                double step);
  int AddAttnParm(int clamp, int index, const std::string& name, double bound1, double bound2,
                  int flag, double step);
  int GetEllips_Type(int flag) const { return flag != 0 ? AR_Ellips_Type : 0; }

  // ---- the polarizer (its motor, position in steps, grain and home) ----
  // [Motors] Polarizer and [Pol]; names the motor "Polarizer".
  void PolConfig();
  // Registers the polarizer motor with the controller (its home switch in
  // the stop word): 1 when accepted.
  int PolMotorInit();
  double PolPos() const;
  double PolAzimuth() const { return PolPos() - Polarizer.ps; }
  // 1 moved (or nothing to move); 0 not initialised or the move failed
  // (the old position kept, marked invalid, the failure in LastMotorError).
  int PolMoveTo(double position, int fine = 0);
  int PolMoveRel(double delta) { return PolMoveTo(PolPos() + Polarizer.ps + delta); }
  int PolHomeDo();
  // The polarizer azimuth the diagnostic replies report as measured: the
  // azimuth the polarizer stands at by its step counter.
  double PolMeasGet() const { return PolAzimuth(); }
  void polhomechange();
  void PolNormalize();
  // The polarizer record of the motor position file (44 bytes at 0).
  void GetPosition(const unsigned char* record);
  void SavePosition(unsigned char* record) const;
  void PolRegisterRecord();

  Motor_Class PolMotor;
  double PolStepsPerDegree = 200;
  std::int32_t PolPosition = 0;
  int PolGrain = 1;
  int PolGrainOffset = 0;
  double PolHomePos = 0;
  int PolHomeBit = -1, PolHomeState = 1;
  double PolWindowWvl = 5000;
  int PolPositionValid = 1;
  // ---- the automatic retarder ----
  // An axis position (1 or 2) in degrees relative to its offset; 0 for
  // any other axis.
  double ARAxisRel(int axis) const { return axis == 1 || axis == 2 ? ARAxis[axis - 1] : 0; }
  // Kept by the retarder's moves; 0 while no retarder is configured.
  double ARAxis[2] = {0, 0};
  // ---- the current measurement point ----
  // Its two four-number parameter sets, filled by the measurement; 0
  // before the first.
  double PointP2[4] = {}, PointF2[4] = {};
  // ---- the acquisition ----
  // The two sections of hardware.cnf that hold this generator's keys.
  virtual const char* SectionFirst() const { return "DRUX"; }
  virtual const char* SectionSecond() const { return "RAE"; }
  // Reads the sideband and the revolution cycle into Timing and sets the
  // harmonic numbers; 0.
  virtual int SidebandConfig();
  // The generator's configuration at initialisation (warm: a warm
  // initialisation); 0.
  virtual int Config(int warm);

  DasTiming Timing;      // the record the real acquisition uses
  int HarmonicNorm = 0;  // reference harmonic (blade periods per buffer)
  int HarmonicK = 0;     // second reference harmonic
  int HarmonicF = 0;     // main (analyzer) harmonic
  int AcqAttempt = 0;    // -1 while the motors ramp up
  int ChopCount = 0;     // N: nearest integer to the chopper count
  int ConfigRead = 0;    // 1 once Config has read the configuration
  // 1 while the attachment configuration in force carries window effects
  // (written by every switch activation).
  int EffectsActive = 0;

  // ---- one reading (psg_measure) ----
  // n readings share a point's revolutions by sample type and retarder
  // mode; one reading on the generator's detector channel.
  int MeasSubCount() const;
  int MeasurePoint(double factor);
  // The modelled relative noise of a reading (element of the group, or of
  // the monochromator's current group).
  double DetNoise(double dc, double a, double b, int element, int group) const;
  double DetElemNoise(double dc, double a, double b, int element) const;
  // Splits the gain of a received gain record into its two stages.
  void GainSplit(RawGainRec& record) const;
  int PreampModelsDefault();
  Preamp PreampModelById(int model) const;
  int ElementPreampsDefault();
  int FilterModelsDefault();
  CutoffFilter FilterModelById(int model) const;
  int ElementFiltersDefault();
  // The "detmodel" section into every detector model (save 0: also into
  // the saved copies); 0.
  int DetModelRead(int save);
  DetModelRec& DetModelAt(int index) { return DetModels[static_cast<std::size_t>(index)]; }

  AcqBlock Acq;
  Harmonics_Class Harm;                                     // the acquisition's harmonic table
  std::vector<int> HarmonicList;                            // rebuilt by each acquisition
  int HarmonicX = -1;                                       // extra harmonic; negative: none
  double DasLo = -10, DasHi = 10, DetLo = -10, DetHi = 10;  // full-scale limits
  // Entries of four values, the second the preamplifier gain, by gain index.
  std::vector<std::array<double, 4>> GainTable;
  std::vector<Preamp> PreampModels;
  std::vector<std::vector<Preamp>> ElemPreamps;  // 6 groups x 8 elements
  std::vector<CutoffFilter> FilterModels;
  std::vector<std::vector<CutoffFilter>> ElemFilters;  // 6 groups x 8 elements
  // Measurement options.
  int SampleType = 0, RetarderMode = 0, ZoneAverage = 0, DynamicAveraging = 0;
  int MaxRevs = 100;
  double I_Threshold = 0.4, I_MinUsable = 0.005;
  int AutoSlit = 0;
  int TakeKills = 0, PendingSettle = 0, RevsSpent = 0, LowIntensity = 0, LastStatus = 0;
  // [Hardware] NoOverloadMsg: no overload box, no probe when handling is off.
  int NoOverloadMsg = 0;

  int StokesMode = 0;  // channels from the recorded Stokes vector
  int TargetMode = 0;  // five channels: a target Stokes state and two penalties
  double TargetS1 = 0.0, TargetS2 = 0.0, TargetS3 = 0.0;
  double PolarizerReference = 0.0, PenaltyScale = 0.0;
  double azoff = 0.0, eloff = 0.0;  // the compensator's axis offsets
  int CalcMode = 0;
  int CurrentSet = 0;
  int AR_Ellips_Type = 5;
  int DcHarmonic = 0, MainHarmonic = 2, SidebandSpacing = 0;
  int AddDataLog = 0, MMLog = 0;
  double ResidualAbsBins[10] = {}, ResidualRelBins[10] = {};
};

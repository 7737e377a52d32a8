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
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hardware/acquisition/das_eq_func.h"
#include "hardware/acquisition/named_parm.h"
#include "hardware/motion/motor.h"
#include "hardware/motion/stages/ratchet.h"
#include "core/harmonics.h"
#include "hardware/acquisition/das_timing.h"
#include "core/matrix4.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/cal_graph.h"
#include "hardware/psg/psg_calc.h"
#include "hardware/psg/psg_point.h"
#include "hardware/psg/psg_records.h"

class PSG_Class : public PSGCalc_Class {
 public:
  PSG_Class();
  ~PSG_Class() override;
  PSG_Class(const PSG_Class&) = delete;
  PSG_Class& operator=(const PSG_Class&) = delete;

  // ---- the generator's own operations, in the order of its table (the
  // generators derived from it replace them; the places kept for the
  // operations not in this version are noted where they belong) ----
  // The named calibration parameters: the generator's calibration
  // constants bound to the simulation parameter list, read from the
  // section and given their nominal values (nothing when skip is set, a
  // repeated initialisation); 0.
  virtual int NamedCalParmsSetup(int skip, const std::string& section);
  // The generator's whole configuration from hardware.cnf (reconfig 1, a
  // procedure's reconfiguration, skips the steps that would discard
  // settings chosen since start-up); the retarder-present flag.
  virtual int Config(int reconfig);
  // The reconfiguration of a procedure that measured with other settings:
  // the configured gains sent again, the polarizer motor registered again,
  // the switch configuration applied; the retarder-present flag.
  virtual int Reconfig(int reconfig);
  // Reads the sideband and the revolution cycle into Timing and sets the
  // harmonic numbers; 0.
  virtual int SidebandConfig();
  // The instrument's and the technique's names: also the two sections of
  // hardware.cnf that hold this generator's keys.
  virtual const char* SectionFirst() const { return "DRUX"; }
  virtual const char* SectionSecond() const { return "RAE"; }
  // AR_E_T when flag is set, else 0.
  virtual int GetEllips_Type(int flag) const { return flag != 0 ? AR_Ellips_Type : 0; }
  // The type of the points measured now: AR_E_T while the retarder takes
  // part (present, a retarder mode, a sample type other than 2 and 6).
  virtual int EllipsTypeQuery() const;
  // Every sample type is offered by this generator.
  virtual int SampleTypeAvailable(int /*type*/) const { return 1; }
  virtual int EllipsTypeActive() const { return EllipsTypeQuery() != 0 ? 1 : 0; }
  // The harmonic list of the acquisition for the quadrature harmonic hQ
  // (made positive and kept): hnorm, hQ, 0, then hnorm and four side
  // harmonics each side at the sideband spacing, later repeats dropped;
  // the table prepared for its highest harmonic, 4 rows and samples; 0.
  virtual int HarmonicSetting(int quadrature, int samples);
  // Rebuilds the harmonic list around the main harmonic; the generators
  // with an acquisition supply it (here the main harmonic is only taken).
  virtual int HarmonicListRebuild(int mainHarmonic, int spacing);
  // h >= 1000: harmonic h - 1000, else h + the DC harmonic; 0 when that is
  // the main harmonic already, else the harmonic list's rebuild.
  virtual int SelectHarmonic(int h);
  // The harmonic list emptied and the table prepared for nothing; 0.
  virtual int HarmonicReset();
  // (the four optical-train set-up steps)
  // Hooks of the simulated point, none in this generator: before a point,
  // per record, during a point.
  virtual void SimHookBeforePoint() {}
  virtual void SimHookPerRecord() {}
  virtual void SimHookDuringPoint() {}
  // (AddData, the graph data of the stored points, TakeData,
  // PointQuickReduce, fitNCS, NCSPrep, MM_prep, Fit_MM)
  // The incident polarization (InStokes s2, s3) of one record fitted with
  // the record alone; the record keeps them; 0.
  virtual int Fit_s2s3(CalPoint& set);
  // The side-band harmonics of the blade (nb) and the analyzer (k ne2):
  // nb, 2 k ne2 + nb, nb - 2 k ne2, 48 and, for configurations created
  // from version 3.618 on, 2 ne2, 2 nb, 2 k ne2 + 2 nb, 2 nb - 2 k ne2,
  // positive and without repeats; the number of entries.
  virtual int SidebandList(std::vector<int>& list) const;
  // The rotating-analyzer calibration fit of one detector and slot
  // (type: 0 coarse, else fine): Ps, As, Attn and the slot's Psi and Delta
  // from the stored points of that detector and slot taken without the
  // retarder, then the instrument-constant stages; the final chi-square
  // (a failure value leaves the constants as they were at entry).
  virtual double FCalV(int type, int ndet, int npsidel);
  // (CalPointsThin)
  // The error bars of the per-detector and per-slot values, Ps and the
  // retarder offsets after a fit (detector -1: the indexed names "As%d",
  // "Attn%d", "Psi%d", "Del%d"; else the plain names for that detector and
  // slot); analyser azimuths folded into 0..180, slot Deltas into -90..270.
  virtual void FitCal_ErrBar_Get(int detector, int slot);
  // Adds Ps (narrow: +-30, else +-110 around Ps brought into -180..180,
  // unless lower + 1 <= upper) with the grid count; nothing, the polarizer
  // part fixed, under "psfixed" or without a point of a sample (angle of
  // incidence in (0, 90)).
  virtual void AddParmPs(int narrow, int grid, double lower, double upper);
  // Writes "%s, Ps=%g" with the name to the file (nothing without a file).
  virtual void CalStatusText(std::FILE* file, const char* name) const;
  // The Delta of a slot as a fit parameter under the name.
  virtual void AddParmDel(int ignored, int slot, const std::string& name, double lower,
                          double upper, int grid, double step);
  // (CalTableLog: the calibration table, hardware/calibration.)
  // The modulation the simulator applies to its signal: the DC level and
  // the main harmonic's cosine and sine amplitudes the last simulated point
  // kept; 0.
  virtual int SimSignalComponents(std::vector<PsgTerm>& terms) const;

  // The spacing c = k ne2 of the side harmonics: the sideband sign times
  // the analyzer's periods per buffer (ne2 of the timing record).
  int SideHarmonicSpacing() const;
  // Appends the acquisition timing and the harmonic lists (the simulator
  // running only).
  void DasTimingReport(std::string& text) const;
  // Keeps the simulated record's DC level with the main-harmonic
  // amplitudes it gives the normalised pair of the train's last alpha and
  // beta (PSGCalc_ModelAlphaBeta), for SimSignalComponents.
  void SimSignalKeep(double dc);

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
  // Flag2 of the points with the extreme S1, S2 and S3 of Stokes1: codes 0 to 5.
  void MM_set_codes();
  // Appends the two residual histograms and the worst points to text.
  void FitResidualReport(std::string& text);
  // Adds As[index] or Attn[index] as a fit parameter (Attn outside 0.75 ..
  // 1.45 first set to 1 when clamp is set).
  int AddAsParm(int index, const std::string& name, double bound1, double bound2, int flag,
                double step);
  int AddAttnParm(int clamp, int index, const std::string& name, double bound1, double bound2,
                  int flag, double step);
  // The same under the calibration's argument order (the rotating-
  // compensator generator replaces both).
  virtual void AddParmAs(int ignored, int detector, const std::string& name, double lower,
                         double upper, int grid, double step) {
    (void)ignored;
    AddAsParm(detector, name, lower, upper, grid, step);
  }
  virtual void AddParmAttn(int reset, int detector, const std::string& name, double lower,
                           double upper, int grid, double step) {
    AddAttnParm(reset, detector, name, lower, upper, grid, step);
  }

  // ---- the calibration fit stages (each removes the names it may add,
  // reads its option words, marks the cached parts it varies, adds, fits
  // and writes its stage line; the fitter's chi-square is the result) ----
  double FCalStage_Jitter();
  double FCalStage_PolCal();
  void FCalStage_XeqClear(int detector);
  double FCalStage_Xeq(int detector);
  double FCalStage_Depol(int slot);
  double FCalStage_KDiv(int withDivergence);
  void WinFit_Add_12();
  // The window effects set for the calibration fits that follow: the
  // window calculation while the instrument has windows, and the cached
  // window parts recomputed when a window is to be recalibrated.
  void CalWindowsPrepare();
  // The retarder's single offsets (+-range), or one state's offsets and g0
  // as the option words ask; adds, does not fit.
  void FCalStage_AROffsets(double range, int gridCount);
  // A fit of the stage: when it cannot evaluate (9e99 or more) or ends
  // with a chi-square that is not a number, the parameters go back to
  // where they were before it. With updateMse its chi-square is also the
  // fit engine's current merit.
  double CalStageFit(int iterations, bool updateMse);
  // ---- the calibration fit drivers: each selects its points from the
  // stored ones into the working list, fits in stages, stores the error
  // bars, and on every exit makes all stored points the working list
  // again, regenerates their model values and marks the cache valid. A
  // driver whose result is a failure value (8e99 or more, or not a
  // number) hands back the constants it started with. ----
  // FCalV's fit with the retarder's offsets added (points with and without
  // the retarder); -999 without a retarder; type 18: FCalCmp18.
  double FCalComp(int type, int ndet, int npsidel);
  // Every slot of more than 4 points: FCalV, then FCalComp when 4 or more
  // of them were taken with the retarder; the constants of the slot whose
  // Ps is best determined are kept; the per-slot tables and the window
  // range are filled.
  void FitCalVisComp(int unused);
  // As, Attn and the slot's Psi and Delta of one detector and slot (points
  // without the retarder), from a grid start on a few spread points.
  double FCalNth(int type, int detector, int slot);
  // Detector k with slot k for every detector that has such points: the
  // shared Ps (and retarder offsets) with each detector's As and Attn.
  double FCalAll(int type);
  // The retarder's system calibration in its logged stages; -999 without a
  // retarder.
  double FCalCmp18(int type);
  // Each slot alone (FitCalVisComp), then every slot together with the
  // window terms the wavelength span and the level allow.
  double FCalV_multiwvl(int type);
  // The window retardances, their dispersion and (with fitdeloffsets) the
  // delta offsets against model slot 0 as the calibration sample, fitted
  // with the analysis fit's parameters; a window group stays only when it
  // lowers the chi-square. 9e99 when the fit parameters cannot be expanded.
  double FCalMod(int type);
  // The working list: the stored points that keep is true for, in stored
  // order; their count.
  int CalWorkingSelect(const std::function<bool(const CalPoint&)>& keep);
  // Every stored point a working point again, their model values
  // regenerated (also into the stored copies), the cache marked valid.
  void CalDriverExit();
  // The constants a driver may change, as they stand.
  struct CalConstants {
    PolarizerElement polarizer;
    SampleElement sample;
    RetarderElement retarder;
    WindowEffects_Class winEffects;
    std::vector<double> as, asErr, attn, attnErr, resp1, resp2;
    int respUseFixed = 0;
    double js2 = 0, jc2 = 0;
    PsgCalErrors errors;
  };
  CalConstants CalConstantsTake() const;
  void CalConstantsPut(const CalConstants& c);
  // chi, with the constants put back to start when chi is a failure value.
  double CalDriverResult(double chi, const CalConstants& start);
  // The sample-fit type of the model is the train's sample type (0: the
  // slots' Psi and Delta; 10: the model-based calibration sample).
  int& FitSampleType = Sample.fts;
  // The sample-fit flag of the point reduction and the flag that the
  // equalisation stage fitted Xc/Xs.
  int sampleFit = 0, eqFitted = 0;
  // The window calibration: its switch and its level (102 to 116 select the
  // multi-wavelength calibration).
  int something = 0, level = 0;
  // Per slot, filled by FitCalVisComp: the wavelength (-1: not fitted), Ps
  // and the detector's As after the slot's fits, and the window effects at
  // the slot's wavelength (degrees).
  double calSlotWvl[kPsgSlots] = {};
  double psas[kPsgSlots][2] = {}, rot12[kPsgSlots][2] = {}, ret12[kPsgSlots][2] = {},
         del12[kPsgSlots][2] = {};
  // The copy of every instrument-wide error bar into its error member
  // (and the fitmod0 / tf log lines).
  void FCalStoreErrors();
  // The window terms' error bars into WinEffectsErr and the window-effects
  // object into the current model's record (type unused).
  void FitCal_WinErrBar_Get(int type);
  // Pruning: the parameter held at value while the others are fitted;
  // accepted (parameter frozen at value, removed, refitted 3 x iterations,
  // best updated) when that chi-square is at most best.
  double FCalParmTrial(const std::string& name, double& best, double value, int iterations);
  double FCalPrune_Basic(int iterations);
  double FCalPrune_AR(int iterations);
  double FCalPrune_Windows(int iterations);
  // The stage line: label widened to 12, the counts, chi-square and at
  // most 100 parameters with their error bars (fitLog or the calibration
  // diagnose level only).
  void CalFitLog(const char* label);
  // The counts and one line per parameter with its bounds.
  void CalFitLogFull();
  // The error bars the stages and drivers keep beside the constants (-1:
  // not fitted).
  PsgCalErrors calErr;
  // The window terms' error bars in the places of the terms.
  WindowEffects_Class WinEffectsErr{};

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
  // The polarizer's ratchet; every move, reading and home goes through it
  // while it is active.
  Ratchet_Class PolRatchet;
  double PolStepsPerDegree = 200;
  std::int32_t PolPosition = 0;
  int PolGrain = 1;
  int PolGrainOffset = 0;
  double PolHomePos = 0;
  int PolHomeBit = -1, PolHomeState = 1;
  double PolWindowWvl = 5000;
  int PolPositionValid = 1;
  // ---- the automatic retarder: its optics and calibration constants ----
  // Every calibration constant to its reset value; ARCalReset also the
  // beam divergence, the move flags and the tilt scales.
  void ARModelReset();
  void ARCalReset();
  // The simple model: of the thirteen constants of the model (as the
  // calibration reports them), the ten corrections to 0: the in-plane pair
  // i and iz, the beam divergence di and its dispersion db, s_1 to s_3, s_r,
  // iz2 and the dispersion pole disp2z. The plate's thickness K, K1, K2
  // and the axes' constants stay.
  void ARSimpleModel();
  // The plate at wvl Angstrom tilted by tx, ty (radians): retardance
  // (radians), effective axis (degrees), transmission ratio.
  void ARRetardance(double wvl, double tx, double ty, double& retardance, double& azimuth,
                    double& ratio) const;
  // The tilt (degrees, 0..20) about axis 2 that gives retDeg; unless exact,
  // snapped down to the grain (bit 0x01) or half grain (bit 0x08) of the
  // move flags.
  double ARTiltForRetardance(double wvl, double retDeg, int exact) const;
  // A total tilt a along the azimuth e (degrees) as the two axis tilts.
  void ARTiltSplit(double a, double e, double& tiltY, double& tiltX) const;
  // The target retardance by the angle of incidence while adaptive.
  void ARAdaptRetardance(double angle, double& retardance) const;
  double RetardanceScale(double lambda) const { return ::RetardanceScale(Retarder.Scale, lambda); }
  double arBeamdiv = 0, arBeamdivB = 0;
  double arScale = 10;  // period of the axis errors, degrees
  double arPole3x = 0;  // the third dispersion term
  double arC5Extra = 0.15;
  double arOldTerms[4] = {};         // the four model terms of Calibration2a
  double arOldCalibration[25] = {};  // the oldest layout as read
  double arTiltScale[2] = {1, 1};    // applied to the tilts of a measurement
  // Axis offsets by the monochromator's grating index (degrees).
  double arXOffsets[6] = {}, arYOffsets[6] = {};

  // ---- the automatic retarder: its two axes ----
  // [Motors] comp1/comp2 and [Retarder]: steps, ranges, limits, grain,
  // homes and ports of the motor "Veltrin".
  void ARConfigMotor();
  // Registers the two-axis motor with the controller: 1 when accepted.
  int ARInitMotor();
  // An axis position in degrees (axis 1, else axis 2).
  double ARAxisPos(int axis) const;
  // The offsets of the current grating plus the calibrated offsets.
  double ARXOffset() const;
  double ARYOffset() const;
  // An axis position (1, else 2) in degrees relative to its offset.
  double ARAxisRel(int axis) const {
    return ARAxisPos(axis) - (axis == 1 ? ARXOffset() : ARYOffset());
  }
  // Moves to x, y degrees from the offsets: 1 moved or nothing to move; 0
  // absent, not initialised, a limit switch or an incomplete move.
  int ARMove(double x, double y, int fine1, int fine2);
  // The axis angles x, y for a total tilt along an azimuth (degrees).
  void ARTiltsToAxes(double tilt, double azimuth, double& x, double& y) const;
  // Homes both axes on their home switches (nHomes passes), counts the
  // lower range ends there, zeroes the calibrated offsets and moves to the
  // default position: 1, or 0 after its message.
  int CompHome();
  // The default position for the current wavelength (flag 0), or the null
  // position that keeps the polarizer's light linear (flag 1); the result
  // of the final move.
  int ARSetForWavelength(int flag);
  int ARMoveDefault();
  int ARMoveNull();
  // The retarder sub-measurements of a point's main sequence (modes 1 to
  // 3): the tilt for the target retardance on each axis and mirrored, a
  // reading after each move (with the zones of mode 1 between them).
  void RetarderSubMeasurements(double az1, double az2, const int* fast);
  // ---- Stokes-vector targets ----
  // The model's light after polarizer and compensator (the entrance
  // rotation included) at the given polarizer position, wavelength, axis
  // angles (not relative) and angle of incidence, on a scratch point after
  // the stored ones.
  StokesVector StokesModelAt(double pol, double wvl, double az, double el, double ang);
  // The same at the current polarizer, wavelength, axes and angle.
  StokesVector PsgStokesNow();
  // Polarizer position P and axis tilts x, y (from the offsets) that give
  // the target S at wvl: a fit of the model with the windows off, twice
  // with a retarder (the second from the mirrored tilts), keeping the one
  // within tol, else the one nearer to (xr, yr). stokesActual keeps what
  // the model reaches.
  void ARFitToStokes(const double S[4], double wvl, double& P, double& x, double& y, double bound,
                     int fitPol, double tol, double xr, double yr);
  // S normalised, the polarizer azimuth nearest P for its orientation and
  // the tilts for its ellipticity as the fit's start; then the fit.
  void StokesTargetSettings(double S[4], double wvl, double& P, double& x, double& y, double tol,
                            double xr, double yr);
  // The monochromator to wvl, the settings for S, the polarizer moved and,
  // when the model at the new polarizer misses S by more than tol, the
  // retarder; the model's vector at the end.
  StokesVector StokesVectorMove(double S[4], double wvl, double& P, double& x, double& y,
                                double tol);
  // Moves the calibrated offsets into the lower limits and stores the ranges.
  void CompHomeChange();
  // The retarder record (at byte 800 of the motor position file) read and
  // written; nullptr: the file opened and closed here. 1 and 0.
  int GetPositionAR(std::FILE* file);
  int SavePositionAR(std::FILE* file);
  // The record's 24 bytes: Attn[2], Attn[3], the two axis positions.
  void GetRecordAR(const unsigned char* record);
  void SaveRecordAR(unsigned char* record) const;
  void ARRegisterRecord();
  int arRecordRegistered = 0;
  Motor_Class ARMotor;
  int arGrainOffset = 0;
  int arLimits1[3] = {42, 40, 1}, arLimits2[3] = {45, 43, 1};  // lower, upper bit, state
  int arHomes[3] = {42, 45, 1};                                // home bits 1, 2 and state
  // ---- the current measurement point ----
  // Its two four-number parameter sets, filled by the measurement; 0
  // before the first.
  double PointP2[4] = {}, PointF2[4] = {};
  // ---- the acquisition ----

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
  // The preamplifier model's one-revolution noise estimate of detector
  // element det of the current group (the gain index does not enter it).
  double PsgNoiseEstimate(double dc, double a, double b, int gainIndex, int det) const;
  // Two tables in diagnose.log, the new estimate and the monochromator's
  // older one, of the relative noise of one revolution of detectors 0 to 3
  // at levels 10^x, x from -3 to 3 in steps of 0.5. Returns 0.
  int Estimate1RevNoise2_new();
  std::string CalibInfoArLayout() const override;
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
  // Every element of the groups takes its preamplifier model (and every
  // filter its filter model) by the numbers of the section's keys, then
  // the keys' own values; reset 0 carries a number read for an element to
  // the elements after it that have none; 0.
  int DetModelsFromList(int reset, const char* section, PreampTable& groups, FilterTable& filters);
  DetModelRec& DetModelAt(int index) { return DetModels[static_cast<std::size_t>(index)]; }

  AcqBlock Acq;
  Harmonics_Class Harm;                                     // the acquisition's harmonic table
  std::vector<int> HarmonicList;                            // rebuilt by each acquisition
  int HarmonicLowest = 0, HarmonicHighest = 0;              // of the list
  int HarmonicX = -1;                                       // extra harmonic; negative: none
  // Full-scale limits. The acquisition's samples are the 12-bit
  // converter's codes (the controller's and the simulator's alike), so the
  // A/D limits are its end codes; in volts (+-10) every sample above 10
  // codes read as a full card. The detector limits are in codes over the
  // gain, the unit the calibrations' percent limits were set in.
  double DasLo = -2048, DasHi = 2047, DetLo = -10, DetHi = 10;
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
  // The compensator's axis offsets and model: the retarder element's.
  double& azoff = Retarder.azoff;
  double& eloff = Retarder.eloff;
  int& CalcMode = Retarder.calcmode;
  int CurrentSet = 0;
  int AR_Ellips_Type = 5;
  int DcHarmonic = 0, MainHarmonic = 2, SidebandSpacing = 0;
  int AddDataLog = 0, MMLog = 0;
  double ResidualAbsBins[10] = {}, ResidualRelBins[10] = {};

  // ---- the generator's configuration, statistics and working state ----
  NamedParmList simParms;  // the named calibration parameters of the simulator
  int calibrating = 0;     // 1 while the system calibration acquires
  int configured = 0;      // 1 from the start of the first Config
  // Byte offsets of the polarizer and retarder records in the motor
  // position file.
  int polStateOffset = 0, arStateOffset = 800;
  HarmonicAnalysis harmonicData;
  int hQ = -1, hM2 = 0, hM1 = 0;  // quadrature, second and first side harmonics
  std::vector<int> hextra, hadddata, hgraph;
  int newnoiseest = 1;                    // AddData's variances from the noise per revolution
  double reduceTol = 0.0005;              // noise floor of AddData's sigmas
  double reduceLimit = 15.0;              // phase deviation (degrees) that marks a lost sync
  std::array<SubMeasStats, 8> subMeas{};  // DC phase per detector
  int dataStreamCheck = -1;               // detector of the first lost sync; -1 none
  CalPoint calPointA, calPointB;          // first and latest record with a lost sync
  std::array<SubMeasStats, 8> subMeasB{};
  std::vector<HarmonicAnalysis> bgSets;
  int bgMeasuring = 0;
  // [Hardware] background: revolutions factor (twice the default cycle of
  // 5), most revolutions (negative: off) and the switch.
  int bgRevFactor = 10, bgMaxRevs = -1, bgEnabled = 1;
  double bgMainMag = 0, bgM2Mag = 0, bgMainC = 0, bgM2C = 0, bgMainS = 0, bgM2S = 0;
  std::vector<GainEntry> gainTable;
  double gainScaleLimit = 999.9;
  std::vector<GainEntry> gainTableCnf;
  // The table last sent to the controller; four placeholders until then.
  std::vector<GainEntry> gainTableLoaded;
  double adcMin1 = -2047, adcMax1 = 2048, adcMin2 = -2047, adcMax2 = 2048;
  int SerpPolMode = 0;  // -1, 0, 1: sign of the first polarizer zone
  double curWvl = 0;    // wavelength of the current point
  double adaptA = 20, adaptB = 40;
  int Retardance_AdaptUse = 0;
  int FastConfig = 2;  // direction code of retarder mode 2's tilt
  int NumModes = 2;
  double arStepsPerDeg = 200;
  double arRange1[2] = {-12.5, 15}, arRange2[2] = {-12.5, 15};
  int arFlags = 3;  // bit 1: mirrored return of the four-tilt sequences
  double arReturnFactor1 = 1, arReturnFactor2 = 1;
  int arGrain = 40;  // four times [Retarder] wholestep
  int arSteps1 = 0, arSteps2 = 0;
  double compnulllashfactor = 0.1;
  // Minimum and maximum of the axis-1 and axis-2 angles over the point.
  double arExtremes[4] = {999, -999, 999, -999};
  int nHomes = 1;
  double stokesTarget[4] = {}, stokesActual[4] = {};
  int arFitState = 0;
  double polTargetPos = 0;
  double stokesTol0 = 0.0001, stokestolfine = 0.0002, stokestolcoarse = 0.002;
  int pointSettle = 0;  // TakeKills while a point is measured
  double aniso_angle = 1;
  int WvlSkipRange = 0, WvlSkipMode = 0;
  double WvlSkipMin = 13501, WvlSkipMax = 14499;
  // The measurement settings in use (with SampleType, the retarder mode,
  // the zone, dynamic averaging and intensity settings, AutoSlit and
  // NoOverloadMsg above).
  double PolTrackingTol = 5.0, PolSetting = 20.0;
  double effAzimuth = 0;
  double Retardance = 40.0;
  int acqSum = 0;
  int measError = 0, pointFailed = 0;
  int PolTracking = 1;
  int Transmission = 0;
  int fitLog = 0;
  // The calibration-table log switch ([Hardware] "CalCLog", the system
  // calibration's "clog="): the calibration appends its table at the result
  // and the rotating-compensator fit at two of its stages.
  int calTableLog = 0;
  int PrincipalAngleScan = 0;
  double PrincipalDeltaMin = 89.0, PrincipalDeltaMax = 91.0;
  double PrincipalAngleMin = 0, PrincipalAngleMax = 0, PrincipalAngleStep = 0;
  double DeltaTrackRevRatio = 20;
  double fixedPolAzimuth = 45.0;
  double SAPolStart = 0, SAPolEnd = 180.0, SAPolStep = 10.0;
  double type6Angle = 0;
  // The sample's rotation (degrees): the Theta a map last turned it to on a
  // theta-only stage (and, in the ellipsometric map scans, on an R-Theta
  // map of a two-axis stage).
  double sampleRotation = 0;
  // ----
  int acqErrorCount = 0;
  CalPoint calPointC, calPointD;  // first and latest record with an acquisition error
  double TrackingMinPol = 10;
  std::int64_t pointStartTick = 0;
  MeasDefaults measDefaults;
  int mm_nsing = 0, ncsStatus = 0;
  double mmScale = 0.01;
  RMat4 mmIdentity{};
  // The Mueller matrix of the sample model handed to the generator
  // (ModelMuellerToPSG of the measurement procedures).
  RMat4 MuellerMatrix{};
  int winfitmode = 0, fitwindows = 0, win1 = 0, win2 = 0, fitdeloffsets = 0;
  int scatterometry = 1;
  int subMeasTaken = 0;
  int alternatePair = 0;  // the fitter loads a record's corrected pair
  double CalibFailFactor = 1, CalibIntensityFactor = 1;
  double simYDResults[3][4] = {};  // zone, minus, plus: Psi, error, Delta, error
  int namedCalCount = 0;
  std::array<NamedCalEntry, 20> namedCal{};
  // What the last simulated point kept for SimSignalComponents.
  double simDc = 0, simA2 = 0, simB2 = 0;

  // ---- reduction of a sub-measurement, the gain tables, N/C/S and
  // Mueller-matrix preparation and the reduction of a point ----
  // Psi, Delta and their errors of record i (0..n-1) from its corrected
  // pair, fitted with the record alone; the four results in reduceResult,
  // the record keeps its rho, Psi, Delta and errors.
  void PointReduce(int i);
  // Keeps m (at least 6) evenly spread records of the n stored; the count.
  virtual int CalPointsThin(int m);
  // The default gain table (13 entries of decade and factor with
  // fourBitCodes, else 4); its entry count.
  static int GainTableDefault(int fourBitCodes, std::vector<GainEntry>& table);
  // Cuts the table at its first entry after the first whose value in use
  // exceeds gainScaleLimit.
  void GainTableTrim(std::vector<GainEntry>& table) const;
  // Sends the table (0xB013, then 0xB029 per configured channel, 0xB003
  // when it shrank) and keeps it as the table last sent; an empty table
  // becomes the default one (also the configured one).
  void GainTableSend(std::vector<GainEntry> table, int skipWhenEqual);
  // Reduces the stored sub-measurements to N, C, S, then Psi, Delta and
  // the depolarisation with error bars into the slot vectors and
  // PsgPointResult (type: the point's retarder mode).
  virtual void fitNCS(int type);
  // The linear start of the parameters fitNCS has listed (SVD solution);
  // the near-singular count goes to ncsStatus.
  virtual int NcsPrep(int type, int withW);
  // Called before each of fitNCS's fits (nothing in this generator).
  virtual void PreFitHook(int /*slot*/) {}
  // mm_nsing := 0, then MM_prep_SVD.
  virtual void MM_prep();
  // The graph of the stored calibration points (the backup list) into the
  // arrays, the counter advancing by value: over each point's graph
  // abscissa the measured alpha, beta and residual 1 - alpha^2 - beta^2,
  // then the same of the model (the last evaluation's); with differences
  // the measured less the model, and the model's groups at 0.
  virtual void CalGraph(CalGraphArrays& arrays, int differences, int& counter) const;
  // The sample Mueller matrix (m11 = 1) of the stored records by the
  // fitter's SVD solution; mm_nsing the near-singular count.
  void MM_prep_SVD();
  // MM = B0 + sum c_j (B_j - B0): the coefficients of the bases with flag 1
  // solved by a linearised SVD over all stored records (cut-off mmScale);
  // the near-singular count. A generator whose fitter points are other
  // channels than a record's pair (the rotating compensator's sidebands)
  // forms the rows from its own points.
  virtual int svdMMpart_process(int m, const int* flags, double* coef, const RMat4* bases);
  // The partial solver's common ending, once its rows are in mmPartSvd:
  // decomposes (cut-off mmScale), writes the solution into the coefficients
  // of the bases with flag 1, logs the end (with logging) and puts back the
  // sample's mode and matrix the rows were formed with; the near-singular
  // count.
  int svdMMpartSolve(int m, const int* flags, double* coef, int keptMode, const RMat4& keptMM,
                     bool logging);
  // The Mueller matrix by the partial solver (nine or twelve bases).
  RMat4 svdMMpartPrepMM();
  // N, C, S and W by the partial solver.
  void svdMMpartPrepNCS(int sFlag, int wFlag);
  // Saves the values, keeps the error bars and the sensitivity of every
  // parameter; unless keep, each sigma becomes at least its error bar.
  int PsgFitErrors(int keep);
  // N, C, S of the slot to Psi, Delta and depolarisation (sample type 30,
  // 31 or 32 by the variant that fits what was fitted).
  void NcsToPsiDeltaSlot(int type, int ellipsType, int slot);
  // Delta brought above the model's least Delta (and within 0..180 without
  // the retarder, type 0).
  void DeltaFold(int type, double& delta) const;
  // The soft calibration of a point of sample type 10, inside fitNCS after
  // the N, C, S fit (saved*: its N, C, S, W of slot s): three Psi/Delta
  // fits, the joint fit of N, C, S with the analyzer offset "Rs", the
  // attenuation "Attn" and, with the retarder (type 1), its "Az", "El" and
  // "K" terms, then the plate's birefringence "DelN"; the results in
  // AzResult .. DelNResult, SoftPsiC .. and PsiDeltaSet 5 to 8. The
  // corrections stay in the model for the point's final fit.
  void SoftCalibration(int type, int s, double savedN, double savedC, double savedS, double savedW);
  // Marks the calibration slots of the stored records and has the train
  // rebuild every kept stage for them.
  void WorkingSetUpdate();
  double reduceResult[4] = {};  // Psi, Delta, error of Psi, error of Delta
  double prepN = 0, prepC = 0, prepS = 0, prepW = 1, prepMse = 0;
  double ncsN = -9999, ncsC = -9999, ncsS = -9999, ncsW = -9999;
  // The lowest Delta of the folding of a point reduction (degrees): the
  // current model's, read at the start of each fitNCS.
  double minDelta = -90;
  SvdSolver_Class mmPartSvd;  // the partial solver's problem

  // ---- stored sub-measurements and the measurement of one point
  // (AddData, the simulated point, TakeData) ----
  // Stores one sub-measurement as record n (the current raw point when raw
  // is null; extra gives the record's slot and retarder flag): its
  // positions, sigmas, statistics and the data-stream check, the simulated
  // coefficients while the offline simulation asks, then the detector
  // frame and the s2/s3 fit. 0; -1 when the store is full and cannot grow
  // (nothing stored, logged: the point must not be reduced as if whole).
  virtual int AddData(double pol, double wvl, double az, double el, double ang, int phaseCheck,
                      const CalPoint* extra = nullptr, const RawPoint* raw = nullptr);
  // Fills record n and counts it; the record's detector into *det. False
  // when the store has no room left.
  bool AddDataFill(int* det, double pol, double wvl, double az, double el, double ang,
                   int phaseCheck, const CalPoint* extra, const RawPoint* raw);
  // The simulated record n - 1 from the train and the current sample model
  // (only while the offline simulation asks for a point); 0.
  int AddDataMain(CalPoint& set, int det, double wvl, double ang);
  // Where a generator keeps the harmonic coefficients of a record (none
  // here).
  virtual void AddDataStoreFCs(CalPoint& /*set*/, const CalPoint* /*extra*/) {}
  // The retarder axis offsets of the current monochromator range.
  double ARAxisOffset1() const { return ARXOffset(); }
  double ARAxisOffset2() const { return ARYOffset(); }
  // The saved-mode field: the buffer simulator's mode while it asks for the
  // simulated point of its modulation terms (it clears SimulateFullBuffer
  // meanwhile, so that AddData makes that point), else 0.
  int simBuffers = 0;
  StoredSetExtremes storedExtremes;
  int lastGrating = 0, lastDet = 0;
  double lastGain = 0;
  // Expected and measured DC phase of the first and the latest lost sync.
  double phaseExpected[2] = {}, phaseMeasured[2] = {};
  // The text of the data-stream synchronisation check.
  std::string DataSyncCheckText() const;
  // Measures one point of a scan (continuing: 0 for the first point of a
  // scan group) and reduces it into PsgPointResult: kPointTaken,
  // kPointFailed (too dark, tracking could not cure it) or
  // kPointNotMeasured (no link, not initialised, an acquisition error, a
  // record not stored, or a sample type not available: the result is
  // marked not measured, the reason shown).
  virtual int TakeData(int continuing);
  // The polarizer's effective azimuth (position minus Ps) and the move to
  // one (grain 1 when grainOne is set); 1.
  double PolAzimuthEff() const;
  int PolMoveAzimuth(double azimuth, int grainOne);
  // Polarizer (and retarder) to the linear Stokes target of azimuth p; 1.
  int PolToStokesAzimuth(double p, double tol);
  // One sub-measurement: acquired, stored, its code set (-1 keeps none).
  void MeasureAndStore(double factor, int code);
  // The wavelength and angle of incidence a sub-measurement is stored with.
  void PointPlace(double* wvl, double* aoi) const;
  // The current raw point reduced alone (stored as record 0 with both
  // retarder positions 0, fitNCS(0)) into the point results, its sigmas
  // into both raw points' extra values; the stored records and their count
  // are left as they were. The argument is ignored.
  virtual void PointQuickReduce(int);
  int TakeDataRefuse(const std::string& why);
  // The sequences of the anisotropic sample types, each ending in the end
  // of the point: four polarizer azimuths reduced alone (type 2), one
  // fixed azimuth (type 6), the polarizer sweep with its retarder
  // sub-measurements and second pass (types 3, 4, 7, 9). p0: the
  // effective azimuth at the start of the point.
  int TakeDataFourAzimuths(int continuing, double p0, std::uint32_t start);
  int TakeDataFixedPol(int continuing, std::uint32_t start);
  int TakeDataSweep(int continuing, std::uint32_t start);
  // The sweep's retarder sub-measurements at the zones s and -s; c counts
  // them in modes 1 and 3; given marks the codes 4 and 5 once given.
  void SweepRetarderSubMeasurements(double s, int& c, bool* given);
  // The end of every point that did not fail: the count check, the error
  // marks, the slot's ellipsometer type; the point's return code.
  int TakeDataEnd(int continuing, int expected, std::uint32_t start);
  // The Mueller matrix of the stored records fitted (the fourth column
  // only when type, the retarder mode, is not 0), then described as a
  // Jones matrix: rho_pp into the point result, rho_sp and rho_ps into
  // AnisoAsp and AnisoAps as (Psi, Delta) with their PsiDeltaSet errors.
  virtual void Fit_MM(int type);
  // Called before the fits of Fit_MM (nothing in this generator).
  virtual void PreFitHookMM(int /*slot*/) {}
  // The angle of incidence within PrincipalAngleMin..PrincipalAngleMax
  // where Delta of a quick reading lies in PrincipalDeltaMin..
  // PrincipalDeltaMax, searched from the current angle with the first step
  // PrincipalAngleStep, halved at each change of direction; at most 30
  // readings. The angle the goniometer stands at (before a move that
  // failed); the revolutions and the polarizer as they were.
  double PrincipalAngleSearch();
  // Type 6: the azimuth of the measured polarization (degrees), within 90
  // of fixedPolAzimuth.
  double measuredAzimuth = 0;
  int hwin = 0;              // window level of the beam path
  int timingLog = 0;         // the point's timing lines
  int pointStatus = 0;       // the point's acquisition statuses ORed
  int pointNotMeasured = 0;  // a sub-measurement was not measured or not stored

  // ---- configuration and gain tables ----
  // (NamedCalParmsSetup and Reconfig are declared at their places in the
  // table above.)
  // The sample types offered to the user, in the order of the list: 0, 5,
  // 1, 3, 2, 6, 7, 8 and, with MMavailable, 10, 9, 4 (each only when
  // available).
  std::vector<int> SampleTypesOffered() const;
  // [Hardware] "Veltrin" and the retarder's calibration keys in every
  // layout; the retarder-present flag.
  int Config_AR();
  // [Hardware] "gainnumused", "gainbits" and "gainvalues" into the
  // configured table and the table in use (the default table when none).
  void GainConfig(int reconfig);
  // The configured table sent, made the table in use and sent once more
  // unless the controller holds it already.
  void GainTableApply(int reconfig);
  // The acquisition's table of four values per gain index (bits, value in
  // use, configured value, second copy) from the table last sent: the one
  // place the acquisition's table is formed.
  void GainTableDerive();
  // The measurement defaults into the settings in use and the real-time
  // measurement's pairs.
  void MeasDefaultsApply();
  // The measurement options' defaults into the defaults block and the
  // copy the options dialog resets from.
  void MeasOptionsDefaults();
  // Every option back to its default: the defaults block, the retardance
  // (40), the principal-angle scan (off, 89 to 91), transmission off, the
  // fixed azimuth (45), the fixed-polarizer range (0 to 180 by 10), auto
  // slit as the monochromator offers it.
  void MeasOptionsReset();
  // The generator's part of the measured-data header.
  void MeasHeaderFill(MeasHeader& header) const;
  // The retarder xa equalisation list, the old [Hardware] "xaeq" moved to
  // [retarder] "arxaeq" first when only the old key has a value.
  void XaEqReadIn();
  int xaEqPresent = 0;  // the xa equalisation list has entries
  // The retarder motor (two axes); never registered while no retarder is
  // fitted.
  Motor_Class arMotor;
  // [Hardware] "MMavailable": all sample types offered when not 0.
  int MMavailable = 0;

  // ---- DAS equalisation groups, stored background sets, status texts ----
  // The DAS equalisation function groups: the hardware set and the
  // simulator's ("sim").
  DasEqFuncGroupSet dasEqGroupsA, dasEqGroupsB;
  // The values of the first stored background set that matches the
  // record (same value and signal counts, buffer frequencies within 1 %,
  // the same signals), or null; 0.
  int BackgroundSets_Find(const HarmonicAnalysis& record, const std::vector<double>** values) const;
  // Subtracts the matching stored background, each channel's values
  // scaled by the channel's scale factor (nothing while a background is
  // measured); 0.
  int BackgroundSubtract(HarmonicAnalysis& record) const;
  // No stored sets, no background measuring; 0.
  int BackgroundSets_Clear();
  // Stores the record of a background measurement per unit of gain (each
  // channel's values divided by its scale factor), replacing the set of
  // the same configuration or appended (nothing new when the list cannot
  // grow); 0.
  int BackgroundStore(const HarmonicAnalysis& record);
  // The polarizer line (and the retarder's) of the hardware status.
  void PsgStatusText(std::string& text) const;
  // The diagnostic settings, the window-effects line and the attachment
  // of the hardware status.
  void PsgStatusDetails(std::string& text) const;
  int compnoise_use = 0;  // the compensator-noise adjustment is on
};

// Appends a copy of the record; a full list first grows to m + m / 20
// entries (m the count plus one; exactly m while it has no storage). -1
// (nothing appended) when it cannot grow or holds limit entries.
int BackgroundSets_Append(std::vector<HarmonicAnalysis>& list, const HarmonicAnalysis& record,
                          std::size_t limit = static_cast<std::size_t>(-1) / 2);
// Calibration records by their sequence number: -1, 0 or 1.
int CalRec_CompareSeq(const CalPoint& a, const CalPoint& b);

// The names of the indexed per-detector and per-slot fit parameters.
std::string ParmNameAs(int index);
std::string ParmNameAttn(int index);
std::string ParmNamePsi(int index);
std::string ParmNameDel(int index);
// The label of a stage line padded with blanks to 12 characters.
std::string CalFitLabel(const char* label);

// The Delta window of the principal-angle search: one narrower than 0.1
// degree is widened to 0.1 about its middle.
void PrincipalDeltaWindow(double* lo, double* hi);
// A measured azimuth (degrees) moved by half turns to the nearest of its
// equivalents to the fixed azimuth (never beyond +-3600).
double FoldMeasuredAzimuth(double measured, double fixed);
// The harmonic list of HarmonicSetting for hnorm, hQ (already positive) and
// the sideband spacing c.
std::vector<int> HarmonicSettingList(int hnorm, int hQ, int c);
// The name of detector group i: "Main", "AuxRT", "RefRT", "AuxMain", else
// "DetGrp#i".
std::string DetGroupName(int group);
// The entries formatted with format (one int) and joined by separator.
std::string IntListText(const std::vector<int>& list, const char* format, const char* separator);
// The values of the model line ("model") of an element's keys (pass 1
// before, 2 after its noise line); 0.
int PreampReadModel(Preamp& element, const char* section, const std::string& generic,
                    const std::string& group, int pass);
// The noise line ("n") of an element's keys into its noise terms; 0.
int PreampReadNoise(Preamp& element, const char* section, const std::string& generic,
                    const std::string& group);
// A filter's gain and frequency from its model line; 0.
int FilterReadModel(CutoffFilter& filter, const char* section, const std::string& generic,
                    const std::string& group);

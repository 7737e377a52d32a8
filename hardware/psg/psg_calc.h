// The base of the polarization state generators: a least-squares fitter
// whose points are calibration points and whose model is the instrument's
// optical train (polarizer, optional compensator, windows, sample,
// analyzer and detector) evaluated for a pattern of up to 45 beams. The
// system calibration fits the instrument constants with it and the
// reduction of every measured point fits the sample's values with it.
//
// The train (PSGCalc_EvalTrain) gives the Fourier coefficients Dc, A2, B2
// (A4, B4) of the intensity a rotating analyzer sees, summed over the
// beams; PSGCalc_ModelAlphaBeta normalises them to the pair (alpha, beta)
// the fits compare with the measured coefficients. Because a fit evaluates
// the model many times while only some constants change, the light after
// each constant stage is kept per point, under the cache flags; every
// cached path gives the bits of the full evaluation.
//
// A train that cannot be evaluated (a type-10 sample without a sample
// model, a compensator stage that cannot be computed yet, a detector whose
// attenuation is 0) gives alpha and beta NaN, keeps the reason in
// TrainFailure and logs it once; it never makes up a number.
#pragma once

#include <string>
#include <utility>
#include <functional>
#include <vector>

#include "fit/srfit.h"
#include "hardware/psg/beam_set.h"
#include "hardware/psg/det_model.h"
#include "hardware/psg/optical_elements.h"
#include "hardware/psg/sample_element.h"
#include "model/optics/window_effects.h"

struct AlphaBeta {
  double alpha = 0.0;
  double beta = 0.0;
};

// The cache flags: 1 = that stage's inputs are constant, its result may be
// kept per point.
struct PsgCacheFlags {
  int BeamsValid = 0;
  int PolarizerValid = 0;
  int CompensatorValid = 0;
  int WindowsInValid = 0;   // entrance rotation and retardance
  int WindowsOutValid = 0;  // exit rotation and retardance
  int DetectorValid = 0;
  int AnalyzerValid = 0;
  int AnalyzerMatrixValid = 0;
  bool operator==(const PsgCacheFlags&) const = default;
};

// The state for which the cached sets were made.
struct PsgCacheSnapshot {
  PsgCacheFlags flags;
  int PointCount = 0;
  int calcwindows = 0;
  double div = 0.0;
  int forceRefresh = 0;
};

// The electronic filter corners of one detector as the rotating-compensator
// calibration fits them: which corners are fitted (bits 1 HP1, 2 LP1, 4
// HP2, 8 LP2), their nominal, fitted and error values (Hz, in the order HP1,
// LP1, HP2, LP2) and the names they are fitted under.
struct PsgFilterRec {
  unsigned char flags = 0;
  double nominal[4] = {100.0, 340.0, 250.0, 340.0};
  double fitted[4] = {100.0, 340.0, 250.0, 340.0};
  double error[4] = {-1.0, -1.0, -1.0, -1.0};
  std::string names[4];
};

class PSGCalc_Class : public SRFit {
 public:
  PSGCalc_Class();
  ~PSGCalc_Class() override = default;

  // ---- the fitter's operations this class gives ----
  int SRFit_DependsOn(int parm, int point) override {
    return PSGCalc_ParmAffectsPoint(parm, point);
  }
  void SRFit_Clear() override { PSGCalc_Clear(); }
  int PSGCalc_ParmAffectsPoint(int p, int i) const;
  int PSGCalc_Clear();

  // ---- operations of the generators ----
  virtual void EqReadIn() {}
  // Sizes both beam-set arrays to (n + 2) x m sets and both point arrays
  // the same; 0, or -1 (logged, the arrays as they were) when the memory
  // cannot be had.
  virtual int PSGCalc_AllocStorage(int n, int m);
  // 1 when the storage was grown for index i, 0 when it had room (or has
  // reached MaxPoints), -1 when growing failed.
  virtual int PSGCalc_EnsureCapacity(int i);
  virtual void PSGCalc_SetBeamPattern(int i);
  virtual void PSGCalc_CollectSlots();
  virtual void PSGCalc_AccumulateBeam(const Beam& r, const RMat4& m, const Beam& l);
  virtual void PSGCalc_EvalTrain(int i);
  virtual AlphaBeta PSGCalc_ModelAlphaBeta(int i);
  virtual void PSGCalc_RefreshCache();

  // ---- cache control ----
  void CalcCacheClear();
  int CalcCacheFitMode();
  void CalcCacheAllValid();
  bool CacheUnchanged();
  void CacheRecord();
  void CacheRecordInverted();

  // ---- the train's pieces ----
  double BeamSpreadAt(double wavelength) const;
  // The retarder's dispersion factor and its thickness K in the K + 2000
  // form, at lambda in micrometres (grating 0).
  double ARDispersion(double lambda) const;
  double ARKAt(double lambda) const;
  void AnalyzerMatrixSet(RMat4& m, double key, double azimuth);
  void SampleStage(int k);
  // The compensator (a tilted plate on two axes) applied to LightSets[k]
  // while comppresent is set.
  void CompensatorStage(int k);
  int FitParmDetSet(int p, int detector, int slot);
  // The fitter's list emptied and every entry of the parameter-to-detector
  // map -1.
  void CalFitClear();
  // The slot table from the working points: every slot unused at 5000,
  // then each point's slot marked with its wavelength and detector.
  void CalSlotsPrepare();
  // Writes to the program log every stage of the train's evaluation of
  // calibration point i and the calibration constants (17 entries, one per
  // beam in the third). Point i becomes the current calibration point.
  virtual void CalibInfoLog(int i);
  // Its retarder line: the values in the layout of [Retarder]
  // "Calibration4a", with the generator's own beam-divergence terms.
  virtual std::string CalibInfoArLayout() const;

  // ---- equalisation lists and their lookups ----
  int EqClear(int det);
  int XeqClear(int det);
  int EqAdd(int det, double wvl, double attndiff, double asdiff);
  int XeqAdd(int det, double wvl, double xc, double xs);
  int EqRemove(int det, double wvl);
  int XeqRemove(int det, double wvl);
  void EqAllInactive();
  void EqAllActive();
  void XeqAllInactive();
  void XeqAllActive();
  double EqAttnAt(int det, double wvl);
  double EqAsAt(int det, double wvl);
  double DetResponse1At(int det, double wvl);
  double DetResponse2At(int det, double wvl);

  // ---- members, in the order of the object ----
  std::vector<DetModelRec> DetModels;
  BeamSetArray ResponseSets;  // per beam the detector's response
  BeamSetArray LightSets;     // per beam the light as it passes the train
  CalPointArray CalPoints;
  CalPointArray SavedCalPoints;
  int SavedCount = 0;
  PolarizerElement Polarizer;
  DetectorResponseSet Response;
  SampleElement Sample;
  WindowEffects_Class* GlobalWinEffects = nullptr;
  WindowEffects_Class WinEffects;  // the window effects the train reads
  RMat4 AnalyzerMatrix[kPsgSlots] = {};
  RMat4 AnalyzerMatrix2[kPsgSlots] = {};
  double SlotWavelength[kPsgSlots] = {};
  int SlotUsed[kPsgSlots] = {};
  int SlotDetector[kPsgSlots] = {};
  int PointCount = 0;  // N; the set and point N are the evaluation's scratch
  int usesampleroll = 0;
  int beampattern = 1;
  std::vector<BeamTemplate> BeamTemplates;
  double SpreadFactor = 0.600561204;
  double Spare14[14] = {};
  PsgCacheFlags Cache;
  PsgCacheSnapshot CacheSnap;
  int CompensatorS3Terms = 0;
  int MaxPoints = 2000;
  int SetsPerPoint = 1;
  std::vector<std::pair<int, int>> DetectorMap;  // (detector, slot) per parameter
  int DetectorMapEnabled = 1;
  RetarderElement Retarder;
  // Per detector: "HP1_%d", "LP1_%d", "HP2_%d", "LP2_%d" with the detector.
  PsgFilterRec FilterRecs[kPsgDetectors];
  AnalyzerElement Analyzer;
  DetectorEqSet Equalisation;
  AuxElement Aux;
  std::vector<double> List1, List2;
  double Dc = 0.0, A2 = 0.0, B2 = 0.0, A4 = 0.0, B4 = 0.0;
  double RefDc = 1.0, RefA2 = 0.0, RefB2 = 0.0, RefA4 = 0.0, RefB4 = 0.0;
  double Spare5[5] = {};
  int ReferenceAnalyzer = 0;
  int FourthHarmonics = 0;
  // The soft calibration's results of the last point of sample type 10
  // (the fitted corrections and their sigmas, the three Psi/Delta fits'
  // figures); PSGCalc_CollectSlots sets them to 0.
  double AzResult = 0.0, AzResultErr = 0.0, ElResult = 0.0, ElResultErr = 0.0;
  double KResult = 0.0, KResultErr = 0.0, AttnResult = 0.0, AttnResultErr = 0.0;
  double RsResult = 0.0, RsResultErr = 0.0, DelNResult = 0.0, DelNResultErr = 0.0;
  double DelNStart = 0.0, DelNSpare = 0.0;
  double SoftDepolA = 0.0, SoftDepolAErr = 0.0, SoftDepolB = 0.0, SoftDepolBErr = 0.0;
  double SoftPsiC = 0.0, SoftPsiCErr = 0.0, SoftDeltaC = 0.0, SoftDeltaCErr = 0.0;
  double SoftDepolC = 0.0, SoftDepolCErr = 0.0;
  int UseAltCoefficients = 0;
  // 1 while the calibration points are reduced as sample data for a
  // remote command that holds the word "fitptos"; 0 otherwise.
  int fitptos = 0;

  // The train's settings.
  int comppresent = 0;  // a compensator is in the beam
  // The Mueller matrix of the compensator's layer model (calcmode 6): at
  // wavelength (Angstrom), incidence angle and azimuth (degrees),
  // thickness and the four parameters txex, tyex, phiex, delex. Empty, the
  // hardware port's RetarderLayerMuellerAt (the measurement side's private
  // retarder model) is asked; a test may put a model of its own here.
  std::function<RMat4(double, double, double, double, double, double, double, double)>
      ArLayerMuellerAt;
  // [Hardware] det0J: the jitter constants (the second pair always 0).
  double jc = 0, js = 0, jc2 = 0, js2 = 0;
  int havewindows = 0;  // the window rotations (entrance and exit)
  int calcwindows = 0;  // bit 1: the window retardances; bit 2: the delta offsets

  // Why the last evaluation failed (null when it did not).
  const char* TrainFailure = nullptr;

 protected:
  // Fails the evaluation with the reason, logged once per reason.
  void FailTrain(const char* reason);
  void PolarizerStage(BeamSet& set);
  void FetchRotations(BeamSet& set, double wvl);
  void FetchRetardances(BeamSet& set, double wvl);
  void FetchDelOffsets(BeamSet& set, double wvl);
  void DetectorResponseStage(int i);
  void AnalyzerStage(int slot);
  bool StorageHolds(int i);
  // False (the train failed) while a stage the settings ask for cannot be computed.
  bool StagesAvailable();

 private:
  // The analyzer matrix key of the last AnalyzerMatrixSet.
  double lastKey_ = -999.0, lastAzimuth_ = -999.0;
  const RMat4* lastTarget_ = nullptr;
  std::vector<std::string> loggedFailures_;
};

// The rotating-compensator generator: light through a chopper, a turning
// compensator of up to three retarder plates and a turning analyzer, its
// information in the sidebands nblade + i nanl + j ncomp of the chopper
// harmonic. It keeps everything of the standard generator (motors,
// detectors, the stored points, the fitter base) and replaces the harmonic
// choice, the optical-train model of a calibration set (plates as Mueller
// matrices per wavelength slot, the beam pattern with secondary beams and
// harmonic copies) and the fitter's points, which are the measured Fourier
// coefficients of every fitted sideband.
//
// Rcae mode -1 makes every override behave as the standard generator.
#pragma once

#include <array>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/complex.h"
#include "core/matrix4.h"
#include "hardware/acquisition/xyy_table.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/rcae/harmonic_series.h"

constexpr int kRcaeSlots = 21;
constexpr int kRcaeDetectors = 8;
// The most components of one set's beam list.
constexpr int kRcaeMaxBeams = 45;

// One retarder plate, in the order of its [RCAE] "ret%d" line.
struct RetarderRec {
  int type = 0;                         // 1: default dispersion; 999: fixed retardance in degrees
  double retardation = 0.0;             // nm, or degrees for type 999
  double azimuth = 0.0;                 // fast axis, degrees
  double misalignment = 0.0;            // azimuth split of the plate's halves, degrees
  double split = 0.0;                   // retardance split of the halves
  double c2 = 0.0, c4 = 0.0, c6 = 0.0;  // of 1/lambda^2, ^4, ^6 (lambda in um)
  double cm2 = 0.0;                     // of lambda^2
};

// One stored Fourier coefficient of a calibration point.
struct FcStoreRec {
  int harmonic = 0;
  Complex value{0.0, 0.0};
  Complex error{0.0, 0.0};  // of the real and of the imaginary part
  Complex model{0.0, 0.0};
};

// One component of a set's beam list: its weight, its harmonic code (0 DC,
// 1 cos 2, 2 sin 2, 3 cos 4, 4 sin 4 of the compensator; after the
// evaluation the analyzer harmonic it feeds), the plate whose secondary
// beam it is (0 the primary) and its Stokes vector.
struct RcaeBeamComponent {
  double f = 1.0;
  int beamh = 0;
  int secondcode = 0;
  double v[4] = {0.0, 0.0, 0.0, 0.0};
};

// What one calibration data set of the variant needs besides its point:
// the first (light) and second (detector response) beam lists.
struct RcaeBeamLists {
  std::vector<RcaeBeamComponent> first, second;
};

// The variant's data block.
struct RcaeData {
  RcaeData();

  int DRUXMaxFCFit = 15;
  int DRUXMaxFCMeas = 200;
  double Cs = 0.0;    // compensator azimuth offset, degrees
  double dCs = -1.0;  // its error bar; -1 none
  RetarderRec ret[3];
  RMat4 CBase_321[kRcaeSlots] = {}, CBase_Q321U[kRcaeSlots] = {};
  RMat4 CBase_invQ[kRcaeSlots] = {}, CBase_invU[kRcaeSlots] = {};
  double Q[kRcaeSlots] = {}, U[kRcaeSlots] = {};
  double twkR[kRcaeSlots] = {}, twkQ[kRcaeSlots] = {}, twkU[kRcaeSlots] = {};
  double twkW[kRcaeSlots] = {}, twkC[kRcaeSlots] = {}, twkS[kRcaeSlots] = {};
  RMat4 CTotal[kRcaeSlots] = {};
  double dtwkR[kRcaeSlots] = {}, dtwkQ[kRcaeSlots] = {}, dtwkU[kRcaeSlots] = {};
  double dtwkW[kRcaeSlots] = {}, dtwkC[kRcaeSlots] = {}, dtwkS[kRcaeSlots] = {};
  // "twkR%d" ... "twkS%d" with the slot.
  std::array<std::array<std::string, kRcaeSlots>, 6> twkNames;
  int modelbeampattern = 97;  // bit 0 secondary beams, bit 4 misalignment halves
  RMat4 CBase_3[kRcaeSlots] = {}, CBase_2[kRcaeSlots] = {}, CBase_1[kRcaeSlots] = {};
  RMat4 CBase_3secondary[kRcaeSlots] = {}, CBase_2secondary[kRcaeSlots] = {};
  RMat4 CBase_1secondary[kRcaeSlots] = {};
  double simOffset[3] = {0.0, 0.0, 0.0};  // simulated misalignment of the plates
  std::vector<XyyTable> fQU, fR, fWS;     // per detector, section [RCAE]
  double Qg = 0.0, Ug = 0.0, Rg = 0.0, Wg = 0.0, Sg = 0.0;
  int fcnfit = 1, fcnmeas = 1;
  // FC group: four complex arrays of DRUXMaxFCMeas; the second is the
  // model coefficient array that RcaeBeamCoefficients fills by harmonic.
  std::vector<Complex> fc[4];
  std::vector<int> fcadd, fcaddi, fcaddj;
  int fclegacy[12] = {0, 0, -999, -4, -3, -2, -1, 0, 1, 2, 3, 4};
  // AttnAs group: 8 rows of DRUXMaxFCMeas (value, error) pairs each, and
  // the names of the registered parameters.
  std::vector<std::array<double, 2>> attn, as;
  std::vector<std::string> attnNames, asNames;
  int attnCount = 0, asCount = 0;
  // Sin-cos group: (DRUXMaxFCFit + 12) kernels of npts values; kernel k <
  // DRUXMaxFCFit serves coefficient k, DRUXMaxFCFit + m legacy code m.
  std::vector<Complex> kernels;
  int kernelStart = 0, legacyStart = 0;
  std::vector<double> work;
  // Harmonic numbers of the pairs (i, j) = (0,0) (0,1) (0,2) (1,-2) (1,-1)
  // (1,0) (1,1) (1,2); 0 when not in the set.
  int named[8] = {};
  int npts = 0, nblade = 0, nanl = 0, ncomp = 0, sband = 1, nchopnum = 3, nchopden = 5;
  // The coefficient store by calibration data-set id.
  std::vector<std::vector<FcStoreRec>> store;
  std::vector<Complex> modelList;

  // The model coefficient array.
  std::vector<Complex>& Model() { return fc[1]; }
};

// The storage allocation of the variant, replaceable so that a test can
// make one group fail (bytes asked; false: refuse).
using RcaeAllocGate = bool (*)(int group, std::size_t bytes);
void RcaeAllocGateSet(RcaeAllocGate gate);

class PSGRCAE_Class : public PSG_Class {
 public:
  PSGRCAE_Class();
  ~PSGRCAE_Class() override;

  // ---- the mode tables ----
  // The sideband mask: 8, then the mode's default.
  void RcaeSidebandDefault(int mode);
  // The analyzer kind 1; the compensator kind by the mode (1, 0 or 3).
  void RcaeHarmonicKinds(int mode);
  // The compensator multiples of a kind: {0}, {0, 2}, {0, 4}, {0, 2, 4}.
  static std::vector<int> RcaeKindMultiples(int kind);
  // The ellipsometer type code by the mode (modes -1 to 3 as the standard
  // generator, 7 for a mode the table does not list).
  int GetEllips_Type(int flag) const override;
  // 0 for sample types 2, 6 and 10.
  int SampleTypeAvailable(int type) const override;
  const char* SectionSecond() const override { return "RCAE"; }
  // The standard sideband configuration once the acquisition's timing is
  // set, then the variant's numbers from it (samples per cycle, chopper,
  // analyzer and compensator turns, the sideband), its kernels when the
  // samples per cycle changed, and its harmonics; 0, or -1 when the
  // kernels' storage could not be had (shown, nothing half kept).
  int SidebandConfig() override;
  // The variant's numbers from the timing record.
  void RcaeTimingNumbers();
  // "simulatebeampattern=", "modelbeampattern=" and "rcaefitmask=" of the
  // running command.
  void RcaeOptionWords();
  // The status line into the file (nothing without one).
  void RcaeStatusText(std::FILE* file);

  // ---- configuration ----
  // PSG_Class::Config, then RCAEConfigCnf; 0, or -1 when the variant's
  // storage could not be had (the configuration refused, logged).
  int Config(int reconfig) override;
  // Each detector's filter record from its [detmodel] "filt%d" record:
  // the nominal corners HP1, LP1, HP2, LP2 and as fit flags the record's
  // configuration value (bits 1 HP1, 2 LP1, 4 HP2, 8 LP2); the fitted
  // values start from the nominal ones when either changed.
  void RcaeFilterRecsConfig();
  // Detector d's filter response at harmonic h (h times the buffer rate)
  // in the (cosine, sine) form of the stored coefficients: the product of
  // its flagged corners' first-order sections at their fitted values (an
  // unflagged corner is not modelled); 1 without any.
  Complex RcaeFilterResponse(int d, int h) const;
  // Detector d's per-harmonic Attn and As values from its filter response
  // relative to the chopper harmonic's, for the fitted sidebands, so that
  // the per-harmonic model starts where the filter model ended; nothing
  // without flagged corners.
  void RcaeFilterToTables(int d);
  // -1 when no rcae mode is configured (nothing changed), -2 when the
  // storage could not be had (the group's message logged and shown, nothing
  // half-allocated kept), else 0.
  int RCAEConfigCnf();
  // Reads one "ret%d" line over the record: "%d" then the nine fields;
  // false (the record as it was, logged) when the line does not parse.
  static bool RetarderLineRead(const std::string& line, RetarderRec& rec);
  // 0, or the failed group's number (1 FC, 2 AttnAs, 3 sin-cos).
  int RCAEConfig(int mode, int step, int modeSwitch);
  int RcaeStorageAlloc();
  // The message of a failed storage group.
  static const char* RcaeStorageMessage(int group);

  // ---- plates and beam pattern ----
  // The retardance of plate n (0..2) in degrees at the wavelength (Angstrom).
  double PlateRetardance(int n, double wavelength) const;
  void Prep(int k, double wavelength);
  void PrepTweakApply(int k);
  // The beam lists of a set at its wavelength (Angstrom).
  void RcaeBeamPattern(RcaeBeamLists& lists, double wavelength);

  // ---- harmonics ----
  int RcaeHarmonicsSetup();
  void RcaeBandFilter();
  static int RcaeHarmonicListBuild(HarmonicSeries& out, const std::vector<int>& l1,
                                   const std::vector<int>& l2, const std::vector<int>& l3);
  static void RcaeHarmonicListExtract(std::vector<int>& out, const HarmonicSeries& terms);
  void RcaeFitHarmonics(std::vector<int>& list) const;
  int RcaeAcqHarmonics(int harmonic, int samples);
  // Adds one beam component's coefficients into the model coefficient
  // array; harmonics past DRUXMaxFCMeas are skipped (logged once per call
  // of RcaeCalSetEval).
  void RcaeBeamCoefficients(const double* w, const RMat4& m, const double* s, int n, int o, int a);
  // The model coefficients of calibration point i into the model
  // coefficient array: the detector's tables at the point's wavelength
  // (Qg, Ug, Rg, Wg, Sg; rcae modes other than -1), Prep of its slot, the
  // compensator's beams, and the train of polarizer (its azimuth less Ps),
  // compensator, the slot's sample (Psi, Delta) and the analyzer at the
  // detector's As, multiplied by the chopper.
  void RcaeCalSetEval(int i);
  // Qg, Ug, Rg, Wg and Sg: the tables of detector det at the wavelength.
  void RcaeDetectorTablesAt(int det, double wavelength);

  // ---- one point ----
  // The compensator's matrix of each beam at its turned azimuth 0 for slot
  // k (Prep run): the plates in series turned by G = twkU + Cs + Ug, and
  // with secondary beams one matrix per plate (the plates before it, the
  // plate forward, back and forward, the plates after it); the weights of
  // RcaeBeamPattern.
  void RcaeCompensatorBeams(int k, double wavelength, std::vector<RMat4>& matrices,
                            std::vector<double>& weights);
  // The merged light coefficients by harmonic of the sample basis matrix
  // through the train (polarizer at p, the turning compensator's beams,
  // the sample, the analyzer turning nanl times per cycle) and the chopper
  // (DC and its harmonic), the harmonics up to DRUXMaxFCMeas.
  // The analyzer's azimuth at the cycle's start is a (degrees).
  void RcaeTrainCoefficients(double p, const std::vector<RMat4>& beams,
                             const std::vector<double>& weights, const RMat4& sample,
                             std::vector<Complex>& out, double a = 0.0);
  // Reduces the merged coefficients of one reading (cosine/sine pairs c +
  // i s by harmonic, the chopper harmonic's among them) at polarizer p and
  // the wavelength to N, C, S by linear least squares over the fitted
  // sidebands relative to the chopper harmonic; S from N and C (positive)
  // when the sidebands do not carry it. Psi, Delta (degrees) and their
  // bars into the result; 0, or -1 when the chopper harmonic is dark or
  // the sidebands do not determine the sample. The analyzer's azimuth at
  // the cycle's start is analyzer (degrees).
  struct PointReduction {
    double N = 0, C = 0, S = 0;
    double psi = 0, delta = 0, depol = 0;
    double psiErr = 0, deltaErr = 0;
    int withS = 0;  // 1: S was fitted
    double chi2 = 0;
    int dof = 0;
  };
  // With a detector (0..7) whose filter corners are flagged and
  // modelbeampattern bit 5 set, each harmonic of the train takes that
  // detector's filter response, as in the calibration's model.
  int RcaePointReduce(double p, double wavelength, const std::vector<Complex>& measured,
                      PointReduction& out, double analyzer = 0.0, int detector = -1);
  // The reduction of the last point TakeData measured.
  PointReduction lastPoint;
  // The merged coefficients of the averaged buffer at the harmonics
  // 0..DRUXMaxFCMeas-1 by the DFT over its samples.
  static void RcaeBufferCoefficients(const std::vector<double>& samples, int maxHarmonic,
                                     std::vector<Complex>& out);
  // One point: the rcae mode -1 as the standard generator; else one
  // reading at the polarizer setting, reduced by RcaePointReduce into the
  // point results with the detector's analyzer offset and tables (the
  // slot's tweaks held at 0 meanwhile).
  int TakeData(int continuing) override;

  // ---- the hooks of a simulated calibration point of slot s ----
  // Before: the slot's twkR, twkQ, twkU and the plates' simulated
  // misalignments 0; Cs, twkR, twkQ and modelbeampattern remembered.
  void RcaeSimBegin(int s);
  // During: [Simulation] "SimulationRCAEoffsets" (Cs increment, twkR,
  // twkQ, misalignment offset) applied, Cs with a normal draw of sigma
  // "SimulationRCAENoise" when not 0; modelbeampattern the simulated beam
  // flags.
  void RcaeSimApply(int s);
  // After: the offsets 0; Cs, twkR, twkQ and modelbeampattern as
  // remembered.
  void RcaeSimEnd(int s);
  struct SimMemory {
    double Cs = 0, twkR = 0, twkQ = 0;
    int modelbeampattern = 97;
  } simMemory;

  // ---- the coefficient store and the fitter's points ----
  // Stores the coefficients of the point (its set index) from the
  // harmonic coefficients measured for it: value[h] of the fitted
  // sidebands; the chopper harmonic's error 1 % of its value, all others
  // (0.001, 0.001).
  void AddDataMainRCAE_StoreFCs(int id, const std::vector<Complex>& measured);
  // A calibration point being stored (rcae modes other than -1): the
  // coefficients of the acquisition's averaged buffer under the point's
  // place in the working list, which becomes its data-set id.
  void AddDataStoreFCs(CalPoint& set, const CalPoint* extra) override;
  int RcaeNumPoints(int* channels);
  // Channels 2k, 2k + 1 of point i (value, weight 1 / error); an error
  // below the floor counts as the floor. The channel count.
  int RcaeLoadPoint(int i, std::vector<std::array<double, 3>>& channels) const;
  // The model values of point i's channels: RcaeCalSetEval, then the model
  // coefficient of each record's harmonic times the detector's per-
  // harmonic Attn and As, scaled by the ratio of the measured chopper
  // coefficient to the model's (the light level, the gain and the
  // chopper's phase, which no constant of the train holds).
  void RcaeEvalPoint(int i, std::vector<std::array<double, 3>>& channels);
  // The scale RcaeEvalPoint last applied to the train's coefficients (the
  // measured chopper coefficient over the model's, and over the chopper's
  // filter response when the filters are modelled).
  Complex evalScale{1.0, 0.0};
  // ---- the linear starts of the point fits (rcae mode -1: the standard
  // generator's) ----
  // The partial solver's N, C, S and W (S solved with type not 0, W with
  // withW) into the slot's values that fitNCS lists, its merit in prepMse;
  // the near-singular count.
  int NcsPrep(int type, int withW) override;
  // The Mueller-preparation status cleared, then the partial solver's
  // Mueller matrix.
  void MM_prep() override;
  // The partial solver over the stored sidebands: for basis j the model of
  // every point through RcaeEvalPoint, each fitted sideband k (the chopper
  // harmonic's excepted) one complex equation in the chopper-normalised
  // form of the standard solver, a_jk - dc_j r_k, with r_k the measured
  // coefficient over the measured chopper coefficient, dc_j = D_j / D_0 - 1
  // and D_j the basis's model chopper coefficient; its real and imaginary
  // parts are two rows, weighted by the standard rule on the sigmas of r_k.
  // A point without a lit chopper coefficient adds no rows.
  int svdMMpart_process(int m, const int* flags, double* coef, const RMat4* bases) override;
  // ---- the calibration graph (rcae mode -1: the standard generator's) ----
  void CalGraph(CalGraphArrays& arrays, int differences, int& counter) const override;
  // The stored coefficients of the backup list's points by harmonic, up
  // from 0 (sideband 1 or more) or down from DRUXMaxFCMeas - 1: in four
  // passes the measured real parts ("AAlpha%d" with the harmonic's distance
  // from the chopper's), imaginary parts ("BBeta%d"), then the model's
  // ("Fit"); with residual the first two passes only, measured less model.
  // Each value: abscissa its group, ordinate the value, second ordinate its
  // point's graph abscissa.
  void RcaeCalGraph(CalGraphArrays& arrays, int residual, int& counter) const;
  // The fitter's points: rcae mode -1 and the five-channel mode as the
  // standard generator, else the stored coefficients.
  // The one-point fits of the standard generator over the variant's
  // points, with the calibration and acquisition diagnostics on meanwhile;
  // the fit's mode is comppresent in rcae mode -1, else 1. The slot's (the
  // first working point's) tweaks are held at 0, the detector's tables
  // carrying the plate's corrections: all six in RcaeFitNCS; twkU, twkW,
  // twkC and twkS in RcaeFitMM, after which twkU and twkW stay 0.
  // The quick reduction of the current raw point (rcae mode -1: the
  // standard one): unless the system is not calibrated, the raw point is
  // added alone to the working list and fitted by RcaeFitNCS (mode 1);
  // the list, its count and the coefficient store entry the point took
  // are put back as they were.
  void PointQuickReduce(int) override;
  void RcaeRefit();
  // The incident polarization of one record is not fitted outside rcae
  // mode -1 (its sample stage is the standard train's): the record stays
  // as it is; 0.
  int Fit_s2s3(CalPoint& set) override;
  void fitNCS(int type) override;
  void Fit_MM(int type) override;
  void RcaeFitNCS(int mode);
  void RcaeFitMM(int mode);
  int NumPoints(int* channels) override;
  int LoadPoint(int i) override;
  void EvalPoint(int i) override;
  // The channel lists of the fitter's points and the train's work space,
  // kept so that an evaluation allocates nothing once they have grown.
  std::vector<std::array<double, 3>> rcaeChannels;
  std::vector<RMat4> evalBeams;
  std::vector<double> evalWeights;
  std::vector<Complex> storeWork;
  // The train's series and the beam pattern's lists, refilled by every
  // RcaeTrainCoefficients and RcaeCompensatorBeams, and the empty point the
  // train's elements are asked at (a point record allocates as it is made).
  struct RcaeTrainWork {
    HarmonicSeries beam, light, chopper, signal;
    RcaeBeamLists lists;
    CalPoint none;
  } trainWork;

  // The error a weight is formed from never falls below this: a stored
  // error of 0 (a zero chopper coefficient) would give an infinite weight.
  static constexpr double kRcaeErrorFloor = 1e-6;

  // ---- calibration parameters, prefits, error bars and table ----
  // The fitter's adders as the calibration calls them; rcae mode -1 as the
  // standard generator where the adder has a standard form.
  void AddParmPs(int narrow, int grid, double lower, double upper) override {
    RcaeAddParmPs(narrow, grid, lower, upper);
  }
  void AddParmAs(int reset, int index, const std::string& name, double lower, double upper,
                 int grid, double step) override {
    RcaeAddParmAs(reset, index, name, lower, upper, grid, step);
  }
  void AddParmAttn(int reset, int index, const std::string& name, double lower, double upper,
                   int grid, double step) override {
    RcaeAddParmAttn(reset, index, name, lower, upper, grid, step);
  }
  void AddParmDel(int type, int index, const std::string& name, double lower, double upper,
                  int grid, double step) override {
    RcaeAddParmByType(type, index, name, lower, upper, grid, step);
  }
  void FitCal_ErrBar_Get(int detector, int slot) override;
  int CalPointsThin(int n) override { return RcaeCalThin(n); }
  // Ps as the standard generator in rcae mode -1; nothing in the others
  // (the compensator's Cs takes the polarizer's part there).
  void RcaeAddParmPs(int type, int grid, double lower, double upper);
  // Rcae mode -1: the standard As adder. Else As[index] under the name
  // (removed first), -15..195 with the As wide-range flag.
  void RcaeAddParmAs(int reset, int index, const std::string& name, double lower, double upper,
                     int grid, double step);
  // Rcae mode -1: the standard Attn adder (reset clamps); else nothing.
  void RcaeAddParmAttn(int reset, int index, const std::string& name, double lower, double upper,
                       int grid, double step);
  // "Cs" when plate 1 has a retardation (rcae modes other than -1): -15..195
  // with the given grid count under the Cs wide-range flag, else the given
  // bounds without a grid.
  void RcaeAddParmCs(double lower, double upper, int grid, double step);
  // The Delta of slot index by type: type 1 0..180 (rcae mode -1: the given
  // bounds), type 2 -200..200 when plate 1 has a retardation.
  void RcaeAddParmByType(int type, int index, const std::string& name, double lower, double upper,
                         int grid, double step);
  // Detector d's filter corners (modelbeampattern bit 5) or its per-
  // harmonic As and Attn, each removed first; nothing in rcae mode -1.
  void RcaeDetectorParms(int d);
  // Whether some working point carries the harmonic with a normalised part
  // above the limit in magnitude.
  bool RcaeHarmonicCarried(int h, double limit) const;
  // The short prefits of the point reductions; each ends with the merit.
  double RcaeNCSPrefit(int slot);
  double RcaeMMPrefit(int slot);
  // The error bars of the filter records' corners and of the tweaks from
  // the fitter's last bars by name.
  void RcaeFilterErrorsGet();
  void RcaeTweakErrors();
  // The result lines of detector d and the slot (nothing in rcae mode -1).
  void RCAE_CalibLog(int d, int slot);
  // The variant's columns of the calibration table (rcae mode -1: MSE and
  // Cs only).
  void RcaeCalTableColumns(std::string& values, std::string& header);
  // Keeps at most about n (at least 6) groups of the working list spread
  // evenly in calibration order, dropping dark points; the count.
  int RcaeCalThin(int n);

  // ---- the system calibration fit of one detector and slot ----
  double FCalV(int type, int ndet, int npsidel) override {
    return RCAE_SystemCal(type, ndet, npsidel);
  }
  // Ps, the slot's Psi and Delta, Cs, As and Attn, the slot's tweaks, the
  // filter corners and the per-harmonic terms in their stages from the
  // stored points of the detector and slot; the last fit's merit. Rcae
  // mode -1 runs the standard stages only. A ramp start of the motors since
  // the last accepted calibration (HardInitRampCnt against
  // HardInitRampCntCalib) makes it type 0. With "rcaesystemcal" (type not
  // 0) the calibration diagnostics (DL_Calib) go on and the fitted tweaks go
  // into the detector's fQU/fR/fWS tables in memory:
  // RcaeSystemCalTablesKeep writes them once the calibration is accepted,
  // RcaeSystemCalTablesRestore puts back what the call found.
  double RCAE_SystemCal(int type, int ndet, int npsidel);
  void RcaeSystemCalStages(int type, int ndet, int s, bool tweaking, double wvl0);
  void RcaeSystemCalTablesRestore();
  // 1 when nothing was taken or every table was written.
  int RcaeSystemCalTablesKeep();
  // The "Get" line of the detector's tables at the wavelength.
  void RcaeTablesGetLine(int det, double wvl);
  // One trial: the terms added with the bounds, fitted and logged, each
  // kept in the next trial entry, removed again, the values put back.
  void RcaeTrial_Run(const std::vector<std::pair<double*, std::string>>& terms, double lower,
                     double upper, int grid, double step, const char* label);
  void RcaeTrialsClear();
  struct RcaeTrial {
    double merit = 0, value = 0, error = -1;
    std::string name;
  };
  RcaeTrial trials[20];
  int trialCount = 0;
  bool systemCalRequest = false;  // "rcaesystemcal" with a type other than 0
  // Per detector the fQU, fR, fWS tables as the first call of a run that
  // asked for "rcaesystemcal" found them.
  XyyTable tablesBefore[kRcaeDetectors][3];
  bool tablesTaken[kRcaeDetectors] = {};

  RcaeData rcae;
  int CsWide = 0, AsWide = 0;
  int sidebandMask = 8;
  int anlKind = 1, compKind = 1;
  // The kept lists, the lists as built, the low-frequency lists: each
  // compensator multiples, analyzer multiples, chopper list.
  std::vector<int> keptComp, keptAnl, keptChop;
  std::vector<int> builtComp, builtAnl, builtChop;
  std::vector<int> lowComp, lowAnl, lowChop;
  double keptBand1Lo = 0, keptBand1Hi = 0, band1Lo = 0, band1Hi = 0, band2Lo = 0, band2Hi = 0;
  // Of the generator: the chopper harmonic, the reference and far
  // sidebands, the acquisition list, the fitted sideband list, its
  // filtered copy and the low-frequency list.
  int chopperHarmonic = 0, refSideband = 0, farSideband = 0;
  std::vector<int> acqList, fittedList, fittedFiltered, lowList;
  int rcaeMode = 1;
  int sampFitMask = 7;
  int simBeamPattern = 113;
  int fourthHarmonics = 0, circularTerms = 0;
  // Logged harmonic indices past DRUXMaxFCMeas in the last evaluation.
  int skippedHarmonics = 0;
};

// The plate optics at L micrometres: the ordinary indices of quartz and
// magnesium fluoride, and the primary and secondary beam fractions of a
// plate of index n.
double QuartzIndexO(double L);
double MgF2IndexO(double L);
double PlatePrimaryFraction(double n);
double PlateSecondaryFraction(double n);

// The variant, created at the first need and kept for the run.
PSGRCAE_Class& RcaePsg();
// Grows the vector's capacity to at least n (n + n x factor when it has
// storage already and factor is positive); 0 when the capacity was enough,
// -1 when it is still below n (no memory), -2 when the storage was grown.
template <typename T>
int VectorGrowTo(std::vector<T>& v, std::size_t n, double factor) {
  if (v.capacity() >= n) return 0;
  std::size_t want = n;
  if (v.capacity() > 0 && factor > 0) want = n + static_cast<std::size_t>(n * factor);
  try {
    v.reserve(want);
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const std::length_error&) {
    return -1;
  }
  return v.capacity() < n ? -1 : -2;
}
// The records as text, each by the format (harmonic, then value, error and
// model re/im), joined by the separator.
std::string FcRecordsJoin(const std::vector<FcStoreRec>& records, const char* format,
                          const char* separator);

// The calibration point of the generator's fits and the optical elements of
// its train. A CalPoint is a raw acquisition point extended by the measured
// and modelled alpha and beta, the detector and slot it belongs to, and the
// Stokes vectors the train evaluation records. An optical element holds one
// element's parameters and gives its 4x4 Mueller matrix for a point.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/matrix4.h"
#include "core/stokes.h"
#include "hardware/acquisition/raw_point.h"
#include "hardware/acquisition/xyy_table.h"
#include "hardware/psg/beam_set.h"
#include "hardware/psg/retarder_optics.h"

struct CalPoint : RawPoint {
  double AlphaMeas = 0.0;
  double BetaMeas = 0.0;
  double dAlpha = 0.0;  // the fit weight is the inverse
  double dBeta = 0.0;
  double AlphaGen = 0.0;
  double BetaGen = 0.0;
  double Tol1 = 0.001, Tol2 = 0.001, Tol3 = 0.001;
  double Weight = 1.0;
  int Detector = 0;  // 0..7
  int Slot = 0;      // 0..20
  int Index = 0;
  int Flag1 = 0;
  double StateP = 45.0;  // input-state angles of sample type 102, degrees
  double StateQ = 0.0;
  double Aux1 = -1.0, Aux2 = -1.0;
  int Flag2 = 0;
  double Aux3 = 0.0;
  // Total intensity after the entrance rotation, after the exit retardance
  // (type 100), unused, and after the exit retardance (always).
  double Intensity1 = 0.0, Intensity2 = 0.0, Intensity3 = 0.0, IntensityFinal = 0.0;
  StokesVector Stokes1{};          // after polarizer and entrance rotation (type 100)
  StokesVector Stokes2{};          // after the sample and exit retardance (type 100)
  StokesVector InStokes{};         // the input state of type 100
  double InRatio[2] = {0.0, 0.0};  // complex input ratio of types 101 and 1101
  StokesVector StokesFinal{};      // as Stokes2, for every type
  int Flag3 = 0;
  double Aux4 = 0.0;
  int Flag4 = 0, Flag5 = 0;
  // ---- what storing a sub-measurement adds (AddData) ----
  double PolStat = 0.0;      // the polarizer again, for the polarizer-offset statistics
  double NoiseFloor = 0.0;   // the reduction's tolerance when stored
  double NoisePerRev = 0.0;  // the third noise value over sqrt(revolutions)
  int StateWord = 0;         // status of the acquisition
  double DcLevel = 0.0;      // DC magnitude
  double DcPhase = 0.0;      // phase of the DC coefficient, degrees
  int RetarderFlag = 0;
  // The measured pair as an ideal analyzer would see it with the
  // polarizer at 45 degrees (what the one-record reduction fits).
  double AlphaCor = 0.0, BetaCor = 0.0;
  // The one-record reduction's result: Psi, Delta and their errors,
  // degrees (rho in InRatio).
  double Psi = 0.0, Delta = 0.0, PsiErr = 0.0, DeltaErr = 0.0;
  // Which sub-measurement of its point the record is (-1, or 0 to 5; 4:
  // with the retarder).
  int subMeasCode = -1;
  // Where the calibration graph draws the point: its polarizer, or its
  // place in the list when the calibration draws by point index.
  double GraphAbscissa = 0.0;
};

// Arrays of points and beam sets. Resize returns 0 when the size is
// reached and -1 when the memory could not be had (the array then keeps
// what it held).
class CalPointArray {
 public:
  virtual ~CalPointArray() = default;
  virtual void Swap(CalPointArray& other) { items.swap(other.items); }
  int Resize(std::size_t n);
  CalPoint* Data() { return items.empty() ? nullptr : items.data(); }
  std::size_t Size() const { return items.size(); }
  CalPoint& operator[](std::size_t i) { return items[i]; }
  const CalPoint& operator[](std::size_t i) const { return items[i]; }

 private:
  std::vector<CalPoint> items;
};

class BeamSetArray {
 public:
  virtual ~BeamSetArray() = default;
  virtual void Swap(BeamSetArray& other) { items.swap(other.items); }
  // Room for n sets, the first of them reset.
  int Resize(std::size_t n);
  BeamSet* Data() { return items.empty() ? nullptr : items.data(); }
  std::size_t Size() const { return items.size(); }
  BeamSet& operator[](std::size_t i) { return items[i]; }

 private:
  std::vector<BeamSet> items;
};

// One point of the system calibration's pattern: where and how it is
// measured, and which fit runs once it is in (marker 0 none, 1 the
// polarizer data, 2 the retarder data, 10 all data, 102 the
// multi-wavelength data).
struct CalSetupRec {
  int range = 0;      // detector range 0..3
  int arDefault = 1;  // 1: retarder to its default position, 0: to arX, arY
  int kind = 0;       // 0..3 the range's polarizer data, 10 + range retarder data
  int marker = 0;
  int revs = 5;
  int ndet = 0;     // detector handed to the fits
  int npsidel = 0;  // Psi/Delta slot handed to the fits
  int spare1 = 0;
  double pol = 45.0;  // polarizer azimuth relative to Ps, degrees
  double wvl = 5000.0;
  double arX = 0.0, arY = 0.0;  // retarder axis tilts, degrees
  double angle = 70.0;
  int spare2 = 0;
  int detBit = 1;
  int arIn = 0;  // a retarder-pattern point with the retarder in the beam
};

// The two process-wide phases by which RotatedMatrix turns an element's
// matrix (360 u v degrees); nothing here sets them.
extern double ElementPhaseU, ElementPhaseV;

class OpticalElement {
 public:
  virtual ~OpticalElement() = default;
  // The element's matrix for the point; the fixed-matrix kinds return it unchanged.
  virtual const RMat4& ElementMatrix(const CalPoint& p) {
    (void)p;
    return Matrix;
  }
  virtual void RotatedElementMatrix(const CalPoint& p);
  virtual int Query() const { return 0; }

  int RotationRate = 0;
  RMat4 Matrix = RMat4Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  RMat4 RotatedMatrix = RMat4Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
};

// The ideal linear polarizer at (azimuth offset and periodic errors taken into account).
class PolarizerElement : public OpticalElement {
 public:
  const RMat4& ElementMatrix(const CalPoint& p) override;
  // The azimuth the polarizer really has when set to p0 (degrees).
  double PolarizerAzimuth(double p0);

  double ps = 0.0;                                         // azimuth offset
  double PsErr = -1.0;                                     // its error, -1 until a fit sets it
  double Period1 = 0.0, F1 = 0.0, wapa = 0.0, wapb = 0.0;  // first periodic term
  double Period2 = 0.0, F2 = 0.0, mapa = 0.0, mapb = 0.0;  // second periodic term

 private:
  double lastTwoP_ = 0.0, cos2P_ = 1.0, sin2P_ = 0.0;
  double lastT1_ = 0.0, cosT1_ = 1.0, sinT1_ = 0.0;
  double lastT2_ = 0.0, cosT2_ = 1.0, sinT2_ = 0.0;
};

constexpr int kPsgDetectors = 8;
constexpr int kPsgSlots = 21;

// The ideal analyzer at As[detector] + AsOffset (the angle taken negative).
class AnalyzerElement : public OpticalElement {
 public:
  const RMat4& ElementMatrix(const CalPoint& p) override;

  std::vector<double> As = std::vector<double>(kPsgDetectors, 0.0);  // degrees
  std::vector<double> AsErr = std::vector<double>(kPsgDetectors, 0.0);
  double AnDcCorrA = 0.0, AnDcCorrB = 0.0;
  double Extra1 = 0.0, Extra2 = 0.0;
  double Unset[4] = {-1.0, -1.0, -1.0, -1.0};
  double AsOffset = 0.0;

 private:
  double lastAngle_ = 0.0;
};

// A fixed matrix with m00 = 1 and every other element 0.
class AuxElement : public OpticalElement {
 public:
  AuxElement();
};

// The detectors' polarization response: fixed values or tables "det%dx".
class DetectorResponseSet : public OpticalElement {
 public:
  DetectorResponseSet();
  std::vector<XyyTable> RespTables;
  std::vector<double> RespFixed1 = std::vector<double>(kPsgDetectors, 0.0);  // per cent
  std::vector<double> RespFixed2 = std::vector<double>(kPsgDetectors, 0.0);
  std::vector<double> RespList3 = std::vector<double>(kPsgDetectors, 0.0);
  std::vector<double> RespList4 = std::vector<double>(kPsgDetectors, 0.0);
  int RespUseFixed = 0;
  int RespOff = 0;  // every response 0
  double LastResp1 = 0.0, LastResp2 = 0.0;
};

// The detectors' equalisation: attenuation and analyzer-azimuth
// differences by wavelength, tables "det%deq".
class DetectorEqSet : public OpticalElement {
 public:
  DetectorEqSet();
  std::vector<double> Attn = std::vector<double>(kPsgDetectors, 0.0);
  std::vector<double> AttnErr = std::vector<double>(kPsgDetectors, 0.0);
  std::vector<XyyTable> EqTables;
  int EqFixed = 0;
  double AttnOffset = 0.0, Extra1 = 0.0, Extra2 = 0.0;
};

// The compensator: a birefringent plate tilted by two axes (the automatic
// retarder). Its axis offsets and periodic axis errors, the plate's small
// misalignment angles, its thickness model and material, and the optional
// extra retardance and rotation terms; lists by grating have kArGratings
// entries, indexed by the point's grating.
constexpr int kArGratings = 9;
class RetarderElement : public OpticalElement {
 public:
  RetarderElement();
  // The plate's thickness in micrometres at lambda (micrometres) for a
  // grating index (out-of-range indices count as 0).
  double RetarderThicknessAt(double lambda, int grating) const;

  int calcmode = 0;  // the compensator model
  double azoff = 0.0, eloff = 0.0;
  double AzOffByGrating[kArGratings] = {}, ElOffByGrating[kArGratings] = {};
  double AzExtra = 0.0, ElExtra = 0.0;  // zeroed with the slots
  // Periodic axis errors: cycles per degree, then the cosine and sine
  // amplitudes of axis 1 and of axis 2.
  double WobFreq = 0.1, wax = 0.0, wbx = 0.0, way = 0.0, wby = 0.0;
  double g1 = 0.0, g3 = 0.0;  // misalignment angles, milliradians
  double g0 = 0.0;            // azimuth scale error, per mille
  double ar_g0_2[kArGratings] = {};
  // Thickness: per-grating term, the base held as the configured value
  // minus 2000, two dispersion coefficients, and an offset zeroed with the
  // slots.
  double K_2[kArGratings] = {};
  double K = 0.0, K1 = 0.0, K2 = 0.0, ThickExtra = 0.0;
  double DnOverride = 0.0;  // not 0: birefringence x 1000 replacing the material's
  // The optional extra retardance and rotation terms.
  double ar_win_2[kArGratings] = {}, ar_del_2[kArGratings] = {};
  double d[2] = {}, sr[2] = {}, s1 = 0.0, s2 = 0.0, s3 = 0.0, w[2] = {};
  double ActivityScale = 0.0;
  double txex = 0.0, tyex = 0.0, phiex = 0.0, delex = 0.0;  // the layer model's (calcmode 6)
  RetardanceScaleModel Scale;
  // The plate's diattenuation at the current wavelength, and the function
  // it comes from (none: 0).
  double Diattenuation = 0.0;
  std::function<double(double)> DiattenuationFn;
  // The plate's frame for the current point: U, V, W.
  double Frame[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double CompOffsets[12] = {};
  XyyTableInvX ArxaEq;
};

// The compensator's diattenuation at lambda: its function's value when it
// holds one, else 0.
double CompDiattenuationAt(const RetarderElement& e, double lambda);

// The prism deviation fitter: the deviation angles measured at several
// sample-stage angles turned into the refractive index n of the prism and
// an offset of the stage angle. The model deviation at a stage angle x is
// the prism ray geometry (model/optics/incidence.h) at the angle of incidence
// 180 - (x - off) - (stage reference angle), for the apex angle, the
// ambient index, the liquid-cell window and the detector arm's parallax;
// the fit adjusts n and off. After the fit the angle of minimum deviation,
// the minimum deviation, error bars and a polynomial of the peak signal
// over the stage angle are kept.
#pragma once
#include <string>
#include <vector>

#include "fit/srfit.h"
#include "hardware/prism/sweep_point.h"

class BF_Fitter;
class RtfWindow;

// One measured deviation.
struct PfPoint {
  virtual ~PfPoint() = default;
  int status = -1;  // the peak fit's result (0 good); -1 not measured
  int slot = 0;
  int mirrored = 0;
  double peak = 0, deviation = 0, width = 0, overshoot = 0;
  double peakError = 0, deviationError = 0, widthError = 0, overshootError = 0;
  double edge = 0;
  double model = 0;
  double fitted = 0;
  double stageAngle = 0;
};

// The dispersion record of a medium (ambient or liquid-cell window).
struct MediumDispersion {
  char name[20] = {};
  int kind = -1;
  double A = 1.0, B = 0, C = 0, D = 0, E = 0, F = 0, G = 0, H = 0;
  double P = 1.01325, T = 0;
};
// Three ambient records, then three window records.
extern MediumDispersion PrismMedia[6];
// The index of a medium at a wavelength (Angstrom; below 1000 taken as
// 5000), pressure and temperature (below -900: the record's own).
double MediumIndex(const MediumDispersion& m, double wavelength, double pressure = -999,
                   double temperature = -999);

class prismfitter : public SRFit {
 public:
  prismfitter();
  ~prismfitter() override;

  int NumPoints(int* maxChannels) override;
  int LoadPoint(int i) override;
  void EvalPoint(int i) override;

  void prismfitter_ResetModel();
  void prismfitter_Allocate(int count);
  double prismfitter_fit01();
  double prismfitter_fit01nc();
  double prismfitter_fit03(int mode);
  // The model deviation at a stage angle into channel 0 (and returned).
  double prismfitter_Deviation(double stageAngle);
  // The stage angle of minimum deviation (90 when n < 1.01); *ymin the
  // minimum deviation.
  double prismfitter_MinDeviation(double* ymin, int withoutCorrection);
  double prismfitter_PositionForRay(double stageAngle, double target);
  void prismfitter_ErrorBars();
  double prismfitter_AmbientIndex(double wavelength) const;
  double prismfitter_WindowIndex(double wavelength) const;

  void PfLog(const std::string& text);

  int debugLevel = 0;
  std::vector<PfPoint> pf_data, pf_data2;
  PfPoint reference;
  PfPoint single[3];
  SweepPoint sweepRef[2];
  int pf_datanum = 0, pf_data2num = 0, nfit = 0, pf_maxdata = 0, genmode = 0;
  double wavelength = 0;
  double apex = 60, n = 1.5, ambientIndex = 1.0003, stageReference = 60, off = 0;
  double dn = -1, doff = -1, mse = 0;
  double deviationOffset = 0;
  double windowThickness = 0, windowIndex = 1.5;
  int ambientRecord = 0, windowRecord = 0;
  double apexZ = 0, apexX = 0, currentZ = 0, currentX = 0;
  double set2Z = 0, set2X = 0, set1Z = 0, set1X = 0;
  double detarm = 0, halfWidth = 0;
  double p[7] = {}, dp[7] = {};
  int order = 0;
  double C = 0;
  double nSingle3 = 1.5, nSingle = 1.5;
  double xminNc = 60, yminNc = 60;  // without the parallax correction
  double ncN = 1.0, ncOff = 0, ncDn = -1, ncDoff = -1, ncMse = -1, ncYmin = 0, ncXmin = 0;
  double raySeparation = 0, entry = 0, lateral = 0;
  double raySeparation3 = 0, entry3 = 0, raySeparationSingle = 0, entrySingle = 0;
  double ymin = 0, xmin = 0;  // with the parallax correction
  // The extinction: k with the error the path and ratio settings give, and
  // the error the two peaks' own fit errors give.
  double k = 0, dk = 0, dkPeaks = 0;
  double zmeas = 0;  // the Z tracked for the last measurement
  // The index the last deviation analysis started from: a refit of the
  // stored points starts there again.
  double nAnalysisStart = 1.5;
  int edgeMode = 0;
  RtfWindow* logWindow = nullptr;

 private:
  const PfPoint* PointOf(int i, int* set) const;
  PfPoint* PointOf(int i, int* set);
};

// Sort order of points: status, then stage angle, ascending.
int PfPointCompare(const PfPoint& p, const PfPoint& q);

// Removes point i of f (a cull). The points of a measurement keep their
// sweeps in the slots 1..count of bf, in whatever order a sort left them,
// and the next point measured takes the slot one above the count. So the
// point whose sweep sits in the slot the removal frees (the slot equal to
// the count) takes over the removed point's slot, its sweep copied there;
// then the last point takes the removed one's place and the count drops by
// one. 1 when a sweep could not be moved (the point is removed all the
// same), else 0.
int PfCullPoint(prismfitter& f, BF_Fitter& bf, int i);

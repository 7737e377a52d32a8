// The reduction of a measured point: the linear (SVD) start of N, C, S and
// W or of the sample's Mueller matrix from the stored sub-measurements,
// the nonlinear N/C/S fit, the conversion to Psi, Delta and the
// depolarisation with their fit and the point result.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "core/log.h"
#include "core/polarization.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_point_result.h"
#include "hardware/psg/retarder_optics.h"
#include "model/optics/model.h"

// Reduces one measured point to Psi, Delta and depolarisation with their errors, working on shared
// state: the sample element, the fitter's parameter list and the mode number fts that tells the
// model which quantities are in play. fitNCS takes a linear SVD start, refines N, C and S,
// converts them to Psi and Delta, fits those and fills PsgPointResult and two sample slots. One
// sample type adds a fit of W, another a soft calibration that also fits corrections to the
// optical train. Separate solvers get Mueller elements or N, C, S and W from linear equations
// alone. Steps that change fts, the Mueller matrix or alwaysSvd often put them back, so the order
// of calls matters.
PsgPointResultRec PsgPointResult;

// Psi, Delta and depolarisation return to the record's defaults, while the errors get marker
// values: 90 for Psi and Delta, and -1 for the depolarisation, which no real error can have.
void PsgPointResultNotMeasured() {
  PsgPointResult = PsgPointResultRec{};
  PsgPointResult.psiErr = PsgPointResult.deltaErr = 90.0;
  PsgPointResult.depolErr = -1.0;
  PsgPointResult.measured = 0;
}

namespace {

// The parameters of the reduction: bounds, grid count and (fixed) step.
struct ParmSpec {
  const char* name;
  double lower, upper;
  int grid;
  double step;
};
// N, C, S and W may go a little past the physical limit of 1, so that noise near the limit does
// not pin the fit. Psi stays just inside 0 and 90, because Delta has no meaning at either end.
constexpr ParmSpec kN{"N", -1.1, 1.1, 4, -0.001}, kC{"C", -1.1, 1.1, 4, -0.001},
    kS{"S", -1.1, 1.1, 4, -0.001}, kW{"W", -1.1, 1.1, 4, -0.001},
    kPsi{"Psi", 0.001, 89.999, 0, -0.001}, kDel{"Del", -360.0, 360.0, 0, -0.01},
    kDepol{"Depol", -10.0, 99.99, 20, -0.1};

// The Mueller elements of the SVD start, in the order they are listed.
constexpr int kRetarderElements[3] = {3, 7, 11};  // m14, m24, m34
// Each index is 4 * row + column counted from zero, so 6 is row 1, column 2, which is m23. The
// name table below must keep this same order, since both are walked with one counter.
constexpr int kPlainElements[8] = {1, 4, 10, 2, 5, 6, 8, 9};
constexpr const char* kRetarderNames[3] = {"mm14", "mm24", "mm34"};
constexpr const char* kPlainNames[8] = {"mm12", "mm21", "mm33", "mm13",
                                        "mm22", "mm23", "mm31", "mm32"};

}  // namespace

// The snapshot is marked for refresh after the slots are collected, so evaluations that follow a
// change of mode do not rely on the earlier one.
void PSG_Class::WorkingSetUpdate() {
  PSGCalc_CollectSlots();
  CacheSnap.forceRefresh = 1;
}

// Call this after a fit and before reading any sigma. With keep at 0, each sigma is raised to at
// least the fit's own error: sigma 0.002 with error 0.005 becomes 0.005. Any other keep leaves the
// sigmas as the sensitivity step set them.
int PSG_Class::PsgFitErrors(int keep) {
  SRFit_SaveValues();
  SRFit_StoreErrors();
  SRFit_Sensitivity();
  if (keep == 0)
    for (int k = 0; k < parmCount; ++k) {
      SRFitParm& p = parms[static_cast<std::size_t>(k)];
      p.sigma = std::max(p.sigma, p.error);
    }
  return 0;
}

namespace {

// The logging condition of the point reduction, and its seconds since the
// point began (the tick counter wraps after 2^32 ms).
bool ReduceLogging(const PSG_Class& g) { return g.fitLog != 0 || DL_Acquire.load() > 0; }

double PointSeconds(const PSG_Class& g) {
  // Unsigned subtraction gives the right span across a wrap: a start at 4294967000 and a present
  // tick of 704 give 1000 ms, so 1 second.
  const std::uint32_t d = TickMs() - static_cast<std::uint32_t>(g.pointStartTick);
  return d / 1000.0;
}

void ReduceLog(const PSG_Class& g, const std::string& line) {
  if (ReduceLogging(g)) LogDiagnoseFlagS(line, 1);
}

}  // namespace

// The caller must already have listed the parameters to solve and set their start values. The SVD
// path is forced for this one solve, and the number of singular values it zeroed is both stored
// and returned. The SRFit_Fit(0) calls serve the log lines only, once with the SVD forced and once
// with the caller's setting back in place.
int PSG_Class::NcsPrep(int /*type*/, int /*withW*/) {
  const int keptSvd = alwaysSvd;
  alwaysSvd = 1;
  const double m = SRFit_FitSVD(2, 1);
  ncsStatus = svd.zeroedCount;
  auto values = [&](double fit) {
    return StrPrintf("NCS prep SVDsolve=%g(%g) NCSW=%g, %g, %g, %g", fit, merit,
                     SRFit_ParmValueByName("N"), SRFit_ParmValueByName("C"),
                     SRFit_ParmValueByName("S"), SRFit_ParmValueByName("W"));
  };
  if (ReduceLogging(*this)) {
    if (ReduceLogging(*this))
      ReduceLog(*this, StrPrintf("NCS prep SVDsolve=%g, nsingular=%d, %s, wvl=%.3f", m, ncsStatus,
                                 TickSince1(0).c_str(), CalPoints[0].wvl));
    SRFit_Fit(0);
    ReduceLog(*this, values(m));
  }
  // The caller's setting has to be back before the nonlinear fits that follow, which would
  // otherwise run with the SVD path still forced.
  alwaysSvd = keptSvd;
  if (ReduceLogging(*this)) {
    SRFit_Fit(0);
    ReduceLog(*this, values(m));
  }
  return ncsStatus;
}

// Converts the slot's N, C and S in place and switches fts to the mode in which the Psi and Delta
// fit must then run. The test for a derived S reads the old fts, so it has to come before the
// switch.
void PSG_Class::NcsToPsiDeltaSlot(int type, int /*ellipsType*/, int slot) {
  SampleElement& e = Sample;
  double& psi = e.SlotPsi[slot];
  double& delta = e.SlotDelta[slot];
  double& depol = e.SlotDepol[slot];
  // A derived S is the one of the fitted N and C (the fit's last
  // evaluation may have been a derivative step).
  if (e.fts == 20 || e.fts == 25) e.DerivedS(slot);
  const double n = e.SlotN[slot], c = e.SlotC[slot], s = e.SlotS[slot];
  if (type == 0 && calcwindows == 1) {
    // S came from the windows' weak coupling only: N and C stay exact and
    // the depolarisation goes into S.
    NcToPsiDelta(n, c, s, psi, delta, depol);
    e.fts = 32;
  } else {
    NcsToPsiDelta(n, c, s, psi, delta, depol);
    e.fts = 30;
  }
}

// The stages run in a fixed order: linear start, N/C/S fit, the optional fit with W, the optional
// soft calibration, conversion, Psi/Delta fit, errors, folding and storing. Each fit starts from
// the slot values that the stage before it left.
void PSG_Class::fitNCS(int type) {
  SampleElement& e = Sample;
  // With no points only the global result is reset; the early return leaves the sample's slots as
  // they were.
  if (PointCount < 1) {
    PsgPointResultNotMeasured();
    return;
  }
  if (CurrentModelIndex >= 0 && CurrentModelIndex < kModelCount)
    minDelta = ModelOptionsInUse(Models[CurrentModelIndex]).MinDelta;
  // One point cannot support a separately fitted S, so it is reduced as type 0. The choices of
  // calcwindows and fts below rely on this having been done first.
  if (PointCount <= 1) type = 0;
  calcwindows = 0;
  // With windows present, a nonzero type gives 3, type 0 with several points gives 1, and type 0
  // with a single point gives 0.
  if (havewindows != 0) calcwindows = type != 0 ? 3 : PointCount > 1 ? 1 : 0;
  const int s = std::clamp(CalPoints[0].Slot, 0, kPsgSlots - 1);
  // Mode 21 fits S as a parameter of its own, while mode 20 derives it from N and C. Three points
  // of type 0 with windows give calcwindows 1 and so mode 21.
  e.fts = type != 0 || calcwindows == 1 ? 21 : 20;
  usesampleroll = 0;
  alternatePair = 0;
  PSGCalc_CollectSlots();
  CalcCacheAllValid();
  auto add = [&](const ParmSpec& p, double* v) {
    SRFit_AddParm(v, p.name, p.lower, p.upper, p.grid, p.step);
  };
  PSGCalc_Clear();
  add(kN, &e.SlotN[s]);
  add(kC, &e.SlotC[s]);
  if (e.fts == 21 && PointCount > 1) add(kS, &e.SlotS[s]);
  // The linear step starts from the same neutral values for each point, so nothing left in the
  // slot by an earlier point leaks into the solution.
  e.SlotN[s] = e.SlotC[s] = e.SlotS[s] = 0.0;
  e.SlotW[s] = 1.0;
  NcsPrep(type, 0);
  // The linear solution is kept apart because the fit overwrites the slot, and prepS is needed
  // again if the fitted S proves impossible.
  prepN = e.SlotN[s], prepC = e.SlotC[s], prepS = e.SlotS[s], prepW = e.SlotW[s];
  const char* kPrefit =
      "t=%.3f, %s, prefit:  prepN,C,S,W=%.5f,%.5f,%.5f,%.5f, fts=%d, nsing=%d, mse_prep=%.6f, "
      "type=%d, calcwindows=0x%x, havewindows=0x%x";
  if (ReduceLogging(*this))
    ReduceLog(*this, StrPrintf(kPrefit, PointSeconds(*this), "fitNCS", prepN, prepC, prepS, prepW,
                               e.fts, ncsStatus, prepMse, type, calcwindows, havewindows));
  PreFitHook(s);
  double m = SRFit_FitFlagged(50);
  if (e.fts == 21 && calcwindows == 1) {
    if (ReduceLogging(*this))
      ReduceLog(*this, StrPrintf("t=%.3f, fitNCS, firstfit:  N,C,S=%.5f,%.5f,%.5f, mse=%.6f, "
                                 "calcwindows=%d, havewindows=%d",
                                 PointSeconds(*this), e.SlotN[s], e.SlotC[s], e.SlotS[s], m,
                                 calcwindows, havewindows));
    // N, C and S must satisfy N² + C² + S² <= 1. With N = 0.6, C = 0.6 and S = 0.7, the 0.28 left
    // over is less than 0.49, so S goes back to its linear value and is held there while N and C
    // are fitted again.
    if (1.0 - e.SlotN[s] * e.SlotN[s] - e.SlotC[s] * e.SlotC[s] < e.SlotS[s] * e.SlotS[s]) {
      e.SlotS[s] = prepS;
      PSGCalc_Clear();
      add(kN, &e.SlotN[s]);
      add(kC, &e.SlotC[s]);
      m = SRFit_FitFlagged(50);
    }
  }
  // These are the values of the plain N/C/S fit. The fit with W works in the same slot and must be
  // undone from here, and the soft calibration starts its own N/C/S fit from them.
  const double savedN = e.SlotN[s], savedC = e.SlotC[s], savedS = e.SlotS[s], savedW = e.SlotW[s];
  if (ReduceLogging(*this))
    ReduceLog(*this, StrPrintf("t=%.3f, fitNCS, saveN,C,S,W=%.5f,%.5f,%.5f,%.5f, mse=%.6f, "
                               "calcwindows=0x%x, havewindows=0x%x",
                               PointSeconds(*this), savedN, savedC, savedS, savedW, m, calcwindows,
                               havewindows));
  // This is 1 only for a single point with windows present, since several points or a nonzero type
  // would have set calcwindows. It stops PsgFitErrors from raising the sigmas.
  const int keep = havewindows != 0 && calcwindows == 0 ? 1 : 0;
  // Both matrices stay all zero unless the fit with W fills them, and they are stored at the end
  // either way.
  RMat4 mueller{}, muellerErr{};
  if (SampleType == 8 && PointCount > 1) {
    // N, C, S and W: the m22 term of a depolarising sample.
    e.fts = type != 0 || calcwindows == 1 ? 26 : 25;
    alternatePair = 0;
    PSGCalc_Clear();
    add(kN, &e.SlotN[s]);
    add(kC, &e.SlotC[s]);
    add(kW, &e.SlotW[s]);
    if (e.fts == 26) add(kS, &e.SlotS[s]);
    e.SlotN[s] = e.SlotC[s] = e.SlotS[s] = 0.0;
    e.SlotW[s] = 1.0;
    NcsPrep(type, 1);
    prepN = e.SlotN[s], prepC = e.SlotC[s], prepS = e.SlotS[s], prepW = e.SlotW[s];
    if (ReduceLogging(*this))
      ReduceLog(*this, StrPrintf(kPrefit, PointSeconds(*this), "fitNCSW", prepN, prepC, prepS,
                                 prepW, e.fts, ncsStatus, prepMse, type, calcwindows, havewindows));
    PreFitHook(s);
    SRFit_FitFlagged(50);
    if (calcwindows == 1 &&
        1.0 - e.SlotN[s] * e.SlotN[s] - e.SlotC[s] * e.SlotC[s] < e.SlotS[s] * e.SlotS[s]) {
      // Unlike the plain fit, which holds S at its linear value, this fallback changes to mode 25,
      // where S follows from N and C, and then fits N, C and W only.
      e.SlotS[s] = 0.0;
      e.fts = 25;
      PSGCalc_Clear();
      add(kN, &e.SlotN[s]);
      add(kC, &e.SlotC[s]);
      add(kW, &e.SlotW[s]);
      SRFit_FitFlagged(50);
    }
    PsgFitErrors(keep);
    const double mw = SRFit_FitFlagged(0);
    const double sn = SRFit_ParmSigmaByName("N"), sc = SRFit_ParmSigmaByName("C"),
                 ss = SRFit_ParmSigmaByName("S"), sw = SRFit_ParmSigmaByName("W");
    // Only four elements are reported: m12 = -N, m22 = W, m33 = C and m34 = S. The rest, m11
    // included, stay zero.
    mueller.m[1] = -e.SlotN[s], mueller.m[5] = e.SlotW[s], mueller.m[10] = e.SlotC[s],
    mueller.m[11] = e.SlotS[s];
    muellerErr.m[1] = sn, muellerErr.m[5] = sw, muellerErr.m[10] = sc, muellerErr.m[11] = ss;
    if (DL_Acquire.load() > 0) {
      LogDiagnoseFlagS(
          StrPrintf(
              "fitNCSW, mse_s2s3=%.6f, N,C,S,W=%.5f,%.5f,%.5f,%.5f,  dNCSW=%.5f,%.5f,%.5f,%.5f", mw,
              e.SlotN[s], e.SlotC[s], e.SlotS[s], e.SlotW[s], SRFit_ParmErrorByName("N"),
              SRFit_ParmErrorByName("C"), SRFit_ParmErrorByName("S"), SRFit_ParmErrorByName("W")),
          1);
      LogDiagnoseFlagS(StrPrintf("fitNCS, m12,m22,m33,m34=%.5f,%.5f,%.5f,%.5f, d=%.5f,%.5f,%.5f",
                                 mueller.m[1], mueller.m[5], mueller.m[10], mueller.m[11],
                                 muellerErr.m[1], muellerErr.m[5], muellerErr.m[10]),
                       1);
    }
    // Psi and Delta are to come from the plain N/C/S fit, so the slot gets its values back. The
    // outcome of the fit with W lives on only in the two matrices.
    e.SlotN[s] = savedN, e.SlotC[s] = savedC, e.SlotS[s] = savedS, e.SlotW[s] = savedW;
  }
  if (SampleType == 10 && PointCount >= 2) SoftCalibration(type, s, savedN, savedC, savedS, savedW);
  NcsToPsiDeltaSlot(type, GetEllips_Type(type), s);
  if (ReduceLogging(*this))
    ReduceLog(*this,
              StrPrintf("t=%.3f, fitNCS, prepPDD=%.5f,%.5f,%.5f, fts=%d", PointSeconds(*this),
                        e.SlotPsi[s], e.SlotDelta[s], e.SlotDepol[s], e.fts));
  PSGCalc_Clear();
  add(kPsi, &e.SlotPsi[s]);
  add(kDel, &e.SlotDelta[s]);
  // When S comes from the windows alone, Psi and Delta are settled first, and the depolarisation
  // joins the list only afterwards.
  if (calcwindows == 1) SRFit_Fit(10);
  // Depolarisation can be fitted only where S was measured apart from N and C. With a derived S,
  // N² + C² + S² is 1 by construction and says nothing about it.
  if ((type != 0 || calcwindows == 1) && PointCount > 1) add(kDepol, &e.SlotDepol[s]);
  auto pddLine = [&](const char* label, double merit0) {
    return StrPrintf("fitPDD%d, %s=%.6f, PDD=%.5f,%.5f,%.5f,  dPDD=%.5f,%.5f,%.5f", e.fts, label,
                     merit0, e.SlotPsi[s], e.SlotDelta[s], e.SlotDepol[s],
                     SRFit_ParmErrorByName("Psi"), SRFit_ParmErrorByName("Del"),
                     SRFit_ParmErrorByName("Depol"));
  };
  if (ReduceLogging(*this)) ReduceLog(*this, pddLine("mse0", SRFit_Fit(0)));
  PreFitHook(s);
  m = SRFit_FitFlagged(10);
  if (ReduceLogging(*this)) ReduceLog(*this, pddLine("mse10", m));
  PsgFitErrors(keep);
  SRFit_FitFlagged(0);
  double& delta = e.SlotDelta[s];
  // Folding works through the reference, so the slot and the result record both take the folded
  // angle.
  DeltaFold(type, delta);
  PsgPointResultRec& r = PsgPointResult;
  r.psi = e.SlotPsi[s], r.delta = delta, r.depol = e.SlotDepol[s];
  r.psiErr = SRFit_ParmSigmaByName("Psi"), r.deltaErr = SRFit_ParmSigmaByName("Del");
  r.depolErr = SRFit_ParmSigmaByName("Depol");
  // A Psi or Delta the points do not determine is a failed reduction, not
  // a measurement: the point is marked not measured.
  r.measured = std::isfinite(r.psi) && std::isfinite(r.delta) && PsgBarDetermined(r.psiErr) &&
                       PsgBarDetermined(r.deltaErr)
                   ? 1
                   : 0;
  if (ReduceLogging(*this))
    ReduceLog(*this, StrPrintf("t=%.3f, fitNCS, finalPDD=%.5f,%.5f,%.5f,  dPDD=%.5f,%.5f,%.5f",
                               PointSeconds(*this), r.psi, r.delta, r.depol, r.psiErr, r.deltaErr,
                               r.depolErr));
  if (r.measured == 0) {
    // The train gave no value (its reason is logged): no number stands
    // for the point.
    PsgPointResultNotMeasured();
  }
  // Slots 0 and 1 both get the result, whichever slot the fit used. Since r refers to the global
  // record, a failed point hands them the not-measured values just set there, with errors of 90.
  for (int k = 0; k < 2; ++k) {
    e.SlotPsi[k] = r.psi, e.SlotDelta[k] = r.delta, e.SlotPsiErr[k] = r.psiErr;
    e.SlotDeltaErr[k] = r.deltaErr, e.SlotDepol[k] = r.depol, e.SlotDepolErr[k] = r.depolErr;
  }
  e.SampleMueller = mueller;
  e.SampleMuellerErr = muellerErr;
  alternatePair = 0;
}

// Brings Delta into the turn that starts at minDelta, then for type 0 into 0 to 180. With minDelta
// at -90, a Delta of 275 becomes -85, and 85 for type 0; cos Delta is unchanged throughout. Each
// test shifts by one turn at most, which suits the fit's limits of -360 and 360.
void PSG_Class::DeltaFold(int type, double& delta) const {
  if (delta > minDelta + 360.0) delta -= 360.0;
  if (delta < minDelta) delta += 360.0;
  if (type == 0) {
    // Without the retarder the handedness is not measured: Delta 0..180.
    if (delta > 180.0) delta -= 360.0;
    if (delta < -180.0) delta += 360.0;
    if (delta < 0.0) delta = -delta;
  }
}

// Runs three Psi/Delta fits under different settings and records each, then fits N, C and S
// together with corrections of the train, and last the plate's birefringence alone. It needs at
// least two points, which the caller checks. On return the slot holds the corrected N, C and S,
// from which the caller converts again.
void PSG_Class::SoftCalibration(int type, int s, double savedN, double savedC, double savedS,
                                double savedW) {
  SampleElement& e = Sample;
  const int savedType = e.fts;
  const int keep = havewindows != 0 && calcwindows == 0 ? 1 : 0;
  UseAltCoefficients = 0;
  auto add = [&](const ParmSpec& p, double* v) {
    SRFit_AddParm(v, p.name, p.lower, p.upper, p.grid, p.step);
  };
  // The sigmas read after each fit are the ones set here, so this must run between a fit and the
  // reading of its errors.
  auto errorStep = [&] {
    PsgFitErrors(keep);
    SRFit_FitFlagged(0);
  };
  auto pddLine = [&](const char* label, double merit) {
    return StrPrintf("fitPDD%d, %s=%.6f, PDD=%.5f,%.5f,%.5f,  dPDD=%.5f,%.5f,%.5f", e.fts, label,
                     merit, e.SlotPsi[s], e.SlotDelta[s], e.SlotDepol[s],
                     SRFit_ParmErrorByName("Psi"), SRFit_ParmErrorByName("Del"),
                     SRFit_ParmErrorByName("Depol"));
  };
  auto overrideLine = [&](double merit) {
    if (ReduceLogging(*this))
      ReduceLog(*this, StrPrintf("xcxs override fitPDD%d, mse10=%.6f, PDD=%.5f,%.5f,%.5f,  "
                                 "dPDD=%.5f,%.5f,%.5f",
                                 e.fts, merit, e.SlotPsi[s], e.SlotDelta[s], e.SlotDepol[s],
                                 SRFit_ParmErrorByName("Psi"), SRFit_ParmErrorByName("Del"),
                                 SRFit_ParmErrorByName("Depol")));
  };
  // The three Psi/Delta fits under different model settings.
  NcsToPsiDeltaSlot(type, GetEllips_Type(type), s);
  PSGCalc_Clear();
  add(kPsi, &e.SlotPsi[s]);
  add(kDel, &e.SlotDelta[s]);
  if (calcwindows == 1) SRFit_Fit(10);
  if (type != 0 || calcwindows == 1) add(kDepol, &e.SlotDepol[s]);
  if (ReduceLogging(*this)) ReduceLog(*this, pddLine("mse0", SRFit_Fit(0)));
  double merit = SRFit_FitFlagged(10);
  if (ReduceLogging(*this)) ReduceLog(*this, pddLine("mse10", merit));
  errorStep();
  DeltaFold(type, e.SlotDelta[s]);
  PsiDeltaSet.value[4] = e.SlotPsi[s], PsiDeltaSet.value[5] = e.SlotDelta[s];
  PsiDeltaSet.error[4] = SRFit_ParmSigmaByName("Psi");
  PsiDeltaSet.error[5] = SRFit_ParmSigmaByName("Del");
  const double psiA = e.SlotPsi[s], deltaA = e.SlotDelta[s], depolA = e.SlotDepol[s];
  const double depolAErr = SRFit_ParmSigmaByName("Depol");

  // The parameter list is not cleared, so the second fit varies the same quantities and starts
  // from the folded outcome of the first.
  PSGCalc_CollectSlots();
  merit = SRFit_FitFlagged(10);
  overrideLine(merit);
  errorStep();
  DeltaFold(type, e.SlotDelta[s]);
  PsiDeltaSet.value[6] = e.SlotPsi[s], PsiDeltaSet.value[7] = e.SlotDelta[s];
  PsiDeltaSet.error[6] = SRFit_ParmSigmaByName("Psi");
  PsiDeltaSet.error[7] = SRFit_ParmSigmaByName("Del");
  const double depolB = e.SlotDepol[s], depolBErr = SRFit_ParmSigmaByName("Depol");

  // The third fit starts from the first one's figures, not the second's, so it differs from the
  // first by its settings and not by a shifted start.
  e.SlotPsi[s] = psiA, e.SlotDelta[s] = deltaA, e.SlotDepol[s] = depolA;
  Equalisation.EqFixed = 1;
  PSGCalc_CollectSlots();
  merit = SRFit_FitFlagged(10);
  overrideLine(merit);
  errorStep();
  DeltaFold(type, e.SlotDelta[s]);
  const double psiC = e.SlotPsi[s], deltaC = e.SlotDelta[s], depolC = e.SlotDepol[s];
  const double psiCErr = SRFit_ParmSigmaByName("Psi"), deltaCErr = SRFit_ParmSigmaByName("Del");
  const double depolCErr = SRFit_ParmSigmaByName("Depol");
  // The flag must be down again before the next collection of slots, so that the fits with
  // corrections do not run with the equalisation held fixed.
  Equalisation.EqFixed = 0;

  e.SlotPsi[s] = psiA, e.SlotDelta[s] = deltaA, e.SlotDepol[s] = depolA;
  // The conversion above had moved fts to a Psi/Delta mode. The N/C/S fit below needs the earlier
  // mode back, and its tests for mode 21 decide whether S is fitted.
  e.fts = savedType;
  PSGCalc_CollectSlots();
  // The collection cleared the results: the three fits' figures go in now.
  SoftDepolA = depolA, SoftDepolAErr = depolAErr, SoftDepolB = depolB, SoftDepolBErr = depolBErr;
  SoftPsiC = psiC, SoftPsiCErr = psiCErr, SoftDeltaC = deltaC, SoftDeltaCErr = deltaCErr;
  SoftDepolC = depolC, SoftDepolCErr = depolCErr;
  CalcCacheFitMode();
  // The retarder's corrections are fitted: its stage is evaluated afresh
  // every time.
  if (type == 1) Cache.CompensatorValid = 0;
  RetarderElement& r = Retarder;
  if (ReduceLogging(*this))
    ReduceLog(*this,
              StrPrintf("t=%.3f, fitNCSRsAttn, prefit:  N,C,S,Rs,Attn,az,el,k=%.5f,%.5f,%.5f,"
                        "%.5f,%.5f,%.5f,%.5f,%.5f",
                        PointSeconds(*this), e.SlotN[s], e.SlotC[s], e.SlotS[s], Analyzer.AsOffset,
                        Equalisation.AttnOffset, r.AzExtra, r.ElExtra, r.ThickExtra));

  // N, C, S with the train's corrections.
  e.SlotN[s] = savedN, e.SlotC[s] = savedC, e.SlotS[s] = savedS, e.SlotW[s] = savedW;
  PSGCalc_Clear();
  add(kN, &e.SlotN[s]);
  add(kC, &e.SlotC[s]);
  if (e.fts == 21) add(kS, &e.SlotS[s]);
  // N, C and S settle before the corrections are added. The list is not cleared in between, so the
  // second fit varies them all together: eight parameters for type 1, four for type 0 in mode 20.
  SRFit_FitFlagged(10);
  SRFit_AddParm(&Analyzer.AsOffset, "Rs", -9, 9, 1, -0.001);
  SRFit_AddParm(&Equalisation.AttnOffset, "Attn", -0.1, 0.1, 1, -0.001);
  // For other types the retarder's three values are not varied, and the results below simply copy
  // what its fields hold.
  if (type == 1) {
    SRFit_AddParm(&r.AzExtra, "Az", -0.2, 0.2, 1, -0.001);
    SRFit_AddParm(&r.ElExtra, "El", -0.2, 0.2, 1, -0.001);
    SRFit_AddParm(&r.ThickExtra, "K", -200, 200, 1, -0.1);
  }
  SRFit_FitFlagged(50);
  PsgFitErrors(keep);
  const double merit50 = SRFit_FitFlagged(0);
  AzResult = r.AzExtra, AzResultErr = SRFit_ParmSigmaByName("Az");
  ElResult = r.ElExtra, ElResultErr = SRFit_ParmSigmaByName("El");
  KResult = r.ThickExtra, KResultErr = SRFit_ParmSigmaByName("K");
  // The fitted quantity is an offset from 1, so an offset of -0.02 is reported as 0.98.
  AttnResult = 1 + Equalisation.AttnOffset, AttnResultErr = SRFit_ParmSigmaByName("Attn");
  RsResult = Analyzer.AsOffset, RsResultErr = SRFit_ParmSigmaByName("Rs");
  if (ReduceLogging(*this))
    ReduceLog(*this,
              StrPrintf("t=%.3f, fitNCSRsAttn, mse50=%.6f, N,C,S,Rs,AttnAzElK=%.5f,%.5f,%.5f,%5f,"
                        "%5f,%.5f,%5f,%5f  dNCSRsAttnAzElK=%.5f,%.5f,%.5f,%.5f,%.5f,%.5f,%5f,%5f",
                        PointSeconds(*this), merit50, e.SlotN[s], e.SlotC[s], e.SlotS[s],
                        Analyzer.AsOffset, Equalisation.AttnOffset, r.AzExtra, r.ElExtra,
                        r.ThickExtra, SRFit_ParmErrorByName("N"), SRFit_ParmErrorByName("C"),
                        SRFit_ParmErrorByName("S"), SRFit_ParmErrorByName("Rs"),
                        SRFit_ParmErrorByName("Attn"), SRFit_ParmErrorByName("Az"),
                        SRFit_ParmErrorByName("El"), SRFit_ParmErrorByName("K")));

  // The plate's birefringence at the point's wavelength.
  PSGCalc_Clear();
  SRFit_AddParm(&r.DnOverride, "DelN", -500, 500, 1, -0.1);
  // The index functions take the wavelength scaled by 0.0001, so 5000 becomes 0.5. The
  // birefringence is fitted in thousandths: indices of 1.553 and 1.544 give a start of 9.
  const double x = CalPoints[0].wvl * 0.0001;
  const double ne = ExtIndex(x), no = OrdIndex(x);
  const double start = (ne - no) * 1000;
  r.DnOverride = start;
  SRFit_FitFlagged(50);
  errorStep();
  DelNResult = r.DnOverride, DelNResultErr = SRFit_ParmSigmaByName("DelN");
  DelNStart = start, DelNSpare = 0;
  // The fitted value is copied out first, as the override is only meant to last for this fit.
  r.DnOverride = 0;
  if (ReduceLogging(*this))
    ReduceLog(*this,
              StrPrintf("softcal: mwvl=%.4f, start=%.6f, end=%.6f\xB1%.6f, %.9f-%.9f, num=%d", x,
                        start, DelNResult, DelNResultErr, ne, no, PointCount));
  // Where S was not fitted it is rebuilt from the corrected N and C, taking the positive root: 0.6
  // and 0.6 give about 0.529. If noise pushes N² + C² past 1, S becomes 0 instead of a NaN.
  if (e.fts != 21) {
    const double rest = 1 - e.SlotN[s] * e.SlotN[s] - e.SlotC[s] * e.SlotC[s];
    e.SlotS[s] = rest > 0 ? std::sqrt(rest) : 0.0;
  }
}

// ---- the Mueller matrix by SVD ----

void PSG_Class::MM_prep() {
  mm_nsing = 0;
  MM_prep_SVD();
}

// Solves for the sample's normalised Mueller matrix and leaves it in Sample.SampleMueller.
// Elements m14, m24 and m34 are solved only if some point has sub-measurement code 4. The caller's
// alwaysSvd comes back, but fts stays at 2 and calcwindows at 0.
void PSG_Class::MM_prep_SVD() {
  bool retarder = false;
  for (int i = 0; i < PointCount; ++i)
    if (CalPoints[static_cast<std::size_t>(i)].subMeasCode == 4) retarder = true;
  const int keptSvd = alwaysSvd;
  alwaysSvd = 1;
  Sample.fts = 2;
  alternatePair = 0;
  calcwindows = 0;
  WorkingSetUpdate();
  PSGCalc_Clear();
  RMat4& mm = Sample.SampleMueller;
  mm = RMat4{};
  // The measured ratios fix the matrix only up to a factor, so m11 is held at 1 and not solved.
  // The bottom row is not solved either and stays zero.
  mm.m[0] = 1.0;
  if (retarder)
    for (int k = 0; k < 3; ++k)
      SRFit_AddParm(&mm.m[kRetarderElements[k]], kRetarderNames[k], -1.1, 1.1, 0, -0.001);
  for (int k = 0; k < 8; ++k)
    SRFit_AddParm(&mm.m[kPlainElements[k]], kPlainNames[k], -1.1, 1.1, 0, -0.001);
  const bool logging = ReduceLogging(*this);
  auto matrixLine = [&](const char* label, double fit) {
    std::string t = StrPrintf("MM prep SVDsolve(%s)=%g(%g) ", label, fit, merit);
    for (int r = 0; r < 4; ++r)
      t += StrPrintf("(%9.7f,%9.7f,%9.7f,%9.7f)", mm.m[4 * r], mm.m[4 * r + 1], mm.m[4 * r + 2],
                     mm.m[4 * r + 3]);
    return t + " " + TickSince1(0);
  };
  if (logging) ReduceLog(*this, matrixLine("presolve", SRFit_Fit(0)));
  const double m = SRFit_FitSVD(1, 1);
  mm_nsing = svd.zeroedCount;
  if (logging) {
    if (ReduceLogging(*this))
      ReduceLog(*this, StrPrintf("MM prep SVDsolve=%g, nsingular=%d, %s, wvl=%.3f", m, mm_nsing,
                                 TickSince1(0).c_str(), CalPoints[0].wvl));
    ReduceLog(*this, matrixLine("postsolve", SRFit_Fit(0)));
  }
  alwaysSvd = keptSvd;
  if (logging) ReduceLog(*this, matrixLine("nonratio", SRFit_Fit(0)));
}

// ---- the partial Mueller-matrix solver ----

int PSG_Class::svdMMpart_process(int m, const int* flags, double* coef, const RMat4* bases) {
  // Writes the sample matrix as a mix of basis matrices and solves for the weights whose flag is
  // set, from two equations per point. Basis 0 is the reference, and coef supplies the fixed
  // weights on entry and receives the solved ones.
  int mfit = 0;
  for (int j = 0; j < m; ++j) mfit += flags[j] != 0 ? 1 : 0;
  // The solver's own log, with the other lines of the point reduction.
  auto svdLog = [this](const std::string& text, bool stamp) {
    if (ReduceLogging(*this)) SvdSolver_Class::SvdSolver_Log(text, stamp);
  };
  svdLog(StrPrintf("svdMMpart_process: svdMMpartnum=%d, svdMMpartnumfit=%d", m, mfit), true);
  const int keptMode = Sample.fts;
  const RMat4 keptMM = Sample.SampleMueller;
  Sample.fts = 2;
  WorkingSetUpdate();
  const int n = PointCount;
  SvdSolver_Class& solver = mmPartSvd;
  // Nothing to solve, or no room for the system, leaves coef at its start values. Only fts needs
  // restoring here, because the sample matrix has not been touched yet.
  if (mfit < 1 || n < 1 || solver.SvdSolver_Resize(2 * n, mfit) == 0) {
    Sample.fts = keptMode;
    return 0;
  }
  solver.SvdSolver_Clear();
  for (int i = 0; i < n; ++i) {
    const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
    const double alpha = p.AlphaMeas, beta = p.BetaMeas;
    const double sd = std::sqrt(p.dAlpha * p.dAlpha + p.dBeta * p.dBeta);
    // Noisier points count less: a combined error of 0.002 gives a weight of 0.5. Errors below
    // 0.001 all get weight 1, which also avoids dividing by zero.
    const double w = sd < 0.001 ? 1.0 : 0.001 / sd;
    svdLog(StrPrintf("i=%d of %d, alpha=%.5f, beta=%.5f, x=%.3f, y=%.3f, z=%.3f, u=%.3f, v=%.3f, "
                     "du=%.3f, dv=%.3f",
                     i + 1, n, alpha, beta, p.StokesFinal.s2, p.StokesFinal.s3, p.StokesFinal.s4,
                     p.AlphaCor, p.BetaCor, w, w),
           false);
    const int r0 = 2 * i, r1 = 2 * i + 1;
    double d0 = 1.0, a0 = 0.0, b0 = 0.0;
    int col = 0;
    for (int j = 0; j < m; ++j) {
      Sample.SampleMueller = bases[j];
      const AlphaBeta ab = PSGCalc_ModelAlphaBeta(i);
      double dc, a, b;
      // Basis 0 must come first, since the other columns are measured against its intensity and
      // ratios. Dc belongs to the evaluation just made and is read before the next one.
      if (j == 0) {
        d0 = Dc;
        a0 = ab.alpha, b0 = ab.beta;
        dc = 1.0, a = a0, b = b0;
      } else {
        // Each basis includes m11 = 1, so subtracting the reference leaves the effect of its own
        // elements. With d0 = 2, a0 = 0.1, Dc = 3 and a model alpha of 0.2, dc is 0.5 and a is 0.3
        // - 0.1 = 0.2.
        dc = Dc / d0 - 1.0;
        a = Dc * ab.alpha / d0 - a0;
        b = Dc * ab.beta / d0 - b0;
      }
      svdLog(StrPrintf(j == 0 ? "j=%d, fit=%d, val=%.5f, dc11=%.5f, a211=%.5f, b211=%.5f, "
                                "dc11=%.5f, a211=%.5f, b211=%.5f"
                              : "j=%d, fit=%d, val=%.5f, dcmm=%.5f, a2mm=%.5f, b2mm=%.5f, "
                                "dc=%.5f, a2=%.5f, b2=%.5f",
                       j, flags[j], coef[j], Dc, ab.alpha, ab.beta, dc, a, b),
             false);
      // The model's alpha is a ratio of two sums that are both linear in the weights. Multiplying
      // by the denominator makes the equation linear: for a = 0.2, dc = 0.5 and a measured alpha
      // of 0.15, the factor is 0.2 - 0.075 = 0.125.
      const double ra = j == 0 ? a0 - alpha : a - dc * alpha;
      const double rb = j == 0 ? b0 - beta : b - dc * beta;
      if (flags[j] != 0) {
        solver.A[r0][col] = w * ra;
        solver.A[r1][col] = w * rb;
        ++col;
      } else {
        // A fixed weight is a known term, so it moves to the right-hand side with its sign
        // reversed.
        solver.b[r0] -= w * ra * coef[j];
        solver.b[r1] -= w * rb * coef[j];
      }
    }
  }
  return svdMMpartSolve(m, flags, coef, keptMode, keptMM, ReduceLogging(*this));
}

// Solved values come back packed, in the order in which the flagged columns were built: flags 0,
// 1, 0, 1 put x[0] into coef[1] and x[1] into coef[3]. The mode and sample matrix that the
// assembly replaced are put back here.
int PSG_Class::svdMMpartSolve(int m, const int* flags, double* coef, int keptMode,
                              const RMat4& keptMM, bool logging) {
  SvdSolver_Class& solver = mmPartSvd;
  solver.SvdSolver_Decompose(mmScale, -1);
  for (int j = 0, col = 0; j < m; ++j)
    if (flags[j] != 0) coef[j] = solver.x[col++];
  if (logging) SvdSolver_Class::SvdSolver_Log("svdMMpart_process: DONE\n\n", false);
  Sample.fts = keptMode;
  Sample.SampleMueller = keptMM;
  return solver.zeroedCount;
}

namespace {

// m11 = 1 and the listed elements set.
RMat4 Basis(std::initializer_list<std::pair<int, double>> elements) {
  RMat4 b{};
  b.m[0] = 1.0;
  for (const auto& [k, v] : elements) b.m[k] = v;
  return b;
}

}  // namespace

// Solves the matrix elements one basis each, against a reference with only m11 set, and stores the
// result in the sample as well as returning it.
RMat4 PSG_Class::svdMMpartPrepMM() {
  bool retarder = EllipsTypeActive() != 0;
  for (int i = 0; i < PointCount; ++i)
    if (CalPoints[static_cast<std::size_t>(i)].subMeasCode == 4) retarder = true;
  // m12, m13, m21, m22, m23, m31, m32, m33, then m14, m24, m34.
  constexpr int kElements[11] = {1, 2, 4, 5, 6, 8, 9, 10, 3, 7, 11};
  RMat4 bases[12];
  int flags[12];
  double coef[12];
  bases[0] = Basis({});
  flags[0] = 0;
  coef[0] = 1.0;
  for (int j = 1; j < 12; ++j) {
    const int k = kElements[j - 1];
    bases[j] = Basis({{k, 1.0}});
    flags[j] = 1;
    // These starts matter when the solver returns early: the result is then a matrix with m11, m22
    // and m33 at 1 and the rest zero.
    coef[j] = k == 5 || k == 10 ? 1.0 : 0.0;
  }
  // The three retarder elements stand last in the list, so cutting the count from 12 to 9 drops
  // exactly those.
  const int m = retarder ? 12 : 9;
  mm_nsing = svdMMpart_process(m, flags, coef, bases);
  RMat4 mm{};
  mm.m[0] = 1.0;
  for (int j = 1; j < m; ++j) mm.m[kElements[j - 1]] = coef[j];
  Sample.SampleMueller = mm;
  return mm;
}

// Solves N, C, S and W with the partial solver, using one basis for each and its symmetric
// elements, such as m12 = m21 = -N. If the solver returns early, the starts come through as N = 0,
// C = 1, S = 0 and W = 1.
void PSG_Class::svdMMpartPrepNCS(int sFlag, int wFlag) {
  ncsN = ncsC = ncsS = ncsW = -9999;
  ncsStatus = 0;
  const bool several = PointCount > 1;
  const RMat4 bases[5] = {Basis({}), Basis({{1, -1.0}, {4, -1.0}}), Basis({{10, 1.0}, {15, 1.0}}),
                          Basis({{11, 1.0}, {14, -1.0}}), Basis({{5, 1.0}})};
  // A single point gets neither S nor W as an unknown: W then stays at 1 and S is derived below.
  const int solveS = several && (sFlag != 0 || calcwindows == 1) ? 1 : 0;
  int flags[5] = {0, 1, 1, solveS, several && wFlag != 0 ? 1 : 0};
  double coef[5] = {1.0, 0.0, 1.0, 0.0, 1.0};
  ncsStatus = svdMMpart_process(5, flags, coef, bases);
  ncsN = coef[1], ncsC = coef[2], ncsW = coef[4];
  if (solveS != 0) {
    ncsS = coef[3];
  } else {
    // A derived S is the positive root, since N and C do not tell its sign: N = 0.6 and C = 0 give
    // 0.8. A negative remainder is cut to 0.
    const double f = 1.0 - ncsN * ncsN - ncsC * ncsC;
    ncsS = f < 0.0 ? 0.0 : std::sqrt(f);
  }
}

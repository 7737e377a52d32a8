// The reduction of a Mueller-matrix point: the sample's normalised Mueller
// matrix fitted to every stored sub-measurement, then the same point as a
// Jones matrix in the generalized-ellipsometry form (rho_pp, rho_ps,
// rho_sp), fitted again and reported as three (Psi, Delta) pairs. The
// diagnostic lines are written only while logging; their fits leave the
// results as they were.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/complex.h"
#include "core/log.h"
#include "core/matrix4.h"
#include "core/message_boxes.h"
#include "core/polarization.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "data/mueller_jones.h"
#include "hardware/link/link_state.h"
#include "hardware/link/simulation_config.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_point_result.h"
#include "model/optics/model.h"
#include "model/optics/window_effects.h"

// Layout as Fit_MM fills it: value[0] and [1] are Psi and Delta of sp, [2] and [3] those of ps,
// [8] and [9] the complex AnisoSs; error[0] to [3] match the first four. The pp pair goes to
// PsgPointResult.
PsiDeltaSetRec PsiDeltaSet;
// The rms difference between the fitted matrix and its Jones description, and the rms of the
// matrix's error bars to judge it by. A difference well above the error bars means that a Jones
// matrix does not describe the sample fully.
double JonesQJ = 0, JonesQJErr = 0;
RMat4 SimMueller{};

namespace {

constexpr double kFitMmDeg = 3.141592653589793238462643383279502884 / 180.0;

// The fitted elements: the fourth column (only with the retarder), then
// the eight of the first three rows and columns.
constexpr int kFitMmColumn4[3] = {3, 7, 11};
// Must stay in step with the index table: index = 4 * row + column, so 7 is row 1, column 3,
// "mm24". The error bars are fetched by these names.
constexpr const char* kFitMmColumn4Names[3] = {"mm14", "mm24", "mm34"};
constexpr int kFitMmPlain[8] = {1, 4, 10, 2, 5, 6, 8, 9};
constexpr const char* kFitMmPlainNames[8] = {"mm12", "mm21", "mm33", "mm13",
                                             "mm22", "mm23", "mm31", "mm32"};

// Either switch turns on the log lines, but message boxes also need fitLog.
bool FitMmLogging(const PSG_Class& g) { return g.fitLog != 0 || DL_Acquire.load() > 0; }

std::string FitMmMatrix(const RMat4& m) {
  std::string t;
  for (int r = 0; r < 4; ++r)
    t += StrPrintf("(%9.7f,%9.7f,%9.7f,%9.7f)", m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2],
                   m.m[4 * r + 3]);
  return t;
}

// A value whose squared modulus is below 1e-10 becomes 0.00001 with the
// sign of its real part, so that it can be divided by.
Complex FitMmNonZero(Complex z) {
  // Only the real part is replaced, the imaginary part stays, so the modulus is at least 0.00001
  // afterwards.
  if (ComplexNorm(z) < 1e-10) return {z.re < 0 ? -0.00001 : 0.00001, z.im};
  return z;
}

// Conjugation reverses the sign of Delta and leaves Psi alone, which is what the search over start
// values varies.
Complex FitMmNegIm(Complex z, bool flip) { return flip ? ComplexConj(z) : z; }

// Psi and Delta (degrees) of a complex ratio.
Complex FitMmAngles(Complex z) {
  // The pair comes back as a Complex, Psi in re and Delta in im: z = i gives (45, 90).
  return {std::atan(ComplexAbs(z)) / kFitMmDeg, std::atan2(z.im, z.re) / kFitMmDeg};
}

// Brings Delta into the 360 degrees starting at minDelta, then for type 0 drops its sign as well.
// With minDelta = -90, 300 becomes -60, and type 0 makes that 60; 200 stays 200, but type 0 turns
// it into -160 and then 160.
void FitMmFold(double& d, double minDelta, int type) {
  while (d > minDelta + 360.0) d -= 360.0;
  while (d < minDelta) d += 360.0;
  if (type == 0) {
    while (d > 180.0) d -= 360.0;
    d = std::abs(d);
  }
}

}  // namespace

// Runs in fixed stages: fit the matrix, convert it to Jones values, settle their signs, refine
// them, apply the windows, then refit as angles. e.fts and e.AnisoForm change with the stages and
// must agree with what the fitted variables hold at that moment, complex parts or degrees.
void PSG_Class::Fit_MM(int type) {
  SampleElement& e = Sample;
  if (PointCount < 1) {
    PsgPointResultNotMeasured();
    return;
  }
  // Without a valid current model the previous minDelta stays in force for the folding at the end.
  if (CurrentModelIndex >= 0 && CurrentModelIndex < kModelCount)
    minDelta = ModelOptionsInUse(Models[CurrentModelIndex]).MinDelta;
  const bool logging = FitMmLogging(*this);
  if (logging) TickSince1(1);
  auto log = [&](const std::string& line) {
    if (logging) LogDiagnoseFlagS(line, 1);
  };
  auto logBox = [&](const std::string& line) {
    if (!logging) return;
    LogDiagnoseFlagS(line, 1);
    if (fitLog != 0) ShowInfoBoxS(line);
  };
  // Clamped because it indexes the slot arrays that the rho references below are bound to.
  const int s = std::clamp(CalPoints[0].Slot, 0, kPsgSlots - 1);
  // The difference is taken in 32 unsigned bits, so it survives a wrap of the tick counter: start
  // 0xFFFFFF00 and now 0x100 give 512 ms. It is computed once, so every log line of this call
  // shows the same t.
  const double t0 =
      0.001 * static_cast<std::uint32_t>(TickMs() - static_cast<std::uint32_t>(pointStartTick));
  RMat4& mm = e.SampleMueller;

  // ---- the Mueller-matrix stage ----
  e.fts = 2;
  alternatePair = 0;
  usesampleroll = 0;
  calcwindows = 0;
  log(StrPrintf("t=%.3f, Fit_MM Num=%d, hwin=%d, cwind=%d, stype=%d, type=%d", t0, PointCount,
                havewindows, 0, SampleType, type));
  PSGCalc_CollectSlots();
  CalcCacheAllValid();
  log(TickSince1(0));
  if (logging)
    logBox(StrPrintf("MM init values mse=%g(%g) ", SRFit_ChiSq(), SRFit_ChiSqFull()) +
           FitMmMatrix(mm) + " " + TickSince1(0));
  PSGCalc_Clear();
  // Normalised elements lie within -1 to 1, so the bounds of 1.1 leave some room for noise. The
  // fourth row is not fitted at all; the Jones description supplies it at the end.
  if (type != 0)
    for (int k = 0; k < 3; ++k)
      SRFit_AddParm(&mm.m[kFitMmColumn4[k]], kFitMmColumn4Names[k], -1.1, 1.1, 0, -0.001);
  for (int k = 0; k < 8; ++k)
    SRFit_AddParm(&mm.m[kFitMmPlain[k]], kFitMmPlainNames[k], -1.1, 1.1, 0, -0.001);
  PreFitHookMM(s);
  if (logging) {
    // Diagnostics only: the matrix is put back after each.
    const RMat4 kept = mm;
    logBox(StrPrintf("MM prelim1 mse=%g(%g) ", SRFit_Fit(0), SRFit_ChiSqFull()) + FitMmMatrix(mm) +
           " " + TickSince1(0));
    PSGCalc_CollectSlots();
    CalcCacheAllValid();
    logBox(StrPrintf("MM prelim2 mse=%g(%g) ", SRFit_Fit(0), SRFit_ChiSqFull()) + FitMmMatrix(mm) +
           " " + TickSince1(0));
    logBox(StrPrintf("MM invert mse=%g(%g) ", SRFit_FitNoLambdaFlagged(1), SRFit_ChiSqFull()) +
           FitMmMatrix(mm) + " " + TickSince1(0));
    mm = kept;
  }
  double merit = SRFit_Fit(20);
  if (logging) {
    logBox(StrPrintf("MM post-div mse=%g(%g) ", merit, SRFit_ChiSqFull()) + FitMmMatrix(mm) + " " +
           TickSince1(0));
    const RMat4 kept = mm;
    logBox(StrPrintf("MM invert mse=%g(%g) ", SRFit_FitNoLambdaFlagged(1), SRFit_ChiSqFull()) +
           FitMmMatrix(mm) + " " + TickSince1(0));
    mm = kept;
    // Starts once more from the known simulated matrix. A clearly lower merit here than after the
    // main fit would show that the main fit stopped short.
    if (SimulatorMode.load() != 0) {
      mm = MuellerNormalize(SimMueller);
      logBox(StrPrintf("MM simulstart mse=%g(%g) ", SRFit_Fit(20), SRFit_ChiSqFull()) +
             FitMmMatrix(mm) + " " + TickSince1(0));
      mm = kept;
    }
  }
  // The error bars are needed before the sigmas are fetched by name, and while the matrix elements
  // are still the registered parameters.
  PsgFitErrors(0);
  merit = SRFit_Fit(0);
  // A fixed copy: the Jones stages are compared with it, and the final matrix is built from it.
  const RMat4 M = mm;
  RMat4& err = e.SampleMuellerErr;
  // -1 marks a fourth-column element that was not fitted, as opposed to one with a small error.
  for (int k = 0; k < 3; ++k)
    err.m[kFitMmColumn4[k]] = type != 0 ? SRFit_ParmSigmaByName(kFitMmColumn4Names[k]) : -1.0;
  for (int k = 0; k < 8; ++k) err.m[kFitMmPlain[k]] = SRFit_ParmSigmaByName(kFitMmPlainNames[k]);
  for (int k = 12; k < 16; ++k) err.m[k] = 0.0;
  logBox(StrPrintf("MM errbars mse=%g(%g) ", merit, SRFit_ChiSqFull()) + FitMmMatrix(err) + " " +
         TickSince1(0));
  log(StrPrintf("t=%.3f, Fit_MM MM-Aniso break", t0));

  // ---- the Jones stage ----
  const int ellipsType = GetEllips_Type(type);
  Complex pp, sp, ps, ss;
  double qJ = 0;
  // Mind the argument orders: this call takes pp, sp, ps, ss, while JonesToMueller takes pp, ss,
  // sp, ps. The quality it returns is provisional and is replaced after the refinement.
  MuellerToJones(ellipsType, M, &pp, &sp, &ps, &ss, &qJ, 1);
  JonesQJ = qJ;
  if (logging) {
    const RMat4 jm = JonesToMueller(pp, ss, sp, ps);
    LogDiagnoseFlagS(StrPrintf(">>>qJ=%9.7f, saveMM =", qJ) + FitMmMatrix(M) + " " + TickSince1(0),
                     0);
    LogDiagnoseFlagS(
        StrPrintf(">>>>qJ=%9.7f, JoneMM =", qJ) + FitMmMatrix(jm) + " " + TickSince1(0), 0);
    LogDiagnoseFlagS(StrPrintf(">>>>qJ=%9.7f, diffMM =", qJ) + FitMmMatrix(RMat4Sub(M, jm)) + " " +
                         TickSince1(0),
                     0);
    LogDiagnoseFlagS(StrPrintf(">>>N jones=(%9.7f,%9.7f, %9.7f,%9.7f) (%9.7f,%9.7f, %9.7f,%9.7f)",
                               pp.re, pp.im, sp.re, sp.im, ps.re, ps.im, ss.re, ss.im),
                     1);
  }
  AnisoSs = ss;
  log(StrPrintf("t=%.3f, Fit_MM Aniso break 1, %s", t0, TickSince1(0).c_str()));
  if (logging) TickSince2(1);
  // These alias the slot's Psi and Delta but hold the real and imaginary part of rho until the
  // angle step converts them to degrees. The parameters are named "Psi" and "Del" in both forms.
  double& rhoRe = e.SlotPsi[s];
  double& rhoIm = e.SlotDelta[s];
  auto tryValues = [&]() {
    return StrPrintf("sp,ps,rho (%.5f,%.5f) (%.5f,%.5f) (%.5f,%.5f)", AnisoAsp.re, AnisoAsp.im,
                     AnisoAps.re, AnisoAps.im, rhoRe, rhoIm);
  };
  int best = 0;
  double bestMerit = 0;
  Complex bestPp = pp, bestSp = sp, bestPs = ps;
  // Tries every combination of signs for the three imaginary parts, with i as a bit pattern: bit 0
  // conjugates pp, bit 1 sp, bit 2 ps. So i = 5 conjugates pp and ps and keeps sp. Only rho is
  // fitted in each try; ps and sp are held.
  for (int i = 0; i < 8; ++i) {
    const Complex tps = FitMmNegIm(ps, i >= 4), tsp = FitMmNegIm(sp, i == 2 || i == 3 || i >= 6),
                  tpp = FitMmNegIm(pp, (i & 1) != 0);
    e.fts = 501;
    e.AnisoForm = 2;
    PSGCalc_Clear();
    SRFit_AddParm(&rhoRe, "Psi", -10000, 10000, 0, 0.001);
    SRFit_AddParm(&rhoIm, "Del", -10000, 10000, 0, 0.001);
    AnisoAps = tps, AnisoAsp = tsp;
    // Set anew in each try, since the fit before has moved rho.
    rhoRe = tpp.re, rhoIm = tpp.im;
    if (logging) logBox("Jones try: " + tryValues());
    const double m0 = logging ? SRFit_ChiSqFull() : 0.0;
    const double m = SRFit_Fit(10);
    // The first try is always taken, so a best one exists; on a tie the earlier try stays.
    if (i == 0 || m < bestMerit) {
      best = i, bestMerit = m;
      bestPp = {rhoRe, rhoIm}, bestSp = tsp, bestPs = tps;
    }
    if (logging)
      logBox(StrPrintf("Jones mse(0,1) %.5f(%.5f,%.5f) ", m, m0, SRFit_ChiSqFull()) + tryValues() +
             StrPrintf(", best=%.5f", bestMerit));
  }
  // The variables still hold the last try, so the winner has to be put back before refining.
  AnisoAps = bestPs, AnisoAsp = bestSp;
  rhoRe = bestPp.re, rhoIm = bestPp.im;
  if (logging) {
    logBox(StrPrintf("Jones mse(ibest=%d) (%.5f) ", best, bestMerit) + tryValues());
    log(StrPrintf("t=%.3f, Fit_MM Aniso break 2, %s, #2%s", t0, TickSince1(0).c_str(),
                  TickSince2(0).c_str()));
  }
  e.fts = 501;
  e.AnisoForm = 2;
  PSGCalc_Clear();
  SRFit_AddParm(&rhoRe, "Psi", -10000, 10000, 0, 0.001);
  SRFit_AddParm(&rhoIm, "Del", -10000, 10000, 0, 0.001);
  SRFit_Fit(0);
  SRFit_FitEachSingly(3);
  double m = SRFit_Fit(10);
  if (logging)
    logBox(StrPrintf("i=%d MM-div mse(0,1) %.5f(%.5f,%.5f) ", best, m, m, SRFit_ChiSqFull()) +
           tryValues() + ", " + TickSince1(0) + ", #2" + TickSince2(0));
  // There is no clearing before this: the four join the two rho parameters, which were refined
  // alone first to give the six-parameter fit a good start.
  SRFit_AddParm(&AnisoAps.re, "psr", -10000, 10000, 0, 0.001);
  SRFit_AddParm(&AnisoAps.im, "psi", -10000, 10000, 0, 0.001);
  SRFit_AddParm(&AnisoAsp.re, "spr", -10000, 10000, 0, 0.001);
  SRFit_AddParm(&AnisoAsp.im, "spi", -10000, 10000, 0, 0.001);
  PreFitHookMM(s);
  m = SRFit_Fit(50);
  if (logging) {
    logBox(StrPrintf("i=%d MM+div mse(0,1) %.5f(%.5f,%.5f) ", best, m, m, SRFit_ChiSqFull()) +
           tryValues() + ", " + TickSince1(0) + ", #2" + TickSince2(0));
    log(StrPrintf("t=%.3f, Fit_MM MM-Aniso break 3", t0));
  }

  // The Jones description's own quality against the fitted matrix.
  e.fts = 1;
  e.AnisoForm = 2;
  pp = {rhoRe, rhoIm}, ps = AnisoAps, sp = AnisoAsp;
  // The squared moduli of the four Jones elements are to add up to 2, which makes the first
  // Mueller element 1. This gives ss, taken as real and positive: 0.90 + 0.05 + 0.05 = 1 leaves ss
  // = 1. If the other three already reach 2, ss becomes 0.00001 so that it can still be divided
  // by.
  const double sumsq = ComplexNorm(pp) + ComplexNorm(ps) + ComplexNorm(sp);
  const double radicand = 2.0 - sumsq;
  double ssRe = radicand > 0 ? std::sqrt(radicand) : 0.0;
  if (ssRe < 0.00001) ssRe = 0.00001;
  ss = {ssRe, 0.0};
  AnisoSs = ss;
  JonesQJ = MuellerRmsDiffByType(ellipsType, M, JonesToMueller(pp, ss, sp, ps));
  JonesQJErr = MuellerRmsByType(ellipsType, err);
  if (logging)
    LogDiagnoseFlagS(StrPrintf(">>>>>>MM2_to_qJ=%9.7f \xC2\xB1 %9.7f, summagsqr=%9.7f", JonesQJ,
                               JonesQJErr, sumsq + ssRe * ssRe),
                     0);
  // Windows are included only when they are present and the retarder is in use, and never for
  // sample types 7 and 9.
  calcwindows = havewindows != 0 && type != 0 ? 1 : 0;
  if (SampleType == 7 || SampleType == 9) calcwindows = 0;
  log(StrPrintf("t=%.3f, *Fit_MM Num=%d, hwin=%d, cwind=%d, stype=%d, type=%d", t0, PointCount,
                havewindows, calcwindows, SampleType, type));
  if (calcwindows == 1) {
    // The cell windows' retardances at the point's wavelength: J becomes
    // W1 J W2.
    double r1 = 0, r2 = 0;
    WinRetAtWvl(WinEffects, CalPoints[0].wvl, r1, r2);
    // A retarder with its axes at 45 degrees. The common factor 1/2 is left out because it cancels
    // in the ratios below; r = 0 gives twice the identity.
    auto window = [](double r) {
      const Complex w{std::cos(r), -std::sin(r)};
      const Complex d = RealAddComplex(1.0, w), o = RealSubComplex(1.0, w);
      return std::array<Complex, 4>{d, o, o, d};
    };
    auto mul = [](const std::array<Complex, 4>& a, const std::array<Complex, 4>& b) {
      return std::array<Complex, 4>{ComplexAdd(ComplexMul(a[0], b[0]), ComplexMul(a[1], b[2])),
                                    ComplexAdd(ComplexMul(a[0], b[1]), ComplexMul(a[1], b[3])),
                                    ComplexAdd(ComplexMul(a[2], b[0]), ComplexMul(a[3], b[2])),
                                    ComplexAdd(ComplexMul(a[2], b[1]), ComplexMul(a[3], b[3]))};
    };
    // The elements are in row order here: pp, ps, sp, ss.
    const std::array<Complex, 4> j =
        mul(mul(window(r1), std::array<Complex, 4>{pp, ps, sp, ss}), window(r2));
    pp = j[0], ps = j[1], sp = j[2], ss = j[3];
  }
  // The generalized ratios: rho_pp = pp/ss, rho_sp = sp/ss, rho_ps = ps/pp.
  ss = FitMmNonZero(ss);
  // The order matters: ps is divided by ss and then by the already divided pp, so ss drops out.
  // With pp = 0.6, ps = 0.06 and ss = 1.2, pp becomes 0.5 and ps 0.05, then 0.1, which is 0.06 /
  // 0.6.
  pp = ComplexDiv(pp, ss);
  sp = ComplexDiv(sp, ss);
  ps = ComplexDiv(ps, ss);
  pp = FitMmNonZero(pp);
  ps = ComplexDiv(ps, pp);
  rhoRe = pp.re, rhoIm = pp.im;
  AnisoAsp = sp, AnisoAps = ps;
  AnisoSs = calcwindows == 1 ? ss : RealDivComplex(1.0, ss);
  e.fts = 1;
  e.AnisoForm = 2;
  PSGCalc_CollectSlots();
  CalcCacheAllValid();
  // No parameters are added for this fit; it goes on with the variables registered before the
  // window step, which now hold the ratios.
  m = SRFit_Fit(50);
  if (logging)
    logBox(
        StrPrintf("window recalc i=%d MM+div mse(0,1) (%.5f,%.5f) ", best, m, SRFit_ChiSqFull()) +
        tryValues() + ", " + TickSince1(0) + ", #2" + TickSince2(0));

  // The angle form and its error bars.
  e.AnisoForm = 0;
  AnisoAps = FitMmAngles(AnisoAps);
  AnisoAsp = FitMmAngles(AnisoAsp);
  {
    // Both parts are converted together before either is overwritten, since each angle depends on
    // both.
    const Complex a = FitMmAngles({rhoRe, rhoIm});
    rhoRe = a.re, rhoIm = a.im;
  }
  PSGCalc_Clear();
  // Psi stays off 0 and 90, where its tangent is zero or infinite. Delta may run to 540 either
  // way, so the fit can cross 180 without meeting a bound; the folding brings it back.
  SRFit_AddParm(&rhoRe, "Psi", 0.01, 89.99, 10, -0.001);
  SRFit_AddParm(&rhoIm, "Del", -540, 540, 10, -0.01);
  SRFit_AddParm(&AnisoAps.re, "Psips", 0.0001, 89.9999, 5, -0.01);
  SRFit_AddParm(&AnisoAps.im, "Delps", -540, 540, 5, -0.01);
  SRFit_AddParm(&AnisoAsp.re, "Psisp", 0.0001, 89.9999, 5, -0.01);
  SRFit_AddParm(&AnisoAsp.im, "Delsp", -540, 540, 5, -0.01);
  const double before = logging ? SRFit_ChiSqFull() : 0.0;
  SRFit_Fit(0);
  if (logging) {
    logBox(StrPrintf("AnisoFinal mse01 (%.5f,%.5f) sp,ps,rho (%.5f,%.5f) (%.5f,%.5f) (%.5f,%.5f)",
                     before, SRFit_ChiSqFull(), AnisoAsp.re, AnisoAsp.im, AnisoAps.re, AnisoAps.im,
                     rhoRe, rhoIm));
    log(StrPrintf("t=%.3f, Fit_MM Aniso break 4, %s", t0, TickSince1(0).c_str()));
  }
  PsgFitErrors(0);
  SRFit_Fit(0);
  // Folded only after the last fit, because for type 0 the sign of Delta is lost here.
  FitMmFold(rhoIm, minDelta, type);
  FitMmFold(AnisoAsp.im, minDelta, type);
  FitMmFold(AnisoAps.im, minDelta, type);

  PsgPointResultRec& r = PsgPointResult;
  r.psi = rhoRe, r.delta = rhoIm;
  r.psiErr = SRFit_ParmSigmaByName("Psi"), r.deltaErr = SRFit_ParmSigmaByName("Del");
  // Only the pp pair decides whether the point counts as measured: both values must be finite and
  // both error bars determined.
  r.measured = std::isfinite(r.psi) && std::isfinite(r.delta) && PsgBarDetermined(r.psiErr) &&
                       PsgBarDetermined(r.deltaErr)
                   ? 1
                   : 0;
  PsiDeltaSet.value[0] = AnisoAsp.re, PsiDeltaSet.value[1] = AnisoAsp.im;
  PsiDeltaSet.value[2] = AnisoAps.re, PsiDeltaSet.value[3] = AnisoAps.im;
  PsiDeltaSet.value[8] = AnisoSs.re, PsiDeltaSet.value[9] = AnisoSs.im;
  PsiDeltaSet.error[0] = SRFit_ParmSigmaByName("Psisp");
  PsiDeltaSet.error[1] = SRFit_ParmSigmaByName("Delsp");
  PsiDeltaSet.error[2] = SRFit_ParmSigmaByName("Psips");
  PsiDeltaSet.error[3] = SRFit_ParmSigmaByName("Delps");
  if (logging)
    logBox(StrPrintf("AnisoFinal errbars sp,ps,rho (%.5f,%.5f) (%.5f,%.5f) (%.5f,%.5f), %s",
                     PsiDeltaSet.error[0], PsiDeltaSet.error[1], PsiDeltaSet.error[2],
                     PsiDeltaSet.error[3], r.psiErr, r.deltaErr, TickSince1(0).c_str()));
  for (int k = 0; k < 2; ++k) e.SlotPsiErr[k] = r.psiErr, e.SlotDeltaErr[k] = r.deltaErr;

  // The fitted matrix, completed by the Jones description where it was not
  // fitted (the fourth row, and the fourth column without the retarder).
  e.fts = 0;
  // Evaluated while the slot values and AnisoAps and AnisoAsp hold angles, matching AnisoForm = 0.
  const RMat4 jones = MuellerNormalize(e.JonesSampleMatrix(s));
  RMat4 result = M;
  for (int k = 12; k < 16; ++k) result.m[k] = jones.m[k];
  // These elements keep their error of -1, which still tells them from fitted ones.
  if (type == 0)
    for (int k : kFitMmColumn4) result.m[k] = jones.m[k];
  mm = result;
  e.AnisoForm = 0;
}

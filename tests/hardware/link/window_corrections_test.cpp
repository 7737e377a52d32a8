// The window-effects corrections against window_corrections.py (a sample
// between two window retarders, written independently), and the forms
// against each other: a point computed through the Jones form and through
// the Mueller form gives one answer.
#include "core/polarization.h"
#include "hardware/link/window_corrections.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/optics/model_calculator.h"

namespace {

// The included records fill these members by position, so inserting or reordering one shifts the
// later numbers into the wrong members. All are double, so the compiler accepts such a shift.
struct JonesCase {
  double lambda, ret1, ret2, disp1, disp2, doff1, doff2, doff3, dsplit;
  // j and jw hold four complex elements as re, im pairs, before and after the windows; m and mw
  // are the 4x4 Mueller matrices of the same two states.
  double j[8], jw[8], m[16], mw[16];
};
// zone is a double like its neighbours and is cast to int before use. The Closed values are
// compared tightly, the Sim values only to second order in the retardance, and the Half values
// belong to the same windows at half their retardance.
struct PsiDeltaCase {
  double lambda, pol, zone, ret1, ret2, disp1, doff1, psi, delta;
  double psiClosed, deltaClosed, psiSim, deltaSim, alphaSim, betaSim;
  double psiHalfClosed, deltaHalfClosed, psiHalfSim, deltaHalfSim;
};
struct IsoCase {
  double lambda, pol, zone, ret1, ret2, disp1, doff1, doff2, dsplit, intensity, psi, delta;
  double psiOut, deltaOut;
};
// The script writes each record's numbers flat, as the language allows;
// clang's -Wall would ask for the inner braces.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmissing-braces"
#endif
#include "tests/hardware/link/fixtures/window_corrections.inc"
#ifdef __clang__
#pragma clang diagnostic pop
#endif

// Sets invWvl as well, because WinEffectsApplyJones and WinEffectsApplyResult take no wavelength
// argument and can only get it from the object. lambda must not be 0. Offsets, Pol and the zone
// mode stay at their constructed defaults until the caller sets them.
WindowEffects_Class Windows(double lambda, double r1, double r2, double p1, double p2) {
  WindowEffects_Class w = WindowEffectsConstructed();
  w.Ret1 = r1;
  w.Ret2 = r2;
  w.Disp1 = p1;
  w.Disp2 = p2;
  w.invWvl = 1.0 / lambda;
  return w;
}

// v must hold eight doubles: the pair v[6], v[7] becomes z[3].
void ToComplex(const double* v, Complex* z) {
  for (int i = 0; i < 4; ++i) z[i] = {v[2 * i], v[2 * i + 1]};
}

TEST(WindowCorrections, JonesAndMuellerFormsEqualTheRetarderProducts) {
  for (const JonesCase& c : kJonesCases) {
    WindowEffects_Class w = Windows(c.lambda, c.ret1, c.ret2, c.disp1, c.disp2);
    w.DelOff[0] = c.doff1;
    w.DelOff[1] = c.doff2;
    w.DelOff[2] = c.doff3;
    w.DelSplit = c.dsplit;
    Complex j[4];
    ToComplex(c.j, j);
    // Works in place, so from here j is the windowed matrix. It is checked against the fixture
    // first and then feeds MuellerFromJones below, while m takes the Mueller route from its own
    // input.
    WinEffectsApplyJones(w, j);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(j[i].re, c.jw[2 * i], 1e-12) << c.lambda << " element " << i;
      EXPECT_NEAR(j[i].im, c.jw[2 * i + 1], 1e-12) << c.lambda << " element " << i;
    }
    RMat4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = c.m[i];
    WinEffectsApplyResult(w, m);
    // The model's own Mueller form of the windowed Jones matrix.
    JonesMatrix jm;
    for (int i = 0; i < 4; ++i) jm.e[i] = j[i];
    RMat4 fromJones;
    MuellerFromJones(0, fromJones, jm);
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(m.m[i], c.mw[i], 1e-12) << c.lambda << " element " << i;
      EXPECT_NEAR(fromJones.m[i], m.m[i], 1e-12) << c.lambda << " element " << i;
    }
  }
}

TEST(WindowCorrections, PsiDeltaEqualsTheClosedFormsAndTheWindowsToSecondOrder) {
  for (const PsiDeltaCase& c : kPsiDeltaCases) {
    WindowEffects_Class w = Windows(c.lambda, c.ret1, c.ret2, c.disp1, 0.0);
    w.Pol = c.pol;
    w.zoneAveMode = static_cast<int>(c.zone);
    w.DelOff[0] = c.doff1;
    // The call overwrites both angles, so it gets copies; c.psi and c.delta are needed unchanged
    // for the alpha and beta call and for the half-strength windows.
    double psi = c.psi, delta = c.delta;
    WinEffectsApplyPsiDelta(w, c.lambda, psi, delta);
    EXPECT_NEAR(psi, c.psiClosed, 1e-10) << c.lambda;
    EXPECT_NEAR(delta, c.deltaClosed, 1e-10) << c.lambda;
    double alpha, beta;
    WinEffectsAlphaBetaPsiDelta(w, alpha, beta, c.psi, c.delta, static_cast<float>(c.lambda));
    if (c.zone == 0) {
      EXPECT_NEAR(alpha, c.alphaSim, 1e-4) << c.lambda;  // the wavelength passes as a float
      EXPECT_NEAR(beta, c.betaSim, 1e-4) << c.lambda;
    }
    // The scaling check needs records without a Delta offset: an offset does not shrink with the
    // retardance, and half is built without one.
    if (c.doff1 != 0.0) continue;
    // What a rotating analyzer sees through the windows differs from the
    // closed forms by the square of the retardance: halving the windows
    // quarters the difference (a window turned the other way would differ
    // linearly and only halve it).
    WindowEffects_Class half = Windows(c.lambda, c.ret1 / 2, c.ret2 / 2, c.disp1, 0.0);
    half.Pol = c.pol;
    half.zoneAveMode = w.zoneAveMode;
    double hpsi = c.psi, hdelta = c.delta;
    WinEffectsApplyPsiDelta(half, c.lambda, hpsi, hdelta);
    EXPECT_NEAR(hpsi, c.psiHalfClosed, 1e-10) << c.lambda;
    EXPECT_NEAR(hdelta, c.deltaHalfClosed, 1e-10) << c.lambda;
    // The larger of the two angle errors. Delta is compared by magnitude because a rotating
    // analyzer measures cos Delta, which is the same for +Delta and -Delta.
    const double full =
        std::max(std::fabs(psi - c.psiSim), std::fabs(std::fabs(delta) - c.deltaSim));
    const double halved =
        std::max(std::fabs(hpsi - c.psiHalfSim), std::fabs(std::fabs(hdelta) - c.deltaHalfSim));
    // A third lies between the quadratic and the linear case. With full 0.04, a quadratic
    // difference halves to 0.01 and passes the limit 0.0133, while a linear one gives 0.02 and
    // fails. The 1e-9 keeps the strict comparison true when both differences are practically zero.
    EXPECT_LT(halved, full / 3.0 + 1e-9) << c.lambda << " " << full << " " << halved;
    EXPECT_LT(full, 0.5) << c.lambda;
  }
}

TEST(WindowCorrections, AnIsotropicSampleThroughOffsetsAndWindowsIsWhatTheAnalyzerReads) {
  constexpr double kDeg = 3.141592653589793 / 180.0;
  for (const IsoCase& c : kIsoCases) {
    WindowEffects_Class w = Windows(c.lambda, c.ret1, c.ret2, c.disp1, 0.0);
    w.Pol = c.pol;
    w.zoneAveMode = static_cast<int>(c.zone);
    w.DelOff[0] = c.doff1;
    w.DelOff[1] = c.doff2;
    w.DelSplit = c.dsplit;
    const double n = std::cos(2.0 * c.psi * kDeg), sp = std::sin(2.0 * c.psi * kDeg);
    // The sample's four distinct Mueller values, intensity times (1, -N, C, S) with N = cos 2Psi.
    // Psi 45, Delta 90 and intensity 1 give (1, 0, 0, 1).
    const double iso[4] = {c.intensity, -c.intensity * n,
                           c.intensity * sp * std::cos(c.delta * kDeg),
                           c.intensity * sp * std::sin(c.delta * kDeg)};
    WindowEffects_Class::Cache k;
    double psi = 0.0, delta = 0.0;
    WinEffectsIsoPsiDeltaAt(w, k, 1.0 / c.lambda, iso, psi, delta);
    EXPECT_NEAR(psi, c.psiOut, 1e-12) << c.lambda;
    EXPECT_NEAR(delta, c.deltaOut, 1e-12) << c.lambda;
    // The whole matrix through the windows, then the analyzer: the same.
    RMat4 m = MuellerIsotropicBlock(iso);
    // A separate cache, so the matrix route takes nothing over from the isotropic route it is
    // compared with.
    WindowEffects_Class::Cache whole;
    WinEffectsApplyResultAt(w, whole, 1.0 / c.lambda, m);
    double psi2 = 0.0, delta2 = 0.0;
    // This call has no wavelength parameter; it gets the cache that WinEffectsApplyResultAt has
    // just used for this wavelength, so the two calls must stay in this order and share it.
    WinEffectsMuellerPsiDeltaAt(w, whole, psi2, delta2, m);
    EXPECT_NEAR(psi2, psi, 1e-12) << c.lambda;
    EXPECT_NEAR(delta2, delta, 1e-12) << c.lambda;
  }
}

// With no retardance the offset simply adds to Delta, 100 + 2.5 = 102.5, in either zone mode.
TEST(WindowCorrections, OffsetsAloneRaiseDeltaAndKeepPsi) {
  for (int zone : {0, 1}) {
    WindowEffects_Class w = WindowEffectsConstructed();
    w.zoneAveMode = zone;
    w.DelOff[0] = 2.5;
    double psi = 30.0, delta = 100.0;
    WinEffectsApplyPsiDelta(w, 6000.0, psi, delta);
    EXPECT_NEAR(psi, 30.0, 1e-9) << zone;
    EXPECT_NEAR(delta, 102.5, 1e-9) << zone;
  }
}

TEST(WindowCorrections, NothingToApplyLeavesTheValues) {
  WindowEffects_Class w = WindowEffectsConstructed();
  w.offsetMode = 4;
  w.DelOff[1] = 3.0;  // doff1 0: no correction at all
  double psi = 20.0, delta = -50.0;
  WinEffectsApplyPsiDelta(w, 5000.0, psi, delta);
  EXPECT_EQ(psi, 20.0);
  EXPECT_EQ(delta, -50.0);
  double rho[2] = {0.3, -0.2};
  // The return value 0 means nothing was applied; a correction that runs returns 1, as in the next
  // test.
  EXPECT_EQ(WinEffectsApplyRho(w, 5000.0f, rho), 0);
  EXPECT_EQ(rho[0], 0.3);
  // Built anew to drop the 3 degree DelOff[1], which would otherwise still be set for the Jones
  // and Mueller calls below.
  w = WindowEffectsConstructed();
  Complex j[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  WinEffectsApplyJones(w, j);
  EXPECT_EQ(j[3].im, 8.0);
  RMat4 m;
  // Sixteen different values, so a swapped or transposed element would show; the exact comparison
  // also rules out a multiplication that merely comes close to the identity.
  for (int i = 0; i < 16; ++i) m.m[i] = i + 1;
  WinEffectsApplyResult(w, m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], i + 1);
}

TEST(WindowCorrections, RhoWithATinyWindowHasANonNegativeImaginaryPart) {
  WindowEffects_Class w = WindowEffectsConstructed();
  // Just large enough to count as a window, so the correction runs, yet too small to change the
  // magnitude: hypot(0.3, -0.4) stays 0.5 within 1e-6. The negative sign of the imaginary part is
  // not preserved.
  w.Ret1 = 1e-6;
  double rho[2] = {0.3, -0.4};
  EXPECT_EQ(WinEffectsApplyRho(w, 5000.0f, rho), 1);
  EXPECT_GE(rho[1], 0.0);
  EXPECT_NEAR(std::hypot(rho[0], rho[1]), 0.5, 1e-6);
}

TEST(WindowCorrections, MuellerPsiDeltaOfTheIdentityAndADarkZone) {
  for (int zone : {0, 1}) {
    WindowEffects_Class w = WindowEffectsConstructed();
    w.zoneAveMode = zone;
    RMat4 id{};
    // Steps of 5 through the 16 elements hit the diagonal: 0, 5, 10, 15.
    for (int i = 0; i < 4; ++i) id.m[5 * i] = 1.0;
    double psi = -1, delta = -1;
    WinEffectsMuellerPsiDelta(w, psi, delta, id);
    EXPECT_NEAR(psi, 45.0, 1e-12) << zone;
    // Looser than Psi because the cosine is flat at 0: a rounding error of 1e-16 in cos Delta
    // moves the angle by about 1e-8 rad, near 1e-6 degrees.
    EXPECT_NEAR(delta, 0.0, 1e-6) << zone;
  }
  // Light that is all p: Psi 90, never NaN; a dark second zone: 45, 0.
  WindowEffects_Class w = WindowEffectsConstructed();
  w.zoneAveMode = 0;
  RMat4 p{};
  // An ideal p polarizer. Its m[1] equals +m[0], so N = -1, cos 2Psi = -1 and Psi is 90.
  p.m[0] = p.m[1] = p.m[4] = p.m[5] = 0.5;
  double psi, delta;
  WinEffectsMuellerPsiDelta(w, psi, delta, p);
  EXPECT_EQ(psi, 90.0);
  EXPECT_FALSE(std::isnan(delta));
  w.zoneAveMode = 1;
  RMat4 dark{};  // no light leaves in either zone
  dark.m[5] = 1.0;
  WinEffectsMuellerPsiDelta(w, psi, delta, dark);
  // psi still held 90 from the call before, so 45 shows that the dark case writes its own value
  // and does not leave the argument alone.
  EXPECT_EQ(psi, 45.0);
  EXPECT_EQ(delta, 0.0);
}

TEST(WindowCorrections, ADarkSampleKeepsItsValuesNotNaN) {
  // Psi 0 at P 0: 1 - N cos 2P is 0.
  for (int zone : {0, 1}) {
    WindowEffects_Class w = WindowEffectsConstructed();
    w.Pol = 0.0;
    w.zoneAveMode = zone;
    // Some retardance is needed here: with no window and no offset the values are left as they are
    // and the zero denominator is never put to the test.
    w.Ret1 = 1.0;
    double psi = 0.0, delta = 40.0;
    WinEffectsApplyPsiDelta(w, 5000.0, psi, delta);
    EXPECT_FALSE(std::isnan(psi)) << zone;
    EXPECT_FALSE(std::isnan(delta)) << zone;
  }
}

TEST(WindowCorrections, ARepeatedWavelengthUsesTheCachedSines) {
  WindowEffects_Class w = Windows(5000.0, 1.0, 2.0, 0.0, 0.0);
  RMat4 m{};
  for (int i = 0; i < 4; ++i) m.m[5 * i] = 1.0;
  WinEffectsApplyResult(w, m);
  // The cache holds radians: Ret1 of 1 degree is 0.0174533. The sine is stored with a negative
  // sign, the cosine pair planted below has none.
  EXPECT_NEAR(w.cache.ret1, 3.141592653589793 / 180.0, 1e-15);
  EXPECT_NEAR(w.cache.sinRet1, -std::sin(3.141592653589793 / 180.0), 1e-15);
  // A planted cache shows the second call does not recompute: the exit
  // window's sines say 0, so the result is that of no exit window.
  w.cache.sinRet2 = 0.0;
  w.cache.cosRet2 = 1.0;
  RMat4 again{}, noExit{};
  for (int i = 0; i < 4; ++i) again.m[5 * i] = noExit.m[5 * i] = 1.0;
  // Same object and same invWvl as the first call, so the planted pair is used. Recomputed sines
  // would bring back the 2 degrees of Ret2 and differ from entranceOnly.
  WinEffectsApplyResult(w, again);
  WindowEffects_Class entranceOnly = Windows(5000.0, 1.0, 0.0, 0.0, 0.0);
  WinEffectsApplyResult(entranceOnly, noExit);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(again.m[i], noExit.m[i]) << i;
}

TEST(WindowEffectsModel, ConstructionDefaultsAndTheReferencedRtSets) {
  WindowEffects_Class w = WindowEffectsConstructed();
  EXPECT_EQ(w.winEffectsMode, 2);
  EXPECT_EQ(w.offsetMode, 1);
  EXPECT_EQ(w.rmode, 2);
  EXPECT_EQ(w.zoneModes[0] + w.zoneModes[1] + w.zoneModes[2], 9);
  EXPECT_EQ(w.DelSplit, 0.5);
  EXPECT_EQ(w.Pol, 30.0);
  EXPECT_EQ(w.zoneAveMode, 1);
  EXPECT_EQ(w.CalWvlMin, 2480.0);
  EXPECT_EQ(w.CalWvlMax, 12400.0);
  constexpr double kD = 3.141592653589793 / 180.0;
  // Each lambda changes one fresh object and must stay free of captures to convert to the function
  // pointer. r1 and r2 are the expected retardances in radians. A photon energy of 1.24 eV lies at
  // about 10000 angstrom, where the rt1 term is 0; at 5000 half of its 3 degrees remains.
  struct Case {
    const char* what;
    void (*set)(WindowEffects_Class&);
    double lambda, r1, r2;
  } cases[] = {
      {"RT7 alone is constant", [](WindowEffects_Class& x) { x.RT7 = 2.0; }, 3000.0, 2.0 * kD, 0.0},
      {"rt1 alone vanishes at the reference", [](WindowEffects_Class& x) { x.rt1 = 3.0; }, 10000.0,
       0.0, 0.0},
      {"the reference energy 0 counts as 1.24",
       [](WindowEffects_Class& x) { x.rt1 = 3.0, x.RtRefEnergy = 0.0; }, 10000.0, 0.0, 0.0},
      {"rt1 at 5000", [](WindowEffects_Class& x) { x.rt1 = 3.0; }, 5000.0, 3.0 * kD * 0.5, 0.0},
      {"exit only", [](WindowEffects_Class& x) { x.RT7 = 2.0, x.RT7b = 1.0, x.zoneModes[2] = 2; },
       3000.0, 0.0, 1.0 * kD},
  };
  for (const Case& c : cases) {
    WindowEffects_Class x = WindowEffectsConstructed();
    // The constructed rmode is 2; the table describes mode 4, so it is set before the call.
    x.rmode = 4;
    c.set(x);
    double r1, r2;
    RtEffectAtWvl(x, c.lambda, r1, r2);
    EXPECT_NEAR(r1, c.r1, 1e-15) << c.what;
    EXPECT_NEAR(r2, c.r2, 1e-15) << c.what;
    // RtEffectAtWvl may write to its object: the case that sets RtRefEnergy to 0 must find it
    // positive afterwards.
    EXPECT_GT(x.RtRefEnergy, 0.0) << c.what;
  }
  // Mode 2 and lambda 0 as 5000; delta mode 2 with the window dispersion.
  w.rt1 = 1.0;
  w.rt2 = 2.0;
  double r1, r2;
  RtEffectAtWvl(w, 0.0, r1, r2);
  EXPECT_NEAR(r1, kD, 1e-15);
  EXPECT_NEAR(r2, 2.0 * kD, 1e-15);
  w.offsetMode = 2;
  w.DelOff[0] = 1.0;
  w.Disp1 = 0.5;
  EXPECT_NEAR(DelOffsetAtWvl1(w, 10000.0), 0.5 * kD, 1e-15);
  w.DelUsesWinDisp = 1;
  // The 1 degree offset counts as 0.5 degree at 10000. Setting the flag alone, with Disp1 already
  // 0.5, raises that to 0.75.
  EXPECT_NEAR(DelOffsetAtWvl1(w, 10000.0), 0.75 * kD, 1e-15);
}

}  // namespace

// The rotating-compensator generator's tables and edge cases: the mode
// table, the [RCAE] configuration (plates, coefficient set, legacy kernels,
// a refused storage), the plate matrices and beam pattern, the sideband
// harmonics, the coefficient pattern of one beam component and the
// coefficient store with the fitter's points.
#include "hardware/psg/rcae/psg_rcae.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/log.h"
#include "core/polarization.h"
#include "core/profile_files.h"
#include "core/profile_path.h"
#include "core/remote_state.h"
#include "tests/support/test_home.h"

namespace {

constexpr double kRcaeTestDeg = 3.14159265358979323846 / 180.0;

class PsgRcaeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test's own configuration file in its own folder.
    HardwareCnfPathSet(home.file("hardware.cnf"));
    psg = std::make_unique<PSGRCAE_Class>();
    psg->Timing.nscan = 1200;
    psg->Timing.blade_per_buf = 20;
    psg->Timing.anl_per_buf = 1;
    psg->Timing.comp_per_buf = 3;
    psg->Timing.sideband = 1;
    psg->Timing.fbuf = 14.88;
  }
  void TearDown() override { RcaeAllocGateSet(nullptr); }
  zt::TestHome home;
  std::unique_ptr<PSGRCAE_Class> psg;
};

std::string RcaeTestLog(const zt::TestHome& home) {
  return zt::ReadFileBytes(home.file("current.log")) + zt::ReadFileBytes(home.file("diagnose.log"));
}

TEST_F(PsgRcaeTest, ModeTable) {
  struct ModeCase {
    int mode, mask;
    std::vector<int> comp;
    int type;  // -2: as the standard generator (asked without the configured code: 0)
  };
  const ModeCase cases[] = {
      {-1, 8, {0}, 7},       {0, 8, {0, 2}, -2},     {1, 8, {0, 2}, -2},    {2, 4, {0, 2}, -2},
      {3, 12, {0, 2}, -2},   {4, 8, {0}, 7},         {11, 2, {0}, 8},       {12, 1, {0}, 8},
      {13, 3, {0}, 8},       {21, 8, {0, 2, 4}, 3},  {22, 4, {0, 2, 4}, 3}, {23, 12, {0, 2, 4}, 3},
      {31, 10, {0, 2}, 7},   {35, 5, {0, 2}, 7},     {39, 15, {0, 2}, 7},   {41, 10, {0, 2, 4}, 9},
      {44, 6, {0, 2, 4}, 9}, {49, 15, {0, 2, 4}, 9}, {50, 8, {0}, 7},
  };
  for (const ModeCase& c : cases) {
    psg->rcaeMode = c.mode;
    psg->RcaeSidebandDefault(c.mode);
    psg->RcaeHarmonicKinds(c.mode);
    EXPECT_EQ(psg->sidebandMask, c.mask) << c.mode;
    EXPECT_EQ(PSGRCAE_Class::RcaeKindMultiples(psg->compKind), c.comp) << c.mode;
    EXPECT_EQ(PSGRCAE_Class::RcaeKindMultiples(psg->anlKind), (std::vector<int>{0, 2})) << c.mode;
    const int type = psg->GetEllips_Type(0);
    EXPECT_EQ(type, c.type == -2 ? 0 : c.type) << c.mode;
  }
  EXPECT_EQ(PSGRCAE_Class::RcaeKindMultiples(2), (std::vector<int>{0, 4}));
}

TEST_F(PsgRcaeTest, SampleTypesAndTweakNames) {
  for (int t = 0; t <= 10; ++t)
    EXPECT_EQ(psg->SampleTypeAvailable(t), t == 2 || t == 6 || t == 10 ? 0 : 1) << t;
  EXPECT_EQ(psg->rcae.twkNames[0][0], "twkR0");
  EXPECT_EQ(psg->rcae.twkNames[5][20], "twkS20");
  EXPECT_EQ(psg->rcae.twkNames[2].size(), 21u);
  EXPECT_EQ(psg->rcaeMode, 1);
  EXPECT_EQ(psg->rcae.modelbeampattern, 97);
  EXPECT_EQ(psg->rcae.dCs, -1.0);
  EXPECT_STREQ(psg->SectionSecond(), "RCAE");
}

TEST_F(PsgRcaeTest, NoConfiguredModeChangesNothing) {
  HardwareCnfPut("RCAE", "rcaemode", "5");
  HardwareCnfPut("RCAE", "mode", "0");
  HardwareCnfPut("RCAE", "ret1", "999 90 10");
  psg->rcaeMode = 7;
  EXPECT_EQ(psg->RCAEConfigCnf(), -1);
  EXPECT_EQ(psg->rcaeMode, 7);
  EXPECT_EQ(psg->rcae.ret[0].type, 0);
  EXPECT_TRUE(psg->rcae.fc[1].empty());
}

TEST_F(PsgRcaeTest, PlatesFromTheirLines) {
  HardwareCnfPut("RCAE", "rcaemode", "1");
  HardwareCnfPut("RCAE", "ret1", "1");
  HardwareCnfPut("RCAE", "ret2", "1");
  HardwareCnfPut("RCAE", "ret3", "999 90 12.5 0.1");
  ASSERT_EQ(psg->RCAEConfigCnf(), 0);
  const RetarderRec& r1 = psg->rcae.ret[0];
  EXPECT_EQ(r1.type, 1);
  EXPECT_EQ(r1.c2, 0.012796);
  EXPECT_EQ(r1.c4, 0.00025783);
  EXPECT_EQ(r1.c6, 9.7187e-08);
  EXPECT_EQ(r1.cm2, 0.0);
  EXPECT_EQ(r1.retardation, 0.0);
  EXPECT_EQ(r1.azimuth, 0.0);
  EXPECT_EQ(psg->rcae.ret[1].c2, 0.012796);
  EXPECT_EQ(psg->rcae.ret[1].c6, 9.7187e-08);
  const RetarderRec& r3 = psg->rcae.ret[2];
  EXPECT_EQ(r3.type, 999);
  EXPECT_EQ(r3.retardation, 90.0);
  EXPECT_EQ(r3.azimuth, 12.5);
  EXPECT_EQ(r3.misalignment, 0.1);
  EXPECT_EQ(r3.c2, 0.0);
  // A line that does not parse keeps what the plate held and says so.
  HardwareCnfPut("RCAE", "ret1", "1 abc 3");
  HardwareCnfPut("RCAE", "ret3", "999 45");
  ASSERT_EQ(psg->RCAEConfigCnf(), 0);
  EXPECT_EQ(psg->rcae.ret[0].type, 1);
  EXPECT_EQ(psg->rcae.ret[0].c2, 0.012796);
  EXPECT_EQ(psg->rcae.ret[0].retardation, 0.0);
  EXPECT_EQ(psg->rcae.ret[2].retardation, 45.0);
  EXPECT_NE(RcaeTestLog(home).find("[RCAE] ret1 does not parse, previous values kept: 1 abc 3"),
            std::string::npos);
  for (const char* bad : {"x", "1 2 3 4 5 6 7 8 9 10", "1.5 2", "1 nan"}) {
    RetarderRec r;
    r.retardation = 7;
    EXPECT_FALSE(PSGRCAE_Class::RetarderLineRead(bad, r)) << bad;
    EXPECT_EQ(r.retardation, 7.0) << bad;
  }
}

TEST_F(PsgRcaeTest, CoefficientSetAndKernels) {
  psg->rcae.nblade = 10;
  psg->rcae.nanl = 1;
  psg->rcae.ncomp = 3;
  psg->rcae.sband = 1;
  psg->rcae.npts = 40;
  psg->rcae.fclegacy[1] = 5;
  psg->rcae.fclegacy[4] = 1007;
  ASSERT_EQ(psg->RCAEConfig(1, 0, 0), 0);
  EXPECT_EQ(psg->rcae.fcnfit, 2);
  EXPECT_EQ(psg->rcae.fcadd[0], 10);
  EXPECT_EQ(psg->rcae.fcadd[1], 12);
  EXPECT_EQ(psg->rcae.named[0], 10);  // (0, 0)
  EXPECT_EQ(psg->rcae.named[5], 12);  // (1, 0)
  EXPECT_EQ(psg->rcae.named[6], 0);
  EXPECT_EQ(psg->rcae.fclegacy[1], 0);
  // Kernel 1 is exp(i 2 pi 12 m / 40) / 40; legacy code 1007 sits at 7,
  // -999 (code 2) at 0, the others at the chopper harmonic (step 0).
  const auto& k = psg->rcae.kernels;
  const auto entry = [&](std::size_t start, int m) {
    return k[start + static_cast<std::size_t>(m)];
  };
  for (int m : {0, 3, 17}) {
    const double a = 2 * 3.14159265358979323846 * 12 * m / 40;
    EXPECT_NEAR(entry(40, m).re, std::cos(a) / 40, 1e-15);
    EXPECT_NEAR(entry(40, m).im, std::sin(a) / 40, 1e-15);
    const std::size_t legacy = static_cast<std::size_t>(psg->rcae.legacyStart);
    const double a7 = 2 * 3.14159265358979323846 * 7 * m / 40;
    EXPECT_NEAR(entry(legacy + 4 * 40, m).im, std::sin(a7) / 40, 1e-15);
    EXPECT_NEAR(entry(legacy + 2 * 40, m).re, 1.0 / 40, 1e-15);
    const double a10 = 2 * 3.14159265358979323846 * 10 * m / 40;
    EXPECT_NEAR(entry(legacy + 9 * 40, m).im, std::sin(a10) / 40, 1e-15);
  }
  // The kernels take the DFT: a sampled cos(12 u) + 0.5 sin(12 u) gives
  // (1 + 0.5 i) / 2 at kernel 1.
  Complex sum{0, 0};
  for (int m = 0; m < 40; ++m) {
    const double u = 2 * 3.14159265358979323846 * m / 40;
    const double x = std::cos(12 * u) + 0.5 * std::sin(12 * u);
    sum.re += x * entry(40, m).re;
    sum.im += x * entry(40, m).im;
  }
  EXPECT_NEAR(sum.re, 0.5, 1e-14);
  EXPECT_NEAR(sum.im, 0.25, 1e-14);
}

// A storage group that cannot be had refuses the configuration: the
// group's message is logged and nothing of the storage is kept.
TEST_F(PsgRcaeTest, RefusedStorageKeepsNothingHalfAllocated) {
  HardwareCnfPut("RCAE", "rcaemode", "1");
  static int failGroup = 0;
  RcaeAllocGateSet([](int group, std::size_t) { return group != failGroup; });
  const char* const texts[3] = {"Could not create PSG FC storage arrays.",
                                "Could not create PSG AttnAs storage arrays.",
                                "Could not create PSG sin-cos storage arrays."};
  for (failGroup = 1; failGroup <= 3; ++failGroup) {
    EXPECT_EQ(psg->RCAEConfigCnf(), -2) << failGroup;
    const RcaeData& d = psg->rcae;
    EXPECT_TRUE(d.fc[0].empty() && d.fc[1].empty() && d.fcadd.empty() && d.attn.empty() &&
                d.as.empty() && d.kernels.empty() && d.work.empty())
        << failGroup;
    EXPECT_NE(RcaeTestLog(home).find(texts[failGroup - 1]), std::string::npos) << failGroup;
  }
  RcaeAllocGateSet(nullptr);
  EXPECT_EQ(psg->RCAEConfigCnf(), 0);
  EXPECT_EQ(psg->rcae.fc[1].size(), 200u);
  EXPECT_EQ(psg->rcae.attn[0][0], 1.0);
  EXPECT_EQ(psg->rcae.attn[0][1], -1.0);
  EXPECT_EQ(psg->rcae.as[5][1], -1.0);
}

RMat4 RcaeTestRetarder(double d, double axis) {
  RMat4 r = RMat4Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  r.m[10] = r.m[15] = std::cos(d * kRcaeTestDeg);
  r.m[11] = std::sin(d * kRcaeTestDeg);
  r.m[14] = -std::sin(d * kRcaeTestDeg);
  return MuellerRotate(axis, r);
}

void RcaeExpectMatrix(const RMat4& a, const RMat4& b, double tol, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << what << " element " << i;
}

TEST_F(PsgRcaeTest, PlateMatrices) {
  RcaeData& d = psg->rcae;
  d.ret[0] = {999, 90.0, 20.0};
  d.modelbeampattern = 1;
  psg->Prep(3, 300);
  // A fixed-retardance plate at its azimuth, three passes for the
  // secondary beam; its own azimuth taken out leaves the plain retarder.
  RcaeExpectMatrix(d.CBase_1[3], RcaeTestRetarder(90, 20), 1e-15, "plate");
  RcaeExpectMatrix(d.CBase_1secondary[3], RcaeTestRetarder(270, 20), 1e-14, "secondary");
  RcaeExpectMatrix(d.CTotal[3], RcaeTestRetarder(90, 0), 1e-14, "total");
  // A dispersive plate: 300 Angstrom is taken as 5000.
  d.ret[0] = {1, 1000.0, 0.0, 0, 0, 0.012796, 0.00025783, 9.7187e-08, 0};
  psg->Prep(4, 300);
  const double L = 0.5;
  const double ret =
      360.0 * 1000 *
      (1 + 0.012796 / (L * L) + 0.00025783 / std::pow(L, 4) + 9.7187e-08 / std::pow(L, 6)) / 500.0;
  EXPECT_NEAR(psg->PlateRetardance(0, 5000), ret, 1e-9);
  RcaeExpectMatrix(d.CBase_1[4], RcaeTestRetarder(ret, 0), 1e-12, "dispersive");
  // Plate 2 without retardation stays out whatever its type and azimuth.
  d.ret[0] = {999, 60.0, 10.0};
  d.ret[1] = {999, 0.0, 35.0};
  psg->Prep(5, 6000);
  RcaeExpectMatrix(d.CBase_321[5], d.CBase_1[5], 0, "plate 2 left out");
  // Halves switched on with a split of 0: the plain plate.
  d.modelbeampattern = 16;
  d.ret[0] = {999, 60.0, 10.0, 0.2, 0.0};
  psg->Prep(6, 6000);
  RcaeExpectMatrix(d.CBase_1[6], RcaeTestRetarder(60, 10), 1e-15, "no split");
  // With a split the halves are (0.5 + s) d at a + m/2 then (0.5 - s) d
  // at a - m/2.
  d.ret[0] = {999, 60.0, 10.0, 0.2, 0.1};
  psg->Prep(7, 6000);
  RcaeExpectMatrix(d.CBase_1[7], RMat4Mul(RcaeTestRetarder(24, 9.9), RcaeTestRetarder(36, 10.1)),
                   1e-15, "halves");
}

TEST_F(PsgRcaeTest, TweaksOnTheTotal) {
  RcaeData& d = psg->rcae;
  d.ret[0] = {999, 80.0, 0.0};
  d.twkR[2] = 5;
  d.twkQ[2] = 2;
  d.twkW[2] = 3;
  psg->Prep(2, 5000);
  RMat4 want = RcaeTestRetarder(85, 0);
  want.m[5] += 0.003;
  want = RMat4Mul(MuellerRotation(2), want);
  RcaeExpectMatrix(d.CTotal[2], want, 1e-14, "tweaked");
}

TEST_F(PsgRcaeTest, BeamPattern) {
  struct BeamCase {
    double r1, r2, r3;
    int pattern;
    std::size_t before;
  };
  const BeamCase cases[] = {
      {100, 200, 300, 1, 4}, {0, 0, 0, 1, 1}, {100, 0, 300, 1, 3}, {100, 200, 300, 0, 1}};
  for (const BeamCase& c : cases) {
    psg->rcae.ret[0].retardation = c.r1;
    psg->rcae.ret[1].retardation = c.r2;
    psg->rcae.ret[2].retardation = c.r3;
    psg->rcae.modelbeampattern = c.pattern;
    RcaeBeamLists lists;
    psg->RcaeBeamPattern(lists, 6328);
    ASSERT_EQ(lists.first.size(), 5 * c.before);
    EXPECT_EQ(lists.second.size(), lists.first.size());
    const int plates = (c.r1 != 0) + (c.r2 != 0) + (c.r3 != 0);
    const double nn = QuartzIndexO(0.6328);
    const double p = std::pow(std::pow(4 * nn / ((nn + 1) * (nn + 1)), 2), plates);
    for (std::size_t i = 0; i < lists.first.size(); ++i) {
      const RcaeBeamComponent& b = lists.first[i];
      EXPECT_EQ(b.beamh, static_cast<int>(i / c.before));
      if (i % c.before == 0) {
        EXPECT_NEAR(b.f, p, 1e-15);
        EXPECT_EQ(b.secondcode, 0);
      } else {
        EXPECT_NEAR(b.f, p * std::pow((nn - 1) / (nn + 1), 4), 1e-15);
        EXPECT_GT(b.secondcode, 0);
      }
    }
  }
  // The quartz index formula at 0.6328 um and the fractions of index 1.5.
  EXPECT_NEAR(QuartzIndexO(0.6328),
              std::sqrt(79.6582 / (123.45654321 - std::pow(1.24 / 0.6328, 2)) + 1.50447), 1e-15);
  EXPECT_NEAR(PlatePrimaryFraction(1.5), 0.9216, 1e-15);
  EXPECT_NEAR(PlateSecondaryFraction(1.5), 0.0016, 1e-15);
}

TEST_F(PsgRcaeTest, SidebandHarmonics) {
  psg->rcaeMode = 1;
  ASSERT_EQ(psg->RcaeHarmonicsSetup(), 0);
  EXPECT_EQ(psg->fittedList, (std::vector<int>{20, 22}));
  EXPECT_EQ(psg->refSideband, 21);
  EXPECT_EQ(psg->farSideband, 22);
  EXPECT_EQ(psg->chopperHarmonic, 20);
  // Harmonic 0 lies below band 2 (from 1 Hz) and leaves the low list.
  EXPECT_EQ(psg->lowList, (std::vector<int>{6, 2, 1, 20}));
  std::vector<int> fit;
  psg->RcaeFitHarmonics(fit);
  EXPECT_EQ(fit.back(), 48);
  // Mode 13: no compensator multiples, the chopper harmonic alone.
  psg->rcaeMode = 13;
  psg->RcaeHarmonicsSetup();
  EXPECT_EQ(psg->fittedList, (std::vector<int>{20}));
  // Mode 21, mask 8: analyzer 0, 2 with compensator 0, 6, 12.
  psg->rcaeMode = 21;
  psg->RcaeHarmonicsSetup();
  EXPECT_EQ(psg->fittedList, (std::vector<int>{20, 22}));
  // Mode 23, mask 12: analyzer -2, 0, 2 without compensator sidebands.
  psg->rcaeMode = 23;
  psg->RcaeHarmonicsSetup();
  EXPECT_EQ(psg->fittedList, (std::vector<int>{18, 20, 22}));
  // Mode 41, mask 10: compensator 0, 6, 12 (outer) by analyzer 0, 2.
  psg->rcaeMode = 41;
  psg->RcaeHarmonicsSetup();
  EXPECT_EQ(psg->fittedList, (std::vector<int>{20, 22, 26, 28, 32, 34}));
  // A band that ends below the upper sidebands drops them; the chopper
  // harmonic stays whatever its frequency.
  psg->band1Lo = 25 * psg->Timing.fbuf;
  psg->band1Hi = 30 * psg->Timing.fbuf;
  psg->RcaeBandFilter();
  EXPECT_EQ(psg->fittedList, (std::vector<int>{20, 26, 28}));
  EXPECT_EQ(psg->fittedFiltered, psg->fittedList);
}

TEST_F(PsgRcaeTest, AcquisitionHarmonics) {
  psg->rcaeMode = 41;
  psg->RcaeHarmonicsSetup();
  psg->RcaeAcqHarmonics(-20, 1200);
  EXPECT_EQ(psg->acqList, (std::vector<int>{20, 0, 21, 22, 26, 28, 32, 34}));
  psg->RcaeAcqHarmonics(26, 1200);
  EXPECT_EQ(psg->acqList, (std::vector<int>{20, 26, 0, 21, 22, 28, 32, 34}));
  EXPECT_EQ(psg->HarmonicLowest, 0);
  EXPECT_EQ(psg->HarmonicHighest, 34);
}

TEST_F(PsgRcaeTest, BeamCoefficientPlaces) {
  psg->rcae.DRUXMaxFCMeas = 200;
  psg->rcae.npts = 100;
  ASSERT_EQ(psg->RcaeStorageAlloc(), 0);
  const double w[4] = {0.5, 0.5, 0, 0};
  const double s[4] = {1, 0.3, -0.4, 0};
  const RMat4 m = RMat4Set(1, -0.2, 0, 0, -0.2, 1, 0, 0, 0, 0, 0.6, 0.5, 0, 0, -0.5, 0.6);
  const double wdc = 0.5 * 1 + (0.5 * 0.3) * 1.6 / 2;
  const double wa2 = -0.2 * 0.5 * 0.3 - 0.2 * 0.5 * 1;
  const double wb2 = -0.2 * 0.5 * -0.4;
  // beamh -2 nanl (nanl 1, n = 2): wdc into the imaginary part at
  // |2 + 20|, the analyzer pair at 2 +- 2 + 20.
  psg->RcaeBeamCoefficients(w, m, s, 2, -2, 20);
  const auto& C = psg->rcae.Model();
  EXPECT_NEAR(C[22].im, wdc, 1e-15);
  EXPECT_EQ(C[22].re, 0.0);
  EXPECT_NEAR(C[24].im, wa2 / 2, 1e-15);
  EXPECT_NEAR(C[24].re, -wb2 / 2, 1e-15);
  EXPECT_NEAR(C[20].im, -wa2 / 2, 1e-15);
  EXPECT_NEAR(C[20].re, wb2 / 2, 1e-15);
  // o = 0; then with the chopper harmonic at 199 the four adds at 201
  // are skipped and counted.
  psg->rcae.Model().assign(200, Complex{0, 0});
  psg->RcaeBeamCoefficients(w, m, s, 2, 0, 20);
  EXPECT_NEAR(C[20].re, wdc, 1e-15);
  EXPECT_NEAR(C[22].re, wa2, 1e-15);
  EXPECT_NEAR(C[22].im, wb2, 1e-15);
  psg->skippedHarmonics = 0;
  psg->RcaeBeamCoefficients(w, m, s, 2, 0, 199);
  EXPECT_EQ(psg->skippedHarmonics, 4);
  const std::string log = RcaeTestLog(home);
  const std::string line = "RcaeBeamCoefficients: harmonic 201 (and any above) past";
  ASSERT_NE(log.find(line), std::string::npos);
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
  EXPECT_NEAR(C[199].re, wdc, 1e-15);
}

TEST_F(PsgRcaeTest, CoefficientStoreAndTheFittersPoints) {
  psg->rcaeMode = 1;
  psg->RcaeHarmonicsSetup();  // fitted 20, 22
  std::vector<Complex> measured(40, Complex{0, 0});
  measured[20] = {2.0, -1.0};
  measured[22] = {0.3, 0.1};
  psg->AddDataMainRCAE_StoreFCs(0, measured);
  measured[20] = {0.0, 0.0};  // a zero chopper coefficient: error 0
  psg->AddDataMainRCAE_StoreFCs(3, measured);
  ASSERT_EQ(psg->rcae.store.size(), 4u);
  EXPECT_TRUE(psg->rcae.store[1].empty());
  EXPECT_TRUE(psg->rcae.store[2].empty());
  const FcStoreRec& chop = psg->rcae.store[0][0];
  EXPECT_EQ(chop.harmonic, 20);
  EXPECT_NEAR(chop.error.re, 0.02, 1e-17);
  EXPECT_NEAR(chop.error.im, -0.01, 1e-17);
  EXPECT_EQ(psg->rcae.store[0][1].error.re, 0.001);
  EXPECT_EQ(psg->rcae.store[0][1].error.im, 0.001);
  EXPECT_EQ(FcRecordsJoin(psg->rcae.store[0], "%d:(%.6g,%.6g)+-(%.6g,%.6g):(%.6g,%.6g)", ", "),
            "20:(2,-1)+-(0.02,-0.01):(0,0), 22:(0.3,0.1)+-(0.001,0.001):(0,0)");
  EXPECT_EQ(FcRecordsJoin({}, "%d", ", "), "");
  // Point 1 belongs to data set 3.
  ASSERT_EQ(psg->CalPoints.Resize(2), 0);
  psg->CalPoints[0].Index = 0;
  psg->CalPoints[1].Index = 3;
  int channels = 0;
  psg->PointCount = 2;
  EXPECT_EQ(psg->RcaeNumPoints(&channels), 2);
  EXPECT_EQ(channels, 4);
  // The weights are finite for the zero coefficient: its error counts as
  // the floor.
  std::vector<std::array<double, 3>> ch;
  EXPECT_EQ(psg->RcaeLoadPoint(1, ch), 4);
  ASSERT_EQ(ch.size(), 4u);
  EXPECT_EQ(ch[0][2], 1.0 / PSGRCAE_Class::kRcaeErrorFloor);
  for (const auto& c : ch) EXPECT_TRUE(std::isfinite(c[2]));
  EXPECT_EQ(ch[2][0], 0.3);
  EXPECT_EQ(ch[2][2], 1.0 / 0.001);
}

TEST_F(PsgRcaeTest, OptionWordsOfARunningCommandAndTheStatusLine) {
  psg->RcaeOptionWords();  // no command: nothing read
  EXPECT_EQ(psg->rcae.modelbeampattern, 97);
  DDE_mode = 1;
  DDE_Args = DDE_ArgsCase = "simulatebeampattern=5, modelbeampattern=17, rcaefitmask=3";
  psg->RcaeOptionWords();
  DDE_mode = 0;
  DDE_Args = DDE_ArgsCase = "";
  EXPECT_EQ(psg->simBeamPattern, 5);
  EXPECT_EQ(psg->rcae.modelbeampattern, 17);
  EXPECT_EQ(psg->sampFitMask, 3);
  psg->RcaeStatusText(nullptr);
  const std::string path = home.file("status.txt");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  psg->rcae.Cs = 0.25;
  psg->Timing.buf_ms = 67.2;
  psg->RcaeStatusText(f);
  std::fclose(f);
  EXPECT_EQ(zt::ReadFileBytes(path),
            "DRUX, Ps=0, Cs=0.25, nanl=1.0, ncomp=3.0, nchopnum=3, nchopden=5, nblade=20.0, "
            "nmsec=67.20, rcae=1");
}

// A simulated calibration point applies the configured offsets for its
// duration and puts every value back afterwards.
TEST_F(PsgRcaeTest, SimulationHooksApplyAndRestore) {
  HardwareCnfPut("Simulation", "SimulationRCAEoffsets", "0.5 2 -3 0.25");
  psg->rcae.Cs = 1.0;
  psg->rcae.twkR[4] = 7;
  psg->rcae.twkQ[4] = 8;
  psg->rcae.twkU[4] = 9;
  psg->rcae.modelbeampattern = 97;
  psg->simBeamPattern = 113;
  psg->RcaeSimBegin(4);
  EXPECT_EQ(psg->rcae.twkU[4], 0.0);
  psg->RcaeSimApply(4);
  EXPECT_EQ(psg->rcae.Cs, 1.5);
  EXPECT_EQ(psg->rcae.twkR[4], 2.0);
  EXPECT_EQ(psg->rcae.twkQ[4], -3.0);
  EXPECT_EQ(psg->rcae.simOffset[2], 0.25);
  EXPECT_EQ(psg->rcae.modelbeampattern, 113);
  psg->RcaeSimEnd(4);
  EXPECT_EQ(psg->rcae.Cs, 1.0);
  EXPECT_EQ(psg->rcae.twkR[4], 0.0);  // as it was after the start
  EXPECT_EQ(psg->rcae.twkQ[4], 0.0);
  EXPECT_EQ(psg->rcae.simOffset[0], 0.0);
  EXPECT_EQ(psg->rcae.modelbeampattern, 97);
}

// Mode -1 is the standard generator: the sideband configuration leaves the
// variant's numbers and lists alone; another mode takes them from the
// timing (the initialisation sets it after the configuration).
TEST_F(PsgRcaeTest, SidebandConfigurationByMode) {
  psg->rcaeMode = -1;
  psg->SidebandConfig();
  EXPECT_EQ(psg->rcae.nblade, 0);
  EXPECT_TRUE(psg->fittedList.empty());
  EXPECT_EQ(psg->HarmonicF, 22);  // the standard generator's own numbers
  psg->rcaeMode = 1;
  ASSERT_EQ(psg->SidebandConfig(), 0);
  EXPECT_EQ(psg->rcae.nblade, 20);
  EXPECT_EQ(psg->rcae.ncomp, 3);
  EXPECT_EQ(psg->rcae.kernels.size(), (15u + 12u) * 1200u);
  EXPECT_EQ(psg->fittedList, (std::vector<int>{20, 22}));
}

TEST(RcaeVectorGrow, Returns) {
  std::vector<int> v;
  EXPECT_EQ(VectorGrowTo(v, 0, 0.1), 0);
  EXPECT_EQ(VectorGrowTo(v, 10, 0.1), -2);
  EXPECT_EQ(v.capacity(), 10u);
  EXPECT_EQ(VectorGrowTo(v, 5, 0.1), 0);
  EXPECT_EQ(VectorGrowTo(v, 20, 0.1), -2);
  EXPECT_EQ(v.capacity(), 22u);
  EXPECT_EQ(v.size(), 0u);
}

}  // namespace

namespace {

// A calibration point being stored keeps the coefficients of the
// acquisition's buffer at the fitted sidebands under its place in the
// working list; rcae mode -1 keeps none.
TEST_F(PsgRcaeTest, AStoredCalibrationPointKeepsItsBuffersCoefficients) {
  psg->rcaeMode = 1;
  psg->RcaeHarmonicsSetup();  // fitted 20, 22
  psg->Acq.samples.resize(1200);
  for (std::size_t m = 0; m < 1200; ++m) {
    const double u = 2 * 3.14159265358979323846 * static_cast<double>(m) / 1200;
    psg->Acq.samples[m] = 1 + 0.5 * std::cos(20 * u) + 0.25 * std::sin(22 * u);
  }
  psg->PointCount = 2;
  CalPoint set;
  psg->AddDataStoreFCs(set, nullptr);
  ASSERT_EQ(psg->rcae.store.size(), 3u);
  const std::vector<FcStoreRec>& e = psg->rcae.store[2];
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].harmonic, 20);
  EXPECT_NEAR(e[0].value.re, 0.5, 1e-12);
  EXPECT_NEAR(e[0].value.im, 0, 1e-12);
  EXPECT_NEAR(e[1].value.re, 0, 1e-12);
  EXPECT_NEAR(e[1].value.im, 0.25, 1e-12);
  psg->rcaeMode = -1;
  psg->PointCount = 4;
  psg->AddDataStoreFCs(set, nullptr);
  EXPECT_EQ(psg->rcae.store.size(), 3u);
}

}  // namespace

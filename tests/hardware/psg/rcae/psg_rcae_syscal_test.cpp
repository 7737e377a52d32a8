// The rotating-compensator system calibration fit on points the standard
// train synthesised from TRUE constants (offline, no link), with seeded
// Gaussian noise of sigma 0.0005 on alpha and beta. Rcae mode -1 must give
// the standard generator's calibration of the same points; the edge cases
// of the other modes check what the run leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/profile_files.h"
#include "core/profile_path.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/rcae/psg_rcae.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"

namespace {

constexpr double kSysCalSigma = 0.0005;

class RcaeSysCalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    HardwareCnfPathSet(home.file("hardware.cnf"));
    psg = std::make_unique<PSGRCAE_Class>();
    DL_Calib = 0;
    HardInitRampCnt = HardInitRampCntCalib = 0;
    DDE_mode = 0;
    DDE_Args = DDE_ArgsCase = "";
  }
  void TearDown() override {
    DL_Calib = 0;
    HardInitRampCnt = HardInitRampCntCalib = 0;
    DDE_mode = 0;
    DDE_Args = DDE_ArgsCase = "";
    psg.reset();
    ResetProfileFilesState();
  }
  static void Options(const char* args) {
    DDE_mode = 1;
    DDE_Args = DDE_ArgsCase = args;
  }
  // n points of detector 0, slot 0 over half a polarizer turn at 5000 A,
  // their pairs from the train at Ps 1.3, As 12, Attn 1.08, Psi 30, Delta
  // 80, with noise; then the nominal start.
  void Points(int n, unsigned seed, double noise) {
    PSGRCAE_Class& g = *psg;
    ASSERT_EQ(g.PSGCalc_AllocStorage(n + 2, 1), 0);
    g.SavedCount = 0;
    for (int k = 0; k < n; ++k) {
      CalPoint p;
      p.pol = -80.0 + 180.0 * k / n;
      p.wvl = 5000;
      p.ang = 70;
      p.Index = k;
      p.dAlpha = p.dBeta = kSysCalSigma;
      g.SavedCalPoints[static_cast<std::size_t>(g.SavedCount++)] = p;
    }
    g.Polarizer.ps = 1.3;
    g.Analyzer.As[0] = 12;
    g.Equalisation.Attn[0] = 1.08;
    g.Sample.SlotPsi[0] = 30;
    g.Sample.SlotDelta[0] = 80;
    g.comppresent = 0;
    g.CalWorkingSelect([](const CalPoint&) { return true; });
    g.CalcCacheClear();
    g.CacheSnap.forceRefresh = 1;
    g.CalSetsGenerate(-1);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int k = 0; k < g.SavedCount; ++k) {
      CalPoint& p = g.CalPoints[static_cast<std::size_t>(k)];
      p.AlphaMeas = p.AlphaGen + noise * p.dAlpha * gauss(rng);
      p.BetaMeas = p.BetaGen + noise * p.dBeta * gauss(rng);
      g.SavedCalPoints[static_cast<std::size_t>(k)] = p;
    }
    Start();
  }
  void Start() {
    PSGRCAE_Class& g = *psg;
    g.Polarizer.ps = 0;
    g.Analyzer.As[0] = 0;
    g.Equalisation.Attn[0] = 1;
    g.Sample.SlotPsi[0] = 45;
    g.Sample.SlotDelta[0] = 90;
    g.CalcCacheClear();
    g.CacheSnap.forceRefresh = 1;
  }
  struct Result {
    double chi, ps, psErr, as, asErr, attn, attnErr, psi, psiErr, del, delErr;
  };
  Result Take(double chi) const {
    const PSGRCAE_Class& g = *psg;
    return {chi,
            g.Polarizer.ps,
            g.Polarizer.PsErr,
            g.Analyzer.As[0],
            g.Analyzer.AsErr[0],
            g.Equalisation.Attn[0],
            g.Equalisation.AttnErr[0],
            g.Sample.SlotPsi[0],
            g.Sample.SlotPsiErr[0],
            g.Sample.SlotDelta[0],
            g.Sample.SlotDeltaErr[0]};
  }
  std::string Log(const char* name) const { return zt::ReadFileBytes(home.file(name)); }

  zt::TestHome home;
  std::unique_ptr<PSGRCAE_Class> psg;
};

// Mode -1: the standard calibration's values within 0.01 of their 90 %
// bars; without noise the truth itself; none of the variant's stages.
TEST_F(RcaeSysCalTest, ModeMinusOneIsTheStandardCalibration) {
  for (double noise : {0.0, 1.0}) {
    SCOPED_TRACE(noise);
    SetUp();
    psg->rcaeMode = -1;
    Points(40, 11, noise);
    const Result standard = Take(psg->PSG_Class::FCalV(1, 0, 0));
    Start();
    const Result variant = Take(psg->FCalV(1, 0, 0));
    const double pairs[5][3] = {{standard.ps, variant.ps, standard.psErr},
                                {standard.as, variant.as, standard.asErr},
                                {standard.attn, variant.attn, standard.attnErr},
                                {standard.psi, variant.psi, standard.psiErr},
                                {standard.del, variant.del, standard.delErr}};
    const double truth[5] = {1.3, 12, 1.08, 30, 80};
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      if (noise == 0) {
        EXPECT_NEAR(variant.chi, 0, 1e-6);
        EXPECT_NEAR(pairs[i][1], truth[i], 1e-6);
      } else {
        ASSERT_GT(pairs[i][2], 0);
        EXPECT_NEAR(pairs[i][1], pairs[i][0], 0.01 * pairs[i][2]);
      }
    }
    EXPECT_EQ(psg->PointCount, psg->SavedCount);
    EXPECT_EQ(psg->fitLog, 0);
    const std::string log = Log("diagnose.log");
    EXPECT_NE(log.find("FCVfin"), std::string::npos);
    for (const char* stage : {"FCV_Q", "FCV_R", "FCV_filt", "FCV_S", "FCV_depol", "FCV_W",
                              "FCV_HPLP", "twknow", "Calib: RCAE"})
      EXPECT_EQ(log.find(stage), std::string::npos) << stage;
    TearDown();
  }
}

// Three points: evaluation only; the result lines are written and every
// stored point is a working point again.
TEST_F(RcaeSysCalTest, ThreePointsEvaluateOnly) {
  Points(3, 1, 0);
  psg->rcae.Cs = 2.5;
  psg->FCalV(1, 0, 0);
  EXPECT_EQ(psg->rcae.Cs, 2.5);
  EXPECT_EQ(psg->PointCount, 3);
  EXPECT_NE(Log("current.log").find("Calib: RCAE: Cs=2.500000"), std::string::npos);
  EXPECT_EQ(Log("diagnose.log").find("FCV0"), std::string::npos);
  EXPECT_EQ(psg->fitLog, 0);
}

// The option words: "psfixed" keeps Ps at type 0; "rcaesystemcal" with
// type 0 touches no table and runs no test fit; with type 1 the tables
// hold the fitted tweaks until the calibration keeps them or puts back
// what was there.
TEST_F(RcaeSysCalTest, OptionWords) {
  psg->rcaeMode = -1;
  Points(20, 3, 1);
  psg->Polarizer.ps = 0.7;
  Options("psfixed");
  psg->FCalV(0, 0, 0);
  EXPECT_EQ(psg->Polarizer.ps, 0.7);

  psg->rcaeMode = 1;
  psg->rcae.fQU[0].XyyTable_Add(4000, 0.5, 0.25);
  Options("rcaesystemcal");
  psg->FCalV(0, 0, 0);
  EXPECT_EQ(psg->rcae.fQU[0].XyyTable_Interpolate(5000).y1, 0.5);
  EXPECT_EQ(Log("diagnose.log").find("RCAE_SystemCal TestFit"), std::string::npos);
  EXPECT_NE(Log("diagnose.log").find("twknow: wvl=5000.0"), std::string::npos);

  // Two calls of one run: the tables go back to what the first found.
  Start();
  psg->FCalV(1, 0, 0);
  Start();
  psg->FCalV(1, 0, 0);
  EXPECT_NE(Log("diagnose.log").find("RCAE_SystemCal TestFit"), std::string::npos);
  EXPECT_NE(Log("diagnose.log").find("Put: wvl=5000.0"), std::string::npos);
  EXPECT_EQ(psg->rcae.fQU[0].XyyTable_Interpolate(5000).y1, psg->rcae.twkQ[0]);
  psg->RcaeSystemCalTablesRestore();
  EXPECT_EQ(psg->rcae.fQU[0].XyyTable_Interpolate(5000).y1, 0.5);
  EXPECT_EQ(psg->rcae.fQU[0].XyyTable_Interpolate(4000).y2, 0.25);
  EXPECT_EQ(psg->rcae.fR[0].XyyTable_Interpolate(5000).y1, 0);
}

// A ramp start of the motors since the last accepted calibration makes the
// call a first-time one (type 0) and says so; "rcaesystemcal" then takes no
// table and leaves the diagnostics off. Equal counts keep the type asked,
// and the request switches the calibration diagnostics on.
TEST_F(RcaeSysCalTest, ARampSinceTheLastAcceptedCalibrationStartsFromTypeZero) {
  struct Case {
    int ramps, rampsAtCalib, type;
  };
  const Case cases[] = {{0, 0, 1}, {1, 0, 0}, {4, 3, 0}, {3, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StrPrintf("ramps %d, at the calibration %d", c.ramps, c.rampsAtCalib));
    SetUp();
    Points(20, 7, 1);
    HardInitRampCnt = c.ramps;
    HardInitRampCntCalib = c.rampsAtCalib;
    Options("rcaesystemcal");
    const std::size_t before = Log("diagnose.log").size();
    psg->FCalV(1, 0, 0);
    const std::string log = Log("diagnose.log").substr(before);
    EXPECT_NE(log.find(StrPrintf("FCalV: type=%d, ndet=0", c.type)), std::string::npos);
    EXPECT_EQ(log.find("HardInitRampCnt!=HardInitRampCntCalib --> type=0") != std::string::npos,
              c.type == 0);
    EXPECT_EQ(log.find("RCAE_SystemCal TestFit") != std::string::npos, c.type == 1);
    EXPECT_EQ(psg->tablesTaken[0], c.type == 1);
    EXPECT_EQ(DL_Calib.load(), c.type == 1 ? 1 : 0);
    EXPECT_EQ(HardInitRampCnt.load(), c.ramps);
    EXPECT_EQ(HardInitRampCntCalib.load(), c.rampsAtCalib);
    psg->RcaeSystemCalTablesRestore();
    TearDown();
  }
}

// The calibration-table log switch: the filter stages append the table
// "_fullfilt" after the filled filter, "_hplp" after the corners, of this
// generator; off, or in rcae mode -1 (no such stages), nothing.
TEST_F(RcaeSysCalTest, TheTableLogSwitchAppendsTheTwoFilterStageTables) {
  struct Case {
    int mode, tableLog;
    std::vector<std::string> parts;
  };
  const Case cases[] = {{1, 1, {"_fullfilt", "_hplp"}}, {1, 0, {}}, {-1, 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StrPrintf("mode %d, switch %d", c.mode, c.tableLog));
    SetUp();
    std::vector<std::string> parts;
    zt::FakeHardwarePort port;
    port.calTableLog = [&](PSG_Class& g, const char* part) {
      EXPECT_EQ(&g, psg.get());
      parts.push_back(part);
    };
    zt::ScopedPort<HardwarePort> scoped(port);
    psg->rcaeMode = c.mode;
    psg->calTableLog = c.tableLog;
    Points(20, 13, 1);
    psg->FCalV(1, 0, 0);
    EXPECT_EQ(parts, c.parts);
    TearDown();
  }
}

// An accepted run writes the tables to hardware.cnf; without the request
// nothing is written.
TEST_F(RcaeSysCalTest, AcceptedTablesAreWritten) {
  Points(20, 5, 1);
  for (int d = 0; d < 8; ++d) {
    psg->rcae.fQU[d] = XyyTable("RCAE", "fQU" + std::to_string(d), "%.0f", "%.3f", 1, 1, 11);
    psg->rcae.fR[d] = XyyTable("RCAE", "fR" + std::to_string(d), "%.0f", "%.3f", 1, 1, 11);
    psg->rcae.fWS[d] =
        XyyTable("RCAE", "fWS" + std::to_string(d), "%.0f", "%.3f", 0.001, 0.001, 11);
  }
  psg->FCalV(1, 0, 0);
  EXPECT_EQ(psg->RcaeSystemCalTablesKeep(), 1);
  EXPECT_EQ(Log("hardware.cnf").find("fQU0"), std::string::npos);
  Options("rcaesystemcal");
  Start();
  psg->FCalV(1, 0, 0);
  EXPECT_EQ(Log("hardware.cnf").find("fQU0"), std::string::npos);  // memory only
  EXPECT_EQ(psg->RcaeSystemCalTablesKeep(), 1);
  const std::string cnf = Log("hardware.cnf");
  for (const char* key : {"fQU0=1 5000 ", "fR0=1 5000 ", "fWS0=1 5000 "})
    EXPECT_NE(cnf.find(key), std::string::npos) << key << "\n" << cnf;
  EXPECT_EQ(cnf.find("fQU1"), std::string::npos);
}

// A first fit no attempt accepts (noise 200 times the points' sigma
// gives a merit near 200, above the 30 accepted): without windows one
// attempt and the fit goes on; with win1 the second attempt fits the
// window term from Attn 1, and a third runs only when both window
// retardances came out below 0.02.
TEST_F(RcaeSysCalTest, WindowAttemptsAfterAFailedFirstFit) {
  for (int win1 : {0, 1}) {
    SCOPED_TRACE(win1);
    SetUp();
    psg->rcaeMode = -1;
    Points(20, 9, 200);
    psg->WinEffects.winEffectsMode = 4;
    psg->win1 = win1;
    const std::size_t before = Log("diagnose.log").size();
    psg->FCalV(1, 0, 0);
    const std::string log = Log("diagnose.log").substr(before);
    int attempts = 0;
    for (std::size_t at = log.find("FCVges"); at != std::string::npos;
         at = log.find("FCVges", at + 1))
      ++attempts;
    std::size_t second = log.find("FCV0");
    if (second != std::string::npos) second = log.find("FCV0", second + 1);
    if (win1 == 0) {
      EXPECT_EQ(attempts, 1);
      EXPECT_EQ(log.find("<Win1>"), std::string::npos);
    } else {
      ASSERT_GE(attempts, 2);
      ASSERT_NE(second, std::string::npos);
      const std::string line = log.substr(second, log.find('\n', second) - second);
      EXPECT_NE(line.find("<Win1> = 0"), std::string::npos) << line;
      EXPECT_NE(line.find("<Attn> = 1\xB1"), std::string::npos) << line;
      EXPECT_LE(attempts, 3);
    }
    EXPECT_NE(log.find("FCVfin"), std::string::npos);
    TearDown();
  }
}

}  // namespace

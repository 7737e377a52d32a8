// The retarder's result lines of the system calibration: which lines the
// options ask for, the thickness shown as K + 2000, the divergence never
// for type 18, and the poor result of a run that was not accepted. Only a
// remote command gets reply text; the generator is a plain one with its
// retarder present.
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "hardware/calibration/cal_system.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/hardware/link/top/init_fixture.h"

namespace {

class CalLogTest : public zt::InitTest {
 protected:
  void SetUp() override {
    zt::InitTest::SetUp();
    g.comppresent = 1;
    g.Retarder.K = -1800;
    g.calErr.K = 0.5;
    g.arBeamdiv = 0.25;
    g.calErr.divergence = 0.01;
    for (int n = 0; n < 4; ++n) {
      g.arXOffsets[n] = 0.1 * (n + 1), g.arYOffsets[n] = -0.1 * (n + 1);
      g.calErr.AzOffState[n] = 0.01 * (n + 1), g.calErr.ElOffState[n] = 0.02 * (n + 1);
      g.Retarder.ar_g0_2[n] = n + 0.5, g.calErr.g0State[n] = 0.001 * (n + 1);
    }
  }
  void TearDown() override {
    DDE_mode = 0;
    DDE_Args.clear();
    DDE_ArgsCase.clear();
    DDE_Return.clear();
    zt::InitTest::TearDown();
  }
  static void Remote(const std::string& args) {
    DDE_mode = 1;
    DDE_Args = DDE_ArgsCase = args;
    DDE_Return.clear();
  }
  static std::string Log() { return ReadCurrentLogHead(); }
  PSG_Class g;
};

TEST_F(CalLogTest, TheThicknessIsShownAsKPlus2000AndType18NeverShowsTheDivergence) {
  Remote("type=9, fitk, fitdi");
  Calib_LogKDiv(g, 9);
  Calib_LogKDiv(g, 18);
  const std::string log = Log();
  EXPECT_NE(log.find("Calib:K=200.000\xB1"
                     "0.500  div=0.25000\xB1"
                     "0.01000  "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Calib:K=200.000\xB1"
                     "0.500  \r\n"),
            std::string::npos)
      << log;
  // No reply text of its own.
  EXPECT_EQ(DDE_Return, "");
}

TEST_F(CalLogTest, TheOffsetLinesAreThoseTheOptionsName) {
  Remote("type=9, fitaroffsets2, showarg03, fitk");
  Calib_LogAROffsets(g);
  EXPECT_EQ(DDE_Return,
            ", AzOffset=0.000\xB1-1.0000, ElOffset=0.000\xB1-1.0000, "
            "Calib: AzOffsets2=0.2000\xB1"
            "0.0200, ElOffsets2=-0.2000\xB1"
            "0.0400"
            "Calib: g03_2=2.5000\xB1"
            "0.0030"
            "  K=200.000\xB1"
            "0.500, ");
  const std::string log = Log();
  EXPECT_NE(log.find("Calib: AzOffsets2=0.2000"), std::string::npos) << log;
  EXPECT_EQ(log.find("AzOffsets1="), std::string::npos) << log;
  EXPECT_EQ(log.find("g01_2="), std::string::npos) << log;
}

TEST_F(CalLogTest, ARunNotAcceptedIsTooPoorToSaveAndWithoutTheRetarderNothingIsSaid) {
  Remote("type=18");
  int poor = 0;
  Calib_LogARResult(g, 18, 1, 0.5, 0.002, &poor);
  EXPECT_EQ(poor, 0);
  Calib_LogARResult(g, 18, 0, 0.5, 0.002, &poor);
  EXPECT_EQ(poor, 1);
  std::string log = Log();
  EXPECT_NE(log.find("Calib: MSE=0.500 (2.000)  AzOffset=0.000"), std::string::npos) << log;
  EXPECT_NE(log.find("Calib: K=200.000\xB1"
                     "0.5000 K1="),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Calib: Veltrin calibration not good enough to save current results."),
            std::string::npos)
      << log;

  g.comppresent = 0;
  Remote("type=18, fitaroffsets1, fitk");
  poor = 0;
  Calib_LogARResult(g, 18, 0, 0.5, 0.002, &poor);
  Calib_LogAROffsets(g);
  Calib_LogARParams(g, 18);
  Calib_LogKDiv(g, 18);
  Calib_LogCoarse(g, 0.5, 0.002);
  EXPECT_EQ(poor, 0);
  EXPECT_EQ(DDE_Return, "");
  EXPECT_EQ(Log(), log);
}

TEST_F(CalLogTest, OutsideARemoteCommandNoReplyTextIsWritten) {
  DDE_mode = 0;
  DDE_Return.clear();
  Calib_LogAROffsets(g);
  Calib_LogARParams(g, 18);
  EXPECT_EQ(DDE_Return, "");
  Remote("type=18");
  Calib_LogARParams(g, 18);
  EXPECT_EQ(DDE_Return.rfind("Calib: K=200.000\xB1"
                             "0.5000, i=",
                             0),
            0u)
      << DDE_Return;
  EXPECT_NE(DDE_Return.find(" Calib: Wax="), std::string::npos);
  EXPECT_NE(DDE_Return.find(" Calib: g1="), std::string::npos);
}

}  // namespace

namespace {

// The home changes of an accepted run: the polarizer's counts move by the
// fitted Ps so that the azimuth the motor stands at is kept; only the
// options (or a coarse run with a home switch) ask for it.
using CalHomeChangeTest = CalLogTest;

TEST_F(CalHomeChangeTest, ThePolarizerHomeMovesOnlyWhenAskedAndKeepsTheAzimuth) {
  auto start = [this] {
    g.Polarizer.ps = 0.35, g.Polarizer.PsErr = 0.001;
    g.PolStepsPerDegree = 200, g.PolPosition = 1000, g.PolHomeBit = -1;
  };
  const double azimuth = 1000 / 200.0 - 0.35;
  struct Case {
    const char* args;
    int type, homeBit;
    double psErr;
    bool moves;
  } cases[] = {
      {"type=1, polhomechange", 1, -1, 0.001, true},
      {"type=1", 1, 3, 0.001, false},
      {"type=0, nopolhome", 0, 3, 0.001, false},
      {"type=0, nohome, polhomechange", 0, 3, 0.001, false},
      {"type=0", 0, -1, 0.001, false},
      {"type=0", 0, 3, 0.001, true},
      {"type=1, polhomechange", 1, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    start();
    g.PolHomeBit = c.homeBit, g.Polarizer.PsErr = c.psErr;
    Remote(c.args);
    Calib_PolHomeChange(g, c.type);
    EXPECT_NEAR(g.PolPosition / g.PolStepsPerDegree - g.Polarizer.ps, azimuth, 1e-12);
    EXPECT_EQ(g.PolPosition, c.moves ? 930 : 1000);
    EXPECT_NEAR(g.Polarizer.ps, c.moves ? 0.0 : 0.35, 1e-12);
  }
  // With a home switch the configured home moves too, its old value logged.
  EXPECT_EQ(HardwareCnfGet("Pol", "homepos", ""), "-0.350");
  EXPECT_NE(ReadCurrentLogHead().find("[Pol] homepos=-0.350 (previous="), std::string::npos);
}

TEST_F(CalHomeChangeTest, TheRetarderRangesMoveByGoodOffsetsUnlessKept) {
  g.azoff = 0.3, g.eloff = -0.2;
  g.calErr.AzOff = g.calErr.ElOff = 0.01;
  g.arRange1[0] = -12, g.arRange1[1] = 15, g.arRange2[0] = -11, g.arRange2[1] = 14;
  Remote("type=0, nohome");
  Calib_CompHomeChange(g, 0);
  EXPECT_EQ(g.arRange1[0], -12);
  Remote("type=0");
  g.calErr.AzOff = 0.5;  // not good enough
  Calib_CompHomeChange(g, 0);
  EXPECT_EQ(g.arRange1[0], -12);
  g.calErr.AzOff = 0.01;
  Calib_CompHomeChange(g, 1);
  EXPECT_EQ(g.arRange1[0], -12);
  Calib_CompHomeChange(g, 0);
  EXPECT_NEAR(g.arRange1[0], -12.3, 1e-12);
  EXPECT_NEAR(g.arRange2[0], -10.8, 1e-12);
  EXPECT_EQ(HardwareCnfGet("Retarder", "range1", ""), "-12.300 15.000");
  EXPECT_EQ(HardwareCnfGet("Retarder", "range2", ""), "-10.800 14.000");
}

}  // namespace

namespace {

// The window lines after a run: the window retardances whenever the run
// calibrated with windows, with the retardance form's values at the four
// energies; the retarder effects only with a window-fit mode above 100; the
// delta offsets only when fitted. Values by the form
// Ret (5000/lambda) (1 + Disp1 (10000/lambda)^2), lambda = 12400/E A:
// Ret1 2 and Ret2 -1 with Disp1 0.1 give 0.63, 1.39, 3.84, 16.17 and half
// of them negated.
TEST_F(CalLogTest, TheWindowLinesAreThoseOfTheWindowsTheRunUsed) {
  g.WinEffects.winEffectsMode = 2;
  g.WinEffects.Ret1 = 2, g.WinEffects.Ret2 = -1, g.WinEffects.Disp1 = 0.1;
  g.WinEffectsErr.Ret1 = 0.05;
  struct Case {
    int havewindows, winfitmode, fitdeloffsets;
    bool win, rt, del;
  } cases[] = {{0, 0, 0, false, false, false},
               {1, 0, 0, true, false, false},
               {104, 110, 0, true, true, false},
               {0, 110, 1, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.havewindows * 1000 + c.winfitmode * 10 + c.fitdeloffsets);
    const std::size_t before = zt::ReadFileBytes(home.file("current.log")).size();
    g.havewindows = c.havewindows, g.winfitmode = c.winfitmode, g.fitdeloffsets = c.fitdeloffsets;
    Calib_LogWinEffects(g);
    const std::string log = zt::ReadFileBytes(home.file("current.log")).substr(before);
    EXPECT_EQ(log.find("Calib: WinRet1=2.000\xB1"
                       "0.050, WinRet2=-1.000\xB1"),
              c.win ? log.find("Calib: WinRet1=") : std::string::npos)
        << log;
    if (c.win) {
      EXPECT_NE(log.find(", mode=2, Win1=0.63,1.39,3.84,16.17, Win2=-0.31,-0.69,-1.92,-8.08 @ "
                         "0.75,1.5,3.0,6.0eV "),
                std::string::npos)
          << log;
    }
    EXPECT_EQ(log.find("Calib: WinRt1=") != std::string::npos, c.rt) << log;
    EXPECT_EQ(log.find("Calib: WinDel1=") != std::string::npos, c.del) << log;
  }
}

}  // namespace

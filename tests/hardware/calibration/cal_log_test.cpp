// The retarder's result lines of the system calibration: which lines the
// options ask for, the thickness shown as K + 2000, the divergence never
// for type 18, and the poor result of a run that was not accepted. Only a
// remote command gets reply text; the generator is a plain one with its
// retarder present.
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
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

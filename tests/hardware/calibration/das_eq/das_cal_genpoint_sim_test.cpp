// After the DAS calibration the instrument measures what the model
// predicts: the simulator's chain carries a true detector non-linearity
// and its sample is the committed model file (1000 A of SiO2 on Si), which
// the program holds as its model too. The detector fit writes its entries;
// a point measured then equals "genpoint" within four of its bars, and the
// same point with the detector entry emptied misses by more, so the check
// sees the calibration's work.
//
// The point's bars are one standard deviation of its reduction over the
// simulator's seeded noise: a Gaussian value misses four of them with
// probability 6e-5, so Psi or Delta fails by chance about once in 8,000
// seeds (this seed gives 1.5 and 0.8 bars; without the entry Psi misses
// by about 37).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/hardware_port.h"
#include "hardware/calibration/das_eq/cal_data_set.h"
#include "hardware/calibration/das_eq/das_cal.h"
#include "hardware/das_eq/das_eq_comp.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_point_result.h"
#include "platform/profile.h"
#include "shell/process_dde.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

class DasCalGenpointTest : public zt::ModelSimTest {
 protected:
  void SetUp() override {
    zt::ModelSimTest::SetUp();
    ports::RegisterHardware(&HardwareTopOwner());
  }
  void TearDown() override {
    ports::RegisterHardware(nullptr);
    for (DasEqComp& c : DasEqComps()) {
      DasEqComp_Reset(c);
      DasEqComp_SaveEntries(c);
    }
    DasEqGainPoints().clear();
    DasCalPoints().clear();
    DasCal_Reset();
    zt::ModelSimTest::TearDown();
  }
};

TEST_F(DasCalGenpointTest, AfterTheCalibrationAMeasuredPointIsGenpointWithinFourBars) {
  // Truth: Mag1 0.01, As1 0.3 degrees (the older six-number form).
  platform::ProfileWriteString("CtlSim", "DasEqDet", "1.5 0.01 0 1.5 0.3 0", Instrument().c_str());
  auto sim = StartWithModel("buffer");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das seed 7"), "OK");
  ASSERT_EQ(sim->Control("das noise 1"), "OK");
  ASSERT_EQ(sim->Control("das light 0.035"), "OK");
  const std::string reply = RunCommandBuffer(
      "hardcal(type=200, admeas=1, areset=1, dreset=1, dfit=1, pts=12, maxn=10, "
      "lowerlimitabs=2, upperlimitabs=60, wwmin=4950, wwmax=5050)");
  ASSERT_EQ(reply.rfind("OKDAS Calibration: type=200", 0), 0u) << reply;
  ASSERT_NE(DasEqComps()[0].det.Mag1, 0);
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK");
  double psi = 0, delta = 0;
  Genpoint(5000, 70, &psi, &delta);
  g.PolSetting = 30;
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
  const double psi1 = PsgPointResult.psi, delta1 = std::fabs(PsgPointResult.delta);
  const double psiBar = PsgPointResult.psiErr, deltaBar = PsgPointResult.deltaErr;
  EXPECT_GT(psiBar, 0);
  EXPECT_LT(std::fabs(psi1 - psi), 4 * psiBar) << psi1 << " " << psi << " bar " << psiBar;
  EXPECT_LT(std::fabs(delta1 - delta), 4 * deltaBar)
      << delta1 << " " << delta << " bar " << deltaBar;

  DasEqComp_ResetDet(DasEqComps()[0]);
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
  const double psi0 = PsgPointResult.psi, delta0 = std::fabs(PsgPointResult.delta);
  // Without the entry the non-linearity shrinks the modulation: Psi is
  // seen about 3 degrees low, many bars away.
  EXPECT_GT(std::fabs(psi0 - psi), 4 * psiBar) << psi0 << " " << psi << " bar " << psiBar;
  EXPECT_GT(std::fabs(psi0 - psi) + std::fabs(delta0 - delta),
            std::fabs(psi1 - psi) + std::fabs(delta1 - delta));
}

}  // namespace

// The background (dark) measurement over the link: the simulator's chain
// carries a true dark signal at the blade harmonic and at the DC
// ([CtlSim] DarkMain, DarkM2) behind the closed filter-wheel shutter;
// "druxbackground" reports it, keeps the old values when the dark
// acquisition fails, and a killed simulator is the lost link's error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/profile_files.h"
#include "hardware/calibration/das_eq/drux_background.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/hardware/calibration/das_eq/das_cal_fixture.h"

namespace {

using zt::DasCalSimTest;

// 1000 x the coefficients: the blade harmonic's (re, im) and the DC's.
constexpr double kDarkMainRe = 4, kDarkMainIm = -3, kDarkDc = 2;

struct DarkReading {
  double q0a = 0, q0b = 0, q2a = 0;
  int revs = 0;
};

bool DarkParse(const std::string& reply, DarkReading* r) {
  double q0 = 0, q2 = 0, q2b = 0;
  return std::sscanf(reply.c_str(), "q0=%lf,(q0a=%lf,q0b=%lf,), q2=%lf,(q2a=%lf,q2b=%lf,), r=%d",
                     &q0, &r->q0a, &r->q0b, &q2, &r->q2a, &q2b, &r->revs) == 7;
}

class DruxBackgroundSimTest : public DasCalSimTest {
 protected:
  std::unique_ptr<zt::CtlSim> StartDark() {
    HardwareCnfPut("Motors", "Filter", "100");
    HardwareCnfPut("CtlSim", "DarkMain", "4 -3");
    HardwareCnfPut("CtlSim", "DarkM2", "0 2 0");
    return Start("", 0.035);
  }
};

TEST_F(DruxBackgroundSimTest, ReportsTheTrueDarkSignalWithinThreeBars) {
  auto sim = StartDark();
  ASSERT_TRUE(sim);
  constexpr int kReadings = 8;
  std::vector<DarkReading> readings;
  for (int i = 0; i < kReadings; ++i) {
    const std::string reply = RunCommandBuffer("druxbackground(5)");
    DarkReading r;
    ASSERT_TRUE(DarkParse(reply, &r)) << reply;
    EXPECT_EQ(r.revs, 5);
    readings.push_back(r);
  }
  // The mean of the readings and its standard error (the bar).
  auto check = [&](double DarkReading::*field, double truth, const char* name) {
    double sum = 0, sum2 = 0;
    for (const DarkReading& r : readings) sum += r.*field, sum2 += (r.*field) * (r.*field);
    const double mean = sum / kReadings;
    const double sd =
        std::sqrt(std::max(sum2 / kReadings - mean * mean, 0.0) * kReadings / (kReadings - 1));
    const double bar = std::max(sd / std::sqrt(double(kReadings)), 1e-6);
    EXPECT_NEAR(mean, truth, 3 * bar) << name;
    // A reading that ignored the dark signal would lie outside the bars.
    EXPECT_GT(std::fabs(truth), 6 * bar) << name;
  };
  check(&DarkReading::q0a, kDarkMainRe, "q0a");
  check(&DarkReading::q0b, kDarkMainIm, "q0b");
  check(&DarkReading::q2a, kDarkDc, "q2a");
  // The shutter is open again: the light reaches the detector.
  EXPECT_NE(sim->Control("das").find(" filtershut=0"), std::string::npos);
}

TEST_F(DruxBackgroundSimTest, AFailedDarkReadingKeepsTheOldTermsAndSaysError) {
  auto sim = StartDark();
  ASSERT_TRUE(sim);
  const std::string first = RunCommandBuffer("druxbackground(5)");
  DarkReading before;
  ASSERT_TRUE(DarkParse(first, &before)) << first;
  const PSG_Class& g = *CurrentPsg();
  const double held[6] = {g.bgMainMag, g.bgMainC, g.bgMainS, g.bgM2Mag, g.bgM2C, g.bgM2S};
  EXPECT_EQ(sim->Control("das fault timeout"), "OK");
  const std::string reply = RunCommandBuffer("druxbackground(5)");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  const double now[6] = {g.bgMainMag, g.bgMainC, g.bgMainS, g.bgM2Mag, g.bgM2C, g.bgM2S};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(now[k], held[k]) << k;
  // Not a number: nothing is cleared.
  EXPECT_EQ(RunCommandBuffer("druxbackground(five)").rfind("Error: ", 0), 0u);
  EXPECT_EQ(g.bgMainC, held[1]);
}

TEST_F(DruxBackgroundSimTest, AKilledSimulatorIsTheLostLinkErrorAndKeepsTheTerms) {
  auto sim = StartDark();
  ASSERT_TRUE(sim);
  DarkReading before;
  ASSERT_TRUE(DarkParse(RunCommandBuffer("druxbackground(5)"), &before));
  const double held = CurrentPsg()->bgMainC;
  sim->Kill();
  const std::string reply = RunCommandBuffer("druxbackground(5)");
  EXPECT_EQ(reply.rfind("Error:", 0), 0u) << reply;
  EXPECT_EQ(CurrentPsg()->bgMainC, held);
}

}  // namespace

// The gain-ratio measurement over the link: the simulator's chain applies
// true gains ([CtlSim] GainTrue) a little off the nominal ones the program
// loads; the DC ratio between neighbouring gain indices shows the true
// ratio over the nominal one. The search closes the slit until the
// auto-ranging reaches the requested gain and puts slit and wavelength
// back; a killed simulator during the search is the lost link's error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/profile_files.h"
#include "hardware/calibration/gain_ratio_cal.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "tests/hardware/calibration/das_eq/das_cal_fixture.h"

namespace {

using zt::DasCalSimTest;

// The program's table at box type 3 (1, 2, 4, 8, 20, ...) and the gains the
// chain really applies.
constexpr double kGainNominal[] = {1, 2, 4, 8, 20};
constexpr double kGainTrue[] = {1, 1.9934, 3.9712, 7.9, 19.93};

constexpr double kGainRatioLight = 8;

struct GainRatioReply {
  double dcA = 0, dcB = 0, dcC = 0, dcD = 0;
  double ratio = 0, ratioC = 0, ratioD = 0;
  int gainA = 0, gainB = 0;
};

bool GainRatioParse(const std::string& text, GainRatioReply* r) {
  double slitA = 0, slitB = 0;
  int adjust = 0, gainC = 0, adjustC = 0, gainD = 0, adjustD = 0;
  return std::sscanf(text.c_str(),
                     "gainA=%d, DCA=%lf, slitA=%lf,   gainB=%d, DCB=%lf, slitB=%lf, ratio=%lf, "
                     "adjust=%d,   gainC=%d, DCC=%lf, ratioC=%lf, adjustC=%d,   gainD=%d, DCD=%lf, "
                     "ratioD=%lf, adjustD=%d",
                     &r->gainA, &r->dcA, &slitA, &r->gainB, &r->dcB, &slitB, &r->ratio, &adjust,
                     &gainC, &r->dcC, &r->ratioC, &adjustC, &gainD, &r->dcD, &r->ratioD,
                     &adjustD) == 16;
}

// The DC ratio between indices b and a that the true gains give.
double GainRatioTrue(int b, int a) {
  return (kGainTrue[b] / kGainNominal[b]) / (kGainTrue[a] / kGainNominal[a]);
}

class GainRatioSimTest : public DasCalSimTest {
 protected:
  std::unique_ptr<zt::CtlSim> StartGains(bool trueGains) {
    if (trueGains) {
      std::string text;
      for (double g : kGainTrue) text += std::to_string(g) + " ";
      HardwareCnfPut("CtlSim", "GainTrue", text.c_str());
    }
    // Bright enough that the auto-ranging starts at gain 1.
    return Start("", kGainRatioLight);
  }
};

TEST(GainRatioAdjust, TruncatesTowardZero) {
  EXPECT_EQ(GainRatioAdjust(1.00012), 0);
  EXPECT_EQ(GainRatioAdjust(0.99988), 1);
  EXPECT_EQ(GainRatioAdjust(1.0003), -2);
}

TEST_F(GainRatioSimTest, ReportsTheTrueRatiosWithinThreeBars) {
  auto sim = StartGains(true);
  ASSERT_TRUE(sim);
  const double wvl = CurMono->MonoWvlGet(), slit = CurMono->SlitGet(1);
  struct Case {
    int type, b;
  };
  for (const Case c : {Case{21, 1}, Case{1003, 3}}) {
    SCOPED_TRACE(c.type);
    // Ten readings each; the bar is the standard error of their mean.
    constexpr int kReadings = 10;
    std::vector<GainRatioReply> r(kReadings);
    for (GainRatioReply& one : r) {
      const std::string reply =
          RunCommandBuffer("hardcal(type=" + std::to_string(c.type) + ", revs=5)");
      ASSERT_TRUE(GainRatioParse(reply, &one)) << reply;
      EXPECT_EQ(one.gainB, static_cast<int>(kGainNominal[c.b]));
      EXPECT_EQ(one.gainA, static_cast<int>(kGainNominal[c.b - 1]));
    }
    auto check = [&](double GainRatioReply::*field, double truth, const char* name) {
      double sum = 0, sum2 = 0;
      for (const GainRatioReply& one : r) sum += one.*field, sum2 += (one.*field) * (one.*field);
      const double mean = sum / kReadings;
      const double sd =
          std::sqrt(std::max(sum2 / kReadings - mean * mean, 0.0) * kReadings / (kReadings - 1));
      const double bar = std::max(sd / std::sqrt(double(kReadings)), 1e-7);
      EXPECT_NEAR(mean, truth, 3 * bar) << name;
      // Nominal gains would give 1: the truth is resolved from it.
      EXPECT_GT(std::fabs(truth - 1), 6 * bar) << name;
    };
    check(&GainRatioReply::ratio, GainRatioTrue(c.b, c.b - 1), "ratio");
    if (c.b >= 3) {
      check(&GainRatioReply::ratioC, GainRatioTrue(c.b, c.b - 2), "ratioC");
      check(&GainRatioReply::ratioD, GainRatioTrue(c.b, c.b - 3), "ratioD");
    }
    EXPECT_EQ(CurMono->MonoWvlGet(), wvl);
    EXPECT_EQ(CurMono->SlitGet(1), slit);
  }
}

TEST_F(GainRatioSimTest, ARangeOutsideTheTableAndOtherTypes) {
  auto sim = StartGains(false);
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer("hardcal(type=1015)");
  EXPECT_EQ(reply.rfind("Error: Reqested Gain index of 15 is not in valid range 1 to", 0), 0u)
      << reply;
}

TEST_F(GainRatioSimTest, AKilledSimulatorDuringTheSearchIsTheLostLinkError) {
  auto sim = StartGains(true);
  ASSERT_TRUE(sim);
  const double wvl = CurMono->MonoWvlGet();
  const std::size_t before = sim->LogLines("> B010").size();
  std::thread killer([&] {
    sim->WaitForLog([before](const std::string& log) {
      std::size_t count = 0;
      for (std::size_t at = 0; (at = log.find("> B010", at)) != std::string::npos; ++at) ++count;
      return count >= before + 2;
    });
    sim->Kill();
  });
  const std::string reply = RunCommandBuffer("hardcal(type=1003, revs=5)");
  killer.join();
  // The error of whichever exchange the kill met (a reading or a slit
  // move); the link is down and nothing hangs.
  EXPECT_EQ(reply.rfind("Error:", 0), 0u) << reply;
  // The link stays down: a second run measures nothing either. (Whether
  // the initialisation is marked lost depends on which exchange the kill
  // met: a failed slit move leaves it set.)
  const std::string again = RunCommandBuffer("hardcal(type=1003, revs=5)");
  EXPECT_EQ(again.rfind("Error:", 0), 0u) << again;
  // Nothing can move without the link: the wavelength was not left.
  EXPECT_EQ(CurMono->MonoWvlGet(), wvl);
}

}  // namespace

// The principal-angle scan against the simulator with bare Si as its sample
// ("sample" on its control port): "spectroscan" at 3000 Angstrom searches
// the angle of incidence where Delta is 90 and measures the point there.
// The reference is a Fresnel calculation on the same Si table
// (fixtures/principal_angle_si.py), independent of the program's model.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/spectral_units.h"
#include "data/data_set.h"
#include "hardware/psg/psg_current.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

using zt::CtlSim;

const double kPrincipalSi[2] = {
#include "tests/hardware/measurement/procedures/sim/fixtures/principal_angle_si.inc"
};

class PrincipalAngleSimTest : public zt::TakeDataSimTest {
 protected:
  void TearDown() override {
    SpectralUnit = unit_;
    PSG_Class& g = *CurrentPsg();
    g.PrincipalAngleScan = 0;
    g.PrincipalDeltaMin = 89, g.PrincipalDeltaMax = 91;
    TakeDataSimTest::TearDown();
  }
  std::unique_ptr<CtlSim> Ready() {
    auto sim = Start();
    if (!sim) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
    EXPECT_EQ(sim->Control("sample " + zt::SourceDir() + "/ctlsim/demo/bare_si.mod"), "OK");
    CurrentPsg()->PrincipalAngleScan = 1;
    return sim;
  }
  // The signed steps of the search as its diagnostic lines give them.
  std::vector<double> Steps() const {
    std::vector<double> steps;
    std::istringstream in(zt::ReadFileBytes(home.file("diagnose.log")));
    for (std::string line; std::getline(in, line);) {
      const std::size_t at = line.find("PrincipalAngleSearch: ");
      const std::size_t s = line.find("step=");
      double v = 0;
      if (at != std::string::npos && s != std::string::npos &&
          std::sscanf(line.c_str() + s, "step=%lf", &v) == 1)
        steps.push_back(v);
    }
    return steps;
  }
  const int unit_ = SpectralUnit;
};

TEST_F(PrincipalAngleSimTest, ThePointIsMeasuredWhereDeltaIs90) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("spectroscan(wvlstart=300nm, wvlend=300nm, wvlby=0, angstart=70, "
                             "angend=85, angby=2)"),
            "OK")
      << sim->Log();
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_EQ(set.numPoints, 1);
  const DataPoint& p = set.points[0];
  // Within the window (89..91) and four Delta bars of 90, turned into an
  // angle by the slope of Delta there.
  const double halfWidth = 1.0, tol = (halfWidth + 4 * p.sigma2) / std::abs(kPrincipalSi[1]);
  EXPECT_NEAR(p.angle, kPrincipalSi[0], tol) << p.value2;
  EXPECT_NEAR(p.value2, 90, halfWidth + 4 * p.sigma2);
  // The goniometer stands there, and the range is the search window again.
  EXPECT_NEAR(zt::ControlFields(sim->Control("state")).at("angle"), p.angle, 0.01);
  EXPECT_EQ(AngStart, 70);
  EXPECT_EQ(AngEnd, 85);
  // The step: +2 while Delta is above the window, halved at every turn.
  const std::vector<double> steps = Steps();
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps[0], 2);
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (steps[i] == 0) {
      EXPECT_EQ(i, steps.size() - 1);  // in the window: the last line
      continue;
    }
    const bool turned = (steps[i] > 0) != (steps[i - 1] > 0);
    EXPECT_EQ(std::abs(steps[i]), turned ? std::abs(steps[i - 1]) / 2 : std::abs(steps[i - 1]))
        << i;
  }
}

TEST_F(PrincipalAngleSimTest, ARangeBeyondTheGoniometerIsRefused) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  const std::size_t before = sim->LogLines("> B010 ").size();
  const int points = ExpData[CurrentDataSlot].numPoints;
  const std::string reply = RunCommandBuffer(
      "spectroscan(wvlstart=300nm, wvlend=300nm, wvlby=0, angstart=70, angend=150, angby=2)");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_EQ(sim->LogLines("> B010 ").size(), before);
  EXPECT_EQ(ExpData[CurrentDataSlot].numPoints, points);
}

// A simulator that ends while the search reads ends the scan with the lost
// link (no hang, no point made of a reading that was not taken). Every
// reading's reply is held 3 s, so the kill at the third request lands while
// that reading waits for its reply, however late the killer looks (it once
// looked late enough, under load, to kill during a goniometer move).
TEST_F(PrincipalAngleSimTest, AKilledSimulatorDuringTheSearchEndsTheScan) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  const std::size_t base = sim->LogLines("> B010 ").size();
  sim->Control("delay 0xB010 3000");
  std::thread killer([&] {
    sim->WaitForLog([&](const std::string&) { return sim->LogLines("> B010 ").size() >= base + 3; },
                    120);
    sim->Kill();
  });
  const auto t0 = std::chrono::steady_clock::now();
  const std::string reply = RunCommandBuffer(
      "spectroscan(wvlstart=300nm, wvlend=300nm, wvlby=0, angstart=70, angend=85, angby=2)");
  killer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(120));
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("lost communication"), std::string::npos) << reply;
  EXPECT_EQ(ExpData[CurrentDataSlot].numPoints, 0);
}

// A dynamic scan searches again at the start of every cycle. A simulator
// that ends during the second cycle's search ends the scan with the lost
// link and keeps the first cycle's point. Once the first search has ended
// the sample becomes a glass slab, whose Delta (0 or 180) is never in the
// window, so the second search goes on stepping; the simulator is killed
// during its second reading. The search's diagnostic lines mark its
// readings, whatever revolutions an earlier test left.
TEST_F(PrincipalAngleSimTest, AKilledSimulatorDuringALaterSearchKeepsThePointsTaken) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  const std::string log = home.file("diagnose.log");
  const auto lines = [&](const char* a, const char* b) {
    std::istringstream in(zt::ReadFileBytes(log));
    int n = 0;
    for (std::string line; std::getline(in, line);)
      if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) ++n;
    return n;
  };
  const auto readings = [&] { return sim->LogLines("> B010 ").size(); };
  const int ended = lines("PrincipalAngleSearch: ", "step=+0"),
            firsts = lines("PrincipalAngleSearch: i=1,", "");
  std::thread killer([&] {
    sim->WaitForLog(
        [&](const std::string&) { return lines("PrincipalAngleSearch: ", "step=+0") > ended; },
        120);
    sim->Control("sample " + zt::SourceDir() + "/ctlsim/demo/glass_slab.mod");
    sim->WaitForLog(
        [&](const std::string&) { return lines("PrincipalAngleSearch: i=1,", "") > firsts + 1; },
        120);
    const std::size_t seen = readings();
    sim->Control("delay 0xB010 3000");
    sim->WaitForLog([&](const std::string&) { return readings() > seen; }, 120);
    sim->Kill();
  });
  const auto t0 = std::chrono::steady_clock::now();
  // Cycles enough that the scan cannot end before the kill however slowly
  // the killer's thread is served: with three, a loaded machine let the
  // scan finish first and answer without the lost link.
  const std::string reply = RunCommandBuffer(
      "dynoscan(maxcycles=200, wvlstart=300nm, wvlend=300nm, angstart=70, angend=85)");
  killer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(120));
  // A later search read and was stepping when the link was lost. Under load
  // the sample may change only after the second cycle's search has ended,
  // so the glass is met by a later cycle: the points kept are at least the
  // first cycle's and at most one per search that ended.
  const int searchesEnded = lines("PrincipalAngleSearch: ", "step=+0") - ended;
  EXPECT_GE(lines("PrincipalAngleSearch: i=1,", ""), firsts + 2);
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("lost communication"), std::string::npos) << reply;
  EXPECT_GE(ExpData[CurrentDataSlot].numPoints, 1);
  EXPECT_LE(ExpData[CurrentDataSlot].numPoints, searchesEnded);
}

}  // namespace

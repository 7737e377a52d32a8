// The DAS calibration ended in its slit scan: by a killed simulator (the
// lost link's error, no hang) or by the Escape key ("Escape key pressed").
// Either way the records measured so far stay with "keepdata" and
// hardware.cnf keeps the entries it held.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/hard_cancel.h"
#include "core/profile_files.h"
#include "tests/hardware/calibration/das_eq/das_cal_fixture.h"

namespace {

using zt::DasCalSimTest;

constexpr const char* kAbortRun =
    "hardcal(type=200, admeas=1, areset=1, dreset=1, dfit=1, pts=12, maxn=10, keepdata, "
    "lowerlimitabs=2, upperlimitabs=60, wwmin=4950, wwmax=5050)";
constexpr const char* kAbortHeld = "1.50000 0.020000 0.000000 1.50000 0.10000 0.00000";

// Waits until the simulator has received n more readings than before.
bool AbortAfterReadings(const zt::CtlSim& sim, std::size_t before, std::size_t n) {
  return sim.WaitForLog([before, n](const std::string& log) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = log.find("> B010", at)) != std::string::npos; ++at) ++count;
    return count >= before + n;
  });
}

class DasCalAbortTest : public DasCalSimTest {
 protected:
  void TearDown() override {
    remote::ResetHardCancel();
    DasCalSimTest::TearDown();
  }
  void Hold() {
    HardwareCnfPut("Hardware", "Det0nl", kAbortHeld);
    ASSERT_EQ(DasEqComp_Config(DasEqComps()[0], 0), 0);
  }
};

TEST_F(DasCalAbortTest, AKilledSimulatorIsTheLostLinkErrorWithTheRecordsKept) {
  auto sim = Start("1.5 0.01 0 1.5 0.3 0", 0.035);
  ASSERT_TRUE(sim);
  Hold();
  // The searches take fewer than 30 readings; the scan about 140.
  const std::size_t before = sim->LogLines("> B010").size();
  std::thread killer([&] {
    AbortAfterReadings(*sim, before, 60);
    sim->Kill();
  });
  const std::string reply = RunCommandBuffer(kAbortRun);
  killer.join();
  EXPECT_EQ(reply.rfind("Error:", 0), 0u) << reply;
  EXPECT_EQ(reply.find("Escape key pressed"), std::string::npos) << reply;
  EXPECT_FALSE(DasCalPoints().empty());
  EXPECT_LT(DasCalPoints().size(), 14u);
  EXPECT_EQ(HardwareCnfGet("Hardware", "Det0nl", ""), kAbortHeld);
  EXPECT_EQ(DasEqComps()[0].det.Mag1, 0.02);
}

TEST_F(DasCalAbortTest, EscapeEndsTheScanWithTheRecordsKept) {
  auto sim = Start("1.5 0.01 0 1.5 0.3 0", 0.035);
  ASSERT_TRUE(sim);
  Hold();
  const std::size_t before = sim->LogLines("> B010").size();
  std::thread escape([&] {
    AbortAfterReadings(*sim, before, 60);
    HardCancelFlag = 1;
  });
  const std::string reply = RunCommandBuffer(kAbortRun);
  escape.join();
  EXPECT_EQ(reply, "Error: Escape key pressed");
  EXPECT_FALSE(DasCalPoints().empty());
  EXPECT_LT(DasCalPoints().size(), 14u);
  EXPECT_EQ(HardwareCnfGet("Hardware", "Det0nl", ""), kAbortHeld);
  EXPECT_EQ(DasEqComps()[0].det.Mag1, 0.02);
}

}  // namespace

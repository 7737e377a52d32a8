// The goniometer and the polarizer against the simulator, through the
// command interpreter: "moveaoi" and "movepol" moves and homes, the motor
// position file across a restart, limit stops, overrides, a refused
// registration, bad arguments, a lost link during a move, and a move on
// another thread while the keep-alive thread checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "core/hard_cancel.h"
#include "hardware/link/link_setup.h"
#include "shell/process_dde.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;
using zt::MotionTest;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

long Axis(CtlSim& sim, int port) {
  return std::strtol(sim.Control("axis " + std::to_string(port)).c_str(), nullptr, 10);
}

class MotionSimTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    HardwareCnfPut("Angle", "GoniometerSafetyLimits", "-50 120 -10 200");
  }
};

TEST_F(MotionSimTest, MoveAoiSendsOneTwoAxisMoveAndWritesItsRecord) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  EXPECT_EQ(Gonio().motor.refdbl, 1);
  EXPECT_EQ(RunCommandBuffer("moveaoi(45)"), "OK");
  const std::vector<std::string> moves = sim->LogLines("> 8002");
  ASSERT_EQ(moves.size(), 1u) << sim->Log();
  EXPECT_TRUE(Has(moves[0], "> 8002 1 8004 18000 36000 |")) << moves[0];
  EXPECT_EQ(Axis(*sim, zt::kSamplePort), 18000);
  EXPECT_EQ(Axis(*sim, zt::kDetectorPort), 36000);
  EXPECT_DOUBLE_EQ(Gonio().GetAngle(), 45.0);
  const std::string bytes = zt::ReadFileBytes(home.file("motor_s.cnf"));
  ASSERT_GE(bytes.size(), 608u);
  EXPECT_EQ(bytes.substr(600, 8), std::string("\x50\x46\x00\x00\xA0\x8C\x00\x00", 8));
}

TEST_F(MotionSimTest, HomeFindsTheSwitchesAndTheAngleAgreesWithTheTrueAxis) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  EXPECT_EQ(RunCommandBuffer("moveaoi(home)"), "OK") << sim->Log();
  // The fine home edges (40040, 78040), then the home angle 90.
  EXPECT_EQ(Axis(*sim, zt::kSamplePort), 36000);
  EXPECT_EQ(Axis(*sim, zt::kDetectorPort), 72000);
  EXPECT_EQ(Gonio().sampleSteps, 36000);
  EXPECT_EQ(Gonio().detectorSteps, 72000);
  EXPECT_FALSE(sim->LogLines("> 8002 1 8005").empty());
  // The normal stop switches are back: limits only, no home bit.
  EXPECT_EQ(Gonio().motor.stopswitch1, StopSwitchWord(31, 30, -1, 3));
  EXPECT_EQ(RunCommandBuffer("moveaoi(60.5)"), "OK");
  EXPECT_NEAR(Axis(*sim, zt::kSamplePort) / 400.0, Gonio().GetAngle(), 1.0 / 400);
}

TEST_F(MotionSimTest, PolarizerMovesToGrainAndHomesOnItsSwitch) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  EXPECT_EQ(psg_->PolGrain, 4);
  EXPECT_EQ(RunCommandBuffer("movepol(home)"), "OK, Pol=0.000") << sim->Log();
  EXPECT_EQ(Axis(*sim, zt::kPolPort), 100);  // the switch's upper edge
  EXPECT_EQ(psg_->PolPosition, 0);
  EXPECT_EQ(RunCommandBuffer("movepol(10.01)"), "OK, Pol=10.020");
  EXPECT_EQ(psg_->PolPosition, 2004);
  EXPECT_EQ(Axis(*sim, zt::kPolPort), 2104);
}

TEST_F(MotionSimTest, PositionsSurviveARestart) {
  {
    auto sim = Start();
    ASSERT_TRUE(sim);
    ASSERT_EQ(RunCommandBuffer("moveaoi(30)"), "OK");
    ASSERT_EQ(RunCommandBuffer("movepol(20)"), "OK, Pol=20.000");
    CommandLinkClose(1);
  }
  // A new run: fresh objects read the file back.
  ResetMotion();
  psg_ = std::make_unique<PSG_Class>();
  auto sim = Start();
  ASSERT_TRUE(sim);
  EXPECT_EQ(Gonio().sampleSteps, 12000);
  EXPECT_EQ(Gonio().detectorSteps, 24000);
  EXPECT_EQ(psg_->PolPosition, 4000);
  const std::string command = "/usr/bin/python3 " + zt::SourceDir() +
                              "/tests/hardware/motion/fixtures/motion_record_reader.py " +
                              home.file("motor_s.cnf");
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  EXPECT_TRUE(Has(out, "gonio=12000,24000")) << out;
  EXPECT_TRUE(Has(out, "polarizer=4000")) << out;
}

TEST_F(MotionSimTest, ALimitStopMakesThePositionInvalidUntilAHome) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer("moveaoi(115)");
  EXPECT_EQ(reply, "Error: Goniometer limit switch error. #1") << sim->Log();
  EXPECT_EQ(Gonio().needsHome, 1);
  EXPECT_EQ(Gonio().sampleSteps, 44000);  // where the controller stopped
  const std::size_t before = sim->LogLines("> 8002").size();
  EXPECT_TRUE(Has(RunCommandBuffer("moveaoi(50)"), "Error: Goniometer position is not known"));
  EXPECT_EQ(sim->LogLines("> 8002").size(), before);
  EXPECT_EQ(RunCommandBuffer("moveaoi(home)"), "OK") << sim->Log();
  EXPECT_EQ(Gonio().needsHome, 0);
  EXPECT_EQ(RunCommandBuffer("moveaoi(50)"), "OK");
  EXPECT_EQ(Axis(*sim, zt::kSamplePort), 20000);
}

TEST_F(MotionSimTest, AnOverrideInputRefusesAndSendsNothing) {
  HardwareCnfPut("Angle", "override", "45 1 -1 1");
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("in 45 1"), "OK");
  EXPECT_EQ(RunCommandBuffer("moveaoi(50)"),
            "Error: Can not move sample stage.\nOverride Active: bits=45,-1, states=1,1\n");
  EXPECT_TRUE(sim->LogLines("> 8002").empty());
  EXPECT_EQ(Gonio().sampleSteps, 0);
}

TEST_F(MotionSimTest, ARegistrationAnsweringReference15IsReported) {
  Configure();
  zt::CtlSim sim(home.path(), {"--config", Instrument()});
  ASSERT_EQ(EstablishLink(0), 0);
  SysInitFlagAdd(0x3FFF);
  ASSERT_EQ(sim.Control("reply 0x8000 0A400F00"), "OK");
  psg_ = std::make_unique<PSG_Class>();
  InitMotion();
  EXPECT_TRUE(BoxSeen("Error InitDbl Gonio, refnum=15>=15, oldRefDbl=-1")) << sim.Log();
  EXPECT_EQ(Gonio().motor.refdbl, 15);
}

TEST_F(MotionSimTest, BadArgumentsMoveNothing) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("moveaoi(10)"), "OK");
  const std::size_t moves = sim->LogLines("> 800").size();
  for (const char* command : {"moveaoi(abc)", "moveaoi()", "moveaoi(1e400)", "moveaoi(45x)",
                              "movepol(nan)", "movepol(5, lash=x)"}) {
    EXPECT_EQ(RunCommandBuffer(command), "Error: bad argument") << command;
  }
  EXPECT_EQ(sim->LogLines("> 800").size(), moves);
  EXPECT_EQ(Gonio().sampleSteps, 4000);
  EXPECT_EQ(psg_->PolPosition, 0);
}

TEST_F(MotionSimTest, ALostLinkDuringAMoveIsAnErrorAndNeedsAHome) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("delay 0x8002 600000"), "OK");
  std::atomic<bool> done{false};
  std::string reply;
  std::thread runner([&] {
    reply = RunCommandBuffer("moveaoi(40)");
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return !sim->LogLines("> 8002").empty(); }));
  sim->Kill();
  ASSERT_TRUE(WaitFor([&] { return done.load(); }));
  runner.join();
  EXPECT_TRUE(Has(reply, "Error: ")) << reply;
  EXPECT_EQ(Gonio().needsHome, 1);
  EXPECT_TRUE(Has(RunCommandBuffer("moveaoi(30)"), "Error: "));
}

TEST_F(MotionSimTest, AMoveOnAnotherThreadWhileTheKeepAliveChecks) {
  HardwareCnfPut("Hardware", "CmdWaitConst", "2");
  keepAlive_ = true;
  auto sim = Start();
  ASSERT_TRUE(sim);
  std::atomic<int> ok{0};
  std::thread runner([&] {
    for (double a : {20.0, 35.0, 50.0}) {
      if (RunCommandBuffer("moveaoi(" + std::to_string(a) + ")") == "OK") ++ok;
    }
  });
  runner.join();
  EXPECT_EQ(ok.load(), 3);
  EXPECT_TRUE(WaitFor([&] { return !sim->LogLines("> 6107").empty(); }));
  EXPECT_EQ(Axis(*sim, zt::kSamplePort), 20000);
}

TEST_F(MotionSimTest, HardcancelStopsAHomeBetweenSteps) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("delay 0x8002 300"), "OK");
  std::atomic<bool> done{false};
  std::string reply;
  std::thread runner([&] {
    reply = RunCommandBuffer("moveaoi(home)");
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return !sim->LogLines("> 8002").empty(); }));
  HardCancelFlag = 1;
  ASSERT_TRUE(WaitFor([&] { return done.load(); }));
  runner.join();
  HardCancelFlag = 0;
  EXPECT_TRUE(Has(reply, "Error: Goniometer home cancelled.")) << reply;
  EXPECT_LT(sim->LogLines("> 8002").size(), 8u);
  EXPECT_EQ(Gonio().needsHome, 1);
}

TEST_F(MotionSimTest, TheComputerSpeedIsMeasuredOnlyWhenNotStored) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  EXPECT_EQ(sim->LogLines("> 6008").size(), 1u);
  EXPECT_TRUE(sim->LogLines("> 6007").empty());
  EXPECT_EQ(TimingConstant, 1000000.0);
  HardwareCnfPut("Motors", "Computerspeed5", "");
  ComputerSpeedGet();
  EXPECT_EQ(sim->LogLines("> 6008").size(), 1u);  // checked once per run
  EXPECT_EQ(sim->LogLines("> 6007").size(), 1u);
  EXPECT_EQ(TimingConstant, 1000000.0);
  EXPECT_EQ(HardwareCnfGet("Motors", "Computerspeed5", ""), "1000000.000000");
  EXPECT_TRUE(BoxSeen("Going to determine computer speed."));
}

TEST_F(MotionSimTest, TheControllerClockIsReadButTheComputerClockNeverSet) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ClockAvailable = 1;
  ControllerClockSync();  // over TCP/IP: nothing
  EXPECT_TRUE(sim->LogLines("> 6010").empty());
  RemoteLink = 0;
  ControllerClockSync();
  RemoteLink = 1;
  EXPECT_EQ(sim->LogLines("> 6010 0 |").size(), 1u) << sim->Log();
  EXPECT_LT(std::abs(ControllerClockOffset), 120.0);
}

}  // namespace

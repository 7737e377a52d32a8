// The goniometer and the polarizer against the simulator, through the
// command interpreter: "moveaoi" and "movepol" moves and homes, the motor
// position file across a restart, limit stops, overrides, a refused
// registration, bad arguments, a lost link during a move, and a move on
// another thread while the keep-alive thread checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "core/hard_cancel.h"
#include "core/str_utils.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/top/das_cards.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/record_bytes.h"
#include "hardware/link/link_setup.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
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

// "hardinit" itself, as the operator runs it: the goniometer becomes the
// current angle base, both motors are registered with the controller, the
// stored positions come back from the motor position file, and a move
// follows from them.
class MotionHardinitTest : public MotionSimTest {
 protected:
  void TearDown() override {
    zt::PutBackInitState();
    zt::PutBackMonoModels();
    CurMono = nullptr;
    MotionSimTest::TearDown();
  }
  // "hardinit" with the PTI drive against the simulator, then the
  // monochromator at 5000 A, the goniometer at 45 degrees and the polarizer
  // at 10 degrees.
  void PlaceAfterHardinit(CtlSim& sim) {
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
    ASSERT_NE(CurMono, nullptr);
    ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK") << sim.Log();
    ASSERT_EQ(RunCommandBuffer("moveaoi(45)"), "OK");
    ASSERT_EQ(RunCommandBuffer("movepol(10)"), "OK, Pol=10.000");
  }
};

TEST_F(MotionHardinitTest, HardinitRegistersTheMotorsAndRestoresTheirPositions) {
  Configure();
  std::string file(816, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(file.data());
  RecordPutDouble(bytes + 480, 3.698);
  RecordPut32(bytes + 0, 2000);    // the polarizer at 10 degrees
  RecordPut32(bytes + 600, 4000);  // the goniometer at 10 and 20 degrees
  RecordPut32(bytes + 604, 8000);
  std::FILE* f = std::fopen(home.file("motor_s.cnf").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  CtlSim sim(home.path(), {"--modulation", "closed", "--config", Instrument(), "--box", "3"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK");
  EXPECT_EQ(CurrentAngleBase(), static_cast<AngleBase_Class*>(&Gonio()));
  EXPECT_GT(Gonio().motor.refdbl, 0);
  EXPECT_GT(StandardPsg().PolMotor.refsng, 0);
  // The polarizer registers once (the monochromator's motors register
  // beside it).
  const std::string polRef = " -> ref " + std::to_string(StandardPsg().PolMotor.refsng) + " ";
  int polRegistrations = 0;
  for (const std::string& line : sim.LogLines("> 7FFF")) polRegistrations += Has(line, polRef);
  EXPECT_EQ(polRegistrations, 1) << sim.Log();
  EXPECT_EQ(sim.LogLines("> 8000").size(), 1u) << sim.Log();
  EXPECT_EQ(Gonio().sampleSteps, 4000);
  EXPECT_EQ(Gonio().detectorSteps, 8000);
  EXPECT_EQ(StandardPsg().PolPosition, 2000);
  EXPECT_EQ(RunCommandBuffer("moveaoi(45)"), "OK");
  const std::vector<std::string> moves = sim.LogLines("> 8002");
  ASSERT_EQ(moves.size(), 1u) << sim.Log();
  EXPECT_TRUE(
      Has(moves[0], "> 8002 " + std::to_string(Gonio().motor.refdbl) + " 8004 14000 28000 |"))
      << moves[0];
  EXPECT_EQ(RunCommandBuffer("movepol(20)"), "OK, Pol=20.000");
}

// Targets outside the configured range, or beyond what the axes can take,
// are refused with the range in the reply before anything reaches the
// controller (the limit switches stay untouched), and a refused command
// changes no setting: the goniometer's safe range -50 to 120 degrees, the
// polarizer's one turn either way, the monochromator's gratings.
TEST_F(MotionHardinitTest, MovesOutsideTheirRangeAreRefusedBeforeAnythingIsSent) {
  Configure();
  HardwareCnfPut("Hardware", "Monochromator", "PTI");
  CtlSim sim(home.path(), {"--modulation", "closed", "--config", Instrument()});
  PlaceAfterHardinit(sim);
  if (HasFatalFailure()) return;
  PSG_Class& psg = StandardPsg();
  const int lash = psg.PolMotor.backlash;
  struct Case {
    const char* command;
    const char* says;  // a part of the reply
  };
  const char* aoi = "outside the goniometer's safe range -50.000 to 120.000 degrees; nothing was";
  const char* pol = "outside the range -360 to 360 degrees; nothing was moved.";
  const Case cases[] = {
      {"moveaoi(1e308)", aoi},
      {"moveaoi(2147483647)", aoi},
      {"moveaoi(200)", aoi},
      {"moveaoi(121)", aoi},
      {"moveaoi(-1e308)", aoi},
      {"moveaoi(-50.5)", aoi},
      {"movepol(1e308)", pol},
      {"movepol(-1e308)", pol},
      {"movepol(pol=400)", pol},
      {"movepol(361, lash=77)", pol},
      {"movemono(1e30)", "is out of range"},
      {"movemono(100000000)", "Allowed ranges for the gratings"},
  };
  const std::size_t frames = sim.LogLines("> ").size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string reply = RunCommandBuffer(c.command);
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
    EXPECT_TRUE(Has(reply, c.says)) << reply;
    EXPECT_EQ(sim.LogLines("> ").size(), frames) << sim.Log();
  }
  EXPECT_EQ(Gonio().sampleSteps, 45 * 400);
  EXPECT_EQ(psg.PolPosition, 2000);
  EXPECT_EQ(psg.PolMotor.backlash, lash);
  EXPECT_NEAR(CurMono->MonoWvlGet(), 5000, 0.5);
  // The ends of the range themselves move.
  EXPECT_EQ(RunCommandBuffer("moveaoi(-50)"), "OK");
  EXPECT_EQ(RunCommandBuffer("movepol(-360)"), "OK, Pol=-360.000");
}

// "movepol(stokes)" after "hardinit" with the PTI drive: the wavelength the
// monochromator stands at, the goniometer's angle, the polarizer's azimuth,
// the retarder axes and the current point's two parameter sets; none of it
// asks the controller.
TEST_F(MotionHardinitTest, StokesReportsTheWavelengthAngleAndPolarizer) {
  Configure();
  HardwareCnfPut("Hardware", "Monochromator", "PTI");
  CtlSim sim(home.path(), {"--modulation", "closed", "--config", Instrument()});
  PlaceAfterHardinit(sim);
  if (HasFatalFailure()) return;
  PSG_Class& psg = StandardPsg();
  const double p2[4] = {1.005, 0.12344, -0.5, 2}, f2[4] = {-3.456, 0.00005, 1, -0.25};
  std::copy(p2, p2 + 4, psg.PointP2);
  std::copy(f2, f2 + 4, psg.PointF2);
  // Axis 1 at 2469 steps (12.345 degrees at 200 a degree) from an offset
  // of -0.0006 degree; axis 2 at -0.5 degree.
  psg.arStepsPerDeg = 200;
  psg.arSteps1 = 2469, psg.azoff = -0.0006;
  psg.arSteps2 = -100, psg.eloff = 0;
  const std::size_t frames = sim.LogLines("> ").size();
  EXPECT_EQ(RunCommandBuffer("movepol(stokes)"),
            "OK, Pol=10.000,wvl=5000.0, aoi=45.000, PolMeasGet=10.000, X=12.346, Y=-0.500, "
            "p2=(1.00,0.1234,-0.5000,2.0000), f2=(-3.46,0.0001,1.0000,-0.2500)");
  EXPECT_EQ(sim.LogLines("> ").size(), frames);
  // With a move first, the azimuth is where the move left the polarizer.
  const std::string reply = RunCommandBuffer("movepol(20.01, stokes)");
  EXPECT_EQ(reply.rfind("OK, Pol=20.020,wvl=5000.0, aoi=45.000, PolMeasGet=20.020, X=", 0), 0u)
      << reply;
  EXPECT_EQ(psg.PolPosition, 4004);
  // A lost link during the move is an error, with no report after it.
  sim.Kill();
  const std::string lost = RunCommandBuffer("movepol(30, stokes)");
  EXPECT_EQ(lost.rfind("Error: ", 0), 0u) << lost;
  EXPECT_FALSE(Has(lost, "wvl=")) << lost;
  psg.arSteps1 = psg.arSteps2 = 0, psg.azoff = 0;
  std::fill(psg.PointP2, psg.PointP2 + 4, 0.0);
  std::fill(psg.PointF2, psg.PointF2 + 4, 0.0);
}

// Without a monochromator "stokes" adds nothing; a bad argument beside it
// moves nothing.
TEST_F(MotionSimTest, StokesWithoutAMonochromatorAddsNothing) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(CurMono, nullptr);
  EXPECT_EQ(RunCommandBuffer("movepol(stokes)"), "OK, Pol=0.000");
  const std::size_t moves = sim->LogLines("> 800").size();
  for (const char* command : {"movepol(stokes=1)", "movepol(abc, stokes)", "movepol(stokes, 5)"})
    EXPECT_EQ(RunCommandBuffer(command), "Error: bad argument") << command;
  EXPECT_EQ(sim->LogLines("> 800").size(), moves);
  EXPECT_EQ(psg_->PolPosition, 0);
}

// The 50 "x"/"o" reads of round n of the polarizer's home test (the four
// blanks left out).
std::string HomeTestRound(const std::string& reply, int n) {
  const std::size_t at = reply.find(StrPrintf("\t%d:", n));
  if (at == std::string::npos) return "";
  std::string reads;
  for (char c : reply.substr(at + 3, 54))
    if (c != ' ') reads += c;
  return reads;
}

TEST_F(MotionSimTest, ThePolarizerHomeTestMapsItsSwitchFromBothApproaches) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer("movepol(hometest=1, testrange=5)");
  EXPECT_TRUE(Has(reply, "PolHomeTest=1, range=5.00 \r\n\t0:")) << reply;
  const std::string r0 = HomeTestRound(reply, 0), r1 = HomeTestRound(reply, 1);
  ASSERT_EQ(r0.size(), 50u) << reply;
  ASSERT_EQ(r1.size(), 50u) << reply;
  EXPECT_EQ(r0.find_first_not_of("xo"), std::string::npos) << r0;
  // The switch spans half a degree: five or six columns of 0.1 degree,
  // the same in both rounds, between reads that do not see it.
  const auto x0 = std::count(r0.begin(), r0.end(), 'x');
  EXPECT_GE(x0, 5) << r0;
  EXPECT_LE(x0, 6) << r0;
  EXPECT_EQ(r0, r1);
  EXPECT_EQ(r0.front(), 'o');
  EXPECT_EQ(r0.back(), 'o');
  EXPECT_TRUE(Has(reply, " -17.500    \r\n\t1:")) << reply;
  // Homed again at the end, with its backlash back.
  EXPECT_EQ(psg_->PolPosition, 0);
  EXPECT_EQ(psg_->PolMotor.backlash, 120);
  EXPECT_TRUE(Has(reply, ", Pol=0.000")) << reply;
}

TEST_F(MotionSimTest, TheSensorMapLogsTheInputsAlongTheSampleAxis) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  EXPECT_EQ(RunCommandBuffer("sensormap(type=701, lowerlimit=99.9, upperlimit=100.2, step=0.05, "
                             "nohome)"),
            "OK");
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  EXPECT_TRUE(Has(log, "SensorMap#701 from 99.900 to 100.200 by 0.0500")) << log;
  EXPECT_TRUE(Has(log, "************Sample Sensor Map************************")) << log;
  EXPECT_TRUE(Has(log, "   x   \t31\t33\t22\t23")) << log;
  // The fine home of axis 1 (input 22, active low) lies at 100.0 to 100.1
  // degrees; the coarse inputs and axis 2's home stay inactive.
  EXPECT_TRUE(Has(log, "  99.950\t1\t1\t1\t1")) << log;
  EXPECT_TRUE(Has(log, " 100.050\t1\t1\t0\t1")) << log;
  EXPECT_TRUE(Has(log, " 100.200\t1\t1\t1\t1")) << log;
  EXPECT_FALSE(Has(log, " 100.250\t")) << log;
  // Back where it started, with the normal stop switches.
  EXPECT_EQ(Gonio().sampleSteps, 0);
  EXPECT_EQ(Axis(*sim, zt::kSamplePort), 0);
  EXPECT_EQ(Gonio().motor.stopswitch1, StopSwitchWord(31, 30, -1, 3));
  // Another type does nothing; a base without a home is the wrong type.
  EXPECT_EQ(RunCommandBuffer("sensormap(type=5)"), "OK");
  Gonio().sampleHome = 0;
  EXPECT_EQ(RunCommandBuffer("sensormap(type=700, nohome)"), "Error: Wrong Goniometer Type");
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
  zt::CtlSim sim(home.path(), {"--modulation", "closed", "--config", Instrument()});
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

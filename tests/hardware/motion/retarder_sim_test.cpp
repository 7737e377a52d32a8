// The automatic retarder against the simulator: "hardinit" homes its two
// axes on their switches and moves off them, "moveretarder" moves and homes
// it, a limit switch stops a move, a lost link ends the homing, bad
// arguments move nothing, and the record at byte 800 survives a restart.
//
// The simulator's retarder: axis 1 on port 0x0809, axis 2 on 0x0A0B, 200
// steps per degree; limit inputs 50 (lower) and 51 (upper) of axis 1, 52
// and 53 of axis 2, active high, the lower ones also the home switches.
// Its plate stands untilted at step 0 of each axis, which the program sees
// at the TRUE offsets azoff = 0.4 and eloff = -0.3 degrees: the lower
// switches are at (-12.5 - 0.4) x 200 = -2580 and (-12.5 + 0.3) x 200 =
// -2440 steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/str_utils.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/mono/mono.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/hardware/motion/motion_fixture.h"

namespace {

using zt::CtlSim;

constexpr int kArPort1 = 0x0809, kArPort2 = 0x0A0B;

bool RetSimHas(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

long RetSimAxis(CtlSim& sim, int port) {
  return std::strtol(sim.Control("axis " + std::to_string(port)).c_str(), nullptr, 10);
}

class RetarderSimTest : public zt::MotionTest {
 protected:
  void TearDown() override {
    zt::PutBackInitState();
    zt::PutBackMonoModels();
    CurMono = nullptr;
    zt::MotionTest::TearDown();
  }
  // The retarder's keys, in the program's hardware.cnf and the simulator's
  // instrument file alike; the TRUE offsets only in the latter.
  // fine: 10000 retarder steps and 2000 polarizer steps a degree, the
  // retarder axes starting near their lower switches.
  std::string RetarderInstrument(bool fine = false) {
    Configure();
    const std::string path = Instrument();
    if (fine) {
      HardwareCnfPut("Motors", "Polarizer", "2000 0.002 2 100 0 0 0");
      HardwareCnfPut("Pol", "wholestep", "0.1");
      platform::ProfileWriteString("CtlSimMotors", "Axis4", "0x0809 -125000", path);
      platform::ProfileWriteString("CtlSimMotors", "Axis5", "0x0A0B -118000", path);
    }
    auto both = [&](const char* section, const char* key, const char* value) {
      HardwareCnfPut(section, key, value);
      platform::ProfileWriteString(section, key, value, path);
    };
    both("Hardware", "Veltrin", "Yes");
    both("Motors", "comp1", fine ? "10000 0.002 2 100 0 0 120" : "200 0.002 2 100 40 1 120");
    both("Retarder", "motports1", "8 9 -1");
    both("Retarder", "motports2", "10 11 -1");
    both("Retarder", "limits1", "50 51 1");
    both("Retarder", "limits2", "52 53 1");
    both("Retarder", "wholestep", "0.25");  // grain 1
    both("Retarder", "Calibration5a", "2000 0 0 0 0 0 0 0 0");
    platform::ProfileWriteString("Simulation", "azoff", "0 0 0 0.4", path);
    platform::ProfileWriteString("Simulation", "eloff", "0 0 0 -0.3", path);
    HardwareCnfPut("Hardware", "Monochromator", "PTI");
    return path;
  }
  PSG_Class& Psg() { return StandardPsg(); }
};

TEST_F(RetarderSimTest, HardinitHomesTheRetarderAndMovesOffTheSwitches) {
  CtlSim sim(home.path(), {"--modulation", "closed", "--config", RetarderInstrument()});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
  PSG_Class& g = Psg();
  ASSERT_EQ(g.comppresent, 1);
  EXPECT_GT(g.ARMotor.refdbl, 0);
  // The home search of both axes, then the first move to (-11, -11): 300
  // steps from the lower ends (-2500 in the program's count).
  const std::string ref = std::to_string(g.ARMotor.refdbl);
  const std::vector<std::string> lines = sim.LogLines("> 8002 " + ref + " ");
  std::size_t home = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (RetSimHas(lines[i], " 8005 -10000 -10000 ")) home = i;
  ASSERT_LT(home + 1, lines.size()) << sim.Log();
  long first = 0;
  for (std::size_t i = home + 1; i < lines.size() && first < 300; ++i) {
    long a = 0, b = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str() + lines[i].find(" 8004 ") + 6, "%ld %ld", &a, &b), 2)
        << lines[i];
    EXPECT_EQ(a, b) << lines[i];
    first += a;
  }
  EXPECT_EQ(first, 300) << sim.Log();
  // Then (0, 0) with the offsets 0 that the homing leaves: the plate stands
  // at -azoff, -eloff of its true zero.
  EXPECT_EQ(g.arSteps1, 0);
  EXPECT_EQ(g.arSteps2, 0);
  EXPECT_EQ(g.azoff, 0.0);
  EXPECT_EQ(RetSimAxis(sim, kArPort1), -80);
  EXPECT_EQ(RetSimAxis(sim, kArPort2), 60);
  const std::string state = sim.Control("state");
  ASSERT_TRUE(RetSimHas(state, " ar1=")) << state;
  EXPECT_NEAR(std::strtod(state.c_str() + state.find(" ar1=") + 5, nullptr), -0.4, 1e-12) << state;
  EXPECT_NEAR(std::strtod(state.c_str() + state.find(" ar2=") + 5, nullptr), 0.3, 1e-12) << state;
  std::string status;
  g.PsgStatusText(status);
  EXPECT_TRUE(RetSimHas(status, "Veltrin Present")) << status;
  // A move lands where the steps say, and the reply reports it.
  EXPECT_EQ(RunCommandBuffer("moveretarder(x=2.5, y=-1)"), "OK, X=2.500, Y=-1.000 (500, -200)");
  EXPECT_EQ(RetSimAxis(sim, kArPort1), 420);
  EXPECT_EQ(RetSimAxis(sim, kArPort2), -140);
}

TEST_F(RetarderSimTest, LimitSwitchStopsAMoveAtTheRangeEnd) {
  CtlSim sim(home.path(), {"--modulation", "closed", "--config", RetarderInstrument()});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
  // Both axis-1 switches read active from 100 steps further on.
  ASSERT_EQ(sim.Control("switch 50 0x0809 20 1000000 1"), "OK");
  ASSERT_EQ(sim.Control("switch 51 0x0809 20 1000000 1"), "OK");
  const std::string reply = RunCommandBuffer("moveretarder(x=5, y=0)");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_EQ(RetSimAxis(sim, kArPort1), 20);
  // The axis is where its upper switch stands for: 15 degrees.
  EXPECT_EQ(Psg().arSteps1, 3000);
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  EXPECT_TRUE(RetSimHas(log, "Veltrin error:  Both Axis #1 limit switches are activated.")) << log;
  // Bit 0x02: the lower switch is also the home switch.
  EXPECT_TRUE(RetSimHas(log,
                        "Veltrin limit switch error #0x7 (X=5.00 Y=0.00), status2=#0x7, "
                        "steps=1000,0"))
      << log;
}

TEST_F(RetarderSimTest, BadArgumentsMoveNothingAndALostLinkEndsTheHoming) {
  CtlSim sim(home.path(), {"--modulation", "closed", "--config", RetarderInstrument()});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
  const std::size_t moves = sim.LogLines("> 8002").size();
  for (const char* bad : {"moveretarder(x=25)", "moveretarder(x=abc)", "moveretarder(y=nan)",
                          "moveretarder(3)", "moveretarder(x=1, z=2)"}) {
    const std::string reply = RunCommandBuffer(bad);
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << bad << " -> " << reply;
  }
  EXPECT_EQ(sim.LogLines("> 8002").size(), moves);
  EXPECT_EQ(Psg().arSteps1, 0);
  sim.Kill();
  const std::string reply = RunCommandBuffer("moveretarder(home)");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
}

TEST_F(RetarderSimTest, ALinkLostDuringTheHomeSearchEndsHardinitWithAnError) {
  CtlSim sim(home.path(), {"--modulation", "closed", "--config", RetarderInstrument()});
  ASSERT_TRUE(sim.started());
  // The link closes when the first two-axis move arrives: the home search.
  ASSERT_EQ(sim.Control("drop 0x8002"), "OK");
  const std::string reply = RunCommandBuffer("hardinit");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  const std::vector<std::string> moves = sim.LogLines("> 8002");
  ASSERT_EQ(moves.size(), 1u) << sim.Log();
  EXPECT_TRUE(RetSimHas(moves[0], " 8005 -10000 -10000 ")) << moves[0];
}

TEST_F(RetarderSimTest, StokesVectorSetReachesACircularTargetWithTheRetarder) {
  CtlSim sim(home.path(), {"--modulation", "closed", "--config", RetarderInstrument(true)});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
  ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK") << sim.Log();
  PSG_Class& g = Psg();
  const std::size_t moves = sim.LogLines("> 8002 " + std::to_string(g.ARMotor.refdbl)).size();
  const std::string reply = RunCommandBuffer("stokesvectorset(pol=45, ret=90)");
  EXPECT_EQ(reply.rfind("OK, wvl=5000.00, poltarget=45.00, retarget=90.00, sv1target=1.0, "
                        "sv2target=0.0000, sv3target=0.0000, sv4target=1.0000, sv1=1.0, ",
                        0),
            0u)
      << reply;
  // The model at the positions the moves reached is the target within the
  // fine tolerance.
  const StokesVector now = g.PsgStokesNow();
  const double d = std::sqrt(now.s2 * now.s2 + now.s3 * now.s3 + (now.s4 - 1) * (now.s4 - 1));
  EXPECT_LE(d, g.stokestolfine) << reply;
  EXPECT_GT(sim.LogLines("> 8002 " + std::to_string(g.ARMotor.refdbl)).size(), moves);
  EXPECT_GT(std::hypot(g.ARAxisRel(1), g.ARAxisRel(2)), 1.0);
  // Bad arguments: a clear error, nothing moves.
  const std::size_t all = sim.LogLines("> 800").size();
  for (const char* bad :
       {"stokesvectorset(pol=abc)", "stokesvectorset(ret=)", "stokesvectorset(sv2=1e999)"}) {
    const std::string r = RunCommandBuffer(bad);
    EXPECT_EQ(r.rfind("Error: stokesvectorset: ", 0), 0u) << bad << " -> " << r;
  }
  EXPECT_EQ(sim.LogLines("> 800").size(), all);
}

// The simulator's generator passes its light through the plate at the
// axes' true tilts with the TRUE offsets: the light it reports agrees with
// the target when the program holds those offsets, and misses it when one
// of them is half a degree off.
TEST_F(RetarderSimTest, TheSimulatorsTrueLightAgreesOnlyWithTheTrueOffsets) {
  CtlSim sim(home.path(), {"--config", RetarderInstrument(true), "--modulation", "generator"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
  ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK") << sim.Log();
  auto trueLight = [&](double out[4]) {
    const std::string state = sim.Control("state");
    const std::size_t at = state.find(" sv=");
    ASSERT_NE(at, std::string::npos) << state;
    ASSERT_EQ(
        std::sscanf(state.c_str() + at + 4, "%lf,%lf,%lf,%lf", &out[0], &out[1], &out[2], &out[3]),
        4)
        << state;
  };
  struct Case {
    const char* offsets;
    bool agrees;
  } cases[] = {{"type=-1, azoff=0.4, eloff=-0.3", true}, {"type=-1, azoff=0.9, eloff=-0.3", false}};
  for (const Case& c : cases) {
    ASSERT_EQ(RunCommandBuffer(std::string("hardcal(") + c.offsets + ")"), "OK");
    const std::string reply = RunCommandBuffer("stokesvectorset(pol=45, ret=90)");
    ASSERT_EQ(reply.rfind("OK, wvl=", 0), 0u) << reply;
    double sv[4];
    trueLight(sv);
    if (HasFatalFailure()) return;
    const double d = std::sqrt(sv[1] * sv[1] + sv[2] * sv[2] + (sv[3] - 1) * (sv[3] - 1));
    if (c.agrees)
      EXPECT_LE(d, 1e-3) << c.offsets << ": " << reply;
    else
      EXPECT_GT(d, 1e-3) << c.offsets << ": " << reply;
  }
}

// Without a retarder "ret=" is ignored: the polarizer alone aims at the
// linear state; no arguments aim at p = 90, r = 0.
TEST_F(RetarderSimTest, WithoutRetarderStokesVectorSetTurnsOnlyThePolarizer) {
  Configure();
  CtlSim sim(home.path(), {"--modulation", "closed", "--config", Instrument()});
  HardwareCnfPut("Hardware", "Monochromator", "PTI");
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
  ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK") << sim.Log();
  EXPECT_EQ(Psg().comppresent, 0);
  struct Case {
    const char* command;
    const char* targets;
    double s1, s2;
  } cases[] = {
      {"stokesvectorset(pol=45, ret=90)",
       "OK, wvl=5000.00, poltarget=45.00, retarget=0.00, sv1target=1.0, sv2target=0.0000, "
       "sv3target=1.0000, sv4target=0.0000, sv1=1.0, ",
       0, 1},
      {"stokesvectorset",
       "OK, wvl=5000.00, poltarget=90.00, retarget=0.00, sv1target=1.0, sv2target=-1.0000, "
       "sv3target=0.0000, sv4target=0.0000, sv1=1.0, ",
       -1, 0},
  };
  for (const Case& c : cases) {
    const std::string reply = RunCommandBuffer(c.command);
    EXPECT_EQ(reply.rfind(c.targets, 0), 0u) << reply;
    EXPECT_TRUE(RetSimHas(reply, ", svdepol=0.000")) << reply;
    // The polarizer's grain (0.02 degree) bounds how near it comes.
    const StokesVector now = Psg().PsgStokesNow();
    EXPECT_NEAR(now.s2, c.s1, 1e-3) << c.command;
    EXPECT_NEAR(now.s3, c.s2, 1e-3) << c.command;
    EXPECT_EQ(now.s4, 0.0) << c.command;
  }
}

TEST_F(RetarderSimTest, TheRecordAtByte800SurvivesARestart) {
  {
    CtlSim sim(home.path(), {"--modulation", "closed", "--config", RetarderInstrument()});
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
    ASSERT_EQ(RunCommandBuffer("moveretarder(x=1.5, y=2)"), "OK, X=1.500, Y=2.000 (300, 400)");
    CommandLinkClose(1);
  }
  const std::string bytes = zt::ReadFileBytes(home.file("motor_s.cnf"));
  ASSERT_GE(bytes.size(), 824u);
  auto at = [&](std::size_t i) {
    return static_cast<int>(static_cast<unsigned char>(bytes[i]) |
                            static_cast<unsigned char>(bytes[i + 1]) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]) << 16 |
                            static_cast<unsigned char>(bytes[i + 3]) << 24);
  };
  EXPECT_EQ(at(816), 300);
  EXPECT_EQ(at(820), 400);
  // A fresh generator reads it back.
  PSG_Class fresh;
  fresh.ARRegisterRecord();
  ASSERT_EQ(DruxGetCal(0), 0);
  EXPECT_EQ(fresh.arSteps1, 300);
  EXPECT_EQ(fresh.arSteps2, 400);
}

}  // namespace

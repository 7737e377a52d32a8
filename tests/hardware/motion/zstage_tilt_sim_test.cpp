// The Z stage and the sample tilt stage after "hardinit", over the command
// interpreter against the simulator.
//
// The simulator's instrument is the motion fixture's with its Z and tilt
// stages (MotionTest::AddStageAxes).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/profile_files.h"
#include "core/remote_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/motion/record_bytes.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

constexpr int kZSimPort = 0x4647, kTiltSimPort1 = 0x4849, kTiltSimPort2 = 0x4A4B;

bool ZTiltHas(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

long ZTiltAxis(CtlSim& sim, int port) {
  return std::strtol(sim.Control("axis " + std::to_string(port)).c_str(), nullptr, 10);
}

int ZTiltSimMoves(CtlSim& sim) {
  const std::string t = sim.Control("motors");
  const std::size_t at = t.find("moves=");
  return at == std::string::npos ? -1 : std::atoi(t.c_str() + at + 6);
}

std::string ZTiltRun(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

class ZStageTiltSimTest : public zt::MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    PutBackStages();
  }
  void TearDown() override {
    zt::PutBackInitState();
    PutBackStages();
    MotionTest::TearDown();
  }
  static void PutBackStages() {
    ResetTranslators();
    ResetPositioners();
  }

  std::string StageInstrument(const char* z0 = "3000") {
    const std::string path = Instrument();
    AddStageAxes(path, z0);
    return path;
  }

  void ConfigureAll() {
    Configure();
    ConfigureStages();
  }

  // A motor position file whose Z and tilt records say where the axes
  // stand, valid, so that both positions are known at the start.
  void WriteStageRecords(int z, int t1, int t2) {
    std::vector<unsigned char> bytes(900, 0);
    RecordPutDouble(bytes.data() + 480, kMotorFileVersion);
    RecordPut32(bytes.data() + 500, z);
    RecordPut32(bytes.data() + 850 + 16, 1);
    RecordPut32(bytes.data() + 524, t1);
    RecordPut32(bytes.data() + 528, t2);
    RecordPut32(bytes.data() + 572 + 24, 1);
    std::FILE* f = std::fopen(home.file("motor_s.cnf").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  std::unique_ptr<CtlSim> StartHardinit(const char* z0 = "3000") {
    ConfigureAll();
    auto sim = std::make_unique<CtlSim>(
        home.path(),
        std::vector<std::string>{"--modulation", "closed", "--config", StageInstrument(z0)});
    if (!sim->started()) return nullptr;
    const std::string reply = RunCommandBuffer("hardinit");
    EXPECT_EQ(reply, "OK") << sim->Log();
    if (reply != "OK") return nullptr;
    return sim;
  }
};

// Without a record the Z position is not known: a move is refused and
// nothing is sent; the home runs onto the lower switch and ends at the
// travel's start, 32 steps above it, on both sides.
TEST_F(ZStageTiltSimTest, ZHomeFindsItsSwitchAndMovesFollowTheTrueAxis) {
  auto sim = StartHardinit();
  ASSERT_TRUE(sim);
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_TRUE(z->present);
  EXPECT_NE(z->positionState, kZPosValid);
  const int moves = ZTiltSimMoves(*sim);
  EXPECT_EQ(RunCommandBuffer("movezstage(z=1.5)"),
            "Error: Z-Stage position is not known: home the stage first.");
  EXPECT_EQ(ZTiltSimMoves(*sim), moves);
  EXPECT_EQ(ZTiltAxis(*sim, kZSimPort), 3000);
  EXPECT_EQ(RunCommandBuffer("movezstage(home)"), "OK, Z=0.032000, mode=0, initflag=0")
      << sim->Log();
  EXPECT_EQ(ZTiltAxis(*sim, kZSimPort), 32);
  EXPECT_EQ(RunCommandBuffer("movezstage(z=1.5)"), "OK, Z=1.500000, mode=0, initflag=0");
  EXPECT_EQ(ZTiltAxis(*sim, kZSimPort), 1500);
  EXPECT_EQ(z->curPos1, 1500);
}

// The Z stage's limit search ("setrange="): raw moves of 0.7 x min1 find
// the simulator's lower limit at -2 mm and its upper limit at 1.2 mm; the
// found range goes to hardware.cnf (within the steps the count of the
// stops may differ by) and the stage ends at 0.
TEST_F(ZStageTiltSimTest, TheZLimitSearchFindsTheTrueLimits) {
  WriteStageRecords(0, 0, 0);
  ConfigureAll();
  HardwareCnfPut("ZStage", "range1", "-2 2");
  // No back-offs: the simulator's stops at a limit keep the axis there.
  HardwareCnfPut("ZStage", "backoff", "0 0");
  const std::string path = StageInstrument("0");
  platform::ProfileWriteString("CtlSimMotors", "Switch14", "52 0x4647 -1000000 -2000 1",
                               path.c_str());
  platform::ProfileWriteString("CtlSimMotors", "Switch15", "53 0x4647 1200 1000000 1",
                               path.c_str());
  auto sim = std::make_unique<CtlSim>(
      home.path(), std::vector<std::string>{"--modulation", "closed", "--config", path});
  ASSERT_TRUE(sim->started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
  ZStage_Class* z = ActiveZStage();
  ASSERT_TRUE(z != nullptr && z->present);
  const std::string reply = RunCommandBuffer("movezstage(setrange=1)");
  EXPECT_EQ(reply.rfind("OK", 0), 0u) << reply << sim->Log();
  EXPECT_TRUE(ZTiltHas(reply, "NMin1 = -2.001000")) << reply;
  double lo = 0, hi = 0;
  ASSERT_EQ(std::sscanf(HardwareCnfGetS("ZStage", "range1", "").c_str(), "%lf %lf", &lo, &hi), 2);
  EXPECT_NEAR(lo, -2.0, 0.0015);
  EXPECT_NEAR(hi, 1.2, 0.0015);
  EXPECT_LE(std::labs(ZTiltAxis(*sim, kZSimPort)), 2) << sim->Log();
  EXPECT_EQ(z->curPos1, 0);
}

// The tilt stage's range search with its lower switches as home inputs:
// up beyond the range onto the upper limits (2100 steps), back down onto
// the home switches (-2000 steps); the travel between gives each axis's
// maximum, 2.1, within a step, and the stage ends at its home position.
TEST_F(ZStageTiltSimTest, TheTiltRangeSearchFindsTheTrueUpperEnds) {
  HardwareCnfPut("SampleTilt", "home1", "54 1");
  HardwareCnfPut("SampleTilt", "home2", "56 1");
  auto sim = StartHardinit();
  ASSERT_TRUE(sim);
  SampleTilt_Class* t = ActiveSampleTilt();
  ASSERT_TRUE(t != nullptr && t->present);
  ASSERT_EQ(t->motor.homecoarsebit1, 54);
  const std::string reply = RunCommandBuffer("movetilter(findrange)");
  EXPECT_EQ(reply.rfind("OK", 0), 0u) << reply << sim->Log();
  EXPECT_NEAR(t->max1, 2.1, 0.0015);
  EXPECT_NEAR(t->max2, 2.1, 0.0015);
  EXPECT_EQ(ZTiltAxis(*sim, kTiltSimPort1), -2000);
  EXPECT_EQ(ZTiltAxis(*sim, kTiltSimPort2), -2000);
  EXPECT_EQ(t->curPos1, -2000);
  EXPECT_EQ(t->curPos2, -2000);
  EXPECT_EQ(t->positionState, kTiltPosValid);
}

// "kbmovecodes" answers for the Z and tilt stages with their jog objects'
// keys: the Z stage Left and Right (alternates "." and ","), the tilt
// stage the arrow keys in both sets.
TEST_F(ZStageTiltSimTest, KbmovecodesRepliesTheZAndTiltKeys) {
  auto sim = StartHardinit();
  ASSERT_TRUE(sim);
  EXPECT_EQ(RunCommandBuffer("kbmovecodes(stage=zstage)"),
            "OK DefUpKey=-1, DefDownKey=-1, DefLeftKey=37, DefRightKey=39, AltUpKey=-1, "
            "AltDownKey=-1, AltLeftKey=190, AltRightKey=188, KBModeKey1=0, KBModeKey2=0");
  EXPECT_EQ(RunCommandBuffer("kbmovecodes(stage=tilter)"),
            "OK DefUpKey=38, DefDownKey=40, DefLeftKey=37, DefRightKey=39, AltUpKey=38, "
            "AltDownKey=40, AltLeftKey=37, AltRightKey=39, KBModeKey1=0, KBModeKey2=0");
}

// "query=3": the sample-Z values replace the Z fragment, then the motor's
// parameter text follows; the position survives a restart through the
// record at 500/850 of the motor position file, read by the record map
// alone.
TEST_F(ZStageTiltSimTest, ZQueryAndTheRecordSurvivesARestart) {
  WriteStageRecords(32, 0, 0);  // the start of the travel
  {
    auto sim = StartHardinit("32");
    ASSERT_TRUE(sim);
    EXPECT_EQ(RunCommandBuffer("movezstage(z=1.5)"), "OK, Z=1.500000, mode=0, initflag=0")
        << sim->Log();
    EXPECT_EQ(ZTiltAxis(*sim, kZSimPort), 1500);
    const std::string q = RunCommandBuffer("movezstage(query=3)");
    EXPECT_EQ(q.rfind("OK, sampleznow=1.500000, samplezalign=0.032000, samplezhome=0.000000, "
                      "samplezmin=0.032000, samplezmax=15.000000, name=ZStage, ",
                      0),
              0u)
        << q;
    EXPECT_FALSE(ZTiltHas(q, ", Z=")) << q;
  }
  const std::string out =
      ZTiltRun("/usr/bin/python3 " + zt::SourceDir() +
               "/tests/hardware/motion/fixtures/stage_records.py " + home.file("motor_s.cnf"));
  EXPECT_TRUE(ZTiltHas(out, "zstage=1500,1")) << out;
  zt::PutBackInitState();
  PutBackStages();
  auto sim = std::make_unique<CtlSim>(
      home.path(),
      std::vector<std::string>{"--modulation", "closed", "--config", StageInstrument("1500")});
  ASSERT_TRUE(sim->started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK");
  ASSERT_NE(ActiveZStage(), nullptr);
  EXPECT_EQ(ActiveZStage()->positionState, kZPosValid);
  EXPECT_EQ(RunCommandBuffer("movezstage"), "OK, Z=1.500000, mode=0, initflag=0");
}

// The tilt stage turned by 30 degrees: a move in sample coordinates drives
// the motor axes by the rotated amounts, as an independent model computes
// them; the reply and the record give the sample coordinates back, and
// they survive a restart.
TEST_F(ZStageTiltSimTest, TiltMoveDrivesTheRotatedMotorAxes) {
  WriteStageRecords(0, 0, 0);
  {
    auto sim = StartHardinit();
    ASSERT_TRUE(sim);
    SampleTilt_Class* t = ActiveSampleTilt();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->present);
    const std::string reply = RunCommandBuffer("movetilter(x=0.1, y=-0.05)");
    EXPECT_EQ(reply.rfind("OK, X=", 0), 0u) << reply << sim->Log();
    const std::string expected =
        ZTiltRun("/usr/bin/python3 " + zt::SourceDir() +
                 "/tests/hardware/motion/fixtures/stage_records.py --rotate 0.1 -0.05 30 1000");
    const std::string got = "motor=" + std::to_string(ZTiltAxis(*sim, kTiltSimPort1)) + "," +
                            std::to_string(ZTiltAxis(*sim, kTiltSimPort2)) + "\n";
    EXPECT_EQ(got, expected);
    EXPECT_EQ(t->curPos1, ZTiltAxis(*sim, kTiltSimPort1));
    EXPECT_EQ(t->curPos2, ZTiltAxis(*sim, kTiltSimPort2));
    // Whole steps: the sample position comes back within a step's size.
    EXPECT_NEAR(t->GetPosRotated(1), 0.1, 1e-3);
    EXPECT_NEAR(t->GetPosRotated(2), -0.05, 1e-3);
    const std::string q = RunCommandBuffer("movetilter(query=1)");
    EXPECT_TRUE(ZTiltHas(q, "rotation=30.000000")) << q;
    // The simulator's demonstration sample carries its true height and tilt.
    const std::string state = sim->Control("state");
    EXPECT_TRUE(ZTiltHas(state, "surfacez=4.25 tiltx=0.12 tilty=-0.07")) << state;
  }
  const int m1 = SampleTiltObject(1).curPos1, m2 = SampleTiltObject(1).curPos2;
  zt::PutBackInitState();
  PutBackStages();
  auto sim = std::make_unique<CtlSim>(
      home.path(),
      std::vector<std::string>{"--modulation", "closed", "--config", StageInstrument()});
  ASSERT_TRUE(sim->started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK");
  EXPECT_EQ(SampleTiltObject(1).positionState, kTiltPosValid);
  EXPECT_EQ(SampleTiltObject(1).curPos1, m1);
  EXPECT_EQ(SampleTiltObject(1).curPos2, m2);
}

// The tilt stage homes both axes onto their lower switches.
TEST_F(ZStageTiltSimTest, TiltHomeFindsBothSwitches) {
  auto sim = StartHardinit();
  ASSERT_TRUE(sim);
  SampleTilt_Class& t = SampleTiltObject(1);
  EXPECT_NE(t.positionState, kTiltPosValid);
  const int moves = ZTiltSimMoves(*sim);
  EXPECT_EQ(RunCommandBuffer("movetilter(x=0.1)"),
            "Error: SampleTilt position is not known: home the stage first.");
  EXPECT_EQ(ZTiltSimMoves(*sim), moves);
  const std::string reply = RunCommandBuffer("movetilter(home)");
  EXPECT_EQ(reply.rfind("OK, X=", 0), 0u) << reply << sim->Log();
  EXPECT_EQ(t.positionState, kTiltPosValid);
  EXPECT_EQ(ZTiltAxis(*sim, kTiltSimPort1), -2000);
  EXPECT_EQ(ZTiltAxis(*sim, kTiltSimPort2), -2000);
  EXPECT_EQ(t.curPos1, -2000);
  EXPECT_EQ(t.curPos2, -2000);
}

// Values that are not finite numbers, unknown keywords or a bare number
// are refused before anything moves.
TEST_F(ZStageTiltSimTest, BadInputIsRefusedAndNothingMoves) {
  WriteStageRecords(1000, 0, 0);
  auto sim = StartHardinit("1000");
  ASSERT_TRUE(sim);
  const int moves = ZTiltSimMoves(*sim);
  struct Case {
    const char* command;
    const char* reply;
  };
  const Case cases[] = {
      {"movezstage(z=nan)", "Error: bad argument"},
      {"movezstage(z=inf)", "Error: bad argument"},
      {"movezstage(z=abc)", "Error: bad argument"},
      {"movezstage(x=1e400)", "Error: bad argument"},
      {"movezstage(5)", "Error: bad argument"},
      {"movezstage(z=1, bogus)", "Error: bad argument"},
      {"movetilter(xnow=abc)", "Error: bad argument"},
      {"movetilter(x=nan)", "Error: bad argument"},
      {"movetilter(y=)", "Error: bad argument"},
      {"movetilter(x=0.1;y=0.2)", "Error: bad argument"},
      {"systemstaterestore(x)", "Error: Incorrect Parameters!"},
      {"systemstaterestore(5)", "Error: Incorrect Parameters!"},
      {"systemstatesave(-1)", "Error: Incorrect Parameters!"},
      {"systemstatesave(1.5)", "Error: Incorrect Parameters!"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunCommandBuffer(c.command), c.reply) << c.command;
  EXPECT_EQ(ZTiltSimMoves(*sim), moves);
  EXPECT_EQ(ZTiltAxis(*sim, kZSimPort), 1000);
  EXPECT_EQ(ActiveZStage()->curPos1, 1000);
}

// A simulator killed while the Z stage homes: the command ends with an
// error by the lost-link rule, the position is not known afterwards, and
// the next move is refused until a home.
TEST_F(ZStageTiltSimTest, AKilledSimulatorDuringAZHomeIsAnErrorAndThePositionIsUnknown) {
  WriteStageRecords(1000, 0, 0);
  auto sim = StartHardinit("1000");
  ASSERT_TRUE(sim);
  ASSERT_EQ(ActiveZStage()->positionState, kZPosValid);
  ASSERT_EQ(sim->Control("delay 0x8001 600000"), "OK");
  std::atomic<bool> done{false};
  std::string reply;
  std::thread runner([&] {
    reply = RunCommandBuffer("movezstage(home)");
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return !sim->LogLines("> 8001").empty(); }));
  sim->Kill();
  ASSERT_TRUE(WaitFor([&] { return done.load(); }));
  runner.join();
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(ActiveZStage()->positionState, kZPosValid);
  EXPECT_EQ(ActiveZStage()->homed, 0);
  EXPECT_EQ(RunCommandBuffer("movezstage(z=2)").rfind("Error: ", 0), 0u);
}

// The demonstration instrument as scripts/ctlsim runs it carries set 1's Z
// and tilt stages, and its sample's true height and tilt.
TEST_F(ZStageTiltSimTest, TheDemonstrationInstrumentCarriesTheStagesAndTheSamplesTruth) {
  const std::string demo = zt::SourceDir() + "/ctlsim/demo/";
  {
    std::ifstream in(demo + "hardware.cnf", std::ios::binary);
    std::ofstream out(home.file("hardware.cnf"), std::ios::binary);
    out << in.rdbuf();
  }
  CtlSim sim(home.path(), {"--config", demo + "ctlsim.cnf"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
  ASSERT_TRUE(ActiveZStage() != nullptr && ActiveZStage()->present);
  ASSERT_TRUE(ActiveSampleTilt() != nullptr && ActiveSampleTilt()->present);
  EXPECT_EQ(RunCommandBuffer("movezstage(home)"), "OK, Z=0.032000, mode=0, initflag=0")
      << sim.Log();
  EXPECT_EQ(ZTiltAxis(sim, kZSimPort), 32);
  EXPECT_TRUE(ZTiltHas(sim.Control("state"), "surfacez=4.25 tiltx=0.12 tilty=-0.07"));
}

}  // namespace

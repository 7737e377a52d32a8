// The small motors after "hardinit", over the command interpreter against
// the simulator: the beam splitter in and out of the beam, stages that may
// not move, the ratchet polarizer, the hemispherical-shell axes and the
// ramp-motor counters.
//
// The simulator's instrument adds to the motion fixture's:
//   beam splitter (6490 steps per unit, port 0x2E2F), home sensor on input
//   55, active high, at and below step 0;
//   quad stage (1023 steps per unit, port 0x3031), home on input 21,
//   active low, at and below step 0;
//   shell axis 2 (200 steps per unit, port 0x3233), no switches;
//   the polarizer (port 0x0405) on a ratchet of 8 slots, 72000 steps a
//   turn, one detent at step 4500; its home sensor (input 40) covers the
//   detent one slot before that one (steps -7500 to -1500 of each turn).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/top/das_cards.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/move_dialog.h"
#include "hardware/mono/mono.h"
#include "hardware/link/link_setup.h"
#include "hardware/motion/stages/hemishell.h"
#include "hardware/motion/stages/sensor_edge.h"
#include "hardware/motion/stages/stages.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/ui_script.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

using zt::CtlSim;

constexpr int kBeamSplitterPort = 0x2E2F, kQuadPort = 0x3031, kShellPort = 0x3233;

bool StagesSimHas(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

long StagesSimAxis(CtlSim& sim, int port) {
  return std::strtol(sim.Control("axis " + std::to_string(port)).c_str(), nullptr, 10);
}

int Moves(CtlSim& sim) {
  const std::string t = sim.Control("motors");
  const std::size_t at = t.find("moves=");
  return at == std::string::npos ? -1 : std::atoi(t.c_str() + at + 6);
}

class StagesSimTest : public zt::MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    ResetStages();
    ResetHemiShell();
  }
  void TearDown() override {
    zt::PutBackInitState();
    zt::PutBackMonoModels();
    CurMono = nullptr;
    ResetStages();
    ResetHemiShell();
    MotionTest::TearDown();
  }

  std::string StageInstrument(bool ratchet, const char* polStart = "0x0405 31500",
                              const char* polSensor = "40 0x0405 -7500 -1500 1 72000") {
    const std::string path = Instrument();
    auto put = [&](const char* key, const char* value) {
      platform::ProfileWriteString("CtlSimMotors", key, value, path);
    };
    put("Axis4", "0x2E2F 3000");
    put("Switch8", "55 0x2E2F -1000000 0 1");
    put("Axis5", "0x3031 500");
    put("Switch9", "21 0x3031 -1000000 0 0");
    put("Axis6", "0x3233 0");
    if (ratchet) {
      put("Axis3", polStart);  // slot 3 unless told
      put("Switch7", polSensor);
      put("Ratchet1", "0x0405 8 72000 4500");
    }
    return path;
  }

  void ConfigureStages() {
    Configure();
    HardwareCnfPut("DualBeam", "mode", "1");
    HardwareCnfPut("DualBeam", "home1", "55 1");
    HardwareCnfPut("QuadMotor", "mode", "1");
    HardwareCnfPut("QuadMotor", "motports", "48 49 1");
    HardwareCnfPut("QuadMotor", "home1", "21 0");
    HardwareCnfPut("Hardware", "HemiShell", "1");
    HardwareCnfPut("HemiShellAxis2", "motports", "50 51 1");
    HardwareCnfPut("HemiShellAxis2", "limits1", "60 61 1");
  }

  std::unique_ptr<CtlSim> StartHardinit(bool ratchet = false, const char* polStart = "0x0405 31500",
                                        const char* polSensor = "40 0x0405 -7500 -1500 1 72000") {
    ConfigureStages();
    if (ratchet) {
      HardwareCnfPut("Pol", "ratchetmode", "1");
      HardwareCnfPut("Pol", "ratchetslots", "8 8");
    }
    auto sim = std::make_unique<CtlSim>(
        home.path(), std::vector<std::string>{"--modulation", "closed", "--config",
                                              StageInstrument(ratchet, polStart, polSensor)});
    if (!sim->started()) return nullptr;
    const std::string reply = RunCommandBuffer("hardinit");
    EXPECT_EQ(reply, "OK") << sim->Log();
    if (reply != "OK") return nullptr;
    return sim;
  }
};

// The beam splitter is homed by "hardinit" (its position was not known)
// and then moves into the beam and out again: the simulator's true axis
// follows, 6490 steps per unit.
TEST_F(StagesSimTest, BeamSplitterMovesInAndOut) {
  auto sim = StartHardinit();
  ASSERT_TRUE(sim);
  EXPECT_EQ(HardwarePresence.beamSplitterMotor.load(), 1);
  EXPECT_TRUE(DualBeam().MotorFlagsHave(0x7));
  EXPECT_EQ(StagesSimAxis(*sim, kBeamSplitterPort), 0);  // its home sensor's edge
  EXPECT_EQ(RunCommandBuffer("movedualbeam(x=1)"), "OK X=1.000000") << sim->Log();
  EXPECT_EQ(StagesSimAxis(*sim, kBeamSplitterPort), 6490);
  EXPECT_EQ(RunCommandBuffer("movebeamsplitter(x=0)"), "OK X=0.000000");
  EXPECT_EQ(StagesSimAxis(*sim, kBeamSplitterPort), 0);
  // Beyond its range it stops at the range's end.
  EXPECT_EQ(RunCommandBuffer("movedualbeam(x=5)"), "OK X=1.000000");
  EXPECT_EQ(StagesSimAxis(*sim, kBeamSplitterPort), 6490);
  // A link lost during the move is an error, never a position.
  sim->Control("drop 0x8001");
  const std::string lost = RunCommandBuffer("movedualbeam(x=0)");
  EXPECT_EQ(lost.rfind("Error: ", 0), 0u) << lost;
  EXPECT_EQ(lost.find("X="), std::string::npos) << lost;
}

// The hardware menu's moves of the beam splitter and the quad stage: each
// dialog shows its stage's axis 1 under its label, a typed value moves the
// true axis, Home ends the dialog with 0 and homes; the source stage, not
// fitted here, opens nothing.
TEST_F(StagesSimTest, TheMenuDialogsOfTheStoredPositionStages) {
  auto sim = StartHardinit();
  ASSERT_TRUE(sim);
  auto text = [](const platform::DialogRequest& r, int id) {
    return platform::GetWindowTextS(platform::GetDlgItem(r.dialog, id));
  };
  auto press = [](const platform::DialogRequest& r, int id) {
    platform::SendMessage(r.dialog, WM_COMMAND, id, 0);
  };
  {
    zt::UiScript ui;
    ui.Dialog([&](const platform::DialogRequest& r) {
      EXPECT_EQ(r.template_name, "DRUX_DUALBEAM_DLG");
      EXPECT_EQ(text(r, 3000), "DualBeam");
      EXPECT_EQ(text(r, 203), "0.000");
      platform::SetDlgItemText(r.dialog, 203, "1");
      press(r, IDOK);
    });
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8059, 0), 0);
    ASSERT_EQ(ui.dialogs_seen.size(), 1u);
  }
  EXPECT_EQ(StagesSimAxis(*sim, kBeamSplitterPort), 6490) << sim->Log();
  {
    zt::UiScript ui;
    ui.Dialog([&](const platform::DialogRequest& r) { press(r, 304); });
    EXPECT_EQ(platform::DialogBoxParam("DRUX_DUALBEAM_DLG", nullptr, MoveDlgProc, 22), 0);
  }
  EXPECT_EQ(StagesSimAxis(*sim, kBeamSplitterPort), 0) << sim->Log();
  {
    zt::UiScript ui;
    ui.Dialog([&](const platform::DialogRequest& r) {
      EXPECT_EQ(r.template_name, "DRUX_QUADMOTOR_DLG");
      EXPECT_EQ(text(r, 3000), "QuadMot");
      press(r, IDCANCEL);
    });
    const long quad = StagesSimAxis(*sim, kQuadPort);
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8045, 0), 0);
    ASSERT_EQ(ui.dialogs_seen.size(), 1u);
    EXPECT_EQ(StagesSimAxis(*sim, kQuadPort), quad);
  }
  zt::UiScript ui;
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8046, 0), 0);
  EXPECT_TRUE(ui.dialogs_seen.empty());
}

// A stage that is not registered, or whose position is not known, is never
// moved: each says why, and the simulator sees no move.
TEST_F(StagesSimTest, StagesThatCannotMoveSayWhyAndStay) {
  auto sim = StartHardinit();
  ASSERT_TRUE(sim);
  QuadMotor().mif &= ~kMifPositionValid;
  DualBeam().mif &= ~kMifPositionValid;
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {
      {"movequad(q=0.5)", "QuadMotor position has not been validated."},
      {"movequadmotor(x=0.5)", "QuadMotor position has not been validated."},
      {"movedualbeam(x=1)", "DualBeam position has not been validated."},
      {"movemonosource(x=1)", "MonoSource not initialized."},  // manual: not registered
      {"movequad(q=abc)", "Error: bad argument"},
      {"movedualbeam(1)", "Error: bad argument"},
      {"movedualbeam(z=1)", "Error: bad argument"},
  };
  const long quad = StagesSimAxis(*sim, kQuadPort),
             splitter = StagesSimAxis(*sim, kBeamSplitterPort);
  const int moves = Moves(*sim);
  for (const Case& c : cases) EXPECT_EQ(RunCommandBuffer(c.command), c.reply) << c.command;
  EXPECT_EQ(Moves(*sim), moves);
  EXPECT_EQ(StagesSimAxis(*sim, kQuadPort), quad);
  EXPECT_EQ(StagesSimAxis(*sim, kBeamSplitterPort), splitter);
  // A home makes the position known again, and the stage moves.
  EXPECT_EQ(RunCommandBuffer("movequad(home, q=0.5)"), "OK Q=0.500489") << sim->Log();
  EXPECT_EQ(StagesSimAxis(*sim, kQuadPort), 512);  // 0.5 x 1023, halves away from zero
}

// The polarizer on its ratchet: homed by counting slots past the home
// sensor, it rests on the true detent; a move to 30 degrees runs forward
// one slot to the 45-degree detent, which the reading agrees with.
TEST_F(StagesSimTest, RatchetPolarizerLandsOnTheTrueDetent) {
  auto sim = StartHardinit(true);
  ASSERT_TRUE(sim);
  ASSERT_EQ(StandardPsg().PolRatchet.active, 1);
  EXPECT_EQ(RunCommandBuffer("movepol(home)"), "OK, Pol=0.000") << sim->Log();
  // The slot after the sensor's: the detent at 4500 of a turn.
  EXPECT_EQ((StagesSimAxis(*sim, zt::kPolPort) - 4500) % 72000, 0);
  const std::size_t before = sim->LogLines("> 8001").size();
  EXPECT_EQ(RunCommandBuffer("movepol(30)"), "OK, Pol=45.000");
  const std::vector<std::string> moves = sim->LogLines("> 8001");
  ASSERT_GT(moves.size(), before);
  // Forward: one slot and the lock, then the lock back against the pawl.
  EXPECT_TRUE(StagesSimHas(moves[before], " 8004 9120 |")) << moves[before];
  const long turn = ((StagesSimAxis(*sim, zt::kPolPort) - 4500) % 72000 + 72000) % 72000;
  EXPECT_EQ(turn, 9000);  // 45 degrees past the zero detent
  EXPECT_DOUBLE_EQ(StandardPsg().PolPos(), turn / 200.0);
  // Backward in angle is forward on the wheel: -45 is seven slots on.
  EXPECT_EQ(RunCommandBuffer("movepol(-45)"), "OK, Pol=-45.000");
  EXPECT_EQ(((StagesSimAxis(*sim, zt::kPolPort) - 4500) % 72000 + 72000) % 72000, 63000);
}

// Standing on the home sensor, the ratchet first turns off it, then counts
// slots past it; a sensor that never shows is a home error, and the
// polarizer keeps its slot.
TEST_F(StagesSimTest, RatchetHomeFromTheSensorAndWithoutOne) {
  {
    auto sim = StartHardinit(true, "0x0405 -4500");
    ASSERT_TRUE(sim);
    EXPECT_EQ(RunCommandBuffer("movepol(home)"), "OK, Pol=0.000") << sim->Log();
    EXPECT_EQ(((StagesSimAxis(*sim, zt::kPolPort) - 4500) % 72000 + 72000) % 72000, 0);
    EXPECT_EQ(StandardPsg().PolRatchet.storedSlot, 0);
  }
  zt::PutBackInitState();
  ResetStages();
  ResetHemiShell();
  auto sim = StartHardinit(true, "0x0405 31500", "40 0x0405 -200000 -199000 1");
  ASSERT_TRUE(sim);
  StandardPsg().PolRatchet.storedSlot = 3;
  const std::string reply = RunCommandBuffer("movepol(home)");
  EXPECT_EQ(reply.rfind("Error: Error: Polarizer home error. Cnt=0, ExpectedCnt=1, Tries=28.", 0),
            0u)
      << reply;
  EXPECT_EQ(StandardPsg().PolRatchet.storedSlot, 3);
}

TEST_F(StagesSimTest, HemiShellAxisSetMoveAndItsReply) {
  auto sim = StartHardinit();
  ASSERT_TRUE(sim);
  ASSERT_TRUE(HemiShellAxesHeld()[1]);
  const std::string set = RunCommandBuffer("hemishellmove(axis=2, set=10)");
  EXPECT_TRUE(StagesSimHas(set, "axis=2, pos=10.0000, ")) << set;
  EXPECT_TRUE(StagesSimHas(set, "ret=1 (")) << set;
  EXPECT_EQ(HardwareCnfGet("HemiShellAxis2", "currentposition", ""), "10.0000 0.0000");
  const std::string only = RunCommandBuffer("hemishellmove(axis=1)");
  EXPECT_TRUE(StagesSimHas(only, "axis=1, pos=0.0000, ")) << only;
  EXPECT_TRUE(StagesSimHas(only, "ret=0 (")) << only;
  EXPECT_EQ(RunCommandBuffer("hemishellmove(axis=2, pos=15)").substr(0, 21),
            "axis=2, pos=15.0000, ");
  EXPECT_EQ(StagesSimAxis(*sim, kShellPort), 1000);  // 5 units on from where it was set
  EXPECT_EQ(RunCommandBuffer("hemishellmove(axis=2, posonly)"), "pos=15.0000");
  EXPECT_EQ(RunCommandBuffer("hemishellmove(axis=5)"), "Error: axis=5 is not one of 1 to 4");
}

// templimit= swaps the limit bits for one move; they are back afterwards,
// also when the link is lost during the move.
TEST_F(StagesSimTest, TempLimitBitsComeBackOnEveryWayOut) {
  auto sim = StartHardinit();
  ASSERT_TRUE(sim);
  BasicMotorAUSP_Class& axis = *HemiShellAxesHeld()[1];
  auto limits = [&] {
    std::string text;
    axis.MotorStatusString(text);
    return text;
  };
  ASSERT_TRUE(StagesSimHas(limits(), "limbit1=60,61")) << limits();
  const std::string good = RunCommandBuffer("hemishellmove(axis=2, pos=5, templimit=40)");
  EXPECT_TRUE(StagesSimHas(good, "pos=5.0000")) << good;
  // The move went with bit 40 as both limits.
  const std::string word =
      StrPrintf("stop=%08X", StopSwitchWord(40, 40, axis.homecoarsebit1, axis.scounthomc));
  bool swapped = false;
  for (const char* code : {"> 7FFF", "> 800A"})
    for (const std::string& line : sim->LogLines(code))
      swapped = swapped || StagesSimHas(line, word);
  EXPECT_TRUE(swapped) << sim->Log();
  EXPECT_TRUE(StagesSimHas(limits(), "limbit1=60,61")) << limits();
  sim->Control("drop 0x8001");
  const std::string lost = RunCommandBuffer("hemishellmove(axis=2, pos=8, templimit=40)");
  EXPECT_EQ(lost.substr(0, 7), "Error: ") << lost;
  EXPECT_TRUE(StagesSimHas(limits(), "limbit1=60,61")) << limits();
}

TEST_F(StagesSimTest, HemiShellAbsentAnswersNotInitialized) {
  ConfigureStages();
  HardwareCnfPut("Hardware", "HemiShell", "0");
  CtlSim sim(home.path(), {"--modulation", "closed", "--config", StageInstrument(false)});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
  EXPECT_EQ(RunCommandBuffer("hemishellmove(axis=1, home)"), "Error: Not Initialized");
  EXPECT_EQ(RunCommandBuffer("hemishellmove(axis=2, set=3)"), "Error: Not Initialized");
}

// "counterset": offsets first, then the replacing values; a counter changes
// only once the controller has taken it.
TEST_F(StagesSimTest, CounterSetShiftsAndSetsTheRampCounters) {
  auto sim = StartHardinit();
  ASSERT_TRUE(sim);
  const std::array<int, 3> cnf = CountersConfigured();
  auto expected = [&](int c0, int c1, int c2) {
    return StrPrintf("OKnew0=%d, new1=%d, new2=%d, cnf0=%d, cnf1=%d, cnf2=%d", c0, c1, c2, cnf[0],
                     cnf[1], cnf[2]);
  };
  auto simCounters = [&] {
    const std::string t = sim->Control("acq");
    const std::size_t at = t.find("counters=");
    return at == std::string::npos ? std::string() : t.substr(at + 9, t.find(' ', at) - at - 9);
  };
  EXPECT_EQ(RunCommandBuffer("counterset(off1=5, off2a=3)"), expected(cnf[0], cnf[1] + 8, cnf[2]));
  EXPECT_EQ(simCounters(), StrPrintf("%d,%d,%d", cnf[0], cnf[1] + 8, cnf[2]));
  EXPECT_EQ(RunCommandBuffer("counterset(ctr0=100, off0=5)"), expected(100, cnf[1] + 8, cnf[2]));
  EXPECT_EQ(simCounters(), StrPrintf("%d,%d,%d", 100, cnf[1] + 8, cnf[2]));
  // Counters 1 and 2 refused: they keep their values, the reply says so.
  sim->Control("reply 0xB002 0000");
  const std::string refused = RunCommandBuffer("counterset(ctr0=7, ctr1=1, ctr2=2)");
  EXPECT_EQ(refused.substr(0, 7), "Error: ") << refused;
  EXPECT_EQ(CountersWorking()[0], 7);
  EXPECT_EQ(CountersWorking()[1], cnf[1] + 8);
  EXPECT_EQ(CountersWorking()[2], cnf[2]);
  EXPECT_EQ(RunCommandBuffer("counterset(off1=x)"), "Error: bad argument");
  EXPECT_EQ(CountersWorking()[1], cnf[1] + 8);
}

// ---- the sensor-edge measurement ----

// A motor whose home input is the simulator's fuzzy switch: true edge at
// step 100, reads active above, and within 12 steps around it a coin drawn
// from the simulator's seeded generator. The tolerances come from
// fixtures/sensor_edge_study.py (200 seeds, w 10, 3 passes): edge error
// mean 0.48, sd 0.71 steps; width 2.73, sd 0.40.
class SensorEdgeSimTest : public zt::MotionTest {
 protected:
  static constexpr double kEdge = 100, kEdgeSd = 0.709, kWidthMean = 2.734, kWidthSd = 0.403;

  std::unique_ptr<CtlSim> StartEdgeMotor(const char* homeBit) {
    Configure();
    const std::string path = Instrument();
    platform::ProfileWriteString("CtlSimMotors", "Axis4", "0x3435 0", path);
    platform::ProfileWriteString("CtlSimMotors", "Fuzzy1", "70 0x3435 100 12 1", path);
    platform::ProfileWriteString("CtlSimMotors", "Switch8", "71 0x3435 -1000000 1000000 1", path);
    platform::ProfileWriteString("CtlSimMotors", "Switch9", "72 0x3435 100 1000000 1", path);
    platform::ProfileWriteString("CtlSimMotors", "Seed", "7", path);
    auto sim = std::make_unique<CtlSim>(
        home.path(), std::vector<std::string>{"--modulation", "closed", "--config", path});
    if (!sim->started() || EstablishLink(0) != 0) return nullptr;
    SysInitFlagAdd(0x3FFF);
    TimingConstant = 1000000;
    HardwareCnfPut("EdgeMotor", "motports", "52 53 1");
    HardwareCnfPut("EdgeMotor", "home1", homeBit);
    HardwareCnfPut("EdgeMotor", "limits1", "-1 -1 1");
    motor_ = HemiShellAxisCtor("EdgeMotor");
    motor_->BasicMotorConfig();
    motor_->SwitchSetSelect(1);
    return sim;
  }
  std::unique_ptr<BasicMotorAUSP_Class> motor_;
};

TEST_F(SensorEdgeSimTest, RecoversTheTrueEdgeAndWidthOfAFuzzySwitch) {
  auto sim = StartEdgeMotor("70 1");
  ASSERT_TRUE(sim);
  double edge1 = 0, width1 = 0, edge2 = 0, width2 = 0;
  const int r =
      SensorEdgeMeas(&edge1, &width1, &edge2, &width2, 3, 1, motor_.get(), 1, 0, 10, 21, 2, 400);
  ASSERT_EQ(r, 0) << LastMotorErrorText();
  EXPECT_NEAR(edge1, kEdge, 3 * kEdgeSd + 1) << "width " << width1;
  EXPECT_NEAR(width1, kWidthMean, 3 * kWidthSd);
  // StagesSimAxis 2 left out: its outputs keep their presets.
  EXPECT_EQ(edge2, 0);
  EXPECT_EQ(width2, -1);
  // Back at the start position (the lead-in's w steps before where it was).
  EXPECT_EQ(motor_->localpos1, -10);
  EXPECT_EQ(StagesSimAxis(*sim, 0x3435), -10);
}

TEST_F(SensorEdgeSimTest, ASensorThatNeverStartsIsGivenUp) {
  auto sim = StartEdgeMotor("71 1");  // active everywhere
  ASSERT_TRUE(sim);
  double edge1 = 0, width1 = 0, edge2 = 0, width2 = 0;
  EXPECT_EQ(
      SensorEdgeMeas(&edge1, &width1, &edge2, &width2, 1, 1, motor_.get(), 1, 0, 10, 21, 2, 400),
      -1);
  EXPECT_NE(LastMotorErrorText().find("SEMF: Unable to clear sensor. err#1"), std::string::npos)
      << LastMotorErrorText();
  EXPECT_EQ(width1, -1);
  // The same sensor looked for from the other side is there at once.
  EXPECT_EQ(
      SensorEdgeMeas(&edge1, &width1, &edge2, &width2, 1, -1, motor_.get(), 1, 0, 10, 21, 2, 30),
      -16);
}

// The bisection over a sharp switch (bit 72: on from step 100 up): from
// either side of the edge it ends on the side its direction names, within
// the tolerance, and a bound met before the input changes is its code.
TEST_F(SensorEdgeSimTest, BisectionEndsOnTheSharpEdgeFromEitherSide) {
  auto sim = StartEdgeMotor("72 1");
  ASSERT_TRUE(sim);
  const struct {
    int from, tol, etype, dir, lo, hi;
    int result, endLo, endHi;  // the code, and where the axis may end
  } cases[] = {
      {0, 1, 1, 1, -1000, 1000, 0, 99, 99},     // off below, rising: the last off step
      {300, 1, 1, 1, -1000, 1000, 0, 99, 99},   // from the on side, the same edge
      {0, 1, 0, -1, -1000, 1000, 0, 100, 100},  // the negative direction: the first on step
      {0, 8, 1, 1, -1000, 1000, 0, 92, 99},     // a coarser tolerance: within 8 below
      {0, 1, 1, 1, -50, 50, 2, 50, 50},         // the edge lies beyond the upper bound
      {300, 1, 1, 1, 250, 1000, 1, 250, 250},   // and below the lower one
  };
  for (const auto& c : cases) {
    motor_->LocalMoveLash(c.from - motor_->localpos1, 0, kMoveNormal);
    const int r = BasicMotor_Class::SensorEdgeBisect(c.tol, 64, c.lo, c.hi, -1000, 1000, c.etype,
                                                     motor_.get(), c.dir, 0, 3, 72, -1);
    EXPECT_EQ(r, c.result) << "from " << c.from << " tol " << c.tol;
    EXPECT_GE(motor_->localpos1, c.endLo) << "from " << c.from << " tol " << c.tol;
    EXPECT_LE(motor_->localpos1, c.endHi) << "from " << c.from << " tol " << c.tol;
    EXPECT_EQ(StagesSimAxis(*sim, 0x3435), motor_->localpos1);
    EXPECT_EQ(motor_->locallash1, 0);
  }
}

TEST_F(SensorEdgeSimTest, AMotorThatIsNotRegisteredIsNotMoved) {
  auto sim = StartEdgeMotor("70 1");
  ASSERT_TRUE(sim);
  auto idle = HemiShellAxisCtor("IdleMotor");
  const int moves = Moves(*sim);
  double e1 = 0, w1 = 0, e2 = 0, w2 = 0;
  EXPECT_EQ(SensorEdgeMeas(&e1, &w1, &e2, &w2, 1, 1, idle.get(), 1, 0, 10, 21, 2, 400), -3);
  EXPECT_EQ(LastMotorError().text, "SEMF: motor [IdleMotor] not initialized");
  EXPECT_EQ(Moves(*sim), moves);
}

}  // namespace

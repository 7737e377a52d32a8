// The sample translator after "hardinit", over the command interpreter
// against the simulator.
//
// The simulator's instrument adds to the motion fixture's an x-y stage:
// axis 1 on port 0x3C3D (motports1 60 61), axis 2 on port 0x3E3F (62 63),
// 10000 steps per cm; axis 1's lower limit on input 42 at and below
// -100000 steps (-10 cm), its upper limit on 41 at and above 100000;
// axis 2's on 45 and 44 alike; all active high. The stage homes toward
// its lower limits (the default), which are its home switches, so a home
// ends at (-10, -10) cm, steps (-100000, -100000).
// The r-theta form: the same ports, axis 1 the radius (limits at +-10 cm),
// axis 2 the theta axis without switches (it turns freely), variant 3
// with the arc-tangent flag (x = r cos theta, y = r sin theta).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "core/dialog_helpers.h"
#include "core/remote_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/motion/record_bytes.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/joystick.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/rtheta_align.h"
#include "hardware/motion/translator/translator.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/joystick.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/ui_script.h"

namespace {

using zt::CtlSim;

constexpr int kTransPort1 = 0x3C3D, kTransPort2 = 0x3E3F;

bool TransHas(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

long TransAxis(CtlSim& sim, int port) {
  return std::strtol(sim.Control("axis " + std::to_string(port)).c_str(), nullptr, 10);
}

int TransSimMoves(CtlSim& sim) {
  const std::string t = sim.Control("motors");
  const std::size_t at = t.find("moves=");
  return at == std::string::npos ? -1 : std::atoi(t.c_str() + at + 6);
}

// The single-axis moves the program sent to the motor registered as ref.
int ZMovesOf(CtlSim& sim, int ref) {
  return static_cast<int>(sim.LogLines("> 8001 " + std::to_string(ref) + " ").size());
}

std::string TransHex(const std::string& line) {
  const std::size_t bar = line.rfind(" | ");
  return bar == std::string::npos ? "" : line.substr(bar + 3);
}

std::map<std::string, std::string> TransReference(const char* kind) {
  std::map<std::string, std::string> out;
  std::ifstream in(zt::SourceDir() + "/tests/hardware/motion/fixtures/translator_reference.txt");
  for (std::string k, name, hex; in >> k;) {
    if (k == kind) {
      in >> name >> hex;
      out[name] = hex;
    } else {
      std::string rest;
      std::getline(in, rest);
    }
  }
  return out;
}

// A joystick that stands where the test puts it.
class TransFakeJoystick : public platform::JoystickSource {
 public:
  bool Present() override { return true; }
  bool Read(platform::JoystickReading* out) override {
    *out = reading;
    return true;
  }
  platform::JoystickReading reading;
};

class TranslatorSimTest : public zt::MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    PutBackTranslators();
  }
  void TearDown() override {
    zt::PutBackInitState();
    PutBackTranslators();
    platform::SetJoystickSource(nullptr);
    MotionTest::TearDown();
  }
  static void PutBackTranslators() {
    ResetTranslators();
    ResetPositioners();
    ResetKBMove();
    ResetJoystick();
    ResetRThetaWalk();
  }

  std::string TransInstrument(bool rtheta, const char* r0 = "0", const char* theta0 = "0") {
    const std::string path = Instrument();
    auto put = [&](const char* key, const std::string& value) {
      platform::ProfileWriteString("CtlSimMotors", key, value.c_str(), path);
    };
    put("Axis4", std::string("0x3C3D ") + r0);
    put("Axis5", std::string("0x3E3F ") + theta0);
    put("Switch8", "42 0x3C3D -1000000 -100000 1");
    put("Switch9", "41 0x3C3D 100000 1000000 1");
    if (!rtheta) {
      put("Switch10", "45 0x3E3F -1000000 -100000 1");
      put("Switch11", "44 0x3E3F 100000 1000000 1");
    }
    return path;
  }

  void ConfigureTranslator(bool rtheta) {
    Configure();
    HardwareCnfPut("Hardware", "Translation", rtheta ? "r-theta" : "xy");
    if (rtheta) HardwareCnfPut("Hardware", "r-theta", "3 1");
    HardwareCnfPut("Translation", "limits1", "42 41 1");
    HardwareCnfPut("Translation", "limits2", "45 44 1");
    HardwareCnfPut("Translation", "motports1", "60 61 -1");
    HardwareCnfPut("Translation", "motports2", "62 63 -1");
    if (joystickSection_) HardwareCnfPut("JoyStick", "ExJoyStick", "0");
  }
  bool joystickSection_ = true;

  // A motor position file whose translator record says (p1, p2),
  // referenced, so that the stage's position is known at the start.
  void WriteTranslatorRecord(int p1, int p2) {
    std::vector<unsigned char> bytes(900, 0);
    RecordPutDouble(bytes.data() + 480, kMotorFileVersion);
    RecordPut32(bytes.data() + 700, p1);
    RecordPut32(bytes.data() + 704, p2);
    RecordPut32(bytes.data() + 708, 1);
    std::FILE* f = std::fopen(home.file("motor_s.cnf").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  // Kills the simulator while "movetranslator(home)" waits for its first
  // two-axis move: the command must end with an error, and the next move
  // too.
  void KillDuringHome(CtlSim& sim) {
    ASSERT_EQ(sim.Control("delay 0x8002 600000"), "OK");
    std::atomic<bool> done{false};
    std::string reply;
    std::thread runner([&] {
      reply = RunCommandBuffer("movetranslator(home)");
      done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return !sim.LogLines("> 8002").empty(); }));
    sim.Kill();
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    runner.join();
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
    EXPECT_EQ(RunCommandBuffer("movetranslator(x=1)").rfind("Error: ", 0), 0u);
  }

  std::unique_ptr<CtlSim> StartHardinit(bool rtheta, const char* r0 = "0",
                                        const char* theta0 = "0") {
    ConfigureTranslator(rtheta);
    auto sim = std::make_unique<CtlSim>(
        home.path(), std::vector<std::string>{"--modulation", "closed", "--config",
                                              TransInstrument(rtheta, r0, theta0)});
    if (!sim->started()) return nullptr;
    const std::string reply = RunCommandBuffer("hardinit");
    EXPECT_EQ(reply, "OK") << sim->Log();
    if (reply != "OK") return nullptr;
    return sim;
  }
};

// The move of the stage's own check: a typed position in cm goes out as
// one two-axis move of whole steps (half a step rounded away from zero),
// byte for byte as the independent reference builds it, and the
// simulator's true axes end there.
TEST_F(TranslatorSimTest, AMoveGoesOutAsOneTwoAxisFrameAndTheTrueAxesAgree) {
  WriteTranslatorRecord(0, 0);
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  Translator1_Class& t = SingleTranslator();
  ASSERT_EQ(ActiveTranslator(), &t);
  EXPECT_EQ(t.positionState, kTransReferenced);
  ASSERT_EQ(t.motor.refnum, 5) << sim->Log();
  const std::size_t before = sim->LogLines("> 8002").size();
  EXPECT_EQ(RunCommandBuffer("movetranslator(x=1.23456, y=-0.5)"), "OK, X=1.234600, Y=-0.500000")
      << sim->Log();
  const std::vector<std::string> moves = sim->LogLines("> 8002");
  ASSERT_EQ(moves.size(), before + 1) << sim->Log();
  const std::string golden = TransReference("frame").at("move_12346_minus5000");
  EXPECT_EQ(TransHex(moves.back()), golden);
  EXPECT_EQ(TransAxis(*sim, kTransPort1), 12346);
  EXPECT_EQ(TransAxis(*sim, kTransPort2), -5000);
  EXPECT_EQ(t.CurPos1, 12346);
  EXPECT_EQ(t.CurPos2, -5000);
  // "movetrans" is the same command; one coordinate keeps the other.
  EXPECT_EQ(RunCommandBuffer("movetrans(x=2)"), "OK, X=2.000000, Y=-0.500000");
  EXPECT_EQ(TransAxis(*sim, kTransPort1), 20000);
  EXPECT_EQ(TransAxis(*sim, kTransPort2), -5000);
}

// The home runs onto the lower limits, which are the home switches, and
// ends there on both sides: the program's counters and the true axes.
TEST_F(TranslatorSimTest, HomeFindsItsSwitches) {
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  Translator1_Class& t = SingleTranslator();
  // No stored record: the position is not known and nothing moves.
  EXPECT_EQ(t.positionState, kTransNoRecord);
  const int moves = TransSimMoves(*sim);
  EXPECT_EQ(RunCommandBuffer("movetranslator(x=1)"),
            "Error: Translator move position (1.000,0.000) is not valid.");
  EXPECT_EQ(TransSimMoves(*sim), moves);
  EXPECT_EQ(RunCommandBuffer("movetranslator(home)"), "OK") << sim->Log();
  EXPECT_EQ(t.positionState, kTransReferenced);
  EXPECT_EQ(TransAxis(*sim, kTransPort1), -100000);
  EXPECT_EQ(TransAxis(*sim, kTransPort2), -100000);
  EXPECT_EQ(t.CurPos1, -100000);
  EXPECT_EQ(t.CurPos2, -100000);
  EXPECT_FALSE(sim->LogLines("> 8002 5 8005").empty()) << sim->Log();
  EXPECT_EQ(RunCommandBuffer("movetranslator(x=0, y=0)"), "OK, X=0.000000, Y=0.000000");
  EXPECT_EQ(TransAxis(*sim, kTransPort1), 0);
  EXPECT_EQ(TransAxis(*sim, kTransPort2), 0);
}

// A target outside the travel window (range +-10 cm widened by the home
// back-off less 32 steps) is refused before anything is sent.
TEST_F(TranslatorSimTest, ATargetOutsideTheTravelWindowIsRefusedAndNothingMoves) {
  WriteTranslatorRecord(0, 0);
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  const int moves = TransSimMoves(*sim);
  EXPECT_EQ(RunCommandBuffer("movetranslator(x=10.5)"),
            "Error: Translator move position (10.500,0.000) is not valid.");
  EXPECT_EQ(RunCommandBuffer("movetranslator(y=-10.4969)"),
            "Error: Translator move position (0.000,-10.497) is not valid.");
  EXPECT_EQ(TransSimMoves(*sim), moves);
  EXPECT_EQ(TransAxis(*sim, kTransPort1), 0);
  // Just inside the window the stage moves, and meets its lower limit
  // (and home) switch at -10 cm: the counter takes the range's end.
  EXPECT_EQ(RunCommandBuffer("movetranslator(y=-10.4967)"),
            "Error: Translator limit switch error = #0x18, level2.");
  EXPECT_EQ(TransAxis(*sim, kTransPort2), -100000);
  EXPECT_EQ(SingleTranslator().CurPos2, -100000);
}

// Values that are not finite numbers, or no keyword of the command, are
// refused before anything moves; so is an unknown stage of kbmovecodes.
TEST_F(TranslatorSimTest, BadInputIsRefusedAndNothingMoves) {
  WriteTranslatorRecord(0, 0);
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  const int moves = TransSimMoves(*sim);
  for (const char* command :
       {"movetranslator(x=abc)", "movetranslator(x=1e400)", "movetranslator(y=nan)",
        "movetranslator(r=inf)", "movetranslator(t=)", "movetranslator(5)",
        "movetranslator(x=1, bogus)", "movetrans(x=1;y=2)"})
    EXPECT_EQ(RunCommandBuffer(command), "Error: bad argument") << command;
  EXPECT_EQ(TransSimMoves(*sim), moves);
  EXPECT_EQ(RunCommandBuffer("kbmovecodes(stage=foo)"), "Error:  The stage \"foo\" is unknown!");
  EXPECT_EQ(RunCommandBuffer("kbmovecodes()"), "Error:  Incorrect Parameter!");
}

// The key codes of the translator's jog: the arrow keys and T, V, F, G.
TEST_F(TranslatorSimTest, KbmovecodesRepliesTheTranslatorsKeys) {
  EXPECT_EQ(RunCommandBuffer("kbmovecodes(stage=translator)"),
            "Error:  Hardware is NOT Initialized!");
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  const std::string expected =
      "OK DefUpKey=38, DefDownKey=40, DefLeftKey=37, DefRightKey=39, AltUpKey=84, "
      "AltDownKey=86, AltLeftKey=70, AltRightKey=71, KBModeKey1=0, KBModeKey2=0";
  EXPECT_EQ(RunCommandBuffer("kbmovecodes(stage=translator)"), expected);
  EXPECT_EQ(RunCommandBuffer("kbmovecodes(stage=trans)"), expected);
}

// The position survives a restart: the record at 700 of the motor
// position file, read back by the next initialisation and by a reader of
// the record map alone.
TEST_F(TranslatorSimTest, ThePositionSurvivesARestart) {
  WriteTranslatorRecord(0, 0);
  {
    auto sim = StartHardinit(false);
    ASSERT_TRUE(sim);
    EXPECT_EQ(RunCommandBuffer("movetranslator(x=3.5, y=-2.25)"), "OK, X=3.500000, Y=-2.250000");
  }
  const std::string command = "/usr/bin/python3 " + zt::SourceDir() +
                              "/tests/hardware/motion/fixtures/motion_record_reader.py " +
                              home.file("motor_s.cnf");
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  EXPECT_TRUE(TransHas(out, "translator=35000,-22500,1")) << out;
  zt::PutBackInitState();
  PutBackTranslators();
  auto sim = std::make_unique<CtlSim>(
      home.path(),
      std::vector<std::string>{"--modulation", "closed", "--config", TransInstrument(false)});
  ASSERT_TRUE(sim->started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK");
  Translator1_Class& t = SingleTranslator();
  EXPECT_EQ(t.positionState, kTransReferenced);
  EXPECT_EQ(t.CurPos1, 35000);
  EXPECT_EQ(t.CurPos2, -22500);
  EXPECT_EQ(RunCommandBuffer("movetranslator"), "OK, X=3.500000, Y=-2.250000");
}

// A simulator killed while the stage homes: the command ends with an
// error by the lost-link rule, the position is not known afterwards, and
// the next move is refused until a home; for the single-stage translator
// and for the per-set one alike.
TEST_F(TranslatorSimTest, AKilledSimulatorDuringAHomeIsAnErrorAndThePositionIsUnknown) {
  WriteTranslatorRecord(0, 0);
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  KillDuringHome(*sim);
  EXPECT_EQ(SingleTranslator().positionState, kTransNoRecord);
}

TEST_F(TranslatorSimTest, AKilledSimulatorDuringAPerSetHomeLeavesThePositionUnknown) {
  HardwareCnfPut("Translation", "basicmotor", "1");
  WriteTranslatorRecord(0, 0);
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  ASSERT_EQ(ActiveTranslator(), &SetTranslator(1));
  EXPECT_NE(SetTranslator(1).positionState, kTransNoRecord);
  KillDuringHome(*sim);
  EXPECT_EQ(SetTranslator(1).positionState, kTransNoRecord);
}

// An active override input of the stage (the simulator's fixed input 50,
// high) refuses every move with an error and nothing is sent; once the
// input drops the stage moves.
TEST_F(TranslatorSimTest, AnActiveOverrideInputRefusesTheMove) {
  WriteTranslatorRecord(0, 0);
  HardwareCnfPut("Translation", "override", "50 1 -1 1");
  HardwareCnfPut("Translation", "overridemessage", "Sample door open");
  const std::string path = TransInstrument(false);
  platform::ProfileWriteString("CtlSimMotors", "Input1", "50 1", path);
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  const int moves = TransSimMoves(*sim);
  const std::string refused = RunCommandBuffer("movetranslator(x=1)");
  EXPECT_EQ(refused.rfind("Error: ", 0), 0u) << refused;
  EXPECT_EQ(refused.find("X="), std::string::npos) << refused;
  EXPECT_EQ(TransSimMoves(*sim), moves);
  EXPECT_EQ(RunCommandBuffer("movetranslator(ismovesafe)"), "0");
  ASSERT_EQ(sim->Control("in 50 0"), "OK");
  EXPECT_EQ(RunCommandBuffer("movetranslator(ismovesafe)"), "1");
  EXPECT_EQ(RunCommandBuffer("movetranslator(x=1)"), "OK, X=1.000000, Y=0.000000");
  EXPECT_EQ(TransAxis(*sim, kTransPort1), 10000);
}

// The move dialog headless: a typed move, Home, a joystick deflection
// (window 3, speed 20 units of one step), and an arrow key in offset mode,
// which moves the stage and keeps the shown coordinates.
TEST_F(TranslatorSimTest, TheJoystickDialogMovesHomesAndJogs) {
  auto joystick = std::make_shared<TransFakeJoystick>();
  platform::SetJoystickSource(joystick);
  WriteTranslatorRecord(0, 0);
  joystickSection_ = false;
  HardwareCnfPut("JoyStick", "ExJoyStick", "1");
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  Translator1_Class& t = SingleTranslator();
  zt::UiScript ui;
  ui.Dialog([&](const platform::DialogRequest& r) {
    auto press = [&](int id) { platform::SendMessage(r.dialog, WM_COMMAND, id, 0); };
    EXPECT_EQ(platform::GetWindowTextS(platform::GetDlgItem(r.dialog, 3010)), "Joystick Enabled");
    EXPECT_TRUE(platform::IsWindowVisible(platform::GetDlgItem(r.dialog, 3010)));
    platform::SetDlgItemText(r.dialog, 3012, "1");
    platform::SetDlgItemText(r.dialog, 3013, "-0.5");
    press(3015);
    EXPECT_EQ(TransAxis(*sim, kTransPort1), 10000);
    EXPECT_EQ(TransAxis(*sim, kTransPort2), -5000);
    press(3014);  // home, then to (0, 0)
    EXPECT_FALSE(sim->LogLines("> 8002 5 8005").empty());
    EXPECT_EQ(TransAxis(*sim, kTransPort1), 0);
    EXPECT_EQ(TransAxis(*sim, kTransPort2), 0);
    joystick->reading = {50000, 32768};
    platform::SendMessage(r.dialog, WM_TIMER, 28100, 0);
    EXPECT_EQ(TransAxis(*sim, kTransPort1), -20);
    EXPECT_EQ(TransAxis(*sim, kTransPort2), 0);
    joystick->reading = {32768, 32768};  // at rest: nothing moves
    platform::SendMessage(r.dialog, WM_TIMER, 28100, 0);
    EXPECT_EQ(TransAxis(*sim, kTransPort1), -20);
    ItemSetCheck(r.dialog, 28032, 1);
    press(28032);
    const double shown = t.uGetPos(1);
    platform::SetKeyDown(VK_RIGHT, true);
    platform::MSG key{r.dialog, WM_KEYDOWN, VK_RIGHT, 0};
    EXPECT_TRUE(platform::CallMessageFilter(key, platform::MSGF_DIALOGBOX));
    platform::SetKeyDown(VK_RIGHT, false);
    EXPECT_EQ(TransAxis(*sim, kTransPort1), -21);
    EXPECT_DOUBLE_EQ(t.uGetPos(1), shown);
    EXPECT_NE(platform::GetWindowTextS(platform::GetDlgItem(r.dialog, 3005)).find("X Offset ="),
              std::string::npos);
    press(IDOK);  // no new position typed: the stage stays
  });
  EXPECT_EQ(JoystickMove("JOYSTICK_DLG"), 1);
  EXPECT_EQ(TransAxis(*sim, kTransPort1), -21);
  double o1 = 0, o2 = 0;
  t.GetUserOffset(&o1, &o2);
  EXPECT_NEAR(o1, 0.0001, 1e-12);
}

// Without a joystick section the dialog is not available: the remote
// command says so.
TEST_F(TranslatorSimTest, JoystickmoveWithoutItsSectionRepliesNoJoystick) {
  WriteTranslatorRecord(0, 0);
  joystickSection_ = false;
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  EXPECT_EQ(RunCommandBuffer("joystickmove"), "no joystick");
}

// With the per-set translators (a configuration of a later version, or
// [Translation] basicmotor=1) set 1's translator is the stored-position
// motor of section "Translation": the same move reaches the same axes, and
// its record is at 700 of the motor position file.
TEST_F(TranslatorSimTest, ThePerSetTranslatorMovesTheSameStage) {
  HardwareCnfPut("Translation", "basicmotor", "1");
  WriteTranslatorRecord(0, 0);
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  ASSERT_EQ(useBasicMotorTranslators, 1);
  ASSERT_EQ(ActiveTranslator(), &SetTranslator(1));
  EXPECT_EQ(SetTranslator(1).GeometryType(), kGeomXY);
  EXPECT_EQ(RunCommandBuffer("movetranslator(x=1.23456, y=-0.5)"), "OK, X=1.234600, Y=-0.500000")
      << sim->Log();
  EXPECT_EQ(TransAxis(*sim, kTransPort1), 12346);
  EXPECT_EQ(TransAxis(*sim, kTransPort2), -5000);
  const int moves = TransSimMoves(*sim);
  EXPECT_EQ(RunCommandBuffer("movetranslator(x=10.6)").rfind("Error: ", 0), 0u);
  EXPECT_EQ(TransSimMoves(*sim), moves);
}

// The per-set translator homes by the motor's own procedure: onto its
// home inputs, which are its lower limits (the default). The controller
// backs off a home switch by the home back-off (0.5 cm), so the lower
// switches of this stage lie 0.5 cm below its home position (-10 cm): the
// home finds no limit left after it, and the counters and the true axes
// agree at the home position and after a move.
TEST_F(TranslatorSimTest, ThePerSetTranslatorHomesOntoItsLowerLimits) {
  HardwareCnfPut("Translation", "basicmotor", "1");
  ConfigureTranslator(false);
  const std::string path = TransInstrument(false);
  auto put = [&](const char* key, const char* value) {
    platform::ProfileWriteString("CtlSimMotors", key, value, path);
  };
  put("Switch8", "42 0x3C3D -1000000 -105000 1");
  put("Switch10", "45 0x3E3F -1000000 -105000 1");
  put("BackOff1", "0x3C3D");
  put("BackOff2", "0x3E3F");
  auto sim = std::make_unique<CtlSim>(
      home.path(), std::vector<std::string>{"--modulation", "closed", "--config", path});
  ASSERT_TRUE(sim->started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
  ASSERT_EQ(ActiveTranslator(), &SetTranslator(1));
  // No stored record: the position is not known, and nothing moves before
  // a home.
  EXPECT_EQ(SetTranslator(1).positionState, kTransNoRecord);
  const int moves = TransSimMoves(*sim);
  EXPECT_EQ(RunCommandBuffer("movetranslator(x=1)"),
            "Error: Translator move position (1.000,0.000) is not valid.");
  EXPECT_EQ(TransSimMoves(*sim), moves);
  const std::string reply = RunCommandBuffer("movetranslator(home)");
  EXPECT_EQ(reply, "OK") << sim->Log();
  EXPECT_EQ(SetTranslator(1).positionState, kTransReferenced);
  EXPECT_EQ(TransAxis(*sim, kTransPort1), -100000);
  EXPECT_EQ(TransAxis(*sim, kTransPort2), -100000);
  EXPECT_EQ(SetTranslator(1).motor.stepcount1, -100000);
  EXPECT_EQ(SetTranslator(1).motor.stepcount2, -100000);
  EXPECT_EQ(RunCommandBuffer("movetranslator(x=0, y=0)"), "OK, X=0.000000, Y=0.000000");
  EXPECT_EQ(TransAxis(*sim, kTransPort1), 0);
  EXPECT_EQ(TransAxis(*sim, kTransPort2), 0);
}

// The limit search of an x-y stage ("setrange") finds the simulator's
// switches at -10 and +10 cm on both axes and keeps the stage's back-off
// from the lower ones (0.5 cm) inside them: it writes the ranges -9.5 .. 10
// it found to hardware.cnf and leaves the stage at (0, 0), within the one
// step its count of the stops may differ by.
TEST_F(TranslatorSimTest, TheLimitSearchOfAnXyStageFindsTheTrueSwitches) {
  WriteTranslatorRecord(0, 0);
  HardwareCnfPut("Translation", "range1", "-8 8");
  HardwareCnfPut("Translation", "range2", "-9 9");
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer("movetranslator(setrange)");
  EXPECT_EQ(reply.rfind("OK", 0), 0u) << reply << sim->Log();
  EXPECT_TRUE(TransHas(reply, "OMax1 = 8.000000 OMax2 = 9.000000")) << reply;
  double lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
  ASSERT_EQ(
      std::sscanf(HardwareCnfGetS("Translation", "range1", "").c_str(), "%lf %lf", &lo1, &hi1), 2);
  ASSERT_EQ(
      std::sscanf(HardwareCnfGetS("Translation", "range2", "").c_str(), "%lf %lf", &lo2, &hi2), 2);
  // The switches lie at +-100000 steps; the stage backs off the lower ones
  // by its home back-off (5000 steps) and the upper ones by its limit
  // back-off (none here).
  for (double v : {lo1, lo2}) EXPECT_NEAR(v, -9.5, 0.00015) << v;
  for (double v : {hi1, hi2}) EXPECT_NEAR(v, 10.0, 0.00015) << v;
  EXPECT_LE(std::labs(TransAxis(*sim, kTransPort1)), 1);
  EXPECT_LE(std::labs(TransAxis(*sim, kTransPort2)), 1);
  EXPECT_EQ(SingleTranslator().CurPos1, 0);
  EXPECT_EQ(SingleTranslator().CurPos2, 0);
}

// The named positions of the section: the load position, the alignment
// position that homes first, and one that is not configured (nothing moves).
TEST_F(TranslatorSimTest, NamedPositionMovesReachTheirPlaces) {
  WriteTranslatorRecord(0, 0);
  HardwareCnfPut("Translation", "LoadPos", "2 3 0");
  HardwareCnfPut("Translation", "AlignPos", "1 -1 1");
  auto sim = StartHardinit(false);
  ASSERT_TRUE(sim);
  EXPECT_EQ(RunCommandBuffer("movetranslator(movetoload)"), "OK") << sim->Log();
  EXPECT_EQ(TransAxis(*sim, kTransPort1), 20000);
  EXPECT_EQ(TransAxis(*sim, kTransPort2), 30000);
  // The wait position defaults to the load position's coordinates.
  EXPECT_EQ(RunCommandBuffer("movetranslator(movetowait)"), "OK");
  EXPECT_EQ(TransAxis(*sim, kTransPort1), 20000);
  const std::size_t homes = sim->LogLines("> 8002 5 8005").size();
  EXPECT_EQ(RunCommandBuffer("movetranslator(movetoalign)"), "OK") << sim->Log();
  EXPECT_GT(sim->LogLines("> 8002 5 8005").size(), homes);
  EXPECT_EQ(TransAxis(*sim, kTransPort1), 10000);
  EXPECT_EQ(TransAxis(*sim, kTransPort2), -10000);
  const int moves = TransSimMoves(*sim);
  EXPECT_EQ(RunCommandBuffer("movetranslator(movetoidle)"), "OK");
  EXPECT_EQ(TransSimMoves(*sim), moves);
}

// With focusing probes fitted that block transmission, the home of the
// translator lowers the Z stage to the lower end of its travel first and
// puts it back afterwards; without probes the Z stage stays where it is.
TEST_F(TranslatorSimTest, AHomeWithFocusingProbesLowersTheZStageAndPutsItBack) {
  for (const bool probes : {true, false}) {
    SCOPED_TRACE(probes ? "probes" : "no probes");
    zt::PutBackInitState();
    PutBackTranslators();
    // Translator record at (0, 0) and the Z stage's at 1 mm (inside the
    // window the probes leave it), both valid.
    std::vector<unsigned char> bytes(900, 0);
    RecordPutDouble(bytes.data() + 480, kMotorFileVersion);
    RecordPut32(bytes.data() + 708, 1);
    RecordPut32(bytes.data() + 500, 1000);
    RecordPut32(bytes.data() + 850 + 16, 1);
    {
      std::FILE* f = std::fopen(home.file("motor_s.cnf").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    ConfigureTranslator(false);
    ConfigureStages();
    HardwareCnfPut("ZStage", "zerothicknesspos", "10");
    HardwareCnfPut("Hardware", "Focusing", "yes");
    HardwareCnfPut("Hardware", "FocusConfig", "58 1 -1 1 -1 1");
    const std::string path = TransInstrument(false);
    AddStageAxes(path, "1000");
    platform::ProfileWriteString("CtlSimMotors", "Input1", probes ? "58 1" : "58 0", path.c_str());
    auto sim = std::make_unique<CtlSim>(
        home.path(), std::vector<std::string>{"--modulation", "closed", "--config", path});
    ASSERT_TRUE(sim->started());
    ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    ZStage_Class* z = ActiveZStage();
    ASSERT_NE(z, nullptr);
    ASSERT_TRUE(z->present);
    ASSERT_EQ(z->curPos1, 1000);
    const int zMovesBefore = ZMovesOf(*sim, z->motor.refsng);
    EXPECT_EQ(RunCommandBuffer("movetranslator(home)"), "OK") << sim->Log();
    EXPECT_EQ(TransAxis(*sim, kTransPort1), -100000);
    EXPECT_EQ(TransAxis(*sim, kTransPort2), -100000);
    EXPECT_EQ(TransAxis(*sim, 0x4647), 1000);
    EXPECT_EQ(z->curPos1, 1000);
    if (probes) {
      EXPECT_EQ(ZMovesOf(*sim, z->motor.refsng), zMovesBefore + 2) << sim->Log();
      EXPECT_DOUBLE_EQ(SingleTranslator().zBeforeHome[0], 1.0);
    } else {
      EXPECT_EQ(ZMovesOf(*sim, z->motor.refsng), zMovesBefore);
    }
    sim.reset();
  }
}

// The demonstration instrument as scripts/ctlsim runs it: its x-y set and
// its r-theta set are configured and registered, set 1's stage is the
// active translator, it homes, and a move reaches the simulator's true
// axes.
TEST_F(TranslatorSimTest, TheDemonstrationInstrumentCarriesAnXyAndAnRThetaSet) {
  const std::string demo = zt::SourceDir() + "/ctlsim/demo/";
  {
    std::ifstream in(demo + "hardware.cnf", std::ios::binary);
    std::ofstream out(home.file("hardware.cnf"), std::ios::binary);
    out << in.rdbuf();
  }
  auto sim = std::make_unique<CtlSim>(home.path(),
                                      std::vector<std::string>{"--config", demo + "ctlsim.cnf"});
  ASSERT_TRUE(sim->started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
  EXPECT_EQ(useBasicMotorTranslators, 1);
  EXPECT_EQ(ActiveTranslator(), &SetTranslator(1));
  EXPECT_EQ(SetTranslator(1).GeometryType(), kGeomXY);
  EXPECT_EQ(SetTranslator(2).GeometryType(), kGeomRTheta);
  EXPECT_EQ(SetTranslator(2).isRTheta(), 3);
  EXPECT_TRUE(SetTranslator(2).IsPresent());
  // Set 2 is named in [Hardware]; set 1 has no presence switch, so it
  // counts as installed only by its key, which the demonstration leaves out.
  EXPECT_EQ(SamplePositioner(2).installed, 1);
  EXPECT_EQ(SamplePositioner(2).section, "SamplePositioner#2");
  EXPECT_EQ(installedSetCount, 1);
  // A new program folder has no stored position: the stage moves after
  // its home, which ends at its home position on both sides.
  EXPECT_EQ(RunCommandBuffer("movetranslator(x=1, y=2)"),
            "Error: Translator move position (1.000,2.000) is not valid.");
  EXPECT_EQ(RunCommandBuffer("movetranslator(home)"), "OK") << sim->Log();
  EXPECT_EQ(TransAxis(*sim, kTransPort1), -100000);
  EXPECT_EQ(TransAxis(*sim, kTransPort2), -100000);
  EXPECT_EQ(RunCommandBuffer("movetranslator(x=1, y=2)"), "OK, X=1.000000, Y=2.000000")
      << sim->Log();
  EXPECT_EQ(TransAxis(*sim, kTransPort1), 10000);
  EXPECT_EQ(TransAxis(*sim, kTransPort2), 20000);
  EXPECT_EQ(TransAxis(*sim, 0x4041), 20000);  // set 2 untouched
}

// The r-theta stage: r= alone keeps theta; an unlimited theta axis goes
// the short way round (350 degrees to 10 turns +20, not -340: the counter
// is relabelled by one turn instead).
TEST_F(TranslatorSimTest, AnRThetaStageKeepsThetaAndTurnsTheShortWay) {
  HardwareCnfPut("Translation", "range2", "0 360");
  WriteTranslatorRecord(20000, 3500000);  // r = 2 cm at 350 degrees
  auto sim = StartHardinit(true, "20000", "3500000");
  ASSERT_TRUE(sim);
  Translator1_Class& t = SingleTranslator();
  ASSERT_EQ(t.rTheta, 3);
  ASSERT_EQ(t.arcTangent, 1);
  const std::string reply = RunCommandBuffer("movetranslator(r=5)");
  EXPECT_TRUE(TransHas(reply, ", R=5.000000, T=350.000000")) << reply << sim->Log();
  EXPECT_EQ(TransAxis(*sim, kTransPort1), 50000);
  EXPECT_EQ(TransAxis(*sim, kTransPort2), 3500000);
  EXPECT_TRUE(TransHas(RunCommandBuffer("movetranslator(t=10)"), ", R=5.000000, T=10.000000"));
  EXPECT_EQ(TransAxis(*sim, kTransPort2), 3700000);
  EXPECT_EQ(t.CurPos2, 100000);
}

}  // namespace

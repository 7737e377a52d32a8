// The QM640 double monochromator against the controller simulator, whose
// instrument file (fixtures/qm640.cnf) places the turret pins, the
// full-step sensors and the slit home sensors at TRUE positions: "hardinit"
// homes both turrets and slits onto them, the moves take the shorter way,
// failing sensors and a missing power give their codes, the validation
// finds lost steps and homes again, the sensor tests report flips where the
// sensors truly are, and a link lost while homing leaves the turrets not
// homed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/hard_cancel.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/top/hardware_init.h"
#include "platform/profile.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/ui_script.h"

namespace {

using zt::CtlSim;

bool Qm640Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One value of the simulator's "qm640" line ("turret1=..."), NAN if absent.
double Qm640True(CtlSim& sim, const std::string& key) {
  const std::string line = sim.Control("qm640");
  const std::size_t at = line.find(key + "=");
  if (at == std::string::npos) return NAN;
  return std::strtod(line.c_str() + at + key.size() + 1, nullptr);
}

long Qm640Axis(CtlSim& sim, int port) {
  return std::strtol(sim.Control("axis " + std::to_string(port)).c_str(), nullptr, 10);
}

long Qm640Moves(CtlSim& sim) {
  const std::string m = sim.Control("motors");
  return std::strtol(m.c_str() + m.find("moves=") + 6, nullptr, 10);
}

// A turret angle folded into (-180, 180], as the simulator reports it.
double Qm640Folded(double a) {
  a = std::remainder(a, 360.0);
  return a <= -180 ? a + 360 : a;
}

constexpr int kQm640Turret1 = 0x3938;
constexpr double kQm640OneStep = 0.001;  // degrees: one turret step
constexpr double kQm640SlitStep = 2.0;   // micrometres: one slit step

class Qm640SimTest : public zt::InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    zt::PutBackMonoModels();
    // The set-up writes hardware.cnf once, not once a key.
    platform::ProfileBatch batch;
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");  // no keep-alive checks
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
    std::ifstream in(zt::SourceDir() + "/tests/hardware/mono/fixtures/qm640.cnf");
    std::string section;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        section = line.substr(1, line.find(']') - 1);
        continue;
      }
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos)
        HardwareCnfPut(section.c_str(), line.substr(0, eq).c_str(), line.substr(eq + 1).c_str());
    }
  }
  void TearDown() override {
    MonoSleepStop();
    zt::PutBackMonoModels();
    Q().ValidateTick = nullptr;
    Q().lastValidate = 0;
    Q().lastGoodTick = 0;
    CurMono = nullptr;
    InitTest::TearDown();
  }
  static QM640Mono_Class& Q() { return static_cast<QM640Mono_Class&>(MonoModelObject(5)); }
  // The simulator started and "hardinit" run; its reply in *reply.
  std::unique_ptr<CtlSim> Start(const char* model = "QM640", std::string* reply = nullptr) {
    HardwareCnfPut("Hardware", "Monochromator", model);
    auto sim = std::make_unique<CtlSim>(
        home.path(),
        std::vector<std::string>{"--firmware", "6256", "--config", home.file("hardware.cnf")});
    if (!sim->started()) return nullptr;
    const std::string r = RunCommandBuffer("hardinit");
    if (reply != nullptr)
      *reply = r;
    else
      EXPECT_EQ(r, "OK") << zt::ReadFileBytes(home.file("current.log"));
    return sim;
  }
  // The program's turret angles and slit widths hold the simulator's true
  // ones within one step.
  void ExpectTrue(CtlSim& sim) {
    EXPECT_NEAR(Qm640Folded(Q().tang[0]), Qm640True(sim, "turret1"), kQm640OneStep)
        << sim.Control("qm640");
    EXPECT_NEAR(Qm640Folded(Q().tang[1]), Qm640True(sim, "turret2"), kQm640OneStep)
        << sim.Control("qm640");
    EXPECT_NEAR(Q().SlitWidthGet(1), Qm640True(sim, "slit1"), kQm640SlitStep);
    EXPECT_NEAR(Q().SlitWidthGet(2), Qm640True(sim, "slit2"), kQm640SlitStep);
  }
  std::string CurrentLog() { return zt::ReadFileBytes(home.file("current.log")); }
};

TEST_F(Qm640SimTest, HardinitHomesBothTurretsOntoTheTrueZerosInThreeStages) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(CurMono, &Q());
  EXPECT_EQ(Q().NotInit, 0) << CurrentLog();
  EXPECT_EQ(Q().fault[0] | Q().fault[1] | Q().fault[2], 0u);
  ExpectTrue(*sim);
  // Each stage in the simulator's log: the coarse search of a whole turn,
  // the fine search of 10 degrees, the full-step offset as a local move.
  const std::string log = sim->Log();
  EXPECT_TRUE(Qm640Has(log, " 800D 362000 362000")) << log;
  EXPECT_TRUE(Qm640Has(log, " 800D 10000 10000")) << log;
  EXPECT_TRUE(Qm640Has(log, " 8004 4 4")) << log;
  EXPECT_FALSE(Qm640Has(log, "unknown"));
}

TEST_F(Qm640SimTest, TheCalibrationVersionChoosesTheFineHome) {
  const struct {
    const char* calver;
    const char* fineSearch;  // the fine stage's first move in the simulator's log
    bool homed;
  } cases[] = {
      {"999.5 0 5 3 0 0", " 8005 1040 0", true},       // the staged form's slow approach
      {"3.618 0 5 3 0 0", " 800C 8000 8000", true},    // the bootstrap-test form
      {"999.0 0 5 3 0 0", " 800D 10000 10000", true},  // the simple form
  };
  // (The simulator's log runs on over its restarts: the staged form, which
  // makes neither of the other forms' searches, goes first.)
  for (const auto& c : cases) {
    HardwareCnfPut("mono", "calver", c.calver);
    std::string reply;
    auto sim = Start("QM640", &reply);
    ASSERT_TRUE(sim);
    EXPECT_EQ(Q().NotInit, c.homed ? 0 : 1) << c.calver << "\n" << CurrentLog();
    EXPECT_TRUE(Qm640Has(sim->Log(), c.fineSearch)) << c.calver;
    if (c.calver[0] == '9' && c.calver[4] == '5') {
      EXPECT_FALSE(Qm640Has(sim->Log(), " 800C 8000 8000"));
      EXPECT_FALSE(Qm640Has(sim->Log(), " 800D 10000 10000"));
    }
    ExpectTrue(*sim);
    sim.reset();
    zt::PutBackMonoModels();
    PutBackInit();
  }
}

// The staged fine home without the full-step stage (offsets 0), so that
// where the turrets end is the pin analysis's own placement: both edges of
// each fine pin measured, the pin's TRUE width (160 steps) found, and the
// turrets 3 steps (the fine mode's microsteps) above the leading edge, on
// the TRUE angle 0. With a calibrated coarse pin the primary stage first
// bisects its way onto the fine pin from the coarse one; one turret
// measures its pin alone. A calibrated pin width places the turret by the
// measured centre less half that width: 150 steps put it 5 steps (0.005
// degree) above the TRUE zero.
TEST_F(Qm640SimTest, TheStagedFineHomeMeasuresTheTruePinsAndLandsOnTheTrueZeros) {
  const struct {
    const char* calmap;
    int turrets;
    double trueAtZero;  // the TRUE angle where the program's angle 0 lands
  } cases[] = {
      {"0 0 0 0 0 0 0 0 0", 2, 0},
      {"1.0 3.0 0 0 0 0 0 0 0", 2, 0},  // coarse pin width and coarse-to-fine distance
      {"0 0 0 0 0 0 0 0 0", 1, 0},
      {"0 0 0 0 0.150 0 0 0 0", 2, 0.005},  // calibrated fine pin width
  };
  constexpr double kTruePinWidth = 47369 - 47210 + 1;  // fixtures/qm640.cnf, in steps
  for (const auto& c : cases) {
    HardwareCnfPut("mono", "calver", "999.5 0 5 3 0 0");
    HardwareCnfPut("Mono", "calmap1", c.calmap);
    HardwareCnfPut("Mono", "calmap2", c.calmap);
    HardwareCnfPut("Mono", "nTurrets", c.turrets == 1 ? "1" : "2");
    auto sim = Start();
    ASSERT_TRUE(sim);
    EXPECT_EQ(Q().NotInit, 0) << c.calmap << "\n" << CurrentLog();
    EXPECT_EQ(Q().fault[0] | Q().fault[1], 0u) << c.calmap;
    for (int t = 0; t < c.turrets; ++t) {
      EXPECT_NEAR(Q().meas[t].v[4], kTruePinWidth, 1.0) << c.calmap << " turret " << t + 1;
      EXPECT_NEAR(Qm640Folded(Q().tang[t]) + c.trueAtZero,
                  Qm640True(*sim, t == 0 ? "turret1" : "turret2"), kQm640OneStep)
          << c.calmap << " " << sim->Control("qm640");
    }
    if (c.turrets == 1) {
      EXPECT_EQ(Qm640Axis(*sim, 0x3B3A), 10000);  // turret 2 never moved
    }
    sim.reset();
    zt::PutBackMonoModels();
    PutBackInit();
  }
}

// A fine sensor that reads active wherever its turret stands does not clear
// after the primary stage's searches: the stage faults that turret (0x10,
// "Could not clear fine sensor#1."), the other turret's home goes on, and
// the homing fails after its four attempts as a fine failure, leaving the
// turrets not homed.
TEST_F(Qm640SimTest, AFineSensorThatDoesNotClearFailsThePrimaryStage) {
  HardwareCnfPut("mono", "calver", "999.5 0 5 3 0 0");
  HardwareCnfPut("CtlSimMotors", "Switch2", "73 0x3938 0 9999 0 10000");  // active everywhere
  std::string reply;
  auto sim = Start("QM640", &reply);
  ASSERT_TRUE(sim);
  EXPECT_EQ(Q().NotInit, 1);
  EXPECT_EQ(Q().fault[0] & 0x0010u, 0x0010u);
  EXPECT_EQ(Q().fault[1] & 0x0030u, 0u);
  const std::string log = CurrentLog();
  EXPECT_TRUE(Qm640Has(log, "Mono Home Error #2.")) << log;
  EXPECT_TRUE(Qm640Has(log, "Monochromator fine home primary stage failed.")) << log;
  EXPECT_TRUE(Qm640Has(log, "Could not clear fine sensor#1.")) << log;
  EXPECT_EQ(RunCommandBuffer("movemono(5000)").rfind("Error: ", 0), 0u);
}

TEST_F(Qm640SimTest, OneTurretHomesTurret1AloneAndLeavesTurret2AndTheMiddleSlit) {
  HardwareCnfPut("Mono", "nTurrets", "1");
  auto sim = Start();
  ASSERT_TRUE(sim);
  EXPECT_EQ(Q().NotInit, 0) << CurrentLog();
  EXPECT_EQ(Q().homeMask, 0x02);
  EXPECT_NEAR(Qm640Folded(Q().tang[0]), Qm640True(*sim, "turret1"), kQm640OneStep);
  EXPECT_EQ(Qm640Axis(*sim, 0x3B3A), 10000);  // turret 2's axis where it started
  EXPECT_EQ(Qm640Axis(*sim, 0x3F3E), 8700);   // and the middle slit's
  EXPECT_EQ(Q().AngleMove(5, 5), 1);
  EXPECT_EQ(Qm640Axis(*sim, 0x3B3A), 10000);
  EXPECT_EQ(Q().SetLag(10, 20), 1);
  EXPECT_EQ(Qm640Axis(*sim, 0x3B3A), 10000);
}

TEST_F(Qm640SimTest, AngleMovesTakeTheShorterWayAndAnUnchangedTargetSendsNothing) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  Q().AngleMove(0, 0);  // from wherever the start left them
  ASSERT_EQ(Q().tstep[0], 0);
  const long zero = Qm640Axis(*sim, kQm640Turret1);
  EXPECT_EQ(Q().AngleMove(370, 370), 1);
  EXPECT_DOUBLE_EQ(Q().tset[0], 10);
  EXPECT_EQ(Qm640Axis(*sim, kQm640Turret1) - zero, 10000);
  ASSERT_EQ(Q().AngleMove(0, 0), 1);
  ASSERT_EQ(Qm640Axis(*sim, kQm640Turret1), zero);
  EXPECT_EQ(Q().AngleMove(-350, -350), 1);
  EXPECT_DOUBLE_EQ(Q().tset[0], -350);
  EXPECT_EQ(Qm640Axis(*sim, kQm640Turret1) - zero, 10000);  // +10 degrees, not -350
  const long moves = Qm640Moves(*sim);
  EXPECT_EQ(Q().AngleMove(-350.0004f, -350.0004f), 0);  // the same step target
  EXPECT_EQ(Qm640Moves(*sim), moves);
  ExpectTrue(*sim);
}

TEST_F(Qm640SimTest, ACoarsePinThatNeverComesIsFault2AndAHomeError) {
  HardwareCnfPut("CtlSimMotors", "Switch1", "72 0x3938 -5 -5 0");  // never reached
  std::string reply;
  auto sim = Start("QM640", &reply);
  ASSERT_TRUE(sim);
  EXPECT_EQ(Q().NotInit, 1);
  EXPECT_EQ(Q().fault[0] & 0x0002u, 0x0002u);
  EXPECT_EQ(Q().fault[1] & 0x0002u, 0u);
  EXPECT_TRUE(Qm640Has(CurrentLog(), "Mono Home Error #1.")) << CurrentLog();
  EXPECT_EQ(RunCommandBuffer("movemono(5000)").rfind("Error: ", 0), 0u);
}

TEST_F(Qm640SimTest, FourFailingFineAttemptsGiveCode2000PlusTheFineCode) {
  HardwareCnfPut("CtlSimMotors", "Switch2", "73 0x3938 -5 -5 0");  // no fine pin
  std::string reply;
  auto sim = Start("QM640", &reply);
  ASSERT_TRUE(sim);
  EXPECT_EQ(Q().NotInit, 1);
  EXPECT_EQ(Q().TableHome(), 2000 - 6200);
  EXPECT_EQ(Q().fault[0] & 0x0020u, 0x0020u);
  EXPECT_TRUE(Qm640Has(CurrentLog(), "Mono Home Error #2.")) << CurrentLog();
  // Each attempt repeats the coarse stage: four in the TableHome above.
  std::size_t coarse = 0;
  for (const std::string& line : sim->LogLines("> 8002"))
    coarse += Qm640Has(line, " 800D 362000 362000") ? 1 : 0;
  EXPECT_EQ(coarse, 8u);  // four at "hardinit", four now
}

TEST_F(Qm640SimTest, WithThePowerBitOffHomingSetsFaultWord3AndMovesNothing) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("in 64 1"), "OK");
  const long moves = Qm640Moves(*sim);
  EXPECT_EQ(Q().TurretsHome(), 0);
  EXPECT_EQ(Q().fault[2] & 0x01u, 0x01u);
  EXPECT_EQ(Qm640Moves(*sim), moves);
  EXPECT_EQ(Q().NotInit, 1);
}

// An I/O card that does not answer its check, and stays so after its
// reset: homing is refused with the card's number and fault word 3 bit
// 0x02, and no wavelength is set.
TEST_F(Qm640SimTest, ADeadIoCardIsResetRefusesHomingAndSetsFaultWord3) {
  HardwareCnfPut("Hardware", "PIO24#3", "768 155");  // the card's address for its reset
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(Q().NotInit, 0) << CurrentLog();
  ASSERT_EQ(sim->Control("qm640 iocard 0"), "OK");
  const std::size_t resets = sim->LogLines("> 6002").size();
  EXPECT_NE(Q().TableHome(), 0);
  EXPECT_GT(sim->LogLines("> 6002").size(), resets);  // the reset was tried
  EXPECT_EQ(Q().fault[2] & 0x02u, 0x02u);
  EXPECT_EQ(Q().NotInit, 1);
  EXPECT_TRUE(Qm640Has(CurrentLog(), "Monochromator IO Card#3 not functioning for homing."))
      << CurrentLog();
  EXPECT_EQ(RunCommandBuffer("movemono(5000)").rfind("Error: ", 0), 0u);
}

// A change to the "HomeOnGrating" grating spot-checks the turrets: steps
// lost since the last home are found and the turrets are homed again onto
// the true zeros. A change to another grating checks nothing. (The check
// is due: the validation clock stands beyond its five minutes.)
TEST_F(Qm640SimTest, AChangeToTheHomeOnGratingFindsLostStepsAndHomesAgain) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  static std::uint32_t now = 0;
  now = Q().lastGoodTick + 6 * 60000;
  Q().ValidateTick = [] { return now; };
  ASSERT_EQ(Q().GratingChange(1), 1);
  ASSERT_EQ(sim->Control("lose 1 37"), "OK");
  ASSERT_EQ(Q().GratingChange(2), 1);
  EXPECT_FALSE(Qm640Has(CurrentLog(), "Monochromator Rehomed"));
  EXPECT_NEAR(Qm640Folded(Q().tang[0]) - Qm640True(*sim, "turret1"), -0.037, kQm640OneStep);
  ASSERT_EQ(Q().GratingChange(0), 1);
  EXPECT_TRUE(Qm640Has(CurrentLog(), "Monochromator Rehomed")) << CurrentLog();
  EXPECT_EQ(Q().NotInit, 0);
  ExpectTrue(*sim);
}

// "SwapSlits": the entrance slit's settings drive the middle slit's motor
// and the other way round.
TEST_F(Qm640SimTest, SwappedSlitsDriveEachOthersMotors) {
  HardwareCnfPut("Mono", "SwapSlits", "1");
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(Q().NotInit, 0) << CurrentLog();
  EXPECT_EQ(Q().SlitSet(600), 1);
  EXPECT_EQ(Q().MidSlitSet(400), 1);
  EXPECT_NEAR(Qm640True(*sim, "slit2"), 600, kQm640SlitStep) << sim->Control("qm640");
  EXPECT_NEAR(Qm640True(*sim, "slit1"), 400, kQm640SlitStep) << sim->Control("qm640");
  // Steps lost on the motor the entrance slit drives: the validation
  // re-homes that motor, and the other stays where it was.
  static std::uint32_t now = 0;
  now = Q().lastGoodTick + 6 * 60000;
  Q().ValidateTick = [] { return now; };
  ASSERT_EQ(sim->Control("lose 4 15"), "OK");
  EXPECT_EQ(RunCommandBuffer("movewvldde(wvl=5000, validate=1)").rfind("validate=1, ", 0), 0u)
      << CurrentLog();
  EXPECT_TRUE(Qm640Has(CurrentLog(), "HomeValidate Homing entrance slit to clear problem"));
  EXPECT_NEAR(Qm640True(*sim, "slit2"), Q().SlitWidthGet(1), kQm640SlitStep)
      << sim->Control("qm640");
  EXPECT_NEAR(Qm640True(*sim, "slit1"), Q().SlitWidthGet(2), kQm640SlitStep)
      << sim->Control("qm640");
}

// The lamp check of a grating change with six gratings: a grating whose
// lamp bit does not read its state gives way to the grating three on when
// that one's lamp is lit; with neither lit, or with three gratings, the box
// says so and the change goes on with the grating asked for.
TEST_F(Qm640SimTest, AnUnlitGratingGivesWayToTheOneThreeOnOrTheBoxSaysSo) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  constexpr int kBitA = 92, kBitB = 93;  // lamps of gratings 1-3 and 4-6
  const struct {
    int gratings, lampA, lampB, want, chosen;
    bool box;
  } cases[] = {
      {6, 1, 1, 1, 1, false},  // lit: as asked
      {6, 0, 1, 1, 4, false},  // unlit: the grating three on
      {6, 0, 0, 1, 1, true},   // neither: the box, as asked
      {3, 0, 1, 2, 2, true},   // three gratings: no alternate
  };
  for (const auto& c : cases) {
    Q().nGratings = c.gratings;
    for (int g = 0; g < 6; ++g) {
      Q().GratingBit[g] = g < 3 ? kBitA : kBitB, Q().GratingBitState[g] = 1;
      Q().GratingSource[g] = 0;  // no light-source stage here
    }
    Q().curgrating = 2;
    ASSERT_EQ(sim->Control("in " + std::to_string(kBitA) + " " + std::to_string(c.lampA)), "OK");
    ASSERT_EQ(sim->Control("in " + std::to_string(kBitB) + " " + std::to_string(c.lampB)), "OK");
    zt::UiScript script;
    if (c.box) script.BoxAnswer(IDOK);
    EXPECT_EQ(Q().GratingChange(c.want), 1);
    EXPECT_EQ(Q().curgrating, c.chosen) << c.gratings << c.lampA << c.lampB;
    ASSERT_EQ(script.boxes_seen.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(script.boxes_seen[0].text.rfind(
                    StrPrintf("Lamp Check failed for new grating = %d.", c.want + 1), 0),
                0u)
          << script.boxes_seen[0].text;
    }
  }
  Q().nGratings = 3;
}

// The VUV model's turret home leaves turret 1 two degrees past grating 1's
// zero order and turret 2 at 0, where the simulator has them too.
TEST_F(Qm640SimTest, AVuvModelHomesAndParksTurret1PastTheZeroOrder) {
  HardwareCnfPut("VUV_Mono", "VUV", "1000 2000 2000 3000 3000 4000");
  auto sim = Start();
  ASSERT_TRUE(sim);
  EXPECT_EQ(Q().vuv, 1);
  EXPECT_EQ(Q().NotInit, 0) << CurrentLog();
  ASSERT_EQ(Q().AngleMove(30, 30), 1);
  EXPECT_EQ(Q().TurretsHome(), 1) << CurrentLog();
  EXPECT_NEAR(Q().tang[0], Q().awl[0][0] + 2, kQm640OneStep);
  EXPECT_NEAR(Q().tang[1], 0, kQm640OneStep);
  ExpectTrue(*sim);
}

TEST_F(Qm640SimTest, ValidationFindsLostStepsHomesAgainAndThenRestsFiveMinutes) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  std::uint32_t now = 1000;
  static std::uint32_t* clock = nullptr;
  clock = &now;
  Q().ValidateTick = [] { return *clock; };
  EXPECT_EQ(RunCommandBuffer("movewvldde(wvl=5000, validate=1)").rfind("validate=1, ", 0), 0u)
      << CurrentLog();
  EXPECT_FALSE(Qm640Has(CurrentLog(), "to clear problem"));
  ExpectTrue(*sim);

  ASSERT_EQ(sim->Control("lose 1 37"), "OK");
  EXPECT_EQ(RunCommandBuffer("movewvldde(wvl=5000, validate=1)").rfind("validate=1, ", 0), 0u)
      << CurrentLog();
  EXPECT_TRUE(Qm640Has(CurrentLog(), "HomeValidate Homing grating turrets to clear problem"));
  ExpectTrue(*sim);

  // Within five minutes of a good validation the next one moves nothing.
  now += 4 * 60000;
  const long moves = Qm640Moves(*sim);
  EXPECT_EQ(Q().HomeValidate(0), 1);
  EXPECT_EQ(Qm640Moves(*sim), moves);

  // A slit that lost steps is homed again the same way.
  ASSERT_EQ(sim->Control("lose 3 15"), "OK");
  EXPECT_EQ(RunCommandBuffer("movewvldde(wvl=5000, validate=1)").rfind("validate=1, ", 0), 0u)
      << CurrentLog();
  EXPECT_TRUE(Qm640Has(CurrentLog(), "HomeValidate Homing entrance slit to clear problem"));
  ExpectTrue(*sim);
}

TEST_F(Qm640SimTest, SensorTestsReportFlipsWhereTheSensorsTrulyAre) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  // The fine pin of turret 1 starts 3 steps below angle 0 (true geometry of
  // the instrument file); the map reads it at each thousandth of a degree.
  const std::string map =
      RunCommandBuffer("hardcal(type=600, lowerlimit=-0.01, upperlimit=0.01, step=0.001)");
  double flip = NAN;
  int before = -1;
  std::istringstream rows(map);
  for (std::string row; std::getline(rows, row);) {
    double x = 0;
    int c1 = 0, c2 = 0, f1 = 0;
    if (std::sscanf(row.c_str(), "%lf %d %d %d", &x, &c1, &c2, &f1) != 4) continue;
    if (before == 1 && f1 == 0 && std::isnan(flip)) flip = x;
    before = f1;
  }
  EXPECT_NEAR(flip, -0.003, kQm640OneStep) << map;

  // The turret test's fine sensor flips at the same edge.
  const std::string turret = RunCommandBuffer(
      "hardcal(type=610, lowerlimit=-0.01, upperlimit=0.01, step=0.001, pts=1, homemode=1)");
  int pass = -1, flips = 0;
  double first = 0, last = 0;
  ASSERT_TRUE(Qm640Has(turret, "\r\n0\t")) << turret;
  std::sscanf(turret.c_str() + turret.find("\r\n0\t") + 2, "%d\t%d\t%lf\t%lf", &pass, &flips,
              &first, &last);
  EXPECT_EQ(flips, 1) << turret;
  EXPECT_NEAR(first, -0.003, kQm640OneStep) << turret;

  // The entrance slit's home sensor flips at its true 300 micrometres.
  const std::string slit = RunCommandBuffer(
      "hardcal(type=601, lowerlimit=290, upperlimit=310, step=1, pts=1, repeats=0)");
  ASSERT_TRUE(Qm640Has(slit, "\r\n0\t")) << slit;
  std::sscanf(slit.c_str() + slit.find("\r\n0\t") + 2, "%d\t%d\t%lf\t%lf", &pass, &flips, &first,
              &last);
  EXPECT_EQ(flips, 1) << slit;
  EXPECT_NEAR(first, 300, kQm640SlitStep) << slit;
}

// A map stopped half-way, by a cancel or by the simulator's death: the
// rows measured so far stay in the reply and the diagnose log, the
// hardware action ends once.
TEST_F(Qm640SimTest, AStoppedMapKeepsItsRowsAndEndsItsActionOnce) {
  for (const bool kill : {false, true}) {
    auto sim = Start();
    ASSERT_TRUE(sim);
    const std::size_t before = sim->LogLines("> 8002").size();
    std::string reply;
    std::atomic<bool> done{false};
    std::thread map([&] {
      reply = RunCommandBuffer("hardcal(type=600, lowerlimit=-15, upperlimit=15, step=0.001)");
      done = true;
    });
    // Well into the map (the homing makes a few dozen moves), far from its
    // 30001 rows; this (the UI) thread answers the boxes meanwhile.
    for (int i = 0; i < 6000 && !done.load() && sim->LogLines("> 8002").size() < before + 200; ++i)
      WaitWithMessages(10);
    if (kill)
      sim->Kill();
    else
      HardCancelFlag = 1;
    for (int i = 0; i < 60000 && !done.load(); ++i) WaitWithMessages(10);
    map.join();
    EXPECT_EQ(HardwareActionDepth(), 0);
    std::size_t rows = 0;
    std::string last;
    std::istringstream in(reply);
    for (std::string row; std::getline(in, row);) {
      double x = 0;
      int b = 0;
      if (std::sscanf(row.c_str(), "%lf\t%d", &x, &b) == 2) ++rows, last = row;
    }
    EXPECT_GT(rows, 10u) << reply.substr(0, 300);
    EXPECT_LT(rows, 30001u);
    if (kill)
      EXPECT_TRUE(Qm640Has(reply, "Error: the controller link is lost.") ||
                  Qm640Has(reply, "Error: the turret move was refused."))
          << reply.substr(0, 300) << "..."
          << reply.substr(reply.size() - std::min<std::size_t>(reply.size(), 300));
    else
      EXPECT_EQ(reply.rfind("Error: Escape key pressed\r\n", 0), 0u) << reply.substr(0, 300);
    if (!last.empty() && last.back() == '\r') last.pop_back();
    EXPECT_TRUE(Qm640Has(zt::ReadFileBytes(home.file("diagnose.log")), last)) << last;
    sim.reset();
    zt::PutBackMonoModels();
    PutBackInit();
  }
}

TEST_F(Qm640SimTest, AModelWithoutSensorTestsAnswersWrongMonochromatorType) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  EXPECT_EQ(RunCommandBuffer("hardcal(type=600)"), "Error: Wrong Monochromator Type");
}

TEST_F(Qm640SimTest, ALinkLostWhileHomingIsAnErrorAndLeavesTheTurretsNotHomed) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  Q().SleepCycleMs = 5;
  ASSERT_EQ(Q().MonoSleepStart(), 1);
  // The first turret move of the homing waits in the simulator, which is
  // then killed under it.
  ASSERT_EQ(sim->Control("delay 32770 60000"), "OK");  // 0x8002
  const std::size_t seen = sim->LogLines("> 8002").size();
  int result = -1;
  std::atomic<bool> done{false};
  std::thread homing([&] {
    result = Q().TurretsHome();
    done = true;
  });
  const bool waiting =
      sim->WaitForLog([&](const std::string&) { return sim->LogLines("> 8002").size() > seen; });
  const int held = SleepHold.load();
  sim->Kill();
  // The homing's error box is answered by this (the UI) thread.
  for (int i = 0; i < 60000 && !done.load(); ++i) WaitWithMessages(10);
  homing.join();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(held, 1);  // the standby makes no time checks while the turrets home
  EXPECT_EQ(SleepHold.load(), 0);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(Qm640Has(CurrentLog(), "the controller link is lost")) << CurrentLog();
  EXPECT_EQ(Q().NotInit, 1);
  EXPECT_EQ(RunCommandBuffer("movemono(5000)").rfind("Error: ", 0), 0u);
}

// The pin stage's edge searches over a link lost under them: the
// measurement ends with a code, both turrets faulted out of it, and no
// edge taken from a dead link.
TEST_F(Qm640SimTest, ALinkLostDuringThePinMeasurementEndsItWithACode) {
  HardwareCnfPut("mono", "calver", "999.5 0 5 3 0 0");
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(Q().NotInit, 0) << CurrentLog();
  ASSERT_EQ(sim->Control("delay 32770 60000"), "OK");  // 0x8002: the first edge step waits
  const std::size_t seen = sim->LogLines("> 8002").size();
  int result = 0;
  std::atomic<bool> done{false};
  std::thread pin([&] {
    result = Q().TableMeasFinePinDo(1);
    done = true;
  });
  const bool waiting =
      sim->WaitForLog([&](const std::string&) { return sim->LogLines("> 8002").size() > seen; });
  sim->Kill();
  for (int i = 0; i < 60000 && !done.load(); ++i) WaitWithMessages(10);
  pin.join();
  ASSERT_TRUE(waiting);
  EXPECT_NE(result, 0);
  EXPECT_EQ(Q().fault[0] & 0x40u, 0x40u);
  EXPECT_EQ(Q().fault[1] & 0x40u, 0x40u);
  EXPECT_TRUE(Qm640Has(LastMotorError().text, "Fine sensor leading edge bisection error#"))
      << LastMotorError().text;
}

}  // namespace

// The monochromator's remote commands against the controller simulator's
// DK242 ("movewvldde", "moveturretdde", "monoinfo", "memdump", "memwrite"),
// their tables offline, the Acton behind the serial pass-through, and the
// standby thread with a shortened cycle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/time_utils.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono_remote.h"
#include "hardware/mono/shutter_wheel.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The integer after key in text (-999999 when absent).
long Field(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return -999999;
  return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

// The wavelengths (tenths of an Angstrom) the simulator's DK242 was sent,
// in order: the parameter transfers of the wavelength command.
std::vector<long> WavelengthsSent(const CtlSim& sim) {
  std::vector<long> out;
  const std::vector<std::string> lines = sim.LogLines("> D001 ");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!Has(lines[i], "> D001 1 1 D006 500 16 |")) continue;
    const std::string& p = lines[i + 1];  // "> D001 3 2 D006 60000 a b c | hex"
    if (!Has(p, "> D001 3 2 D006 60000 ")) continue;
    const char* at = p.c_str() + std::string("> D001 3 2 D006 60000 ").size();
    char* end = nullptr;
    const long a = std::strtol(at, &end, 10), b = std::strtol(end, &end, 10),
               c = std::strtol(end, &end, 10);
    out.push_back((a << 16) | (b << 8) | c);
  }
  return out;
}

// Waits (generous deadline) until pred holds.
template <typename Pred>
bool WaitUntil(Pred pred, int seconds = 60) {
  const std::uint32_t start = TickMs();
  while (!pred()) {
    if (TickMs() - start > static_cast<std::uint32_t>(seconds) * 1000u) return false;
    WaitWithMessages(20);  // a box of another thread needs this one
  }
  return true;
}

class MonoRemoteSimTest : public zt::InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    zt::PutBackMonoModels();
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");  // no keep-alive checks
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
  }
  void TearDown() override {
    MonoSleepStop();
    zt::PutBackMonoModels();
    CurMono = nullptr;
    InitTest::TearDown();
  }
  std::unique_ptr<CtlSim> Start(const char* model, std::vector<std::string> extra = {}) {
    HardwareCnfPut("Hardware", "Monochromator", model);
    extra.insert(extra.begin(), {"--firmware", "6256"});
    auto sim = std::make_unique<CtlSim>(home.path(), extra);
    if (!sim->started()) return nullptr;
    const std::string reply = RunCommandBuffer("hardinit");
    EXPECT_EQ(reply, "OK") << sim->Log() << zt::ReadFileBytes(home.file("current.log"));
    return sim;
  }
  DK242Mono_Class& Dk() { return static_cast<DK242Mono_Class&>(MonoModelObject(0)); }
};

// The tables of the remote commands, offline: a single-turret model lists
// no second-turret fields; a grating it does not have changes nothing; the
// calibration entry asked for is clamped to the gratings and turrets there
// are; "moveturretdde" without keys adds no text.
class MonoRemoteTableTest : public zt::MonoTest {
 protected:
  // Runs a remote command's handler with its argument text; the reply.
  static std::string Remote(void (*handler)(), const std::string& args) {
    DDE_mode = 1;
    DDE_Args = args;
    DDE_ArgsCase = args;
    DDE_Return = "OK";
    handler();
    DDE_mode = 0;
    return DDE_Return;
  }
};

TEST_F(MonoRemoteTableTest, StatusAndCalibrationTextsFollowTheModel) {
  Mono_Class& m = Offline("DK242");
  ASSERT_EQ(m.nturrets, 1);
  ASSERT_EQ(m.nGratings, 3);
  const std::string info = Remote(DDE_MonoInfo, "");
  EXPECT_TRUE(Has(info, " monotype=DK242, curwvl=")) << info;
  for (const char* absent : {"ang2=", "curslit2=", "step2=", "Wvl2="})
    EXPECT_FALSE(Has(info, absent)) << absent << " in " << info;
  for (const char* present : {"ang1=", "curslit1=", "step1=", "wvl1=", "nturrets=1, nGratings=3",
                              "Grooves3=", "GratingSwitch32=18000, "})
    EXPECT_TRUE(Has(info, present)) << present << " not in " << info;

  m.curgrating = 1;
  const std::string five = Remote(DDE_MonoInfo, "curgrating=5");
  EXPECT_EQ(m.curgrating, 1);
  EXPECT_TRUE(Has(five, "curgrating=2, ")) << five;

  m.a0[2][0] = 1.25, m.C[2][0] = 0.9, m.cnf[2] = 1;
  EXPECT_EQ(Remote(DDE_MonoCalInfo, "grating=9, turret=3").substr(0, 45),
            "grating=3, turret=1, a0=1.2500, C=0.90000, w1");

  EXPECT_EQ(Remote(DDE_MoveTurret, ""), "OK");
  EXPECT_EQ(RunCommandBuffer("mononame"), "DK242");
  EXPECT_EQ(RunCommandBuffer("slitcalibratedde"),
            "Error: SlitCalibrateDDE not implemented (in mono.h)");
}

// The Acton's grating ranges from "GratingSwitch", and the text its
// wavelength command carries (nanometres, one decimal).
TEST_F(MonoRemoteTableTest, ActonRangesFromGratingSwitch) {
  HardwareCnfPut("Hardware", "GratingSwitch", "4000 9000");
  Mono_Class& m = Offline("Acton");
  ASSERT_EQ(m.MonoName(), "Acton");
  EXPECT_EQ(m.ZeroGrating, 1);
  const double want[3][2] = {{0, 4000}, {4000, 9000}, {9000, 18000}};
  for (int g = 0; g < 3; ++g) {
    EXPECT_EQ(m.GratingSwitch[g][0], want[g][0]) << g;
    EXPECT_EQ(m.GratingSwitch[g][1], want[g][1]) << g;
  }
}

TEST_F(MonoRemoteSimTest, MovewvlddeApproachesFromBelowByTheBacklash) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_EQ(Dk().wvlllash, 200);
  struct Case {
    const char* from;
    std::vector<long> sent;  // tenths of an Angstrom
  } cases[] = {{"movewvldde(wvl=6000)", {38000, 40000}}, {"movewvldde(wvl=3000)", {40000}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Has(RunCommandBuffer(c.from), "curwvl=")) << c.from;
    const std::size_t before = WavelengthsSent(*sim).size();
    const std::string reply = RunCommandBuffer("movewvldde(wvl=4000)");
    EXPECT_TRUE(Has(reply, " monotype=DK242, curwvl=4000.000, ")) << reply;
    const std::vector<long> all = WavelengthsSent(*sim);
    EXPECT_EQ(std::vector<long>(all.begin() + static_cast<long>(before), all.end()), c.sent)
        << c.from << "\n"
        << sim->Log();
  }
  EXPECT_TRUE(Has(sim->Control("dk242"), "wvl=40000 ")) << sim->Control("dk242");
}

TEST_F(MonoRemoteSimTest, BadNumbersMoveNothing) {
  auto sim = Start("DK242");
  ASSERT_TRUE(Has(RunCommandBuffer("movewvldde(wvl=5000)"), "curwvl=5000.000"));
  const std::size_t transfers = sim->LogLines("> D001").size();
  for (const char* c :
       {"movewvldde(wvl=x)", "movewvldde(wvl=4000 x)", "movewvldde(wvl=nan)", "movewvldde(wvl=-5)",
        "movewvldde(grating=1.5)", "moveturretdde(ang1=x)", "moveturretdde(stepjog1=1e3)",
        "moveturretdde(turret2lag=z)", "moveslitdde(slit1=inf)"}) {
    EXPECT_EQ(RunCommandBuffer(c), "Error: bad argument") << c;
  }
  EXPECT_EQ(sim->LogLines("> D001").size(), transfers) << sim->Log();
  EXPECT_TRUE(Has(sim->Control("dk242"), "wvl=50000 ")) << sim->Control("dk242");
}

TEST_F(MonoRemoteSimTest, TurretJogAndStepsMatchTheSimulatorsTurret) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_TRUE(Has(RunCommandBuffer("movewvldde(wvl=5000)"), "curwvl=5000.000"));
  const long before = Field(sim->Control("dk242"), "step1=");
  const std::string info = RunCommandBuffer("monoinfo");
  EXPECT_EQ(Field(info, "step1="), before) << info << "\n" << sim->Control("dk242");
  const std::string reply = RunCommandBuffer("moveturretdde(angjog1=0.1)");
  ASSERT_TRUE(Has(reply, " monotype=DK242")) << reply;
  const long after = Field(sim->Control("dk242"), "step1=");
  EXPECT_EQ(after - before, 40) << sim->Control("dk242");
  EXPECT_EQ(Field(RunCommandBuffer("monoinfo"), "step1="), after);
}

TEST_F(MonoRemoteSimTest, MemdumpAndMemwriteAgreeWithTheSimulatorsMemory) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  const std::string dump = RunCommandBuffer("memdump");
  EXPECT_EQ(dump, sim->Control("dk242 mem"));
  EXPECT_EQ(Dk().Novram[0], 1);

  EXPECT_EQ(RunCommandBuffer("memwrite(address=14, value=1234)"), "OK") << sim->Log();
  EXPECT_TRUE(Has(sim->Control("dk242 mem"), "mem#14=1234, "));
  EXPECT_TRUE(Has(RunCommandBuffer("memdump"), "mem#14=1234, "));
  EXPECT_TRUE(Has(zt::ReadFileBytes(home.file("current.log")),
                  "memwrite: novram#14 was 0, writing 1234. DK"));

  const long writes = Field(sim->Control("dk242"), "memwrites=");
  struct Case {
    const char* command;
    const char* reply;
  } refused[] = {
      {"memwrite(address=1, value=5)", "Error: Can not rewrite this value"},
      {"memwrite(address=2, value=5)", "Error: Can not rewrite this value"},
      {"memwrite(address=65, value=5)",
       "Error: memwrite: address= must be a word number from 1 to 64; nothing was written."},
      {"memwrite(address=14, value=70000)",
       "Error: memwrite: value= must be a whole number from 0 to 65535; nothing was written."},
      {"memwrite(address=14x, value=1)",
       "Error: memwrite: address= must be a word number from 1 to 64; nothing was written."},
  };
  for (const Case& c : refused) EXPECT_EQ(RunCommandBuffer(c.command), c.reply) << c.command;
  EXPECT_EQ(Field(sim->Control("dk242"), "memwrites="), writes);
  EXPECT_TRUE(Has(sim->Control("dk242 mem"), "mem#14=1234, "));
}

TEST_F(MonoRemoteSimTest, ALostLinkDuringMovewvlddeIsAnError) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_TRUE(Has(RunCommandBuffer("movewvldde(wvl=5000)"), "curwvl=5000.000"));
  sim->Kill();
  const std::string reply = RunCommandBuffer("movewvldde(wvl=6000)");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_FLOAT_EQ(Dk().wavelength, 5000);
}

// Stepping mode (the DK242 at wavelength 0): a turret move is single steps;
// a downward one overshoots by the backlash and comes back up; a move of
// more than 15 degrees is refused with nothing moved; a wavelength ends the
// mode, the turrets first back where it began.
TEST_F(MonoRemoteSimTest, SteppingModeMovesTheTurretBySingleSteps) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_TRUE(Has(RunCommandBuffer("movewvldde(wvl=0)"), "curwvl=0.000"));
  ASSERT_EQ(Dk().wavelength, 0);
  const long start = Field(sim->Control("dk242"), "step1=");
  auto count = [&](int code) {
    return sim->LogLines("> D001 1 3 D006 10000 " + std::to_string(code) + " |").size();
  };
  const std::string reply = RunCommandBuffer("moveturretdde(backlash=3, ang1=-0.01)");
  EXPECT_TRUE(Has(reply, "ang1=-0.0100, ")) << reply;
  EXPECT_EQ(count(61), 7u);
  EXPECT_EQ(count(67), 3u);
  EXPECT_EQ(Field(sim->Control("dk242"), "step1=") - start, -4);
  EXPECT_EQ(RunCommandBuffer("moveturretdde(ang1=15.0025)"),
            "Error: Move is too far for DK stepping mode");
  EXPECT_EQ(count(61) + count(67), 10u);
  ASSERT_TRUE(Has(RunCommandBuffer("movewvldde(wvl=5000)"), "curwvl=5000.000"));
  EXPECT_EQ(count(67), 7u);  // back up to where stepping began
  EXPECT_EQ(Dk().steppingAngles[0], 0);
}

// The DK242's calibration writes: "angwl=" adds the angle in steps to the
// turret's offset word of the current grating; "wvl1=" moves both turrets
// to the angle and stores the wavelength in the monochromator; bad values
// and bad gratings or turrets write nothing.
TEST_F(MonoRemoteSimTest, WvlCalibrateWritesTheOffsetWordAndTheCalibrationWavelength) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_TRUE(Has(RunCommandBuffer("movewvldde(wvl=5000, grating=2)"), "curgrating=2"));
  ASSERT_EQ(Dk().curgrating, 1);
  EXPECT_EQ(RunCommandBuffer("wvlcalibratedde(angwl=0.5)"), "OK") << sim->Log();
  EXPECT_TRUE(Has(sim->Control("dk242 mem"), "mem#15=200, ")) << sim->Control("dk242 mem");
  EXPECT_EQ(Dk().Novram[15], 200);  // read again after the write

  EXPECT_EQ(RunCommandBuffer("wvlcalibratedde(wvl1=5000, ang1=17.75)"), "OK") << sim->Log();
  EXPECT_EQ(Field(sim->Control("dk242"), "calwvl="), 50000);
  EXPECT_DOUBLE_EQ(Dk().w1[1][0], 5000);
  EXPECT_DOUBLE_EQ(Dk().w2[1][0], 5000);
  EXPECT_TRUE(Has(HardwareCnfGet("Mono", "Calibration21", ""), " 5000.0000 "))
      << HardwareCnfGet("Mono", "Calibration21", "");

  const long writes = Field(sim->Control("dk242"), "memwrites=");
  const std::size_t transfers = sim->LogLines("> D001").size();
  EXPECT_EQ(RunCommandBuffer("wvlcalibratedde(angwl=x)"), "Error: bad argument");
  EXPECT_EQ(RunCommandBuffer("wvlcalibratedde(angwl=95)").rfind("Error: angwl=", 0), 0u);
  EXPECT_EQ(RunCommandBuffer("wvlcalibratedde(grating=4, angwl=1)"),
            "Error: grating=4 is not a grating of this monochromator (1 to 3).");
  EXPECT_EQ(Dk().WVLCal(0, 1, 1, 0, 0, -1, 0, -1), 1);
  EXPECT_EQ(Dk().WVLCal(1, 2, 1, 0, 0, -1, 0, -1), 2);  // one turret
  EXPECT_EQ(Dk().WVLCal(1, 1, 1, -1, 0, 5, 0, -1), 0);  // nothing to write
  EXPECT_EQ(sim->LogLines("> D001").size(), transfers);
  EXPECT_EQ(Field(sim->Control("dk242"), "memwrites="), writes);
}

// The Acton over the simulator: "hardinit" reads its grating and
// wavelength, "movemono" changes the grating and goes to the wavelength;
// an upper-case OK is an answer, a reply without its line feed or with a
// garbled text is none, and a line that runs on is cut at the bound.
TEST_F(MonoRemoteSimTest, ActonInitialisesMovesAndJudgesItsReplies) {
  HardwareCnfPut("CtlSim", "Acton", "2 432.1");
  auto sim = Start("Acton", {"--config", home.file("hardware.cnf")});
  ASSERT_TRUE(sim);
  auto& acton = static_cast<ActonMono_Class&>(*CurMono);
  ASSERT_EQ(&acton, &MonoModelObject(3));
  EXPECT_EQ(acton.NotInit, 0) << sim->Log();
  EXPECT_EQ(acton.curgrating, 1);
  EXPECT_FLOAT_EQ(acton.wavelength, 4321);
  EXPECT_EQ(RunCommandBuffer("movemono(5000)"), "OK") << sim->Log();
  EXPECT_TRUE(Has(sim->Control("acton"), "grating=2 nm=500.000 ")) << sim->Control("acton");
  EXPECT_FLOAT_EQ(acton.wavelength, 5000);
  EXPECT_EQ(acton.WvlChange(5432.1f), 1);
  EXPECT_TRUE(Has(sim->Control("acton"), ";543.2 GOTO;")) << sim->Control("acton");

  ASSERT_EQ(sim->Control("acton next upper"), "OK");
  EXPECT_EQ(acton.WvlChange(6000), 1);
  for (const char* style : {"nolf", "garble", "200"}) {
    ASSERT_EQ(sim->Control(std::string("acton next ") + style), "OK");
    EXPECT_EQ(acton.WvlChange(7000), 0) << style;
    EXPECT_FLOAT_EQ(acton.wavelength, 6000) << style;
    EXPECT_LE(acton.reply.size(), static_cast<std::size_t>(ActonMono_Class::kReplyLimit));
  }
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  EXPECT_TRUE(Has(log, "Acton reply longer than 64 characters: not an answer")) << log;
  EXPECT_TRUE(Has(log, "Return String => xxxxxxxxxxxxxxx")) << log;
  // The next command is answered again.
  EXPECT_EQ(acton.WvlChange(7000), 1);
}

// The standby with a cycle of a fifth of a second and MonoTimeout 0.05
// min: the slits close and the slit-sleep output goes to state1; a move
// wakes it (slits back, state2); a killed simulator ends the thread and
// "hardinit" on a fresh one starts it again.
TEST_F(MonoRemoteSimTest, TheStandbyClosesTheSlitsAndAMoveWakesThem) {
  HardwareCnfPut("Hardware", "MonoTimeout", "0.05");
  HardwareCnfPut("Hardware", "MonoTimeoutBit", "5 1");
  Dk().SleepCycleMs = 200;
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_TRUE(WaitUntil([] { return SleepRunning.load() != 0; }));
  auto slit1 = [&] { return Field(sim->Control("dk242"), "slit1="); };
  auto bit5 = [&] {
    std::vector<std::string> out;
    for (const std::string& line : sim->LogLines("> 0050 5 "))
      out.push_back(line.substr(2, line.find(" |") - 2));
    return out.empty() ? std::string() : out.back();
  };
  ASSERT_EQ(slit1(), 2000);
  ASSERT_TRUE(WaitUntil([&] { return Dk().MonoAsleep.load() != 0; })) << sim->Log();
  EXPECT_EQ(slit1(), 10);
  EXPECT_EQ(bit5(), "0050 5 1 0");
  EXPECT_EQ(RunCommandBuffer("movemono(6000)"), "OK");
  EXPECT_EQ(Dk().MonoAsleep.load(), 0);
  EXPECT_EQ(slit1(), 2000);
  EXPECT_EQ(bit5(), "0050 5 0 0");

  sim->Kill();
  EXPECT_TRUE(WaitUntil([] { return SleepRunning.load() == 0; })) << "the thread outlived the link";
  auto again = Start("DK242");
  ASSERT_TRUE(again);
  EXPECT_TRUE(WaitUntil([] { return SleepRunning.load() != 0; }));
}

// The standby thread sleeping and waking beside a stream of moves: every
// move is answered, and once the thread is stopped a move leaves the slits
// open (the thread's state and the moves' are shared through atomics and
// the monochromator's lock).
TEST_F(MonoRemoteSimTest, TheStandbyThreadBesideMovesOnTheCommandThread) {
  HardwareCnfPut("Hardware", "MonoTimeout", "0.002");  // 120 ms
  HardwareCnfPut("Hardware", "MonoTimeoutBit", "5 1");
  Dk().SleepCycleMs = 20;
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_TRUE(WaitUntil([] { return SleepRunning.load() != 0; }));
  std::string failed;
  std::atomic<bool> done{false};
  // As the command port's reader runs them: on a thread of their own, the
  // UI thread free for the boxes.
  std::thread commands([&] {
    for (int i = 0; i < 30; ++i) {
      const std::string reply = RunCommandBuffer(i % 2 ? "movemono(5000)" : "movemono(5100)");
      if (reply != "OK") failed += reply + "\n";
    }
    done = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 300));
  commands.join();
  EXPECT_EQ(failed, "");
  MonoSleepStop();
  EXPECT_EQ(SleepRunning.load(), 0);
  // The move starts the thread again: with a half-hour time-out it cannot
  // close the slits again before they are read, however slowly this runs.
  Dk().MonoTimeout = 30;
  EXPECT_EQ(RunCommandBuffer("movemono(5200)"), "OK");
  EXPECT_EQ(Dk().MonoAsleep.load(), 0);
  EXPECT_EQ(Field(sim->Control("dk242"), "slit1="), 2000);
}

// Every move stamps both activities, so moves in a row keep it awake;
// with StandbyTimeout 999999 (the default) cycles pass without a standby.
TEST_F(MonoRemoteSimTest, MovesStampTheActivityAndTheDefaultStandbyNeverComes) {
  HardwareCnfPut("Hardware", "StandbyBit", "6 1");
  Dk().SleepCycleMs = 50;
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_EQ(Dk().StandbyTimeout, 999999);
  ASSERT_TRUE(WaitUntil([] { return SleepRunning.load() != 0; }));
  for (const char* move : {"movemono(5100)", "movewvldde(wvl=5200)"}) {
    LastMonoActivity = 1, LastActivity = 1;
    const std::uint32_t before = TickMs();
    const std::string reply = RunCommandBuffer(move);
    ASSERT_NE(reply.rfind("Error", 0), 0u) << reply;
    EXPECT_LT(TickMs() - LastMonoActivity.load(), TickMs() - before + 1) << move;
    EXPECT_LT(TickMs() - LastActivity.load(), TickMs() - before + 1) << move;
  }
  // Three cycles of the thread.
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t seen = SleepNow.load();
    ASSERT_TRUE(WaitUntil([&] { return SleepNow.load() != seen; }));
  }
  EXPECT_EQ(Dk().InStandby.load(), 0);
  EXPECT_TRUE(sim->LogLines("> 0050 6 1 ").empty()) << sim->Log();
}

// The shutter wheel as a one-axis motor of the simulator (ports 42 and 43),
// its home input 48 active over 5 steps of every 480-step turn (1.3333
// steps per degree): homed, "moveshutter(shutterw=1)" reaches the open
// position's angle (300 degrees) from the true home edge, "shutterw=0" the
// closed one (0); bad settings are refused and change nothing; the three
// shutters are not available yet.
class ShutterWheelSimTest : public MonoRemoteSimTest {
 protected:
  // The wheel is one object for the process: where an earlier test left it
  // is not where this one's simulator has it.
  void SetUp() override {
    MonoRemoteSimTest::SetUp();
    ShutterWheel_Class& w = ShutterWheel();
    w.stepPosition = 0;
    w.currentIndex = w.previousIndex = 0;
  }
  void TearDown() override {
    HardwareCnfPut("ShutterWheel", "enable", "0");
    ShutterWheel().ShutterWheelConfig();
    zt::Unregister(ShutterWheel());
    MonoRemoteSimTest::TearDown();
  }
};

TEST_F(ShutterWheelSimTest, HomeOpenAndCloseReachTheirTrueAngles) {
  const std::string cnf = home.file("hardware.cnf");
  HardwareCnfPut("CtlSimMotors", "Axis1", "0x2A2B 300");
  HardwareCnfPut("CtlSimMotors", "Switch1", "48 0x2A2B 100 104 1 480");
  HardwareCnfPut("ShutterWheel", "enable", "1");
  HardwareCnfPut("ShutterWheel", "motor", "1.3333333 0.03 2 50 0 0 0");
  auto sim = Start("DK242", {"--config", cnf});
  ASSERT_TRUE(sim);
  // The multichannel family's initialisation configures and homes the
  // wheel; the standard one leaves it alone.
  ASSERT_EQ(ShutterWheel().ShutterWheelConfig(), 1);
  ASSERT_GT(ShutterWheel().refsng, 0) << sim->Log();
  EXPECT_EQ(RunCommandBuffer("moveshutter(shutterwhome=1)"),
            "ShutterWheel at pos 0 ( 0.0\xB0)    0.0%")
      << sim->Log();
  // The true angle from the home edge (the upper end of the input, where a
  // downward search first finds it).
  auto trueAngle = [&] {
    const long axis = std::strtol(sim->Control("axis 0x2A2B").c_str(), nullptr, 10);
    return ((axis - 104) % 480 + 480) % 480 * 360.0 / 480.0;
  };
  EXPECT_DOUBLE_EQ(trueAngle(), 0.0);
  EXPECT_EQ(RunCommandBuffer("moveshutter(shutterw=1)"),
            "ShutterWheel at pos 5 (300.0\xB0)  100.0%");
  EXPECT_DOUBLE_EQ(trueAngle(), 300.0);
  EXPECT_EQ(RunCommandBuffer("moveshutter(shutterw=0)"),
            "ShutterWheel at pos 0 ( 0.0\xB0)    0.0%");
  EXPECT_DOUBLE_EQ(trueAngle(), 0.0);
  EXPECT_EQ(RunCommandBuffer("moveshutter(shutterwfpos=2)"),
            "ShutterWheel at pos 2 (120.0\xB0)   40.0%");
  EXPECT_DOUBLE_EQ(trueAngle(), 120.0);

  const ShutterWheel_Class& w = ShutterWheel();
  const double spd = w.stepsPerDegree;
  const int open = w.defaultOpen;
  const long moves = Field(sim->Control("motors"), "moves=");
  ASSERT_GT(moves, 0);
  for (const char* bad : {"moveshutter(stepconvert=x)", "moveshutter(stepconvert=-1)",
                          "moveshutter(defaultopenpos=20)", "moveshutter(defaultopenpos=1.5)",
                          "moveshutter(shutterwfpos=z)", "moveshutter(shutterw=1x)"}) {
    const std::string reply = RunCommandBuffer(bad);
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << bad << " -> " << reply;
  }
  EXPECT_EQ(w.stepsPerDegree, spd);
  EXPECT_EQ(w.defaultOpen, open);
  EXPECT_DOUBLE_EQ(trueAngle(), 120.0);
  EXPECT_EQ(Field(sim->Control("motors"), "moves="), moves);
  EXPECT_EQ(RunCommandBuffer("moveshutter(shutter1=1)"),
            "Error: moveshutter: shutter1= is not available yet");
}

TEST_F(ShutterWheelSimTest, ADisabledWheelMovesNothingAndSaysSo) {
  ShutterWheel_Class& w = ShutterWheel();
  HardwareCnfPut("ShutterWheel", "enable", "0");
  EXPECT_EQ(w.ShutterWheelConfig(), 0);
  EXPECT_EQ(w.ShutterWheelOpen(), 1);
  EXPECT_EQ(w.ShutterWheelHome(), 1);
  EXPECT_EQ(w.ShutterWheelStatusText(), "ShutterWheel is DISABLED");
  // "numpos" is held to 1..16.
  HardwareCnfPut("ShutterWheel", "enable", "1");
  for (auto [numpos, want] : {std::pair{"0", 1}, {"-3", 1}, {"20", 16}, {"7", 7}}) {
    HardwareCnfPut("ShutterWheel", "numpos", numpos);
    OfflineMode = 1;
    EXPECT_EQ(w.ShutterWheelConfig(), 1);
    EXPECT_EQ(w.numPositions, want) << numpos;
  }
  OfflineMode = 0;
}

}  // namespace

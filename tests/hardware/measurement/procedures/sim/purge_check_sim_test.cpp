// The load lock and the scans' purge check against the controller
// simulator's load lock (its purge valve on output 60, purge-done input 62,
// the air in the beam falling with the TRUE tau while the valve is open and
// absorbing below its cut-on): the configuration's cases as a table, the
// valve outputs following "flowcontrolset", a purge-done input already
// active at the purge start, "spectroscan" through the purge window with the
// purge done and with the valve stuck closed, a simulator killed during the
// check, and the bad input of "flowcontrolset".
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/current_slot.h"
#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/profile_files.h"
#include "core/spectral_units.h"
#include "core/sys_init_flags.h"
#include "data/data_set.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/mono/mono.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/service/firmware_update.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_wndproc.h"
#include "hardware/motion/loadlock/load_lock.h"
#include "hardware/motion/loadlock/purge_monitor.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_measure.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/ui/input.h"
#include "platform/win_types.h"
#include "shell/process_dde.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"
#include "tests/support/port_fakes.h"

namespace {

#include "tests/hardware/measurement/procedures/sim/fixtures/purge_ticks.inc"

using zt::CtlSim;

// The load lock of the test instrument, in the program's hardware.cnf.
void PurgeCheckSimLoadLockKeys(double target) {
  HardwareCnfPutS("loadlock", "waitconfig", StrPrintf("1 15 4500 %.17g 70", target));
  HardwareCnfPut("loadlock", "waittimes", "0 2 2");
  HardwareCnfPut("loadlock", "waitforpurgebit", "61 1 62 1");
  HardwareCnfPut("loadlock", "bitmainvalveconfig", "1 60 1 0");
  HardwareCnfPut("loadlock", "bitmainvalvestates1", "0 0 0 1 0 1 1 0 0 0");
  HardwareCnfPut("loadlock", "bitfanconfig", "1 63 1 0");
  HardwareCnfPut("loadlock", "bitfanstates1", "0 1 1 1 1 1 1 1 0 0");
  HardwareCnfPut("loadlock", "flowmainconfig", "1 0x300 255 0 64 1 0 255 0 100 5");
  HardwareCnfPut("loadlock", "flowmainrates1", "0 10 10 50 20 80 100 10 0 0");
}

class PurgeCheckSimTest : public zt::ModelSimTest {
 protected:
  void SetUp() override {
    ModelSimTest::SetUp();
    LoadLockReset();
  }
  void TearDown() override {
    PurgeThreadStop();
    LoadLockReset();
    // The purge window these tests give the monochromator outlives the test
    // with the monochromator object: a later scan would skip its points.
    if (CurMono != nullptr) CurMono->PurgeRange[0] = CurMono->PurgeRange[1] = -9999;
    // Likewise the standby output the exit test gives it, and a box
    // responder a failed test left behind.
    if (CurMono != nullptr) CurMono->standbybit[0] = -1, CurMono->standbybit[1] = 0;
    platform::SetBoxResponder(nullptr);
    SpectralUnit = unit_;
    ModelSimTest::TearDown();
  }
  const int unit_ = SpectralUnit;
  // The simulator with its load lock (TRUE tau 20 s at TimeScale 10, air
  // c0 = 1 absorbing exp(-5 c) below 5500 Angstrom), the hardware
  // initialised and the calibration declared valid.
  std::unique_ptr<CtlSim> Ready(double target, double tau = 20, int timeScale = 10) {
    {
      // The files are written once each, before the simulator reads them.
      platform::ProfileBatch batch;
      const std::string path = home.file("instrument.ini");
      auto put = [&](const char* key, const std::string& value) {
        platform::ProfileWriteString("CtlSimLoadLock", key, value.c_str(), path);
      };
      put("Valve", "60 1");
      put("PurgeDone", "62 1");
      put("Tau", std::to_string(tau));
      put("C0", "1");
      put("Threshold", "0.01");
      put("Absorb", "5");
      put("CutOn", "5500");
      put("TimeScale", std::to_string(timeScale));
      PurgeCheckSimLoadLockKeys(target);
    }
    auto sim = Start();
    if (!sim) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
    // The purge window of the monochromator: 4000 and 5000 Angstrom.
    CurMono->PurgeRange[0] = 3900;
    CurMono->PurgeRange[1] = 5100;
    return sim;
  }
  static double Air(CtlSim& sim) { return zt::ControlFields(sim.Control("loadlock")).at("air"); }
  static int Valve(CtlSim& sim) {
    return static_cast<int>(zt::ControlFields(sim.Control("loadlock")).at("valve"));
  }
  // The intensity of the check's test state with the air gone: the purge
  // is done first (tau short), then one check against an unreachable
  // target reads the level.
  static double UnabsorbedLevel(CtlSim& sim) {
    EXPECT_EQ(sim.Control("loadlock tau 0.01"), "OK");
    EXPECT_EQ(RunCommandBuffer("flowcontrolset(3)"), "OK");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Air(sim) > 1e-9 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double target = LoadLock.purgeTarget;
    LoadLock.purgeTarget = 1e30;
    HardCancelFlag = 0;
    EXPECT_EQ(LoadLock.WaitForPurgeDuringScan(0), 1);
    LoadLock.purgeTarget = target;
    return VuvLevel;
  }
};

constexpr const char* kPurgeScan =
    "spectroscan(wvlstart=400nm, wvlend=800nm, wvlby=100nm, angstart=65, angend=75, angby=5, "
    "vuvverifymode=1, vuvverify)";

// The defaults the load-lock object had before it moved here, unchanged.
TEST(LoadLockDefaults, Records) {
  LoadLockReset();
  const LoadLock_Class& l = LoadLock;
  EXPECT_EQ(l.flowMain.port, -1);
  EXPECT_EQ(l.flowMain.strobeBit, -1);
  EXPECT_EQ(l.flowMain.countHigh, 255);
  EXPECT_DOUBLE_EQ(l.flowMain.scaleHigh, 100.0);
  EXPECT_DOUBLE_EQ(l.flowMono.rates[0], 5.0);
  EXPECT_DOUBLE_EQ(l.flowMono.rates[1], 0.0);
  EXPECT_DOUBLE_EQ(l.flowMain.rate, -999.0);
  EXPECT_EQ(l.bitFan.bit, -1);
  EXPECT_EQ(l.bitFan.level, 1);
  EXPECT_EQ(l.bitMainValve.level, 0);
  EXPECT_EQ(l.bitMainValve.defaultValue, 1);
  EXPECT_DOUBLE_EQ(l.loadAngle, 90.0);
  EXPECT_DOUBLE_EQ(l.loadZ, -50.0);
  EXPECT_DOUBLE_EQ(l.parkTilt[0], -999.0);
  EXPECT_DOUBLE_EQ(l.purgeExtendedDays, 0.4);
  EXPECT_DOUBLE_EQ(l.purgePromptDays, 4.0);
  EXPECT_EQ(l.seal.bit, -1);
  EXPECT_EQ(l.lidClosed.bit, -1);
}

TEST_F(PurgeCheckSimTest, TheConfigurationsCasesAsATable) {
  struct Case {
    const char* key;
    const char* value;
    double target, minWait, timed, timeOut;
  } cases[] = {
      {"waitconfig", "1 15 1570 -1 90", 1000, 30, 180, 1800},
      {"waitconfig", "1 15 1570 0 90", 1000, 30, 180, 1800},
      {"waitconfig", "1 15 1570 250 90", 250, 30, 180, 1800},
      {"waittimes", "60 20 10", 1000, 60, 60, 60},
      {"waittimes", "-5 20 10", 1000, 0, 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    HardwareCnfPut("loadlock", "waitconfig", nullptr);
    HardwareCnfPut("loadlock", "waittimes", nullptr);
    HardwareCnfPut("loadlock", c.key, c.value);
    LoadLock.LoadLockConfig();
    EXPECT_DOUBLE_EQ(LoadLock.purgeTarget, c.target);
    EXPECT_DOUBLE_EQ(LoadLock.minWait, c.minWait);
    EXPECT_DOUBLE_EQ(LoadLock.timedPurge, c.timed);
    EXPECT_DOUBLE_EQ(LoadLock.timeOut, c.timeOut);
  }
  // No record: 999 days, so the purge state 3 becomes the extended 5.
  SysInitFlags = SysInitFlags.load() | 0xFF;
  HardwareCnfPut("LoadLock", "PurgeLast", nullptr);
  LoadLock.LoadLockConfig();
  EXPECT_DOUBLE_EQ(LoadLock.DaysSincePurge(), 999.0);
  LoadLockStateSet(&LoadLock, kValvePurge);
  EXPECT_EQ(LoadLock.appliedState.load(), kValvePurgeExtended);
  // A flow group: the port value of each rate (count-low + rate x span /
  // scale, rounded), and a state above 49 refused by every enabled group.
  PurgeCheckSimLoadLockKeys(-1);
  LoadLock.LoadLockConfig();
  EXPECT_EQ(LoadLock.flowMain.values[3], 128);  // 50 % of 255
  EXPECT_EQ(LoadLock.flowMain.values[6], 255);
  EXPECT_EQ(LoadLock.bitMainValve.levels[3], 1);
  EXPECT_EQ(LoadLock.bitMainValve.levels[7], 0);
  EXPECT_EQ(LoadLockStateSet(&LoadLock, 50), kLoadLockGroupBadState);
  EXPECT_EQ(LoadLock.flowMain.state, 0);
  // A timed purge never stands for a verified one; the verified record
  // keeps the form older versions read ("0x%x 0x%x" and the time text).
  LoadLock.PurgeLastWrite(1);
  EXPECT_DOUBLE_EQ(LoadLock.DaysSincePurge(), 999.0);
  EXPECT_EQ(HardwareCnfGet("LoadLock", "PurgeLast", ""), "");
  EXPECT_EQ(HardwareCnfGet("LoadLock", "PurgeLastTimed", "").rfind("0x", 0), 0u);
  LoadLock.purgeLast = FileTimeNow();
  LoadLock.PurgeLastWrite();
  unsigned lo = 0, hi = 0;
  EXPECT_EQ(std::sscanf(HardwareCnfGet("LoadLock", "PurgeLast", "").c_str(), "%i %i", &lo, &hi), 2);
  EXPECT_NE(hi, 0u);
  EXPECT_DOUBLE_EQ(LoadLock.DaysSincePurge(), 0.0);
}

TEST_F(PurgeCheckSimTest, TheValveOutputsFollowTheStatesAndBadInputIsRefused) {
  auto sim = Ready(-1);
  ASSERT_TRUE(sim);
  struct Case {
    int state, valve, fan, port;
  } cases[] = {// No purge record: the purge state 3 runs as the extended 5 (80 %).
               {3, 1, 1, 204},
               {1, 0, 1, 26},
               {7, 0, 1, 26},
               {8, 0, 0, 0},
               {6, 1, 1, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    ASSERT_EQ(RunCommandBuffer(StrPrintf("flowcontrolset(%d)", c.state)), "OK");
    EXPECT_EQ(sim->Control("out 60"), std::to_string(c.valve));
    EXPECT_EQ(sim->Control("out 63"), std::to_string(c.fan));
    EXPECT_EQ(sim->Control("port 768"), std::to_string(c.port));
    EXPECT_EQ(Valve(*sim), c.valve);
  }
  for (const char* bad : {"flowcontrolset(abc)", "flowcontrolset(50)", "flowcontrolset(-1)",
                          "flowcontrolset(3x)", "flowcontrolset()"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(RunCommandBuffer(bad).rfind("Error: ", 0), 0u);
    EXPECT_EQ(sim->Control("port 768"), "255");  // nothing changed
  }
}

TEST_F(PurgeCheckSimTest, APurgeDoneAtTheStartAppliesState7AndStartsNoThread) {
  auto sim = Ready(-1);
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("loadlock stick 62 1"), "OK");
  PurgeThreadStart(kValveInit);
  EXPECT_EQ(LoadLock.appliedState.load(), kValvePurgeDone);
  EXPECT_EQ(PurgeThreadRunning.load(), 0);
  EXPECT_EQ(PurgeStop.load(), 1);
  EXPECT_EQ(sim->Control("out 61"), "0");  // the purge request withdrawn
}

TEST_F(PurgeCheckSimTest, WithThePurgeDoneTheScanMeasuresOnVerified) {
  auto sim = Ready(-1);
  ASSERT_TRUE(sim);
  const double open = UnabsorbedLevel(*sim);
  ASSERT_GT(open, 0);
  LoadLock.purgeTarget = 0.5 * open;
  ASSERT_EQ(RunCommandBuffer(kPurgeScan), "OK") << sim->Log();
  EXPECT_EQ(VuvVerified, 1);
  EXPECT_EQ(VuvForced, 0);
  EXPECT_EQ(ExpData[CurrentDataSlot].numPoints, 15);
  EXPECT_GT(VuvLevel, LoadLock.purgeTarget);
  EXPECT_NEAR(VuvWvl, 4500, 1);
  EXPECT_GT(LoadLock.purgeLast.load(), 0u);
}

TEST_F(PurgeCheckSimTest, AValveStuckClosedGivesUpAfterTheMaximumTimeAndPutsEverythingBack) {
  auto sim = Ready(-1);
  ASSERT_TRUE(sim);
  const double open = UnabsorbedLevel(*sim);
  ASSERT_GT(open, 0);
  LoadLock.purgeTarget = 0.5 * open;
  // The air back (lid opened and closed) and the valve stuck shut.
  ASSERT_EQ(sim->Control("loadlock tau 20"), "OK");
  ASSERT_EQ(sim->Control("loadlock lid open"), "OK");
  ASSERT_EQ(sim->Control("loadlock lid closed"), "OK");
  ASSERT_EQ(sim->Control("loadlock stick valve closed"), "OK");
  // The check alone: it gives up after the maximum purge time (2 s) and
  // puts back what it changed.
  const double slit1 = CurMono->SlitGet(1), slit2 = CurMono->SlitGet(2);
  const double pol = CurrentPsg()->PolPos();
  HardCancelFlag = 0;
  EXPECT_EQ(LoadLock.WaitForPurgeDuringScan(1), 1);
  EXPECT_EQ(HardCancelFlag.load(), 0);
  EXPECT_DOUBLE_EQ(CurMono->SlitGet(1), slit1);
  EXPECT_DOUBLE_EQ(CurMono->SlitGet(2), slit2);
  EXPECT_NEAR(CurrentPsg()->PolPos(), pol, 1e-6);
  EXPECT_EQ(LoadLock.appliedState.load(), kValveNormal);
  EXPECT_EQ(PurgeCheckActive.load(), 0);
  EXPECT_EQ(LoadLock.purgeLast.load(), 0u);
  ASSERT_EQ(RunCommandBuffer(kPurgeScan), "OK") << sim->Log();
  EXPECT_EQ(VuvVerified, 0);
  EXPECT_EQ(VuvForced, 1);
  // Every point measured, the purge-window ones after the wait.
  EXPECT_EQ(ExpData[CurrentDataSlot].numPoints, 15);
  EXPECT_LT(VuvLevel, LoadLock.purgeTarget);
  EXPECT_NE(std::string(ExpData[CurrentDataSlot].methodLine).find("VUVforced="), std::string::npos);
  PurgeThreadStop();
  EXPECT_EQ(PurgeThreadRunning.load(), 0);
}

TEST_F(PurgeCheckSimTest, AKilledSimulatorDuringTheCheckEndsTheScanWithThePointsSoFar) {
  auto sim = Ready(-1);
  ASSERT_TRUE(sim);
  const double open = UnabsorbedLevel(*sim);
  ASSERT_GT(open, 0);
  LoadLock.purgeTarget = 0.5 * open;
  LoadLock.timedPurge = LoadLock.timeOut = 3600;  // the check would wait an hour
  ASSERT_EQ(sim->Control("loadlock lid open"), "OK");
  ASSERT_EQ(sim->Control("loadlock lid closed"), "OK");
  ASSERT_EQ(sim->Control("loadlock stick valve closed"), "OK");
  auto scan = std::async(std::launch::async, [] { return RunCommandBuffer(kPurgeScan); });
  // Once the check has read three times at the check wavelength (the
  // points outside the window are measured meanwhile), the simulator goes
  // while a check runs.
  const auto waiting = [&](const std::string&) {
    return PurgeCheckActive.load() != 0 && sim->LogLines("> B010 15 ").size() >= 3;
  };
  ASSERT_TRUE(sim->WaitForLog(waiting, 120)) << sim->Log();
  sim->Kill();
  ASSERT_EQ(scan.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  const std::string reply = scan.get();
  EXPECT_EQ(reply.rfind("Error", 0), 0u) << reply;
  // The points measured before are kept: all of them outside the window.
  const DataSet& set = ExpData[CurrentDataSlot];
  EXPECT_GT(set.numPoints, 0);
  for (int i = 0; i < set.numPoints; ++i) EXPECT_GT(set.points[i].wvl, 5100) << i;
  PurgeThreadStop();
  EXPECT_EQ(PurgeThreadRunning.load(), 0);
  EXPECT_EQ(PurgeCheckActive.load(), 0);
}

// The live curve of the purge monitoring from the hardware menu: the frame
// the hardware window holds changes as readings arrive, and Escape (the
// window's key) or Cancel (its command) ends the monitoring, the frame gone,
// nothing recorded as a verified purge and the valves back in state 1.
TEST_F(PurgeCheckSimTest, TheLiveCurveRepaintsAsValuesArriveAndStopsOnEscAndCancel) {
  auto sim = Ready(-1);
  ASSERT_TRUE(sim);
  LoadLock.timeOut = 3600;
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Esc" : "Cancel");
    auto run = std::async(std::launch::async, [] { PurgeMonitor(&LoadLock, 0, 0); });
    // Three different frames, one per reading.
    platform::draw::DisplayList last;
    int frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (frames < 3 && std::chrono::steady_clock::now() < deadline) {
      const platform::draw::DisplayList now = HardwareLivePlotGet();
      if (!now.ops.empty() && !(now == last)) {
        ++frames;
        last = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(frames, 3);
    if (escape)
      HardwareWndProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
    else
      HardwareCommand(WM_COMMAND, 8020, 0);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    run.get();
    EXPECT_EQ(LoadLock.result, -1);
    EXPECT_TRUE(HardwareLivePlotGet().ops.empty());
    EXPECT_EQ(LoadLock.purgeLast.load(), 0u);
    EXPECT_EQ(LoadLock.appliedState.load(), kValveNormal);
    EXPECT_EQ(sim->Control("out 60"), "0");
  }
}

// "loadlockload" walked over the simulator with the test's box answers: the
// lid opened and closed through the simulator when the boxes ask for it,
// the valve outputs following the states (chamber open: state 7, valve
// shut; purge: state 3, valve open), the monitoring ending once the signal
// passes its target, and the purge recorded as verified.
TEST_F(PurgeCheckSimTest, LoadLockLoadWalksTheProcedureWithTheBoxAnswers) {
  auto sim = Ready(-1, 20);
  ASSERT_TRUE(sim);
  const double open = UnabsorbedLevel(*sim);
  ASSERT_GT(open, 0);
  ASSERT_EQ(sim->Control("loadlock tau 20"), "OK");
  LoadLock.purgeTarget = 0.5 * open;
  LoadLock.minWait = 0;
  LoadLock.timedPurge = LoadLock.timeOut = 600;
  LoadLock.lidClosed = {65, 1};
  ASSERT_EQ(sim->Control("in 65 1"), "OK");
  std::vector<std::string> seen;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    seen.push_back(r.text);
    if (r.text.find("Open the Sample-Chamber Lid") != std::string::npos) {
      EXPECT_EQ(sim->Control("out 60"), "0");  // no purge gas while the lid opens
      sim->Control("loadlock lid open");
      sim->Control("in 65 0");
    }
    if (r.text.find("Close the Sample-Chamber Lid") != std::string::npos) {
      sim->Control("loadlock lid closed");
      sim->Control("in 65 1");
    }
    return r.flags & platform::kMbOkCancel ? IDOK : platform::DefaultBoxAnswer(r.flags);
  });
  const std::string reply = RunCommandBuffer("loadlockload");
  platform::SetBoxResponder(nullptr);
  EXPECT_EQ(reply.find("Error"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Purge completed"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Sample Load is Complete"), std::string::npos) << reply;
  EXPECT_EQ(LoadLock.result, 1);
  EXPECT_GT(LoadLock.purgeLast.load(), 0u);
  EXPECT_GT(LoadLock.lastLevel, LoadLock.purgeTarget);
  EXPECT_EQ(LoadLock.sampleLoaded, 1);
  EXPECT_EQ(LoadLock.appliedState.load(), kValveNormal);
  EXPECT_FALSE(seen.empty());
}

// A lid reported open after the fourth box ends the unload "interrupted",
// the valves in the normal state (valve shut), never left in state 7.
TEST_F(PurgeCheckSimTest, ALidLeftOpenEndsTheUnloadInterruptedWithTheValvesSafe) {
  auto sim = Ready(-1);
  ASSERT_TRUE(sim);
  LoadLock.lidClosed = {65, 1};
  ASSERT_EQ(sim->Control("in 65 0"), "OK");  // never closes
  int lidBoxes = 0;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    if (r.text == "Close the Sample-Chamber Lid.\n") ++lidBoxes;
    return r.flags & platform::kMbOkCancel ? IDOK : platform::DefaultBoxAnswer(r.flags);
  });
  const std::string reply = RunCommandBuffer("loadlockunload");
  platform::SetBoxResponder(nullptr);
  EXPECT_EQ(lidBoxes, 4);
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("interrupted"), std::string::npos) << reply;
  EXPECT_EQ(LoadLock.appliedState.load(), kValveNormal);
  EXPECT_EQ(sim->Control("out 60"), "0");
  for (const char* bad : {"loadlockload(doalign=x)", "loadlockload(ddedoalign=abc)"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(RunCommandBuffer(bad).rfind("Error: ", 0), 0u);
  }
}

// Frames of the live curve: waits until n different frames were shown.
int PurgeCheckFramesSeen(int n) {
  platform::draw::DisplayList last;
  int frames = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (frames < n && std::chrono::steady_clock::now() < deadline) {
    const platform::draw::DisplayList now = HardwareLivePlotGet();
    if (!now.ops.empty() && !(now == last)) {
      ++frames;
      last = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return frames;
}

// The progress ticks' bounds follow from events alone, whatever the
// machine's speed: a reading measures the air at some moment between its
// start and the tick the monitoring takes after it, so a tick cannot lie
// before the crossing; once a reading has ended after the crossing, the
// next one starts after it and passes, so the tick lies no later than the
// end of the reading after the first one that ended past the crossing.
// Each reading's end is its tick, which the recorded curve
// (Ctrl+Shift+Space) keeps as the minutes of the purge clock.
//
// Asks the running monitoring to record each reading from the next on, and
// waits for a reading recorded (drawn after the keys).
void PurgeCheckRecordReadings() {
  platform::SetKeyDown(VK_CONTROL, true);
  platform::SetKeyDown(VK_SHIFT, true);
  HardwareWndProc(nullptr, WM_KEYDOWN, VK_SPACE, 0);
  platform::ResetKeyState();
  EXPECT_EQ(PurgeCheckFramesSeen(2), 2);
}

// Waits until the program's tick is past `moment`, then for four frames:
// the first may be the one showing, the third is of a reading that started
// after the second was drawn, so after that moment, and the fourth is the
// reading after it (each reading is recorded after its frame is drawn).
// Then Escape, and the monitoring's end.
void PurgeCheckEndAfter(std::uint32_t moment, std::future<void>& monitor) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (static_cast<std::int32_t>(TickMs() - moment) <= 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int passes = PurgeCheckFramesSeen(4);
  HardwareWndProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_EQ(monitor.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  monitor.get();
  EXPECT_EQ(passes, 4);
}

// A minute of the purge clock is a float: its rounding, well under 1 ms,
// always taken against the check (a reading counts as past the crossing
// only if it is whatever the rounding).
constexpr double kPurgeCheckRounding = 1;

// A progress tick against the crossing known to lie in [earliest, latest]
// (ms of the program's tick), over the recorded readings.
void PurgeCheckTickWithin(const char* name, std::uint32_t tick, double earliest, double latest) {
  SCOPED_TRACE(name);
  const DataSet& set = ExpData[CurrentDataSlot];
  std::vector<double> ends;
  for (int i = 0; i < set.numPoints; ++i)
    ends.push_back(LoadLock.startTick + static_cast<double>(set.points[i].time) * 60000.0);
  ASSERT_FALSE(ends.empty());
  ASSERT_LT(ends.front(), earliest);  // the recording began before the crossing
  const auto past = std::find_if(ends.begin(), ends.end(),
                                 [&](double end) { return end >= latest + kPurgeCheckRounding; });
  ASSERT_TRUE(past != ends.end() && past + 1 != ends.end())
      << "no reading recorded after the crossing and the next";
  EXPECT_NE(tick, 0u);
  EXPECT_GE(tick, earliest);
  EXPECT_LE(tick, *(past + 1) + kPurgeCheckRounding);
}

// The ticks at which the monitored signal first passed 50 % and 90 % of the
// target against the simulator's TRUE tau (purge_ticks.py): the air falls
// from the moment the lid closes, which lies between the ticks before and
// after the control line; a tick is whole milliseconds, so a crossing t
// after the closing lies in [before + t - 1 ms, after + t + 1 ms]. Noise is
// off, so the signal rises with every reading after the lid closed and
// those are the bounds.
TEST_F(PurgeCheckSimTest, TheProgressTicksAgreeWithTheTrueTau) {
  auto sim = Ready(-1);
  ASSERT_TRUE(sim);
  zt::ScopedPort<HardwarePort> top(HardwareServiceOwner());
  // The monitoring's own unabsorbed level: a short run with the air gone.
  ASSERT_EQ(sim->Control("loadlock tau 0.001"), "OK");
  LoadLock.timedPurge = LoadLock.timeOut = 1;
  PurgeMonitor(&LoadLock, 0, 0);
  ASSERT_LT(Air(*sim), 1e-9);
  const double open = LoadLock.lastLevel;
  ASSERT_GT(open, 0);
  LoadLock.purgeTarget = 0.5 * open;
  LoadLock.timedPurge = LoadLock.timeOut = 120;
  ASSERT_EQ(sim->Control("loadlock tau 20"), "OK");
  ASSERT_EQ(sim->Control("loadlock lid open"), "OK");
  auto run = std::async(std::launch::async, [] { PurgeMonitor(&LoadLock, 0, 0); });
  ASSERT_EQ(PurgeCheckFramesSeen(2), 2);
  PurgeCheckRecordReadings();
  const std::uint32_t before = TickMs();
  ASSERT_EQ(sim->Control("loadlock lid closed"), "OK");
  const std::uint32_t after = TickMs();
  ASSERT_NO_FATAL_FAILURE(
      PurgeCheckEndAfter(after + static_cast<std::uint32_t>(kPurgeTick90 * 1000) + 4, run));
  PurgeCheckTickWithin("50 %", LoadLock.tick50, before + 1000 * kPurgeTick50 - 1,
                       after + 1000 * kPurgeTick50 + 1);
  PurgeCheckTickWithin("90 %", LoadLock.tick90, before + 1000 * kPurgeTick90 - 1,
                       after + 1000 * kPurgeTick90 + 1);
  DataSet_Delete(&ExpData[CurrentDataSlot]);
}

// The same ticks over seeded runs with detector noise, on a clock four
// times faster, ten runs (what fits in about fifteen seconds of a sanitizer
// build; purge_ticks.py gives the ticks, how far a reading's noise moves
// each, the bound and its false-failure chance, below 1.2e-5 for the lot):
// a crossing lies within kPurgeSeededSigmas of the noise's spread of its
// true time (the noise is the spread of readings taken with the air gone),
// in every run, and the bounds above hold around that window.
TEST_F(PurgeCheckSimTest, TheProgressTicksOfSeededRunsAgreeWithTheTrueTau) {
  static_assert(kPurgeSeededFalseFailure < 1e-4);
  auto sim = Ready(-1, 20, kPurgeSeededTimeScale);
  ASSERT_TRUE(sim);
  zt::ScopedPort<HardwarePort> top(HardwareServiceOwner());
  // The unabsorbed level without noise, so that the target carries none.
  ASSERT_EQ(sim->Control("loadlock tau 0.001"), "OK");
  LoadLock.timedPurge = LoadLock.timeOut = 1;
  PurgeMonitor(&LoadLock, 0, 0);
  ASSERT_LT(Air(*sim), 1e-9);
  const double open = LoadLock.lastLevel;
  ASSERT_GT(open, 0);
  // The noise of one reading: its spread over readings of the same light
  // (the noise is added at the detector, so its size does not follow the
  // light), relative to the unabsorbed level.
  ASSERT_EQ(sim->Control("das noise 0.2"), "OK");
  ASSERT_EQ(sim->Control("das seed 1"), "OK");
  double sum = 0, sum2 = 0;
  constexpr int kReadings = 12;
  for (int k = 0; k < kReadings; ++k) {
    ASSERT_NE(MeasWithOverload(DetChannels()[6], 15), kAcqNotMeasured);
    sum += CurPoint_DC(), sum2 += CurPoint_DC() * CurPoint_DC();
  }
  const double noise =
      std::sqrt(std::max(0.0, (sum2 - sum * sum / kReadings) / (kReadings - 1))) / open;
  ASSERT_GT(noise, 0.0);
  ASSERT_LT(noise, 0.05);
  LoadLock.purgeTarget = 0.5 * open;
  LoadLock.timedPurge = LoadLock.timeOut = 120;
  ASSERT_EQ(sim->Control("loadlock tau 20"), "OK");
  // Each window's half width, in ms.
  const double n50 = 1000 * kPurgeSeededSigmas * noise * kPurgeSeededJitter50;
  const double n90 = 1000 * kPurgeSeededSigmas * noise * kPurgeSeededJitter90;
  for (int run = 0; run < kPurgeSeededRuns; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(sim->Control("das seed " + std::to_string(run + 2)), "OK");
    ASSERT_EQ(sim->Control("loadlock lid open"), "OK");
    auto monitor = std::async(std::launch::async, [] { PurgeMonitor(&LoadLock, 0, 0); });
    ASSERT_EQ(PurgeCheckFramesSeen(1), 1);
    PurgeCheckRecordReadings();
    const std::uint32_t before = TickMs();
    ASSERT_EQ(sim->Control("loadlock lid closed"), "OK");
    const std::uint32_t after = TickMs();
    ASSERT_NO_FATAL_FAILURE(PurgeCheckEndAfter(
        after + static_cast<std::uint32_t>(1000 * kPurgeSeededTick90 + n90) + 4, monitor));
    PurgeCheckTickWithin("50 %", LoadLock.tick50, before + 1000 * kPurgeSeededTick50 - n50 - 1,
                         after + 1000 * kPurgeSeededTick50 + n50 + 1);
    PurgeCheckTickWithin("90 %", LoadLock.tick90, before + 1000 * kPurgeSeededTick90 - n90 - 1,
                         after + 1000 * kPurgeSeededTick90 + n90 + 1);
    if (HasFailure()) break;  // one run's figures are enough
  }
  DataSet_Delete(&ExpData[CurrentDataSlot]);
}

// A simulator killed while the monitoring measures: the lost link ends it
// with its error reply, no hang, the purge thread stopped.
TEST_F(PurgeCheckSimTest, AKilledSimulatorDuringTheMonitoringEndsIt) {
  auto sim = Ready(-1);
  ASSERT_TRUE(sim);
  LoadLock.timedPurge = LoadLock.timeOut = 3600;
  PurgeThreadStart(kValveInit);  // the background purge wait runs beside
  // The monitoring runs where the menu runs it, on this (the window) thread,
  // so that the lost link's error box is shown; the simulator goes once
  // three readings were drawn.
  auto killer = std::async(std::launch::async, [&] {
    const int frames = PurgeCheckFramesSeen(3);
    sim->Kill();
    return frames;
  });
  PurgeMonitor(&LoadLock, 0, 0);
  ASSERT_EQ(killer.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_EQ(killer.get(), 3);
  EXPECT_EQ(LoadLock.result, -1);
  PurgeThreadStop();
  EXPECT_EQ(PurgeThreadRunning.load(), 0);
  EXPECT_EQ(LoadLock.purgeLast.load(), 0u);
}

// The exit positioning with the load lock: a loaded sample is offered for
// unloading ("No" runs nothing of the unload, "Yes" its boxes and clears
// the loaded flag); without a sample (and no translator with an idle
// position) the base goes to the load angle. Every way ends with the
// monochromator's standby output written, the exit state 8 (valve and fan
// off, no flow) and no purge thread.
TEST_F(PurgeCheckSimTest, ExitOffersToUnloadALoadedSampleOrParksForUnloadingThenState8) {
  auto sim = Ready(-1);
  ASSERT_TRUE(sim);
  AngleBase_Class* base = CurrentAngleBase();
  ASSERT_NE(base, nullptr);
  // The standby level differs from case to case, so each case shows its write.
  struct Case {
    int loaded, answer;
    bool unloadBoxes;
    double angleAfter;
    int standby;
  } cases[] = {{1, IDNO, false, 70, 1}, {1, IDYES, true, 60, 0}, {0, IDNO, false, 60, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StrPrintf("loaded %d answer %d", c.loaded, c.answer));
    base->AngleSet(70, 0, 0);
    ASSERT_NEAR(base->AngleGet(), 70, 0.01);
    ASSERT_EQ(RunCommandBuffer("flowcontrolset(3)"), "OK");
    CurMono->standbybit[0] = 66, CurMono->standbybit[1] = c.standby;
    LoadLock.loadAngle = 60;
    LoadLock.sampleLoaded = c.loaded;
    PurgeThreadStart(kValvePurge);
    int questions = 0, unloadBoxes = 0;
    platform::SetBoxResponder([&](const platform::BoxRequest& r) {
      if (r.title == "Sample UnLoad" && r.text.rfind("Should the sample", 0) == 0) {
        ++questions;
        return c.answer;
      }
      if (r.text.find("remove the sample") != std::string::npos) ++unloadBoxes;
      return r.flags & platform::kMbOkCancel ? IDOK : platform::DefaultBoxAnswer(r.flags);
    });
    ExitPositioning();
    platform::SetBoxResponder(nullptr);
    EXPECT_EQ(questions, c.loaded);
    EXPECT_EQ(unloadBoxes > 0, c.unloadBoxes);
    EXPECT_EQ(LoadLock.sampleLoaded, c.answer == IDYES ? 0 : c.loaded);
    EXPECT_NEAR(base->AngleGet(), c.angleAfter, 0.01);
    EXPECT_EQ(sim->Control("out 66"), std::to_string(c.standby));
    EXPECT_EQ(LoadLock.appliedState.load(), kValveExit);
    EXPECT_EQ(sim->Control("out 60"), "0");
    EXPECT_EQ(sim->Control("out 63"), "0");
    EXPECT_EQ(sim->Control("port 768"), "0");
    EXPECT_EQ(PurgeThreadRunning.load(), 0);
  }
}

// The scan's purge check moves the Z stage (the sample shimmed forward to
// its alignment height, as the normal angle is not 90) and puts it back
// where the scan had it, here after giving up on an unreachable target.
// The simulator's true Z axis is watched through the check.
TEST_F(PurgeCheckSimTest, TheCheckPutsTheZStageBackWhereItWas) {
  const std::string path = home.file("instrument.ini");
  auto put = [&](const char* key, const char* value) {
    platform::ProfileWriteString("CtlSimMotors", key, value, path);
  };
  put("Axis8", "0x4647 3000");
  put("Axis9", "0x4849 0");
  put("Axis10", "0x4A4B 0");
  put("Switch14", "52 0x4647 -1000000 0 1");
  put("Switch15", "53 0x4647 15100 1000000 1");
  put("Switch16", "54 0x4849 -1000000 -2000 1");
  put("Switch17", "55 0x4849 2000 1000000 1");
  put("Switch18", "56 0x4A4B -1000000 -2000 1");
  put("Switch19", "57 0x4A4B 2000 1000000 1");
  ConfigureStages();
  auto sim = Ready(-1);
  ASSERT_TRUE(sim);
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->present, 0);
  ASSERT_EQ(RunCommandBuffer("movezstage(home)").rfind("OK", 0), 0u);
  const std::string moved = RunCommandBuffer("movezstage(z=3)");
  ASSERT_EQ(moved.rfind("OK", 0), 0u) << moved;
  ASSERT_NEAR(z->CurPos(1), 3, 1e-3);
  const auto steps = [&] { return std::strtol(sim->Control("axis 0x4647").c_str(), nullptr, 10); };
  const long before = steps();
  z->alignPos[0] = 6;
  LoadLock.purgeTarget = 1e30;  // never reached: the check gives up after 2 s
  std::atomic<bool> done{false};
  auto watch = std::async(std::launch::async, [&] {
    long highest = before;
    while (!done) {
      highest = std::max(highest, steps());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return highest;
  });
  HardCancelFlag = 0;
  EXPECT_EQ(LoadLock.WaitForPurgeDuringScan(1), 1);
  done = true;
  const long highest = watch.get();
  EXPECT_GT(highest, before + 2000) << "the check never shimmed the sample forward";
  EXPECT_EQ(steps(), before);
  EXPECT_NEAR(z->CurPos(1), 3, 1e-3);
}

}  // namespace

// Ctrl+Shift+Space in the hardware window while the monitoring runs records
// its curve from then on: the current experimental set starts empty as a
// time series, and each reading becomes a point at the purge wavelength
// with the signal as Psi, the target as Delta and the minutes since the
// purge clock started as its time and first extra value. Before the keys
// nothing is recorded; the last point is the monitoring's last reading.
TEST_F(PurgeCheckSimTest, CtrlShiftSpaceRecordsThePurgeCurveIntoTheCurrentSet) {
  auto sim = Ready(-1);
  ASSERT_TRUE(sim);
  zt::ScopedPort<HardwarePort> top(HardwareServiceOwner());
  LoadLock.timeOut = 3600;
  DataSet& set = ExpData[CurrentDataSlot];
  if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
  DataSet_Delete(&set);
  set.mode = 0;
  set.points[0] = DataPoint{};
  set.points[0].wvl = 1234;
  set.numPoints = 1;
  PurgeRecordingMode = 0;
  // Not monitoring: the keys ask for nothing.
  platform::SetKeyDown(VK_CONTROL, true);
  platform::SetKeyDown(VK_SHIFT, true);
  HardwareWndProc(nullptr, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(PurgeRecordingMode.load(), 0);
  platform::ResetKeyState();
  auto run = std::async(std::launch::async, [] { PurgeMonitor(&LoadLock, 0, 0); });
  ASSERT_EQ(PurgeCheckFramesSeen(2), 2);
  EXPECT_EQ(set.numPoints, 1);  // the old point, nothing recorded yet
  platform::SetKeyDown(VK_CONTROL, true);
  platform::SetKeyDown(VK_SHIFT, true);
  HardwareWndProc(nullptr, WM_KEYDOWN, VK_SPACE, 0);
  platform::ResetKeyState();
  const int passes = PurgeCheckFramesSeen(4);
  HardwareWndProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  run.get();
  ASSERT_EQ(passes, 4);
  EXPECT_EQ(PurgeRecordingMode.load(), 0);
  EXPECT_EQ(set.mode, 6);
  // At least the readings of the three frames drawn after the keys (the
  // first of the four counted may be the one showing when they came).
  ASSERT_GE(set.numPoints, 3);
  float lastTime = -1;
  for (int i = 0; i < set.numPoints; ++i) {
    SCOPED_TRACE(i);
    const DataPoint& p = set.points[i];
    EXPECT_FLOAT_EQ(p.wvl, static_cast<float>(LoadLock.purgeWvl));
    EXPECT_FLOAT_EQ(p.value2, static_cast<float>(LoadLock.purgeTarget));
    EXPECT_GT(p.value1, 0);
    EXPECT_FLOAT_EQ(p.extra1, p.time);
    EXPECT_FLOAT_EQ(p.stamp, 0.1f);
    EXPECT_GT(p.time, lastTime);
    lastTime = p.time;
  }
  EXPECT_FLOAT_EQ(set.points[set.numPoints - 1].value1, static_cast<float>(LoadLock.lastLevel));
  // The minutes of the purge clock: the last point at the last reading.
  EXPECT_NEAR(lastTime, (LoadLock.nowTick - LoadLock.startTick) / 60000.0, 1e-4);
}

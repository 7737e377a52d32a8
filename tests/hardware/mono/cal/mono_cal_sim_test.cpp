// "monocal" against the controller simulator, whose optics put each turret's
// passband where the grating equation puts it at the TRUE turret angle (the
// program's angle plus a TRUE offset of [CtlSim]): the measurement test's
// peak fit finds those offsets on a DK242 in stepping mode (zero order, where
// the lamp's light passes both turrets as from a mirror) and on a QM640 at a
// line of the lamp. Beside it the command's replies without hardware, the
// graph tests, the log folder and its files, and a simulator killed while
// the grid is measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base_dialog.h"
#include "core/hardware_port.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "data/data_set.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono_models.h"
#include "hardware/psg/psg_measure.h"
#include "platform/file_dialog.h"
#include "platform/paths.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "reports/rtf_window.h"
#include "shell/process_dde.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/port_fakes.h"
#include "tests/support/ui_script.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

// TRUE turret offsets (degrees) of every grating.
constexpr double kMcSimOffset1 = 0.0125, kMcSimOffset2 = -0.0085;

int McSimFileCount(const std::string& folder, const std::string& suffix) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
    const std::string p = e.path().string();
    if (p.size() >= suffix.size() &&
        p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
      ++n;
  }
  return n;
}

class MonoCalSimTest : public zt::ReadingSimTest {
 protected:
  void SetUp() override {
    ReadingSimTest::SetUp();
    // The dialog objects outlive a test: none is still shown by an earlier
    // one, so that their exchanges read the fields, not a closed window.
    MonoCalDlg.window = MonoSlitCalDlg.window = MonoDKDlg.window = nullptr;
    MonoCalDlg.abort = MonoCalDlg.error = 0;
    HardwareCnfPut("CtlSim", "Source", "lamp");
    HardwareCnfPut("CtlSim", "LampLines", "5460.74 4358.33");
    const std::string offsets = std::to_string(kMcSimOffset1) + " " + std::to_string(kMcSimOffset2);
    for (const char* key : {"TurretOffset1", "TurretOffset2", "TurretOffset3"})
      HardwareCnfPut("CtlSim", key, offsets.c_str());
    HardwareCnfPut("CtlSim", "Dispersion", "0.004");
  }
  void TearDown() override {
    MC_LogClose();
    MonoSleepStop();
    ReadingSimTest::TearDown();
  }
  std::unique_ptr<CtlSim> StartDk242() {
    auto sim = std::make_unique<CtlSim>(
        home.path(),
        std::vector<std::string>{"--firmware", "6256", "--config", home.file("hardware.cnf")});
    if (!sim->started()) return nullptr;
    EXPECT_EQ(sim->Control("dk242 midslit 1"), "OK");
    EXPECT_EQ(sim->Control("das noise 1"), "OK");  // the buffer engine's detector noise
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << zt::ReadFileBytes(home.file("current.log"));
    return sim;
  }
  std::unique_ptr<CtlSim> StartQm640() {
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
    HardwareCnfPut("Hardware", "Monochromator", "QM640");
    auto sim = std::make_unique<CtlSim>(
        home.path(),
        std::vector<std::string>{"--firmware", "6256", "--config", home.file("hardware.cnf")});
    if (!sim->started()) return nullptr;
    EXPECT_EQ(sim->Control("das noise 1"), "OK");
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << zt::ReadFileBytes(home.file("current.log"));
    return sim;
  }
  // The fitted centre (an offset from the starting angle) holds the TRUE
  // offset, seen from the program: the peak stands where the true angle is
  // the line's, at the program's angle less the offset. The bound is the
  // larger of three of the fit's 90 % bars and one motor step; a bar must
  // stay far below the offsets' spacing so that the check can fail.
  void ExpectCentres(double step, double truth1, double truth2, bool hold) {
    const double bx = MonoCalDlg.fit2d[0], by = MonoCalDlg.fit2d[1];
    const double bound1 = std::max(3 * MonoCalDlg.fit2d[2], step);
    const double bound2 = std::max(3 * MonoCalDlg.fit2d[3], step);
    // The centre's 90 % bar of a peak of width w from N points of relative
    // noise s is about 1.65 w s / sqrt(N); s is the merit (residuals over
    // the weights' sigma, 0.01 z for these signals) times 0.01.
    const double s = MonoCalDlg.fit2d[6] * 0.01, n = MonoCalDlg.fit2d[7];
    const double expect1 = 1.65 * MonoCalDlg.fit2d[4] * s / std::sqrt(n);
    const double expect2 = 1.65 * MonoCalDlg.fit2d[5] * s / std::sqrt(n);
    EXPECT_LT(expect1, 0.005);
    EXPECT_LT(expect2, 0.005);
    EXPECT_LT(MonoCalDlg.fit2d[2], 5 * expect1 + 1e-9);
    EXPECT_LT(MonoCalDlg.fit2d[3], 5 * expect2 + 1e-9);
    EXPECT_EQ(std::fabs(bx + truth1) <= bound1, hold) << bx << " " << truth1 << " " << bound1;
    EXPECT_EQ(std::fabs(by + truth2) <= bound2, hold) << by << " " << truth2 << " " << bound2;
  }
};

TEST_F(MonoCalSimTest, MeasTest1OnADk242InSteppingModeFindsTheTrueTurretOffsets) {
  auto sim = StartDk242();
  ASSERT_TRUE(sim);
  ASSERT_EQ(CurMono->nturrets, 2);
  // Zero order: the DK242's stepping mode.
  ASSERT_EQ(RunCommandBuffer("movemono(0)"), "OK");
  ASSERT_EQ(static_cast<DK242Mono_Class*>(CurMono)->wavelength, 0.0f);
  EXPECT_EQ(RunCommandBuffer("monocal(command=meastest1)"), "monocal meastest1 OK")
      << sim->Control("optics");
  EXPECT_EQ(MonoCalDlg.map.points > 0, true);
  const double step = 1.0 / static_cast<DK242Mono_Class*>(CurMono)->stepsPerDegree;
  ExpectCentres(step, kMcSimOffset1, kMcSimOffset2, true);
  // The same fit against a truth moved by 0.02 degrees fails.
  ExpectCentres(step, kMcSimOffset1 + 0.02, kMcSimOffset2 - 0.02, false);
  // The log and its data files where the log names them.
  EXPECT_EQ(McSimFileCount(home.path() + "monocal", ".rtf"), 1);
  EXPECT_EQ(McSimFileCount(home.path() + "monocal", "0_2d.dat"), 1);
  EXPECT_EQ(RunCommandBuffer("monocal(command=logclose)"), "OK, log closed");
  EXPECT_EQ(RunCommandBuffer("monocal(command=logclose)"), "OK, log not open");
}

TEST_F(MonoCalSimTest, MeasTest1OnAQm640AtALampLineFindsTheTrueTurretOffsets) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("movemono(5460.74)"), "OK");
  ASSERT_EQ(CurMono->SetSlit(1000, 1000), 1);
  EXPECT_EQ(RunCommandBuffer("monocal(command=meastest1)"), "monocal meastest1 OK")
      << sim->Control("optics");
  ExpectCentres(0.001, kMcSimOffset1, kMcSimOffset2, true);
  ExpectCentres(0.001, kMcSimOffset1 + 0.02, kMcSimOffset2 - 0.02, false);
}

TEST_F(MonoCalSimTest, AKilledSimulatorIsTheLostLinkErrorWithThePointsKept) {
  auto sim = StartDk242();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("movemono(0)"), "OK");
  const std::string calibration = HardwareCnfGet("Mono", "Calibration11", "");
  const double a0 = CurMono->a0[0][0], c = CurMono->C[0][0];
  // The simulator dies when the grid's 40th reading is in: the test
  // watches the program's status line, which names each node as it is
  // stored (the simulator's log, read whole each time, can fall far behind
  // a fast grid).
  HardwareStatusText("");
  std::thread killer([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
      const std::string status = HardwareStatusTextGet();
      if (status.rfind("post k=", 0) == 0 && std::atoi(status.c_str() + 7) >= 39) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sim->Kill();
  });
  const std::string reply = RunCommandBuffer("monocal(command=meastest1)");
  killer.join();
  EXPECT_EQ(reply.rfind("Error:", 0), 0u) << reply;
  EXPECT_GE(MonoCalDlg.map.points, 39);
  EXPECT_LT(MonoCalDlg.map.points, 361);
  const std::string log = zt::ReadFileBytes(platform::MapPath(MonoCalLog.logPath));
  EXPECT_NE(log.find("the controller link is lost"), std::string::npos) << MonoCalLog.logPath;
  EXPECT_EQ(HardwareCnfGet("Mono", "Calibration11", ""), calibration);
  EXPECT_EQ(CurMono->a0[0][0], a0);
  EXPECT_EQ(CurMono->C[0][0], c);
}

TEST_F(MonoCalSimTest, SpiralThenClimbFromOffThePeakEndWithinOneStepOfIt) {
  auto sim = StartDk242();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("movemono(0)"), "OK");
  const double step = 1.0 / static_cast<DK242Mono_Class*>(CurMono)->stepsPerDegree;
  // The peak stands where the true angles are 0: at the program's angles
  // less the TRUE offsets. Start 0.1 degree off on both turrets.
  const double peak1 = -kMcSimOffset1, peak2 = -kMcSimOffset2;
  ASSERT_EQ(CurMono->setang(peak1 + 0.1, peak2 + 0.1), 1);
  MonoCalDlg_Class& d = MonoCalDlg;
  const double coarse = d.MC_Spiral(0.2, 0.02, 1.0, 2, 1);
  EXPECT_GT(coarse, 1.0);
  EXPECT_LT(std::fabs(CurMono->AngGet(1) - peak1), 0.02 + step);
  EXPECT_LT(std::fabs(CurMono->AngGet(2) - peak2), 0.02 + step);
  const double top = d.MC_Climb(0.05, step, 1.0, 2, 1);
  EXPECT_GE(top, coarse);
  EXPECT_LE(std::fabs(CurMono->AngGet(1) - peak1), step + 1e-9) << CurMono->AngGet(1);
  EXPECT_LE(std::fabs(CurMono->AngGet(2) - peak2), step + 1e-9) << CurMono->AngGet(2);
  EXPECT_EQ(d.abort, 0);

  // Ten times the light at the peak: the autorange narrows the slits until
  // the reading is out of overload and at most 70.
  const double s1 = CurMono->SlitGet(1), s2 = CurMono->SlitGet(2);
  ASSERT_EQ(sim->Control("das light " + std::to_string(10 * 0.5)), "OK");
  const double sig = d.MC_AutoRange(1);
  EXPECT_GT(sig, 0.0);
  EXPECT_LE(sig, 70.0);
  EXPECT_LT(CurMono->SlitGet(1), s1);
  EXPECT_LT(CurMono->SlitGet(2), s2);
}

// The slit dialog's "Start Slit Check/Cal" on a QM640 in white light, the
// turrets on their true angles, both slits' light proportional to their width
// less a TRUE zero.
class MonoCalSlitSimTest : public MonoCalSimTest {
 protected:
  static constexpr double kZero1 = 7.3, kZero2 = 5.2;  // TRUE slit zeros, micrometres
  void SetUp() override {
    MonoCalSimTest::SetUp();
    HardwareCnfPut("CtlSim", "Source", "white");
    for (const char* key : {"TurretOffset1", "TurretOffset2", "TurretOffset3"})
      HardwareCnfPut("CtlSim", key, "0 0");
    HardwareCnfPut("CtlSim", "SlitZero", "7.3 5.2");
    MonoSlitCalDlg_Class& d = MonoSlitCalDlg;
    d.abort = 0, d.error = 0, d.changed = 0;
    d.slit1 = d.slit2 = 1;
    d.checkOnly = d.rangeLimitTest = d.rehomeTest = 0;
    d.slitMin = -10, d.slitMax = 200, d.sigMin = 0.5, d.sigMax = 3.0, d.finalRevs = 5;
    d.abortOnError = 0, d.loop = 0;
  }
  // Started at 5000 Angstrom with a light that gives about 4 at 200 x 200.
  std::unique_ptr<CtlSim> Start() {
    auto sim = StartQm640();
    if (!sim) return nullptr;
    EXPECT_EQ(RunCommandBuffer("movemono(5000)"), "OK");
    CurMono->SetSlit(200, 200);
    const double s = MonoSlitCalDlg.MC_AutoRange(1);
    EXPECT_GT(s, 0.0);
    EXPECT_EQ(sim->Control("das light " + std::to_string(0.5 * 4.0 / s)), "OK");
    MonoSlitCalDlg.MC_CalSaveBackup();
    return sim;
  }
  static double Home(int slit) {
    double e = 0, m = 0;
    CurMono->GetSlitHome(&e, &m);
    return slit == 1 ? e : m;
  }
};

TEST_F(MonoCalSlitSimTest, EntranceThenMiddleAreReZeroedOnTheTrueZeroAndARepeatFindsNone) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  const double home1 = Home(1), home2 = Home(2);
  const std::string cnf1 = HardwareCnfGet("Mono", "SlitHome", ""),
                    cnf2 = HardwareCnfGet("Mono", "MidSlitHome", "");
  MonoSlitCalDlg_Class& d = MonoSlitCalDlg;
  ASSERT_EQ(d.DialogProcess(4401, 0), 1);
  EXPECT_EQ(d.error, 0) << d.statusText;
  EXPECT_EQ(d.abort, 0);
  // The home constant moved by the width declared zero: the new zero, in
  // the widths of before, is the TRUE zero within three bars of the
  // intercept or one slit step (2 micrometres) of the rounding to steps.
  const double zero1 = home1 - Home(1), zero2 = home2 - Home(2);
  EXPECT_NEAR(zero1, kZero1, std::max(3 * d.calError[0], 2.0)) << d.calOffset[0];
  EXPECT_NEAR(zero2, kZero2, std::max(3 * d.calError[1], 2.0)) << d.calOffset[1];
  EXPECT_LT(d.calError[0], 2.0);
  EXPECT_LT(d.calError[1], 2.0);
  // The check after it finds no offset.
  EXPECT_NEAR(d.checkOffset[0], 0.0, std::max(3 * d.checkError[0], 2.0));
  EXPECT_NEAR(d.checkOffset[1], 0.0, std::max(3 * d.checkError[1], 2.0));
  EXPECT_EQ(HardwareCnfGet("Mono", "SlitHome", ""), StrPrintf("78 %.1f 0", Home(1)));
  EXPECT_EQ(HardwareCnfGet("Mono", "MidSlitHome", ""), StrPrintf("79 %.1f 0", Home(2)));
  EXPECT_EQ(d.changed, 1);

  // The revert restores exactly the backup of the opening, in memory and in
  // hardware.cnf, also with the controller gone.
  sim->Kill();
  d.CalRevert();
  EXPECT_EQ(Home(1), home1);
  EXPECT_EQ(Home(2), home2);
  EXPECT_EQ(HardwareCnfGet("Mono", "SlitHome", ""), cnf1);
  EXPECT_EQ(HardwareCnfGet("Mono", "MidSlitHome", ""), cnf2);
  EXPECT_EQ(d.changed, 0);
}

TEST_F(MonoCalSlitSimTest, AbortMidRunStoresNothing) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  const double home1 = Home(1), home2 = Home(2);
  const std::string cnf1 = HardwareCnfGet("Mono", "SlitHome", "");
  const std::size_t before = sim->LogLines("> B010").size();
  // The Abort button of the dialog, three readings into the entrance slit's
  // range search (the first store comes only after that search and the 50
  // readings of its fit): the third reading's reply is held until the
  // button is pressed, so the abort lands there however late this thread
  // runs.
  ASSERT_EQ(sim->Control("hold 0xB010 2"), "OK");
  std::thread aborter([&] {
    sim->WaitForLog([before](const std::string& log) {
      std::size_t n = 0;
      for (std::size_t at = 0; (at = log.find("> B010", at)) != std::string::npos; ++at) ++n;
      return n >= before + 3;
    });
    MonoSlitCalDlg.abort = 1;
    sim->Control("release 0xB010");
  });
  EXPECT_EQ(MonoSlitCalDlg.DialogProcess(4401, 0), 1);
  aborter.join();
  EXPECT_EQ(MonoSlitCalDlg.abort, 1);
  EXPECT_EQ(Home(1), home1);
  EXPECT_EQ(Home(2), home2);
  EXPECT_EQ(HardwareCnfGet("Mono", "SlitHome", ""), cnf1);
  EXPECT_EQ(MonoSlitCalDlg.lastRunFailed, 1);
  const std::string log = zt::ReadFileBytes(platform::MapPath(MonoCalLog.logPath));
  EXPECT_NE(log.find("Calibration aborted by user."), std::string::npos);
}

TEST_F(MonoCalSlitSimTest, AFitOutsideTheSlitsRangeIsNotStoredAndTheLogSaysWhy) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  // Widths below 20 micrometres are not the slit's: the line's zero at
  // 7.3 lies outside, so nothing may be stored.
  CurMono->SlitFloor = 20;
  MonoSlitCalDlg.slit2 = 0;
  const double home1 = Home(1);
  const std::string cnf1 = HardwareCnfGet("Mono", "SlitHome", "");
  EXPECT_EQ(MonoSlitCalDlg.DialogProcess(4401, 0), 1);
  EXPECT_EQ(Home(1), home1);
  EXPECT_EQ(HardwareCnfGet("Mono", "SlitHome", ""), cnf1);
  EXPECT_EQ(MonoSlitCalDlg.changed, 0);
  EXPECT_EQ(MonoSlitCalDlg.error, 1);
  const std::string log = zt::ReadFileBytes(platform::MapPath(MonoCalLog.logPath));
  EXPECT_NE(log.find("Slit Fitting results NOT accepted."), std::string::npos);
  EXPECT_NE(log.find("outside the slit's range"), std::string::npos);
}

// Check Only with the range-limit and rehome tests: the check, the two runs
// after closing and opening the slit and the three after re-homing it each
// find the slit's TRUE zero (the home constant was never calibrated), each
// saves its file, and nothing is stored.
TEST_F(MonoCalSlitSimTest, RangeLimitAndRehomeTestsFindTheSameZeroAndStoreNothing) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  MonoSlitCalDlg_Class& d = MonoSlitCalDlg;
  d.slit2 = 0;
  d.checkOnly = d.rangeLimitTest = d.rehomeTest = 1;
  const double home1 = Home(1), home2 = Home(2);
  const std::string cnf1 = HardwareCnfGet("Mono", "SlitHome", "");
  ASSERT_EQ(d.DialogProcess(4401, 0), 1);
  EXPECT_EQ(d.error, 0) << d.statusText;
  EXPECT_EQ(d.abort, 0);
  EXPECT_EQ(Home(1), home1);
  EXPECT_EQ(Home(2), home2);
  EXPECT_EQ(HardwareCnfGet("Mono", "SlitHome", ""), cnf1);
  EXPECT_EQ(d.changed, 0);
  // One fit line per run: the check, closed, opened, three re-homes.
  const std::string log = zt::ReadFileBytes(platform::MapPath(MonoCalLog.logPath));
  std::vector<std::pair<double, double>> fits;
  for (std::size_t at = 0; (at = log.find("postfit: offset=", at)) != std::string::npos; ++at) {
    const std::string rest = log.substr(at + 16, 40);
    const double offset = std::strtod(rest.c_str(), nullptr);
    const std::size_t sep = rest.find(' ');
    // "%.2f <plus-minus> %.3f": the bar is the number after the sign.
    const std::size_t num = rest.find_first_of("0123456789", rest.find(' ', sep + 1));
    const double bar = num == std::string::npos ? 99 : std::strtod(rest.c_str() + num, nullptr);
    fits.emplace_back(offset, bar);
  }
  ASSERT_EQ(fits.size(), 6u) << log.substr(0, 2000);
  for (const auto& [offset, bar] : fits) {
    EXPECT_NEAR(offset, kZero1, std::max(3 * bar, 2.0)) << bar;
    EXPECT_LT(bar, 2.0);
  }
  const std::string folder = platform::MapPath(MonoCalLog.subfolder);
  for (const char* kind :
       {"slit1_check_", "slit1_check-min_", "slit1_check-max_", "slit1_check-rehome_"}) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
      n += e.path().filename().string().rfind(kind, 0) == 0 ? 1 : 0;
    EXPECT_EQ(n, 1) << kind;
  }
}

TEST_F(MonoCalSimTest, TheMapBecomesAGridWhenItsPointsFormOne) {
  MonoCalDlg_Class& d = MonoCalDlg;
  // 12 points in 3 rows (stamps) of 4 (times), through the data set.
  ASSERT_EQ(d.MC_MapAlloc(12, 1), 0);
  for (int k = 0; k < 12; ++k)
    d.map.x[static_cast<std::size_t>(k)] = k % 4, d.map.y[static_cast<std::size_t>(k)] = k / 4,
    d.map.z[static_cast<std::size_t>(k)] = k;
  d.map.points = 12;
  EXPECT_EQ(d.GraphFill1D(0, 1, 1, 0.0, 0, 12), 12);
  ASSERT_EQ(d.MC_MapFromDataSet(0), 0);
  EXPECT_EQ(d.map.cols, 4);
  EXPECT_EQ(d.map.rows, 3);
  EXPECT_EQ(d.map.Z(3, 2), 11);
  // 11 points are one row of 11.
  GenData[0].numPoints = 11;
  ASSERT_EQ(d.MC_MapFromDataSet(0), 0);
  EXPECT_EQ(d.map.points, 11);
  EXPECT_EQ(d.map.colCapacity, 11);
  EXPECT_EQ(d.map.rowCapacity, 1);
  // Measured and model points: 5 points write 10, the model at base + 0.001.
  EXPECT_EQ(d.GraphFill1D(0, 1, 0, 0.5, 0, 5), 10);
  EXPECT_EQ(GenData[0].numPoints, 10);
  int model = 0;
  for (int i = 0; i < 10; ++i) model += GenData[0].points[i].angle == 0.501f ? 1 : 0;
  EXPECT_EQ(model, 5);
  // A range beyond the capacity writes nothing; a bad size keeps the map.
  EXPECT_EQ(d.GraphFill1D(0, 1, 0, 0.0, 0, 12), 0);
  EXPECT_EQ(d.MC_MapAlloc(0, 5), 2);
  EXPECT_EQ(d.map.colCapacity, 11);
}

TEST(MonoCalCheckListTest, EntriesAreTextsSortedWithTheirFlags) {
  EXPECT_EQ(MC_CheckListEntry(5461.0, 1 | 4), " 5461.00  1_3__");
  EXPECT_EQ(MC_CheckListEntry(0, 2 | 4 | 8), "    0.00  _234_");
  EXPECT_EQ(MC_CheckListEntry(12000, 1 | 0x200), "12000.00  1___x");
  std::vector<std::string> list;
  MC_CheckListInsert(list, MC_CheckListEntry(4000.0, 1 | 2));
  MC_CheckListInsert(list, MC_CheckListEntry(12000.0, 1));
  // The leading blank of the shorter numbers sorts before digits.
  EXPECT_EQ(MC_CheckListAdd(list, "5461.0 1 3"), 1);
  EXPECT_EQ(list[1], " 5461.00  1_3__");
  EXPECT_EQ(MC_CheckListAdd(list, ""), -1);
  EXPECT_EQ(list.size(), 3u);
}

TEST_F(MonoCalSlitSimTest, CancelAfterARunThatFailedRevertsWhatItStored) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  const double home1 = Home(1), home2 = Home(2);
  const std::string cnf1 = HardwareCnfGet("Mono", "SlitHome", "");
  // The entrance slit is stored, then the run is stopped in the middle
  // slit's measurement.
  std::thread aborter([&] {
    const std::string log = home.file("current.log");
    const auto start = std::chrono::steady_clock::now();
    while (zt::ReadFileBytes(log).find("Auto Slit Home Calibration") == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MonoSlitCalDlg.abort = 1;
  });
  EXPECT_EQ(MonoSlitCalDlg.DialogProcess(4401, 0), 1);
  aborter.join();
  ASSERT_EQ(MonoSlitCalDlg.changed, 1);
  EXPECT_NE(Home(1), home1);
  EXPECT_EQ(MonoSlitCalDlg.lastRunFailed, 1);
  INT_PTR result = 1;
  EXPECT_EQ(MonoSlitCalDlg.BaseDialog_CancelLocal(result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Home(1), home1);
  EXPECT_EQ(Home(2), home2);
  EXPECT_EQ(HardwareCnfGet("Mono", "SlitHome", ""), cnf1);
}

TEST_F(MonoCalSimTest, OpeningTakesTheBackupFillsTheCheckListAndAppliesNewDefaultsOnce) {
  Mono_Class& m = MonoModelObject(5);  // the QM640
  CurMono = &m;
  m.MonoCalRead();
  MonoCalDlg_Class& d = MonoCalDlg;
  ASSERT_EQ(d.DialogWM_INITDIALOG_Local(), 1);
  EXPECT_EQ(d.display, 1);
  EXPECT_EQ(d.backup.taken, 1);
  ASSERT_GE(d.checkList.size(), 3u);
  EXPECT_EQ(d.checkList[0], "    0.00  1___x");
  EXPECT_EQ(d.checkList[1], "    0.00  _234_");
  // The minimum slit width stays inside the slits' range.
  m.SlitMax = 100;
  for (const auto& [typed, kept] : {std::pair{5.0, 10.2}, {150.0, 100.0}, {50.0, 50.0}}) {
    d.minSlitWidth = typed;
    d.DialogExchange_Local();
    EXPECT_EQ(d.minSlitWidth, kept) << typed;
  }
  m.SlitMax = 8;
  d.minSlitWidth = 5;
  d.DialogExchange_Local();
  EXPECT_EQ(d.minSlitWidth, 5);
  // The slit dialog's defaults follow a new configuration, once.
  MonoSlitCalDlg_Class& s = MonoSlitCalDlg;
  m.SlitMax = 3000, m.SlitFloor = -20;
  ++m.ConfigCount;
  ASSERT_EQ(s.DialogWM_INITDIALOG_Local(), 1);
  EXPECT_EQ(s.finalRevs, 5.0);
  EXPECT_EQ(s.slitMax, 1500.0);
  EXPECT_EQ(s.slitMin, -20.0);
  s.finalRevs = 7;
  ASSERT_EQ(s.DialogWM_INITDIALOG_Local(), 1);
  EXPECT_EQ(s.finalRevs, 7.0);
}

TEST_F(MonoCalSimTest, MeasTest1RefusesWithoutInitialisationMonochromatorOrSecondTurret) {
  SysInitUseMask = 0x3fff;
  SysInitFlags = 0;
  EXPECT_EQ(RunCommandBuffer("monocal(command=meastest1)"), "monocal meastest1, not initialized");
  SysInitFlags = 0x3fff;
  CurMono = nullptr;
  EXPECT_EQ(RunCommandBuffer("monocal(command=meastest1)"),
            "monocal meastest1, no Monochromator detected");
  CurMono = &MonoModelObject(0);
  CurMono->nturrets = 1;
  EXPECT_EQ(RunCommandBuffer("monocal(command=meastest1)"),
            "monocal meastest1, need double chamber mono");
  ResetSysInitFlags();
}

TEST_F(MonoCalSimTest, GraphTestsLogCloseAndTheCommandsBounds) {
  EXPECT_EQ(RunCommandBuffer("monocal(command=graphtest1)"), "monocal graphtest1 OK");
  EXPECT_EQ(GenData[0].numPoints, 150);
  // The map's model at its nodes: a = 200, centre (0.5, 0.75), widths 0.45.
  EXPECT_NEAR(GenData[0].points[0].value1, 0.0, 1e-12);
  EXPECT_EQ(RunCommandBuffer("monocal(command=graphtest2)"), "monocal graphtest2 OK");
  EXPECT_EQ(MonoCalDlg.map.cols, 10);
  EXPECT_EQ(MonoCalDlg.map.rows, 15);
  EXPECT_EQ(RunCommandBuffer("monocal(command=graphtest1 logclose)"), "monocal graphtest1 OK");
  EXPECT_EQ(RunCommandBuffer("monocal(command=logclose)"), "OK, log closed");
  EXPECT_EQ(RunCommandBuffer("monocal(command=logclose)"), "OK, log not open");
  EXPECT_EQ(RunCommandBuffer("monocal(command=whatever)"), "MC_DDE OK");
  EXPECT_EQ(RunCommandBuffer("monocal(command=" + std::string(100, 'a') + ")"), "MC_DDE OK");
  EXPECT_EQ(RunCommandBuffer("monocal(command=" + std::string(101, 'a') + ")"),
            "Error: bad argument");
}

// The grating peak calibration against the simulator: TRUE offsets of their
// own per grating and turret, a line lamp, the points found from the light
// alone. The truths are read back from the simulator's optics state: the
// true turret angles at white light (zero) and the band centres at a line.
class MonoCalPeakSimTest : public MonoCalSimTest {
 protected:
  static constexpr double kPeakLine = 5460.74;
  void SetUp() override {
    MonoCalSimTest::SetUp();
    HardwareCnfPut("CtlSim", "TurretOffset1", "0.037 -0.021");
    HardwareCnfPut("CtlSim", "TurretOffset2", "-0.015 0.028");
    // Bands of about 0.02 degree at the minimum slits, as the search sizes
    // expect of a real instrument.
    HardwareCnfPut("CtlSim", "Dispersion", "0.02");
    MonoCalDlg_Class& d = MonoCalDlg;
    for (auto& row : d.calPoints) row[0] = row[1] = row[2] = 0;
    d.calMode = 0, d.testOnly = d.whiteLightChange = d.newSystem = d.followCheck = 0;
    d.loop = d.abortOnError = 0, d.changed = 0, d.logLevel = 11;
    d.searchRange = 8.0, d.searchStep = 0.4, d.minGoodSignal = 0.006, d.finalRevs = 10.0;
    d.minSlitWidth = 200.0;
    d.dkFlag = 0;
  }
  // About 4 at the peak through the minimum slits.
  void Light(CtlSim& sim, double slits = 200) {
    CurMono->SetSlit(slits, slits);
    ASSERT_EQ(RunCommandBuffer("movemono(0)"), "OK");
    const double s = MonoCalDlg.MC_AutoRange(1);
    ASSERT_GT(s, 0.0);
    ASSERT_EQ(sim.Control("das light " + std::to_string(0.5 * 4.0 / s)), "OK");
  }
  // The calibration log's result lines, for a failure's message.
  static std::string PeakLog() {
    const std::string log = zt::ReadFileBytes(platform::MapPath(MonoCalLog.logPath));
    std::string out;
    for (const char* key : {"done:", "fit done", "final fit", "Error", "climb#", "Accept"})
      for (std::size_t at = 0; (at = log.find(key, at)) != std::string::npos; ++at)
        out += log.substr(at, log.find('\n', at) - at).substr(0, 160) + "\n";
    return out;
  }
  // The bound of a point: three of its final fit's 90 % bars or one step.
  static double Bound(int g, int point, double step) {
    return std::max(3 * MonoCalDlg.pointError[g][point], step);
  }
  // At white light the true angles are zero; at a line both bands stand on
  // it: the band's distance from the line as an angle through the local
  // dispersion of the grating equation (d lambda / d theta = lambda / tan).
  // The grating is held to the one calibrated, which the wavelength alone
  // would not choose for every line.
  static void ExpectOnTruth(CtlSim& sim, int grating, double wvl, double bound, bool hold) {
    CurMono->ForceGrating = 1, CurMono->ForcedGrating = grating;
    ASSERT_EQ(RunCommandBuffer(StrPrintf("movemono(%.2f)", wvl)), "OK");
    CurMono->ForceGrating = 0;
    const auto f = zt::ControlFields(sim.Control("optics"));
    for (int t = 1; t <= 2; ++t) {
      const double angle = f.at("trueangle" + std::to_string(t));
      double off = angle;
      if (wvl > 0) {
        const double band = f.at("band" + std::to_string(t));
        const double perDegree = band / std::tan(angle * M_PI / 180.0) * M_PI / 180.0;
        off = (band - wvl) / perDegree;
      }
      EXPECT_EQ(std::fabs(off) <= bound, hold)
          << "turret " << t << " at " << wvl << ": " << off << " > " << bound;
    }
  }
};

TEST_F(MonoCalPeakSimTest, WhiteLightAndALineOnAQm640LandOnTheTruePeaks) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  Light(*sim);
  MonoCalDlg_Class& d = MonoCalDlg;
  d.calPoints[0][0] = d.calPoints[0][1] = 1;
  d.wvlEdits[0][0] = kPeakLine;
  d.MC_CalSaveBackup();
  std::map<std::string, std::string> cnfBefore;
  for (const char* key : {"Calibration11", "Calibration12"})
    cnfBefore[key] = HardwareCnfGet("Mono", key, "none");
  EXPECT_EQ(d.MC_RunAutoCalibration(), 0) << PeakLog();
  EXPECT_EQ(d.changed, 1);
  EXPECT_EQ(CurMono->cnf[0], 1);
  const double step = 0.001;  // the QM640's turret step
  EXPECT_LT(d.pointError[0][0], 0.005);
  EXPECT_LT(d.pointError[0][1], 0.005);
  ExpectOnTruth(*sim, 0, 0, Bound(0, 0, step), true);
  ExpectOnTruth(*sim, 0, kPeakLine, Bound(0, 1, step), true);
  // The check finds the peaks where the calibration puts them: Nom - Exp
  // within the same bound (at the line through the dispersion there, about
  // 190 Angstrom per degree at 1800 lines/mm), with the re-home test of an
  // extended entry.
  d.checkList = {MC_CheckListEntry(0, 1 | 0x200), MC_CheckListEntry(kPeakLine, 1)};
  d.checkSelected = {1, 0};
  d.gratingsToTest[0] = 1, d.gratingsToTest[1] = d.gratingsToTest[2] = d.gratingsToTest[3] = 0;
  d.rehome = 1, d.rehomeCount = 9;
  ASSERT_EQ(d.MC_RunAutoCheck(), 0) << PeakLog();
  EXPECT_EQ(d.checkRehomes, 5);  // a count of 9 runs 5
  EXPECT_LE(std::fabs(d.checkExp - d.checkNom), std::max(3 * d.checkBar, step) + Bound(0, 0, step))
      << d.checkExp << " " << d.checkNom;
  d.rehome = 0;
  d.checkSelected = {0, 1};
  ASSERT_EQ(d.MC_RunAutoCheck(), 0) << PeakLog();
  const double perAngstrom = 1.0 / 190.0;
  EXPECT_LE(std::fabs(d.checkExp - d.checkNom) * perAngstrom,
            std::max(3 * d.checkBar * perAngstrom, step) + Bound(0, 1, step))
      << d.checkExp << " " << d.checkNom;
  // The same calibration against a truth moved by 0.02 degrees fails (both
  // turrets the same way: the check scans them together).
  ASSERT_EQ(sim->Control("optics offset 1 1 0.057"), "OK");
  ASSERT_EQ(sim->Control("optics offset 1 2 -0.001"), "OK");
  ExpectOnTruth(*sim, 0, 0, Bound(0, 0, step), false);
  ExpectOnTruth(*sim, 0, kPeakLine, Bound(0, 1, step), false);
  d.checkSelected = {1, 0};
  ASSERT_EQ(d.MC_RunAutoCheck(), 0) << PeakLog();
  EXPECT_GT(std::fabs(d.checkExp - d.checkNom), std::max(3 * d.checkBar, step) + Bound(0, 0, step))
      << d.checkExp << " " << d.checkNom;
  // Revert: the calibration of the opening, in memory and in the file.
  d.CalRevert();
  EXPECT_EQ(d.changed, 0);
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(CurMono->awl[0][t], d.backup.awl[0][t]);
    EXPECT_EQ(CurMono->a1[0][t], d.backup.a1[0][t]);
  }
  EXPECT_EQ(CurMono->cnf[0], d.backup.cnf[0]);
  for (const char* key : {"Calibration11", "Calibration12"})
    EXPECT_EQ(HardwareCnfGet("Mono", key, "none"), cnfBefore[key]) << key;
}

// The extended tests of an "x" entry besides the re-home: lead/lag (three
// scans: turret 2 lagging by -L, +L and 0 steps), backlash (reverse, then
// forward) and centring (one step here: the maximum slit is held within one
// doubling of the reference's). Nothing moves the truth, so each scan finds
// the reference's peak within three of the two fits' 90 % bars or one
// step, except under a lag: the scan moves both turrets together, and the
// product of two equal passbands, one shifted by the lag, peaks halfway
// between them: Exp moves by -lag / 2 (1000 steps per degree). The
// configured backlash and lag are back afterwards.
TEST_F(MonoCalPeakSimTest, TheExtendedTestsOfACheckFindThePeakWhereTheirSetUpPutsIt) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  Light(*sim);
  MonoCalDlg_Class& d = MonoCalDlg;
  d.finalRevs = 2;
  d.checkList = {MC_CheckListEntry(0, 1 | 0x200)};
  d.checkSelected = {1};
  d.gratingsToTest[0] = 1, d.gratingsToTest[1] = d.gratingsToTest[2] = d.gratingsToTest[3] = 0;
  d.rehome = 0, d.leadLag = 1, d.leadLagCount = -20, d.backlashTest = 1, d.centering = 1;
  const double slitMax = CurMono->SlitMax;
  const int lash = CurMono->backlash;
  CurMono->SlitMax = 450;
  const int result = d.MC_RunAutoCheck();
  CurMono->SlitMax = slitMax;
  d.leadLag = d.backlashTest = d.centering = 0;
  ASSERT_EQ(result, 0) << PeakLog();
  EXPECT_EQ(d.checkLeadLags, 3);
  EXPECT_EQ(d.checkBacklashes, 2);
  EXPECT_EQ(d.checkCenterings, 1);
  EXPECT_EQ(CurMono->backlash, lash);
  const std::string log = zt::ReadFileBytes(platform::MapPath(MonoCalLog.logPath));
  const double step = 0.001;
  // Every test's line: the Exp it found against the reference's.
  const double ref = d.checkExp;
  int lines = 0;
  const std::pair<const char*, double> shifts[] = {
      {"leadlag=-20, ", 0.010}, {"leadlag=20, ", -0.010}, {"leadlag=0, ", 0.0},
      {"reverse, ", 0.0},       {"forward, ", 0.0},       {"s1,2=450,450, ", 0.0}};
  for (const auto& [key, shift] : shifts) {
    const std::size_t at = log.find(key);
    ASSERT_NE(at, std::string::npos) << key << PeakLog();
    const std::size_t nomExp = log.find("Nom,Exp=", at);
    double nom = 0, exp = 0, b = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + nomExp, "Nom,Exp=%lf, %lf, b=%lf", &nom, &exp, &b), 3)
        << log.substr(at, 120);
    // The bar stands just before ", a,c,d=" (the sign between is the
    // log's own encoding).
    std::size_t bar = log.find(", a,c,d=", nomExp);
    ASSERT_NE(bar, std::string::npos);
    while (bar > nomExp && std::string("0123456789.-").find(log[bar - 1]) != std::string::npos)
      --bar;
    const double db = std::strtod(log.c_str() + bar, nullptr);
    EXPECT_LE(std::fabs(exp - ref - shift), std::max(3 * (db + d.checkBar), step))
        << key << exp << " " << ref;
    ++lines;
  }
  EXPECT_EQ(lines, 6);
}

// The centring test's slit steps: doubled with a step of at least 100, the
// maximum once within 100 of it, at most seven steps (worked by hand).
TEST(MonoCalCheckCenteringTest, TheSlitsDoubleUpToTheMaximumInAtMostSevenSteps) {
  using Steps = std::vector<std::pair<double, double>>;
  struct Case {
    double s1, s2, max;
    Steps expect;
  } const cases[] = {
      {200, 200, 2000, {{400, 400}, {800, 800}, {1600, 1600}, {2000, 2000}}},
      {10, 10, 2000, {{110, 110}, {220, 220}, {440, 440}, {880, 880}, {1760, 1760}, {2000, 2000}}},
      {1,
       1,
       100000,
       {{101, 101}, {202, 202}, {404, 404}, {808, 808}, {1616, 1616}, {3232, 3232}, {6464, 6464}}},
      {1850, 300, 2000, {{2000, 600}}},
      {200, 1000, 2000, {{400, 2000}, {800, 2000}, {1600, 2000}, {2000, 2000}}},
      {400, 400, 450, {{450, 450}}},
  };
  for (const Case& c : cases) EXPECT_EQ(MC_CenteringSlits(c.s1, c.s2, c.max), c.expect) << c.s1;
}

// Neither "Coarse only" nor "Test Only" changes the calibration: memory and
// hardware.cnf stay as they were, byte for byte.
TEST_F(MonoCalPeakSimTest, CoarseOnlyAndTestOnlyLeaveTheCalibrationAsItWas) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  Light(*sim);
  MonoCalDlg_Class& d = MonoCalDlg;
  d.calPoints[0][0] = 1;
  const std::string cnf = zt::ReadFileBytes(home.file("hardware.cnf"));
  const double awl[2] = {CurMono->awl[0][0], CurMono->awl[0][1]};
  for (const auto& [mode, testOnly] : {std::pair{1, 0}, {0, 1}}) {
    d.calMode = mode, d.testOnly = testOnly;
    EXPECT_EQ(d.MC_RunAutoCalibration(), 0) << mode << PeakLog();
    EXPECT_EQ(d.changed, 0) << mode;
    EXPECT_EQ(zt::ReadFileBytes(home.file("hardware.cnf")), cnf) << mode;
    EXPECT_EQ(CurMono->awl[0][0], awl[0]);
    EXPECT_EQ(CurMono->awl[0][1], awl[1]);
  }
  // The test run still found the peak where the truth is.
  EXPECT_NEAR(d.peakAngles[0], -0.037, Bound(0, 0, 0.001));
  EXPECT_NEAR(d.peakAngles[1], 0.021, Bound(0, 0, 0.001));
}

// The simulator killed while a point is measured: one lost-link line, the
// readings so far in the log, the calibration and hardware.cnf untouched,
// and the procedure ends.
TEST_F(MonoCalPeakSimTest, AKilledSimulatorMidPointChangesNothing) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  Light(*sim);
  MonoCalDlg_Class& d = MonoCalDlg;
  d.calPoints[0][0] = 1;
  d.logLevel = 111;  // every reading in the log
  const std::string cnf = zt::ReadFileBytes(home.file("hardware.cnf"));
  const double awl = CurMono->awl[0][0];
  const std::size_t before = sim->LogLines("> B010").size();
  std::thread killer([&] {
    sim->WaitForLog([before](const std::string& log) {
      std::size_t n = 0;
      for (std::size_t at = 0; (at = log.find("> B010", at)) != std::string::npos; ++at) ++n;
      return n >= before + 30;
    });
    sim->Kill();
  });
  EXPECT_EQ(d.MC_RunAutoCalibration(), 1);
  killer.join();
  EXPECT_EQ(d.changed, 0);
  EXPECT_EQ(d.lastRunFailed, 1);
  EXPECT_EQ(CurMono->awl[0][0], awl);
  EXPECT_EQ(zt::ReadFileBytes(home.file("hardware.cnf")), cnf);
  const std::string log = zt::ReadFileBytes(platform::MapPath(MonoCalLog.logPath));
  std::size_t lost = 0;
  for (std::size_t at = 0; (at = log.find("controller link is lost", at)) != std::string::npos;
       ++at)
    ++lost;
  EXPECT_EQ(lost, 1u) << PeakLog();
  EXPECT_NE(log.find("autorangesig="), std::string::npos);
  EXPECT_NE(log.find("Calibration aborted due to acquisition or fitting error"), std::string::npos);
}

// Abort (the dialog's button, from another thread) in the middle of a point
// stores nothing for it.
TEST_F(MonoCalPeakSimTest, AbortMidPointStoresNothing) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  Light(*sim);
  MonoCalDlg_Class& d = MonoCalDlg;
  d.calPoints[0][0] = 1;
  const std::string cnf = zt::ReadFileBytes(home.file("hardware.cnf"));
  const double awl = CurMono->awl[0][0];
  const std::size_t before = sim->LogLines("> B010").size();
  std::thread aborter([&] {
    sim->WaitForLog([before](const std::string& log) {
      std::size_t n = 0;
      for (std::size_t at = 0; (at = log.find("> B010", at)) != std::string::npos; ++at) ++n;
      return n >= before + 30;
    });
    MonoCalDlg.abort = 1;
  });
  EXPECT_EQ(d.MC_RunAutoCalibration(), 1);
  aborter.join();
  EXPECT_EQ(d.changed, 0);
  EXPECT_EQ(d.peakStored, 0);
  EXPECT_EQ(CurMono->awl[0][0], awl);
  EXPECT_EQ(zt::ReadFileBytes(home.file("hardware.cnf")), cnf);
  const std::string log = zt::ReadFileBytes(platform::MapPath(MonoCalLog.logPath));
  EXPECT_NE(log.find("Calibration aborted by user."), std::string::npos);
}

// The DK242 at white light (its stepping mode): the step offsets the
// calibration stores into the monochromator's memory (words 14 and 17 for
// grating 1) put zero order on the TRUE zero.
TEST_F(MonoCalPeakSimTest, WhiteLightOnADk242StoresTheStepOffsetsOfTheTruePeak) {
  auto sim = StartDk242();
  ASSERT_TRUE(sim);
  Light(*sim, 1000);
  MonoCalDlg_Class& d = MonoCalDlg;
  d.dkFlag = 1;
  d.minSlitWidth = 1000.0;  // the DK default
  d.calPoints[0][0] = 1;
  // A word as the signed 16-bit step offset the monochromator counts.
  auto word = [&](int n) {
    const int v = static_cast<int>(
        zt::ControlFields(sim->Control("dk242 mem")).at("mem#" + std::to_string(n)));
    return v >= 0x8000 ? v - 0x10000 : v;
  };
  const int before14 = word(14), before17 = word(17);
  EXPECT_EQ(d.MC_RunAutoCalibration(), 0) << PeakLog();
  EXPECT_EQ(d.changed, 1);
  const double spd = static_cast<DK242Mono_Class*>(CurMono)->stepsPerDegree;
  const double step = 1.0 / spd;
  // The stored words moved by the peak's angles in whole steps.
  EXPECT_NEAR((word(14) - before14) * step, -0.037, Bound(0, 0, step) + step);
  EXPECT_NEAR((word(17) - before17) * step, 0.021, Bound(0, 0, step) + step);
  ExpectOnTruth(*sim, 0, 0, Bound(0, 0, step), true);
  ASSERT_EQ(sim->Control("optics offset 1 1 0.057"), "OK");
  ASSERT_EQ(sim->Control("optics offset 1 2 -0.041"), "OK");
  ExpectOnTruth(*sim, 0, 0, Bound(0, 0, step), false);
}

// The turret dialog driven through its window: what the monochromator lacks
// is disabled and cleared, the controls reach their fields and the
// monochromator's overrides, and the check list is edited, saved and loaded.
class MonoCalDialogTest : public MonoCalSimTest, public zt::DialogDriver {
 protected:
  void SetUp() override {
    MonoCalSimTest::SetUp();
    platform::SetUiThread(std::this_thread::get_id());
    Mono_Class& m = MonoModelObject(5);  // the QM640
    CurMono = &m;
    m.MonoCalRead();
    m.nturrets = 2, m.nGratings = 3;  // whatever an earlier test left
    MonoCalDlg_Class& d = MonoCalDlg;
    d.changed = 0, d.minSlitWidth = 200, d.filterChoice = 0, d.calMode = 0;
    for (int& g : d.gratingsToTest) g = 1;
    for (auto& row : d.calPoints) row[0] = row[1] = row[2] = 0;  // the object outlives a test
  }
  void TearDown() override {
    platform::SetFileDialogResponder(nullptr);
    ResetDialogFramework();
    MonoCalSimTest::TearDown();
  }
  static bool Visible(const platform::DialogRequest& r, int id) {
    return platform::IsWindowVisible(Item(r, id));
  }
};

TEST_F(MonoCalDialogTest, OneGratingDisablesAndClearsTheOthersAndTheControlsReachTheirFields) {
  CurMono->nGratings = 1;
  zt::UiScript script;
  script.Dialog([&](const platform::DialogRequest& r) {
    // Gratings 2 to 4: points, edits, tests and checks disabled; the tests
    // cleared.
    for (const int id : {4007, 4009, 4013, 427, 4029, 4035, 4234, 4235, 4240, 4252, 4253, 4254})
      EXPECT_FALSE(Enabled(r, id)) << id;
    for (const int id : {4234, 4235, 4240}) EXPECT_FALSE(Checked(r, id)) << id;
    for (const int id : {4005, 4008, 4010, 4012, 4233, 4250, 3003})
      EXPECT_TRUE(Enabled(r, id)) << id;
    EXPECT_TRUE(Checked(r, 4233));
    // Nothing changed yet: no revert, a plain exit; no DK functions.
    EXPECT_TRUE(Visible(r, 4297));
    EXPECT_FALSE(Enabled(r, 4297));
    EXPECT_FALSE(Visible(r, 4462));
    EXPECT_EQ(Text(r, 4295), "E&xit");
    EXPECT_EQ(Text(r, 4201), StrPrintf("%.2f", CurMono->TurretWvlGet(1)));
    Click(r, 3017);  // filter 0.5
    Click(r, 4285);  // coarse only
    Click(r, 4005);  // white light of grating 1
    Type(r, 4113, "5");
    Type(r, 4012, "4358.33");
    Click(r, 4295);
  });
  EXPECT_EQ(DialogDisplay(&MonoCalDlg), 1);
  MonoCalDlg_Class& d = MonoCalDlg;
  EXPECT_EQ(d.gratingsToTest[1], 0);
  EXPECT_EQ(d.gratingsToTest[3], 0);
  EXPECT_EQ(d.calMode, 1);
  EXPECT_EQ(d.calPoints[0][0], 1);
  EXPECT_EQ(d.wvlEdits[0][0], 4358.33);
  EXPECT_EQ(d.minSlitWidth, 10.2);  // held within the slits' range
  EXPECT_EQ(d.filterChoice, 2);
  EXPECT_EQ(CurMono->filter.overrideFlag, 2);
  EXPECT_EQ(CurMono->filter.overridePos, 0.5);
}

// Two and four gratings: each grating's points, tests and check boxes are
// there exactly for the gratings the monochromator has; a test of a
// grating it does not have is cleared.
TEST_F(MonoCalDialogTest, TwoAndFourGratingsEnableTheirOwnPointsTestsAndChecks) {
  const int points[4] = {4005, 4007, 4029, 4035};
  const int tests[4] = {4233, 4234, 4235, 4240};
  const int checks[4] = {4250, 4252, 4253, 4254};
  for (const int gratings : {2, 4}) {
    CurMono->nGratings = gratings;
    for (int& g : MonoCalDlg.gratingsToTest) g = 1;
    zt::UiScript script;
    script.Dialog([&](const platform::DialogRequest& r) {
      for (int g = 0; g < 4; ++g) {
        const bool there = g < gratings;
        EXPECT_EQ(Enabled(r, points[g]), there) << gratings << " " << g;
        EXPECT_EQ(Enabled(r, tests[g]), there) << gratings << " " << g;
        EXPECT_EQ(Enabled(r, checks[g]), there) << gratings << " " << g;
        EXPECT_EQ(Checked(r, tests[g]), there) << gratings << " " << g;
      }
      Click(r, 4295);
    });
    EXPECT_EQ(DialogDisplay(&MonoCalDlg), 1);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(MonoCalDlg.gratingsToTest[g], g < gratings ? 1 : 0);
  }
  CurMono->nGratings = 3;
}

TEST_F(MonoCalDialogTest, ADkHidesRevertShowsItsFunctionsAndDisablesWhatItCannotDo) {
  Mono_Class& dk = MonoModelObject(0);  // the DK242
  CurMono = &dk;
  dk.nGratings = 3, dk.nturrets = 2;
  zt::UiScript script;
  script.Dialog([&](const platform::DialogRequest& r) {
    EXPECT_FALSE(Visible(r, 4297));
    EXPECT_TRUE(Visible(r, 4462));
    for (const int id : {4320, 4332, 4011, 4301, 4232, 4225, 4229, 4230, 4231, 4010, 4025})
      EXPECT_FALSE(Enabled(r, id)) << id;
    EXPECT_TRUE(Enabled(r, 4008));
    EXPECT_EQ(Text(r, 4295), "E&xit");
    Click(r, 4295);
  });
  EXPECT_EQ(DialogDisplay(&MonoCalDlg), 1);
  EXPECT_EQ(MonoCalDlg.dkFlag, 1);
}

// Add, Change and Delete on the check list; a saved list loads back; a file
// with a line that is not an entry is refused whole, naming the line.
TEST_F(MonoCalDialogTest, TheCheckListIsEditedSavedAndLoadedWhole) {
  MonoCalDlg_Class& d = MonoCalDlg;
  d.window = nullptr;
  d.checkList.clear(), d.checkSelected.clear(), d.checkCaret = -1;
  d.checkWvl = 5000.0;
  int flags[5] = {1, 1, 0, 0, 0};
  std::copy(std::begin(flags), std::end(flags), std::begin(d.checkGratings));
  ASSERT_EQ(d.DialogProcess(4241, 0), 1);
  EXPECT_EQ(d.checkList, std::vector<std::string>{" 5000.00  12___"});
  // Change without a selection leaves the list as it was.
  d.checkSelected.assign(1, 0);
  d.checkWvl = 6000.0;
  ASSERT_EQ(d.DialogProcess(4243, 0), 1);
  EXPECT_EQ(d.checkList, std::vector<std::string>{" 5000.00  12___"});
  d.checkSelected.assign(1, 1), d.checkCaret = 0;
  ASSERT_EQ(d.DialogProcess(4243, 0), 1);
  EXPECT_EQ(d.checkList, std::vector<std::string>{" 6000.00  12___"});
  d.checkWvl = 4000.0;
  d.checkGratings[1] = 0, d.checkGratings[4] = 1;
  ASSERT_EQ(d.DialogProcess(4241, 0), 1);
  ASSERT_EQ(d.checkList.size(), 2u);
  EXPECT_EQ(d.checkList[0], " 4000.00  1___x");
  // Picking an entry puts it into the edit and the boxes.
  d.checkCaret = 1;
  ASSERT_EQ(d.DialogProcess(4307, 1), 1);
  EXPECT_EQ(d.checkWvl, 6000.0);
  EXPECT_EQ(d.checkGratings[1], 1);
  EXPECT_EQ(d.checkGratings[4], 0);

  // Saved under a name without an extension: ".chk" is added.
  const std::string stem = home.path() + "mylist";
  std::string chosen = stem;
  platform::SetFileDialogResponder([&](const platform::FileDialogRequest&) {
    platform::FileDialogAnswer a;
    a.result = 1, a.path = chosen;
    return a;
  });
  ASSERT_EQ(d.DialogProcess(4249, 0), 1);
  EXPECT_EQ(zt::ReadFileBytes(platform::MapPath(stem + ".chk")),
            std::string(" 4000.00  1___x\r\n 6000.00  12___\r\n"));  // a text file's line ends
  d.checkSelected.assign(d.checkList.size(), 1);
  ASSERT_EQ(d.DialogProcess(4245, 0), 1);
  EXPECT_TRUE(d.checkList.empty());
  ASSERT_EQ(d.DialogProcess(4247, 0), 1);
  EXPECT_EQ(d.checkList.size(), 2u);

  // Bad files: nothing of them is taken, the line is named.
  struct BadFile {
    const char* text;
    int line;
  };
  for (const BadFile& bad :
       {BadFile{"5000.00 1\nhello\n", 2}, BadFile{"\n-3 1\n", 2}, BadFile{"5000 1 q\n", 1}}) {
    chosen = home.path() + "bad.chk";
    {
      std::ofstream out(platform::MapPath(chosen), std::ios::binary);
      out << bad.text;
    }
    zt::UiScript script;
    script.Box([&](const platform::BoxRequest& r) {
      EXPECT_NE(r.text.find(StrPrintf("Line %d ", bad.line)), std::string::npos) << r.text;
      return IDOK;
    });
    ASSERT_EQ(d.DialogProcess(4247, 0), 1);
    EXPECT_EQ(d.checkList.size(), 2u) << bad.text;
  }
  // An empty line adds nothing.
  chosen = home.path() + "gap.chk";
  {
    std::ofstream out(platform::MapPath(chosen), std::ios::binary);
    out << "5461.00 1\n\n4358.33 2\n";
  }
  ASSERT_EQ(d.DialogProcess(4247, 0), 1);
  EXPECT_EQ(d.checkList.size(), 2u);
  EXPECT_EQ(d.checkList[0], " 4358.33  _2___");
}

// Revert asks first: No keeps the change; Yes restores the backup of the
// opening in memory and in hardware.cnf, where a grating that had no
// calibration keys has none again.
TEST_F(MonoCalDialogTest, RevertAsksAndRestoresTheBackup) {
  MonoCalDlg_Class& d = MonoCalDlg;
  d.window = nullptr;
  Mono_Class& m = *CurMono;
  m.cnf[1] = 0;
  HardwareCnfPut("Mono", "Calibration21", nullptr);
  ASSERT_EQ(d.DialogWM_INITDIALOG_Local(), 1);
  const std::string key11 = HardwareCnfGet("Mono", "Calibration11", "none");
  const double awl = m.awl[0][0], a1 = m.a1[1][0];
  // As a calibration leaves it: grating 1 moved, grating 2 calibrated for
  // the first time.
  m.awl[0][0] = awl + 0.5, m.a1[1][0] = a1 + 0.25;
  m.cnf[0] = m.cnf[1] = 1;
  m.MonoCalSave();
  d.changed = 1;
  ASSERT_NE(HardwareCnfGet("Mono", "Calibration21", "none"), "none");
  std::string asked;
  int answer = IDNO;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    if (r.title == "Revert?") {
      asked = r.text;
      return answer;
    }
    return platform::DefaultBoxAnswer(r.flags);
  });
  ASSERT_EQ(d.DialogProcess(4297, 0), 1);
  EXPECT_EQ(asked, "Revert to previous monochromator calibration values?");
  EXPECT_EQ(m.awl[0][0], awl + 0.5);
  EXPECT_EQ(d.changed, 1);
  answer = IDYES;
  ASSERT_EQ(d.DialogProcess(4297, 0), 1);
  platform::SetBoxResponder(nullptr);
  EXPECT_EQ(m.awl[0][0], awl);
  EXPECT_EQ(m.a1[1][0], a1);
  EXPECT_EQ(m.cnf[1], 0);
  EXPECT_EQ(d.changed, 0);
  EXPECT_EQ(HardwareCnfGet("Mono", "Calibration11", "none"), key11);
  EXPECT_EQ(HardwareCnfGet("Mono", "Calibration21", "none"), "none");
}

// The DK memory dialog against the simulator's DK242 memory: a word typed
// is written as the monochromator counts it, a bad value or a protected word
// writes nothing.
class MonoCalDkMemoryTest : public MonoCalSimTest {
 protected:
  void SetUp() override {
    MonoCalSimTest::SetUp();
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes.push_back(r.text);
      if (!answers.empty() &&
          (r.title == "Update Factory Settings" || r.title == "Reset To Factory Settings")) {
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
      }
      return platform::DefaultBoxAnswer(r.flags);
    });
  }
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    MonoCalSimTest::TearDown();
  }
  // Chooses the list's line of a word and types the value.
  static int Write(int word, const std::string& text) {
    MonoDKDlg_Class& k = MonoDKDlg;
    k.selectedLine = -1;
    for (std::size_t i = 0; i < k.lines.size(); ++i)
      if (std::atoi(k.lines[i].c_str()) == word) k.selectedLine = static_cast<int>(i);
    EXPECT_EQ(k.DialogProcess(3005, 1), 1);
    EXPECT_EQ(k.word, word);
    k.valueText = text;
    EXPECT_EQ(k.DialogProcess(3011, 0), 1);
    return k.word;
  }
  static int Mem(CtlSim& sim, int n) {
    return static_cast<int>(
        zt::ControlFields(sim.Control("dk242 mem")).at("mem#" + std::to_string(n)));
  }
  std::vector<std::string> boxes;
  std::vector<int> answers;
};

TEST_F(MonoCalDkMemoryTest, AWordIsWrittenAsTypedAndABadValueWritesNothing) {
  auto sim = StartDk242();
  ASSERT_TRUE(sim);
  MonoDKDlg_Class& k = MonoDKDlg;
  k.window = nullptr;
  CurMono->MemDump();
  ASSERT_EQ(k.DialogWM_INITDIALOG_Local(), 1);
  // The Calc line shows its constant; choosing it takes the value text.
  Write(20, "0.9");
  EXPECT_NEAR(std::strtod(k.lines[14].c_str() + k.lines[14].find('>') + 1, nullptr), 0.9, 1e-7)
      << k.lines[14];
  struct Case {
    int word;
    const char* text;
    std::vector<std::pair<int, int>> words;  // what the monochromator then holds
  };
  const Case cases[] = {
      {20, "1.5", {{20, 0}, {21, 384}}},  // 1.5 x 2^24 = 384 x 65536
      {22, "0.25", {{22, 0}, {23, 64}}},
      {15, "200", {{15, 200}}},
      {16, "-3", {{16, 65533}}},  // a negative offset as 16 bits
      {29, "1f", {{29, 31}}},
  };
  for (const Case& c : cases) {
    Write(c.word, c.text);
    for (const auto& [w, v] : c.words) EXPECT_EQ(Mem(*sim, w), v) << c.text << " word " << w;
  }
  const std::string before = sim->Control("dk242 mem");
  for (const auto& [w, text] : std::vector<std::pair<int, std::string>>{
           {15, "12abc"}, {15, "70000"}, {20, "-1"}, {22, ""}, {29, "xyz"}, {1, "5"}, {2, "5"}}) {
    boxes.clear();
    Write(w, text);
    EXPECT_EQ(sim->Control("dk242 mem"), before) << w << " " << text;
    ASSERT_EQ(boxes.size(), 1u) << w << " " << text;
    if (w <= 2)
      EXPECT_EQ(boxes[0], "Can not rewrite this value");
    else
      EXPECT_NE(boxes[0].find("nothing was written"), std::string::npos) << boxes[0];
  }
}

TEST_F(MonoCalDkMemoryTest, TheFactoryCopyIsKeptInAFileFirstAndBothQuestionsMustBeYes) {
  auto sim = StartDk242();
  ASSERT_TRUE(sim);
  MonoDKDlg_Class& k = MonoDKDlg;
  k.window = nullptr;
  // Word 1 zero: refused outright.
  ASSERT_EQ(CurMono->MemWrite(1, 0), 1);
  ASSERT_EQ(CurMono->MemWrite(11, 7), 1);
  CurMono->MemDump();
  ASSERT_EQ(k.DialogWM_INITDIALOG_Local(), 1);
  const std::string zeros = sim->Control("dk242 mem");
  ASSERT_EQ(k.DialogProcess(3006, 0), 1);
  EXPECT_EQ(boxes, std::vector<std::string>{"Can not update factory values with zeros"});
  EXPECT_EQ(sim->Control("dk242 mem"), zeros);
  ASSERT_EQ(CurMono->MemWrite(1, 0xAAAA), 1);
  CurMono->MemDump();
  k.DialogWM_INITDIALOG_Local();
  const std::string start = sim->Control("dk242 mem");
  // No to either question writes nothing.
  for (const std::vector<int>& say : {std::vector<int>{IDNO}, std::vector<int>{IDYES, IDNO}}) {
    answers = say;
    ASSERT_EQ(k.DialogProcess(3006, 0), 1);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(sim->Control("dk242 mem"), start);
  }
  // The file cannot be written ("monocal" is a file here): refused.
  {
    std::ofstream block(home.path() + "monocal");
    block << "in the way";
  }
  answers = {IDYES, IDYES};
  boxes.clear();
  ASSERT_EQ(k.DialogProcess(3006, 0), 1);
  EXPECT_EQ(sim->Control("dk242 mem"), start);
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.back().find("nothing was changed"), std::string::npos) << boxes.back();
  std::filesystem::remove(home.path() + "monocal");
  // Both Yes: the old factory words in the file, then the working words
  // over them.
  const int oldFactory = Mem(*sim, 42);
  answers = {IDYES, IDYES};
  ASSERT_EQ(k.DialogProcess(3006, 0), 1);
  const std::string saved = zt::ReadFileBytes(platform::MapPath(k.factoryFile));
  EXPECT_NE(saved.find("mem#42=" + std::to_string(oldFactory)), std::string::npos) << saved;
  for (int w = 11; w <= 33; ++w) EXPECT_EQ(Mem(*sim, w + 31), Mem(*sim, w)) << w;
  // And back: a changed working word returns to the factory copy.
  ASSERT_EQ(CurMono->MemWrite(12, 99), 1);
  CurMono->MemDump();
  k.DialogWM_INITDIALOG_Local();
  answers = {IDYES, IDYES};
  ASSERT_EQ(k.DialogProcess(3008, 0), 1);
  EXPECT_EQ(Mem(*sim, 12), Mem(*sim, 43));
  EXPECT_NE(Mem(*sim, 12), 99);
}

// The slit dialog and the DK memory dialog through their windows: a single
// turret disables what belongs to the second, gratings that are not there
// cannot be chosen, and a word must be chosen before it can be rewritten.
TEST_F(MonoCalDialogTest, TheSlitAndDkDialogsDisableWhatIsNotThere) {
  CurMono->nturrets = 1, CurMono->nGratings = 2;
  zt::UiScript script;
  script.Dialog([&](const platform::DialogRequest& r) {
    for (const int id : {4413, 4426, 4434, 4407, 3003, 3029, 3030, 3031, 3032})
      EXPECT_FALSE(Enabled(r, id)) << id;
    for (const int id : {4405, 4401, 4409, 3027, 3028}) EXPECT_TRUE(Enabled(r, id)) << id;
    Click(r, 3028);  // grating 2
    Click(r, 4295);
  });
  EXPECT_EQ(DialogDisplay(&MonoSlitCalDlg), 1);
  EXPECT_EQ(MonoSlitCalDlg.gratingChoice, 2);
  script.Dialog([&](const platform::DialogRequest& r) {
    EXPECT_FALSE(Enabled(r, 3011));
    EXPECT_EQ(Text(r, 3011), "ReWrite NovRam");
    EXPECT_FALSE(Enabled(r, 4493));
    EXPECT_TRUE(Enabled(r, 4492));
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&MonoDKDlg), 1);
  EXPECT_EQ(MonoDKDlg.lines.size(), 29u);
}

// ---- the manual control ----

class MonoCalManualTest : public MonoCalSimTest, public zt::DialogDriver {
 protected:
  void SetUp() override {
    MonoCalSimTest::SetUp();
    platform::SetUiThread(std::this_thread::get_id());
    platform::InstallWindowPump();
    MonoManualDlg_Class& d = MonoManualDlg;
    d.window = nullptr;
    d.exTurrets = d.exSlits = d.exFilter = d.exSource = 0;
    d.exTurretHome = d.exSlitsHome = d.exFilterHome = d.exSourceHome = 0;
    d.jogIndex = 0, d.revs = 1, d.continuous = 0;
    d.signalRepaints = 0, d.exerciseLines = 0, d.exerciseStop = 0;
  }
  void TearDown() override {
    MonoManualDlg.McSignalStop();
    MonoManualDlg.window = nullptr;
    ResetDialogFramework();
    MonoCalSimTest::TearDown();
  }
  // Pumps the window messages until done() holds; false after a deadline
  // far beyond any reading's time.
  template <class Done>
  static bool McManualWait(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      platform::PumpWindowMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  static double TrueAngle(CtlSim& sim, int turret) {
    return zt::ControlFields(sim.Control("optics")).at("trueangle" + std::to_string(turret));
  }
};

// The jog buttons: turret 1, turret 2 or both, toward the UV or the IR, by
// the chosen jog size; the simulator's true angles move by the steps at
// 1000 steps per degree (the QM640's turret motors).
TEST_F(MonoCalManualTest, JogsMoveTheChosenTurretsByTheJogSize) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK");
  MonoManualDlg_Class& d = MonoManualDlg;
  struct Case {
    int jog, control, steps1, steps2;
  } const cases[] = {
      {2, 3062, 100, 100},      // "+ (IR)" of both, 100-step jogs
      {0, 3057, -1, 0},         // "- (UV)" of turret 1, 1-step jogs
      {1, 3060, 0, 10},         // "+ (IR)" of turret 2
      {3, 3061, -1000, -1000},  // "- (UV)" of both, 1000-step jogs
      {2, 3058, 0, -100},       // "- (UV)" of turret 2
      {1, 3059, 10, 0},         // "+ (IR)" of turret 1
  };
  for (const Case& c : cases) {
    const int s1 = CurMono->StepGet(1), s2 = CurMono->StepGet(2);
    const double t1 = TrueAngle(*sim, 1), t2 = TrueAngle(*sim, 2);
    d.jogIndex = c.jog;
    EXPECT_EQ(d.DialogProcess(c.control, 0), 1);
    EXPECT_EQ(CurMono->StepGet(1), s1 + c.steps1) << c.control;
    EXPECT_EQ(CurMono->StepGet(2), s2 + c.steps2) << c.control;
    EXPECT_NEAR(TrueAngle(*sim, 1) - t1, c.steps1 / 1000.0, 1e-6) << c.control;
    EXPECT_NEAR(TrueAngle(*sim, 2) - t2, c.steps2 / 1000.0, 1e-6) << c.control;
  }
}

// The continuous signal repaints the signal box as readings arrive, until
// the dialog is left with Esc or Cancel; the thread has ended by then and
// no repaint comes after.
TEST_F(MonoCalManualTest, TheContinuousSignalRepaintsUntilEscOrCancel) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("movemono(0)"), "OK");
  MonoManualDlg_Class& d = MonoManualDlg;
  for (const bool esc : {true, false}) {
    d.signalRepaints = 0;
    zt::UiScript script;
    script.Dialog([&](const platform::DialogRequest& r) {
      EXPECT_EQ(Text(r, 3085), "");
      Click(r, 3088);
      ASSERT_TRUE(McManualWait([&] { return d.signalRepaints.load() >= 3; }));
      EXPECT_GT(std::strtod(Text(r, 3085).c_str(), nullptr), 0.0) << Text(r, 3085);
      if (esc)
        platform::PostMessage(platform::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
      else
        Click(r, 2);
    });
    EXPECT_EQ(DialogDisplay(&MonoManualDlg), 0) << esc;
    EXPECT_EQ(d.signalRunning.load(), 0) << esc;
    const int repaints = d.signalRepaints.load();
    platform::PumpWindowMessages();
    EXPECT_EQ(d.signalRepaints.load(), repaints);
    EXPECT_EQ(d.continuous, 0);
  }
}

// A killed simulator ends the continuous signal at its next reading: the
// lost-link error in the status line, the box unchecked, the dialog still
// usable.
TEST_F(MonoCalManualTest, AKilledSimulatorEndsTheContinuousSignalWithTheLostLinkError) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  MonoManualDlg_Class& d = MonoManualDlg;
  zt::UiScript script;
  // The acquisition reports the lost link in its own box.
  std::vector<std::string> boxes;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    boxes.push_back(r.text);
    return platform::DefaultBoxAnswer(r.flags);
  });
  script.Dialog([&](const platform::DialogRequest& r) {
    Click(r, 3088);
    ASSERT_TRUE(McManualWait([&] { return d.signalRepaints.load() >= 1; }));
    sim->Kill();
    ASSERT_TRUE(McManualWait([&] { return d.signalRunning.load() == 0; }));
    ASSERT_TRUE(McManualWait([&] { return !Checked(r, 3088); }));
    EXPECT_EQ(Text(r, 3111), "Error: the controller link is lost");
    Click(r, 2);
  });
  EXPECT_EQ(DialogDisplay(&MonoManualDlg), 0);
  // One reading met the dead link: its report once, no reading after it.
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(),
                       "ZOLTA32 lost communication with remote hardware, ending data collection."),
            1)
      << testing::PrintToString(boxes);
}

TEST_F(MonoCalManualTest, AnExerciseWithNoPartSelectedEndsAtOnce) {
  CurMono = &MonoModelObject(5);
  zt::UiScript script;
  script.BoxAnswer(IDOK);
  EXPECT_EQ(MonoManualDlg.DialogProcess(3103, 0), 1);
  ASSERT_EQ(script.boxes_seen.size(), 1u);
  EXPECT_EQ(script.boxes_seen[0].text, "Exercise procedure ended.");
  EXPECT_EQ(MonoManualDlg.exerciseRunning.load(), 0);
  const std::string log = zt::ReadFileBytes(platform::MapPath(MonoCalLog.logPath));
  EXPECT_NE(log.find("Exercise Procedure Started"), std::string::npos);
  EXPECT_EQ(log.find("Exercise Slits"), std::string::npos);
}

// The exercise repeats its parts until stopped and writes each timing line
// to the calibration log. With two gratings the turret part visits only
// gratings 2 and 1. Stopped mid-part, it ends there: the wavelength is not
// reset.
TEST_F(MonoCalManualTest, TheExerciseWritesItsTimingsToTheLogUntilStopped) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  MonoManualDlg_Class& d = MonoManualDlg;
  CurMono->nGratings = 2;
  d.exTurrets = 1, d.exSlits = 1;
  // One repetition is 2 turret lines and 4 slit lines; the stop comes
  // within the second.
  std::thread stopper([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (d.exerciseLines.load() < 8 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.exerciseStop = 1;
  });
  zt::UiScript script;
  script.BoxAnswer(IDOK);
  EXPECT_EQ(d.DialogProcess(3103, 0), 1);
  stopper.join();
  ASSERT_EQ(script.boxes_seen.size(), 1u);
  EXPECT_EQ(script.boxes_seen[0].text, "Exercise procedure ended.");
  const std::string log = zt::ReadFileBytes(platform::MapPath(MonoCalLog.logPath));
  auto count = [&](const std::string& what) {
    int n = 0;
    for (std::size_t at = 0; (at = log.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_GE(count("Exercise Turrets: "), 2);
  EXPECT_GE(count("1 -> 2, "), 2) << log;
  EXPECT_GE(count("2 -> 1, "), 2);
  EXPECT_EQ(count("-> 3"), 0);
  EXPECT_GE(count("Exercise Slits: "), 1);
  EXPECT_GE(count("opening="), 4);
  EXPECT_NE(log.find(" sec, closing="), std::string::npos);
  EXPECT_NE(log.find("Exercise procedure ended."), std::string::npos);
  EXPECT_EQ(d.exerciseRunning.load(), 0);
}

// The turret-homing part with four gratings visits gratings 3, 2 and 1
// (never the fourth), homing the turrets at each; every homing succeeds on
// the simulator's true pins.
TEST_F(MonoCalManualTest, TheTurretHomingExerciseWithFourGratingsVisitsThreeTwoOne) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  MonoManualDlg_Class& d = MonoManualDlg;
  CurMono->nGratings = 4;
  // The fixture has no light-source stage: no grating asks for a source.
  for (int& source : CurMono->GratingSource) source = 0;
  d.exTurretHome = 1;
  std::thread stopper([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (d.exerciseLines.load() < 3 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.exerciseStop = 1;
  });
  zt::UiScript script;
  script.BoxAnswer(IDOK);
  EXPECT_EQ(d.DialogProcess(3103, 0), 1);
  stopper.join();
  ASSERT_EQ(script.boxes_seen.size(), 1u);
  EXPECT_EQ(script.boxes_seen[0].text, "Exercise procedure ended.");
  const std::string log = zt::ReadFileBytes(platform::MapPath(MonoCalLog.logPath));
  const std::size_t to3 = log.find(" -> 3, "), to2 = log.find("3 -> 2, "),
                    to1 = log.find("2 -> 1, ");
  ASSERT_NE(to3, std::string::npos) << log;
  ASSERT_NE(to2, std::string::npos) << log;
  ASSERT_NE(to1, std::string::npos) << log;
  EXPECT_LT(to3, to2);
  EXPECT_LT(to2, to1);
  EXPECT_EQ(log.find("-> 4"), std::string::npos);
  EXPECT_EQ(log.find("Error homing grating turrets"), std::string::npos) << log;
  EXPECT_NE(log.find("homing time = "), std::string::npos);
}

// A simulator killed during the exercise ends it at the next move: the
// lost-link error once in the log, the error box, no hang.
TEST_F(MonoCalManualTest, AKilledSimulatorEndsTheExerciseWithTheLostLinkError) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  MonoManualDlg_Class& d = MonoManualDlg;
  d.exSlits = 1;
  std::thread killer([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (d.exerciseLines.load() < 1 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sim->Kill();
  });
  // The monochromator's move reports the dead link in boxes of its own
  // (one "IO Card Error" per slit motor); the exercise ends after that one
  // move, with its own box last.
  std::vector<std::string> boxes;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    boxes.push_back(r.text);
    return platform::DefaultBoxAnswer(r.flags);
  });
  EXPECT_EQ(d.DialogProcess(3103, 0), 1);
  killer.join();
  platform::SetBoxResponder(nullptr);
  ASSERT_FALSE(boxes.empty());
  const auto card = std::count_if(boxes.begin(), boxes.end(), [](const std::string& b) {
    return b.rfind("IO Card Error", 0) == 0;
  });
  EXPECT_LE(card, 2) << testing::PrintToString(boxes);
  EXPECT_EQ(boxes.back(), "Error: One or more errors detected during exercise procedure.");
  const std::string log = zt::ReadFileBytes(platform::MapPath(MonoCalLog.logPath));
  const std::string lost = "exercise stopped: the controller link is lost";
  const std::size_t at = log.find(lost);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(log.find(lost, at + 1), std::string::npos);
  EXPECT_GE(d.exerciseLines.load(), 1);
  EXPECT_EQ(d.exerciseRunning.load(), 0);
}

// Exit while the exercise runs is refused: it stops the exercise, and the
// dialog stays open until Exit comes again.
TEST_F(MonoCalManualTest, ExitDuringTheExerciseIsRefusedAndStopsIt) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  MonoManualDlg_Class& d = MonoManualDlg;
  zt::UiScript script;
  script.BoxAnswer(IDOK);
  script.Dialog([&](const platform::DialogRequest& r) {
    Click(r, 3091);  // "Slits"
    // Exit arrives while the exercise pumps its first status.
    platform::PostMessage(r.dialog, WM_COMMAND, IDOK, 0);
    Click(r, 3103);
    EXPECT_TRUE(platform::IsWindow(r.dialog));
    EXPECT_EQ(d.exerciseRunning.load(), 0);
    EXPECT_LT(d.exerciseLines.load(), 4);
    Click(r, 1);
  });
  EXPECT_EQ(DialogDisplay(&MonoManualDlg), 1);
  ASSERT_EQ(script.boxes_seen.size(), 1u);
  EXPECT_EQ(script.boxes_seen[0].text, "Exercise procedure ended.");
}

// The hardware window's entry: the calibration dialogs' log level from the
// diagnose switch and the keys held, then the dialog.
TEST_F(MonoCalManualTest, TheMenuEntrySetsTheLogLevelFromTheKeysHeld) {
  CurMono = &MonoModelObject(5);
  struct Case {
    int diagnose, ctrl, shift, level;
    const char* box;
  } const cases[] = {
      {0, 1, 1, 0, nullptr},
      {1, 0, 0, 0, nullptr},
      {1, 1, 1, 11, "MonoCal debug level: medium"},
      {1, 1, 0, 111, "MonoCal debug level: maximum"},
  };
  const int keep = DL_Mono.load();
  for (const Case& c : cases) {
    DL_Mono = c.diagnose;
    zt::UiScript script;
    if (c.box != nullptr) script.BoxAnswer(IDOK);
    script.Dialog([&](const platform::DialogRequest& r) {
      EXPECT_EQ(r.template_name, "MONO_MONOCAL1_DLG");
      Click(r, 1);
    });
    MonoManualControlMenu(c.ctrl, c.shift);
    EXPECT_EQ(MonoCalDlg.logLevel, c.level);
    EXPECT_EQ(MonoSlitCalDlg.logLevel, c.level);
    EXPECT_EQ(script.boxes_seen.size(), c.box != nullptr ? 1u : 0u);
    if (c.box != nullptr && !script.boxes_seen.empty()) {
      EXPECT_EQ(script.boxes_seen[0].text, c.box);
    }
  }
  DL_Mono = keep;
  MonoCalDlg.logLevel = MonoSlitCalDlg.logLevel = 11;
}

// "Reinitialize Hardware" runs the instrument's warm initialisation, which
// homes the QM640's turrets again (steps lost since are found), after the
// continuous signal has stopped; "ZOLTA32 Log >>>" opens the program's log
// dialog over the manual control.
TEST_F(MonoCalManualTest, ReinitializeHomesAgainAndTheLogButtonOpensTheLogDialog) {
  auto sim = StartQm640();
  ASSERT_TRUE(sim);
  zt::ScopedPort<HardwarePort> top(HardwareTopOwner());
  ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK");
  ASSERT_EQ(sim->Control("lose 1 37"), "OK");
  MonoManualDlg_Class& d = MonoManualDlg;
  const double initBefore = InitTimeMs.load();
  zt::UiScript script;
  script.Dialog([&](const platform::DialogRequest& r) {
    Click(r, 3088);
    ASSERT_TRUE(McManualWait([&] { return d.signalRepaints.load() >= 1; }));
    Click(r, 3024);
    EXPECT_EQ(d.signalRunning.load(), 0);
    EXPECT_FALSE(Checked(r, 3088));
    Click(r, 4471);
    Click(r, 2);
  });
  script.Dialog([&](const platform::DialogRequest& r) {
    EXPECT_EQ(r.template_name, "HARD_LOG_DLG");
    Click(r, 1);
  });
  EXPECT_EQ(DialogDisplay(&MonoManualDlg), 0);
  EXPECT_EQ(script.dialogs_seen, (std::vector<std::string>{"MONO_MONOCAL1_DLG", "HARD_LOG_DLG"}));
  EXPECT_GT(InitTimeMs.load(), initBefore);
  EXPECT_EQ(CurMono->NotInit, 0);
  // The program's turret angle is the simulator's true one again, the lost
  // steps included (one step: 0.001 degrees).
  const std::string q = sim->Control("qm640");
  const double truth = std::strtod(q.c_str() + q.find("turret1=") + 8, nullptr);
  const auto& qm640 = static_cast<QM640Mono_Class&>(MonoModelObject(5));
  EXPECT_NEAR(std::remainder(qm640.tang[0] - truth, 360.0), 0, 0.001) << q;
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  EXPECT_NE(log.find("ReInitialized Hardware"), std::string::npos);
}

// Without the instrument's top nothing is initialised and the status line
// says why.
TEST_F(MonoCalManualTest, WithoutTheInstrumentsTopReinitializeAndLogSayTheyAreNotAvailable) {
  CurMono = &MonoModelObject(5);
  ports::RegisterHardware(nullptr);
  const double initBefore = InitTimeMs.load();
  for (const auto& [control, text] : {std::pair{3024, "Reinitialize Hardware is not available"},
                                      std::pair{4471, "ZOLTA32 Log is not available"}}) {
    EXPECT_EQ(MonoManualDlg.DialogProcess(control, 0), 1);
    EXPECT_EQ(MonoManualDlg.statusText, text);
  }
  EXPECT_EQ(InitTimeMs.load(), initBefore);
}

}  // namespace

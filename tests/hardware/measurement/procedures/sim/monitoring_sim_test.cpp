// The glowbar monitoring over the controller simulator: the simulator's
// instrument file puts TRUE steady levels on the multiplexer inputs 0..7 of
// card 0 ([CtlSim] MuxDC0..7), which the supply's voltage dividers and
// current shunts would give. M0 of an input is minus its level (harmonic 0
// negated, as the reduction defines it), so the scaling of hardware.cnf
// [Glowbar] carries the sign with the divider: -10 for the voltages, -1
// for the currents. Noise off, every value is the level's within 1e-9.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/current_slot.h"
#include "core/hard_cancel.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/procedures/monitoring.h"
#include "hardware/mono/mono.h"
#include "shell/process_dde.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

// The current set empty with room for many passes: the runs end when fewer
// than 1000 points are left, and an earlier test may have left the sets
// small.
void RoomySet() {
  DataSets_ResetForTests();
  DataPointCapacity = 20000;
  DataSet& set = ExpData[CurrentDataSlot];
  DataSet_Allocate(&set, 0, 0);
  ASSERT_NE(set.points, nullptr);
  set.numPoints = 0;
}

constexpr double kTrueLevel[8] = {1.2, 0.8, 0.9, 0.04, 1.1, 0.5, 0.7, 0.25};
constexpr double kScaling[8] = {-10, -1, -10, -1, -10, -1, -10, -1};

class GlowbarSimTest : public zt::ReadingSimTest {
 protected:
  void SetUp() override {
    ReadingSimTest::SetUp();
    HardwareCnfPut("Glowbar", "scaling", "-10 -1 -10 -1 -10 -1 -10 -1");
    RoomySet();
  }
  void TearDown() override {
    HardCancelFlag = 1;
    ReadingSimTest::TearDown();
  }
  std::unique_ptr<CtlSim> Start() {
    folder_ = RemoteFilePath(".");
    const std::string instrument = home.file("instrument.ini");
    std::string text = "[CtlSim]\n";
    for (int i = 0; i < 8; ++i)
      text += "MuxDC" + std::to_string(i) + "=" + std::to_string(kTrueLevel[i]) + "\n";
    zt::WriteFileBytes(instrument, text);
    auto sim = std::make_unique<CtlSim>(
        home.path(), std::vector<std::string>{"--config", instrument, "--firmware", "6256",
                                              "--modulation", "closed"});
    if (!sim->started()) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    EXPECT_EQ(sim->Control("das noise 0"), "OK");
    return sim;
  }
  // The glowbar files of the current folder (where a remote command's
  // relative names go, taken once so that the watcher below reads no
  // program state) whose names start with prefix.
  std::vector<std::string> Files(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder_))
      if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
    return out;
  }
  // Runs the command on this thread; a watcher stops it (the hardware
  // cancel flag, as "hardcancel" sets it) once the first cycle's file is
  // written, or after a minute.
  std::string RunUntilFirstFile(const std::string& command, const std::string& prefix) {
    std::atomic<bool> done{false};
    std::thread watcher([&] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done.load() && Files(prefix).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      HardCancelFlag = 1;
    });
    const std::string reply = RunCommandBuffer(command);
    done = true;
    watcher.join();
    return reply;
  }
  std::string folder_;
};

// One cycle over channels 0..7: the raw points 5000..5007 (not enabled, M0
// minus each TRUE level) and the pair points 4001, 4003, 4005, 4007
// (enabled): power, current, voltage and resistance from the scaled
// levels, a current at or below 0.05 A giving 10 ohms; the numbered file
// after the cycle, named from "savefile=".
TEST_F(GlowbarSimTest, ACycleRecordsTheTrueVoltagesCurrentsPowerAndResistance) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  const std::string reply =
      RunUntilFirstFile("glowbar(savefile=glow, mincycletime=0, revs=5, resettime=1)", "glow_");
  EXPECT_EQ(reply, "OK");
  const std::vector<std::string> files = Files("glow_");
  ASSERT_FALSE(files.empty()) << ExpData[CurrentDataSlot].numPoints << " "
                              << zt::ReadFileBytes(home.file("current.log"));
  EXPECT_NE(files[0].find("_0.dat"), std::string::npos) << files[0];
  EXPECT_NE(HardwareCnfGet("Glowbar", "starttime", "0 0"), "0 0");
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_GE(set.numPoints, 12);
  EXPECT_EQ(set.mode, 6);
  // The graph sorts the set: each point is found by its wavelength (noise
  // off, every cycle gives the same values).
  const auto at = [&](int wvl) -> const DataPoint* {
    for (int n = 0; n < set.numPoints; ++n)
      if (set.points[n].wvl == wvl) return &set.points[n];
    return nullptr;
  };
  for (int c = 0; c < 8; ++c) {
    const DataPoint* raw = at(5000 + c);
    ASSERT_NE(raw, nullptr) << c;
    EXPECT_EQ(raw->selected, 0);
    EXPECT_NEAR(raw->value2, -kTrueLevel[c], 1e-6) << c;
    if (c % 2 == 0) continue;
    const DataPoint* pair = at(4000 + c);
    ASSERT_NE(pair, nullptr) << c;
    const double v = kTrueLevel[c - 1] * -kScaling[c - 1], i = kTrueLevel[c] * -kScaling[c];
    EXPECT_EQ(pair->selected, 1);
    EXPECT_NEAR(pair->value1, v * i, 1e-5) << c;
    EXPECT_NEAR(pair->value2, i, 1e-6) << c;
    EXPECT_NEAR(pair->sigma1, v, 1e-5) << c;
    EXPECT_NEAR(pair->sigma2, i > 0.05 ? v / i : 10.0, 1e-5) << c;
  }
  EXPECT_EQ(at(4003)->sigma2, 10.0f);  // channel 3: 0.04 A
}

// Bad input measures nothing and writes nothing: a refused "savefile="
// extension, a "savefile=" that is a symbolic link (written through, it
// would overwrite what it points to), and a first channel that would leave
// its pair without a voltage.
TEST_F(GlowbarSimTest, ARefusedFileOrAnOddFirstChannelMeasuresNothing) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  std::filesystem::create_symlink(folder_ + "/tgt.dat", folder_ + "/lnk.dat");
  const std::size_t frames = sim->LogLines("> ").size();
  for (const char* name : {"glow.txt", "lnk.dat"}) {
    SCOPED_TRACE(name);
    const std::string reply =
        RunCommandBuffer(std::string("glowbar(savefile=") + name + ", mincycletime=0)");
    EXPECT_EQ(reply.rfind("Error:", 0), 0u) << reply;
  }
  EXPECT_TRUE(Files("glow").empty());
  EXPECT_TRUE(Files("tgt").empty());
  EXPECT_TRUE(Files("lnk_").empty());
  DataSet& set = ExpData[CurrentDataSlot];
  set.numPoints = 0;
  HardCancelFlag = 0;
  GlowbarMonitoring(5, 0, 1, 7);
  EXPECT_EQ(set.numPoints, 0);
  EXPECT_EQ(sim->LogLines("> ").size(), frames);
}

// The detector card's monitoring, as the developer chord F8 starts it but
// over inputs -3..9: it measures inputs 0..7, eight points a pass at one
// time, each M0 minus the input's TRUE level. A watcher stops it once the
// simulator's multiplexer has reached input 7 (the pass then ends).
TEST_F(GlowbarSimTest, TheCardMonitoringMeasuresInputsZeroToSevenAtOneTimeAPass) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done.load() && sim->Control("das").find(" input=7 ") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HardCancelFlag = 1;
  });
  DasCardMonitoring(2, 0, -3, 9);
  done = true;
  watcher.join();
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_GE(set.numPoints, 8);
  ASSERT_EQ(set.numPoints % 8, 0);
  EXPECT_EQ(set.mode, 6);
  EXPECT_STREQ(set.comment, "wvl=5000+channel, psi=DC, del=M0, dpsi=MQ, ddel=Gain");
  for (int c = 0; c < 8; ++c) {
    const DataPoint* p = nullptr;
    for (int n = 0; n < set.numPoints && p == nullptr; ++n)
      if (set.points[n].wvl == 5000 + c) p = &set.points[n];
    ASSERT_NE(p, nullptr) << c;
    EXPECT_EQ(p->selected, 1);
    EXPECT_NEAR(p->value2, -kTrueLevel[c], 1e-6) << c;
  }
  // One time a pass, whatever order the graph sorted the points into.
  std::set<float> times;
  for (int n = 0; n < set.numPoints; ++n) times.insert(set.points[n].time);
  EXPECT_EQ(static_cast<int>(times.size()), set.numPoints / 8);
}

// The I/O card's monitoring, as the developer chord F9 starts it but over
// bits 90..117: the simulator's instrument file puts TRUE levels on the
// sixteen inputs 96..111 ([CtlSimMotors] Input1..16); the inputs it places
// nothing on read 0. Each point is the bit's level plus 0.005 x bit, one
// time a pass.
class IoCardSimTest : public zt::ReadingSimTest {
 protected:
  static constexpr int kFirst = 90, kLast = 117;
  static int TrueLevel(int bit) {
    return bit >= 96 && bit <= 111 && ((bit * 7) % 5 == 1 || bit == 111) ? 1 : 0;
  }
  void SetUp() override {
    ReadingSimTest::SetUp();
    RoomySet();
  }
  void TearDown() override {
    HardCancelFlag = 1;
    ReadingSimTest::TearDown();
  }
  std::unique_ptr<CtlSim> Start() {
    const std::string instrument = home.file("instrument.ini");
    std::string text = "[CtlSimMotors]\n";
    for (int i = 1; i <= 16; ++i)
      text += StrPrintf("Input%d=%d %d\n", i, 95 + i, TrueLevel(95 + i));
    zt::WriteFileBytes(instrument, text);
    auto sim = std::make_unique<CtlSim>(
        home.path(), std::vector<std::string>{"--config", instrument, "--firmware", "6256"});
    if (!sim->started()) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    return sim;
  }
  // Runs the monitoring on this thread while act runs on another once the
  // simulator has answered the last bit of passes whole passes.
  void RunWhile(CtlSim& sim, std::size_t passes, const std::function<void()>& act) {
    const std::string last = StrPrintf("> 0049 %d ", kLast);
    std::atomic<bool> done{false};
    std::thread actor([&] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done.load() && sim.LogLines(last).size() < passes &&
             std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      act();
      // Never left running: a run the act did not end is stopped here.
      const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done.load() && std::chrono::steady_clock::now() < stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      HardCancelFlag = 1;
    });
    IoCardMonitoring(0, kFirst, kLast);
    done = true;
    actor.join();
  }
  // Every point is its bit's TRUE level plus 0.005 x bit.
  static void ExpectTrueLevels() {
    const DataSet& set = ExpData[CurrentDataSlot];
    for (int n = 0; n < set.numPoints; ++n) {
      const DataPoint& p = set.points[n];
      const int bit = static_cast<int>(std::lround(p.wvl)) - 5000;
      ASSERT_GE(bit, kFirst) << n;
      ASSERT_LE(bit, kLast) << n;
      EXPECT_NEAR(p.value1, TrueLevel(bit) + 0.005 * bit, 1e-6) << bit;
      EXPECT_EQ(p.value2, 0.0f) << bit;
      EXPECT_EQ(p.sigma1, 1.0f) << bit;
      EXPECT_EQ(p.selected, 1) << bit;
    }
  }
};

TEST_F(IoCardSimTest, EveryBitReadsItsTrueLevelOnceAPassAtOneTime) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  RunWhile(*sim, 2, [] { HardCancelFlag = 1; });
  const DataSet& set = ExpData[CurrentDataSlot];
  constexpr int kBits = kLast - kFirst + 1;
  ASSERT_GE(set.numPoints, 2 * kBits);
  EXPECT_EQ(set.numPoints % kBits, 0);
  EXPECT_EQ(set.mode, 6);
  EXPECT_STREQ(set.comment, "wvl=5000+bitnum, psi=State(0 or 1)+.005*bitnum");
  ExpectTrueLevels();
  std::set<float> times;
  for (int n = 0; n < set.numPoints; ++n) times.insert(set.points[n].time);
  EXPECT_EQ(static_cast<int>(times.size()), set.numPoints / kBits);
  std::map<int, int> perBit;
  for (int n = 0; n < set.numPoints; ++n)
    ++perBit[static_cast<int>(std::lround(set.points[n].wvl))];
  EXPECT_EQ(static_cast<int>(perBit.size()), kBits);
}

// A controller gone in the middle of a pass ends the run: the bits it no
// longer answers are not recorded (a dead link read as 1 would be a made-up
// level), and the run does not wait for a cancel.
TEST_F(IoCardSimTest, AKilledSimulatorEndsTheRunWithNoMadeUpLevels) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  RunWhile(*sim, 1, [&] { sim->Kill(); });
  const DataSet& set = ExpData[CurrentDataSlot];
  EXPECT_GE(set.numPoints, kLast - kFirst + 1);
  ExpectTrueLevels();
  EXPECT_NE(notinitall(), 0);
}

// The filter map over the simulator's filter wheel (port 16, 100 steps a
// position, four positions a turn): its TRUE filters stand at every whole
// and half position and pass the light within a tenth of a position (axis
// steps 50 m - 10 to 50 m + 10), the wheel shutting it off between them;
// its TRUE home sensor (input 20) begins at axis step 23 of every turn. The
// map homes onto the bare sensor, so its stamps count steps from step 23:
// the light's sixteen edges of a turn lie at 50 m +- 10 - 23 (mod 400).
// A map of 48 points a turn steps 400/48 = 8.3 steps; each edge it finds (midway
// between the last point on one side and the first on the other) lies
// within one map step of a true edge, and every true edge is found. The
// eight filters of a turn pass their TRUE transmissions ([CtlSim]
// FilterTransmission, filter k at axis step 50 k): noise off, the DC of a
// lit point over the DC of filter 0 is the ratio of the two.
class FilterMapSimTest : public zt::ReadingSimTest {
 protected:
  void SetUp() override {
    ReadingSimTest::SetUp();
    HardwareCnfPut("Motors", "Filter", "100");
    RoomySet();
  }
  void TearDown() override {
    HardCancelFlag = 1;
    ReadingSimTest::TearDown();
  }
};

TEST_F(FilterMapSimTest, TheMapFindsTheTrueFilterEdgesWithinOneMapStep) {
  constexpr int kPoints = 48;  // 8.3 steps apart: two or three in every window
  constexpr double kTransmission[8] = {1.0, 0.8, 0.6, 0.45, 0.3, 0.9, 0.7, 0.5};
  const std::string instrument = home.file("instrument.ini");
  zt::WriteFileBytes(instrument,
                     "[Motors]\nFilter=100\n[CtlSimMotors]\nAxis1=0x1011 137\n"
                     "Switch1=20 0x1011 23 33 1 400\n"
                     "[CtlSim]\nFilterTransmission=1.0 0.8 0.6 0.45 0.3 0.9 0.7 0.5\n");
  auto sim = std::make_unique<CtlSim>(
      home.path(), std::vector<std::string>{"--config", instrument, "--firmware", "6256"});
  ASSERT_TRUE(sim->started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
  ASSERT_EQ(sim->Control("das noise 0"), "OK");
  HardwareCnfPut("Hardware", "HomeFilter", "40");
  CurMono->filter.homeFilter = 40;
  ASSERT_EQ(RunCommandBuffer("movefilter(mapwvl=5000, npts=48, revs=1)"), "OK");
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_EQ(set.numPoints, kPoints);
  EXPECT_EQ(std::string(set.comment), "fmap, revs=1, saved_homeconst=40.0");
  double top = 0;
  for (int i = 0; i < set.numPoints; ++i) top = std::max(top, double(set.points[i].value1));
  ASSERT_GT(top, 0);
  std::vector<double> stamps(kPoints);
  std::vector<bool> lit(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    stamps[i] = set.points[i].stamp;
    lit[i] = set.points[i].value1 > top * 0.15;  // the dimmest filter passes 0.3
  }
  // Each lit point's filter (the map's stamps count from axis step 23).
  const auto filterOf = [](double stamp) {
    return static_cast<int>(std::lround((stamp + 23) / 50)) % 8;
  };
  double dc0 = 0;
  for (int i = 0; i < kPoints; ++i)
    if (lit[i] && filterOf(stamps[i]) == 0) dc0 = set.points[i].value1;
  ASSERT_GT(dc0, 0);
  std::set<int> filtersSeen;
  for (int i = 0; i < kPoints; ++i) {
    if (!lit[i]) continue;
    const int k = filterOf(stamps[i]);
    filtersSeen.insert(k);
    EXPECT_NEAR(set.points[i].value1 / dc0, kTransmission[k], 1e-4) << stamps[i];
  }
  EXPECT_EQ(filtersSeen.size(), 8u);
  std::vector<double> found;
  for (int i = 1; i < kPoints; ++i)
    if (lit[i] != lit[i - 1]) found.push_back((stamps[i] + stamps[i - 1]) / 2);
  std::vector<double> truth;
  for (int m = 0; m < 8; ++m)
    for (int side : {-10, 10}) truth.push_back(std::fmod(50 * m + side - 23 + 800, 400));
  const double step = 400.0 / kPoints;
  auto near = [&](double a, const std::vector<double>& set2) {
    for (double b : set2) {
      const double d = std::fabs(std::remainder(a - b, 400.0));
      if (d <= step) return true;
    }
    return false;
  };
  for (double e : found) EXPECT_TRUE(near(e, truth)) << e;
  // An edge past the last point (before step 0 of the next turn) is not
  // one the map can place.
  int inRange = 0;
  for (double e : truth) {
    if (e <= stamps.front() || e >= stamps.back()) continue;
    ++inRange;
    EXPECT_TRUE(near(e, found)) << e;
  }
  EXPECT_EQ(static_cast<int>(found.size()), inRange);
  // The wheel's own home constant is back.
  EXPECT_EQ(CurMono->filter.homeFilter, 40);
}

}  // namespace

// The signal display against the controller simulator (the demo model as
// its sample, seeded noise): the one-shot "hardsignal" against "genpoint",
// its overloaded reply, the noise test's statistics text, the recording of
// a negative time, the ends by "hardcancel" and by a killed simulator, the
// options refused before any hardware action, and menu 8013 drawing each
// buffer into the hardware window, one frame at a time, until Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/link/top/hardware_wndproc.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/psg/psg_current.h"
#include "platform/draw/display_list.h"
#include "platform/message_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "shell/process_dde.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

using zt::CtlSim;

class SignalSimTest : public zt::ModelSimTest {
 protected:
  void SetUp() override {
    ModelSimTest::SetUp();
    SignalDisplay_ResetForTests();
    // The instrument's top, as the program registers it (the gain index).
    ports::RegisterHardware(&HardwareTopOwner());
  }
  void TearDown() override {
    ports::RegisterHardware(nullptr);
    SignalDisplay_ResetForTests();
    ModelSimTest::TearDown();
  }
  // The simulator with the demo model, noise on with a fixed seed, the
  // stored calibration declared valid and the polarizer at 30 degrees.
  // calibrate 0 leaves the system uncalibrated: the passes then reduce no
  // point.
  std::unique_ptr<CtlSim> Ready(double noise = 0.02, int calibrate = 1) {
    auto sim = StartWithModel("closed");
    if (!sim) return nullptr;
    EXPECT_EQ(sim->Control(StrPrintf("das noise %.17g", noise)), "OK");
    EXPECT_EQ(sim->Control("das seed 86"), "OK");
    if (calibrate != 0) {
      EXPECT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
    }
    EXPECT_EQ(CurrentPsg()->PolMoveAzimuth(30, 1), 1);
    return sim;
  }
  static std::size_t Acquisitions(const CtlSim& sim) { return sim.LogLines("> B010 ").size(); }
  static const DataSet& Set() { return ExpData[CurrentDataSlot]; }
};

// "hardsignal" without limits measures once: Psi and Delta as "genpoint"
// gives them at the simulator's true wavelength and angle, within four of
// the reported bars (90 % bars, 1.65 sigma).
TEST_F(SignalSimTest, OneMeasurementGivesGenpointWithinItsBars) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  const std::size_t before = Acquisitions(*sim);
  const std::string reply = RunCommandBuffer("hardsignal(revs=10)");
  double v[4] = {};
  ASSERT_EQ(std::sscanf(reply.c_str(), "%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3]), 4) << reply;
  const std::vector<std::string> lines = sim->LogLines("> B010 10 ");
  ASSERT_FALSE(lines.empty()) << sim->Log();
  EXPECT_GT(Acquisitions(*sim), before);
  const auto truth = zt::ControlFields(lines.back());
  double psi = 0, delta = 0;
  Genpoint(truth.at("wvl"), truth.at("angle"), &psi, &delta);
  // Bars of a measurement, not of a reduction that determined nothing.
  EXPECT_GT(v[2], 0);
  EXPECT_GT(v[3], 0);
  EXPECT_LT(v[2], 5);
  EXPECT_LT(v[3], 5);
  EXPECT_LT(std::abs(v[0] - psi), 4 * v[2]) << reply;
  EXPECT_LT(std::abs(std::abs(v[1]) - delta), 4 * v[3]) << reply;
  EXPECT_EQ(HardwareActionDepth(), 0);
}

TEST_F(SignalSimTest, LightPastFullScaleGivesTheOverloadedPrefix) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das light 1e6"), "OK");
  const std::string reply = RunCommandBuffer("hardsignal(revs=10, noautoslit)");
  EXPECT_EQ(reply.rfind("Overloaded: ", 0), 0u) << reply;
  ASSERT_EQ(sim->Control("das light 1"), "OK");
  const std::string clean = RunCommandBuffer("hardsignal(revs=10, noautoslit)");
  EXPECT_EQ(clean.find("Overloaded"), std::string::npos) << clean;
}

// "gain=" sets its gain index before the measurement; "fastgain=" n sets
// index n + 50 and makes "gain=" without effect.
TEST_F(SignalSimTest, TheGainOptionsSetTheGainIndex) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  ASSERT_NE(RunCommandBuffer("hardsignal(revs=10, gain=3)").rfind("Error", 0), 0u);
  EXPECT_EQ(sim->LogLines("> B003 0 3 ").size(), 1u) << sim->Log().substr(0, 4000);
  ASSERT_NE(RunCommandBuffer("hardsignal(revs=10, gain=4, fastgain=0)").rfind("Error", 0), 0u);
  EXPECT_EQ(sim->LogLines("> B003 0 50 ").size(), 1u);
  EXPECT_EQ(sim->LogLines("> B003 0 4 ").size(), 0u);
}

// A noise test of three seconds replies the result of the last
// measurement and the six lines of the run's statistics; noise off, every
// measurement reads the simulator's true pair, so the means are that pair
// and the deviations vanish, and n counts the acquisitions made.
TEST_F(SignalSimTest, ANoiseTestRepliesTheStatisticsOfItsRun) {
  auto sim = Ready(0.0);
  ASSERT_TRUE(sim);
  const std::size_t before = Acquisitions(*sim);
  const std::string reply = RunCommandBuffer("hardsignal(noisetime=3, revs=2)");
  const std::size_t made = Acquisitions(*sim) - before;
  const std::size_t at = reply.find("\r\nn=");
  ASSERT_NE(at, std::string::npos) << reply;
  int n = 0, revs = 0;
  ASSERT_EQ(std::sscanf(reply.c_str() + at, "\r\nn=%d, revs=%d", &n, &revs), 2) << reply;
  EXPECT_EQ(revs, 2);
  EXPECT_GE(n, 2);
  EXPECT_EQ(static_cast<std::size_t>(n), made);
  const auto das = zt::ControlFields(sim->Control("das"));
  double a2 = 0, b2 = 0, dc = 0;
  const std::size_t means = reply.find("<A2>=");
  ASSERT_NE(means, std::string::npos);
  ASSERT_EQ(std::sscanf(reply.c_str() + means, "<A2>=%lf, <B2>=%lf,     <DC>=%lf", &a2, &b2, &dc),
            3)
      << reply;
  EXPECT_NEAR(a2, das.at("alpha"), 1e-3) << reply;
  EXPECT_NEAR(b2, das.at("beta"), 1e-3) << reply;
  double da2 = 1, db2 = 1;
  const std::size_t dev = reply.find("dA2=");
  ASSERT_EQ(std::sscanf(reply.c_str() + dev, "dA2=%lf, dB2=%lf", &da2, &db2), 2);
  EXPECT_LT(da2, 1e-6);
  EXPECT_LT(db2, 1e-6);
  // Six lines after the result.
  EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 6) << reply;
}

// A negative time records one point per measurement into the current set;
// a set that cannot keep room ahead ends the recording with its message,
// the points so far kept.
TEST_F(SignalSimTest, ANegativeTimeRecordsEachMeasurementUntilTheSetIsFull) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  const std::size_t before = Acquisitions(*sim);
  const std::string reply = RunCommandBuffer("hardsignal(noisetime=-2, revs=2)");
  const std::size_t made = Acquisitions(*sim) - before;
  EXPECT_EQ(reply.rfind("Error", 0), std::string::npos) << reply;
  EXPECT_GE(made, 1u);
  EXPECT_EQ(static_cast<std::size_t>(Set().numPoints), made);
  EXPECT_EQ(Set().mode, 6);
  for (int i = 1; i < Set().numPoints; ++i)
    EXPECT_GE(Set().points[i].time, Set().points[i - 1].time) << i;

  const CapacityLimits kept = DataPointLimits;
  DataSets_ResetForTests();
  DataPointLimits.abs_max = 1004;
  DataPointCapacity = 1004;
  const std::string full = RunCommandBuffer("hardsignal(noisetime=-600, revs=2)");
  DataPointLimits = kept;
  EXPECT_EQ(full, "Error: Maximum # of data points exceeded");
  EXPECT_EQ(Set().numPoints, 4);
}

TEST_F(SignalSimTest, HardcancelEndsARunningDisplayWithItsStatistics) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  const std::size_t before = Acquisitions(*sim);
  std::thread canceller([&] {
    sim->WaitForLog([&](const std::string&) { return Acquisitions(*sim) >= before + 3; }, 120);
    HardCancelFlag = 1;  // what "hardcancel" on the command port does
  });
  const auto t0 = std::chrono::steady_clock::now();
  const std::string reply = RunCommandBuffer("hardsignal(noisetime=600, revs=2)");
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(300));
  EXPECT_EQ(reply.rfind("Error", 0), std::string::npos) << reply;
  EXPECT_NE(reply.find("\r\nn="), std::string::npos) << reply;
  EXPECT_EQ(HardwareActionDepth(), 0);
}

TEST_F(SignalSimTest, AKilledSimulatorEndsTheDisplayWithTheLostLink) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  const std::size_t before = Acquisitions(*sim);
  std::thread killer([&] {
    sim->WaitForLog([&](const std::string&) { return Acquisitions(*sim) >= before + 3; }, 120);
    sim->Kill();
  });
  const std::string reply = RunCommandBuffer("hardsignal(noisetime=600, revs=2)");
  killer.join();
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("lost communication"), std::string::npos) << reply;
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// Bad options are refused before any hardware action starts: nothing is
// sent to the controller.
TEST_F(SignalSimTest, BadOptionsAreRefusedBeforeTheHardwareStarts) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  for (const char* command :
       {"hardsignal(revs=0)", "hardsignal(noisetime=abc)", "hardsignal(mux=99)"}) {
    SCOPED_TRACE(command);
    const std::size_t frames = sim->LogLines("> ").size();
    const std::string reply = RunCommandBuffer(command);
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
    EXPECT_EQ(sim->LogLines("> ").size(), frames);
  }
}

// Menu 8013 with its settings dialog answered: every buffer the simulator
// sends becomes one frame of the hardware window (crosses at the buffer's
// samples, a line through its reconstruction), each frame replacing the
// last, so that after 2,000 passes the window holds no more than after 10;
// Escape ends the display within one pass, the action ends and the gain
// table sent is the one before.
struct Watch {
  HWND hw = nullptr;
  std::shared_ptr<const platform::draw::DisplayList> last;
  int frames = 0;
  std::size_t opsAt10 = 0, opsAt2000 = 0;
  int framesAtEscape = -1;
  int badFrames = 0;
  int expectedPoints = 0;
};
Watch* g_watch = nullptr;

// Counts a frame's red crosses' centres and its longest polyline.
void FrameShape(const platform::draw::DisplayList& list, std::size_t* pixels, std::size_t* line) {
  *pixels = *line = 0;
  for (const auto& op : list.ops) {
    if (op.kind == platform::draw::OpKind::kPixel) ++*pixels;
    if (op.kind == platform::draw::OpKind::kPolyline) *line = std::max(*line, op.points.size());
  }
}

LRESULT WatchedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const LRESULT r = HardwareWndProc(hwnd, msg, wp, lp);
  Watch* w = g_watch;
  if (msg != WM_PAINT || w == nullptr) return r;
  // Each frame the display hands over is a new list.
  const auto frame = HardwareLivePlotFrame();
  if (!frame || frame->ops.empty() || frame == w->last) return r;
  w->last = frame;
  ++w->frames;
  std::size_t pixels = 0, line = 0;
  FrameShape(*frame, &pixels, &line);
  if (pixels != 5u * static_cast<std::size_t>(w->expectedPoints) ||
      line != static_cast<std::size_t>(w->expectedPoints))
    ++w->badFrames;
  if (w->frames == 10) w->opsAt10 = platform::WindowContents(hwnd).ops.size();
  if (w->frames == 2000) {
    w->opsAt2000 = platform::WindowContents(hwnd).ops.size();
    w->framesAtEscape = w->frames;
    HardwareWndProc(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
  }
  return r;
}

TEST_F(SignalSimTest, TheMenuDisplayDrawsEachBufferAsOneFrameUntilEscape) {
  auto sim = Ready(0.02, 0);
  ASSERT_TRUE(sim);
  platform::WNDCLASS wc;
  wc.name = "SignalTestHardware";
  wc.proc = WatchedProc;
  platform::RegisterClass(wc);
  HWND hw =
      platform::CreateWindowEx(0, wc.name, "Hardware", WS_OVERLAPPED, 0, 0, 800, 600, nullptr, 0);
  ASSERT_NE(hw, nullptr);
  const HWND keptHw = HardwareWindowHandle.load();
  HardwareWindowHandle = hw;
  Watch watch;
  watch.hw = hw;
  const int nscan = CurrentPsg()->Timing.nscan;
  int d = 1;
  for (int k : {5, 4, 3, 2})
    if (nscan % k == 0) {
      d = k;
      break;
    }
  watch.expectedPoints = nscan / d;
  g_watch = &watch;
  int dialogs = 0;
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    if (r.template_name == "DRUX_DISPLAYSIG_DLG") {
      ++dialogs;
      platform::SetDlgItemText(r.dialog, 211, "2");
      platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
    }
    return false;
  });
  const auto gainsBefore = CurrentPsg()->gainTableLoaded;
  HardCancelFlag = 0;
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8013, 0), 0);
  platform::SetDialogResponder(nullptr);
  g_watch = nullptr;
  HardwareWindowHandle = keptHw;
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(::Revs, 2);
  ASSERT_GE(watch.frames, 2000) << sim->Log().substr(0, 2000);
  EXPECT_LE(watch.frames, watch.framesAtEscape + 1);  // within one pass
  EXPECT_EQ(watch.badFrames, 0);
  EXPECT_GT(watch.opsAt10, 0u);
  EXPECT_LE(watch.opsAt2000, watch.opsAt10);
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_EQ(HardwareBusyBits.load(), 0);
  const auto& gainsAfter = CurrentPsg()->gainTableLoaded;
  ASSERT_EQ(gainsAfter.size(), gainsBefore.size());
  for (std::size_t i = 0; i < gainsAfter.size(); ++i) {
    EXPECT_EQ(gainsAfter[i].bits, gainsBefore[i].bits) << i;
    EXPECT_EQ(gainsAfter[i].inUse, gainsBefore[i].inUse) << i;
  }
  // The last frame's crosses follow the last buffer: a larger AD value
  // lies lower on the plot (y grows downwards).
  const SignalDisplay_Class& s = SignalDisplay;
  ASSERT_EQ(static_cast<int>(s.buf.size()), watch.expectedPoints);
  const auto maxAt = std::max_element(s.buf.begin(), s.buf.end()) - s.buf.begin();
  const auto minAt = std::min_element(s.buf.begin(), s.buf.end()) - s.buf.begin();
  std::vector<int> centreY;
  for (const auto& op : watch.last->ops)
    if (op.kind == platform::draw::OpKind::kPixel && centreY.size() < 5u * s.buf.size())
      centreY.push_back(op.points.empty() ? 0 : op.points[0].y);
  ASSERT_EQ(centreY.size(), 5u * s.buf.size());
  // Each cross is drawn centre first.
  EXPECT_GE(centreY[5 * static_cast<std::size_t>(maxAt)],
            centreY[5 * static_cast<std::size_t>(minAt)]);
  platform::DestroyWindow(hw);
  platform::UnregisterClass(wc.name);
}

}  // namespace

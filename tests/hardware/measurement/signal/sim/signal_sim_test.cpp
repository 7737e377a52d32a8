// The signal display against the controller simulator (the demo model as
// its sample, seeded noise): the one-shot "hardsignal" against "genpoint",
// its overloaded reply, the noise test's statistics text, the recording of
// a negative time, the ends by "hardcancel" and by a killed simulator, the
// burst of back-to-back acquisitions before the display,
// options refused before any hardware action, and menu 8013 drawing each
// buffer into the hardware window, one frame at a time, until Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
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
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "platform/draw/display_list.h"
#include "platform/message_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "shell/process_dde.h"
#include "core/profile_files.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"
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

// A noise test of three seconds with noise on: the run's frames, decoded by
// numpy on their own (fixtures/noise_stats_ref.py), give the same count,
// the same means and deviations of DC, A2, B2, Mag2, Ph2 and PhDC within
// 1e-9 relative (the run's record) and to the reply's printed digits, and
// the last measurement's values of the result line. The run's length
// follows the clock, so the script reads this run's frames, not a stored
// log.
TEST_F(SignalSimTest, TheNoiseTestsStatisticsAreThoseNumpyDecodesFromTheFrames) {
  auto sim = Ready(0.02);
  ASSERT_TRUE(sim);
  const std::size_t logBefore = sim->Log().size();
  const std::string reply = RunCommandBuffer("hardsignal(noisetime=3, revs=2)");
  ASSERT_EQ(reply.rfind("Error", 0), std::string::npos) << reply;
  std::string frames;
  std::istringstream log(sim->Log().substr(logBefore));
  for (std::string l; std::getline(log, l);)
    if (l.rfind("> B010 ", 0) == 0 || l.rfind("< B010 ", 0) == 0) frames += l + "\n";
  const std::string path = home.file("noise_frames.log");
  zt::WriteFileBytes(path, frames);
  const std::string script =
      zt::SourceDir() + "/tests/hardware/measurement/signal/fixtures/noise_stats_ref.py";
  // The reference and analyser harmonics of the reduction, the
  // generator's.
  const std::string command =
      StrPrintf("/usr/bin/python3 '%s' '%s' %d %d 2>&1", script.c_str(), path.c_str(),
                CurrentPsg()->HarmonicNorm, CurrentPsg()->HarmonicF);
  std::FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, p)) > 0;) text.append(chunk, got);
  ASSERT_EQ(pclose(p), 0) << text.substr(0, 2000);
  std::map<std::string, std::vector<double>> ref;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    std::istringstream ss(l);
    std::string kind;
    ss >> kind;
    if (kind == "buf") continue;
    for (double v; ss >> v;) ref[kind].push_back(v);
  }
  ASSERT_EQ(ref["n"].size(), 1u) << text;
  ASSERT_EQ(ref["mean"].size(), 6u) << text;
  ASSERT_EQ(ref["sd"].size(), 6u) << text;
  ASSERT_EQ(ref["last"].size(), 5u) << text;
  const FourierStats_Class& f = SignalDisplay.fstats;
  EXPECT_EQ(f.num, static_cast<int>(ref["n"][0]));
  EXPECT_GE(f.num, 2);
  const RunningStats_Class* got[6] = {&f.dc, &f.re1, &f.im1, &f.mod1, &f.phase1, &f.phase};
  const char* names[6] = {"DC", "A2", "B2", "Mag2", "Ph2", "PhDC"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(names[i]);
    const double m = ref["mean"][static_cast<std::size_t>(i)];
    const double sd = ref["sd"][static_cast<std::size_t>(i)];
    // Rounding in the sums goes with the size of the values, not of their
    // mean: a mean near 0 (PhDC) is known to 1e-9 of |mean| + 3 deviations.
    EXPECT_NEAR(got[i]->xave, m, 1e-9 * (std::abs(m) + 3 * sd) + 1e-15);
    // A deviation is known to the digits the values keep about the mean.
    EXPECT_NEAR(got[i]->sigx, sd, 1e-9 * (sd + 1e-6 * std::abs(m)) + 1e-15);
  }
  // The reply: the same numbers, to the digits it prints.
  const std::size_t means = reply.find("<A2>=");
  const std::size_t devs = reply.find("absolute");
  ASSERT_NE(means, std::string::npos) << reply;
  ASSERT_NE(devs, std::string::npos) << reply;
  double v[6] = {}, d[6] = {};
  ASSERT_EQ(std::sscanf(reply.c_str() + means,
                        "<A2>=%lf, <B2>=%lf,     <DC>=%lf, <Mag2>=%lf, <Ph2>=%lf, <PhDC>=%lf",
                        &v[1], &v[2], &v[0], &v[3], &v[4], &v[5]),
            6)
      << reply;
  ASSERT_EQ(std::sscanf(reply.c_str() + devs,
                        "absolute      dA2=%lf, dB2=%lf, (1/<DC>)*dDC=%lf, dMag2=%lf, dPh2=%lf, "
                        "dPhDC=%lf",
                        &d[1], &d[2], &d[0], &d[3], &d[4], &d[5]),
            6)
      << reply;
  const double mDC = ref["mean"][0];
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(names[i]);
    const double half = i >= 4 ? 0.5e-5 : 0.5e-7;  // half the last printed digit
    const double sd = ref["sd"][static_cast<std::size_t>(i)] / (i == 0 ? mDC : 1.0);
    EXPECT_NEAR(v[i], ref["mean"][static_cast<std::size_t>(i)], half * 1.000001);
    EXPECT_NEAR(d[i], sd, half * 1.000001);
  }
  // The result line, the last measurement's A2, B2, DC and main
  // harmonic's magnitude (printed with %5g: six digits) and its gain.
  double r[13] = {};
  ASSERT_EQ(std::sscanf(reply.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &r[0], &r[1],
                        &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9], &r[10]),
            11)
      << reply;
  const double last[5] = {r[4], r[5], r[8], r[9], r[10]};
  for (int i = 0; i < 4; ++i) {
    const double want = ref["last"][static_cast<std::size_t>(i)];
    EXPECT_NEAR(last[i], want, 5e-6 * std::abs(want) + 1e-12) << i << "\n" << reply;
  }
  EXPECT_NEAR(last[4], ref["last"][4], 0.5);  // "%.0f"
}

// The body of a raw-harmonics reply (0xB020): accepted, twelve entries,
// the scale word (the program takes a hundredth of it), then per entry the
// harmonic number and its pair, little-endian field by field. Entry 0 the
// level 1, entries 7 and 9 the pairs c7 and c9 divided by 1000.
std::string RawHarmonicsReplyHex(double scaleWord, std::complex<double> c7,
                                 std::complex<double> c9) {
  std::vector<std::uint8_t> b;
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto putD = [&](double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    put(bits, 8);
  };
  put(0x400A, 2);
  put(12, 4);
  putD(scaleWord);
  const double scale = scaleWord * 0.01;
  for (int i = 0; i < 12; ++i) {
    const std::complex<double> c = i == 0 ? 1.0 : i == 7 ? c7 / 1000.0 : i == 9 ? c9 / 1000.0 : 0.0;
    put(static_cast<std::uint32_t>(i), 4);
    putD(c.real() * scale);
    putD(c.imag() * scale);
  }
  std::string hex;
  for (std::uint8_t v : b) hex += StrPrintf("%02X", v);
  return hex;
}

// Raw-data mode ("rawdata=1"), in the live and the classic loop: each pass
// shows the controller's raw table in place of the reduced point, entry 7
// (times 1000) as the level and its phase, entry 9 as A2 and B2. The
// table is constant, so the noise test's means are its closed form: DC =
// |c7|, PhDC = arg c7, A2 + i B2 = c9, Mag2 = |c9|, Ph2 = arg c9. A table
// with a bad scale is not taken: the point stays as reduced from the
// buffer (A2 near the simulator's true alpha).
TEST_F(SignalSimTest, RawDataModeShowsTheControllersTableInPlaceOfThePoint) {
  auto sim = Ready(0.0, 0);
  ASSERT_TRUE(sim);
  const auto das = zt::ControlFields(sim->Control("das"));
  const std::complex<double> c7(0.3, 0.4), c9(0.12, -0.05);
  const double pi = 3.14159265358979323846;
  struct Case {
    int live;
    double scaleWord;
  };
  for (const Case& c : {Case{1, 100}, Case{0, 100}, Case{1, 0}, Case{0, 0}}) {
    SCOPED_TRACE(StrPrintf("live %d, scale word %g", c.live, c.scaleWord));
    useb = c.live;
    phase_ref = 0;
    const std::size_t tables = sim->LogLines("> B020").size();
    ASSERT_EQ(sim->Control("reply 0xB020 " + RawHarmonicsReplyHex(c.scaleWord, c7, c9) + " 1000"),
              "OK");
    const std::string reply =
        RunCommandBuffer("hardsignal(noisetime=60, noisenummax=3, revs=2, rawdata=1)");
    double m[6] = {};
    const std::size_t at = reply.find("<A2>=");
    ASSERT_NE(at, std::string::npos) << reply;
    ASSERT_EQ(std::sscanf(reply.c_str() + at,
                          "<A2>=%lf, <B2>=%lf,     <DC>=%lf, <Mag2>=%lf, <Ph2>=%lf, <PhDC>=%lf",
                          &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]),
              6)
        << reply;
    EXPECT_NE(reply.find(", rawdata=1"), std::string::npos) << reply;
    EXPECT_GE(sim->LogLines("> B020").size() - tables, 4u);  // one table a pass
    if (c.scaleWord > 0) {
      EXPECT_NEAR(m[0], c9.real(), 1e-7) << reply;
      EXPECT_NEAR(m[1], c9.imag(), 1e-7) << reply;
      EXPECT_NEAR(m[2], std::abs(c7), 1e-7) << reply;
      EXPECT_NEAR(m[3], std::abs(c9), 1e-7) << reply;
      EXPECT_NEAR(m[4], std::arg(c9) * 180 / pi, 1e-5) << reply;
      EXPECT_NEAR(m[5], std::arg(c7) * 180 / pi, 1e-5) << reply;
    } else {
      EXPECT_NEAR(m[0], das.at("alpha"), 1e-3) << reply;
      EXPECT_NEAR(m[1], das.at("beta"), 1e-3) << reply;
    }
    EXPECT_EQ(HardwareActionDepth(), 0);
  }
}

// A negative time records every harmonic the controller reports (harmonics
// 1 to 11 of its table) of each measurement into the current set, four
// points each: normalised magnitude and phase ("E+45"), raw magnitude and
// phase ("E-45"), raw A and B ("E0"), normalised A and B ("E90"), the
// analyser harmonic's normalised pair being the simulator's true one. A set
// that cannot keep room ahead ends the recording with its message, the
// points so far kept.
TEST_F(SignalSimTest, ANegativeTimeRecordsEachMeasurementUntilTheSetIsFull) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  ASSERT_EQ(CurrentPsg()->aniso_angle, 1.0);
  const int keptType = CurrentPsg()->SampleType;
  const std::size_t before = Acquisitions(*sim);
  const std::string reply = RunCommandBuffer("hardsignal(noisetime=-2, revs=2)");
  const std::size_t made = Acquisitions(*sim) - before;
  EXPECT_EQ(reply.rfind("Error", 0), std::string::npos) << reply;
  EXPECT_GE(made, 1u);
  EXPECT_EQ(static_cast<std::size_t>(Set().numPoints), made * 11 * 4);
  EXPECT_EQ(Set().mode, 6);
  EXPECT_EQ(CurrentPsg()->SampleType, keptType);
  // The graph shows the set sorted, so the points are counted, not
  // followed in order: each of the four types at each harmonic once per
  // measurement.
  const auto das = zt::ControlFields(sim->Control("das"));
  const int types[4] = {148, 152, 188, 192};
  std::map<std::pair<int, int>, std::size_t> count;
  int analyser = 0;
  for (int i = 0; i < Set().numPoints; ++i) {
    const DataPoint& p = Set().points[i];
    ++count[{p.type, static_cast<int>(p.angle)}];
    if (p.angle == 2.0f && p.type == 192) {
      ++analyser;
      EXPECT_NEAR(p.value1, das.at("alpha"), 1e-5) << i;
      EXPECT_NEAR(p.value2, das.at("beta"), 1e-5) << i;
    }
  }
  for (int type : types)
    for (int h = 1; h <= 11; ++h) EXPECT_EQ((count[{type, h}]), made) << type << " " << h;
  EXPECT_EQ(count.size(), 44u);
  EXPECT_EQ(static_cast<std::size_t>(analyser), made);

  const CapacityLimits kept = DataPointLimits;
  DataSets_ResetForTests();
  DataPointLimits.abs_max = 1004;
  DataPointCapacity = 1004;
  const std::string full = RunCommandBuffer("hardsignal(noisetime=-600, revs=2)");
  DataPointLimits = kept;
  EXPECT_EQ(full, "Error: Maximum # of data points exceeded");
  EXPECT_EQ(Set().numPoints, 44);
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

// Occurrences of a text in a file's text.
std::size_t SignalSimCount(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// "burst=5" with "revs=20, rvs=40": five acquisitions of 40 revolutions
// back to back, each timed into diagnose.log ("#0:" to "#4:"), then the
// header and five bookkeeping dumps, and then the display's own
// measurement; "burst=0" runs none and still measures.
TEST_F(SignalSimTest, ABurstAcquiresItsCountThenTheDisplayFollows) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  const std::size_t before = Acquisitions(*sim);
  const std::string reply = RunCommandBuffer("hardsignal(burst=5, revs=20, rvs=40)");
  double psi = 0, delta = 0;
  ASSERT_EQ(std::sscanf(reply.c_str(), "%lf,%lf", &psi, &delta), 2) << reply;
  const std::vector<std::string> acq = sim->LogLines("> B010 ");
  ASSERT_GT(acq.size(), before + 5) << sim->Log().substr(0, 4000);
  for (std::size_t i = before; i < before + 5; ++i)
    EXPECT_EQ(acq[i].find("> B010 40 "), 0u) << acq[i];
  const std::string log = zt::ReadFileBytes(home.file("diagnose.log"));
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(log.find(StrPrintf("#%d: Tick=", i)), std::string::npos) << i << log;
  EXPECT_EQ(log.find("#5: "), std::string::npos);
  EXPECT_NE(log.find(", 40*"), std::string::npos);
  const std::size_t head = log.find(
      "w4417 buffer info init (-------------DDE::druxsignal burst test --------------------)");
  ASSERT_NE(head, std::string::npos) << log;
  const std::size_t done = log.find("-------------DDE::druxsignal burst test DONE");
  ASSERT_NE(done, std::string::npos);
  EXPECT_EQ(
      SignalSimCount(log.substr(head, done - head), "w4417 buffer info meas (druxsignal test)"),
      5u);

  const std::size_t before0 = Acquisitions(*sim);
  const std::string reply0 = RunCommandBuffer("hardsignal(burst=0, revs=4)");
  EXPECT_EQ(reply0.rfind("Error", 0), std::string::npos) << reply0;
  EXPECT_GT(Acquisitions(*sim), before0);
  EXPECT_EQ(zt::ReadFileBytes(home.file("diagnose.log")), log);
}

// A simulator killed mid-burst ends it with the lost link's error; the
// display does not follow and no action is left open. Each acquisition is
// answered a second late (well within its time-out), so the burst of 1000
// cannot end before the kill, however fast the machine runs.
TEST_F(SignalSimTest, AKilledSimulatorEndsABurstWithTheLostLink) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("delay 0xB010 1000"), "OK");
  const std::size_t before = Acquisitions(*sim);
  std::thread killer([&] {
    sim->WaitForLog([&](const std::string&) { return Acquisitions(*sim) >= before + 2; }, 120);
    sim->Kill();
  });
  const std::string reply = RunCommandBuffer("hardsignal(burst=1000, revs=2)");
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

// Scope mode ("hardinfo(scopemode=1)"): menu 8013 opens the Scope Display
// dialog; its four dump switches ticked and a noise test of 20
// measurements, the display streams
// each buffer into "__buf_t.dat" and the run's averages into
// "__buf_avestd.dat". The simulator's frame log of the run, decoded by numpy
// on its own (fixtures/scope_frames_ref.py), gives the same buffers to the
// file's nine digits and the same means and deviations within 1e-7
// relative; "expopen" reads the dumps back as data sets.
TEST_F(SignalSimTest, ScopeModeDumpsEachBufferAndTheRunsAveragesAsTheFrameLogGivesThem) {
  auto sim = Ready(0.02, 0);
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardinfo(scopemode=1)").rfind("Error", 0), std::string::npos);
  const std::size_t logBefore = sim->Log().size();
  int dialogs = 0;
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    if (r.template_name == "DRUX_SCOPE_DLG") {
      ++dialogs;
      platform::SetDlgItemText(r.dialog, 211, "2");
      for (int id : {3042, 3044, 3046, 3051, 3023})
        platform::UserClick(platform::GetDlgItem(r.dialog, id));
      platform::SetDlgItemText(r.dialog, 3029, "19");
      platform::SetDlgItemText(r.dialog, 3025, "3600");
      platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
    }
    return false;
  });
  HardCancelFlag = 0;
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8013, 0), 0);
  platform::SetDialogResponder(nullptr);
  RunCommandBuffer("hardinfo(scopemode=0)");
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(HardwareActionDepth(), 0);
  const SignalDisplay_Class& s = SignalDisplay;
  EXPECT_EQ(s.file_buf_t, nullptr);  // all closed
  EXPECT_EQ(s.file_buf_avestd, nullptr);
  // The run's frames, kept beside the test's program folder for the
  // fixture.
  std::string frames;
  std::istringstream log(sim->Log().substr(logBefore));
  for (std::string l; std::getline(log, l);)
    if (l.rfind("> B010 ", 0) == 0 || l.rfind("< B010 ", 0) == 0) frames += l + "\n";
  // ZOLTA_SIGNAL_FRAMES names a folder that receives the run's frames
  // (for a new fixture when the simulator changes).
  if (const char* out = std::getenv("ZOLTA_SIGNAL_FRAMES"))
    zt::WriteFileBytes(std::string(out) + "/scope_frames.log", frames);
  const std::string fixtures = zt::SourceDir() + "/tests/hardware/measurement/signal/fixtures/";
  ASSERT_TRUE(frames == zt::ReadFileBytes(fixtures + "scope_frames.log"))
      << "the simulator's frames differ from the decoded ones (" << frames.size()
      << " bytes); ZOLTA_SIGNAL_FRAMES=folder writes them";
  std::vector<std::vector<double>> ref;  // per buffer: value, norm pairs
  std::vector<std::pair<double, double>> refAve;
  std::ifstream in(fixtures + "scope_frames_ref.txt");
  for (std::string l; std::getline(in, l);) {
    std::istringstream ss(l);
    std::string kind;
    ss >> kind;
    if (kind == "buf") {
      std::size_t b = 0, u = 0;
      double v = 0, norm = 0;
      ss >> b >> u >> v >> norm;
      if (ref.size() <= b) ref.resize(b + 1);
      ref[b].push_back(v);
      ref[b].push_back(norm);
    } else {
      std::size_t u = 0;
      double m = 0, sd = 0;
      ss >> u >> m >> sd;
      refAve.emplace_back(m, sd);
    }
  }
  ASSERT_EQ(ref.size(), 20u);
  const std::size_t n = ref[0].size() / 2;
  ASSERT_EQ(refAve.size(), n);
  auto fields = [](const std::string& line) {
    std::vector<std::string> f;
    std::istringstream ss(line);
    for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
    return f;
  };
  auto lines = [](const std::string& path) {
    std::vector<std::string> out;
    std::ifstream f(path);
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
  };
  const auto t = lines(s.name_buf_t);
  ASSERT_EQ(t.size(), 5u + 20u * 2u * n) << s.name_buf_t;
  std::size_t e = 0, e0 = 0;
  for (std::size_t l = 5; l < t.size(); ++l) {
    const auto f = fields(t[l]);
    const std::size_t b = (l - 5) / (2 * n);
    if (f[0] == "E") {
      const double want = ref[b][2 * (e % n) + 1];
      EXPECT_NEAR(std::stod(f[3]), want, 1e-8 * std::abs(want) + 1e-12) << t[l];
      ++e;
    } else {
      const double want = ref[b][2 * (e0 % n)];
      EXPECT_NEAR(std::stod(f[3]), want, 1e-8 * std::abs(want) + 1e-12) << t[l];
      ++e0;
    }
  }
  EXPECT_EQ(e, 20u * n);
  EXPECT_EQ(e0, 20u * n);
  const auto ave = lines(s.name_buf_avestd);
  ASSERT_EQ(ave.size(), 4u + n) << s.name_buf_avestd;
  for (std::size_t u = 0; u < n; ++u) {
    const auto f = fields(ave[4 + u]);
    EXPECT_NEAR(std::stod(f[3]), refAve[u].first, 1e-7 * std::abs(refAve[u].first) + 1e-12)
        << ave[4 + u];
    EXPECT_NEAR(std::stod(f[4]), refAve[u].second, 1e-7 * refAve[u].second + 1e-12) << ave[4 + u];
  }
  // Each dump opens as a data set: one point per data line.
  const std::size_t points[4] = {20u * 2u * n, n, 0, 0};
  const std::string names[4] = {s.name_buf_t, s.name_buf_avestd, s.name_spec_unnormed_t,
                                s.name_spec_unnormed_avestd};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(names[k]);
    ASSERT_FALSE(names[k].empty());
    EXPECT_EQ(RunCommandBuffer("expopen(file=" + names[k] + ")"), "OK");
    EXPECT_EQ(static_cast<std::size_t>(Set().numPoints), points[k]);
  }
}

// A simulator killed while the Scope Display runs with its four dumps
// ticked: the display ends with the lost link's error, every dump file is
// closed, and each holds its head and whole lines only (as many fields on every data line as on the
// first, the last line ended).
TEST_F(SignalSimTest, AKilledSimulatorClosesEveryDumpWithItsLinesWhole) {
  auto sim = Ready(0.02, 0);
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardinfo(scopemode=1)").rfind("Error", 0), std::string::npos);
  const std::size_t before = Acquisitions(*sim);
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    if (r.template_name == "DRUX_SCOPE_DLG") {
      platform::SetDlgItemText(r.dialog, 211, "2");
      // The four dumps, and the spectrum extracted for the spectrum's two.
      for (int id : {3042, 3044, 3046, 3051, 3031})
        platform::UserClick(platform::GetDlgItem(r.dialog, id));
      platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
    }
    return false;
  });
  std::thread killer([&] {
    sim->WaitForLog([&](const std::string&) { return Acquisitions(*sim) >= before + 4; }, 120);
    sim->Kill();
  });
  std::vector<std::string> boxes;
  platform::SetBoxResponder([&](const platform::BoxRequest& b) {
    boxes.push_back(b.text);
    return IDOK;
  });
  HardCancelFlag = 0;
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8013, 0), 0);
  killer.join();
  platform::SetBoxResponder(nullptr);
  platform::SetDialogResponder(nullptr);
  RunCommandBuffer("hardinfo(scopemode=0)");
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const std::string& t) {
    return t.find("lost communication") != std::string::npos;
  })) << (boxes.empty() ? std::string("no box") : boxes.front());
  const SignalDisplay_Class& s = SignalDisplay;
  for (std::FILE* f :
       {s.file_buf_t, s.file_buf_avestd, s.file_spec_normed_t, s.file_spec_normed_avestd,
        s.file_spec_unnormed_t, s.file_spec_unnormed_avestd})
    EXPECT_EQ(f, nullptr);
  int files = 0;
  for (const std::string& name :
       {s.name_buf_t, s.name_buf_avestd, s.name_spec_unnormed_t, s.name_spec_unnormed_avestd}) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(name.empty());
    const std::string text = zt::ReadFileBytes(name);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream in(text);
    // The data lines, by their first field (E, E0, ...): each kind with
    // the same count of fields on every line.
    std::map<std::string, std::size_t> fields;
    std::size_t lines = 0;
    for (std::string l; std::getline(in, l);) {
      if (l.find('\t') == std::string::npos || l.rfind("RTmethod", 0) == 0) continue;
      const std::size_t n = static_cast<std::size_t>(std::count(l.begin(), l.end(), '\t')) + 1;
      const auto [at, added] = fields.emplace(l.substr(0, l.find('\t')), n);
      EXPECT_EQ(n, at->second) << l;
      ++lines;
    }
    EXPECT_GT(lines, 0u);
    ++files;
  }
  EXPECT_EQ(files, 4);
}

// What a frame of the display shows, by the count in its corner: the
// Stats Graph "#=n", the spectrum page "#n", the signal none; a frame
// with both holds an old page beside the new one.
std::string SignalFrameKind(const platform::draw::DisplayList& frame) {
  bool stats = false, spectrum = false, drawn = false;
  for (const auto& op : frame.ops) {
    if (op.kind == platform::draw::OpKind::kPixel) drawn = true;
    if (op.kind != platform::draw::OpKind::kText) continue;
    const std::string& t = op.text.get().text;
    const std::size_t at = t.find('#');
    if (at == std::string::npos || at + 1 >= t.size()) continue;
    if (t[at + 1] == '=') stats = true;
    if (std::isdigit(static_cast<unsigned char>(t[at + 1]))) spectrum = true;
  }
  if (stats && spectrum) return "mixed";
  if (stats) return "stats";
  if (spectrum) return "spectrum";
  return drawn ? "signal" : "empty";
}

// The Scope Display reopened mid-run (Ctrl+Alt+Shift+S): Stats Graph
// chosen, the next passes draw it in place of the signal; the spectrum
// view chosen, the next passes draw the spectrum page in place of the
// graph; each frame holds the one page only.
TEST_F(SignalSimTest, ModeAndViewChangedMidRunRedrawThePageOnTheNextPass) {
  auto sim = Ready(0.02, 0);
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardinfo(scopemode=1)").rfind("Error", 0), std::string::npos);
  std::atomic<int> opened{0};
  std::atomic<std::size_t> acquiredAtOpen{0};
  std::vector<std::string> kinds;  // the page before each reopening
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    if (r.template_name != "DRUX_SCOPE_DLG") return false;
    const int k = opened.load() + 1;
    if (k > 1) kinds.push_back(SignalFrameKind(HardwareLivePlotGet()));
    if (k == 1) {
      platform::SetDlgItemText(r.dialog, 211, "2");
    } else if (k == 2) {
      platform::UserClick(platform::GetDlgItem(r.dialog, 3026));  // Stats Graph
    } else if (k == 3) {
      platform::UserClick(platform::GetDlgItem(r.dialog, 3031));  // extract the spectrum
      platform::UserClick(platform::GetDlgItem(r.dialog, 3006));  // the current buffer
      platform::UserClick(platform::GetDlgItem(r.dialog, 3033));  // its spectrum
    }
    acquiredAtOpen = Acquisitions(*sim);
    opened = k;
    platform::UserClick(platform::GetDlgItem(r.dialog, k < 4 ? IDOK : IDCANCEL));
    return false;
  });
  std::thread chord([&] {
    for (int k = 1; k <= 3; ++k) {
      // Three passes of each page before the next reopening.
      sim->WaitForLog(
          [&](const std::string&) {
            return opened.load() == k && Acquisitions(*sim) >= acquiredAtOpen.load() + 3;
          },
          120);
      key_settings = 1;  // what the hardware window's Ctrl+Alt+Shift+S does
    }
  });
  HardCancelFlag = 0;
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8013, 0), 0);
  chord.join();
  platform::SetDialogResponder(nullptr);
  RunCommandBuffer("hardinfo(scopemode=0)");
  EXPECT_EQ(opened.load(), 4);
  EXPECT_EQ(kinds, (std::vector<std::string>{"signal", "stats", "spectrum"}));
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// Ctrl+Alt+Shift+S while the display runs opens the Scope Display dialog;
// Cancel there ends the display, its hardware action and its dumps.
TEST_F(SignalSimTest, TheSettingsChordOpensTheDialogMidRunAndCancelEndsTheDisplay) {
  auto sim = Ready(0.02, 0);
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardinfo(scopemode=1)").rfind("Error", 0), std::string::npos);
  const std::size_t before = Acquisitions(*sim);
  int opened = 0;
  std::size_t acquiredAtCancel = 0;
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    if (r.template_name != "DRUX_SCOPE_DLG") return false;
    if (++opened == 1) {
      platform::UserClick(platform::GetDlgItem(r.dialog, 3044));
      platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
    } else {
      acquiredAtCancel = Acquisitions(*sim);
      platform::UserClick(platform::GetDlgItem(r.dialog, IDCANCEL));
    }
    return false;
  });
  std::thread chord([&] {
    sim->WaitForLog([&](const std::string&) { return Acquisitions(*sim) >= before + 3; }, 120);
    key_settings = 1;  // what the hardware window's Ctrl+Alt+Shift+S does
  });
  HardCancelFlag = 0;
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8013, 0), 0);
  chord.join();
  platform::SetDialogResponder(nullptr);
  RunCommandBuffer("hardinfo(scopemode=0)");
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(Acquisitions(*sim), acquiredAtCancel);  // nothing after Cancel
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_EQ(SignalDisplay.file_buf_avestd, nullptr);
  EXPECT_FALSE(SignalDisplay.name_buf_avestd.empty());  // the run's averages
}

// The classic display: "druxsignal_useb=0" only switches; the next
// "hardsignal" runs the classic noise test, whose means agree with the live
// display's on the same seed within four of its reported deviations; the
// speed test acquires its buffers and reports its rate; a killed simulator
// ends the classic loop with the lost-link error.
TEST_F(SignalSimTest, TheClassicDisplayAgreesWithTheLiveOneAndEndsOnALostLink) {
  auto sim = Ready(0.02, 0);
  ASSERT_TRUE(sim);
  auto means = [](const std::string& reply, double* a2, double* b2, double* da2, double* db2) {
    const std::size_t at = reply.find("<A2>=");
    const std::size_t dev = reply.find("dA2=");
    return at != std::string::npos && dev != std::string::npos &&
           std::sscanf(reply.c_str() + at, "<A2>=%lf, <B2>=%lf", a2, b2) == 2 &&
           std::sscanf(reply.c_str() + dev, "dA2=%lf, dB2=%lf", da2, db2) == 2;
  };
  ASSERT_EQ(sim->Control("das seed 109"), "OK");
  const std::string live = RunCommandBuffer("hardsignal(noisetime=60, noisenummax=10, revs=2)");
  double la2 = 0, lb2 = 0, lda2 = 0, ldb2 = 0;
  ASSERT_TRUE(means(live, &la2, &lb2, &lda2, &ldb2)) << live;
  EXPECT_EQ(RunCommandBuffer("hardsignal(druxsignal_useb=0)"), "OK");
  EXPECT_EQ(useb, 0);
  ASSERT_EQ(sim->Control("das seed 109"), "OK");
  std::size_t before = Acquisitions(*sim);
  const std::string classic = RunCommandBuffer("hardsignal(noisetime=60, noisenummax=10, revs=2)");
  EXPECT_EQ(Acquisitions(*sim) - before, 11u) << classic;
  double ca2 = 0, cb2 = 0, cda2 = 0, cdb2 = 0;
  ASSERT_TRUE(means(classic, &ca2, &cb2, &cda2, &cdb2)) << classic;
  EXPECT_EQ(classic.find("\r\n11,"), classic.find("\r\n")) << classic;  // the means row first
  EXPECT_GT(cda2, 0);
  EXPECT_LT(std::abs(ca2 - la2), 4 * std::max(cda2, lda2)) << live << "\n" << classic;
  EXPECT_LT(std::abs(cb2 - lb2), 4 * std::max(cdb2, ldb2)) << live << "\n" << classic;
  EXPECT_EQ(HardwareActionDepth(), 0);

  before = Acquisitions(*sim);
  const std::string rate = RunCommandBuffer("hardsignal(druxsignal_speed=50, druxsignal_nodraw=1)");
  EXPECT_EQ(rate.rfind("useb=0, noscan=0, nodraw=1, autoscale=0, npts=", 0), 0u) << rate;
  EXPECT_NE(rate.find(", n=50, "), std::string::npos) << rate;
  EXPECT_EQ(Acquisitions(*sim) - before, 51u);
  double revfreq = 0;
  const std::size_t at = rate.find("revfreq=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::sscanf(rate.c_str() + at, "revfreq=%lf", &revfreq), 1);
  EXPECT_GT(revfreq, 0);
  EXPECT_EQ(useb, 0);

  before = Acquisitions(*sim);
  std::thread killer([&] {
    sim->WaitForLog([&](const std::string&) { return Acquisitions(*sim) >= before + 3; }, 120);
    sim->Kill();
  });
  const std::string lost = RunCommandBuffer("hardsignal(noisetime=600, revs=2)");
  killer.join();
  EXPECT_EQ(lost.rfind("Error: ", 0), 0u) << lost;
  EXPECT_NE(lost.find("lost communication"), std::string::npos) << lost;
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// The classic spectrum page ("spectrum=18", a speed test of two passes so
// that it draws): the normalised harmonics of the last buffer are those
// numpy computes from the simulator's frame of that buffer
// (fixtures/classic_spectrum_ref.py) within 1e-9 relative, drawn as one
// line of as many points; a recording classic run ends on a full data set
// with its message, the points kept.
TEST_F(SignalSimTest, TheClassicSpectrumPageIsTheFramesSpectrumAndAFullSetEndsARecording) {
  auto sim = Ready(0.02, 0);
  ASSERT_TRUE(sim);
  useb = 0;
  const std::size_t logBefore = sim->Log().size();
  const std::string reply = RunCommandBuffer("hardsignal(spectrum=18, druxsignal_speed=2, revs=2)");
  EXPECT_EQ(reply.rfind("useb=0", 0), 0u) << reply;
  std::string frames;
  std::istringstream log(sim->Log().substr(logBefore));
  for (std::string l; std::getline(log, l);)
    if (l.rfind("> B010 ", 0) == 0 || l.rfind("< B010 ", 0) == 0) frames = frames + l + "\n";
  // ZOLTA_SIGNAL_FRAMES names a folder that receives the run's frames
  // (for a new fixture when the simulator changes).
  if (const char* out = std::getenv("ZOLTA_SIGNAL_FRAMES"))
    zt::WriteFileBytes(std::string(out) + "/classic_frames.log", frames);
  const std::string fixtures = zt::SourceDir() + "/tests/hardware/measurement/signal/fixtures/";
  ASSERT_TRUE(frames == zt::ReadFileBytes(fixtures + "classic_frames.log"))
      << "the simulator's frames differ from the decoded ones (" << frames.size()
      << " bytes); ZOLTA_SIGNAL_FRAMES=folder writes them";
  std::vector<double> a, b;
  std::ifstream in(fixtures + "classic_spectrum_ref.txt");
  for (std::string l; std::getline(in, l);) {
    int h = 0;
    double x = 0, y = 0;
    if (std::sscanf(l.c_str(), "%d %lf %lf", &h, &x, &y) == 3) a.push_back(x), b.push_back(y);
  }
  const ClassicSpectrum& sp = ClassicLastSpectrum;
  ASSERT_EQ(sp.a.size(), a.size());
  ASSERT_GT(a.size(), 18u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double want = std::hypot(a[i], b[i]), got = std::hypot(sp.a[i], sp.b[i]);
    EXPECT_NEAR(got, want, 1e-9 * want + 1e-15) << i;
  }
  EXPECT_NEAR(sp.a[18], 1.0, 1e-12);  // the normalising harmonic is 1 + 0i
  EXPECT_NEAR(sp.b[18], 0.0, 1e-12);
  std::size_t line = 0;
  for (const auto& op : HardwareLivePlotGet().ops)
    if (op.kind == platform::draw::OpKind::kPolyline) line = std::max(line, op.points.size());
  EXPECT_EQ(line, a.size());

  const CapacityLimits kept = DataPointLimits;
  DataSets_ResetForTests();
  DataPointLimits.abs_max = 1004;
  DataPointCapacity = 1004;
  const std::string full = RunCommandBuffer("hardsignal(noisetime=-600, revs=2)");
  DataPointLimits = kept;
  EXPECT_EQ(full, "Error: Maximum # of data points exceeded");
  EXPECT_EQ(Set().numPoints, 44);
  EXPECT_EQ(HardwareActionDepth(), 0);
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
  int samePaints = 0;       // paints that showed the frame already shown
  bool statusAt10 = false;  // the 10th frame's paint showed the status text
  std::string textsAt10;    // what it showed instead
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
  if (frame && frame == w->last) ++w->samePaints;
  if (!frame || frame->ops.empty() || frame == w->last) return r;
  w->last = frame;
  ++w->frames;
  std::size_t pixels = 0, line = 0;
  FrameShape(*frame, &pixels, &line);
  if (pixels != 5u * static_cast<std::size_t>(w->expectedPoints) ||
      line != static_cast<std::size_t>(w->expectedPoints))
    ++w->badFrames;
  if (w->frames == 10) {
    const auto shown = platform::WindowContents(hwnd);
    w->opsAt10 = shown.ops.size();
    // The status text's first line that is not empty, up to its first
    // character past ASCII (the window shows the text as UTF-8).
    const std::string status = HardwareStatusTextGet();
    const std::size_t from = status.find_first_not_of('\n');
    std::string first =
        from == std::string::npos ? "" : status.substr(from, status.find('\n', from) - from);
    first = first.substr(
        0, static_cast<std::size_t>(
               std::find_if(first.begin(), first.end(), [](char c) { return (c & 0x80) != 0; }) -
               first.begin()));
    for (const auto& op : shown.ops)
      if (op.kind == platform::draw::OpKind::kText && !first.empty() &&
          op.text->text.rfind(first, 0) == 0)
        w->statusAt10 = true;
    if (!w->statusAt10) {
      w->textsAt10 = "status \"" + status + "\" shown:";
      for (const auto& op : shown.ops)
        if (op.kind == platform::draw::OpKind::kText) w->textsAt10 += " \"" + op.text->text + "\"";
    }
  }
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
  // The status text and the frame of a pass appear in the same repaint: a
  // frame is not painted a second time just for the text beside it (which
  // doubled the display's painting). The few paints of the start and the
  // end may show a frame again.
  EXPECT_TRUE(watch.statusAt10) << watch.textsAt10;
  EXPECT_LE(watch.samePaints, 5) << watch.frames;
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

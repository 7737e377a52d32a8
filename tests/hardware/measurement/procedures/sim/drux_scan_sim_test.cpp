// The remote scans against the controller simulator, run as the command
// port runs them: refused before a calibration, "spectroscan" over 5
// wavelengths x 3 angles into the set and its auto-save file, each point
// the simulator's own sample at its true wavelength and angle (its closed
// form, and with the demo model as sample "genpoint" of the model), one point
// for one wavelength and one angle, "dynoscan" stopping after three cycles
// with increasing time marks, "hardcancel" and a killed simulator ending a
// scan with the points so far kept, and the bad input the options refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/hard_cancel.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "graphs/graph_quantity.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "platform/message_pump.h"
#include "platform/net/tcp_socket.h"
#include "platform/sync.h"
#include "shell/process_dde.h"
#include "shell/tcp_link.h"
#include "tests/hardware/measurement/procedures/sim/translator_sim.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

using zt::CtlSim;

constexpr const char* kScan =
    "spectroscan(wvlstart=400nm, wvlend=800nm, wvlby=100nm, angstart=65, angend=75, angby=5, "
    "savefile=t1)";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The point lines of a data file of Psi and Delta (each begins with its
// wavelength).
int PointLines(const std::string& text) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) ++n;
  return n;
}

class DruxScanSimTest : public zt::ModelSimTest {
 protected:
  // A scan's "nm" switches the program's spectral unit.
  void TearDown() override {
    SpectralUnit = unit_;
    ModelSimTest::TearDown();
  }
  const int unit_ = SpectralUnit;
  // The simulator started, the hardware initialised and the stored
  // calibration declared valid.
  std::unique_ptr<CtlSim> Ready() {
    auto sim = Start();
    if (!sim) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
    EXPECT_EQ(RunCommandBuffer("hardstatus"), "Init=1, Cal=1");
    return sim;
  }
  static const DataSet& Set() { return ExpData[CurrentDataSlot]; }
  // The measuring acquisitions (of Revs revolutions) the simulator received.
  static std::size_t Measurements(const CtlSim& sim) { return sim.LogLines("> B010 10 ").size(); }
  // Runs act while the scan measures its second point: once the first
  // point's measurement was received, the next reading is held back for
  // hold milliseconds, so the scan surely has not ended when the second
  // measurement arrives (however fast it went before); act runs then.
  static void AtSecondPoint(CtlSim& sim, int hold, const std::function<void()>& act) {
    const std::size_t base = Measurements(sim);
    const auto seen = [&](std::size_t n) {
      return [&sim, n](const std::string&) { return Measurements(sim) >= n; };
    };
    sim.WaitForLog(seen(base + 1), 120);
    sim.Control("delay 0xB010 " + std::to_string(hold));
    sim.WaitForLog(seen(base + 2), 120);
    act();
  }
};

TEST_F(DruxScanSimTest, ASpectroscanMeasuresTheSimulatorsSampleAtEveryPoint) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  EXPECT_EQ(RunCommandBuffer(kScan),
            "Error: Must perform a fine calibration before acquiring data");
  EXPECT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  EXPECT_EQ(RunCommandBuffer("hardstatus"), "Init=1, Cal=1");
  ASSERT_EQ(RunCommandBuffer(kScan), "OK") << sim->Log();
  const std::string path = ScanSettings.AutoSaveFile;
  ASSERT_NE(path.find("t1.dat"), std::string::npos) << path;
  const std::string text = ReadText(path);
  EXPECT_EQ(PointLines(text), 15) << text;
  std::size_t methods = 0;
  for (std::size_t at = text.find("DRUXmethod["); at != std::string::npos;
       at = text.find("DRUXmethod[", at + 1))
    ++methods;
  EXPECT_EQ(methods, 1u) << text;

  // The file read back holds the 15 points, one per wavelength and angle.
  DataSet_Delete(&ExpData[CurrentDataSlot]);
  ASSERT_EQ(RunCommandBuffer("expopen(file=" + path + ")"), "OK");
  const DataSet& set = Set();
  ASSERT_EQ(set.numPoints, 15);
  std::map<std::pair<int, int>, int> seen;
  for (int i = 0; i < set.numPoints; ++i) {
    const DataPoint& p = set.points[i];
    EXPECT_EQ(p.type, 0);
    ++seen[{static_cast<int>(std::lround(p.wvl)), static_cast<int>(std::lround(p.angle))}];
  }
  for (int w = 4000; w <= 8000; w += 1000)
    for (int a = 65; a <= 75; a += 5) EXPECT_EQ((seen[{w, a}]), 1) << w << " " << a;

  // Each point against the simulator's own closed form at the wavelength
  // and angle it truly stands at when moved there again.
  for (int i = 0; i < set.numPoints; ++i) {
    const DataPoint& p = set.points[i];
    SCOPED_TRACE(std::to_string(p.wvl) + " A, " + std::to_string(p.angle) + " deg");
    ASSERT_EQ(CurMono->Wvl(p.wvl), 0);
    ASSERT_EQ(CurrentAngleBase()->AngleSet(p.angle, 0, 0), 0);
    const auto das = zt::ControlFields(sim->Control("das"));
    double psi = 0, cosDelta = 0;
    zt::PsiCosDelta(das.at("alpha"), das.at("beta"), CurrentPsg()->PolAzimuthEff(), &psi,
                    &cosDelta);
    EXPECT_NEAR(p.value1, psi, 1e-4);
    EXPECT_NEAR(std::abs(p.value2), std::acos(cosDelta) / zt::kDeg, 1e-4);
  }
}

// The simulator's sample is the demo model (SiO2 on Si), which the program
// holds too: each point, in the order measured, against "genpoint" at the
// true wavelength and angle of its measuring acquisition in the simulator's
// log. Noise off: within 1e-4 degrees; on: within four reported bars.
class DruxScanModelTest : public DruxScanSimTest {
 protected:
  void ExpectGenpointAtEveryPoint(double noise) {
    auto sim = StartWithModel("closed");
    ASSERT_TRUE(sim);
    ASSERT_EQ(sim->Control("das noise " + std::to_string(noise)), "OK");
    EXPECT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
    ASSERT_EQ(RunCommandBuffer(kScan), "OK") << sim->Log();
    const std::vector<std::string> lines = sim->LogLines("> B010 10 ");
    const DataSet& set = Set();
    ASSERT_EQ(set.numPoints, 15);
    ASSERT_EQ(lines.size(), 15u) << sim->Log();
    double spread = 0;
    for (int i = 0; i < set.numPoints; ++i) {
      const DataPoint& p = set.points[i];
      const auto truth = zt::ControlFields(lines[i]);
      SCOPED_TRACE(lines[i]);
      ASSERT_TRUE(truth.count("wvl") == 1 && truth.count("angle") == 1);
      // The acquisition is this point's: the goniometer stood at its angle.
      ASSERT_NEAR(truth.at("wvl"), p.wvl, 0.5);
      ASSERT_NEAR(truth.at("angle"), p.angle, 0.01);
      double psi = 0, delta = 0;
      Genpoint(truth.at("wvl"), truth.at("angle"), &psi, &delta);
      const double off[2] = {p.value1 - psi, std::abs(p.value2) - delta};
      const double bar[2] = {p.sigma1, p.sigma2};
      for (int k = 0; k < 2; ++k) {
        if (noise == 0) {
          EXPECT_NEAR(off[k], 0, 1e-4) << k;
        } else {
          EXPECT_GT(bar[k], 0) << k;
          EXPECT_LT(std::abs(off[k]), 4 * bar[k]) << k;
        }
        spread = std::max(spread, std::abs(off[k]));
      }
    }
    // With noise on, the noise does reach the points.
    if (noise != 0) {
      EXPECT_GT(spread, 1e-3);
    }
  }
};

// SiO2 on Si at 450 nm and 75 degrees, where Psi is near 86 degrees and
// the reduction was seen to end at Psi 75.96, Delta 0 with bars of 1e10:
// noise off or on, the point is either measured as the model gives it
// (within four of its bars with noise, 90 % bars being 1.65 sigma) or not
// recorded, and the reply then says so. No bar of the fitter's
// "undetermined" size is ever written as data.
TEST_F(DruxScanModelTest, APointTheReductionCannotDetermineIsMarkedNotMeasured) {
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  EXPECT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  double psi = 0, delta = 0;
  Genpoint(4500, 75, &psi, &delta);
  ASSERT_NEAR(psi, 85.85, 0.05);  // the case as it was found
  for (double noise : {0.0, 0.02}) {
    SCOPED_TRACE(noise);
    ASSERT_EQ(sim->Control("das noise " + std::to_string(noise)), "OK");
    const std::string reply =
        RunCommandBuffer("spectroscan(wvlstart=450nm, wvlend=450nm, angstart=75, angend=75)");
    const DataSet& set = Set();
    ASSERT_LE(set.numPoints, 1) << reply;
    if (set.numPoints == 1) {
      const DataPoint& p = set.points[0];
      EXPECT_EQ(reply, "OK");
      EXPECT_LT(p.sigma1, 1e9);
      EXPECT_LT(p.sigma2, 1e9);
      const double tol1 = noise == 0 ? 1e-3 : 4 * p.sigma1;
      const double tol2 = noise == 0 ? 1e-3 : 4 * p.sigma2;
      EXPECT_NEAR(p.value1, psi, tol1);
      EXPECT_NEAR(std::abs(p.value2), delta, tol2);
    } else {
      EXPECT_EQ(reply.rfind("OK, 1 of 1 points not measured", 0), 0u) << reply;
      EXPECT_NE(reply.find("75.00\xB0 4500.0\xC5"), std::string::npos) << reply;
    }
  }
}

// A second "hardinit" configures the generator from hardware.cnf again, so
// the program's instrument no longer is the one the simulator measures: the
// reduction ends with Psi and Delta it cannot determine (bars of 1e10).
// Such points are not recorded, and the scan's reply says how many and where.
TEST_F(DruxScanSimTest, PointsWhoseReductionFailsAreNotRecordedAndTheReplySaysSo) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK");
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  const std::string reply = RunCommandBuffer(
      "spectroscan(wvlstart=500nm, wvlend=600nm, wvlby=100nm, angstart=70, angend=70)");
  EXPECT_EQ(Measurements(*sim), 2u) << sim->Log();
  EXPECT_EQ(Set().numPoints, 0) << reply;
  EXPECT_EQ(reply,
            "OK, 2 of 2 points not measured (the reduction gave no result); 70.00\xB0 5000.0\xC5; "
            "70.00\xB0 6000.0\xC5");
}

TEST_F(DruxScanModelTest, NoiseOffEveryPointIsGenpointAtItsTrueWavelengthAndAngle) {
  ExpectGenpointAtEveryPoint(0);
}

TEST_F(DruxScanModelTest, NoiseOnEveryPointLiesWithinFourOfItsBars) {
  ExpectGenpointAtEveryPoint(0.02);
}

TEST_F(DruxScanSimTest, OneWavelengthAndOneAngleGiveOnePoint) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("spectroscan(wvlstart=500nm, wvlend=500nm, angstart=70, angend=70)"),
            "OK");
  ASSERT_EQ(Set().numPoints, 1);
  EXPECT_FLOAT_EQ(Set().points[0].wvl, 5000);
  EXPECT_FLOAT_EQ(Set().points[0].angle, 70);
}

// The translator and time-marked rotator scans have no remote keyword (the
// hardware window's menu starts them, after its dialog): run here as a
// remote command runs, so the options come from the argument text. The
// reply.
std::string RunScanKind(int kind, const std::string& args) {
  CommandLock lock = CommandLock::Wait();
  DDE_ArgsCase = args;
  DDE_Args = StrLower(args);
  ++DDE_mode;
  DDE_Return = "OK";
  DruxScan(kind);
  --DDE_mode;
  return DDE_Return;
}

// The translator's true axis position (steps, 10000 a cm) in the simulator.
long Axis(CtlSim& sim, const char* port) {
  return std::strtol(sim.Control(std::string("axis ") + port).c_str(), nullptr, 10);
}

// A translator scan over an X-Y map of two positions at one wavelength and
// angle: each point the demo model's "genpoint" at the true wavelength and
// angle of its acquisition, carrying its X and Y as time and stamp, the set
// an "XY-Scan"; the translator ends at the last position's true steps.
// The time-marked rotator scan walks the second coordinate alone: strictly
// increasing time marks, the position as stamp.
TEST_F(DruxScanModelTest, TheTranslatorAndRotatorScansMeasureAtEveryPositionOfTheMap) {
  zt::AddTranslator(home.file("instrument.ini"));
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0"), "OK");
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  ASSERT_EQ(RunCommandBuffer("movetranslator(home)"), "OK");
  const std::string one = "wvlstart=500nm, wvlend=500nm, angstart=70, angend=70, ";
  const auto expectGenpoint = [&](std::size_t firstLine) {
    const std::vector<std::string> lines = sim->LogLines("> B010 10 ");
    ASSERT_EQ(lines.size(), firstLine + static_cast<std::size_t>(Set().numPoints));
    for (int i = 0; i < Set().numPoints; ++i) {
      const auto truth = zt::ControlFields(lines[firstLine + static_cast<std::size_t>(i)]);
      double psi = 0, delta = 0;
      Genpoint(truth.at("wvl"), truth.at("angle"), &psi, &delta);
      EXPECT_NEAR(Set().points[i].value1, psi, 1e-4) << i;
      EXPECT_NEAR(std::abs(Set().points[i].value2), delta, 1e-4) << i;
    }
    // Each point was measured with the translator truly at the position it
    // carries (X or the time mark's scan: X 0; Y as stamp).
    std::vector<std::string> mine(lines.begin() + static_cast<std::ptrdiff_t>(firstLine),
                                  lines.end());
    std::multiset<std::pair<long, long>> measuredAt, recorded;
    for (const zt::Reading& r : zt::Readings(mine)) measuredAt.insert({r.x, r.y});
    for (int i = 0; i < Set().numPoints; ++i) {
      const DataPoint& p = Set().points[i];
      const double x = Set().mode == 6 ? 0.0 : p.time;
      recorded.insert({std::lround(x * 10000), std::lround(p.stamp * 10000)});
    }
    EXPECT_EQ(measuredAt, recorded);
  };
  std::size_t from = sim->LogLines("> B010 10 ").size();
  // The map's graph shows its first point's wavelength and angle, whatever
  // group an earlier graph showed.
  GraphSetMapWvlAngle(9999, 10);
  ASSERT_EQ(RunScanKind(1, one + "mapxstart=0, mapxend=1, mapxby=1, mapystart=0.5, mapyend=0.5, "
                                 "mapyby=1"),
            "OK")
      << sim->Log();
  ASSERT_EQ(Set().numPoints, 2);
  EXPECT_EQ(Set().mode, 3);
  EXPECT_EQ(GraphGroupReference.valid, 1);
  EXPECT_NEAR(GraphGroupReference.wavelength, 5000, 0.5);
  EXPECT_NEAR(GraphGroupReference.angle, 70, 0.01);
  for (int i = 0; i < 2; ++i) EXPECT_LT(GraphPointValue(&Set(), i, 6019, 0), 1e29) << i;
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(Set().points[i].time, i, 1e-6);
    EXPECT_NEAR(Set().points[i].stamp, 0.5, 1e-6);
  }
  expectGenpoint(from);
  EXPECT_EQ(Axis(*sim, "0x3C3D"), 10000);
  EXPECT_EQ(Axis(*sim, "0x3E3F"), 5000);

  from = sim->LogLines("> B010 10 ").size();
  ASSERT_EQ(RunScanKind(3, one + "mapystart=0, mapyend=1, mapyby=0.5"), "OK") << sim->Log();
  ASSERT_EQ(Set().numPoints, 3);
  EXPECT_EQ(Set().mode, 6);
  EXPECT_EQ(Set().stamp1Kind, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Set().points[i].stamp, 0.5 * i, 1e-6);
    if (i > 0) {
      EXPECT_GT(Set().points[i].time, Set().points[i - 1].time);
    }
  }
  expectGenpoint(from);
  EXPECT_EQ(Axis(*sim, "0x3C3D"), 0);
  EXPECT_EQ(Axis(*sim, "0x3E3F"), 10000);
}

// A translator scan of an R-Theta map on a theta-only stage (a rotation
// stage) over Theta 0, 30 and 60 degrees: the stage turns the sample to
// each Theta, each point ("Aniso_Theta") carries as its stamp the rotation
// its acquisition was truly taken at (the simulator's steps over 10000 a
// degree), and the generator's sample rotation is the last one the stage
// truly reached.
TEST_F(DruxScanModelTest, AThetaOnlyMapStampsEachPointWithTheTrueRotation) {
  zt::AddThetaTranslator(home.file("instrument.ini"));
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0"), "OK");
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  ASSERT_EQ(RunCommandBuffer("movetranslator(home)"), "OK") << sim->Log();
  CurrentPsg()->sampleRotation = -999;
  const std::size_t from = sim->LogLines("> B010 10 ").size();
  ASSERT_EQ(RunScanKind(1,
                        "wvlstart=500nm, wvlend=500nm, angstart=70, angend=70, maprt=1, "
                        "maprstart=0, maprend=0, maprby=1, maptstart=0, maptend=60, "
                        "maptby=30"),
            "OK")
      << sim->Log();
  const std::vector<std::string> lines = sim->LogLines("> B010 10 ");
  ASSERT_EQ(lines.size(), from + 3);
  const std::vector<zt::Reading> readings =
      zt::Readings({lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()});
  ASSERT_EQ(readings.size(), 3u);
  ASSERT_EQ(Set().numPoints, 3);
  EXPECT_EQ(Set().stamp1Kind, 1);
  std::multiset<long> measuredAt, stamped;
  for (const zt::Reading& r : readings) measuredAt.insert(r.y);
  for (int i = 0; i < Set().numPoints; ++i)
    stamped.insert(std::lround(Set().points[i].stamp * 10000));
  EXPECT_EQ(measuredAt, stamped);
  EXPECT_EQ(stamped, (std::multiset<long>{0, 300000, 600000}));
  EXPECT_NEAR(CurrentPsg()->sampleRotation, readings.back().y / 10000.0, 1e-9);
}

// Without a translator both map scans are refused before anything is
// measured, and the set keeps what it held.
TEST_F(DruxScanSimTest, TheMapScansWithoutATranslatorAreRefused) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  const int before = Set().numPoints;
  for (int kind : {1, 3}) {
    SCOPED_TRACE(kind);
    const std::string reply =
        RunScanKind(kind,
                    "wvlstart=500nm, wvlend=500nm, angstart=70, angend=70, mapxstart=0, "
                    "mapxend=1, mapxby=1");
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
    EXPECT_NE(reply.find("translator"), std::string::npos) << reply;
  }
  EXPECT_EQ(Measurements(*sim), 0u);
  EXPECT_EQ(Set().numPoints, before);
}

TEST_F(DruxScanSimTest, ADynoscanStopsAfterItsCyclesWithIncreasingTimeMarks) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer(
                "dynoscan(maxcycles=3, wvlstart=500nm, wvlend=500nm, angstart=70, angend=70)"),
            "Scan finished after 3 cycles");
  const DataSet& set = Set();
  ASSERT_EQ(set.numPoints, 3);
  EXPECT_EQ(set.mode, 6);
  for (int i = 1; i < set.numPoints; ++i)
    EXPECT_GT(set.points[i].time, set.points[i - 1].time) << i;
  // Each point of a cycle carries the cycle's start mark.
  for (int i = 0; i < set.numPoints; ++i)
    EXPECT_FLOAT_EQ(set.points[i].extra1, set.points[i].time) << i;
}

TEST_F(DruxScanSimTest, HardcancelEndsTheScanAndKeepsThePointsSoFar) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  // "hardcancel" on the command port sets the flag and nothing else.
  std::thread canceller([&] { AtSecondPoint(*sim, 3000, [] { HardCancelFlag = 1; }); });
  const std::string reply = RunCommandBuffer(kScan);
  canceller.join();
  EXPECT_EQ(reply, "Error: Scan cancelled by user");
  EXPECT_GE(Set().numPoints, 1);
  EXPECT_LT(Set().numPoints, 15);
  EXPECT_EQ(PointLines(ReadText(ScanSettings.AutoSaveFile)), Set().numPoints);
}

TEST_F(DruxScanSimTest, AKilledSimulatorEndsTheScanWithTheLostLinkAndKeepsThePoints) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  std::thread killer([&] { AtSecondPoint(*sim, 3000, [&] { sim->Kill(); }); });
  const auto t0 = std::chrono::steady_clock::now();
  const std::string reply = RunCommandBuffer(kScan);
  killer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(120));
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("lost communication"), std::string::npos) << reply;
  EXPECT_GE(Set().numPoints, 1);
  EXPECT_LT(Set().numPoints, 15);
  EXPECT_EQ(PointLines(ReadText(ScanSettings.AutoSaveFile)), Set().numPoints);
}

// The same over the TCP/IP command port, as a client does it: the scan is
// asked for on one connection and "hardcancel" follows on it while the scan
// runs (the link acts on it at once instead of queueing it behind the scan).
TEST_F(DruxScanSimTest, HardcancelOverTheCommandPortEndsTheScanWithItsPoints) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  platform::SetUiThread(std::this_thread::get_id());
  TcpLinkOptions options;
  options.command_port = 0;  // a free port
  options.status_port = 0;
  ASSERT_TRUE(TCPStart(options));
  // Also on a failed assertion: a scan still running is cancelled first.
  struct LinkStop {
    ~LinkStop() {
      HardCancelFlag = 1;
      TCPStop();
    }
  } link_stop;
  namespace net = platform::net;
  net::Socket client = net::Connect("127.0.0.1", TCPCommandPortBound());
  ASSERT_TRUE(client.valid());
  const std::string end(1, kTcpTerminator);
  // The next reply without its terminator ("" when none came).
  auto reply = [&client, rest = std::string()]() mutable {
    char buf[256];
    std::size_t at;
    while ((at = rest.find(kTcpTerminator)) == std::string::npos &&
           net::WaitReadable(client, 120000) == 1) {
      const long n = net::Receive(client, buf, sizeof buf);
      if (n <= 0) return std::string();
      rest.append(buf, static_cast<std::size_t>(n));
    }
    if (at == std::string::npos) return std::string();
    std::string out = rest.substr(0, at);
    rest.erase(0, at + 1);
    return out;
  };
  // The client runs on its own thread while this (UI) thread pumps.
  const auto client_side = [](std::function<std::vector<std::string>()> fn) {
    auto done = std::async(std::launch::async, std::move(fn));
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      platform::PumpMessages();
    return done.get();
  };
  std::vector<std::string> replies = client_side([&] {
    std::vector<std::string> got;
    for (const char* command : {"hardinit", "hardcal(type=-1, notcal=0)", "hardstatus"}) {
      if (!net::SendAll(client, command + end)) return got;
      got.push_back(reply());
    }
    return got;
  });
  // The initialisation configured the generator from hardware.cnf again:
  // the ideal instrument the simulator measures is put back, and the
  // simulator's polarizer where the program believes it stands, so that
  // the points are measurements (a reduction that fails records nothing).
  IdealInstrument();
  ASSERT_EQ(sim->Control(StrPrintf("axis %d %d", zt::kPolPort, CurrentPsg()->PolPosition)), "OK");
  const std::vector<std::string> scan = client_side([&] {
    std::vector<std::string> got;
    if (!net::SendAll(client, kScan + end)) return got;
    AtSecondPoint(*sim, 3000, [&] { net::SendAll(client, "hardcancel" + end); });
    got.push_back(reply());
    return got;
  });
  replies.insert(replies.end(), scan.begin(), scan.end());
  // Stopping the link joins its runner, so the set is read after the scan.
  TCPStop();
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0], "OK") << sim->Log();
  EXPECT_EQ(replies[1], "OK");
  EXPECT_EQ(replies[2], "Init=1, Cal=1");
  EXPECT_EQ(replies[3], "Error: Scan cancelled by user");
  EXPECT_GE(Set().numPoints, 1);
  EXPECT_LT(Set().numPoints, 15);
  EXPECT_EQ(PointLines(ReadText(ScanSettings.AutoSaveFile)), Set().numPoints);
}

// A set that cannot keep 1000 points of room ahead ends the scan with the
// points so far, in the set and in the file.
TEST_F(DruxScanSimTest, ASetThatCannotGrowEndsTheScanWithItsPoints) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  // The limits and capacity go back as they were on every way out. The sets
  // hold arrays of the small capacity, so they are freed first: the next
  // allocation makes arrays of the capacity put back, never a recorded
  // capacity larger than an array.
  struct CapacityBack {
    CapacityLimits limits = DataPointLimits;
    int capacity = DataPointCapacity.load();
    ~CapacityBack() {
      DataSets_ResetForTests();
      DataPointLimits = limits;
      DataPointCapacity = capacity;
    }
  } back;
  DataSets_ResetForTests();
  DataPointLimits.abs_max = 1004;
  DataPointCapacity = 1004;
  const std::string reply = RunCommandBuffer(kScan);
  EXPECT_EQ(reply, "Error: Maximum # of data points exceeded");
  EXPECT_EQ(Set().numPoints, 4);
  EXPECT_EQ(PointLines(ReadText(ScanSettings.AutoSaveFile)), 4);
}

// Scan arguments that would make a scan that never ends, or put a value
// that is not a number into the settings (a word the reader would take as
// 0), are refused before the hardware
// starts: the reply names the argument or the range, nothing moves or
// measures, no point is recorded, no setting changes, and the next valid
// scan measures as the first did.
TEST_F(DruxScanSimTest, ImpossibleScanArgumentsAreRefusedAndChangeNoSetting) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  constexpr const char* kOne = "spectroscan(wvlstart=500nm, wvlend=500nm, angstart=70, angend=70)";
  ASSERT_EQ(RunCommandBuffer(kOne), "OK");
  ASSERT_EQ(Set().numPoints, 1);
  const DataPoint first = Set().points[0];
  const PSG_Class& psg = *CurrentPsg();
  const double polSetting = psg.PolSetting, period = ScanSettings.Period;
  const double angles[3] = {AngStart, AngEnd, AngBy};
  const int polTracking = psg.PolTracking;
  const std::size_t frames = sim->LogLines("> 8002").size() + Measurements(*sim);
  struct Case {
    const char* command;
    const char* says;  // a part of the reply
  };
  const Case cases[] = {
      {"spectroscan(wvlstart=500nm, wvlend=500nm, angstart=70, angend=-inf)",
       "angend= must be a finite number"},
      {"spectroscan(wvlstart=500nm, wvlend=500nm, angstart=70, angend=-1e308)", "safe range"},
      {"spectroscan(wvlstart=500nm, wvlend=500nm, angstart=70, angend=-2147483648)", "safe range"},
      {"spectroscan(wvlstart=500nm, wvlend=500nm, angstart=60, angend=70, angby=1e-300)",
       "The angle range gives"},
      {"spectroscan(wvlstart=500nm, wvlend=500nm, angstart=70, angend=70, pol=nan)",
       "pol= must be a finite number"},
      {"spectroscan(wvlstart=500nm, wvlend=500nm, angstart=70, angend=70, pol=1e308)",
       "range -360 to 360 degrees"},
      {"spectroscan(wvlstart=nan, wvlend=500nm, angstart=70, angend=70)",
       "wvlstart= must be a finite number"},
      {"spectroscan(wvlstart=abc, wvlend=500nm, angstart=70, angend=70)",
       "wvlstart= must be a finite number"},
      {"spectroscan(wvlstart=500nm, wvlend=500nm, angstart=70, angend=70, angby=x)",
       "angby= must be a finite number"},
      {"dynoscan(maxcycles=2, mincycletime=nan, wvlstart=500nm, wvlend=500nm)",
       "mincycletime= must be a finite number"},
      {"dynoscan(maxcycles=2, mincycletime=inf, wvlstart=500nm, wvlend=500nm)",
       "mincycletime= must be a finite number"},
      {"dynoscan(maxcycles=2, mincycletime=1e308, wvlstart=500nm, wvlend=500nm)",
       "range 0 to 86400 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string reply = RunCommandBuffer(c.command);
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
    EXPECT_NE(reply.find(c.says), std::string::npos) << reply;
    EXPECT_NE(reply.find("the scan was not started"), std::string::npos) << reply;
    EXPECT_EQ(sim->LogLines("> 8002").size() + Measurements(*sim), frames);
    EXPECT_EQ(Set().numPoints, 1);
    EXPECT_EQ(psg.PolSetting, polSetting);
    EXPECT_EQ(psg.PolTracking, polTracking);
    EXPECT_EQ(ScanSettings.Period, period);
    EXPECT_EQ(AngStart, angles[0]);
    EXPECT_EQ(AngEnd, angles[1]);
    EXPECT_EQ(AngBy, angles[2]);
  }
  ASSERT_EQ(RunCommandBuffer(kOne), "OK");
  ASSERT_EQ(Set().numPoints, 1);
  EXPECT_NEAR(Set().points[0].value1, first.value1, 4 * first.sigma1 + 1e-6);
  EXPECT_NEAR(Set().points[0].value2, first.value2, 4 * first.sigma2 + 1e-6);
  EXPECT_LT(Set().points[0].sigma1, 1e9);
}

// Input the options refuse: the reply says why, and no file but the one
// the command names is written.
TEST_F(DruxScanSimTest, BadInputIsRefusedAndWritesNothing) {
  auto sim = Ready();
  ASSERT_TRUE(sim);
  { std::ofstream(home.file("notmethod.wmm")) << "[Other]\nKey=1\n"; }
  std::filesystem::create_symlink(home.file("target.dat"), home.file("link.dat"));
  struct Case {
    std::string command;
    const char* reply;  // the start of the reply
    int points;         // -1: not checked
  } cases[] = {
      {"spectroscan(wvlstart=500nm, wvlend=500nm, angstart=70, angend=70, savefile=t2.sh)",
       "Error: ", -1},
      {"spectroscan(wvlstart=500nm, wvlend=500nm, angstart=70, angend=70, savefile=" +
           home.file("link.dat") + ")",
       "Error: ", -1},
      {"spectroscan(wvlstart=500nm, wvlend=500nm, angstart=70, angend=70, opensettings=" +
           home.file("notmethod.wmm") + ")",
       "Error: ", -1},
      // A step of 0 measures the start alone; a reversed angle range too.
      {"spectroscan(wvlstart=500nm, wvlend=600nm, wvlby=0, angstart=70, angend=70)", "OK", 1},
      {"spectroscan(wvlstart=500nm, wvlend=500nm, angstart=75, angend=65, angby=5)", "OK", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string reply = RunCommandBuffer(c.command);
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << reply;
    if (c.points >= 0) {
      EXPECT_EQ(Set().numPoints, c.points);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(home.file("t2.sh")));
  EXPECT_FALSE(std::filesystem::exists(home.file("target.dat")));
}

}  // namespace

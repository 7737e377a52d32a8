// The dynamic acquisition against the controller simulator, spoken to over
// the TCP/IP command port as a client does: the demonstration array
// instrument (ctlsim/demo-array/hardware.cnf, a UV1024 array) measuring
// SiO2 (1000 Angstrom) on Si (ctlsim/demo/sio2_on_si.mod), initialised and
// calibrated with the simulator's true constants ("hardcal(type=-1,
// notcal=0)"). The truth of a point is the simulator's own Psi and Delta at
// the channel's true wavelength ("array pixels").
//
// Tolerances: the reduction's bars are one-sigma (the controller's
// coefficient errors propagated; shown by the acquisition's own tests);
// every value within five bars: a normal deviate beyond five comes once in
// 1.7e6, so over the 2 x 5 x 1017 values of a run a false failure comes in
// about one run of 170.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/shell_port.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "ctlsim/array/array_chain.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parm_list.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/fit_startup.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "fit/regression/pt_by_pt_store.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_keys.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_init.h"
#include "hardware/multichannel/acquire/tqq_live_display.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/dialogs/tqq_scan_dlg.h"
#include "hardware/multichannel/dynamic/tqq_dynamic.h"
#include "hardware/multichannel/dynamic/tqq_dynamic_state.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/motion/gonio.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/layer_base.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "platform/message_pump.h"
#include "platform/net/tcp_socket.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "shell/tcp_link.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/hardware/multichannel/tqq_gonio_fixture.h"
#include "tests/support/ctlsim.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_paths.h"
#include "tests/support/ui_script.h"

namespace {

namespace net = platform::net;

// The published status lines, as the status client would get them.
struct TqqDynStatusLines : ShellPort {
  int PostDynamicData() override {
    std::lock_guard<std::mutex> hold(mutex);
    lines.push_back(DDE_Status);  // the publisher holds its status lock
    return 0;
  }
  std::vector<std::string> Starting(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

constexpr int kDynDeadlineMs = 120000;

class TqqDynamicSimTest : public zt::InitTest {
 protected:
  void SetUp() override {
    zt::InitTest::SetUp();
    zt::TqqPsgPutBack();
    ResetTqqAcquire();
    ResetTqqShutters();
    ResetTqqInit();
    ResetTqqCalFiles();
    ResetTqqDynamic();
    InstrumentFamily = 1;
    minDelta_ = Models[CurrentModelIndex].options.MinDelta;
    Models[CurrentModelIndex].options.MinDelta = 0;
    demo_ = zt::SourceDir() + "/ctlsim/demo-array/hardware.cnf";
    zt::WriteFileBytes(home.file("hardware.cnf"), zt::ReadFileBytes(demo_));
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
    std::string error;
    ASSERT_TRUE(ctlsim::LoadArrayTruth(demo_, &truth_, &error)) << error;
    platform::SetUiThread(std::this_thread::get_id());
    // The window layer's pump, whose timers the loop's fallback needs.
    platform::InstallWindowPump();
    TcpLinkOptions options;
    options.command_port = 0;
    options.status_port = 0;
    ASSERT_TRUE(TCPStart(options));
    client_ = net::Connect("127.0.0.1", TCPCommandPortBound());
    ASSERT_TRUE(client_.valid());
  }
  void TearDown() override {
    ResetTqqDynamic();
    TqqChanEnabledSaved.fill(0);
    MaterialFolders_ResetForTests();
    TCPStop();
    platform::SetPumpFunction(nullptr);
    sim_.reset();
    DataSet_Delete(&ExpData[CurrentDataSlot]);
    MotorFileUnregister("polarizer");
    AttachGeneratorUnregister("multichannel");
    TqqPSG().polMotor.refnum = TqqPSG().polMotor.refsng = -1;
    TqqPSG().polMotor.initsng = 0;
    Models[CurrentModelIndex].options.MinDelta = minDelta_;
    ResetTqqAcquire();
    ResetTqqShutters();
    ResetTqqInit();
    ResetTqqCalFiles();
    zt::TqqPsgPutBack();
    InstrumentFamily = 0;
    TqqSimulate = 0;
    TqqCoarsePol = 0;
    zt::InitTest::TearDown();
  }

  bool Start() {
    std::vector<std::string> args{"--config", simConfig_.empty() ? demo_ : simConfig_};
    if (withSample_) {
      args.push_back("--sample");
      args.push_back(zt::SourceDir() + "/ctlsim/demo/" + sampleFile_);
    }
    sim_ = std::make_unique<zt::CtlSim>(home.path(), args);
    return sim_->started();
  }
  // The next reply of the command port without its terminator ("" when
  // none came within the deadline or the link closed).
  std::string Reply() {
    char buf[512];
    std::size_t at;
    while ((at = rest_.find(kTcpTerminator)) == std::string::npos &&
           net::WaitReadable(client_, kDynDeadlineMs) == 1) {
      const long n = net::Receive(client_, buf, sizeof buf);
      if (n <= 0) return std::string();
      rest_.append(buf, static_cast<std::size_t>(n));
    }
    if (at == std::string::npos) return std::string();
    std::string out = rest_.substr(0, at);
    rest_.erase(0, at + 1);
    return out;
  }
  // Sends a command from a client thread while this (UI) thread pumps.
  std::string Send(const std::string& command) {
    auto done = std::async(std::launch::async, [&] {
      if (!net::SendAll(client_, command + std::string(1, kTcpTerminator))) return std::string();
      return Reply();
    });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      platform::PumpMessages();
    return done.get();
  }
  // Pumps until the condition holds; false after the deadline.
  static bool WaitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDynDeadlineMs);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      WaitWithMessages(1);
    }
    return true;
  }
  // Initialised and calibrated with the simulator's true constants, in the
  // program's polarizer frame (its home sits where the simulator's axis
  // says), the true dark levels as the stored offsets.
  void Ready() {
    ASSERT_TRUE(Start());
    // (Its reply asks for a dark-offset file the fresh folder lacks; the
    // initialisation is done all the same.)
    Send("hardinit");
    ASSERT_EQ(Send("hardstatus").rfind("Init=1", 0), 0u) << sim_->Log();
    TqqPSG_Class& g = TqqPSG();
    const double axisDeg = std::strtol(sim_->Control("axis 0x0405").c_str(), nullptr, 10) / 200.0;
    const double offset = axisDeg - static_cast<double>(TqqPolPos());
    g.Az1 = truth_.polAz - offset;
    g.Az3 = -truth_.anaAz;
    g.Az2 = truth_.anaAz - truth_.compAz;
    for (int i = 0; i < TqqChannels.count; ++i)
      g.Attn[i] = ctlsim::ArrayRetardance(truth_, TqqChannelWvl(i));
    SetOffsets(1.0);
    TqqWinEffects().winEffectsMode = 0;
    TqqWinEffects().offsetMode = 0;
    ASSERT_EQ(Send("hardcal(type=-1, notcal=0)"), "OK");
  }
  // The stored dark offsets: the true ones times a factor.
  void SetOffsets(double factor) {
    TqqPSG_Class& g = TqqPSG();
    for (int r = 0; r < kTqqGainRows; ++r)
      for (int k = 0; k < kTqqMaxChannels; ++k)
        g.dcOffset[r][k] = static_cast<float>(truth_.dark[r] * factor);
  }
  // The simulator's Psi and Delta of every channel at its true wavelength.
  std::vector<std::pair<double, double>> Truth() {
    const std::string r = sim_->Control("array pixels " + std::to_string(RceDetConfig.firstPix1) +
                                        " " + std::to_string(TqqChannels.count));
    std::vector<std::pair<double, double>> t;
    std::size_t at = 0;
    for (int i = 0; i < TqqChannels.count; ++i) {
      double psi = 0, delta = 0;
      EXPECT_EQ(std::sscanf(r.c_str() + at, "%lf %lf;", &psi, &delta), 2) << i;
      t.emplace_back(psi, delta);
      at = r.find(';', at) + 1;
    }
    return t;
  }
  // Points [from, to) of the set, each within five bars of the truth of
  // its channel (found by its wavelength); the count of those out.
  int OutsideFiveBars(int from, int to) {
    const std::vector<std::pair<double, double>> t = Truth();
    std::map<float, int> channelOf;
    for (int i = 0; i < TqqChannels.count; ++i) channelOf[static_cast<float>(TqqChannelWvl(i))] = i;
    int out = 0;
    for (int k = from; k < to; ++k) {
      const DataPoint& p = Set().points[k];
      const auto c = channelOf.find(p.wvl);
      if (c == channelOf.end()) return -1;
      const auto& [psi, delta] = t[static_cast<std::size_t>(c->second)];
      // (Written so that a value that is no number counts as out.)
      if (!(std::fabs(p.value1 - psi) <= 5 * p.sigma1) ||
          !(std::fabs(std::remainder(p.value2 - delta, 360.0)) <= 5 * p.sigma2))
        ++out;
    }
    return out;
  }
  static DataSet& Set() { return ExpData[CurrentDataSlot]; }
  std::string Bdt() const { return home.file("temp.bdt"); }
  // The committed reader's lines of temp.bdt.
  std::vector<std::string> ReadBdt() {
    const std::string script =
        zt::SourceDir() + "/tests/hardware/multichannel/dynamic/fixtures/read_bdt.py";
    const std::string command = "/usr/bin/python3 " + script + " " + Bdt();
    std::vector<std::string> lines;
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return lines;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << text.substr(0, 500);
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  static std::vector<double> Numbers(const std::string& line, std::size_t skipWords) {
    std::stringstream in(line);
    std::string word;
    std::vector<double> v;
    for (std::size_t i = 0; in >> word; ++i)
      if (i >= skipWords) v.push_back(std::strtod(word.c_str(), nullptr));
    return v;
  }
  int Channels() const { return TqqChannels.count; }

  std::string demo_;
  std::string simConfig_;   // the simulator's instrument file, when not the demonstration's
  bool withSample_ = true;  // the wafer's model; else the file's fixed Psi, Delta and polarisation
  std::string sampleFile_ = "sio2_on_si.mod";  // the model of ctlsim/demo
  ctlsim::ArrayTruth truth_;
  std::unique_ptr<zt::CtlSim> sim_;
  net::Socket client_;
  std::string rest_;
  double minDelta_ = 0;
  TqqDynStatusLines status_;
  zt::ScopedPort<ShellPort> statusPort_{status_};
};

TEST_F(TqqDynamicSimTest, FiveTimePointsAreStoredSavedAndWithinFiveBarsOfTheTruth) {
  Ready();
  ASSERT_EQ(Send("dynoscan(revs=5, period=0, saveincr=1, report)"), "OK");
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 5; })) << sim_->Log();
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  EXPECT_FALSE(TqqAcqRunning());
  const int n = Channels();
  const int points = TqqAcqTimePoints();
  ASSERT_GE(points, 5);
  EXPECT_EQ(TqqAcqSkippedPoints(), 0);
  ASSERT_EQ(Set().numPoints, points * n);
  EXPECT_EQ(Set().mode, kModeDynamic);
  // One time per time point, strictly increasing from one to the next.
  for (int tp = 0; tp < points; ++tp) {
    const float time = Set().points[tp * n].time;
    for (int j = 0; j < n; ++j) ASSERT_EQ(Set().points[tp * n + j].time, time) << tp << " " << j;
    if (tp > 0) {
      EXPECT_GT(time, Set().points[(tp - 1) * n].time) << tp;
    }
  }
  EXPECT_EQ(OutsideFiveBars(0, Set().numPoints), 0);
  // The file, read by the independent reader: the header and every record
  // with the set's values.
  const std::vector<std::string> lines = ReadBdt();
  ASSERT_GE(lines.size(), 6u + static_cast<std::size_t>(n));
  EXPECT_EQ(lines[0], "title Incrementally saved dynamic data");
  EXPECT_EQ(lines[1], "marks -1 -10");
  // The method line as the run started (the end writes the set's again).
  EXPECT_EQ(lines[2].rfind("method ", 0), 0u);
  EXPECT_GT(std::atoi(lines[2].c_str() + 7), 50) << lines[2];
  EXPECT_EQ(lines[3], "type 0");
  EXPECT_EQ(lines[5], "channels " + std::to_string(n));
  for (int i = 0; i < n; ++i) {
    const std::vector<double> w = Numbers(lines[6 + static_cast<std::size_t>(i)], 1);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(static_cast<float>(w[1]), static_cast<float>(TqqChannelWvl(i))) << i;
  }
  int records = 0;
  for (std::size_t l = 6 + static_cast<std::size_t>(n); l < lines.size(); ++l) {
    if (lines[l].rfind("record ", 0) != 0) continue;
    const std::vector<double> v = Numbers(lines[l], 2);
    ASSERT_EQ(v.size(), 1u + 4u * static_cast<std::size_t>(n));
    const int base = records * n;
    ASSERT_LT(base, Set().numPoints);
    EXPECT_EQ(static_cast<float>(v[0]), Set().points[base].time);
    for (int j = 0; j < n; ++j) {
      const DataPoint& p = Set().points[base + j];
      const std::size_t at = 1 + 4 * static_cast<std::size_t>(j);
      ASSERT_EQ(static_cast<float>(v[at]), p.value1) << records << " " << j;
      ASSERT_EQ(static_cast<float>(v[at + 1]), p.value2);
      ASSERT_EQ(static_cast<float>(v[at + 2]), p.sigma1);
      ASSERT_EQ(static_cast<float>(v[at + 3]), p.sigma2);
    }
    ++records;
  }
  EXPECT_EQ(records, points);
  EXPECT_EQ(lines.back(), "tail 0");
  // The report line went out after each time point, with its time.
  const std::vector<std::string> reports = status_.Starting("Time=");
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(points));
  for (int tp = 0; tp < points; ++tp) {
    const std::string& line = reports[static_cast<std::size_t>(tp)];
    EXPECT_NEAR(std::atof(line.c_str() + 5), Set().points[tp * n].time, 0.0006) << line;
    EXPECT_NE(line.find(", SysClk="), std::string::npos) << line;
    EXPECT_NE(line.find(", AlignX="), std::string::npos) << line;
  }
}

TEST_F(TqqDynamicSimTest, SingleGivesOneSpectrumAndChannelsSelectWhatIsMeasured) {
  Ready();
  ASSERT_EQ(Send("dynoscan(single, revs=5)"), "OK");
  EXPECT_FALSE(TqqAcqRunning());
  ASSERT_EQ(Set().numPoints, Channels());
  for (int k = 0; k < Set().numPoints; ++k) ASSERT_EQ(Set().points[k].time, 0.0f);
  EXPECT_EQ(OutsideFiveBars(0, Set().numPoints), 0);
  // 400-500 nm of the run's channels only.
  ASSERT_EQ(Send("dynoscan(revs=5, channels[400-500nm])"), "OK");
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 2; }));
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  int selected = 0;
  for (int i = 0; i < Channels(); ++i)
    if (TqqChannelWvl(i) >= 4000 && TqqChannelWvl(i) <= 5000) ++selected;
  ASSERT_GT(selected, 10);
  EXPECT_EQ(Set().numPoints, TqqAcqTimePoints() * selected);
  for (int k = 0; k < Set().numPoints; ++k) {
    ASSERT_GE(Set().points[k].wvl, 4000.0f);
    ASSERT_LE(Set().points[k].wvl, 5000.0f);
  }
}

TEST_F(TqqDynamicSimTest, RefusalsWriteNothing) {
  ASSERT_TRUE(Start());
  Send("hardinit");
  ASSERT_EQ(Send("hardstatus").rfind("Init=1", 0), 0u) << sim_->Log();
  EXPECT_EQ(Send("dynoscan(revs=5, saveincr=1)"),
            "Error: Must perform a 'Normal' Calibration before acquiring data");
  ASSERT_EQ(Send("hardcal(type=-1, notcal=0)"), "OK");
  const struct {
    const char* command;
    const char* reply;
  } cases[] = {
      {"dynoscan(period=-1, saveincr=1)", "Error: \"period=\" lies in 0 to 86400 seconds"},
      {"dynoscan(revs=abc, saveincr=1)", "Error: \"revs=\" needs a whole number"},
      {"dynoscan(saveincr=1, channels[9999])",
       "Error: \"channels[...]\" selects none of the 1017 channels"},
      {"dynoscan(saveincr=1, channels[1 2 3)",
       "Error: A channel list needs its closing ']' within 499 characters"},
      {"dynoscan(end)", "OK"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Send(c.command), c.reply) << c.command;
    EXPECT_FALSE(TqqAcqRunning()) << c.command;
    EXPECT_EQ(Set().numPoints, 0) << c.command;
    EXPECT_FALSE(std::filesystem::exists(Bdt())) << c.command;
  }
  EXPECT_TRUE(sim_->LogLines("> B00D").empty());
}

TEST_F(TqqDynamicSimTest, AKilledSimulatorEndsTheRunWithTheLostLinkAndKeepsTheTimePoints) {
  Ready();
  ASSERT_EQ(Send("dynoscan(revs=5, saveincr=1)"), "OK");
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 2; }));
  sim_->Kill();
  ASSERT_TRUE(WaitFor([] { return !TqqAcqRunning(); }));
  ASSERT_TRUE(TqqAcqJoin(kDynDeadlineMs));
  EXPECT_EQ(HardwareActionDepth(), 0);
  const std::string reply = Send("dynoscan(end)");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("lost communication"), std::string::npos) << reply;
  const int points = TqqAcqTimePoints();
  EXPECT_EQ(Set().numPoints, points * Channels());
  int records = 0;
  for (const std::string& line : ReadBdt())
    if (line.rfind("record ", 0) == 0) ++records;
  EXPECT_EQ(records, points);
}

TEST_F(TqqDynamicSimTest, HardcancelEndsTheRunAsCancelled) {
  Ready();
  ASSERT_EQ(Send("dynoscan(revs=5)"), "OK");
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 1; }));
  // The link acts on "hardcancel" at once and answers nothing.
  ASSERT_TRUE(net::SendAll(client_, "hardcancel" + std::string(1, kTcpTerminator)));
  ASSERT_TRUE(WaitFor([] { return !TqqAcqRunning(); }));
  ASSERT_TRUE(TqqAcqJoin(kDynDeadlineMs));
  EXPECT_EQ(Send("dynoscan(end)"), "Error: Data acquisition cancelled");
  EXPECT_EQ(Set().numPoints, TqqAcqTimePoints() * Channels());
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// Offsets stored a third of each channel's signal above the true dark
// levels; a "dcoffset" during the run measures the true ones with the beam
// blocked between two time points and answers when done, and the run goes
// on. On the worker and on the timer fallback, where the loop runs on this
// (UI) thread: the client's whole sequence then runs on its own thread
// while this one pumps.
TEST_F(TqqDynamicSimTest, DcoffsetDuringTheRunCorrectsTheOffsetsBetweenTwoTimePoints) {
  for (const bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "timer fallback" : "worker");
    Ready();
    ASSERT_EQ(Send("dynoscan(single, revs=5)"), "OK");
    TqqPSG_Class& psg = TqqPSG();
    for (int r = 0; r < kTqqGainRows; ++r)
      for (int k = 0; k < Channels(); ++k)
        psg.dcOffset[r][k] = static_cast<float>(truth_.dark[r] + psg.DC[k] / 3);
    TqqAcqForceTimerFallback(fallback);
    const auto blocked = [this] {
      std::size_t n = 0;
      for (const std::string& line : sim_->LogLines("> B00D"))
        if (line.find("blocked") != std::string::npos) ++n;
      return n;
    };
    const std::size_t blockedBefore = blocked();
    int before = 0, after = 0;
    auto client = std::async(std::launch::async, [&] {
      std::vector<std::string> replies;
      const auto send = [&](const std::string& command) {
        net::SendAll(client_, command + std::string(1, kTcpTerminator));
        replies.push_back(Reply());
      };
      const auto await = [](int count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (TqqAcqTimePoints() < count && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      };
      send("dynoscan(revs=5)");
      await(1);
      send("dynoscan(dcoffset=5)");
      before = TqqAcqTimePoints();
      await(before + 2);
      after = TqqAcqTimePoints();
      send("dynoscan(end)");
      return replies;
    });
    while (client.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      platform::PumpMessages();
    EXPECT_EQ(client.get(), (std::vector<std::string>{"OK", "OK", "OK"}));
    ASSERT_TRUE(TqqAcqJoin(kDynDeadlineMs));
    EXPECT_GE(before, 1);
    EXPECT_GE(after, before + 2);
    EXPECT_EQ(TqqAcqSkippedPoints(), 0) << zt::ReadFileBytes(home.file("current.log"));
    // The dark readings were taken with the beam blocked during the run.
    EXPECT_GE(blocked(), blockedBefore + 4);
    // The mean of 5 revolutions of the controller's scans: sigma
    // noise / sqrt(5 scans); 5.5 of them (as the acquisition's own test).
    const TqqPSG_Class& g = TqqPSG();
    const double bar = truth_.noise / std::sqrt(5.0 * truth_.scans);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < Channels(); ++k)
        ASSERT_NEAR(g.dcOffset[r][k], truth_.dark[r], 5.5 * bar) << r << " " << k;
    const int n = Channels();
    EXPECT_EQ(OutsideFiveBars(Set().numPoints - n, Set().numPoints), 0);
    sim_.reset();
    ResetTqqDynamic();
    DataSet_Delete(&Set());
  }
}

// The run's threads against the others (ThreadSanitizer): the worker
// measures and appends while the UI thread repaints the hardware window
// and the data, and a client asks "hardstatus" a hundred times.
TEST_F(TqqDynamicSimTest, HardstatusAndRepaintsDuringARun) {
  Ready();
  ASSERT_EQ(Send("dynoscan(revs=2, report, saveincr=1)"), "OK");
  auto client = std::async(std::launch::async, [&] {
    std::vector<std::string> replies;
    for (int i = 0; i < 100; ++i) {
      if (!net::SendAll(client_, "hardstatus" + std::string(1, kTcpTerminator))) break;
      replies.push_back(Reply());
    }
    return replies;
  });
  while (client.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    HardwareStatusText(HardwareStatusTextGet());
    platform::PumpMessages();
  }
  const std::vector<std::string> replies = client.get();
  ASSERT_EQ(replies.size(), 100u);
  for (const std::string& r : replies) EXPECT_EQ(r.rfind("Init=1", 0), 0u) << r;
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 1; }));
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  EXPECT_EQ(Set().numPoints, TqqAcqTimePoints() * Channels());
}

// High accuracy: two measurements per time point at the two polarizer
// settings (the polarizer stays where the second left it, so the next time
// point starts there), reduced as one two-zone measurement; the pwdata log
// has a line of 23 columns per measurement, the alignment log one per time
// point.
TEST_F(TqqDynamicSimTest, HighAccuracyMeasuresTwiceAndLogsEachMeasurement) {
  Ready();
  ASSERT_EQ(Send("dynoscan(revs=3, highaccuracy, logpwdata, logaligndata)"), "OK");
  const double start = TqqDynSettingsGet().polSetting;
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 2; }));
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  const int points = TqqAcqTimePoints();
  EXPECT_EQ(Set().numPoints, points * Channels());
  EXPECT_EQ(OutsideFiveBars(0, Set().numPoints), 0);
  // Each time point moves the polarizer once, between +45 and -45.
  const double end = static_cast<double>(TqqPolPos()) - TqqPSG().Az1;
  EXPECT_NEAR(std::fabs(end), 45.0, 0.01);
  EXPECT_NEAR(end, points % 2 == 0 ? start : -start, 0.01) << start;
  const auto lines = [](const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      std::vector<double> row;
      std::stringstream cells(line);
      std::string cell;
      while (std::getline(cells, cell, '\t')) row.push_back(std::atof(cell.c_str()));
      rows.push_back(row);
    }
    return rows;
  };
  const auto pw = lines(zt::ReadFileBytes(home.file("pwdata.txt")));
  ASSERT_EQ(pw.size(), 2u * static_cast<std::size_t>(points));
  for (const auto& row : pw) EXPECT_EQ(row.size(), 23u);
  const auto align = lines(zt::ReadFileBytes(home.file("AlignLog.txt")));
  ASSERT_EQ(align.size(), static_cast<std::size_t>(points));
  for (std::size_t k = 0; k < align.size(); ++k) {
    ASSERT_EQ(align[k].size(), 4u);
    // The time point's time is the mean of its two measurements' times.
    EXPECT_NEAR(align[k][0], Set().points[static_cast<int>(k) * Channels()].time, 1e-5);
    EXPECT_NEAR(pw[2 * k + 1][0], align[k][0], 1e-5);
    EXPECT_LT(pw[2 * k][0], pw[2 * k + 1][0]);
  }
}

// A measurement that fails (the controller answers another status three
// times) skips its time point: nothing of it is stored, under this or any
// time, the log and the report line say so, and the run goes on.
TEST_F(TqqDynamicSimTest, AFailedMeasurementSkipsItsTimePointAndTheRunGoesOn) {
  Ready();
  ASSERT_EQ(Send("dynoscan(revs=3, report, saveincr=1)"), "OK");
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 1; }));
  ASSERT_EQ(sim_->Control("array fault status 7"), "OK");
  ASSERT_TRUE(WaitFor([] { return TqqAcqSkippedPoints() >= 1; }));
  ASSERT_EQ(sim_->Control("array fault status 0"), "OK");
  const int before = TqqAcqTimePoints();
  ASSERT_TRUE(WaitFor([&] { return TqqAcqTimePoints() >= before + 1; }));
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  const int points = TqqAcqTimePoints();
  EXPECT_EQ(Set().numPoints, points * Channels());
  EXPECT_EQ(OutsideFiveBars(0, Set().numPoints), 0);
  int records = 0;
  for (const std::string& line : ReadBdt())
    if (line.rfind("record ", 0) == 0) ++records;
  EXPECT_EQ(records, points);
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  EXPECT_NE(log.find("was skipped: the measurement failed"), std::string::npos);
}

// The real-time mark: published as "Realtime=" when the run's clock reaches
// it; a mark already past fires at once.
TEST_F(TqqDynamicSimTest, ARealTimeMarkIsPublishedWhenTheRunReachesIt) {
  Ready();
  ASSERT_EQ(Send("dynoscan(revs=3)"), "OK");
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 1; }));
  const double mark = TqqDynNowMinutes() + 0.01;
  ASSERT_EQ(Send(StrPrintf("dynoscan(realtime=%.4f)", mark)), "OK");
  ASSERT_TRUE(WaitFor([this] { return !status_.Starting("Realtime=").empty(); }));
  const std::string first = status_.Starting("Realtime=")[0];
  EXPECT_GE(std::atof(first.c_str() + 9), mark - 0.0006) << first;
  ASSERT_EQ(Send("dynoscan(realtime=0)"), "OK");
  EXPECT_EQ(status_.Starting("Realtime=").size(), 2u);
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
}

}  // namespace

// "fit": the wafer's model fitted after every time point, its oxide started
// 60 Angstrom off. Each time point's report names the thickness and its
// value as the history keeps it; each column of the history (one per time
// point, at the last point of its spectrum) holds the thickness within
// three of its 90 % bars (1.65 sigma, so about five sigma: a false failure
// about 6e-7 per time point) of the simulator's true 1000 Angstrom. (The
// report's "%.5g" prints 1000.0 to a tenth, coarser than the bars of about
// 0.01 Angstrom, so the values are checked in the history.) The MSE is
// near 1, as the reduction's bars are the noise's.
TEST_F(TqqDynamicSimTest, FitReturnsTheWafersThicknessAtEveryTimePoint) {
  // The instrument's goniometer, which "aoi=" turns to the angle the
  // points record.
  zt::TqqGonioGuard guard;
  zt::TqqGonioGuard::Write(home.file("hardware.cnf"), &simConfig_);
  Ready();
  // The program holds the simulator's model, which reads its materials.
  RegisterDispersionLayers();
  CalcGenPoint_Startup();
  FitRegression_Startup();
  FitMerit_Startup();
  FitArraysAllocate();
  InstallFitPort();
  MaterialFolders.count = 1;
  MaterialFolders.path[0] = zt::SourceDir() + "/ctlsim/demo/";
  ASSERT_EQ(Send("modelopen(" + zt::SourceDir() + "/ctlsim/demo/sio2_on_si.mod)"), "OK");
  Model& model = Models[CurrentModelIndex];
  LayerBase* oxide = nullptr;
  for (int i = 0; i < model.layerCount; ++i)
    if (LayerBase* l = Model_Layer(model, i); l != nullptr && l->thickness == 1000.0) oxide = l;
  ASSERT_NE(oxide, nullptr);
  oxide->thickness = 940.0;
  FitParmList_Clear(ProgramFitProblem());
  EXPECT_EQ(Send("dynoscan(revs=5, fit)"), "Error: No fit parameters defined");
  EXPECT_FALSE(TqqAcqRunning());
  ASSERT_EQ(Send("fitparms(thick.1)"), "OK");
  const std::string angle = "70";
  ASSERT_EQ(Send("dynoscan(revs=5, period=0, report, fit, aoi=" + angle + ")"), "OK");
  ASSERT_TRUE(WaitFor([this] { return status_.Starting("Time=").size() >= 3; }));
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  const std::vector<std::string> lines = status_.Starting("Time=");
  ASSERT_EQ(static_cast<int>(lines.size()), TqqAcqTimePoints());
  ASSERT_EQ(PtByPtCount, TqqAcqTimePoints());
  for (std::size_t col = 0; col < lines.size(); ++col) {
    const std::string& line = lines[col];
    const std::size_t mse = line.find(", MSE=");
    ASSERT_NE(mse, std::string::npos) << line;
    const std::size_t name = line.find(", ", mse + 6) + 2;
    const std::size_t eq = line.find('=', name);
    ASSERT_NE(eq, std::string::npos) << line;
    EXPECT_EQ(line.substr(name, eq - name), "Thick.1") << line;
    const double value = PtByPtValue[0][col], bar = PtByPtError[0][col];
    EXPECT_EQ(line.substr(eq + 1, line.find(", ", eq) - eq - 1),
              StrPrintf("%.5g\xb1%.5g", value, bar))
        << line;
    EXPECT_GT(bar, 0.0) << col;
    // The bars grow with the square root of the MSE: a wrong model (the
    // angle 0.2 degree off gives 45) would widen them to cover its own
    // bias, so the MSE itself must be the noise's. Over 2 x 1017 values
    // its spread is 0.03: 1.5 is more than ten spreads above 1.
    EXPECT_LT(std::strtod(line.c_str() + mse + 6, nullptr), 1.5) << line;
    EXPECT_LT(std::fabs(value - 1000.0), 3 * bar) << col << ": " << value << " +- " << bar;
    EXPECT_EQ(PtByPtPointIndex[col], static_cast<int>(col + 1) * Channels() - 1) << col;
  }
  EXPECT_STREQ(PtByPtName[0], "Thick.1");
  EXPECT_EQ(PtByPtAxisLabel(), "Time in Minutes");
  // A run without "fit" fits nothing; "fit" sent while it runs starts the
  // fit from the next time point on.
  const std::size_t before = status_.Starting("Time=").size();
  ASSERT_EQ(Send("dynoscan(revs=5, period=0, report, aoi=" + angle + ")"), "OK");
  ASSERT_TRUE(WaitFor([&] { return status_.Starting("Time=").size() >= before + 1; }));
  ASSERT_EQ(Send("dynoscan(fit)"), "OK");
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> l = status_.Starting("Time=");
    return l.size() > before && l.back().find(", MSE=") != std::string::npos;
  }));
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  const std::vector<std::string> second = status_.Starting("Time=");
  EXPECT_EQ(second[before].find(", MSE="), std::string::npos) << second[before];
  // The history starts again with the fit: a column per fitted time point.
  const auto withFit =
      std::count_if(second.begin() + static_cast<long>(before), second.end(),
                    [](const std::string& l) { return l.find(", MSE=") != std::string::npos; });
  EXPECT_EQ(PtByPtCount, static_cast<int>(withFit));
}

// "vibetest1": the run's points are the squared moduli of the second and
// fourth harmonics times the channel's intensity, with the moduli as their
// bars, so that value over bar is the same intensity for both values; the
// next run without it measures Psi and Delta again.
// A system calibration of type 2 with the wafer's model loaded takes the
// model as its reference sample: the model regression and then the global
// fit find the SiO2 thickness (free, started 40 Angstrom off) with the
// constants, and the reply's parameter text gives it with its 90 % bar.
// The simulator's wafer is 1000 Angstrom: three bars are about five sigma,
// a false failure about once in 1.7 million. The bar must be small enough
// for the check to fail.
TEST_F(TqqDynamicSimTest, ACalibrationWithTheWafersModelReturnsItsThicknessWithinThreeBars) {
  Ready();
  RegisterDispersionLayers();
  CalcGenPoint_Startup();
  FitRegression_Startup();
  FitMerit_Startup();
  FitArraysAllocate();
  InstallFitPort();
  // The first sample's Psi and Delta go to data set 0, the model's to its
  // generated set.
  CurrentDataSlot = 0;
  if (ExpData[0].points == nullptr) DataSet_Allocate(&ExpData[0], 0, 0);
  if (GenData[0].points == nullptr) DataSet_Allocate(&GenData[0], 0, 1);
  MaterialFolders.count = 1;
  MaterialFolders.path[0] = zt::SourceDir() + "/ctlsim/demo/";
  ASSERT_EQ(Send("modelopen(" + zt::SourceDir() + "/ctlsim/demo/sio2_on_si.mod)"), "OK");
  ASSERT_EQ(CurrentModelIndex, 0);
  Model& model = Models[0];
  LayerBase* oxide = nullptr;
  for (int i = 0; i < model.layerCount; ++i)
    if (LayerBase* l = Model_Layer(model, i); l != nullptr && l->thickness == 1000.0) oxide = l;
  ASSERT_NE(oxide, nullptr);
  oxide->thickness = 1040.0;
  FitParmList_Clear(ProgramFitProblem());
  ASSERT_EQ(Send("fitparms(thick.1)"), "OK");
  // The figure of merit pools every bar of every channel (about 20 here,
  // where Psi and Delta are the model's at every channel); this test is of
  // the thickness, so the limit stands well above it.
  platform::ProfileWriteString("Acceptance Limits", "Sys Cal FOM Tolerance", "100",
                               home.file("rce-cal.cnf"));
  const std::string reply = Send("hardcal(type=2, pts=6, span=0, revs=4)");
  ASSERT_EQ(reply.rfind("RCE Sys. Cal. (mode=0):", 0), 0u) << reply;
  // ", Ps=...±..., <thickness>=...±..." closes the line.
  const std::size_t ps = reply.find(", Ps=");
  ASSERT_NE(ps, std::string::npos) << reply;
  const std::size_t next = reply.find(", ", ps + 2);
  ASSERT_NE(next, std::string::npos) << reply;
  const std::size_t eq = reply.find('=', next);
  const std::size_t pm = reply.find('\xb1', eq);
  ASSERT_NE(pm, std::string::npos) << reply;
  const double thick = std::atof(reply.substr(eq + 1, pm - eq - 1).c_str());
  const double bar = std::atof(reply.substr(pm + 1).c_str());
  EXPECT_GT(bar, 0) << reply;
  EXPECT_LT(bar, 5) << reply;
  EXPECT_NEAR(thick, 1000.0, 3 * bar) << reply;
  EXPECT_NEAR(oxide->thickness, thick, 0.051) << reply;  // the reply's five digits
}

TEST_F(TqqDynamicSimTest, VibrationTestGivesTheHarmonicModuliForItsRunOnly) {
  Ready();
  ASSERT_EQ(Send("dynoscan(revs=5, period=0, vibetest1)"), "OK");
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 2; }));
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  ASSERT_GE(Set().numPoints, 2 * Channels());
  int outside = 0;
  for (int k = 0; k < Set().numPoints; ++k) {
    const DataPoint& p = Set().points[k];
    ASSERT_GT(p.sigma1, 0.0f) << k;
    ASSERT_GT(p.sigma2, 0.0f) << k;
    const double i1 = p.value1 / p.sigma1, i2 = p.value2 / p.sigma2;
    EXPECT_GT(i1, 0.0) << k;
    EXPECT_NEAR(i1, i2, 1e-5 * i1) << k;
  }
  EXPECT_NE(OutsideFiveBars(0, Channels()), 0);
  ASSERT_EQ(Send("dynoscan(revs=5, period=0)"), "OK");
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 1; }));
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  outside = OutsideFiveBars(0, Set().numPoints);
  EXPECT_EQ(outside, 0);
}

// [Hardware] DynamicShutterClose with a period: the shutters close between
// two time points and open for each measurement (whose points then see the
// light: within five bars of the truth), and stay open after the run.
TEST_F(TqqDynamicSimTest, ThePeriodsShutterOptionClosesTheShuttersBetweenTimePoints) {
  HardwareCnfPut("Hardware", "DynamicShutterClose", "1");
  Ready();
  ASSERT_EQ(TqqAcq.dynamicShutterClose, 1);
  const auto shutter = [this] {
    const std::string state = sim_->Control("array state");
    return state.substr(state.find("shutter=") + 8);
  };
  ASSERT_EQ(shutter(), "open");
  ASSERT_EQ(Send("dynoscan(revs=5, period=1)"), "OK");
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 1; }));
  ASSERT_TRUE(WaitFor([&] { return shutter() == "closed"; }));
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 2; }));
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  EXPECT_EQ(shutter(), "open");
  ASSERT_EQ(Set().numPoints, TqqAcqTimePoints() * Channels());
  EXPECT_EQ(OutsideFiveBars(0, Set().numPoints), 0);
}

// The family's simulation mode: the run replays the stored points of data
// set 0 a time point (spectrum) at a time, at their own times and angle,
// until they are all counted; the report and "temp.bdt" give the stored
// values, and a real-time mark is published when a point's time reaches it.
TEST_F(TqqDynamicSimTest, ASimulationReplaysTheStoredPointsAtTheirTimes) {
  constexpr int kWvls = 5, kSlices = 3;
  DataSet& set = ExpData[0];
  CurrentDataSlot = 0;
  if (set.points == nullptr) DataSet_Allocate(&set, 0, 0);
  DataSet_Delete(&set);
  for (int t = 0; t < kSlices; ++t)
    for (int w = 0; w < kWvls; ++w) {
      DataPoint& p = set.points[set.numPoints++];
      p = DataPoint{};
      p.type = 56;
      p.wvl = static_cast<float>(4000 + 500 * w);
      p.angle = 65.0f;
      p.time = p.extra1 = 0.5f * static_cast<float>(t);
      p.value1 = 20.0f + static_cast<float>(w) + 0.1f * static_cast<float>(t);
      p.value2 = 100.0f + static_cast<float>(w);
      p.sigma1 = p.sigma2 = 0.01f;
      p.selected = 1;
    }
  const std::vector<DataPoint> stored(set.points, set.points + set.numPoints);
  Send("hardinit(simulate)");
  ASSERT_EQ(TqqSimulate, 1);
  ASSERT_EQ(Channels(), kWvls);
  // A simulated measurement takes 10 ms a revolution: 2.5 s here, so the
  // mark sent after the first time point is in before the last (at 1.0
  // minute) with 5 s to spare. (A mark given with the start is dropped by
  // the start, as for a real run, and no timer serves a simulation.)
  ASSERT_EQ(Send("dynoscan(revs=250, report, saveincr=1)"), "OK");
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 1; }));
  ASSERT_EQ(Send("dynoscan(realtime=0.7)"), "OK");
  ASSERT_TRUE(WaitFor([] { return !TqqAcqRunning(); }));
  EXPECT_EQ(Send("dynoscan(end)"), "Error: Maximum # of data points exceeded");
  ASSERT_EQ(set.numPoints, kWvls * kSlices);
  for (int k = 0; k < set.numPoints; ++k) {
    EXPECT_EQ(set.points[k].value1, stored[static_cast<std::size_t>(k)].value1) << k;
    EXPECT_EQ(set.points[k].time, stored[static_cast<std::size_t>(k)].time) << k;
    EXPECT_EQ(set.points[k].angle, 65.0f) << k;
  }
  const std::vector<std::string> lines = status_.Starting("Time=");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kSlices));
  for (int t = 0; t < kSlices; ++t)
    EXPECT_EQ(lines[static_cast<std::size_t>(t)].rfind(StrPrintf("Time=%.3f, ", 0.5 * t), 0), 0u)
        << lines[static_cast<std::size_t>(t)];
  EXPECT_EQ(status_.Starting("Realtime=").size(), 1u);
  EXPECT_EQ(status_.Starting("Realtime=0.700").size(), 1u);
  // The records hold the stored values.
  std::vector<std::string> records;
  for (const std::string& line : ReadBdt())
    if (line.rfind("record ", 0) == 0) records.push_back(line);
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kSlices)) << zt::ReadFileBytes(Bdt()).size();
  for (int t = 0; t < kSlices; ++t) {
    const std::vector<double> v = Numbers(records[static_cast<std::size_t>(t)], 2);
    ASSERT_EQ(v.size(), static_cast<std::size_t>(1 + 4 * kWvls));
    EXPECT_EQ(v[0], 0.5 * t);
    for (int w = 0; w < kWvls; ++w) {
      const DataPoint& p = stored[static_cast<std::size_t>(t * kWvls + w)];
      EXPECT_EQ(static_cast<float>(v[static_cast<std::size_t>(1 + 4 * w)]), p.value1) << t << w;
      EXPECT_EQ(static_cast<float>(v[static_cast<std::size_t>(2 + 4 * w)]), p.value2) << t << w;
    }
  }
}

namespace {

// "Ellipsometric Data" (8018) from the hardware window: the settings dialog
// opens with the run's settings, 20 typed into "&Revs/meas:" doubles the
// measurement and so the estimate, and OK starts the run with them: the
// controller measures 20 revolutions a time point, and the points are the
// simulator's within five bars.
TEST_F(TqqDynamicSimTest, TheMenusSettingsDialogStartsTheRunWithItsRevolutions) {
  Ready();
  TqqDynSettings s = TqqDynSettingsGet();
  s.revs = 10;
  s.highAccuracy = 0;
  s.saveIncr = 0;
  TqqDynSettingsPut(s);
  ResetTqqScanDlg();
  std::string before, after;
  zt::UiScript ui;
  ui.Dialog([&](const platform::DialogRequest& r) {
    EXPECT_EQ(r.template_name, "TQQ_ISCAN_DLG");
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 211), "10");
    EXPECT_EQ(static_cast<int>(platform::SendDlgItemMessage(r.dialog, 503, LB_GETCOUNT, 0, 0)),
              Channels());
    before = platform::GetDlgItemTextS(r.dialog, 3015);
    HWND revs = platform::GetDlgItem(r.dialog, 211);
    platform::SetDlgItemText(r.dialog, 211, "");
    platform::UserType(revs, "20");
    after = platform::GetDlgItemTextS(r.dialog, 3015);
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  ASSERT_EQ(HardwareCommand(WM_COMMAND, 8018, 0), 0);
  EXPECT_EQ(ui.dialogs_seen, std::vector<std::string>{"TQQ_ISCAN_DLG"});
  // Every channel acquired, 0.4 s and then 0.8 s a time point at 25
  // revolutions a second: the room of the data set in points lasts twice as
  // long.
  const double points = DataPointCapacity.load() / static_cast<double>(Channels());
  const auto shown = [](double minutes) {
    return minutes <= 120    ? StrPrintf("(est. max. acq. time = %.1f min.)", minutes)
           : minutes <= 1440 ? StrPrintf("(est. max. acq. time = %.1f hr.)", minutes / 60)
                             : StrPrintf("(est. max. acq. time = %.1f days)", minutes / 1440);
  };
  EXPECT_EQ(before, shown(std::floor(points) * 0.4 / 60));
  EXPECT_EQ(after, shown(std::floor(points) * 0.8 / 60));
  EXPECT_EQ(TqqDynSettingsGet().revs, 20);
  ASSERT_TRUE(TqqAcqRunning());
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 2; })) << sim_->Log();
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  const std::vector<std::string> data = sim_->LogLines("> B00D");
  ASSERT_FALSE(data.empty());
  for (const std::string& line : data) {
    long ms = 0;
    int revs = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "> B00D %ld %d", &ms, &revs), 2) << line;
    EXPECT_EQ(revs, 20) << line;
  }
  ASSERT_EQ(Set().numPoints, TqqAcqTimePoints() * Channels());
  EXPECT_EQ(OutsideFiveBars(0, Set().numPoints), 0);
}

}  // namespace

namespace {

// With a motorised base "aoi=" moves it: the simulator's sample turns to
// 70 degrees, every point records that angle and is the simulator's Psi and
// Delta there within five bars. An angle outside 0..90 is refused before
// anything moves or is measured.
TEST_F(TqqDynamicSimTest, AoiMovesAMotorisedBaseAndThePointsAreTakenThere) {
  zt::TqqGonioGuard guard;
  zt::TqqGonioGuard::Write(home.file("hardware.cnf"), &simConfig_);
  Ready();
  const auto simAngle = [this] {
    const std::string r = sim_->Control("array pixels 0 1");
    const std::size_t at = r.find("angle=");
    return at == std::string::npos ? -1.0 : std::strtod(r.c_str() + at + 6, nullptr);
  };
  ASSERT_EQ(Send("dynoscan(single, revs=5, aoi=70)"), "OK");
  EXPECT_NEAR(simAngle(), 70.0, 1e-9);
  ASSERT_EQ(Set().numPoints, Channels());
  for (int k = 0; k < Set().numPoints; ++k) ASSERT_NEAR(Set().points[k].angle, 70.0, 1e-6) << k;
  EXPECT_EQ(OutsideFiveBars(0, Set().numPoints), 0);
  for (const char* bad : {"aoi=95", "ang=-3"}) {
    EXPECT_EQ(Send(std::string("dynoscan(single, revs=5, ") + bad + ")"),
              "Error: \"aoi=\" lies in 0 to 90 degrees")
        << bad;
    EXPECT_NEAR(simAngle(), 70.0, 1e-9) << bad;
    EXPECT_EQ(Set().numPoints, Channels()) << bad;
  }
}

}  // namespace

namespace {

// "Ellipsometric with Depolarization" chosen in the dialog: every channel
// gives two points a time point, Psi and Delta (code 0) and then the
// depolarisation (code 56) as value 1. The simulator's sample keeps 90 % of
// the light polarised: (1 - 0.9^2) x 100 = 19 % depolarised. The mean over
// every channel and time point lies within five of its standard errors
// (from the points' own spread) of 19: a false failure about once in 1.7e6.
TEST_F(TqqDynamicSimTest, TheDepolarizationTypeStoresTheDepolarisationAfterEachPoint) {
  HardwareCnfPut("CtlSimArray", "Sample", "28 118 0.9");
  simConfig_ = home.file("hardware.cnf");
  withSample_ = false;
  Ready();
  TqqDynSettings s = TqqDynSettingsGet();
  s.revs = 5;
  s.highAccuracy = 0;
  TqqDynSettingsPut(s);
  ResetTqqScanDlg();
  zt::UiScript ui;
  ui.Dialog([&](const platform::DialogRequest& r) {
    platform::UserSelect(platform::GetDlgItem(r.dialog, 305), 1);
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  ASSERT_EQ(HardwareCommand(WM_COMMAND, 8018, 0), 0);
  ASSERT_TRUE(TqqAcqRunning());
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 2; })) << sim_->Log();
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  const int n = Channels();
  ASSERT_EQ(Set().numPoints, TqqAcqTimePoints() * n * 2);
  double sum = 0, sum2 = 0;
  int count = 0, outside = 0;
  const std::vector<std::pair<double, double>> t = Truth();
  for (int k = 0; k < Set().numPoints; k += 2) {
    const DataPoint& e = Set().points[k];
    const DataPoint& d = Set().points[k + 1];
    ASSERT_EQ(e.type, 0) << k;
    ASSERT_EQ(d.type, 56) << k;
    ASSERT_EQ(d.wvl, e.wvl) << k;
    ASSERT_EQ(d.time, e.time) << k;
    ASSERT_EQ(d.value2, e.value2) << k;
    const auto& [psi, delta] = t[static_cast<std::size_t>((k / 2) % n)];
    if (!(std::fabs(e.value1 - psi) <= 5 * e.sigma1) ||
        !(std::fabs(std::remainder(e.value2 - delta, 360.0)) <= 5 * e.sigma2))
      ++outside;
    sum += d.value1;
    sum2 += static_cast<double>(d.value1) * d.value1;
    ++count;
  }
  EXPECT_EQ(outside, 0);
  const double mean = sum / count;
  const double spread = std::sqrt(std::max(sum2 / count - mean * mean, 0.0));
  EXPECT_NEAR(mean, 19.0, 5 * spread / std::sqrt(count)) << "spread " << spread;
  EXPECT_LT(spread, 19.0);  // the depolarisation is measured, not noise
}

}  // namespace

namespace {

// "Anisotropic Ellipsometric" chosen in the dialog, the simulator's sample
// a uniaxial film whose optic axis is turned out of the plane of incidence
// (ctlsim/demo/uniaxial_on_si.mod), so that it mixes p and s light: every
// time point gives three points per channel, AnE (code 18), Asp (20) and
// Aps (19), fitted from the three polarizer positions. Every 50th channel's
// three ratios are the simulator's truth at its true wavelength within five
// of their one-sigma bars. The bars come from the records' errors, which the
// reduction takes from the simulated noise of each revolution: the fit's
// 90 % bars / 1.65 of the real and imaginary parts, propagated to Psi and
// Delta (their correlation left out). 126 values at five sigma: a false
// failure about once in 14,000 runs. Without the simulator's frame and
// ratio convention the fitted matrix came out transposed with its
// off-diagonal terms negated, tens of bars away.
class TqqAnisoSimTest : public TqqDynamicSimTest {
 protected:
  void RunAndCheck(int highAccuracy);
};

void TqqAnisoSimTest::RunAndCheck(int highAccuracy) {
  sampleFile_ = "uniaxial_on_si.mod";
  Ready();
  TqqDynSettings s = TqqDynSettingsGet();
  s.revs = 5;
  s.highAccuracy = highAccuracy;
  TqqDynSettingsPut(s);
  ResetTqqScanDlg();
  zt::UiScript ui;
  ui.Dialog([&](const platform::DialogRequest& r) {
    platform::UserSelect(platform::GetDlgItem(r.dialog, 305), 2);
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  ASSERT_EQ(HardwareCommand(WM_COMMAND, 8018, 0), 0);
  ASSERT_TRUE(TqqAcqRunning());
  ASSERT_TRUE(WaitFor([] { return TqqAcqTimePoints() >= 1; })) << sim_->Log();
  ASSERT_EQ(Send("dynoscan(end)"), "OK");
  const int n = Channels();
  ASSERT_GE(TqqAcqTimePoints(), 1);
  ASSERT_EQ(Set().numPoints, TqqAcqTimePoints() * n * 3);
  int checked = 0, outside = 0;
  for (int i = 0; i < n; i += 50) {
    const std::string truth =
        sim_->Control("array aniso " + std::to_string(RceDetConfig.firstPix1 + i));
    double t[6] = {};
    ASSERT_EQ(std::sscanf(truth.c_str(), "%lf %lf;%lf %lf;%lf %lf", &t[0], &t[1], &t[2], &t[3],
                          &t[4], &t[5]),
              6)
        << truth;
    constexpr int kCodes[3] = {18, 20, 19};
    for (int k = 0; k < 3; ++k) {
      const DataPoint& p = Set().points[k * n + i];
      ASSERT_EQ(p.type, kCodes[k]) << i;
      ASSERT_EQ(p.wvl, static_cast<float>(TqqChannelWvl(i))) << i;
      ++checked;
      if (!(std::fabs(p.value1 - t[2 * k]) <= 5 * p.sigma1) ||
          !(std::fabs(std::remainder(p.value2 - t[2 * k + 1], 360.0)) <= 5 * p.sigma2)) {
        ++outside;
        ADD_FAILURE() << "channel " << i << " type " << kCodes[k] << ": " << p.value1 << " +- "
                      << p.sigma1 << ", " << p.value2 << " +- " << p.sigma2 << " against "
                      << t[2 * k] << ", " << t[2 * k + 1];
      }
    }
  }
  EXPECT_EQ(outside, 0) << checked;
}

TEST_F(TqqAnisoSimTest, TheAnisotropicTypeFindsTheUniaxialFilmsThreeRatios) { RunAndCheck(0); }

// High accuracy adds a fourth position (Az1 - 45) whose reduction enters
// the start values; the fitted ratios meet the truth as before.
TEST_F(TqqAnisoSimTest, WithHighAccuracyTheFourthPositionKeepsTheRatiosTrue) { RunAndCheck(1); }

}  // namespace

namespace {

using TqqLiveDisplaySimTest = TqqDynamicSimTest;

// The number after "Ave. AC=" in a frame's texts; -1 without one.
double LiveAveAc(const platform::draw::DisplayList& frame) {
  for (const platform::draw::DrawOp& op : frame.ops) {
    if (op.kind != platform::draw::OpKind::kText) continue;
    const std::string& t = op.text->text;
    const std::size_t at = t.find("Ave. AC=");
    if (at != std::string::npos) return std::strtod(t.c_str() + at + 8, nullptr);
  }
  return -1;
}

// Signal (8019) from the hardware window, OK in its dialog: the spectrum of
// every channel is redrawn once per measurement in the live plot. With the
// simulator's light halved the frames that follow show half the average AC
// amplitude (the average is divided by the gain, so a gain step does not
// change it; the noise is 25 counts in 60000, far below the 3 % allowed).
// Escape ends the display within one measurement, the acquisition stopped
// and the hardware action closed.
TEST_F(TqqLiveDisplaySimTest, TheSpectrumRepaintsEachMeasurementAndEscapeStopsIt) {
  Ready();
  HardwareLivePlotClear();
  const int before = TqqLiveFrames();
  double first = -1, second = -1;
  int atEscape = 0;
  std::shared_ptr<const platform::draw::DisplayList> a, b;
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int changedAt = -1;
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      const int frames = TqqLiveFrames() - before;
      if (changedAt < 0 && frames >= 2) {
        a = HardwareLivePlotFrame();
        first = a != nullptr ? LiveAveAc(*a) : -1;
        sim_->Control("array light 30000");
        changedAt = frames;
      } else if (changedAt >= 0 && frames >= changedAt + 2) {
        // A measurement under way at the change may mix both lights: the
        // second frame after it is all new light.
        b = HardwareLivePlotFrame();
        second = b != nullptr ? LiveAveAc(*b) : -1;
        atEscape = TqqLiveFrames();
        HardwareKeyDown(VK_ESCAPE);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  zt::UiScript ui;
  ui.Dialog([&](const platform::DialogRequest& r) {
    EXPECT_EQ(r.template_name, "TQQ_IDISPLAYSIG_DLG");
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8019, 0), 0);
  stop = true;
  watcher.join();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(*a == *b);
  ASSERT_GT(first, 0);
  EXPECT_NEAR(second / first, 0.5, 0.03) << first << " " << second;
  EXPECT_LE(TqqLiveFrames(), atEscape + 1);
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_EQ(HardwareLivePlotFrame(), nullptr);
  EXPECT_FALSE(sim_->LogLines("> B006").empty());  // the acquisition stopped
}

}  // namespace

namespace {

// A simulator killed while the display runs: the failed measurement's
// lost-link message, then the display ends (no frame drawn from no data,
// no pass after pass of errors), the hardware action closed.
TEST_F(TqqLiveDisplaySimTest, AKilledSimulatorEndsTheDisplayWithTheLostLink) {
  Ready();
  HardwareLivePlotClear();
  const int before = TqqLiveFrames();
  std::atomic<int> atKill{-1};
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (TqqLiveFrames() - before >= 2) {
        atKill = TqqLiveFrames();
        sim_->Kill();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  zt::UiScript ui;
  ui.Dialog([&](const platform::DialogRequest& r) {
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  std::vector<std::string> boxes;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    boxes.push_back(r.text);
    return platform::DefaultBoxAnswer(r.flags);
  });
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8019, 0), 0);
  stop = true;
  watcher.join();
  ASSERT_GE(atKill.load(), 0);
  EXPECT_LE(TqqLiveFrames(), atKill.load() + 1);
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.front().find("lost communication"), std::string::npos) << boxes.front();
  EXPECT_LE(boxes.size(), 3u);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

}  // namespace

namespace {

// The total-intensity mode: each pass measures at four polarizer positions
// (Az1 - 45, Az1, Az1 + 45, Az1 + 90) and shows the sum of AC and DC; at
// the end the polarizer stands at one of the four, the one of the largest
// signal.
TEST_F(TqqLiveDisplaySimTest, TotalIntensityStepsThePolarizerAndLeavesItAtOneOfItsPositions) {
  Ready();
  HardwareLivePlotClear();
  const int before = TqqLiveFrames();
  std::shared_ptr<const platform::draw::DisplayList> frame;
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (TqqLiveFrames() - before >= 2) {
        frame = HardwareLivePlotFrame();
        HardwareKeyDown(VK_ESCAPE);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  zt::UiScript ui;
  ui.Dialog([&](const platform::DialogRequest& r) {
    platform::UserClick(platform::GetDlgItem(r.dialog, 3004));
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8019, 0), 0);
  stop = true;
  watcher.join();
  ASSERT_NE(frame, nullptr);
  bool sumShown = false;
  for (const platform::draw::DrawOp& op : frame->ops)
    if (op.kind == platform::draw::OpKind::kText &&
        op.text->text.find("Ave. AC+DC=") != std::string::npos)
      sumShown = true;
  EXPECT_TRUE(sumShown);
  const double at = static_cast<double>(TqqPolPos()) - TqqPSG().Az1;
  const double positions[4] = {-45, 0, 45, 90};
  double nearest = 1e9;
  for (double p : positions) nearest = std::min(nearest, std::fabs(at - p));
  EXPECT_LT(nearest, 0.01) << at;
  EXPECT_EQ(HardwareActionDepth(), 0);
}

}  // namespace

namespace {

// The single-channel mode: the acquisition starts in the waveform mode for
// the chosen channel, and every block's frame draws the samples the
// controller sent (each a red plus of five pixels) over one curve through
// them. The samples the program holds at the end are the simulator's last
// waveform float for float; the status text names the channel and gives its
// Psi and Delta, within five of their one-sigma bars (plus the text's
// rounding) of the simulator's truth at the channel's true wavelength (a
// false failure about once in 1.7e6 per value).
TEST_F(TqqLiveDisplaySimTest, TheSingleChannelWaveformIsTheControllersAndItsPsiAndDeltaAreTrue) {
  Ready();
  HardwareLivePlotClear();
  constexpr int kChannel = 500;
  // The channel table comes from its saved copy and goes back there (the
  // single channel's selection leaves the table as it is).
  const int n0 = Channels();
  for (int i = 0; i < n0; ++i) {
    TqqChanEnabledSaved[static_cast<std::size_t>(i)] = i % 3 == 0 ? 1 : 0;
    TqqChanEnabled[static_cast<std::size_t>(i)] = 1;
  }
  const int before = TqqLiveFrames();
  std::shared_ptr<const platform::draw::DisplayList> frame;
  std::string status;
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (TqqLiveFrames() - before >= 2) {
        frame = HardwareLivePlotFrame();
        status = HardwareStatusTextGet();
        HardwareKeyDown(VK_ESCAPE);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  zt::UiScript ui;
  ui.Dialog([&](const platform::DialogRequest& r) {
    platform::UserClick(platform::GetDlgItem(r.dialog, 3003));
    platform::SetDlgItemText(r.dialog, 213, std::to_string(kChannel));
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8019, 0), 0);
  stop = true;
  watcher.join();
  EXPECT_EQ(HardwareActionDepth(), 0);
  int differing = 0;
  for (int i = 0; i < n0; ++i)
    differing += TqqChanEnabled[static_cast<std::size_t>(i)] != (i % 3 == 0 ? 1 : 0) ||
                 TqqChanEnabledSaved[static_cast<std::size_t>(i)] != (i % 3 == 0 ? 1 : 0);
  EXPECT_EQ(differing, 0);
  EXPECT_FALSE(sim_->LogLines("> B005 ffffb009 1 500 selected=1").empty()) << sim_->Log();
  EXPECT_FALSE(sim_->LogLines("> B006").empty());  // the acquisition stopped
  // The samples held are the controller's last ones.
  const std::string sent = sim_->Control("array waveform");
  std::vector<float> samples;
  for (std::size_t at = 0; at < sent.size();) {
    samples.push_back(std::strtof(sent.c_str() + at, nullptr));
    const std::size_t comma = sent.find(',', at);
    at = comma == std::string::npos ? sent.size() : comma + 1;
  }
  const int n = TqqChannels.ptsperrev;
  ASSERT_GT(n, 3);
  ASSERT_EQ(static_cast<int>(samples.size()), n);
  ASSERT_EQ(static_cast<int>(TqqAcq.rawSignal.size()), n + 1);
  for (int j = 0; j < n; ++j)
    EXPECT_EQ(TqqAcq.rawSignal[static_cast<std::size_t>(j) + 1],
              samples[static_cast<std::size_t>(j)])
        << j;
  // The frame: n markers and one curve of n points.
  ASSERT_NE(frame, nullptr);
  int pixels = 0, curves = 0;
  for (const platform::draw::DrawOp& op : frame->ops) {
    if (op.kind == platform::draw::OpKind::kPixel) ++pixels;
    if (op.kind == platform::draw::OpKind::kPolyline && static_cast<int>(op.points.size()) == n)
      ++curves;
  }
  EXPECT_EQ(pixels, 5 * n);
  EXPECT_EQ(curves, 1);
  // The status text.
  EXPECT_EQ(status.rfind("Channel = 500 (", 0), 0u) << status;
  const std::size_t at = status.find("Psi = ");
  ASSERT_NE(at, std::string::npos) << status;
  double psi = 0, dpsi = 0, delta = 0, ddelta = 0;
  ASSERT_EQ(std::sscanf(status.c_str() + at, "Psi = %lf\xB1%lf  Delta = %lf\xB1%lf", &psi, &dpsi,
                        &delta, &ddelta),
            4)
      << status;
  const std::vector<std::pair<double, double>> truth = Truth();
  const auto& [truePsi, trueDelta] = truth[kChannel];
  EXPECT_LE(std::fabs(psi - truePsi), 5 * dpsi + 0.005 + 0.0005) << status;
  EXPECT_LE(std::fabs(std::remainder(delta - trueDelta, 360.0)), 5 * ddelta + 0.005 + 0.0005)
      << status;
}

}  // namespace

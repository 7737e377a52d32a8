// "hardsignal(fouriernoise=...)": the per-channel statistics against numpy
// on a fixed series (fixtures/noise_series.py), and the whole query against
// the controller simulator with the demonstration instrument, whose
// [CtlSimArray] noise terms (read, shot and proportional) the noise-profile
// fit has to find.
//
// What the DC row of the profile must give: the controller's DC of a
// revolution is the mean of its 48 scans, each with variance
// R^2 + S^2 I + P^2 I^2 over the revolutions r, so sqrt(r) sigma(DC) / I =
// sqrt(R^2 / I^2 + S^2 / I + P^2) / sqrt(48): the true terms over sqrt(48).
// The fit takes log10 of the population standard deviation of m = 10
// values; its mean is log10 sigma + log10(c), c = exp((psi((m-1)/2) +
// ln 2 - ln m) / 2) = 0.8956 (s^2 = sigma^2 chi^2_{m-1} / m), which scales
// all three terms alike. The fit's bars are 90 % bars (1.65 sigma); four of
// them are 6.6 sigma, which a correct fit misses once in 1e10 runs per term.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/hardware_port.h"
#include "core/profile_files.h"
#include "core/save_targets.h"
#include "core/remote_state.h"
#include "ctlsim/array/array_chain.h"
#include "hardware/link/attachments.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_init.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/diagnostics/tqq_fourier_noise.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/ctlsim.h"
#include "tests/support/test_paths.h"

namespace {

#include "tests/hardware/multichannel/diagnostics/fixtures/noise_series.inc"

TEST(TqqNoiseStatistics, StandardDeviationsAndCorrelationsEqualNumpyOnTheSameSeries) {
  TqqNoiseDetector d;
  TqqNoiseDetector_Init(d, kSeriesN, kSeriesSkip);
  for (int m = 0; m < kSeriesM; ++m) {
    const int at = m * kSeriesN;
    TqqNoiseDetector_Add(d, kDc + at, kA2 + at, kB2 + at, kA4 + at, kB4 + at);
  }
  const double* sd[9] = {kSdA2, kSdB2, kSdA4, kSdB4, kSdDc, kSdMag2, kSdPhase2, kSdMag4, kSdPhase4};
  for (int j = 0; j < kSeriesN; ++j)
    for (int q = 0; q < kTqqNoiseQuantities; ++q)
      EXPECT_NEAR(TqqNoiseStat(d.F[j], q).sigx, sd[q][j], 1e-9 * sd[q][j]) << j << " " << q;
  const auto& F = d.F;
  for (int j = 0; j + 1 < kSeriesN; ++j) {
    EXPECT_NEAR(TqqNoiseCorrelation(d.P[j], F[j], F[j + 1], kNqA2), kCorrA2Skip1[j], 1e-9) << j;
    EXPECT_NEAR(TqqNoiseCorrelation(d.P[j], F[j], F[j + 1], kNqDC), kCorrDcSkip1[j], 1e-9) << j;
  }
  for (int j = 0; j + kSeriesSkip < kSeriesN; ++j) {
    EXPECT_NEAR(TqqNoiseCorrelation(d.K[j], F[j], F[j + kSeriesSkip], kNqA2), kCorrA2Skip[j], 1e-9);
    EXPECT_NEAR(TqqNoiseCorrelation(d.K[j], F[j], F[j + kSeriesSkip], kNqB4), kCorrB4Skip[j], 1e-9);
  }
}

// A channel without spread takes no part in the fit and correlates with
// nothing, instead of a log of 0 and a division by 0.
TEST(TqqNoiseStatistics, AChannelWithoutSpreadIsLeftOutNotInfinite) {
  TqqNoiseDetector d;
  TqqNoiseDetector_Init(d, 3, 1);
  const double dc[3] = {100, 100, 100}, z[3] = {0, 0, 0};
  for (int m = 0; m < 4; ++m) TqqNoiseDetector_Add(d, dc, z, z, z, z);
  EXPECT_EQ(TqqNoiseCorrelation(d.P[0], d.F[0], d.F[1], kNqA2), 0.0);
  TqqNoiseFit fit(3, 1.0, d.F.data());
  fit.TqqNoiseFit_FitAll();
  for (int q = 0; q < kTqqNoiseQuantities; ++q) {
    EXPECT_TRUE(std::isfinite(fit.Nb[q]) && std::isfinite(fit.Ns[q]) && std::isfinite(fit.Np[q]))
        << q;
  }
}

class TqqFourierNoiseSimTest : public zt::InitTest {
 protected:
  void SetUp() override {
    zt::InitTest::SetUp();
    zt::TqqPsgPutBack();
    ResetTqqAcquire();
    ResetTqqShutters();
    ResetTqqInit();
    ResetTqqCalFiles();
    InstrumentFamily = 1;
    ports::RegisterHardware(&HardwareTopOwner());
    std::string demo = zt::ReadFileBytes(zt::SourceDir() + "/ctlsim/demo-array/hardware.cnf");
    zt::WriteFileBytes(home.file("hardware.cnf"), demo);
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
    // The simulator's instrument file: the demonstration's, with noise
    // terms of which each rules a part of the intensities the array sees
    // (read noise below 625 counts, shot noise up to 10000,
    // proportional noise above) and a steep response across the array.
    config_ = home.file("sim.cnf");
    HardwareCnfPut("CtlSimArray", "Noise", "50");
    HardwareCnfPut("CtlSimArray", "ShotNoise", "2");
    HardwareCnfPut("CtlSimArray", "PropNoise", "0.02");
    HardwareCnfPut("CtlSimArray", "Nonlinearity", "0");
    HardwareCnfPut("CtlSimArray", "Response", "1 -1.22");
    HardwareCnfPut("CtlSimArray", "Light", "30000");
    zt::WriteFileBytes(config_, zt::ReadFileBytes(home.file("hardware.cnf")));
    std::string error;
    ASSERT_TRUE(ctlsim::LoadArrayTruth(config_, &truth_, &error)) << error;
  }
  void TearDown() override {
    sim_.reset();
    ports::RegisterHardware(nullptr);
    MotorFileUnregister("polarizer");
    AttachGeneratorUnregister("multichannel");
    TqqPSG().polMotor.refnum = TqqPSG().polMotor.refsng = -1;
    TqqPSG().polMotor.initsng = 0;
    ResetTqqAcquire();
    ResetTqqShutters();
    ResetTqqInit();
    ResetTqqCalFiles();
    zt::TqqPsgPutBack();
    zt::InitTest::TearDown();
  }
  bool Start() {
    sim_ = std::make_unique<zt::CtlSim>(home.path(), std::vector<std::string>{"--config", config_});
    if (!sim_->started()) return false;
    Remote(DDE_HardInit, "");
    return Remote(DDE_HardStatus, "").find("Init=1") != std::string::npos;
  }
  // The true dark levels as the stored offsets: the intensity is the
  // signal above the dark.
  void TrueDarkOffsets() {
    for (int r = 0; r < kTqqGainRows; ++r)
      for (int k = 0; k < kTqqMaxChannels; ++k)
        TqqPSG().dcOffset[r][k] = static_cast<float>(truth_.dark[r]);
  }
  std::string Signal(const std::string& args) { return Remote(DDE_HardSignal, args); }
  // The row of a quantity in the noise profile: Nb, its bar, Ns, its bar,
  // Np, its bar.
  static std::vector<double> ProfileRow(const std::string& reply, const std::string& name) {
    std::vector<double> v(6, -1);
    const std::size_t at = reply.find("\n" + name + "\t", reply.find("Noise Profile, Det#1:"));
    if (at == std::string::npos) return {};
    std::sscanf(reply.c_str() + at + name.size() + 2, "%lf\xB1%lf\t%lf\xB1%lf\t%lf\xB1%lf", &v[0],
                &v[1], &v[2], &v[3], &v[4], &v[5]);
    return v;
  }

  std::string config_;
  ctlsim::ArrayTruth truth_;
  std::unique_ptr<zt::CtlSim> sim_;
};

TEST_F(TqqFourierNoiseSimTest, TheTableHas37ColumnsAndTheProfileFindsTheTrueNoiseTerms) {
  ASSERT_TRUE(Start()) << sim_->Log();
  TrueDarkOffsets();
  const std::string reply = Signal("fouriernoise=10, extendedinfo, savefile=noise.txt");
  ASSERT_EQ(reply.rfind("Error", 0), std::string::npos) << reply;
  // The table: the header and one line per channel, 37 columns each.
  // The output folder: the program folder's "dat/" unless a client moved it.
  std::stringstream table(zt::ReadFileBytes(RemoteFilePath("noise.txt")));
  std::string line;
  int lines = 0;
  double lo = 1e30, hi = 0;
  while (std::getline(table, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::stringstream cells(line);
    std::string cell;
    int columns = 0;
    while (std::getline(cells, cell, '\t')) ++columns;
    ASSERT_EQ(columns, 37) << lines << ": " << line;
    if (lines > 0) {
      const double dc = std::atof(line.c_str() + line.find('\t') + 1);
      lo = std::min(lo, dc), hi = std::max(hi, dc);
    }
    ++lines;
  }
  EXPECT_EQ(lines, 1 + TqqChannels.count);
  EXPECT_EQ(line.rfind("Wvl\tDC", 0), std::string::npos);
  // The intensities span the three regimes of the noise.
  EXPECT_LT(lo, 600.0);
  EXPECT_GT(hi, 10000.0);
  // psi(9/2) = -gamma - 2 ln 2 + 2 (1 + 1/3 + 1/5 + 1/7).
  const double psi = -0.57721566490153286 - 2 * std::log(2.0) + 2 * (1 + 1. / 3 + 1. / 5 + 1. / 7);
  const double c = std::exp((psi + std::log(2.0) - std::log(10.0)) / 2);
  const double root48 = std::sqrt(48.0);
  const std::vector<double> dc = ProfileRow(reply, "DC");
  ASSERT_EQ(dc.size(), 6u) << reply;
  const double truth[3] = {truth_.noise, truth_.shot, truth_.prop};
  for (int i = 0; i < 3; ++i) {
    const double expected = c * truth[i] / root48;
    EXPECT_GT(dc[2 * i + 1], 0) << i << reply;
    EXPECT_NEAR(dc[2 * i], expected, 4 * dc[2 * i + 1]) << i << "\n" << reply;
  }
}

TEST_F(TqqFourierNoiseSimTest, APathInTheSaveFileIsRefusedBeforeAnythingIsMeasured) {
  ASSERT_TRUE(Start());
  for (const std::string name : {"../x.txt", "/tmp/x.txt", "sub/x.txt", "c:x.txt", ".."}) {
    const int starts = static_cast<int>(sim_->LogLines("> B005").size());
    const std::string reply = Signal("fouriernoise=2, savefile=" + name);
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << name << ": " << reply;
    EXPECT_EQ(static_cast<int>(sim_->LogLines("> B005").size()), starts) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(RemoteFilePath("../x.txt")));
  EXPECT_FALSE(std::filesystem::exists(RemoteFilePath("sub/x.txt")));
}

TEST_F(TqqFourierNoiseSimTest, KillingTheSimulatorEndsTheQueryWithAnErrorAndNoTable) {
  ASSERT_TRUE(Start());
  sim_->Kill();
  const std::string reply = Signal("fouriernoise=3, savefile=lost.txt");
  EXPECT_EQ(reply.rfind("Error", 0), 0u) << reply;
  EXPECT_FALSE(std::filesystem::exists(RemoteFilePath("lost.txt")));
}

}  // namespace

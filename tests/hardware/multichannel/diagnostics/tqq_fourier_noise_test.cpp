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
#include "tests/hardware/multichannel/diagnostics/diag_fixture.h"
#include "tests/support/ctlsim.h"
#include "tests/support/test_paths.h"

namespace {

using TqqFourierNoiseSimTest = zt::TqqDiagSimTest;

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

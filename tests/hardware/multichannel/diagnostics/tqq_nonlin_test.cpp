// "hardsignal(nlcorrect, readfile)" on samples written by
// fixtures/nonlin_samples.py: a detector with the true nonlinearity
// nl3 = -0.02, and a linear one. The fit's bars are 90 % bars (1.65
// sigma): four of them (6.6 sigma) hold the true nl3 but in 1e10 runs,
// three (5 sigma) the 0 of the linear detector but in 3e6; the check
// fails when the samples' curvature is ignored (nl3 would stay at 0, some
// tens of bars from -0.02).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/diagnostics/tqq_nonlin.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "platform/program_folder.h"
#include "tests/hardware/multichannel/diagnostics/diag_fixture.h"

namespace {

class TqqNonlinTest : public zt::TqqDiagSimTest {
 protected:
  std::string Run(const std::string& fixture) {
    const std::string dir = zt::SourceDir() + "/tests/hardware/multichannel/diagnostics/fixtures/";
    zt::WriteFileBytes(platform::ProgramFolder() + "nl.txt", zt::ReadFileBytes(dir + fixture));
    TqqChannels.count = 20;
    TqqChannels.ptsperrev = 13;
    return Signal("nlcorrect, readfile");
  }
  // The simulator's detector bent by a true nl3 at the four gains' levels
  // (a quarter to all of the light, the top near 90 % of full scale).
  void CurvedDetector(double nl3) {
    HardwareCnfPut("CtlSimArray", "RawLevels", "0.25 0.5 0.75 1");
    HardwareCnfPut("CtlSimArray", "PropNoise", "0");
    HardwareCnfPut("CtlSimArray", "ShotNoise", "0.5");
    HardwareCnfPut("CtlSimArray", "Noise", "20");
    HardwareCnfPut("CtlSimArray", "RawNonlinearity", StrPrintf("0 %g", nl3).c_str());
    zt::WriteFileBytes(config_, zt::ReadFileBytes(home.file("hardware.cnf")));
  }
  // The card path at gain settings 0..3: every measured channel's
  // normalised AC magnitude m_g; for g = 1, 2, 3 the mean over the
  // channels of m_g / m_0 - 1 and its standard error, from the channels'
  // own scatter. Empty when an acquisition fails.
  struct Ratio {
    double mean, se;
  };
  std::vector<Ratio> GainRatios(int revs) {
    const int n = TqqChannels.count;
    std::vector<double> m(4 * static_cast<std::size_t>(n), -1);
    for (int g = 0; g < 4; ++g) {
      const std::string reply = Signal(StrPrintf("gainnum=%d, revs=%d, ac2norm", g, revs));
      if (reply.empty() || reply.rfind("Error", 0) == 0) return {};
      const TqqPSG_Class& p = TqqPSG();
      for (int k = 0; k < n; ++k)
        if (TqqChannelDelivered(k) && TqqChanMeasured[static_cast<std::size_t>(k)] != 0)
          m[static_cast<std::size_t>(g * n + k)] = std::sqrt(p.a2[k] * p.a2[k] + p.b2[k] * p.b2[k] +
                                                             p.a4[k] * p.a4[k] + p.b4[k] * p.b4[k]);
    }
    std::vector<Ratio> out;
    for (int g = 1; g < 4; ++g) {
      double sum = 0, sumsq = 0;
      int count = 0;
      for (int k = 0; k < n; ++k) {
        const double m0 = m[static_cast<std::size_t>(k)],
                     mg = m[static_cast<std::size_t>(g * n + k)];
        if (m0 <= 0 || mg <= 0) continue;
        sum += mg / m0 - 1, sumsq += (mg / m0 - 1) * (mg / m0 - 1), ++count;
      }
      if (count < 500) return {};
      const double mean = sum / count;
      out.push_back({mean, std::sqrt((sumsq / count - mean * mean) / (count - 1))});
    }
    return out;
  }
  // nl3 and its bar from the reply.
  static bool Nl3(const std::string& reply, double* nl3, double* bar) {
    const std::size_t at = reply.find("nl3=");
    return at != std::string::npos &&
           std::sscanf(reply.c_str() + at, "nl3=%lf\xB1%lf", nl3, bar) == 2;
  }
};

TEST_F(TqqNonlinTest, TheFitFindsTheTrueCubicTermAndZeroForALinearDetector) {
  double nl3 = 0, bar = 0;
  std::string reply = Run("nl_true.txt");
  ASSERT_TRUE(Nl3(reply, &nl3, &bar)) << reply;
  EXPECT_NE(reply.find("nl2=0.000000\xB1-1.000000"), std::string::npos) << reply;
  EXPECT_GT(bar, 0);
  EXPECT_NEAR(nl3, -0.02, 4 * bar) << reply;
  EXPECT_GT(std::fabs(nl3), 10 * bar) << reply;
  reply = Run("nl_linear.txt");
  ASSERT_TRUE(Nl3(reply, &nl3, &bar)) << reply;
  EXPECT_NEAR(nl3, 0.0, 3 * bar) << reply;
}

TEST_F(TqqNonlinTest, TheFiveFilesAreWrittenAndTheSamplesReload) {
  ASSERT_EQ(Run("nl_true.txt").rfind("Init MSE=", 0), 0u) << DDE_Return;
  for (const char* name :
       {"nl.txt", "nl_fc.txt", "nl_darkfc.txt", "nl_fcnoise.txt", "nl_fc_cor.txt"})
    EXPECT_TRUE(std::filesystem::exists(platform::ProgramFolder() + name)) << name;
  TqqNonlinFit a(20, 13), b(20, 13);
  std::string error;
  const std::string dir = zt::SourceDir() + "/tests/hardware/multichannel/diagnostics/fixtures/";
  ASSERT_TRUE(TqqNonlinRead(platform::ProgramFolder() + "nl.txt", 20, 13, &a, &error)) << error;
  ASSERT_TRUE(TqqNonlinRead(dir + "nl_true.txt", 20, 13, &b, &error)) << error;
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(a.dark, b.dark);
}

TEST_F(TqqNonlinTest, AMissingFileOrOtherCountsAreAnErrorNotAFit) {
  TqqChannels.count = 20;
  TqqChannels.ptsperrev = 13;
  std::filesystem::remove(platform::ProgramFolder() + "nl.txt");
  EXPECT_EQ(Signal("nlcorrect, readfile").rfind("Error: ", 0), 0u) << DDE_Return;
  // A file of 20 channels under a configuration of 19: refused, the
  // configuration kept.
  const std::string dir = zt::SourceDir() + "/tests/hardware/multichannel/diagnostics/fixtures/";
  zt::WriteFileBytes(platform::ProgramFolder() + "nl.txt", zt::ReadFileBytes(dir + "nl_true.txt"));
  TqqChannels.count = 19;
  EXPECT_EQ(Signal("nlcorrect, readfile").rfind("Error: ", 0), 0u) << DDE_Return;
  EXPECT_EQ(TqqChannels.count, 19);
  EXPECT_EQ(TqqChannels.ptsperrev, 13);
}

// The measured run over the simulator: the dark with the shutter closed,
// then gains 0..3 at a quarter, half, three quarters and all of the light
// (the top reaching about 90 % of full scale), every sample the inverse of
// the correction at the simulator's TRUE nl3. Read noise 20 counts and a
// little shot noise over 20 revolutions give bars near 5e-4. Bars as above:
// four 90 % bars hold the true -0.02, three the 0 of a linear detector;
// ignoring the simulated curve (nl3 0 for the curved detector) misses the
// first row by some forty bars.
TEST_F(TqqNonlinTest, TheMeasuredRunFindsTheSimulatorsTrueCubicTerm) {
  struct Row {
    double nl3, bars;
  };
  for (const Row row : {Row{-0.02, 4}, Row{0.0, 3}}) {
    CurvedDetector(row.nl3);
    ASSERT_TRUE(Start()) << sim_->Log();
    const std::string reply = Signal("nlcorrect, revs=20");
    double nl3 = 0, bar = 0;
    ASSERT_TRUE(Nl3(reply, &nl3, &bar)) << reply;
    EXPECT_GT(bar, 0) << reply;
    EXPECT_LT(std::fabs(nl3 - row.nl3), row.bars * bar) << reply;
    // The dark was read with the shutter closed, the levels with it open.
    EXPECT_NE(zt::ReadFileBytes(home.file("current.log"))
                  .find("nlcorrect: the shutter closed for the dark readings"),
              std::string::npos);
    // The samples reach about 90 % of full scale at the top gain and stay
    // below the saturation at 98.
    TqqNonlinFit f(TqqChannels.count, TqqChannels.ptsperrev);
    std::string error;
    ASSERT_TRUE(TqqNonlinRead(platform::ProgramFolder() + "nl.txt", TqqChannels.count,
                              TqqChannels.ptsperrev, &f, &error))
        << error;
    double top = 0;
    for (int i = 0; i < f.channelCount; ++i)
      for (int k = 0; k < f.pointCount_; ++k) top = std::max(top, f.Sample(3, i, k));
    EXPECT_GT(top, 60) << top;
    EXPECT_LT(top, 98) << top;
    // The run's file reloads into the same fit.
    const std::string again = Signal("nlcorrect, readfile");
    double nl3b = 0, barb = 0;
    ASSERT_TRUE(Nl3(again, &nl3b, &barb)) << again;
    EXPECT_NEAR(nl3b, nl3, 0.1 * bar) << again;
    sim_.reset();
  }
}

// The fit sent to the controller: with the "nl" key holding the measured
// nl3, the initialisation sends it (0xB026) and the controller straightens
// the card path's scans, so the channels' normalised AC magnitudes are the
// same at the four gains. Compared is the mean over some thousand channels
// of m_g / m_0 - 1, with its standard error from the channels' scatter.
// Uncorrected, each higher gain's mean stands some 0.25 % off gain 0's
// (twice that at twice the nl3; 0 for a linear detector), about 14 standard
// errors at 8 revolutions: asking for more than 5 fails the check of the
// check with a chance near 1e-20. Corrected, the mean is 0 within
// four standard errors (a chance of 6e-5 a gain to fail) plus what the
// fitted nl3's own error leaves: the offset is linear in the error of nl3,
// so at most the uncorrected offset times four 90 % bars over |nl3|.
TEST_F(TqqNonlinTest, TheSentFitMakesTheCardPathsMagnitudesEqualAtTheFourGains) {
  CurvedDetector(-0.02);
  HardwareCnfPut("Hardware", "nl", "0 0");
  ASSERT_TRUE(Start()) << sim_->Log();
  TrueDarkOffsets();
  const int revs = 8;
  const std::vector<Ratio> before = GainRatios(revs);
  ASSERT_EQ(before.size(), 3u);
  EXPECT_GT(std::fabs(before[2].mean), 5 * before[2].se)
      << before[2].mean << " +- " << before[2].se;
  const std::string reply = Signal("nlcorrect, revs=20");
  double nl3 = 0, bar = 0;
  ASSERT_TRUE(Nl3(reply, &nl3, &bar)) << reply;
  HardwareCnfPut("Hardware", "nl", StrPrintf("0 %.6f", nl3).c_str());
  Remote(DDE_HardInit, "");
  ASSERT_NE(Remote(DDE_HardStatus, "").find("Init=1"), std::string::npos);
  double sent[2] = {1, 1};
  ASSERT_EQ(std::sscanf(sim_->Control("array").c_str(), "nl=%lf %lf", &sent[0], &sent[1]), 2);
  EXPECT_EQ(sent[0], 0.0);
  EXPECT_NEAR(sent[1], nl3, 1e-6);
  TrueDarkOffsets();
  const std::vector<Ratio> after = GainRatios(revs);
  ASSERT_EQ(after.size(), 3u);
  for (int g = 0; g < 3; ++g)
    EXPECT_LT(std::fabs(after[g].mean),
              4 * after[g].se + std::fabs(before[g].mean) * 4 * bar / std::fabs(nl3))
        << "gain " << g + 1 << ": " << after[g].mean << " +- " << after[g].se << ", uncorrected "
        << before[g].mean;
}

}  // namespace

// The signal display's parts that need no instrument: the co-added spread
// against a two-pass reference where the mean of squares loses every digit,
// the statistics text against hand-computed statistics, the buffer sizes by
// their divisors, and the options refused before anything is applied.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/hardware_state.h"
#include "core/remote_state.h"
#include "core/sys_init_flags.h"
#include "core/running_stats.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"

namespace {

class SignalDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SignalDisplay_ResetForTests();
    ResetCurrentPsg();
    DDE_mode = 0;
  }
  void TearDown() override {
    DDE_mode = 0;
    DDE_Args.clear();
    DDE_ArgsCase.clear();
    DDE_Return.clear();
    SignalDisplay_ResetForTests();
    ResetCurrentPsg();
  }
  static void Remote(const std::string& args) {
    DDE_mode = 1;
    DDE_Args = DDE_ArgsCase = args;
    DDE_Return = "OK";
  }
};

// Buffers of DC 1e4 with noise of 1e-4: the running spread of each sample
// equals the two-pass deviation (computed in long double) within 1e-6
// relative, while sqrt(|<x^2> - <x>^2|) in double has lost every digit.
TEST_F(SignalDisplayTest, TheCoAddedSpreadKeepsItsDigitsOnALargeLevel) {
  constexpr int kBuffers = 400, kSamples = 64;
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 1e-4);
  std::vector<std::vector<double>> buffers(kBuffers, std::vector<double>(kSamples));
  for (auto& b : buffers)
    for (int i = 0; i < kSamples; ++i) b[i] = 1e4 + 5.0 * std::sin(0.1 * i) + noise(rng);
  RunningArrayStats stats;
  std::vector<double> m(kSamples, 0), q(kSamples, 0);
  for (int k = 0; k < kBuffers; ++k) {
    stats.Add(buffers[k]);
    for (int i = 0; i < kSamples; ++i) {
      m[i] = (k * m[i] + buffers[k][i]) / (k + 1);
      q[i] = (k * q[i] + buffers[k][i] * buffers[k][i]) / (k + 1);
    }
  }
  ASSERT_EQ(stats.n, kBuffers);
  double worstNaive = 0;
  for (int i = 0; i < kSamples; ++i) {
    long double mean = 0;
    for (const auto& b : buffers) mean += b[i];
    mean /= kBuffers;
    long double ss = 0;
    for (const auto& b : buffers) ss += (b[i] - mean) * (b[i] - mean);
    const double sd = static_cast<double>(std::sqrt(ss / kBuffers));
    ASSERT_GT(sd, 5e-5);
    EXPECT_NEAR(stats.mean[i], static_cast<double>(mean), 1e-12 * 1e4) << i;
    EXPECT_NEAR(stats.Sd(i), sd, 1e-6 * sd) << i;
    const double naive = std::sqrt(std::abs(q[i] - m[i] * m[i]));
    worstNaive = std::max(worstNaive, std::abs(naive - sd) / sd);
  }
  EXPECT_GT(worstNaive, 1e-2);  // the form that subtracts the squared mean
}

// A size change of the buffer starts the statistics afresh.
TEST_F(SignalDisplayTest, ABufferOfAnotherSizeStartsTheSpreadAfresh) {
  RunningArrayStats s;
  s.Add({1, 2});
  s.Add({3, 4});
  EXPECT_DOUBLE_EQ(s.Sd(0), 1.0);
  s.Add({5, 6, 7});
  EXPECT_EQ(s.n, 1);
  EXPECT_EQ(s.Sd(2), 0.0);
}

// The six lines of the statistics text from two measurements whose means
// and deviations are known by hand: DC 2 and 4 (mean 3, deviation 1 over
// n), A2 0.1 and 0.3, B2 0 and 0.
TEST_F(SignalDisplayTest, TheStatisticsTextGivesMeansAndDeviationsScaledByTheRevolutions) {
  FourierStats_Class s;
  FourierStats_Add(s, 2.0, 10.0, 0.1, 0.0, 0, 0);
  FourierStats_Add(s, 4.0, 14.0, 0.3, 0.0, 0, 0);
  const std::string text = SignalStatsText(s, 2, 4, 6328.0, 1000, 1000, "", "", "\n");
  const std::string lines[6] = {
      "n=2, revs=4, rt(4)=2.000, wvl=6328.0, slits=1000.0,1000.0",
      "                 <A2>=0.2000000, <B2>=0.0000000,     <DC>=3.0000000, <Mag2>=0.2000000, "
      "<Ph2>=0.00000, <PhDC>=12.00000",
      "absolute      dA2=0.1000000, dB2=0.0000000, (1/<DC>)*dDC=0.3333333, dMag2=0.1000000, "
      "dPh2=0.00000, dPhDC=2.00000",
      "*rt(4)          dA2a=0.2000000, dB2a=0.0000000, (1/<DC>)*dDCa=0.6666667, dMag2a=0.2000000, "
      "dPh2a=0.00000, dPhDCa=4.00000",
      // sqrt(4 x 3) = 3.4641016
      "*rt(4*<DC>) dA2b=0.3464102, dB2b=0.0000000, (1/<DC>)*dDCb=1.1547005, dMag2b=0.3464102, "
      "dPh2b=0.00000, dPhDCb=6.92820",
      "*rt(4)*<DC> dA2c=0.6000000, dB2c=0.0000000, (1/<DC>)*dDCc=2.0000000, dMag2c=0.6000000, "
      "dPh2c=0.00000, dPhDCc=12.00000"};
  std::string expected;
  for (const std::string& l : lines) expected += "\n" + l;
  EXPECT_EQ(text, expected);
}

// The spectrum of a buffer of known harmonics: a cos(3x) + b sin(5x) on a
// level gives the amplitudes at 3 and 5 (2/N sums), the level at 0; the
// normalised spectrum is 2 c conj(r) / |r|^2 with the reference harmonic
// itself 1 + 0i, and with "rawdata" twice the raw coefficients.
TEST_F(SignalDisplayTest, TheSpectrumGivesTheAmplitudesOfTheBuffersHarmonics) {
  constexpr int kN = 240;
  const double pi = 3.14159265358979323846;
  SignalDisplay_Class& s = SignalDisplay;
  ScopeDlg.fmax = 8;
  ScopeDlg.fnorm = 3;
  s.buf_norm.assign(kN, 0);
  for (int k = 0; k < kN; ++k)
    s.buf_norm[k] = 7 + 0.5 * std::cos(2 * pi * 3 * k / kN) - 0.25 * std::sin(2 * pi * 5 * k / kN);
  s.buf_stats.Add(s.buf_norm);
  ASSERT_EQ(s.ExtractSpectrum(), 0);
  ASSERT_EQ(s.FC_now.size(), 8u);
  EXPECT_NEAR(s.FC_now[0].real(), 7, 1e-12);
  EXPECT_NEAR(s.FC_now[3].real(), 0.5, 1e-12);
  EXPECT_NEAR(s.FC_now[3].imag(), 0, 1e-12);
  EXPECT_NEAR(s.FC_now[5].imag(), -0.25, 1e-12);
  EXPECT_NEAR(s.MAG_now[5], 0.25, 1e-12);
  EXPECT_NEAR(std::abs(s.FC_now[4]), 0, 1e-12);
  // Normalised to harmonic 3: 2 (0, -0.25) (0.5, 0) / 0.25 = (0, -1) at 5.
  EXPECT_NEAR(s.fc_now[3].real(), 1, 1e-12);
  EXPECT_NEAR(s.fc_now[5].imag(), -1, 1e-12);
  EXPECT_EQ(s.n_spec_coadd, 1);
  s.rawdata = 1;
  ASSERT_EQ(s.ExtractSpectrum(), 0);
  EXPECT_NEAR(s.fc_now[5].imag(), -0.5, 1e-12);
  EXPECT_NEAR(s.fc_now[3].real(), 0.5, 1e-12);  // the reference harmonic once
  // A reference of zero gives large values, never a division by zero.
  s.rawdata = 0;
  ScopeDlg.fnorm = 4;
  ASSERT_EQ(s.ExtractSpectrum(), 0);
  for (const auto& c : s.fc_now) EXPECT_TRUE(std::isfinite(c.real()) && std::isfinite(c.imag()));
}

TEST_F(SignalDisplayTest, BuffersKeepEveryFifthFourthThirdOrSecondSample) {
  struct Case {
    int samples, points;
  } cases[] = {{1000, 200}, {999, 333}, {998, 499}, {997, 997}, {1200, 240}};
  for (const Case& c : cases) {
    CurrentPsg()->Timing.nscan = c.samples;
    SignalDisplay.detailed = 0;
    ScopeDlg.detailed_sel = 0;
    SignalDisplay.SizeBuffers();
    EXPECT_EQ(SignalDisplay.n_pts, c.points) << c.samples;
    // The detailed display keeps every sample.
    ScopeDlg.detailed_sel = 1;
    SignalDisplay.SizeBuffers();
    EXPECT_EQ(SignalDisplay.n_pts, c.samples) << c.samples;
  }
}

// Options that are no numbers or out of range are refused with the reply
// "Error: ..." and change nothing; good ones are read.
TEST_F(SignalDisplayTest, BadOptionsAreRefusedBeforeAnythingIsApplied) {
  const char* bad[] = {"revs=0",        "noisetime=abc", "mux=99", "rvs=1.5",
                       "noisetime=nan", "maxpts=-3",     "card=4", "gain=101",
                       "revs=10000",    "maxtime=1e300", "revs=",  "fastgain=x"};
  for (const char* args : bad) {
    SCOPED_TRACE(args);
    ::Revs = 7;
    ScopeDlg.max_time = 5;
    Remote(args);
    EXPECT_EQ(SignalDisplay.ParseOptions(), -1);
    EXPECT_EQ(DDE_Return.rfind("Error: hardsignal: ", 0), 0u) << DDE_Return;
    EXPECT_EQ(::Revs, 7);
    EXPECT_EQ(ScopeDlg.max_time, 5);
  }
  Remote("25, spectrum=3, noisetime=60, maxtime=2, mux=3, card=1");
  EXPECT_EQ(SignalDisplay.ParseOptions(), 0);
  EXPECT_EQ(DDE_Return, "OK");
  EXPECT_EQ(::Revs, 25);
  EXPECT_EQ(ScopeDlg.fnorm, 3);
  EXPECT_EQ(ScopeDlg.max_time, 2);  // the later key wins
  EXPECT_EQ(ScopeDlg.max_pts, 50001);
  EXPECT_EQ(SignalDisplay.mux, 3);
  EXPECT_EQ(SignalDisplay.card, 1);
  Remote("spectrum=3");
  EXPECT_EQ(SignalDisplay.ParseOptions(), 0);
  EXPECT_EQ(::Revs, 1);
}

// The classic display offline without a simulator: no instrument to ask,
// so a client gets the fixed line of its form; without initialisation the
// refusal.
TEST_F(SignalDisplayTest, TheClassicDisplayOfflineRepliesItsFixedLine) {
  useb = 0;
  Remote("");
  ResetSysInitFlags();
  SysInitFlags = 0;
  if (notinitall() == 0) GTEST_SKIP() << "no initialisation bit in use";
  DruxSignal(0);
  EXPECT_EQ(DDE_Return, "Error: Hardware not initialized");
  SysInitFlags = 0x3FFF;
  OfflineMode = 1;
  Remote("");
  DruxSignal(0);
  EXPECT_EQ(DDE_Return,
            "45.010,0.010,0.1000,0.1000, 0.01, 0.01,0.001,0.001,  1.1,  1.1,1,0.0000,0.00");
  Remote("parsing=1");
  DruxSignal(0);
  EXPECT_EQ(DDE_Return.rfind("testpsi=45.010,testdelta=0.010,testdpsi=0.1000,testddelta=0.1000,"
                             "testA2=0.010000,testB2=0.010000,testdA2=0.001000,testdB2=0.001000,"
                             "testDC=90.00000000,testMag2=90.00000000,",
                             0),
            0u)
      << DDE_Return;
  OfflineMode = 0;
  ResetSysInitFlags();
}

}  // namespace

namespace {

// The autocorrelation table by hand: an alternating sequence (+1, -1, ...)
// has mean 0 and variance 1, so lag j gives (-1)^j exactly; a constant
// gives 0; a sequence of period 4 (1, 0, -1, 0) has variance 0.5 and mean
// products 0 at odd lags and -0.5 at lag 2, so 0 and -1. No table below 81
// records.
TEST(SignalAutoCorrelation, RowsFollowTheLagsOfKnownSequences) {
  EXPECT_TRUE(SignalAutoCorrelationRows(std::vector<std::array<double, 5>>(80)).empty());
  std::vector<std::array<double, 5>> recs;
  for (int k = 0; k < 160; ++k) {
    const double alt = k % 2 == 0 ? 1.0 : -1.0;
    const double p4[4] = {1, 0, -1, 0};
    recs.push_back({alt, 7.0, p4[k % 4], alt, p4[k % 4]});
  }
  const std::vector<std::string> rows = SignalAutoCorrelationRows(recs);
  ASSERT_EQ(rows.size(), 3u);  // lags 1 .. 160/40 - 1
  for (int j = 1; j <= 3; ++j) {
    int c = 0, lag = 0;
    double v[5] = {};
    ASSERT_EQ(std::sscanf(rows[static_cast<std::size_t>(j - 1)].c_str(),
                          "%d %d %lf %lf %lf %lf %lf", &c, &lag, &v[0], &v[1], &v[2], &v[3], &v[4]),
              7);
    EXPECT_EQ(c, 160 - j);
    EXPECT_EQ(lag, j);
    EXPECT_DOUBLE_EQ(v[0], j % 2 == 0 ? 1.0 : -1.0);
    EXPECT_DOUBLE_EQ(v[1], 0.0);
    // Period 4 (variance 0.5): products 0 at odd lags, -0.5 at lag 2.
    EXPECT_NEAR(v[2], j % 2 != 0 ? 0.0 : -1.0, 1e-4);
    EXPECT_NEAR(v[4], j % 2 != 0 ? 0.0 : -1.0, 1e-3);
  }
}

}  // namespace

// The buffer simulator's engine: co-add modes, card order and gathering,
// gain table, intensity lookup, the source models, set-up, the digital
// filter build and the copy; and the synthesis end to end with the noise
// off, where the recovered modulation equals the generator's terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/math_constants.h"
#include "core/random_numbers.h"
#include "hardware/acquisition/sim/sim_buffer.h"
#include "hardware/psg/psg_current.h"
#include "platform/crt.h"

namespace {

// A generator modulation dc (1 + a cos 2t + b sin 2t) for the synthesis.
struct Modulation {
  Modulation(double dc, double a, double b) {
    PSG_Class& g = *CurrentPsg();
    g.simDc = dc, g.simA2 = dc * a, g.simB2 = dc * b;
  }
  ~Modulation() { ResetCurrentPsg(); }
};

// One card in slot 0, constant flux, no noise, no filter stages.
void Quiet(SimBuffer& sb, double nA) {
  sb.source_model = 0;
  sb.nAmps = nA;
  sb.noise_thermal = sb.noise_shot = sb.noise_modulation = sb.noise_quantization = 0;
  SimBuffer_SetCardOrder(sb, {0, -1, -1, -1}, {0, 0, 0, 0});
  SimBuffer_SetOpticalState(sb, 0, 5000, 0, 200, 2000, 2000, 0);
}

TEST(SimBuffer, SetUpGivesZerosUntilACardOrderIsSet) {
  Modulation m(1, 0, 0);
  SimBuffer sb;
  EXPECT_EQ(sb.cards.size(), 4u);
  EXPECT_EQ(sb.dasorder, (std::vector<int>{-1, -1, -1, -1}));
  EXPECT_EQ(sb.buffer.size(), static_cast<std::size_t>(sb.nscan));
  EXPECT_EQ(sb.max_coadd, 2);
  EXPECT_EQ(sb.filter_model, 2);
  int revs = 3;
  sb.buffer.assign(sb.buffer.size(), 7.0);
  SimBuffer_SimulateBuffers(sb, revs, 0);
  for (double v : sb.buffer) ASSERT_EQ(v, 0.0);
}

TEST(SimBuffer, CoaddModesScaleTheBufferAndTime) {
  Modulation m(1, 0.2, -0.1);
  struct Case {
    int mode, revs, cycle, back, scale;
  } cases[] = {{1, 10, 4, 8, 2}, {2, 5, 0, 5, 5}, {1, 3, 4, 3, 1}, {0, 3, 4, 3, 1}};
  for (const Case& k : cases) {
    SimBuffer sb;
    Quiet(sb, 1.0);
    sb.max_coadd = k.mode;
    int revs = k.revs;
    SimBuffer_SimulateBuffers(sb, revs, k.cycle);
    EXPECT_EQ(revs, k.back) << k.mode;
    EXPECT_EQ(sb.sim_time, k.back) << k.mode;
    const std::vector<double>& out = sb.cards[0].output;
    for (std::size_t p = 0; p < sb.buffer.size(); p += 4) ASSERT_EQ(sb.buffer[p], k.scale * out[p]);
    // Slot 1 is -1: zeros at every fourth position from 1.
    for (std::size_t p = 1; p < sb.buffer.size(); p += 4) ASSERT_EQ(sb.buffer[p], 0.0);
  }
}

TEST(SimBuffer, CardOrderGainTableAndElements) {
  SimBuffer sb;
  SimBuffer_SetCardOrder(sb, {2, 0, 7, -1}, {3, 4});
  EXPECT_EQ(sb.dasorder, (std::vector<int>{2, 0, -1, -1}));
  EXPECT_TRUE(sb.cards[0].enabled && sb.cards[2].enabled);
  EXPECT_FALSE(sb.cards[1].enabled || sb.cards[3].enabled);
  EXPECT_EQ(sb.cards[1].grp, 4);
  SimBuffer_SetCardOrder(sb, sb.dasorder, {});
  EXPECT_EQ(sb.dasorder, (std::vector<int>{-1, -1, -1, -1}));
  EXPECT_FALSE(sb.cards[0].enabled || sb.cards[2].enabled);
  SimBuffer_SetCardElemMux(sb, {5, 6}, {1});
  EXPECT_EQ(sb.cards[1].elem, 6);
  EXPECT_EQ(sb.cards[0].mux, 1);
  EXPECT_EQ(sb.cards[1].mux, 0);

  std::vector<GainEntry> table(5);
  SimBuffer_SetGainTable(sb, table, 3);
  EXPECT_EQ(sb.cards[2].gain_request, 3);
  SimBuffer_SetGainTable(sb, table, 7);
  EXPECT_EQ(sb.cards[2].gain_request, 3);
  SimBuffer_SetGainTable(sb, {}, 100);
  EXPECT_EQ(sb.cards[2].gain_request, 100);
  EXPECT_TRUE(sb.cards[2].gain_table.empty());
  EXPECT_TRUE(GainEntryEqual(GainEntry{1, 2, 3, 4, 5}, GainEntry{1, 2, 3, 4, 5}));
  EXPECT_FALSE(GainEntryEqual(GainEntry{1, 2, 3, 4, 5}, GainEntry{1, 2, 3, 4.5, 5}));
}

TEST(SimBuffer, SourceModelsAndBlockedLight) {
  SimBuffer sb;
  sb.source_model = 0;
  sb.nAmps = 3;
  SimBuffer_SetOpticalState(sb, 30, 5000, 0, 200, 2000, 2000, 1);
  EXPECT_EQ(sb.cards[0].nA, 0.0);
  SimBuffer_SetOpticalState(sb, 30, 5000, 0, 200, 2000, 2000, 0);
  EXPECT_EQ(sb.cards[0].nA, 3.0);
  const Preamp p;
  const double k = p.Rf * p.PM * p.filterGain * p.chopPerVolt * 4 / MathConstants.Pi * 1e-9;
  EXPECT_DOUBLE_EQ(sb.cards[0].estsig, 3 * k);
  sb.source_model = 1;
  sb.chop_sig = 2;
  SimBuffer_CardSignals(sb);
  EXPECT_EQ(sb.cards[0].estsig, 2.0);
  EXPECT_DOUBLE_EQ(sb.cards[0].nA, 2 / k);
  // The database without an entry: 0.1 nA unpolarised.
  sb.source_model = 2;
  SimBuffer_CardSignals(sb);
  EXPECT_DOUBLE_EQ(sb.cards[0].nA, 0.1);
}

TEST(SimBuffer, IntensityLookupInterpolatesAndLimitsThePolarisation) {
  SimBuffer sb;
  auto entry = [](double w, double I) { return SimRtPoint{w, 100, 1000, 1000, 0, I}; };
  sb.intensity_db.assign(1, std::vector<std::vector<std::vector<std::vector<SimRtPoint>>>>(
                                1, std::vector<std::vector<std::vector<SimRtPoint>>>(1)));
  auto& t = sb.intensity_db[0][0][0];
  t = {{entry(4000, 10), entry(6000, 30)}, {entry(4000, 10), entry(6000, 30)}, {entry(5000, 100)}};
  const double slits[3] = {200, 1000, 1000};  // four times the measured slit factor
  double I0 = 0.1, I1 = 0, I2 = 0;
  SimBuffer_IntensityLookup(sb, 0, 0, 0, 5500, slits, 0, I0, I1, I2);
  EXPECT_DOUBLE_EQ(I0, 4 * 25);
  EXPECT_EQ(I1, 0.0);  // equal 0 and 90 degree tables
  EXPECT_EQ(I2, 0.0);  // 400 at 45 degrees: more polarisation than allowed
  t[2] = {entry(5000, 12.5)};
  I0 = 0.1;
  SimBuffer_IntensityLookup(sb, 0, 0, 0, 3000, slits, 0, I0, I1, I2);
  EXPECT_DOUBLE_EQ(I0, 40);
  EXPECT_DOUBLE_EQ(I2, 50 - 40);
  SimBuffer_IntensityLookup(sb, 0, 0, 0, 5500, slits, 1, I0, I1, I2);
  EXPECT_EQ(I0, 0.0);
  I0 = 0.5;
  SimBuffer_IntensityLookup(sb, 0, 1, 0, 5500, slits, 0, I0, I1, I2);
  EXPECT_EQ(I0, 0.5);  // no entry: left as it was
}

TEST(SimBuffer, DigitalFilterBuildAndCopy) {
  SimBuffer sb;
  sb.oversampAD = 2, sb.nscan = 1200, sb.fbuf = 14.88;
  sb.filter_models = {std::vector<CutoffFilter>(3), {}};
  sb.filter_db = {std::vector<DigitalFilter>(5), std::vector<DigitalFilter>(2),
                  std::vector<DigitalFilter>(1)};
  SimBuffer_BuildDigitalFilters(sb);
  ASSERT_EQ(sb.filter_db.size(), 2u);
  EXPECT_EQ(sb.filter_db[0].size(), 3u);
  EXPECT_EQ(sb.filter_db[1].size(), 0u);
  EXPECT_NEAR(sb.filter_db[0][2].T, 1 / 35712.0, 1e-18);

  SimBuffer other;
  other.filter_db.resize(4);
  other.pol = 12;
  SimBuffer_Assign(other, sb);
  EXPECT_EQ(other.filter_db.size(), 2u);
  EXPECT_EQ(other.pol, 0.0);
  const SimBuffer before = sb;
  SimBuffer_Assign(sb, sb);
  EXPECT_EQ(sb.filter_db.size(), before.filter_db.size());
  EXPECT_EQ(sb.nscan, before.nscan);
}

// Alpha and beta of the rotating analyzer recovered from the last buffer of
// card 0 over whole analyzer periods.
void RecoverAlphaBeta(const SimBuffer& sb, double& alpha, double& beta) {
  const SimCard& c = sb.cards[0];
  const double r = 1.0 / (static_cast<double>(sb.divanl) * sb.anldiv * sb.anlsteps);
  double s0 = 0, sc = 0, ss = 0;
  for (int i = 0; i < sb.nscan; ++i) {
    const double v = (c.output[i] - c.code_min) / c.sc + c.vmin;
    const double u =
        ((sb.sim_time - 1) * sb.ticks_per_sample * sb.nscan + i * sb.ticks_per_sample) * r;
    s0 += v, sc += v * std::cos(4 * MathConstants.Pi * u),
        ss += v * std::sin(4 * MathConstants.Pi * u);
  }
  alpha = 2 * sc / s0, beta = 2 * ss / s0;
}

TEST(SimBuffer, NoiselessSynthesisCarriesTheGeneratorsModulation) {
  Modulation m(1, 0.31, -0.42);
  for (int quantize = 0; quantize < 2; ++quantize) {
    SimBuffer sb;
    ASSERT_NEAR(sb.anl_per_buf, std::round(sb.anl_per_buf), 1e-9);
    sb.chopper.level_min = 1;  // a flat chop waveform
    sb.chopper.level_max = 1;
    SimBuffer_Refresh(sb);
    Quiet(sb, 20.0);  // 4 V at Rf 2e8
    sb.noise_quantization = quantize;
    sb.max_coadd = 0;
    int revs = 1;
    SimBuffer_SimulateBuffers(sb, revs, 0);
    double alpha, beta;
    RecoverAlphaBeta(sb, alpha, beta);
    const double tol = quantize ? 1e-4 : 1e-6;
    EXPECT_NEAR(alpha, 0.31, tol) << quantize;
    EXPECT_NEAR(beta, -0.42, tol) << quantize;
    EXPECT_EQ(sb.cards[0].overloads, 0);
  }
}

TEST(SimBuffer, FlatWaveformGivesThePreampVoltage) {
  Modulation m(1, 0, 0);
  SimBuffer sb;
  sb.chopper.level_min = sb.chopper.level_max = 1;
  SimBuffer_Refresh(sb);
  Quiet(sb, 7.0);
  const Preamp p;
  SimBuffer_FillCard(sb, 0, 1, 1, 7.0, p);
  for (double v : sb.cards[0].signal[0]) ASSERT_DOUBLE_EQ(v, p.Rf * p.PM * 7.0 * 1e-9);
  // Buffers of another timing (no refresh) are skipped, never overrun.
  sb.oversampAD = 2;
  EXPECT_EQ(SimBuffer_FillCard(sb, 0, 1, 1, 7.0, p), -1);
  sb.cards[1].signal.clear();
  EXPECT_EQ(SimBuffer_FillCard(sb, 1, 1, 1, 7.0, p), -1);
}

// The spread of the thermal noise falls with the square root of the co-add
// count.
TEST(SimBuffer, NoiseSpreadFollowsTheCoaddCount) {
  SimBuffer sb;
  sb.noise_modulation = sb.noise_shot = 0;
  Preamp p;
  auto spread = [&](int coadd) {
    std::vector<double> x(40000, 0.0);
    SimBuffer_ScaleAndNoise(sb, x, 0, static_cast<int>(x.size()), 1.0, p, coadd);
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / x.size();
    double s = 0;
    for (double v : x) s += (v - mean) * (v - mean);
    return std::sqrt(s / (x.size() - 1));
  };
  const double one = spread(1), four = spread(4);
  // i_n Rf with i_n = sqrt(fAD_bin / Rn x 4kT).
  EXPECT_NEAR(one, std::sqrt(sb.fAD_bin / p.Rn * 1.65684e-20) * p.Rf, 0.02 * one);
  EXPECT_NEAR(one / four, 2.0, 0.06);
}

// Kolmogorov-Smirnov: 2,000 thermal-noise samples at each co-add count,
// scaled by sigma / sqrt(coadd), against the standard normal distribution
// (critical distance 1.95 / sqrt(n) at the 0.1 % level).
TEST(SimBuffer, NoiseDistributionAtEachCoaddCount) {
  SimBuffer sb;
  sb.noise_modulation = sb.noise_shot = 0;
  const Preamp p;
  const double sigma = std::sqrt(sb.fAD_bin / p.Rn * 1.65684e-20) * p.Rf;
  for (int coadd : {1, 4, 9, 16}) {
    std::vector<double> x(2000, 0.0);
    SimBuffer_ScaleAndNoise(sb, x, 0, 2000, 1.0, p, coadd);
    for (double& v : x) v /= sigma / std::sqrt(static_cast<double>(coadd));
    std::sort(x.begin(), x.end());
    double D = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double F = 0.5 * std::erfc(-x[i] / std::sqrt(2.0));
      D = std::max({D, F - static_cast<double>(i) / x.size(), (i + 1.0) / x.size() - F});
    }
    EXPECT_LT(D, 1.95 / std::sqrt(2000.0)) << coadd;
  }
}

TEST(SimBuffer, ReportNamesTheEnabledCards) {
  SimBuffer sb;
  SimBuffer_SetCardOrder(sb, {1}, {});
  std::string text;
  SimBuffer_Report(sb, text);
  EXPECT_EQ(text.rfind("DRUX buffer simulation:\n    pol=0.000, wvl=5000.000", 0), 0u);
  EXPECT_NE(text.find("dasorder=1, -1, -1, -1, "), std::string::npos);
  EXPECT_NE(text.find("DAS#1, buf[fbuf,npts,osmp,totfill]=["), std::string::npos);
  EXPECT_EQ(text.find("DAS#0"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

// The noise of a step takes its draws at once; the values are, to the last
// bit, those of one draw per noise value in sample order (the per-sample
// form below), also where a sample has no electrons and draws no shot
// noise.
TEST(SimBuffer, NoiseDrawnAtOnceIsTheNoiseDrawnPerSample) {
  SimBuffer sb;
  const Preamp p;
  std::vector<double> in(300);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = i % 7 == 0 ? 0.0 : std::sin(0.1 * i);
  const double nA = 3.0;
  const int coadd = 4;
  platform::CrtSrand(4242);
  std::vector<double> atOnce = in;
  SimBuffer_ScaleAndNoise(sb, atOnce, 0, static_cast<int>(in.size()), nA, p, coadd);
  platform::CrtSrand(4242);
  const double n = static_cast<double>(sb.nscan), Z = p.Rf * p.PM, dt = 1 / (sb.fbuf * n);
  const double k = std::sqrt(1.0 / coadd);
  const double i_n = std::sqrt(sb.fAD_bin / p.Rn * 1.65684e-20);
  for (std::size_t i = 0; i < in.size(); ++i) {
    double x = in[i];
    const double e = x * dt * nA * 6.25e9;
    x = x * Z * nA * 1e-9;
    x *= RandGauss(1, p.Nm * k * std::sqrt(n));
    x += RandGauss(0, i_n * p.Rf * k * p.PM);
    if (e > 0) x += RandGauss(0, std::sqrt(e) * p.Ns * k) * Z / (dt * 6.25e18);
    ASSERT_EQ(atOnce[i], x) << i;
  }
}

}  // namespace

// The detector noise-model fit against scipy's least squares of the same
// seeded synthetic elements (fixtures/noise_model_reference.py), and its
// element filtering. Bars are 90 % bars (1.65 sigma x the reduced merit),
// as scipy's reference forms them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/profile_path.h"
#include "core/remote_state.h"
#include "core/running_stats.h"
#include "hardware/calibration/das_eq/das_cal.h"
#include "hardware/calibration/das_eq/das_eq_noise_fit.h"
#include "hardware/mono/mono.h"
#include "tests/support/test_home.h"

namespace {

#include "fixtures/noise_model_reference.inc"

// An element whose channels' deviations over the acquisitions are d0, d1
// at DC level x, acquired with revs revolutions.
DasEqCDE NoiseFitElement(double x, double d0, double d1, int revs) {
  DasEqCDE e;
  e.raw.revs = revs;
  e.dc.mod1.xave_tc = x;
  e.coef.re2.sigx = d0;
  e.coef.im2.sigx = d1;
  e.harm.resize(2);
  return e;
}

std::vector<DasEqCDE> NoiseFitReferenceElements() {
  std::vector<DasEqCDE> out;
  for (const auto& row : kNoiseRefElements)
    out.push_back(NoiseFitElement(row[0], row[1], row[2], kNoiseRefRevs));
  return out;
}

TEST(DasEqNoiseFit, RecoversTheTermsAndScipysBars) {
  NoiseModelFit fit;
  double mse = 0;
  ASSERT_EQ(DasEqNoiseFit_Do(fit, NoiseFitReferenceElements(), 0, &mse, -4.5, -0.5, -5.5, -0.5,
                             -5.5, -0.5),
            0);
  const double got[3] = {fit.nbkgd, fit.nshot, fit.nmod};
  const char* names[3] = {"nbkgd", "nshot", "nmod"};
  EXPECT_NEAR(mse, kNoiseRefMerit, 0.01 * kNoiseRefMerit);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(names[k]);
    const double bar = fit.SRFit_ParmErrorByName(names[k]);
    // The seeded data lie within one 90 % bar of the truth in scipy's fit.
    EXPECT_LE(std::fabs(got[k] - kNoiseRefTrue[k]), bar);
    EXPECT_NEAR(bar, kNoiseRefBars[k], 0.1 * kNoiseRefBars[k]);
    // The same minimum as scipy's, to a small part of the bar.
    EXPECT_NEAR(got[k], kNoiseRefFit[k], 0.05 * kNoiseRefBars[k]);
  }
}

// The bias of a deviation from n repeats against scipy's digamma
// (fixtures/noise_log_bias.py, which also checks it by a seeded draw).
TEST(DasEqNoiseFit, TheLogBiasOfFewRepeatsIsScipys) {
  const struct {
    int n;
    double bias;
  } cases[] = {{3, -0.514416414259248},
               {10, -0.07672251615745469},
               {20, -0.035165609195328636},
               {200, -0.0032809522212635064}};
  for (const auto& c : cases) EXPECT_NEAR(NoiseFitLogBias(c.n), c.bias, 1e-9) << c.n;
  EXPECT_EQ(NoiseFitLogBias(2), 0);  // no scatter about a line through two
  EXPECT_EQ(NoiseFitLogBias(0), 0);  // not counted
}

// Seeded repeats of a drifting pair with a known deviation, accumulated
// as an acquisition does: the fitted modulation term is the true
// deviation. Each channel's log10 deviation from ten repeats scatters by
// about 0.116 (sqrt(psi'(4) / 4) / ln 10), so the mean of 800 lies within
// 0.0041 (1 sigma, 0.95 %) of its expectation: the tolerance of 4 % is 4.2
// sigma (a false failure about once in 4e4 seeds). The uncorrected
// logarithms lie 16 % low.
TEST(DasEqNoiseFit, TenRepeatsPerPointGiveTheTrueDeviation) {
  constexpr double kTrue = 0.002;
  constexpr int kRepeats = 10;
  std::mt19937 rng(20261217);
  std::normal_distribution<double> gauss(0.0, kTrue);
  std::vector<DasEqCDE> list(400);
  double rawLogSum = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    DasEqCDE& e = list[i];
    e.raw.revs = 1;
    e.harm.resize(2);
    e.dc.mod1.xave_tc = 0.03 + 0.002 * static_cast<double>(i);
    for (int k = 0; k < kRepeats; ++k) {
      const double t = 0.7 * k, drift = 1e-3 * t;
      FourierTimeStats_Add(e.coef, t, 0, 0, -0.67 + drift + gauss(rng), -0.74 - drift + gauss(rng));
    }
    ASSERT_EQ(e.coef.re2.num, kRepeats);
    rawLogSum += std::log10(e.coef.re2.sigx) + std::log10(e.coef.im2.sigx);
  }
  NoiseModelFit fit;
  double mse = 0;
  ASSERT_EQ(DasEqNoiseFit_Do(fit, list, 0, &mse, -4.5, -0.5, -6, -6, -6, -6), 0);
  EXPECT_NEAR(std::pow(10.0, fit.nmod) / kTrue, 1, 0.04);
  const double raw = std::pow(10.0, rawLogSum / (2.0 * static_cast<double>(list.size())));
  EXPECT_LT(raw / kTrue, 0.9) << "the bias the correction removes";
}

TEST(DasEqNoiseFit, CountsOnlyUsableElementsAndChecksTheSlot) {
  struct Case {
    int elements, rejected, slot, slots;
    int expected;
  };
  const Case cases[] = {
      {3, 0, 0, 2, 0},   // three usable elements are fitted
      {2, 0, 0, 2, -2},  // two are not
      {4, 2, 0, 2, -2},  // elements marked not ok do not count
      {5, 0, 1, 2, 0},   // slot 1 of two blocks exists
      {5, 0, 2, 2, -1},  // slot 2 does not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elements << " elements, slot " << c.slot);
    std::vector<DasEqCDE> list;
    for (int i = 0; i < c.elements; ++i) {
      list.push_back(NoiseFitElement(std::pow(10.0, i - 1.0), 0.01, 0.01, 10));
      list.back().harm.assign(static_cast<std::size_t>(c.slots), list.back().coef);
      list.back().ok = i < c.rejected ? 0 : 1;
    }
    NoiseModelFit fit;
    double mse = 0;
    EXPECT_EQ(DasEqNoiseFit_Do(fit, list, c.slot, &mse, -4.5, -0.5, -5.5, -0.5, -5.5, -0.5),
              c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(mse, -1);
    }
  }
}

TEST(DasEqNoiseFit, FixedRangesFitNothingAndLevelZeroUsesTheFloor) {
  NoiseModelFit fit;
  double mse = 0;
  ASSERT_EQ(DasEqNoiseFit_Do(fit, NoiseFitReferenceElements(), 0, &mse, -3, -3, -2.5, -2.5, -6, -6),
            0);
  EXPECT_EQ(fit.parmCount, 0);
  EXPECT_EQ(fit.nmod, -3);
  EXPECT_EQ(fit.nshot, -2.5);
  EXPECT_EQ(fit.nbkgd, -6);
  EXPECT_GT(mse, 0);
  EXPECT_LT(mse, 1e9);
  // log10 of a level at or below 0 is taken as -12: the background term
  // alone then gives nbkgd + 12.
  fit.nbkgd = -3, fit.nshot = fit.nmod = -20;
  EXPECT_NEAR(fit.NoiseModelFit_Model(0), 9, 1e-12);
  EXPECT_NEAR(fit.NoiseModelFit_Model(-1), 9, 1e-12);
}

// DoFitN stores the determined terms in the element's key, the previous
// value logged first; a fit that cannot determine them (points without
// scatter) reports it and keeps the key and the element.
TEST(DasEqNoiseFit, DoFitNStoresOnlyDeterminedTerms) {
  zt::TestHome home;
  HardwareCnfPathSet(home.file("hardware.cnf"));  // the path is kept from the first use
  Mono_Class* saved = CurMono;
  Mono_Class& m = MonoModelObject(0);
  CurMono = &m;
  const DetElem before = m.DetGroups[0].elements[0];
  constexpr const char* kHeld = "0.000700 0.002000 0.000000";
  struct Case {
    bool scatter;
    bool stored;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.scatter);
    HardwareCnfPut("Hardware", "det0n", kHeld);
    m.DetGroups[0].elements[0] = before;
    std::vector<DasEqCDE> list = NoiseFitReferenceElements();
    if (!c.scatter)
      for (DasEqCDE& e : list) e.coef.re2.sigx = e.coef.im2.sigx = 0;
    DDE_mode = 1;
    DDE_Return = "OK";
    DasCal_Class cal;
    EXPECT_EQ(cal.DoFitN(list, 0, 1, 1, 1), 0);
    DDE_mode = 0;
    EXPECT_NE(ReadCurrentLogHead().find("[Hardware] det0n: previous=(0.000700 0.002000 0.000000)"),
              std::string::npos);
    const std::string key = HardwareCnfGet("Hardware", "det0n", "");
    const DetElem& el = m.DetGroups[0].elements[0];
    if (!c.stored) {
      EXPECT_EQ(key, kHeld);
      EXPECT_EQ(DDE_Return.rfind("Error: ", 0), 0u) << DDE_Return;
      EXPECT_EQ(el.N0, before.N0);
      EXPECT_EQ(el.NDC, before.NDC);
      continue;
    }
    // The linear terms are 10^log / sqrt(2) of the fitted logarithms,
    // which agree with scipy's to a small part of its bars (the repeated
    // restricted fit may stop a little apart from the full one).
    const double terms[3] = {el.NDC, el.NRTDC, el.N0};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(std::log10(terms[k] * std::sqrt(2.0)), kNoiseRefFit[k], 0.1 * kNoiseRefBars[k])
          << k;
    char text[80];
    std::snprintf(text, sizeof text, "%.6f %.6f %.6f", el.N0, el.NDC, el.NRTDC);
    EXPECT_EQ(key, text);
  }
  DasCal_Class cal;
  DDE_mode = 1;
  EXPECT_EQ(cal.DoFitN(std::vector<DasEqCDE>(3), 0, 1, 1, 1), -1);
  EXPECT_EQ(DDE_Return,
            "Error: Insufficient number of points (3<4) to perform noise model analysis.");
  DDE_mode = 0;
  m.DetGroups[0].elements[0] = before;
  CurMono = saved;
}

}  // namespace

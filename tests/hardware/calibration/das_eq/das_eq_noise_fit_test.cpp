// The detector noise-model fit against scipy's least squares of the same
// seeded synthetic elements (fixtures/noise_model_reference.py), and its
// element filtering. Bars are 90 % bars (1.65 sigma x the reduced merit),
// as scipy's reference forms them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/profile_path.h"
#include "core/remote_state.h"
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

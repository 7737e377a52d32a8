// The chopper blade and chop series: the default square blade against the
// closed-form series of a 50 % square wave, a trapezoid against its numpy
// reference (fixtures/chopper_trapezoid.py: the 5000-point sum the model
// takes, and the closed-form series of the continuous trapezoid), the
// clamps and the period fold, the series evaluation and its cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/math_constants.h"
#include "hardware/acquisition/chopper_model.h"
#include "tests/support/test_paths.h"

namespace {

TEST(ChopperModel, SquareBladeHasTheSquareWaveSeries) {
  ChopperModel m;
  ChopperModel_Init(m);
  ASSERT_EQ(m.coef.size(), 30u);
  EXPECT_NEAR(m.coef[0].re, 0.5, 1e-6);
  for (int k = 1; k < 30; ++k) {
    const double mag = std::hypot(m.coef[k].re, m.coef[k].im);
    EXPECT_NEAR(mag, k % 2 ? 2 / (MathConstants.Pi * k) : 0.0, 2e-3) << k;
  }
  EXPECT_NEAR(FcVec_TwiceMag1(m.coef), 4 / MathConstants.Pi, 1e-3);
  EXPECT_NEAR(FcVec_TwiceMag1(m.coef), 1.273, 1e-3);
  // The chop series over one revolution: DC 0.5 and odd blade harmonics.
  ASSERT_EQ(m.chop_fc.size(), 31u);
  EXPECT_NEAR(m.chop_fc[0].c, 0.5, 1e-6);
  for (int k = 1; k <= 30; ++k) {
    const double mag = std::hypot(m.chop_fc[k].c, m.chop_fc[k].s);
    EXPECT_NEAR(mag, k % 2 ? 2 / (MathConstants.Pi * k) : 0.0, 2e-3) << k;
    EXPECT_EQ(m.chop_fc[k].freq, 30.0 * k);
  }
  EXPECT_EQ(FcVec_TwiceMag1({}), 1.0);
}

TEST(ChopperModel, TrapezoidMatchesItsReferenceSeries) {
  std::ifstream in(zt::SourceDir() + "/tests/hardware/acquisition/fixtures/chopper_trapezoid.txt");
  ASSERT_TRUE(in) << "fixture";
  BladeShape b;
  BladeShape_Init(b);
  b.level_min = 0.1, b.level_max = 0.9, b.beta = 0.3, b.alpha = 0.4;
  BladeShape_Setup(b);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    int g;
    double re, im, an;
    if (std::sscanf(line.c_str(), "{%d, %lf, %lf, %lf}", &g, &re, &im, &an) != 4) continue;
    ++rows;
    EXPECT_NEAR(b.coef[g].re, re, 1e-9) << g;
    EXPECT_NEAR(b.coef[g].im, im, 1e-9) << g;
    EXPECT_NEAR(b.coef[g].re, an, 2e-7) << g;  // the sum's own discretisation
  }
  EXPECT_EQ(rows, 30);
}

TEST(ChopperModel, ClampsAndFolds) {
  BladeShape b;
  BladeShape_Init(b);
  b.beta = 0.6;
  b.alpha = 1;
  BladeShape_Setup(b);
  EXPECT_EQ(b.beta, 0.499999);
  EXPECT_EQ(b.rise_start, 0.0);  // alpha 1: a triangle
  b.beta = 0.25, b.alpha = 1;
  BladeShape_Setup(b);
  EXPECT_NEAR(BladeShape_Value(b, 0.25), 0.5, 1e-12);
  EXPECT_NEAR(BladeShape_Value(b, 0.5), 1.0, 1e-12);
  EXPECT_NEAR(BladeShape_Value(b, 0.75), 0.5, 1e-12);
  // x = -0.3 periods is the trapezoid at 0.7.
  b.alpha = 0.4;
  BladeShape_Setup(b);
  EXPECT_EQ(BladeShape_Value(b, -0.3), BladeShape_Value(b, 0.7));
}

TEST(ChopperModel, SeriesEvaluationAndItsCache) {
  ChopperModel m;
  ChopperModel_Init(m);
  // The series with nfc 7 against the sum of its first eight terms.
  m.chop_model = 1;
  const double u = 0.0123;
  double ref = 0;
  for (int k = 0; k <= 7; ++k)
    ref += m.chop_fc[k].c * std::cos(m.chop_fc[k].omega * u) +
           m.chop_fc[k].s * std::sin(m.chop_fc[k].omega * u);
  EXPECT_EQ(ChopperModel_Value(m, u), ref);
  const double one = ChopperModel_Value(m, u);
  m.chop_model = 2;
  EXPECT_EQ(ChopperModel_Value(m, u), one);
  // A new set-up with the same inputs keeps the series it has (the marker
  // survives); a changed blade recomputes it.
  m.chop_fc[3].c = 42;
  ChopperModel_Setup(m);
  EXPECT_EQ(m.chop_fc[3].c, 42);
  EXPECT_EQ(m.chop_model, 2);
  m.beta = 0.2;
  ChopperModel_Setup(m);
  EXPECT_NE(m.chop_fc[3].c, 42);
  // Jitter moves the angle; the series is computed without it.
  m.chop_model = 0;
  m.sync_jitter.push_back(JitterTerm{0.001, 0, 1.2, 0});
  ChopperModel_Setup(m);
  EXPECT_EQ(m.sync_jitter.size(), 1u);
  EXPECT_EQ(m.sync_jitter[0].freq, 1.0);
  const double v = 0.01 + 0.001 * std::cos(2 * MathConstants.Pi * 0.01);
  EXPECT_EQ(ChopperModel_Value(m, 0.01), BladeShape_Value(m, v * m.blades));
}

// Initialisation gives the default model whatever the model held before:
// the same coefficients and series, bit for bit, as set up from the
// defaults by hand, after a model whose set-up changed everything.
TEST(ChopperModel, InitGivesTheDefaultModelWhateverItHeld) {
  ChopperModel by_hand;
  BladeShape_Init(by_hand);
  ChopperModel_Setup(by_hand);
  ChopperModel m;
  ChopperModel_Init(m);
  m.beta = 0.2, m.alpha = 0.3, m.blades = 12, m.nfc_max = 9, m.chop_model = 1;
  m.sync_jitter.push_back(JitterTerm{0.001, 0, 1.2, 0});
  ChopperModel_Setup(m);
  ASSERT_EQ(m.chop_fc.size(), 10u);
  ChopperModel_Init(m);
  EXPECT_EQ(m.beta, by_hand.beta);
  EXPECT_EQ(m.blades, by_hand.blades);
  EXPECT_EQ(m.chop_model, 0);
  EXPECT_TRUE(m.sync_jitter.empty());
  ASSERT_EQ(m.coef.size(), by_hand.coef.size());
  for (std::size_t g = 0; g < m.coef.size(); ++g) {
    EXPECT_EQ(m.coef[g].re, by_hand.coef[g].re) << g;
    EXPECT_EQ(m.coef[g].im, by_hand.coef[g].im) << g;
  }
  ASSERT_EQ(m.chop_fc.size(), by_hand.chop_fc.size());
  for (std::size_t k = 0; k < m.chop_fc.size(); ++k) {
    EXPECT_EQ(m.chop_fc[k].c, by_hand.chop_fc[k].c) << k;
    EXPECT_EQ(m.chop_fc[k].s, by_hand.chop_fc[k].s) << k;
    EXPECT_EQ(m.chop_fc[k].omega, by_hand.chop_fc[k].omega) << k;
  }
}

}  // namespace

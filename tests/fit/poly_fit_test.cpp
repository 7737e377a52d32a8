// The polynomial fitters against closed-form least-squares solutions.
#include "fit/poly_fit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/running_stats.h"

namespace {

TEST(PolyFitXYW, ThreePointsOnALineGiveItsCoefficientsAndZeroMerit) {
  double x[3] = {0, 1, 2}, y[3] = {1, 3, 5}, fit[3] = {};
  PolyFitXYW f;
  f.PolyFitXYW_SetArrays(x, y, fit);
  for (int i = 0; i < 3; ++i) f.PolyFitXYW_AddPoint(x[i], y[i]);
  const double m = f.PolyFitXYW_Fit(2);
  EXPECT_NEAR(f.coef[0], 1.0, 1e-9);
  EXPECT_NEAR(f.coef[1], 2.0, 1e-9);
  EXPECT_NEAR(m, 0.0, 1e-9);
  // The fitted array holds the last evaluation (a derivative's); evaluating
  // every point brings it to the fitted line.
  f.SRFit_EvalAllPoints();
  EXPECT_NEAR(fit[2], 5.0, 1e-9);
}

TEST(PolyFitXYW, AParabolaThroughNoisyPointsIsTheLeastSquaresOne) {
  // Normal equations of y = c0 + c1 x + c2 x^2 over x = -2..2 solved by hand:
  // sums 5, 0, 10, 0, 34; for y = {4.1, 0.9, 0.1, 1.1, 3.9}: Sy = 10.1,
  // Sxy = -0.2, Sx2y = 34.0 -> c1 = -0.02, c2 = (5 x 34.0 - 10 x 10.1) / 70,
  // c0 = (10.1 - 10 c2) / 5.
  PolyFitXYW f;
  ASSERT_EQ(f.PolyFitXYW_Reserve(5), 0);
  const double ys[5] = {4.1, 0.9, 0.1, 1.1, 3.9};
  for (int i = 0; i < 5; ++i) f.PolyFitXYW_AddPoint(i - 2.0, ys[i]);
  f.PolyFitXYW_Fit(3);
  const double c2 = (5 * 34.0 - 10 * 10.1) / 70.0;
  EXPECT_NEAR(f.coef[2], c2, 1e-9);
  EXPECT_NEAR(f.coef[1], -0.02, 1e-9);
  EXPECT_NEAR(f.coef[0], (10.1 - 10 * c2) / 5.0, 1e-9);
}

TEST(PolyFitXYW, TwelveCoefficientsAskedFitEight) {
  PolyFitXYW f;
  f.PolyFitXYW_Reserve(12);
  for (int i = 0; i < 12; ++i) f.PolyFitXYW_AddPoint(i * 0.1, std::exp(i * 0.1));
  f.PolyFitXYW_Fit(12);
  EXPECT_EQ(f.coefCount, 8);
  EXPECT_EQ(f.parmCount, 8);
  EXPECT_EQ(f.parms[7].name, "p7");
}

TEST(PolyFitXYW, FitOfZeroIsTheMeritOfTheConstant) {
  double x[2] = {0, 1}, y[2] = {1, 3}, fit[2] = {};
  PolyFitXYW f;
  f.PolyFitXYW_SetArrays(x, y, fit);
  f.PolyFitXYW_AddPoint(0, 1);
  f.PolyFitXYW_AddPoint(1, 3);
  f.coef[0] = 2.0;
  // Residuals -1 and 1, no parameters: sqrt(2 / 2).
  EXPECT_DOUBLE_EQ(f.PolyFitXYW_Fit(0), 1.0);
  EXPECT_EQ(f.coef[0], 2.0);
}

TEST(PolyFitXYW, ReserveKeepsSameSizedArraysAndStopsAtTheirEnd) {
  PolyFitXYW f;
  f.PolyFitXYW_Reserve(2);
  double* kept = f.x;
  f.PolyFitXYW_AddPoint(1, 1);
  f.PolyFitXYW_Reserve(2);
  EXPECT_EQ(f.x, kept);
  EXPECT_EQ(f.xyCount, 0);
  for (int i = 0; i < 5; ++i) f.PolyFitXYW_AddPoint(i, i);
  EXPECT_EQ(f.xyCount, 3);  // n + 1 places, no more
}

TEST(PolyFitXYW, StatisticsAreThoseOfTheResiduals) {
  PolyFitXYW f;
  f.PolyFitXYW_Reserve(4);
  // Least-squares line 0.06 + 0.96 x; residuals -0.06, 0.18, -0.18, 0.06.
  const double ys[4] = {0.0, 1.2, 1.8, 3.0};
  for (int i = 0; i < 4; ++i) f.PolyFitXYW_AddPoint(i, ys[i]);
  RunningStats_Class s;
  s.num = 7;
  f.PolyFitXYW_FitStats(2, s);
  EXPECT_EQ(s.num, 4);
  EXPECT_NEAR(s.xave, 0.0, 1e-9);
  EXPECT_NEAR(s.sigx, std::sqrt(0.072 / 4), 1e-9);
}

TEST(PolyFit, OwnerRegisteredCoefficientsAndNoPoints) {
  PolyFit f;
  EXPECT_EQ(f.SRFit_AddParm(&f.coef[0], "p0", -1e8, 1e8, 0, 0.001), 0);
  EXPECT_EQ(f.SRFit_Fit(20), 9e99);  // no points yet
  const double xs[4] = {0, 1, 2, 3}, ys[4] = {1, 0, 1, 4};  // exactly 1 - 2x + x^2
  for (int i = 0; i < 4; ++i) {
    f.x[i] = xs[i];
    f.y[i] = ys[i];
  }
  f.xyCount = 4;
  f.coefCount = 3;
  f.SRFit_AddParm(&f.coef[1], "p1", -1e8, 1e8, 0, 0.001);
  f.SRFit_AddParm(&f.coef[2], "p2", -1e8, 1e8, 0, 0.001);
  f.SRFit_Fit(20);
  EXPECT_NEAR(f.coef[0], 1.0, 1e-7);
  EXPECT_NEAR(f.coef[1], -2.0, 1e-7);
  EXPECT_NEAR(f.coef[2], 1.0, 1e-7);
  EXPECT_NEAR(f.PolyFit_Eval(4.0), 9.0, 1e-6);
  f.SRFit_EvalAllPoints();
  EXPECT_NEAR(f.fitted[3], 4.0, 1e-6);
}

}  // namespace

// The least-squares fitter's own contract: parameter records, point selection,
// merit, derivative steps, the packed-triangle algebra and the iteration's
// control, each against hand-computed values.
#include "fit/srfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// A fitter over explicit points: model(x, values) with one channel per point.
class LineFit : public SRFit {
 public:
  std::vector<double> xs, ys, ws;
  std::function<double(double)> model;  // of x, reading the parameters it captured
  std::vector<int> loaded;              // points in the order LoadPoint saw them
  int evals = 0;

  int NumPoints(int* maxCh) override {
    *maxCh = 1;
    return static_cast<int>(xs.size());
  }
  int LoadPoint(int i) override {
    loaded.push_back(i);
    channels[0].measured = ys[static_cast<std::size_t>(i)];
    channels[0].weight = ws.empty() ? 1.0 : ws[static_cast<std::size_t>(i)];
    return 1;
  }
  void EvalPoint(int i) override {
    ++evals;
    channels[0].model = model(xs[static_cast<std::size_t>(i)]);
  }
};

// ---- parameter records ------------------------------------------------------------

TEST(SRFitParms, AddParmRecordsBoundsStepsAndRefusals) {
  LineFit f;
  double a = 0.3, b = 0.0, c = 0.0;
  EXPECT_EQ(f.SRFit_AddParm(&a, "a", 2.0, -1.0, 3, 0.0), 0);
  const SRFitParm& p = f.parms[0];
  EXPECT_EQ(p.lower, -1.0);
  EXPECT_EQ(p.upper, 2.0);
  EXPECT_EQ(p.middle, 0.5);
  EXPECT_EQ(p.stepCap, 0.75);
  EXPECT_EQ(p.step, 1e-10);
  EXPECT_EQ(p.fixedStep, 0);
  EXPECT_EQ(p.gridDivisions, 3);
  EXPECT_EQ(p.current, 0.3);
  EXPECT_EQ(p.error, -1.0);

  EXPECT_EQ(f.SRFit_AddParm(&b, "b", 0.0, 1.0, 0, -0.01), 0);
  EXPECT_EQ(f.parms[1].fixedStep, 1);
  EXPECT_EQ(f.parms[1].step, 0.01);

  EXPECT_EQ(f.SRFit_AddParm(&c, "c", 1.0, 1.0, 0, 0.1), -2);  // equal bounds
  EXPECT_EQ(f.SRFit_AddParm(nullptr, "c", 0.0, 1.0, 0, 0.1), -3);
  EXPECT_EQ(f.parmCount, 2);

  f.parmCapacity = 2;  // a full list refuses before it looks at the pointer
  EXPECT_EQ(f.SRFit_AddParm(nullptr, "c", 0.0, 1.0, 0, 0.1), -1);
}

TEST(SRFitParms, FiveThousandAndFirstIsRefused) {
  LineFit f;
  std::vector<double> v(5001, 0.0);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(f.SRFit_AddParm(&v[i], "p", 0, 1, 0, 0), 0);
  EXPECT_EQ(f.SRFit_AddParm(&v[5000], "p", 0, 1, 0, 0), -1);
}

std::string Names(const SRFit& f) {
  std::string s;
  for (int i = 0; i < f.parmCount; ++i) s += f.parms[i].name;
  return s;
}

TEST(SRFitParms, AddFirstRemoveFindAndSwapKeepTheOthersInOrder) {
  LineFit f;
  double a = 1, b = 2, c = 3, d = 4;
  f.SRFit_AddParm(&a, "a", 0, 10, 0, 0);
  f.SRFit_AddParm(&b, "b", 0, 10, 0, 0);
  f.SRFit_AddParm(&c, "c", 0, 10, 0, 0);
  EXPECT_EQ(f.SRFit_AddParmFirst(&d, "d", 0, 10, 0, 0), 0);
  EXPECT_EQ(Names(f), "dabc");
  EXPECT_EQ(f.SRFit_RemoveParm("a"), 0);
  EXPECT_EQ(Names(f), "dbc");
  EXPECT_EQ(f.parmCount, 3);
  EXPECT_EQ(f.SRFit_RemoveParm("zz"), -1);
  EXPECT_EQ(f.SRFit_FindParm("c"), 2);
  EXPECT_EQ(f.SRFit_FindParm("C"), -1);  // exact, case-sensitive
  EXPECT_EQ(f.SRFit_ParmValueByName("b"), 2.0);
  EXPECT_EQ(f.SRFit_ParmValueByName("zz"), 0.0);
  EXPECT_EQ(f.SRFit_SwapParms(0, 3), -2);
  EXPECT_EQ(f.SRFit_SwapParms(-1, 0), -1);
  f.SRFit_SaveValues();
  EXPECT_EQ(f.saveValid, 1);
  EXPECT_EQ(f.SRFit_SwapParms(0, 2), 0);
  EXPECT_EQ(f.saveValid, 0);
  EXPECT_EQ(Names(f), "cbd");
  EXPECT_EQ(*f.parms[0].value, 3.0);
}

TEST(SRFitParms, ErrorReadersReportUnknownUnsetAndFailedFits) {
  LineFit f;
  double a = 1;
  f.SRFit_AddParm(&a, "a", 0, 10, 0, 0);
  EXPECT_EQ(f.SRFit_ParmError(1), -1.0);
  EXPECT_EQ(f.SRFit_ParmErrorByName("nope"), -1.0);
  EXPECT_EQ(f.SRFit_ParmSigma(0), -1.0);
  f.parms[0].error = std::nan("");
  f.merit = 1.0;
  EXPECT_EQ(f.SRFit_ParmError(0), 2e9);
  f.merit = 1e9;
  EXPECT_EQ(f.SRFit_ParmError(0), 1e9);
}

// ---- point selection and merit ---------------------------------------------------------

TEST(SRFitMerit, PointsToUseSpreadsTheSubsetEvenly) {
  struct Case {
    int use;
    std::vector<int> points;
  } cases[] = {
      {3, {0, 5, 9}},  // stride 4.5, halves rounded up
      {1, {0}},
      {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    LineFit f;
    for (int i = 0; i < 10; ++i) {
      f.xs.push_back(i);
      f.ys.push_back(0.0);
    }
    f.model = [](double) { return 0.0; };
    f.pointsToUse = c.use;
    f.SRFit_ChiSq();
    EXPECT_EQ(f.loaded, c.points) << "pointsToUse " << c.use;
  }
}

TEST(SRFitMerit, MeritIsTheRootMeanSquareWithDegreesOfFreedom) {
  struct Case {
    int points, parms;
    double expect;  // sqrt(S / max(N - M, 1)) for residuals 1, 2, 3, ...
  } cases[] = {
      {3, 2, std::sqrt(14.0 / 1.0)},  // three channels, two parameters: divisor 1
      {1, 2, 1.0},                    // one channel, two parameters: divisor 1
      {4, 1, std::sqrt(30.0 / 3.0)},
  };
  for (const Case& c : cases) {
    LineFit f;
    std::vector<double> v(static_cast<std::size_t>(c.parms), 0.0);
    for (int k = 0; k < c.parms; ++k) f.SRFit_AddParm(&v[k], "p", -1, 1, 0, 0);
    for (int i = 0; i < c.points; ++i) {
      f.xs.push_back(i);
      f.ys.push_back(i + 1.0);
    }
    f.model = [](double) { return 0.0; };
    EXPECT_DOUBLE_EQ(f.SRFit_ChiSq(), c.expect);
    EXPECT_EQ(f.channelTotal, c.points);
  }
}

class NoChannels final : public SRFit {
 public:
  int NumPoints(int* maxCh) override {
    *maxCh = 1;
    return 3;
  }
  int LoadPoint(int) override { return 0; }
  void EvalPoint(int) override {}
};

TEST(SRFitMerit, AnEvaluationWithoutChannelsGivesZero) {
  NoChannels f;
  EXPECT_EQ(f.SRFit_ChiSq(), 0.0);
  EXPECT_EQ(f.channelTotal, 0);
}

TEST(SRFitMerit, NoPointsOrNoParametersGiveTheFailureMerits) {
  LineFit f;
  f.model = [](double) { return 0.0; };
  double a = 0;
  EXPECT_EQ(f.SRFit_Iterate(5), 8e99);
  f.SRFit_AddParm(&a, "a", -1, 1, 0, 0);
  EXPECT_EQ(f.SRFit_Iterate(5), 9e99);
  EXPECT_EQ(f.merit, 9e99);
  EXPECT_EQ(f.SRFit_ChiSq(), 9e99);
}

// ---- derivative steps ---------------------------------------------------------------------

TEST(SRFitDerivatives, StepFollowsValueFloorCapAndPointsToTheMiddle) {
  struct Case {
    double value, lower, upper, step, expect;  // signed step = 1 / invStep
  } cases[] = {
      {0.0, -1e6, 1e6, 0.0, 1e-10},           // relStep^2 = 1e-10 against the floor 1e-10
      {0.0, -1e6, 1e6, 0.003, 0.003},         // the step field is the floor
      {1000.0, -1e6, 1e6, 0.0, -0.0100000001},  // above the middle: downward
      {-1000.0, -1e6, 1e6, 0.0, 0.0100000001},
      {0.002, 0.0, 0.004, 0.5, 0.001},        // capped at (upper - lower) / 4, at the middle upward
  };
  for (const Case& c : cases) {
    LineFit f;
    f.xs = {0.0};
    f.ys = {0.0};
    double v = c.value;
    f.model = [&v](double) { return v; };
    f.SRFit_AddParm(&v, "v", c.lower, c.upper, 0, c.step);
    f.SRFit_ChiSq();
    f.SRFit_CurvatureByPoint();
    EXPECT_NEAR(1.0 / f.parms[0].invStep, c.expect, std::fabs(c.expect) * 1e-9) << c.value;
    EXPECT_DOUBLE_EQ(f.parms[0].perturbed, c.value + c.expect);
    EXPECT_EQ(v, c.value);  // the builder leaves the value where it was
  }
}

// Two channels per point, the second announced late: the point-major pass
// restarts with room for it and gives what a pass with the larger count gives.
class LateChannel final : public SRFit {
 public:
  double p = 0.5;
  int announce = 1;
  std::vector<int> dependsCalls;
  int NumPoints(int* maxCh) override {
    *maxCh = announce;
    return 4;
  }
  int LoadPoint(int i) override {
    const int n = i == 2 ? 2 : 1;
    for (int ch = 0; ch < n; ++ch) {
      channels[ch].measured = 1.0 + i + ch;
      channels[ch].weight = 1.0;
    }
    return n;
  }
  void EvalPoint(int i) override {
    channels[0].model = p * (i + 1);
    channels[1].model = p * p * (i + 1);
  }
  int SRFit_DependsOn(int, int point) override { return point != 3; }
};

TEST(SRFitDerivatives, ALateExtraChannelRestartsThePassWithTheSameResult) {
  LateChannel late, early;
  early.announce = 2;
  for (LateChannel* f : {&late, &early}) {
    f->SRFit_AddParm(&f->p, "p", -10, 10, 0, 0);
    f->SRFit_ChiSq();
    f->SRFit_CurvatureByPoint();
  }
  EXPECT_EQ(late.maxChannels, 2);
  EXPECT_DOUBLE_EQ(late.alphaWork[0][0], early.alphaWork[0][0]);
  EXPECT_DOUBLE_EQ(late.betaWork[0], early.betaWork[0]);
  EXPECT_GT(late.alphaWork[0][0], 0.0);
}

TEST(SRFitDerivatives, APointThatCannotDependOnAParameterAddsNothing) {
  // Point 3 is excluded by DependsOn: the curvature is that of points 0..2.
  LateChannel f;
  f.announce = 2;
  f.SRFit_AddParm(&f.p, "p", -10, 10, 0, 0);
  f.SRFit_ChiSq();
  f.SRFit_CurvatureByPoint();
  const double h = 1.0 / f.parms[0].invStep;
  double a = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double d0 = (i + 1.0);
    a += d0 * d0;
    if (i == 2) {
      const double d1 = ((f.p + h) * (f.p + h) - f.p * f.p) / h * (i + 1);
      a += d1 * d1;
    }
  }
  EXPECT_NEAR(f.alphaWork[0][0], a, 1e-6 * a);
}

// ---- dense algebra ---------------------------------------------------------------------------

TEST(SRFitAlgebra, OneByOneFactorSolveAndInvert) {
  LineFit f;
  Matrix2DTri m;
  m.Matrix2D_Resize(1, 1);
  m[0][0] = 4.0;
  ASSERT_EQ(f.SRFit_CholeskyFactor(1, m.RowTable()), 0);
  EXPECT_EQ(m[0][0], 2.0);
  double b[1] = {8.0};
  SRFit::SRFit_CholeskySolve(1, m.RowTable(), b);
  EXPECT_EQ(b[0], 2.0);
  m[0][0] = 4.0;
  f.SRFit_InvertCurvature(1, m.RowTable());
  EXPECT_EQ(m[0][0], 0.25);
  EXPECT_EQ(f.SRFit_CholeskyFactor(0, m.RowTable()), 1);
}

TEST(SRFitAlgebra, FactorSolveAndInverseOfASymmetricMatrix) {
  const double A[3][3] = {{4, 2, 0.5}, {2, 5, 1}, {0.5, 1, 3}};
  const double x[3] = {1.0, -2.0, 0.5};
  LineFit f;
  f.SRFit_Alloc(1, 1, 3);
  Matrix2DTri m;
  m.Matrix2D_Resize(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j <= i; ++j) m[i][j] = A[i][j];
  ASSERT_EQ(f.SRFit_CholeskyFactor(3, m.RowTable()), 0);
  double b[3];
  for (int i = 0; i < 3; ++i) b[i] = A[i][0] * x[0] + A[i][1] * x[1] + A[i][2] * x[2];
  SRFit::SRFit_CholeskySolve(3, m.RowTable(), b);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], x[i], 1e-14);

  for (int i = 0; i < 3; ++i)
    for (int j = 0; j <= i; ++j) m[i][j] = A[i][j];
  f.SRFit_InvertCurvature(3, m.RowTable());
  auto inv = [&](int i, int j) { return i >= j ? m[i][j] : m[j][i]; };
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += A[i][k] * inv(k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14) << i << "," << j;
    }
  // Not positive definite: refused.
  m[0][0] = 1;
  m[1][0] = 2;
  m[1][1] = 1;
  EXPECT_EQ(f.SRFit_CholeskyFactor(2, m.RowTable()), 1);
}

// ---- the iteration --------------------------------------------------------------------------

// A merit that rises at every evaluation whatever the values.
class RisingMerit final : public SRFit {
 public:
  double a = 1.0;
  int evaluations = 0;
  int NumPoints(int* maxCh) override {
    *maxCh = 1;
    return 3;
  }
  int LoadPoint(int i) override {
    channels[0].measured = i;
    channels[0].weight = 1.0;
    return 1;
  }
  // a barely matters: every evaluation moves the model by a whole unit.
  void EvalPoint(int i) override { channels[0].model = i + 0.001 * a + evaluations; }
  double SRFit_ChiSqSubset() override {
    ++evaluations;
    return SRFit::SRFit_ChiSqSubset();
  }
};

TEST(SRFitIterate, EveryTrialFailingEndsAfterElevenDampedAndOneDiagonalStep) {
  RisingMerit f;
  f.SRFit_AddParm(&f.a, "a", -100, 100, 0, 0);
  f.SRFit_Fit(50);
  EXPECT_EQ(f.evaluations, 1 + 12);  // the start and twelve trials
  EXPECT_EQ(f.a, 1.0);                // back at the start values
  EXPECT_EQ(f.lastLambda, 1e8);       // raised after the eleventh failure
  EXPECT_EQ(f.iterations, 11);
}

TEST(SRFitIterate, FirstTrialSetsTheNextLambda) {
  // Lowered merit: lambda 0.001 x 0.2.
  LineFit ok;
  double p = 0.0;
  ok.xs = {0, 1, 2, 3};
  ok.ys = {1, 2.1, 2.9, 4.2};
  ok.model = [&p](double x) { return p * x + 1.0; };
  ok.SRFit_AddParm(&p, "p", -10, 10, 0, 0);
  ok.SRFit_Fit(1);
  EXPECT_DOUBLE_EQ(ok.lastLambda, 0.0002);
  // Raised merit: values restored and lambda 0.001 x 10.
  RisingMerit bad;
  bad.SRFit_AddParm(&bad.a, "a", -100, 100, 0, 0);
  bad.SRFit_Fit(1);
  EXPECT_DOUBLE_EQ(bad.lastLambda, 0.01);
  EXPECT_EQ(bad.a, 1.0);
}

TEST(SRFitIterate, AnExactFitEndsAtOnce) {
  LineFit f;
  double p = 0.0;
  f.xs = {0, 1, 2};
  f.ys = {0, 2, 4};
  f.model = [&p](double x) { return p * x; };
  f.SRFit_AddParm(&p, "p", -10, 10, 0, 0);
  f.lambda0 = 0.0;
  f.lambdaMin = 0.0;
  EXPECT_LT(f.SRFit_Fit(20), 1e-10);
  EXPECT_EQ(f.iterations, 0);
  EXPECT_NEAR(p, 2.0, 1e-9);
}

// Every way out of the iteration leaves its reason beside the iteration count.
TEST(SRFitIterate, EachStopRecordsItsReason) {
  struct Case {
    const char* what;
    std::function<void(LineFit&)> setup;
    std::function<double(LineFit&)> run;
    FitStopReason want;
  };
  double p = 0.0, q = 0.0;
  const auto noisyLine = [&](LineFit& f) {
    f.xs = {0, 1, 2, 3};
    f.ys = {0.1, 1.9, 4.2, 5.8};
    f.model = [&](double x) { return p * x + q; };
    f.SRFit_AddParm(&p, "p", -10, 10, 0, 0);
    f.SRFit_AddParm(&q, "q", -10, 10, 0, 0);
  };
  const Case cases[] = {
      {"one iteration allowed", noisyLine, [](LineFit& f) { return f.SRFit_Fit(1); },
       FitStopReason::IterationLimit},
      {"settles at the least-squares line", noisyLine, [](LineFit& f) { return f.SRFit_Fit(200); },
       FitStopReason::MeritChange},
      {"exact data",
       [&](LineFit& f) {
         f.xs = {0, 1, 2};
         f.ys = {0, 2, 4};
         f.model = [&](double x) { return p * x; };
         f.SRFit_AddParm(&p, "p", -10, 10, 0, 0);
         f.lambda0 = f.lambdaMin = 0.0;
       },
       [](LineFit& f) { return f.SRFit_Fit(20); }, FitStopReason::MeritLimit},
      {"no iteration asked", noisyLine, [](LineFit& f) { return f.SRFit_Fit(0); },
       FitStopReason::NotRun},
      {"no parameters", [](LineFit&) {}, [](LineFit& f) { return f.SRFit_Fit(20); },
       FitStopReason::NotRun},
      {"Gauss-Newton settles", noisyLine, [](LineFit& f) { return f.SRFit_FitSVD(20, 0); },
       FitStopReason::MeritChange},
      {"singular without fallback",
       [&](LineFit& f) {
         noisyLine(f);
         f.model = [&](double x) { return p * x; };  // q cannot move the model
         f.svdFallback = 0;
       },
       [](LineFit& f) { return f.SRFit_Fit(20); }, FitStopReason::Failed},
  };
  for (const Case& c : cases) {
    p = q = 0.0;
    LineFit f;
    c.setup(f);
    c.run(f);
    EXPECT_EQ(f.stopReason, c.want)
        << c.what << ": " << FitStopReasonText(f.stopReason) << " after " << f.iterations;
  }
  // No trial lowers the merit: damping up to its cap, or one Gauss-Newton step.
  RisingMerit rising;
  rising.SRFit_AddParm(&rising.a, "a", -100, 100, 0, 0);
  rising.SRFit_Fit(50);
  EXPECT_EQ(rising.stopReason, FitStopReason::NoProgress);
  EXPECT_EQ(rising.iterations, 11);
  rising.SRFit_FitSVD(50, 0);
  EXPECT_EQ(rising.stopReason, FitStopReason::NoProgress);
  EXPECT_EQ(rising.iterations, 0);
}

TEST(SRFitIterate, ZeroIterationsClampIntoTheBoundsAndGiveErrorBars) {
  // Two points 0 and 2 with weight 1/sqrt(8), model p: at p = 1 the merit is
  // 0.5 and the curvature 2 w^2 = 0.25, so the covariance is 4: error
  // 2 x 0.5 x 1.65 = 1.65, and 3.3 without the merit.
  LineFit f;
  double p = 7.0;
  f.xs = {0, 1};
  f.ys = {0, 2};
  f.ws = {1 / std::sqrt(8.0), 1 / std::sqrt(8.0)};
  f.model = [&p](double) { return p; };
  f.SRFit_AddParm(&p, "p", -1, 1, 0, 0);
  const double m = f.SRFit_Iterate(0);
  EXPECT_EQ(p, 1.0);  // clamped onto the upper bound
  EXPECT_DOUBLE_EQ(m, 0.5);
  EXPECT_NEAR(f.SRFit_ParmError(0), 1.65, 1e-9);
  EXPECT_NEAR(f.parms[0].error2, 3.3, 1e-9);
}

TEST(SRFitIterate, BoundsStopTheStepAndCountTheClamp) {
  // The unbounded optimum is p = 2; the bound 1.5 holds it.
  LineFit f;
  double p = 0.0;
  f.xs = {0, 1, 2};
  f.ys = {0, 2, 4};
  f.model = [&p](double x) { return p * x; };
  f.SRFit_AddParm(&p, "p", -1, 1.5, 0, 0);
  f.SRFit_Fit(20);
  EXPECT_EQ(p, 1.5);
  EXPECT_EQ(f.clampCount, 1);
}

TEST(SRFitIterate, NotPositiveDefiniteFailsWithoutFallbackAndSwitchesToSvdWithIt) {
  // b cannot change the model: its row and column of the normal matrix are 0.
  struct Case {
    int fallback;
  } cases[] = {{0}, {1}};
  for (const Case& c : cases) {
    LineFit f;
    double a = 0.0, b = 0.3;
    f.xs = {1, 2, 3};
    f.ys = {2, 4.1, 5.9};
    f.model = [&a](double x) { return a * x; };
    f.SRFit_AddParm(&a, "a", -10, 10, 0, 0);
    f.SRFit_AddParm(&b, "b", -10, 10, 0, 0);
    f.svdFallback = c.fallback;
    const double m = f.SRFit_Fit(20);
    if (c.fallback == 0) {
      EXPECT_EQ(m, 8e9);
      EXPECT_EQ(f.parms[0].error, -1.0);  // no error bars
      EXPECT_EQ(a, 0.0);                  // the values stay at the best point
    } else {
      EXPECT_EQ(f.svdMode, 1);
      EXPECT_NEAR(a, (2 + 8.2 + 17.7) / 14.0, 1e-8);  // sum xy / sum x^2
      EXPECT_EQ(b, 0.3);
      EXPECT_GT(f.parms[0].error, 0.0);
    }
  }
}

TEST(SRFitIterate, FitWithFixedOnASingleParameterChangesNothing) {
  LineFit f;
  double p = 0.25;
  f.xs = {0, 1};
  f.ys = {0, 1};
  f.model = [&p](double x) { return p * x; };
  f.SRFit_AddParm(&p, "p", -1, 1, 0, 0);
  EXPECT_EQ(f.SRFit_FitWithFixed(0, 0.75, 10), 8e99);
  EXPECT_EQ(p, 0.25);
}

TEST(SRFitIterate, NoLambdaPutsTheSettingsBack) {
  LineFit f;
  double p = 0.0;
  f.xs = {0, 1, 2};
  f.ys = {0.1, 1.9, 4.1};
  f.model = [&p](double x) { return p * x; };
  f.SRFit_AddParm(&p, "p", -10, 10, 0, 0);
  f.SRFit_FitNoLambdaSVD(5);
  EXPECT_EQ(f.lambda0, 0.001);
  EXPECT_EQ(f.lambdaCap, 1e8);
  EXPECT_EQ(f.lambdaMin, 1e-6);
  EXPECT_EQ(f.alwaysSvd, 0);
  EXPECT_NEAR(p, (1.9 + 8.2) / 5.0, 1e-9);
}

TEST(SRFitIterate, SvdVariantReachesTheLinearSolutionWithItsCovariance) {
  // y = a + b x by Gauss-Newton on the Jacobian; covariance (J^T J)^-1.
  LineFit f;
  double a = 0.0, b = 0.0;
  f.xs = {0, 1, 2, 3};
  f.ys = {1.0, 2.9, 5.1, 7.0};
  f.model = [&](double x) { return a + b * x; };
  f.SRFit_AddParm(&a, "a", -100, 100, 0, 0);
  f.SRFit_AddParm(&b, "b", -100, 100, 0, 0);
  const double m = f.SRFit_FitSVD(5, 0);
  EXPECT_NEAR(b, 2.02, 1e-9);  // closed-form least squares
  EXPECT_NEAR(a, 0.97, 1e-9);
  // S = 0.018 with 2 degrees of freedom; var(b) = 1 / sum (x - mean)^2 = 0.2.
  EXPECT_NEAR(m, std::sqrt(0.018 / 2.0), 1e-9);
  EXPECT_NEAR(f.SRFit_ParmError(1), 1.65 * m * std::sqrt(0.2), 1e-9);
}

TEST(SRFitIterate, SensitivityIsTheSingleParameterError) {
  LineFit f;
  double p = 1.0;
  f.xs = {1, 2, 3};
  f.ys = {1, 2, 3};
  f.model = [&p](double x) { return p * x; };
  f.SRFit_AddParm(&p, "p", -10, 10, 0, 0);
  EXPECT_EQ(f.SRFit_Sensitivity(), 0);
  EXPECT_NEAR(f.SRFit_ParmSigma(0), 1.0 / std::sqrt(14.0), 1e-7);
}

// ---- grid search and result line ------------------------------------------------------------

class GridProbe final : public SRFit {
 public:
  double a = 0.3, b = 0.7, c = 5.0;
  std::vector<std::vector<double>> points;
  int NumPoints(int* maxCh) override {
    *maxCh = 1;
    return 1;
  }
  int LoadPoint(int) override {
    channels[0].measured = 0.0;
    channels[0].weight = 1.0;
    return 1;
  }
  void EvalPoint(int) override { channels[0].model = (a - 0.6) * (a - 0.6) + (b - 0.2); }
  void SRFit_GridPointHook() override { points.push_back({a, b, c}); }
};

TEST(SRFitGrid, CellCentresInOrderAndTheBestKept) {
  GridProbe g;
  g.SRFit_AddParm(&g.a, "a", 0.0, 1.0, 4, 0);
  g.SRFit_AddParm(&g.b, "b", 0.0, 2.0, 2, 0);
  g.SRFit_AddParm(&g.c, "c", 0.0, 10.0, 0, 0);
  g.pointsToUse = 5;
  g.SRFit_GridSearch(0, 0);
  ASSERT_EQ(g.gridCount, 8);
  ASSERT_EQ(g.points.size(), 8u);
  EXPECT_EQ(g.points[0], (std::vector<double>{0.125, 0.5, 5.0}));
  EXPECT_EQ(g.points[1], (std::vector<double>{0.125, 1.5, 5.0}));
  for (const auto& p : g.points) EXPECT_EQ(p[2], 5.0);
  EXPECT_EQ(g.a, 0.625);  // the best cell: a nearest 0.6, b lowest
  EXPECT_EQ(g.b, 0.5);
  EXPECT_EQ(g.pointsToUse, 0);
}

TEST(SRFitResult, LineCutsTheTitleAndListsFiftyParameters) {
  LineFit f;
  std::vector<double> v(60, 0.5);
  f.xs = {0, 1};
  f.ys = {0, 1};
  f.model = [](double x) { return x; };
  for (int i = 0; i < 60; ++i) f.SRFit_AddParm(&v[i], "q" + std::to_string(i), 0, 1, 0, 0);
  const std::string line = f.SRFit_ResultLine("ABCDEFGHIJKLMNO");
  EXPECT_EQ(line.rfind("ABCDEFGHIJKL" + std::string(19, ' ') + ": Num=2, nFit=60, ChiSq=", 0), 0u)
      << line;
  EXPECT_NE(line.find("<q49> = 0.5\xB1"), std::string::npos);
  EXPECT_EQ(line.find("<q50>"), std::string::npos);
}

}  // namespace

namespace {

// Two channels per point, three parameters, a measured value that does not
// depend on them: every builder must give the same normal equations.
class TwoChannels final : public SRFit {
 public:
  double a = 0.7, b = -0.3, c = 1.2;
  int NumPoints(int* maxCh) override {
    *maxCh = 2;
    return 6;
  }
  int LoadPoint(int i) override {
    channels[0].measured = std::sin(i + 0.5);
    channels[1].measured = std::cos(0.3 * i);
    channels[0].weight = 1.0 + 0.1 * i;
    channels[1].weight = 0.5;
    return 2;
  }
  void EvalPoint(int i) override {
    channels[0].model = a * std::exp(-b * i) + c;
    channels[1].model = a * b * i + c * c;
  }
};

void Register(TwoChannels& f) {
  f.SRFit_AddParm(&f.a, "a", -5, 5, 0, 0);
  f.SRFit_AddParm(&f.b, "b", -5, 5, 0, 0);
  f.SRFit_AddParm(&f.c, "c", -5, 5, 0, 0);
  f.SRFit_ChiSq();
}

TEST(SRFitDerivatives, ParameterMajorPointMajorAndScaledBuildersAgree) {
  TwoChannels byPoint, byParm, recorded, scaled;
  for (TwoChannels* f : {&byPoint, &byParm, &recorded, &scaled}) Register(*f);
  byPoint.SRFit_CurvatureByPoint();
  byParm.SRFit_CurvatureByParm();
  recorded.recordMode = 1;
  recorded.parmMajor = 1;
  recorded.SRFit_ChiSq();  // records the residuals the builder then uses
  recorded.SRFit_CurvatureByPoint();
  // Scaled residuals with a measured value independent of the parameters
  // give the plain derivatives back.
  scaled.scaledMode = 1;
  scaled.channelScale = {2.0, 0.25};
  scaled.SRFit_CurvatureByPoint();
  for (TwoChannels* f : {&byParm, &recorded, &scaled}) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(f->betaWork[k], byPoint.betaWork[k], 1e-9 * (1 + std::fabs(byPoint.betaWork[k])));
      for (int l = 0; l <= k; ++l)
        EXPECT_NEAR(f->alphaWork[k][l], byPoint.alphaWork[k][l],
                    1e-9 * (1 + std::fabs(byPoint.alphaWork[k][l])));
    }
  }
  EXPECT_EQ(byPoint.a, 0.7);  // the builders leave the values
}

TEST(SRFitDerivatives, BothJacobianBuildersFillTheSameSystem) {
  TwoChannels byPoint, byParm;
  Register(byPoint);
  Register(byParm);
  byPoint.SRFit_JacobianByPoint();
  byParm.SRFit_JacobianByParm();
  ASSERT_EQ(byPoint.svd.m, 12);
  ASSERT_EQ(byParm.svd.m, 12);
  for (int row = 0; row < 12; ++row) {
    EXPECT_DOUBLE_EQ(byParm.svd.b[row], byPoint.svd.b[row]);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(byParm.svd.A[row][k], byPoint.svd.A[row][k]);
  }
  // The normal equations are J^T J and J^T r of that system.
  TwoChannels normal;
  Register(normal);
  normal.SRFit_CurvatureByPoint();
  for (int k = 0; k < 3; ++k) {
    double beta = 0.0;
    for (int row = 0; row < 12; ++row) beta += byPoint.svd.A[row][k] * byPoint.svd.b[row];
    EXPECT_NEAR(normal.betaWork[k], beta, 1e-9 * (1 + std::fabs(beta)));
  }
}

TEST(SRFitIterate, FirstNAndEachSinglyMoveOnlyWhatTheyMay) {
  // y = a on points 0..2 and y = b on points 3..5: independent parameters.
  LineFit f;
  double a = 0.0, b = 0.0;
  f.xs = {0, 1, 2, 3, 4, 5};
  f.ys = {1, 1.2, 0.8, 3, 3.3, 2.7};
  f.model = [&](double x) { return x < 2.5 ? a : b; };
  f.SRFit_AddParm(&a, "a", -10, 10, 0, 0);
  f.SRFit_AddParm(&b, "b", -10, 10, 0, 0);
  f.SRFit_FitFirstN(20, 1);
  EXPECT_NEAR(a, 1.0, 1e-9);
  EXPECT_EQ(b, 0.0);
  EXPECT_EQ(f.parmCount, 2);
  a = 0.0;
  const double m = f.SRFit_FitEachSingly(20);
  EXPECT_NEAR(a, 1.0, 1e-9);
  EXPECT_NEAR(b, 3.0, 1e-9);
  EXPECT_EQ(Names(f), "ab");
  EXPECT_NEAR(m, std::sqrt(0.26 / 4.0), 1e-9);  // residuals 0, +-0.2, 0, +-0.3
}

TEST(SRFitIterate, KeepBestTakesTheDirectFitWhenTheGridIsWorse) {
  // A single minimum at 3.3; a grid of one cell at 5 misses it, so with
  // final < 0 the direct fit's values are kept.
  LineFit f;
  double p = 0.0;
  f.xs = {0, 1};
  f.ys = {3.3, 3.3};
  f.model = [&p](double) { return p; };
  f.SRFit_AddParm(&p, "p", 0, 10, 1, 0);
  f.SRFit_FitKeepBest(0, 1, -1, 0);
  EXPECT_EQ(p, 0.0);  // maxIter 0: the direct fit moves nothing, the grid point is p itself
  f.SRFit_FitKeepBest(20, 1, -1, 0);
  EXPECT_NEAR(p, 3.3, 1e-9);
}

}  // namespace

// The merit against an independent Jacobian, the plain and grouped merits
// against each other, and the Marquardt fit against the transfer-matrix
// script's data and its own least-squares answer (fixtures/film_fit.py).
#include <cmath>

#include <cstdio>
#include <thread>

#include "core/log.h"
#include "fit/regression/program_fit.h"
#include "model/optics/calc_context.h"
#include "platform/message_pump.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "tests/support/ui_script.h"
#include "tests/fit/regression/merit_fixture.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_program_settings.h"

namespace {

double Rel(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

class MeritTest : public MeritFixture {};

// The clean set from 10 % away: the thickness comes back to 1e-6.
TEST_F(MeritTest, NormalFitRecoversTheCleanThickness) {
  FitParmSet& parms = ProgramFitProblem().parms;
  BuildModel({{{2.0, 0.0}, 1100.0}});
  LoadData("film_clean.txt");
  FitThickness(1);
  NormalFit(1);
  EXPECT_LT(Rel(Layer(1).thickness, 1000.0), 1e-6) << Layer(1).thickness;
  EXPECT_EQ(FitWindowState.load(), 4);
  EXPECT_EQ(ProgramFitProblem().merit.ndata, 3000);
  EXPECT_EQ(parms.nfit2, 1);
}

// At the true thickness only the float32 storage of Psi and Delta is left:
// the MSE is the script's rounding MSE and below its half-ulp bound.
TEST_F(MeritTest, MseAtTheTrueThicknessIsTheFloatStorageLevel) {
  const auto ref = ReadReference();
  BuildModel({{{2.0, 0.0}, 1000.0}});
  LoadData("film_clean.txt");
  FitThickness(1);
  Prepare();
  const double mse = alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                ProgramFitProblem().system.beta, 1, 0, 0);
  EXPECT_LE(mse, ref.at("clean_mse_bound"));
  EXPECT_LT(Rel(mse, ref.at("clean_mse_true")), 1e-3) << mse;
}

// On the noisy set the fit lands on the script's minimum, and the error bar
// divided by 1.65 MSE is the script's sqrt((J^T W J)^-1) within the error of
// the forward-difference Jacobian (step 1 A against a fringe period of some
// 1000 A: a relative 2e-3 is allowed).
TEST_F(MeritTest, NoisyFitGivesTheScriptsMinimumAndErrorBar) {
  const auto ref = ReadReference();
  BuildModel({{{2.0, 0.0}, 1100.0}});
  LoadData("film_noisy.txt");
  FitThickness(1);
  NormalFit(1);
  ASSERT_EQ(FitWindowState.load(), 4);
  EXPECT_NEAR(Layer(1).thickness, ref.at("noisy_d"), 1e-3);
  EXPECT_LT(Rel(ProgramFitProblem().mse, ref.at("noisy_mse")), 1e-6);
  ASSERT_TRUE(ErrorBarsCurrent);
  EXPECT_LT(Rel(ProgramFitProblem().system.da[0] / (1.65 * ProgramFitProblem().mse),
                ref.at("noisy_sqrt_cov")),
            2e-3)
      << ProgramFitProblem().system.da[0] / (1.65 * ProgramFitProblem().mse) << " vs "
      << ref.at("noisy_sqrt_cov");
}

// Two thicknesses of the two-film stack from 10 % away.
TEST_F(MeritTest, TwoThicknessFitRecoversBoth) {
  BuildModel({{{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}});
  LoadData("two_film.txt");
  FitThickness(1);
  FitThickness(2);
  NormalFit(1);
  EXPECT_LT(Rel(Layer(1).thickness, 1500.0), 1e-6) << Layer(1).thickness;
  EXPECT_LT(Rel(Layer(2).thickness, 800.0), 1e-6) << Layer(2).thickness;
}

// alpha and beta against J^T W J and J^T W r of a Jacobian built here point
// by point with the fit's own forward steps (a negative parameter step is an
// absolute one: the thickness entries carry -0.1 A; otherwise
// 0.001 (|v| + 0.001) or the step, whichever is larger; downward above
// mid-range), and against a central-difference Jacobian (step 1e-3 A), whose
// difference from the forward one is the forward step's truncation error,
// about d |f''| / (2 |f'|) with d = 0.1 A against fringes of some 1000 A:
// below 1e-3 relative. (The thicknesses' columns taken by finite
// differences: in closed form they are the central ones',
// thickness_columns_test.cpp.)
TEST_F(MeritTest, CurvatureAndGradientAreTheForwardDifferenceNormalEquations) {
  FitParmSet& parms = ProgramFitProblem().parms;
  GroupedMerit_DifferencesOnlyForTests(true);
  BuildModel({{{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}});
  LoadData("two_film.txt");
  FitThickness(1);
  FitThickness(2);
  Prepare();
  alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha, ProgramFitProblem().system.beta,
             1, 0, 2);
  double a[2][2] = {}, b[2] = {}, ac[2][2] = {}, bc[2] = {};
  DataSet& exp = ExpData[0];
  Model& m = Models[0];
  auto calc = [&](int i, double* y) {
    PrepareModelsAndInvalidate(CalcCx(), &m);
    CalcGenPoint(y, &m, &exp, i, 0);
    const double ref = exp.points[i].value2;
    if (y[1] > ref + 180)
      y[1] -= 360;
    else if (y[1] < ref - 180)
      y[1] += 360;
  };
  for (int i = 0; i < exp.numPoints; ++i) {
    const DataPoint& p = exp.points[i];
    double y0[2];
    calc(i, y0);
    const double w[2] = {1.0 / (double(p.sigma1) * p.sigma1), 1.0 / (double(p.sigma2) * p.sigma2)};
    const double r[2] = {p.value1 - y0[0], p.value2 - y0[1]};
    double J[2][2], Jc[2][2];
    for (int k = 0; k < 2; ++k) {
      double& v = Layer(k + 1).thickness;
      const double saved = v;
      double d = 0.001 * (std::fabs(v) + 0.001);
      if (parms.records[k].step < 0)
        d = std::fabs(parms.records[k].step);
      else
        d = std::max(d, double(parms.records[k].step));
      if (parms.records[k].mid < v) d = -d;
      double y1[2];
      v = saved + d;
      calc(i, y1);
      v = saved;
      for (int c = 0; c < 2; ++c) J[c][k] = (y1[c] - y0[c]) / d;
      const double h = 1e-3;
      double yp[2], ym[2];
      v = saved + h;
      calc(i, yp);
      v = saved - h;
      calc(i, ym);
      v = saved;
      for (int c = 0; c < 2; ++c) Jc[c][k] = (yp[c] - ym[c]) / (2 * h);
    }
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 2; ++k) {
        b[k] += w[c] * r[c] * J[c][k];
        bc[k] += w[c] * r[c] * Jc[c][k];
        for (int l = 0; l <= k; ++l) {
          a[k][l] += w[c] * J[c][k] * J[c][l];
          ac[k][l] += w[c] * Jc[c][k] * Jc[c][l];
        }
      }
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_LT(Rel(ProgramFitProblem().system.beta[k], b[k]), 1e-9) << k;
    EXPECT_LT(Rel(ProgramFitProblem().system.beta[k], bc[k]), 1e-3) << k;
    for (int l = 0; l <= k; ++l) {
      EXPECT_LT(Rel(ProgramFitProblem().system.alpha[k][l], a[k][l]), 1e-9) << k << "," << l;
      EXPECT_LT(Rel(ProgramFitProblem().system.alpha[k][l], ac[k][l]), 1e-3) << k << "," << l;
    }
  }
}

// The plain merit and the grouped merit on the same Psi/Delta data, in merit
// modes 0 and 1. Weighting modes 0 and 1 give the same MSE; modes 2 to 11
// agree to the float32 rounding of the measured values, which the grouped
// merit converts once into the 32-bit point record (1e-7); mode 12's
// renormalised weights scale the grouped chi-square by ndata / sum(w); modes
// 13 to 17 are N, C and S in the grouped merit but Psi and Delta weighted by
// the error bars in the plain one, as in mode 0.
TEST_F(MeritTest, PlainAndGroupedMeritsAgree) {
  BuildModel({{{2.0, 0.0}, 1030.0}});
  LoadData("film_noisy.txt");
  FitThickness(1);
  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  FitParmPrepareFree(ProgramFitProblem());  // the plain merit divides by ndata - nfit2 too
  BuildWavelengthList(ProgramFitProblem().wvls, 0, &ExpData[0]);
  ASSERT_GT(ProgramFitProblem().wvls.nwvl, 10);
  double plain0 = 0.0;
  for (int merit : {1, 0}) {
    for (int mode = 0; mode <= 17; ++mode) {
      FitWeighting = mode;
      ProgramFitProblem().merit.oldMerit = 1;
      const double plain = MeritEvaluate(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                         ProgramFitProblem().system.beta, merit, 7, 0);
      const int ndPlain = ProgramFitProblem().merit.ndata;
      ProgramFitProblem().merit.oldMerit = 0;
      ASSERT_EQ(alpha_pack_prep(ProgramFitProblem(), merit, 7), 1);
      const double grouped = MeritEvaluate(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                           ProgramFitProblem().system.beta, merit, 7, 0);
      if (mode <= 12) {
        EXPECT_EQ(ProgramFitProblem().merit.ndata, ndPlain) << merit << " " << mode;
      }
      if (mode == 0) plain0 = plain;
      if (mode <= 11) {
        EXPECT_LT(Rel(grouped, plain), mode <= 1 ? 1e-12 : 1e-7) << "merit " << merit << " weighting " << mode;
      } else if (mode == 12) {
        double sum = 0.0;
        for (int i = 0; i < ExpData[0].numPoints; ++i) {
          const DataPoint& p = ExpData[0].points[i];
          if (merit == 0 && !(std::fabs(p.wvl - ProgramFitProblem().wvls.wvl[7]) <
                              std::fabs(p.wvl * WvlTolerance)))
            continue;
          sum += 1.0 / (double(p.sigma1) * p.sigma1) + 1.0 / (double(p.sigma2) * p.sigma2);
        }
        EXPECT_LT(Rel(grouped, plain * std::sqrt(ProgramFitProblem().merit.ndata / sum)), 1e-12)
            << merit;
      } else {
        EXPECT_LT(Rel(plain, plain0), 1e-12) << merit << " " << mode;
      }
    }
  }
}

// The classic scheme: two accepted trials from lamda 0.01 leave 0.0004, and
// the iteration limit ends the loop with result 1 and no stop.
TEST_F(MeritTest, ClassicLamdaAfterTwoSuccesses) {
  BuildModel({{{2.0, 0.0}, 1100.0}});
  LoadData("film_clean.txt");
  FitThickness(1);
  Prepare();
  FitProblem& problem = ProgramFitProblem();
  problem.mse = alpha_pack(problem, ProgramFitProblem().system.alpha,
                           ProgramFitProblem().system.beta, 1, 0, 2);
  FitIterControl_Class& control = problem.iterControl;
  control.mode = 1;
  control.FitIterControl_Init(problem.iterSettings, problem.defaults);
  control.ochisq = problem.mse;
  control.prevchisq = 0.0;
  ProgramFitProblem().defaults.maxIterations = 2;
  problem.iter = 0;
  int stopped = 0;
  EXPECT_EQ(FIT_ITER_CONTROL(problem, 0, &stopped), 1);
  EXPECT_EQ(problem.iter, 2);
  EXPECT_EQ(stopped, 0);
  EXPECT_NEAR(control.lamda, 0.0004, 1e-15);
}

// A parameter with no effect on the data: singular handling 0 reports the
// singular matrix and fails, 2 solves by the alternative inversion and
// names the parameter in the suspected-singular report.
TEST_F(MeritTest, SingularMatrixHandling) {
  BuildModel({{{2.0, 0.0}, 1100.0}});
  LoadData("film_clean.txt");
  FitThickness(0);  // the substrate's thickness changes nothing
  FitThickness(1);
  ProgramFitProblem().defaults.singularHandling = 0;
  NormalFit(1);
  EXPECT_EQ(ProgramFitProblem().iterControl.inversion.outcomeSingular, 1);
  EXPECT_NE(FitWindowState.load(), 4);
  bool reported = false;
  for (const std::string& b : Boxes()) reported |= b.rfind("Singular Matrix", 0) == 0;
  EXPECT_TRUE(reported);
  boxes.clear();
  Layer(1).thickness = 1100.0;
  ProgramFitProblem().iterControl.inversion.outcomeSingular = 0;
  ProgramFitProblem().defaults.singularHandling = 2;
  NormalFit(1);
  EXPECT_LT(Rel(Layer(1).thickness, 1000.0), 1e-6);
  bool named = false;
  for (const std::string& b : Boxes())
    named |= b.find("Suspected Singular Parameters") != std::string::npos && b.find("Thick.0") != std::string::npos;
  EXPECT_TRUE(named);
}

}  // namespace

namespace {

// The transformed part: groups of one type and angle ordered by wavelength
// (500 points, split at XFormPts) give channels; at the true thickness the
// measured and calculated channels agree to the float storage, away from it
// they differ by orders of magnitude, and the MSE is sqrt((cft + cnonft) / k).
TEST_F(MeritTest, TransformedPartOfTheGroupedMerit) {
  FitParmSet& parms = ProgramFitProblem().parms;
  BuildModel({{{2.0, 0.0}, 1000.0}});
  LoadData("film_clean.txt");
  FitThickness(1);
  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  ProgramFitProblem().merit.transform.on = 1;
  ProgramFitProblem().merit.transform.weight = 1.0;
  ASSERT_EQ(alpha_pack_prep(ProgramFitProblem(), 1, 0), 1);
  const double atTrue = alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                   ProgramFitProblem().system.beta, 1, 0, 0);
  const double cftTrue = ProgramFitProblem().merit.chiTransformed;
  Layer(1).thickness = 1050.0;
  const double away = alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                 ProgramFitProblem().system.beta, 1, 0, 2);
  EXPECT_LT(atTrue, 1e-2);
  EXPECT_GT(ProgramFitProblem().merit.chiTransformed, 1e6 * std::max(cftTrue, 1e-300));
  EXPECT_NEAR(
      away * away * std::max(ProgramFitProblem().merit.ndata - parms.nfit2, 1),
      ProgramFitProblem().merit.chiTransformed + ProgramFitProblem().merit.chiPlain,
      1e-9 * (ProgramFitProblem().merit.chiTransformed + ProgramFitProblem().merit.chiPlain));
  EXPECT_GT(ProgramFitProblem().system.alpha[0][0], 0.0);
  // The outer transform loop of an extended fit comes back to the thickness.
  ProgramFitProblem().xform.use = 1;
  ProgramFitProblem().xform.extendedUse = 1;
  ProgramFitProblem().xform.transform1 = 1;
  NormalFit(6);
  EXPECT_EQ(ProgramFitProblem().merit.transform.on, 0);  // the finishing passes use the plain merit
  EXPECT_LT(Rel(Layer(1).thickness, 1000.0), 1e-6) << Layer(1).thickness;
}

}  // namespace

namespace {

// The transform's graph is an event of the merit that the program turns
// into data sets: with the transformed part on, the graph's slot gets the
// measured and calculated channels (one point each, value1 = value2, at
// angles 100 + value + 10 x group) and the return slot the coefficient
// pairs (angles 500 + 10 x group + value). Without a sink the merit writes
// no set and gives the same bits.
TEST_F(MeritTest, TheTransformGraphIsWrittenThroughTheMeritsDataSink) {
  BuildModel({{{2.0, 0.0}, 1000.0}});
  LoadData("film_clean.txt");
  FitThickness(1);
  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  ProgramFitProblem().merit.transform.on = 1;
  ProgramFitProblem().merit.transform.weight = 1.0;
  ProgramFitProblem().merit.transform.graphSlot = 3;
  ProgramFitProblem().merit.transform.returnSlot = 4;
  ASSERT_EQ(alpha_pack_prep(ProgramFitProblem(), 1, 0), 1);
  const double mse = alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                ProgramFitProblem().system.beta, 1, 0, 0);
  const DataSet& measured = ExpData[3];
  const DataSet& calculated = GenData[3];
  ASSERT_GT(measured.numPoints, 0);
  ASSERT_EQ(calculated.numPoints, measured.numPoints);
  for (int i = 0; i < measured.numPoints; ++i) {
    const DataPoint& m = measured.points[i];
    const DataPoint& c = calculated.points[i];
    EXPECT_EQ(m.value1, m.value2) << i;
    EXPECT_EQ(c.value1, c.value2) << i;
    EXPECT_EQ(m.wvl, c.wvl) << i;
    EXPECT_EQ(m.angle, c.angle) << i;
    const int a = static_cast<int>(m.angle);
    EXPECT_TRUE(a >= 110 && a % 10 <= 2) << m.angle;
  }
  const DataSet& coefficients = ExpData[4];
  ASSERT_GT(coefficients.numPoints, 0);
  for (int i = 0; i < coefficients.numPoints; ++i) {
    const int a = static_cast<int>(coefficients.points[i].angle);
    EXPECT_TRUE(a >= 510 && a % 10 <= 2) << a;
  }
  const int written = measured.numPoints;
  const int coefficientsWritten = coefficients.numPoints;
  SetMeritDataSink(nullptr);
  ASSERT_EQ(alpha_pack_prep(ProgramFitProblem(), 1, 0), 1);
  EXPECT_EQ(alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                       ProgramFitProblem().system.beta, 1, 0, 0),
            mse);
  EXPECT_EQ(measured.numPoints, written);
  EXPECT_EQ(coefficients.numPoints, coefficientsWritten);
}

}  // namespace

namespace {

// The fit says why it stopped; what the run shows goes to the iteration
// callback alone (with a recording callback no box appears, the run's end
// boxes included), one trial event per iteration and the iteration limit
// once; the log names the reason.
TEST_F(MeritTest, TheSummarySaysWhyTheFitStoppedAndTheCallbackSeesEachTrial) {
  struct Case {
    const char* data;
    int maxIter;
    int singularHandling;
    bool substrateToo;  // its thickness changes nothing: a singular matrix
    FitStopReason want;
  } cases[] = {
      {"film_clean.txt", 2, 0, false, FitStopReason::IterationLimit},
      {"film_noisy.txt", 100, 0, false, FitStopReason::MeritChange},
      {"film_clean.txt", 100, 1, true, FitStopReason::Singular},
  };
  for (const Case& c : cases) {
    FitParmList_Clear(ProgramFitProblem());
    BuildModel({{{2.0, 0.0}, 1100.0}});
    LoadData(c.data);
    if (c.substrateToo) FitThickness(0);
    FitThickness(1);
    ProgramFitProblem().defaults.singularHandling = c.singularHandling;
    ProgramFitProblem().defaults.maxIterations = c.maxIter;
    ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
    int trials = 0, stops = 0, limits = 0;
    FitRunOptions o;
    o.display = 1;
    const auto count = [&](const FitIterationEvent& e) {
      trials += e.kind == FitIterationEvent::Kind::Trial;
      stops += e.kind == FitIterationEvent::Kind::Stopped;
      limits += e.kind == FitIterationEvent::Kind::IterationLimit;
    };
    boxes.clear();
    const FitSummary s = ProgramFitRun(o, count);
    EXPECT_EQ(s.stop, c.want) << c.data << ": " << FitStopReasonText(s.stop);
    EXPECT_EQ(s.iterations, ProgramFitProblem().iter) << c.data;
    EXPECT_EQ(trials, s.iterations) << c.data;
    EXPECT_EQ(stops, c.want == FitStopReason::MeritChange ? 1 : 0) << c.data;
    EXPECT_EQ(ProgramFitProblem().lastSummary.stop, s.stop);
    EXPECT_EQ(limits, c.want == FitStopReason::IterationLimit ? 1 : 0) << c.data;
    EXPECT_TRUE(Boxes().empty()) << c.data << ": " << Boxes().front();
    if (c.want == FitStopReason::IterationLimit) {
      EXPECT_EQ(s.iterations, 2);
      EXPECT_NE(ReadCurrentLogHead().find("Fit stopped: iteration limit after 2 iterations"),
                std::string::npos);
    }
  }
}

}  // namespace

namespace {

// What the run leaves to its driver goes to the callback as events, never
// to a window of the run's own: the selection check before a fit of some
// parameters (a refusal ends the run before it starts), the menus' rebuilds
// and the end of the run with the display on.
TEST_F(MeritTest, TheRunAsksItsCallbackForTheSelectionAndTellsItTheEnd) {
  using Kind = FitIterationEvent::Kind;
  struct Case {
    int notAllParms;
    bool refuse;
    int display;
    std::vector<Kind> wantTail;  // the events after the last trial
    bool wantRun;
  } cases[] = {
      {1, true, 1, {Kind::SelectionCheck}, false},
      {1, false, 1, {Kind::MenusChanged, Kind::MenusChanged, Kind::RunEnded}, true},
      {0, true, 1, {Kind::MenusChanged, Kind::MenusChanged, Kind::RunEnded}, true},
      {0, false, 0, {Kind::MenusChanged, Kind::MenusChanged}, true},
  };
  for (const Case& c : cases) {
    FitParmList_Clear(ProgramFitProblem());
    BuildModel({{{2.0, 0.0}, 1100.0}});
    LoadData("film_clean.txt");
    FitThickness(1);
    ProgramFitProblem().defaults.maxIterations = 3;
    ProgramFitProblem().defaults.notAllParms = c.notAllParms;
    ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
    std::vector<Kind> events;
    int checks = 0;
    const auto record = [&](const FitIterationEvent& e) {
      if (e.kind == Kind::Trial || e.kind == Kind::PassStart || e.kind == Kind::IterationsStart ||
          e.kind == Kind::Stopped || e.kind == Kind::IterationLimit) {
        events.clear();
        return;
      }
      events.push_back(e.kind);
      if (e.kind == Kind::SelectionCheck) {
        ++checks;
        ASSERT_NE(e.proceed, nullptr);
        if (c.refuse) *e.proceed = false;
      }
    };
    FitRunOptions o;
    o.display = c.display;
    boxes.clear();
    const FitSummary s = ProgramFitRun(o, record);
    const std::string label = "notAll " + std::to_string(c.notAllParms) + " refuse " +
                              std::to_string(c.refuse) + " display " + std::to_string(c.display);
    EXPECT_EQ(checks, c.notAllParms) << label;
    EXPECT_EQ(s.done != 0, c.wantRun) << label;
    EXPECT_EQ(s.iterations > 0, c.wantRun) << label;
    EXPECT_EQ(events, c.wantTail) << label;
    EXPECT_EQ(FitEngineBusy.load(), 0) << label;
    EXPECT_TRUE(Boxes().empty()) << label;
  }
  ProgramFitProblem().defaults.notAllParms = 0;
}

// Whether a fit of some parameters asks for them first is the driver's
// callback's choice: the interactive one opens the selection dialog for a
// menu's fit (cancelled here, so the fit does not run) and opens nothing for
// a remote command's fit, which has no one to ask and runs.
TEST_F(MeritTest, TheSelectionDialogOpensForAMenusFitAndNotForARemoteOne) {
  struct Case {
    int remote;
    std::size_t wantDialogs;
    bool wantRun;
  } cases[] = {{0, 1, false}, {1, 0, true}};
  for (const Case& c : cases) {
    FitParmList_Clear(ProgramFitProblem());
    BuildModel({{{2.0, 0.0}, 1100.0}});
    LoadData("film_clean.txt");
    FitThickness(1);
    ProgramFitProblem().defaults.maxIterations = 3;
    ProgramFitProblem().defaults.notAllParms = 1;
    ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
    DDE_mode = c.remote;
    FitSummary s;
    {
      zt::UiScript ui;
      if (c.wantDialogs != 0) ui.Dialog([](const platform::DialogRequest&) {});
      FitRunOptions o;
      o.display = 1;
      s = ProgramFitRun(o);
      EXPECT_EQ(ui.dialogs_seen.size(), c.wantDialogs) << "remote " << c.remote;
    }
    DDE_mode = 0;
    EXPECT_EQ(s.done != 0, c.wantRun) << "remote " << c.remote;
    EXPECT_EQ(FitEngineBusy.load(), 0) << "remote " << c.remote;
  }
  ProgramFitProblem().defaults.notAllParms = 0;
}

// The interactive callback shows the end box the run itself no longer
// shows: a normal fit with the display that reaches the iteration limit.
TEST_F(MeritTest, TheInteractiveCallbackShowsTheIterationLimit) {
  BuildModel({{{2.0, 0.0}, 1100.0}});
  LoadData("film_clean.txt");
  FitThickness(1);
  ProgramFitProblem().defaults.maxIterations = 2;
  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  FitRunOptions o;
  o.display = 1;
  boxes.clear();
  EXPECT_EQ(ProgramFitRun(o).stop, FitStopReason::IterationLimit);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Maximum iterations reached"}));
}

// The statistics dialog after a two-parameter fit: the correlation matrix
// with its names, a unit diagonal and one symmetric coefficient within
// [-1, 1], the largest correlation with the pair's names, and the MSE.
TEST_F(MeritTest, TheStatisticsDialogShowsTheCorrelationsOfTheLastFit) {
  FitParmSet& parms = ProgramFitProblem().parms;
  platform::SetUiThread(std::this_thread::get_id());
  BuildModel({{{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}});
  LoadData("two_film.txt");
  FitThickness(1);
  FitThickness(2);
  NormalFit(1);
  ASSERT_EQ(FitWindowState.load(), 4);
  ASSERT_EQ(parms.nfit2, 2);
  const std::string a = parms.records[ProgramFitProblem().system.freeIndex[0]].name,
                    b = parms.records[ProgramFitProblem().system.freeIndex[1]].name;
  std::string matrix, maxLine, mse;
  {
    zt::UiScript script;
    script.Dialog([&](const platform::DialogRequest& r) {
      EXPECT_EQ(r.template_name, "FIT_COREL_DLG");
      matrix = platform::GetDlgItemTextS(r.dialog, 113);
      maxLine = platform::GetDlgItemTextS(r.dialog, 13000);
      mse = platform::GetDlgItemTextS(r.dialog, 122);
      platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
    });
    EXPECT_EQ(FitCorrelationDlg(nullptr), 1);
  }
  double r01 = 0, r10 = 0;
  char n0[32] = {}, n1[32] = {};
  const std::string header = "\t" + a + "\t" + b + "\r\n";
  ASSERT_EQ(matrix.rfind(header, 0), 0u) << matrix;
  ASSERT_EQ(std::sscanf(matrix.c_str() + header.size(), "%31s\t1.000\t%lf\r\n%31s\t%lf\t1.000", n0,
                        &r01, n1, &r10),
            4)
      << matrix;
  EXPECT_EQ(n0, a);
  EXPECT_EQ(n1, b);
  EXPECT_EQ(r01, r10);
  EXPECT_LE(std::fabs(r01), 1.0);
  char want[200];
  std::snprintf(want, sizeof want, " Max. C.M. = %.3f  (%s : %s)", std::fabs(r01), b.c_str(),
                a.c_str());
  EXPECT_EQ(maxLine, want);
  std::snprintf(want, sizeof want, "%.5g", ProgramFitProblem().mse);
  EXPECT_EQ(mse, want);
  platform::ResetMessageQueues();
}

}  // namespace

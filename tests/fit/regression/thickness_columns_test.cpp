// The merit's thickness columns in closed form: the representations'
// derivatives against central differences of the conversion itself, the
// curvature and gradient against a central-difference Jacobian of the
// point calculation, and the fits against those of finite differences.
#include <cmath>

#include "fit/engine/thickness_columns.h"
#include "fit/regression/program_fit.h"
#include "tests/fit/regression/merit_fixture.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_program_settings.h"

namespace {

double RelDiff(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

class ThicknessColumnsTest : public MeritFixture {
 protected:
  void SetUp() override {
    MeritFixture::SetUp();
    GroupedMerit_DifferencesOnlyForTests(false);
    FitWeighting = 0;
  }
  // A whole fit from the start given: the thicknesses, the iterations, the
  // MSE and the first error bar.
  struct Outcome {
    double d[2];
    int iterations;
    double mse, bar;
  };
  Outcome Fit(bool differences, std::initializer_list<double> start) {
    GroupedMerit_DifferencesOnlyForTests(differences);
    int i = 1;
    for (double v : start) Layer(i++).thickness = v;
    NormalFit(1);
    GroupedMerit_DifferencesOnlyForTests(false);
    EXPECT_EQ(FitWindowState.load(), 4);
    return {{Layer(1).thickness, ProgramFitProblem().parms.nfit2 > 1 ? Layer(2).thickness : 0.0},
            ProgramFitProblem().iter,
            ProgramFitProblem().mse,
            ProgramFitProblem().system.da[0]};
  }
};

// Every weighting mode's derivative of the fit representation along a
// direction (dPsi, dDelta) is the central difference of CalcToDataRep along
// it (step 1e-5 degree: truncation about 1e-10 of the slopes, rounding
// about 1e-11), at pairs near and far from Psi = 45 and Delta = 0, 90, 180.
TEST_F(ThicknessColumnsTest, EveryRepresentationsDerivativeIsItsCentralDifference) {
  const double pairs[][2] = {{12.5, 97.0}, {38.0, -150.0}, {44.0, 3.0}, {63.0, 178.0}};
  const double directions[][2] = {{1.0, 0.0}, {0.0, 1.0}, {0.3, -2.0}};
  int compared = 0;
  for (int mode = 0; mode < kFitWeightingCount; ++mode)
    for (const auto& pair : pairs)
      for (const auto& dir : directions) {
        FitWeighting = mode;
        const float angle = 70.0f;
        const double h = 1e-5;
        double up[2] = {pair[0] + h * dir[0], pair[1] + h * dir[1]};
        double down[2] = {pair[0] - h * dir[0], pair[1] - h * dir[1]};
        double up3 = 0.0, down3 = 0.0;
        const double ref = pair[1];
        CalcToDataRep(ProgramFitProblem().merit.represent, up, &up3, 0, &angle, &ref);
        CalcToDataRep(ProgramFitProblem().merit.represent, down, &down3, 0, &angle, &ref);
        double out[3];
        DataRepDerivative(FitWeighting, 0, pair[0], pair[1], angle, dir[0], dir[1], out);
        const double want[3] = {(up[0] - down[0]) / (2 * h), (up[1] - down[1]) / (2 * h),
                                (up3 - down3) / (2 * h)};
        for (int v = 0; v < 3; ++v)
          EXPECT_NEAR(out[v], want[v], 1e-6 * std::fabs(want[v]) + 1e-9)
              << "mode " << mode << " value " << v << " at " << pair[0] << ", " << pair[1];
        ++compared;
      }
  EXPECT_EQ(compared, kFitWeightingCount * 12);
}

// alpha and beta of the closed-form columns against J^T W J and J^T W r of
// a central-difference Jacobian of the point calculation (step 1e-3 A; its
// truncation error h^2 |f'''| / (6 |f'|) is some 1e-10 here against fringes
// of some 1000 A): 1e-6 relative, where the forward differences' step
// (0.1 A) is off by some 1e-4.
TEST_F(ThicknessColumnsTest, CurvatureAndGradientAreTheCentralDifferenceNormalEquations) {
  BuildModel({{{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}});
  LoadData("two_film.txt");
  FitThickness(1);
  FitThickness(2);
  Prepare();
  alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha, ProgramFitProblem().system.beta,
             1, 0, 2);
  double a[2][2] = {}, b[2] = {};
  DataSet& exp = ExpData[0];
  Model& m = Models[0];
  auto calc = [&](int i, double* y) {
    PrepareModelsAndInvalidate(CalcCx(), &m);
    CalcGenPoint(y, &m, &exp, i, 0);
    y[1] = exp.points[i].value2 + std::remainder(y[1] - exp.points[i].value2, 360.0);
  };
  for (int i = 0; i < exp.numPoints; ++i) {
    const DataPoint& p = exp.points[i];
    double y0[2];
    calc(i, y0);
    const double w[2] = {1.0 / (double(p.sigma1) * p.sigma1), 1.0 / (double(p.sigma2) * p.sigma2)};
    const double r[2] = {p.value1 - y0[0], p.value2 - y0[1]};
    double J[2][2];
    for (int k = 0; k < 2; ++k) {
      double& v = Layer(k + 1).thickness;
      const double saved = v, h = 1e-3;
      double yp[2], ym[2];
      v = saved + h;
      calc(i, yp);
      v = saved - h;
      calc(i, ym);
      v = saved;
      for (int c = 0; c < 2; ++c) J[c][k] = (yp[c] - ym[c]) / (2 * h);
    }
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 2; ++k) {
        b[k] += w[c] * r[c] * J[c][k];
        for (int l = 0; l <= k; ++l) a[k][l] += w[c] * J[c][k] * J[c][l];
      }
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_LT(RelDiff(ProgramFitProblem().system.beta[k], b[k]), 1e-6) << k;
    for (int l = 0; l <= k; ++l)
      EXPECT_LT(RelDiff(ProgramFitProblem().system.alpha[k][l], a[k][l]), 1e-6) << k << "," << l;
  }
}

// The two-film fit from 10 % away in each representation a fit of Psi and
// Delta may take: the closed-form columns land where the finite
// differences land, in as many iterations or fewer. The data are the
// model's own (float32), so both reach the true thicknesses to 1e-6
// relative (the fit's stop on the MSE's change): 5e-3 A apart at most.
// Every tenth point is selected, which keeps the fits short.
TEST_F(ThicknessColumnsTest, TheFitLandsWhereFiniteDifferencesLandInNoMoreIterations) {
  BuildModel({{{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}});
  LoadData("two_film.txt");
  for (int i = 0; i < ExpData[0].numPoints; ++i) ExpData[0].points[i].selected = i % 10 == 0;
  FitThickness(1);
  FitThickness(2);
  for (int mode : {1, 2, 5, 8, 13, 18}) {
    SCOPED_TRACE(mode);
    FitWeighting = mode;
    const Outcome fd = Fit(true, {1650.0, 880.0});
    const Outcome cf = Fit(false, {1650.0, 880.0});
    EXPECT_NEAR(cf.d[0], fd.d[0], 5e-3);
    EXPECT_NEAR(cf.d[1], fd.d[1], 5e-3);
    EXPECT_NEAR(cf.d[0], 1500.0, 1.5e-3);
    EXPECT_NEAR(cf.d[1], 800.0, 1e-3);
    EXPECT_LE(cf.iterations, fd.iterations);
  }
}

// On the noisy one-film set the closed-form fit gives the script's minimum
// and MSE, and its error bar is the script's sqrt((J^T W J)^-1) (central
// differences of step 1e-4 A there) times 1.65 MSE to 1e-5: the finite
// differences' bar is off by up to 2e-3.
TEST_F(ThicknessColumnsTest, TheNoisyFitsErrorBarIsTheScriptsToItsOwnAccuracy) {
  const auto ref = ReadReference();
  BuildModel({{{2.0, 0.0}, 1100.0}});
  LoadData("film_noisy.txt");
  FitThickness(1);
  const Outcome fd = Fit(true, {1100.0});
  const Outcome cf = Fit(false, {1100.0});
  EXPECT_NEAR(cf.d[0], ref.at("noisy_d"), 1e-3);
  EXPECT_LT(RelDiff(cf.mse, ref.at("noisy_mse")), 1e-6);
  EXPECT_LE(cf.iterations, fd.iterations);
  ASSERT_TRUE(ErrorBarsCurrent);
  EXPECT_LT(RelDiff(cf.bar / (1.65 * cf.mse), ref.at("noisy_sqrt_cov")), 1e-5)
      << cf.bar / (1.65 * cf.mse) << " vs " << ref.at("noisy_sqrt_cov");
}

// The fit's curvature at the parameters of its last pass of values (the
// trial it accepted) takes the closed-form columns that pass carried: the
// same bits as the group path, which computes them on their own (both
// weightings: the pair's representation is read from the same pair). At
// moved parameters the carried columns are stale and are not taken.
TEST_F(ThicknessColumnsTest, ACurvatureAtItsTrialsParametersTakesTheColumnsTheTrialCarried) {
  BuildModel({{{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}});
  LoadData("two_film.txt");
  FitThickness(1);
  FitThickness(2);
  FitThreads = 1;
  FitProblem& problem = ProgramFitProblem();
  FitNormalSystem& system = problem.system;
  const auto curvature = [&](bool groups, double second, double(&a)[3], double(&b)[2]) {
    GroupedMerit_GroupsOnlyForTests(groups);
    Layer(2).thickness = 880.0;
    Prepare();
    const int before = GroupedMerit_CarriedColumnsForTests();
    alpha_pack(problem, system.alpha, system.beta, 1, 0, 0);
    Layer(2).thickness = second;
    alpha_pack(problem, system.alpha, system.beta, 1, 0, groups ? 2 : 1);
    GroupedMerit_GroupsOnlyForTests(false);
    a[0] = system.alpha[0][0];
    a[1] = system.alpha[1][0];
    a[2] = system.alpha[1][1];
    b[0] = system.beta[0];
    b[1] = system.beta[1];
    return GroupedMerit_CarriedColumnsForTests() - before;
  };
  for (int weighting : {0, 13}) {
    SCOPED_TRACE(weighting);
    FitWeighting = weighting;
    double a[3], b[2], refA[3], refB[2];
    EXPECT_EQ(curvature(true, 880.0, refA, refB), 0);
    EXPECT_EQ(curvature(false, 880.0, a, b), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], refA[i]) << i;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(b[i], refB[i]) << i;
    // Moved: computed again (the curvature does not read the residuals).
    EXPECT_EQ(curvature(true, 870.0, refA, refB), 0);
    EXPECT_EQ(curvature(false, 870.0, a, b), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], refA[i]) << i;
  }
}

// A thickness with a parameter coupled to it, and a layer's own parameter,
// keep finite differences; the free film beside them takes the closed form.
TEST_F(ThicknessColumnsTest, OnlyUncoupledFilmThicknessesTakeTheClosedForm) {
  FitParmSet& parms = ProgramFitProblem().parms;
  BuildModel({{{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}});
  LoadData("two_film.txt");
  FitThickness(1);
  FitThickness(2);
  Prepare();
  ThicknessColumns tc;
  FindThicknessColumns(ProgramFitProblem(), &Models[0], ExpData[0], false, tc);
  ASSERT_EQ(tc.count, 2);
  EXPECT_EQ(tc.request.layer[0], 1);
  EXPECT_EQ(tc.request.layer[1], 2);
  FindThicknessColumns(ProgramFitProblem(), &Models[0], ExpData[0], true, tc);
  EXPECT_EQ(tc.count, 0);
  parms.records[0].hasDependents = 1;
  FindThicknessColumns(ProgramFitProblem(), &Models[0], ExpData[0], false, tc);
  ASSERT_EQ(tc.count, 1);
  EXPECT_EQ(tc.column[0], 1);
  EXPECT_EQ(tc.request.layer[0], 2);
  // A per-wavelength copy acts on one wavelength only.
  parms.records[0].hasDependents = 0;
  parms.records[1].wvl = 5000.0f;
  FindThicknessColumns(ProgramFitProblem(), &Models[0], ExpData[0], false, tc);
  ASSERT_EQ(tc.count, 1);
  EXPECT_EQ(tc.column[0], 0);
}

}  // namespace

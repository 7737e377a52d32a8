// The fitter against the NIST StRD nonlinear-regression problems: certified
// parameters, standard deviations and residual sums of squares computed
// independently in high precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/fit/nist_fit.h"
#include "tests/fit/nist_strd.h"
#include "tests/support/test_paths.h"

namespace {

std::string DataPath(const std::string& name) {
  return zt::SharedDir() + "/data/nist-strd/" + name + ".dat";
}

nist::Problem LoadOrFail(const std::string& name) {
  nist::Problem p;
  std::string error;
  EXPECT_TRUE(nist::Load(DataPath(name), name, p, error)) << name << ": " << error;
  return p;
}

// The shared copy of Roszman1 states b1 as "1.20196866396E-0"; the published
// certified value is 2.0196866396E-01. Only the latter reproduces the
// certified residual sum of squares (checked below), so the fits are judged
// against it.
void ApplyErrata(nist::Problem& p) {
  if (p.name == "Roszman1") p.certified[0] = 2.0196866396E-01;
}

double ResidualSumOfSquares(const nist::Problem& p, const std::vector<double>& b) {
  const nist::ModelFn f = nist::Model(p.name);
  double s = 0.0;
  for (std::size_t i = 0; i < p.x.size(); ++i) {
    const double r = p.y[i] - f(b.data(), p.x[i]);
    s += r * r;
  }
  return s;
}

// ---- the parser ------------------------------------------------------------------

const char* kSmallFile =
    "NIST/ITL StRD\n"                                          // 1
    "Dataset Name:  Tiny\n"                                    // 2
    "               Starting Values   (lines 9 to 10)\n"       // 3
    "               Certified Values  (lines 9 to 10)\n"       // 4
    "               Data              (lines 16 to 18)\n"      // 5
    "               Lower Level of Difficulty\n"               // 6
    "\n"                                                       // 7
    "        Start 1     Start 2      Parameter  Standard Deviation\n"  // 8
    "  b1 =   1           2            3.5E+00  1.0E-01\n"     // 9
    "  b2 =  -0.5         0.25        -7.0E-01  2.0E-02\n"     // 10
    "Residual Sum of Squares:         1.5E-02\n"               // 11
    "Residual Standard Deviation:     1.2247448714E-01\n"      // 12
    "Degrees of Freedom:                1\n"                   // 13
    "Number of Observations:            3\n"                   // 14
    "Data:  y     x\n"                                         // 15
    "       1.0   0.0\n"                                       // 16
    "       2.0   1.0\n"                                       // 17
    "       4.0   2.0\n";                                      // 18

TEST(NistParser, ReadsParametersDataAndSummary) {
  nist::Problem p;
  std::string error;
  ASSERT_TRUE(nist::Parse(kSmallFile, "Tiny", p, error)) << error;
  EXPECT_EQ(p.start1, (std::vector<double>{1.0, -0.5}));
  EXPECT_EQ(p.start2, (std::vector<double>{2.0, 0.25}));
  EXPECT_EQ(p.certified, (std::vector<double>{3.5, -0.7}));
  EXPECT_EQ(p.certifiedSd, (std::vector<double>{0.1, 0.02}));
  EXPECT_EQ(p.y, (std::vector<double>{1.0, 2.0, 4.0}));
  EXPECT_EQ(p.x, (std::vector<double>{0.0, 1.0, 2.0}));
  EXPECT_DOUBLE_EQ(p.residualSumOfSquares, 1.5e-2);
  EXPECT_EQ(p.degreesOfFreedom, 1);
  EXPECT_EQ(p.difficulty, "Lower");
}

TEST(NistParser, RefusesMalformedFilesWithAReason) {
  struct Case {
    const char* what;
    std::string from, to;
  } cases[] = {
      {"bad parameter line", "  b2 =  -0.5         0.25", "  b2 =  -0.5         abc "},
      {"bad data line", "       2.0   1.0\n", "       2.0\n"},
      {"the number of observations", "Number of Observations:            3",
       "Number of Observations:            4"},
      {"no data lines", "Data              (lines 16 to 18)", "Data              (lines)"},
      {"the file ends", "(lines 16 to 18)", "(lines 16 to 40)"},
      {"missing certified summary", "Degrees of Freedom:", "Degrees of Liberty:"},
  };
  for (const Case& c : cases) {
    std::string text = kSmallFile;
    const auto at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.what;
    text.replace(at, c.from.size(), c.to);
    nist::Problem p;
    std::string error;
    EXPECT_FALSE(nist::Parse(text, "Tiny", p, error)) << c.what;
    EXPECT_NE(error.find(std::string(c.what).substr(0, 8)), std::string::npos)
        << c.what << " -> " << error;
  }
}

const char* kProblems[] = {"Misra1a", "Chwirut2", "Lanczos3", "Gauss1",  "DanWood", "Misra1c",
                           "Kirby2",  "Hahn1",    "MGH17",    "Lanczos1", "ENSO",   "Roszman1",
                           "MGH09",   "Thurber",  "BoxBOD",   "Rat42"};

// Every file reads, and its certified parameters reproduce its certified
// residual sum of squares: the parser and the model formulas agree with NIST.
TEST(NistParser, CertifiedValuesReproduceTheCertifiedResidualSum) {
  for (const char* name : kProblems) {
    nist::Problem p = LoadOrFail(name);
    ASSERT_NE(nist::Model(name), nullptr) << name;
    ASSERT_EQ(p.x.size(), p.y.size());
    if (p.name == "Roszman1") {
      // The file's own b1 misses the certified sum by orders of magnitude.
      EXPECT_GT(ResidualSumOfSquares(p, p.certified), 1e3 * p.residualSumOfSquares);
    }
    ApplyErrata(p);
    const double s = ResidualSumOfSquares(p, p.certified);
    if (p.name == "Lanczos1") {
      // Its certified sum (1.4e-25) lies below what parameters printed to 11
      // digits can reach; the rounding alone leaves residuals near 1e-11.
      EXPECT_LT(s, 1e-20) << name;
      continue;
    }
    EXPECT_NEAR(s / p.residualSumOfSquares, 1.0, 1e-9) << name;
  }
}

// ---- the fits ----------------------------------------------------------------------

// The subclass's settings per problem. Common: meritTol 0 and meritFloor 0 (the
// run goes on while the merit still falls), lambdaMin 1e-10 (the ill-conditioned
// problems need steps close to Gauss-Newton), a derivative step floor of 1e-30
// (parameters of order 1e-7 need relative steps), 1000 iterations, bounds of
// +-1000 x (largest |start| + 1). relStep trades the curvature error of the
// forward difference (large residuals want it small) against rounding (small
// residuals want it larger).
struct Row {
  const char* name;
  double relStep;
  std::vector<std::pair<double, double>> bounds;  // empty: the common bounds
  bool start1Converges;  // false: listed with its iteration log
  double sdDigits;       // digits required of the standard deviation
};

const Row kRows[] = {
    {"Misra1a", 1e-7, {}, true, 3},
    {"Chwirut2", 1e-7, {}, true, 3},
    {"Lanczos3", 1e-6, {}, true, 3},
    {"Gauss1", 3e-8, {}, true, 3},
    {"DanWood", 3e-8, {}, true, 3},
    {"Misra1c", 3e-7, {}, true, 3},
    {"Kirby2", 1e-7, {}, true, 3},
    {"Hahn1", 3e-8, {}, true, 3},
    // From start 1 the run settles in the valley where the two exponentials
    // coincide (b4 = b5, b2 = -b3 large), a known trap of this problem.
    {"MGH17", 3e-7, {}, false, 3},
    // The certified deviation follows from a residual sum of 1.4e-25, which
    // double precision resolves to about 3 digits only.
    {"Lanczos1", 1e-7, {}, true, 2.5},
    // Near the limit of forward differences: 5.5 to 6.5 digits over relStep
    // 3e-9 .. 3e-8, depending on where the rounding of the differences falls.
    {"ENSO", 5e-9, {}, true, 3},
    {"Roszman1", 3e-8, {}, true, 3},
    {"MGH09", 1e-7, {}, true, 3},
    {"Thurber", 3e-8, {}, true, 3},
    // Oxygen demand and its rate are not negative: with these bounds the run
    // from start 1 no longer drifts to the saturated model (b2 > 100).
    {"BoxBOD", 3e-8, {{0.0, 1000.0}, {0.0, 10.0}}, true, 3},
    {"Rat42", 3e-8, {}, true, 3},
};

struct Outcome {
  double merit = 0.0;
  int iterations = 0;
  double digits = 99.0;    // smallest LRE of the parameters
  double sdDigits = 99.0;  // smallest LRE of error / 1.65 against the certified deviation
};

Outcome FitFrom(const nist::Problem& p, const Row& row, const std::vector<double>& start,
                std::vector<double>* merits = nullptr) {
  nist::Settings s;
  s.relStep = row.relStep;
  s.meritTol = 0.0;
  s.meritFloor = 0.0;
  s.lambdaMin = 1e-10;
  s.bounds = row.bounds;
  nist::NistFit fit(p, s);
  fit.Start(start);
  fit.meritLog = merits;
  Outcome o;
  o.merit = fit.SRFit_Fit(s.maxIter);
  o.iterations = fit.iterations;
  for (std::size_t k = 0; k < p.certified.size(); ++k) {
    o.digits = std::min(o.digits, nist::Lre(fit.Values()[k], p.certified[k]));
    o.sdDigits = std::min(
        o.sdDigits, nist::Lre(fit.SRFit_ParmError(static_cast<int>(k)) / 1.65, p.certifiedSd[k]));
  }
  return o;
}

TEST(NistFits, ReachTheCertifiedValuesFromBothStarts) {
  std::printf("%-9s %-8s %-5s %6s %6s %9s %6s %6s %9s\n", "problem", "relStep", "level", "it1",
              "LRE1", "sdLRE1", "it2", "LRE2", "sdLRE2");
  for (const Row& row : kRows) {
    nist::Problem p = LoadOrFail(row.name);
    ApplyErrata(p);
    const Outcome o1 = FitFrom(p, row, p.start1);
    const Outcome o2 = FitFrom(p, row, p.start2);
    std::printf("%-9s %-8.0e %-5s %6d %6.2f %9.2f %6d %6.2f %9.2f\n", row.name, row.relStep,
                p.difficulty.substr(0, 5).c_str(), o1.iterations, o1.digits, o1.sdDigits,
                o2.iterations, o2.digits, o2.sdDigits);
    EXPECT_GE(o2.digits, 6.0) << row.name << " from start 2";
    EXPECT_GE(o2.sdDigits, row.sdDigits) << row.name << " from start 2";
    if (row.start1Converges) {
      EXPECT_GE(o1.digits, 6.0) << row.name << " from start 1";
      EXPECT_GE(o1.sdDigits, row.sdDigits) << row.name << " from start 1";
    }
  }
}

// The runs that are not expected to converge from start 1 still end at a
// lower merit than they started from, and their log is printed for the record.
TEST(NistFits, NonConvergingStartsLowerTheMeritAndShowTheirLog) {
  for (const Row& row : kRows) {
    if (row.start1Converges) continue;
    nist::Problem p = LoadOrFail(row.name);
    std::vector<double> merits;
    const Outcome o = FitFrom(p, row, p.start1, &merits);
    ASSERT_FALSE(merits.empty());
    EXPECT_LT(o.merit, merits.front()) << row.name;
    std::printf("%s start 1: %d iterations, %zu evaluations, merit %.10g (certified %.10g)\n",
                row.name, o.iterations, merits.size(), o.merit, p.residualSd);
    for (std::size_t i = 0; i < merits.size(); i += std::max<std::size_t>(1, merits.size() / 20))
      std::printf("  evaluation %4zu: merit %.10g\n", i, merits[i]);
  }
}

}  // namespace

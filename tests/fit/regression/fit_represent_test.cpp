// The fit representations and weights of measured and calculated values,
// against the closed forms of fixtures/represent_reference.py (Psi 30,
// Delta 60, angle 70).
#include <gtest/gtest.h>

#include <cmath>

#include "data/data_types.h"
#include "tests/fit/regression/fit_fixture.h"
#include "fit/regression/fit_program_settings.h"
#include "fit/regression/program_fit.h"

namespace {

// Checks two conversions that must agree: DataToFitRep rewrites a measured point in place and
// returns how many values it yields plus their weights, while CalcToDataRep rewrites a calculated
// pair the same way. The global FitWeighting picks the representation for both, so each test sets
// it before calling. One physical pair, Psi 30 and Delta 60 degrees at angle 70, runs through the
// table of modes. The remaining tests cover Delta near the half-turn, zero error bars, single
// values and intensities.
constexpr double kTanPsi = 0.577350269189626, kCosDel = 0.5;
// tan(30) times cos(60) and sin(60): the real and imaginary parts of tan(Psi)·exp(i·Delta).
constexpr double kRhoRe = 0.288675134594813, kRhoIm = 0.5;
// cos(2 Psi) = cos 60 = 0.5, then sin(2 Psi) = 0.8660 times cos(Delta) and sin(Delta), giving
// 0.4330 and 0.75. The squares of the three sum to 1.
constexpr double kFitRepresentN = 0.5, kC = 0.433012701892219, kS = 0.75;
// Real and imaginary parts of sin²(a)·(1 + tan²(a)·((1 - rho)/(1 + rho))²) for a = 70 degrees,
// with the imaginary part's sign flipped so that it is positive here.
constexpr double kE1 = -0.131332460967431, kE2 = 2.43445123806461;

class FitRepresent : public FitFixture {
 protected:
  // The default error bars make the two weights differ: 1/0.5² = 4 and 1/0.25² = 16, so swapped
  // weights would show.
  DataPoint Pair(float s1 = 0.5f, float s2 = 0.25f) {
    DataPoint p{};
    p.type = DataTypeCode("E");
    p.wvl = 5000.0f;
    p.angle = 70.0f;
    p.value1 = 30.0f;
    p.value2 = 60.0f;
    p.sigma1 = s1;
    p.sigma2 = s2;
    return p;
  }
};

TEST_F(FitRepresent, EveryModeOfAnEllipsometricPair) {
  ASSERT_EQ(DataTypes[DataTypeCode("E")].typeClass, 1);
  struct Case {
    int mode;
    int count;
    double v1, v2, v3, w1, w2;
  };
  // A mode that yields one value keeps it in its own position and zeroes the other: mode 4 leaves
  // cos(Delta) second with 0 first. Only modes 0 and 12 expect weights from the error bars; the
  // others expect 1, even for the position they zero.
  const Case cases[] = {
      {0, 2, 30, 60, 0, 4, 16},
      {1, 2, 30, 60, 0, 1, 1},
      {2, 2, kTanPsi, kCosDel, 0, 1, 1},
      {3, 1, 30, 0, 0, 1, 1},
      {4, 1, 0, kCosDel, 0, 1, 1},
      {5, 2, kE1, kE2, 0, 1, 1},
      {6, 1, kE1, 0, 0, 1, 1},
      {7, 1, 0, kE2, 0, 1, 1},
      {8, 2, kRhoRe, kRhoIm, 0, 1, 1},
      {9, 1, kRhoRe, 0, 0, 1, 1},
      {10, 1, 0, kRhoIm, 0, 1, 1},
      {11, 1, 0, 60, 0, 1, 1},
      {12, 2, 30, 60, 0, 4, 16},
      {13, 2, kFitRepresentN, kC, 0, 1, 1},
      {14, 2, kFitRepresentN, kS, 0, 1, 1},
      {15, 1, kFitRepresentN, 0, 0, 1, 1},
      {16, 1, 0, kC, 0, 1, 1},
      {17, 1, 0, kS, 0, 1, 1},
      {18, 3, kFitRepresentN, kC, kS, 1, 1},
      {25, 2, 30, 60, 0, 1, 1},
  };
  for (const Case& c : cases) {
    FitWeighting = c.mode;
    // Rebuilt for each mode, because the conversion overwrites the point.
    DataPoint p = Pair();
    // No expected weight is negative, so a weight left unwritten fails the checks.
    double w1 = -1, w2 = -1, w3 = -1;
    EXPECT_EQ(DataToFitRep(ProgramFitProblem().merit.represent, &p, &w1, &w2, &w3), c.count)
        << "mode " << c.mode;
    // The point stores floats, hence 1e-6 here against 1e-12 for the calculated doubles below.
    EXPECT_NEAR(p.value1, c.v1, 1e-6) << "mode " << c.mode;
    EXPECT_NEAR(p.value2, c.v2, 1e-6) << "mode " << c.mode;
    if (c.mode == 18) {
      EXPECT_NEAR(p.extra2, c.v3, 1e-6);
    }
    EXPECT_DOUBLE_EQ(w1, c.w1) << "mode " << c.mode;
    EXPECT_DOUBLE_EQ(w2, c.w2) << "mode " << c.mode;
    // The calculated pair takes the same representation (the wrap modes keep
    // Psi and Delta).
    double pair[2] = {30.0, 60.0};
    double third = 0.0;
    const float angle = 70.0f;
    // Equal to the calculated Delta, so no wrap disturbs this comparison.
    const double ref = 60.0;
    EXPECT_EQ(
        CalcToDataRep(ProgramFitProblem().merit.represent, pair, &third, p.type, &angle, &ref),
        c.count)
        << "mode " << c.mode;
    EXPECT_NEAR(pair[0], c.v1, 1e-12) << "mode " << c.mode;
    EXPECT_NEAR(pair[1], c.v2, 1e-12) << "mode " << c.mode;
    if (c.mode == 18) {
      EXPECT_NEAR(third, c.v3, 1e-12);
    }
  }
}

TEST_F(FitRepresent, DeltaWrapsOnceAgainstItsReference) {
  const float angle = 70.0f;
  for (int mode : {0, 1, 11, 12}) {
    FitWeighting = mode;
    double third = 0.0;
    double ref = -179.0;
    double pair[2] = {30.0, 179.0};
    CalcToDataRep(ProgramFitProblem().merit.represent, pair, &third, DataTypeCode("E"), &angle,
                  &ref);
    // 179 lies 358 degrees above the reference -179, so a full turn comes off: 179 - 360 = -181,
    // only 2 degrees away. The result may leave the ±180 range; closeness to the reference is what
    // counts.
    EXPECT_DOUBLE_EQ(pair[1], -181.0) << "mode " << mode;
    ref = 179.0;
    pair[1] = -179.0;
    CalcToDataRep(ProgramFitProblem().merit.represent, pair, &third, DataTypeCode("E"), &angle,
                  &ref);
    EXPECT_DOUBLE_EQ(pair[1], 181.0) << "mode " << mode;
    ref = 0.0;
    pair[1] = 400.0;  // one step only
    CalcToDataRep(ProgramFitProblem().merit.represent, pair, &third, DataTypeCode("E"), &angle,
                  &ref);
    EXPECT_DOUBLE_EQ(pair[1], 40.0) << "mode " << mode;
  }
  FitWeighting = 1;
  double third = 0.0, ref = -179.0, pair[2] = {30.0, 179.0};
  // Mode 2 converts instead of wrapping.
  FitWeighting = 2;
  CalcToDataRep(ProgramFitProblem().merit.represent, pair, &third, DataTypeCode("E"), &angle, &ref);
  EXPECT_NEAR(pair[1], std::cos(179.0 * 3.14159265358979323846 / 180.0), 1e-12);
}

TEST_F(FitRepresent, ZeroErrorBarsAndSingleValues) {
  FitWeighting = 0;
  DataPoint p = Pair(0.0f, 0.0f);
  double w1, w2, w3;
  DataToFitRep(ProgramFitProblem().merit.represent, &p, &w1, &w2, &w3);
  // A zero error bar gives a large finite weight instead of a division by zero. The limit is 1e16
  // for each value of a pair but 1e8 for the single value below.
  EXPECT_DOUBLE_EQ(w1, 1e16);
  EXPECT_DOUBLE_EQ(w2, 1e16);
  // A single value of class 0 (a depolarisation type).
  int single = -1;
  for (int t = 0; t < kDataTypeCount && single < 0; ++t)
    if (DataTypes[t].typeClass == 0 && DataTypeName(t)[0] != '\0') single = t;
  ASSERT_GE(single, 0);
  p.type = single;
  p.sigma1 = 0.0f;
  // A leftover second value, which the conversion of a single-valued type must clear.
  p.value2 = 5.0f;
  EXPECT_EQ(DataToFitRep(ProgramFitProblem().merit.represent, &p, &w1, &w2, &w3), 1);
  EXPECT_DOUBLE_EQ(w1, 1e8);
  EXPECT_EQ(p.value2, 0.0f);
  FitWeighting = 3;  // no error-bar weighting
  EXPECT_EQ(DataToFitRep(ProgramFitProblem().merit.represent, &p, &w1, &w2, &w3), 1);
  EXPECT_DOUBLE_EQ(w1, 1.0);
}

TEST_F(FitRepresent, IntensitiesWeighedByTheirWeightOrOnALogScale) {
  const int trans = DataTypeCode("pT");
  const int refl = DataTypeCode("pR");
  ASSERT_EQ(DataTypes[trans].typeClass, 2);
  ASSERT_EQ(DataTypes[refl].typeClass, 3);
  TransWeight = 50.0;
  ReflWeight = 200.0;
  DataPoint p{};
  p.type = trans;
  p.value1 = 0.4f;
  p.value2 = 3.0f;
  p.sigma1 = 0.01f;
  double w1, w2, w3;
  EXPECT_EQ(DataToFitRep(ProgramFitProblem().merit.represent, &p, &w1, &w2, &w3), 1);
  // Agrees with (weight/100/sigma)²: (0.5/0.01)² = 2500, and for the reflection weight of 200,
  // (2/0.01)² = 40000.
  EXPECT_NEAR(w1, 2500.0, 1e-3);  // sigma is a float 0.01
  EXPECT_EQ(p.value2, 0.0f);
  p.type = refl;
  DataToFitRep(ProgramFitProblem().merit.represent, &p, &w1, &w2, &w3);
  EXPECT_NEAR(w1, 40000.0, 1e-2);
  // A zero error bar gives a finite weight.
  p.sigma1 = 0.0f;
  DataToFitRep(ProgramFitProblem().merit.represent, &p, &w1, &w2, &w3);
  EXPECT_TRUE(std::isfinite(w1));
  FitLogIntensity = 1;
  p.value1 = 0.01f;
  DataToFitRep(ProgramFitProblem().merit.represent, &p, &w1, &w2, &w3);
  EXPECT_NEAR(p.value1, -2.0, 1e-6);
  // Exactly 1 although sigma1 is still zero: on the log scale the error bar does not enter.
  EXPECT_EQ(w1, 1.0);
  // A negative intensity has no logarithm; the expected result corresponds to log10(|-0.5| +
  // 1e-8). The 7.0 must be cleared.
  double pair[2] = {-0.5, 7.0};
  double third = 0.0, ref = 0.0;
  const float angle = 70.0f;
  EXPECT_EQ(CalcToDataRep(ProgramFitProblem().merit.represent, pair, &third, refl, &angle, &ref),
            1);
  EXPECT_NEAR(pair[0], -0.301029986978092, 1e-12);  // log10(0.50000001)
  EXPECT_EQ(pair[1], 0.0);
}

}  // namespace

// The oscillator terms and model-access functions of the formula language,
// against the closed forms of each term written out here.
#include "layers/dispersion/formula_functions.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "core/float_error.h"
#include "layers/dispersion/formula_equation.h"
#include "model/calc_context.h"
#include "platform/message_box.h"
#include "tests/support/test_home.h"

namespace {

using C = std::complex<double>;

class FormulaFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    FloatErrorReset();
    EqnFunctions_ResetForTests();
    CalcContext_ResetForTests();
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes.push_back(r.text);
      return platform::DefaultBoxAnswer(r.flags);
    });
    eq = std::make_unique<ParamEquation>();
    ParamEquation_Setup(eq.get(), "Wvl", nullptr, nullptr, "Wavelength");
  }
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    FloatErrorReset();
    EqnFunctions_ResetForTests();
    CalcContext_ResetForTests();
  }
  // The value of the text at photon energy e (the variable is unused).
  C At(const std::string& text, double e) {
    ParamEquation_SetText(eq.get(), text.c_str());
    EXPECT_EQ(Equation_Compile(eq.get(), nullptr, nullptr), 1) << text;
    const Complex r = Equation_Evaluate(eq.get(), {0.0, e});
    return {r.re, r.im};
  }

  zt::TestHome home;  // logs land in a throwaway program folder
  std::unique_ptr<ParamEquation> eq;
  std::vector<std::string> boxes;
};

void ExpectNear(C got, C want, double rel = 1e-12) {
  const double tol = rel * std::max(1.0, std::abs(want));
  EXPECT_NEAR(got.real(), want.real(), tol);
  EXPECT_NEAR(got.imag(), want.imag(), tol);
}

const C I(0.0, 1.0);

TEST_F(FormulaFunctions, OscillatorTermsFollowTheirClosedForms) {
  const double e = 2.3;
  {  // Lorentz: A B E0 / ((E0^2 - E^2) - i B E)
    const double b = 0.4 + 1e-8, e0 = 3.1;
    ExpectNear(At("LORENTZ(1.5, -3.1, -0.4)", e), 1.5 * b * e0 / ((e0 * e0 - e * e) - I * b * e));
  }
  {  // harmonic: A b [1/((E0 - E) - i b) + 1/((E0 + E) + i b)], b = Br/2
    const double b = 0.2 + 1e-8, e0 = 3.1;
    ExpectNear(At("HARMONIC(imag(2), 3.1, 0.4)", e),
               2.0 * I * b * (1.0 / ((e0 - e) - I * b) + 1.0 / ((e0 + e) + I * b)));
  }
  {  // Drude: -A B / (E^2 + i B E)
    const double b = 0.15 + 1e-8;
    ExpectNear(At("DRUDE(3, -0.15)", e), -3.0 * b / (e * e + I * b * e));
  }
  {  // pole: A / (E0^2 - E^2)
    ExpectNear(At("POLE(2, 5)", e), 2.0 / (25.0 - e * e));
  }
  {  // ionic: einf + (einf - eDC) T^2 / ((E^2 - T^2) + i B E)
    const double t = 1.2, b = 0.05;
    ExpectNear(At("IONIC(1.2, 10, 4, -0.05)", e), 4.0 + (4.0 - 10.0) * t * t / ((e * e - t * t) + I * b * e));
  }
  {  // ionic2: eDC [R + Teo^2 (1 - R) / ((Teo^2 - E^2) - i B E)], R = Teo^2 / Elo^2
    const double teo = 1.2, elo = 1.5, b = 0.05, r = teo * teo / (elo * elo);
    ExpectNear(At("IONIC2(1.2, 1.5, 10, 0.05)", e),
               10.0 * (r + teo * teo * (1 - r) / ((teo * teo - e * e) - I * b * e)));
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FormulaFunctions, EdgeCasesOfTheTerms) {
  ExpectNear(At("LORENTZ(2, 3, 0)", 3.0), 2.0 * I, 1e-6);  // i A at E = E0, finite at Br = 0
  ExpectNear(At("TAUC(1, 2)", 2.0), 0.0);
  ExpectNear(At("TAUC(1, 2)", 3.0), 0.25 * I);
  ExpectNear(At("POLE(1, 2)", 2.0), 0.0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FormulaFunctions, IonicPoleGuardMovesTheEnergyForLaterTerms) {
  const double moved = 2.000001;
  const double t = 2.0;
  const C ionic = 4.0 + (4.0 - 10.0) * t * t / C(moved * moved - t * t, 0.0);
  ExpectNear(At("IONIC(2, 10, 4, 0)", 2.0), ionic, 1e-9);
  // A later term in the same text sees the moved energy...
  const C lorentzMoved = At("IONIC(2, 10, 4, 0); LORENTZ(1, 3, 0.5)", 2.0);
  const double b = 0.5 + 1e-8;
  ExpectNear(lorentzMoved, b * 3.0 / ((9.0 - moved * moved) - I * b * moved), 1e-14);
  // ...and the next evaluation starts from the argument again.
  ExpectNear(At("LORENTZ(1, 3, 0.5)", 2.0), b * 3.0 / ((9.0 - 4.0) - I * b * 2.0), 1e-14);
  EXPECT_GT(std::abs(lorentzMoved - At("LORENTZ(1, 3, 0.5)", 2.0)), 1e-9);
}

TEST_F(FormulaFunctions, PointValuesComeFromThePointBeingCalculated) {
  CalcTimeSeconds = 90.0;  // a point at 1.5 minutes
  CalcStampValue = 7.0;
  ExpectNear(At("USERTIME(1)", 2.0), 90.0);
  ExpectNear(At("USERTIME(2.7)", 2.0), 7.0);
  ExpectNear(At("USERTIME(3)", 2.0), 0.0);
  ExpectNear(At("TRANSX(5)+TRANSY(-1)*1000", 2.0), 7090.0);
}

TEST_F(FormulaFunctions, LayerConstantsOutsideTheFirstModelAreOne) {
  ExpectNear(At("LAYEREPS(99)", 2.0), 1.0);
  ExpectNear(At("LAYERNK(-99)", 2.0), 1.0);
}

TEST_F(FormulaFunctions, FitParametersAreReadThroughTheFitsService) {
  // Unregistered, the function fails instead of making a value up.
  EXPECT_EQ(At("FITPARM(0)", 2.0), C(1.001, 0.0));
  EXPECT_EQ(eq->error, kEqnErrNoService);
  FloatErrorReset();
  SetEqnFitParmValueHook([](int i) { return i == 1 ? 42.0 : 0.0; });
  EXPECT_EQ(At("FITPARM(1.9)", 2.0), C(42.0, 0.0));
  EXPECT_EQ(At("FITPARM(-1)", 2.0), C(0.0, 0.0));
  SetEqnUserValueHook([](int i) { return 0.5 * i; });
  EXPECT_EQ(At("USER(4)", 2.0), C(2.0, 0.0));
}

TEST_F(FormulaFunctions, TermsThatNeedTheLineShapesFailClearly) {
  const char* texts[] = {"GAUSSIAN(1,2,0.1)", "CPPB(1,2,0.1,0,-0.5)", "TAUCLOR(1,2,0.1,1)",
                         "CPM0(1,2,0.1)", "TOLO(1,2,0.1,0.1)", "GAUSSLOR(1,2,0.1,0.5)",
                         "GLAD(1,2,0.1,0.5,0,0)", "TANGUY(1,2,0.1,0.1,0)",
                         "CODYLOR(1,2,0.1,1,1,0,0.1)", "HOLDEN0(1,1,2,0.1,0.1,0.1)",
                         "TAUCLORN(1,1,2,0.1,1)"};
  for (const char* t : texts) {
    FloatErrorReset();
    EXPECT_EQ(At(t, 2.0), C(1.001, 0.0)) << t;
    EXPECT_NE(eq->error, 0) << t;
  }
  // Too few arguments is the language's own error.
  FloatErrorReset();
  At("LORENTZ(1,2)", 2.0);
  EXPECT_EQ(eq->error, kEqnErrStackLeft);
  EXPECT_EQ(eq->stackDepth, 2);
}

}  // namespace

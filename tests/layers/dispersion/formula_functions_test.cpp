// The oscillator terms and model-access functions of the formula language,
// against the closed forms of each term written out here.
#include "layers/dispersion/formula_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/float_error.h"
#include "hardware/user_values/user_value_store.h"
#include "layers/dispersion/line_shapes.h"
#include "layers/dispersion/formula_equation.h"
#include "model/optics/calc_context.h"
#include "platform/message_box.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"

namespace {

#include "tests/layers/dispersion/fixtures/line_shapes_reference.inc"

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
    const Complex r = Equation_Evaluate(CalcCx(), eq.get(), {0.0, e});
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
  CalcCx().CalcTimeSeconds = 90.0;  // a point at 1.5 minutes
  CalcCx().CalcStampValue = 7.0;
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
  zt::FakeFitPort fit;
  fit.expandedParmValue = [](int i, double* v) {
    *v = i == 1 ? 42.0 : 0.0;
    return true;
  };
  zt::ScopedPort<FitPort> registered(fit);
  EXPECT_EQ(At("FITPARM(1.9)", 2.0), C(42.0, 0.0));
  EXPECT_EQ(At("FITPARM(-1)", 2.0), C(0.0, 0.0));
  // USER( reads the user values the optical-system setters write.
  UserValueStore::ResetForTests();
  UserValueStore::EnsureList();
  ASSERT_TRUE(UserValueStore::SetListEntry(4, 2.0, 5));
  UserValueStore::SetUser2(-3.5);
  EXPECT_EQ(At("USER(4)", 2.0), C(2.0, 0.0));
  EXPECT_EQ(At("USER(2.7)", 2.0), C(-3.5, 0.0));
  EXPECT_EQ(At("USER(12)", 2.0), C(0.0, 0.0));
  UserValueStore::ResetForTests();
}

// The text of the formula term that computes a kernel reference row, or
// empty for rows the language cannot express (TAUCLORN( takes whole orders
// 1 to 4 only, HOLDEN0( at least one state).
std::string TermFor(const KernelRef& k) {
  const double* a = k.a;
  char buf[400];
  const std::string n = k.kernel;
  auto g = [](double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return std::string(b);
  };
  if (n == "GaussLorentz") {
    std::snprintf(buf, sizeof buf, "GAUSSLOR(%s,%s,%s,%s)", g(a[1]).c_str(), g(a[2]).c_str(),
                  g(a[3]).c_str(), g(a[4]).c_str());
  } else if (n == "Glad") {
    std::snprintf(buf, sizeof buf, "GLAD(%s,%s,%s,%s,%s,%s)", g(a[1]).c_str(), g(a[2]).c_str(),
                  g(a[3]).c_str(), g(a[4]).c_str(), g(a[5]).c_str(), g(a[6]).c_str());
  } else if (n == "Cppb") {
    std::snprintf(buf, sizeof buf, "CPPB(%s,%s,%s,%s,%s)", g(a[1]).c_str(), g(a[2]).c_str(),
                  g(a[3]).c_str(), g(a[4]).c_str(), g(a[5]).c_str());
  } else if (n == "Tolo") {
    std::snprintf(buf, sizeof buf, "%s*TOLO(%s,%s,%s,%s)", g(a[1]).c_str(), g(a[2]).c_str(),
                  g(a[3]).c_str(), g(a[4]).c_str(), g(a[5]).c_str());
  } else if (n.rfind("Cpm", 0) == 0) {
    std::snprintf(buf, sizeof buf, "CPM%c(%s,%s,%s)", n[3], g(a[1]).c_str(), g(a[2]).c_str(),
                  g(a[3]).c_str());
  } else if (n == "Tanguy") {
    std::snprintf(buf, sizeof buf, "TANGUY(%s,%s,%s,%s,%s)", g(a[1]).c_str(), g(a[2]).c_str(),
                  g(a[3]).c_str(), g(a[4]).c_str(), g(std::log(a[5])).c_str());
  } else if (n == "Holden0") {
    if (a[6] < 1.0) return {};
    std::snprintf(buf, sizeof buf, "HOLDEN0(%s,%s,%s,%s,%s,%s)", g(a[6]).c_str(), g(a[1]).c_str(),
                  g(a[2]).c_str(), g(a[3]).c_str(), g(a[4]).c_str(), g(a[5]).c_str());
  } else if (n == "TaucLorentz") {
    std::snprintf(buf, sizeof buf, "TAUCLOR(%s,%s,%s,%s)", g(a[1]).c_str(), g(a[2]).c_str(),
                  g(a[3]).c_str(), g(a[4]).c_str());
  } else if (n == "TaucLorentzN") {
    if (a[5] != 1.0 && a[5] != 2.0 && a[5] != 3.0 && a[5] != 4.0) return {};
    std::snprintf(buf, sizeof buf, "TAUCLORN(%s,%s,%s,%s,%s)", g(a[5]).c_str(), g(a[1]).c_str(),
                  g(a[2]).c_str(), g(a[3]).c_str(), g(a[4]).c_str());
  } else if (n == "CodyLorentz") {
    std::snprintf(buf, sizeof buf, "CODYLOR(%s,%s,%s,%s,%s,%s,%s)", g(a[1]).c_str(),
                  g(a[2]).c_str(), g(a[3]).c_str(), g(a[4]).c_str(), g(a[5]).c_str(),
                  g(a[6]).c_str(), g(a[7]).c_str());
  } else {
    return {};  // kernels the language does not offer
  }
  return buf;
}

// The kernels' own tolerances against their independent values; the terms
// add 1e-8 to some widths, which moves a value by about 1e-7 relative.
double TermTolerance(const std::string& n) {
  if (n == "GaussLorentz" || n == "Glad") return 5e-5;
  return 2e-6;
}

TEST_F(FormulaFunctions, LineShapeTermsGiveTheKernelsReferenceValues) {
  int checked = 0;
  for (const auto& k : kKernelRef) {
    const std::string text = TermFor(k);
    if (text.empty()) continue;
    const C v = At(text, k.a[0]);
    const double scale = std::max(std::hypot(k.re, k.im), 1e-300);
    EXPECT_LT(std::abs(v - C(k.re, k.im)) / scale, TermTolerance(k.kernel))
        << text << " at E = " << k.a[0] << ": got " << v << ", want (" << k.re << ", " << k.im << ")";
    ++checked;
  }
  EXPECT_GT(checked, 100);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FormulaFunctions, WavenumberPhononTermScalesEveryEnergy) {
  // The TO/LO ratio is homogeneous in the energies: the same phonon in 1/cm
  // gives the value the reference gives in eV, but for the kernel's 1e-8
  // width floor, which is taken in the caller's unit (1e-5 of these widths).
  const double k = 8064.516129;
  for (const auto& r : kKernelRef) {
    if (std::string(r.kernel) != "Tolo" || r.a[1] != 1.0) continue;
    char text[300];
    std::snprintf(text, sizeof text, "TOLOCM(%.17g,%.17g,%.17g,%.17g)", r.a[2] * k, r.a[3] * k,
                  r.a[4] * k, r.a[5] * k);
    const C v = At(text, r.a[0]);
    EXPECT_LT(std::abs(v - C(r.re, r.im)) / std::hypot(r.re, r.im), 3e-5) << text;
  }
}

TEST_F(FormulaFunctions, GaussianTermIsTheDifferenceOfTwoMirroredShapes) {
  // A [G((E - E0)/s) - G((E + E0)/s)] with s = 0.600561204 Br + 1e-8: pick E
  // and E0 so that both reduced energies are reference abscissae.
  const double s = 0.600561204 * 1.0 + 1e-8;
  const double pairs[][2] = {{0.5, 2.0}, {-1.0, 3.0}, {1.0, 5.0}, {0.01, 1.5}};
  for (const auto& p : pairs) {
    C g1, g2;
    for (const auto& r : kGaussianRef) {
      if (r[0] == p[0]) g1 = C(r[1], r[2]);
      if (r[0] == p[1]) g2 = C(r[1], r[2]);
    }
    const double e = s * (p[0] + p[1]) / 2, e0 = s * (p[1] - p[0]) / 2;
    char text[200];
    std::snprintf(text, sizeof text, "GAUSSIAN(imag(2), -%.17g, -1)", e0);
    ExpectNear(At(text, e), 2.0 * I * (g1 - g2), 1e-6);
  }
}

TEST_F(FormulaFunctions, LineShapeTermsClampTheirWholeArguments) {
  const double e = 2.9;
  const struct { const char* a; const char* b; } same[] = {
      {"GLADCM(1,3,0.2,0.5,0.3,0.1)", "GLAD(1,3,0.2,0.5,0.3,0.1)"},
      {"SUPER(1,3,0.2,0.5,0.3,0.1)", "GLAD(1,3,0.2,0.5,0.3,0.1)"},
      {"SUPERCM(1,3,0.2,0.5,0.3,0.1)", "GLAD(1,3,0.2,0.5,0.3,0.1)"},
      {"MIXOSC(1,3,0.2,0.5)", "GAUSSLOR(1,3,0.2,0.5)"},
      {"HOLDEN0(0,1,3,0.05,0.1,0.03)", "HOLDEN0(1,1,3,0.05,0.1,0.03)"},
      {"HOLDEN0(1.9,1,3,0.05,0.1,0.03)", "HOLDEN0(1,1,3,0.05,0.1,0.03)"},
      {"HOLDEN0(5e6,1,3,0.05,0.1,0.03)", "HOLDEN0(1e6,1,3,0.05,0.1,0.03)"},
      {"TAUCLORN(9,80,3.5,2,1.5)", "TAUCLORN(4,80,3.5,2,1.5)"},
      {"TAUCLORN(-3,80,3.5,2,1.5)", "TAUCLORN(1,80,3.5,2,1.5)"},
      {"TAUCLOR(80,-3.5,-2,1.5)", "TAUCLOR(80,3.5,2,1.5)"},
      {"TANGUY(1,-3,-0.05,0.1,0)", "TANGUY(1,3,0.05,0.1,0)"},
  };
  for (const auto& c : same) {
    const C a = At(c.a, e), b = At(c.b, e);
    EXPECT_EQ(a, b) << c.a << " vs " << c.b;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FormulaFunctions, TooFewArgumentsIsTheLanguagesOwnError) {
  At("LORENTZ(1,2)", 2.0);
  EXPECT_EQ(eq->error, kEqnErrStackLeft);
  EXPECT_EQ(eq->stackDepth, 2);
  FloatErrorReset();
  At("CODYLOR(1,2,3)", 2.0);
  EXPECT_NE(eq->error, 0);
}

}  // namespace

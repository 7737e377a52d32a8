// The user-equation and time-dependent layers: material files read through
// the program's material reader, epsilon against the formulas' closed forms,
// the parameter lines, the cache switch and a write-read round trip.
#include "model/layer_companions.h"
#include "layers/dispersion/formula_layers.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <string>

#include "core/float_error.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "tests/model/test_model_env.h"

namespace {

using C = std::complex<double>;

class EquationLayers : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    FloatErrorReset();
    RegisterDispersionLayers();
  }
  void TearDown() override {
    FloatErrorReset();
    ModelEnvTest::TearDown();
  }
  // The layer read from a material file of these bytes; owned by the caller.
  LayerBase* Load(const std::string& bytes, const char* file = "mat.mat") {
    const std::string path = home.file(file);
    zt::WriteFileBytes(path, bytes);
    std::string name = path;
    return LoadMaterialFile(name, 0);
  }
  static C Eps(LayerBase* layer, double wvl) {
    Complex e{};
    layer->GetEpsilon(TheCalcContext, &e, wvl);
    return {e.re, e.im};
  }
  static C N(LayerBase* layer, double wvl) {
    Complex n{};
    layer->GetN(TheCalcContext, &n, wvl);
    return {n.re, n.im};
  }
};

void FormulaLayersExpectNear(C got, C want) {
  const double tol = 1e-12 * std::max(1.0, std::abs(want));
  EXPECT_NEAR(got.real(), want.real(), tol);
  EXPECT_NEAR(got.imag(), want.imag(), tol);
}

TEST_F(EquationLayers, UserMaterialGivesTheEpsilonOfItsFormulas) {
  // n = n0 + slope * wavelength in nm, k = k0, with three parameter lines
  // and a repeated name that keeps its last value.
  LayerBase* layer = Load(
      "Cauchy-like user material\nUSER\n1 1\nn0 + slope*wvl\nk0\n"
      "n0 1.5\nk0 0.01\nslope 2e-5\nn0 1.7\n");
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->kind, 10);
  auto* user = static_cast<UserLayer*>(layer);
  EXPECT_STREQ(layer->comment, "Cauchy-like user material");
  ASSERT_EQ(user->first.parameters->count, 3);
  EXPECT_STREQ(user->first.parameters->names[0], "n0");
  EXPECT_STREQ(user->first.parameters->names[1], "k0");
  EXPECT_STREQ(user->first.parameters->names[2], "slope");
  EXPECT_EQ(user->first.parameters->values[0], 1.7);
  for (double wvl : {2500.0, 5000.0, 8000.0}) {
    const C n(1.7 + 2e-5 * wvl * 0.1, 0.01);
    FormulaLayersExpectNear(Eps(layer, wvl), n * n);
    FormulaLayersExpectNear(N(layer, wvl), n);
  }
  double* address = nullptr;
  const char* name = nullptr;
  ASSERT_EQ(layer->FitParmAddress(2, &address, &name), 1);
  EXPECT_STREQ(name, "slope");
  *address = 0.0;  // the fit writes through the address
  FormulaLayersExpectNear(Eps(layer, 5000.0), C(1.7, 0.01) * C(1.7, 0.01));
  EXPECT_EQ(layer->FitParmAddress(3, &address, &name), 0);
  EXPECT_TRUE(boxes.boxes.empty());
  delete layer;
}

TEST_F(EquationLayers, UnitsAndModesOfThePartsExamples) {
  // eV with n = 1.5, k = 0: 2.25 at every wavelength.
  LayerBase* ev = Load("c\nuser\n3 1\n1.5\n0\n");
  ASSERT_NE(ev, nullptr);
  for (double wvl : {2000.0, 6328.0, 15000.0}) FormulaLayersExpectNear(Eps(ev, wvl), 2.25);
  delete ev;
  // e1,e2 with Wvl/1000 in Angstrom: 5 at 5000 Angstrom.
  LayerBase* e12 = Load("c\nUSER\n0 0\nWvl/1000\n0\n");
  ASSERT_NE(e12, nullptr);
  FormulaLayersExpectNear(Eps(e12, 5000.0), 5.0);
  FormulaLayersExpectNear(N(e12, 5000.0), std::sqrt(5.0));
  delete e12;
  // Each unit gives the variable its own value of 5000 Angstrom.
  const struct {
    int unit;
    double x;
  } units[] = {{0, 5000.0}, {1, 500.0}, {2, 0.5}, {3, 12400.0 / 5000.0}, {4, 1e8 / 5000.0}};
  for (const auto& u : units) {
    LayerBase* l = Load("c\nUSER\n" + std::to_string(u.unit) + " 0\nwvl\nwvl*2\n");
    ASSERT_NE(l, nullptr) << u.unit;
    FormulaLayersExpectNear(Eps(l, 5000.0), C(u.x, 2.0 * u.x));
    delete l;
  }
}

TEST_F(EquationLayers, NegativeIndexFormulaKeepsItsSignInN) {
  LayerBase* layer = Load("c\nUSER\n0 1\n-1.5\n0.1\n");
  ASSERT_NE(layer, nullptr);
  FormulaLayersExpectNear(N(layer, 5000.0), C(-1.5, 0.1));
  FormulaLayersExpectNear(Eps(layer, 5000.0), C(-1.5, 0.1) * C(-1.5, 0.1));
  delete layer;
}

TEST_F(EquationLayers, LastLineWithoutLineEndKeepsItsLastCharacter) {
  // The second formula is the file's last line and has no line end.
  LayerBase* layer = Load("c\nUSER\n0 0\nWvl/1000\n0.5*Wvl/1000");
  ASSERT_NE(layer, nullptr);
  FormulaLayersExpectNear(Eps(layer, 5000.0), C(5.0, 2.5));
  EXPECT_STREQ(static_cast<UserLayer*>(layer)->second.text, "0.5*Wvl/1000");
  delete layer;
  // CR LF line ends are removed whole.
  layer = Load("c\r\nUSER\r\n0 0\r\nWvl/1000\r\n2\r\nA 1\r\n");
  ASSERT_NE(layer, nullptr);
  EXPECT_STREQ(static_cast<UserLayer*>(layer)->first.text, "Wvl/1000");
  FormulaLayersExpectNear(Eps(layer, 5000.0), C(5.0, 2.0));
  delete layer;
}

TEST_F(EquationLayers, BadBlocksAreRefusedWithTheReadersMessage) {
  const char* blocks[] = {
      "c\nUSER\n0 0\nWvl/1000+\n0\n",  // the first formula does not compile
      "c\nUSER\n0 0\nWvl\nfoo\n",      // an unknown name
      "c\nUSER\n0 0\nWvl\n",           // no second formula
      "c\nUSER\nzero one\nWvl\n0\n",   // no unit and mode
      "c\nUSER\n7 0\nWvl\n0\n",        // no such unit
  };
  for (const char* b : blocks) {
    boxes.boxes.clear();
    EXPECT_EQ(Load(b), nullptr) << b;
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes.back().text.rfind("Read error for material.", 0), 0u) << b;
  }
}

TEST_F(EquationLayers, PointValuesSwitchTheEpsilonCacheOff) {
  LayerBase* a = Load("c\nUSER\n0 0\n1+USERTIME(1)\n0\n");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->cacheOn, 0);
  LayerBase* b = Load("c\nUSER\n0 0\n1+FITPARM(0)\n0\n");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->cacheOn, 1);
  delete a;
  delete b;
}

TEST_F(EquationLayers, WrittenBlockReadsBackTheSameLayer) {
  LayerBase* layer = Load("Film\nUSER\n1 1\nA + B/(Wvl/1000)^2\nK*EXP(-Wvl/300)\nA 1.45\nB 0.0036\nK 0.02\n");
  ASSERT_NE(layer, nullptr);
  const std::string path = home.file("again.mat");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(layer->comment, f);
  LayerWriteMaterialBlock(*layer, f);
  std::fclose(f);
  EXPECT_EQ(zt::ReadFileBytes(path),
            "Film\nUSER\n1 1\nA + B/(Wvl/1000)^2\nK*EXP(-Wvl/300)\nA 1.450000e+00\n"
            "B 3.600000e-03\nK 2.000000e-02");
  std::string name = path;
  LayerBase* again = LoadMaterialFile(name, 0);
  ASSERT_NE(again, nullptr);
  for (double wvl : {3000.0, 7000.0}) FormulaLayersExpectNear(Eps(again, wvl), Eps(layer, wvl));
  delete layer;
  delete again;
}

TEST_F(EquationLayers, TimeDependentLayerReadsTheVariableTime) {
  for (const char* keyword : {"timedependent", "crud2"}) {
    LayerBase* layer = Load(std::string("c\n") + keyword + "\n0 0\ntime/100\nUSERTIME(1)\n");
    ASSERT_NE(layer, nullptr) << keyword;
    EXPECT_EQ(layer->kind, 62);
    EXPECT_EQ(layer->constantForm, 2);
    EXPECT_EQ(layer->parametric, 1);
    EXPECT_EQ(layer->convertible, 0);
    EXPECT_EQ(layer->cacheOn, 0);
    CalcCx().CalcTimeSeconds = 120.0;
    FormulaLayersExpectNear(Eps(layer, 5000.0), C(50.0, 120.0));
    CalcCx().CalcTimeSeconds = 0.0;
    delete layer;
  }
  EXPECT_EQ(Load("c\ntimedependent\n0 0\nWvl\n0\n"), nullptr);  // its variable is time
}

TEST_F(EquationLayers, FormulaReadsAnotherLayersEpsilon) {
  Model& m = Models[0];
  LayerBase* substrate = Load("c\nUSER\n0 0\n4+Wvl/10000\n0.5\n");
  ASSERT_NE(substrate, nullptr);
  m.layers[0] = substrate;
  m.layerCount = m.calcCount = 1;
  LayerBase* film = Load("c\nUSER\n0 0\nREPART(LAYEREPS(0))*2\nIMPART(LAYERNK(0))\n");
  ASSERT_NE(film, nullptr);
  const double wvl = 6000.0;
  const C subEps(4.6, 0.5);
  FormulaLayersExpectNear(Eps(film, wvl), C(9.2, std::sqrt(subEps).imag()));
  m.layers[0] = nullptr;
  m.layerCount = m.calcCount = 0;
  delete substrate;
  delete film;
}

}  // namespace

namespace {

// A formula that reads a layer writes itself (and keeps the fit on one
// thread) only when the layer it reads does, or when the index is computed
// and could be any layer; formulas reading each other count as writing.
TEST_F(EquationLayers, AFormulaReadingALayerWritesItselfAsThatLayerDoes) {
  Model& m = Models[0];
  LayerBase* stack[2] = {};
  m.layers = stack;
  m.layerCount = m.calcCount = 2;
  const struct {
    const char* substrate;
    const char* film;
    bool writes;
  } cases[] = {
      {"4+Wvl/10000", "REPART(LAYEREPS(0))*2", false},
      {"4+Wvl/10000", "IMPART(LAYERNK(0))+1", false},
      {"4+Wvl/10000", "REPART(LAYEREPS(0*Wvl))", true},
      {"rcl(3)*0+sto(3,Wvl)*0+4", "REPART(LAYEREPS(0))*2", true},
      {"sto(3,Wvl)*0+rcl(3)+4", "REPART(LAYEREPS(0))*2", false},
      {"REPART(LAYEREPS(1))", "REPART(LAYEREPS(0))", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.film);
    SCOPED_TRACE(c.substrate);
    stack[0] = Load(std::string("c\nUSER\n0 0\n") + c.substrate + "\n0\n", "sub.mat");
    stack[1] = Load(std::string("c\nUSER\n0 0\n") + c.film + "\n0\n", "film.mat");
    ASSERT_NE(stack[0], nullptr);
    ASSERT_NE(stack[1], nullptr);
    EXPECT_EQ(stack[1]->WritesItselfDuringPoint(), c.writes);
    delete stack[0];
    delete stack[1];
  }
  m.layers = nullptr;
  m.layerCount = m.calcCount = 0;
}

TEST_F(EquationLayers, FormulaReadingItsOwnLayerStopsAsReentered) {
  Model& m = Models[0];
  LayerBase* layer = Load("c\nUSER\n0 0\n1+REPART(LAYEREPS(0))\n0\n");
  ASSERT_NE(layer, nullptr);
  m.layers[0] = layer;
  m.layerCount = m.calcCount = 1;
  boxes.boxes.clear();
  StartPointStatus(TheCalcContext);
  // The inner evaluation fails at once (1.001) instead of recursing; the
  // outer one adds 1 to it.
  FormulaLayersExpectNear(Eps(layer, 5000.0), C(2.001, 0.0));
  // The layer shows nothing itself: the point fails with the loop's code and
  // the text it has always shown, and its entry shows it.
  EXPECT_TRUE(boxes.boxes.empty());
  const CalcStatus status = PointStatusOf(TheCalcContext);
  EXPECT_EQ(status.code, kEqnErrReentered);
  EXPECT_TRUE(status.shown);
  EXPECT_STREQ(status.reason, "Error #232: Equation Evaluation produced infinite, re-entrant loop");
  PublishCalcStatus(status);
  StartPointStatus(TheCalcContext);
  EXPECT_EQ(FloatErrorFlag.load(), kEqnErrReentered);
  EXPECT_TRUE(boxes.Saw("Error #232: Equation Evaluation produced infinite, re-entrant loop"));
  m.layers[0] = nullptr;
  m.layerCount = m.calcCount = 0;
  delete layer;
}

}  // namespace

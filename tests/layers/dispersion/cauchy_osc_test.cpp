// The Cauchy (kinds 2 and 74) and Lorentz oscillator (kind 5) layers: edge
// values against their closed forms, the Cauchy exponential cache against
// the uncached value, material blocks through the program's material
// reader, fit-parameter names and bounds, and the Cauchy fit to fused silica
// (fixtures/classic_fits.py) against Malitson's published Sellmeier formula.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "model/optics/calc_context.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/osc_layer.h"
#include "model/layer_companions.h"
#include "model/optics/layer_eval_state.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_paths.h"

namespace {

using C = std::complex<double>;

C N(LayerBase& l, double wvl) {
  Complex n{};
  l.GetN(TheCalcContext, &n, wvl);
  return {n.re, n.im};
}
C Eps(LayerBase& l, double wvl) {
  Complex e{};
  l.GetEpsilon(TheCalcContext, &e, wvl);
  return {e.re, e.im};
}

class ClassicLayers : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerEvalState_ResetForTests();
    RegisterDispersionLayers();
  }
  void TearDown() override {
    LayerEvalState_ResetForTests();
    ModelEnvTest::TearDown();
  }
  // Writes the layer's material file (comment line, then its block) and
  // reads it back through the material reader.
  std::unique_ptr<LayerBase> RoundTrip(LayerBase& layer, const char* file) {
    const std::string path = home.file(file);
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "a comment");
    LayerWriteMaterialBlock(layer, f);
    std::fclose(f);
    std::string name = path;
    return std::unique_ptr<LayerBase>(LoadMaterialFile(name, 0));
  }
  std::unique_ptr<LayerBase> Load(const std::string& bytes, const char* file = "m.mat") {
    const std::string path = home.file(file);
    zt::WriteFileBytes(path, bytes);
    std::string name = path;
    return std::unique_ptr<LayerBase>(LoadMaterialFile(name, 0));
  }
};

TEST_F(ClassicLayers, CauchyEdgeValues) {
  CauchyLayer cauchy;
  // Defaults: n = 1.45 + 0.01/l^2, k = 0.
  for (double wvl : {2000.0, 4000.0, 6328.0, 15000.0}) {
    const double l = wvl / 1e4;
    const C n = N(cauchy, wvl);
    EXPECT_DOUBLE_EQ(n.real(), 1.45 + 0.01 / (l * l)) << wvl;
    EXPECT_EQ(n.imag(), 0.0) << wvl;
  }
  cauchy.kAmp = 1.0;
  struct Case {
    double wvl, k;
  };
  const Case cases[] = {{4000.0, 1.0}, {2000.0, std::exp(3.1)}, {8000.0, std::exp(-1.55)}};
  for (const Case& c : cases) EXPECT_NEAR(N(cauchy, c.wvl).imag(), c.k, 1e-14 * c.k) << c.wvl;
  EXPECT_EQ(N(cauchy, 4000.0).imag(), 1.0);  // to the last bit
  // epsilon is the square of N.
  const C n = N(cauchy, 3000.0);
  const C e = Eps(cauchy, 3000.0);
  EXPECT_DOUBLE_EQ(e.real(), n.real() * n.real() - n.imag() * n.imag());
  EXPECT_DOUBLE_EQ(e.imag(), 2.0 * n.real() * n.imag());
  // A band edge of 0 puts the edge at infinite energy: no absorption.
  cauchy.bandEdge = 0.0;
  EXPECT_EQ(N(cauchy, 3000.0).imag(), 0.0);

  CauchyLayer delN(74);
  EXPECT_EQ(delN.kind, 74);
  EXPECT_STREQ(delN.name, "Del-N Cauchy");
  EXPECT_EQ(N(delN, 5000.0), C(0.0, 0.0));
}

TEST_F(ClassicLayers, CauchyCacheGivesTheUncachedValue) {
  CauchyLayer cached;
  CauchyLayer plain;
  plain.FreeWvlCache();
  ASSERT_EQ(plain.cache, nullptr);
  cached.AllocWvlCache(3);
  EXPECT_EQ(cached.wvlCacheCount, 3);
  const double wvls[3] = {3000.0, 4500.0, 9000.0};
  // Parameter changes between passes: Cauchy terms only, the exponent, the
  // band edge (through 0, which must not meet the mark of an empty entry),
  // and wavelengths moving under a fixed index.
  struct Pass {
    double A, kAmp, exponent, bandEdge, shift;
  };
  const Pass passes[] = {{1.5, 0.2, 1.0, 4000.0, 0.0}, {1.6, 0.2, 1.0, 4000.0, 0.0},
                         {1.6, 0.2, 2.0, 4000.0, 0.0}, {1.6, 0.2, 2.0, 0.0, 0.0},
                         {1.6, 0.2, 2.0, 5000.0, 0.0}, {1.6, 0.2, 2.0, 5000.0, 100.0},
                         {1.6, 0.0, 2.0, 5000.0, 0.0}};
  for (const Pass& p : passes) {
    for (CauchyLayer* l : {&cached, &plain}) {
      l->A = p.A;
      l->kAmp = p.kAmp;
      l->exponent = p.exponent;
      l->bandEdge = p.bandEdge;
    }
    for (int i = 0; i < 3; ++i) {
      CalcCx().CurrentWvlIndex() = i;
      const double w = wvls[i] + p.shift;
      EXPECT_EQ(N(cached, w), N(plain, w)) << i << " " << p.bandEdge;
    }
  }
  CalcCx().CurrentWvlIndex() = 0;
  // The counters saw reuses of the exponential.
  EXPECT_GT(CalcCx().CalcCounters[2], 0);
  cached.AllocWvlCache(0);
  EXPECT_EQ(cached.wvlCacheCount, 1);  // n below 1 counts as 1
  CalcCx().InternalCacheOff = 1;
  cached.AllocWvlCache(5);
  EXPECT_EQ(cached.cache, nullptr);
  EXPECT_EQ(cached.wvlCacheCount, 0);
  CalcCx().InternalCacheOff = 0;
}

TEST_F(ClassicLayers, CauchyBlocksRoundTripAndKeepTheirKind) {
  CauchyLayer c2;
  c2.A = 1.461234;  // the block keeps seven digits ("%e")
  c2.B = 0.0045;
  c2.C = -1.2e-4;
  c2.kAmp = 0.05;
  c2.exponent = 1.7;
  c2.bandEdge = 3100.0;
  std::unique_ptr<LayerBase> back = RoundTrip(c2, "c2.mat");
  ASSERT_NE(back, nullptr);
  auto* r2 = dynamic_cast<CauchyLayer*>(back.get());
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r2->kind, 2);
  EXPECT_STREQ(r2->comment, "a comment");
  EXPECT_DOUBLE_EQ(r2->A, 1.461234);
  EXPECT_DOUBLE_EQ(r2->C, -1.2e-4);
  EXPECT_DOUBLE_EQ(r2->bandEdge, 3100.0);

  CauchyLayer c74(74);
  c74.A = 0.01;
  c74.blockVersion = 1.5;
  back = RoundTrip(c74, "c74.mat");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind, 74);
  EXPECT_DOUBLE_EQ(back->blockVersion, 1.5);
  EXPECT_DOUBLE_EQ(dynamic_cast<CauchyLayer*>(back.get())->A, 0.01);
  // The written text is the documented block.
  EXPECT_EQ(zt::ReadFileBytes(home.file("c74.mat")),
            "a comment\nCAUCHYDELN\n1.000000e-02\t0.000000e+00\t0.000000e+00\t0.000000e+00\t"
            "1.000000e+00\t4.000000e+03\t1.500000\t74");

  // A "CAUCHY" block followed by a "CAUCHYDELN" keyword line stays kind 2;
  // a short block leaves the values it lacks alone.
  back = Load("x\ncauchy\n1.5 0.02 0 0 1 4000\nCAUCHYDELN\n");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind, 2);
  back = Load("x\nCauchy\n1.7\n");
  ASSERT_NE(back, nullptr);
  EXPECT_DOUBLE_EQ(dynamic_cast<CauchyLayer*>(back.get())->A, 1.7);
  EXPECT_DOUBLE_EQ(dynamic_cast<CauchyLayer*>(back.get())->B, 0.01);
}

TEST_F(ClassicLayers, CauchyFitParameters) {
  struct Row {
    int i;
    const char* name;
    float low2, high2, low74, high74;
  };
  const Row rows[] = {{0, "An", 1e-6f, 10, -1000, 1000}, {1, "Bn", -2, 2, -200, 200},
                      {2, "Cn", -1, 1, -100, 100},      {3, "Ak", 0, 10, -10, 10},
                      {4, "Bk", 0, 10, 0, 10},          {5, "Ck", 1000, 10000, 1000, 10000}};
  CauchyLayer c2;
  CauchyLayer c74(74);
  double* const members[6] = {&c2.A, &c2.B, &c2.C, &c2.kAmp, &c2.exponent, &c2.bandEdge};
  for (const Row& r : rows) {
    double* address = nullptr;
    const char* name = nullptr;
    ASSERT_EQ(c2.FitParmAddress(r.i, &address, &name), 1);
    EXPECT_EQ(address, members[r.i]);
    EXPECT_STREQ(name, r.name);
    float lo = -1e8f, hi = 1e8f, step = 0.0f;
    c2.FitParmRange(r.i, &lo, &hi, &step);
    EXPECT_EQ(lo, r.low2);
    EXPECT_EQ(hi, r.high2);
    c74.FitParmRange(r.i, &lo, &hi, &step);
    EXPECT_EQ(lo, r.low74);
    EXPECT_EQ(hi, r.high74);
    EXPECT_EQ(step, 0.0f);
  }
  EXPECT_EQ(c2.FitParmAddress(6, nullptr, nullptr), 0);
}

TEST_F(ClassicLayers, LorentzEdgeValues) {
  OscLayer osc;
  osc.e1inf = 2.25;
  osc.termCount = 0;
  EXPECT_EQ(Eps(osc, 5000.0), C(2.25, 0.0));
  osc.termCount = 2;
  osc.Am[0] = 12.0;
  osc.Br[0] = 0.3;
  osc.En[0] = 3.1;
  osc.Am[1] = 4.0;
  osc.Br[1] = 0.2;
  osc.En[1] = 6.0;
  const double wvl = 12400.0 / 3.1;
  const double e = 3.1;
  // At the centre of term 1 its part is Am / (-i E Br): e2 = Am / (En Br).
  const C second = 4.0 / C(36.0 - e * e, -e * 0.2);
  const C got = Eps(osc, wvl);
  EXPECT_NEAR(got.imag() - second.imag(), 12.0 / (3.1 * 0.3), 1e-12);
  EXPECT_NEAR(got.real() - second.real(), 2.25, 1e-12);
  // A general point against the sum written out.
  const double e2 = 12400.0 / 7000.0;
  const C want = 2.25 + 12.0 / C(3.1 * 3.1 - e2 * e2, -e2 * 0.3) + 4.0 / C(36.0 - e2 * e2, -e2 * 0.2);
  EXPECT_NEAR(std::abs(Eps(osc, 7000.0) - want), 0.0, 1e-13);
}

TEST_F(ClassicLayers, LorentzBlocks) {
  std::unique_ptr<LayerBase> l = Load("x\nOSC\n2\t2.5\n10 0.5 3\n20 0.25 5.5\n");
  ASSERT_NE(l, nullptr);
  auto* osc = dynamic_cast<OscLayer*>(l.get());
  ASSERT_NE(osc, nullptr);
  EXPECT_EQ(osc->termCount, 2);
  EXPECT_DOUBLE_EQ(osc->e1inf, 2.5);
  EXPECT_DOUBLE_EQ(osc->Br[1], 0.25);
  for (int j = 2; j < 7; ++j) {
    EXPECT_EQ(osc->Am[j], 1.0);
    EXPECT_EQ(osc->Br[j], 0.1);
    EXPECT_EQ(osc->En[j], 4.0);
  }
  std::unique_ptr<LayerBase> back = RoundTrip(*osc, "osc.mat");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(zt::ReadFileBytes(home.file("osc.mat")),
            "a comment\nOSC\n2\t2.500000\n10.000000\t0.500000\t3.000000\n20.000000\t0.250000\t5.500000");
  EXPECT_EQ(Eps(*back, 5000.0), Eps(*osc, 5000.0));
  // A count beyond seven reads seven terms and no further.
  std::string text = "x\nosc\n9 1";
  for (int j = 0; j < 9; ++j) text += "\n" + std::to_string(j + 1) + " 0.1 2";
  l = Load(text);
  ASSERT_NE(l, nullptr);
  osc = dynamic_cast<OscLayer*>(l.get());
  EXPECT_EQ(osc->termCount, 7);
  EXPECT_EQ(osc->Am[6], 7.0);
}

TEST_F(ClassicLayers, LorentzFitParameters) {
  OscLayer osc;
  struct Row {
    int i;
    int result;
    const char* name;
    double* address;
    float low, high, step;
  };
  const Row rows[] = {
      {0, 1, "e1(inf)", &osc.e1inf, -100, 100, 0},
      {100, 1, "Am1", &osc.Am[0], 0, 1000, 0.01f},
      {206, 1, "Br7", &osc.Br[6], 0.001f, 10000, 0},
      {305, 1, "En6", &osc.En[5], 0, 100, 0.01f},
      {107, 1, nullptr, nullptr, 0, 1000, 0.01f},  // names nothing, the list goes on
      {50, 1, nullptr, nullptr, -1e8f, 1e8f, 0},
      {399, 1, nullptr, nullptr, 0, 100, 0.01f},
      {400, 0, nullptr, nullptr, -1e8f, 1e8f, 0},
  };
  for (const Row& r : rows) {
    double* address = &osc.e1inf;
    const char* name = "x";
    EXPECT_EQ(osc.FitParmAddress(r.i, &address, &name), r.result) << r.i;
    if (r.result == 1) {
      EXPECT_EQ(address, r.address) << r.i;
      if (r.name == nullptr)
        EXPECT_EQ(name, nullptr) << r.i;
      else
        EXPECT_STREQ(name, r.name) << r.i;
    }
    float lo = -1e8f, hi = 1e8f, step = 0.0f;
    osc.FitParmRange(r.i, &lo, &hi, &step);
    EXPECT_EQ(lo, r.low) << r.i;
    EXPECT_EQ(hi, r.high) << r.i;
    EXPECT_EQ(step, r.step) << r.i;
  }
}

// Malitson's Sellmeier formula for fused silica, read from the published
// data file (coefficients 0 B1 C1 B2 C2 B3 C3, wavelength in micron).
double MalitsonIndex(double um) {
  static double c[7] = {};
  static bool read = false;
  if (!read) {
    std::ifstream in(zt::SharedDir() + "/data/materials/SiO2-Malitson.yml");
    std::string line;
    while (std::getline(in, line)) {
      const auto at = line.find("coefficients:");
      if (at == std::string::npos) continue;
      std::istringstream s(line.substr(at + 13));
      for (double& v : c) s >> v;
      read = true;
    }
  }
  double n2 = 1.0 + c[0];
  for (int i = 1; i < 7; i += 2) n2 += c[i] * um * um / (um * um - c[i + 1] * c[i + 1]);
  return std::sqrt(n2);
}

TEST_F(ClassicLayers, CauchyFollowsFusedSilica) {
  std::ifstream in(zt::SourceDir() + "/tests/layers/dispersion/fixtures/classic_fits.txt");
  std::string word;
  CauchyLayer cauchy;
  in >> word >> cauchy.A >> cauchy.B >> cauchy.C;
  ASSERT_EQ(word, "cauchy");
  double worst = 0.0;
  for (double nm = 400.0; nm <= 1000.0; nm += 5.0) {
    const double diff = std::fabs(N(cauchy, nm * 10.0).real() - MalitsonIndex(nm / 1000.0));
    worst = std::max(worst, diff);
  }
  // The smallest largest error a three-term Cauchy form reaches here
  // (classic_fits.py): 2.51e-4.
  EXPECT_LT(worst, 2.6e-4);
  EXPECT_GT(worst, 1e-5);  // the reference was read, not vacuum
}

}  // namespace

// The Drude layer (kind 58): the free-carrier term against the textbook
// form from SI constants, the four carrier modes and their changes, the
// parameter names and bounds by mode, the base material named in its blocks
// (and a missing one), and the term on a constant background of e = 9 with
// the resistivity and scattering time of fixtures/classic_fits.py against
// the published gold data (Johnson and Christy) from 700 to 1000 nm.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <array>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/optics/calc_context.h"
#include "core/drude_carriers.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/drude_layer.h"
#include "model/optics/layer_eval_state.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_paths.h"

namespace {

using C = std::complex<double>;

C DrudeLayerEps(LayerBase& l, double wvl) {
  Complex e{};
  l.GetEpsilon(TheCalcContext, &e, wvl);
  return {e.re, e.im};
}

class DrudeTest : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerEvalState_ResetForTests();
    RegisterDispersionLayers();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = home.path();
  }
  void TearDown() override {
    LayerEvalState_ResetForTests();
    ModelEnvTest::TearDown();
  }
  // A material file "Nine": e = 9 at every wavelength (a Cauchy n of 3).
  void WriteNine() {
    zt::WriteFileBytes(home.file("Nine.mat"), "constant nine\nCAUCHY\n3 0 0 0 1 4000\n");
  }
  std::unique_ptr<LayerBase> Load(const std::string& bytes, const char* file) {
    const std::string path = home.file(file);
    zt::WriteFileBytes(path, bytes);
    std::string name = path;
    return std::unique_ptr<LayerBase>(LoadMaterialFile(name, 0));
  }
};

TEST_F(DrudeTest, TermFollowsTheFreeCarrierFormula) {
  DrudeLayer drude;
  drude.rho = 1e-3;
  drude.tau = 10.0;
  const double hbar = 6.582119569e-16;  // eV s
  const double eps0 = 8.8541878128e-12;  // F/m
  for (double wvl : {3000.0, 10000.0, 50000.0}) {
    const double e = 1.24e4 / wvl;
    // e = -hbar^2 / (eps0 rho (tau E^2 + i hbar E)), SI with E in eV.
    const C want = -hbar * hbar / (eps0 * 1e-5 * C(10e-15 * e * e, hbar * e));
    const C got = DrudeLayerEps(drude, wvl);
    // The kernel's hbar of 0.65817 eV fs (five digits) leaves 1.3e-4.
    EXPECT_NEAR(std::abs(got - want) / std::abs(want), 0.0, 2e-4) << wvl;
  }
  double range[2];
  drude.GetWvlRange(range);
  EXPECT_EQ(range[0], 1e-6);
  EXPECT_EQ(range[1], 1e10);
  EXPECT_STREQ(drude.ShortDescription(), "");
}

TEST_F(DrudeTest, ModeChangesKeepOneDescription) {
  DrudeLayer d;
  d.Synchronise();
  const double n0 = d.N;
  double nWant = 0, muWant = 0;
  DrudeToCarriers(1000.0, 20.0, 1.0, nWant, muWant);
  EXPECT_DOUBLE_EQ(n0, nWant);
  d.ChangeMode(0, 1);
  EXPECT_EQ(d.mode, 1);
  EXPECT_DOUBLE_EQ(d.rho, 3.0);
  EXPECT_DOUBLE_EQ(d.N, std::log10(n0));
  d.ChangeMode(1, 0);
  EXPECT_NEAR(d.rho, 1000.0, 1e-9);
  EXPECT_NEAR(d.N, n0, 1e-6 * n0);
  // The same carriers in every mode give the same epsilon.
  const C reference = DrudeLayerEps(d, 20000.0);
  struct Step {
    int from, to;
  };
  const Step steps[] = {{0, 2}, {2, 3}, {3, 1}, {1, 3}, {3, 0}};
  for (const Step& s : steps) {
    d.ChangeMode(s.from, s.to);
    EXPECT_NEAR(std::abs(DrudeLayerEps(d, 20000.0) - reference), 0.0, 1e-9 * std::abs(reference))
        << s.from << "->" << s.to;
  }
  // In the carrier modes an evaluation derives tau from N, mu and mstar
  // without writing it; a save keeps the derived value in the layer.
  d.ChangeMode(0, 2);
  d.mstar = 0.5;
  d.tau = -1.0;
  const C carriers = DrudeLayerEps(d, 20000.0);
  EXPECT_EQ(d.tau, -1.0);
  d.KeepDerivedTau();
  EXPECT_DOUBLE_EQ(d.tau, d.mu * 0.5 * 0.5686002821156175);
  EXPECT_EQ(DrudeLayerEps(d, 20000.0), carriers);  // tau of the layer is not what it used
  d.ChangeMode(2, 3);
  d.tau = -1.0;
  DrudeLayerEps(d, 20000.0);
  EXPECT_EQ(d.tau, -1.0);
  d.KeepDerivedTau();
  EXPECT_NEAR(d.tau, d.mu * 0.5 * 0.5686002821156175, 1e-12);
  // mstar 0 is raised by the next synchronisation.
  d.mstar = 0.0;
  d.Synchronise();
  EXPECT_EQ(d.mstar, 1e-6);
}

TEST_F(DrudeTest, ParametersByMode) {
  DrudeLayer d;
  struct Row {
    int mode, i;
    const char* name;
    double DrudeLayer::*member;
    float low, high, step;
  };
  const Row rows[] = {
      {0, 0, "rho", &DrudeLayer::rho, 1e-10f, 1000, 0},  {1, 0, "logrho", &DrudeLayer::rho, -10, 10, 0.01f},
      {2, 0, "N", &DrudeLayer::N, 0, 1e25f, 0},           {3, 0, "logN", &DrudeLayer::N, 0, 25, 0.01f},
      {0, 1, "tau", &DrudeLayer::tau, 1e-6f, 1000, 0},    {1, 1, "tau", &DrudeLayer::tau, 1e-6f, 1000, 0},
      {2, 1, "mu", &DrudeLayer::mu, 0.01f, 1e8f, 0},      {3, 1, "mu", &DrudeLayer::mu, 0.01f, 1e8f, 0},
      {0, 2, "mstar", &DrudeLayer::mstar, 0.0001f, 1000, 0}, {3, 2, "mstar", &DrudeLayer::mstar, 0.0001f, 1000, 0},
  };
  for (const Row& r : rows) {
    d.mode = r.mode;
    double* address = nullptr;
    const char* name = nullptr;
    ASSERT_EQ(d.FitParmAddress(r.i, &address, &name), 1);
    EXPECT_EQ(address, &(d.*r.member)) << r.mode << " " << r.i;
    EXPECT_STREQ(name, r.name);
    float lo = -1e8f, hi = 1e8f, step = 0.0f;
    d.FitParmRange(r.i, &lo, &hi, &step);
    EXPECT_EQ(lo, r.low) << r.mode << " " << r.i;
    EXPECT_EQ(hi, r.high) << r.mode << " " << r.i;
    EXPECT_EQ(step, r.step) << r.mode << " " << r.i;
  }
  EXPECT_EQ(d.FitParmAddress(3, nullptr, nullptr), 0);
}

TEST_F(DrudeTest, ModeChangeGivesFittedParametersTheirNewBounds) {
  DrudeLayer d;
  CurrentLayerIndex = 2;
  FitParmEntry e;
  e.layer = 2;
  e.kind = 1;
  e.parm = 0;
  e.low = 1e-10f;
  e.high = 1000.0f;
  fits.entries.push_back(e);
  e.parm = 5;  // not a parameter the change touches
  fits.entries.push_back(e);
  d.ChangeMode(0, 3);
  EXPECT_EQ(fits.entries[0].low, 0.0f);
  EXPECT_EQ(fits.entries[0].high, 25.0f);
  EXPECT_EQ(fits.entries[0].step, 0.01f);
  EXPECT_EQ(fits.entries[1].high, 1000.0f);
}

TEST_F(DrudeTest, BlocksNameTheBaseMaterial) {
  WriteNine();
  DrudeLayer d;
  d.mode = 1;
  d.rho = -2.5;
  d.tau = 12.0;
  std::string nine = "Nine";
  d.SetReference(LoadMaterialFile(nine, 0));
  ASSERT_NE(d.reference, nullptr);
  EXPECT_STREQ(d.ShortDescription(), "+ Nine");
  const std::string path = home.file("doped.mat");
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("doped", f);
  d.WriteMaterialBlock(f);
  std::fclose(f);
  EXPECT_EQ(zt::ReadFileBytes(path),
            "doped\ndrude\n\t2.000000 1 1 -2.500000 12.000000 1.000000 1000000000000000.000000 "
            "100.000000\n\t'Nine'\t999");
  std::string name = path;
  std::unique_ptr<LayerBase> back(LoadMaterialFile(name, 0));
  ASSERT_NE(back, nullptr);
  auto* r = dynamic_cast<DrudeLayer*>(back.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mode, 1);
  EXPECT_DOUBLE_EQ(r->rho, -2.5);
  ASSERT_NE(r->reference, nullptr);
  EXPECT_STREQ(r->reference->name, "Nine");
  EXPECT_EQ(DrudeLayerEps(*r, 8000.0), DrudeLayerEps(d, 8000.0));
  EXPECT_TRUE(boxes.boxes.empty());

  // A base line without quotes names the material by its first word; a
  // material that cannot be found leaves the layer without one after the
  // message.
  back = Load("x\ndrude\n\t2.0 1 0 1e-3 10 1 1e15 100\n\tNine 999\n", "bare.mat");
  ASSERT_NE(back, nullptr);
  ASSERT_NE(dynamic_cast<DrudeLayer*>(back.get())->reference, nullptr);
  back = Load("x\ndrude\n\t2.0 1 0 1e-3 10 1 1e15 100\n\t'Nowhere'\t999\n", "lost.mat");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(dynamic_cast<DrudeLayer*>(back.get())->reference, nullptr);
  EXPECT_TRUE(boxes.Saw("Drude Layer: Could not open file <Nowhere>"));
  // Without a base the epsilon is the term alone (and no crash).
  EXPECT_TRUE(std::isfinite(DrudeLayerEps(*back, 8000.0).real()));
}

// Gold, Johnson and Christy: (wavelength um, n, k) rows of the published file.
std::vector<std::array<double, 3>> GoldTable() {
  std::ifstream in(zt::SharedDir() + "/data/materials/Au-Johnson.yml");
  std::vector<std::array<double, 3>> rows;
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    if (line.find("data:") != std::string::npos) {
      data = true;
      continue;
    }
    if (!data) continue;
    std::istringstream s(line);
    std::array<double, 3> r{};
    if (!(s >> r[0] >> r[1] >> r[2])) {
      if (!rows.empty()) break;
      continue;
    }
    rows.push_back(r);
  }
  return rows;
}

TEST_F(DrudeTest, GoldOnABackgroundOfNine) {
  WriteNine();
  std::ifstream fits(zt::SourceDir() + "/tests/layers/dispersion/fixtures/classic_fits.txt");
  std::string word;
  double a = 0, b = 0, c = 0;
  fits >> word >> a >> b >> c >> word;
  ASSERT_EQ(word, "drude");
  std::unique_ptr<LayerBase> layer =
      Load("gold\ndrude\n\t2.0 1 0 1 1 1 1 1\n\t'Nine'\t999\n", "gold.mat");
  auto* gold = dynamic_cast<DrudeLayer*>(layer.get());
  ASSERT_NE(gold, nullptr);
  ASSERT_NE(gold->reference, nullptr);
  fits >> gold->rho >> gold->tau;
  int compared = 0;
  for (const auto& r : GoldTable()) {
    if (r[0] < 0.7 || r[0] > 1.0) continue;
    const C want = C(r[1], r[2]) * C(r[1], r[2]);
    const C got = DrudeLayerEps(*gold, r[0] * 1e4);
    EXPECT_NEAR(got.real(), want.real(), 0.10 * std::fabs(want.real())) << r[0];
    EXPECT_NEAR(got.imag(), want.imag(), 0.30 * std::fabs(want.imag())) << r[0];
    ++compared;
  }
  EXPECT_GE(compared, 5);
}

}  // namespace

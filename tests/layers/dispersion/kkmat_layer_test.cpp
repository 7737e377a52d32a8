// The Kramers-Kronig material layer (kind 13): fed with a Lorentz
// oscillator, whose e1 and e2 are an exact transform pair, it returns the
// analytic e1 (and, computing e2 from e1, the analytic e2) within the error
// of its discretisation; the poles, the near-pole sum, the range ends, its
// model block in both forms and a material that cannot be found.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>

#include "model/optics/calc_context.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/kkmat_layer.h"
#include "layers/dispersion/osc_layer.h"
#include "model/optics/layer_eval_state.h"
#include "tests/model/test_model_env.h"

namespace {

using C = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

C KkmatLayerEps(LayerBase& l, double wvl) {
  Complex e{};
  l.GetEpsilon(TheCalcContext, &e, wvl);
  return {e.re, e.im};
}

// The oscillator: e = e1inf + 10 / (3^2 - E^2 - i 0.5 E).
C Lorentz(double e, double e1inf) { return e1inf + 10.0 / C(9.0 - e * e, -0.5 * e); }

class KkTest : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerEvalState_ResetForTests();
    RegisterDispersionLayers();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = home.path();
    zt::WriteFileBytes(home.file("Osc.mat"), "oscillator\nOSC\n1\t1\n10 0.5 3\n");
    zt::WriteFileBytes(home.file("Osc0.mat"), "oscillator\nOSC\n1\t0\n10 0.5 3\n");
    zt::WriteFileBytes(home.file("Glass.mat"), "glass\nCAUCHY\n1.5 0.004 0 0 1 4000\n");
  }
  void TearDown() override {
    LayerEvalState_ResetForTests();
    ModelEnvTest::TearDown();
  }
  // A layer over the named material, range lo..hi eV, step h.
  std::unique_ptr<KkMatLayer> Over(const char* material, double lo, double hi, double h) {
    auto kk = std::make_unique<KkMatLayer>();
    std::string name = material;
    kk->SetMaterial(LoadMaterialFile(name, 0));
    kk->rangeEnd1 = 12400.0 / lo;
    kk->rangeEnd2 = 12400.0 / hi;
    kk->step = h;
    return kk;
  }
  // Largest |error| of the transformed part over 1 .. 6 eV.
  double WorstError(KkMatLayer& kk, double e1inf) {
    double worst = 0.0;
    for (double e = 1.0; e <= 6.0; e += 0.125) {
      const C got = KkmatLayerEps(kk, 12400.0 / e);
      const C want = Lorentz(e, e1inf);
      const double err = kk.calcE2 == 0 ? got.real() - want.real() : got.imag() - want.imag();
      worst = std::max(worst, std::fabs(err));
      // The other half is the material's own.
      EXPECT_NEAR(kk.calcE2 == 0 ? got.imag() : got.real(),
                  kk.calcE2 == 0 ? want.imag() : want.real(), 1e-12)
          << e;
    }
    return worst;
  }
};

// e1 from e2 over 0.05 .. 100 eV. Outside the range the oscillator's e2 adds
// less than 1e-5 (it falls as E^-3 above and as E below), and e2 vanishes at
// both ends, so what is left is the error of the rule on the smooth integrand:
// measured 6e-3 at a step of 0.05 eV, 5.9e-5 at 0.02 eV and 2.1e-6 at
// 0.01 eV over 1 .. 6 eV (peak e2 6.7): it falls about 30-fold per halving.
TEST_F(KkTest, LorentzE1FromE2) {
  auto coarse = Over("Osc", 0.05, 100.0, 0.02);
  auto fine = Over("Osc", 0.05, 100.0, 0.01);
  const double errCoarse = WorstError(*coarse, 1.0);
  const double errFine = WorstError(*fine, 1.0);
  EXPECT_LT(errCoarse, 1e-4);
  EXPECT_LT(errFine, 1e-5);
  EXPECT_LT(errFine, errCoarse / 8.0);
}

// e2 from e1: here the integrand does not vanish at the low end (e1 tends to
// 10/9 there), and the plain sum that runs to the range end leaves a
// first-order error of about h e1(0) / (pi E), 3.5e-3 at E = 1 eV for a step
// of 0.01 eV; it halves with the step. (The part below 0.001 eV adds
// (2/pi) e1(0) E_lo / E, 7e-4.)
TEST_F(KkTest, LorentzE2FromE1) {
  double err[2] = {};
  const double steps[2] = {0.01, 0.005};
  for (int i = 0; i < 2; ++i) {
    auto kk = Over("Osc0", 0.001, 100.0, steps[i]);
    kk->calcE2 = 1;
    kk->E1offset = 0.0;
    err[i] = WorstError(*kk, 0.0);
    const double bound = steps[i] * (10.0 / 9.0) / kPi + (2.0 / kPi) * (10.0 / 9.0) * 0.001;
    EXPECT_LT(err[i], 1.1 * bound) << steps[i];
  }
  EXPECT_NEAR(err[0] / err[1], 2.0, 0.3);
}

TEST_F(KkTest, PolesOffsetAndRange) {
  // A material without absorption and the default poles: e1 is the offset.
  auto glass = Over("Glass", 1.0, 5.0, 0.05);
  EXPECT_NEAR(KkmatLayerEps(*glass, 4000.0).real(), 1.0, 1e-15);
  glass->E1offset = 2.5;
  glass->PoleMag = 3.0;
  glass->PolePos = 8.0;
  glass->PoleMag2 = 1.5;
  glass->PolePos2 = 0.5;
  const double e = 12400.0 / 4000.0;
  EXPECT_NEAR(KkmatLayerEps(*glass, 4000.0).real(),
              2.5 + (2.0 / kPi) * (3.0 * 8.0 / (64.0 - e * e) + 1.5 * 0.5 / (0.25 - e * e)), 1e-12);

  // The ends may come in either order.
  auto kk = Over("Osc", 0.5, 8.0, 0.05);
  const C forward = KkmatLayerEps(*kk, 5000.0);
  std::swap(kk->rangeEnd1, kk->rangeEnd2);
  EXPECT_EQ(KkmatLayerEps(*kk, 5000.0), forward);

  // A range within five steps of E on each side leaves only the near-pole
  // sum: moving the ends inside that band changes nothing, moving them past
  // the fifth step does.
  const double e0 = 2.0;
  auto within = [&](double reach) {
    kk->rangeEnd1 = 12400.0 / (e0 - reach * 0.05);
    kk->rangeEnd2 = 12400.0 / (e0 + reach * 0.05);
    return KkmatLayerEps(*kk, 12400.0 / e0).real();
  };
  EXPECT_EQ(within(4.5), within(4.9));
  EXPECT_NE(within(4.9), within(5.1));

  // A step that is not positive has no integral: the offset alone, at once.
  kk->step = 0.0;
  kk->E1offset = 1.75;
  EXPECT_EQ(KkmatLayerEps(*kk, 5000.0).real(), 1.75);
  kk->step = -0.05;
  EXPECT_EQ(KkmatLayerEps(*kk, 5000.0).real(), 1.75);
}

TEST_F(KkTest, ParametersAndValidation) {
  KkMatLayer kk;
  EXPECT_STREQ(kk.ValidateLayer(), "Must specify a material");
  EXPECT_STREQ(kk.ShortDescription(), "");
  double range[2] = {1, 1};
  kk.GetWvlRange(range);
  EXPECT_EQ(range[0], 0.0);
  EXPECT_EQ(range[1], 0.0);
  struct Row {
    int i;
    const char* name;
    double* address;
    float low, high;
  };
  const Row rows[] = {{0, "E1offset", &kk.E1offset, -100, 1000}, {1, "PolePos", &kk.PolePos, 0, 100},
                      {2, "PoleMag", &kk.PoleMag, 0, 1000},      {3, "PolePos2", &kk.PolePos2, 0, 100},
                      {4, "PoleMag2", &kk.PoleMag2, 0, 1000}};
  for (const Row& r : rows) {
    double* address = nullptr;
    const char* name = nullptr;
    ASSERT_EQ(kk.FitParmAddress(r.i, &address, &name), 1);
    EXPECT_EQ(address, r.address);
    EXPECT_STREQ(name, r.name);
    float lo = -1e8f, hi = 1e8f, step = 0.5f;
    kk.FitParmRange(r.i, &lo, &hi, &step);
    EXPECT_EQ(lo, r.low);
    EXPECT_EQ(hi, r.high);
    EXPECT_EQ(step, 0.5f);  // the caller's
  }
  EXPECT_EQ(kk.FitParmAddress(5, nullptr, nullptr), 0);
}

TEST_F(KkTest, BlocksInBothFormsAndALostMaterial) {
  auto kk = Over("Osc", 0.5, 8.0, 0.05);
  kk->PoleMag = 2.0;
  kk->calcE2 = 1;
  const std::string path = home.file("kk.mat");
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("kk", f);
  kk->WriteMaterialBlock(f);
  std::fclose(f);
  EXPECT_EQ(zt::ReadFileBytes(path),
            "kk\nkkmat\n\t'Osc'\t1\t24800.000000 1550.000000 0.050000 1.000000 7.000000 "
            "2.000000 7.000000 0.000000");
  std::string name = path;
  std::unique_ptr<LayerBase> back(LoadMaterialFile(name, 0));
  ASSERT_NE(back, nullptr);
  auto* r = dynamic_cast<KkMatLayer*>(back.get());
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->material, nullptr);
  EXPECT_EQ(r->material->kind, 5);
  EXPECT_STREQ(r->ShortDescription(), "Osc");
  EXPECT_EQ(KkmatLayerEps(*r, 5000.0), KkmatLayerEps(*kk, 5000.0));

  // A blank-free name without quotes reads the same.
  zt::WriteFileBytes(home.file("bare.mat"),
                     "kk\nkkmat\nOsc 1 24800 1550 0.05 1 7 2 7 0\n");
  name = home.file("bare.mat");
  std::unique_ptr<LayerBase> bare(LoadMaterialFile(name, 0));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(KkmatLayerEps(*bare, 5000.0), KkmatLayerEps(*kk, 5000.0));

  // A material that cannot be found: the message and a placeholder.
  zt::WriteFileBytes(home.file("lost.mat"), "kk\nkkmat\n\t'Nowhere'\t0\t6200 3100 0.05 1 7 0 7 0\n");
  name = home.file("lost.mat");
  std::unique_ptr<LayerBase> lost(LoadMaterialFile(name, 0));
  ASSERT_NE(lost, nullptr);
  auto* l = dynamic_cast<KkMatLayer*>(lost.get());
  ASSERT_NE(l->material, nullptr);
  EXPECT_EQ(l->material->kind, 17);
  EXPECT_STREQ(l->material->name, "Dummy for Nowhere");
  EXPECT_STREQ(l->material->comment, "Error reading the Nowhere layer");
  EXPECT_TRUE(boxes.Saw("Could not open file: Nowhere"));
  EXPECT_EQ(KkmatLayerEps(*lost, 5000.0).imag(), 0.0);  // a vacuum stands in
}

}  // namespace

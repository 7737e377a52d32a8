// The PSEMI layer (kind 16): an empty layer, the simple terms of the codes
// 995 to 999 against their closed forms, the critical point through the
// per-wavelength cache against the uncached value, the imaginary floor,
// references outside the entries, parameter numbering and the material
// block through the program's material reader.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>

#include "model/optics/calc_context.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/line_shapes.h"
#include "layers/dispersion/psemi_layer.h"
#include "layers/dispersion/psemi_line_shape.h"
#include "model/optics/layer_eval_state.h"
#include "tests/model/test_model_env.h"

namespace {

using C = std::complex<double>;

C PsemiLayerEps(LayerBase& l, double wvl) {
  Complex e{};
  l.GetEpsilon(TheCalcContext, &e, wvl);
  return {e.re, e.im};
}

class PSemiTest : public ModelEnvTest {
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
};

TEST_F(PSemiTest, ANewLayerIsVacuum) {
  PSemiLayer p;
  for (double wvl : {2000.0, 5000.0, 20000.0}) EXPECT_EQ(PsemiLayerEps(p, wvl), C(1.0, 0.0));
  p.Enabled[3] = 1;
  p.Am[3] = 0.0;
  EXPECT_EQ(PsemiLayerEps(p, 5000.0), C(1.0, 0.0));
}

TEST_F(PSemiTest, CodedEntriesAreTheirSimpleTerms) {
  const double e = 2.3;
  const double wvl = 12400.0 / e;
  const double am = 3.0, br = 150.0, en = 2.4;
  const double g = 0.15 + 1e-8;
  const double s = 0.600561294 * 0.15 + 1e-8;
  const double eg = 1.1;  // the lower entry's energy for Tauc-Lorentz
  const double tlC = g;
  auto tlE2 = [&](double x) {
    return x <= eg ? 0.0
                   : am * en * tlC * (x - eg) * (x - eg) /
                         (((x * x - en * en) * (x * x - en * en) + tlC * tlC * x * x) * x);
  };
  struct Case {
    double disc;
    C want;
    bool imagOnly;
  };
  const Case cases[] = {
      {999.0, am * en * g / C(en * en - e * e, -g * e), false},
      {998.0, C(0.0, am * (std::exp(-std::pow((e - en) / s, 2)) - std::exp(-std::pow((e + en) / s, 2)))), true},
      {997.0, -am * g / C(e * e, g * e), false},
      {996.0, C(0.0, tlE2(e)), true},
      {995.0, C(am / (en * en - e * e), 0.0), false},
      {993.0, C(0.0, 0.0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disc);
    PSemiLayer p;
    p.Enabled[5] = 1;
    p.Am[5] = am;
    p.Br[5] = br;
    p.En[5] = en;
    p.En[4] = eg;  // Left of entry 5
    p.Disc[5] = c.disc;
    const C got = PsemiLayerEps(p, wvl) - 1.0;
    EXPECT_NEAR(got.imag(), std::max(c.want.imag(), 0.0), 1e-9 * (1.0 + std::abs(c.want)));
    if (!c.imagOnly) {
      EXPECT_NEAR(got.real(), c.want.real(), 1e-9 * (1.0 + std::abs(c.want)));
    }
  }
  // Tauc-Lorentz and Gaussian real parts are the kernels' own.
  PSemiLayer p;
  p.Enabled[5] = 1;
  p.Am[5] = am;
  p.Br[5] = br;
  p.En[5] = en;
  p.En[4] = eg;
  p.Disc[5] = 996.0;
  EXPECT_NEAR((PsemiLayerEps(p, wvl) - 1.0).real(), TaucLorentz(e, am, en, g, eg).re, 1e-12);
  // A pole entry exactly at its energy adds nothing.
  p.Disc[5] = 995.0;
  EXPECT_EQ(PsemiLayerEps(p, 12400.0 / 2.4), C(1.0, 0.0));
  // A Drude entry with a negative amplitude would give a negative e2: the
  // layer returns 0 instead.
  p.Disc[5] = 997.0;
  p.Am[5] = -1.0;
  EXPECT_EQ(PsemiLayerEps(p, wvl).imag(), 0.0);
}

TEST_F(PSemiTest, CriticalPointsThroughTheCache) {
  PSemiLayer cached;
  PSemiLayer plain;
  plain.FreeWvlCache();
  cached.AllocWvlCache(2);
  for (PSemiLayer* p : {&cached, &plain}) {
    p->Enabled[6] = p->Enabled[8] = 1;
    p->Am[6] = 5.0;
    p->Disc[6] = 0.2;
    p->Am[8] = 2.0;
  }
  // Entry 6 spans 2.5 .. 3.0 .. 3.5 eV (entries 5 and 7).
  const double e = 3.1;
  const Complex direct = PSemiLineShape(e, 5.0, 2.5, 3.0, 3.5, 50.0, 0.2, 0.5, 0.5, 0.0, 0.5, 0.5, 0.0);
  const Complex other = PSemiLineShape(e, 2.0, 3.5, 4.0, 4.5, 50.0, 0.0, 0.5, 0.5, 0.0, 0.5, 0.5, 0.0);
  const C want = C(1.0 + direct.re + other.re, direct.im + other.im);
  EXPECT_NEAR(std::abs(PsemiLayerEps(plain, 12400.0 / e) - want), 0.0, 1e-12);
  const double wvls[2] = {12400.0 / e, 4500.0};
  for (int pass = 0; pass < 4; ++pass) {
    if (pass == 2) cached.En[7] = plain.En[7] = 3.6;  // an end point of entry 6 moves
    if (pass == 3) cached.Am[8] = plain.Am[8] = 4.0;  // an amplitude alone
    for (int i = 0; i < 2; ++i) {
      CalcCx().CurrentWvlIndex() = i;
      // The cache keeps the unit-amplitude value and scales it afterwards.
      const C want = PsemiLayerEps(plain, wvls[i]);
      EXPECT_NEAR(std::abs(PsemiLayerEps(cached, wvls[i]) - want), 0.0, 1e-13 * std::abs(want))
          << pass << " " << i;
    }
  }
  CalcCx().CurrentWvlIndex() = 0;
  EXPECT_GT(CalcCx().CalcCounters[2], 0);  // hits
  // An entry whose ends are itself has no sides: 0 unless a code selects a term.
  PSemiLayer lone;
  lone.Enabled[0] = 1;
  lone.Right[0] = 0;
  EXPECT_EQ(PsemiLayerEps(lone, 12400.0 / 0.1), C(1.0, 0.0));
  // References outside the entries count as the entry itself.
  lone.Left[0] = -7;
  lone.Right[0] = 400;
  EXPECT_EQ(PsemiLayerEps(lone, 12400.0 / 0.1), C(1.0, 0.0));
}

TEST_F(PSemiTest, ParameterNumbers) {
  PSemiLayer p;
  p.Enabled[3] = 1;
  struct Row {
    int i, result;
    const char* name;
    const double* address;
    float low, high, step;
  };
  const Row rows[] = {
      {0, 1, "PolePos", &p.PolePos, 0.01f, 100, 0},
      {3, 1, "PoleMag2", &p.PoleMag2, 0.00001f, 1000, 0.001f},
      {403, 1, "Am3", &p.Am[3], 0.001f, 500, 0},
      {412, 1, nullptr, nullptr, 0.001f, 500, 0},  // entry 12 is not enabled
      {612, 1, "En12", &p.En[12], 0.01f, 100, 0},
      {703, 1, "Disc3", &p.Disc[3], -0.999f, 0.999f, 0.00099f},
      {1303, 1, "R2nd3", &p.R2nd[3], -1, 1, 0},
      {1003, 1, "L2nd3", &p.L2nd[3], -1, 1, 0},
      {99, 1, nullptr, nullptr, -1e8f, 1e8f, 0},
      {1499, 1, nullptr, nullptr, -1e8f, 1e8f, 0},
      {1500, 0, nullptr, nullptr, -1e8f, 1e8f, 0},
  };
  for (const Row& r : rows) {
    double* address = &p.PolePos2;
    const char* name = "x";
    EXPECT_EQ(p.FitParmAddress(r.i, &address, &name), r.result) << r.i;
    if (r.result == 1) {
      EXPECT_EQ(address, r.address) << r.i;
      if (r.name != nullptr)
        EXPECT_STREQ(name, r.name) << r.i;
      else
        EXPECT_EQ(name, nullptr) << r.i;
    }
    float lo = -1e8f, hi = 1e8f, step = 0.0f;
    p.FitParmRange(r.i, &lo, &hi, &step);
    EXPECT_EQ(lo, r.low) << r.i;
    EXPECT_EQ(hi, r.high) << r.i;
    EXPECT_EQ(step, r.step) << r.i;
  }
}

TEST_F(PSemiTest, MaterialBlockRoundTrip) {
  PSemiLayer p;
  p.PoleMag = 12.5;
  p.Enabled[2] = 1;
  p.Am[2] = 7.25;
  p.Disc[2] = 999.0;
  p.Left[9] = 4;
  const std::string path = home.file("ps.mat");
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("semi", f);
  p.WriteMaterialBlock(f);
  std::fclose(f);
  const std::string text = zt::ReadFileBytes(path);
  EXPECT_EQ(text.substr(0, 56), "semi\nPSEMI\n8.000000 12.500000 8.000000 0.000000\n0 0 1 10");
  std::string name = path;
  std::unique_ptr<LayerBase> back(LoadMaterialFile(name, 0));
  ASSERT_NE(back, nullptr);
  auto* r = dynamic_cast<PSemiLayer*>(back.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Enabled[2], 1);
  EXPECT_EQ(r->Left[9], 4);
  EXPECT_DOUBLE_EQ(r->Am[2], 7.25);
  EXPECT_EQ(PsemiLayerEps(*r, 5000.0), PsemiLayerEps(p, 5000.0));
}

}  // namespace

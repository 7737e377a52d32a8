// The general oscillator layer: every type at every form it offers against
// independent values (fixtures/genosc_reference.py), the layer's sum, the
// behaviour of forms without a formula, its fit parameters and bounds, the
// per-wavelength memo and the list operations with their fit flags.
#include "model/optics/calc_context.h"
#include "layers/dispersion/genosc_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "core/math_constants.h"
#include "tests/layers/dispersion/alloc_counter.h"
#include "layers/dispersion/line_shapes.h"
#include "model/optics/layer_eval_state.h"
#include "tests/layers/dispersion/genosc_test_support.h"
#include "tests/model/test_model_env.h"

namespace {

struct GoldenRow {
  int type, form;
  double p[7];
  double egap, wvl, re, im, tol;
};
const GoldenRow kGolden[] = {
#include "tests/layers/dispersion/fixtures/genosc_reference.inc"
};

class GenOscTest : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerEvalState_ResetForTests();
    MathConstantsInit();
  }
  void TearDown() override {
    LayerEvalState_ResetForTests();
    ModelEnvTest::TearDown();
  }
  // A layer with the given rows as oscillators 1..n, no offset.
  static void Fill(GenOscLayer& l, std::initializer_list<GenOscRow> rows) {
    l.E1Offset = 0.0;
    l.count = 0;
    for (const GenOscRow& r : rows) l.rows[++l.count] = r;
  }
  static GenOscRow Row(int type, int form, std::initializer_list<double> p) {
    return GenOscTestRow(type, form, p);
  }
  static Complex Eps(GenOscLayer& l, double wvl) {
    Complex e{};
    l.GetEpsilon(TheCalcContext, &e, wvl);
    return e;
  }
};

// ---- the golden table -----------------------------------------------------------

TEST_F(GenOscTest, EveryTypeAtEveryOfferedFormMatchesTheIndependentValues) {
  std::set<std::pair<int, int>> covered;
  double worst[kGenOscTypeCount] = {};
  for (const GoldenRow& g : kGolden) {
    GenOscLayer layer;
    GenOscRow row = Row(g.type, g.form, {g.p[0], g.p[1], g.p[2], g.p[3], g.p[4], g.p[5], g.p[6]});
    // The common band gap must come from the layer, not from the row.
    if (g.type == 16) row.parms[3] = 99.0;
    if (g.type == 25) row.parms[1] = 99.0;
    Fill(layer, {row});
    layer.Egap = g.egap;
    const Complex v = Eps(layer, g.wvl);
    const double scale = std::hypot(g.re, g.im);
    const double err = std::hypot(v.re - g.re, v.im - g.im) / scale;
    worst[g.type] = std::max(worst[g.type], err);
    EXPECT_LE(err, g.tol) << "type " << g.type << " form " << g.form << " at " << g.wvl
                          << " A: " << v.re << " + " << v.im << "i, want " << g.re << " + "
                          << g.im << "i";
    covered.insert({g.type, g.form});
  }
  // Every form a type offers is in the table.
  for (int t = 0; t < kGenOscTypeCount; ++t) {
    for (int f = 0; f < kGenOscFormCount; ++f) {
      if (GenOsc_TypeInfo(t)->forms[f] == nullptr) continue;
      EXPECT_TRUE(covered.count({t, f})) << "type " << t << " form " << f << " not checked";
    }
  }
  // The measured relative errors of the approximated shapes, for the record.
  std::printf("worst relative error: Gaussian %.2g, Gauss-Lorentz %.2g, GLAD %.2g, "
              "Tauc-Lorentz %.2g, Cody-Lorentz %.2g, Tanguy %.2g, PSemi-M0..Tri %.2g %.2g %.2g "
              "%.2g %.2g\n",
              worst[2], worst[8], worst[9], worst[7], worst[26], worst[24], worst[21], worst[27],
              worst[28], worst[29], worst[30]);
}

TEST_F(GenOscTest, GaussianRealPartAtOneIsTheDawsonValue) {
  // -(2/sqrt(pi)) F(1) = -0.6071577...
  EXPECT_NEAR(GaussianLineShape(1.0).re, -0.6071577, 1e-7);
}

// ---- the sum and the forms without a formula -----------------------------------------

TEST_F(GenOscTest, WithoutOscillatorsEpsilonIsTheOffsetAndThePoles) {
  GenOscLayer l;
  l.E1Offset = 2.5;
  l.PoleMag = 40.0;
  l.PolePos = 11.0;
  l.PoleMag2 = 0.3;
  l.PolePos2 = 0.05;
  const double e = 12400.0 / 5000.0;
  const Complex v = Eps(l, 5000.0);
  EXPECT_NEAR(v.re, 2.5 + 40.0 / (121.0 - e * e) + 0.3 / (0.0025 - e * e), 1e-13);
  EXPECT_EQ(v.im, 0.0);
  // A pole of magnitude 0 adds nothing even at its own position.
  l.PoleMag = 0.0;
  l.PoleMag2 = 0.0;
  l.PolePos = e;
  const Complex w = Eps(l, 5000.0);
  EXPECT_EQ(w.re, 2.5);
  EXPECT_EQ(w.im, 0.0);
}

TEST_F(GenOscTest, LorentzAmplitudeIsThePeakE2) {
  GenOscLayer l;
  Fill(l, {Row(0, 0, {1.0, 3.0, 0.2})});
  const Complex v = Eps(l, 12400.0 / 3.0);
  EXPECT_NEAR(v.im, 1.0, 1e-12);
  EXPECT_NEAR(v.re, 0.0, 1e-12);
}

TEST_F(GenOscTest, GaussianWidthIsTheFullWidthAtHalfMaximum) {
  // e2 = a (1 - exp(-(2c/s)^2)) at x = c; half of it Br/2 away.
  GenOscLayer l;
  Fill(l, {Row(2, 0, {1.0, 3.0, 0.2})});
  const double peak = Eps(l, 12400.0 / 3.0).im;
  EXPECT_NEAR(peak, 1.0, 1e-12);
  EXPECT_NEAR(Eps(l, 12400.0 / 3.1).im, 0.5, 1e-8);
  EXPECT_NEAR(Eps(l, 12400.0 / 2.9).im, 0.5, 1e-8);
}

TEST_F(GenOscTest, FormsWithoutAFormulaGiveZeroOrTheConstantPart) {
  const double L = 4000.0;
  const int unoffered[] = {3, 4, 8, 9};
  for (int f : unoffered) {
    for (int t : {0, 1, 2, 3, 6, 8, 9, 10, 11}) {
      GenOscLayer l;
      GenOscRow r = Row(t, f, {1.0, 3.0, 0.2, 0.5, 0.5, 0.1});
      Fill(l, {r});
      const Complex v = Eps(l, L);
      EXPECT_EQ(v.re, 0.0) << "type " << t << " form " << f;
      EXPECT_EQ(v.im, 0.0) << "type " << t << " form " << f;
    }
    GenOscLayer a;
    Fill(a, {Row(12, f, {11.7, 0.06, 0.002, 2.5})});
    EXPECT_EQ(Eps(a, L).re, 2.5);
    GenOscLayer b;
    Fill(b, {Row(13, f, {11.7, 0.06, 0.002, 0.07})});
    EXPECT_NEAR(Eps(b, L).re, 11.7 * (0.06 / 0.07) * (0.06 / 0.07), 1e-13);
  }
}

TEST_F(GenOscTest, IonicTermsGiveTheStaticValueAtZeroFrequency) {
  // At x -> 0 (a very long wavelength) both give edc.
  GenOscLayer a;
  Fill(a, {Row(12, 0, {11.7, 0.06, 0.002, 2.5})});
  EXPECT_NEAR(Eps(a, 1e12).re, 11.7, 1e-9);
  GenOscLayer b;
  Fill(b, {Row(13, 0, {11.7, 0.06, 0.002, 0.07})});
  EXPECT_NEAR(Eps(b, 1e12).re, 11.7, 1e-9);
}

TEST_F(GenOscTest, InvalidTypeCodesAreEvaluatedAsLorentz) {
  GenOscLayer lor, odd;
  Fill(lor, {Row(0, 0, {1.0, 3.0, 0.2})});
  Fill(odd, {Row(31, 0, {1.0, 3.0, 0.2}), Row(-4, 0, {1.0, 3.0, 0.2})});
  const Complex a = Eps(lor, 5000.0);
  const Complex b = Eps(odd, 5000.0);
  EXPECT_DOUBLE_EQ(b.re, 2.0 * a.re);
  EXPECT_DOUBLE_EQ(b.im, 2.0 * a.im);
}

TEST_F(GenOscTest, DisabledOscillatorsAreNotEvaluated) {
  GenOscLayer l;
  GenOscRow off = Row(7, 0, {100.0, 3.6, 2.4, 1.2});
  off.enabled = 0;
  Fill(l, {off});
  CalcCx().CalcCounters[3] = 0;
  const Complex v = Eps(l, 5000.0);
  EXPECT_EQ(v.re, 0.0);
  EXPECT_EQ(v.im, 0.0);
  EXPECT_EQ(CalcCx().CalcCounters[3], 0);
}

TEST_F(GenOscTest, CommonGapTypesFollowTheLayersGap) {
  GenOscLayer l;
  Fill(l, {Row(16, 0, {120.0, 3.6, 2.4, 0.0})});
  l.Egap = 1.2;
  const Complex a = Eps(l, 4000.0);
  EXPECT_EQ(l.rows[1].parms[3], 1.2);
  l.Egap = 1.6;
  const Complex b = Eps(l, 4000.0);
  EXPECT_NE(a.im, b.im);
  const Complex tl = TaucLorentz(12400.0 / 4000.0, 120.0, 3.6, 2.4, 1.6);
  EXPECT_NEAR(b.re, tl.re, 1e-12);
  EXPECT_NEAR(b.im, tl.im, 1e-12);
}

TEST_F(GenOscTest, DrudeRhoTauInLogFormUsesTenToTheRho) {
  GenOscLayer a, b;
  Fill(a, {Row(14, 5, {-3.0, 10.0, 1.0})});
  Fill(b, {Row(14, 0, {0.001, 10.0, 1.0})});
  const Complex x = Eps(a, 9000.0), y = Eps(b, 9000.0);
  EXPECT_NEAR(x.re, y.re, 1e-12 * std::fabs(y.re));
  EXPECT_NEAR(x.im, y.im, 1e-12 * std::fabs(y.im));
}

// ---- fit parameters -----------------------------------------------------------------

TEST_F(GenOscTest, FitParametersAreNamedByLabelAndRow) {
  GenOscLayer l;
  Fill(l, {Row(0, 0, {1, 3, 0.2}), Row(5, 0, {1.45, 0.01}), Row(8, 0, {1, 3, 0.2})});
  double* a = nullptr;
  const char* n = nullptr;
  ASSERT_EQ(l.FitParmAddress(4, &a, &n), 1);
  EXPECT_STREQ(n, "E1Offset");
  EXPECT_EQ(a, &l.E1Offset);
  EXPECT_EQ(l.FitParmAddress(7, &a, &n), 1);  // 6..9 name nothing
  EXPECT_EQ(a, nullptr);
  ASSERT_EQ(l.FitParmAddress(21, &a, &n), 1);
  EXPECT_STREQ(n, "Bn2");
  EXPECT_EQ(a, &l.rows[2].parms[1]);
  // Ck of a Cauchy row and the derived widths of Gauss-Lorentz: no address,
  // the enumeration goes on.
  EXPECT_EQ(l.FitParmAddress(25, &a, &n), 1);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(l.FitParmAddress(34, &a, &n), 1);
  EXPECT_EQ(a, nullptr);
  ASSERT_EQ(l.FitParmAddress(33, &a, &n), 1);
  EXPECT_STREQ(n, "Bmix3");
  EXPECT_EQ(l.FitParmAddress(39, &a, &n), 1);
  EXPECT_EQ(l.FitParmAddress(40, &a, &n), 0);
}

TEST_F(GenOscTest, DefaultBoundsComeFromTheFormsTable) {
  GenOscLayer l;
  Fill(l, {Row(0, 0, {1, 3, 0.2}), Row(0, 5, {1, 3, 0.2}), Row(24, 5, {}), Row(14, 5, {})});
  struct Case {
    int i;
    float low, high, step;
  } cases[] = {
      {1, 0.0f, 1000.0f, 0.001f},     // PoleMag
      {4, -10.0f, 30.0f, 0.0001f},    // E1Offset
      {0, 0.0f, 100.0f, 7.0f},        // PolePos keeps the caller's step
      {10, -1e7f, 1e9f, 1e-5f},       // Amp1
      {11, 1e-4f, 100.0f, 0.01f},     // En1 in eV
      {12, 1e-4f, 10.0f, 7.0f},       // Br1, step kept
      {21, 1.0f, 1e6f, 0.01f},        // En2 in 1/cm
      {22, 0.01f, 50000.0f, 7.0f},    // Br2 in 1/cm
      {32, 1e-6f, 500.0f, 7.0f},      // Tanguy Br stays
      {34, -20.0f, 20.0f, 0.01f},     // lng step in the second table
      {40, -9.0f, 3.0f, 7.0f},        // log rho
  };
  for (const Case& c : cases) {
    float lo = -5.0f, hi = 5.0f, st = 7.0f;
    l.FitParmRange(c.i, &lo, &hi, &st);
    EXPECT_EQ(lo, c.low) << c.i;
    EXPECT_EQ(hi, c.high) << c.i;
    EXPECT_EQ(st, c.step) << c.i;
  }
}

// ---- the memo ----------------------------------------------------------------------------

TEST_F(GenOscTest, MemoIsSizedByTheAnnouncedWavelengthCount) {
  GenOscLayer l;
  EXPECT_EQ(l.wvlCacheCount, 1);  // one block from the constructor
  CalcCx().BandwidthNodeCount = 7;
  ASSERT_EQ(l.AllocEpsTable(TheCalcContext), 1);
  EXPECT_EQ(l.wvlCacheCount, 7);
  EXPECT_EQ(l.memoBlocks, 7);
  l.AllocWvlCache(3);  // a smaller count keeps the storage
  EXPECT_EQ(l.wvlCacheCount, 3);
  EXPECT_EQ(l.memoBlocks, 7);
  l.AllocWvlCache(0);
  EXPECT_EQ(l.wvlCacheCount, 1);
  l.FreeWvlCache();
  EXPECT_EQ(l.memo, nullptr);
  EXPECT_EQ(l.wvlCacheCount, 0);
}

TEST_F(GenOscTest, MemoIsFreedWhenTheInternalCachesAreSwitchedOff) {
  GenOscLayer l;
  l.AllocWvlCache(5);
  ASSERT_NE(l.memo, nullptr);
  CalcCx().InternalCacheOff = 1;
  AllocAllWvlCaches();
  EXPECT_EQ(l.memo, nullptr);
  EXPECT_EQ(l.wvlCacheCount, 0);
  GenOscLayer fresh;  // made while off: no memo at all
  EXPECT_EQ(fresh.memo, nullptr);
  Fill(fresh, {Row(0, 0, {1, 3, 0.2})});
  const Complex v = Eps(fresh, 5000.0);
  EXPECT_GT(v.im, 0.0);
}

TEST_F(GenOscTest, MemoNeverAnswersForAnotherWavelengthOrOtherParameters) {
  GenOscLayer l;
  Fill(l, {Row(0, 0, {1, 3, 0.2}), Row(7, 0, {120, 3.6, 2.4, 1.2}), Row(8, 0, {1, 3, 0.2, 0.5}),
           Row(26, 0, {60, 3.4, 2, 1.6, 1, 0.3, 0.05})});
  l.AllocWvlCache(4);
  GenOscLayer plain;  // the same rows, no memo
  plain.FreeWvlCache();
  // A random walk over wavelength indices, wavelengths and parameters; every
  // value must equal the memo-free one bit for bit.
  std::srand(7);
  const double wvls[] = {3000.0, 4000.0, 5000.0, 6000.0, 7000.0};
  int hits = 0;
  for (int step = 0; step < 400; ++step) {
    CalcCx().CurrentWvlIndex() = std::rand() % 5;  // index 4 is beyond the memo
    const double wvl = wvls[std::rand() % 5];
    const int r = 1 + std::rand() % 4;
    const int k = std::rand() % 10;
    if (std::rand() % 3 == 0) l.rows[r].parms[k] *= 1.0 + 1e-9 * (std::rand() % 3);
    if (step % 50 == 0) l.rows[r].form = l.rows[r].form == 0 ? 1 : 0;
    plain.count = l.count;
    plain.E1Offset = l.E1Offset;
    for (int i = 1; i <= l.count; ++i) plain.rows[i] = l.rows[i];
    const int before = CalcCx().CalcCounters[2];
    const Complex a = Eps(l, wvl);
    hits += CalcCx().CalcCounters[2] - before;
    const Complex b = Eps(plain, wvl);
    ASSERT_EQ(a.re, b.re) << "step " << step;
    ASSERT_EQ(a.im, b.im) << "step " << step;
  }
  EXPECT_GT(hits, 50);  // the memo did serve
}

TEST_F(GenOscTest, MemoSkipsUnchangedRowsAndIgnoresTheTrailingParameters) {
  GenOscLayer l;
  Fill(l, {Row(7, 0, {120, 3.6, 2.4, 1.2}), Row(0, 0, {1, 3, 0.2})});
  CalcCx().CurrentWvlIndex() = 0;
  const Complex a = Eps(l, 5000.0);
  CalcCx().CalcCounters[2] = CalcCx().CalcCounters[3] = 0;
  l.rows[2].parms[1] = 3.1;  // one oscillator varied
  l.rows[1].parms[8] = 5.0;  // a parameter no type reads
  Eps(l, 5000.0);
  EXPECT_EQ(CalcCx().CalcCounters[2], 1);
  EXPECT_EQ(CalcCx().CalcCounters[3], 1);
  l.rows[2].parms[1] = 3.0;
  const Complex b = Eps(l, 5000.0);
  EXPECT_EQ(a.re, b.re);
  EXPECT_EQ(a.im, b.im);
}

TEST_F(GenOscTest, EpsilonAllocatesNothing) {
  GenOscLayer l;
  for (int t = 0; t < kGenOscTypeCount; ++t) {
    GenOscRow r;
    r.type = t;
    l.GenOsc_SetOscDefaults(r);
    l.rows[++l.count] = r;
  }
  l.AllocWvlCache(3);
  const long before = zt::AllocationsOnThisThread();
  for (int i = 0; i < 6; ++i) {
    CalcCx().CurrentWvlIndex() = i % 4;  // index 3 lies beyond the memo
    Eps(l, 3000.0 + 500.0 * i);
  }
  EXPECT_EQ(zt::AllocationsOnThisThread() - before, 0);
}

// ---- list operations -------------------------------------------------------------------------

class GenOscListTest : public GenOscTest {
 protected:
  // The layer as layer 1 of model 0 (a stack of our own, put back after).
  void SetUp() override {
    GenOscTest::SetUp();
    layer = new GenOscLayer();
    slot = std::make_unique<ModelZeroSlot>(layer);
  }
  void TearDown() override {
    slot.reset();
    delete layer;
    GenOscTest::TearDown();
  }
  void Flag(int parm) { ports::Fit().AddRemoveDefault(1, 1, parm, 0, 1); }
  bool Flagged(int parm) { return ports::Fit().IsFitParm(1, 1, parm, 0) != 0; }
  GenOscLayer* layer = nullptr;
  std::unique_ptr<ModelZeroSlot> slot;
};

TEST_F(GenOscListTest, TheTwoHundredAndFirstOscillatorIsRefused) {
  for (int i = 0; i < kGenOscMaxRows; ++i) ASSERT_EQ(layer->GenOsc_AppendRow(), i + 1);
  EXPECT_EQ(layer->GenOsc_AppendRow(), 0);
  EXPECT_EQ(layer->count, kGenOscMaxRows);
  EXPECT_TRUE(boxes.Saw("Maximum # of oscillators exceeded!"));
  // The new rows are copies of the template, switched on.
  EXPECT_EQ(layer->rows[5].parms[1], 3.0);
  EXPECT_EQ(layer->rows[5].enabled, 1);
}

TEST_F(GenOscListTest, SwappingAndDeletingMoveTheFitFlags) {
  for (int i = 0; i < 4; ++i) layer->GenOsc_AppendRow();
  for (int r = 1; r <= 4; ++r) layer->rows[r].parms[0] = r;
  Flag(11);  // En1
  Flag(32);  // Br3
  layer->GenOsc_SwapRows(1);
  EXPECT_EQ(layer->rows[1].parms[0], 2.0);
  EXPECT_TRUE(Flagged(21));
  EXPECT_FALSE(Flagged(11));
  EXPECT_TRUE(Flagged(32));
  Flag(40);  // Amp4
  layer->GenOsc_DeleteRows(2, 3);  // the rows of parameters 1 and 3 go
  EXPECT_EQ(layer->count, 2);
  EXPECT_EQ(layer->rows[2].parms[0], 4.0);
  EXPECT_FALSE(Flagged(21));
  EXPECT_FALSE(Flagged(32));
  EXPECT_TRUE(Flagged(20));  // Amp4 is now Amp2
  EXPECT_FALSE(Flagged(40));
  layer->GenOsc_CopyRow(2, 1, 1);
  EXPECT_TRUE(Flagged(10));
  EXPECT_EQ(layer->rows[1].parms[0], 4.0);
}

TEST_F(GenOscTest, DefaultsOfTheCarrierTypesFillTheDerivedPair) {
  GenOscLayer l;
  GenOscRow r;
  r.type = 14;
  l.GenOsc_SetOscDefaults(r);
  EXPECT_EQ(r.parms[0], 0.1);
  EXPECT_EQ(r.parms[1], 1.0);
  // N = 3.548916364675738e18 mstar / (rho tau), mu = 1/(N rho q).
  EXPECT_NEAR(r.parms[3], 3.548916364675738e19, 1e5);
  EXPECT_NEAR(r.parms[4], 1.0 / (3.548916364675738e19 * 0.1 * 1.60218e-19), 1e-12);
  r.type = 16;
  l.Egap = 1.7;
  l.GenOsc_SetOscDefaults(r);
  EXPECT_EQ(r.parms[3], 1.7);
  EXPECT_EQ(r.enabled, 1);
}

}  // namespace

// Type and form conversion of general oscillator rows: the cases worked out
// by hand, the curves that must stay the same, every two-way pair of the
// matrix there and back, and the one-way and refused pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "layers/dispersion/genosc_layer.h"
#include "model/optics/layer_eval_state.h"
#include "tests/layers/dispersion/genosc_test_support.h"
#include "tests/model/test_model_env.h"

namespace {

constexpr double kCm = 8064.5161290322585;  // 1/cm per eV

class GenOscConvert : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerEvalState_ResetForTests();
    slot = std::make_unique<ModelZeroSlot>(&layer);
  }
  void TearDown() override {
    slot.reset();
    LayerEvalState_ResetForTests();
    ModelEnvTest::TearDown();
  }
  static GenOscRow Row(int type, int form, std::initializer_list<double> p) {
    return GenOscTestRow(type, form, p);
  }
  // The row's term at a wavelength (Angstrom), through the layer.
  Complex Term(GenOscRow row, double wvl) {
    row.enabled = 1;
    return layer.GenOsc_OscTermOf(row, wvl, 1.0 / wvl);
  }
  void ExpectSameCurve(const GenOscRow& a, const GenOscRow& b, double tol) {
    for (double wvl : {1500.0, 2500.0, 4000.0, 6328.0, 12000.0, 50000.0}) {
      const Complex x = Term(a, wvl), y = Term(b, wvl);
      const double scale = std::max(1e-3, std::hypot(x.re, x.im));
      EXPECT_NEAR(y.re, x.re, tol * scale) << "type " << a.type << "/" << a.form << " -> "
                                           << b.type << "/" << b.form << " at " << wvl;
      EXPECT_NEAR(y.im, x.im, tol * scale) << "type " << a.type << "/" << a.form << " -> "
                                           << b.type << "/" << b.form << " at " << wvl;
    }
  }
  GenOscLayer layer;
  std::unique_ptr<ModelZeroSlot> slot;
};

TEST_F(GenOscConvert, LorentzToWavenumbersAndToTheWidthForm) {
  GenOscRow r = Row(0, 0, {1.0, 3.0, 0.2});
  const GenOscRow start = r;
  ASSERT_EQ(layer.GenOsc_ConvertOsc(r, 0, 5), 1);
  EXPECT_EQ(r.form, 5);
  EXPECT_NEAR(r.parms[1], 24193.548387096776, 1e-9);
  EXPECT_NEAR(r.parms[2], 1612.9032258064517, 1e-10);
  EXPECT_NEAR(r.parms[0], 1.0, 1e-15);
  ExpectSameCurve(start, r, 1e-12);
  ASSERT_EQ(layer.GenOsc_ConvertOsc(r, 0, 0), 1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.parms[k], start.parms[k], 1e-14 * start.parms[k]);
  GenOscRow w = start;
  layer.GenOsc_ConvertOsc(w, 0, 1);
  EXPECT_NEAR(w.parms[0], 0.2, 1e-15);
  ExpectSameCurve(start, w, 1e-12);
}

TEST_F(GenOscConvert, PeakTypesShareTheirParametersInOneForm) {
  GenOscRow r = Row(0, 2, {1.5, 3.0, 0.2});
  ASSERT_EQ(layer.GenOsc_ConvertOsc(r, 2, 2), 1);
  EXPECT_EQ(r.type, 2);
  EXPECT_EQ(r.parms[0], 1.5);
  EXPECT_EQ(r.parms[1], 3.0);
  EXPECT_EQ(r.parms[2], 0.2);
}

TEST_F(GenOscConvert, PoleAndSellmeierDescribeTheSameCurve) {
  // Every form of each into every form of the other and back.
  for (int f1 : {0, 1, 2, 5, 6, 7}) {
    for (int f2 : {0, 1, 2, 5, 6, 7}) {
      GenOscRow pole = Row(3, 0, {2.0, 9.0});
      layer.GenOsc_ConvertOsc(pole, 3, f1);
      const GenOscRow start = pole;
      GenOscRow sell = pole;
      ASSERT_EQ(layer.GenOsc_ConvertOsc(sell, 4, f2), 1);
      EXPECT_EQ(sell.type, 4);
      ExpectSameCurve(start, sell, 1e-11);
      ASSERT_EQ(layer.GenOsc_ConvertOsc(sell, 3, f1), 1);
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(sell.parms[k], start.parms[k], 1e-11 * std::fabs(start.parms[k]))
            << f1 << " " << f2;
    }
  }
  // Malitson's first fused-silica term (nm) as a pole at 1240/68.4043 eV.
  GenOscRow s = Row(4, 0, {0.6961663 / (68.4043 * 68.4043), 68.4043});
  GenOscRow p = s;
  layer.GenOsc_ConvertOsc(p, 3, 0);
  EXPECT_NEAR(p.parms[1], 1240.0 / 68.4043, 1e-12);
  ExpectSameCurve(s, p, 1e-11);
}

TEST_F(GenOscConvert, DrudeFamilyThroughResistivityAndCarriers) {
  const double A = 3.0, Br = 0.2, mstar = 0.3;
  GenOscRow d = Row(6, 0, {A, Br, mstar});
  GenOscRow rt = d;
  ASSERT_EQ(layer.GenOsc_ConvertOsc(rt, 14, 0), 1);
  // rho = hbar/(eps0 A), tau = hbar/Br with the Drude constants.
  const double rho = 6.5817e-16 / (A * 8.8542e-14);
  const double tau = 0.65817 / Br;
  const double n = 3.548916364675738e18 * mstar / (rho * tau);
  const double mu = 1.0 / (n * rho * 1.60218e-19);
  EXPECT_NEAR(rt.parms[0], rho, 1e-14 * rho);
  EXPECT_NEAR(rt.parms[1], tau, 1e-14 * tau);
  EXPECT_EQ(rt.parms[2], mstar);
  EXPECT_NEAR(rt.parms[3], n, 1e-14 * n);
  EXPECT_NEAR(rt.parms[4], mu, 1e-14 * mu);
  ExpectSameCurve(d, rt, 1e-12);

  // Into carriers, asked in the log form: the form becomes 0.
  GenOscRow nm = d;
  ASSERT_EQ(layer.GenOsc_ConvertOsc(nm, 15, 5), 1);
  EXPECT_EQ(nm.form, 0);
  EXPECT_NEAR(nm.parms[0], n, 1e-14 * n);
  EXPECT_NEAR(nm.parms[1], mu, 1e-14 * mu);
  EXPECT_NEAR(nm.parms[3], rho, 1e-14 * rho);
  // tau = mu mstar 0.5686002821156175 gives back hbar/Br.
  EXPECT_NEAR(nm.parms[4], tau, 1e-12 * tau);
  ExpectSameCurve(d, nm, 1e-12);

  // Carriers in the log form and back to the plain Drude in wavenumbers.
  GenOscRow lg = nm;
  layer.GenOsc_ConvertOsc(lg, 15, 5);
  EXPECT_NEAR(lg.parms[0], std::log10(n), 1e-13);
  EXPECT_NEAR(lg.parms[3], std::log10(rho), 1e-13);
  ExpectSameCurve(d, lg, 1e-12);
  GenOscRow back = lg;
  layer.GenOsc_ConvertOsc(back, 6, 5);
  EXPECT_NEAR(back.parms[0], A * kCm, 1e-10 * A * kCm);
  EXPECT_NEAR(back.parms[1], Br * kCm, 1e-10 * Br * kCm);
  ExpectSameCurve(d, back, 1e-10);
}

// Parameters for the round trips where the defaults would not do (a zero
// that a floor replaces).
GenOscRow Start(GenOscLayer& l, int type) {
  GenOscRow r;
  r.type = type;
  l.GenOsc_SetOscDefaults(r);
  if (type == 5) r.parms[3] = 0.02;  // Ak 0 has no logarithm
  // The carrier defaults (0.1 Ohm cm, 0.1 per cm^3) lie below the plain
  // Drude's amplitude floor: start from a metal-like film instead.
  if (type == 14 || type == 15) {
    r.parms[0] = type == 14 ? 1e-3 : 1e20;
    r.parms[1] = type == 14 ? 10.0 : 50.0;
    r.parms[2] = 0.3;
    l.GenOsc_ConvertOsc(r, type, 0);
  }
  if (type == 12) {
    const double p[4] = {11.7, 0.06, 0.002, 2.5};
    for (int k = 0; k < 4; ++k) r.parms[k] = p[k];
  }
  if (type == 13) {
    const double p[4] = {11.7, 0.06, 0.002, 0.07};
    for (int k = 0; k < 4; ++k) r.parms[k] = p[k];
  }
  return r;
}

TEST_F(GenOscConvert, EveryTwoWayPairReturnsItsParameters) {
  layer.Egap = 3.5;  // the Tauc-Lorentz default gap, and a Tanguy gap below
  int pairs = 0;
  for (int t = 0; t < kGenOscTypeCount; ++t) {
    for (int t2 = 0; t2 < kGenOscTypeCount; ++t2) {
      if (!GenOsc_ConversionAllowed(t, t2) || !GenOsc_ConversionAllowed(t2, t)) continue;
      for (int f = 0; f < kGenOscFormCount; ++f) {
        if (GenOsc_TypeInfo(t)->forms[f] == nullptr) continue;
        for (int f2 = 0; f2 < kGenOscFormCount; ++f2) {
          if (GenOsc_TypeInfo(t2)->forms[f2] == nullptr) continue;
          if (t == 25 || t2 == 25 || t == 16 || t2 == 16) layer.Egap = t <= 16 ? 3.5 : 2.0;
          GenOscRow r = Start(layer, t);
          layer.GenOsc_ConvertOsc(r, t, f);
          const GenOscRow start = r;
          layer.GenOsc_ConvertOsc(r, t2, f2);
          layer.GenOsc_ConvertOsc(r, t, f);
          // From the plain Drude the carrier types always land in form 0;
          // their own form change brings the logarithms back.
          if (t2 == 6 && (t == 14 || t == 15) && f != 0) {
            EXPECT_EQ(r.form, 0);
            layer.GenOsc_ConvertOsc(r, t, f);
          }
          ++pairs;
          EXPECT_EQ(r.type, t);
          EXPECT_EQ(r.form, f);
          for (int k = 0; k < GenOsc_TypeInfo(t)->parmCount; ++k) {
            EXPECT_NEAR(r.parms[k], start.parms[k], 1e-10 * std::fabs(start.parms[k]) + 1e-300)
                << t << "/" << f << " -> " << t2 << "/" << f2 << " parameter " << k;
          }
        }
      }
    }
  }
  EXPECT_GT(pairs, 150);
}

TEST_F(GenOscConvert, ConversionsThatKeepTheCurveDoSo) {
  layer.Egap = 1.2;
  // The kernels add fixed 1e-8 floors to widths, which do not scale with
  // the unit: those curves agree to the floor's share of the width.
  struct Case {
    GenOscRow from;
    int type, form;
    double tol = 1e-9;
  } cases[] = {
      {Row(12, 0, {11.7, 0.06, 0.002, 2.5}), 13, 5},
      {Row(13, 5, {11.7, 483.87, 16.13, 564.52}), 12, 0},
      {Row(7, 0, {120, 3.6, 2.4, 1.2}), 16, 0},
      {Row(24, 0, {20, 1.2, 0.02, 0.01, 1.6}), 25, 0},
      {Row(0, 0, {1.5, 3.0, 0.2}), 12, 5},   // one way
      {Row(1, 6, {1.5, 24000.0, 1600.0}), 1, 2},
      {Row(2, 7, {1.5, 24000.0, 1600.0}), 2, 0},
      {Row(11, 0, {1.5, 0.06, 0.002, 0.07, 0.003}), 11, 6, 2e-5},
      {Row(10, 1, {1.5, 3.0, 0.2, 30.0, 0.5}), 10, 7},
      {Row(8, 0, {1.5, 3.0, 0.2, 0.5}), 8, 6, 1e-6},
      {Row(9, 5, {1.5, 24000.0, 1600.0, 0.2, 1.0, 0.3}), 9, 1, 1e-6},
      {Row(5, 0, {1.45, 0.01, 0.0002, 0.02, 1.5, 3.1}), 5, 5},
  };
  for (Case& c : cases) {
    GenOscRow to = c.from;
    layer.GenOsc_ConvertOsc(c.from, c.from.type, c.from.form);  // derived widths
    ASSERT_EQ(layer.GenOsc_ConvertOsc(to, c.type, c.form), 1);
    ExpectSameCurve(c.from, to, c.tol);
  }
}

TEST_F(GenOscConvert, OneWayConversionsBehaveAsDescribed) {
  // Lorentz into TOLO: the new term is 1 plus the old one.
  const GenOscRow lor = Row(0, 0, {1.5, 3.0, 0.2});
  GenOscRow tolo = lor;
  ASSERT_EQ(layer.GenOsc_ConvertOsc(tolo, 11, 0), 1);
  EXPECT_EQ(tolo.parms[0], 1.0);
  EXPECT_EQ(tolo.parms[4], 0.2);
  for (double wvl : {2000.0, 4133.0, 9000.0}) {
    const Complex a = Term(lor, wvl), b = Term(tolo, wvl);
    // To the share of the kernel's 1e-8 width floors in the width 0.2.
    EXPECT_NEAR(b.re, 1.0 + a.re, 1e-7);
    EXPECT_NEAR(b.im, a.im, 1e-7);
  }
  // A negative amplitude takes the other root.
  GenOscRow neg = Row(0, 0, {-40.0, 3.0, 0.2});
  layer.GenOsc_ConvertOsc(neg, 11, 0);
  EXPECT_EQ(neg.parms[0], -1.0);
  EXPECT_NEAR(neg.parms[3], std::sqrt(-3.0 * (3.0 - 40.0 * 0.2)), 1e-12);
  // Into Gauss-Lorentz the derived widths are filled at once, and there is
  // no way back to Lorentz.
  GenOscRow gl = lor;
  ASSERT_EQ(layer.GenOsc_ConvertOsc(gl, 8, 0), 1);
  EXPECT_NEAR(gl.parms[4], (0.2 + 1e-8) / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(gl.parms[5], (0.2 + 1e-8) / std::sqrt(2.0), 1e-12);
  const GenOscRow kept = gl;
  EXPECT_EQ(layer.GenOsc_ConvertOsc(gl, 0, 0), 0);
  EXPECT_EQ(std::memcmp(&gl, &kept, sizeof gl), 0);
  ASSERT_EQ(layer.GenOsc_ConvertOsc(gl, 9, 0), 1);
  EXPECT_EQ(layer.GenOsc_ConvertOsc(gl, 8, 0), 0);
  // Into CPPB the exponent becomes 1 and the phase stays.
  GenOscRow cp = Row(0, 0, {1.5, 3.0, 0.2, 45.0});
  layer.GenOsc_ConvertOsc(cp, 10, 0);
  EXPECT_EQ(cp.parms[3], 45.0);
  EXPECT_EQ(cp.parms[4], 1.0);
  // Ionic1 to itself floors a zero einf.
  GenOscRow ion = Row(12, 0, {1.0, 3.0, 0.0, 0.0});
  layer.GenOsc_ConvertOsc(ion, 12, 0);
  EXPECT_EQ(ion.parms[3], 1e-8);
  // Cauchy's Urbach amplitude between its plain and log forms.
  GenOscRow cy = Row(5, 0, {1.45, 0.01, 0, 0.0, 1.5, 3.1});
  layer.GenOsc_ConvertOsc(cy, 5, 5);
  EXPECT_EQ(cy.parms[3], -12.0);
}

TEST_F(GenOscConvert, RefusedPairsLeaveTheRowAndItsFlagsAlone) {
  layer.count = 1;
  layer.rows[1] = Row(5, 0, {1.45, 0.01});
  FitParmEntry e;
  e.layer = 1;
  e.kind = 1;
  e.parm = 10;
  e.model = 0;
  e.low = -3.0f;
  e.high = 3.0f;
  e.step = 0.5f;
  fits.entries.push_back(e);
  const GenOscRow before = layer.rows[1];
  EXPECT_EQ(layer.GenOsc_ConvertOsc(layer.rows[1], 0, 0, 1), 0);   // Cauchy -> Lorentz
  EXPECT_EQ(layer.GenOsc_ConvertOsc(layer.rows[1], 5, 10, 1), 0);  // no form 10
  EXPECT_EQ(layer.GenOsc_ConvertOsc(layer.rows[1], 31, 0, 1), 0);  // no type 31
  EXPECT_EQ(std::memcmp(&layer.rows[1], &before, sizeof before), 0);
  EXPECT_EQ(fits.entries[0].low, -3.0f);
  // An allowed change of form resets the bounds to the new form's.
  ASSERT_EQ(layer.GenOsc_ConvertOsc(layer.rows[1], 5, 5, 1), 1);
  EXPECT_EQ(fits.entries[0].low, 0.1f);
  EXPECT_EQ(fits.entries[0].high, 10.0f);
  EXPECT_EQ(fits.entries[0].step, 0.0f);
  // A row of unknown type converts to nothing.
  GenOscRow odd = Row(31, 0, {1, 3, 0.2});
  EXPECT_EQ(layer.GenOsc_ConvertOsc(odd, 0, 0), 0);
}

}  // namespace

// The polynomial, oscillator and rational-function alloy materials: their
// blocks, the interpolation and oscillator cases, the rational basis against
// scipy's Legendre polynomials (fixtures/rational_reference.py) and the
// Dawson kernel against mpmath (fixtures/gauss_dawson_reference.py).
#include "model/optics/calc_context.h"
#include "model/layer_companions.h"
#include "layers/dispersion/poly_alloy_layers.h"
#include "layers/dispersion/rational_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "layers/dispersion/dispersion_layers.h"
#include "tests/model/test_model_env.h"

namespace {

#include "tests/layers/dispersion/fixtures/gauss_dawson_reference.inc"
#include "tests/layers/dispersion/fixtures/rational_reference.inc"

// Loads material text through the program's own reader, so a test covers parsing and evaluation
// together. Each test writes its block to m.mat in the test's home folder, gets a typed layer back
// from Load and evaluates it with Eps at a photon energy.
class PolyAlloyTest : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    // The kinds are cleared before registering, so the table holds this registration and nothing
    // left by an earlier test.
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    // Load passes the bare name "m", without folder or extension, so the reader finds m.mat
    // through this folder entry.
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = home.path();
  }
  void TearDown() override {
    ModelEnvTest::TearDown();
    LayerKinds_ResetForTests();
  }
  // Puts a title line before the body, as a material file begins with one, and hands the layer to
  // the caller as owner. A null result means either that the reader refused the block or that it
  // built a layer of another type.
  template <class T>
  std::unique_ptr<T> Load(const std::string& body) {
    zt::WriteFileBytes(home.file("m.mat"), "test material\n" + body);
    std::string name = "m";
    LayerBase* layer = LoadMaterialFile(name, 0);
    if (layer == nullptr) return nullptr;
    T* typed = dynamic_cast<T*>(layer);
    // A failed cast leaves the loaded layer without an owner, so it is deleted here; the empty
    // pointer returned below then reports the mismatch.
    if (typed == nullptr) delete layer;
    return std::unique_ptr<T>(typed);
  }
  // Takes the energy E in eV and asks the layer at the wavelength 12400 / E in Angstrom, so 2 eV
  // becomes 6200. E must not be 0.
  Complex Eps(LayerBase& l, double E) {
    Complex e;
    l.GetEpsilon(TheCalcContext, &e, 12400.0 / E);
    return e;
  }
};

// Entry i's polynomials: e1 = a + b x + c t, e2 = d + e x.
std::string Entry(double E, double a, double b, double c, double d, double e) {
  char text[200];
  // Each polynomial has ten coefficients: index 0 is the constant, 1 goes with x and 4 with t. The
  // rest are 0, so expected values can be worked out by hand.
  std::snprintf(text, sizeof text, "%g  %g %g 0 0 %g 0 0 0 0 0\n  %g %g 0 0 0 0 0 0 0 0\n", E, a,
                b, c, d, e);
  return text;
}

TEST_F(PolyAlloyTest, PolyAtInterpolatesExtrapolatesAndClamps) {
  // The header's 3 is the entry count and its 0.5 the energy shift per unit of x: x = 0.2 gives
  // 0.5 x 0.2 = 0.1 eV, added to the energy before the table is searched.
  const std::string body = "poly-at\n3 0.5 0 0 0\n" + Entry(1.0, 2, 1, 0, 0.5, 0) +
                           Entry(2.0, 4, 1, 10, 1.5, 0) + Entry(3.0, 10, 0, 0, -4.5, 0);
  auto a = Load<PolyAtLayer>(body);
  ASSERT_NE(a, nullptr);
  a->x = 0.2;  // shift 0.1 eV
  a->T = 0.0;
  // With t = 0 entry 1 gives e1 = 4 + 1 x 0.2 = 4.2, and e2 is its constant 1.5.
  Complex e = Eps(*a, 1.9);  // looked up at 2.0: entry 1
  EXPECT_NEAR(e.re, 4.2, 1e-6);
  EXPECT_NEAR(e.im, 1.5, 1e-6);
  // Entry 0 gives 2.2 and 0.5 at this x, entry 1 gives 4.2 and 1.5; their means are 3.2 and 1.0.
  e = Eps(*a, 1.4);  // at 1.5: halfway between entries 0 and 1
  EXPECT_NEAR(e.re, 3.2, 1e-6);
  EXPECT_NEAR(e.im, 1.0, 1e-6);
  // The line through entries 0 and 1 is carried on by half an eV: 2.2 - 0.5 x 2.0 = 1.2, and 0.5 -
  // 0.5 x 1.0 = 0.
  e = Eps(*a, 0.4);  // at 0.5: below the table, extrapolated
  EXPECT_NEAR(e.re, 1.2, 1e-6);
  EXPECT_NEAR(e.im, 0.0, 1e-6);
  // Between entries 1 and 2 e2 falls by 6 per eV, so the straight line would give 1.5 - 0.7 x 6 =
  // -2.7.
  e = Eps(*a, 2.6);  // at 2.7: e2 negative, returned as 0
  EXPECT_EQ(e.im, 0.0);
  // The last segment rises by 10 - 4.2 = 5.8 per eV, which at 500.1 eV would be about 2893 without
  // the limit.
  e = Eps(*a, 500.0);  // far beyond: e1 kept within 1000
  EXPECT_EQ(e.re, 1000.0);
  a->T = 1000.0;  // t = 1 adds 10 to entry 1's e1
  EXPECT_NEAR(Eps(*a, 1.9).re, 14.2, 1e-6);
  EXPECT_STREQ(a->ShortDescription(), "x=0.200 T=1000");
  double r[2];
  // The range comes from the table's end energies, 3 and 1 eV, shortest wavelength first. The
  // shift by x is not part of it: x is still 0.2 here.
  a->GetWvlRange(r);
  EXPECT_DOUBLE_EQ(r[0], 12400.0 / 3.0);
  EXPECT_DOUBLE_EQ(r[1], 12400.0);

  // The same table in descending order gives the same values.
  auto d = Load<PolyAtLayer>("poly-at\n3 0.5 0 0 0\n" + Entry(3.0, 10, 0, 0, -4.5, 0) +
                             Entry(2.0, 4, 1, 10, 1.5, 0) + Entry(1.0, 2, 1, 0, 0.5, 0));
  ASSERT_NE(d, nullptr);
  d->x = 0.2;
  d->T = 0.0;
  // T was raised to 1000 above and has to go back to 0 before the two layers can be compared.
  a->T = 0.0;
  for (double E : {0.4, 1.4, 1.9, 2.2}) {
    EXPECT_NEAR(Eps(*d, E).re, Eps(*a, E).re, 1e-12) << E;
  }
}

TEST_F(PolyAlloyTest, CountsBeyondTheLayoutAreRefused) {
  // The header is enough here: the count is refused with its own message, although no entries
  // follow.
  EXPECT_EQ(Load<PolyAtLayer>("poly-at\n401 0 0 0 0\n"), nullptr);
  EXPECT_TRUE(boxes.Saw("Polynomial alloy layer: entry count: 401 is more than the limit of 400"));
  EXPECT_EQ(Load<PolyOscLayer>("poly-osc\n1 5\nLORENTZ 25\n"), nullptr);
  EXPECT_TRUE(
      boxes.Saw("Oscillator alloy layer: oscillator count: 25 is more than the limit of 24"));
  // An oscillator type or background keyword that the block does not know refuses the whole
  // material. These cases check the null result, not the message.
  EXPECT_EQ(Load<PolyOscLayer>("poly-osc\n1 5\nDRUDE 0\nOFFSET 0 1\n"), nullptr);
  EXPECT_EQ(Load<PolyOscLayer>("poly-osc\n1 5\nLORENTZ 0\nCONST 0 1\n"), nullptr);
  // The ten-letter second element name is what sets this block apart; the short symbols in
  // QuaternaryCompositions load.
  EXPECT_EQ(Load<PolyOsc2Layer>("poly-osc2\n1 5\n1 In Galliumxyz Ga As 0 0 0 0\nLORENTZ 0\nOFFSET "
                                "0 1\n"),
            nullptr);
}

TEST_F(PolyAlloyTest, OffsetPoleAndOscillators) {
  // With no oscillators the offset is the sole contribution, so e1 must be 2.5 at every energy,
  // with no added vacuum term of 1.
  auto a = Load<PolyOscLayer>("poly-osc\n1.0 5.0\nLORENTZ 0\nOFFSET 0 2.5\n");
  ASSERT_NE(a, nullptr);
  for (double E : {1.0, 2.0, 4.5}) {
    const Complex e = Eps(*a, E);
    EXPECT_NEAR(e.re, 2.5, 1e-12);
    EXPECT_EQ(e.im, 0.0);
  }
  double r[2];
  a->GetWvlRange(r);
  // The block's limits are in eV and swap places as wavelengths: 5 eV gives 2480 and 1 eV gives
  // 12400 Angstrom.
  EXPECT_FLOAT_EQ(static_cast<float>(r[0]), 2480.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(r[1]), 12400.0f);

  // One Lorentz oscillator, A = 3, B = 0.5, C = 0.2, D = 3 + x, and a pole
  // of amplitude 4 at 8 eV.
  const std::string osc =
      "3 0 0 0 0 0 0 0 0 0\n0.5 0 0 0 0 0 0 0 0 0\n0.2 0 0 0 0 0 0 0 0 0\n3 1 0 0 0 0 0 0 0 0\n";
  auto b = Load<PolyOscLayer>("poly-osc\n1.0 5.0\nLORENTZ_I 1\n" + osc +
                              "POLE 0\n4 0 0 0 0 0 0 0 0 0\n8 0 0 0 0 0 0 0 0 0\n");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->oscType, kLorentzI);
  b->x = 0.5;
  const double E = 2.7;
  const double D = 3.5;
  // The Lorentz term is (A + iB) C D / (D^2 - E^2 - iCE), here with the denominator 4.96 - 0.54i.
  // The pole adds 4 / (64 - 7.29), about 0.071, to the real part alone.
  const std::complex<double> want = std::complex<double>(3.0, 0.5) * 0.2 * D /
                                        std::complex<double>(D * D - E * E, -0.2 * E) +
                                    4.0 / (64.0 - E * E);
  const Complex e = Eps(*b, E);
  EXPECT_NEAR(e.re, want.real(), 1e-6);
  EXPECT_NEAR(e.im, want.imag(), 1e-6);

  // Harmonic: (A - iB) G [1/(D - E - iG) + 1/(D + E + iG)] with G = C/2;
  // C = 0 at E = D stays finite.
  auto h = Load<PolyOscLayer>("poly-osc\n1.0 5.0\nHARMONIC 1\n" + osc + "OFFSET 0 0\n");
  ASSERT_NE(h, nullptr);
  h->x = 0.5;
  // The 1e-8 keeps the formula's denominators away from zero when C is 0.
  const double G = 0.1 + 1e-8;
  const std::complex<double> hw =
      std::complex<double>(3.0, -0.5) * G *
      (1.0 / std::complex<double>(D - E, -G) + 1.0 / std::complex<double>(D + E, G));
  const Complex he = Eps(*h, E);
  EXPECT_NEAR(he.re, hw.real(), 1e-6);
  EXPECT_NEAR(he.im, hw.imag(), 1e-6);
  // Ten coefficients per row put the constant of C, the third row, at index 20. Clearing it
  // removes the broadening, and E = D then makes the resonant difference zero as well.
  h->osc[0][20] = 0.0f;
  const Complex at = Eps(*h, D);
  EXPECT_TRUE(std::isfinite(at.re) && std::isfinite(at.im));
}

TEST_F(PolyAlloyTest, GaussDawsonKernel) {
  for (const auto& r : kGaussDawsonRef) {
    // The kernel is odd, so each reference row also checks the mirrored argument with the sign
    // reversed.
    EXPECT_NEAR(GaussDawson(r[0]), r[1], 1e-11) << r[0];
    EXPECT_NEAR(GaussDawson(-r[0]), -r[1], 1e-11) << r[0];
  }
  // A Gaussian oscillator: A = 1, B = 0, broadening C, centre 3 eV.
  auto g = Load<PolyOscLayer>(
      "poly-osc\n1.0 5.0\nGAUSSIAN 1\n1 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0\n"
      "0.5 0 0 0 0 0 0 0 0 0\n3 0 0 0 0 0 0 0 0 0\nOFFSET 0 0\n");
  ASSERT_NE(g, nullptr);
  // C is the full width at half maximum: at C / 2 from the centre exp(-(E - D)^2 / sigma^2) is one
  // half. For C = 0.5 sigma is about 0.300.
  const double sigma = 0.5 / (2.0 * std::sqrt(std::log(2.0)));
  const Complex e = Eps(*g, 3.0);
  // At the centre the resonant exponential is 1. Its mirror at -3 eV lies 6 / sigma, about 20
  // widths, away and adds next to nothing to e2, while the real part comes from that mirror's
  // slowly falling tail.
  EXPECT_NEAR(e.im, 1.0 + std::exp(-std::pow(6.0 / sigma, 2)), 1e-8);
  EXPECT_NEAR(e.re, GaussDawson(0.0) + GaussDawson(6.0 / sigma), 1e-8);
}

TEST_F(PolyAlloyTest, QuaternaryCompositions) {
  // After the four element names come two end compositions, (0.2, 0.3) and (0.6, 0.1). In the
  // fourth oscillator row, index 1 goes with x and index 7 with y.
  const std::string body =
      "poly-osc2\n1.0 5.0\n1 In Ga As P 0.2 0.3 0.6 0.1\nLORENTZ 1\n"
      "3 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0\n0.2 0 0 0 0 0 0 0 0 0\n"
      "3 1 0 0 0 0 0 2 0 0\nOFFSET 0 0\n";
  auto q = Load<PolyOsc2Layer>(body);
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q->element[1], "Ga");
  EXPECT_EQ(q->x2, 0.6);
  double ex = 0, ey = 0;
  // This option changes what x and y mean: when it is on they hold f and z, and Elemental turns
  // them into fractions; when it is off they are the elemental fractions themselves.
  EXPECT_EQ(q->SetOptionKey("USESTRAIN", "1"), 1);
  q->x = 1.0;  // f
  q->y = 0.0;  // z
  // f weighs the two ends: 1 gives the first composition and 0 the second.
  q->Elemental(ex, ey);
  EXPECT_DOUBLE_EQ(ex, 0.2);
  EXPECT_DOUBLE_EQ(ey, 0.3);
  q->x = 0.0;
  q->Elemental(ex, ey);
  EXPECT_DOUBLE_EQ(ex, 0.6);
  EXPECT_DOUBLE_EQ(ey, 0.1);
  EXPECT_STREQ(q->ShortDescription(), "f=0.000 z=0.000 T=22");
  // The end-point form of an elemental pair on the line between the ends.
  q->usestrain = 0;
  q->x = 0.4;
  q->y = 0.2;
  double f = 0, z = 0;
  // The pair (0.4, 0.2) is the midpoint of (0.2, 0.3) and (0.6, 0.1), hence f = 0.5, and z is 0
  // because the point lies on the line.
  q->EndPoint(f, z);
  EXPECT_NEAR(f, 0.5, 1e-12);
  EXPECT_NEAR(z, 0.0, 1e-12);
  // The oscillator's centre follows the elemental fractions: D = 3 + x + 2y.
  const double D = 3.0 + 0.4 + 0.4;
  const double E = 2.0;
  const std::complex<double> want = 3.0 * 0.2 * D / std::complex<double>(D * D - E * E, -0.2 * E);
  const Complex e = Eps(*q, E);
  EXPECT_NEAR(e.re, want.real(), 1e-6);
  EXPECT_NEAR(e.im, want.imag(), 1e-6);
  EXPECT_EQ(q->SetOptionKey("strain", "1"), 0);
  double* address = nullptr;
  const char* parm = nullptr;
  EXPECT_EQ(q->FitParmAddress(2, &address, &parm), 1);
  EXPECT_STREQ(parm, "Alloy2");
  EXPECT_EQ(address, &q->y);
}

TEST_F(PolyAlloyTest, RationalBasisMatchesScipyLegendre) {
  for (const auto& r : kRationalBasisRef) {
    double tau[4], xi[4];
    // A reference row holds the six arguments, then four tau values and four xi values. The
    // tolerance is relative for values above 1 and absolute below.
    RationalBasis(2, r[0], r[1], r[2], r[3], r[4], r[5], tau, xi);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(tau[k], r[6 + k], 1e-12 * std::fmax(1.0, std::fabs(r[6 + k])));
      EXPECT_NEAR(xi[k], r[10 + k], 1e-12 * std::fmax(1.0, std::fabs(r[10 + k])));
    }
  }
  double tau[4], xi[4];
  // 0.5 is the middle of the range 0 to 1 and maps to v = 0, where the odd Legendre polynomials
  // vanish.
  RationalBasis(2, 100.0, 0.5, 0.0, 200.0, 0.0, 1.0, tau, xi);  // v = 0
  EXPECT_EQ(xi[0], 0.0);
  EXPECT_EQ(xi[2], 0.0);
  // Method 1 uses plain powers, so the last terms are the cubes 2^3 and 3^3, and the range
  // arguments may be 0.
  RationalBasis(1, 2.0, 3.0, 0, 0, 0, 0, tau, xi);
  EXPECT_EQ(tau[3], 8.0);
  EXPECT_EQ(xi[3], 27.0);
  // A method number without a basis gives zero terms.
  RationalBasis(7, 2.0, 3.0, 0, 0, 0, 0, tau, xi);
  EXPECT_EQ(tau[0], 0.0);
}

TEST_F(PolyAlloyTest, RationalLayerMatchesThePolynomialRatio) {
  auto l = Load<RationalLayer>(std::string("rational\n") + kRationalBlock);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->columns, 3);
  // A row holds T, x, the wavelength and the expected e1 and e2. The wavelength goes straight to
  // GetEpsilon, since Eps would take it for an energy.
  for (const auto& r : kRationalRef) {
    l->T = r[0];
    l->x = r[1];
    Complex e;
    l->GetEpsilon(TheCalcContext, &e, r[2]);
    EXPECT_NEAR(e.re, r[3], 1e-12 * std::fmax(1.0, std::fabs(r[3]))) << r[2];
    EXPECT_NEAR(e.im, r[4], 1e-12 * std::fmax(1.0, std::fabs(r[4]))) << r[2];
  }
  // Read only: no block is written, and saving offers only the table form.
  const std::string path = home.file("w.txt");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  LayerWriteMaterialBlock(*l, f);
  std::fclose(f);
  EXPECT_EQ(zt::ReadFileBytes(path), "");
  EXPECT_EQ(l->constantForm, 0);

  // One column: the numerator's terms, whatever the energy.
  auto one = Load<RationalLayer>("rational\n2\n0\n1\n0\nMethod\n1 0 1 0 1\n1.5 0.25 2\n");
  ASSERT_NE(one, nullptr);
  one->T = 2.0;
  one->x = 0.5;
  Complex e;
  one->GetEpsilon(TheCalcContext, &e, 3000.0);
  EXPECT_DOUBLE_EQ(e.re, 1.5 + 0.25 * 2.0 + 2.0);
  EXPECT_EQ(e.im, 0.0);
}

TEST_F(PolyAlloyTest, RationalBlockErrors) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"1 1\n0 0\n0 0\n0\nM\n1 0 1 0 1\n1 2\n", "Error in ncoef table"},
      {"1 1\n0 0\n0 0\n0 0\nM\n1 0 1 0\n1 2\n", "Method line must have 5 entries"},
      {"1 1\n0 0\n0 0\n0 0\nM\n1 0 1 0 1\n1 2 3\n", "Too many 'th' entries"},
      {"1 1\n0 0\n0 0\n0 0\nM\n1 0 1 0 1\n1\n", "Not enough 'th' entries"},
      {"1 5\n0 0\n0 0\n0 0\nM\n1 0 1 0 1\n1 2\n", "ncoef table: entry 5 in row 1 is outside 0 to 4"},
      {"1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n", "ncoef table: more than 20 columns in row 1"},
  };
  for (const Case& c : cases) {
    // Messages of the previous case are dropped, so that they cannot satisfy this case's check.
    boxes.boxes.clear();
    EXPECT_EQ(Load<RationalLayer>(std::string("rational\n") + c.body), nullptr) << c.message;
    EXPECT_TRUE(boxes.Saw(c.message)) << c.message;
  }
  // 21 columns of 4 numerator and denominator terms: 4 x 4 x 20 + 8 > 200.
  std::string row = "4";
  // The loop brings the row to 20 entries, which the column limit still accepts, so the refusal
  // comes from the total number of coefficients.
  for (int i = 1; i < 20; ++i) row += " 4";
  EXPECT_EQ(Load<RationalLayer>("rational\n" + row + "\n" + row + "\n" + row + "\n" + row + "\n"),
            nullptr);
  EXPECT_TRUE(boxes.Saw("ncoef table: 312 coefficients, more than the limit of 200"));
}

}  // namespace

// B-spline layers and the uniform-grid spectrum: basis values and their
// Kramers-Kronig transforms against fixtures/bspline_reference.py (Cox-de
// Boor recursion and a numerical principal-value integral), the short-list
// cases, the blocks, and the library interpolation.
#include "model/optics/calc_context.h"
#include "layers/dispersion/bspline_layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>

#include "layers/dispersion/dispersion_layers.h"
#include "tests/model/test_model_env.h"

namespace {

#include "tests/layers/dispersion/fixtures/bspline_reference.inc"

// Taken from the fixture array, so the tests follow when the reference is generated again with
// another number of knots.
constexpr int kKnotCount = sizeof kSplineKnots / sizeof kSplineKnots[0];

// Registers the dispersion layers and makes the test's home directory the material folder, so a
// test can write a material file and load it by name.
class BSplineTest : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = home.path();
  }
  void TearDown() override {
    ModelEnvTest::TearDown();
    LayerKinds_ResetForTests();
  }
  // Opens text as a file for the block readers. The file name is the same on every call, so a
  // stream is closed before the next one is made; closing is up to the caller.
  std::FILE* Stream(const std::string& text) {
    zt::WriteFileBytes(home.file("block.txt"), text);
    return std::fopen(home.file("block.txt").c_str(), "rb");
  }
  // Runs write on an open file and returns the bytes it produced. The file is closed first, so
  // that buffered output is included.
  template <class F>
  std::string Written(F write) {
    std::FILE* f = std::fopen(home.file("out.txt").c_str(), "wb");
    write(f);
    std::fclose(f);
    return zt::ReadFileBytes(home.file("out.txt"));
  }
  static void SetKnots(BSplineEvLayer& layer) {
    layer.knots.clear();
    // A knot takes its wavelength and its energy together: 2 eV goes with 12400 / 2 = 6200
    // Angstrom. The coefficients start at 0, and NormalizeKnots must follow since the list was
    // filled by hand.
    for (double t : kSplineKnots) layer.knots.push_back(SplineKnot{12400.0 / t, t, 0.0, 0.0});
    layer.NormalizeKnots();
  }
};

TEST_F(BSplineTest, BasisValuesMatchDeBoor) {
  BSplineEvLayer layer;
  SetKnots(layer);
  ASSERT_EQ(static_cast<int>(layer.knots.size()), kKnotCount);
  // A reference row holds the energy, the index of the basis function, its value and its
  // Kramers-Kronig transform.
  for (const auto& r : kSplineRef) {
    const int i = static_cast<int>(r[1]);
    // With all other coefficients at 0 the sum over the basis reduces to function i alone.
    for (SplineKnot& k : layer.knots) k.c1 = k.c2 = 0.0;
    layer.knots[i].c1 = 1.0;
    // The factor 2 keeps e1 and e2 apart: a mix-up of the two coefficients would fail one of the
    // checks below.
    layer.knots[i].c2 = 2.0;
    Complex e;
    layer.GetEpsilon(TheCalcContext, &e, 12400.0 / r[0]);
    // The recursion cancels terms of the size of the energies: a few
    // 1e-12 of rounding stay where the basis function is 0.
    EXPECT_NEAR(e.re, r[2], 1e-10) << "E " << r[0] << " i " << i;
    EXPECT_NEAR(e.im, 2.0 * r[2], 1e-10) << "E " << r[0] << " i " << i;
  }
}

TEST_F(BSplineTest, KramersKronigTransformsMatchThePrincipalValueIntegral) {
  BSplineEvLayer layer;
  SetKnots(layer);
  layer.kkMode = 1;
  layer.offset = 0.0;
  for (const auto& r : kSplineRef) {
    const int i = static_cast<int>(r[1]);
    for (SplineKnot& k : layer.knots) k.c1 = k.c2 = 0.0;
    // Only e2 has a coefficient, so whatever appears in e1 beyond its constant part comes from the
    // transform.
    layer.knots[i].c2 = 1.0;
    Complex e;
    layer.GetEpsilon(TheCalcContext, &e, 12400.0 / r[0]);
    // This mode adds 1 to e1 along with the offset, which is 0 here; the reference is the bare
    // transform.
    EXPECT_NEAR(e.re - 1.0, r[3], 1e-10) << "E " << r[0] << " i " << i;
    EXPECT_NEAR(e.im, r[2], 1e-10) << "E " << r[0] << " i " << i;
  }
}

TEST_F(BSplineTest, PolesAndDrudeTerms) {
  BSplineEvLayer layer;
  SetKnots(layer);
  layer.kkMode = 1;
  layer.offset = 0.5;
  // The spline coefficients stay 0, so only the offset, the pole and the Drude term contribute.
  // The pole of strength 2 at 9 eV adds 2 / (81 - 2.3^2) = 0.0264 to e1 and nothing to e2.
  layer.poles = {{2.0, 9.0}};
  layer.drude = {{1.5, 0.2}};
  const double E = 2.3;
  Complex e;
  layer.GetEpsilon(TheCalcContext, &e, 12400.0 / E);
  const std::complex<double> d = -1.5 / (E * E + std::complex<double>(0.0, 0.2 * E));
  EXPECT_NEAR(e.re, 0.5 + 1.0 + d.real() + 2.0 / (81.0 - E * E), 1e-12);
  EXPECT_NEAR(e.im, d.imag(), 1e-12);
}

TEST_F(BSplineTest, ShortKnotListsAndPartitionOfUnity) {
  BSplineEvLayer fresh;
  // A new layer already holds 11 knots with zero coefficients, and evaluating it gives 0, not the
  // vacuum value 1.
  EXPECT_EQ(fresh.knots.size(), 11u);
  Complex e;
  fresh.GetEpsilon(TheCalcContext, &e, 5000.0);
  EXPECT_EQ(e.re, 0.0);
  EXPECT_EQ(e.im, 0.0);

  // One knot line at 2 eV: five knots added on each side.
  std::FILE* in = Stream("FALSE\n1\n2.0 5 6\n");
  BSplineEvLayer one;
  char keyword[8] = "x";
  EXPECT_EQ(one.ReadMaterialBlock(keyword, in), 1);
  std::fclose(in);
  ASSERT_EQ(one.knots.size(), 11u);
  // The knot read sits at index 5. Below it come 1/3, 2/3, 1, 4/3 and 5/3 eV, above it 7/3 up to
  // 11/3 eV.
  for (int j = 1; j <= 5; ++j) {
    EXPECT_NEAR(one.knots[j - 1].t, 2.0 * j / 6.0, 1e-15);
    EXPECT_NEAR(one.knots[5 + j].t, 2.0 * (1.0 + j / 6.0), 1e-15);
  }
  one.GetEpsilon(TheCalcContext, &e, 5000.0);
  // The line did carry coefficients, 5 and 6, but eleven knots are too few for a curve and the
  // result is still 0.
  EXPECT_EQ(e.re, 0.0);

  // Twelve knots: a straight line from knot 3's to knot 4's coefficients.
  BSplineEvLayer twelve;
  twelve.knots.clear();
  for (int i = 0; i < 12; ++i) twelve.knots.push_back(SplineKnot{0, 1.0 + i, 0.1 * i, -0.2 * i});
  twelve.NormalizeKnots();
  // Knot i lies at 1 + i eV, so knot 5 is at 6 eV. The value there is knot 3's coefficient, 0.1 *
  // 3.
  twelve.GetEpsilon(TheCalcContext, &e, 12400.0 / 6.0);  // t5
  EXPECT_NEAR(e.re, 0.3, 1e-12);
  EXPECT_NEAR(e.im, -0.6, 1e-12);
  twelve.GetEpsilon(TheCalcContext, &e, 12400.0 / 7.0);  // t6
  EXPECT_NEAR(e.re, 0.4, 1e-12);
  EXPECT_NEAR(e.im, -0.8, 1e-12);

  // Thirteen knots: the parabola through knots 3, 4, 5's coefficients.
  BSplineEvLayer thirteen;
  thirteen.knots.clear();
  // The coefficients 0.1 i^2 are 0.9, 1.6 and 2.5 at knots 3, 4 and 5. The parabola passes knot
  // 4's value at u = 0 and knot 5's at u = 1.
  for (int i = 0; i < 13; ++i) thirteen.knots.push_back(SplineKnot{0, 1.0 + i, i * i * 0.1, 0});
  thirteen.NormalizeKnots();
  thirteen.GetEpsilon(TheCalcContext, &e, 12400.0 / 7.0);  // u = 0
  EXPECT_NEAR(e.re, 1.6, 1e-12);
  thirteen.GetEpsilon(TheCalcContext, &e, 12400.0 / 8.0);  // u = 1
  EXPECT_NEAR(e.re, 2.5, 1e-12);

  // All e1 coefficients 1: e1 = 1 wherever four basis functions overlap.
  BSplineEvLayer unity;
  SetKnots(unity);
  for (SplineKnot& k : unity.knots) k.c1 = 1.0;
  for (double E : {1.6, 2.5, 3.3, 3.99}) {
    unity.GetEpsilon(TheCalcContext, &e, 12400.0 / E);
    EXPECT_NEAR(e.re, 1.0, 1e-12) << E;
    EXPECT_NEAR(e.im, 0.0, 1e-15) << E;
  }
  // Kramers-Kronig mode without e2: 1 + offset.
  unity.kkMode = 1;
  // The e1 coefficients are still 1 from above but do not count in this mode: the result is 1 +
  // 2.5 = 3.5, not 4.5.
  unity.offset = 2.5;
  unity.GetEpsilon(TheCalcContext, &e, 5000.0);
  EXPECT_NEAR(e.re, 3.5, 1e-15);
  EXPECT_EQ(e.im, 0.0);
  double r[2];
  unity.GetWvlRange(r);
  // The range runs between the third knot from either end. Wavelength falls as energy rises, so
  // the upper knot gives the lower limit.
  EXPECT_DOUBLE_EQ(r[0], 12400.0 / kSplineKnots[kKnotCount - 3]);
  EXPECT_DOUBLE_EQ(r[1], 12400.0 / kSplineKnots[2]);
}

TEST_F(BSplineTest, BlockRoundTripsInBothModes) {
  for (int kk : {0, 1}) {
    BSplineEvLayer a;
    SetKnots(a);
    a.kkMode = kk;
    a.offset = 1.25;
    a.poles = {{2.0, 9.5}, {0.5, 0.1}};
    a.drude = {{1.5, 0.2}};
    for (int i = 0; i < kKnotCount; ++i) {
      // In Kramers-Kronig mode a knot line has no e1 column, so e1 coefficients would not survive
      // the trip; 0 keeps the comparison below valid for both modes.
      a.knots[i].c1 = kk != 0 ? 0.0 : 0.1 * i + 0.123456789;
      a.knots[i].c2 = 1.0 / (i + 3);
    }
    const std::string text = Written([&](std::FILE* f) { a.WriteMaterialBlock(f); });
    EXPECT_EQ(text.rfind("\neV_BSpline\n", 0), 0u);
    // The reader expects the keyword line to have been consumed, so it is cut off here and the
    // keyword is passed as an argument.
    std::FILE* in = Stream(text.substr(std::strlen("\neV_BSpline\n")));
    BSplineEvLayer b;
    char keyword[12] = "ev_bspline";
    EXPECT_EQ(b.ReadMaterialBlock(keyword, in), 1);
    std::fclose(in);
    ASSERT_EQ(b.knots.size(), a.knots.size());
    EXPECT_EQ(b.kkMode, kk);
    for (int i = 0; i < kKnotCount; ++i) {
      EXPECT_NEAR(b.knots[i].t, a.knots[i].t, 1e-9 * a.knots[i].t);
      // A cubic basis function spans five knots, so n knots carry n - 4 functions and the last
      // four coefficients belong to none.
      if (i < kKnotCount - 4) {
        EXPECT_NEAR(b.knots[i].c1, a.knots[i].c1, 1e-8);  // nine digits
        EXPECT_NEAR(b.knots[i].c2, a.knots[i].c2, 1e-8);
      }
    }
    // Offset, poles and Drude terms are compared in this mode alone; they are not expected back
    // from a block of the plain mode.
    if (kk != 0) {
      ASSERT_EQ(b.poles.size(), 2u);
      ASSERT_EQ(b.drude.size(), 1u);
      EXPECT_EQ(b.poles[1].E, 0.1);
      EXPECT_EQ(b.offset, 1.25);
    }
  }
}

TEST_F(BSplineTest, FlagWordsCountsAndRefusals) {
  BSplineEvLayer a;
  char keyword[12] = "ev_bspline";
  std::FILE* in = Stream("True\n3\n1 0 0\n2 0 0\n3 0 0\n");
  a.ReadMaterialBlock(keyword, in);
  std::fclose(in);
  // The flag word is matched by case: "True" does not switch the Kramers-Kronig mode on as "TRUE"
  // does.
  EXPECT_EQ(a.kkMode, 0);

  in = Stream("FALSE\n20001\n1 0 0\n");
  // The count is checked against the limit and the block refused, whatever knot lines follow.
  EXPECT_EQ(a.ReadMaterialBlock(keyword, in), 0);
  std::fclose(in);
  EXPECT_TRUE(boxes.Saw("B-spline layer: knot count: 20001 is more than the limit of 10000"));

  in = Stream("TRUE\n1.0\n1 2\n0 0\n0 0\n3\n1 0\n2 0\n3 0\n");
  // The layer's name goes into the message expected below.
  std::strcpy(a.name, "kk");
  // The count problem is reported in a box, yet the block is still accepted.
  EXPECT_EQ(a.ReadMaterialBlock(keyword, in), 1);
  std::fclose(in);
  EXPECT_TRUE(boxes.Saw("BSpline-EV Layer <kk>: problem reading npole: np=-1, npd=2, npd=1"));

  // Lines whose energy is not above 0 are skipped.
  in = Stream("FALSE\n5\n1 0 0\n-2 7 7\n0 7 7\n2 0 0\n3 4 5\n");
  a.ReadMaterialBlock(keyword, in);
  std::fclose(in);
  ASSERT_EQ(a.knots.size(), 11u);  // three accepted, padded
  // Four padding knots come first, so the accepted energies 1, 2 and 3 sit at indices 4, 5 and 6.
  EXPECT_EQ(a.knots[4].t, 1.0);
  // The 4 and 5 come from the line at 3 eV, although this knot is at 1 eV. A line's coefficients
  // belong to the function whose middle knot it is, which starts two knots lower: index 6 - 2 = 4.
  // The e2 column precedes e1.
  EXPECT_EQ(a.knots[4].c2, 4.0);
  EXPECT_EQ(a.knots[4].c1, 5.0);
}

// ---- uniform-grid spectrum ---------------------------------------------------

TEST(UniformSpectrum, SmoothingWeightsAndLinearEnds) {
  UniformSpectrum s;
  // Without values the spectrum is 0 everywhere; with one value, as next, it is that constant.
  EXPECT_EQ(s.Evaluate(3.0), 0.0);
  s.values = {7.0};
  s.UpdateStep();
  EXPECT_EQ(s.Evaluate(-100.0), 7.0);
  s.x0 = 0.0;
  s.x1 = 4.0;
  // A single 1 on a grid of step 1 reads out the smoothing weights: 3/4 at the node itself and 1/8
  // at each neighbour, which add up to 1.
  s.values = {0, 0, 1, 0, 0};
  s.UpdateStep();
  EXPECT_DOUBLE_EQ(s.Evaluate(2.0), 0.75);
  EXPECT_DOUBLE_EQ(s.Evaluate(1.0), 0.125);
  EXPECT_DOUBLE_EQ(s.Evaluate(3.0), 0.125);
  // The ends and the number of values are unchanged, so the step still holds. A straight line must
  // come back unchanged, also beyond the ends, where the curve goes on linearly.
  s.values = {0, 1, 2, 3, 4};
  EXPECT_DOUBLE_EQ(s.Evaluate(2.0), 2.0);
  EXPECT_DOUBLE_EQ(s.Evaluate(0.5), 0.5);
  EXPECT_DOUBLE_EQ(s.Evaluate(2.3), 2.3);
  EXPECT_DOUBLE_EQ(s.Evaluate(6.0), 6.0);
  EXPECT_DOUBLE_EQ(s.Evaluate(-1.0), -1.0);
  // Where the linear end meets the curve both give the midpoint value.
  s.values = {1, 5, 2, 8, 3};
  // The midpoint of the first two values, (1 + 5) / 2 = 3.
  EXPECT_NEAR(s.Evaluate(0.5 - 1e-12), 3.0, 1e-9);
  EXPECT_NEAR(s.Evaluate(0.5 + 1e-12), 3.0, 1e-9);
}

TEST(UniformSpectrum, ReciprocalGrid) {
  UniformSpectrumConv s;
  s.reciprocal = 1;
  std::vector<std::pair<double, double>> ranges;
  // The limits are given as wavelengths and stored as energies: 12400 / 10000 = 1.24 and 12400 /
  // 2000 = 6.2. Five nodes make the step 4.96 / 4 = 1.24.
  ASSERT_EQ(s.Setup(5, 10000.0, 2000.0, ranges), 0);
  EXPECT_DOUBLE_EQ(s.x0, 1.24);
  EXPECT_DOUBLE_EQ(s.x1, 6.2);
  ASSERT_EQ(ranges.size(), 5u);
  // A curved set of values, so that evaluating at a wrong position would give a different number.
  for (std::size_t i = 0; i < s.values.size(); ++i) s.values[i] = 1.0 + i * i;
  EXPECT_DOUBLE_EQ(s.EvaluateReciprocal(3.1), s.Interpolate(3.1));
  // Evaluate takes a wavelength and converts it, 12400 / 4000 = 3.1, while EvaluateReciprocal
  // above takes the energy itself.
  EXPECT_DOUBLE_EQ(s.Evaluate(4000.0), s.Interpolate(3.1));
  // Node 2 at 3.72 eV: its support in Angstrom.
  const double g = 1.24 + 2 * s.step;
  // A node reaches 1.5 steps to either side, here 1.86 to 5.58 eV. As wavelengths the ends change
  // places: about 2222 to 6667 Angstrom.
  EXPECT_DOUBLE_EQ(ranges[2].first, 12400.0 / (g + 1.5 * s.step));
  EXPECT_DOUBLE_EQ(ranges[2].second, 12400.0 / (g - 1.5 * s.step));
  // A range through 0 keeps the grid in the range unit.
  UniformSpectrumConv z;
  z.reciprocal = 1;
  z.Setup(2, -1.0, 1.0, ranges);
  EXPECT_EQ(z.reciprocal, 0);
  // Two nodes were asked for, but the grid gets three.
  EXPECT_EQ(z.values.size(), 3u);
}

TEST(UniformSpectrum, BlockRoundTripAndHeaderErrors) {
  zt::TestHome home;
  UniformSpectrumConv a;
  a.name = "e2";
  a.reciprocal = 1;
  a.x0 = 1.5;
  a.x1 = 5.25;
  // 1/3 has no finite decimal form, so the exact comparison of the values below needs a writer
  // that prints enough digits.
  a.values = {0.1, 0.25, 1.0 / 3.0, 4.0};
  const std::string path = home.file("t.txt");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_EQ(a.WriteBlock(f), 0);
  std::fclose(f);
  f = std::fopen(path.c_str(), "rb");
  std::fgetc(f);  // the block's leading line end
  UniformSpectrumConv b;
  EXPECT_EQ(b.ReadBlock(f, nullptr), 0);
  std::fclose(f);
  EXPECT_EQ(b.reciprocal, 1);
  EXPECT_EQ(b.x0, 1.5);
  EXPECT_EQ(b.x1, 5.25);
  EXPECT_EQ(b.values, a.values);
  EXPECT_EQ(b.step, a.step);
  EXPECT_EQ(a.WriteBlock(nullptr), -1);

  // Rewrites the file with text, reads it as a tagged block and returns the reader's code, so that
  // header errors can be listed one per line.
  auto read = [&](const std::string& text, UniformSpectrumConv& s) {
    zt::WriteFileBytes(path, text);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    const int rc = s.ReadBlock(in, "start_e1");
    std::fclose(in);
    return rc;
  };
  UniformSpectrumConv c;
  c.reciprocal = 1;
  // The flag F must overwrite the reciprocal setting that was just made, not leave it.
  EXPECT_EQ(read("F 2 0 1 1\n3 4\nend_e1\n\n", c), 0);
  EXPECT_EQ(c.reciprocal, 0);
  // The step is missing from the header, which gives -2.
  EXPECT_EQ(read("true 2 0 1\n3 4\n", c), -2);
  // Three values from 0 to 1 need a step of 0.5, so the stated step of 1 contradicts the header.
  EXPECT_EQ(read("T 3 0 1 1\n3 4\n", c), -2);
  // The header is sound but no values follow, which has its own code.
  EXPECT_EQ(read("T 2 0 1 1\n", c), -1);
  // Answers a message box in place of a user while the oversized count is tried. It is removed
  // afterwards so that later tests do not inherit it.
  platform::SetBoxResponder([](const platform::BoxRequest&) { return 1; });
  EXPECT_EQ(read("T 2000000 0 1 1\n3 4\n", c), -4);
  platform::SetBoxResponder(nullptr);
}

// ---- library -------------------------------------------------------------------

// A sample whose e1 is a + b E and e2 is c (straight lines are reproduced
// by the smoothing spline).
LibrarySample Sample(double x, double T, double a, double b, double c) {
  LibrarySample s;
  s.x = x;
  s.T = T;
  for (UniformSpectrumConv* t : {&s.e1, &s.e2}) {
    t->reciprocal = 1;  // the grid is in photon energy
    t->x0 = 1.0;
    t->x1 = 6.0;
  }
  s.e1.name = "e1";
  s.e2.name = "e2";
  // Eleven nodes from 1 to 6 eV, 0.5 eV apart.
  for (int i = 0; i <= 10; ++i) {
    const double E = 1.0 + 0.5 * i;
    s.e1.values.push_back(a + b * E);
    s.e2.values.push_back(c);
  }
  // The step depends on the number of values, so it is worked out after they are filled in.
  s.e1.UpdateStep();
  s.e2.UpdateStep();
  return s;
}

void Fill(BSplineLibraryLayer& lib) {
  lib.Emin = 1.0;
  lib.Emax = 6.0;
  lib.xmin = 0.0;
  lib.xmax = 1.0;
  lib.Tmin = 20.0;
  lib.Tmax = 300.0;
  lib.nx = 2;
  lib.nT = 2;
  // The composition runs fastest: both x at T = 20, then both at T = 300. LibraryUpdate comes
  // last, once the ranges, counts and samples are in place.
  lib.samples = {Sample(0, 20, 1, 1, 0.5), Sample(1, 20, 3, 2, 1.5), Sample(0, 300, 2, 1, 0.7),
                 Sample(1, 300, 5, 3, 2.0)};
  lib.LibraryUpdate();
}

TEST_F(BSplineTest, LibraryInterpolatesBilinearlyAndShifts) {
  BSplineLibraryLayer empty;
  Complex e;
  empty.GetEpsilon(TheCalcContext, &e, 5000.0);
  // An empty library answers with vacuum.
  EXPECT_EQ(e.re, 1.0);
  EXPECT_EQ(e.im, 0.0);
  EXPECT_STREQ(empty.ShortDescription(), "x=0.000 T=22.0");

  BSplineLibraryLayer lib;
  Fill(lib);
  const double E = 2.5;
  lib.x = 0.25;
  lib.T = 90.0;
  lib.GetEpsilon(TheCalcContext, &e, 12400.0 / E);
  // The temperature weight, (90 - 20) / (300 - 20) = 0.25. At 2.5 eV the lower row gives 4.625 and
  // the upper 6.5, so e1 is 0.75 * 4.625 + 0.25 * 6.5 = 5.09375.
  const double g = 70.0 / 280.0;
  auto e1 = [&](double a, double b) { return a + b * E; };
  const double lower = 0.75 * e1(1, 1) + 0.25 * e1(3, 2);
  const double upper = 0.75 * e1(2, 1) + 0.25 * e1(5, 3);
  EXPECT_NEAR(e.re, (1 - g) * lower + g * upper, 1e-12);
  EXPECT_NEAR(e.im, (1 - g) * (0.75 * 0.5 + 0.25 * 1.5) + g * (0.75 * 0.7 + 0.25 * 2.0), 1e-12);
  // Composition outside the range: the outermost pair extrapolates.
  lib.x = 1.5;
  lib.T = 20.0;
  lib.GetEpsilon(TheCalcContext, &e, 12400.0 / E);
  // x = 1.5 gives the weights -0.5 and 1.5: -0.5 * 3.5 + 1.5 * 8 = 10.25.
  EXPECT_NEAR(e.re, -0.5 * e1(1, 1) + 1.5 * e1(3, 2), 1e-12);

  // A shift term moves every sample but one read at its own values.
  lib.terms = {ShiftTerm{{0.1, 0.05}, {0.02}}};
  lib.x = 1.0;
  lib.T = 300.0;
  lib.GetEpsilon(TheCalcContext, &e, 12400.0 / E);
  // At a sample's own composition and temperature the two shifts cancel, leaving 5 + 3 * 2.5 =
  // 12.5.
  EXPECT_NEAR(e.re, e1(5, 3), 1e-12);
  lib.x = 0.5;
  lib.T = 300.0;
  lib.GetEpsilon(TheCalcContext, &e, 12400.0 / E);
  const double here = lib.LibraryShift(E, 0.5, 300.0);
  // A sample is read at the energy moved by the shift here minus the shift at the sample, so that
  // its features line up with those of the wanted composition.
  const double s0 = E + here - lib.LibraryShift(E, 0.0, 300.0);
  const double s1 = E + here - lib.LibraryShift(E, 1.0, 300.0);
  EXPECT_NEAR(e.re, 0.5 * (2 + s0) + 0.5 * (5 + 3 * s1), 1e-12);
  // The shift polynomial: no constant, first coefficient on the first power.
  const double a = 2.0 * (0.5 - 0.5) / 1.0, b = 2.0 * (300.0 - 160.0) / 280.0;
  // x and T are scaled to -1..1 over their ranges, here a = 0 and b = 1, so the shift is 5 * 0.02
  // / 2 = 0.05 eV.
  EXPECT_NEAR(lib.LibraryShift(3.5, 0.5, 300.0), 5.0 * (0.1 * a + 0.05 * a * a + 0.02 * b) / 2.0,
              1e-15);

  // A sample count that does not fit the grid: no interpolation.
  lib.samples.pop_back();
  // Three samples no longer match nx * nT = 4, and the library falls back to 1 as when empty.
  lib.LibraryUpdate();
  lib.GetEpsilon(TheCalcContext, &e, 12400.0 / E);
  EXPECT_EQ(e.re, 1.0);
}

TEST_F(BSplineTest, LibraryBlockRoundTrips) {
  BSplineLibraryLayer a;
  Fill(a);
  a.terms = {ShiftTerm{{0.1, 0.05}, {0.02}}, ShiftTerm{{-0.3, 0.0}, {0.25}}};
  a.x = 0.4;
  a.T = 77.0;
  const std::string text = Written([&](std::FILE* f) { a.WriteMaterialBlock(f); });
  ASSERT_EQ(text.rfind("\nBSPLINE_LIBRARY\n", 0), 0u);
  // A material file opens with a description line, and the block's own leading line end is dropped
  // so that the keyword follows directly.
  zt::WriteFileBytes(home.file("lib.mat"), "library\n" + text.substr(1));
  std::string name = "lib";
  // Loading by name also exercises the choice of layer type from the keyword, which a direct call
  // of the block reader would skip.
  LayerBase* loaded = LoadMaterialFile(name, 0);
  ASSERT_NE(loaded, nullptr);
  auto* b = dynamic_cast<BSplineLibraryLayer*>(loaded);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->nx, 2);
  EXPECT_EQ(b->nT, 2);
  EXPECT_EQ(b->invalid, 0);
  EXPECT_EQ(b->x, 0.4);
  EXPECT_EQ(b->T, 77.0);
  ASSERT_EQ(b->terms.size(), 2u);
  EXPECT_EQ(b->terms[1].alloy[0], -0.3);
  EXPECT_EQ(b->terms[1].temp[0], 0.25);
  ASSERT_EQ(b->samples.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b->samples[i].x, a.samples[i].x);
    EXPECT_EQ(b->samples[i].e1.values, a.samples[i].e1.values);
    EXPECT_EQ(b->samples[i].e2.values, a.samples[i].e2.values);
    EXPECT_EQ(b->samples[i].e1.step, a.samples[i].e1.step);
  }
  EXPECT_EQ(Written([&](std::FILE* f) { b->WriteMaterialBlock(f); }), text);
  // The test owns the loaded layer; b is the same object under its real type.
  delete loaded;
}

TEST_F(BSplineTest, LibraryHeaderDefaultsAndLimits) {
  BSplineLibraryLayer a;
  std::FILE* in = Stream("1 4 0 1 10 30\n0 0 0\n\n\n");
  EXPECT_EQ(a.ReadLibraryBlock(in, "0 0 0"), 0);
  std::fclose(in);
  // The block gives no composition or temperature, so both start in the middle of their ranges: (0
  // + 1) / 2 and (10 + 30) / 2.
  EXPECT_EQ(a.x, 0.5);
  EXPECT_EQ(a.T, 20.0);
  in = Stream("");
  char keyword[20] = "bspline_library";
  // The count agrees with the 100 by 200 grid, so it is the limit that refuses it.
  EXPECT_EQ(a.ReadLibraryBlock(in, "20000 100 200"), -3);
  std::fclose(in);
  EXPECT_TRUE(boxes.Saw("B-spline library: sample count: 20000 is more than the limit of 10000"));
  in = Stream("1 2 3 4 5 6 7 8\n101 1 1\n");
  EXPECT_EQ(a.ReadLibraryBlock(in, "1 1 1"), -3);
  std::fclose(in);
  EXPECT_TRUE(boxes.Saw("B-spline library: shift term count: 101 is more than the limit of 100"));
  in = Stream("9999999 1 1\n");
  // ReadMaterialBlock reports the refusal as 0, in the convention of the material readers, and not
  // as ReadLibraryBlock's negative code.
  EXPECT_EQ(a.ReadMaterialBlock(keyword, in), 0);
  std::fclose(in);
}

}  // namespace

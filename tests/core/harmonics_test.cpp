/*
 * Checks the harmonic analysis of sampled signals against FFT values read from a text fixture,
 * against amplitudes worked out by hand, and through its return codes. A Harmonics_Class object
 * carries the state: resizing or preparing gives it its rows, computing fills raw for one row, and
 * normalising turns that row into ratios to a reference harmonic. The calls build on one another,
 * so the tests size an object before they compute or normalise with it.
 */
#include "core/harmonics.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::vector<int> kAll = {0, 1, 2, 3, 4};

// fixtures/harmonics_fft.txt, printed by harmonics_fft.py from numpy's FFT.
struct Reference {
  int n = 0;
  int stride = 0;
  double scale = 0.0, x = 0.0, phase1 = 0.0, phase2 = 0.0;
  std::vector<double> samples;
  // Both maps are keyed by (row, harmonic). The test reads them with at(), so a pair that the
  // fixture lacks throws instead of comparing against zero.
  std::map<std::pair<int, int>, Complex> raw, norm;
};

// Reads records that each begin with a word. Any word other than params and sample is taken as a
// coefficient record, and any of those other than raw lands in norm.
Reference ReadReference() {
  std::ifstream in(zt::SourceDir() + "/tests/core/fixtures/harmonics_fft.txt");
  Reference r;
  std::string kind;
  while (in >> kind) {
    if (kind == "params") {
      in >> r.n >> r.stride >> r.scale >> r.x >> r.phase1 >> r.phase2;
    } else if (kind == "sample") {
      int k = 0;
      double v = 0.0;
      in >> k >> v;
      // The index k is read only to get past it. Samples are stored in file order, so the fixture
      // has to list them by ascending index.
      r.samples.push_back(v);
    } else {
      int row = 0, f = 0;
      Complex c{};
      in >> row >> f >> c.re >> c.im;
      (kind == "raw" ? r.raw : r.norm)[{row, f}] = c;
    }
  }
  return r;
}

DoubleArray ToArray(const std::vector<double>& v) {
  DoubleArray a;
  a.Resize(static_cast<std::uint32_t>(v.size()), v.data(), 1);
  return a;
}

TEST(Harmonics, InterleavedChannelsMatchNumpyFft) {
  const Reference ref = ReadReference();
  ASSERT_EQ(ref.samples.size(), static_cast<std::size_t>(ref.n));
  Harmonics_Class h;
  h.scale = ref.scale;
  h.hnorm = 2;
  // Three rows are prepared for harmonics up to 4. The loop below runs to the fixture's stride,
  // which therefore must not exceed 3.
  ASSERT_EQ(Harmonics_Prepare(h, 4, 3, ref.n, kAll), 0);
  const DoubleArray samples = ToArray(ref.samples);
  for (int row = 0; row < ref.stride; ++row) {
    // Each pass hands over the same samples and changes only the row, which has to stay below the
    // stride to be accepted.
    ASSERT_EQ(Harmonics_ComputeNormalized(h, samples, ref.x, kAll, row, ref.stride, ref.phase1,
                                          ref.phase2),
              0);
    for (int f : kAll) {
      const Complex raw = ref.raw.at({row, f});
      const Complex norm = ref.norm.at({row, f});
      EXPECT_NEAR(h.raw[row][f].re, raw.re, 1e-12) << row << " " << f;
      EXPECT_NEAR(h.raw[row][f].im, raw.im, 1e-12) << row << " " << f;
      EXPECT_NEAR(h.normalized[row][f].re, norm.re, 1e-12) << row << " " << f;
      EXPECT_NEAR(h.normalized[row][f].im, norm.im, 1e-12) << row << " " << f;
      EXPECT_EQ(h.normalized_copy[row][f].re, h.normalized[row][f].re);
    }
    // The reference harmonic itself normalises to exactly (1, 0).
    EXPECT_EQ(h.normalized[row][2].re, 1.0);
    EXPECT_EQ(h.normalized[row][2].im, 0.0);
  }
}

TEST(Harmonics, ConstantAndCosineSignalsWithStrideOne) {
  constexpr int n = 32;
  Harmonics_Class h;
  h.scale = 3.0;
  ASSERT_EQ(Harmonics_Resize(h, 4, 1), 0);
  std::vector<double> constant(n, 2.5);
  ASSERT_EQ(Harmonics_Compute(h, ToArray(constant), 0.5, kAll, 0, 1, 0.0, 0.0), 0);
  // A constant has only harmonic 0, and that is the mean times scale over x: 2.5 * 3 / 0.5 = 15.
  EXPECT_NEAR(h.raw[0][0].re, 2.5 * 3.0 / 0.5, 1e-13);
  EXPECT_NEAR(h.raw[0][0].im, 0.0, 1e-13);
  for (int f = 1; f <= 4; ++f) EXPECT_NEAR(std::hypot(h.raw[0][f].re, h.raw[0][f].im), 0.0, 1e-13);

  std::vector<double> cosine(n);
  for (int k = 0; k < n; ++k) cosine[k] = 1.5 * std::cos(2.0 * std::numbers::pi * 2.0 * k / n);
  ASSERT_EQ(Harmonics_Compute(h, ToArray(cosine), 0.5, kAll, 0, 1, 0.0, 0.0), 0);
  // A real cosine splits evenly between harmonic 2 and its mirror at 32 - 2 = 30, so the
  // coefficient holds half the amplitude: 1.5 * 3 / (2 * 0.5) = 4.5.
  EXPECT_NEAR(h.raw[0][2].re, 1.5 * 3.0 / (2.0 * 0.5), 1e-13);
  EXPECT_NEAR(h.raw[0][2].im, 0.0, 1e-13);
}

TEST(Harmonics, NormalisingWithReferenceHarmonicOne) {
  Harmonics_Class h;
  ASSERT_EQ(Harmonics_Resize(h, 3, 2), 0);
  h.hnorm = 1;
  // The raw values are set by hand, so normalising is tested without computing. Harmonic 3 is used
  // as an index, hence four elements.
  h.raw[1].Resize(4);
  h.raw[1][0] = Complex{0.3, 0.0};
  h.raw[1][1] = Complex{0.7, -1.3};
  h.raw[1][3] = Complex{-0.2, 0.9};
  // A reference of (0, 0) means that none is given, and harmonic hnorm of the same row is used.
  ASSERT_EQ(Harmonics_Normalize(h, {0, 1, 3}, 1, Complex{0.0, 0.0}), 0);
  EXPECT_EQ(h.normalized[1][1].re, 1.0);
  EXPECT_EQ(h.normalized[1][1].im, 0.0);
  // 2 c conj(c1) / |c1|^2, written out.
  const double n1 = 0.7 * 0.7 + 1.3 * 1.3;
  // With |c1|^2 = 0.49 + 1.69 = 2.18 the real part is 2 * (-0.14 - 1.17) / 2.18, about -1.202.
  EXPECT_NEAR(h.normalized[1][3].re, 2.0 * (-0.2 * 0.7 + 0.9 * -1.3) / n1, 1e-15);
  EXPECT_NEAR(h.normalized[1][3].im, 2.0 * (0.9 * 0.7 - -0.2 * -1.3) / n1, 1e-15);
  EXPECT_NEAR(h.normalized[1][0].re, 2.0 * 0.3 * 0.7 / n1, 1e-15);
  // A given reference wins over the reference harmonic, and nothing is halved.
  ASSERT_EQ(Harmonics_Normalize(h, {1}, 1, Complex{0.7, -1.3}), 0);
  // The reference passed in equals c1, so the quotient is 1 and the factor 2 stays. The same
  // harmonic came out as 1 when hnorm supplied the reference.
  EXPECT_NEAR(h.normalized[1][1].re, 2.0, 1e-15);
}

TEST(Harmonics, ErrorCodes) {
  Harmonics_Class h;
  EXPECT_EQ(Harmonics_HighestHarmonic(h), -1);
  // Asking for 25 rows succeeds but yields only 20, so callers cannot take the requested count as
  // the row limit.
  EXPECT_EQ(Harmonics_Resize(h, 2, 25), 0);
  EXPECT_EQ(h.raw.size(), 20u);
  EXPECT_EQ(h.normalized.size(), 20u);
  EXPECT_EQ(h.normalized_copy.size(), 20u);
  EXPECT_EQ(Harmonics_HighestHarmonic(h), 2);
  const DoubleArray samples = ToArray(std::vector<double>(8, 1.0));
  // Row 20 is below the stride of 30, so it is the limit of 20 rows that rejects it. The next call
  // has a valid row and fails because 3 is not below the stride 2.
  EXPECT_EQ(Harmonics_Compute(h, samples, 1.0, {0}, 20, 30, 0.0, 0.0), kHarmonicsBadArgument);
  EXPECT_EQ(Harmonics_Compute(h, samples, 1.0, {0}, 3, 2, 0.0, 0.0), kHarmonicsBadArgument);
  // Harmonic 3 lies above the prepared maximum of 2. The error is returned only after the rest of
  // the list has been worked through.
  EXPECT_EQ(Harmonics_Compute(h, samples, 1.0, {0, 3, 1}, 0, 0, 0.0, 0.0), kHarmonicsBadHarmonic);
  EXPECT_NEAR(h.raw[0][1].re, 0.0, 1e-15);  // the later harmonic was still computed
  EXPECT_EQ(h.tables[1].size, 8u);
  EXPECT_EQ(Harmonics_Compute(h, DoubleArray{}, 1.0, {0}, 0, 1, 0.0, 0.0), kHarmonicsEmpty);
  EXPECT_EQ(Harmonics_Compute(h, samples, 1.0, {}, 0, 1, 0.0, 0.0), 0);
  EXPECT_EQ(Harmonics_Normalize(h, {0}, 20, Complex{0.0, 0.0}), kHarmonicsBadArgument);
  EXPECT_EQ(Harmonics_Normalize(h, {5}, 0, Complex{0.0, 0.0}), kHarmonicsBadHarmonic);
  // A highest harmonic of 0 releases tables and rows and reports this with its own code, not with
  // 0.
  EXPECT_EQ(Harmonics_Resize(h, 0, 3), kHarmonicsFreed);
  EXPECT_TRUE(h.tables.empty());
  EXPECT_TRUE(h.raw.empty());
  EXPECT_EQ(Harmonics_HighestHarmonic(h), -1);
}

// Shrinking to 2 drops the element (5, 6). Growing to 4 must then give zeros at index 2 and 3, not
// the old value that may still be in memory.
TEST(Harmonics, ResizeKeepPadsWithZeros) {
  ComplexArray a;
  a.Resize(3);
  a[2] = Complex{5.0, 6.0};
  EXPECT_EQ(Harmonics_ResizeKeep(a, 2), 0);
  EXPECT_EQ(Harmonics_ResizeKeep(a, 4), 0);
  EXPECT_EQ(a.size, 4u);
  EXPECT_EQ(a[2].re, 0.0);
  EXPECT_EQ(a[3].im, 0.0);
}

// Each object keeps its own preparation record: a second object prepared like
// the first is sized and gets its tables, instead of being skipped.
TEST(Harmonics, PreparationIsRememberedPerObject) {
  Harmonics_Class first, second;
  // The record covers highest harmonic 3, two rows and 16 samples. The table of a listed harmonic
  // has one entry per sample.
  ASSERT_EQ(Harmonics_Prepare(first, 3, 2, 16, {1, 3}), 0);
  EXPECT_EQ(first.tables[3].size, 16u);
  ASSERT_EQ(Harmonics_Prepare(second, 3, 2, 16, {1, 3}), 0);
  EXPECT_EQ(Harmonics_HighestHarmonic(second), 3);
  EXPECT_EQ(second.raw.size(), 2u);
  EXPECT_EQ(second.tables[1].size, 16u);
  EXPECT_NEAR(second.tables[1][4].re, 0.0, 1e-15);  // cos(2 pi * 4 / 16)
  EXPECT_NEAR(second.tables[1][4].im, 1.0, 1e-15);
  // The same triple again is a no-op for that object.
  second.raw.clear();
  ASSERT_EQ(Harmonics_Prepare(second, 3, 2, 16, {1, 3}), 0);
  EXPECT_TRUE(second.raw.empty());
}

}  // namespace

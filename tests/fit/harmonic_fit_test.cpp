/*
 * Checks the harmonic fitter against signals worked out by hand and against reference results,
 * then the array helpers that resize, sum and assign its sample type. Samples have to be set
 * before a run; the run takes the harmonic and the samples per period, and writes the offset and
 * amplitude through pointers. It returns 0 on success and -1 when it refuses, in which case the
 * caller's values stay as they were.
 */
#include "fit/harmonic_fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The array has to hold its own copy of the values, since callers pass temporary vectors that are
// gone when it is read.
DoubleArray HarmonicFitTestArray(const std::vector<double>& v) {
  DoubleArray a;
  a.Resize(static_cast<std::uint32_t>(v.size()), v.data());
  return a;
}

struct HarmonicFitReferenceCase {
  int harmonic, perPeriod;
  std::vector<double> samples;
  double dc, amplitude;
};

// numpy's linear least squares over seeded random signals (fixtures/harmonic_fit_reference.py).
const HarmonicFitReferenceCase kHarmonicFitReference[] = {
#include "fixtures/harmonic_fit_reference.inc"
};

}  // namespace

TEST(HarmonicFit, FourSamplesOfOnePeriodGiveDcOneAmplitudeTwo) {
  HarmonicFit fit;
  // The mean is 4 / 4 = 1, and what remains is 0, 2, 0, -2: a sine of amplitude 2 sampled every
  // quarter period.
  fit.HarmonicSetSamples(HarmonicFitTestArray({1, 3, 1, -1}));
  double dc = 0, amplitude = 0;
  ASSERT_EQ(fit.HarmonicFitRun(1, 4, &dc, &amplitude), 0);
  EXPECT_NEAR(dc, 1.0, 1e-9);
  EXPECT_NEAR(fit.a, 0.0, 1e-9);
  EXPECT_NEAR(fit.b, 2.0, 1e-9);
  EXPECT_NEAR(amplitude, 2.0, 1e-9);
}

TEST(HarmonicFit, ConstantSignalHasNoAmplitude) {
  HarmonicFit fit;
  fit.HarmonicSetSamples(HarmonicFitTestArray({2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5}));
  // Amplitude starts at 1 so that the expected 0 must have been written by the fit.
  double dc = 0, amplitude = 1;
  ASSERT_EQ(fit.HarmonicFitRun(2, 8, &dc, &amplitude), 0);
  EXPECT_NEAR(dc, 2.5, 1e-9);
  EXPECT_NEAR(amplitude, 0.0, 1e-9);
}

TEST(HarmonicFit, MatchesLinearLeastSquaresOfRandomSignals) {
  HarmonicFit fit;  // one fitter for all, as the quad reduction shares one
  for (const auto& c : kHarmonicFitReference) {
    // New samples must replace the previous case's completely, or its leftovers would distort this
    // result.
    fit.HarmonicSetSamples(HarmonicFitTestArray(c.samples));
    double dc = 0, amplitude = 0;
    ASSERT_EQ(fit.HarmonicFitRun(c.harmonic, c.perPeriod, &dc, &amplitude), 0);
    EXPECT_NEAR(amplitude, c.amplitude, 1e-6) << "harmonic " << c.harmonic;
    EXPECT_NEAR(dc, c.dc, 1e-6) << "harmonic " << c.harmonic;
  }
}

TEST(HarmonicFit, RefusesWithoutSamplesOrPeriodAndLeavesResults) {
  HarmonicFit fit;
  double dc = 7, amplitude = 8;
  EXPECT_EQ(fit.HarmonicFitRun(1, 4, &dc, &amplitude), -1);
  fit.HarmonicSetSamples(HarmonicFitTestArray({1, 2}));
  // Samples are present now, so the zero period alone causes this refusal.
  EXPECT_EQ(fit.HarmonicFitRun(1, 0, &dc, &amplitude), -1);
  EXPECT_EQ(dc, 7);
  EXPECT_EQ(amplitude, 8);
  fit.HarmonicClear();
  EXPECT_EQ(fit.NumPoints(&fit.maxChannels), 0);
}

TEST(DoubleArrayOps, ResizeKeepsTheHeadAndZeroFills) {
  DoubleArray a = HarmonicFitTestArray({1, 2, 3});
  ASSERT_EQ(DoubleArrayResize(a, 5), 0);
  ASSERT_EQ(a.size, 5u);
  EXPECT_EQ(std::vector<double>(a.data, a.data + 5), (std::vector<double>{1, 2, 3, 0, 0}));
  ASSERT_EQ(DoubleArrayResize(a, 2), 0);
  EXPECT_EQ(std::vector<double>(a.data, a.data + 2), (std::vector<double>{1, 2}));
  // Growing again gives zeros, not the values the shrink dropped.
  ASSERT_EQ(DoubleArrayResize(a, 3), 0);
  EXPECT_EQ(a[2], 0.0);
}

TEST(DoubleArrayOps, SumAndAssign) {
  DoubleArray empty;
  EXPECT_EQ(DoubleArraySum(empty), 0.0);
  DoubleArray a = HarmonicFitTestArray({1, 2, 3.5});
  EXPECT_EQ(DoubleArraySum(a), 6.5);
  DoubleArray b = HarmonicFitTestArray({9});
  DoubleArrayAssign(b, a);
  EXPECT_EQ(std::vector<double>(b.data, b.data + b.size), (std::vector<double>{1, 2, 3.5}));
  // Assigning an array to itself must not release or clear the values before they are copied.
  DoubleArrayAssign(b, b);
  EXPECT_EQ(b.size, 3u);
  EXPECT_EQ(b[2], 3.5);
}

#include "core/random_numbers.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/crt.h"

namespace {

// fixtures/random_numbers.txt, printed by random_numbers.py (mpmath, with the
// C run-time generator written out independently).
std::map<std::string, std::vector<double>> RandomNumbersReadReference() {
  std::ifstream in(zt::SourceDir() + "/tests/core/fixtures/random_numbers.txt");
  std::map<std::string, std::vector<double>> table;
  std::string kind;
  int index = 0;
  double value = 0.0;
  while (in >> kind >> index >> value) table[kind].push_back(value);
  return table;
}

TEST(RandomNumbers, FirstUniformValuesMatchTheReferenceSequence) {
  const auto table = RandomNumbersReadReference();
  ASSERT_EQ(table.at("uniform").size(), 10u);
  platform::CrtSrand(1);
  for (double expected : table.at("uniform")) EXPECT_NEAR(RandUniform(), expected, 1e-15);
}

TEST(RandomNumbers, FirstGaussianValuesMatchBoxMullerCosineBranch) {
  const auto table = RandomNumbersReadReference();
  ASSERT_EQ(table.at("gauss").size(), 10u);
  platform::CrtSrand(1);
  // Each call takes four fresh 15-bit values: no sine branch is kept between calls.
  for (double expected : table.at("gauss")) EXPECT_NEAR(RandGauss(0.0, 1.0), expected, 1e-12);
}

TEST(RandomNumbers, GaussianAppliesMeanAndSigma) {
  platform::CrtSrand(1);
  const double standard = RandGauss(0.0, 1.0);
  platform::CrtSrand(1);
  EXPECT_NEAR(RandGauss(5.0, 0.25), 5.0 + 0.25 * standard, 1e-14);
}

TEST(RandomNumbers, GaussianMeanAndVarianceOverManyDraws) {
  // For n independent N(m, s^2) draws the sample mean has standard error s/sqrt(n)
  // and the sample variance about s^2 sqrt(2/n); the bounds are five of those.
  // The sequence is fixed, so this is deterministic.
  platform::CrtSrand(1);
  constexpr int n = 200000;
  constexpr double mean = 2.0;
  constexpr double sigma = 3.0;
  double sum = 0.0;
  double sum2 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double v = RandGauss(mean, sigma);
    sum += v;
    sum2 += v * v;
  }
  const double m = sum / n;
  const double var = sum2 / n - m * m;
  EXPECT_NEAR(m, mean, 5.0 * sigma / std::sqrt(n));
  EXPECT_NEAR(var, sigma * sigma, 5.0 * sigma * sigma * std::sqrt(2.0 / n));
}

TEST(RandomNumbers, UniformStaysStrictlyInsideTheUnitInterval) {
  platform::CrtSrand(1);
  double lo = 1.0;
  double hi = 0.0;
  for (int i = 0; i < 100000; ++i) {
    const double u = RandUniform();
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  EXPECT_GT(lo, 0.0);
  EXPECT_LT(hi, 1.0);
}

}  // namespace

namespace {

// Draws taken at once give, to the last bit, the values of the single
// calls, in any mix of the two kinds.
TEST(RandomNumbers, DrawsTakenAtOnceGiveTheValuesOfSingleCalls) {
  platform::CrtSrand(77);
  std::vector<double> single;
  for (int i = 0; i < 50; ++i) {
    single.push_back(RandGauss(0.5, 3.0));
    single.push_back(RandUniform());
  }
  platform::CrtSrand(77);
  std::vector<int> r(50 * 6);
  RandDraws(r.data(), static_cast<int>(r.size()));
  const int* next = r.data();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(RandGaussFrom(next, 0.5, 3.0), single[2 * static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(RandUniformFrom(next + 4), single[2 * static_cast<std::size_t>(i) + 1]) << i;
    next += 6;
  }
  // The sequence goes on after the block as after the single calls.
  const double after = RandUniform();
  platform::CrtSrand(77);
  for (int i = 0; i < 50; ++i) RandGauss(0, 1), RandUniform();
  EXPECT_EQ(RandUniform(), after);
}

}  // namespace

/*
 * Checks the six-dimensional Sobol generator against a table of reference points, and its resets,
 * its extra dimensions and its end of sequence. The generator keeps its state in the global Sobol,
 * so the fixture resets it around each test. A call with count -1 restarts the sequence, and later
 * calls step it one point at a time.
 */
#include "core/sobol.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <vector>

#include "core/math_constants.h"
#include "core/random_numbers.h"
#include "platform/crt.h"
#include "platform/message_box.h"

namespace {

constexpr double kTwoPow30 = 1073741824.0;

// fixtures/sobol.txt, printed by sobol.py from Bratley and Fox's polynomials
// and initial direction numbers (each point computed directly from its Gray code).
std::vector<std::array<double, 6>> SobolReadReference() {
  // A missing file gives an empty table, which the size check in the caller reports.
  std::ifstream in(zt::SourceDir() + "/tests/core/fixtures/sobol.txt");
  std::vector<std::array<double, 6>> points;
  int index = 0;
  while (in >> index) {
    std::array<double, 6> p{};
    for (double& v : p) {
      long long numerator = 0;
      in >> numerator;
      // Numerators are below 2^53 and the divisor is a power of two, so the quotient is exact and
      // can be compared with ==.
      v = static_cast<double>(numerator) / kTwoPow30;
    }
    points.push_back(p);
  }
  return points;
}

class SobolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SobolResetForTests();
    platform::CrtSrand(1);
  }
  void TearDown() override { SobolResetForTests(); }
};

TEST_F(SobolTest, FirstPointsMatchThePublishedDirectionNumbers) {
  const auto reference = SobolReadReference();
  ASSERT_EQ(reference.size(), 64u);
  SobolNext(-1, nullptr);
  for (const auto& expected : reference) {
    double x[6] = {};
    SobolNext(6, x);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(x[k], expected[k]);
  }
}

TEST_F(SobolTest, FirstValuesOfDimensionOneAfterStartUp) {
  MathConstantsInit();
  double x = 0.0;
  // Gray-code stepping in binary fractions: .1 xor .11 gives .01, and xor .1 gives .11, hence 0.5,
  // 0.25, 0.75.
  SobolNext(1, &x);
  EXPECT_EQ(x, 0.5);
  SobolNext(1, &x);
  EXPECT_EQ(x, 0.25);
  SobolNext(1, &x);
  EXPECT_EQ(x, 0.75);
}

TEST_F(SobolTest, DimensionsBeyondSixAreUniformRandomValues) {
  SobolNext(-1, nullptr);
  double x[8] = {};
  SobolNext(8, x);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(x[k], 0.5);
  // SetUp used the same seed, so reseeding replays the two draws behind x[6] and x[7], in that
  // order.
  platform::CrtSrand(1);
  const double u7 = RandUniform();
  const double u8 = RandUniform();
  EXPECT_EQ(x[6], u7);
  EXPECT_EQ(x[7], u8);
}

TEST_F(SobolTest, AllSixDimensionsAdvanceWhateverTheCount) {
  SobolNext(-1, nullptr);
  double x[6] = {};
  for (int i = 0; i < 5; ++i) SobolNext(2, x);
  // This is the sixth point. Dimensions 3 to 6 would lag behind y if the five short calls had
  // skipped them.
  SobolNext(6, x);
  SobolNext(-1, nullptr);
  double y[6] = {};
  for (int i = 0; i < 6; ++i) SobolNext(6, y);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(x[k], y[k]);
}

TEST_F(SobolTest, SecondResetRestartsWithoutRecomputingDirectionNumbers) {
  SobolNext(-1, nullptr);
  const SobolState after_first = Sobol;
  double first[6] = {};
  SobolNext(6, first);
  SobolNext(6, first);
  SobolNext(-1, nullptr);
  EXPECT_EQ(Sobol.point_count, 0u);
  for (int i = 0; i < kSobolDims * kSobolBits; ++i) EXPECT_EQ(Sobol.iv[i], after_first.iv[i]);
  double again[6] = {};
  SobolNext(6, again);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(again[k], 0.5);
}

TEST_F(SobolTest, ExhaustedSequenceReportsAndStartsOver) {
  std::vector<std::string> boxes;
  platform::SetBoxResponder([&boxes](const platform::BoxRequest& r) {
    boxes.push_back(r.text);
    return 1;
  });
  SobolNext(-1, nullptr);
  // The last point the 30 levels allow has the counter 2^30 - 2; the next one
  // would need level 31.
  Sobol.point_count = (1u << 30) - 1;
  double x[6] = {};
  SobolNext(6, x);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "MAXBIT too small in sobseq");
  for (int k = 0; k < 6; ++k) EXPECT_EQ(x[k], 0.5);
  SobolNext(1, x);
  EXPECT_EQ(x[0], 0.25);
  platform::SetBoxResponder(nullptr);
}

}  // namespace

// The multi-revolution record: its Fourier projection against numpy's
// pseudo-inverse of a numerically integrated design matrix
// (fixtures/multirev_basis.py), the inversion's refusal of a singular
// matrix, the wheel angle's result codes, and the dark offsets' rows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hardware/multichannel/tqq/tqq_multirev.h"

namespace {

struct MultiRevBasisCase {
  int blocks, spins, ncoef, type;
  std::vector<double> p;
};

const MultiRevBasisCase kMultiRevBasisCases[] = {
#include "tests/hardware/multichannel/fixtures/multirev_basis.inc"
};

TEST(TqqMultiRevTest, TheProjectionIsThePseudoInverseOfTheIntegratedBasis) {
  for (const MultiRevBasisCase& c : kMultiRevBasisCases) {
    multirev_Class m;
    ASSERT_EQ(m.MultiRev_Alloc(2, c.blocks, 7, 7, c.spins), 0);
    ASSERT_EQ(m.MultiRev_BuildBasis(m.basisP, c.type, 0, c.ncoef), 0);
    ASSERT_EQ(m.ncoef, c.ncoef);
    for (int j = 0; j < c.ncoef; ++j)
      for (int k = 0; k < c.blocks; ++k)
        ASSERT_NEAR(m.basisP[j][k], c.p[static_cast<std::size_t>(j * c.blocks + k)], 1e-9)
            << c.blocks << " " << c.ncoef << " " << j << " " << k;
  }
}

TEST(TqqMultiRevTest, CoefficientCountsFollowTheBlocks) {
  const struct {
    int blocks, asked, type, expected;
  } cases[] = {{13, 20, 2, 13}, {13, 2, 2, 3}, {26, 13, 2, 13}, {26, 0, 0, 26}, {13, 0, 1, 5}};
  for (const auto& c : cases) {
    multirev_Class m;
    ASSERT_EQ(m.MultiRev_Alloc(2, c.blocks, 3, 3, 1), 0);
    m.MultiRev_BuildBasis(m.basisP, c.type, 0, c.asked);
    EXPECT_EQ(m.ncoef, c.expected) << c.blocks << " " << c.asked;
  }
}

TEST(TqqMultiRevTest, ASingularMatrixIsRefusedWithTwo) {
  std::vector<std::vector<double>> singular = {{1, 2}, {2, 4}};
  EXPECT_EQ(GaussJordanInvert(singular, 2), 2);
  std::vector<std::vector<double>> zero = {{0, 0}, {0, 0}};
  EXPECT_EQ(GaussJordanInvert(zero, 2), 2);
  std::vector<std::vector<double>> m = {{4, 7}, {2, 6}};
  ASSERT_EQ(GaussJordanInvert(m, 2), 0);
  EXPECT_NEAR(m[0][0], 0.6, 1e-12);
  EXPECT_NEAR(m[0][1], -0.7, 1e-12);
  EXPECT_NEAR(m[1][0], -0.2, 1e-12);
  EXPECT_NEAR(m[1][1], 0.4, 1e-12);
}

// A reference of n readings: level 1 from each edge of an odd index on.
std::vector<double> MultiRevReference(int n, const std::vector<int>& edges) {
  std::vector<double> r(static_cast<std::size_t>(n), 0.0);
  int level = 0;
  for (int t = 0, e = 0; t < n; ++t) {
    while (e < static_cast<int>(edges.size()) && edges[static_cast<std::size_t>(e)] <= t)
      level = 1 - level, ++e;
    r[static_cast<std::size_t>(t)] = level;
  }
  return r;
}

// 26 edges: an index edge with 24 degrees on both sides, 25 more evenly
// over the rest; all moved by shift readings.
std::vector<int> MultiRevWheel(int n, int shift) {
  std::vector<int> e = {shift + 10};
  for (int m = 0; m < 25; ++m)
    e.push_back(shift + 10 + static_cast<int>(std::lround(n * (24.0 + 312.0 * m / 24) / 360.0)));
  return e;
}

TEST(TqqMultiRevTest, TheWheelAngleFollowsTheEdgesAndReportsWhatIsWrong) {
  multirev_Class m;
  ASSERT_EQ(m.MultiRev_Setup(13, 100, 1, 13), 0);  // 1300 readings a spin
  m.chanOffset = 0;
  const int n = m.N();
  double a0 = 0, a1 = 0, spread = 0;
  ASSERT_EQ(m.MultiRev_WheelAngle(MultiRevReference(n, MultiRevWheel(n, 0)).data(), &a0, &spread),
            0);
  EXPECT_EQ(spread, 0.0);
  EXPECT_EQ(m.edgeCount, 26);
  // The wheel 65 readings on: 18 degrees more.
  ASSERT_EQ(m.MultiRev_WheelAngle(MultiRevReference(n, MultiRevWheel(n, 65)).data(), &a1, &spread),
            0);
  EXPECT_NEAR(std::remainder(a1 - a0 - 65.0 * 2 * M_PI / n, 2 * M_PI), 0.0, 1e-9);
  EXPECT_GE(a1, 0.0);
  EXPECT_LT(a1, 2 * M_PI);
  // A pulse of five readings between two edges: two changes too many.
  std::vector<int> extra = MultiRevWheel(n, 0);
  extra.insert(extra.begin() + 5, {extra[4] + 4, extra[4] + 9});
  double a = 0;
  EXPECT_EQ(m.MultiRev_WheelAngle(MultiRevReference(n, extra).data(), &a, &spread), -2);
  EXPECT_EQ(a, a1);  // the previous good angle
  // Two edges short.
  std::vector<int> few = MultiRevWheel(n, 0);
  few.erase(few.begin() + 5, few.begin() + 7);
  EXPECT_EQ(m.MultiRev_WheelAngle(MultiRevReference(n, few).data(), &a, &spread), -3);
  // 26 evenly spaced edges: no gap marks the index.
  std::vector<int> even;
  for (int k = 0; k < 26; ++k) even.push_back(static_cast<int>(std::lround(k * n / 26.0)) + 3);
  EXPECT_EQ(m.MultiRev_WheelAngle(MultiRevReference(n, even).data(), &a, &spread), -4);
  EXPECT_EQ(a, a1);
}

TEST(TqqMultiRevTest, DarkOffsetsHaveOneRowPerGainBelowTheBlockCount) {
  multirev_Class m;
  // Fewer channels than blocks: the rows are blocks x channels, not
  // channels x channels.
  ASSERT_EQ(m.MultiRev_Setup(13, 5, 1, 13), 0);
  EXPECT_EQ(m.darkOffset.size(), 13u * 5u);
  std::vector<double> buffer(static_cast<std::size_t>(m.N()));
  for (int k = 0; k < 13; ++k)
    for (int c = 0; c < 5; ++c) buffer[static_cast<std::size_t>(c + 5 * k)] = 10 * c + k;
  EXPECT_EQ(m.MultiRev_SetDarkOffsets(buffer.data(), 12), 0);
  for (int c = 0; c < 5; ++c)
    EXPECT_DOUBLE_EQ(m.darkOffset[static_cast<std::size_t>(12 * 5 + c)], 10 * c + 6);
  EXPECT_EQ(m.MultiRev_SetDarkOffsets(buffer.data(), 13), -2);
  EXPECT_EQ(m.MultiRev_SetDarkOffsets(nullptr, 1), -2);
  EXPECT_EQ(m.MultiRev_SetDarkOffsets(nullptr, -1), 0);
  EXPECT_DOUBLE_EQ(m.darkOffset[60], 0.0);
  multirev_Class unset;
  EXPECT_EQ(unset.MultiRev_SetDarkOffsets(buffer.data(), 0), -1);
}

TEST(TqqMultiRevTest, TheStartPulseSetsTheOffsetAndAMismatchStoresNothing) {
  multirev_Class m;
  ASSERT_EQ(m.MultiRev_Setup(13, 25, 1, 13), 0);
  for (int k = 0; k < 13; ++k) m.curTag[static_cast<std::size_t>(2 + 25 * k)] = 4;
  m.curTag[27] = 4;  // the largest tag first at reading 2
  EXPECT_EQ(m.MultiRev_StoreMeasurement(0, 4, 0, 0, 1, 70), 0);
  EXPECT_EQ(m.chanOffset, 2);
  m.curTag[2 + 25 * 5] = 3;
  EXPECT_EQ(m.MultiRev_StoreMeasurement(1, 4, 0, 0, 1, 70), -2);
  EXPECT_EQ(m.startPulseError, -2);
}

}  // namespace

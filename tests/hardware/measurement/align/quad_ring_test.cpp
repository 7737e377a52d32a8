// The ring form of the quad acquisition's samples against a transcription
// of the controller's co-adding in Python (fixtures/quad_ring_reference.py).
#include <gtest/gtest.h>

#include <vector>

#include "hardware/measurement/align/align_procedure.h"

namespace {

// The included rows fill these members by position, so their order here must match the order of
// values in each row.
struct QuadRingCase {
  int m, s, o;
  long T;
  std::vector<float> sent;
  std::vector<double> expected;
};

const QuadRingCase kQuadRingCases[] = {
#include "fixtures/quad_ring_reference.inc"
};

}  // namespace

TEST(QuadRingSamples, WeightsRecoverEachPhaseMean) {
  for (const QuadRingCase& c : kQuadRingCases) {
    DoubleArray out;
    ASSERT_TRUE(QuadRingSamples(c.sent.data(), c.m, c.s, c.o, c.T, 1.0, &out)) << c.m;
    // Fatal on a mismatch, because the loop below indexes out by the expected length.
    ASSERT_EQ(out.size, c.expected.size()) << c.m;
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_NEAR(out[i], c.expected[i], 1e-12) << "m=" << c.m << " i=" << i;
  }
}

TEST(QuadRingSamples, RefusesAStartOrOffsetOutsideTheRing) {
  const float values[4] = {1, 2, 3, 4};
  DoubleArray out;
  // With m = 4 and T = 8, each pair breaks one argument and leaves the other at 0: s = 5 exceeds
  // m, o = 9 exceeds T.
  for (auto [s, o] : {std::pair{5, 0}, std::pair{-1, 0}, std::pair{0, 9}, std::pair{0, -2}})
    EXPECT_FALSE(QuadRingSamples(values, 4, s, o, 8, 1.0, &out)) << s << ' ' << o;
  EXPECT_FALSE(QuadRingSamples(values, 0, 0, 0, 8, 1.0, &out));
  // Checked once, after all five refused calls have shared this array.
  EXPECT_EQ(out.size, 0u);
}

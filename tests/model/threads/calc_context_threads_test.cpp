// Two threads, each with a calculation context of its own, compute the
// points of one model at the same time and get the pairs of one thread to
// the last bit: the point calculation writes only its context (under
// ThreadSanitizer any write to the shared model or data would be reported).
#include <cstring>
#include <thread>
#include <vector>

#include "tests/model/calc_spectrum_fixture.h"

namespace {

class CalcContextThreadsTest : public zt::CalcSpectrumTest {};

TEST_F(CalcContextThreadsTest, TwoThreadsWithTheirOwnContextsGiveTheBitsOfOne) {
  Spectrum();
  const int n = set_.numPoints;
  std::vector<double> one(2 * static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    CalcGenPoint(&one[2 * static_cast<size_t>(k)], &ModelOf(k), &set_, k, 0);
    ASSERT_EQ(FloatErrorFlag.load(), 0) << k;
  }

  constexpr int kRounds = 20;
  std::vector<double> results[2];
  int failures[2] = {0, 0};
  auto work = [&](int t) {
    // One thread's context is made private, the other's is a context as it
    // starts: the calculation's defaults keep nothing in the shared layers
    // either.
    auto cx = std::make_unique<CalcContext>();
    if (t == 0) CalcContext::MakePrivate(*cx);
    results[t].assign(one.size(), 0.0);
    for (int r = 0; r < kRounds; ++r)
      for (int i = 0; i < n; ++i) {
        // The threads walk the spectrum in opposite directions.
        const int k = t == 0 ? i : n - 1 - i;
        if (!CalcGenPoint(*cx, &results[t][2 * static_cast<size_t>(k)], &ModelOf(k), &set_, k, 0)
                 .ok())
          ++failures[t];
      }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(failures[t], 0) << t;
    EXPECT_EQ(std::memcmp(results[t].data(), one.data(), one.size() * sizeof(double)), 0) << t;
  }
}

}  // namespace

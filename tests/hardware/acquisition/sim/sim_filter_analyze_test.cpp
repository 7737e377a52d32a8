// The simulator's filter analysis: the gain it measures at every harmonic
// of the buffer frequency against the chain's analytic response, the
// harmonic count raised to twice the blade harmonic, a chain without stages
// measuring 1, and the table in diagnose.log.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hardware/acquisition/cutoff_filter.h"
#include "hardware/acquisition/sim/sim_buffer.h"
#include "tests/support/test_home.h"

namespace {

// The detector model of the reference filters (fixtures/digital_filter.py,
// "model0"): a low-pass pair and three band sections.
DigitalFilter FilterAnalyzeTestChain(const SimBuffer& sb) {
  CutoffFilter f;
  f.gain = 8.0, f.fref = 267.7;
  for (auto [a, b] :
       {std::pair{-1.0, 362.0}, {159.2, 530.5}, {228.0, 308.0}, {258.0, 338.0}, {159.2, 530.5}})
    f.sections.push_back(CutoffSection{1, a, b});
  DigitalFilter d;
  DigitalFilter_Build(d, f, 1.0 / (sb.nscan * sb.oversampAD * sb.fbuf));
  return d;
}

TEST(SimFilterAnalyzeTest, MeasuresTheChainsGainAtEveryHarmonic) {
  zt::TestHome home;
  SimBuffer sb;
  ASSERT_GT(sb.fbuf, 0);
  SimCard_SetFilter(sb.cards[0], FilterAnalyzeTestChain(sb));
  ASSERT_FALSE(sb.cards[0].filter.stages.empty());
  const int nb = static_cast<int>(std::lround(sb.fblade / sb.fbuf));
  ASSERT_GT(nb, 0);
  std::vector<Complex> H;
  ASSERT_EQ(SimBuffer_FilterAnalyze(sb, 3, &H), 0);
  ASSERT_EQ(H.size(), static_cast<std::size_t>(2 * nb + 1));  // raised to 2 nb
  for (int k = 1; k <= 2 * nb; ++k) {
    SCOPED_TRACE(k);
    const Complex r = DigitalFilter_Response(sb.cards[0].filter, k * sb.fbuf);
    EXPECT_NEAR(H[static_cast<std::size_t>(k)].re, r.re, 1e-6);
    EXPECT_NEAR(H[static_cast<std::size_t>(k)].im, r.im, 1e-6);
  }
  const std::string diag = zt::ReadFileBytes(home.file("diagnose.log"));
  EXPECT_NE(diag.find(std::to_string(nb) + "\t" + std::to_string(nb * sb.fbuf).substr(0, 6)),
            std::string::npos)
      << diag.substr(0, 2000);
  EXPECT_NE(diag.find("\t\t1\t0\t1\t0"), std::string::npos);
}

TEST(SimFilterAnalyzeTest, AChainWithoutStagesMeasuresOne) {
  zt::TestHome home;
  SimBuffer sb;
  SimCard_SetFilter(sb.cards[0], DigitalFilter{});
  std::vector<Complex> H;
  ASSERT_EQ(SimBuffer_FilterAnalyze(sb, 40, &H), 0);
  ASSERT_GE(H.size(), 41u);
  for (std::size_t k = 1; k < H.size(); ++k) {
    EXPECT_NEAR(H[k].re, 1.0, 1e-12);
    EXPECT_NEAR(H[k].im, 0.0, 1e-12);
  }
}

}  // namespace

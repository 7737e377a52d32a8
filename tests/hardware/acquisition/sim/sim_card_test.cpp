// One simulated card's A/D converter: range ends and overload windows, the
// automatic gain choice over a gain table, a requested gain, oversampling
// at the end of the input, and a later revolution keeping its gain.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/math_constants.h"

#include "hardware/acquisition/sim/sim_card.h"

namespace {

// Init has to run before Configure. The card gets 8 output points of one sample each and an input
// span of 20, so it covers -10 to 10 at 4096 / 20 = 204.8 codes per unit.
SimCard Card() {
  SimCard c;
  SimCard_Init(c);
  SimCard_Configure(c, 14.881, 8, 1, 20);
  return c;
}

std::vector<GainEntry> Gains(std::initializer_list<double> g) {
  std::vector<GainEntry> t;
  for (double v : g) t.push_back(GainEntry{0, 0, v, v, v});
  return t;
}

TEST(SimCard, ConfigureDerivesTheConverter) {
  const SimCard c = Card();
  EXPECT_EQ(c.code_min, -2048);
  EXPECT_EQ(c.code_max, 2047);
  EXPECT_DOUBLE_EQ(c.sc, 204.8);
  EXPECT_NEAR(c.lsb, 4.8828125e-3, 1e-15);
  EXPECT_EQ(c.totfill, 4);
  EXPECT_EQ(c.output.size(), 8u);
  ASSERT_EQ(c.signal.size(), 2u);
  EXPECT_EQ(c.signal[0].size(), 32u);
}

TEST(SimCard, RangeEndsAndOverloadWindows) {
  SimCard c = Card();
  c.quantize = 0;
  std::vector<double> out(8), in(8, 0.0);
  SimCard_Convert(c, out, 1, in, 0, 1);  // sets the windows
  ASSERT_EQ(c.overloads, 0);
  c.quantize = 1;
  // 9.96 * 204.8 = 2039.8 rounds to 2040 and already counts as an overload inside the range; 9.9
  // gives 2028 and does not. 10.5 would give 2150 and is held at 2047.
  struct Case {
    double v;
    double code;
    int overloads;
  } cases[] = {{10.0, 2048, 1}, {10.5, 2047, 1}, {-10.5, -2048, 1},
               {9.96, 2040, 1}, {9.9, 2028, 0},  {0.0, 0, 0}};
  for (const Case& k : cases) {
    int n = 0;
    EXPECT_EQ(SimCard_ConvertSample(c, k.v, n, 1), k.code) << k.v;
    EXPECT_EQ(n, k.overloads) << k.v;
  }
  // Co-added: the sum over the revolutions keeps whole codes.
  int n = 0;
  // 0.2048 codes times 4 revolutions is 0.8192, which rounds to 1, so the result is 0.25, where
  // rounding a single revolution would give 0.
  EXPECT_DOUBLE_EQ(SimCard_ConvertSample(c, 0.001, n, 4), std::nearbyint(0.2048 * 4) / 4);
}

TEST(SimCard, AutomaticGainKeepsTheSignalInsideTheWindow) {
  // A request of 100 lies beyond the four entries and leaves the choice to the signal. The largest
  // sample is 0.955 of the amplitude: 1.0 reaches 7.6 at gain 8 and keeps it, while 1.2 would
  // reach 9.2 and drops to gain 4.
  struct Case {
    double amplitude;
    int request;
    int index;
  } cases[] = {{1.0, 100, 3}, {1.2, 100, 2}, {9.0, 100, 0}, {1.0, 2, 2}, {0.01, 1, 1}};
  for (const Case& k : cases) {
    SimCard c = Card();
    c.quantize = 0;
    c.gain_table = Gains({1, 2, 4, 8});
    c.gain_request = k.request;
    std::vector<double> in(8), out(8);
    for (int i = 0; i < 8; ++i) in[i] = k.amplitude * std::sin(2 * MathConstants.Pi * i / 8 + 0.3);
    SimCard_Convert(c, out, 1, in, 0, 1);
    EXPECT_EQ(c.gain_index, k.index) << k.amplitude << " " << k.request;
    EXPECT_EQ(c.gain, c.gain_table[k.index].inUse);
  }
}

TEST(SimCard, OversamplingStopsAtTheEndOfTheInput) {
  SimCard c;
  SimCard_Init(c);
  SimCard_Configure(c, 14.881, 4, 3, 20);
  c.quantize = 0;
  // Four points of three samples need 12 values and only 9 are given. The first point is (1 + 2 +
  // 3) / 3 = 2; the fourth has no input left.
  std::vector<double> in{1, 2, 3, 4, 5, 6, 7, 8, 9}, out(4);
  SimCard_Convert(c, out, 1, in, 0, 1);
  EXPECT_NEAR(out[0], 2 * 204.8, 1e-9);
  EXPECT_NEAR(out[1], 5 * 204.8, 1e-9);
  EXPECT_NEAR(out[2], 8 * 204.8, 1e-9);
  EXPECT_EQ(out[3], 0);
}

TEST(SimCard, LaterRevolutionKeepsItsGainAndAdds) {
  SimCard c = Card();
  c.quantize = 0;
  c.gain_table = Gains({1, 2, 4, 8});
  std::vector<double> in(8, 0.5), out(8);
  SimCard_Convert(c, out, 1, in, 0, 1);
  ASSERT_EQ(c.gain_index, 3);
  // On a first revolution this request would select gain 1. Revolution 2 ignores it, so both
  // addends share one scale: 0.5 * 8 = 4 each.
  c.gain_request = 0;
  SimCard_Convert(c, out, 2, in, 0, 1);
  EXPECT_EQ(c.gain_index, 3);
  EXPECT_DOUBLE_EQ(out[0], 2 * 4.0 * 204.8);
}

}  // namespace

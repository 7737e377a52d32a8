// The acquisition's own arithmetic without a controller: the channel
// selection and its mask, the revolutions from a remote command, and the
// correction and normalisation of delivered channels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/remote_state.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "tests/hardware/multichannel/tqq_fixture.h"

namespace {

// The fixture gives each test a detector of known shape without hardware: 40 measuring channels at
// indices 0 to 39, then four alignment channels at 40 to 43. The acquisition state, the
// calibration files and the remote arguments are globals, so they are reset around each test.
class TqqAcquireTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    zt::TqqTest::SetUp();
    ResetTqqAcquire();
    ResetTqqCalFiles();
    RceDetConfig.rceFlag = 1;
    TqqChannels.count = TqqChannels.count1 = 40;
    TqqChannels.align = 4;
    TqqChannels.total = 44;
  }
  void TearDown() override {
    ResetTqqAcquire();
    ResetTqqCalFiles();
    DDE_Args.clear();
    zt::TqqTest::TearDown();
  }
  // Counts over all 32 bits of each mask word, although a word carries only 16 channels, so a bit
  // set in the wrong half would show up in the count.
  static int Bits() {
    int n = 0;
    for (std::uint32_t w : TqqAcq.mask)
      for (int b = 0; b < 32; ++b) n += (w >> b) & 1;
    return n;
  }
};

// A code of -1 selects all measuring channels, -2 none, -3 those flagged in TqqChanEnabled, and a
// channel number that one alone. Channel k sits in word k / 16 at bit k % 16, so 17 is bit 1 of
// word 1.
TEST_F(TqqAcquireTest, SelectionsSetTheMaskAndTheCount) {
  EXPECT_EQ(TqqSelectChannels(-1), 5);
  EXPECT_EQ(TqqAcq.selected, 40);
  EXPECT_EQ(Bits(), 40);
  EXPECT_EQ(TqqAcq.mask[2], 0xFFu);  // channels 32 to 39
  EXPECT_EQ(TqqChanEnabled[39], 1);
  EXPECT_TRUE(TqqChannelDelivered(39));
  EXPECT_TRUE(TqqChannelDelivered(42));  // alignment channels always
  TqqSelectChannels(-2);
  EXPECT_EQ(TqqAcq.selected, 0);
  EXPECT_EQ(Bits(), 0);
  EXPECT_FALSE(TqqChannelDelivered(0));
  EXPECT_TRUE(TqqChannelDelivered(40));
  TqqSelectChannels(17);
  EXPECT_EQ(TqqAcq.single, 17);
  EXPECT_EQ(TqqAcq.mask[1], 1u << 1);
  EXPECT_TRUE(TqqChannelDelivered(17));
  EXPECT_FALSE(TqqChannelDelivered(16));
  // The -3 selection reads these flags, which earlier selections also write, so they are cleared
  // first. Channel 41 is an alignment channel, yet it counts when flagged: 41 - 32 is bit 9 of
  // word 2.
  TqqChanEnabled.fill(0);
  TqqChanEnabled[3] = TqqChanEnabled[41] = 1;
  TqqSelectChannels(-3);
  EXPECT_EQ(TqqAcq.selected, 2);
  EXPECT_EQ(TqqAcq.mask[0], 1u << 3);
  EXPECT_EQ(TqqAcq.mask[2], 1u << 9);
  // An unknown code returns -4 and leaves the mask empty rather than keeping the previous
  // selection.
  EXPECT_EQ(TqqSelectChannels(-7), -4);
  EXPECT_EQ(Bits(), 0);
}

// Counts below 1 are raised to 1, and empty arguments leave the caller's 7 as it was.
TEST_F(TqqAcquireTest, RevolutionsComeFromRevsOrAcquisitionTime) {
  const struct {
    const char* args;
    int expected;
  } cases[] = {{"revs=12", 12}, {"acqtime=2", 50}, {"revs=0", 1}, {"revs=-3", 1}, {"", 7}};
  DDE_mode = 1;
  for (const auto& c : cases) {
    DDE_Args = c.args;
    int revs = 7;
    TqqRevsFromArgs(&revs);
    EXPECT_EQ(revs, c.expected) << c.args;
  }
  DDE_mode = 0;
}

// The threshold here is 0.5, a tenth of the amplitude sqrt(3² + 4²) = 5. Channel 0 has 20 - 10 =
// 10 and divides by it, giving 3 / 10 = 0.3; channel 1 has only 0.4, so 3 / 5 = 0.6.
TEST_F(TqqAcquireTest, ADcAtOrBelowATenthOfTheAmplitudeIsReplacedByTheAmplitude) {
  TqqSelectChannels(-1);
  TqqPSG_Class& g = TqqPSG();
  TqqAcq.gain = 2;
  TqqAcq.gainSetting = 1;
  g.dcOffset[1][0] = 10;
  g.dcOffset[1][1] = 10;
  // Channel 0: DC 10 above its offset, amplitude 5: normalised by the DC.
  g.DC[0] = 20, g.a2[0] = 3, g.b2[0] = 4, g.a4[0] = 0, g.b4[0] = 0, g.coefErr[0] = 0.5;
  // Channel 1: DC 0.4 above its offset, amplitude 5: normalised by 5.
  g.DC[1] = 10.4, g.a2[1] = 3, g.b2[1] = 4, g.a4[1] = 0, g.b4[1] = 0, g.coefErr[1] = 0;
  TqqCorrectNormalise(true);
  EXPECT_DOUBLE_EQ(g.a2[0], 0.3);
  EXPECT_DOUBLE_EQ(g.b2[0], 0.4);
  EXPECT_DOUBLE_EQ(g.intensity[0], 5.0);  // 10 / gain
  EXPECT_DOUBLE_EQ(g.DC[0], 5.0);
  EXPECT_DOUBLE_EQ(g.coefErr[0], 0.05);
  EXPECT_DOUBLE_EQ(g.a2[1], 0.6);
  EXPECT_DOUBLE_EQ(g.b2[1], 0.8);
  EXPECT_DOUBLE_EQ(g.coefErr[1], 0.002 / 1);  // an error of 0 becomes 0.002 after the division
  EXPECT_EQ(TqqChanMeasured[1], 1);
}

// With zero amplitude, a DC of 0 or -3 falls back to a divisor of 0. The division is skipped: the
// coefficients stay 0 and the error becomes 99. Channel 7 shows that its neighbours are still
// normalised, 10 / 100 = 0.1.
TEST_F(TqqAcquireTest, AChannelWithNothingToNormaliseByIsNotMeasured) {
  TqqSelectChannels(-1);
  TqqPSG_Class& g = TqqPSG();
  g.DC[5] = 0, g.a2[5] = 0, g.b2[5] = 0, g.a4[5] = 0, g.b4[5] = 0, g.coefErr[5] = 0;
  g.DC[6] = -3, g.a2[6] = 0, g.b2[6] = 0, g.a4[6] = 0, g.b4[6] = 0;
  g.DC[7] = 100, g.a2[7] = 10, g.b2[7] = 0, g.a4[7] = 0, g.b4[7] = 0;
  TqqCorrectNormalise(true);
  for (int k : {5, 6}) {
    EXPECT_EQ(TqqChanMeasured[static_cast<std::size_t>(k)], 0) << k;
    EXPECT_EQ(g.coefErr[k], 99.0);
    EXPECT_EQ(g.a2[k], 0.0);
    EXPECT_FALSE(std::isnan(g.a2[k]));
  }
  EXPECT_DOUBLE_EQ(g.DC[6], -3.0);  // the DC itself was measured
  EXPECT_EQ(TqqChanMeasured[7], 1);
  EXPECT_DOUBLE_EQ(g.a2[7], 0.1);
}

// Deselecting every measuring channel still leaves the alignment channels delivered. Their sum of
// 0 cannot be a divisor, so each position is 9.99 times its own scale: 19.98 and 29.97.
TEST_F(TqqAcquireTest, AQuadOfFourZerosGivesTheNoSignalValues) {
  TqqSelectChannels(-2);
  TqqAcq.quadScale[0] = 2, TqqAcq.quadScale[1] = 3;
  TqqCorrectNormalise(true);
  EXPECT_DOUBLE_EQ(TqqAcq.quadSum, 0.0);
  EXPECT_DOUBLE_EQ(TqqAcq.quadX, 9.99 * 2);
  EXPECT_DOUBLE_EQ(TqqAcq.quadY, 9.99 * 3);
}

}  // namespace

// The compensation's entries in hardware.cnf (the read with its older key,
// the write at its fixed format, the round trip of every entry) and the
// calibration's gain points: phase unwrapping, ordering, group references,
// the synthetic list from the gain table and the gain log's text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/das_eq/das_eq_comp.h"
#include "tests/support/test_home.h"

namespace {

// Checks the compensation through hardware.cnf in a test home and through the gain point list. The
// entry tests put text under a key, read it into a DasEqComp, write it back and compare the stored
// text. The gain tests add points one by one or build a synthetic table, then sort, group, log or
// fit them. DasEqGainPoints() takes no object, so the list is shared between tests and outlives
// comp_; TearDown therefore empties it.
class DasEqConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProfileFilesState(); }
  void TearDown() override {
    ResetProfileFilesState();
    DasEqGainPoints_Clear(comp_);
  }
  // Built before SetUp and destroyed after TearDown, so both resets of the profile file state run
  // while the test home exists.
  zt::TestHome home_;
  DasEqComp comp_;
};

TEST_F(DasEqConfigTest, ReadsTheEntriesAndWritesThemBackAtTheirFormat) {
  HardwareCnfPut("Hardware", "DasEq", "1.5 0.01 0 1.5 0.2 0");
  HardwareCnfPut("Hardware", "Det1nl", "2 0.003");  // fewer numbers: the rest reset
  DasEqComp_Config(comp_, 1);
  EXPECT_EQ(comp_.detectorId, 1);
  EXPECT_EQ(comp_.ad.PowerMag, 1.5);
  EXPECT_EQ(comp_.ad.Mag1, 0.01);
  EXPECT_EQ(comp_.ad.As1, 0.2);
  EXPECT_EQ(comp_.det.PowerMag, 2.0);
  EXPECT_EQ(comp_.det.Mag1, 0.003);
  EXPECT_EQ(comp_.det.PowerAs, 1.5);
  EXPECT_EQ(comp_.adSaved.Mag1, 0.01);
  DasEq_ConfigWrite(comp_);
  // The text's order is PowerMag, Mag1, Mag2, PowerAs, As1, As2; the two Mag numbers get six
  // decimals, the other four get five.
  EXPECT_EQ(HardwareCnfGet("Hardware", "DasEq", ""),
            "1.50000 0.010000 0.000000 1.50000 0.20000 0.00000");
  EXPECT_EQ(HardwareCnfGet("Hardware", "Det1nl", ""),
            "2.00000 0.003000 0.000000 1.50000 0.00000 0.00000");
}

TEST_F(DasEqConfigTest, EveryEntryRoundTripsAtTheWrittenPrecision) {
  // Values already at the format's digits come back exactly as written.
  struct Case {
    double pm, m1, m2, pa, a1, a2;
  };
  const Case cases[] = {{1.5, 0.01, 0, 1.5, 0.2, 0},
                        {2.25, -0.003125, 0.000001, 0.75, -12.5, 3.14159},
                        {1.00001, 0.123456, -0.654321, 2.5, 0.00001, -0.00002}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.m1);
    DasEqComp w;
    w.detectorId = 2;
    // Filled by position, in another order than the text's: a1, m1, a2, m2 come before the two
    // powers.
    w.ad = DasEqEntry{1, 297.6190476190476, k.a1, k.m1, k.a2, k.m2, k.pm, k.pa, {}};
    // The second entry takes the same numbers crosswise with some signs turned, so a mix-up of the
    // two entries or of their fields shows. Mag fields still get only six-decimal values and As
    // fields five-decimal ones, which keeps the exact comparison valid.
    w.det = DasEqEntry{1, 297.6190476190476, -k.a2, k.m2, k.a1, -k.m1, k.pa, k.pm, {}};
    DasEq_ConfigWrite(w);
    // A fresh object: what it holds after the read can only have come through the file.
    DasEqComp r;
    DasEqComp_Config(r, 2);
    for (const auto& [got, want] : {std::pair{r.ad, w.ad}, std::pair{r.det, w.det}}) {
      EXPECT_EQ(got.PowerMag, want.PowerMag);
      EXPECT_EQ(got.Mag1, want.Mag1);
      EXPECT_EQ(got.Mag2, want.Mag2);
      EXPECT_EQ(got.PowerAs, want.PowerAs);
      EXPECT_EQ(got.As1, want.As1);
      EXPECT_EQ(got.As2, want.As2);
      EXPECT_EQ(DasEqEntry_Format(got), DasEqEntry_Format(want));
    }
  }
}

TEST_F(DasEqConfigTest, TheOlderKeyMovesToTheEntrysKey) {
  HardwareCnfPut("Hardware", "DasEq2", "1.5 0.02 0 1.5 0.3 0");
  DasEqComp_Config(comp_, 2);
  EXPECT_EQ(comp_.ad.Mag1, 0.02);
  EXPECT_EQ(HardwareCnfGet("Hardware", "DasEq", ""),
            "1.50000 0.020000 0.000000 1.50000 0.30000 0.00000");
  // The last argument is what a missing key returns, so "gone" shows that the older key was
  // deleted, not just copied.
  EXPECT_EQ(HardwareCnfGet("Hardware", "DasEq2", "gone"), "gone");
  // A card number selects its own key, which wins on reading.
  comp_.dasCard = 3;
  // DasEq still holds 0.02 from the move above, so reading 0.07 shows that the card's own key is
  // preferred.
  HardwareCnfPut("Hardware", "Das3Eq", "1.5 0.07 0 1.5 0.1 0");
  DasEqComp_Config(comp_, 2);
  EXPECT_EQ(comp_.ad.Mag1, 0.07);
}

TEST_F(DasEqConfigTest, AnEmptyEntryDeletesItsKeyAndReadsBackReset) {
  HardwareCnfPut("Hardware", "DasEq", "1.5 0.01 0 1.5 0.2 0");
  HardwareCnfPut("Hardware", "Det0nl", "1.5 0.01 0 1.5 0.2 0");
  DasEqComp_Config(comp_, 0);
  // Resets the detector's entry alone; the next write must drop Det0nl while ad keeps its 0.01.
  DasEqComp_ResetDet(comp_);
  EXPECT_EQ(comp_.ad.Mag1, 0.01);
  DasEq_ConfigWrite(comp_);
  EXPECT_EQ(HardwareCnfGet("Hardware", "Det0nl", "gone"), "gone");
  DasEqComp_ResetAD(comp_);
  DasEq_ConfigWrite(comp_);
  EXPECT_EQ(HardwareCnfGet("Hardware", "DasEq", "gone"), "gone");
  // An unsaved change that the restore must discard. The first read had saved 0.01, so getting an
  // empty entry back also shows that the saved copy has been renewed since.
  comp_.ad.Mag1 = 0.4;
  DasEqComp_RestoreEntries(comp_);  // the saved (written) entries
  EXPECT_TRUE(comp_.ad.Empty());
  DasEqComp_Config(comp_, 0);
  EXPECT_TRUE(comp_.ad.Empty());
  EXPECT_TRUE(comp_.det.Empty());
}

TEST(DasEqCompModelTest, ALevelJustBelowFullScaleOrFarNegativeChangesNothing) {
  DasEqComp c;
  c.fullScale[2] = 1.0;
  c.levelFloor[2] = 1e-4;
  c.ad.Mag1 = 0.01, c.ad.As1 = 0.2;
  // At 0.99995 the ratio 1 / (0.99995 + 0.0001) is just below 1, its logarithm is negative and the
  // power 1.5 of it would be NaN. The model must then leave m and phi exactly as they were, and
  // likewise for the negative levels.
  for (double level : {0.99995, 0.999999, -0.99995, -3.0}) {
    SCOPED_TRACE(level);
    double m = 2.0, phi = 30.0;
    DasEqComp_Model(c, 2, level, &m, &phi);
    EXPECT_EQ(m, 2.0);
    EXPECT_EQ(phi, 30.0);
  }
}

// ---- gain points ----

TEST_F(DasEqConfigTest, PhasesAreUnwrappedOnceAndAgainstTheFirstPoint) {
  struct Case {
    double first, second;
    float firstStored, secondStored;
  };
  // The first phase is brought within half a turn of zero, the second within half a turn of the
  // stored first: -175 is 345 below 170 and becomes 185, while 200 is 240 above -40 and becomes
  // -160.
  const Case cases[] = {
      {170, -175, 170, 185}, {370, 5, 10, 5}, {-400, 100, -40, 100}, {-400, 200, -40, -160}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.first);
    // Without this, the second case's points would be unwrapped against the first case's.
    DasEqGainPoints_Clear(comp_);
    DasEqComp_AddGainPoint(comp_, 1, 0, 0.5, 1.0, k.first, 0.001, 0.01, 0, false);
    DasEqComp_AddGainPoint(comp_, 1, 0, 0.5, 1.0, k.second, 0.001, 0.01, 0, false);
    EXPECT_EQ(DasEqGainPoints()[0].phase, k.firstStored);
    EXPECT_EQ(DasEqGainPoints()[1].phase, k.secondStored);
    EXPECT_EQ(DasEqGainPoints()[1].further[0], 18);
    EXPECT_EQ(DasEqGainPoints()[1].gain, 1.0f);
  }
}

TEST_F(DasEqConfigTest, PointsSortByGainDescendingThenLevelAscending) {
  const int gains[] = {3, 5, 5, 1};
  const double levels[] = {0.2, 0.4, 0.1, 0.3};
  for (int i = 0; i < 4; ++i)
    DasEqComp_AddGainPoint(comp_, i, gains[i], levels[i], 1.0, 0.0, 0.001, 0.01, 0, false);
  DasEqGainPoints_Sort();
  const int wantGain[] = {5, 5, 3, 1};
  // Floats, because the points store the level as float; a double 0.1 would not compare equal.
  const float wantLevel[] = {0.1f, 0.4f, 0.2f, 0.3f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(DasEqGainPoints()[i].gainIndex, wantGain[i]);
    EXPECT_EQ(DasEqGainPoints()[i].level, wantLevel[i]);
  }
}

TEST_F(DasEqConfigTest, GroupsAreRunsOfOneKeyWithWeightedMeans) {
  // Keys 7, 7, 8, 7: three groups. Sigmas at or above 0.00001 weigh alike;
  // a smaller one weighs more (weight 1 / min(sigma, 0.00001)).
  const int keys[] = {7, 7, 8, 7};
  // Both magnitude sigmas of the first group lie above the limit, so 1.0 and 2.0 weigh alike and
  // give 1.5 although 0.5 is far larger than 0.001.
  const double mags[] = {1.0, 2.0, 5.0, 9.0}, magSig[] = {0.001, 0.5, 0.001, 0.001};
  const double phases[] = {10.0, 20.0, 30.0, 40.0}, phSig[] = {0.000005, 0.00001, 0.1, 0.1};
  for (int i = 0; i < 4; ++i)
    DasEqComp_AddGainPoint(comp_, keys[i], 0, 0.1, mags[i], phases[i], magSig[i], phSig[i], 0,
                           false);
  // Only neighbours with the same key join. The last point stays alone and is its own reference,
  // 9; merged with the other 7s it would give (1 + 2 + 9) / 3 = 4.
  DasEqGainPoints_GroupRef();
  const auto& p = DasEqGainPoints();
  EXPECT_FLOAT_EQ(p[0].refMagnitude, 1.5f);
  EXPECT_FLOAT_EQ(p[1].refMagnitude, 1.5f);
  // Weights 200000 and 100000: (2 x 10 + 20) / 3.
  EXPECT_FLOAT_EQ(p[0].refPhase, 40.0f / 3);
  EXPECT_FLOAT_EQ(p[2].refMagnitude, 5.0f);
  EXPECT_FLOAT_EQ(p[3].refMagnitude, 9.0f);
  EXPECT_FLOAT_EQ(p[3].refPhase, 40.0f);
}

TEST_F(DasEqConfigTest, TheSyntheticTableHoldsFortyNinePointsPerGainAtTheModel) {
  // Gains 1, 10 and 100, the rest unset.
  comp_.gain.fill(99999);
  // Full scales become 100, 10 and 1, with each floor at a ten-thousandth of its full scale.
  for (int i = 0; i < 3; ++i) {
    comp_.gain[i] = std::pow(10.0, i);
    comp_.fullScale[i] = 100 / comp_.gain[i];
    comp_.levelFloor[i] = 0.01 / comp_.gain[i];
  }
  comp_.ad.Mag1 = 0.01, comp_.ad.As1 = 0.2;
  DasEqComp_SynthGainTable(comp_);
  const auto& p = DasEqGainPoints();
  ASSERT_EQ(p.size(), 3u * 49u);
  // Gain index descending, level ascending: 2 % to 50 % of each full scale.
  EXPECT_EQ(p[0].gainIndex, 2);
  EXPECT_FLOAT_EQ(p[0].level, 0.02f);
  EXPECT_FLOAT_EQ(p[48].level, 0.5f);
  EXPECT_EQ(p.back().gainIndex, 0);
  EXPECT_FLOAT_EQ(p.back().level, 50.0f);
  // The references are the model's: magnitude Mag0 / m', phase As0 - phi'.
  for (const DasEqGainPoint& q : p) {
    const double fs = comp_.fullScale[q.gainIndex];
    // For the first point, w = log10(1 / 0.0201) = 1.697 and w^1.5 = 2.210, so m = 1.0221, the
    // reference magnitude is 0.9784 and the reference phase 0.442.
    const double w = std::log10(fs / (q.level + comp_.levelFloor[q.gainIndex]));
    const double m = 1 + std::pow(w, 1.5) * 0.01, phi = -std::pow(w, 1.5) * 0.2;
    EXPECT_NEAR(q.refMagnitude, 1 / m, 1e-6);
    EXPECT_NEAR(q.refPhase, -phi, 1e-5);
    EXPECT_EQ(q.flag, 1);
  }
}

TEST_F(DasEqConfigTest, TheGainLogOfASyntheticTable) {
  comp_.gain.fill(99999);
  comp_.gain[0] = 10;
  comp_.fullScale[0] = 10, comp_.levelFloor[0] = 0.001;
  DasEqComp_SynthGainTable(comp_);
  ASSERT_EQ(DasEqGainPoints().size(), 49u);
  DasEq_GainLog(comp_, false);
  // A reference, not a copy: the second GainLog call below changes what it shows, so the first
  // text is checked before that.
  const std::string& log = comp_.gainLog;
  // Reset entries: every point at its reference, flag 1.
  EXPECT_EQ(log.substr(0, log.find("\r\n")), "DasEq_gain[curgain=0]=10.000");
  // The literal is split after \xB1 because a hex escape swallows every hex digit that follows;
  // joined, the 0 of 0.0010000 would become part of it.
  const std::string first =
      "\t0, 10, 0.2,  1.000000, 1.000000, (\xB1"
      "0.0010000),  0.0000, 0.0000, (\xB1"
      "0.00100),  "
      "0.000000, 0.0000, 1\r\n";
  EXPECT_NE(log.find(first), std::string::npos) << log;
  EXPECT_NE(log.find("\t48, 10, 5,  1.000000"), std::string::npos) << log;
  // One heading line and 49 points.
  EXPECT_EQ(static_cast<int>(std::count(log.begin(), log.end(), '\n')), 50);
  // With the middle point's values as references (a point moved off it).
  DasEqGainPoints()[0].magnitude = 1.5f;
  // The middle point still has magnitude 1, so the moved point's difference reads 1.5 - 1 =
  // 0.500000.
  DasEq_GainLog(comp_, true);
  EXPECT_NE(comp_.gainLog.find("\t0, 10, 0.2,  1.500000, 1.000000, (\xB1"
                               "0.0010000),  0.0000, "
                               "0.0000, (\xB1"
                               "0.00100),  0.500000, 0.0000, 1\r\n"),
            std::string::npos)
      << comp_.gainLog;
  EXPECT_NE(ReadCurrentLogHead().find("\t48, 10, 5,  1.000000"), std::string::npos);
}

TEST_F(DasEqConfigTest, AsAFitterEachGainPointIsTwoChannelsWithCappedWeights) {
  // The inverse sigmas are 10000 and 1000, above the caps of 2000 and 100; the second point's, 100
  // and 2, stay below them.
  DasEqComp_AddGainPoint(comp_, 1, 0, 0.5, 1.0, 10.0, 0.0001, 0.001, 0, false);
  DasEqComp_AddGainPoint(comp_, 1, 0, 0.5, 1.0, 10.0, 0.01, 0.5, 0, false);
  int channels = 0;
  ASSERT_EQ(comp_.NumPoints(&channels), 2);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(comp_.LoadPoint(0), 2);
  EXPECT_EQ(comp_.channels[0].weight, 2000.0);
  EXPECT_EQ(comp_.channels[1].weight, 100.0);
  // The measured value is zero because the model channel already carries the whole residual.
  EXPECT_EQ(comp_.channels[0].measured, 0.0);
  comp_.LoadPoint(1);
  EXPECT_NEAR(comp_.channels[0].weight, 100.0, 1e-4);  // a float sigma
  EXPECT_NEAR(comp_.channels[1].weight, 2.0, 1e-6);
  // The model's residuals against Mag0 and As0.
  comp_.Mag0 = 0.9, comp_.As0 = 4.0;
  // With reset entries the model corrects nothing, so the residuals are 1.0 - 0.9 and 10 - 4. The
  // call also stores the references in the point itself, as checked below.
  comp_.EvalPoint(1);
  EXPECT_NEAR(comp_.channels[0].model, 0.1, 1e-7);
  EXPECT_NEAR(comp_.channels[1].model, 6.0, 1e-6);
  EXPECT_NEAR(DasEqGainPoints()[1].refMagnitude, 0.9, 1e-7);
  EXPECT_NEAR(DasEqGainPoints()[1].refPhase, 4.0, 1e-6);
}

}  // namespace

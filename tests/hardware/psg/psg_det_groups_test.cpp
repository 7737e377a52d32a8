// The detector groups' preamplifier and filter models from the
// configuration: the element's keys, the group's keys that win over them,
// the model line's values, the noise line and the filters.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/support/test_home.h"

namespace {

class PsgDetGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    psg_ = std::make_unique<PSG_Class>();
    PSG_Class& g = *psg_;
    g.PreampModelsDefault();
    g.FilterModelsDefault();
    TableReshape(groups_, 2, 3);
    TableReshape(filters_, 2, 2);
    g.Timing.fblade = 446.4;
  }
  void TearDown() override { ResetProfileFilesState(); }
  int Read(int reset) { return psg_->DetModelsFromList(reset, "Hardware", groups_, filters_); }

  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
  PreampTable groups_;
  FilterTable filters_;
};

TEST_F(PsgDetGroupsTest, WithoutKeysEveryElementTakesItsOwnNumberAndNoConfiguredModel) {
  PSG_Class& g = *psg_;
  ASSERT_EQ(Read(1), 0);
  for (int e = 0; e < 3; ++e) {
    const Preamp& p = groups_[0][static_cast<std::size_t>(e)];
    EXPECT_EQ(p.model, g.PreampModelById(e).model) << e;
    EXPECT_EQ(p.configuredModel, -1) << e;
    EXPECT_EQ(p.configuredFilterModel, -1) << e;  // no fourth value
  }
  // Without a model 0 in the table, element 0 takes the first entry.
  g.PreampModels.erase(g.PreampModels.begin());
  const int first = g.PreampModels.front().model;
  ASSERT_NE(first, 0);
  Read(1);
  EXPECT_EQ(groups_[0][0].model, first);
  EXPECT_EQ(groups_[0][0].configuredModel, -1);
  // Filters: by their own number, at the blade frequency.
  EXPECT_EQ(filters_[1][1].model, g.FilterModelById(1).model);
  EXPECT_EQ(filters_[1][1].fref, 446.4);
}

TEST_F(PsgDetGroupsTest, TheGroupsKeyWinsAndTheModelLineSetsTheElement) {
  PSG_Class& g = *psg_;
  const int m1 = g.PreampModels[1].model;
  HardwareCnfPut("Hardware", "det1model", StrPrintf("%d 5e7 2 3 1e8 0.5 0.001 3e8", m1).c_str());
  HardwareCnfPut("Hardware", "AuxRTdet1model", "0 -1 4");
  Read(1);
  const Preamp& main1 = groups_[0][1];
  EXPECT_EQ(main1.model, m1);
  EXPECT_EQ(main1.configuredModel, m1);
  EXPECT_EQ(main1.Rf, 5e7);
  EXPECT_EQ(main1.PM, 2);
  EXPECT_EQ(main1.configuredFilterModel, 3);
  EXPECT_EQ(main1.Rn, 3e8) << "the eighth value overrides the fifth";
  EXPECT_EQ(main1.Ns, 0.5);
  EXPECT_EQ(main1.Nm, 0.001);
  // Group 1's own key: model 0, its Rf -1 (no value) read over det1model's
  // so model 0's stays, gain 4; the rest of the line from det1model.
  const Preamp& aux1 = groups_[1][1];
  EXPECT_EQ(aux1.model, 0);
  EXPECT_EQ(aux1.Rf, g.PreampModelById(0).Rf);
  EXPECT_EQ(aux1.PM, 4);
  EXPECT_EQ(aux1.Rn, 3e8);
}

TEST_F(PsgDetGroupsTest, TheNoiseLineSetsTheNoiseTerms) {
  struct Case {
    const char* line;
    double a, nm, rn, pm, ns;
  };
  const double s2 = std::sqrt(2.0);
  const Case cases[] = {
      // One value below the floor: 0.0007.
      {"0.0005", 0.0007, 0.0007 * s2 / 3, -1, -1, -1},
      // Two: the feedback from B (0.00252 = twice the value of 2e8 ohm).
      {"0.001 0.00252", 0.001, 0.001 * s2 / 3, 2e8 / 4, -1, -1},
      // Three with C: the gain (C 48000)^2 and the flag 1; C 0: gain 1, flag 0.
      {"0.001 0.00126 0.0001", 0.001, 0.001 * s2 / 3, 2e8, 4.8 * 4.8, 1},
      {"0.001 0.00126 0", 0.001, 0.001 * s2 / 3, 2e8, 1, 0},
  };
  for (const Case& c : cases) {
    HardwareCnfPut("Hardware", "det0n", c.line);
    Read(1);
    const Preamp& p = groups_[0][0];
    EXPECT_NEAR(p.further[0], c.a, 1e-15) << c.line;
    EXPECT_NEAR(p.Nm, c.nm, 1e-15) << c.line;
    if (c.rn > 0) {
      EXPECT_NEAR(p.Rn, c.rn, 1e-6 * c.rn) << c.line;
    }
    if (c.pm > 0) {
      EXPECT_NEAR(p.PM, c.pm, 1e-12) << c.line;
    }
    if (c.ns >= 0) {
      EXPECT_EQ(p.Ns, c.ns) << c.line;
    }
  }
  // An explicit model value wins over the noise line.
  HardwareCnfPut("Hardware", "det0model", "0 -1 -1 -1 -1 -1 0.002");
  HardwareCnfPut("Hardware", "det0n", "0.0005");
  Read(1);
  EXPECT_EQ(groups_[0][0].Nm, 0.002);
}

TEST_F(PsgDetGroupsTest, WithoutAResetANumberReadIsCarriedToLaterElements) {
  PSG_Class& g = *psg_;
  const int m2 = g.PreampModels[2].model;
  HardwareCnfPut("Hardware", "det1model", StrPrintf("%d", m2).c_str());
  Read(0);
  EXPECT_EQ(groups_[0][0].model, 0);  // before the first reading: 0
  EXPECT_EQ(groups_[0][1].model, m2);
  EXPECT_EQ(groups_[0][2].model, m2);  // carried
  EXPECT_EQ(groups_[1][0].model, m2);
  Read(1);
  EXPECT_EQ(groups_[0][2].model, g.PreampModelById(2).model);
}

TEST_F(PsgDetGroupsTest, AFiltersModelLineSetsItsGainAndFrequency) {
  PSG_Class& g = *psg_;
  HardwareCnfPut("Hardware", "filter0model", "1 2.5 300");
  Read(1);
  EXPECT_EQ(filters_[0][0].model, g.FilterModelById(1).model);
  EXPECT_EQ(filters_[0][0].model2, g.FilterModelById(1).model == 1 ? 1 : -1);
  EXPECT_EQ(filters_[0][0].gain, 2.5);
  EXPECT_EQ(filters_[0][0].fref, 300);
  // A filter number from the element's preamplifier line.
  HardwareCnfPut("Hardware", "filter0model", nullptr);
  HardwareCnfPut("Hardware", "det0model", "0 -1 -1 2");
  Read(1);
  EXPECT_EQ(filters_[0][0].model, g.FilterModelById(2).model);
  EXPECT_EQ(filters_[1][0].model, g.FilterModelById(2).model);
}

}  // namespace

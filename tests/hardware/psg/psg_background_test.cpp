// The stored background sets: which stored set matches an acquisition
// (value and signal counts, buffer frequencies within 1 %, the signals),
// the subtraction scaled by each channel's scale factor, and the cases
// that leave an acquisition uncorrected.
#include <gtest/gtest.h>

#include <memory>

#include "hardware/psg/psg_fitter.h"

namespace {

// Two channels, values k belonging to channel k mod 2.
HarmonicAnalysis Record(double fbuf, std::vector<double> values, std::vector<double> scales,
                        std::vector<int> signals = {7, 9}) {
  HarmonicAnalysis r;
  r.fbuf = fbuf;
  r.values = std::move(values);
  r.valueCount = static_cast<int>(r.values.size());
  r.channelScales = std::move(scales);
  r.signals = std::move(signals);
  return r;
}

TEST(BackgroundSetsTest, TheMatchingSetIsFoundByItsConfiguration) {
  auto g = std::make_unique<PSG_Class>();
  EXPECT_TRUE(g->bgSets.empty());
  g->bgSets.push_back(Record(99.0, {1, 1, 1, 1}, {1, 1}));       // other frequency
  g->bgSets.push_back(Record(14.88, {1, 1, 1, 1}, {1, 1}));      // the first that fits
  g->bgSets.push_back(Record(14.88, {2, 2, 2, 2}, {1, 1}));      // the second that fits
  g->bgSets.push_back(Record(14.88, {3, 3}, {1, 1}));            // other value count
  g->bgSets.push_back(Record(15.0, {4, 4, 4, 4}, {1, 1}, {7}));  // other signal count
  struct Case {
    const char* name;
    HarmonicAnalysis given;
    double found;  // first stored value, 0 for none
  };
  const Case cases[] = {
      {"same frequency", Record(14.88, {0, 0, 0, 0}, {1, 1}), 1},
      {"0.8 % apart", Record(15.0, {0, 0, 0, 0}, {1, 1}), 1},
      {"1.46 % apart", Record(15.1, {0, 0, 0, 0}, {1, 1}), 0},
      {"two values", Record(14.88, {0, 0}, {1, 1}), 3},
      {"one signal", Record(15.0, {0, 0, 0, 0}, {1, 1}, {7}), 4},
      {"other signals", Record(14.88, {0, 0, 0, 0}, {1, 1}, {7, 8}), 0},
      {"no values", Record(14.88, {}, {1, 1}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double>* values = &c.given.values;
    EXPECT_EQ(g->BackgroundSets_Find(c.given, &values), 0);
    if (c.found == 0) {
      EXPECT_EQ(values, nullptr);
    } else {
      ASSERT_NE(values, nullptr);
      EXPECT_EQ(values->front(), c.found);
    }
  }
}

TEST(BackgroundSetsTest, TheStoredValuesComeOffScaledByEachChannelsFactor) {
  auto g = std::make_unique<PSG_Class>();
  // A value of 4 measured at scale factor 4 is stored as 1.
  // A later acquisition at scale factor 2 has 2 subtracted, one at 4 has
  // 4 subtracted.
  g->bgSets.push_back(Record(14.88, {1, 1, 1, 1, 1, 1}, {4, 4}));
  HarmonicAnalysis r = Record(14.88, {10, 10, 10, 10, 10, 10}, {2, 4});
  EXPECT_EQ(g->BackgroundSubtract(r), 0);
  EXPECT_EQ(r.values, (std::vector<double>{8, 6, 8, 6, 8, 6}));
  // While a background is measured, and without a matching set or channel
  // entries, nothing comes off.
  g->bgMeasuring = 1;
  g->BackgroundSubtract(r);
  g->bgMeasuring = 0;
  HarmonicAnalysis other = Record(20.0, {10, 10, 10, 10, 10, 10}, {2, 4});
  g->BackgroundSubtract(other);
  HarmonicAnalysis noChannels = Record(14.88, {10, 10, 10, 10, 10, 10}, {});
  g->BackgroundSubtract(noChannels);
  EXPECT_EQ(r.values, (std::vector<double>{8, 6, 8, 6, 8, 6}));
  EXPECT_EQ(other.values, (std::vector<double>{10, 10, 10, 10, 10, 10}));
  EXPECT_EQ(noChannels.values, (std::vector<double>{10, 10, 10, 10, 10, 10}));
  // Cleared: nothing stored, nothing measuring.
  g->bgMeasuring = 1;
  EXPECT_EQ(g->BackgroundSets_Clear(), 0);
  EXPECT_TRUE(g->bgSets.empty());
  EXPECT_EQ(g->bgMeasuring, 0);
}

// A background is stored per unit of gain and replaces the set of its own
// configuration: a value 4 at scale 4 is kept as 1, and later readings at
// scales 2 and 4 lose 2 and 4.
TEST(BackgroundSetsTest, AStoredBackgroundIsPerUnitOfGainAndReplacesItsConfiguration) {
  auto g = std::make_unique<PSG_Class>();
  ASSERT_EQ(g->BackgroundStore(Record(14.88, {4, 8, 4, 8}, {4, 2})), 0);
  ASSERT_EQ(g->bgSets.size(), 1u);
  EXPECT_EQ(g->bgSets[0].values, (std::vector<double>{1, 4, 1, 4}));
  // The caller's record is left as it was.
  HarmonicAnalysis reading = Record(15.0, {10, 10, 10, 10}, {2, 4});
  g->BackgroundSubtract(reading);
  EXPECT_EQ(reading.values, (std::vector<double>{8, -6, 8, -6}));
  // The same configuration again: replaced, not added.
  ASSERT_EQ(g->BackgroundStore(Record(14.9, {2, 2, 2, 2}, {1, 1})), 0);
  ASSERT_EQ(g->bgSets.size(), 1u);
  EXPECT_EQ(g->bgSets[0].values, (std::vector<double>{2, 2, 2, 2}));
  // Another configuration is added.
  ASSERT_EQ(g->BackgroundStore(Record(15.1, {2, 2, 2, 2}, {1, 1})), 0);
  EXPECT_EQ(g->bgSets.size(), 2u);
}

TEST(BackgroundSetsTest, AppendGrowsByFivePercentAndRefusesAListThatCannotGrow) {
  std::vector<HarmonicAnalysis> list;
  const HarmonicAnalysis r = Record(14.88, {1, 1}, {1, 1});
  ASSERT_EQ(BackgroundSets_Append(list, r), 0);
  EXPECT_EQ(list.capacity(), 1u);  // exactly m without storage
  for (int i = 1; i < 40; ++i) ASSERT_EQ(BackgroundSets_Append(list, r), 0);
  EXPECT_EQ(list.size(), 40u);
  // Each growth from full to m + m / 20: 1, 2, .., 19, 21, 23, .., 39, 42.
  EXPECT_EQ(list.capacity(), 42u);
  std::vector<HarmonicAnalysis> capped;
  ASSERT_EQ(BackgroundSets_Append(capped, r, 1), 0);
  EXPECT_EQ(BackgroundSets_Append(capped, r, 1), -1);
  EXPECT_EQ(capped.size(), 1u);
}

TEST(BackgroundSetsTest, CalibrationRecordsCompareByTheirSequenceNumber) {
  CalPoint a, b;
  a.Index = 3, b.Index = 7;
  EXPECT_EQ(CalRec_CompareSeq(a, b), -1);
  EXPECT_EQ(CalRec_CompareSeq(b, a), 1);
  b.Index = 3;
  EXPECT_EQ(CalRec_CompareSeq(a, b), 0);
}

}  // namespace

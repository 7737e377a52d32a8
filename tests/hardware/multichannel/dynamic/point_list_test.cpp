// Channel selections from their texts, against hand-worked lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/remote_state.h"
#include "hardware/multichannel/dynamic/point_list.h"

namespace {

// Gives the indices of the non-zero flags in ascending order, so expected lists must be ascending
// whatever order the text names its entries in.
std::vector<int> Picked(const std::vector<std::uint8_t>& flags) {
  std::vector<int> out;
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (flags[i] != 0) out.push_back(static_cast<int>(i));
  return out;
}

// Twenty-one entries, 2000 to 10000 Angstrom in steps of 400.
std::vector<float> Wvls() {
  // Entry i is 2000 + 400 i, so 4000 is entry 5 and 8000 is entry 15. These whole numbers are
  // exact as floats, which lets the inclusive limits be tested on the entry itself.
  std::vector<float> w;
  for (int i = 0; i <= 20; ++i) w.push_back(2000.0f + 400.0f * static_cast<float>(i));
  return w;
}

struct PointListCase {
  const char* text;
  bool graph;
  std::vector<int> expected;
};

TEST(PointListTest, EachFormSelectsWhatItSays) {
  const std::vector<float> w = Wvls();
  // Only entries 5 to 15 count as fitted, and the graph form spreads its picks over them. For
  // "n=5", k=1 gives 0.25 x 10 + 0.4 = 2.9, cut to 2, so entry 7; k=3 gives 7.9, so entry 12.
  std::vector<std::uint8_t> fit(w.size(), 0);
  for (int i = 5; i <= 15; ++i) fit[static_cast<std::size_t>(i)] = 1;
  const PointListTarget list{&w, &fit};
  const PointListCase cases[] = {
      {"ALL", false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      // Fitted 5..15: k/(n-1) x 10 + 0.4 truncated.
      {"n=5", true, {5, 7, 10, 12, 15}},
      {"n=1", true, {5}},
      {"skip=6", false, {0, 7, 14}},
      {"skip=-3", false, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
                          11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      // 400-800 nm: 4000..8000 Angstrom inclusive.
      {"400-800nm", false, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      // 1.5-3 eV: 4133.3..8266.7 Angstrom.
      {"1.5-3ev", false, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"3-1.5ev", false, {}},
      {"10-5", false, {}},
      {"-1-3", false, {0, 1}},
      {"18-99", false, {18, 19, 20}},
      {"3, 7;12 99", false, {3, 7, 12}},
      // Without "n=" understood, a graph form is read as its digits.
      {"n=5", false, {5}},
  };
  for (const PointListCase& c : cases) {
    // Starts with the wrong size and every flag set, so a parse that kept the old size or left old
    // flags standing would fail.
    std::vector<std::uint8_t> flags(3, 1);
    // A selection that picks nothing, such as "10-5", still counts as read and returns true.
    ASSERT_TRUE(PointListParse(c.text, flags, list, c.graph)) << c.text;
    EXPECT_EQ(flags.size(), w.size()) << c.text;
    EXPECT_EQ(Picked(flags), c.expected) << c.text;
  }
}

TEST(PointListTest, NoFittedEntryGivesNoGraphEntries) {
  const std::vector<float> w = Wvls();
  const std::vector<std::uint8_t> fit(w.size(), 0);
  std::vector<std::uint8_t> flags;
  ASSERT_TRUE(PointListParse("n=4", flags, {&w, &fit}, true));
  EXPECT_TRUE(Picked(flags).empty());
}

TEST(PointListTest, TheOptionReadsUpToItsBracketAndRefusesWhatItCannotRead) {
  const std::vector<float> w = Wvls();
  const PointListTarget list{&w, nullptr};
  std::vector<std::uint8_t> flags(w.size(), 1);
  // "channelsfit[" comes first on purpose: taking it for "channels[" would select 1 and 2 instead
  // of 4 to 6.
  DDE_Args = "revs=5, channelsfit[1 2], channels[4-6], report";
  // 0 covers both an option that was read and one that is absent; -1 is the refusal, which leaves
  // the flags as they were.
  EXPECT_EQ(PointListOption("channels[", flags, list), 0);
  EXPECT_EQ(Picked(flags), (std::vector<int>{4, 5, 6}));
  // Absent: the flags stay.
  EXPECT_EQ(PointListOption("rawdata[", flags, list), 0);
  EXPECT_EQ(Picked(flags), (std::vector<int>{4, 5, 6}));
  DDE_Args = "channels[4-6";
  EXPECT_EQ(PointListOption("channels[", flags, list), -1);
  EXPECT_EQ(Picked(flags), (std::vector<int>{4, 5, 6}));
  // The bracket is closed here, so it is the length of 500 characters that causes the refusal.
  DDE_Args = "channels[" + std::string(500, '1') + "]";
  EXPECT_EQ(PointListOption("channels[", flags, list), -1);
  EXPECT_EQ(Picked(flags), (std::vector<int>{4, 5, 6}));
  // DDE_Args is shared program state, so it is emptied to keep this text from later tests.
  DDE_Args.clear();
}

}  // namespace

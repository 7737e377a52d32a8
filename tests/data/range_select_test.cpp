// The range selection: the rules per kind of set, the skip rule, the remote
// arguments, the busy skip and the channel tables.
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>

#include "core/engine_state.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "platform/clock.h"
#include "tests/data/data_services_env.h"
#include "tests/support/port_fakes.h"

namespace {

using zt::AddPoint;
using zt::MakePoint;

// Supplies the remote form of the range command; the other tests fill RangeSettings and call
// RangeSelect directly.
class RangeSelectTest : public zt::DataServicesTest {
 protected:
  // Passes args to DDE_ExpRange the way a remote command would. The reply is then in DDE_Return.
  void RemoteRange(const std::string& args) {
    Remote(args, [] { DDE_ExpRange(); });
  }
};

TEST_F(RangeSelectTest, WavelengthBoundsAreWidenedByAThousandthOfAnAngstrom) {
  // The two points just outside miss the bounds by 0.01 A, ten times the widening of 0.001 A, so
  // they stay out, while points exactly on a bound are taken.
  struct Case {
    float wvl;
    int selected;
  } cases[] = {{4000.0f, 1}, {3999.99f, 0}, {6000.0f, 1}, {6000.01f, 0}, {5000.0f, 1}};
  DataSet& s = ExpData[0];
  for (const Case& c : cases) AddPoint(s, MakePoint(0, c.wvl, 70, 10, 20, 0.1f, 0.1f));
  RangeSettings.wvlStart = 6000;  // reversed: the run orders it
  RangeSettings.wvlEnd = 4000;
  RangeSelect(1, 0, 0);
  for (int i = 0; i < s.numPoints; ++i)
    EXPECT_EQ(s.points[i].selected, cases[i].selected) << "wavelength " << cases[i].wvl;
  // The ordered bounds are written back to the settings and not just used for this run.
  EXPECT_EQ(RangeSettings.wvlStart, 4000);
}

TEST_F(RangeSelectTest, SkipOneTakesEveryOtherPointAndRestartsAtANewAngle) {
  DataSet& s = ExpData[0];
  for (int i = 0; i < 10; ++i) AddPoint(s, MakePoint(0, 4000 + 100.0f * i, 70, 10, 20, 1, 1));
  for (int i = 0; i < 3; ++i) AddPoint(s, MakePoint(0, 4000 + 100.0f * i, 75, 10, 20, 1, 1));
  RangeSettings.skip = 1;
  RangeSelect(1, 0, 0);
  // One point is left out after each one taken. The second angle begins at index 10, so 10 and 12
  // are taken there and 11 is not.
  EXPECT_EQ(Selected(s), (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
}

TEST_F(RangeSelectTest, RemoteRemoveDataTakesTheWavelengthsInTheCurrentUnit) {
  SpectralUnit = 1;  // nm
  DataSet& s = ExpData[0];
  for (float w : {4000.0f, 5000.0f, 5500.0f, 6000.0f, 7000.0f})
    AddPoint(s, MakePoint(0, w, 70, 10, 20, 1, 1));
  RemoteRange("removedata,wvlstart=500,wvlend=600");
  EXPECT_EQ(DDE_Return, "OK");
  // 500 and 600 nm are 5000 and 6000 A, and both ends are removed too. The points outside keep
  // their selection.
  EXPECT_EQ(Selected(s), (std::vector<int>{1, 0, 0, 0, 1}));
  EXPECT_EQ(RangeSettings.removeMode, 0) << "the one-shot request lives for one run";
}

TEST_F(RangeSelectTest, DataTypeListsSelectByShortName) {
  DataSet& s = ExpData[0];
  // The codes are looked up by name, so the test does not depend on their numbers.
  const int e = DataTypeCode("E"), aps = DataTypeCode("Aps"), pt = DataTypeCode("pT");
  for (int t : {e, aps, pt}) AddPoint(s, MakePoint(t, 5000, 70, 10, 20, 1, 1));
  struct Case {
    const char* args;
    std::vector<int> selected;
  } cases[] = {
      {"datatypes[e, APS]", {1, 1, 0}},
      {"datatypes[pT]", {0, 0, 1}},
      {"datatypes[all]", {1, 1, 1}},
  };
  for (const Case& c : cases) {
    // Each list replaces the one before it, and the names match in any case: e finds E, and APS
    // finds Aps.
    RemoteRange(c.args);
    EXPECT_EQ(Selected(s), c.selected) << c.args;
  }
}

TEST_F(RangeSelectTest, TStartOnADynamicSetSetsTheTimeAndTheYRange) {
  ExpData[0].mode = kModeDynamic;
  RemoteRange("tstart=5,tend=7");
  EXPECT_EQ(RangeSettings.timeStart, 5);
  EXPECT_EQ(RangeSettings.timeEnd, 7);
  EXPECT_EQ(RangeSettings.yStart, 5);
  EXPECT_EQ(RangeSettings.yEnd, 7);
  // Only the mode changes. The time range still holds 5 from the first command, which is how the
  // last check sees that it was not touched.
  ExpData[0].mode = kModeDruxDynamic;
  RemoteRange("tstart=1,tend=2");
  EXPECT_EQ(RangeSettings.user2Start, 1);
  EXPECT_EQ(RangeSettings.timeStart, 5) << "DRUX-dynamic sets take the second user range";
}

// Spectra of three wavelengths every 5 minutes from 0 to 25.
void AddSpectra(DataSet& s) {
  // Gives 6 spectra of 3 points, so a point's index is 3 * (t / 5) + channel; the spectrum at 10
  // minutes starts at index 6.
  for (int t = 0; t <= 25; t += 5)
    for (float w : {4000.0f, 5000.0f, 6000.0f}) {
      DataPoint p = MakePoint(0, w, 70, 10, 20, 1, 1);
      p.time = static_cast<float>(t);
      AddPoint(s, p);
    }
}

TEST_F(RangeSelectTest, SpectroscopicViewTakesTheFirstSpectrumOfEachSlice) {
  fits.SetList({4000, 5000, 6000});
  DataSet& s = ExpData[0];
  s.mode = kModeDynamic;
  s.savedMode = 1;
  s.numSelGroups = 3;
  // The slices start at 0, 10 and 20 minutes, so each covers two spectra, for example those at 10
  // and 15 minutes. Only the first of the two is selected.
  s.selGroups[0] = 0, s.selGroups[1] = 10, s.selGroups[2] = 20;
  AddSpectra(s);
  RangeSelect(1, 0, 0);
  // Selected points carry their slice number, counted from 1, in stamp: three slices of three
  // wavelengths give nine entries.
  std::vector<float> stamps;
  for (int i = 0; i < s.numPoints; ++i)
    if (s.points[i].selected != 0) stamps.push_back(s.points[i].stamp);
  EXPECT_EQ(stamps, (std::vector<float>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
  EXPECT_EQ(s.points[6].stamp, 2) << "the spectrum at 10 minutes is slice 2";
  EXPECT_EQ(s.mode, 0) << "the set is shown in spectroscopic view";
}

TEST_F(RangeSelectTest, TimeViewMarksGraphedAndFittedChannelsOfEveryOtherSpectrum) {
  fits.SetList({4000, 5000, 6000});
  std::fill(std::begin(RangeSettings.channelsGraph), std::end(RangeSettings.channelsGraph), 0);
  RangeSettings.channelsGraph[1] = 1;
  RangeSettings.channelsFit[2] = 0;
  RangeSettings.timeStart = 0, RangeSettings.timeEnd = 100;
  // In time view the skip counts whole spectra and not points. Those at 0, 10 and 20 minutes start
  // at indices 0, 6 and 12; the three between them are left out entirely.
  RangeSettings.skip = 1;
  DataSet& s = ExpData[0];
  s.mode = kModeDynamic;
  AddSpectra(s);
  RangeSelect(1, 0, 0);
  // Channel 0 fitted (2), channel 1 graphed (1), channel 2 neither; the
  // spectra at 0, 10 and 20 minutes only.
  EXPECT_EQ(Selected(s), (std::vector<int>{2, 1, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0}));
}

TEST_F(RangeSelectTest, AllDataSelectsEveryPointAndLeavesSpectroscopicView) {
  DataSet& s = ExpData[0];
  s.mode = kModeDynamic;
  s.savedMode = 1;
  AddSpectra(s);
  // Everything is deselected first, so the 1s checked below must come from the command.
  for (int i = 0; i < s.numPoints; ++i) s.points[i].selected = 0;
  RemoteRange("alldata");
  EXPECT_EQ(s.savedMode, 0);
  EXPECT_EQ(s.mode, kModeDynamic);
  for (int i = 0; i < s.numPoints; ++i) EXPECT_EQ(s.points[i].selected, 1) << i;
}

TEST_F(RangeSelectTest, TheFitWindowCoversTheSelectedWavelengths) {
  fits.SetList({3000, 4000, 5000, 6000, 7000});
  DataSet& s = ExpData[0];
  for (float w : {3000.0f, 4000.0f, 5000.0f, 6000.0f, 7000.0f})
    AddPoint(s, MakePoint(0, w, 70, 10, 20, 1, 1));
  RangeSettings.wvlStart = 3500, RangeSettings.wvlEnd = 6500;
  RangeSelect(1, 0, 0);
  // first and last are indices into the wavelength list: 3500 to 6500 A takes in 4000, 5000 and
  // 6000, which are entries 1 to 3.
  EXPECT_EQ(fits.first, 1);
  EXPECT_EQ(fits.last, 3);
  EXPECT_EQ(fits.used, (std::vector<int>{0, 1, 1, 1, 0}));
  EXPECT_GE(fits.rebuilt, 1);
}

// The models' own "Active in Fit" answer, the one the fit reads: the points
// of a slot whose model takes no part mark no wavelength as used.
TEST_F(RangeSelectTest, ASlotWhoseModelIsNotActiveInTheFitMarksNoWavelength) {
  fits.SetList({3000, 4000, 5000});
  DataSet& s = ExpData[0];
  for (float w : {3000.0f, 4000.0f, 5000.0f}) AddPoint(s, MakePoint(0, w, 70, 10, 20, 1, 1));
  zt::FakeModelPort models;
  zt::ScopedPort<ModelPort> registered(models);
  for (const bool active : {false, true}) {
    // Slot 0 answers with the value of this round and any other slot with true. The lambda refers
    // to the loop variable, so it is set again in each round.
    models.activeInFit = [&](int slot) { return slot != 0 || active; };
    RangeSelect(1, 0, 0);
    // The points lie in the range both times, so only the model's answer can change the marks.
    EXPECT_EQ(fits.used, (std::vector<int>(3, active ? 1 : 0))) << "active " << active;
  }
}

TEST_F(RangeSelectTest, GenSelectRangeWorksOnTheGeneratedSetOnly) {
  // This point lies outside the range given below, so a run that touched the experimental set
  // would deselect it.
  AddPoint(ExpData[0], MakePoint(0, 3000, 70, 10, 20, 1, 1));
  AddPoint(GenData[0], MakePoint(0, 3000, 70, 10, 20, 1, 1));
  Remote("wvlstart=4000,wvlend=5000", [] { DDE_GenSelectRange(); });
  EXPECT_EQ(DDE_Return, "OK");
  EXPECT_EQ(GenData[0].points[0].selected, 0);
  EXPECT_EQ(ExpData[0].points[0].selected, 1);
  EXPECT_EQ(GenSelectRange(1, 0), 0) << "the plain entry for the generated-data code";
}

// The data stay busy (a fit run, or the graph assembling its curves): the
// run gives up after 100 waits of 100 ms of the test clock, which a sleep
// advances, so no real time passes.
TEST_F(RangeSelectTest, ABusySkipIsAnErrorForARemoteCommandAndSilentOtherwise) {
  // Either flag alone must hold the selection back.
  for (std::atomic<int>* busy : {&FitEngineBusy, &GraphCalcBusy}) {
    // The start value only has to be known; the check below looks at the time that has passed.
    platform::FakeClock clock(133000000000000000ULL);
    platform::SetClock(&clock);
    AddPoint(ExpData[0], MakePoint(0, 3000, 70, 10, 20, 1, 1));
    *busy = 1;
    RemoteRange("wvlstart=4000,wvlend=5000");
    EXPECT_EQ(DDE_Return.rfind("Error: ", 0), 0u) << DDE_Return;
    EXPECT_EQ(ExpData[0].points[0].selected, 1) << "nothing changed";
    // File time counts units of 100 ns, so 1 ms is 10,000 of them. 100 waits of 100 ms make
    // 100,000,000 units, or 10 seconds.
    EXPECT_GE(clock.FileTimeNow() - 133000000000000000ULL, 100ULL * 100 * 10000);
    // Leaves only what the local call does to be judged by the next check.
    boxes.clear();
    ExpRangeSelect(1, 0);  // as the environment loading and the menu run it
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ExpData[0].points[0].selected, 1);
    *busy = 0;
    // Lets the next round start with no selection marked as running.
    RangeSelectBusy = 0;
    // The clock is local to the loop body, so it must be taken out before it is destroyed.
    platform::SetClock(nullptr);
  }
}

TEST_F(RangeSelectTest, ChannelAccessIsBoundedAndTheEnvironmentFormKeepsItsSize) {
  EXPECT_EQ(ChannelFit(1499), 1);
  EXPECT_EQ(ChannelFit(kChannelTableSize), 0) << "outside the table";
  EXPECT_EQ(ChannelGraph(-1), 0);
  // A dynamic set on a wavelength list longer than the tables: the points
  // past them are simply not channels.
  std::vector<double> list;
  for (int i = 0; i < 1600; ++i) list.push_back(3000 + i);
  // The list runs from 3000 to 4599 in steps of 1, so 4550 A is entry 1550, past the end of the
  // channel tables. Its point stays unselected and nothing is read beyond them.
  fits.SetList(list);
  DataSet& s = ExpData[0];
  s.mode = kModeDynamic;
  for (float w : {3000.0f, 4550.0f}) AddPoint(s, MakePoint(0, w, 70, 1, 2, 1, 1));
  RangeSettings.timeStart = -1, RangeSettings.timeEnd = 1;
  RangeSelect(1, 0, 0);
  EXPECT_EQ(Selected(s), (std::vector<int>{1, 0}));
  // Environment files keep 1,504 bytes each; reading ignores entries at or
  // past the wavelength capacity.
  std::uint8_t fit[kChannelTableSize], graph[kChannelTableSize];
  RangeSettings_ChannelsToEnv(fit, graph);
  EXPECT_EQ(fit[1499], 1);
  EXPECT_EQ(graph[20], 1);
  // The capacity is lowered after the tables have been written out. The zeros then reach entries 0
  // to 999 only, and entry 1000 keeps its 1.
  WvlCapacity = 1000;
  std::fill(fit, fit + kChannelTableSize, 0);
  RangeSettings_ChannelsFromEnv(fit, graph);
  EXPECT_EQ(ChannelFit(999), 0);
  EXPECT_EQ(ChannelFit(1000), 1) << "past the capacity: left as it was";
}

TEST_F(RangeSelectTest, ChannelListsOfTheRemoteCommand) {
  // A list sets the whole table: 2-4 includes both ends, and entries that are not named, such as 1
  // and 5, become 0.
  RemoteRange("channelsfit[0,2-4],channelsgraph[7]");
  EXPECT_EQ(ChannelFit(0), 1);
  EXPECT_EQ(ChannelFit(1), 0);
  EXPECT_EQ(ChannelFit(4), 1);
  EXPECT_EQ(ChannelFit(5), 0);
  EXPECT_EQ(ChannelGraph(7), 1);
  EXPECT_EQ(ChannelGraph(0), 0);
}

TEST_F(RangeSelectTest, GroupsArePresentWithTwoMemberTypes) {
  DataTypes_CountPoints(0);
  EXPECT_TRUE(DataTypeGroupPresent(0)) << "no data: the ellipsometry group is listed";
  EXPECT_FALSE(DataTypeGroupPresent(6));
  DataSet& s = ExpData[0];
  AddPoint(s, MakePoint(DataTypeCode("pT"), 5000, 70, 0.5f, 0, 1, 1));
  // Marks the data as changed before the recount, so that the new point is counted.
  DataChanged = 1;
  DataTypes_CountPoints(0);
  EXPECT_FALSE(DataTypeGroupPresent(6)) << "one member type only";
  AddPoint(s, MakePoint(DataTypeCode("ATpp"), 5000, 70, 0.5f, 0, 1, 1));
  DataChanged = 1;
  DataTypes_CountPoints(0);
  EXPECT_TRUE(DataTypeGroupPresent(6));
  EXPECT_TRUE(DataTypeGroupHasMember(16, DataTypeCode("mm23b")));
  EXPECT_FALSE(DataTypeGroupHasMember(17, DataTypeCode("mm13")));
  EXPECT_TRUE(DataTypeGroupHasMember(18, DataTypeCode("mm13")));
}

TEST_F(RangeSelectTest, TranslationViewSelectsByPosition) {
  DataSet& s = ExpData[0];
  s.mode = kModeXYScan;
  for (int x = 0; x < 3; ++x) {
    DataPoint p = MakePoint(0, 5000, 70, 10, 20, 1, 1);
    p.time = static_cast<float>(x);  // X
    p.stamp = 1;                     // Y
    AddPoint(s, p);
  }
  // The window takes x = 1 and 2 and leaves out x = 0.
  RangeSettings.xStart = 0.5, RangeSettings.xEnd = 2.5;
  RangeSelect(1, 0, 0);
  EXPECT_EQ(Selected(s), (std::vector<int>{0, 1, 1}));
  // Spectroscopic view: the positions listed in selGroups.
  s.savedMode = kModeXYScan;
  s.numSelGroups = 1;
  // The listed position is selected although its x = 0 lies outside the window of 0.5 to 2.5 that
  // is still set. In this view the list decides and not the X range.
  s.selGroups[0] = 0;
  RangeSelect(1, 0, 0);
  EXPECT_EQ(Selected(s), (std::vector<int>{1, 0, 0}));
}

}  // namespace

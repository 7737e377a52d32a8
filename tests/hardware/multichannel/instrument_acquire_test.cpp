// The multichannel instrument's scan step without a controller: the points
// a pixel leaves per data type, the capacity rule (a spectrum that would not
// fit ends the scan before anything is measured, the points so far kept)
// and the window-effect correction of the discrete angles against the
// reference values of fixtures/win_eff/win_eff_reference.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/scan_acquire.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/test_paths.h"

namespace {

class InstrumentAcquireTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    zt::TqqTest::SetUp();
    ResetInstrument();
  }
  void TearDown() override {
    DataSet_Delete(&ExpData[0]);
    ResetInstrument();
    zt::TqqTest::TearDown();
  }
};

TEST_F(InstrumentAcquireTest, PointsPerWavelengthIsWhatTheStepStores) {
  const int expected[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 11}, {4, 14}, {5, 0}, {-1, 0}, {99, 0}};
  for (const auto& e : expected) EXPECT_EQ(PointsPerWavelength(e[0]), e[1]) << e[0];
}

TEST_F(InstrumentAcquireTest, ASetWithoutStorageIsRefusedUntouched) {
  DataSet& set = ExpData[1];
  DataPoint* const saved = set.points;
  set.points = nullptr;
  EXPECT_EQ(InstrumentScanAcquire(1, 0, 5, 45, 70, 0, 0), kInstrNoStorage);
  EXPECT_EQ(InstrumentScanAcquire(-1, 0, 5, 45, 70, 0, 0), kInstrNoStorage);
  set.points = saved;
  EXPECT_TRUE(boxes.empty());
}

// A spectrum that cannot get room ends with the message and measures
// nothing: with no link, a measurement would have failed differently.
TEST_F(InstrumentAcquireTest, ASpectrumThatWouldNotFitEndsWithTheMessageAndKeepsThePoints) {
  const CapacityLimits kept = DataPointLimits;
  const int keptCapacity = DataPointCapacity.load();
  DataSets_ResetForTests();
  DataPointLimits.abs_max = 1004;
  DataPointCapacity = 1004;
  DataSet& set = ExpData[0];
  DataSet_Allocate(&set, 0, 0);
  ASSERT_NE(set.points, nullptr);
  TqqChannels.count = 100;
  for (int i = 0; i < 100; ++i) TqqChanEnabled[static_cast<std::size_t>(i)] = 1;
  set.numPoints = 1004 - 150;
  set.points[set.numPoints - 1].value1 = 12.5f;
  // Type 1 leaves 200 points: one more spectrum than the set can take.
  InstrumentSettings.dataType = 1;
  const int result = InstrumentScanAcquire(0, 0, 5, 45, 70, 0, 0);
  const int capacity = DataPointCapacity.load();
  DataPointLimits = kept;
  EXPECT_EQ(result, kInstrSetFull);
  EXPECT_TRUE(BoxSeen("Maximum # of data points exceeded"));
  EXPECT_EQ(set.numPoints, 1004 - 150);
  EXPECT_EQ(set.points[set.numPoints - 1].value1, 12.5f);
  EXPECT_EQ(capacity, 1004);
  // The sets go back to the capacity the other tests had.
  DataSets_ResetForTests();
  DataPointCapacity = keptCapacity;
}

TEST_F(InstrumentAcquireTest, DataTypesThisInstrumentDoesNotMeasureAreRefused) {
  DataSet& set = ExpData[0];
  if (set.points == nullptr) DataSet_Allocate(&set, 0, 0);
  set.numPoints = 0;
  for (int type : {3, 4, 7}) {
    InstrumentSettings.dataType = type;
    EXPECT_EQ(InstrumentScanAcquire(0, 0, 5, 45, 70, 0, 0), kInstrTypeRefused) << type;
    EXPECT_EQ(set.numPoints, 0);
  }
}

TEST_F(InstrumentAcquireTest, WindowEffectCorrectionMatchesTheReference) {
  std::ifstream in(zt::SourceDir() +
                   "/tests/hardware/multichannel/fixtures/win_eff/win_eff_reference.csv");
  ASSERT_TRUE(in.good());
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<double> v;
    std::stringstream s(line);
    std::string item;
    while (std::getline(s, item, ',')) v.push_back(std::stod(item));
    ASSERT_EQ(v.size(), 16u) << line;
    char text[400];
    std::snprintf(text, sizeof text, "1,0,%d,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g",
                  static_cast<int>(v[0]), v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    WinEffCorrection w;
    w.Read(text);
    const double wvl = v[9];
    EXPECT_NEAR(w.DeltaOffset(wvl), v[12], 1e-12) << line;
    EXPECT_NEAR(w.AnalyzerAngle(wvl), v[13], 1e-12) << line;
    double psi = v[10], delta = v[11];
    w.Apply(wvl, &psi, &delta);
    EXPECT_NEAR(psi, v[14], 1e-10) << line;
    EXPECT_NEAR(delta, v[15], 1e-12) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 6);
}

TEST_F(InstrumentAcquireTest, AShortRecordKeepsTheDefaultsOfWhatItLeavesOut) {
  WinEffCorrection w;
  w.Read("2,5");
  EXPECT_EQ(w.first, 2);
  EXPECT_EQ(w.second, 5);
  EXPECT_EQ(w.deltaMode, 1);
  EXPECT_EQ(w.psiMode, 3);
  EXPECT_EQ(w.DeltaOffset(5000), 0.0);
  double psi = 30, delta = 90;
  w.Apply(5000, &psi, &delta);
  EXPECT_EQ(psi, 30.0);
  EXPECT_EQ(delta, 90.0);
}

// The ids the window hands over that the instrument has no action for do
// nothing; the angle set-up refuses before an initialisation.
TEST_F(InstrumentAcquireTest, CommandsWithoutActionDoNothingAndTheAngleSetupNeedsAnInit) {
  std::vector<int> idle = {8008, 8012, 8023, 8027, 8028, 8029, 8040};
  for (int id = 8014; id <= 8019; ++id) idle.push_back(id);
  for (int id = 8043; id <= 8047; ++id) idle.push_back(id);
  for (int id = 8050; id <= 8057; ++id) idle.push_back(id);
  for (int id : {8059, 8061, 8062, 8063, 8064}) idle.push_back(id);
  for (int id : idle) {
    EXPECT_EQ(InstrumentObject()->InstrumentCommand(id), 1) << id;
    EXPECT_TRUE(boxes.empty()) << id;
  }
  EXPECT_EQ(InstrumentObject()->InstrumentCommand(8022), 1);
  EXPECT_TRUE(BoxSeen("Hardware not initialized"));
  EXPECT_EQ(InstrumentStatusTextBuild(), "Hardware NOT Initialized");
}

}  // namespace

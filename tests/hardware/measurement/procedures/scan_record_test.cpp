// Recording measured points: the types recorded per sample type and
// transmission, the append that refuses past the capacity, the method line
// stored with the set, and the auto-save period.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/current_slot.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "hardware/measurement/procedures/scan_record.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/psg/psg_point_result.h"
#include "platform/clock.h"
#include "tests/hardware/measurement/procedures/procedures_fixture.h"

namespace zt {
namespace {

// Feeds hand-made results to the recording functions and reads back the points they append to the
// data set in slot 0. The sample type and transmission flag of the current PSG decide how many
// points a measurement becomes and which type codes they carry; the retarder pairs take the same
// route after being read from the global PsgPointResult. The last test covers the method line and
// the timed save of the set, driven by a fake clock.
class RecordTest : public ProceduresTest {
 protected:
  void SetUp() override {
    ProceduresTest::SetUp();
    ScanState_ResetForTests();
    // Recording goes to the current slot, and set() reads slot 0, so the two have to agree.
    CurrentDataSlot = 0;
    DataSet_Allocate(&ExpData[0], 0, 0);
    // Values the recording must copy from the set into every point, where they are read back as
    // fileMode and fileStamp1.
    ExpData[0].mode = kModeDynamic;
    ExpData[0].stamp1Kind = 2;
  }
  void TearDown() override {
    // The last test installs a clock from its own stack, which is gone by now, so the pointer is
    // dropped before the other resets run.
    platform::SetClock(nullptr);
    DataSets_ResetForTests();
    ScanState_ResetForTests();
    ProceduresTest::TearDown();
  }
  DataSet& set() { return ExpData[0]; }
};

TEST_F(RecordTest, TheTypesRecordedBySampleTypeAndTransmission) {
  struct Case {
    int sampleType, transmission;
    std::vector<int> types;
  };
  // Type 5 adds a depolarization point after the Psi and Delta point, transmission raises each
  // code by 3 (0 to 3, 56 to 59), and type 7 records nothing and returns 0.
  const Case cases[] = {
      {0, 0, {0}}, {0, 1, {3}}, {5, 0, {0, 56}}, {5, 1, {3, 59}}, {7, 0, {}},
  };
  MeasPointResults r;
  r.psi = 30.5, r.delta = 120.25, r.psiSigma = 0.01, r.deltaSigma = 0.02;
  r.depol = 0.03, r.depolSigma = 0.004;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.sampleType << " trans " << c.transmission);
    set().numPoints = 0;
    CurrentPsg()->SampleType = c.sampleType;
    CurrentPsg()->Transmission = c.transmission;
    // The return value is the number of points appended. The count was set to 0 just before, so it
    // must equal numPoints as well.
    ASSERT_EQ(ScanRecordResults(r, 5000, 70, 1.5, 2.5, 1, 7, 8), static_cast<int>(c.types.size()));
    ASSERT_EQ(set().numPoints, static_cast<int>(c.types.size()));
    for (std::size_t i = 0; i < c.types.size(); ++i) {
      const DataPoint& p = set().points[i];
      EXPECT_EQ(p.type, c.types[i]);
      EXPECT_EQ(p.selected, 1);
      EXPECT_EQ(p.fileMode, kModeDynamic);
      EXPECT_EQ(p.fileStamp1, 2);
      EXPECT_FLOAT_EQ(p.wvl, 5000);
      EXPECT_FLOAT_EQ(p.angle, 70);
      EXPECT_FLOAT_EQ(p.time, 1.5f);
      EXPECT_FLOAT_EQ(p.stamp, 2.5f);
      EXPECT_FLOAT_EQ(p.extra2, 8);
      // Only type 5 has a second point. Depolarization is a single number, so it is stored in both
      // value1 and value2, with its own bar in sigma2.
      const bool depol = i == 1;
      EXPECT_FLOAT_EQ(p.value1, depol ? 0.03f : 30.5f);
      EXPECT_FLOAT_EQ(p.value2, depol ? 0.03f : 120.25f);
      EXPECT_FLOAT_EQ(p.sigma2, depol ? 0.004f : 0.02f);
    }
  }
}

// Sample type 2 records four points: Psi and Delta as "E+45", the further
// pairs 3, 2 and 1 as "E-45", "E0" and "E90" ("...t" in transmission), each
// with its own values and bars, at the angle times the angle factor.
TEST_F(RecordTest, SampleTypeTwoRecordsItsFourPairs) {
  MeasPointResults r;
  r.psi = 30.5, r.delta = 120.25, r.psiSigma = 0.01, r.deltaSigma = 0.02;
  // Each number occurs once, 10 to 13 in the first row up to 40 to 43 in the last, so a swapped
  // pair or column shows at once. The last row belongs to no expected point.
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) r.sub[k][j] = 10.0 * (k + 1) + j;
  CurrentPsg()->SampleType = 2;
  // The recorded angle is the measured one times this factor: 7 x 2 = 14.
  CurrentPsg()->aniso_angle = 2;
  for (int trans : {0, 1}) {
    SCOPED_TRACE(trans);
    set().numPoints = 0;
    CurrentPsg()->Transmission = trans;
    ASSERT_EQ(ScanRecordResults(r, 5000, 7, 1.5, 2.5, 1, 7, 8), 4);
    const int types[4] = {148, 152, 188, 192};
    // nullptr stands for the main Psi and Delta. Pair numbers count from 1 and rows from 0, so
    // pair 3 is sub[2].
    const double* want[4] = {nullptr, r.sub[2], r.sub[1], r.sub[0]};
    for (int i = 0; i < 4; ++i) {
      const DataPoint& p = set().points[i];
      EXPECT_EQ(p.type, types[i] + 3 * trans);
      EXPECT_FLOAT_EQ(p.angle, 14);
      EXPECT_FLOAT_EQ(p.value1, want[i] != nullptr ? want[i][0] : 30.5);
      EXPECT_FLOAT_EQ(p.value2, want[i] != nullptr ? want[i][1] : 120.25);
      EXPECT_FLOAT_EQ(p.sigma1, want[i] != nullptr ? want[i][2] : 0.01);
      EXPECT_FLOAT_EQ(p.sigma2, want[i] != nullptr ? want[i][3] : 0.02);
    }
  }
  // The current PSG is shared and this fixture's TearDown does not restore it; a factor of 2 would
  // double the angles other tests expect.
  CurrentPsg()->aniso_angle = 1;
}

// Sample type 1 records "AnE", the Jones quality (always disabled), "Aps"
// with pair 2 and "Asp" with pair 1 ("AnEt", ..., "Aspt" in transmission),
// at the angle times the angle factor.
TEST_F(RecordTest, SampleTypeOneRecordsTheMainPairTheJonesQualityAndPairsTwoAndOne) {
  MeasPointResults r;
  r.psi = 30.5, r.delta = 120.25, r.psiSigma = 0.01, r.deltaSigma = 0.02;
  r.jonesQuality = 0.125, r.jonesQualitySigma = 0.0625;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 4; ++j) r.sub[k][j] = 10.0 * (k + 1) + j;
  CurrentPsg()->SampleType = 1;
  CurrentPsg()->aniso_angle = 2;
  struct Case {
    int transmission;
    int types[4];
  };
  // The transmission codes are spelled out because the step is not uniform: 18, 19 and 20 rise by
  // 6, but 196 rises by 3 to 199.
  for (const Case& c : {Case{0, {18, 196, 19, 20}}, Case{1, {24, 199, 25, 26}}}) {
    SCOPED_TRACE(c.transmission);
    set().numPoints = 0;
    CurrentPsg()->Transmission = c.transmission;
    ASSERT_EQ(ScanRecordResults(r, 5000, 7, 1.5, 2.5, 1, 7, 8), 4);
    const double main[4] = {30.5, 120.25, 0.01, 0.02};
    // The quality is one number with one bar, so each fills both of its columns.
    const double jones[4] = {0.125, 0.125, 0.0625, 0.0625};
    const double* want[4] = {main, jones, r.sub[1], r.sub[0]};
    for (int i = 0; i < 4; ++i) {
      const DataPoint& p = set().points[i];
      EXPECT_EQ(p.type, c.types[i]);
      EXPECT_EQ(p.selected, i == 1 ? 0 : 1);
      EXPECT_FLOAT_EQ(p.angle, 14);
      EXPECT_FLOAT_EQ(p.value1, want[i][0]);
      EXPECT_FLOAT_EQ(p.value2, want[i][1]);
      EXPECT_FLOAT_EQ(p.sigma1, want[i][2]);
      EXPECT_FLOAT_EQ(p.sigma2, want[i][3]);
    }
  }
  CurrentPsg()->aniso_angle = 1;
}

// A scan that records the retarder's pairs writes the point as sample type
// 1: the retarder's first pair as pair 2 ("Aps"), its second as pair 1
// ("Asp"), each Psi negated, and gives the sample type back; without the
// pairs the point is recorded by its own type.
TEST_F(RecordTest, TheRetarderPairsGoInAsTypeOneWithPsiNegated) {
  // The record is global and overwritten below through the reference last, so a copy is kept and
  // put back at the end.
  const PsgPointResultRec kept = PsgPointResult;
  PsgPointResultRec& last = PsgPointResult;
  last = PsgPointResultRec{};
  last.measured = 1;
  last.psi = 30.5, last.delta = 120.25, last.psiErr = 0.01, last.deltaErr = 0.02;
  // Each row holds Psi, Delta and their two bars. The negative second Psi shows a true change of
  // sign, not an absolute value: -3 is recorded as 3, and 12 as -12.
  const double pairs[2][4] = {{12.0, 40.0, 0.1, 0.2}, {-3.0, 170.0, 0.3, 0.4}};
  std::memcpy(last.retarder, pairs, sizeof pairs);
  CurrentPsg()->SampleType = 0;
  struct Case {
    int havePairs;
    std::vector<int> types;
  };
  for (const Case& c : {Case{1, {18, 196, 19, 20}}, Case{0, {0}}}) {
    SCOPED_TRACE(c.havePairs);
    set().numPoints = 0;
    // With the flag at 0 the pairs are still in the record but are ignored, and sample type 0
    // gives its single point.
    last.retarderPairs = c.havePairs;
    ASSERT_EQ(ScanRecordRetarderPairs(5000, 70), static_cast<int>(c.types.size()));
    // The function switches the sample type to 1 while it records, so a caller depends on getting
    // its own setting back.
    EXPECT_EQ(CurrentPsg()->SampleType, 0);
    for (std::size_t i = 0; i < c.types.size(); ++i)
      EXPECT_EQ(set().points[i].type, c.types[i]) << i;
  }
  last.retarderPairs = 1;
  set().numPoints = 0;
  ScanRecordRetarderPairs(5000, 70);
  const DataPoint* p = set().points;
  // The sign change applies to the retarder pairs alone; the main Psi keeps its sign.
  EXPECT_FLOAT_EQ(p[0].value1, 30.5f);
  EXPECT_FLOAT_EQ(p[1].value1, -999.0f) << "no Mueller-matrix fit: no Jones quality";
  for (int k = 0; k < 2; ++k) {
    const DataPoint& q = p[2 + k];  // "Aps" holds the first pair, "Asp" the second
    EXPECT_FLOAT_EQ(q.value1, -pairs[k][0]);
    EXPECT_FLOAT_EQ(q.value2, pairs[k][1]);
    EXPECT_FLOAT_EQ(q.sigma1, pairs[k][2]);
    EXPECT_FLOAT_EQ(q.sigma2, pairs[k][3]);
  }
  PsgPointResult = kept;
}

TEST_F(RecordTest, TheAppendRefusesPastTheCapacity) {
  // Type 5 wants two points but only one place is left: the first is stored, the second refused,
  // and the return value of 1 tells the caller. The next call stores nothing and leaves numPoints
  // at the capacity.
  CurrentPsg()->SampleType = 5;
  const int capacity = DataPointCapacity.load();
  set().numPoints = capacity - 1;
  EXPECT_EQ(ScanRecordResults(MeasPointResults{}, 5000, 70, 0, 0, 1, 0, 0), 1);
  EXPECT_EQ(set().numPoints, capacity);
  EXPECT_EQ(ScanRecordResults(MeasPointResults{}, 5000, 70, 0, 0, 1, 0, 0), 0);
  EXPECT_EQ(set().numPoints, capacity);
  // A set that was never allocated has no room at all and refuses the point.
  DataSet none{};
  EXPECT_FALSE(ScanAppendPoint(none, DataPoint{}));
}

TEST_F(RecordTest, TheMethodLineIsStoredAndTheSetSavedOnItsPeriod) {
  platform::CalendarTime t;
  t.year = 2026, t.month = 12, t.day = 15, t.hour = 14;
  platform::FakeClock clock(platform::CalendarToFileTime(t));
  // Installed before the first TickMs() below, so that AutoSaveTick and the save period run on the
  // fake time.
  platform::SetClock(&clock);
  ScanRecordResults(MeasPointResults{}, 5000, 70, 0, 0, 1, 0, 0);
  DruxStoreMethod();
  EXPECT_EQ(std::string(set().methodLine).rfind("DRUXmethod[EllipsometerType=", 0), 0u)
      << set().methodLine;
  EXPECT_EQ(std::string(set().methodLine).back(), ']');

  const std::string path = home_.file("auto.dat");
  // Given without an extension; the save goes to auto.dat.
  ScanSettings.AutoSaveFile = home_.file("auto");
  ScanSettings.AutoSave = 1;
  ScanSettings.AutoSaveMinutes = 15;
  // The period is measured from this tick. 15 minutes are 900,000 ms: at 899,000 nothing is
  // written, at 900,001 the file appears.
  AutoSaveTick = TickMs();
  clock.AdvanceMs(15 * 60000 - 1000);
  ScanAutoSave(0);
  EXPECT_EQ(ReadFileBytes(path), "");
  clock.AdvanceMs(1001);
  ScanAutoSave(0);
  EXPECT_NE(ReadFileBytes(path).find("DRUXmethod["), std::string::npos);
  // A save moves the tick to the present, which starts the next period.
  EXPECT_EQ(AutoSaveTick, TickMs());

  // The file is removed so that a new save can be told from the old one. With AutoSave at 0 even
  // an hour is not enough, while an argument of 1 saves regardless of the switch.
  std::remove(path.c_str());
  ScanSettings.AutoSave = 0;
  clock.AdvanceMs(60 * 60000);
  ScanAutoSave(0);
  EXPECT_EQ(ReadFileBytes(path), "");
  ScanAutoSave(1);
  EXPECT_NE(ReadFileBytes(path), "");
}

}  // namespace
}  // namespace zt

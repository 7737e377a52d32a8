// The R&T recording: a ratio to its baseline point, an intensity alone, an
// analyzer pair split into its co- and cross-polarised members (with the
// calibrated polarizer angle, or the baseline's own modulation while not
// calibrated), and the polarizer azimuths of the intensity types.
#include <gtest/gtest.h>

#include "core/current_slot.h"
#include "data/data_set.h"
#include "hardware/link/link_state.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/measurement/procedures/scan_record.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/psg/psg_measure.h"
#include "tests/hardware/measurement/procedures/procedures_fixture.h"

namespace zt {
namespace {

class RTRecordTest : public ProceduresTest {
 protected:
  void SetUp() override {
    ProceduresTest::SetUp();
    ScanState_ResetForTests();
    RTScan_ResetForTests();
    CurrentDataSlot = 0;
    DataSet_Allocate(&ExpData[0], 0, 0);
    // One baseline point: DC 2, modulation (0.1, 0.2), polarizer at 0.
    RTPoint b{};
    b.DC = 2, b.Alpha = 0.1f, b.Beta = 0.2f, b.Pol = 0, b.Ratio = 2;
    RTBaselineStore.assign(1, b);
    // The numerator: DC 1, modulation (0.5, 0.3).
    CurPoint_SetFc(1.0, 0.5, 0.3);
    CurPoint_SetCorrected(0.5, 0.3);
  }
  void TearDown() override {
    SystemNotCalibrated = 0;
    DataSets_ResetForTests();
    RTScan_ResetForTests();
    ScanState_ResetForTests();
    ProceduresTest::TearDown();
  }
  static const DataPoint& At(int i) { return ExpData[0].points[i]; }
};

TEST_F(RTRecordTest, APlainTypeIsItsRatioToTheBaselineAndAnIntensityItsDC) {
  ASSERT_EQ(RTRecordPoint(4, 0, 0, 0.01, 0, 5000, 70, 0, 0, 1), 1);
  EXPECT_EQ(At(0).type, 4);
  EXPECT_FLOAT_EQ(At(0).value1, 0.5f);
  // The bar: (ratio + 0.5) x the scale.
  EXPECT_FLOAT_EQ(At(0).sigma1, 0.01f);
  EXPECT_FLOAT_EQ(At(0).angle, 70.0f);
  ASSERT_EQ(RTRecordPoint(5, 0, 1, 0.02, 0, 5000, 90, 0, 0, 1), 1);
  EXPECT_FLOAT_EQ(At(1).value1, 1.0f);
  EXPECT_FLOAT_EQ(At(1).sigma1, 0.02f);
}

TEST_F(RTRecordTest, AnAnalyzerPairSplitsIntoItsCoAndCrossMembers) {
  // Calibrated: phi = twice the baseline polarizer (0), r = 1:
  // A = (0.5 + 1) / 2 x 0.5 = 0.375, C = (1 - 0.5) / 2 x 0.5 = 0.125.
  // Not calibrated: phi and r from the baseline's (0.1, 0.2): the projection
  // is (0.1 x 0.5 + 0.2 x 0.3) / 0.05 = 2.2, A = 3.2 / 2 x 0.5 = 0.8 and
  // C = |-1.2 / 2 x 0.5| = 0.3.
  struct Case {
    int notCalibrated, code, first, second;
    float firstValue, secondValue;
  } cases[] = {
      {0, 34, 32, 34, 0.375f, 0.125f},  // "ATps": "ATpp" (A) disabled, then C
      {0, 32, 34, 32, 0.125f, 0.375f},  // "ATpp": "ATps" (C) disabled, then A
      {1, 40, 38, 40, 0.8f, 0.3f},      // "ARps" uncalibrated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ExpData[0].numPoints = 0;
    SystemNotCalibrated = c.notCalibrated;
    ASSERT_EQ(RTRecordPoint(c.code, 0, 0, 0.01, 0, 5000, 70, 0, 0, 1), 2);
    EXPECT_EQ(At(0).type, c.first);
    EXPECT_EQ(At(0).selected, 0);
    EXPECT_NEAR(At(0).value1, c.firstValue, 1e-6);
    EXPECT_EQ(At(1).type, c.second);
    EXPECT_EQ(At(1).selected, 1);
    EXPECT_NEAR(At(1).value1, c.secondValue, 1e-6);
  }
}

TEST_F(RTRecordTest, ThePolarizerAzimuthOfEachIntensityFamily) {
  const struct {
    int code;
    double azimuth;
    bool known;
  } cases[] = {{4, 0, true}, {11, 90, true}, {36, 30, true}, {160, 120, true}, {13, 0, false}};
  for (const auto& c : cases) {
    bool known = !c.known;
    EXPECT_EQ(RTPolarizerAzimuth(c.code, 30, &known), c.azimuth) << c.code;
    EXPECT_EQ(known, c.known) << c.code;
  }
}

}  // namespace
}  // namespace zt

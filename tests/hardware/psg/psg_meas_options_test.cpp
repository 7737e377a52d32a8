// The measurement options' reset to their defaults and the generator's part
// of the measured-data header.
#include <gtest/gtest.h>

#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"

namespace {

// Drives one generator object per case through plain assignments to its option fields, then one
// method that reads or rewrites them. The reset case starts from the defaults, edits fields to
// other values and expects exact numbers back, so a field the reset forgets shows its edited
// value. The header case fills one MeasHeader twice, with the dynamic averaging switch off and
// then on.
TEST(MeasOptions, TheResetRestoresEveryDefaultAfterEdits) {
  PSG_Class g;
  g.MeasOptionsDefaults();
  g.I_Threshold = 0.9, g.DynamicAveraging = 1, g.MaxRevs = 7, g.I_MinUsable = 0.3;
  g.ZoneAverage = 1, g.SampleType = 7, g.PolSetting = 33, g.RetarderMode = 2;
  g.PolTrackingTol = 1, g.PolTracking = 0;
  g.Retardance = 10, g.PrincipalDeltaMin = 80, g.PrincipalDeltaMax = 100, g.Transmission = 1;
  g.PrincipalAngleScan = 1, g.fixedPolAzimuth = 12, g.SAPolStart = 5, g.SAPolEnd = 50;
  g.SAPolStep = 2;
  g.MeasOptionsReset();
  EXPECT_EQ(g.I_Threshold, 0.4);
  EXPECT_EQ(g.DynamicAveraging, 0);
  EXPECT_EQ(g.MaxRevs, 100);
  EXPECT_EQ(g.I_MinUsable, 0.005);
  EXPECT_EQ(g.ZoneAverage, 0);
  EXPECT_EQ(g.SampleType, 0);
  EXPECT_EQ(g.PolSetting, 20.0);
  EXPECT_EQ(g.RetarderMode, 0);
  EXPECT_EQ(g.PolTrackingTol, 5.0);
  EXPECT_EQ(g.PolTracking, 1);
  EXPECT_EQ(g.Retardance, 40.0);
  EXPECT_EQ(g.PrincipalDeltaMin, 89.0);
  EXPECT_EQ(g.PrincipalDeltaMax, 91.0);
  EXPECT_EQ(g.Transmission, 0);
  EXPECT_EQ(g.PrincipalAngleScan, 0);
  EXPECT_EQ(g.fixedPolAzimuth, 45.0);
  EXPECT_EQ(g.SAPolStart, 0);
  EXPECT_EQ(g.SAPolEnd, 180.0);
  EXPECT_EQ(g.SAPolStep, 10.0);
  // This copy lives outside g; it must hold the default 100, not the 7 edited into MaxRevs.
  EXPECT_EQ(MeasDefaultsCopy.DynamicMaxRevs, 100);
}

TEST(MeasOptions, TheHeaderHoldsMinus999WhileDynamicAveragingIsOff) {
  PSG_Class g;
  g.MaxRevs = 50, g.I_Threshold = 0.25, g.I_MinUsable = 0.01;
  g.DynamicAveraging = 0;
  MeasHeader h;
  g.MeasHeaderFill(h);
  EXPECT_EQ(h.dynamicAve, 0);
  EXPECT_EQ(h.maxRevs, -999.0f);
  EXPECT_EQ(h.threshold, -999.0f);
  EXPECT_EQ(h.minUsable, -999.0f);
  EXPECT_EQ(h.revs, Revs);
  // The header is reused, so the second fill must replace -999. The fields are compared with float
  // literals, since 0.01 as a double differs from 0.01f.
  g.DynamicAveraging = 1;
  g.MeasHeaderFill(h);
  EXPECT_EQ(h.maxRevs, 50.0f);
  EXPECT_EQ(h.threshold, 0.25f);
  EXPECT_EQ(h.minUsable, 0.01f);
}

}  // namespace

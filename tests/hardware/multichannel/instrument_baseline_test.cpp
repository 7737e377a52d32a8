// The multichannel instrument's baseline position is the current angle
// base's R&T baseline preparation, so that a base which locks its
// straight-through position (the linear drive with probes) gets to do so.
#include <gtest/gtest.h>

#include <cmath>

#include "data/data_set.h"
#include "hardware/link/angle_base.h"
#include "hardware/multichannel/instrument/instrument.h"

namespace {

struct BaselineBase : AngleBase_Class {
  int prepared = 0, plain = 0;
  int RtBaselinePrepare() override {
    ++prepared;
    return -2;  // the linear drive's "move failed"
  }
  int BaselinePosition() override {
    ++plain;
    return 0;
  }
};

TEST(InstrumentBaseline, ThePositionIsTheBasesRtBaselinePreparationAndItsResult) {
  ResetAngleBases();
  BaselineBase base;
  CurrentAngleBaseSet(&base);
  Instrument instrument;
  EXPECT_EQ(instrument.InstrumentBaselinePosition(), -2);
  EXPECT_EQ(base.prepared, 1);
  EXPECT_EQ(base.plain, 0);
  ResetAngleBases();
}

// The R&T point rule against its closed forms. Baseline entry 0: intensity
// 2, alpha 0.3, beta 0.4 (phi = atan2(0.4, 0.3), 1 / |(0.3, 0.4)| = 2);
// the pixel: intensity 1 (r = 0.5), alpha 0.15, beta 0.2, so c = 2 x
// (0.15 x 0.6 + 0.2 x 0.8) = 0.5. A simple type gives r; a generalized one
// gives its pair, the partner first: the direct member (pp, ss, uu)
// 0.5 (1 + c) r = 0.375, the cross member 0.5 (1 - c) r = 0.125, whichever
// member was asked. The error is (0.5 + r) x scale = 0.1 for a scale of 0.1.
TEST(InstrumentBaseline, ThePointRuleGivesTheRatioAndSharesItOverAGeneralizedPair) {
  BaselineStore = BaselineStoreRec{};
  BaselineStore.intensity[0] = 2, BaselineStore.alpha[0] = 0.3f, BaselineStore.beta[0] = 0.4f;
  BaselineStore.wavelength[0] = 5000;
  BaselineStore.count = 1;
  struct Case {
    int type;
    int n;
    int kinds[2];
    double values[2];
  };
  const Case cases[] = {
      {10, 1, {10, 0}, {0.5, 0}},        {6, 1, {6, 0}, {0.5, 0}},
      {32, 2, {34, 32}, {0.125, 0.375}}, {34, 2, {32, 34}, {0.375, 0.125}},
      {43, 2, {42, 43}, {0.375, 0.125}}, {39, 2, {41, 39}, {0.125, 0.375}},
      {99, 0, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DataPoint out[2] = {};
    ASSERT_EQ(RtPointRule(out, c.type, 1.0, 0.15, 0.2, 0, 5000, 45, 0.1), c.n);
    for (int k = 0; k < c.n; ++k) {
      EXPECT_EQ(out[k].type, c.kinds[k]);
      EXPECT_NEAR(out[k].value1, c.values[k], 1e-6);
      EXPECT_NEAR(out[k].sigma1, 0.1, 1e-7);
      EXPECT_EQ(out[k].wvl, 5000.0f);
      EXPECT_EQ(out[k].angle, 45.0f);
      EXPECT_EQ(out[k].selected, 1);
    }
  }
  // An entry the baseline does not hold gives nothing.
  DataPoint none[2] = {};
  EXPECT_EQ(RtPointRule(none, 10, 1.0, 0, 0, 1, 5000, 45, 0.1), 0);
  BaselineStore = BaselineStoreRec{};
}

}  // namespace

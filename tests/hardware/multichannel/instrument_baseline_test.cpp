// The multichannel instrument's baseline position is the current angle
// base's R&T baseline preparation, so that a base which locks its
// straight-through position (the linear drive with probes) gets to do so.
#include <gtest/gtest.h>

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

}  // namespace

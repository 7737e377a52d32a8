// The element correction of one channel against closed forms: Delta less
// the element's retardance; Psi = atan(tan Psi / tan angle), e.g.
// atan(1 / tan 30) = 60 and atan(tan 30 / tan 60) = atan(1/3).
#include <gtest/gtest.h>

#include <cmath>

#include "hardware/multichannel/tqq/element_correct.h"

namespace {

TEST(InstrumentElementCorrectTest, RetardanceComesOffDeltaAndTheAngleScalesTanPsi) {
  const struct {
    double angle, retardance, psi, delta, wantPsi, wantDelta;
  } cases[] = {
      {45.0, 12.5, 30.0, 100.0, 30.0, 87.5},                 // 45 degrees: Psi as it was
      {30.0, 0.0, 45.0, 10.0, 60.0, 10.0},                   // atan(sqrt 3)
      {60.0, -5.0, 30.0, 170.0, 18.434948822922010, 175.0},  // atan(1/3)
      {45.0, 90.0, 20.0, 45.0, 20.0, -45.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    // The models are asked at the channel's wavelength.
    double askedAt = 0;
    const InstrumentElement element{[&](double w) { return askedAt = w, c.retardance; },
                                    [&](double) { return c.angle; }};
    double psi = c.psi, delta = c.delta;
    ASSERT_EQ(InstrumentElementCorrect(element, 6328.0, &psi, &delta), 0);
    EXPECT_NEAR(psi, c.wantPsi, 1e-12);
    EXPECT_NEAR(delta, c.wantDelta, 1e-12);
    EXPECT_EQ(askedAt, 6328.0);
  }
}

TEST(InstrumentElementCorrectTest, AnElementWithoutATangentOrAModelChangesNothing) {
  for (double angle : {0.0, 90.0}) {
    const InstrumentElement element{[](double) { return 3.0; }, [=](double) { return angle; }};
    double psi = 30.0, delta = 50.0;
    EXPECT_EQ(InstrumentElementCorrect(element, 5000.0, &psi, &delta), -1) << angle;
    EXPECT_EQ(psi, 30.0);
    EXPECT_EQ(delta, 50.0);
  }
  double psi = 30.0, delta = 50.0;
  EXPECT_EQ(InstrumentElementCorrect(InstrumentElement{}, 5000.0, &psi, &delta), -1);
  EXPECT_EQ(delta, 50.0);
}

}  // namespace

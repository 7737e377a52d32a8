// The standard generator's calibration graph: the backup list's points as
// the measured and modelled alpha, beta and residual over each point's
// graph abscissa, or the measured less the modelled.
#include <gtest/gtest.h>

#include <memory>

#include "hardware/psg/psg_fitter.h"
#include "tests/support/test_home.h"

namespace {

TEST(PsgCalGraph, TheBackupPointsAreSixGroupsOrTheirDifferences) {
  zt::TestHome home;
  auto g = std::make_unique<PSG_Class>();
  ASSERT_EQ(g->PSGCalc_AllocStorage(4, 1), 0);
  const double pairs[2][4] = {{0.5, 0.25, 0.4, 0.2}, {0.6, 0.1, 0.55, 0.15}};
  g->SavedCount = 2;
  for (int i = 0; i < 2; ++i) {
    CalPoint& p = g->SavedCalPoints[static_cast<std::size_t>(i)];
    p.AlphaMeas = pairs[i][0], p.BetaMeas = pairs[i][1];
    p.AlphaGen = pairs[i][2], p.BetaGen = pairs[i][3];
    p.GraphAbscissa = 10.0 * i;
  }
  CalGraphArrays a;
  int counter = 0;
  g->CalGraph(a, 0, counter);
  ASSERT_EQ(a.groupCount, 6);
  EXPECT_EQ(counter, 12);
  const char* const labels[6] = {"Alpha", "Beta", "Residual", "Fit", "", ""};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(a.label[static_cast<std::size_t>(k)], labels[k]);
    EXPECT_EQ(a.lineMark[static_cast<std::size_t>(k)], k < 3 ? 0 : 1);
    EXPECT_EQ(a.First(k), 2 * k);
    EXPECT_EQ(a.x[static_cast<std::size_t>(2 * k + 1)], 10.0);
  }
  EXPECT_DOUBLE_EQ(a.y[1], 0.6);
  EXPECT_DOUBLE_EQ(a.y[4], 1 - 0.25 - 0.0625);  // the measured residual
  EXPECT_DOUBLE_EQ(a.y[11], 1 - 0.55 * 0.55 - 0.15 * 0.15);
  a.Clear();
  counter = 0;
  g->CalGraph(a, 1, counter);
  EXPECT_NEAR(a.y[0], 0.1, 1e-15);
  EXPECT_NEAR(a.y[3], -0.05, 1e-15);
  for (int k = 6; k < 12; ++k) EXPECT_EQ(a.y[static_cast<std::size_t>(k)], 0.0) << k;
  // No backup points: no groups.
  g->SavedCount = 0;
  a.Clear();
  counter = 0;
  g->CalGraph(a, 0, counter);
  EXPECT_EQ(a.groupCount, 0);
  EXPECT_EQ(counter, 0);
}

}  // namespace

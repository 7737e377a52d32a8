// The slice-by-slice growth analysis on the film of fixtures/fastdyn_growth.py
// (3 Angstrom a second on silicon): called once per newest slice, the
// thickness history's regression slope gives the growth rate; a second call
// on the same slice keeps one entry; past the largest fitted thickness the
// thickness is extrapolated.
#include <gtest/gtest.h>

#include <cmath>

#include "layers/growth/semigrow_fit.h"
#include "layers/growth/semigrow_layer.h"
#include "tests/layers/growth/growth_fit_fixture.h"

namespace {

using growth_test::kWavelengths;

class SemiGrowFitTest : public growth_test::GrowthFitFixture {
 protected:
  // Model 0: the growth layer and the film, its thickness fitted.
  void Build() {
    grow_ = new SemiGrowLayer();
    BuildWith(grow_);
    ASSERT_EQ(FitParmAddRemoveDefault(0, static_cast<int>(FitParmKind::Thickness), 0, 0, 1), 1);
    ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  }
  // The data up to and including slice `last`.
  void UpTo(int last) { ExpData[0].numPoints = (last + 1) * kWavelengths; }

  SemiGrowLayer* grow_ = nullptr;
};

TEST_F(SemiGrowFitTest, TheThicknessHistoryGivesTheGrowthRate) {
  Build();
  grow_->growthRate = 1.0;
  for (int slice = 2; slice <= 20; ++slice) {
    UpTo(slice);
    ASSERT_EQ(FastDyn(*grow_), 1) << slice;
  }
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  // Below 10 Angstrom a call starts the history afresh: slices 2 to 4 are
  // not in it.
  EXPECT_EQ(grow_->historyCount, 16);
  // The film above the interface at slice 1 (one second in).
  EXPECT_NEAR(grow_->thickness, 3.0 * 19.0, 0.1);
  EXPECT_NEAR(grow_->growthRate / 3.0, 1.0, 0.01) << grow_->growthRate;

  // A second call on the same slice keeps one entry for it.
  ASSERT_EQ(FastDyn(*grow_), 1);
  EXPECT_EQ(grow_->historyCount, 16);

  // Past the largest fitted thickness the thickness grows by the last slice
  // step times the rate, without a fit.
  grow_->maxthick = 10.0;
  const double before = grow_->thickness;
  UpTo(21);
  ASSERT_EQ(FastDyn(*grow_), 1);
  // One second, to the float rounding of the stored times.
  EXPECT_NEAR(grow_->thickness - before, grow_->growthRate, 1e-3);
}

TEST_F(SemiGrowFitTest, WithoutLayerOneThereIsNoAnalysis) {
  Build();
  Models[0].layerCount = 1;
  EXPECT_EQ(FastDyn(*grow_), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "FastDyn requires a material file for Layer #1");
}

}  // namespace

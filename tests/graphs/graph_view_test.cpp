// The graph's state record and page layout.
#include <gtest/gtest.h>

#include "graphs/graph_view.h"

namespace {

// GraphView_Init behaves differently on its first run, which is remembered outside the view.
// Resetting that before Init makes v the first construction in each test, and resetting it
// afterwards leaves nothing behind.
class GraphViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphView_ResetFirstConstruction();
    GraphView_Init(&v);
  }
  void TearDown() override { GraphView_ResetFirstConstruction(); }
  GraphView v{};
};

TEST_F(GraphViewTest, SizesAndWeightAreClampedBeforeDrawing) {
  // One value below its range and one above: 10 rises to 20 and 500 falls to 300.
  v.TitleSize = 10;
  v.LegendSize = 500;
  v.LineWeight = 0;
  v.LineSkipPts = -3;
  GraphView_ClampSizes(&v);
  EXPECT_EQ(v.TitleSize, 20);
  EXPECT_EQ(v.LegendSize, 300);
  EXPECT_EQ(v.LineWeight, 1);
  EXPECT_EQ(v.LineSkipPts, 0);
  v.LineWeight = 11;
  GraphView_ClampSizes(&v);
  EXPECT_EQ(v.LineWeight, 10);
}

TEST_F(GraphViewTest, WithoutASecondAxisTheRightMarginIs600AndTheBandsAddUp) {
  GraphLayout l{};
  v.Dimension = 2;
  // The tick label widths are inputs and must be set before the call; the plot gets whatever width
  // the bands leave.
  l.Y1TickLabelWidth = 300;
  l.Y2TickLabelWidth = 0;
  GraphLayout_Compute(&l, v, 0);
  EXPECT_EQ(l.RightMargin, 600);
  EXPECT_EQ(l.Y2Gap + l.Y2TitleGap + l.Y2TitleBand, 0);
  EXPECT_FLOAT_EQ(l.LeftMargin + l.Y1TitleBand + l.Y1TitleGap + l.Y1TickLabelWidth + l.Y1TickGap + l.PlotWidth +
                      l.Y2Gap + l.Y2TickLabelWidth + l.Y2TitleGap + l.Y2TitleBand + l.RightMargin,
                  10000);
  EXPECT_FLOAT_EQ(l.TopMargin + l.TitleBand + l.TitleGap + l.PlotHeight + l.XTickGap + l.XTickLabelBand +
                      l.XTitleGap + l.XTitleBand + l.BottomMargin,
                  6000);
  // 10000 - (20 + 330 + 150 + 300 + 50 + 600)
  EXPECT_FLOAT_EQ(l.PlotWidth, 8550);
}

TEST_F(GraphViewTest, ResettingTheXAxisAloneResetsEverySizeAndTheSections) {
  v.TitleSize = v.Y2TickLabelSize = 250;
  v.ApplySections[3] = 0;
  v.Y1Max = 7;
  v.XMax = 9;
  // The 1 picks the x axis: XMax returns to 100 while Y1Max keeps its 7, but the sizes and
  // sections are reset too.
  GraphView_ResetScaling(&v, 1);
  EXPECT_EQ(v.TitleSize, 100);
  EXPECT_EQ(v.Y2TickLabelSize, 100);
  EXPECT_EQ(v.ApplySections[3], 1);
  EXPECT_EQ(v.XMax, 100);
  EXPECT_EQ(v.Y1Max, 7);
}

TEST_F(GraphViewTest, OnlyTheFirstConstructionSetsSkipAndWeight) {
  // SetUp has already run the first construction on v, so the Init below is a later one and must
  // keep the 4 and 7.
  GraphView second = v;
  second.LineSkipPts = 4;
  second.LineWeight = 7;
  GraphView_Init(&second);
  EXPECT_EQ(second.LineSkipPts, 4);
  EXPECT_EQ(second.LineWeight, 7);
}

}  // namespace

// Page mapping, styles, dashes and symbols of the graph, read from the
// display list.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "graph_test_env.h"

namespace zt {
namespace {

using platform::draw::OpKind;

// The squares are read back from the recorded rectangles. The result is a set, so a square drawn
// twice at one place counts once and the sizes below count distinct places.
class GraphPageTest : public GraphTest {
 protected:
  // Centres of the squares drawn (device units).
  std::set<std::pair<int, int>> SquareCentres() {
    std::set<std::pair<int, int>> c;
    for (const auto& op : List().ops)
      if (op.kind == OpKind::kRectangle) c.insert({(op.rect.left + op.rect.right) / 2, (op.rect.top + op.rect.bottom) / 2});
    return c;
  }
};

TEST_F(GraphPageTest, TheViewportKeepsTheAspectAndIsCentred) {
  struct Case {
    int w, h;
    int left, top, width, height;
  } cases[] = {
      {1200, 600, 100, 0, 1000, 600},  // twice as wide as high: 1.667 x height wide, centred
      {600, 600, 0, 120, 600, 360},    // square: as wide as the window, 0.6 of it high
  };
  for (const Case& c : cases) {
    platform::HDC dc = platform::CreateRecordingDC(c.w, c.h, 96);
    GraphPage_Map(dc);
    // The page is 10000 by 6000 logical units. In the 1200 by 600 window the height limits it: 600
    // x 10000 / 6000 = 1000 wide, and the 200 left over are split into 100 on each side.
    POINT corners[2] = {{0, 0}, {10000, 6000}};
    platform::LPtoDP(dc, corners, 2);
    EXPECT_NEAR(corners[0].x, c.left, 1);
    EXPECT_NEAR(corners[0].y, c.top, 1);
    EXPECT_NEAR(corners[1].x - corners[0].x, c.width, 1);
    EXPECT_NEAR(corners[1].y - corners[0].y, c.height, 1);
    platform::DeleteDC(dc);
  }
}

TEST_F(GraphPageTest, StyleAndColourCodesAreFoldedIntoTheirRanges) {
  // The expected values wrap codes from 0 up by 6 (7 gives 1, 12 gives 0) and negative codes by 12
  // within -1 to -12 (-13 gives -1, -24 stays at the end, -12).
  const std::pair<int, int> styles[] = {{7, 1}, {-13, -1}, {-24, -12}, {-7, -7}, {5, 5}, {12, 0}};
  for (auto [code, want] : styles) EXPECT_EQ(GraphStyleIndex(code), want) << code;
  // Colours wrap by 8 from both sides: -1 + 8 = 7 and 9 - 8 = 1.
  EXPECT_EQ(GraphColorIndex(-1), 7);
  EXPECT_EQ(GraphColorIndex(9), 1);
}

TEST_F(GraphPageTest, SymbolsOnlyStyleDrawsSquaresWithoutLines) {
  GraphPage_Map(dc_);
  GraphLine_SkipSetup(1, 3);
  // The start point gets a symbol too, so one start and two further points make three squares.
  GraphLine_Start(dc_, 1000, 1000, -7);
  GraphLine_To(2000, 1000);
  GraphLine_To(3000, 1000);
  int lines = 0;
  for (const auto& op : List().ops) lines += op.kind == OpKind::kPolyline;
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(SquareCentres().size(), 3u);
}

TEST_F(GraphPageTest, WithSkipFourA21PointCurveGetsSymbolsAtTheFirstEveryFifthAndTheLast) {
  GraphViewLive->LineSkipPts = 4;
  GraphPage_Map(dc_);
  GraphLine_SkipSetup(1, 21);  // N = 20, b = 5, c = 0
  GraphLine_Start(dc_, 0, 1000, -1);
  for (int i = 1; i < 21; ++i) {
    // The step is announced before the line goes to its point, and the flag is true for the last
    // point alone, which must get its symbol whatever the stride.
    GraphLine_SkipStep(i == 20);
    GraphLine_To(i * 400, 1000);
  }
  std::set<std::pair<int, int>> want;
  for (int i : {0, 5, 10, 15, 20}) want.insert({i * 40, 100});  // world / 10
  EXPECT_EQ(SquareCentres(), want);
}

TEST_F(GraphPageTest, WithoutSkippingEveryPointGetsASymbol) {
  GraphPage_Map(dc_);
  GraphLine_SkipSetup(1, 21);
  GraphLine_Start(dc_, 0, 1000, -2);
  for (int i = 1; i < 21; ++i) {
    GraphLine_SkipStep(i == 20);
    GraphLine_To(i * 400, 1000);
  }
  EXPECT_EQ(SquareCentres().size(), 21u);
}

TEST_F(GraphPageTest, ADashCarriesOverIntoTheNextSegment) {
  GraphPage_Map(dc_);
  GraphLine_Start(dc_, 0, 0, 1);  // dash 60, gap 60
  GraphLine_To(40, 0);            // 40 of the first dash
  GraphLine_To(200, 0);           // 20 more dash, 60 gap, 60 dash, 20 gap
  std::vector<std::pair<int, int>> drawn;  // x extents of the strokes, world units
  for (const auto& op : List().ops)
    if (op.kind == OpKind::kPolyline) drawn.push_back({op.points.front().x * 10, op.points.back().x * 10});
  // The first dash comes out as two strokes that meet at 40, because a stroke ends with its
  // segment. The 20 units still owed run to 60, the gap to 120, the next dash to 180.
  const std::vector<std::pair<int, int>> want = {{0, 40}, {40, 60}, {120, 180}};
  EXPECT_EQ(drawn, want);
}

TEST_F(GraphPageTest, APointOffThePageIsSkippedAndTheNextJoinsTheLastDrawn) {
  GraphPage_Map(dc_);
  GraphLine_Start(dc_, 1000, 1000, 0);
  // 25000 lies beyond the page width of 10000. The point is dropped without moving the pen, so the
  // next line still starts at (1000, 1000).
  GraphLine_ToClipped(25000, 1000);
  GraphLine_ToClipped(2000, 2000);
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("polyline (100,100) (200,200)"), std::string::npos) << log[0];
}

}  // namespace
}  // namespace zt

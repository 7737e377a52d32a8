// The 3D surface and the graphs of computed arrays, read from the display
// list.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "graph_test_env.h"
#include "graphs/graph_2d.h"

namespace zt {
namespace {

using platform::draw::DrawOp;
using platform::draw::OpKind;

class Graph3DTest : public GraphTest {
 protected:
  // A grid of rows (x) by columns (depth) with the value v(r, c).
  void Grid(int rows, int cols, double (*v)(int, int)) {
    std::vector<double> x, y, v1, v2;
    for (int r = 0; r < rows; ++r) x.push_back(100 + 10 * r);
    for (int c = 0; c < cols; ++c) y.push_back(c);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        v1.push_back(v(r, c));
        v2.push_back(0);
      }
    GraphGeneral_Fill2D(0, 1, x, y, v1, v2);
  }
  // The cells' outlines: polygons drawn with a visible pen and the white
  // brush (the unbanded surface), in drawing order.
  std::vector<DrawOp> Cells() {
    std::vector<DrawOp> cells;
    for (const DrawOp& op : List().ops)
      if (op.kind == OpKind::kPolygon && op.brush.color == 0xFFFFFF && op.brush.style == platform::draw::BrushStyle::kSolid &&
          op.pen.style != platform::draw::PenStyle::kNull)
        cells.push_back(op);
    return cells;
  }
};

double Flat(int, int) { return 30; }
double Slope(int r, int c) { return 10 + r + 2 * c; }

TEST_F(Graph3DTest, AThreeByFourGridIsDrawnBackToFront) {
  Grid(3, 4, &Flat);
  ASSERT_EQ(GenData[0].numPoints, 12);
  GraphSet.surfaced3d = 0;
  GraphSetStyle(kGraphStyle3D, 0);
  ASSERT_EQ(GraphPaint(dc_), 1);
  EXPECT_EQ(GraphViewLive->Dimension, 3);
  // four curves (one per depth value) of three points: 3 x 2 cells
  EXPECT_EQ(GraphCurves.curveCount, 4);
  std::vector<DrawOp> cells = Cells();
  ASSERT_EQ(cells.size(), 6u);
  // on a flat surface the farthest cell lies highest on the page: the
  // centre of each drawn cell is not above the one drawn before it
  double last = -1e9;
  for (const DrawOp& op : cells) {
    double y = 0;
    for (const auto& p : op.points) y += p.y;
    y /= static_cast<double>(op.points.size());
    EXPECT_GE(y, last - 0.5);
    last = y;
  }
}

TEST_F(Graph3DTest, ABandedSurfacePaintsLevelsWithTheNullPenAndAScale) {
  Grid(3, 4, &Slope);
  GraphSetStyle(kGraphStyle3D, 0);
  ASSERT_EQ(GraphPaint(dc_), 1);
  int filled = 0;
  for (const DrawOp& op : List().ops)
    if (op.kind == OpKind::kPolygon && op.pen.style == platform::draw::PenStyle::kNull) ++filled;
  // at least one band per value interval of the colour scale and per triangle
  EXPECT_GE(filled, GraphViewLive->Y1Divisions + 12);
  // the level brushes are the grey levels by default
  bool grey = false;
  for (const DrawOp& op : List().ops)
    if (op.kind == OpKind::kPolygon && op.brush.color == GraphSet.grays[1]) grey = true;
  EXPECT_TRUE(grey);
}

TEST_F(Graph3DTest, AGridOfOneRowDrawsTheBoxButNoCells) {
  Grid(3, 1, &Flat);
  GraphSet.surfaced3d = 0;
  GraphSetStyle(kGraphStyle3D, 0);
  ASSERT_EQ(GraphPaint(dc_), 1);
  EXPECT_TRUE(Cells().empty());
  int box = 0;
  for (const DrawOp& op : List().ops)
    if (op.kind == OpKind::kPolygon && (op.brush.color == platform::RGB(245, 245, 245) ||
                                        op.brush.color == platform::RGB(215, 215, 215)))
      ++box;
  EXPECT_EQ(box, 3);
}

TEST_F(Graph3DTest, AFixedXRangeNarrowerThanTheDataLeavesOutsideCellsOut) {
  Grid(4, 3, &Flat);
  GraphSet.surfaced3d = 0;
  GraphSetStyle(kGraphStyle3D, 0);
  GraphPaint(dc_);
  EXPECT_EQ(Cells().size(), 6u);
  GraphView& v = *GraphViewLive;
  v.AutoScaleX = 0;
  v.XMin = 100;
  v.XMax = 115;  // rows at 100, 110 inside, 120, 130 outside
  NewDevice();
  GraphPaint(dc_);
  EXPECT_EQ(Cells().size(), 4u);
}

TEST_F(Graph3DTest, TheValueTitleStandsAt2760AtTheDefaultElevation) {
  Grid(3, 4, &Slope);
  GraphSetStyle(kGraphStyle3D, 0);
  GraphPaint(dc_);
  EXPECT_EQ(GraphSel.elevation3d, 35);
  // the text reads upwards, its runs one above the other, centred on
  // 2760 world units (276 device units)
  double start = -1, end = -1;
  for (const auto& r : Texts())
    if (r.angle == 900) {
      if (start < 0) start = r.y;
      end = r.y - r.advance;
    }
  ASSERT_GT(start, 0);
  EXPECT_NEAR((start + end) / 2, 276, 2);
}

TEST_F(Graph3DTest, HitTestFindsTheProjectedFloor) {
  Grid(3, 4, &Slope);
  GraphSetStyle(kGraphStyle3D, 0);
  GraphPaint(dc_);
  double cx = 0, cy = 0;
  for (auto& corner : GraphGeom.floor) {
    cx += corner[0] / 4;
    cy += corner[1] / 4;
  }
  int l = 0, t = 0, b = 0, p = 0;
  EXPECT_NE(GraphHitTest(cx, cy, &l, &t, &b, &p), 0);
  EXPECT_EQ(p, 2);
}

class GraphGeneralTest : public GraphTest {};

TEST_F(GraphGeneralTest, EmptyOrShortArraysAreRefusedWithTheirMessages) {
  GraphGeneral_Fill(0, 1, {}, {}, {}, {});
  GraphGeneral_Fill(0, 1, {1, 2}, {1}, {1, 2}, {1, 2});
  GraphGeneral_Fill2D(0, 1, {1, 2}, {1, 2}, {1, 2, 3}, {1, 2, 3, 4});
  const std::vector<std::string> want = {"GraphGeneral_Fill problem: invalid array pointer",
                                         "GraphGeneral_Fill problem: insufficient data",
                                         "GraphGeneral_Fill2D problem: insufficient data"};
  EXPECT_EQ(boxes, want);
  EXPECT_EQ(GenData[0].numPoints, 0);
}

TEST_F(GraphGeneralTest, PointsAreAppendedUnlessTheSetIsEmptiedFirst) {
  GraphGeneral_Fill(0, 1, {70, 71}, {5000, 5100}, {30, 31}, {100, 101});
  GraphGeneral_Fill(0, 0, {72}, {5200}, {32}, {102});
  ASSERT_EQ(GenData[0].numPoints, 3);
  const DataPoint& p = GenData[0].points[2];
  EXPECT_EQ(p.angle, 72);
  EXPECT_EQ(p.wvl, 5200);
  EXPECT_EQ(p.type, 0);
  EXPECT_EQ(p.sigma1, 1);
  EXPECT_EQ(p.selected, 1);
  EXPECT_EQ(GraphSel.graphClass, kGraphGenOnly);
  GraphGeneral_Fill(0, 1, {73}, {5300}, {33}, {103});
  EXPECT_EQ(GenData[0].numPoints, 1);
}

TEST_F(GraphGeneralTest, AGridIsStoredRowsOutermostWithTimeAndStamp) {
  GraphGeneral_Fill2D(0, 1, {1, 2, 3}, {10, 20, 30, 40}, std::vector<double>(12, 5), std::vector<double>(12, 6));
  const DataSet& g = GenData[0];
  ASSERT_EQ(g.numPoints, 12);
  EXPECT_EQ(g.mode, kModeXYScan);
  // every grid point once, with Time the row and Stamp the column
  // coordinate; the set is then sorted by stamp before time
  std::set<std::pair<float, float>> cells;
  for (int i = 0; i < 12; ++i) {
    cells.insert({g.points[i].time, g.points[i].stamp});
    EXPECT_EQ(g.points[i].wvl, 5000);
    EXPECT_EQ(g.points[i].fileMode, 3);
  }
  EXPECT_EQ(cells.size(), 12u);
  EXPECT_EQ(g.points[5].time, 3);
  EXPECT_EQ(g.points[5].stamp, 20);
}

TEST_F(GraphGeneralTest, SetupHalvesTheDivisionSourcesAndKeepsTheLegends) {
  GraphGeneral_Fill(0, 1, {1, 2, 3, 4}, {4000, 4000, 5000, 5000}, {10, 11, 12, 13}, {0, 0, 0, 0});
  GraphSel.byangle = 1;  // one curve per wavelength against the angle
  GenGraph_Setup(0, 0, 25, 0, 0, "Scan", "X", "Y1", "Y2", {"first", "second"}, {-1, -3}, {4, 5});
  GraphView& v = *GraphViewLive;
  EXPECT_EQ(v.XDivisions, 6);  // 25 -> 12 -> 6
  EXPECT_EQ(v.AutoScaleX, 0);
  EXPECT_EQ(v.Y1Divisions, 10);
  EXPECT_STREQ(GenData[0].comment, "GenGraph Scan");
  EXPECT_STREQ(GenData[0].methodLine, "[GenGraph, Scan, EllipsometerType=1]");
  EXPECT_STREQ(GraphMainTitle.load(), "Scan");
  EXPECT_EQ(v.TitleSize, 85);
  EXPECT_EQ(GraphGeom.legendPos[0], 1200);
}

TEST_F(GraphGeneralTest, BasicSetupUsesTheSourceWhenBelowElevenElseHalf) {
  GraphGeneral_Fill2D(0, 1, {1, 2, 3}, {10, 20, 30, 40}, std::vector<double>(12, 5), std::vector<double>(12, 6));
  GenGraph_SetupBasic(0, 0, 40, 25, 8, "Map", "X", "V", "D");
  EXPECT_EQ(GraphViewLive->XDivisions, 12);
  EXPECT_EQ(GraphViewLive->Y2Divisions, 8);
  EXPECT_EQ(GraphSel.style, kGraphStyle3D);
  EXPECT_EQ(GraphSel.elevation3d, 40);
  GenGraph_Reset3D();
  EXPECT_EQ(GraphSel.elevation3d, 60);
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

class Graph3DOptionsTest : public Graph3DTest {
 protected:
  void SetUp() override {
    Graph3DTest::SetUp();
    Grid(3, 4, &Slope);
    GraphSetStyle(kGraphStyle3D, 0);
  }
  // The x positions of the runs whose text is one of the given labels.
  std::vector<double> XOf(std::initializer_list<const char*> labels) {
    std::vector<double> xs;
    for (const char* l : labels)
      for (const auto& r : Texts())
        if (r.text == l) {
          xs.push_back(r.x);
          break;
        }
    return xs;
  }
};

TEST_F(Graph3DOptionsTest, AReversedXAxisMirrorsTheXLabels) {
  GraphPaint(dc_);
  std::vector<double> normal = XOf({"100", "120"});
  ASSERT_EQ(normal.size(), 2u);
  EXPECT_LT(normal[0], normal[1]);
  GraphSel.rev3dx = 1;
  NewDevice();
  GraphPaint(dc_);
  std::vector<double> reversed = XOf({"100", "120"});
  ASSERT_EQ(reversed.size(), 2u);
  EXPECT_GT(reversed[0], reversed[1]);
  EXPECT_LT(GraphViewLive->XMin, GraphViewLive->XMax);
}

TEST_F(Graph3DOptionsTest, AboveFortyFiveDegreesTheValueLabelsStandBesideTheColourScale) {
  GraphSel.elevation3d = 60;
  GraphPaint(dc_);
  std::vector<double> xs;
  char label[32];
  for (int i = 0; i <= GraphViewLive->Y1Divisions; ++i) {
    std::snprintf(label, sizeof label, GraphViewLive->Y1Precision,
                  GraphViewLive->Y1Min + i * GraphViewLive->Y1Span / GraphViewLive->Y1Divisions);
    for (const auto& r : Texts())
      if (r.text == label && r.angle == 0) xs.push_back(r.x + r.advance);  // right-aligned: the ends line up
  }
  ASSERT_GE(xs.size(), 3u);
  for (double x : xs) EXPECT_NEAR(x, xs.front(), 1.0);
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

class GraphGeneralLimitTest : public GraphTest {};

TEST_F(GraphGeneralLimitTest, MorePointsThanTheSetCanHoldAreRefusedNotWrittenPastIt) {
  std::vector<double> many(DataPointCapacity.load() + 1, 1.0);
  GraphGeneral_Fill(0, 1, many, many, many, many);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "GraphGeneral_Fill problem: more points than the data set can hold");
  EXPECT_EQ(GenData[0].numPoints, 0);
}

}  // namespace
}  // namespace zt

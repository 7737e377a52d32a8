// The curve assembly and the 2D renderer, read from the display list:
// curves, legends, titles, ticks, reversed axes, hit test, statistics, the
// fallbacks of too many curves, and the remote graph commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "core/engine_state.h"
#include "data/data_file.h"
#include "graph_test_env.h"
#include "graphs/graph_2d.h"
#include "graphs/graph_derivative.h"
#include "shell/process_dde.h"
#include "tests/support/test_paths.h"

namespace zt {
namespace {

using platform::draw::OpKind;

class GraphPaintTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ResetInterpreter();
  }
  void TearDown() override {
    ResetInterpreter();
    GraphTest::TearDown();
  }
  // The polylines drawn in a colour with a pen of curve width (device units).
  int CurveSegments(platform::COLORREF color) {
    int n = 0;
    for (const auto& op : List().ops)
      if (op.kind == OpKind::kPolyline && op.pen.color == color && op.pen.width >= 1 && op.clipped) ++n;
    return n;
  }
  std::string AllText() {
    std::string all;
    for (const auto& r : Texts()) all += r.text + "|";
    return all;
  }
  bool HasRun(const std::string& text) {
    for (const auto& r : Texts())
      if (r.text == text) return true;
    return false;
  }
};

TEST_F(GraphPaintTest, ThreeAnglesGiveThreeCurvesAgainstWavelengthEachLegendEndingInItsAngle) {
  LoadThreeAngles();
  GraphSetData(kGraphExpOnly, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  EXPECT_EQ(GraphCurves.curveCount, 3);
  EXPECT_STREQ(GraphLegends.text[0], "Exp E 65\xB0");
  EXPECT_STREQ(GraphLegends.text[1], "Exp E 70\xB0");
  EXPECT_STREQ(GraphLegends.text[2], "Exp E 75\xB0");
  // each curve joins its six points with five segments in its palette colour
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CurveSegments(GraphSet.palette[i]), 5) << i;
  EXPECT_TRUE(HasRun("Experimental Data"));
  EXPECT_TRUE(HasRun("Wavelength (\xC3\x85)"));  // the file's nm are held in Angstrom
  EXPECT_TRUE(HasRun("Exp E 65\xC2\xB0"));
}

// After a fit the model's curves lie on the measured ones: the measured
// curves are drawn as symbols only (marks at their points, no line between
// them), the model's as lines, and no two curves share a colour.
TEST_F(GraphPaintTest, MeasuredCurvesAreSymbolsTheModelsLinesAndNoColourIsUsedTwice) {
  LoadThreeAngles();
  DataSet& G = GenData[0];
  const DataSet& E = ExpData[0];
  G.mode = E.mode;
  G.savedMode = E.savedMode;
  G.stamp1Kind = E.stamp1Kind;
  G.stamp2Kind = E.stamp2Kind;
  for (int i = 0; i < E.numPoints; ++i) Add(G, E.points[i]);  // a perfect fit
  GraphSetData(kGraphGenAndExp, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  ASSERT_EQ(GraphCurves.legendCount, 6);
  std::vector<platform::COLORREF> colours;
  for (int e = 0; e < 6; ++e) {
    const bool measured = std::string(GraphLegends.text[e]).rfind("Exp", 0) == 0;
    colours.push_back(GraphPaletteColor(GraphLegends.color[e]));
    if (measured) {
      EXPECT_LE(GraphLegends.symbol[e], -7) << GraphLegends.text[e];  // symbols only
    } else {
      EXPECT_GE(GraphLegends.symbol[e], 0) << GraphLegends.text[e];  // a line
    }
  }
  std::vector<platform::COLORREF> distinct = colours;
  std::sort(distinct.begin(), distinct.end());
  EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // In the plot: each measured colour marks the six points of its curve and
  // draws no clipped line; each model colour draws its five segments.
  for (int e = 0; e < 6; ++e) {
    const bool measured = std::string(GraphLegends.text[e]).rfind("Exp", 0) == 0;
    std::set<std::pair<int, int>> marked;  // where its marks lie (one drawn again over a line)
    for (const auto& op : List().ops) {
      if (!op.clipped || op.pen.color != colours[e]) continue;
      if (op.kind == OpKind::kEllipse) marked.emplace(op.rect.left, op.rect.top);
      if (op.kind == OpKind::kPolygon && !op.points.empty())
        marked.emplace(op.points[0].x, op.points[0].y);
    }
    EXPECT_EQ(marked.size(), measured ? 6u : 0u) << GraphLegends.text[e];
    EXPECT_EQ(CurveSegments(colours[e]), measured ? 0 : 5) << GraphLegends.text[e];
  }
}

TEST_F(GraphPaintTest, APsiDeltaGraphOfTheThreeAngleFileMatchesItsDisplayList) {
  LoadThreeAngles();
  GraphSel.dblyaxis = 1;
  GraphSetData(kGraphExpOnly, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  EXPECT_EQ(GraphSel.secondAxisActive, 1);
  EXPECT_EQ(GraphCurves.legendCount, 6);
  EXPECT_STREQ(GraphLegends.text[0], "Exp \\sY\\n-E 65\xB0");
  EXPECT_STREQ(GraphLegends.text[3], "Exp \\sD\\n-E 65\xB0");
  // first axis from the Psi curves, second from the Delta curves
  EXPECT_LT(GraphViewLive->Y1Max, 40);
  EXPECT_GT(GraphViewLive->Y2Min, 100);
  const std::string all = AllText();
  EXPECT_NE(all.find("\xCE\xA8|"), std::string::npos);  // Psi in the first y title and the legend
  EXPECT_NE(all.find("\xCE\x94|"), std::string::npos);  // Delta
  // the display list as recorded
  ExpectGoldenLog(List(), "psi_delta_three_angles.log");
}

TEST_F(GraphPaintTest, RemoteCommandsSelectExperimentalDeltaWithTheirTitle) {
  LoadThreeAngles();
  EXPECT_EQ(RunCommandBuffer("graphdata(3)\ngraphtype(1)\ngraphformat(title=Tx)"), "OK\r\nOK\r\nOK");
  EXPECT_EQ(GraphSel.graphClass, kGraphExpOnly);
  EXPECT_EQ(GraphSel.quantity, kGraphQuantityDelta);
  ASSERT_EQ(GraphPaint(dc_), 1);
  EXPECT_EQ(GraphCurves.curveCount, 3);
  EXPECT_TRUE(HasRun("Tx"));
  for (const char* legend : {"Exp E 65\xC2\xB0", "Exp E 70\xC2\xB0", "Exp E 75\xC2\xB0"}) EXPECT_TRUE(HasRun(legend));
  // the Delta values (140 ... 160) set the first y axis
  EXPECT_GE(GraphViewLive->Y1Max, 160);
}

TEST_F(GraphPaintTest, GraphCommandArgumentsSelectByOffset) {
  EXPECT_EQ(RunCommandBuffer("graphtype(21)\ngraphdata(1)\ngraphformat(lineweight=0, legendx=0.5)"), "OK\r\nOK\r\nOK");
  EXPECT_EQ(GraphSel.quantity, 6040);
  EXPECT_EQ(GraphSel.graphClass, kGraphDifference);
  EXPECT_EQ(GraphViewLive->LineWeight, 1);
  EXPECT_EQ(GraphGeom.legendPos[0], 5000);
  EXPECT_EQ(RunCommandBuffer("graphformat(lineweight=14)"), "OK");
  EXPECT_EQ(GraphViewLive->LineWeight, 10);
}

TEST_F(GraphPaintTest, ANumberThatNamesNoClassOrPlotTypeIsRefused) {
  EXPECT_EQ(RunCommandBuffer("graphdata(9)"), "Error: graphdata: the data class must be 0 to 8");
  EXPECT_EQ(RunCommandBuffer("graphdata(x)"), "Error: graphdata: the data class must be 0 to 8");
  EXPECT_EQ(RunCommandBuffer("graphtype(19)"), "Error: graphtype: no plot type has that number");
  EXPECT_EQ(RunCommandBuffer("graphtype(-6)"), "Error: graphtype: no plot type has that number");
  EXPECT_EQ(GraphSel.graphClass, kGraphGenAndExp);
  EXPECT_EQ(GraphSel.quantity, kGraphQuantityPsi);
  EXPECT_EQ(RunCommandBuffer("graphtype(39)"), "OK");  // Prism Deviation
  EXPECT_EQ(GraphSel.quantity, 6058);
}

TEST_F(GraphPaintTest, ADataSetOf250CurvesRetriesAsAFunctionOfAngleBeforeAnyMessage) {
  for (int i = 0; i < 250; ++i)
    for (double w : {4000.0, 6000.0}) Add(ExpData[0], Point(0, w, 10 + 0.2 * i, 30, 120));
  GraphSetData(kGraphExpOnly, 1);
  GraphPaint(dc_);
  EXPECT_EQ(GraphSel.byangle, 1);
  EXPECT_EQ(GraphCurves.curveCount, 2);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(GraphPaintChangedSettings, 1);
}

TEST_F(GraphPaintTest, TooManyCurvesEitherWayFallBackToExperimentalOnlyAndThenSaySo) {
  for (int i = 0; i < 250; ++i) Add(ExpData[0], Point(0, 3000 + 10 * i, 10 + 0.2 * i, 30, 120));
  Add(GenData[0], Point(0, 5000, 70, 30, 120));
  GraphSetData(kGraphGenAndExp, 1);
  GraphPaint(dc_);
  EXPECT_EQ(GraphSel.graphClass, kGraphExpOnly);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Maximum # of curves exceeded");
}

TEST_F(GraphPaintTest, AReversedXAxisDrawsTheMaximumOnTheLeftAndIsRestored) {
  LoadThreeAngles();
  GraphSetData(kGraphExpOnly, 1);
  GraphSel.revx = 1;
  GraphPaint(dc_);
  EXPECT_LT(GraphViewLive->XMin, GraphViewLive->XMax);
  EXPECT_EQ(GraphViewLive->XDir, 1);
  // x maps decreasing: the larger value lies further left
  EXPECT_LT(GraphGeom.xScale, 0);
  int leftLabel = 100000, rightLabel = -1;
  std::string leftText;
  for (const auto& r : Texts()) {
    if (r.text == "3000" || r.text == "8000") {
      if (r.x < leftLabel) {
        leftLabel = static_cast<int>(r.x);
        leftText = r.text;
      }
      rightLabel = std::max(rightLabel, static_cast<int>(r.x));
    }
  }
  EXPECT_EQ(leftText, "8000");
}

TEST_F(GraphPaintTest, HitTestCodesFollowTheRecordedBoxes) {
  LoadThreeAngles();
  GraphSetData(kGraphExpOnly, 1);
  GraphPaint(dc_);
  const GraphGeometry& g = GraphGeom;
  struct Case {
    double x, y;
    int legend, title, band, plot;
  } cases[] = {
      {g.title.x + g.title.w / 2, g.title.y + g.title.h / 2, 0, 1, 0, 0},
      {g.xTitle.x + g.xTitle.w / 2, g.xTitle.y + g.xTitle.h / 2, 0, 2, 0, 0},
      {g.y1Title.x + g.y1Title.w / 2, g.y1Title.y + g.y1Title.h / 2, 0, 3, 0, 0},
      {(g.plotLeft + g.plotRight) / 2, g.plotBottom + 30, 0, 0, 1, 0},
      {g.plotLeft - 30, (g.plotTop + g.plotBottom) / 2, 0, 0, 2, 0},
      {g.legendPos[0] + 10, g.legendPos[1] + 10, 1, 0, 0, 0},
      {g.plotLeft + 500, g.plotBottom - 500, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    int legend = -1, title = -1, band = -1, plot = -1;
    EXPECT_NE(GraphHitTest(c.x, c.y, &legend, &title, &band, &plot), 0);
    EXPECT_EQ(legend, c.legend);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(band, c.band);
    EXPECT_EQ(plot, c.plot);
  }
  int l = 0, t = 0, b = 0, p = 0;
  EXPECT_EQ(GraphHitTest(9990, 5990, &l, &t, &b, &p), 0);
  GraphGeom.legendHidden = 1;  // a suppressed legend is not hit: the plot area beneath is
  EXPECT_NE(GraphHitTest(g.legendPos[0] + 10, g.legendPos[1] + 10, &l, &t, &b, &p), 0);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(p, 1);
}

TEST_F(GraphPaintTest, With120XTicksEveryThirdIsLabelledAndOnly51AreDrawn) {
  LoadThreeAngles();
  GraphSetData(kGraphExpOnly, 1);
  GraphPaint(dc_);
  GraphView& v = *GraphViewLive;
  v.AutoScaleX = 0;
  v.XMin = 0;
  v.XMax = 1200;
  v.XDivisions = 120;  // 121 ticks
  std::strcpy(v.Y1Precision, "%.3f");
  v.AutoScaleY1 = 0;
  NewDevice();
  GraphPaint(dc_);
  int labels = 0;
  for (const auto& r : Texts())
    if (!r.text.empty() && std::all_of(r.text.begin(), r.text.end(), ::isdigit)) ++labels;
  EXPECT_EQ(labels, 17);  // ticks 0, 3, ... 48 of the first 51
  EXPECT_TRUE(HasRun("480"));
  EXPECT_FALSE(HasRun("510"));
}

// A legend of 81 curves stops above the plot's bottom edge, its last line
// saying how many it leaves out, and the first y axis' title (reading
// upwards, its letters left of its baseline) lies on the page.
TEST_F(GraphPaintTest, ALegendOf81CurvesStaysInThePlotAndTheYTitleOnThePage) {
  for (int i = 0; i < 81; ++i)
    for (double w : {4000.0, 6000.0}) Add(ExpData[0], Point(0, w, 10 + 0.5 * i, 30 + 0.1 * i, 120));
  GraphSetData(kGraphExpOnly, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  ASSERT_EQ(GraphCurves.curveCount, 81);
  double lowestLegend = 0, highestTickLabel = 1e9;
  int entries = 0;
  std::string more;
  bool yTitle = false;
  for (const auto& r : Texts()) {
    if (r.text.rfind("Exp E", 0) == 0) ++entries;
    if (r.text.rfind("Exp E", 0) == 0 || r.text.find("more curves") != std::string::npos)
      lowestLegend = std::max(lowestLegend, r.y + r.descent);
    if (r.text.find("more curves") != std::string::npos) more = r.text;
    if (r.text == "4000" || r.text == "6000")
      highestTickLabel = std::min(highestTickLabel, r.y - r.ascent);
    if (r.angle == 900) {
      yTitle = true;
      EXPECT_GE(r.x - r.ascent, 0.0) << r.text;  // its letters' tops, on the left
    }
  }
  EXPECT_TRUE(yTitle);
  ASSERT_GT(entries, 5);
  ASSERT_LT(entries, 81);
  EXPECT_EQ(more, "and " + std::to_string(81 - entries) + " more curves");
  EXPECT_LT(lowestLegend, highestTickLabel);
}

TEST_F(GraphPaintTest, AHiddenLegendEntryDrawsNeitherLegendLineNorCurve) {
  LoadThreeAngles();
  GraphSetData(kGraphExpOnly, 1);
  GraphPaint(dc_);
  GraphLegends.flags[1] = 2;  // disabled
  NewDevice();
  GraphPaint(dc_);
  EXPECT_EQ(CurveSegments(GraphSet.palette[1]), 0);
  EXPECT_FALSE(HasRun("Exp E 70\xC2\xB0"));
  EXPECT_EQ(CurveSegments(GraphSet.palette[2]), 5);
}

TEST_F(GraphPaintTest, StatisticsRowsPerCurve) {
  Add(ExpData[0], Point(0, 5000, 60, 30, 120));  // a curve of one point
  for (int i = 0; i < 5; ++i) Add(ExpData[0], Point(0, 4000 + 100 * i, 70, 10 + i * i, 120));
  GraphSetData(kGraphExpOnly, 1);
  std::string text;
  GraphStats.mode = 1;
  GraphStats.text = &text;
  GraphPaint(dc_);
  EXPECT_NE(text.find("\r\nExp E 60\xB0\t0\t0\t30\t30\t0\t1"), std::string::npos) << text;
  // 10, 11, 14, 19, 26: mean 16, sample standard deviation sqrt(174 / 4)
  char row[200];
  std::snprintf(row, sizeof row, "\r\nExp E 70\xB0\t16\t%.8g\t10\t26\t16\t5", std::sqrt(43.5));
  EXPECT_NE(text.find(row), std::string::npos) << text << "\n" << row;
  text.clear();
  GraphStats.subtract = 1;  // differences 2-1 and 4-3: 1 and 5
  NewDevice();
  GraphPaint(dc_);
  EXPECT_NE(text.find("\t3\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\t1\t5\t4\t2"), std::string::npos) << text;
  GraphStats = GraphStatsRequest{};
}

TEST_F(GraphPaintTest, AHeldEngineFlagSkipsTheDrawing) {
  LoadThreeAngles();
  GraphCalcBusy.store(1);
  EXPECT_EQ(GraphPaint(dc_), 0);
  EXPECT_TRUE(List().ops.empty());
  GraphCalcBusy.store(0);
  EXPECT_EQ(GraphPaint(dc_), 1);
}

TEST_F(GraphPaintTest, LogarithmicYTurnsZeroIntoMinus30) {
  Add(ExpData[0], Point(10, 5000, 0, 0, 0));  // pR, a reflection-type value of 0
  Add(ExpData[0], Point(10, 6000, 0, 0.1, 0));
  GraphSetData(kGraphExpOnly, 1);
  GraphSetType(6033, 0);
  GraphViewLive->LogScaleY = 1;
  GraphPaint(dc_);
  ASSERT_EQ(GraphCurves.pointCount, 2);
  EXPECT_EQ(GraphCurves.y[0], -30.f);
  EXPECT_NEAR(GraphCurves.y[1], -1.f, 1e-6);
}

TEST_F(GraphPaintTest, ADerivativeNeedsAWindowOfPointsInTheCurve) {
  for (int i = 0; i < 5; ++i) Add(ExpData[0], Point(0, 4000 + 100 * i, 70, i * i, 120));
  GraphSetData(kGraphExpOnly, 1);
  GraphSel.derivplot = 1;
  derivpts = 7;
  GraphPaint(dc_);
  EXPECT_EQ(GraphCurves.y[4], 16.f);  // five points, window of seven: unchanged
  derivpts = 3;
  derivpolydegree = 2;
  derivorder = 1;
  NewDevice();
  GraphPaint(dc_);
  // y = ((w - 4000) / 100)^2 against w in Angstrom: dy/dw at 4200 is 2 x 2 / 100
  EXPECT_NEAR(GraphCurves.y[2], 0.04f, 1e-6);
}

}  // namespace
}  // namespace zt

#include "core/engine_state.h"
#include "core/hardware_port.h"
#include "tests/support/port_fakes.h"

namespace zt {
namespace {

struct AcquiringHardware : HardwarePort {
  bool DynamicAcquisitionRunning() override { return true; }
};

class GraphIncrementalTest : public GraphTest {
 protected:
  int Clears() {
    int n = 0;
    for (const auto& op : List().ops)
      if (op.kind == platform::draw::OpKind::kRectangle && op.rect.left < 0 && op.rect.right > 1000) ++n;
    return n;
  }
};

TEST_F(GraphIncrementalTest, DuringAnAcquisitionThePageIsClearedOnlyWhenALimitMoves) {
  AcquiringHardware hardware;
  ScopedPort<HardwarePort> scoped(hardware);
  Add(ExpData[0], Point(0, 5000, 70, 30, 120));
  Add(ExpData[0], Point(0, 6000, 70, 31, 120));
  GraphSetData(kGraphExpOnly, 1);
  GraphPaint(dc_);
  EXPECT_EQ(Clears(), 1);
  NewDevice();
  GraphPaint(dc_);
  EXPECT_EQ(Clears(), 0);  // same limits: drawn over
  Add(ExpData[0], Point(0, 9000, 70, 31, 120));
  NewDevice();
  GraphPaint(dc_);
  EXPECT_EQ(Clears(), 1);
}

TEST_F(GraphIncrementalTest, WithoutAnAcquisitionNothingIsCleared) {
  Add(ExpData[0], Point(0, 5000, 70, 30, 120));
  GraphSetData(kGraphExpOnly, 1);
  GraphPaint(dc_);
  EXPECT_EQ(Clears(), 0);
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

class GraphStoreTest : public GraphTest {};

TEST_F(GraphStoreTest, ASetLargerThanTheStoreGrowsItBeforeDrawing) {
  DataSets_ResetForTests();
  DataPointCapacity = 100;
  GraphArraysAllocate();
  const int before = GraphCurves.capacity;
  DataPointCapacity = 20000;  // raised without the graph's growth
  DataSet_Allocate(&ExpData[0], 0, 0);
  DataSet_Allocate(&GenData[0], 0, 1);
  for (int i = 0; i < 15000; ++i) Add(ExpData[0], Point(0, 3000 + 0.1 * i, 70, 30, 120));
  GraphSetData(kGraphExpOnly, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  EXPECT_GT(GraphCurves.capacity, before);
  EXPECT_EQ(GraphCurves.pointCount, 15000);
}

}  // namespace
}  // namespace zt

// Curve styles: the dash walk and the symbols against closed forms, and the
// legend's columns.
#include <gtest/gtest.h>

#include <cmath>

#include "graphs/static/document.h"
#include "tests/graphs/static/static_graph_env.h"

namespace zt {
namespace {

using platform::draw::OpKind;

// The x extent of one drawn dash. The walks tested are horizontal, so y is not kept.
struct Segment {
  int x0, x1;
};

class CurveStyleTest : public StaticGraphTest {
 protected:
  // Puts the dash and gap lengths straight into pick, so a test states its pattern as numbers.
  void Style(double thickness, DashScheme::Pattern dashes) {
    style.thickness.SetCustom(20, thickness);
    style.dash.index = style.dash.def = 0;
    style.dash.pick = dashes;
  }
  // The drawn dashes of a horizontal walk (touching pieces joined).
  std::vector<Segment> Drawn() const {
    // A dash that runs over a vertex arrives as two polylines. For example 0 to 250 and 250 to 290
    // become one segment 0 to 290, because the second starts where the first ends.
    std::vector<Segment> s;
    for (const auto& op : Ops()) {
      if (op.kind != OpKind::kPolyline || op.points.size() < 2) continue;
      const Segment piece{op.points.front().x, op.points.back().x};
      if (!s.empty() && s.back().x1 == piece.x0)
        s.back().x1 = piece.x1;
      else
        s.push_back(piece);
    }
    return s;
  }
  CurveStyle style;
  PenBrushSelection tools;
};

TEST_F(CurveStyleTest, DashesShrinkAndGapsGrowByHalfTheLineWidth) {
  struct Case {
    double thickness, dash, gap;
  } cases[] = {{20, 290, 210}, {150, 523.5, 474}};
  for (const Case& c : cases) {
    platform::DeleteDC(dc);
    // A new recording device gives the case an op list of its own, so s[0] is its own first dash.
    dc = platform::CreateRecordingDC(30000, 20000, 2540);
    Style(c.thickness, {300, 200});
    style.SelectPens(dc, &tools, 0);
    style.MoveTo(dc, 0, 0);
    style.LineTo(dc, 3000, 0);
    tools.Restore(dc);
    const auto s = Drawn();
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[0].x0, 0);
    EXPECT_EQ(s[0].x1, static_cast<int>(c.dash)) << c.thickness;
    // Device points are whole numbers and the expected value is cut the same way: 523.5 + 474 =
    // 997.5 becomes 997.
    EXPECT_EQ(s[1].x0, static_cast<int>(c.dash + c.gap)) << c.thickness;
  }
}

TEST_F(CurveStyleTest, TheWalkCarriesOverTheVertices) {
  Style(20, {300, 200});
  style.SelectPens(dc, &tools, 0);
  style.MoveTo(dc, 0, 0);
  // The dash is 290 long and this segment ends at 250, so 40 are still owed. A pattern restarted
  // at the vertex would draw on to 500 instead.
  style.LineTo(dc, 250, 0);
  style.LineTo(dc, 500, 0);
  tools.Restore(dc);
  const auto s = Drawn();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0].x1, 250 + 40);  // the first dash ends 40 units into the second segment
}

TEST_F(CurveStyleTest, NegativeOrZeroFirstDashDrawsNothingOrSolid) {
  Style(20, {-300, -200});
  style.SelectPens(dc, &tools, 0);
  // A negative first length puts the walk in state -1, in which LineTo draws nothing.
  EXPECT_EQ(style.dash_state, -1);
  style.MoveTo(dc, 0, 0);
  style.LineTo(dc, 1000, 0);
  EXPECT_TRUE(Drawn().empty());
  Style(20, {300, -5, 200, -1});  // a negative length later restarts the pattern
  style.SelectPens(dc, &tools, 0);
  style.MoveTo(dc, 0, 0);
  style.LineTo(dc, 100000, 0);
  // The current point must reach the end of the line, which shows that the walk gets past the
  // negative lengths and finishes.
  EXPECT_EQ(style.current[0], 100000);
  tools.Restore(dc);
}

TEST_F(CurveStyleTest, SymbolsScaleTheirUnitShapes) {
  style.symbolsize.SetCustom(20, 200);
  struct Case {
    int code;
    int min_y, max_x;
  } cases[] = {{1, -100, 100}, {7, -110, 104}, {101, -100, 100}};
  for (const Case& c : cases) {
    platform::DeleteDC(dc);
    dc = platform::CreateRecordingDC(30000, 20000, 2540);
    style.symbol.SetChoice(c.code, c.code);
    style.SelectPens(dc, &tools, 1);
    style.DrawSymbol(dc, 1000, 1000, 1, 1);
    tools.Restore(dc);
    const auto ops = Ops();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].kind, OpKind::kPolygon);
    // The start values lie beyond any coordinate here, so the first point replaces both.
    int min_y = 1 << 30, max_x = -(1 << 30);
    for (const auto& p : ops[0].points) {
      min_y = std::min(min_y, p.y - 1000);
      max_x = std::max(max_x, p.x - 1000);
    }
    EXPECT_EQ(min_y, c.min_y) << c.code;  // the star's top point at 1.1 x half the size
    EXPECT_EQ(max_x, c.max_x) << c.code;
    EXPECT_EQ(ops[0].brush.style != platform::draw::BrushStyle::kNull, c.code > 100) << c.code;
  }
}

class LegendTest : public StaticGraphTest {
 protected:
  StaticGraphDoc doc{"legend", nullptr};
  // Owns the curves. The document's llist takes plain pointers to them.
  std::vector<std::unique_ptr<StaticGraphCurve>> curves;
  void AddCurves(int n) {
    for (int i = 0; i < n; ++i) {
      auto c = std::make_unique<StaticGraphCurve>();
      c->owner = &doc;
      // The first text is the longest, so the two columns get different widths and a mix-up
      // between them would show.
      c->SetLegendText(i == 0 ? "a much longer first text" : "curve");
      doc.llist.push_back(c.get());
      curves.push_back(std::move(c));
    }
  }
};

TEST_F(LegendTest, ColumnsOfThreeAndTwo) {
  AddCurves(5);
  doc.legend.numcolrows = 2;
  doc.legend.Measure(dc);
  EXPECT_EQ(doc.legend.entry_count, 5);
  // Five curves in two columns are rounded up to three per column, which leaves two for the
  // second.
  EXPECT_EQ(doc.legend.per_group, 3);
  ASSERT_EQ(doc.legend.group_sizes.size(), 2u);
  // Column 0 holds curve 0 (the widest), column 1 curves 3 and 4.
  EXPECT_DOUBLE_EQ(doc.legend.group_sizes[0], curves[0]->entry_w);
  EXPECT_DOUBLE_EQ(doc.legend.group_sizes[1], curves[3]->entry_w);
  EXPECT_DOUBLE_EQ(doc.legend.width, curves[0]->entry_w + curves[3]->entry_w);
  doc.legend.DrawPass3(dc, 0, 0);
  EXPECT_EQ(Texts().size(), 5u);
}

TEST_F(LegendTest, LongTextIsCutAndAnEmptyLegendDrawsNoEntries) {
  AddCurves(1);
  curves[0]->SetLegendText(std::string(5000, 'x'));
  EXPECT_EQ(curves[0]->legend_text().size(), 999u);
  // The curve stays in llist, but an empty text takes it out of the legend's entries.
  curves[0]->SetLegendText("");
  doc.legend.DrawPass3(dc, 0, 0);
  EXPECT_EQ(doc.legend.entry_count, 0);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(LegendTest, AutoScaleSendsRangesToTheirAxes) {
  AddCurves(4);
  // Bit 2 sends a curve's ys to Y2 and bit 4 its xs to X2; without them the data goes to Y1 and
  // X1. The value 6 sets both bits.
  const int flags[4] = {1, 2, 6, 1};
  for (int i = 0; i < 4; ++i) {
    curves[i]->flags = flags[i];
    // Curve i covers x from i to i + 10 and y from -i to 100 + i, so each expected bound points to
    // the curve it came from.
    curves[i]->xs = {double(i), double(i + 10)};
    curves[i]->ys = {double(-i), double(100 + i)};
  }
  doc.StaticGraphDoc_AutoScale();
  EXPECT_DOUBLE_EQ(doc.axis_y2.data_min, -2);  // curves 1 and 2
  EXPECT_DOUBLE_EQ(doc.axis_y2.data_max, 102);
  EXPECT_DOUBLE_EQ(doc.axis_y1.data_min, -3);  // curves 0 and 3
  EXPECT_DOUBLE_EQ(doc.axis_x2.data_min, 2);   // curve 2
  EXPECT_DOUBLE_EQ(doc.axis_x1.data_max, 13);
  EXPECT_DOUBLE_EQ(doc.axis_z.data_max, doc.axis_y1.data_max);
  // Clearing bit 4 takes away the only X2 curve, so X2 must give up its old minimum of 2.
  curves[2]->flags = 2;
  doc.StaticGraphDoc_AutoScale();
  EXPECT_DOUBLE_EQ(doc.axis_x2.data_min, doc.axis_x1.data_min);  // no X2 curve: X1's range
}

}  // namespace
}  // namespace zt

// Axes: tick values and labels, the shown range, formats, label skip, the
// placement on a turned owner and grid lines, against closed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "graphs/static/axis.h"
#include "tests/graphs/static/static_graph_env.h"

namespace zt {
namespace {

using platform::draw::OpKind;

class AxisTest : public StaticGraphTest {
 protected:
  // The axis hangs by its left centre on the owner's bottom left corner and is as wide as the
  // owner. With the default range 0 to 10, one axis unit is 1000 page units.
  void SetUp() override {
    StaticGraphTest::SetUp();
    doc.anchor = 3;
    doc.width = 10000;
    doc.height = 8000;
    axis.owner = &doc;
    axis.anchor = 2;
    axis.refpt = 1;
    axis.width = 10000;
  }
  // The label texts drawn, in order.
  std::vector<std::string> DrawnTexts() {
    std::vector<std::string> t;
    for (const auto& op : Texts()) t.push_back(op.text->text);
    return t;
  }
  TestDocument doc;
  StaticGraphAxisX1 axis;
};

TEST_F(AxisTest, DefaultsGiveTicksEveryTwoWithOneMinorTickBetween) {
  axis.Measure(dc);
  for (int i = 0; i <= 5; ++i) EXPECT_DOUBLE_EQ(axis.tick_values[i], 2.0 * i);
  EXPECT_EQ(axis.tick_labels[3].label, "6");
  axis.visible = 1;  // ticks only: the lines alone
  axis.DrawPass1(dc, 0, 0);
  int segments = 0;
  // One polyline may hold several strokes, so segments are counted as points less one. The result
  // then does not depend on how the strokes are grouped.
  for (const auto& op : Ops())
    if (op.kind == OpKind::kPolyline) segments += static_cast<int>(op.points.size()) - 1;
  EXPECT_EQ(segments, 1 + 6 + 5);  // the axis line, six major and five minor ticks
}

TEST_F(AxisTest, FixedRangeHidesLabelsOutsideAndReverseSwapsTheEnds) {
  // Mode 0 fixes an end of the range at axismin or axismax. Between 3 and 7 lie only the ticks 4
  // and 6, at indices 2 and 3.
  axis.axisminmode = axis.axismaxmode = 0;
  axis.axismin = 3;
  axis.axismax = 7;
  axis.Measure(dc);
  const int expected[6] = {0, 0, 1, 1, 0, 0};  // 0, 2, 4, 6, 8, 10
  for (int i = 0; i < 6; ++i) EXPECT_EQ(axis.tick_labels[i].visible, expected[i]) << i;

  // A second axis is used because the first now has a fixed range, while this check needs the
  // default one.
  StaticGraphAxisX1 reversed;
  reversed.owner = &doc;
  reversed.anchor = 2;
  reversed.refpt = 1;
  reversed.width = 10000;
  reversed.reverse = 1;
  reversed.Measure(dc);
  reversed.UpdateGeometry();
  double x, y, x2, y2, x6, y6;
  // Codes from 100 up name ticks, so 105 is tick 5 with the value 10. Reversed, it falls on the
  // left centre (2), and the value 0 falls on the right centre (6).
  reversed.RefPointRel(105, &x, &y);  // the value 10
  reversed.RefPointRel(2, &x2, &y2);
  reversed.RefPointRel(6, &x6, &y6);
  EXPECT_NEAR(x, x2, 1e-9);
  reversed.RefPointRel(100, &x, &y);  // the value 0
  EXPECT_NEAR(x, x6, 1e-9);
}

TEST_F(AxisTest, TickFormatIsUsedOnlyWhenItIsOneFloatingConversion) {
  struct Case {
    const char* text;
    const char* label_of_2;
  } cases[] = {{".2f", "2.00"},    {"", "2"},    {"s%n", "2"},           {"d", "2"},
               {".1e", "2.0e+00"}, {"g%g", "2"}, {"5.1f mm", "  2.0 mm"}};
  // The text is a printf format without its leading percent sign. Text after the conversion is
  // kept, and a width of 5 pads 2.0 to five characters. Formats such as "d" or "s%n" do not fit a
  // single double, so the label falls back to the plain "2".
  for (const Case& c : cases) {
    axis.tick_box.label = c.text;
    axis.Measure(dc);
    EXPECT_EQ(axis.tick_labels[1].label, c.label_of_2) << c.text;
  }
}

TEST_F(AxisTest, LabelsTwiceAsWideAsTheAxisSkipTwo) {
  // The first Measure supplies the text widths from which the axis width is then worked out.
  axis.Measure(dc);
  double sum = 0;
  for (int i = 0; i <= 5; ++i) {
    const double n = static_cast<double>(axis.tick_labels[i].label.size());
    // Each label counts with one more character of space: a one-character label doubles its width,
    // and "10" takes 3/2 of it.
    sum += axis.tick_labels[i].text_w * (n + 1) / n;
  }
  axis.width = sum / 2.2;  // the labels need 2.2 axis widths
  axis.Measure(dc);
  // A need of 2.2 axis widths is cut to 2, so two labels are left out after each one drawn.
  // Indices 0 and 3 remain, with the values 0 and 6.
  EXPECT_EQ(axis.label_skip, 2);
  axis.DrawPass1(dc, 0, 0);
  EXPECT_EQ(DrawnTexts(), (std::vector<std::string>{"0", "6"}));  // labels 0 and 3
}

TEST_F(AxisTest, FiftyMajorIntervalsLabelEveryTick) {
  // Measure writes the limited count back to the field. Fifty intervals up to 50 give a step of 1
  // and 51 ticks, so index 50 must exist.
  axis.tickmajornum = 60;  // limited to 50
  axis.tickmax = 50;
  axis.Measure(dc);
  EXPECT_EQ(axis.tickmajornum, 50);
  EXPECT_EQ(axis.tick_labels[50].label, "50");
  EXPECT_EQ(axis.tick_labels[50].visible, 1);
}

TEST_F(AxisTest, X1OnATurnedOwnerPutsItsLabelsToTheOwnersLeft) {
  doc.alpha = 90;
  // The pair lxspace, lyspace is a unit direction from the axis to its labels. The axis takes over
  // the owner's 90 degrees, and the direction turns with it to point left.
  axis.Measure(dc);
  EXPECT_NEAR(axis.lxspace, -1, 1e-12);
  EXPECT_NEAR(axis.lyspace, 0, 1e-12);
  EXPECT_NEAR(axis.alpha, 90, 1e-12);
}

TEST_F(AxisTest, GridLineCrossesTheOwnerUpwards) {
  // The same command switches the grid on here and off again at the end. Six major ticks give six
  // lines.
  axis.PopupCommand(4000, 0, 0);
  EXPECT_EQ(axis.gridson, 1);
  axis.DrawGrid(dc);
  const auto ops = Ops();
  ASSERT_EQ(ops.size(), 6u);
  const auto& p = ops[2].points;  // the line at the value 4
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].x, p[1].x);
  // Page y grows downwards, so a positive difference means that the line starts at the bottom edge
  // and ends at the top, one owner height of 8000 further up.
  EXPECT_NEAR(p[0].y - p[1].y, 8000, 1);
  axis.PopupCommand(4000, 0, 0);
  EXPECT_EQ(axis.gridson, 0);
}

TEST_F(AxisTest, AutoScaleTakesInnerTicksWhenFollowingTheData) {
  axis.data_min = 0.3;
  axis.data_max = 9.6;
  axis.axisminmode = axis.axismaxmode = 1;
  // The auto flags let AutoScaleTicks replace the tick fields. In mode 1 the range 0.3 to 9.6
  // keeps the multiples of 2 that lie inside it, and in mode 2 the ones that enclose it.
  axis.tickminauto = axis.tickmaxauto = axis.tickmajorauto = axis.tickformatauto = 1;
  axis.AutoScaleTicks();
  // A step of 2 (TickAutoScale): inner ticks 2 .. 8, three intervals.
  EXPECT_DOUBLE_EQ(axis.tickmin, 2);
  EXPECT_DOUBLE_EQ(axis.tickmax, 8);
  EXPECT_EQ(axis.tickmajornum, 3);
  axis.axisminmode = axis.axismaxmode = 2;
  axis.AutoScaleTicks();
  EXPECT_DOUBLE_EQ(axis.tickmin, 0);  // the outer ticks, one step beyond
  EXPECT_DOUBLE_EQ(axis.tickmax, 10);
  EXPECT_EQ(axis.tickmajornum, 5);
}

TEST_F(AxisTest, KeysRoundTrip) {
  axis.axismin = 1.5;
  axis.tickmajorauto = 1;
  axis.data_transform.a = 2.5;
  axis.tick_box.label = ".3f";
  std::string text;
  axis.FileRW(0, "axis=", text);
  StaticGraphAxisX1 back;
  // The cast passes the text as const, so no overload that takes a writable string can be picked
  // for the read.
  back.FileRW(1, "axis=", static_cast<const std::string&>(text));
  EXPECT_DOUBLE_EQ(back.axismin, 1.5);
  EXPECT_EQ(back.tickmajorauto, 1);
  EXPECT_DOUBLE_EQ(back.data_transform.a, 2.5);
  EXPECT_EQ(back.tick_box.label, ".3f");
}

}  // namespace
}  // namespace zt

// Arrows, arrow heads and rulers: the layout between the heads, snapping to
// an outline, the figures drawn, and the ruler's dimension.
#include <gtest/gtest.h>

#include <cmath>

#include "graphs/static/arrow.h"
#include "static_graph_env.h"

namespace zt {
namespace {

using namespace platform;

class ArrowTest : public StaticGraphTest {};

// The comparison counts as 1 or 0, so the sum is the number of ops of that kind.
int Count(const std::vector<draw::DrawOp>& ops, draw::OpKind kind) {
  int n = 0;
  for (const auto& op : ops) n += op.kind == kind;
  return n;
}

TEST_F(ArrowTest, TheLayoutLaysTheBoxBetweenTheHeads) {
  struct Case {
    double weight, height;
  };
  // Height is twice the line weight, at least 200 (2 mm).
  for (const Case c : {Case{100, 200}, Case{25, 200}, Case{150, 300}}) {
    SCOPED_TRACE(c.weight);
    StaticGraphArrow a;
    // Index 20 is the custom entry, and the weight given goes to pickabs. A weight of 25 doubles
    // to 50 and is raised to 200, while 150 gives 300.
    a.weight.SetCustom(20, c.weight);
    a.tip.anchorx = 3000;
    a.tip.anchory = 4000;
    // The tail stays at the origin, so a tip at (3000, 4000) makes a 3-4-5 triangle: length 5000
    // at atan(4/3), about 53.13 degrees.
    a.Measure(dc);
    EXPECT_NEAR(a.width, 5000, 1e-9);
    EXPECT_NEAR(a.alpha, 53.130102354, 1e-6);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(a.tail.width, c.height);
    EXPECT_EQ(a.tip.height, c.height);
    // The points follow from the width and angle that Measure has just set, so Measure has to come
    // first.
    a.UpdateGeometry();
    EXPECT_NEAR(a.px[2], 0, 1e-9);  // the left-centre point sits on the tail
    EXPECT_NEAR(a.px[6], 3000, 1e-9);
    EXPECT_NEAR(a.py[6], 4000, 1e-9);
  }
}

TEST_F(ArrowTest, AHeadOnABoundarySnapsToTheNearestBoxPoint) {
  StaticGraphElement box;
  box.width = 2000;
  box.height = 1000;
  // Anchor 8 is the centre, so the box spans x 4000 to 6000 and y 4500 to 5500.
  box.anchor = 8;
  box.anchorx = 5000;
  box.anchory = 5000;
  StaticGraphArrow a;
  a.tail.SetOwner(&box);
  a.tail.toboundary = 1;
  a.tip.anchorx = 9000;
  a.tip.anchory = 5200;
  // The right centre (6000, 5000) lies about 3007 from the tip and the nearer corner (6000, 5500)
  // about 3015, so the centre wins narrowly.
  a.Measure(dc);
  EXPECT_EQ(a.tail.refpt, 6);  // right centre
  EXPECT_NEAR(a.tail_pt[0], 6000, 1e-9);
  EXPECT_NEAR(a.tail_pt[1], 5000, 1e-9);
  a.tip.anchorx = 5000;
  a.tip.anchory = 100;
  // The snap point is chosen anew on each Measure. From (5000, 100) the top centre is 4400 away
  // and the top corners about 4512.
  a.Measure(dc);
  EXPECT_EQ(a.tail.refpt, 4);                // top centre
  EXPECT_EQ(a.tail.HitTest(5000, 4500), 0);  // a boundary head is never hit
}

TEST_F(ArrowTest, AnArrowWithoutATailHeadDrawsTheShaftAndOneV) {
  TestDocument doc;
  StaticGraphArrow a;
  a.SetOwner(&doc);
  a.tail.style = 0;
  a.tip.style = 1;
  a.tip.anchorx = 4000;
  a.DrawPass1(dc, 0, 0);
  const auto ops = Ops();
  ASSERT_EQ(ops.size(), 2u);  // the shaft and the tip's V
  EXPECT_EQ(ops[0].points, (std::vector<draw::IntPoint>{{0, 0}, {4000, 0}}));
  EXPECT_EQ(ops[1].points.size(), 4u);
  EXPECT_EQ(ops[1].points[0], (draw::IntPoint{4000, 0}));
  EXPECT_EQ(ops[0].pen.width, 50);                      // the notes' width, 0.5 mm
  // The mask drops the top byte. What is left, 0x1414BE, has its red part in the lowest byte: 190
  // red with 20 green and 20 blue.
  EXPECT_EQ(ops[0].pen.color, 0x141414BEu & 0xFFFFFF);  // cnote: dark red
}

TEST_F(ArrowTest, CoincidentEndsDrawNothingAndNeverDivideByZero) {
  StaticGraphArrow a;
  a.tail.style = a.tip.style = 1;
  // Equal ends give a shaft of length 0, which has no direction to turn the heads by. The outline
  // call must still return 1.
  a.tail.anchorx = a.tip.anchorx = 700;
  a.DrawPass1(dc, 0, 0);
  EXPECT_EQ(a.length, 0);
  EXPECT_EQ(Count(Ops(), draw::OpKind::kPolyline), 0);
  EXPECT_EQ(a.TraceOutline(dc, 0, 0), 1);
}

TEST_F(ArrowTest, KeysRoundTripWithBothHeads) {
  StaticGraphArrow a;
  a.tail.toboundary = 1;
  a.tail.style = 0;
  a.tip.refx = 0.25;
  a.weight.SetCustom(20, 80);
  std::string out;
  a.FileRW(0, nullptr, out);
  EXPECT_NE(out.find("arrowhead_from={id="), std::string::npos) << out;
  // A fresh arrow reads the text back, so the values compared come from the text and not from the
  // arrow that wrote it.
  StaticGraphArrow b;
  b.FileRW(1, nullptr, out);
  EXPECT_EQ(b.tail.toboundary, 1);
  EXPECT_EQ(b.tail.style, 0);
  EXPECT_EQ(b.tip.refx, 0.25);
  EXPECT_EQ(b.weight.pickabs, 80);
  EXPECT_EQ(b.tail.id, a.tail.id);
}

TEST_F(ArrowTest, ARulerReadsItsWidthInMillimetres) {
  StaticGraphRuler r;
  // Lengths are in units of 0.01 mm, so 2540 reads as 25.4.
  r.width = 2540;
  r.FormatRulerText();
  EXPECT_EQ(r.dimension.label, "25.4");
  r.DrawPass1(dc, 0, 0);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text->text, "25.4");
  EXPECT_EQ(Count(Ops(), draw::OpKind::kPolyline), 1);  // the end bars and the line
}

TEST_F(ArrowTest, AnAutoSizingRulerOffersNoResizeBoxes) {
  StaticGraphRuler r;
  r.frameh = 0;
  r.PrepareControlBoxes();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.square_box[i], 0) << i;
  // With frameh at 1 the boxes depend on justifyh: at 0 the left centre (2) is offered and the
  // right centre (6) is not.
  r.frameh = 1;
  r.justifyh = 0;
  r.PrepareControlBoxes();
  EXPECT_EQ(r.square_box[2], 1);
  EXPECT_EQ(r.square_box[6], 0);
}

}  // namespace
}  // namespace zt

// The element base: reference points, placement, the element list, control
// boxes, bands and the base commands.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "static_graph_env.h"
#include "tests/support/ui_script.h"

namespace zt {
namespace {

using namespace platform;

// Sets public fields on elements and checks the reference points, placement, drawing and messages
// that result. Changed fields such as anchor, alpha or width reach px and py through
// UpdateGeometry or a call that refreshes the geometry. A TestDocument at the top of the owner
// chain records errors, infos and edits, so cases that expect a message link to one first. Lengths
// are hundredths of a millimetre, and y grows downward.
class ElementTest : public StaticGraphTest {};

// Points 0 to 7 run round the box from the middle of the bottom edge by way of the left, top and
// right sides; odd numbers are corners and 8 is the centre. With anchor 0, the bottom left corner,
// point 1, is therefore at (-10000, 0).
struct PointCase {
  int anchor;
  double alpha;
  int point;
  double x, y;  // closed form, the box 20000 x 10000 at the page origin
};

TEST_F(ElementTest, ReferencePointsFollowAnchorAndAngle) {
  const PointCase cases[] = {
      {0, 0, 0, 0, 0},
      {0, 0, 1, -10000, 0},
      {0, 0, 4, 0, -10000},
      {0, 0, 8, 0, -5000},
      {8, 0, 8, 0, 0},
      {8, 0, 1, -10000, 5000},
      // alpha 90 turns the bottom edge clockwise: point 7 below point 0
      {0, 90, 7, 0, 10000},
      {0, 90, 4, 10000, 0},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "anchor " << c.anchor << " alpha " << c.alpha << " point " << c.point);
    StaticGraphElement e;
    e.anchor = c.anchor;
    e.alpha = c.alpha;
    e.UpdateGeometry();
    EXPECT_NEAR(e.px[c.point], c.x, 1e-9);
    EXPECT_NEAR(e.py[c.point], c.y, 1e-9);
  }
}

TEST_F(ElementTest, SizesHaveAMinimumAndZoomScalesOnlyTheBox) {
  StaticGraphElement e;
  e.width = 150;
  e.UpdateGeometry();
  EXPECT_EQ(e.width, 200);
  e.width = 1000;
  e.SetZoom(2, 2);
  e.UpdateGeometry();
  // The minimum is written back into the field, but the zoom is not: width stays 1000 while points
  // 1 and 7 move 1000 * 2 apart.
  EXPECT_EQ(e.width, 1000);
  EXPECT_NEAR(e.px[7] - e.px[1], 2000, 1e-9);
}

TEST_F(ElementTest, HangingOnTheOwnersCentreByPointOrByFraction) {
  StaticGraphElement owner, a, b;
  owner.anchor = 3;
  a.SetOwner(&owner);
  b.SetOwner(&owner);
  // refpt -1 places by refx and refy as fractions of the owner's box, refpt 8 by its centre point.
  // With the owner's top left at the origin, both give (20000 / 2, 10000 / 2).
  a.refpt = -1;
  a.refx = a.refy = 0.5;
  b.refpt = 8;
  double ax, ay, bx, by;
  a.GetOrigin(&ax, &ay);
  b.GetOrigin(&bx, &by);
  EXPECT_NEAR(ax, 10000, 1e-9);
  EXPECT_NEAR(ay, 5000, 1e-9);
  EXPECT_NEAR(bx, ax, 1e-9);
  EXPECT_NEAR(by, ay, 1e-9);
}

TEST_F(ElementTest, AbsToFracInvertsFracToAbsAtAnyAngle) {
  std::mt19937 random(54);
  // Fractions below 0 and above 1 make points outside the box invert too.
  std::uniform_real_distribution<double> angle(-360, 360), frac(-0.5, 1.5);
  StaticGraphElement e;
  e.anchor = 5;
  e.anchorx = 1234;
  e.anchory = -567;
  for (int i = 0; i < 200; ++i) {
    e.alpha = angle(random);
    const double u = frac(random), v = frac(random);
    double x, y, u2, v2;
    e.FracToAbs(u, v, &x, &y);
    e.AbsToFrac(&u2, &v2, x, y);
    EXPECT_NEAR(u2, u, 1e-9) << e.alpha;
    EXPECT_NEAR(v2, v, 1e-9) << e.alpha;
  }
  double x8, y8;
  e.FracToAbs(0.5, 0.5, &x8, &y8);
  // Nothing here calls UpdateGeometry, so px[8] matches only if the conversions refresh the
  // geometry for the last alpha.
  EXPECT_NEAR(x8, e.px[8], 1e-6);
  EXPECT_NEAR(y8, e.py[8], 1e-6);
}

TEST_F(ElementTest, AFloatingElementMovesItsFractionalPoint) {
  StaticGraphElement owner, e;
  e.SetOwner(&owner);
  e.refpt = -2;
  double x0, y0, x1, y1;
  e.GetOrigin(&x0, &y0);
  // With refpt -2 the move goes into refx and refy, and the anchor offset stays 0. From 0.5, 1000
  // / 20000 adds 0.05 to refx; refy counts upward, so -500 over a height of 10000 adds 0.05 too.
  e.MoveBy(1000, -500);
  e.GetOrigin(&x1, &y1);
  EXPECT_EQ(e.anchorx, 0);
  EXPECT_EQ(e.anchory, 0);
  EXPECT_NEAR(x1, x0 + 1000, 1e-9);
  EXPECT_NEAR(y1, y0 - 500, 1e-9);
  EXPECT_NEAR(e.refx, 0.55, 1e-12);
  EXPECT_NEAR(e.refy, 0.55, 1e-12);
}

TEST_F(ElementTest, TheThousandAndFirstAttachFails) {
  TestDocument doc;
  // The list has exactly kMaxElements slots, so the refused call must not write: index 1000 is
  // past the end.
  std::vector<StaticGraphElement*> list(StaticGraphElement::kMaxElements, nullptr);
  StaticGraphElement e;
  e.SetOwner(&doc);
  int count = 0;
  for (int i = 0; i < StaticGraphElement::kMaxElements; ++i)
    ASSERT_EQ(e.Attach(&count, list.data(), 1, 10000), 1);
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(e.Attach(&count, list.data(), 1, 10000), 0);
  EXPECT_EQ(count, 1000);
  ASSERT_EQ(doc.errors.size(), 1u);
  EXPECT_EQ(doc.errors[0], "Unable to attach graph element. nEl=1000, max=1000, size=10000.000");
}

TEST_F(ElementTest, ResizeDeltaForEachControlBox) {
  StaticGraphElement e;
  // dw and dh are growth, not movement. Points 1 to 3 on the left flip the sign of the x part and
  // points 3 to 5 on the top that of the y part, so pulling point 4 up by 50 adds 50 to the
  // height.
  struct Case {
    int k;
    double dw, dh;
  };
  // A drag of (100, -50) at alpha 0: along 100, across -50.
  const Case cases[] = {{0, 0, -50},  {1, -100, -50}, {2, -100, 0},  {3, -100, 50}, {4, 0, 50},
                        {5, 100, 50}, {6, 100, 0},    {7, 100, -50}, {8, 0, 0}};
  for (const Case& c : cases) {
    double dw, dh;
    e.ResizeDelta(c.k, 100, -50, 0, 0, &dw, &dh);
    EXPECT_EQ(dw, c.dw) << c.k;
    EXPECT_EQ(dh, c.dh) << c.k;
  }
}

TEST_F(ElementTest, EditOwnerEditsTheTopOfTheChain) {
  TestDocument doc;
  StaticGraphElement mid, leaf;
  mid.SetOwner(&doc);
  leaf.SetOwner(&mid);
  leaf.EditOwner();
  EXPECT_EQ(doc.edits, 1);
  StaticGraphElement lone;
  lone.Edit();  // no owner: the message goes nowhere
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ElementTest, ControlBoxesAreSizedWithinLimitsAndVanishAtTheAnchor) {
  StaticGraphElement e;
  e.width = 3000;
  e.height = 500;
  e.square_box[5] = 1;
  e.circle_box[1] = 1;
  StaticGraphElement* box = e.GetControlBox(5);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->width, 400);   // 4 mm
  EXPECT_EQ(box->height, 200);  // 2 mm
  EXPECT_EQ(box->square, 1);
  EXPECT_EQ(box->anchor, 8);
  EXPECT_NEAR(box->px[8], e.px[5], 1e-9);  // centred on the point
  EXPECT_EQ(e.GetControlBox(1)->circular, 1);
  e.anchor = 5;
  // Point 5 is now the anchor, so its slot is cleared as well; the pointer taken above is not used
  // after this.
  EXPECT_EQ(e.GetControlBox(5), nullptr);
  EXPECT_EQ(e.control_boxes[5], nullptr);
}

TEST_F(ElementTest, ABandDrawnTwiceLeavesTheOverlayAsItWas) {
  StaticGraphElement e;
  e.width = 4000;
  e.height = 2000;
  e.anchor = 3;
  e.anchorx = 1000;
  e.anchory = 1000;
  e.square_box[5] = e.circle_box[7] = 1;
  e.GetControlBox(5);
  e.GetControlBox(7);
  e.UpdateGeometry();
  const draw::DisplayList before = OverlayOf(dc);
  e.Select(dc);
  const draw::DisplayList shown = OverlayOf(dc);
  EXPECT_NE(shown, before);
  // The element has to remember that its band is up, because drawing the same band again would
  // take it off.
  e.ShowOutlineBand(dc, 0, 0);  // already shown: nothing drawn
  EXPECT_EQ(OverlayOf(dc), shown);
  EXPECT_EQ(e.Deselect(dc), 0);
  EXPECT_EQ(OverlayOf(dc), before);
  EXPECT_EQ(e.HideOutlineBand(dc, 0, 0), 0);  // not shown: nothing drawn
  EXPECT_EQ(OverlayOf(dc), before);
  EXPECT_TRUE(DisplayListOf(dc).ops.empty());
}

TEST_F(ElementTest, BaseCommandsSetTheirSchemesOrSayTheyAreNotHandled) {
  TestDocument doc;
  StaticGraphElement e;
  e.SetOwner(&doc);
  e.outline_color.index = 4;
  // The colour index is the command less 6000: 5999 gives -1 and 6016 gives 16. 6017 has no entry;
  // it leaves a message with the document, yet still returns 1.
  EXPECT_EQ(e.PopupCommand(5999, 0, 0), 1);
  EXPECT_EQ(e.outline_color.index, -1);
  EXPECT_EQ(e.PopupCommand(6016, 0, 0), 1);
  EXPECT_EQ(e.outline_color.index, 16);
  EXPECT_EQ(e.PopupCommand(6017, 0, 0), 1);
  ASSERT_EQ(doc.infos.size(), 1u);
  EXPECT_EQ(doc.infos[0], "base pop#6017");
  e.visible = 0;
  e.PopupCommand(2010, 0, 0);
  EXPECT_EQ(e.visible, 1);
  e.PopupCommand(2011, 0, 0);
  EXPECT_EQ(e.visible, 2);
  e.PopupCommand(5102, 0, 0);
  EXPECT_EQ(e.border.index, 2);
  e.PopupCommand(10024, 0, 0);
  EXPECT_EQ(e.text_height.Update(), 200);
}

TEST_F(ElementTest, TheCustomWidthIsAskedInMillimetres) {
  TestDocument doc;
  StaticGraphElement e;
  e.SetOwner(&doc);
  UiScript ui;
  // The reply is queued first, because PopupCommand returns only after the dialog has closed.
  ui.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 3001), "Outline Width (mm):");
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 3002), "0.01");
    SetDlgItemText(r.dialog, 3002, "1.5");
    EndDialogWith(r, IDOK);
  });
  EXPECT_EQ(e.PopupCommand(5020, 0, 0), 1);
  EXPECT_EQ(e.weight.index, 20);
  // 1.5 mm is kept as 150 hundredths, and index 20 makes Update return this custom value.
  EXPECT_EQ(e.weight.pickabs, 150);
  EXPECT_EQ(e.weight.Update(), 150);
  // Cancel keeps the old value.
  ui.Dialog([](const DialogRequest& r) {
    SetDlgItemText(r.dialog, 3002, "7");
    EndDialogWith(r, IDCANCEL);
  });
  e.PopupCommand(5020, 0, 0);
  EXPECT_EQ(e.weight.pickabs, 150);
}

TEST_F(ElementTest, KeysRoundTripWithTheOwnerById) {
  TestDocument doc;
  StaticGraphElement e;
  e.SetOwner(&doc);
  e.style = 3;
  e.alpha = 12.5;
  e.refpt = -2;
  e.refx = 0.25;
  e.candrag = 1;
  std::string out;
  e.FileRW(0, nullptr, out);
  char id_text[40];
  std::snprintf(id_text, sizeof id_text, "id=%x, owner=%x, style=3, ", e.id, doc.id);
  EXPECT_EQ(out.rfind(id_text, 0), 0u) << out;
  StaticGraphElement back;
  back.FileRW(1, nullptr, out);
  StaticGraphElement* list[2] = {&doc, &back};
  // Reading restores only the owner's id. ResolveOwner has to follow, with the possible owners in
  // the list, to turn that id into a pointer.
  back.ResolveOwner(2, list);
  EXPECT_EQ(back.owner_element(), &doc);
  EXPECT_EQ(back.id, e.id);
  EXPECT_EQ(back.alpha, 12.5);
  EXPECT_EQ(back.refpt, -2);
  EXPECT_EQ(back.refx, 0.25);
  EXPECT_EQ(back.candrag, 1);
}

}  // namespace
}  // namespace zt

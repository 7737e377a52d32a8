// Labels and their kinds: frames, justification, control boxes, the add
// commands, buttons, bars and scheme setting boxes.
#include <gtest/gtest.h>

#include "graphs/static/arrow.h"
#include "graphs/static/label.h"
#include "static_graph_env.h"
#include "tests/support/ui_script.h"

namespace zt {
namespace {

using namespace platform;

// Checks how labels size themselves to their text and frames, and how menu commands and double
// clicks act on them and on the document above. Measure settles size, and for scheme boxes the
// caption, so it comes before those are read. Commands that create or change shared things go up
// the owner chain to a TestDocument, which keeps the new elements, option changes and scheme set
// for the checks. Popup menus that were built are destroyed by the test.
constexpr std::uint32_t Palette(unsigned r, unsigned g, unsigned b) {
  // Red is the lowest byte, and the 0x02 on top marks a PALETTERGB colour: (140, 140, 255) gives
  // 0x02FF8C8C.
  return 0x02000000u | r | (g << 8) | (b << 16);
}

class LabelTest : public StaticGraphTest {};

TEST_F(LabelTest, AContractingLabelTakesTheSizeOfItsText) {
  StaticGraphLabel l;
  l.label = "Psi";
  l.width = l.height = 9000;
  l.Measure(dc);
  RichTextMetrics m;
  // Measures the same text independently at height 500, which has to equal the label's own text
  // height for the sizes to agree.
  DrawRichText(dc, dc, 0, 0, 500, "", "Psi", &m, 0, 0);
  EXPECT_EQ(l.width, m.width + 2 * m.half_leading);
  EXPECT_EQ(l.height, m.height);
  EXPECT_EQ(l.extent_w, l.width);
  l.label.clear();
  l.Measure(dc);
  EXPECT_EQ(l.extent_w, 0);
  EXPECT_EQ(l.extent_h, 0);
}

TEST_F(LabelTest, AOneShotFrameContractsOnceThenAdjusts) {
  StaticGraphLabel l;
  l.label = "x";
  // Frame 11 contracts once and then turns into 1, the adjustable frame, so the second Measure
  // leaves the width of 9000 alone.
  l.frameh = 11;
  l.framev = 1;
  l.width = 9000;
  l.height = 7000;
  l.Measure(dc);
  EXPECT_LT(l.width, 9000);
  EXPECT_EQ(l.height, 7000);
  EXPECT_EQ(l.frameh, 1);
  l.width = 9000;
  l.Measure(dc);
  EXPECT_EQ(l.width, 9000);
}

// The position in each string is the point number: "000011100" puts squares at 4, 5 and 6. In
// every case a corner has a square or a circle, never both, and a corner that is the anchor has
// neither.
struct BoxCase {
  int frameh, framev, anchor;
  const char* squares;  // points 0..8 with a square box
  const char* circles;
};

TEST_F(LabelTest, ControlBoxesFollowFramesAndAnchor) {
  const BoxCase cases[] = {
      {2, 2, 8, "000000000", "010101010"},  // fixed: no resizing, circles at the corners
      {1, 1, 8, "101110110",
       "010001000"},  // adjustable, centre anchor: corners 1 and 5 keep circles
      {1, 1, 1, "000011100", "000100010"},  // corner anchor: no squares next to it
      {0, 0, 0, "000000000", "010101010"},  // contracting: nothing to resize
      {3, 3, 0, "001010100", "010101010"},  // sets text height: no corner squares
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frameh << c.framev << " anchor " << c.anchor);
    StaticGraphLabel l;
    l.frameh = c.frameh;
    l.framev = c.framev;
    l.anchor = c.anchor;
    l.PrepareControlBoxes();
    std::string squares, circles;
    for (int i = 0; i < 9; ++i) {
      squares += l.square_box[i] ? '1' : '0';
      circles += l.circle_box[i] ? '1' : '0';
    }
    EXPECT_EQ(squares, c.squares);
    EXPECT_EQ(circles, c.circles);
  }
}

TEST_F(LabelTest, JustifyingRightMovesTheAnchorNotTheBox) {
  StaticGraphLabel l;
  l.anchor = 1;
  l.frameh = l.framev = 1;
  l.anchorx = 300;
  l.anchory = 700;
  l.UpdateGeometry();
  const double x1 = l.px[1], y1 = l.py[1], x5 = l.px[5];
  // The anchor goes from bottom left to bottom right, so the anchor position has to shift by the
  // box width as well; otherwise the whole box would jump left.
  EXPECT_EQ(l.PopupCommand(3002, 0, 0), 1);
  EXPECT_EQ(l.anchor, 7);
  l.UpdateGeometry();
  EXPECT_NEAR(l.px[1], x1, 1e-9);
  EXPECT_NEAR(l.py[1], y1, 1e-9);
  EXPECT_NEAR(l.px[5], x5, 1e-9);
}

TEST_F(LabelTest, TheBaselineSitsOneDescentAboveTheBottom) {
  StaticGraphLabel l;
  l.label = "Ag";
  l.frameh = l.framev = 1;
  l.width = 5000;
  l.height = 2000;
  l.anchor = 1;
  l.DrawPass1(dc, 0, 0);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  // v is the fraction of the way up the left side, from point 1 to point 3. If the descent were
  // 400, v would be 400 / 2000.1, and the baseline about 399.98 above the bottom. The 0.1 keeps a
  // zero height from dividing by zero.
  const double v = l.descent / (l.height + 0.1);
  EXPECT_EQ(texts[0].text->y, static_cast<int>(l.py[1] + v * (l.py[3] - l.py[1])));
}

TEST_F(LabelTest, ASetsTextHeightLabelResizedTwiceAsWideKeepsItsText) {
  StaticGraphLabel l;
  l.label = "Resize";
  l.frameh = l.framev = 3;
  l.Measure(dc);
  const double w = l.width;
  l.width = 2 * w;  // the drag doubled the width, the height stayed
  // A move by nothing still applies the new size to the text height. The factors are 2 for the
  // width and 1 for the height, so the relative height stays at 100 percent.
  l.MoveBy(0, 0);
  EXPECT_EQ(l.text_height.index, 1);
  EXPECT_NEAR(l.text_height.pickrel, 100, 1e-9);  // the smaller factor
}

TEST_F(LabelTest, AddAnnotationHangsANoteWhereTheMenuOpened) {
  TestDocument doc;
  StaticGraphPlotBox plot;
  plot.SetOwner(&doc);
  plot.refpt = 3;
  plot.frameh = plot.framev = 1;
  plot.UpdateGeometry();
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 3001), "New Text:");
    SetDlgItemText(r.dialog, 3002, "a note");
    EndDialogWith(r, IDOK);
  });
  // The note belongs to the plot but is kept alive by the document. Opening the menu at the plot's
  // centre gives the fractions 0.5 and 0.5.
  EXPECT_EQ(plot.PopupCommand(2003, plot.px[8], plot.py[8]), 1);
  ASSERT_EQ(doc.attached.size(), 1u);
  auto* note = dynamic_cast<StaticGraphNote*>(doc.attached[0].get());
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->owner_element(), &plot);
  EXPECT_EQ(note->refpt, -2);
  EXPECT_NEAR(note->refx, 0.5, 1e-12);
  EXPECT_NEAR(note->refy, 0.5, 1e-12);
  EXPECT_EQ(note->anchor, 3);
  EXPECT_EQ(note->user, 1);
  EXPECT_EQ(note->label, "a note");
  // add arrow2: the tail on this label's outline, no head there.
  EXPECT_EQ(plot.PopupCommand(2008, 0, 0), 3);
  // Unlike the note, the arrow is not attached yet: it waits in pending while the document is in
  // placement mode.
  auto* arrow = dynamic_cast<StaticGraphArrow*>(doc.pending.get());
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(doc.placement_mode, 1);
  EXPECT_EQ(arrow->tail.owner_element(), &plot);
  EXPECT_EQ(arrow->tail.toboundary, 1);
  EXPECT_EQ(arrow->tail.style, 0);
  EXPECT_EQ(arrow->tip.owner_element(), &doc);
}

TEST_F(LabelTest, TheZoomButtonSwitchesFitToWindow) {
  TestDocument doc;
  StaticGraphButton b;
  b.SetOwner(&doc);
  b.action = 7;
  b.label = "Zoom";
  EXPECT_EQ(b.DoubleClick(dc), 1);
  EXPECT_EQ(b.label, "wysiwyg");
  EXPECT_EQ(b.DoubleClick(dc), 1);
  EXPECT_EQ(b.label, "Zoom");
  EXPECT_EQ(doc.options, (std::vector<std::pair<int, int>>{{7, 1}, {7, 0}}));
  HMENU menu = CreatePopupMenu();
  // The button has no menu, and the call also nulls the caller's handle, so nothing is left to
  // destroy here.
  EXPECT_EQ(b.BuildPopupMenu(&menu), nullptr);
  EXPECT_EQ(menu, nullptr);
}

TEST_F(LabelTest, TwoZoomInButtonsGiveEveryElementOnePointFiveSixTwoFive) {
  TestDocument doc;
  StaticGraphButton b;
  StaticGraphTitle t;
  b.SetOwner(&doc);
  t.SetOwner(&doc);
  doc.zoomed = {&b, &t};
  b.action = 4;
  b.DoubleClick(dc);
  b.DoubleClick(dc);
  // Each double click multiplies the zoom of every listed element by 1.25, the button's own
  // included: 1.25 * 1.25 = 1.5625.
  EXPECT_DOUBLE_EQ(t.zoomx, 1.5625);
  EXPECT_DOUBLE_EQ(b.zoomy, 1.5625);
  b.action = 1;
  EXPECT_EQ(b.DoubleClick(dc), 0);
  EXPECT_EQ(doc.prints, 1);
  EXPECT_EQ(doc.options.back(), (std::pair<int, int>{1, 0}));
}

TEST_F(LabelTest, ABarStacksItsElementsUnderTheCaption) {
  StaticGraphBar bar;
  StaticGraphElement a, b;
  for (StaticGraphElement* e : {&a, &b}) {
    e->height = 500;
    e->width = 1000;
    // The 20 picks the custom entry; the width itself is 10.
    e->weight.SetCustom(20, 10);
    bar.AddToBar(e);
  }
  bar.Measure(dc);
  RichTextMetrics m;
  DrawRichText(dc, dc, 0, 0, 400, "", " Bar Title: ", &m, 0, 0);
  // Each element takes 500 + 20 + 10 = 530, so the second one sits 530 below the first, and 200 is
  // added at the end.
  EXPECT_EQ(bar.height, m.height + 500 + 20 + 10 + 500 + 20 + 10 + 200);
  EXPECT_EQ(a.anchorx, 260);
  EXPECT_EQ(a.anchory, m.height + 100 + 10);  // below the caption
  EXPECT_EQ(b.anchory, m.height + 500 + 20 + 10 + 100 + 10);
  EXPECT_EQ(a.owner_element(), &bar);
  // A twenty-first element is not taken.
  std::vector<std::unique_ptr<StaticGraphElement>> more;
  // Eighteen more fill the bar to 20. It takes plain pointers, so the vector has to keep these
  // elements alive.
  for (int i = 2; i < 20; ++i)
    bar.AddToBar(more.emplace_back(std::make_unique<StaticGraphElement>()).get());
  StaticGraphElement extra;
  EXPECT_EQ(bar.AddToBar(&extra), &extra);
  EXPECT_EQ(bar.bar_count, 20);
  EXPECT_EQ(extra.owner_element(), nullptr);
}

TEST_F(LabelTest, APlotBoxSchemeBoxRecoloursTheSharedBackground) {
  TestDocument doc;
  StaticGraphSchemeBox box;
  box.SetOwner(&doc);
  box.style = 2;
  box.Measure(dc);
  EXPECT_EQ(box.label, "Plot Box");
  StaticGraphPlotBox plot;
  StaticGraphTitle title;
  plot.SetOwner(&doc);
  title.SetOwner(&doc);
  StaticGraphNote note;
  note.SetOwner(&plot);
  // Only the scheme box gets the command. It changes slot 14 of the shared set, which the colour
  // index -9986 refers to (-10000 + 14), so the other elements follow on their next Update. The
  // note reaches the set through the plot that owns it.
  EXPECT_EQ(box.PopupCommand(6210, 0, 0), 1);  // background "Blue, Lt."
  EXPECT_EQ(doc.set.colors[14].index, 10);     // entry -9986
  for (StaticGraphElement* e : std::initializer_list<StaticGraphElement*>{&plot, &title, &note})
    EXPECT_EQ(e->background.Update(), Palette(140, 140, 255)) << e->type_name;
  // The menu offers only what refers to the scheme set.
  HMENU menu = nullptr;
  box.BuildPopupMenu(&menu);
  EXPECT_NE(GetMenuString(menu, 0, MF_BYPOSITION).find("Text Height"), std::string::npos);
  DestroyMenu(menu);
}

TEST_F(LabelTest, AnAxisLinesSchemeBoxOffersTheAxisLineWidth) {
  TestDocument doc;
  StaticGraphSchemeBox box;
  box.SetOwner(&doc);
  box.style = 8;
  box.Measure(dc);
  HMENU menu = nullptr;
  box.BuildPopupMenu(&menu);
  bool axis = false, outline = false;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const std::string text = GetMenuString(menu, static_cast<UINT>(i), MF_BYPOSITION);
    axis = axis || text == "Axis Line Width [0.10 mm]";
    // rfind from position 0 matches only at the start of the text, so "Axis Line Width" cannot
    // count as an outline entry.
    outline = outline || text.rfind("Outline Width", 0) == 0;
  }
  EXPECT_TRUE(axis);
  EXPECT_FALSE(outline);
  DestroyMenu(menu);
}

TEST_F(LabelTest, TheLabelMenuHasItsSubMenusAndAddCommands) {
  TestDocument doc;
  StaticGraphLabel l;
  l.SetOwner(&doc);
  // Set before the menu is built, since the check mark on 3015 reflects the floating placement at
  // that moment.
  l.refpt = -2;
  HMENU menu = nullptr;
  ASSERT_NE(l.BuildPopupMenu(&menu), nullptr);
  EXPECT_EQ(GetMenuString(menu, 2000, MF_BYCOMMAND), "&Edit Label");
  EXPECT_TRUE(GetMenuState(menu, 3015, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(GetMenuString(menu, 2008, MF_BYCOMMAND), "add arrow2");
  EXPECT_EQ(GetMenuState(menu, 2005, MF_BYCOMMAND), kMenuNoItem);  // not a user element
  DestroyMenu(menu);
}

}  // namespace
}  // namespace zt

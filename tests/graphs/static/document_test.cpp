// The static graph document: its lists, control-box stack, page layout,
// device mapping and output, against the cases of its design.
#include <gtest/gtest.h>

#include <cmath>

#include "graphs/static/document.h"
#include "graphs/static/startup_objects.h"
#include "platform/clipboard.h"
#include "tests/graphs/static/static_graph_env.h"

namespace zt {
namespace {

class DocumentTest : public StaticGraphTest {
 protected:
  StaticGraphDoc doc{"tester", "c:\\zolta32"};
};

// An element with all nine control boxes.
class Boxed : public StaticGraphElement {
 public:
  // Makes this element the owner of its nine boxes, which ties them to it once they are on the
  // document's stack.
  Boxed() {
    for (auto& b : boxes) b.owner = this;
  }
  // The pointers lead into this object, and the document's stack holds them as they are. They must
  // be dropped from it before the element goes.
  StaticGraphElement* GetControlBox(int i) override { return &boxes[i]; }
  StaticGraphElement boxes[9];
};

// An element that tells when it is deleted.
class Watched : public StaticGraphElement {
 public:
  // The flag belongs to the test and has to outlive the element, since the destructor writes to
  // it.
  explicit Watched(bool* deleted) : deleted_(deleted) {}
  ~Watched() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

TEST_F(DocumentTest, ResetAttachesTheEighteenMembersInDrawingOrder) {
  const StaticGraphElement* members[] = {
      &doc.margin_box, &doc.scale_box,  &doc,           &doc.rulers[0], &doc.rulers[1],
      &doc.rulers[2],  &doc.rulers[3],  &doc.rulers[4], &doc.rulers[5], &doc.rulers[6],
      &doc.rulers[7],  &doc.axis_x1,    &doc.axis_y1,   &doc.axis_x2,   &doc.axis_y2,
      &doc.axis_z,     &doc.main_title, &doc.legend};
  // Each axis brings its tick box and title right behind it.
  std::vector<const StaticGraphElement*> expected;
  // Five axes add two parts each to the 18 members, so the list holds 28 elements. Later tests
  // count from that number.
  for (const StaticGraphElement* m : members) {
    expected.push_back(m);
    if (auto* a = dynamic_cast<const StaticGraphAxis*>(m)) {
      expected.push_back(&a->tick_box);
      expected.push_back(&a->title);
    }
  }
  // The count is asserted first, because the loop below indexes elist by the expected size.
  ASSERT_EQ(doc.elist_count, static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(doc.elist[i], expected[i]) << i;
  const char* names[] = {"RulerTop1",  "RulerTop2a",  "RulerTop2b",  "RulerTop2c",
                         "RulerLeft1", "RulerLeft2a", "RulerLeft2b", "RulerLeft2c"};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(doc.rulers[k].type_name, names[k]);
  EXPECT_EQ(doc.type_name, "GraphBox");
  EXPECT_EQ(doc.selection_count, 0);
  EXPECT_EQ(doc.control_box_count, 0);
  EXPECT_EQ(doc.current_element, -1);
  EXPECT_EQ(doc.axis_y2.partner, &doc.axis_y1);
  EXPECT_EQ(doc.axis_z.variable, "z");
}

TEST_F(DocumentTest, CleanEListKeepsMembersDeletesDynamicAndDropsParts) {
  bool deleted = false, part_deleted = false;
  StaticGraphElement a, b;
  auto* dynamic = new Watched(&deleted);
  Watched part(&part_deleted);
  // The document's own 28 entries are cleared out so that the five below are the whole list.
  doc.elist.fill(nullptr);
  StaticGraphElement* entries[5] = {&a, dynamic, &part, nullptr, &b};
  // The kinds are 0 for a member, which is kept, 1 for a dynamic element, which the list owns and
  // deletes, and 2 for a part, which is taken out but left to its owner.
  const int isdyn[5] = {0, 1, 2, 0, 0};
  for (int i = 0; i < 5; ++i) {
    doc.elist[i] = entries[i];
    if (entries[i]) entries[i]->isdyn = isdyn[i];
  }
  doc.elist_count = 5;
  doc.StaticGraphDoc_CleanEList();
  EXPECT_EQ(doc.elist_count, 2);
  // The kept entries close up over the removed ones and the null, so b moves from slot 4 to slot 1
  // with the order preserved.
  EXPECT_EQ(doc.elist[0], &a);
  EXPECT_EQ(doc.elist[1], &b);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(part_deleted);
  doc.elist_count = 0;  // a and b go before the document
}

TEST_F(DocumentTest, DetachingAStrangerChangesNothing) {
  StaticGraphElement stranger;
  const int before = doc.elist_count;
  EXPECT_EQ(doc.StaticGraphDoc_DetachElement(&stranger), 0);
  EXPECT_EQ(doc.elist_count, before);
}

TEST_F(DocumentTest, ControlBoxStackTakesFiveAtNineHundredNinetyFive) {
  StaticGraphElement filler;
  // One element repeated 995 times leaves room for just five more entries in a stack of 1000.
  for (int i = 0; i < 995; ++i) doc.control_box_stack[i] = &filler;
  doc.control_box_count = 995;
  Boxed boxed;
  // Nine boxes are offered and five fit. The push still returns 1, and the last four are left out.
  EXPECT_EQ(doc.StaticGraphDoc_PushControlBoxes(&boxed), 1);
  EXPECT_EQ(doc.control_box_count, 1000);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(doc.control_box_stack[995 + i], &boxed.boxes[i]);
  // Only the entries of this element go, so the fillers below them stay and the count returns to
  // 995.
  doc.StaticGraphDoc_DropControlBoxes(&boxed);
  EXPECT_EQ(doc.control_box_count, 995);
  EXPECT_EQ(doc.StaticGraphDoc_PushControlBoxes(nullptr), 0);
}

TEST_F(DocumentTest, TheThousandAndFirstElementIsRefusedWithAMessage) {
  int refused = 0;
  // The list starts with 28 elements, so 972 of the 1001 are taken and 29 are refused.
  for (int i = 0; i < 1001; ++i) {
    auto* e = new StaticGraphElement;
    e->owner = &doc;
    if (!doc.StaticGraphDoc_AttachDynamic(e)) {
      ++refused;
      // A refused element stays with the caller, who must delete it. One that was attached belongs
      // to the list.
      delete e;
    }
  }
  EXPECT_EQ(doc.elist_count, 1000);
  EXPECT_GT(refused, 0);
  // The assertion guards back(), which needs at least one recorded message.
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text,
            "Unable to attach graph element. nEl=1000, max=1000, size=10000.000");
  EXPECT_EQ(boxes.back().title, "Graph Message");
  doc.StaticGraphDoc_CleanEList();  // deletes the dynamic ones
  EXPECT_EQ(doc.elist_count, 28);
}

TEST_F(DocumentTest, OptionsSetDrawAllAndFitToWindow) {
  doc.SetZoomAll(2, 3);
  // Option 3 must leave the zoom factors as they are. Option 7 sets both back to 1 on each element
  // in the list.
  doc.SetOption(3, 1, 0);
  EXPECT_EQ(doc.axis_x1.zoomx, 2);
  doc.SetOption(7, 0, 0);
  for (int i = 0; i < doc.elist_count; ++i) {
    EXPECT_EQ(doc.elist[i]->zoomx, 1);
    EXPECT_EQ(doc.elist[i]->zoomy, 1);
  }
  doc.SetOption(1, 1, 0);
  EXPECT_EQ(doc.draw_all, 1);
}

TEST_F(DocumentTest, NamesCountAndTheRegistryEmpties) {
  // The counter runs on from documents made earlier, so the expected names are worked out from its
  // value at this point.
  const int counter = StaticGraphDocList().counter;
  {
    StaticGraphDoc a(nullptr, nullptr);
    StaticGraphDoc b("given", nullptr);
    StaticGraphDoc c(nullptr, nullptr);
    EXPECT_EQ(a.name, "StaticGraph#" + std::to_string(counter));
    // A document with a given name uses up a number too, so the third one is two ahead of the
    // first.
    EXPECT_EQ(c.name, "StaticGraph#" + std::to_string(counter + 2));
    EXPECT_EQ(a.folder, "c:");
    // The fixture's own document is the fourth. The other three leave the registry at the end of
    // the block.
    EXPECT_EQ(StaticGraphDocList().docs.size(), 4u);
  }
  EXPECT_EQ(StaticGraphDocList().docs.size(), 1u);
}

TEST(DistributeBand, TheRulersShareTheirBand) {
  struct Case {
    double total;
    bool total_fixed;
    BandPiece a, b, c;
    // Each piece is a flag for a fixed length and the length itself. With a free total it becomes
    // the sum, 1500 + 8000 + 1000 = 10500. With a fixed total the plot takes the rest, 12000 -
    // 3000 - 1000 = 8000. In the last case the three lengths stand as given although they add up
    // to 8100, not 12000.
    double total_out, first, plot, second;
  } cases[] = {
      {9000, false, {false, 0}, {true, 8000}, {false, 0}, 10500, 1500, 8000, 1000},
      {12000, true, {false, 0}, {false, 0}, {false, 0}, 12000, 1500, 9500, 1000},
      {12000, true, {true, 3000}, {false, 0}, {false, 0}, 12000, 3000, 8000, 1000},
      {12000, true, {true, 3000}, {true, 5000}, {true, 100}, 12000, 3000, 5000, 100},
  };
  for (const Case& c : cases) {
    // The outer pieces go in with their current lengths, which they keep unless fixed. The plot
    // length is purely a result.
    double first = 1500, plot = 0, second = 1000;
    EXPECT_DOUBLE_EQ(DistributeBand(c.total, c.total_fixed, c.a, c.b, c.c, &first, &plot, &second),
                     c.total_out);
    EXPECT_DOUBLE_EQ(first, c.first);
    EXPECT_DOUBLE_EQ(plot, c.plot);
    EXPECT_DOUBLE_EQ(second, c.second);
  }
}

TEST_F(DocumentTest, LayoutMakesTheTotalAdjustableAndClampsThePieces) {
  auto& r = doc.rulers;
  // The top ruler starts as self-sizing. Layout has to switch it to a given length, because the
  // plot width below is that length less the two margins.
  r[StaticGraphDoc::kTop1].frameh = 0;
  doc.StaticGraphDoc_Layout(dc);
  EXPECT_EQ(r[StaticGraphDoc::kTop1].frameh, 1);
  EXPECT_DOUBLE_EQ(doc.width, r[StaticGraphDoc::kTop1].width - doc.left_margin - doc.right_margin);
  struct Case {
    int ruler;
    double length;
    // A pointer to member lets the table name the field that each ruler controls.
    double StaticGraphDoc::*field;
    double expected;
  } cases[] = {{StaticGraphDoc::kTop2b, 50, &StaticGraphDoc::width, 100},
               {StaticGraphDoc::kTop2b, 40000, &StaticGraphDoc::width, 30000},
               {StaticGraphDoc::kLeft2b, 40000, &StaticGraphDoc::height, 30000},
               {StaticGraphDoc::kTop2a, 5, &StaticGraphDoc::left_margin, 20}};
  for (const Case& c : cases) {
    // A document per case keeps one ruler's fixed length from affecting the next. The plot is held
    // between 100 and 30000, and the left margin does not go below 20.
    StaticGraphDoc d("clamp", nullptr);
    d.rulers[c.ruler].frameh = 1;
    d.rulers[c.ruler].width = c.length;
    d.StaticGraphDoc_Layout(dc);
    EXPECT_DOUBLE_EQ(d.*c.field, c.expected) << c.ruler << " " << c.length;
  }
}

TEST_F(DocumentTest, TheTitleAddsFourMillimetresToItsExtent) {
  doc.main_title.label.clear();
  doc.StaticGraphDoc_Layout(dc);
  // Without a title a bare 100 remains above the upper axis.
  EXPECT_DOUBLE_EQ(doc.top_margin, 100 + doc.axis_x2.extent_h);
  doc.main_title.label = "T";
  doc.main_title.framev = 2;
  doc.main_title.height = 250;
  // The text is far lower than the 250 set as height, so the height decides the extent. The margin
  // is then 250 + 400 = 650 plus the upper axis.
  doc.main_title.text_height.SetCustom(20, 50);
  doc.StaticGraphDoc_Layout(dc);
  EXPECT_DOUBLE_EQ(doc.main_title.extent_h, 250);
  EXPECT_DOUBLE_EQ(doc.top_margin, 650 + doc.axis_x2.extent_h);
  EXPECT_DOUBLE_EQ(doc.margin_box.width, doc.left_margin + doc.width + doc.right_margin);
  // The margin box is placed relative to the plot box, and y grows downwards, so its top lies at
  // minus the top margin.
  EXPECT_DOUBLE_EQ(doc.margin_box.anchory, -doc.top_margin);
}

TEST(DeviceMapping, ClosedForms) {
  // The tighter direction decides: 15000 / 30000 = 0.5 against 0.75. The result is 0.96 of that,
  // 0.48, which leaves a small border.
  EXPECT_DOUBLE_EQ(FitZoom(15000, 15000, 30000, 20000), 0.48);
  // The offset counts two and a half times: (5100 - 250) pixels at 600 per inch are 4850 x 2540 /
  // 600 = 20531.67 units.
  EXPECT_NEAR(PrinterUsable(5100, 100, 600), 20531.67, 0.005);
}

TEST_F(DocumentTest, ScrollFractionMovesTheOriginByItsShareOfTheOverflow) {
  // A window of 100 x 100 pixels at 2540 per inch: 100 units, far less than the page.
  doc.scroll_fraction[0] = doc.scroll_fraction[1] = 0.5;
  doc.MetaFileOLD(dc, nullptr);  // no window: an extent of 0
  // With an extent of 0 the whole page is overflow, so half of the page size is scrolled away. The
  // origin stays free of the scroll offset.
  EXPECT_DOUBLE_EQ(doc.scroll_offset[0], 0.5 * doc.PageWidth());
  EXPECT_DOUBLE_EQ(doc.scroll_offset[1], 0.5 * doc.PageHeight());
  EXPECT_DOUBLE_EQ(doc.origin[0], -doc.left_margin - doc.left_band);
}

TEST_F(DocumentTest, ExportKeepsTheZoomAndGivesAPictureOfTheMarginBox) {
  // The export must leave the screen settings as they were, so they are given values here that can
  // be told from a zoom of 1.
  doc.SetZoomAll(0.5, 0.5);
  doc.fit_to_window = 1;
  // The clipboard is emptied first, so a picture found afterwards can only come from this export.
  platform::ResetClipboard();
  EXPECT_EQ(doc.ClipEnhanced(0), 1);
  EXPECT_EQ(doc.zoomx, 0.5);
  EXPECT_EQ(doc.axis_x1.zoomy, 0.5);
  EXPECT_EQ(doc.fit_to_window, 1);
  platform::draw::Picture picture;
  ASSERT_TRUE(platform::draw::GetClipboardPicture(&picture));
  // Page units are already 0.01 mm, so the box size carries over without a factor and only its
  // fraction is cut.
  EXPECT_EQ(picture.width_01mm, static_cast<int>(doc.margin_box.width));
  EXPECT_EQ(picture.height_01mm, static_cast<int>(doc.margin_box.height));
  EXPECT_FALSE(picture.list.ops.empty());
}

TEST_F(DocumentTest, PrinterSkipsElementsThatDoNotPrintUnlessDrawAll) {
  doc.main_title.canprint = 0;
  auto title_drawn = [&](int mode) {
    // At 2540 dots per inch one device unit is 0.01 mm, the same as a page unit. Each call draws
    // on a page of its own, so an earlier title cannot be found again.
    platform::HDC page = platform::CreateRecordingDC(30000, 20000, 2540);
    // Drawing relies on the positions that Layout works out for this device, so the layout comes
    // first.
    doc.StaticGraphDoc_Layout(page);
    doc.StaticGraphDoc_DrawAll(page, mode);
    bool found = false;
    for (const auto& op : platform::DisplayListOf(page).ops)
      if (op.kind == platform::draw::OpKind::kText && op.text->text == "Main Title") found = true;
    platform::DeleteDC(page);
    return found;
  };
  // Mode 2 is the printer and respects canprint, mode 1 ignores it. With draw_all on, the printer
  // draws the title as well.
  EXPECT_FALSE(title_drawn(2));
  EXPECT_TRUE(title_drawn(1));
  doc.SetOption(1, 1, 0);
  EXPECT_TRUE(title_drawn(2));
}

TEST_F(DocumentTest, TestDataGivesThreeCurvesInsideThePlotBox) {
  doc.StaticGraphDoc_PushTestData();
  ASSERT_EQ(doc.llist.size(), 3u);
  EXPECT_DOUBLE_EQ(doc.axis_x1.data_max, 10);
  // The grid has 41 points from 0 to 10, a step of 0.25. The trough lies at 3 pi / 2, about 4.712,
  // and the nearest grid point is 4.75.
  EXPECT_DOUBLE_EQ(doc.axis_y1.data_min,
                   std::sin(4.75));  // the sine at the grid point nearest its trough
  doc.StaticGraphDoc_Layout(dc);
  // The curves are drawn directly here, so the document's corner points must be brought up to date
  // first.
  doc.UpdateGeometry();
  for (StaticGraphCurve* c : doc.llist) c->DrawPass2(dc, 0, 0);
  int polygons = 0;
  for (const auto& op : Ops()) {
    if (op.kind != platform::draw::OpKind::kPolygon) continue;
    ++polygons;
    for (const auto& p : op.points) {  // symbols stay within the plot box and its margins
      EXPECT_GE(p.x, doc.px[1] - doc.left_margin);
      EXPECT_LE(p.x, doc.px[7] + doc.right_margin);
    }
  }
  EXPECT_GE(polygons, 2 * 41);  // the squares and stars of two curves
  // A swap returns the number of curves. Index 3 is one past the last of three and gives -1.
  EXPECT_EQ(doc.StaticGraphDoc_SwapCurves(0, 2), 3);
  EXPECT_EQ(doc.llist[0]->legend_text(), "x/10 - 0.5");
  EXPECT_EQ(doc.StaticGraphDoc_SwapCurves(0, 3), -1);
}

TEST_F(DocumentTest, PaintWithoutDeviceDrawsNothing) {
  // A null device must simply be passed over. The second call paints for real and clears the
  // pending layout.
  doc.StaticGraphDoc_Paint(nullptr);
  doc.StaticGraphDoc_Paint(dc);
  EXPECT_FALSE(Ops().empty());
  EXPECT_EQ(doc.layout_pending, 0);
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

TEST(StaticGraphObjects, StartUpBuildsTheTesterAndSevenOwnerlessTemplates) {
  // Other documents may already be registered, so the counts are compared with the number found
  // here.
  const std::size_t before = StaticGraphDocList().docs.size();
  {
    StaticGraphObjects objects;
    EXPECT_EQ(StaticGraphObjects::Current(), &objects);
    EXPECT_EQ(objects.document->name, "tester");
    EXPECT_EQ(objects.document->window, nullptr);
    EXPECT_EQ(StaticGraphDocList().docs.size(), before + 1);
    for (int style : {1, 2, 3, 4, 5, 6, 7}) EXPECT_EQ(objects.Template(style).owner, nullptr);
    // A scheme setting box of style 6 copies the note template's references.
    objects.note->outline_color.def = -9990;
    StaticGraphSchemeBox box;
    box.CopyTemplateRefs(SchemeBoxTemplate(6));
    EXPECT_EQ(box.outline_color.def, -9990);
  }
  // The end of the block must clear the global pointer and take the tester document off the
  // registry.
  EXPECT_EQ(StaticGraphObjects::Current(), nullptr);
  EXPECT_EQ(StaticGraphDocList().docs.size(), before);
}

}  // namespace
}  // namespace zt

#include "graphs/static/document_window.h"
#include "platform/menu.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"

namespace zt {
namespace {

using namespace platform;

TEST_F(DocumentTest, TheWindowPaintsScrollsAndRunsItsMenuCommands) {
  // The window class has to exist before a window of that class can be created.
  ASSERT_TRUE(RegisterStaticGraphWindowClass());
  HWND w = StaticGraphDoc_CreateWindow(&doc, nullptr, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(GetWindowTextS(w), "ZoltaStaticGraph[tester]");
  HMENU bar = GetMenu(w);
  ASSERT_EQ(GetMenuItemCount(bar), 4);
  EXPECT_NE(GetMenuState(bar, 1204, MF_BYCOMMAND) & MF_GRAYED, 0u);  // Open has no operation
  EXPECT_EQ(GetMenuState(bar, 1205, MF_BYCOMMAND) & MF_GRAYED, 0u);

  // Command 1413 loads the test data, hence three curves. A return of 0, as for 1402, means that
  // the command was not carried out.
  EXPECT_EQ(StaticGraphDoc_Command(&doc, 1413), 1);
  EXPECT_EQ(doc.llist.size(), 3u);
  EXPECT_EQ(StaticGraphDoc_Command(&doc, 1402), 0);
  // Choosing a fixed percentage turns fitting to the window off, and 2201 turns it on again.
  EXPECT_EQ(StaticGraphDoc_Command(&doc, 2205), 1);  // 75%
  EXPECT_DOUBLE_EQ(doc.axis_x1.zoomx, 0.75);
  EXPECT_EQ(doc.fit_to_window, 0);
  EXPECT_EQ(StaticGraphDoc_Command(&doc, 2201), 1);
  EXPECT_EQ(doc.fit_to_window, 1);
  StaticGraphDoc_Command(&doc, 2206);

  // The thumb position is a share of a range of 30000, so 15000 gives a fraction of 0.5.
  SendMessage(w, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 15000), 0);
  EXPECT_DOUBLE_EQ(doc.scroll_fraction[0], 0.5);
  // Forces the paint now instead of waiting for the message loop, so the checks below see a
  // finished layout and picture.
  UpdateWindow(w);
  EXPECT_EQ(doc.layout_pending, 0);
  bool title = false;
  for (const auto& op : WindowContents(w).ops)
    if (op.kind == draw::OpKind::kText && op.text->text == "Main Title") title = true;
  EXPECT_TRUE(title);
  // Destroying the window must also clear the document's handle, because the document lives on.
  DestroyWindow(w);
  EXPECT_EQ(doc.window, nullptr);
}

// The page point under a client point, and back, as the window maps them.
POINT PageOf(HWND w, StaticGraphDoc& doc, POINT client) {
  HDC dc = GetDC(w);
  doc.MetaFileOLD(dc, w);
  DPtoLP(dc, &client, 1);
  ReleaseDC(w, dc);
  return client;
}
POINT ClientOf(HWND w, StaticGraphDoc& doc, double x, double y) {
  HDC dc = GetDC(w);
  doc.MetaFileOLD(dc, w);
  // Points are whole numbers, so page coordinates are rounded. A trip to pixels and back can shift
  // them slightly, which is why the tests allow a tolerance of 1.
  POINT p{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
  LPtoDP(dc, &p, 1);
  ReleaseDC(w, dc);
  return p;
}

// A press, moves and a release of the left button, a repaint after each
// step as the desktop would.
void Drag(HWND w, POINT from, POINT to) {
  SendMessage(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
  UpdateWindow(w);
  // A stop halfway gives the drag two moves, so a step that added up wrongly between moves would
  // show in the end position.
  const POINT mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
  for (POINT p : {mid, to}) {
    SendMessage(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    UpdateWindow(w);
  }
  // The button flag is gone from the release, and the point is that of the last move, so the
  // release itself adds no distance.
  SendMessage(w, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
  UpdateWindow(w);
}

// A box drawn for the pending element of "add box" becomes a note on the
// page; a drag of its right handle widens it with its left edge kept, and a
// drag of its body moves it, its band following the mouse meanwhile.
TEST_F(DocumentTest, TheMouseDrawsAPendingBoxThenResizesAndMovesIt) {
  ASSERT_TRUE(RegisterStaticGraphWindowClass());
  HWND w = StaticGraphDoc_CreateWindow(&doc, nullptr, 0);
  ASSERT_NE(w, nullptr);
  UpdateWindow(w);
  // Cancels a dialog that comes up on the way, since nothing else in this test would answer it.
  SetDialogResponder([](const DialogRequest& r) {
    EndDialogWith(r, IDCANCEL);
    return false;
  });
  // The command takes a page point, so the title's centre is brought up to date before it is
  // passed on.
  doc.main_title.UpdateGeometry();
  EXPECT_EQ(doc.main_title.PopupCommand(2004, doc.main_title.px[8], doc.main_title.py[8]), 2);
  ASSERT_NE(doc.pending, nullptr);
  // The plain pointer stays valid when ownership passes from pending to the element list, and it
  // identifies the note afterwards.
  StaticGraphElement* note = doc.pending.get();
  const int count = doc.elist_count;

  const POINT a{200, 300}, b{320, 360};
  Drag(w, a, b);
  EXPECT_EQ(doc.pending, nullptr);
  ASSERT_EQ(doc.elist_count, count + 1);
  EXPECT_EQ(doc.elist[static_cast<std::size_t>(count)], note);
  EXPECT_EQ(note->isdyn, 1);
  // Both corners are mapped after the drag, with the mapping the window uses now. The 120 by 60
  // pixel box is then compared in page units.
  const POINT pa = PageOf(w, doc, a), pb = PageOf(w, doc, b);
  note->UpdateGeometry();
  EXPECT_NEAR(note->px[3], pa.x, 1);
  EXPECT_NEAR(note->py[3], pa.y, 1);
  EXPECT_NEAR(note->px[5] - note->px[3], pb.x - pa.x, 1);
  // Point 1 is the bottom left and point 3 the top left, so the difference is the height.
  EXPECT_NEAR(note->py[1] - note->py[3], pb.y - pa.y, 1);
  EXPECT_TRUE(WindowOverlay(w).ops.empty());  // the placement band went with the paint

  // A click selects it; the repaint shows its band and handles.
  const POINT centre = ClientOf(w, doc, note->px[8], note->py[8]);
  // Press and release at the same point make a click, which selects the note without moving it.
  SendMessage(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
  SendMessage(w, WM_LBUTTONUP, 0, MAKELPARAM(centre.x, centre.y));
  UpdateWindow(w);
  ASSERT_EQ(doc.selection_count, 1);
  // The selection holds the index in elist, not a pointer. The note was added last, so its index
  // is the old count.
  EXPECT_EQ(doc.selection[0], count);
  EXPECT_FALSE(WindowOverlay(w).ops.empty());
  StaticGraphElement* handle = nullptr;
  // The handle is found by its reference point: 6 is the right centre, the one that changes only
  // the width.
  for (int i = 0; i < doc.control_box_count; ++i)
    if (doc.control_box_stack[static_cast<std::size_t>(i)]->refpt == 6)
      handle = doc.control_box_stack[static_cast<std::size_t>(i)];
  ASSERT_NE(handle, nullptr);

  // The left edge and the width are saved before the drag, because the note itself is changed by
  // it.
  const double left = note->px[2], width = note->px[6] - note->px[2];
  const POINT grab = ClientOf(w, doc, handle->px[8], handle->py[8]);
  Drag(w, grab, POINT{grab.x + 40, grab.y});
  // Both pixel positions go through the same mapping, so their difference is the 40 pixels of the
  // drag in page units.
  const POINT moved = PageOf(w, doc, POINT{grab.x + 40, grab.y}), held = PageOf(w, doc, grab);
  note->UpdateGeometry();
  EXPECT_NEAR(note->px[2], left, 1);
  EXPECT_NEAR(note->px[6] - note->px[2], width + (moved.x - held.x), 1);

  const double x3 = note->px[3], y3 = note->py[3];
  const POINT body = ClientOf(w, doc, note->px[8], note->py[8]);
  // The steps are sent one by one here, not through Drag, because the overlay has to be looked at
  // between the move and the release.
  SendMessage(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(body.x, body.y));
  SendMessage(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(body.x + 30, body.y + 20));
  // This is a copy of the overlay's ops, so the repaint cannot change what it is compared with.
  const auto band = WindowOverlay(w).ops;
  UpdateWindow(w);
  EXPECT_EQ(WindowOverlay(w).ops,
            band);  // a repaint mid-drag keeps the band where the mouse has it
  SendMessage(w, WM_LBUTTONUP, 0, MAKELPARAM(body.x + 30, body.y + 20));
  UpdateWindow(w);
  const POINT from = PageOf(w, doc, body), to = PageOf(w, doc, POINT{body.x + 30, body.y + 20});
  note->UpdateGeometry();
  // The top left corner must have moved by the mouse's own path, 30 pixels across and 20 down, in
  // page units.
  EXPECT_NEAR(note->px[3] - x3, to.x - from.x, 1);
  EXPECT_NEAR(note->py[3] - y3, to.y - from.y, 1);
  DestroyWindow(w);
}

}  // namespace
}  // namespace zt

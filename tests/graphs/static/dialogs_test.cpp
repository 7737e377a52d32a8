// The style pickers, the colour dialog and the legend dialog, driven as a
// user drives them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "graphs/static/document.h"
#include "graphs/static/legend_dialog.h"
#include "graphs/static/style_pickers.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/graphs/static/static_graph_env.h"

namespace zt {
namespace {

using namespace platform;

TEST(ColourDialog, PalettesAndClicks) {
  // The grey ramp ends at 1 and 254, not at 0 and 255.
  const int greys[9] = {1, 31, 63, 95, 127, 159, 191, 223, 254};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(GetRValue(ColourDialogGrey(i)), greys[i]) << i;
  EXPECT_EQ(ColourCubeIndex(0, 5, 0), 90);
  EXPECT_EQ(ColourCubeColour(90), RGB(255, 0, 0));
  int grey, cube;
  // One of the two results is -1, so the dialog marks a cell in one palette only. Pure red is
  // exact in the cube, and the greys come no nearer.
  NearestColourCells(RGB(255, 0, 0), &grey, &cube);
  EXPECT_EQ(cube, 90);
  EXPECT_EQ(grey, -1);
  NearestColourCells(RGB(127, 127, 127), &grey, &cube);
  EXPECT_EQ(grey, 4);  // the grey is exact: no cube cell is strictly nearer
  EXPECT_EQ(cube, -1);
  // The first argument is the height as a fraction of nine rows, so 3.5 / 9 is the middle of row
  // 3. The second picks the left or right half.
  EXPECT_EQ(StandardColourAt(3.5 / 9, 1.0), 12);  // row 3, right half
  EXPECT_EQ(StandardColourAt(3.5 / 9, 0.2), 5);
  EXPECT_EQ(StandardColourAt(0.0, 0.7), 2);
  // The far edge works out as row 9, one past the last row, and must still give a colour code.
  EXPECT_EQ(StandardColourAt(1.0, 0.7), 1);
}

class LegendDialogTest : public StaticGraphTest {
 protected:
  void SetUp() override {
    StaticGraphTest::SetUp();
    // The document is built only after the base fixture has been set up.
    doc = std::make_unique<StaticGraphDoc>("dialog", nullptr);
  }
  void Curves(int n) {
    for (int i = 0; i < n; ++i) {
      auto c = std::make_unique<StaticGraphCurve>();
      c->owner = doc.get();
      c->SetLegendText("curve " + std::to_string(i));
      doc->llist.push_back(c.get());
      curves.push_back(std::move(c));
    }
  }
  // Opens the legend dialog and runs the script in it, then OK.
  void Run(const std::function<void(HWND)>& script) {
    // The dialog is driven from inside the DoubleClick call, so the responder has to be in place
    // before it. The script works on the open dialog, and the click on OK then stores its changes.
    SetDialogResponder([&](const DialogRequest& r) {
      if (r.template_name == "STATIC_LEGEND_DLG") {
        script(r.dialog);
        UserClick(GetDlgItem(r.dialog, IDOK));
      }
      return false;
    });
    EXPECT_EQ(doc->legend.DoubleClick(nullptr), 1);
    // The responder refers to the script and to locals of this call, so it is taken out before the
    // call returns.
    SetDialogResponder(nullptr);
  }
  // List 3004 has the default line style as item 0 and curve i as item i + 1, so three curves make
  // four items.
  static int Count(HWND d) {
    return static_cast<int>(SendDlgItemMessage(d, 3004, LB_GETCOUNT, 0, 0));
  }
  // LB_GETSEL gives -1 for an index outside the list, and the comparison counts that as not
  // selected.
  static bool Selected(HWND d, int i) { return SendDlgItemMessage(d, 3004, LB_GETSEL, i, 0) > 0; }
  // Reads the code stored with the selected item, not its position. Without a selection it returns
  // -99999, which none of the tests expects as a code.
  static int ComboData(HWND d, int id) {
    const auto i = SendDlgItemMessage(d, id, CB_GETCURSEL, 0, 0);
    return i < 0 ? -99999 : static_cast<int>(SendDlgItemMessage(d, id, CB_GETITEMDATA, i, 0));
  }
  std::unique_ptr<StaticGraphDoc> doc;
  std::vector<std::unique_ptr<StaticGraphCurve>> curves;
};

TEST_F(LegendDialogTest, WithoutCurvesOnlyTheDefaultLineStyle) {
  doc->scheme_set.curvebase.linecolor.index = -8998;
  Run([&](HWND d) {
    EXPECT_EQ(Count(d), 1);
    // The text box belongs to a curve, so with no curves it is disabled.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 3002)));
    EXPECT_EQ(ComboData(d, 3005), -8999);  // -8998 shows as the first negative item, "default"
  });
}

TEST_F(LegendDialogTest, TwoSelectedCurvesAreRecolouredAtOnce) {
  Curves(3);
  Run([&](HWND d) {
    ASSERT_EQ(Count(d), 4);
    EXPECT_TRUE(Selected(d, 1));
    // The dialog opens with curve 0 selected, and the true argument adds to that selection instead
    // of replacing it.
    UserSelect(GetDlgItem(d, 3004), 3, true);  // curves 0 and 2
    UserSelect(GetDlgItem(d, 3005), 4);        // code 9 ("Blue, Dk.")
  });
  EXPECT_EQ(curves[0]->curve_style.linecolor.index, 9);
  EXPECT_EQ(curves[2]->curve_style.linecolor.index, 9);
  EXPECT_NE(curves[1]->curve_style.linecolor.index, 9);
}

TEST_F(LegendDialogTest, MoveUpMovesTheSelectedBlockPastTheCurveAbove) {
  Curves(4);
  Run([&](HWND d) {
    // This call replaces the selection made on opening, and the next one extends it, so curve 0 is
    // not part of the block.
    UserSelect(GetDlgItem(d, 3004), 2);
    UserSelect(GetDlgItem(d, 3004), 3, true);  // curves 1 and 2
    UserClick(GetDlgItem(d, 3014));
    // The selection moves with its curves from items 2 and 3 to items 1 and 2, so a second click
    // would act on the same block.
    EXPECT_TRUE(Selected(d, 1));
    EXPECT_TRUE(Selected(d, 2));
    EXPECT_FALSE(Selected(d, 3));
  });
  const StaticGraphCurve* order[4] = {curves[1].get(), curves[2].get(), curves[0].get(),
                                      curves[3].get()};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(doc->llist[i], order[i]) << i;
  Run([&](HWND d) {
    // Item 1 is now curve 1, since the first run has changed the order. It has no curve above it
    // to pass.
    UserSelect(GetDlgItem(d, 3004), 1);  // the top curve stays
    UserClick(GetDlgItem(d, 3014));
  });
  EXPECT_EQ(doc->llist[0], curves[1].get());
}

TEST_F(LegendDialogTest, NegativeSymbolSkipIsStoredAsZeroAndTextsFollowTheEdit) {
  Curves(2);
  Run([&](HWND d) {
    SetDlgItemText(d, 3013, "-3");
    // The box is emptied first so that it ends up holding just the typed text. Only curve 0 is
    // selected, so curve 1 keeps its own text.
    SetDlgItemText(d, 3002, "");
    UserType(GetDlgItem(d, 3002), "new text");
  });
  EXPECT_EQ(doc->legend.symskip, 0);
  EXPECT_EQ(curves[0]->legend_text(), "new text");
  EXPECT_EQ(curves[1]->legend_text(), "curve 1");
}

TEST_F(LegendDialogTest, CustomSizeAsksInMillimetres) {
  Curves(1);
  curves[0]->curve_style.symbolsize.pickabs = 250;
  std::string shown;
  // One responder serves both dialogs and tells them apart by template name, because choosing the
  // custom size brings up the input dialog as well.
  SetDialogResponder([&](const DialogRequest& r) {
    if (r.template_name == "STATIC_INPUT_DLG") {
      shown = GetDlgItemTextS(r.dialog, 3002);
      SetDlgItemText(r.dialog, 3002, "4");
      UserClick(GetDlgItem(r.dialog, IDOK));
    } else if (r.template_name == "STATIC_LEGEND_DLG") {
      const HWND list = GetDlgItem(r.dialog, 3011);
      // The custom entry is the last in the list, so its position is taken from the item count.
      UserSelect(list, static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0)) - 1);  // Custom (mm)
      UserClick(GetDlgItem(r.dialog, IDOK));
    }
    return false;
  });
  doc->legend.DoubleClick(nullptr);
  SetDialogResponder(nullptr);
  // The dialog shows units of 0.01 mm as millimetres: 250 as 2.5. The 4 typed in comes back as
  // 400.
  EXPECT_EQ(shown, "2.5");
  EXPECT_EQ(curves[0]->curve_style.symbolsize.index, 20);
  EXPECT_DOUBLE_EQ(curves[0]->curve_style.symbolsize.pickabs, 400);
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

using namespace platform;

class AxisDialogTest : public StaticGraphTest {
 protected:
  // Works like the legend's Run: the script acts while Edit holds the dialog open, and OK stores
  // the result in the axis.
  void Run(StaticGraphAxis& axis, const std::function<void(HWND)>& script) {
    SetDialogResponder([&](const DialogRequest& r) {
      if (r.template_name == "STATIC_AXIS_DLG") {
        script(r.dialog);
        UserClick(GetDlgItem(r.dialog, IDOK));
      }
      return false;
    });
    EXPECT_EQ(axis.Edit(), 1);
    SetDialogResponder(nullptr);
  }
  StaticGraphDoc doc{"axes", nullptr};
};

TEST_F(AxisDialogTest, AutoTickMaximumDisablesItsBoxAndShowsTheComputedValue) {
  StaticGraphCurve curve;  // the data range 0.3 .. 9.6, which the dialog reads
  curve.owner = &doc;
  curve.xs = {0.3, 9.6};
  curve.ys = {0, 1};
  doc.llist.push_back(&curve);
  // Mode 1 follows the data, so the computed tick maximum is the last multiple of 2 inside it, 8
  // for data up to 9.6.
  doc.axis_x1.axismaxmode = 1;
  Run(doc.axis_x1, [&](HWND d) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 3305)));
    // Ticking the auto box must act at once, before OK: the number box is disabled and refilled
    // with the computed value.
    UserClick(GetDlgItem(d, 3314));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 3305)));
    EXPECT_EQ(GetDlgItemTextS(d, 3305), "8");  // the inner last tick of a step of 2
  });
  EXPECT_EQ(doc.axis_x1.tickmaxauto, 1);
}

TEST_F(AxisDialogTest, MirrorNeedsAPartnerAndTheLineColourIsTheAxisColour) {
  // Both axes start with mirror on, but X1 has no partner to mirror. OK therefore clears its flag,
  // while X2 keeps its own.
  doc.axis_x1.mirror = 1;
  doc.axis_x2.mirror = 1;
  Run(doc.axis_x1, [&](HWND d) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 3351)));
    UserSelect(GetDlgItem(d, 3328), 4);  // "Blue, Dk." (code 9)
  });
  EXPECT_EQ(doc.axis_x1.mirror, 0);
  EXPECT_EQ(doc.axis_x1.foreground.index, 9);
  Run(doc.axis_x2, [&](HWND d) { EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 3351))); });
  EXPECT_EQ(doc.axis_x2.mirror, 1);
}

}  // namespace
}  // namespace zt

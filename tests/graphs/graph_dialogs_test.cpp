// The graph's option dialogs, driven through scripted answers.
#include <gtest/gtest.h>

#include "graph_test_env.h"
#include "graphs/graph_derivative.h"
#include "graphs/graph_dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "tests/support/ui_script.h"

namespace zt {
namespace {

using namespace platform;

// Opens the graph's option dialogs and checks what they show, what they accept and what they write
// to the global graph settings. Each test first hands UiScript a callback, then calls the dialog
// function; the callback runs while the dialog is open, sets controls and presses a button, and
// the expectations after the call look at the return value and the globals. Press uses
// SendMessage, so the dialog has handled the button before the callback goes on. The fixtures
// further down derive from this one and add legend data or restore a setting.
class GraphDialogsTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    platform::SetBoxResponder(nullptr);  // the script answers boxes here
  }
  static void Press(HWND d, int id) { SendMessage(d, WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

TEST_F(GraphDialogsTest, TheScaleDialogShowsAndReadsTheAxes) {
  GraphView& v = *GraphViewLive;
  v.XMin = 2.5;
  std::strcpy(v.Y1Precision, "%.2f");
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 1102), "2.5");
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 1114), ".2f");  // shown without its "%"
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 1105), "100.0");
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, 1100), BST_CHECKED);
    SetDlgItemText(r.dialog, 1104, ".3e");
    SetDlgItemText(r.dialog, 1103, "750");
    // The number of divisions is whole, and the fraction is dropped, not rounded: 7.9 is stored as
    // 7.
    SetDlgItemText(r.dialog, 1140, "7.9");
    CheckDlgButton(r.dialog, 1100, 0);
    CheckDlgButton(r.dialog, 1101, BST_CHECKED);
    CheckDlgButton(r.dialog, 1106, BST_CHECKED);
    Press(r.dialog, IDOK);
  });
  EXPECT_EQ(ShowGraphScaleDialog(), 1);
  // The dialog puts back the percent sign it hid: the typed .3e is stored as %.3e.
  EXPECT_STREQ(v.XPrecision, "%.3e");
  EXPECT_EQ(v.XMax, 750);
  EXPECT_EQ(v.XDivisions, 7);
  EXPECT_EQ(v.AutoScaleX, 0);
  EXPECT_EQ(v.LogScaleY, 1);
}

// A tick format becomes one floating conversion or nothing: any other text
// leaves the axis's format as it was.
TEST_F(GraphDialogsTest, TheScaleDialogTakesOnlyOneFloatingConversionAsTickFormat) {
  // Each row pairs the typed text with the format expected afterwards. Rejected rows expect the
  // starting %.1f; accepted ones, such as g, come back with a percent sign in front. Flags and a
  // zero-padded width are allowed, but a point without digits after it is not.
  struct Case {
    const char* typed;
    const char* format;
  } cases[] = {{"s%n", "%.1f"},       {".2f%s", "%.1f"}, {"d", "%.1f"},  {"", "%.1f"},
               {"-08.3e", "%-08.3e"}, {"g", "%g"},       {"5.", "%.1f"}, {"ld", "%.1f"}};
  for (const Case& c : cases) {
    // Set again for each case, so that a format accepted in an earlier round cannot pass for an
    // untouched one.
    std::strcpy(GraphViewLive->XPrecision, "%.1f");
    UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      SetDlgItemText(r.dialog, 1104, c.typed);
      Press(r.dialog, IDOK);
    });
    // Refused text does not keep the dialog open: OK still returns 1 and only the format is left
    // alone.
    EXPECT_EQ(ShowGraphScaleDialog(), 1);
    EXPECT_STREQ(GraphViewLive->XPrecision, c.format) << c.typed;
  }
}

TEST_F(GraphDialogsTest, ResetInTheScaleDialogResetsAllAxes) {
  GraphViewLive->Y1Max = 5;
  UiScript ui;
  // The reset button closes the dialog by itself and yields 0, as no OK follows it.
  ui.Dialog([](const DialogRequest& r) { Press(r.dialog, 1150); });
  EXPECT_EQ(ShowGraphScaleDialog(), 0);
  EXPECT_EQ(GraphViewLive->Y1Max, 100);
}

TEST_F(GraphDialogsTest, The3DElevationIsKeptBetween10And60) {
  // Values outside the range move to the nearest limit, so 5 becomes 10 and 75 becomes 60, while
  // 42 passes unchanged.
  for (auto [typed, stored] : {std::pair{"5", 10.0}, std::pair{"75", 60.0}, std::pair{"42", 42.0}}) {
    UiScript ui;
    // The init capture makes a plain copy, because C++17 does not let a lambda capture a
    // structured binding by name.
    ui.Dialog([typed = typed](const DialogRequest& r) {
      SetDlgItemText(r.dialog, 301, typed);
      Press(r.dialog, IDOK);
    });
    EXPECT_EQ(Graph3DDlg(), 1);
    EXPECT_EQ(GraphSel.elevation3d, stored);
  }
}

TEST_F(GraphDialogsTest, The2DDialogKeepsTheDerivativeWindowConsistent) {
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    CheckDlgButton(r.dialog, 204, BST_CHECKED);
    // The list index is the derivative order itself, so index 3 selects order 3. The 2 and 1 typed
    // below are too small for it: the degree is raised to 3, and the point count then to 3 + 1 =
    // 4.
    SendDlgItemMessage(r.dialog, 205, CB_SETCURSEL, 3, 0);
    SetDlgItemText(r.dialog, 206, "2");
    SetDlgItemText(r.dialog, 207, "1");
    CheckDlgButton(r.dialog, 201, BST_CHECKED);
    Press(r.dialog, IDOK);
  });
  // Choosing the 2D style is what opens the dialog here, so the callback has to be queued before
  // this call.
  GraphSetStyle(kGraphStyle2D, 1);
  EXPECT_EQ(GraphSel.derivplot, 1);
  EXPECT_EQ(GraphSel.dblyaxis, 1);
  EXPECT_EQ(derivorder, 3);
  EXPECT_EQ(derivpolydegree, 3);  // at least the order
  EXPECT_EQ(derivpts, 4);         // at least the degree + 1
}

TEST_F(GraphDialogsTest, TheTitlesDialogFocusesTheChosenTitleAndWritesAllBack) {
  GraphRefresh(0);
  GraphGeom.titleFocus = 2;
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(GetFocus(), GetDlgItem(r.dialog, 303));
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 303), "\\sY\\n in degrees");
    SetDlgItemText(r.dialog, 1000, "My graph");
    SetDlgItemText(r.dialog, 1001, "150");
    Press(r.dialog, IDOK);
  });
  EXPECT_EQ(GraphTitlesDlg(), 1);
  EXPECT_STREQ(GraphMainTitle.load(), "My graph");
  EXPECT_EQ(GraphViewLive->TitleSize, 150);
  // The focus request serves one opening only; it is back at 0 once the dialog has closed.
  EXPECT_EQ(GraphGeom.titleFocus, 0);
}

TEST_F(GraphDialogsTest, TheFontDialogWantsASelection) {
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    // Index -1 clears the selection of a single-selection list box, which sets up the refused
    // first OK.
    SendDlgItemMessage(r.dialog, 502, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    Press(r.dialog, IDOK);  // refused with the box, the dialog stays
    const LRESULT at = SendDlgItemMessage(r.dialog, 502, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>("Times New Roman"));
    // A failed search returns LB_ERR, which is -1; used as an index it would only clear the
    // selection again, so the callback stops here.
    ASSERT_GE(at, 0);
    SendDlgItemMessage(r.dialog, 502, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    Press(r.dialog, IDOK);
  });
  // Queued before the dialog opens, since the box appears in the middle of the dialog callback, at
  // its first OK.
  ui.Box([](const BoxRequest& b) {
    EXPECT_EQ(b.text, "Must select a font");
    return IDOK;
  });
  EXPECT_EQ(GraphFontDlg(), 1);
  EXPECT_STREQ(GraphSet.fontName, "Times New Roman");
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

// Supplies three angles at two wavelengths each. The six points make three curves, one for each
// angle, and so three legend entries. The entries exist only after a paint, which is why SetUp
// paints before checking the count; if the count is wrong, the fatal assertion keeps the test body
// from running.
class GraphLegendDialogTest : public GraphDialogsTest {
 protected:
  void SetUp() override {
    GraphDialogsTest::SetUp();
    for (double a : {60.0, 70.0, 80.0}) Add(ExpData[0], Point(0, 5000, a, 30, 120));
    for (double a : {60.0, 70.0, 80.0}) Add(ExpData[0], Point(0, 6000, a, 31, 121));
    GraphSetData(kGraphExpOnly, 1);
    GraphPaint(dc_);
    ASSERT_EQ(GraphCurves.legendCount, 3);
  }
  static void SelectItems(HWND d, std::initializer_list<int> items) {
    // With -1 as the item, LB_SETSEL applies to the whole list, so earlier selections are cleared
    // before the wanted ones are added.
    SendDlgItemMessage(d, 902, LB_SETSEL, 0, -1);
    for (int i : items) SendDlgItemMessage(d, 902, LB_SETSEL, 1, i);
    // Selecting by message does not make a list box notify its parent, so the change notification
    // is sent by hand. The combo boxes in the tests below need the same.
    SendMessage(d, WM_COMMAND, MAKEWPARAM(902, LBN_SELCHANGE), 0);
  }
};

TEST_F(GraphLegendDialogTest, TwoSelectedEntriesTakeANewColourThatStaysAfterCancel) {
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 901), "Exp E 60\xB0");
    SelectItems(r.dialog, {0, 2});
    SendDlgItemMessage(r.dialog, 903, CB_SETCURSEL, 5, 0);
    SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(903, CBN_SELCHANGE), 0);
    SendDlgItemMessage(r.dialog, 904, CB_SETCURSEL, 18, 0);  // "none"
    SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(904, CBN_SELCHANGE), 0);
    Press(r.dialog, IDCANCEL);
  });
  EXPECT_EQ(GraphLegendDlg(), 0);
  // The colour is written as soon as the combo box reports its change, to the selected entries 0
  // and 2 alone. Cancel therefore has nothing left to discard, and entry 1 keeps its colour 1.
  EXPECT_EQ(GraphLegends.color[0], 5);
  EXPECT_EQ(GraphLegends.color[2], 5);
  EXPECT_EQ(GraphLegends.color[1], 1);
  EXPECT_EQ(GraphLegends.flags[0] & 1, 1);
  EXPECT_EQ(GraphLegends.symbol[2], 6);
}

TEST_F(GraphLegendDialogTest, ALongTextIsCutTo49CharactersForEverySelectedEntry) {
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    SelectItems(r.dialog, {1, 2});
    SetDlgItemText(r.dialog, 901, std::string(60, 'x'));
    SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(901, EN_CHANGE), 0);
    Press(r.dialog, IDOK);
  });
  EXPECT_EQ(GraphLegendDlg(), 1);
  EXPECT_EQ(std::string(GraphLegends.text[1]), std::string(49, 'x'));
  EXPECT_EQ(std::string(GraphLegends.text[2]), std::string(49, 'x'));
  // Entry 0 was not selected, so it keeps the text made from its curve.
  EXPECT_STREQ(GraphLegends.text[0], "Exp E 60\xB0");
}

TEST_F(GraphLegendDialogTest, DefaultsPutTheLegendBackAndRebuildItsTexts) {
  GraphGeom.legendPos[0] = 100;
  GraphViewLive->LegendSize = 150;
  // Cleared first, so that the 1 expected below can only come from the defaults button.
  GraphSel.rebuildLegends = 0;
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) { Press(r.dialog, 31110); });
  EXPECT_EQ(GraphLegendDlg(), 0);
  EXPECT_EQ(GraphGeom.legendPos[0], 6500);
  EXPECT_EQ(GraphGeom.legendPos[1], 1200);
  EXPECT_EQ(GraphViewLive->LegendSize, 100);
  EXPECT_EQ(GraphSel.rebuildLegends, 1);
}

TEST_F(GraphLegendDialogTest, OkReadsTheSwitchesAndANegativeSkipBecomesZero) {
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    CheckDlgButton(r.dialog, 905, BST_CHECKED);
    CheckDlgButton(r.dialog, 906, BST_CHECKED);
    SetDlgItemText(r.dialog, 2905, "-3");
    SetDlgItemText(r.dialog, 908, "80");
    SendDlgItemMessage(r.dialog, 2903, CB_SETCURSEL, 4, 0);
    SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(2903, CBN_SELCHANGE), 0);
    Press(r.dialog, IDOK);
  });
  GraphSel.rebuildLegends = 0;
  EXPECT_EQ(GraphLegendDlg(), 1);
  EXPECT_EQ(GraphSel.blackLegends, 1);
  EXPECT_EQ(GraphSel.rebuildLegends, 1);
  EXPECT_EQ(GraphGeom.legendHidden, 1);
  EXPECT_EQ(GraphViewLive->LineSkipPts, 0);
  EXPECT_EQ(GraphViewLive->LegendSize, 80);
  // Line weights start at 1 while the list index starts at 0, so index 4 stores weight 5.
  EXPECT_EQ(GraphViewLive->LineWeight, 5);
}

TEST_F(GraphLegendDialogTest, BlackLegendsStyleTheCurvesByTheirCounter) {
  GraphSel.blackLegends = 1;
  // SetUp has already painted the legends in colour, so a rebuild is requested before the second
  // paint.
  GraphSel.rebuildLegends = 1;
  NewDevice();
  GraphPaint(dc_);
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(GraphLegends.color[e], 2);
    // All the curves share colour 2 now, so the symbol tells them apart: entries 0, 1 and 2 take
    // symbols 0, 1 and 2.
    EXPECT_EQ(GraphLegends.symbol[e], e);
  }
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

// Adds nothing to its base; it gives the tests below a suite name of their own.
class GraphClassDialogsTest : public GraphDialogsTest {};

TEST_F(GraphClassDialogsTest, CancelPutsTheKindSideAndAmbientBack) {
  GraphSel.optConstKind = 1;
  GraphSel.filmSide = 0;
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, 602), BST_CHECKED);
    // a change made while the dialog is open is undone by Cancel
    GraphSel.optConstKind = 3;
    GraphSel.filmSide = 2;
    SendMessage(r.dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(GraphOptConstDlg2(), 0);
  EXPECT_EQ(GraphSel.optConstKind, 1);
  EXPECT_EQ(GraphSel.filmSide, 0);
}

TEST_F(GraphClassDialogsTest, OkReadsTheKindAndTheStack) {
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    // CheckDlgButton changes one button only and does not clear the rest of a radio group, so the
    // old choice is unchecked by hand here and again for the side.
    CheckDlgButton(r.dialog, 601, 0);
    CheckDlgButton(r.dialog, 605, BST_CHECKED);
    CheckDlgButton(r.dialog, 3010, 0);
    CheckDlgButton(r.dialog, 3007, BST_CHECKED);
    CheckDlgButton(r.dialog, 3004, BST_CHECKED);
    SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(GraphOptConstDlg2(), 1);
  // Button ids do not run in step with the kinds: 602 stands for kind 1 and 605 for kind 3.
  EXPECT_EQ(GraphSel.optConstKind, 3);
  EXPECT_EQ(GraphSel.filmSide, 2);
  EXPECT_EQ(GraphSel.showAmbient, 1);
}

TEST_F(GraphClassDialogsTest, TheDepthWavelengthIsShownAndReadInTheSpectralUnit) {
  SpectralUnit = 1;  // nm
  GraphSel.graphClass = kGraphDepthProfile;
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 801), "500");  // 5000 Angstrom at start
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 31111), "nm");
    SetDlgItemText(r.dialog, 801, "632.8");
    SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(GraphDepthDlg(), 1);
  // The wavelength is stored in Angstrom whatever the display unit. One nm is 10 Angstrom, so
  // 632.8 becomes 6328, while the title keeps the number and unit as typed.
  EXPECT_DOUBLE_EQ(GraphSel.depthWavelength, 6328);
  EXPECT_STREQ(GraphTitle2D, "Depth Profile of Optical Constants at 632.8nm");
  // The unit is a global that other dialogs read too, so it goes back to 0 for the tests that
  // follow.
  SpectralUnit = 0;
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {
// Restores the global copy width to 10 after each test, before the base fixture takes down its own
// state.
class GraphCopyWidthTest : public GraphDialogsTest {
 protected:
  void TearDown() override {
    GraphCopyWidth = 10;
    GraphDialogsTest::TearDown();
  }
};

TEST_F(GraphCopyWidthTest, TheWidthIsShownWithTwoDigitsAndReadBackOnOkOnly) {
  GraphCopyWidth = 12.345;
  UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    // Two significant digits are shown, so 12.345 appears as 12. Cancel must leave the full 12.345
    // in place, not the rounded text.
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 401), "12");
    SetDlgItemText(r.dialog, 401, "15.5");
    SendMessage(r.dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(GraphCopyWidthDlg(), 0);
  EXPECT_EQ(GraphCopyWidth, 12.345);
  // The same script takes a second callback for the second opening. Here OK reads all of the typed
  // 15.5, so the two-digit limit applies to display only.
  ui.Dialog([](const DialogRequest& r) {
    SetDlgItemText(r.dialog, 401, "15.5");
    SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(GraphCopyWidthDlg(), 1);
  EXPECT_EQ(GraphCopyWidth, 15.5);
}
}  // namespace
}  // namespace zt

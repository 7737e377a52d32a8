// The graph window's menu, check marks and commands, the mouse in the
// window, the selections and titles, and the graph port's owner.
#include <gtest/gtest.h>

#include "core/graph_port.h"
#include "graph_test_env.h"
#include "graphs/graph_derivative.h"
#include "graphs/graph_owner.h"
#include "platform/draw/picture.h"
#include "platform/menu.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "platform/ui/dialog.h"
#include "tests/support/ui_script.h"

namespace zt {
namespace {

using namespace platform;

// Outlives a single test, so SetUp sets it back to false.
bool g_shift = false;
// Takes the place of the keyboard: the graph code asks this function for the shift state, and a
// test sets the answer through g_shift.
bool ShiftNow() { return g_shift; }

class GraphWindowTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    g_shift = false;
    SetGraphShiftFunction(&ShiftNow);
  }
  // The menu goes first, and only if the test built one through Bar.
  void TearDown() override {
    if (bar_) DestroyMenu(bar_);
    GraphTest::TearDown();
  }
  // Stores the menu in GraphMenuBar as well, so that graph commands renew the check marks on the
  // same menu that Checked reads. Call it before Checked or Grayed, and once per test, because
  // TearDown destroys only the last handle.
  HMENU Bar() {
    bar_ = CreateMenu();
    GraphMenuBuild(bar_);
    GraphMenuBar = bar_;
    return bar_;
  }
  bool Checked(int id) { return (GetMenuState(bar_, static_cast<UINT>(id), MF_BYCOMMAND) & MF_CHECKED) != 0; }
  bool Grayed(int id) { return (GetMenuState(bar_, static_cast<UINT>(id), MF_BYCOMMAND) & MF_GRAYED) != 0; }
  HMENU bar_ = nullptr;
};

TEST_F(GraphWindowTest, TheMenuHasFivePopupsWithTheSelectionChecked) {
  Bar();
  EXPECT_EQ(GetMenuItemCount(bar_), 5);
  EXPECT_EQ(GetMenuString(bar_, 3, MF_BYPOSITION), "&Type");
  EXPECT_TRUE(Checked(6010));
  EXPECT_TRUE(Checked(6019));
  EXPECT_TRUE(Checked(6038));
  EXPECT_FALSE(Checked(6020));
  EXPECT_EQ(GetMenuState(bar_, 6058, MF_BYCOMMAND), kMenuNoItem);  // without PrismMode
}

TEST_F(GraphWindowTest, EveryEntryIsEnabled) {
  Bar();
  for (int id = 6000; id <= 6063; ++id) {
    // An id without an entry returns kMenuNoItem, which is not a set of flags, so it must be
    // sorted out before Grayed masks it.
    if (GetMenuState(bar_, static_cast<UINT>(id), MF_BYCOMMAND) == kMenuNoItem) continue;
    EXPECT_FALSE(Grayed(id)) << id;
  }
}

TEST_F(GraphWindowTest, CommandsSelectAndRenewTheCheckMarks) {
  Bar();
  // A return of 0 means that the command was taken; the last two calls return 1, one for a foreign
  // id and one for a message that is no command.
  EXPECT_EQ(GraphWndCommand(WM_COMMAND, 6020), 0);
  EXPECT_EQ(GraphSel.quantity, 6020);
  EXPECT_TRUE(Checked(6020));
  EXPECT_FALSE(Checked(6019));
  EXPECT_EQ(GraphWndCommand(WM_COMMAND, 6013), 0);
  EXPECT_TRUE(Checked(6013));
  EXPECT_FALSE(Checked(6010));
  GraphSel.dblyaxis = 1;
  EXPECT_EQ(GraphWndCommand(WM_COMMAND, 6032), 0);  // Transmission clears the double axis
  EXPECT_EQ(GraphSel.dblyaxis, 0);
  EXPECT_EQ(GraphWndCommand(WM_COMMAND, 6039), 0);
  EXPECT_TRUE(Checked(6039));
  EXPECT_EQ(GraphWndCommand(WM_COMMAND, 5000), 1);  // not a graph command
  EXPECT_EQ(GraphWndCommand(WM_PAINT, 6020), 1);
}

TEST_F(GraphWindowTest, ShiftDifferenceNormalisesAndPlainDifferenceGoesBack) {
  // The same command, 6011, has two meanings: the shift state at the moment it runs decides
  // whether shiftMode becomes 1 or 0.
  g_shift = true;
  GraphWndCommand(WM_COMMAND, 6011);
  EXPECT_EQ(GraphSel.shiftMode, 1);
  EXPECT_EQ(GraphSel.graphClass, kGraphDifference);
  g_shift = false;
  GraphWndCommand(WM_COMMAND, 6011);
  EXPECT_EQ(GraphSel.shiftMode, 0);
}

TEST_F(GraphWindowTest, NormalisedDifferenceDividesByTheDeviation) {
  DataPoint e = Point(0, 5000, 70, 30, 120);
  // The difference is generated minus experimental, 30.5 - 30 = 0.5, and divided by this deviation
  // of 0.25 it gives 2.
  e.sigma1 = 0.25f;
  Add(ExpData[0], e);
  Add(GenData[0], Point(0, 5000, 70, 30.5, 120));
  GraphSel.shiftMode = 1;
  GraphSel.graphClass = kGraphDifference;
  GraphPaint(dc_);
  ASSERT_EQ(GraphCurves.pointCount, 1);
  EXPECT_NEAR(GraphCurves.y[0], 2, 1e-6);
}

TEST_F(GraphWindowTest, ADifferenceSkipsOnlyTheExperimentalPointWithoutAGeneratedOne) {
  for (double w : {4000.0, 5000.0, 6000.0}) Add(ExpData[0], Point(0, w, 70, 30, 120));
  // 5000 has no generated partner, so two of the three points remain, each with 31 - 30 = 1.
  for (double w : {4000.0, 6000.0}) Add(GenData[0], Point(0, w, 70, 31, 120));
  GraphSetData(kGraphDifference, 1);
  GraphPaint(dc_);
  ASSERT_EQ(GraphCurves.pointCount, 2);
  EXPECT_NEAR(GraphCurves.y[0], 1, 1e-6);
  EXPECT_STREQ(GraphLegends.text[0], "Diff E 70\xB0");
}

TEST_F(GraphWindowTest, GeneratedAndExperimentalDrawsBothAndTheTitleSaysSo) {
  Add(ExpData[0], Point(0, 5000, 70, 30, 120));
  Add(ExpData[0], Point(0, 6000, 70, 31, 120));
  Add(GenData[0], Point(0, 5000, 70, 30.2f, 120));
  Add(GenData[0], Point(0, 6000, 70, 31.2f, 120));
  // The titles depend on which sets hold points, so the refresh comes after the points are added.
  GraphRefresh(0);
  EXPECT_STREQ(GraphTitle2D, "Generated and Experimental");
  EXPECT_STREQ(GraphTitle3D, "Experimental Data");
  GraphPaint(dc_);
  EXPECT_EQ(GraphCurves.curveCount, 2);
  EXPECT_STREQ(GraphLegends.text[0], "Gen E 70\xB0");
  EXPECT_STREQ(GraphLegends.text[1], "Exp E 70\xB0");
  // in 3D both sets filled show the experimental curves only, the class stays
  GraphSetStyle(kGraphStyle3D, 0);
  NewDevice();
  GraphPaint(dc_);
  EXPECT_EQ(GraphCurves.curveCount, 1);
  EXPECT_EQ(GraphSel.graphClass, kGraphGenAndExp);
}

TEST_F(GraphWindowTest, AnEmptyGeneratedSetTitlesExperimentalData) {
  GraphRefresh(0);
  EXPECT_STREQ(GraphTitle2D, "Experimental Data");
}

TEST_F(GraphWindowTest, PsiTitlesAndTransmissionKeepsTheLogFlags) {
  // Psi, 6019, is selected from the start, so the test moves to 6020 first and the way back is a
  // real change.
  GraphSetType(6020, 0);
  GraphSetType(6019, 0);
  EXPECT_STREQ(Y1Label, "\\sY\\n in degrees");
  EXPECT_STREQ(Y2Label, "\\sD\\n in degrees");
  GraphViewLive->YTitleLogged = 1;
  // Assigned directly, so that GraphQuantityTitles alone is at work and the flag set above can be
  // seen to survive it.
  GraphSel.quantity = 6032;
  GraphQuantityTitles();
  EXPECT_STREQ(Y2Label, "Reflection");
  EXPECT_EQ(GraphViewLive->YTitleLogged, 1);
}

TEST_F(GraphWindowTest, XTitlesFollowUnitsLogarithmAndDataKind) {
  SpectralUnit = 4;  // 1/cm
  GraphAxisLabels();
  EXPECT_STREQ(XLabelMain, "Wave Number (cm\\^-1\\n)");
  GraphViewLive->LogScaleX = 1;
  GraphAxisLabels();
  EXPECT_STREQ(XLabelMain, "Log(Wave Number (cm\\^-1\\n))");
  GraphAxisLabels();  // twice in a row wraps once
  EXPECT_STREQ(XLabelMain, "Log(Wave Number (cm\\^-1\\n))");
  GraphViewLive->LogScaleX = 0;
  SpectralUnit = 0;
  // With dynamic data time takes the main x title, and the spectral title moves to XLabelAlt.
  ExpData[0].mode = kModeDynamic;
  Add(ExpData[0], Point(0, 5000, 70, 30, 120));
  GraphAxisLabels();
  EXPECT_STREQ(XLabelMain, "Time in Minutes");
  EXPECT_STREQ(XLabelAlt, "Wavelength (\xC5)");
}

TEST_F(GraphWindowTest, CtrlTStepsThroughTheQuantities) {
  GraphTypeCycle(0);
  EXPECT_EQ(GraphSel.quantity, 6020);  // without a double axis: Delta
  GraphSetType(6019, 0);
  // With a double axis Psi and Delta are drawn together, so a step from Psi passes over Delta to
  // 6023. An argument of 1 to GraphTypeCycle steps backwards.
  GraphSel.dblyaxis = 1;
  GraphTypeCycle(0);
  EXPECT_EQ(GraphSel.quantity, 6023);  // with it: <e1>
  GraphTypeCycle(1);
  EXPECT_EQ(GraphSel.quantity, 6019);
}

TEST_F(GraphWindowTest, SelectingTheSameClassAgainDoesNothingUnlessForced) {
  // Serves as a trace: a call that returns early leaves the 0, while one that carries out the
  // selection sets it to 1. The second argument forces the selection even when the class is
  // unchanged.
  GraphSel.rebuildLegends = 0;
  GraphSetData(kGraphGenAndExp, 0);
  EXPECT_EQ(GraphSel.rebuildLegends, 0);
  GraphSetData(kGraphGenAndExp, 1);
  EXPECT_EQ(GraphSel.rebuildLegends, 1);
}

TEST_F(GraphWindowTest, AStyleCommandReadsItsOptionsAndStays2D) {
  // The options are read from DDE_Args while this mode is on. The "3d" among them does not
  // override the style passed as an argument.
  DDE_mode = 1;
  DDE_Args = "3d, dblyaxis=1, derivpts=9, 3delevation=50";
  GraphSetStyle(kGraphStyle2D, 0);
  DDE_mode = 0;
  EXPECT_EQ(GraphSel.dblyaxis, 1);
  EXPECT_EQ(GraphSel.elevation3d, 50);
  EXPECT_EQ(GraphSel.style, kGraphStyle2D);
}

TEST_F(GraphWindowTest, ThePortOwnerStartsRefreshesAndCyclesTheGraph) {
  GraphPort& port = GraphsOwner();
  // A range marked as set makes the refresh visible, since refreshing clears the mark.
  GraphViewLive->XRangeSet = 1;
  port.Refresh();
  EXPECT_EQ(GraphViewLive->XRangeSet, 0);
  port.NextPlot(false);
  EXPECT_EQ(GraphSel.quantity, 6020);
  Bar();
  port.MenuChecks(bar_);
  EXPECT_TRUE(Checked(6020));
}

// Adds a real window run by GraphWndProc, with a painted graph of two curves. Its client area has
// the size of the recording device, so a world point divided by 10 is a client point. Mouse
// messages can be sent as soon as SetUp ends.
class GraphMouseTest : public GraphWindowTest {
 protected:
  void SetUp() override {
    GraphWindowTest::SetUp();
    WNDCLASS wc{};
    wc.name = "GRAPHTEST";
    wc.proc = &GraphWndProc;
    RegisterClass(wc);
    hwnd_ = CreateWindowEx(0, "GRAPHTEST", "Graph", 0, 0, 0, 1000, 600, nullptr, 0);
    GraphWindowHandle = hwnd_;
    // Two angles of three wavelengths each; the values 36.5 and 37 keep the curves apart.
    for (double a : {65.0, 70.0})
      for (double w : {4000.0, 5000.0, 6000.0}) Add(ExpData[0], Point(0, w, a, 30 + a / 10, 120));
    GraphSetData(kGraphExpOnly, 1);
    // Painting fills GraphGeom, which the tests read for the places of the plot, legend and title,
    // so it must come before any click.
    GraphPaint(dc_);
  }
  void TearDown() override {
    // The window has to go before its class can be unregistered, and both go before the base class
    // takes down the graph state.
    DestroyWindow(hwnd_);
    UnregisterClass("GRAPHTEST");
    GraphWindowHandle = nullptr;
    GraphWindowTest::TearDown();
  }
  // Client point of a world point (the page fills the 1000 x 600 client area).
  LPARAM At(double wx, double wy) { return MAKELPARAM(static_cast<unsigned>(wx / 10), static_cast<unsigned>(wy / 10)); }
  HWND hwnd_ = nullptr;
};

TEST_F(GraphMouseTest, ALeftClickReadsTheValuesAtTheCursor) {
  const GraphGeometry& g = GraphGeom;
  const double wx = g.plotLeft + 1000, wy = g.plotBottom - 1000;
  GraphWndProc(hwnd_, WM_LBUTTONDOWN, 0, At(wx, wy));
  const std::string text = GraphReadoutText();
  char want[64];
  // A click carries whole device units, so the world position is cut to a multiple of 10: 1234
  // becomes client 123 and is read back as 1230. The expected x uses that cut value, not wx.
  std::snprintf(want, sizeof want, "X=%8.6g", (static_cast<int>(wx / 10) * 10 - g.xOffset) / g.xScale);
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(text.rfind(want, 0), 0u) << text;
  EXPECT_EQ(text.find(','), std::string::npos);  // one y value without a second axis
  // Counts the blanks at the end of the text: its size less the index of the last other character,
  // less 1.
  EXPECT_EQ(text.size() - text.find_last_not_of(' ') - 1, 28u);
  GraphWndProc(hwnd_, WM_LBUTTONUP, 0, At(wx, wy));
}

TEST_F(GraphMouseTest, DraggingTheLegendMovesItAndStoresItsFraction) {
  // The 50 units put the grip inside the legend box instead of on its corner; the legend moves by
  // the distance dragged, not to the cursor.
  const double gx = GraphGeom.legendPos[0] + 50, gy = GraphGeom.legendPos[1] + 50;
  GraphWndProc(hwnd_, WM_LBUTTONDOWN, 0, At(gx, gy));
  GraphWndProc(hwnd_, WM_MOUSEMOVE, 0, At(gx - 1000, gy + 600));
  GraphWndProc(hwnd_, WM_LBUTTONUP, 0, At(gx - 1000, gy + 600));
  EXPECT_NEAR(GraphGeom.legendPos[0], 5500, 10);
  EXPECT_NEAR(GraphGeom.legendPos[1], 1800, 10);
  // The fractions are of the 10000 x 6000 page: 5500 / 10000 = 0.55 and 1800 / 6000 = 0.3.
  EXPECT_NEAR(GraphGeom.legendFrac[0], 0.55, 0.001);
  EXPECT_NEAR(GraphGeom.legendFrac[1], 0.3, 0.002);
}

TEST_F(GraphMouseTest, InThe3DStyleALeftClickStartsNothing) {
  GraphSel.style = kGraphStyle3D;
  const double gx = GraphGeom.legendPos[0] + 50, gy = GraphGeom.legendPos[1] + 50;
  GraphWndProc(hwnd_, WM_LBUTTONDOWN, 0, At(gx, gy));
  // Released 1000 units further left, where a drag would have taken the legend to 5500; it stays
  // at 6500.
  GraphWndProc(hwnd_, WM_LBUTTONUP, 0, At(gx - 1000, gy));
  EXPECT_EQ(GraphGeom.legendPos[0], 6500);
  EXPECT_STREQ(GraphReadoutText(), "");
}

TEST_F(GraphMouseTest, RightClicksInADynamicGraphSetAtMostTenTimeMarkers) {
  ExpData[0].mode = kModeDynamic;
  // Half way up the plot, so that the clicks fall inside the plot area and not on a title or an
  // axis.
  const double wy = (GraphGeom.plotTop + GraphGeom.plotBottom) / 2;
  g_shift = false;
  GraphWndProc(hwnd_, WM_RBUTTONDOWN, 0, At(GraphGeom.plotLeft + 500, wy));
  EXPECT_EQ(ExpData[0].numSelGroups, 1);
  g_shift = true;
  // With shift held a click adds to the markers: one is there already and twelve more would make
  // 13, but the count stops at 10. Steps of 200 world units are 20 device units, so each click has
  // its own place.
  for (int i = 0; i < 12; ++i) GraphWndProc(hwnd_, WM_RBUTTONDOWN, 0, At(GraphGeom.plotLeft + 600 + 200 * i, wy));
  EXPECT_EQ(ExpData[0].numSelGroups, 10);
  EXPECT_TRUE(std::is_sorted(ExpData[0].selGroups, ExpData[0].selGroups + 10));
  g_shift = false;  // a plain click clears them first
  GraphWndProc(hwnd_, WM_RBUTTONDOWN, 0, At(GraphGeom.plotLeft + 500, wy));
  EXPECT_EQ(ExpData[0].numSelGroups, 1);
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

// The paint function takes no arguments, so its context has to reach it through a global.
platform::HDC g_cycleDc = nullptr;
void PaintIntoCycleDc() { GraphPaint(g_cycleDc); }

class GraphCycleTest : public GraphTest {};

TEST_F(GraphCycleTest, CtrlTSkipsIntensityQuantitiesThatDrawNothing) {
  // only ellipsometric points: from <k> Transmission, Reflection and
  // Depolarization draw nothing, so the cycle steps on to the optical
  // constants of the current layer
  Add(ExpData[0], Point(0, 5000, 70, 30, 120));
  g_cycleDc = dc_;
  // The cycle paints through this function to learn whether a quantity draws anything; only then
  // can it pass over the empty ones.
  SetGraphPaintNow(&PaintIntoCycleDc);
  GraphSetType(6026, 0);
  GraphTypeCycle(0);
  EXPECT_EQ(GraphSel.graphClass, kGraphCurrentLayer);
  EXPECT_EQ(GraphSel.quantity, 6040);
  GraphTypeCycle(0);  // from the class on to Psi of the data
  EXPECT_EQ(GraphSel.graphClass, kGraphGenAndExp);
  EXPECT_EQ(GraphSel.quantity, 6019);
  EXPECT_GT(GraphCurves.pointCount, 0);
  // Cleared before TearDown deletes dc_, which g_cycleDc still names.
  SetGraphPaintNow(nullptr);
}

TEST_F(GraphCycleTest, TheCurveStoreFollowsTheLargerOfItsTwoCapacities) {
  // The sizes below fit 2 places per data point and 20 per wavelength: 2 x 45000 = 90000 exceeds
  // 20 x 100 = 2000, and later 20 x 5000 = 100000 exceeds 90000.
  WvlCapacity = 100;
  DataPointCapacity = 45000;
  ASSERT_TRUE(GraphArraysAllocate());
  EXPECT_EQ(GraphCurves.capacity, 90000);
  EXPECT_EQ(GraphCurves.x.size(), 90000u);
  WvlCapacity = 5000;
  ASSERT_TRUE(GraphArraysAllocate());
  EXPECT_EQ(GraphCurves.capacity, 100000);
}

TEST_F(GraphCycleTest, ADoubleAxisOfAQuantityWithoutPartnerDrawsOneAxis) {
  Add(ExpData[0], Point(16, 5000, 70, 30, 0));
  Add(ExpData[0], Point(16, 6000, 70, 40, 0));
  GraphSel.dblyaxis = 1;
  GraphSetData(kGraphExpOnly, 1);
  GraphSetType(6035, 0);
  ASSERT_EQ(GraphPaint(dc_), 1);
  // dblyaxis is only the request; secondAxisActive tells what painting made of it, and here the
  // quantity has nothing for a second axis.
  EXPECT_EQ(GraphSel.secondAxisActive, 0);
  EXPECT_EQ(GraphCurves.curveCount, 1);
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

class GraphDynamicTest : public GraphTest {};

TEST_F(GraphDynamicTest, ADynamicSetGivesOneCurvePerWavelengthAgainstTime) {
  ExpData[0].mode = kModeDynamic;
  // Points are added time by time, but the curves are grouped by wavelength. Each of the three
  // curves has four times, so the second starts at index 4, and index 3 is the last time of the
  // first, 3 x 0.5 = 1.5.
  for (int t = 0; t < 4; ++t)
    for (double w : {4000.0, 5000.0, 6000.0}) {
      DataPoint p = Point(0, w, 70, 30 + t, 120);
      p.time = static_cast<float>(t * 0.5);
      Add(ExpData[0], p);
    }
  GraphSetData(kGraphExpOnly, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  ASSERT_EQ(GraphCurves.curveCount, 3);
  EXPECT_EQ(GraphCurves.curveStart[1], 4);
  EXPECT_EQ(GraphCurves.x[3], 1.5f);  // x is the time
  EXPECT_EQ(GraphCurves.z[0], 4000.f);
  EXPECT_STREQ(GraphLegends.text[1], "Exp  5000\xC5");
  // exchanged axes do not apply to dynamic data: the switch is cleared
  GraphSel.exchangexy = 1;
  // The switch is cleared by painting, so the graph has to be painted once more before the check.
  NewDevice();
  GraphPaint(dc_);
  EXPECT_EQ(GraphSel.exchangexy, 0);
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

class GraphContextMenuTest : public GraphMouseTest {};

TEST_F(GraphContextMenuTest, ARightClickOnATitleOffersToEditTitlesAndRunsTheChoice) {
  std::vector<std::string> offered;
  // Plays the user: it notes the entries offered and answers with 6006, which the window then runs
  // as the chosen command.
  SetPopupResponder([&](HMENU popup, int, int, HWND) -> UINT {
    for (const auto& item : GetMenuItems(popup)) offered.push_back(item.text);
    return 6006;
  });
  UiScript ui;
  // Cancels the titles dialog as soon as it opens, so that the right click below can return.
  ui.Dialog([](const DialogRequest& r) { SendMessage(r.dialog, WM_COMMAND, IDCANCEL, 0); });
  const GraphBox& t = GraphGeom.title;
  GraphWndProc(hwnd_, WM_RBUTTONDOWN, 0, At(t.x + t.w / 2, t.y + t.h / 2));
  // The responder refers to the local list, so it is removed before an ASSERT can leave the test
  // early.
  SetPopupResponder(nullptr);
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.front(), "&Copy Graph to Clipboard");
  EXPECT_NE(std::find(offered.begin(), offered.end(), "Edit Titles"), offered.end());
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "Edit Legend"), offered.end());
  ASSERT_EQ(ui.dialogs_seen.size(), 1u);
  EXPECT_EQ(ui.dialogs_seen[0], "GRAPH_GRTITLE_DLG");
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

class GraphAxisTitleTest : public GraphTest {};

TEST_F(GraphAxisTitleTest, OpticalConstantTitlesFollowTheKindAndTheTensor) {
  GraphSel.graphClass = kGraphAllLayers;
  // With kind 0, fulltensor and shown decide the titles: without the tensor n and k, with it the
  // magnetic constant for shown 1 and the dielectric one for shown 0. Kind 2 puts k on both axes.
  struct Case {
    int kind, fulltensor, shown;
    const char* y1;
    const char* y2;
  } cases[] = {
      {0, 0, 0, "Index of Refraction '\\in\\n'", "Extinction Coefficient '\\ik\\n'"},
      {2, 0, 0, "Extinction Coefficient '\\ik\\n'", "Extinction Coefficient '\\ik\\n'"},
      {0, 1, 1, "Real(Magnetic Constant), Re(\\sm\\n)", "Imag(Magnetic Constant), Im(\\sm\\n)"},
      {0, 1, 0, "Real(Dielectric Constant), \\se\\n\\v1\\n", "Imag(Dielectric Constant), \\se\\n\\v2\\n"},
  };
  for (const Case& c : cases) {
    GraphSel.optConstKind = c.kind;
    GraphSel.fulltensor = c.fulltensor;
    GraphSel.tensorShown = c.shown;
    GraphAxisLabels();
    EXPECT_STREQ(Y1Label, c.y1);
    EXPECT_STREQ(Y2Label, c.y2);
  }
  // The last case leaves fulltensor at 1 and tensorShown at 0, and kind 3 gives the absorption
  // title all the same.
  GraphSel.optConstKind = 3;
  GraphAxisLabels();
  EXPECT_STREQ(Y1Label, "Absorption Coefficient in 1/cm");
  EXPECT_STREQ(XLabelMain, "Wavelength (\xC5)");
}

TEST_F(GraphAxisTitleTest, ADerivativeWrapsTheYTitlesOnce) {
  GraphSetType(6020, 0);
  GraphSel.derivplot = 1;
  // The order appears in the title, as Deriv2. Titles are built twice below, and a wrap around the
  // finished title would give Deriv2(Deriv2(...)).
  derivorder = 2;
  GraphAxisLabels();
  GraphAxisLabels();
  EXPECT_STREQ(Y1Label, "Deriv2(\\sD\\n in degrees)");
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

class GraphPictureTest : public GraphMouseTest {};

TEST_F(GraphPictureTest, APictureMeasuresOnTheWindowAndDrawsTheSameCurves) {
  GraphPaint(dc_);
  // The box holds the text plus a fixed part of 5.5 legend sizes, and only the text grows by 5
  // percent. With size 100 and a box of 1550, the text is 1000 and becomes 1050, so the picture's
  // box is 1600.
  const double screenLegend = GraphGeom.legendBoxSize[0];
  HDC pic = CreatePictureDC(10000, 6000);
  // the caller sets the picture's extents: the page fills it
  SetMapMode(pic, MM_ANISOTROPIC);
  // Equal window and viewport extents make one world unit one picture unit.
  SetWindowExtEx(pic, 10000, 6000, nullptr);
  SetViewportExtEx(pic, 10000, 6000, nullptr);
  ASSERT_EQ(GraphPaint(pic), 1);
  draw::Picture picture;
  // Closing ends the recording and hands over the picture, so its operations can be read only
  // after this.
  ASSERT_TRUE(ClosePictureDC(pic, &picture));
  // texts measured on the screen context come out 5 % wider
  EXPECT_NEAR(GraphGeom.legendBoxSize[0] - 5.5 * GraphViewLive->LegendSize,
              1.05 * (screenLegend - 5.5 * GraphViewLive->LegendSize), 20);
  int curveSegments = 0;
  // Being clipped tells the curve lines from the other polylines. Each segment is an operation of
  // its own, so three points give two, and two curves give four.
  for (const auto& op : picture.list.ops) curveSegments += op.kind == draw::OpKind::kPolyline && op.clipped;
  EXPECT_EQ(curveSegments, 4);  // two curves of three points
}

}  // namespace
}  // namespace zt

// The experimental data window, headless: its listing, clicks, scrolling,
// keys and menu commands.
#include <gtest/gtest.h>

#include <thread>

#include "core/current_slot.h"
#include "platform/clipboard.h"
#include "platform/draw/display_list.h"
#include "platform/menu.h"
#include "platform/sync.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "tests/data/data_services_env.h"

namespace {

using zt::AddPoint;
using zt::MakePoint;

class DataWindowTest : public zt::DataServicesTest {
 protected:
  void SetUp() override {
    zt::DataServicesTest::SetUp();
    // The window is created and painted from the test's own thread, so that thread is declared the
    // UI thread before any window call.
    platform::SetUiThread(std::this_thread::get_id());
    platform::RegisterClass(platform::WNDCLASS{"EXP", ExpDataWndProc, platform::CS_DBLCLKS, 0});
    wnd = platform::CreateWindowEx(0, "EXP", "", 0, 0, 0, 600, 400, nullptr, 0);
    // A fatal failure here makes gtest skip the test body, so the tests can use wnd unchecked.
    ASSERT_NE(wnd, nullptr);
  }
  // Undoes SetUp in reverse: the window goes before its class, and the data sets are reset last,
  // when no window is left to draw them.
  void TearDown() override {
    platform::DestroyWindow(wnd);
    platform::UnregisterClass("EXP");
    platform::ResetKeyState();
    platform::SetPopupResponder(nullptr);
    platform::ResetMessageQueues();
    platform::ResetClipboard();
    zt::DataServicesTest::TearDown();
  }
  // Forces a full paint and returns the drawn texts in drawing order: the caption at 0, the
  // heading at 1, the point lines from 2 on. The paint also has effects that tests rely on, such
  // as updating the window title and bringing firstVisibleLine into range.
  std::vector<std::string> Texts() {
    platform::InvalidateRect(wnd, nullptr, true);
    platform::UpdateWindow(wnd);
    std::vector<std::string> out;
    for (const auto& op : platform::WindowContents(wnd).ops)
      if (op.kind == platform::draw::OpKind::kText) out.push_back(op.text->text);
    return out;
  }
  // SendMessage returns after the window procedure has run, so the effect can be checked at once.
  void Command(int id) { platform::SendMessage(wnd, WM_COMMAND, static_cast<WPARAM>(id), 0); }
  HWND wnd = nullptr;
};

TEST_F(DataWindowTest, AnEmptySetShowsCaptionAndHeadingOnly) {
  // A stale scroll position, which the paint must bring back to 0 for an empty set.
  ExpData[0].firstVisibleLine = 5;
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "Selected Type  \xC3\x85  Angle  Data");
  EXPECT_EQ(platform::GetWindowTextS(wnd), std::string("Experimental Data:    "));
  EXPECT_EQ(ExpData[0].firstVisibleLine, 0);
}

TEST_F(DataWindowTest, PointLinesFollowTheTypeClass) {
  DataSet& s = ExpData[0];
  AddPoint(s, MakePoint(0, 5000, 70, 25.5f, 100.25f, 0.01f, 0.02f));
  AddPoint(s, MakePoint(DataTypeCode("pT"), 5000, 70, 0.5f, 0, 0.008f, 0));
  s.points[1].selected = 0;
  s.points[1].fileMode = 1;
  s.points[1].time = 2.5f;
  // The literals are split after \xB1 because a hex escape takes in all hex digits that follow, so
  // the 0 of "0.01" would become part of it. The leading # marks a selected point.
  EXPECT_EQ(ExpPointLine(s, 0),
            "# E: 5000  70.00  25.5\xB1"
            "0.01  100.25\xB1"
            "0.02  ");
  // A point of class 2 shows one value with its error bar instead of two. With fileMode 1 the
  // time, 2.5, follows as 2.500.
  EXPECT_EQ(ExpPointLine(s, 1),
            "  pT: 5000  70.00 0.5\xB1"
            "0.0080  2.500");
  ExpDiagnoseDisplay = 1;
  EXPECT_NE(ExpPointLine(s, 1).find("[acs2etbx2][0,1,0,0,0,2.50,0.00,0.00,0.00]"),
            std::string::npos);
  const std::vector<std::string> texts = Texts();
  EXPECT_EQ(texts.size(), 4u);
}

TEST_F(DataWindowTest, PaintDrawsOnlyTheVisibleLines) {
  DataSet& s = ExpData[0];
  for (int i = 0; i < 900; ++i) AddPoint(s, MakePoint(0, 3000.0f + i, 70, 1, 2, 0.1f, 0.1f));
  const int visible = ExpVisibleLines();
  ASSERT_GT(visible, 5);
  EXPECT_EQ(static_cast<int>(Texts().size()), 2 + visible);
  // Near the end of the list the paint pulls the first line back to 900 - visible + 2. With 20
  // visible lines, for example, 895 would become 882.
  s.firstVisibleLine = 895;
  const std::vector<std::string> texts = Texts();
  EXPECT_EQ(s.firstVisibleLine, 900 - visible + 2) << "clamped";
}

TEST_F(DataWindowTest, ABigSetScrollsInUnitsOfThreePoints) {
  EXPECT_EQ(ExpScrollUnit(100000), 3);
  EXPECT_EQ(ExpScrollUnit(5), 1);
  // The fixture allocated the set for 1000 points, so the capacity is raised and the set freed and
  // allocated again before 100000 points are added.
  DataPointCapacity = 100000;
  DataSets_FreeAll();
  DataSet_Allocate(&ExpData[0], 0, 0);
  DataSet& s = ExpData[0];
  for (int i = 0; i < 100000; ++i) AddPoint(s, MakePoint(0, 3000.0f + i, 70, 1, 2, 0.1f, 0.1f));
  platform::SendMessage(wnd, WM_VSCROLL, MAKEWPARAM(4, 1000), 0);
  EXPECT_EQ(s.firstVisibleLine, 3000);
  platform::UpdateWindow(wnd);
  // The paint turns the line back into scroll units, 3000 / 3 = 1000.
  EXPECT_EQ(ExpScrollPos, 1000);
}

TEST_F(DataWindowTest, ClickingTheMarkerColumnTogglesThePoint) {
  DataSet& s = ExpData[0];
  AddPoint(s, MakePoint(0, 5000, 70, 1, 2, 0.1f, 0.1f));
  AddPoint(s, MakePoint(0, 6000, 70, 1, 2, 0.1f, 0.1f));
  Texts();  // the paint measures the font
  const int ch = ExpLineHeight();
  // Line j is drawn from y = (j + 2.5) ch: a click in the middle of line 1.
  const int y = 4 * ch - 1;
  platform::SendMessage(wnd, WM_LBUTTONDOWN, 0, MAKELPARAM(4, y));
  EXPECT_EQ(Selected(s), (std::vector<int>{1, 0}));
  // Index 3 is the second point, after caption, heading and first point. Its line now starts with
  // a blank instead of #.
  EXPECT_EQ(Texts()[3].rfind("  E: 6000", 0), 0u);
  platform::SendMessage(wnd, WM_LBUTTONDOWN, 0, MAKELPARAM(4, y));
  EXPECT_EQ(Selected(s), (std::vector<int>{1, 1}));
  platform::SendMessage(wnd, WM_LBUTTONDOWN, 0, MAKELPARAM(400, y));
  EXPECT_EQ(Selected(s), (std::vector<int>{1, 1})) << "right of the marker column: ignored";
  platform::SendMessage(wnd, WM_LBUTTONDOWN, 0, MAKELPARAM(4, 20 * ch));
  EXPECT_EQ(Selected(s), (std::vector<int>{1, 1})) << "below the listed points: ignored";
}

TEST_F(DataWindowTest, DoubleClickSwitchesADynamicSetToSpectroscopicMode) {
  DataSet& s = ExpData[0];
  s.mode = kModeDynamic;
  platform::SendMessage(wnd, WM_LBUTTONDBLCLK, 0, 0);
  Texts();
  EXPECT_NE(platform::GetWindowTextS(wnd).find("(Spectroscopic Mode)"), std::string::npos);
  // The second double-click restores the dynamic mode, after which savedMode is back at 0.
  platform::SendMessage(wnd, WM_LBUTTONDBLCLK, 0, 0);
  Texts();
  EXPECT_NE(platform::GetWindowTextS(wnd).find("Dynamic"), std::string::npos);
  EXPECT_EQ(s.savedMode, 0);
  // In these modes a double-click must save nothing.
  for (int mode : {0, 4, 5}) {
    s.mode = mode;
    platform::SendMessage(wnd, WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_EQ(s.savedMode, 0) << mode;
  }
}

TEST_F(DataWindowTest, MenuCommandsActOnTheCurrentSet) {
  DataSet& s = ExpData[0];
  AddPoint(s, MakePoint(0, 5000, 70, 25.5f, 100.25f, 0.01f, 0.02f));
  DataSet_StoreSlotHeader(&s, &s, 0);
  Command(2006);
  // The copied line holds wavelength, angle and the two values, separated by tabs; the error bars
  // are left out.
  EXPECT_EQ(platform::GetClipboardText(), "\r\n5000\t70.00\t25.5\t100.25");
  Command(2005);
  EXPECT_TRUE(SawBox("DATA FILE #1=<unsaved>"));
  answer = IDNO;
  Command(2009);
  EXPECT_TRUE(SawBox("Delete data in current window?"));
  EXPECT_EQ(s.numPoints, 1);
  answer = IDYES;
  Command(2009);
  EXPECT_EQ(s.numPoints, 0);
  // Called directly because the return value matters: 0 for a command that was taken, 1 for one
  // that was not.
  EXPECT_EQ(ExpWndCommand(WM_COMMAND, 2032, 0), 0) << "the Halvora exchange is available";
  EXPECT_EQ(ExpWndCommand(WM_COMMAND, 2035, 0), 1);
}

TEST_F(DataWindowTest, SortAppendedFilesMakesOneSortedFile) {
  DataSet& s = ExpData[0];
  // Adds the points in the order of slots 2, 1, 0: type 0 at 4998, type 1 at 4999, type 0 at 5000.
  for (int f = 2; f >= 0; --f) {
    DataPoint p = MakePoint(f == 1 ? 1 : 0, 5000.0f - f, 70, 1, 2, 0.1f, 0.1f);
    p.fileSlot = static_cast<std::uint8_t>(f);
    AddPoint(s, p);
  }
  s.curSlot = 2;
  Command(2011);
  EXPECT_EQ(s.curSlot, 0);
  EXPECT_EQ(s.numPoints, 3);
  // Type sorts before wavelength, so 4999 comes last although it lies between the other two.
  EXPECT_EQ(s.points[0].type, 0);
  EXPECT_EQ(s.points[0].wvl, 4998);
  EXPECT_EQ(s.points[1].wvl, 5000);
  EXPECT_EQ(s.points[2].type, 1);
}

TEST_F(DataWindowTest, MenuHoldsTheHalvoraItemsAndGreysSortWithoutAppendedFiles) {
  HMENU bar = platform::CreatePopupMenu();
  ExpMenuBuild(bar);
  const auto items = platform::GetMenuItems(bar);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].text, "&File");
  EXPECT_EQ(items[4].text, "&Change Data Type");
  const auto file = platform::GetMenuItems(items[0].popup);
  bool halvora = false;
  for (const auto& it : file) {
    if (it.text == "&Halvora Data Transfer") halvora = true;
    // 2011 is the sort command; with no appended files it must be grey.
    if (it.id == 2011) {
      EXPECT_NE(it.flags & platform::MF_GRAYED, 0u);
    }
  }
  EXPECT_TRUE(halvora);
  platform::DestroyMenu(bar);
}

TEST_F(DataWindowTest, KeysMoveTheListing) {
  DataSet& s = ExpData[0];
  for (int i = 0; i < 300; ++i) AddPoint(s, MakePoint(0, 3000.0f + i, 70, 1, 2, 0.1f, 0.1f));
  EXPECT_EQ(ExpWndCommand(WM_KEYDOWN, VK_END, 0), 0);
  // End sets the first line to the point count. The paint, which would pull it back, has not run
  // yet.
  EXPECT_EQ(s.firstVisibleLine, 300);
  EXPECT_EQ(ExpWndCommand(WM_KEYDOWN, VK_HOME, 0), 0);
  EXPECT_EQ(s.firstVisibleLine, 0);
  EXPECT_EQ(ExpWndCommand(WM_KEYDOWN, VK_DOWN, 0), 0);
  EXPECT_EQ(s.firstVisibleLine, 1);
  EXPECT_EQ(ExpWndCommand(WM_KEYDOWN, 'D', 0), 1) << "outside developer mode";
  ExpDeveloperMode = 1;
  // The D and E keys are tried with developer mode on and all three modifiers held. TearDown
  // releases the keys through ResetKeyState.
  for (int vk : {VK_CONTROL, VK_MENU, VK_SHIFT}) platform::SetKeyDown(vk, true);
  EXPECT_EQ(ExpWndCommand(WM_KEYDOWN, 'D', 0), 0);
  EXPECT_EQ(ExpDiagnoseDisplay, 1);
  EXPECT_TRUE(SawBox("Gen-Exp Diagnose Display IS Active"));
  EXPECT_EQ(ExpWndCommand(WM_KEYDOWN, 'E', 0), 1) << "toggled, still declined";
  EXPECT_EQ(PoiSmear, 1);
}

}  // namespace

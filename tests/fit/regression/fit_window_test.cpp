// The fit window headless: what each state draws, paging by keys, its menu
// for each menu mode and the popup.
#include <algorithm>
#include <string>
#include <vector>

#include "core/shell_state.h"
#include "fit/regression/fit_dialogs.h"
#include "fit/regression/fit_window.h"
#include "fit/regression/program_fit.h"
#include "platform/draw/display_list.h"
#include "platform/menu.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "tests/support/ui_script.h"
#include "tests/fit/regression/merit_fixture.h"
#include "fit/regression/fit_run_flags.h"

namespace {

using namespace platform;

// Paints the fit window into a display list and checks the texts found there, with no screen
// involved. The fixture puts a real window with FitWndProc on top of the merit fixture; a test
// sets FitWindowState and the program's fit problem, then reads the repainted texts. Keys and
// commands mostly go straight to FitCommand, and the menu is built into a handle of the fixture's
// own and queried by command id. The window's state is global, so it is reset both before and
// after each test, and a change shows only after a new paint or a new menu build.
class FitWindowTest : public MeritFixture {
 protected:
  // The base runs first: it resets the globals and starts the fit module that the window then
  // reads.
  void SetUp() override {
    MeritFixture::SetUp();
    FitWindow_ResetForTests();
    WNDCLASS wc{};
    wc.name = "FITTEST";
    wc.proc = &FitWndProc;
    RegisterClass(wc);
    hwnd_ = CreateWindowEx(0, "FITTEST", "Fit", WS_VSCROLL, 0, 0, 400, 300, nullptr, 0);
  }
  // Reverse order of SetUp: the window goes before its class, and the base clears the fit problem
  // last. The popup responder is removed because a test's lambda holds references to that test's
  // locals.
  void TearDown() override {
    DestroyWindow(hwnd_);
    UnregisterClass("FITTEST");
    if (menu_ != nullptr) DestroyMenu(menu_);
    SetPopupResponder(nullptr);
    FitWindow_ResetForTests();
    MeritFixture::TearDown();
  }
  // n free parameters "P0".."P(n-1)" with start value i and current value 10 i.
  void Parameters(int n) {
    // The records point into values_, so it gets its full size before the loop takes addresses;
    // resizing it later could leave those pointers dangling.
    values_.assign(static_cast<std::size_t>(n), 0.0);
    FitParmSet& parms = ProgramFitProblem().parms;
    parms.nfit = parms.nfit2 = n;
    for (int i = 0; i < n; ++i) {
      FitParmRecord& r = parms.records[static_cast<std::size_t>(i)];
      std::snprintf(r.name, sizeof r.name, "P%d", i);
      values_[static_cast<std::size_t>(i)] = 10.0 * i;
      r.value = &values_[static_cast<std::size_t>(i)];
      r.startValue = i;
      // -1 marks a free, uncoupled parameter; the selection test below uses -2 for a fixed one and
      // 0 for one coupled by ratio.
      r.coupling = -1;
      ProgramFitProblem().system.freeIndex[i] = i;
      ProgramFitProblem().system.da[i] = 0.5;
    }
  }
  // Paints anew on each call, so a state set just before it is what the returned texts show.
  std::vector<std::string> Texts() {
    FitWindowPaint(hwnd_, true);
    std::vector<std::string> out;
    for (const auto& op : WindowContents(hwnd_).ops)
      if (op.kind == draw::OpKind::kText) out.push_back(op.text->text);
    return out;
  }
  // Compares whole texts: "P0" is not found in "P10", nor "MSE" in "MSE=0.5".
  bool Has(const std::vector<std::string>& t, const std::string& s) {
    return std::find(t.begin(), t.end(), s) != t.end();
  }
  // Counts the parameter rows of a fresh paint by their names, a 'P' followed by a digit; other
  // texts such as "Init" do not match.
  int Rows() {
    int n = 0;
    for (const auto& s : Texts())
      if (s.size() > 1 && s[0] == 'P' && std::isdigit(static_cast<unsigned char>(s[1]))) ++n;
    return n;
  }
  // Builds from scratch and drops the previous menu, so it must be called again after a flag
  // changes; State reads the menu built last.
  HMENU Menu() {
    if (menu_ != nullptr) DestroyMenu(menu_);
    menu_ = CreateMenu();
    FitMenuBuild(menu_);
    return menu_;
  }
  UINT State(int id) { return GetMenuState(menu_, static_cast<UINT>(id), MF_BYCOMMAND); }

  HWND hwnd_ = nullptr;
  HMENU menu_ = nullptr;
  std::vector<double> values_;
};

TEST_F(FitWindowTest, EachStateDrawsItsColumns) {
  Parameters(3);
  ProgramFitProblem().startMse = 12.3456;
  ProgramFitProblem().mse = 1.23456;
  // The iteration count is drawn one higher, 3 as "Iter #4", and the errors are rounded to four
  // digits: 12.3456 gives "12.35", 1.23456 gives "1.235".
  ProgramFitProblem().iter = 3;
  FitWindowState = 1;
  auto t = Texts();
  EXPECT_TRUE(Has(t, "Init") && Has(t, "MSE") && Has(t, "12.35") && Has(t, "<Esc> exits"));
  EXPECT_FALSE(Has(t, "Iter #4"));
  FitWindowState = 5;
  t = Texts();
  EXPECT_TRUE(Has(t, "Init"));
  EXPECT_FALSE(Has(t, "MSE"));
  FitWindowState = 2;
  t = Texts();
  EXPECT_TRUE(Has(t, "Iter #4") && Has(t, "1.235") && Has(t, "P2"));
  FitWindowState = 4;
  ErrorBarsCurrent = 1;
  t = Texts();
  EXPECT_TRUE(Has(t, "Final") && !Has(t, "Init") && !Has(t, "<Esc> exits"));
  const auto withBar = std::count_if(t.begin(), t.end(),
                                     [](const std::string& s) { return s.find(" ± ") != s.npos; });
  // One bar for each of the three parameters.
  EXPECT_EQ(withBar, 3);
  ErrorBarsCurrent = 0;  // a changed list: the values alone
  t = Texts();
  EXPECT_EQ(
      std::count_if(t.begin(), t.end(), [](const std::string& s) { return s.find("±") != s.npos; }),
      0);
  FitWindowState = 0;
  EXPECT_TRUE(Texts().empty());
}

// The error bars belong to the values they were made at: one value edited
// afterwards and none is shown; the fitted value back, and they are shown
// again.
TEST_F(FitWindowTest, ErrorBarsShowOnlyBesideTheValuesTheyWereMadeAt) {
  Parameters(3);
  FitWindowState = 4;
  FitErrorBarsMade(ProgramFitProblem());
  const auto bars = [&] {
    const auto t = Texts();
    return std::count_if(t.begin(), t.end(),
                         [](const std::string& s) { return s.find("±") != s.npos; });
  };
  EXPECT_EQ(bars(), 3);
  // Written straight through the pointer the record holds, with no notice to the window: the paint
  // itself has to find that the value differs from the 10.0 the bars were made at.
  values_[1] = 12.5;
  EXPECT_EQ(bars(), 0);
  values_[1] = 10.0;
  EXPECT_EQ(bars(), 3);
}

TEST_F(FitWindowTest, ProgressTextIsDrawnLineByLine) {
  Parameters(1);
  // The point-by-point fits and global searches show their progress text.
  FitWindowState = 3;
  FitGlobal_ResetForTests();
  // Each line must arrive as a text of its own, leading blanks kept, and the empty line must not
  // end the drawing.
  SetFitProgressText("Time=1.00 min   MSE=0.5\n\n  Thick.1 = 500");
  const auto t = Texts();
  EXPECT_TRUE(Has(t, "Time=1.00 min   MSE=0.5"));
  EXPECT_TRUE(Has(t, "  Thick.1 = 500"));
}

// More rows than fit: End shows the last page and Home the first; a later
// fit with fewer parameters brings the first row back into range.
TEST_F(FitWindowTest, EndAndHomePageThroughTheRows) {
  Parameters(40);
  FitWindowState = 1;
  const int visible = Rows();
  // The number of rows is measured, not assumed; these bounds make sure that there is something to
  // scroll and that a page step moves by more than one row.
  ASSERT_GT(visible, 2);
  ASSERT_LT(visible, 40);
  EXPECT_EQ(FitCommand(WM_KEYDOWN, VK_END, 0), 0);
  // The last page is a full one: it starts so that P39 falls on its bottom row.
  EXPECT_EQ(FitFirstRow, 40 - visible);
  auto t = Texts();
  EXPECT_TRUE(Has(t, "P39"));
  EXPECT_FALSE(Has(t, "P0"));
  EXPECT_EQ(FitCommand(WM_KEYDOWN, VK_HOME, 0), 0);
  EXPECT_EQ(FitFirstRow, 0);
  EXPECT_EQ(FitCommand(WM_KEYDOWN, VK_NEXT, 0), 0);
  // Page down keeps one row of overlap: the last visible row becomes the first.
  EXPECT_EQ(FitFirstRow, visible - 1);
  // 1 means the key was not taken, 0 that it was.
  EXPECT_EQ(FitCommand(WM_KEYDOWN, 'A', 0), 1);
  FitCommand(WM_KEYDOWN, VK_END, 0);
  // FitFirstRow still points far beyond the three rows left; the paint in Texts brings it back to
  // 0, so it is checked only afterwards.
  Parameters(3);
  t = Texts();
  EXPECT_EQ(FitFirstRow, 0);
  EXPECT_TRUE(Has(t, "P0"));
}

TEST_F(FitWindowTest, WhileAFitRunsTheMenuHoldsOnlyTheCancelItemsAndThePopupStaysShut) {
  LongOperationMode = 1;
  Menu();
  ASSERT_EQ(GetMenuItemCount(menu_), 2);
  EXPECT_EQ(GetMenuString(menu_, 0, MF_BYPOSITION), "&Cancel");
  EXPECT_EQ(GetMenuString(menu_, 1, MF_BYPOSITION), "Cancel &Immediately");
  int popups = 0;
  // Stands in for the user: counts the popups and returns 0, no item chosen.
  SetPopupResponder([&](HMENU, int, int, HWND) -> UINT {
    ++popups;
    return 0;
  });
  FitWndProc(hwnd_, WM_RBUTTONDOWN, 0, 0);
  EXPECT_EQ(popups, 0);
  // In mode 2 even the cancel items are gone.
  LongOperationMode = 2;
  EXPECT_EQ(GetMenuItemCount(Menu()), 0);
  LongOperationMode = 0;
  FitWndProc(hwnd_, WM_RBUTTONDOWN, 0, 0);
  EXPECT_EQ(popups, 1);
}

TEST_F(FitWindowTest, TheMenuGraysWhatCannotRunAndSaysWhy) {
  Menu();
  EXPECT_EQ(GetMenuString(menu_, 0, MF_BYPOSITION), "&File");
  EXPECT_EQ(GetMenuString(menu_, 1, MF_BYPOSITION), "&Normal Fits");
  EXPECT_NE(State(5007) & MF_GRAYED, 0u);
  EXPECT_NE(State(5004) & MF_GRAYED, 0u);
  EXPECT_NE(State(5023) & MF_GRAYED, 0u);
  EXPECT_STREQ(FitMenuStatusText(5023), "The fit studies are not built yet");
  // An item whose flag is off is left out of the menu altogether, not grayed.
  EXPECT_EQ(State(5024), kMenuNoItem);  // "LRFlag" off
  EXPECT_EQ(State(5012), kMenuNoItem);  // "XFormMenu" off
  FitStatsEnabled = FitResetEnabled = 1;
  FitMenuFlags.xformMenu = FitMenuFlags.lrFlag = 1;
  ProgramFitProblem().xform.transform1 = 1;
  // The flags act when the menu is built, so it is built again before the states are read.
  Menu();
  EXPECT_EQ(State(5007) & MF_GRAYED, 0u);
  EXPECT_EQ(State(5004) & MF_GRAYED, 0u);
  EXPECT_NE(State(5024), kMenuNoItem);
  EXPECT_NE(State(5019) & MF_CHECKED, 0u);
  EXPECT_STREQ(FitMenuStatusText(5001), "");
  EXPECT_EQ(FitCommand(WM_COMMAND, 5023, 0), 0);  // taken, logged
  // The checked item toggles its setting: transform1 goes from 1 to 0.
  EXPECT_EQ(FitCommand(WM_COMMAND, 5019, 0), 0);
  EXPECT_EQ(ProgramFitProblem().xform.transform1, 0);
  // An id the window does not know is handed back with 1.
  EXPECT_EQ(FitCommand(WM_COMMAND, 4999, 0), 1);
}

// The selection dialog lists the uncoupled parameters; one left out is kept
// fixed in this fit, and a fixed one stays fixed when it is selected.
TEST_F(FitWindowTest, SelectionKeepsFixedParametersFixed) {
  FitParmSet& parms = ProgramFitProblem().parms;
  Parameters(4);
  parms.records[1].coupling = -2;  // already fixed
  parms.records[3].coupling = 0;   // coupled by ratio: not listed
  zt::UiScript script;
  // Queued before the dialog is shown, since FitSelectDlg_Show returns only after the script has
  // pressed OK.
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "FIT_FITSELECT_DLG");
    const auto list = [&](UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
      return SendDlgItemMessage(r.dialog, 101, msg, wp, lp);
    };
    EXPECT_EQ(list(LB_GETCOUNT), 3);
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 102), "3");
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 103), "3");
    // Each row carries the index of its record as item data.
    EXPECT_EQ(list(LB_GETITEMDATA, 2), 2);
    list(LB_SETSEL, 0, 2);  // P2 left out
    UserClick(GetDlgItem(r.dialog, IDOK));
  });
  EXPECT_EQ(FitSelectDlg_Show(nullptr), 1);
  EXPECT_EQ(parms.records[0].coupling, -1);
  EXPECT_EQ(parms.records[1].coupling, -2);
  // Selected in the list, yet its coupling stays -2: selecting does not free a fixed parameter.
  EXPECT_EQ(parms.records[1].selected, 1);
  // P2 was free (-1) and is now fixed because it was left out.
  EXPECT_EQ(parms.records[2].coupling, -2);
  EXPECT_EQ(parms.records[2].selected, 0);
  EXPECT_EQ(parms.records[3].coupling, 0);
}

}  // namespace

// Menu bars by mode, the shared pop-ups, the Cancel bars and the stored sets.
#include "shell/menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shell_state.h"
#include "platform/menu.h"
#include "shell/recent_files.h"
#include "tests/support/test_home.h"

namespace {

// Lists the captions of one menu level in item order. A pop-up shows only its own caption here, so
// its contents need a second call with its handle, and a separator comes out as an empty string.
std::vector<std::string> Texts(HMENU menu) {
  std::vector<std::string> out;
  for (const auto& item : platform::GetMenuItems(menu)) out.push_back(item.text);
  return out;
}

class MenusTest : public ::testing::Test {
 protected:
  // The menu sets, recent lists and shell state are globals shared by the tests, so they are
  // cleared before the builder is registered and before a test builds anything.
  void SetUp() override {
    platform::ResetMenus();
    ResetMenusState();
    ResetRecentLists();
    shell_state::ResetShellState();
    // The model window's own menus, as its owner would build them.
    SetWindowMenuBuilder(kWinModel, [](HMENU menu, int mode) {
      HMENU target = menu;
      // In mode 1 the handle passed in is already the pop-up that the combined bar captions
      // "&Model", so items go straight into it. In other modes it is the bar itself, and the
      // builder has to hang its own "&Model" pop-up on it.
      if (mode != 1) {
        target = platform::CreatePopupMenu();
        platform::AppendMenu(menu, platform::MF_POPUP, reinterpret_cast<std::uintptr_t>(target), "&Model");
      }
      platform::AppendMenu(target, platform::MF_STRING, 4000, "&New Model");
    });
  }
  zt::TestHome home_;
};

TEST_F(MenusTest, ModeOneGivesEveryWindowTheSameCombinedBar) {
  MBM(1);
  EXPECT_EQ(CurrentMenuSet, 1);
  const std::vector<std::string> expected = {"&Model", "G&raph", "&Gen", "&Exp", "&Fit",
                                             "&Hardware", "&Window", "G&lobal"};
  for (int kind = 0; kind < kWinCount; ++kind) {
    SCOPED_TRACE(kind);
    HMENU bar = CurrentMenuBars[static_cast<std::size_t>(kind)];
    EXPECT_EQ(Texts(bar), expected);
    auto items = platform::GetMenuItems(bar);
    EXPECT_NE(items[6].flags & platform::MF_RIGHTJUSTIFY, 0u);  // "&Window" at the right end
    // The builder adds only "&New Model"; the rebuild appends "E&xit" to the first pop-up after
    // the builder has run.
    EXPECT_EQ(Texts(items[0].popup), (std::vector<std::string>{"&New Model", "E&xit"}));
  }
}

TEST_F(MenusTest, ModeZeroGivesEachWindowItsOwnBar) {
  MBM(0);
  HMENU main_bar = CurrentMenuBars[kWinMain];
  // No builder is registered for the main window in this fixture, yet its bar has a "&File" pop-up
  // to hold "E&xit".
  EXPECT_EQ(Texts(main_bar), (std::vector<std::string>{"&File", "&Window", "G&lobal"}));
  EXPECT_EQ(Texts(platform::GetSubMenu(main_bar, 0)), (std::vector<std::string>{"E&xit"}));
  HMENU model_bar = CurrentMenuBars[kWinModel];
  EXPECT_EQ(Texts(model_bar), (std::vector<std::string>{"&Model", "&Window", "G&lobal"}));
  EXPECT_EQ(Texts(platform::GetSubMenu(model_bar, 0)), (std::vector<std::string>{"&New Model", "E&xit"}));
  // Kinds without menus of their own take "E&xit" in the Window pop-up.
  HMENU work_bar = CurrentMenuBars[kWinWork1];
  EXPECT_EQ(Texts(work_bar), (std::vector<std::string>{"&Window", "G&lobal"}));
  EXPECT_EQ(Texts(platform::GetSubMenu(work_bar, 0)).back(), "E&xit");
}

TEST_F(MenusTest, WindowAndGlobalPopups) {
  HMENU window = platform::CreatePopupMenu();
  WindowMenuBuild(window);
  EXPECT_EQ(Texts(window), (std::vector<std::string>{"&Model", "G&raph", "&Generated Data",
                                                      "&Experimental Data", "&Fit", "&Hardware", "",
                                                      "Re&set Window Layout"}));
  EXPECT_EQ(platform::GetMenuItemID(window, 5), 7005u);
  // The separator at position 6 takes no number from the command ids, so position 7 carries 7006,
  // not 7007.
  EXPECT_EQ(platform::GetMenuItemID(window, 7), 7006u);

  HMENU global = platform::CreatePopupMenu();
  GlobalMenuBuild(global);  // empty recent list: ends with "&About", no separator
  EXPECT_EQ(Texts(global), (std::vector<std::string>{"&Help\tF1", "&Defaults\tCtrl+D",
                                                      "&Load new environment",
                                                      "&Save current environment",
                                                      "&Run ZOLTA Tools", "Debug &Clip", "&About"}));

  RecentList_Add(RecentEnv, "c:\\e\\run.env", "c:\\e\\run.env");
  HMENU with_recent = platform::CreatePopupMenu();
  GlobalMenuBuild(with_recent);
  auto items = Texts(with_recent);
  // Seven fixed items, one separator and one recent file make nine.
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[7], "");  // separator
  EXPECT_EQ(items[8], "&1 c:\\e\\run.env");
  EXPECT_EQ(platform::GetMenuItemID(with_recent, 8), 7020u);

  // The recent file added above is still stored, but the menu built in this mode leaves it out
  // along with its separator and the defaults, load and save items.
  LongOperationMode = 1;  // during a fit
  HMENU during_fit = platform::CreatePopupMenu();
  GlobalMenuBuild(during_fit);
  EXPECT_EQ(Texts(during_fit), (std::vector<std::string>{"&Help\tF1", "&Run ZOLTA Tools",
                                                          "Debug &Clip", "&About"}));
}

TEST_F(MenusTest, CancelBarsHoldOneItem) {
  CreateCancelMenus();
  auto fit = platform::GetMenuItems(FitCancelMenu);
  ASSERT_EQ(fit.size(), 1u);
  EXPECT_EQ(fit[0].text, "&Cancel");
  EXPECT_EQ(fit[0].id, 5009u);
  auto hw = platform::GetMenuItems(HardwareCancelMenu);
  ASSERT_EQ(hw.size(), 1u);
  EXPECT_EQ(hw[0].id, 8020u);
  EXPECT_EQ(platform::GetMenuItemCount(EmptyMenu), 0);
}

TEST_F(MenusTest, RebuildingASetReplacesItsBarsAndShutdownFreesAll) {
  MBM(0);
  MBM(1);
  // Copied before mode 0 is rebuilt, so the later comparison shows whether that rebuild touched
  // the set stored for mode 1.
  const MenuBarSet set1 = StoredMenuSets[1];
  MBM(0);
  EXPECT_EQ(CurrentMenuSet, 0);
  EXPECT_EQ(StoredMenuSets[1], set1);  // other sets stay
  // Taken once both sets exist. Rebuilding mode 0 must destroy as many menus as it creates, or the
  // count would grow with each mode change.
  const int live = platform::LiveMenuCount();
  MBM(0);
  EXPECT_EQ(platform::LiveMenuCount(), live);  // the old bars were destroyed
  // Creates the Cancel menus too, so the zero count after shutdown covers them as well as both
  // stored sets.
  CreateCancelMenus();
  MenusShutdown();
  EXPECT_EQ(platform::LiveMenuCount(), 0);
  EXPECT_EQ(CurrentMenuSet, -1);
}

TEST_F(MenusTest, ReentryFromTheBuildingThreadIsRefused) {
  int calls = 0;
  // The builder captures this test's frame: the one it replaced is put back
  // before the frame ends, or a later rebuild would call into a dead frame.
  WindowMenuBuilder kept = SetWindowMenuBuilder(kWinGraph, [&](HMENU, int) {
    ++calls;
    // The nested call returns without running the builders, which is why the count stays at 1; if
    // it were let through, this builder would call itself without end.
    MBM(0);  // a builder that asks for a rebuild
  });
  MBM(0);
  SetWindowMenuBuilder(kWinGraph, std::move(kept));
  EXPECT_EQ(calls, 1);
  const std::string log = zt::ReadFileBytes(home_.file("current.log"));
  EXPECT_NE(log.find("Warning MBM re-entrant, mode=0, ProcessID -> "), std::string::npos);
  // The guard must be back at zero after both the refused call and the outer one, or later
  // rebuilds would be refused too.
  EXPECT_EQ(MenuRebuildGuard.load(), 0);
}

TEST_F(MenusTest, WindowMenuCheckMarksOneKind) {
  HMENU window = platform::CreatePopupMenu();
  WindowMenuBuild(window);
  WindowMenuCheck(window, kWinExp);
  EXPECT_EQ(platform::GetMenuState(window, 7003, platform::MF_BYCOMMAND) & platform::MF_CHECKED,
            platform::MF_CHECKED);
  // The main window has no entry in this pop-up, so choosing it clears the mark set on 7003 and
  // leaves 7000 to 7005 unchecked.
  WindowMenuCheck(window, kWinMain);
  for (UINT id = 7000; id <= 7005; ++id)
    EXPECT_EQ(platform::GetMenuState(window, id, platform::MF_BYCOMMAND) & platform::MF_CHECKED, 0u);
}

TEST_F(MenusTest, NoBarIsInstalledWhileMenusAreDisabled) {
  MBM(0);
  MenusDisabled = 1;
  SetActiveMenuBar(CurrentMenuBars[kWinGraph]);
  // While disabled, the call still records the bar as current and only skips attaching it to the
  // window.
  EXPECT_EQ(CurrentMenuBar, CurrentMenuBars[kWinGraph]);
  EXPECT_EQ(platform::GetMenu(WindowTable[kWinMain].hwnd), nullptr);
  MenusDisabled = 0;
  SetActiveMenuBar(CurrentMenuBars[kWinGraph]);
  // The graph window's bar is attached to the main window, once the flag is cleared and the call
  // repeated.
  EXPECT_EQ(platform::GetMenu(WindowTable[kWinMain].hwnd), CurrentMenuBars[kWinGraph]);
}

}  // namespace

// Run-time menus: items, states by id and position, ownership of pop-ups,
// bars on windows, tracked pop-ups, use from several threads.
#include "platform/menu.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace platform;

// Menus live in state shared by the whole process, so it is cleared before and after each test.
// The exact LiveMenuCount checks depend on starting from none.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMenus(); }
  void TearDown() override { ResetMenus(); }
};

TEST_F(MenuTest, ItemsKeepTheirTextsFlagsAndIds) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  ASSERT_TRUE(AppendMenu(file, MF_STRING, 7007, "&Help\tF1"));
  ASSERT_TRUE(AppendMenu(file, MF_SEPARATOR, 0, "ignored"));
  ASSERT_TRUE(AppendMenu(file, MF_GRAYED, 7013, "E&xit"));
  // With MF_POPUP the id argument carries the pop-up's handle, and the bar becomes its owner.
  ASSERT_TRUE(AppendMenu(bar, MF_POPUP | MF_RIGHTJUSTIFY, reinterpret_cast<std::uintptr_t>(file), "&File"));
  auto items = GetMenuItems(file);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "&Help\tF1");
  EXPECT_EQ(items[1].flags, MF_SEPARATOR);
  EXPECT_EQ(items[1].text, "");
  EXPECT_EQ(GetMenuState(bar, 7013, MF_BYCOMMAND), MF_GRAYED);  // found inside the pop-up
  EXPECT_EQ(GetMenuString(bar, 7007, MF_BYCOMMAND), "&Help\tF1");
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  // An item that opens a pop-up has no command id, so the lookup gives the no-item value.
  EXPECT_EQ(GetMenuItemID(bar, 0), kMenuNoItem);
  EXPECT_EQ(GetMenuItemID(file, 2), 7013u);
  EXPECT_NE(GetMenuState(bar, 0, MF_BYPOSITION) & MF_RIGHTJUSTIFY, 0u);
}

TEST_F(MenuTest, CheckAndEnableReturnThePreviousState) {
  HMENU m = CreatePopupMenu();
  AppendMenu(m, MF_STRING, 1, "a");
  AppendMenu(m, MF_STRING, 2, "b");
  // Without MF_BYPOSITION the number is an id. The next call reaches the same item as position 1,
  // since positions count from 0.
  EXPECT_EQ(CheckMenuItem(m, 2, MF_CHECKED), 0u);
  EXPECT_EQ(CheckMenuItem(m, 1, MF_BYPOSITION | MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(EnableMenuItem(m, 1, MF_GRAYED | MF_DISABLED), 0u);
  // 3 is MF_GRAYED (1) and MF_DISABLED (2) together.
  EXPECT_EQ(GetMenuState(m, 1, MF_BYCOMMAND), 3u);
  EXPECT_EQ(EnableMenuItem(m, 1, MF_ENABLED), 3u);
  // An unknown id or position needs its own value, because 0 is a valid previous state.
  EXPECT_EQ(CheckMenuItem(m, 99, MF_CHECKED), kMenuNoItem);
  EXPECT_EQ(EnableMenuItem(m, 5, MF_BYPOSITION), kMenuNoItem);
}

TEST_F(MenuTest, DestroyingABarDestroysItsPopupsAndDetachesIt) {
  HWND window = reinterpret_cast<HWND>(0x1234);
  HMENU bar = CreateMenu();
  HMENU popup = CreatePopupMenu();
  AppendMenu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(popup), "&Window");
  // A pop-up has at most one owner, since two would both destroy it; the refused bar stays empty
  // and alive.
  EXPECT_FALSE(AppendMenu(CreateMenu(), MF_POPUP, reinterpret_cast<std::uintptr_t>(popup), "twice"));
  ASSERT_TRUE(SetMenu(window, bar));
  EXPECT_EQ(GetMenu(window), bar);
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(popup));
  EXPECT_EQ(GetMenu(window), nullptr);
  EXPECT_FALSE(DestroyMenu(bar));
  EXPECT_EQ(LiveMenuCount(), 1);  // the empty bar of the refused append
}

TEST_F(MenuTest, ATrackedPopupDeliversThePickedCommand) {
  HWND window = reinterpret_cast<HWND>(0x99);
  HMENU popup = CreatePopupMenu();
  AppendMenu(popup, MF_STRING, 7013, "E&xit");
  EXPECT_EQ(TrackPopupMenu(popup, 10, 20, window, true), 0u);  // nobody picks headless
  std::vector<UINT> sent;
  SetMenuCommandSender([&](HWND w, UINT c) {
    EXPECT_EQ(w, window);
    sent.push_back(c);
  });
  SetPopupResponder([](HMENU m, int x, int y, HWND) {
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    return GetMenuItemID(m, 0);
  });
  // The last argument chooses the delivery: true returns the picked id and sends nothing, false
  // sends the id to the window and returns 1.
  EXPECT_EQ(TrackPopupMenu(popup, 10, 20, window, true), 7013u);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(TrackPopupMenu(popup, 10, 20, window, false), 1u);
  EXPECT_EQ(sent, std::vector<UINT>{7013});
}

TEST_F(MenuTest, BarsCanBeBuiltOnOneThreadWhileAnotherReads) {
  HWND window = reinterpret_cast<HWND>(0x77);
  HMENU first = CreateMenu();
  AppendMenu(first, MF_STRING, 1, "one");
  SetMenu(window, first);
  std::thread builder([&] {
    for (int i = 0; i < 200; ++i) {
      HMENU bar = CreateMenu();
      HMENU pop = CreatePopupMenu();
      AppendMenu(pop, MF_STRING, 5009, "&Cancel");
      AppendMenu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(pop), "&Fit");
      // The new bar goes on the window before the old one is destroyed, so the window keeps a bar
      // throughout and the reader at worst holds a handle that has just died.
      HMENU old = GetMenu(window);
      SetMenu(window, bar);
      DestroyMenu(old);
    }
  });
  for (int i = 0; i < 200; ++i) {
    HMENU bar = GetMenu(window);
    (void)GetMenuItems(bar);  // a bar destroyed meanwhile reads as empty
  }
  builder.join();
  // The last bar and its pop-up remain: the first bar went in round 0, and destroying a bar takes
  // its pop-up along.
  EXPECT_EQ(LiveMenuCount(), 2);
}

}  // namespace

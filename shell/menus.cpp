/*
 * Rebuilds the menu bars of one mode under a lock and swaps bars on the main frame. MBM drives
 * BuildBar, which asks the registered builders for the window-specific pop-ups and then adds the
 * shared ones, so a builder shows up from the next build after its registration. The handles land
 * in CurrentMenuBars and, for modes 0 to 9, also in StoredMenuSets, the copy through which they
 * are destroyed. MenuRebuildGuard joins the two halves: while it is set, SetActiveMenuBar installs
 * nothing.
 */
#include "shell/menus.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include "core/graph_port.h"
#include "core/log.h"
#include "core/shell_state.h"
#include "platform/clock.h"
#include "platform/message_pump.h"
#include "platform/sync.h"
#include "shell/main_window.h"
#include "shell/recent_files.h"

std::array<MenuBarSet, 10> StoredMenuSets{};
int CurrentMenuSet = -1;
MenuBarSet CurrentMenuBars{};
HMENU CurrentMenuBar = nullptr;
HMENU FitCancelMenu = nullptr;
HMENU HardwareCancelMenu = nullptr;
HMENU EmptyMenu = nullptr;

namespace {

using platform::AppendMenu;
using platform::MF_POPUP;
using platform::MF_RIGHTJUSTIFY;
using platform::MF_SEPARATOR;
using platform::MF_STRING;

std::array<WindowMenuBuilder, kWinCount> g_builders;
std::unique_ptr<platform::CriticalSection> g_lock;
// Linux thread id of the build in progress, 0 when there is none.
std::atomic<long> g_builder_thread{0};

long ThisThread() { return static_cast<long>(::syscall(SYS_gettid)); }

// Creation on first use is not itself serialised, so MenuBuilderLockInit has to run before a
// second thread can call MBM.
platform::CriticalSection& Lock() {
  if (!g_lock) g_lock = std::make_unique<platform::CriticalSection>();
  return *g_lock;
}

void Log(const char* format, int mode) {
  char text[200];
  std::snprintf(text, sizeof text, format, mode);
  LogMessage(text);
}

void AppendPopup(HMENU menu, HMENU popup, const char* text, UINT extra = 0) {
  AppendMenu(menu, MF_POPUP | extra, reinterpret_cast<std::uintptr_t>(popup), text);
}

HMENU FirstPopup(HMENU bar) {
  const int n = platform::GetMenuItemCount(bar);
  for (int i = 0; i < n; ++i)
    if (HMENU sub = platform::GetSubMenu(bar, i)) return sub;
  return nullptr;
}

void AppendWindowAndGlobal(HMENU bar) {
  HMENU window = platform::CreatePopupMenu();
  WindowMenuBuild(window);
  AppendPopup(bar, window, "&Window", MF_RIGHTJUSTIFY);
  HMENU global = platform::CreatePopupMenu();
  GlobalMenuBuild(global);
  AppendPopup(bar, global, "G&lobal");
}

// Outside mode 1 the main frame gets an empty File pop-up, and kinds above kWinHardware get no
// menus of their own, just the shared pair.
HMENU BuildBar(int kind, int mode) {
  HMENU bar = platform::CreateMenu();
  if (mode == 1) {
    static constexpr const char* kTitles[6] = {"&Model", "G&raph", "&Gen", "&Exp", "&Fit", "&Hardware"};
    for (int k = 1; k <= 6; ++k) {
      HMENU popup = platform::CreatePopupMenu();
      if (g_builders[static_cast<std::size_t>(k)]) g_builders[static_cast<std::size_t>(k)](popup, 1);
      AppendPopup(bar, popup, kTitles[k - 1]);
    }
  } else if (kind == kWinMain) {
    AppendPopup(bar, platform::CreatePopupMenu(), "&File");
  } else if (kind <= kWinHardware) {
    if (g_builders[static_cast<std::size_t>(kind)]) g_builders[static_cast<std::size_t>(kind)](bar, mode);
  }
  AppendWindowAndGlobal(bar);
  // Exit goes at the end of the leftmost pop-up: Model in mode 1, File on the main frame
  // otherwise, and Window on a bar that has no menus of its own.
  if (HMENU first = FirstPopup(bar)) AppendMenu(first, MF_STRING, kCmdExit, "E&xit");
  return bar;
}

}  // namespace

WindowMenuBuilder SetWindowMenuBuilder(int kind, WindowMenuBuilder builder) {
  // A kind out of range hands the given builder straight back, so a caller that later restores the
  // result changes nothing.
  if (kind < 1 || kind > kWinHardware) return builder;
  std::swap(g_builders[static_cast<std::size_t>(kind)], builder);
  return builder;
}

void MenuBuilderLockInit() { Lock(); }

void MenuBuilderLockDelete() { g_lock.reset(); }

void MBM(int mode) {
  const long me = ThisThread();
  // Catches a builder that calls MBM from inside its own build. This is tested before the lock is
  // entered, and the nested call is logged and dropped.
  if (g_builder_thread.load() == me) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Warning MBM re-entrant, mode=%d, ProcessID -> %08X  ThreadID -> %08X, IDs "
                  "Menu,Main=%08X, %08X",
                  mode, static_cast<unsigned>(::getpid()), static_cast<unsigned>(me),
                  static_cast<unsigned>(g_builder_thread.load()), static_cast<unsigned>(MainThreadTid));
    LogMessage(text);
    return;
  }
  platform::CriticalSection& lock = Lock();
  lock.Enter();
  // MBM clears the guard before it leaves the lock, so a nonzero value here was set by something
  // else. It gets 200 ms to finish; after that the rebuild is given up, with the lock released.
  if (MenuRebuildGuard.load() != 0) {
    platform::SleepMs(200);
    if (MenuRebuildGuard.load() != 0) {
      Log("Error: MBM re-entrant, mode=%d", mode);
      lock.Leave();
      return;
    }
    Log("Warning: MBM re-entrant, mode=%d", mode);
  }
  g_builder_thread = me;
  MenuRebuildGuard = 1;

  const int given = mode;
  // With set 3 current, -1 rebuilds set 3; before the first build it falls back to set 0. The
  // original argument stays in given, because only -1 reactivates the window below.
  if (mode < 0) mode = CurrentMenuSet >= 0 ? CurrentMenuSet : 0;
  // The old bars go first, since their slots in StoredMenuSets are overwritten below.
  // CurrentMenuBars may still hold the same handles until the loop refills it.
  MenuSetDestroy(mode);
  for (int k = 0; k < kWinCount; ++k) CurrentMenuBars[static_cast<std::size_t>(k)] = BuildBar(k, mode);
  if (mode >= 0 && mode <= 9) {
    StoredMenuSets[static_cast<std::size_t>(mode)] = CurrentMenuBars;
    CurrentMenuSet = mode;
  }

  // Must be cleared before the activation below, or SetActiveMenuBar would return without
  // installing the new bar.
  MenuRebuildGuard = 0;
  if (given == -1) {
    // The active window and its kind belong to the UI thread: a rebuild
    // asked for elsewhere (a fit thread at its end) has the UI thread show
    // the new bar at its next pump.
    if (platform::IsUiThread())
      ActivateWindow(ActiveWindowKind);
    else
      platform::PostToUi([] { ActivateWindow(ActiveWindowKind); });
  }
  // Reset after the activation, so an MBM call made on this thread during it is still refused as
  // re-entrant.
  g_builder_thread = 0;
  lock.Leave();
}

void MenuSetDestroy(int set) {
  if (set < 0 || set > 9) return;
  bool reported = false;
  for (HMENU& bar : StoredMenuSets[static_cast<std::size_t>(set)]) {
    if (bar == nullptr) continue;
    // A failure is logged once per set, and the slot is cleared either way, so the handle is not
    // destroyed twice.
    if (!platform::DestroyMenu(bar) && !reported) {
      LogMessage("Could not destroy menu!");
      reported = true;
    }
    bar = nullptr;
  }
}

void SetActiveMenuBar(HMENU menu) {
  if (MenuRebuildGuard.load() != 0) return;
  // Recorded before the test for disabled menus, so the choice is remembered even when the bar is
  // not put on the frame. With a null menu the frame keeps the bar it has.
  CurrentMenuBar = menu;
  if (MenusDisabled.load() != 0 || menu == nullptr) return;
  HWND main = WindowTable[kWinMain].hwnd;
  platform::SetMenu(main, menu);
  ports::Graphs().MenuChecks(menu);  // the graph's check marks in the bar just installed
  platform::DrawMenuBar(main);
}

void WindowMenuBuild(HMENU popup) {
  AppendMenu(popup, MF_STRING, 7000, "&Model");
  AppendMenu(popup, MF_STRING, 7001, "G&raph");
  AppendMenu(popup, MF_STRING, 7002, "&Generated Data");
  AppendMenu(popup, MF_STRING, 7003, "&Experimental Data");
  AppendMenu(popup, MF_STRING, 7004, "&Fit");
  AppendMenu(popup, MF_STRING, 7005, "&Hardware");
  AppendMenu(popup, MF_SEPARATOR, 0, "");
  AppendMenu(popup, MF_STRING, kCmdResetLayout, "Re&set Window Layout");
}

void GlobalMenuBuild(HMENU popup) {
  // Read once at build time: a pop-up already built keeps its items when the mode changes, until
  // the next MBM.
  const bool long_op = LongOperationMode.load() != 0;
  AppendMenu(popup, MF_STRING, kCmdHelp, "&Help\tF1");
  if (!long_op) {
    AppendMenu(popup, MF_STRING, kCmdDefaults, "&Defaults\tCtrl+D");
    AppendMenu(popup, MF_STRING, kCmdLoadEnv, "&Load new environment");
    AppendMenu(popup, MF_STRING, kCmdSaveEnv, "&Save current environment");
  }
  AppendMenu(popup, MF_STRING, kCmdRunTools, "&Run ZOLTA Tools");
  AppendMenu(popup, MF_STRING, kCmdDebugClip, "Debug &Clip");
  AppendMenu(popup, MF_STRING, kCmdAbout, "&About");
  if (!long_op) RecentList_AppendMenu(RecentEnv, popup, kCmdRecentEnvFirst, true, true);
}

void WindowGlobalMenusAppend(HMENU menu) { AppendWindowAndGlobal(menu); }

void WindowMenuCheck(HMENU menu, int kind) {
  for (UINT id = 7000; id <= 7005; ++id) platform::CheckMenuItem(menu, id, platform::MF_UNCHECKED);
  // The kinds use two separate id ranges: kind 3 checks 7002, kind 7 checks 7015 and kind 11
  // checks 7019. Kind 0 leaves everything unchecked.
  for (UINT id = 7015; id <= 7019; ++id) platform::CheckMenuItem(menu, id, platform::MF_UNCHECKED);
  if (kind >= 1 && kind <= 6)
    platform::CheckMenuItem(menu, static_cast<UINT>(7000 + kind - 1), platform::MF_CHECKED);
  else if (kind >= 7 && kind <= 11)
    platform::CheckMenuItem(menu, static_cast<UINT>(7015 + kind - 7), platform::MF_CHECKED);
}

void CreateCancelMenus() {
  EmptyMenu = platform::CreateMenu();
  FitCancelMenu = platform::CreateMenu();
  AppendMenu(FitCancelMenu, MF_STRING, kCmdFitCancel, "&Cancel");
  HardwareCancelMenu = platform::CreateMenu();
  AppendMenu(HardwareCancelMenu, MF_STRING, kCmdHardwareCancel, "&Cancel");
}

void ShowCancelMenu(int which) {
  HMENU bar = which == 1 ? FitCancelMenu : (which == 2 ? HardwareCancelMenu : nullptr);
  if (bar == nullptr) return;
  // Enabled at each showing, so an item greyed during an earlier run can be chosen again.
  platform::EnableMenuItem(bar, which == 1 ? kCmdFitCancel : kCmdHardwareCancel, platform::MF_ENABLED);
  SetActiveMenuBar(bar);
}

void MenusShutdown() {
  for (int set = 0; set < 10; ++set) MenuSetDestroy(set);
  for (HMENU* m : {&FitCancelMenu, &HardwareCancelMenu, &EmptyMenu}) {
    if (*m != nullptr) platform::DestroyMenu(*m);
    *m = nullptr;
  }
  CurrentMenuSet = -1;
  // These handles are shared with the stored sets destroyed above, so they are just forgotten
  // here.
  CurrentMenuBars = {};
  CurrentMenuBar = nullptr;
}

// Drops the handles without destroying them, and the registered builders too; MenusShutdown is the
// one that frees menus and keeps the builders.
void ResetMenusState() {
  StoredMenuSets = {};
  CurrentMenuSet = -1;
  CurrentMenuBars = {};
  CurrentMenuBar = nullptr;
  FitCancelMenu = HardwareCancelMenu = EmptyMenu = nullptr;
  for (auto& b : g_builders) b = nullptr;
  g_builder_thread = 0;
}

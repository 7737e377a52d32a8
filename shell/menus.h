// The menu bars of the program, built in code: ten stored sets of twelve
// bars (one bar per window kind), numbered by the menu mode they were built
// with; the current set; the shared "&Window" and "G&lobal" pop-ups every
// bar carries; and the lone "&Cancel" bars shown while a fit (command 5009)
// or a hardware procedure (8020) runs. Mode 1 gives every window one
// combined bar with the menus of all six windows; any other mode gives each
// window a bar of its own menus.
#pragma once
#include <array>
#include <functional>

#include "platform/menu.h"
#include "shell/window_table.h"

using MenuBarSet = std::array<HMENU, kWinCount>;

extern std::array<MenuBarSet, 10> StoredMenuSets;
extern int CurrentMenuSet;  // -1 before any set is installed
extern MenuBarSet CurrentMenuBars;
extern HMENU CurrentMenuBar;  // the bar last installed on the main window
extern HMENU FitCancelMenu;
extern HMENU HardwareCancelMenu;
extern HMENU EmptyMenu;

// Command ids of the global commands.
enum GlobalCommand : int {
  kCmdWindowModel = 7000,
  kCmdWindowHardware = 7005,
  kCmdResetLayout = 7006,
  kCmdHelp = 7007,
  kCmdDefaults = 7008,
  kCmdLoadEnv = 7009,
  kCmdSaveEnv = 7010,
  kCmdRunTools = 7011,
  kCmdAbout = 7012,
  kCmdExit = 7013,
  kCmdDebugClip = 7014,
  kCmdRecentEnvFirst = 7020,
  kCmdRecentEnvLast = 7039,
  kCmdFitCancel = 5009,
  kCmdFitCancelNow = 5025,  // "Cancel &Immediately"
  kCmdHardwareCancel = 8020,
};

// A window's own menus: with mode 1 its builder fills one pop-up, else it
// appends its pop-ups to the bar. Registered by the owners of kinds 1..6;
// returns the builder it replaces (so a temporary one can be put back).
using WindowMenuBuilder = std::function<void(HMENU menu, int mode)>;
WindowMenuBuilder SetWindowMenuBuilder(int kind, WindowMenuBuilder builder);

// Builds all twelve bars of a menu mode; -1 rebuilds the current set and
// reinstalls the active window's bar. Any thread.
void MBM(int mode);
// Destroys the twelve bars of a stored set (0..9).
void MenuSetDestroy(int set);
// Installs a bar on the main window (not while the guard is set; not while
// menus are disabled by a remote command).
void SetActiveMenuBar(HMENU menu);
void WindowMenuBuild(HMENU popup);
void GlobalMenuBuild(HMENU popup);
void WindowGlobalMenusAppend(HMENU menu);
// Puts the check mark of the Window menu on the item of a kind.
void WindowMenuCheck(HMENU menu, int kind);
// Creates the empty menu and the two "&Cancel" bars (once, at start-up).
void CreateCancelMenus();
// Puts the fit (1) or hardware (2) "&Cancel" bar on the main window.
void ShowCancelMenu(int which);

// The menu-builder lock (created at start-up, any thread).
void MenuBuilderLockInit();
void MenuBuilderLockDelete();

// Destroys every stored set and the start-up menus (at exit; tests).
void MenusShutdown();
void ResetMenusState();


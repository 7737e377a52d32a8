// Run-time menus: menu bars and pop-ups built in code (the program has no
// menu resources), their items with "&" mnemonics and "\t" accelerator
// texts, separators, sub-pop-ups and a right-aligned pop-up, check and
// grey/disable states by command id or position, the bar attached to a
// window, and pop-ups tracked at a point. Headless: all state lives here; a
// view reads it and reports the item a user picks.
//
// Every operation may be called from any thread: the store has its own lock,
// so a bar built on the command-reader thread can be installed on the main
// window while the UI thread reads another. The program's own menu-builder
// lock (a critical section of the shell) orders whole rebuilds; this lock
// only keeps each single operation whole.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct MenuObject;  // owned by the menu store
using HMENU = MenuObject*;

namespace platform {

// Item flags, as stored values. The state bits (grey 1, disabled 2, checked
// 8) can be combined; "disable" in the program's sense is 3.
enum : UINT {
  MF_STRING = 0x0000,
  MF_ENABLED = 0x0000,
  MF_UNCHECKED = 0x0000,
  MF_BYCOMMAND = 0x0000,
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_CHECKED = 0x0008,
  MF_POPUP = 0x0010,
  MF_BYPOSITION = 0x0400,
  MF_SEPARATOR = 0x0800,
  MF_RIGHTJUSTIFY = 0x4000,
};

// A menu value returned for "no such item / no such menu".
inline constexpr UINT kMenuNoItem = 0xFFFFFFFFu;

// Creates an empty menu bar, or an empty pop-up.
HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys a menu and, with it, every pop-up it holds. False for a handle
// that is not a live menu. A bar still attached to a window is detached.
bool DestroyMenu(HMENU menu);
bool IsMenu(HMENU menu);

// Appends an item. With MF_POPUP, `id_or_popup` is the pop-up's handle
// (which the menu then owns); with MF_SEPARATOR the text is ignored; else it
// is the command id. False for a dead menu or pop-up, or a pop-up that is
// already held by a menu.
bool AppendMenu(HMENU menu, UINT flags, std::uintptr_t id_or_popup, const std::string& text);

// Sets the check mark (MF_CHECKED or MF_UNCHECKED) of the item given by
// command id (searching pop-ups too) or by position (MF_BYPOSITION).
// Returns the previous check state (MF_CHECKED or 0), kMenuNoItem when
// there is no such item.
UINT CheckMenuItem(HMENU menu, UINT id_or_pos, UINT flags);
// Sets the grey and disabled bits (MF_ENABLED, MF_GRAYED, MF_DISABLED or
// both) of an item the same way. Returns the previous bits or kMenuNoItem.
UINT EnableMenuItem(HMENU menu, UINT id_or_pos, UINT flags);

// Reading a menu.
int GetMenuItemCount(HMENU menu);                 // -1 for a dead menu
UINT GetMenuItemID(HMENU menu, int pos);          // kMenuNoItem for a pop-up or no item
HMENU GetSubMenu(HMENU menu, int pos);            // nullptr when not a pop-up
UINT GetMenuState(HMENU menu, UINT id_or_pos, UINT flags);  // flag bits, kMenuNoItem
std::string GetMenuString(HMENU menu, UINT id_or_pos, UINT flags);  // "" when none

// One item as a view shows it.
struct MenuItemInfo {
  std::string text;       // "&Help\tF1"; empty for a separator
  UINT flags = 0;         // MF_ bits (MF_POPUP, MF_SEPARATOR, state bits)
  UINT id = 0;            // command id (0 for pop-ups and separators)
  HMENU popup = nullptr;  // the pop-up held by a MF_POPUP item
};
std::vector<MenuItemInfo> GetMenuItems(HMENU menu);

// The bar shown on a window (the window is only a key here). SetMenu with
// nullptr removes the bar. Returns false for a dead menu.
bool SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
// Forgets the bar of a window that is gone.
void ForgetWindowMenu(HWND window);
// Asks the view to redraw the window's bar (counts the requests headless).
void DrawMenuBar(HWND window);
int MenuBarDrawCount(HWND window);

// Shows a pop-up at a screen point for a window. Headless, nobody picks an
// item and the result is 0 unless a responder (a view, a test) answers with
// a command id; the chosen command is then sent to the window as
// WM_COMMAND unless `return_command` is set, when it is returned instead.
using PopupResponder = std::function<UINT(HMENU popup, int x, int y, HWND window)>;
void SetPopupResponder(PopupResponder responder);
using CommandSender = std::function<void(HWND window, UINT command)>;
// How a picked command reaches the window (the window layer installs its
// send; headless without it the command is dropped).
void SetMenuCommandSender(CommandSender sender);
UINT TrackPopupMenu(HMENU popup, int x, int y, HWND window, bool return_command);

// Number of live menus (tests check that nothing leaks); and a full reset.
int LiveMenuCount();
void ResetMenus();

}  // namespace platform

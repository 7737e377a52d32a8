/*
 * Keeps menus in a store that owns them, and hands out their addresses as handles. Operations take
 * the store's lock and check a handle against the store before following it, so a destroyed menu
 * yields a failure value. Pop-ups are linked to their holder in both directions, which lets
 * lookups and destruction walk the tree. Bars and redraw counts are kept per window beside the
 * store, and tracking a pop-up joins the responder's choice to the command sender.
 */
#include "platform/menu.h"

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

// One bar or pop-up with its items in display order. The store owns it; owner and Item::popup are
// plain links that do not keep the other menu alive, so destruction has to clear or check them.
struct MenuObject {
  bool is_popup = false;
  MenuObject* owner = nullptr;  // the menu that holds this pop-up, if any
  struct Item {
    std::string text;
    UINT flags = 0;
    UINT id = 0;
    MenuObject* popup = nullptr;
  };
  std::vector<Item> items;
};

namespace platform {
namespace {

std::recursive_mutex g_menu_mutex;
// The key is the object's own address, so a handle can be looked up without being dereferenced.
std::map<MenuObject*, std::unique_ptr<MenuObject>> g_menus;
std::unordered_map<HWND, HMENU> g_bars;
std::unordered_map<HWND, int> g_draws;
PopupResponder g_popup_responder;
CommandSender g_command_sender;

constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;

// The caller holds g_menu_mutex, as for the other helpers here.
bool Alive(HMENU m) { return m != nullptr && g_menus.count(m) != 0; }

HMENU NewMenu(bool popup) {
  auto obj = std::make_unique<MenuObject>();
  obj->is_popup = popup;
  // The address is taken before the move, which leaves obj empty.
  HMENU h = obj.get();
  g_menus.emplace(h, std::move(obj));
  return h;
}

// Finds an item by command id (depth first through pop-ups) or position.
MenuObject::Item* FindItem(HMENU menu, UINT id_or_pos, UINT flags) {
  if (!Alive(menu)) return nullptr;
  // A position counts separators and pop-ups too, and refers to this menu alone, not to the
  // pop-ups below it.
  if ((flags & MF_BYPOSITION) != 0) {
    if (id_or_pos >= menu->items.size()) return nullptr;
    return &menu->items[id_or_pos];
  }
  for (auto& item : menu->items) {
    // An item holding a pop-up is not matched by id itself; only its contents are searched. With
    // duplicate ids the first in depth-first order wins.
    if (item.popup != nullptr) {
      if (auto* inner = FindItem(item.popup, id_or_pos, MF_BYCOMMAND)) return inner;
    } else if ((item.flags & MF_SEPARATOR) == 0 && item.id == id_or_pos) {
      return &item;
    }
  }
  return nullptr;
}

// Frees the pop-ups below first, then detaches the menu from every window showing it, and erases
// it last because that frees the object being read. The caller has checked that the menu is alive.
void DestroyTree(HMENU menu) {
  for (auto& item : menu->items)
    if (item.popup != nullptr && Alive(item.popup)) DestroyTree(item.popup);
  for (auto it = g_bars.begin(); it != g_bars.end();) {
    if (it->second == menu)
      it = g_bars.erase(it);
    else
      ++it;
  }
  g_menus.erase(menu);
}

}  // namespace

HMENU CreateMenu() {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  return NewMenu(false);
}

HMENU CreatePopupMenu() {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  return NewMenu(true);
}

bool DestroyMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  if (!Alive(menu)) return false;
  if (menu->owner != nullptr && Alive(menu->owner)) {
    // A pop-up destroyed on its own leaves its holder's item behind empty.
    for (auto& item : menu->owner->items)
      if (item.popup == menu) item.popup = nullptr;
  }
  DestroyTree(menu);
  return true;
}

bool IsMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  return Alive(menu);
}

bool AppendMenu(HMENU menu, UINT flags, std::uintptr_t id_or_popup, const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  if (!Alive(menu)) return false;
  MenuObject::Item item;
  item.flags = flags;
  if ((flags & MF_SEPARATOR) != 0) {
    // Other flags, the id and the text are dropped, so a separator carries no state and its id
    // stays 0.
    item.flags = MF_SEPARATOR;
  } else if ((flags & MF_POPUP) != 0) {
    auto* popup = reinterpret_cast<HMENU>(id_or_popup);
    // A pop-up has at most one holder; a second one would leave two menus destroying the same
    // object. On refusal nothing has been changed yet.
    if (!Alive(popup) || popup->owner != nullptr || popup == menu) return false;
    popup->owner = menu;
    item.popup = popup;
    item.text = text;
  } else {
    item.id = static_cast<UINT>(id_or_popup);
    item.text = text;
  }
  menu->items.push_back(std::move(item));
  return true;
}

UINT CheckMenuItem(HMENU menu, UINT id_or_pos, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  auto* item = FindItem(menu, id_or_pos, flags);
  if (item == nullptr) return kMenuNoItem;
  UINT previous = item->flags & MF_CHECKED;
  // Only the check bit is replaced. An item with flags 0x0009 given MF_UNCHECKED returns 0x0008
  // and keeps 0x0001, so it stays grey.
  item->flags = (item->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

UINT EnableMenuItem(HMENU menu, UINT id_or_pos, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  auto* item = FindItem(menu, id_or_pos, flags);
  if (item == nullptr) return kMenuNoItem;
  constexpr UINT kGrey = MF_GRAYED | MF_DISABLED;
  UINT previous = item->flags & kGrey;
  // Both bits are replaced together: MF_GRAYED on an item that had MF_DISABLED leaves only grey,
  // and MF_ENABLED clears both. The check mark is kept.
  item->flags = (item->flags & ~kGrey) | (flags & kGrey);
  return previous;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  return Alive(menu) ? static_cast<int>(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int pos) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  if (!Alive(menu) || pos < 0 || static_cast<std::size_t>(pos) >= menu->items.size())
    return kMenuNoItem;
  const auto& item = menu->items[static_cast<std::size_t>(pos)];
  // A separator is not refused here; it gives its id, 0.
  if ((item.flags & MF_POPUP) != 0) return kMenuNoItem;
  return item.id;
}

HMENU GetSubMenu(HMENU menu, int pos) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  if (!Alive(menu) || pos < 0 || static_cast<std::size_t>(pos) >= menu->items.size())
    return nullptr;
  return menu->items[static_cast<std::size_t>(pos)].popup;
}

UINT GetMenuState(HMENU menu, UINT id_or_pos, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  auto* item = FindItem(menu, id_or_pos, flags);
  if (item == nullptr) return kMenuNoItem;
  // A plain enabled item gives 0, which differs from kMenuNoItem, so callers can tell it from a
  // missing one.
  return item->flags & (kStateBits | MF_POPUP | MF_SEPARATOR | MF_RIGHTJUSTIFY);
}

std::string GetMenuString(HMENU menu, UINT id_or_pos, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  auto* item = FindItem(menu, id_or_pos, flags);
  return item == nullptr ? std::string() : item->text;
}

std::vector<MenuItemInfo> GetMenuItems(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  std::vector<MenuItemInfo> out;
  if (!Alive(menu)) return out;
  // The entries are copies, so a view can draw from them after the lock is released; the pop-up
  // handles in them still refer to the live store.
  for (const auto& item : menu->items) out.push_back({item.text, item.flags, item.id, item.popup});
  return out;
}

bool SetMenu(HWND window, HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  if (menu == nullptr) {
    // Only the attachment goes; the menu stays alive and its creator can attach it again.
    g_bars.erase(window);
    return true;
  }
  if (!Alive(menu)) return false;
  g_bars[window] = menu;
  return true;
}

HMENU GetMenu(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  auto it = g_bars.find(window);
  return it == g_bars.end() ? nullptr : it->second;
}

void ForgetWindowMenu(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  g_bars.erase(window);
  // The redraw count goes too, so a later window with the same handle starts from 0.
  g_draws.erase(window);
}

void DrawMenuBar(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  ++g_draws[window];
}

int MenuBarDrawCount(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  auto it = g_draws.find(window);
  return it == g_draws.end() ? 0 : it->second;
}

void SetPopupResponder(PopupResponder responder) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  g_popup_responder = std::move(responder);
}

void SetMenuCommandSender(CommandSender sender) {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  g_command_sender = std::move(sender);
}

UINT TrackPopupMenu(HMENU popup, int x, int y, HWND window, bool return_command) {
  PopupResponder responder;
  CommandSender sender;
  {
    std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
    if (!Alive(popup)) return 0;
    responder = g_popup_responder;
    sender = g_command_sender;
  }
  // The responder runs outside the lock: it reads the menu it was shown.
  UINT command = responder ? responder(popup, x, y, window) : 0;
  // A 0 means nothing was picked, in either mode. Otherwise the command itself is returned, or it
  // is sent on and the result is 1, even when no sender is installed.
  if (command == 0 || return_command) return command;
  if (sender) sender(window, command);
  return 1;
}

int LiveMenuCount() {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  return static_cast<int>(g_menus.size());
}

void ResetMenus() {
  std::lock_guard<std::recursive_mutex> lock(g_menu_mutex);
  g_bars.clear();
  g_draws.clear();
  // Frees every menu at once, so all handles given out before are dead from here on.
  g_menus.clear();
  g_popup_responder = nullptr;
  g_command_sender = nullptr;
}

}  // namespace platform

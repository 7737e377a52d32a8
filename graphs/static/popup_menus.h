// Building the static graph elements' right-click menus: each menu is made
// anew when it is shown, so an element's previous menu is freed first.
#pragma once

#include "platform/menu.h"

namespace static_graph {

inline void Separator(HMENU menu) { platform::AppendMenu(menu, platform::MF_SEPARATOR, 0, ""); }

// Frees the menu *menu holds (when it is one) and puts a new popup menu in
// its place.
inline HMENU FreshMenu(HMENU* menu) {
  if (menu != nullptr && *menu != nullptr && platform::IsMenu(*menu)) platform::DestroyMenu(*menu);
  HMENU m = platform::CreatePopupMenu();
  if (menu != nullptr) *menu = m;
  return m;
}

}  // namespace static_graph

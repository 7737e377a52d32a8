// What a person does in a dialog that a test drives through the window
// layer: click, type, read a text, see whether a control is enabled or a
// button checked.
#pragma once

#include <string>

#include "platform/message_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace zt {

inline HWND Item(const platform::DialogRequest& r, int id) {
  return platform::GetDlgItem(r.dialog, id);
}
inline void Click(const platform::DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
inline void Type(const platform::DialogRequest& r, int id, const std::string& text) {
  platform::SetDlgItemText(r.dialog, id, text);
}
inline std::string Text(const platform::DialogRequest& r, int id) {
  return platform::GetDlgItemTextS(r.dialog, id);
}
inline bool Enabled(const platform::DialogRequest& r, int id) {
  return platform::IsWindowEnabled(Item(r, id));
}
inline bool Checked(const platform::DialogRequest& r, int id) {
  return platform::IsDlgButtonChecked(r.dialog, id) == 1;
}

}  // namespace zt

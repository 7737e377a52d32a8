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

// The moves as static members, so that a fixture deriving from this struct
// offers them to its tests by their short names.
struct DialogDriver {
  static HWND Item(const platform::DialogRequest& r, int id) {
    return platform::GetDlgItem(r.dialog, id);
  }
  static void Click(const platform::DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
  static void Type(const platform::DialogRequest& r, int id, const std::string& text) {
    platform::SetDlgItemText(r.dialog, id, text);
  }
  static std::string Text(const platform::DialogRequest& r, int id) {
    return platform::GetDlgItemTextS(r.dialog, id);
  }
  static bool Enabled(const platform::DialogRequest& r, int id) {
    return platform::IsWindowEnabled(Item(r, id));
  }
  static bool Checked(const platform::DialogRequest& r, int id) {
    return platform::IsDlgButtonChecked(r.dialog, id) == 1;
  }
};

}  // namespace zt

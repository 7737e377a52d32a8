// The standard controls (buttons, statics, edits, list and combo boxes) and
// the user actions a view injects into them. Controls are window classes of
// the layer; the program drives them with their messages (platform/win_types.h).
#pragma once
#include <string>

#include "platform/win_types.h"

namespace platform {

// Registers the control classes and installs the layer's pump as the
// program's pump (done by the layer when the first window is made).
void RegisterControlClasses();

// Height of one list entry in pixels (mouse hit tests of a list box).
inline constexpr int kListItemHeight = 16;

// User actions, as a view reports them; each sends the notifications a
// user's action sends (programmatic changes by message do not notify).
// A click on a button (auto checks and radios change their state).
void UserClick(HWND control);
// The user picks entry `index` of a list or combo box (a list box with
// several selections: toggles it when `toggle`, else selects only it).
void UserSelect(HWND control, int index, bool toggle = false);
// The user double-clicks entry `index` of a list box.
void UserDoubleClick(HWND control, int index);
// The user types text into an edit (or a combo box's edit field), each
// character as WM_CHAR; "\r" in a multi-line edit starts a new line.
void UserType(HWND control, const std::string& text);

}  // namespace platform

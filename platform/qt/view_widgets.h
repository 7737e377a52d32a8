// Inside the Qt library and for the view's tests: which widget shows what.
#pragma once

#include <QMenuBar>
#include <QWidget>

#include "platform/win_types.h"

namespace platform::qtview {

// The widget that shows a layer window (a main frame, a child window in the
// frame's document area, a dialog, or a control), nullptr when none does.
QWidget* WidgetOf(HWND hwnd);
// The menu bar of a main frame's widget, nullptr when none; the pop-ups
// right-justified in the layer's bar are in its top-right corner widget,
// itself a menu bar.
QMenuBar* MenuBarOf(HWND frame);
// The toolkit dialog the view shows now for a message box or a file choice,
// nullptr when none is open.
QWidget* OpenBox();

}  // namespace platform::qtview

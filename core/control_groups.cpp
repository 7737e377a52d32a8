/*
 * Shows a set of dialog controls as one movable page, and posts a control's wheel messages to a
 * second window. A group is filled with ControlGroupAdd and captured once while the controls stand
 * where the template put them; after that, hiding and showing alternate, passing visible and
 * enabled states through the entries. Wheel forwarding keeps a process-wide registry, which the
 * replacement window procedure consults for each message it gets.
 */
#include "core/control_groups.h"

#include <mutex>

#include "platform/ui/messages.h"
#include "platform/ui/window.h"

using namespace platform;

namespace {

// The control's rectangle in the dialog's client coordinates.
bool ClientRectOf(HWND dialog, int id, ControlGroup_Class::Entry& e) {
  // On failure the entry keeps the rectangle it had, all zeros if never captured.
  HWND control = GetDlgItem(dialog, id);
  RECT r;
  if (control == nullptr || !GetWindowRect(control, &r)) return false;
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  MapWindowPoints(nullptr, dialog, corners, 2);
  e.left = corners[0].x;
  e.top = corners[0].y;
  e.right = corners[1].x;
  e.bottom = corners[1].y;
  return true;
}

}  // namespace

ControlGroup_Class::ControlGroup_Class(void* ref, int anchor_id, int reference_id) : reference(ref) {
  anchor.id = anchor_id;
  second.id = reference_id;
}

void ControlGroup_Class::ControlGroupAdd(int id) {
  // A repeated id keeps its first entry, with the states remembered there.
  for (const Entry& e : members) {
    if (e.id == id) return;
  }
  Entry e;
  e.id = id;
  members.push_back(e);
}

void ControlGroup_Class::ControlGroupCapture(HWND dialog) {
  // Run this before the first show: positions captured after a move would be shifted by the anchor
  // offset a second time.
  ClientRectOf(dialog, anchor.id, anchor);
  ClientRectOf(dialog, second.id, second);
  for (Entry& e : members) ClientRectOf(dialog, e.id, e);
}

int ControlGroup_Class::ControlGroupShowAt(HWND dialog, POINT origin) {
  for (const Entry& e : members) {
    HWND control = GetDlgItem(dialog, e.id);
    if (control == nullptr) continue;
    // The offset from the anchor is kept: anchor (10, 20), member (30, 50) and origin (200, 100)
    // put the member at (220, 130).
    MoveWindow(control, e.left + origin.x - anchor.left, e.top + origin.y - anchor.top, e.right - e.left,
               e.bottom - e.top, true);
    EnableWindow(control, e.enabled != 0);
    ShowWindow(control, e.visible != 0 ? SW_SHOW : SW_HIDE);
  }
  return 0;
}

int ControlGroup_Class::ControlGroupShowInItem(HWND dialog, int placeholder_id) {
  Entry place;
  if (!ClientRectOf(dialog, placeholder_id, place)) return -1;
  return ControlGroupShowAt(dialog, POINT{place.left, place.top});
}

int ControlGroup_Class::ControlGroupHide(HWND dialog) {
  for (Entry& e : members) {
    HWND control = GetDlgItem(dialog, e.id);
    if (control == nullptr) continue;
    // The states are read before the control is hidden and disabled below. Hiding twice in a row
    // would remember the hidden state, and the next show would keep the member hidden.
    e.visible = (GetWindowLongPtr(control, GWL_STYLE) & WS_VISIBLE) ? 1 : 0;
    e.enabled = IsWindowEnabled(control) ? 1 : 0;
    ShowWindow(control, SW_HIDE);
    EnableWindow(control, false);
  }
  return 0;
}

// ---------------------------------------------------------------- wheel forwarding

namespace {

struct WheelEntry {
  HWND control;
  HWND target;
  WNDPROC previous;
};

std::mutex g_wheel_m;
std::vector<WheelEntry> g_wheel;

}  // namespace

int SubclassWheelForward(int clear, HWND target, HWND control) {
  std::vector<WheelEntry> cleared;
  {
    std::lock_guard<std::mutex> lock(g_wheel_m);
    if (clear) {
      // Swapped out under the lock, so that the procedures are restored without holding it.
      cleared.swap(g_wheel);
      g_wheel.shrink_to_fit();
    }
  }
  // A control whose entry goes back to its own procedure, so that it keeps
  // its own handling until it is destroyed.
  for (const WheelEntry& e : cleared) {
    if (IsWindow(e.control) && GetWindowProc(e.control) == &WheelForwardWndProc) SetWindowProc(e.control, e.previous);
  }
  // Null handles make a clear-only call. A control forwarding to itself would post the same wheel
  // message forever.
  if (target == nullptr || control == nullptr || target == control) return 0;
  WNDPROC previous = SetWindowProc(control, &WheelForwardWndProc);
  std::lock_guard<std::mutex> lock(g_wheel_m);
  g_wheel.push_back(WheelEntry{control, target, previous});
  return 0;
}

LRESULT WheelForwardWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WheelEntry entry{};
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(g_wheel_m);
    for (const WheelEntry& e : g_wheel) {
      if (e.control == hwnd) {
        entry = e;
        found = true;
        break;
      }
    }
  }
  // The entry is a copy and the lock is released by now: the previous procedure may re-enter this
  // one, and the mutex is not recursive.
  if (!found) return 0;
  if (msg == WM_MOUSEWHEEL) PostMessage(entry.target, msg, wp, lp);
  return CallWindowProc(entry.previous, hwnd, msg, wp, lp);
}

int WheelForwardCount() {
  std::lock_guard<std::mutex> lock(g_wheel_m);
  return static_cast<int>(g_wheel.size());
}

// Control groups: a set of controls that the template places somewhere,
// shown as one page at another place (inside a placeholder frame), so that
// one dialog switches between pages of controls. And wheel forwarding: a
// control's mouse-wheel messages also go to another window.
#pragma once
#include <vector>

#include "platform/win_types.h"

class ControlGroup_Class {
 public:
  struct Entry {
    int id = 0;
    int visible = 1;
    int enabled = 1;
    int left = 0, top = 0, right = 0, bottom = 0;  // dialog client coordinates
  };

  ControlGroup_Class(void* reference, int anchor_id, int reference_id);

  // Adds a member unless it is one already.
  void ControlGroupAdd(int id);
  // Remembers where the template put the anchor, the reference and every member.
  void ControlGroupCapture(HWND dialog);
  // Moves the members so that the anchor's corner lands on the origin, with
  // their remembered enabled and visible states. Returns 0.
  int ControlGroupShowAt(HWND dialog, POINT origin);
  // ControlGroupShowAt the placeholder's top-left corner; -1 when it is missing.
  int ControlGroupShowInItem(HWND dialog, int placeholder_id);
  // Hides and disables the members, remembering their states. Returns 0.
  int ControlGroupHide(HWND dialog);

  void* reference = nullptr;  // stored, never used
  Entry anchor;
  Entry second;
  std::vector<Entry> members;
};

// Subclasses the control so that its wheel messages are also posted to the
// target. The clear flag first empties the registry, putting every control
// registered so far back on its own procedure. Returns 0.
int SubclassWheelForward(int clear, HWND target, HWND control);
LRESULT WheelForwardWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Entries in the registry (tests).
int WheelForwardCount();

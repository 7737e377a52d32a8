// Control groups shown as pages inside a placeholder, and wheel forwarding.
#include "core/control_groups.h"

#include <gtest/gtest.h>

#include "tests/core/dialog_fixture.h"

namespace {

using namespace platform;
using zt::TestDialog;

class ControlGroupsTest : public zt::DialogFixture {
 protected:
  // `GetWindowRect` answers in screen coordinates. Both corners are mapped into the dialog's
  // client area, so positions can be compared with each other wherever the dialog stands.
  static RECT ClientRect(HWND dialog, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    POINT c[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, dialog, c, 2);
    return RECT{c[0].x, c[0].y, c[1].x, c[1].y};
  }
};

TEST_F(ControlGroupsTest, AGroupMovesAsOnePageAndRestoresItsStates) {
  TestDialog dlg;
  script.Dialog([&](const DialogRequest& r) {
    ControlGroup_Class group(nullptr, 201, 0);
    group.ControlGroupAdd(201);
    group.ControlGroupAdd(202);
    // Adding the same id again has no effect, so the group keeps two members.
    group.ControlGroupAdd(202);
    EXPECT_EQ(group.members.size(), 2u);
    group.ControlGroupCapture(r.dialog);
    RECT a0 = ClientRect(r.dialog, 201), b0 = ClientRect(r.dialog, 202);
    // Disabled after the capture but before the hide. That it comes back disabled shows that the
    // enabled states are taken when the group is hidden.
    EnableWindow(Item(r, 202), false);
    group.ControlGroupHide(r.dialog);
    EXPECT_FALSE(IsWindowVisible(Item(r, 201)));
    EXPECT_FALSE(IsWindowEnabled(Item(r, 201)));
    EXPECT_EQ(group.ControlGroupShowInItem(r.dialog, 213), 0);
    RECT place = ClientRect(r.dialog, 213);
    RECT a = ClientRect(r.dialog, 201), b = ClientRect(r.dialog, 202);
    EXPECT_EQ(a.left, place.left);
    EXPECT_EQ(a.top, place.top);
    // The first control lands on the placeholder's corner, and the second keeps its offset from
    // the first, so the layout moves as one block.
    EXPECT_EQ(b.left - a.left, b0.left - a0.left);
    EXPECT_EQ(b.top - a.top, b0.top - a0.top);
    EXPECT_EQ(b.right - b.left, b0.right - b0.left);
    EXPECT_TRUE(IsWindowVisible(Item(r, 202)));
    EXPECT_TRUE(IsWindowEnabled(Item(r, 201)));
    EXPECT_FALSE(IsWindowEnabled(Item(r, 202)));  // as it was before hiding
    // An unknown placeholder returns -1 and must leave the group where it was.
    EXPECT_EQ(group.ControlGroupShowInItem(r.dialog, 999), -1);
    EXPECT_EQ(ClientRect(r.dialog, 201).left, a.left);
    Click(r, IDCANCEL);
  });
  DialogDisplay(&dlg);
}

// These are globals because a window procedure is a plain function and cannot capture the test's
// variables.
int g_own_wheels = 0;
WNDPROC g_edit_proc = nullptr;
LRESULT CountingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_MOUSEWHEEL) ++g_own_wheels;
  return CallWindowProc(g_edit_proc, h, m, w, l);
}

TEST_F(ControlGroupsTest, TheWheelReachesTargetAndControlAndClearingRestoresTheControl) {
  TestDialog dlg;
  std::vector<int> target_wheels;
  script.Dialog([&](const DialogRequest& r) {
    HWND edit = Item(r, 201);
    g_own_wheels = 0;
    // The counting procedure goes in before forwarding starts, so it is the one that forwarding
    // must call on to and put back when cleared.
    g_edit_proc = SetWindowProc(edit, CountingProc);
    SubclassWheelForward(1, r.dialog, r.dialog);  // same window: nothing
    SubclassWheelForward(1, nullptr, edit);
    EXPECT_EQ(WheelForwardCount(), 0);
    SubclassWheelForward(1, Item(r, 211), edit);
    EXPECT_EQ(WheelForwardCount(), 1);
    SendMessage(edit, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(g_own_wheels, 1);
    MSG m;
    // The forwarded wheel waits in the queue for the target. It is removed here so that the last
    // check sees only what the second wheel produced.
    ASSERT_TRUE(PeekMessage(&m, nullptr, PM_REMOVE));
    EXPECT_EQ(m.hwnd, Item(r, 211));
    EXPECT_EQ(m.message, WM_MOUSEWHEEL);
    // With both windows null, forwarding under this key ends.
    SubclassWheelForward(1, nullptr, nullptr);
    EXPECT_EQ(GetWindowProc(edit), &CountingProc);  // its own procedure again
    SendMessage(edit, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(g_own_wheels, 2);
    EXPECT_FALSE(PeekMessage(&m, nullptr, PM_NOREMOVE) && m.message == WM_MOUSEWHEEL);
    Click(r, IDCANCEL);
  });
  DialogDisplay(&dlg);
}

}  // namespace

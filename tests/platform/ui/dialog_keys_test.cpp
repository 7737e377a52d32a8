// Arrow keys in the dialog manager: movement inside a group (WS_GROUP
// starts one), auto radio buttons following the focus, and the checked
// radio button being its group's tab stop.
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"

namespace {

using namespace platform;

const char* kGroups = R"(
GROUPS_DLG DIALOG 0, 0, 160, 100
BEGIN
    EDITTEXT 200, 4, 4, 60, 12, WS_GROUP
    AUTORADIOBUTTON "One", 201, 4, 20, 40, 10, WS_GROUP | WS_TABSTOP
    AUTORADIOBUTTON "Two", 202, 4, 32, 40, 10
    AUTORADIOBUTTON "Three", 203, 4, 44, 40, 10
    PUSHBUTTON "A", 301, 60, 20, 30, 12, WS_GROUP
    PUSHBUTTON "B", 302, 60, 36, 30, 12
    DEFPUSHBUTTON "OK", IDOK, 100, 80, 30, 12, WS_GROUP
END
)";

std::vector<std::pair<int, int>> g_dialog_keys_commands;

INT_PTR GroupsProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    CheckRadioButton(dlg, 201, 203, 201);
    return 1;
  }
  if (msg == WM_COMMAND) {
    g_dialog_keys_commands.emplace_back(LOWORD(wp), HIWORD(wp));
    return 1;
  }
  return 0;
}

class DialogKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiThread(std::this_thread::get_id());
    ASSERT_EQ(RegisterDialogTemplates(kGroups), "");
    dlg = CreateDialogParam("GROUPS_DLG", nullptr, GroupsProc, 0);
    ASSERT_TRUE(dlg);
    g_dialog_keys_commands.clear();
  }
  void TearDown() override {
    DestroyWindow(dlg);
    ResetMessageQueues();
    EXPECT_EQ(LiveWindowCount(), 0);
  }
  // Offers a key to the dialog manager as a modal loop would.
  bool Key(int vk) {
    MSG m{GetFocus(), WM_KEYDOWN, static_cast<WPARAM>(vk), 0};
    return IsDialogMessage(dlg, &m);
  }
  int FocusId() { return GetDlgCtrlID(GetFocus()); }
  bool TabStop(int id) { return (GetWindowLongPtr(GetDlgItem(dlg, id), GWL_STYLE) & WS_TABSTOP) != 0; }
  HWND dlg = nullptr;
};

TEST_F(DialogKeysTest, ArrowsWalkAnAutoRadioGroupCheckingAsTheyGoAndWrapInsideIt) {
  SetFocus(GetDlgItem(dlg, 201));
  g_dialog_keys_commands.clear();  // the edit's loss of focus
  struct Step {
    int key;
    int focus;  // and the checked button
  } steps[] = {{VK_DOWN, 202}, {VK_RIGHT, 203}, {VK_DOWN, 201}, {VK_UP, 203}, {VK_LEFT, 202}};
  for (const Step& s : steps) {
    EXPECT_TRUE(Key(s.key));
    EXPECT_EQ(FocusId(), s.focus);
    for (int id : {201, 202, 203}) EXPECT_EQ(IsDlgButtonChecked(dlg, id), id == s.focus ? 1 : 0) << id;
  }
  // Every move clicked the button it reached.
  EXPECT_EQ(g_dialog_keys_commands.size(), 5u);
  EXPECT_EQ(g_dialog_keys_commands.back(), (std::pair<int, int>{202, BN_CLICKED}));
}

TEST_F(DialogKeysTest, TheCheckedRadioButtonIsItsGroupsTabStop) {
  EXPECT_TRUE(TabStop(201));
  EXPECT_FALSE(TabStop(202));
  CheckRadioButton(dlg, 201, 203, 203);
  EXPECT_FALSE(TabStop(201));
  EXPECT_TRUE(TabStop(203));
  SetFocus(GetDlgItem(dlg, 200));
  EXPECT_FALSE(Key(VK_DOWN));  // the edit keeps its arrows
  EXPECT_EQ(FocusId(), 200);
  EXPECT_TRUE(Key(VK_TAB));  // Tab lands on the chosen button
  EXPECT_EQ(FocusId(), 203);
}

TEST_F(DialogKeysTest, ArrowsMoveBetweenOtherGroupMembersWithoutClickingAndSkipDisabledOnes) {
  SetFocus(GetDlgItem(dlg, 301));
  g_dialog_keys_commands.clear();
  EXPECT_TRUE(Key(VK_DOWN));
  EXPECT_EQ(FocusId(), 302);
  EXPECT_TRUE(g_dialog_keys_commands.empty());
  EXPECT_TRUE(Key(VK_DOWN));  // wraps to the group's first member
  EXPECT_EQ(FocusId(), 301);
  EnableWindow(GetDlgItem(dlg, 202), false);
  SetFocus(GetDlgItem(dlg, 201));
  EXPECT_TRUE(Key(VK_DOWN));
  EXPECT_EQ(FocusId(), 203);
  SetFocus(GetDlgItem(dlg, IDOK));  // alone in its group: nothing moves
  EXPECT_TRUE(Key(VK_DOWN));
  EXPECT_EQ(FocusId(), IDOK);
}

}  // namespace

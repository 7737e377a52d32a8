// A small test dialog over the framework and the templates it uses.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/ui_handles.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace zt {

// Controls 205 to 207 act as one radio group because the first of them carries WS_GROUP.
// ES_WANTRETURN lets Enter add a line in 203 instead of pressing the default OK button.
inline const char* kFrameworkTemplates = R"(
ITEMS_DLG DIALOG 0, 0, 220, 140
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Items"
BEGIN
    EDITTEXT 201, 4, 4, 60, 12
    EDITTEXT 202, 4, 20, 60, 12
    EDITTEXT 203, 4, 36, 60, 30, ES_MULTILINE | ES_WANTRETURN
    AUTOCHECKBOX "Check", 204, 4, 70, 60, 10
    AUTO3STATE "Three", 212, 4, 82, 60, 10
    AUTORADIOBUTTON "R1", 205, 70, 4, 40, 10, WS_GROUP
    AUTORADIOBUTTON "R2", 206, 70, 16, 40, 10
    AUTORADIOBUTTON "R3", 207, 70, 28, 40, 10
    LISTBOX 208, 120, 4, 50, 40, LBS_SORT
    COMBOBOX 209, 120, 50, 50, 40, CBS_DROPDOWNLIST | CBS_SORT
    LISTBOX 210, 120, 80, 50, 40, LBS_SORT | LBS_MULTIPLESEL
    EDITTEXT 211, 4, 96, 60, 12
    GROUPBOX "Place", 213, 70, 60, 40, 30
    DEFPUSHBUTTON "OK", IDOK, 180, 4, 30, 12
    PUSHBUTTON "Cancel", IDCANCEL, 180, 20, 30, 12
END
)";

// A dialog whose bindings and hooks a test sets.
class TestDialog : public BaseDialog_Class {
 public:
  // Must match the name of the template that the fixture registers, or the dialog cannot be found
  // by it.
  TestDialog() { template_name = "ITEMS_DLG"; }
  int BaseDialog_Validate() override { return refuse_ok; }
  int BaseDialog_CancelQuery() override { return refuse_cancel; }
  // The hook is optional: calling an unset std::function would throw, so it is tested first.
  int DialogProcess(int id, int code) override {
    if (on_process) on_process(id, code);
    return 0;
  }
  int DialogDisplayFinish(INT_PTR r) override {
    finished_with = r;
    return 0;
  }
  int refuse_ok = 0;
  int refuse_cancel = 0;
  // Holds -99 until DialogDisplayFinish stores the dialog's result.
  INT_PTR finished_with = -99;
  std::function<void(int, int)> on_process;
};

class DialogFixture : public ::testing::Test {
 protected:
  // The test's own thread becomes the UI thread before a dialog is shown. A failed registration is
  // fatal here, so gtest skips the test body instead of running it without templates.
  void SetUp() override {
    platform::SetUiThread(std::this_thread::get_id());
    ASSERT_EQ(platform::RegisterDialogTemplates(kFrameworkTemplates), "");
  }
  // The window count comes after the resets, so a window that a test created and did not destroy
  // fails that test.
  void TearDown() override {
    ResetDialogFramework();
    remote::ResetRemoteState();
    ResetUiHandles();
    platform::ResetMessageQueues();
    EXPECT_EQ(platform::LiveWindowCount(), 0);
  }
  static HWND Item(const platform::DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
  static void Click(const platform::DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
  static void Type(const platform::DialogRequest& r, int id, const std::string& text) {
    platform::SetDlgItemText(r.dialog, id, text);
  }
  static std::string Text(const platform::DialogRequest& r, int id) { return platform::GetDlgItemTextS(r.dialog, id); }

  TestHome home;
  // gtest builds a new fixture for each test, so queued answers and recorded boxes do not pass
  // from one test to the next.
  UiScript script;
};

}  // namespace zt

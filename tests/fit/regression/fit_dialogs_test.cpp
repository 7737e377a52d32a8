// The "Fit Defaults" dialog and the "Fit Parameter Formatting" dialog it
// opens, driven through their controls.
#include <gtest/gtest.h>

#include <thread>

#include "core/dialog_helpers.h"
#include "core/ui_handles.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/fit/regression/fit_fixture.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

class FitDialogs : public FitFixture {
 protected:
  void SetUp() override {
    FitFixture::SetUp();
    platform::SetUiThread(std::this_thread::get_id());
  }
  void TearDown() override {
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
    FitFixture::TearDown();
    EXPECT_EQ(platform::LiveWindowCount(), 0);
  }
  static HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
  static void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
  static void Type(const DialogRequest& r, int id, const std::string& t) {
    platform::SetDlgItemText(r.dialog, id, t);
  }
  static std::string Text(const DialogRequest& r, int id) { return platform::GetDlgItemTextS(r.dialog, id); }
  static LRESULT Send(const DialogRequest& r, int id, UINT msg, WPARAM wp = 0) {
    return platform::SendDlgItemMessage(r.dialog, id, msg, wp, 0);
  }
};

TEST_F(FitDialogs, FitDefaultsShowsAndReadsBackTheSettings) {
  zt::UiScript script;
  FitWeighting = 4;
  MaxIterations = 30;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "FIT_FITDEF_DLG");
    EXPECT_EQ(Send(r, 300, LB_GETCOUNT), 19);
    EXPECT_EQ(Send(r, 300, LB_GETCURSEL), 4);
    EXPECT_EQ(Send(r, 3101, CB_GETCOUNT), 3);  // "Always" only for who chose it
    EXPECT_EQ(Send(r, 3101, CB_GETCURSEL), 2);
    EXPECT_EQ(Text(r, 31126), "30");
    EXPECT_EQ(Text(r, 110), "1e-08");
    EXPECT_EQ(Text(r, 119), "0.001");
    Type(r, 31126, "45");
    Type(r, 124, "80");
    Send(r, 300, LB_SETCURSEL, 13);
    Click(r, 3000);
    Click(r, 120);
    Click(r, IDOK);
  });
  EXPECT_EQ(FitDefaultsDlg_Show(nullptr), 1);
  EXPECT_EQ(MaxIterations, 45);
  EXPECT_EQ(ReflWeight, 80.0);
  EXPECT_EQ(FitWeighting, 13);
  EXPECT_EQ(FitLogIntensity, 1);
  EXPECT_EQ(GraphFitIterations, 0);
}

TEST_F(FitDialogs, FormattingCancelKeepsTheDigits) {
  zt::UiScript script;
  ValueDigits = 5;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "FIT_PARMFORMAT_DLG");
    EXPECT_EQ(Text(r, 4201), "5");
    Type(r, 4201, "12");
    Type(r, 4205, "-9");
    Click(r, IDCANCEL);
  });
  EXPECT_EQ(FitParmFormatDlg_Show(nullptr), 0);
  EXPECT_EQ(ValueDigits, 5);
  EXPECT_EQ(ThickRound, 2);
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 4201, "12");
    Type(r, 4205, "-9");  // clamped to -4
    Click(r, IDOK);
  });
  EXPECT_EQ(FitParmFormatDlg_Show(nullptr), 1);
  EXPECT_EQ(ValueDigits, 12);
  EXPECT_EQ(ThickRound, -4);
}

}  // namespace

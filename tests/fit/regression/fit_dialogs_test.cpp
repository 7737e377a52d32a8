// The "Fit Defaults" dialog and the "Fit Parameter Formatting" dialog it
// opens, and the "Edit Fit Parameters" dialog, driven through their
// controls.
#include <gtest/gtest.h>

#include <thread>

#include "core/dialog_helpers.h"
#include "core/str_utils.h"
#include "core/ui_handles.h"
#include "fit/regression/program_fit.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "fit/regression/fit_dialogs.h"
#include "fit/regression/fit_window.h"
#include "tests/fit/regression/fit_fixture.h"
#include "tests/support/ui_script.h"
#include "fit/regression/fit_program_settings.h"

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
  static std::string Line(const DialogRequest& r, int i) {
    char text[256] = {};
    platform::SendDlgItemMessage(r.dialog, 101, LB_GETTEXT, static_cast<WPARAM>(i),
                                 reinterpret_cast<LPARAM>(text));
    return text;
  }
  // The list of the edit-dialog tests: the thicknesses of layers 1 and 2
  // (0 to 1000) and n of layer 1.
  void EditList() {
    FitParmAddRemove(1, 3, 0, 0, 1, 0.0f, 1000.0f, 0.0f, -1, 1.0f);
    FitParmAddRemove(2, 3, 0, 0, 1, 0.0f, 1000.0f, 0.0f, -1, 1.0f);
    FitParmAddRemove(1, 4, 0, 0, 1, 1.0f, 4.0f, 0.0f, -1, 1.0f);
    ASSERT_EQ(FitParmList.count, 3);
  }
  // One wheel notch (delta 120 per notch) over the value box.
  static void WheelOverValue(const DialogRequest& r, int delta, WPARAM keys) {
    RECT box;
    platform::GetWindowRect(Item(r, 111), &box);
    const int x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
    platform::SendMessage(
        r.dialog, WM_MOUSEWHEEL,
        MAKEWPARAM(static_cast<unsigned>(keys), static_cast<unsigned>(delta & 0xFFFF)),
        MAKELPARAM(static_cast<unsigned>(x), static_cast<unsigned>(y)));
  }
};

TEST_F(FitDialogs, FitDefaultsShowsAndReadsBackTheSettings) {
  zt::UiScript script;
  FitWeighting = 4;
  ProgramFitProblem().defaults.maxIterations = 30;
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
  EXPECT_EQ(ProgramFitProblem().defaults.maxIterations, 45);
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

// Couplings: a ratio coupling of a selection leaves the n entry (kind 4)
// uncoupled; a target that is no other entry is refused and changes nothing.
TEST_F(FitDialogs, EditCouplingSkipsOpticalConstantsAndRefusesBadTargets) {
  EditList();
  zt::UiScript script;
  script.BoxAnswer(IDOK);  // the refused target
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "FIT_EDITFIT_DLG");
    ASSERT_EQ(Send(r, 101, LB_GETCOUNT), 3);
    EXPECT_EQ(Line(r, 0), "0\tThick.1\t200\t0  -  1000\t1");
    EXPECT_EQ(Line(r, 2).rfind("2\t", 0), 0u);
    EXPECT_NE(Line(r, 2).find("\t \t1  -  4"), std::string::npos);
    EXPECT_EQ(Text(r, 1903), "Thick.1");
    EXPECT_EQ(Text(r, 111), "200");
    EXPECT_TRUE(platform::IsWindowEnabled(Item(r, 111)));
    platform::UserSelect(Item(r, 101), 2, true);  // 0 and 2 selected
    EXPECT_EQ(Send(r, 101, LB_GETSELCOUNT), 2);
    Click(r, 105);
    Type(r, 108, "0");  // itself: refused
    Type(r, 107, "2");
    Click(r, 106);
    EXPECT_EQ(FitParmList.entries[0].coupling, -1);
    Type(r, 108, "1");
    Click(r, 106);
    EXPECT_EQ(Line(r, 0), "0\tThick.1\t200\tCoupled to #1 * 2.00");
    EXPECT_EQ(Send(r, 101, LB_GETSEL, 0), 1);
    EXPECT_EQ(Send(r, 101, LB_GETSEL, 2), 1);
    platform::UserSelect(Item(r, 101), 0);
    EXPECT_FALSE(platform::IsWindowEnabled(Item(r, 111)));  // coupled: not editable
    EXPECT_EQ(Text(r, 108), "1");
    Click(r, IDOK);
  });
  EXPECT_EQ(FitEditDlg_Show(nullptr), 1);
  ASSERT_EQ(script.boxes_seen.size(), 1u);
  EXPECT_NE(script.boxes_seen[0].text.find("Parm #0"), std::string::npos);
  EXPECT_EQ(FitParmList.entries[0].coupling, 1);
  EXPECT_EQ(FitParmList.entries[0].couplingFactor, 2.0f);
  EXPECT_EQ(FitParmList.entries[1].coupling, -1);
  EXPECT_EQ(FitParmList.entries[2].coupling, -1);
}

// The wheel over the value box: one notch with Ctrl and Shift moves 1000
// derivative steps of the thickness, clamped to the bounds; elsewhere it
// does nothing. The value box and "Change &Value" set the value directly.
TEST_F(FitDialogs, EditWheelStepsTheValueWithinTheBounds) {
  EditList();
  LayerBase* layer = Models[0].layers[1];
  // The thickness's derivative step (a float, as the expansion keeps it).
  const double step = static_cast<float>(0.1 / ThicknessToAngstrom(1.0));
  zt::UiScript script;
  script.Dialog([&](const DialogRequest& r) {
    WheelOverValue(r, 120, MK_CONTROL | MK_SHIFT);
    EXPECT_DOUBLE_EQ(layer->thickness, 200.0 + 1000.0 * step);
    EXPECT_EQ(Text(r, 111), StrPrintf("%.6g", layer->thickness));
    WheelOverValue(r, 60, 0);  // half a notch: kept for the next one
    EXPECT_DOUBLE_EQ(layer->thickness, 200.0 + 1000.0 * step);
    WheelOverValue(r, 60, 0);  // with it one notch of 10 steps
    EXPECT_DOUBLE_EQ(layer->thickness, 200.0 + 1010.0 * step);
    WheelOverValue(r, -120 * 50, MK_CONTROL | MK_SHIFT);
    EXPECT_EQ(layer->thickness, 0.0);  // clamped at the lower bound
    Type(r, 111, "1234.5");
    Click(r, 116);
    EXPECT_EQ(layer->thickness, 1234.5);  // typed values are not clamped
    Type(r, 115, "7");
    Click(r, 109);
    Click(r, IDOK);
  });
  EXPECT_EQ(FitEditDlg_Show(nullptr), 1);
  EXPECT_EQ(GlobalIterations, 7);
  EXPECT_EQ(ProgramFitProblem().defaults.notAllParms, 1);
  EXPECT_EQ(FitEditDlg.globalFitRequest, 0);
}

// Functions of time: a coupled entry refuses one (and keeps no link); an
// uncoupled one gets a function starting at its value and shows its dialog.
TEST_F(FitDialogs, EditFunctionOfTimeOnlyForUncoupledEntries) {
  EditList();
  FitParmList.entries[1].coupling = 0;
  FtStore.headerValue = 1;
  zt::UiScript script;
  script.BoxAnswer(IDOK);
  script.Dialog([&](const DialogRequest& r) {
    platform::UserDoubleClick(Item(r, 101), 1);
    EXPECT_EQ(FitParmList.ftLink[1], -1);
    platform::UserDoubleClick(Item(r, 101), 0);
    Click(r, IDOK);
  });
  script.Dialog([&](const DialogRequest& r) { EXPECT_EQ(r.template_name, "MODEL_DUNVALE_DLG"); });
  EXPECT_EQ(FitEditDlg_Show(nullptr), 1);
  ASSERT_EQ(script.boxes_seen.size(), 1u);
  EXPECT_EQ(script.boxes_seen[0].text,
            "Can not functionalize a parameter that is currently coupled to another paramater.");
  const int link = FitParmList.ftLink[0];
  ASSERT_GE(link, 0);
  TimeParmLayer* fn = FtStore_At(link);
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->staticValue, 200.0);
  EXPECT_EQ(fn->nodeValues[19], 200.0);
  EXPECT_STREQ(fn->parmName, "Thick.1");
}

// "'&Global' Fit" closes as OK with the request set; "Delete &All Parms"
// empties the list.
TEST_F(FitDialogs, EditGlobalRequestAndDeleteAll) {
  EditList();
  zt::UiScript script;
  script.Dialog([&](const DialogRequest& r) { Click(r, 113); });
  EXPECT_EQ(FitEditDlg_Show(nullptr), 1);
  EXPECT_EQ(FitEditDlg.globalFitRequest, 1);
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Send(r, 101, LB_GETCOUNT), 3);
    Click(r, 110);
  });
  EXPECT_EQ(FitEditDlg_Show(nullptr), 1);
  EXPECT_EQ(FitParmList.count, 0);
  EXPECT_EQ(FitEditDlg.globalFitRequest, 0);
}

}  // namespace

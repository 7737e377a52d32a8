// The generation dialogs driven through the window layer with scripted
// answers: what they show on opening, what OK takes and what Cancel keeps.
#include <thread>

#include "core/base_dialog.h"
#include "core/ui_handles.h"
#include "envgen/gen_dialogs.h"
#include "platform/sync.h"
#include "platform/message_pump.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/envgen/env_test_fixture.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

// Binds the dialog layer to the running test: SetUp declares the UI thread after the base fixture
// is ready, and TearDown clears the dialog state, handles and queued messages before the base
// fixture goes, so nothing left open or posted reaches the next test.
class GenDialogs : public zt::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    platform::SetUiThread(std::this_thread::get_id());
  }
  void TearDown() override {
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
    EnvTest::TearDown();
  }
  static HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
  static std::string Text(const DialogRequest& r, int id) {
    return platform::GetDlgItemTextS(r.dialog, id);
  }
};

TEST_F(GenDialogs, RangeDialogShowsTheSettingsAndOkTakesThem) {
  zt::UiScript script;
  WvlStart = 3000, WvlEnd = 8000, WvlBy = 100;
  // The answers are registered before the dialog opens, because ShowGenDialog returns only once
  // the dialog has closed; the lambda runs inside that call.
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "GENEXP_GEN_DLG");
    EXPECT_EQ(Text(r, 31115), "3000");
    EXPECT_EQ(Text(r, 31112), "65");
    // Without experimental points only the specified range can be chosen.
    EXPECT_FALSE(platform::IsWindowEnabled(Item(r, 247)));
    EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 248), 1);
    // LB_GETSELCOUNT needs a multiple-selection list; a single-selection one would answer LB_ERR
    // (-1) instead of 1.
    const LRESULT items = platform::SendDlgItemMessage(r.dialog, 246, LB_GETCOUNT, 0, 0);
    EXPECT_GT(items, 100);
    EXPECT_EQ(platform::SendDlgItemMessage(r.dialog, 246, LB_GETSELCOUNT, 0, 0), 1);
    // nm: the three wavelength fields are converted.
    platform::UserSelect(Item(r, 28775), 1);
    // The fields change as soon as the unit is picked, by a factor of ten: 3000 becomes 300 and
    // 8000 becomes 800.
    EXPECT_EQ(Text(r, 31115), "300");
    EXPECT_EQ(Text(r, 31116), "800");
    platform::SetDlgItemText(r.dialog, 31113, "80");
    platform::SetDlgItemText(r.dialog, 255, "2");
    // This 3000 is a control id and has nothing to do with the wavelength 3000 set above.
    platform::UserClick(Item(r, 3000));
    platform::UserClick(Item(r, 302));
    platform::UserClick(Item(r, IDOK));
  });
  EXPECT_EQ(ShowGenDialog(), IDOK);
  EXPECT_EQ(SpectralUnit, 1);
  // The wavelengths are stored in the unit that SpectralUnit names, so OK has to take both
  // together: 300 with unit 1.
  EXPECT_DOUBLE_EQ(WvlStart, 300);
  EXPECT_EQ(AngEnd, 80);
  EXPECT_EQ(GenNoisePercent, 2);
  EXPECT_EQ(GenRotation, 1);
  EXPECT_EQ(GenMode, 2);
  EXPECT_EQ(GenRangeSpecified, 1);
  EXPECT_EQ(DataTypes[0].generate, 1);
}

TEST_F(GenDialogs, CancelKeepsEverythingTheUnitIncluded) {
  zt::UiScript script;
  WvlStart = 3000, WvlEnd = 8000, WvlBy = 100;
  script.Dialog([&](const DialogRequest& r) {
    platform::UserSelect(Item(r, 28775), 2);
    platform::SetDlgItemText(r.dialog, 31112, "10");
    platform::UserClick(Item(r, IDCANCEL));
  });
  // Cancel is reported as 0, not as IDCANCEL.
  EXPECT_EQ(ShowGenDialog(), 0);
  EXPECT_EQ(SpectralUnit, 0);
  EXPECT_DOUBLE_EQ(WvlStart, 3000);
  EXPECT_DOUBLE_EQ(WvlEnd, 8000);
  EXPECT_EQ(AngStart, 65);
}

TEST_F(GenDialogs, VaryDialogNamesTheParameterAndTakesTheRange) {
  zt::UiScript script;
  GenVaryStart = 10, GenVaryEnd = 20, GenVaryStep = 5;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "GENEXP_VARY_DLG");
    EXPECT_EQ(Text(r, 213), "L3.Thick");
    EXPECT_EQ(Text(r, 217), "20");
    platform::SetDlgItemText(r.dialog, 217, "40");
    platform::UserClick(Item(r, IDOK));
  });
  EXPECT_EQ(ShowGenParmDialog(1, "L3.Thick"), IDOK);
  EXPECT_EQ(GenVaryEnd, 40);
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "GENEXP_SENS_DLG");
    platform::SetDlgItemText(r.dialog, 212, "x");
    // The refusal leaves the dialog open, so the Cancel click that follows still has a dialog to
    // close.
    platform::UserClick(Item(r, IDOK));  // refused: not a number
    platform::UserClick(Item(r, IDCANCEL));
  });
  // Answers the message box raised by the refused "x"; it must be registered before the dialog
  // runs.
  script.BoxAnswer(IDOK);
  GenSensStep = 3;
  EXPECT_EQ(ShowGenParmDialog(0, "L3.Thick"), 0);
  EXPECT_EQ(GenSensStep, 3);
}

}  // namespace

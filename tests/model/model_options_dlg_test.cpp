// The model options dialog through the window layer, the option fit
// parameters, the "editoptions" mode keys and the wrapping of Delta.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/ui_handles.h"
#include "data/data_set.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_options_fit.h"
#include "model/model_select_dlg.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

// Runs the real options dialog against scripted user input. A test queues a callback with
// script.Dialog, then calls ModelOptionsDialogShow, which runs the callback on the open dialog and
// returns once it has been closed. The fit and window ports are fakes that record what the dialog
// asks for.
class ModelOptionsDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window layer is told that the test's own thread is the UI thread, since the dialogs are
    // opened from it.
    platform::SetUiThread(std::this_thread::get_id());
    DataSets_ResetForTests();
    ModelEditor_ResetForTests();
    ModelOptions_ResetForTests();
    PrismMode = 0;
  }
  // Clears the globals the dialog and the mode keys write, so that one test's values do not reach
  // the next. The window count comes last, after the framework has been reset, and fails if a
  // dialog was left open.
  void TearDown() override {
    ModelEditor_ResetForTests();
    ModelOptions_ResetForTests();
    DataSets_ResetForTests();
    GlobalModelOptions = 0;
    PrismMode = 0;
    platform::ResetKeyState();
    ResetDialogFramework();
    remote::ResetRemoteState();
    ResetUiHandles();
    platform::ResetMessageQueues();
    EXPECT_EQ(platform::LiveWindowCount(), 0);
  }
  static HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
  static void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
  static void Type(const DialogRequest& r, int id, const std::string& t) {
    platform::SetDlgItemText(r.dialog, id, t);
  }
  static LRESULT ComboSel(const DialogRequest& r, int id) {
    return platform::SendDlgItemMessage(r.dialog, id, CB_GETCURSEL, 0, 0);
  }

  zt::TestHome home;
  zt::UiScript script;
  zt::FakeFitPort fit;
  // Declared after the fake it refers to: members are destroyed in reverse order, so the scope
  // ends while the fake still exists. The same holds for the window port.
  zt::ScopedPort<FitPort> fitScope{fit};
  zt::FakeWindowPort windows;
  zt::ScopedPort<WindowPort> windowScope{windows};
};

TEST_F(ModelOptionsDlgTest, AnEllipsometerTypeOutsideTheListIsReplacedOnOpeningAndOk) {
  ModelOptions& o = Models[0].options;
  // Type 6 has no entry in the list. Opening the dialog already changes the stored value to 7
  // while the list shows no choice, and OK without a choice then stores 0.
  o.EllipsometerType = 6;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(ComboSel(r, 3004), -1);  // no selection shown
    EXPECT_EQ(o.EllipsometerType, 7);  // set at once
    Click(r, IDOK);
  });
  ModelOptionsDialogShow();
  EXPECT_EQ(o.EllipsometerType, 0);  // OK without a choice: "RAE or RPE"
  script.Dialog([&](const DialogRequest& r) {
    platform::UserSelect(Item(r, 3004), 7);
    Click(r, IDOK);
  });
  ModelOptionsDialogShow();
  EXPECT_EQ(o.EllipsometerType, 7);  // "RCRAE DRUX"
}

TEST_F(ModelOptionsDlgTest, AveragingPointsAreStoredOddAndAtLeastThree) {
  ModelOptions& o = Models[0].options;
  const struct {
    const char* typed;
    int stored;
  } cases[] = {{"4", 5}, {"1", 3}, {"-4", -5}, {"7", 7}, {"0", 3}};
  // An even count moves one step away from zero, 4 to 5 and -4 to -5, so the sign survives. Counts
  // that are too small, such as 0 and 1, become 3.
  for (const auto& c : cases) {
    script.Dialog([&](const DialogRequest& r) {
      Type(r, 377, c.typed);
      Click(r, IDOK);
    });
    ModelOptionsDialogShow();
    EXPECT_EQ(o.ConvPoints, c.stored) << c.typed;
  }
}

TEST_F(ModelOptionsDlgTest, OkWithoutEditingKeepsEveryDigitOfTheOptions) {
  // The boxes show rounded text, 45.123 for 45.123456789012. Reading that text back on OK would
  // lose digits, so a box that was not edited must leave its value alone.
  ModelOptions& o = Models[0].options;
  o.PolAngle = 45.123456789012;
  o.WvlShift = 0.1 + 0.2;
  o.BackRefl = 1.0 / 3.0;
  o.MinDelta = -90.0;
  const ModelOptions before = o;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 3000), "45.123");
    Click(r, IDOK);
  });
  ModelOptionsDialogShow();
  // Compares the bytes, so even a change in the last bit fails.
  EXPECT_EQ(std::memcmp(&o.PolAngle, &before.PolAngle, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&o.WvlShift, &before.WvlShift, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&o.BackRefl, &before.BackRefl, sizeof(double)), 0);
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 3000, "30");
    Click(r, IDOK);
  });
  ModelOptionsDialogShow();
  EXPECT_EQ(o.PolAngle, 30.0);
}

TEST_F(ModelOptionsDlgTest, FitBoxesAddAndRemoveTheOptionFitParameters) {
  std::vector<std::vector<int>> calls;
  // Reports only option parameter 1 as fitted, which is why the polarizer box is checked when the
  // dialog opens.
  fit.isFitParm = [](int layer, int kind, int parm, int) {
    return layer == -5000 && kind == 2 && parm == 1 ? 1 : 0;
  };
  // Records calls for parameters 1 and 3 of the options only; calls for other parameters are let
  // through without being noted.
  fit.addRemoveDefault = [&](int layer, int kind, int parm, int model, int flag) {
    if (layer == -5000 && kind == 2 && (parm == 1 || parm == 3)) calls.push_back({parm, model, flag});
    return 0;
  };
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 3001), 1);
    Click(r, 3001);  // polarizer off
    Click(r, 204);   // wavelength shift on
    Click(r, IDOK);
  });
  ModelOptionsDialogShow();
  // Each entry is parameter, model and add flag. Parameter 3 comes first although the polarizer
  // box was clicked before it, so the polarizer's change is not passed on at the moment of its
  // click.
  EXPECT_EQ(calls, (std::vector<std::vector<int>>{{3, 0, 1}, {1, 0, 0}}));
}

TEST_F(ModelOptionsDlgTest, ChangingTheMinimumDeltaWrapsTheMeasuredDelta) {
  DataSet_Allocate(&ExpData[0], 0, 0);
  ASSERT_NE(ExpData[0].points, nullptr);
  // The point count is set by hand after the allocation; the wrapping has to know how many points
  // are in use.
  ExpData[0].numPoints = 3;
  ExpData[0].points[0].value2 = -45.0f;
  ExpData[0].points[1].value2 = 1e6f;
  ExpData[0].points[2].value2 = 10.0f;
  Models[0].options.MinDelta = -90.0;
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 31109, "0");
    Click(r, IDOK);
  });
  int repaints = 0;
  windows.repaintWindows = [&] { ++repaints; };
  ModelOptionsDialogShow();
  // With the minimum at 0, -45 is moved by one full turn to 315, while 10 already lies in range.
  EXPECT_EQ(ExpData[0].points[0].value2, 315.0f);
  EXPECT_EQ(ExpData[0].points[1].value2, 1e6f);  // too far to be a Delta
  EXPECT_EQ(ExpData[0].points[2].value2, 10.0f);
  // The changed data must be drawn again, and once is enough for the whole set.
  EXPECT_EQ(repaints, 1);
}

TEST_F(ModelOptionsDlgTest, TheOptionTableNamesEveryValueWithItsDefaults) {
  ModelOptions& o = Models[0].options;
  const char* name = nullptr;
  EXPECT_EQ(ModelOptFitParm(o, 1, &name), &o.PolAngle);
  EXPECT_STREQ(name, "Pol");
  EXPECT_EQ(ModelOptFitParm(o, 15, &name), &o.PercPat);  // the same value as 13
  EXPECT_STREQ(name, "zqz1234qx%");
  // The name counts from one while the array counts from zero, so element 2 is DelOff3_2.
  EXPECT_EQ(ModelOptFitParm(o, 44, &name), &o.WinEffects.DelOff_2[2]);
  EXPECT_STREQ(name, "DelOff3_2");
  EXPECT_EQ(ModelOptFitParm(o, 54, &name), &o.WinEffects.Ret7_2);
  EXPECT_EQ(ModelOptFitParm(o, 55, &name), nullptr);
  // The table has no gaps from 0 to 54, and a caller that does not need the name may pass null.
  for (int n = 0; n <= 54; ++n) EXPECT_NE(ModelOptFitParm(o, n, nullptr), nullptr) << n;
  float low = -1, high = -1, step = -1;
  ModelOptParmDefaults(34, &low, &high, &step);
  EXPECT_EQ(low, -1000000.0f);
  EXPECT_EQ(high, 1000000.0f);
  EXPECT_EQ(step, 0.01f);
  // 7 serves as a marker: values that are still 7 after the call were not touched by it.
  low = high = step = 7;
  ModelOptParmDefaults(26, &low, &high, &step);  // left to the general defaults
  EXPECT_EQ(low, 7.0f);
  ModelOptParmDefaults(55, &low, &high, &step);
  EXPECT_EQ(step, 7.0f);
}

TEST_F(ModelOptionsDlgTest, EditOptionsModeKeysSetTheirValues) {
  Model& m = Models[0];
  // A non-zero result means the key was recognised and its value stored; 0 means it was not.
  EXPECT_NE(ModelOptions_SetFromArgs(m, "mode", "3"), 0);
  EXPECT_EQ(m.options.NonIdealMode, 3);
  EXPECT_NE(ModelOptions_SetFromArgs(m, "MinDelta", "-180.5"), 0);
  EXPECT_EQ(m.options.MinDelta, -180.5);
  EXPECT_NE(ModelOptions_SetFromArgs(m, "winzoneave", "2"), 0);
  EXPECT_EQ(m.options.WinEffects.zoneAveMode, 2);
  EXPECT_EQ(ModelOptions_SetFromArgs(m, "modes", "1"), 0);  // whole key only
  EXPECT_NE(ModelOptions_SetFromArgs(m, "prismmode", "1"), 0);
  // This key sets a global and not an option of the model passed in, so TearDown has to reset it.
  EXPECT_EQ(PrismMode, 1);
}

}  // namespace

namespace {

TEST_F(ModelOptionsDlgTest, TheWavelengthShiftBoxWithCtrlAltShiftTakesTheShiftTermsAlong) {
  ModelOptions& o = Models[0].options;
  o.WvlShift1 = o.WvlShift5 = 0.5;
  std::vector<std::vector<int>> calls;
  // Takes note of the calls for all option parameters, so that an unexpected extra one would show
  // up in the list.
  fit.addRemoveDefault = [&](int layer, int kind, int parm, int, int flag) {
    if (layer == -5000 && kind == 2) calls.push_back({parm, flag});
    return 0;
  };
  script.Dialog([&](const DialogRequest& r) {
    // The three keys must be down before the click, because the box looks at them when it is
    // clicked.
    platform::SetKeyDown(VK_CONTROL, true);
    platform::SetKeyDown(VK_MENU, true);
    platform::SetKeyDown(VK_SHIFT, true);
    Click(r, 204);  // on
    Click(r, 204);  // off again
    // The keys are released first, so that Cancel is an ordinary click.
    platform::ResetKeyState();
    Click(r, IDCANCEL);
  });
  ModelOptionsDialogShow();
  // One click passes on parameter 3 and then the five shift terms 23 to 27, with flag 1 for adding
  // and 0 for removing. The calls are made at the click, so Cancel does not hold them back.
  EXPECT_EQ(calls, (std::vector<std::vector<int>>{{3, 1}, {23, 1}, {24, 1}, {25, 1}, {26, 1}, {27, 1},
                                                   {3, 0}, {23, 0}, {24, 0}, {25, 0}, {26, 0}, {27, 0}}));
  // Removing the terms from the fit also sets them to zero, and this too stands although the
  // dialog was cancelled.
  EXPECT_EQ(o.WvlShift1, 0.0);  // the terms go with their fit
  EXPECT_EQ(o.WvlShift5, 0.0);
}

TEST_F(ModelOptionsDlgTest, TheWindowEffectsButtonWithCtrlAltShiftSavesTheDeltaOffsets) {
  zt::FakeHardwarePort hardware;
  zt::ScopedPort<HardwarePort> hardwareScope{hardware};
  std::vector<double> saved;
  // Stands in for the hardware side and keeps only the first offset of what it is given.
  hardware.saveDeltaOffsets = [&](const WindowEffects_Class& w) {
    saved.push_back(w.DelOff[0]);
    return true;
  };
  ModelOptions& o = Models[0].options;
  o.WinEffects.offsetMode = 1;
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 3009, "0.75");
    // This click opens a second dialog inside the first, which takes the next queued callback, the
    // one below. The outer callback goes on only after that dialog is closed.
    Click(r, 3019);  // without the keys: nothing saved, the dialog opens
    platform::SetKeyDown(VK_CONTROL, true);
    platform::SetKeyDown(VK_MENU, true);
    platform::SetKeyDown(VK_SHIFT, true);
    Click(r, 3019);
    platform::ResetKeyState();
    Click(r, IDCANCEL);
  });
  // The window-effects dialog of the first click starts from the value
  // typed.
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "MODEL_WINEFFECTS_DLG");
    EXPECT_EQ(platform::GetWindowTextS(Item(r, 3009)), "0.75");
    Click(r, IDCANCEL);
  });
  ModelOptionsDialogShow();
  // There is one entry because only the click with the keys saves. The value was typed but not
  // confirmed with OK, so the button has to read the box before saving.
  EXPECT_EQ(saved, (std::vector<double>{0.75}));  // the value typed, read first
}

}  // namespace

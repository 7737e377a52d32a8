// The instrument's "Calibration Routine" dialog, headless: each mode button
// puts its sweep (with and without the compensator), the straight-through
// detector calibration fixes the angle at 90 degrees, a field that does not
// read or lies outside its range keeps the dialog open with the object
// unchanged, Cancel keeps nothing typed, and the menu's Calibrate System
// (8003) opens it only on an initialised instrument.
#include <gtest/gtest.h>

#include <string>

#include "core/base_dialog.h"
#include "core/sys_init_flags.h"
#include "core/ui_handles.h"
#include "hardware/link/angle_base.h"
#include "hardware/multichannel/instrument/calibration_dlg.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/ui_script.h"

// Named: the unity build puts other dialog tests' helpers beside these.
namespace calibration_dlg_test {

using platform::DialogRequest;

HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
std::string Text(const DialogRequest& r, int id) { return platform::GetDlgItemTextS(r.dialog, id); }
void Type(const DialogRequest& r, int id, const std::string& text) {
  platform::SetDlgItemText(r.dialog, id, text);
}
bool Checked(const DialogRequest& r, int id) {
  return platform::IsDlgButtonChecked(r.dialog, id) == BST_CHECKED;
}
bool Enabled(const DialogRequest& r, int id) { return platform::IsWindowEnabled(Item(r, id)); }
void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }

constexpr int kModeIds[5] = {3002, 3049, 3050, 3051, 3052};

class CalibrationDlgTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    zt::TqqTest::SetUp();
    ResetCalibrationDlg();
    ResetAngleBases();
    flags_ = SysInitFlags.load();
    RceDetConfig.rceFlag = 0;
  }
  void TearDown() override {
    ResetCalibrationDlg();
    ResetAngleBases();
    SysInitFlags = flags_;
    RceDetConfig.rceFlag = 0;
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
    zt::TqqTest::TearDown();
  }
  std::uint32_t flags_ = 0;
};

// The sweep each button puts, without and with the compensator; the angle
// field takes the present angle, except the straight-through detector
// calibration without the compensator, which runs at 90 with the field and
// its label closed; its and the electronics calibration's windows are off.
TEST_F(CalibrationDlgTest, EachModeButtonPutsItsSweepAndTheStraightThroughAngleIsFixed) {
  struct Case {
    int rce, mode, revs, points;
    const char* span;
    const char* angle;
    bool windows;
  };
  const Case cases[] = {
      {0, 0, 10, 20, "90", "65.5", true},   {0, 1, 10, 90, "180", "65.5", true},
      {0, 2, 60, 90, "360", "65.5", false}, {0, 3, 60, 90, "360", "90", false},
      {0, 4, 60, 90, "360", "65.5", true},  {1, 0, 10, 26, "180", "65.5", true},
      {1, 1, 10, 51, "360", "65.5", true},  {1, 2, 60, 51, "360", "65.5", true},
      {1, 3, 60, 51, "360", "65.5", true},  {1, 4, 60, 51, "360", "65.5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rce " << c.rce << " mode " << c.mode);
    RceDetConfig.rceFlag = c.rce;
    CalibrationDlg_Class& dlg = CalibrationDlg();
    dlg = CalibrationDlg_Class();
    dlg.presentAngle = dlg.angle = 65.5;
    dlg.shift = 1;
    dlg.includeWindows = 1;
    // A button away first, so that each case's button changes the mode.
    const int away = c.mode == 0 ? 1 : 0;
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      Click(r, kModeIds[away]);
      Click(r, kModeIds[c.mode]);
      EXPECT_TRUE(Checked(r, kModeIds[c.mode]));
      EXPECT_EQ(Text(r, 3021), std::to_string(c.revs));
      EXPECT_EQ(Text(r, 3053), std::to_string(c.points));
      EXPECT_EQ(Text(r, 3054), c.span);
      EXPECT_EQ(Text(r, 3055), c.angle);
      const bool open = !(c.rce == 0 && c.mode == 3);
      EXPECT_EQ(Enabled(r, 3055), open);
      EXPECT_EQ(Enabled(r, 3056), open);
      EXPECT_EQ(Enabled(r, 3000), c.windows);
      EXPECT_EQ(Checked(r, 3000), c.windows);
      platform::UpdateWindow(r.dialog);  // a repaint shows the same
      EXPECT_EQ(Text(r, 3053), std::to_string(c.points));
      Click(r, IDOK);
    });
    ASSERT_EQ(DialogDisplay(&dlg), 1);
    EXPECT_EQ(dlg.mode, c.mode);
    EXPECT_EQ(dlg.revs, c.revs);
    EXPECT_EQ(dlg.points, c.points);
    EXPECT_EQ(dlg.includeWindows, c.windows ? 1 : 0);
    EXPECT_EQ(dlg.angle, std::stod(c.angle));
  }
}

// With the compensator the system calibrations are relabelled and shown
// only in the Shift variant.
TEST_F(CalibrationDlgTest, TheSystemCalibrationsAreOfferedOnlyWithShift) {
  RceDetConfig.rceFlag = 1;
  for (int shift : {0, 1}) {
    SCOPED_TRACE(shift);
    CalibrationDlg_Class& dlg = CalibrationDlg();
    dlg.shift = shift;
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      EXPECT_EQ(Text(r, 3050), "System Calibration with &1 Ref. Sample");
      EXPECT_EQ(Text(r, 3051), "System Calibration with &2 Ref. Samples");
      EXPECT_EQ(Text(r, 3052), "System Calibration with &3 Ref. Samples");
      for (int id : {3050, 3051, 3052})
        EXPECT_EQ(platform::IsWindowVisible(Item(r, id)), shift != 0) << id;
      Click(r, IDCANCEL);
    });
    EXPECT_EQ(DialogDisplay(&dlg), 0);
  }
}

// A field that is not a number, or lies outside its range, is named and
// the dialog stays open with the object as it was; typed right, OK takes
// every field. Cancel after typing keeps nothing of it.
TEST_F(CalibrationDlgTest, BadFieldsKeepTheDialogOpenAndCancelKeepsNothing) {
  CalibrationDlg_Class& dlg = CalibrationDlg();
  dlg.angle = dlg.presentAngle = 70;
  struct Case {
    int id;
    const char* text;
    const char* box;
  };
  const Case cases[] = {
      {3021, "ten", "The revolutions per measurement lie in 1 to 2000."},
      {3021, "0", "The revolutions per measurement lie in 1 to 2000."},
      {3053, "2.5", "The number of points lies in 1 to 100."},
      {3053, "101", "The number of points lies in 1 to 100."},
      {3054, "0", "The degree span lies above 0 and up to 360."},
      {3054, "400", "The degree span lies above 0 and up to 360."},
      {3055, "95", "The angle of incidence lies in 0 to 90 degrees."},
      {3055, "", "The angle of incidence lies in 0 to 90 degrees."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    boxes.clear();
    zt::UiScript ui;
    ui.Box([](const platform::BoxRequest&) { return IDOK; });
    ui.Dialog([&](const DialogRequest& r) {
      Type(r, c.id, c.text);
      Click(r, IDOK);
      EXPECT_TRUE(platform::IsWindow(r.dialog));  // still open
      EXPECT_EQ(dlg.revs, 10);
      EXPECT_EQ(dlg.points, 20);
      EXPECT_EQ(dlg.span, 90.0);
      EXPECT_EQ(dlg.angle, 70.0);
      Click(r, IDCANCEL);
    });
    EXPECT_EQ(DialogDisplay(&dlg), 0);
    ASSERT_EQ(ui.boxes_seen.size(), 1u);
    EXPECT_EQ(ui.boxes_seen[0].text, c.box);
  }
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    Type(r, 3021, "12");
    Type(r, 3053, "8");
    Type(r, 3054, "60");
    Type(r, 3055, "55");
    Click(r, 3000);
    Click(r, IDOK);
  });
  ASSERT_EQ(DialogDisplay(&dlg), 1);
  EXPECT_EQ(dlg.revs, 12);
  EXPECT_EQ(dlg.points, 8);
  EXPECT_EQ(dlg.span, 60.0);
  EXPECT_EQ(dlg.angle, 55.0);
  EXPECT_EQ(dlg.includeWindows, 1);
}

// Calibrate System (8003): refused before the initialisation; after it
// the dialog opens with the defaults and the base's present angle, and its
// Cancel starts nothing.
TEST_F(CalibrationDlgTest, TheMenuEntryOpensTheDialogOnlyWhenInitialised) {
  SysInitFlags = 0;
  EXPECT_EQ(InstrumentObject()->InstrumentCalibrate(0), 0);
  EXPECT_TRUE(BoxSeen("Hardware not initialized"));
  SysInitFlags = flags_ | 0x3FFF;
  CalibrationDlg().revs = 33;
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "INSTRUMENT_HTQQ_CAL_DLG");
    EXPECT_TRUE(Checked(r, 3002));
    EXPECT_EQ(Text(r, 3021), "10");
    EXPECT_EQ(Text(r, 3053), "20");
    EXPECT_EQ(Text(r, 3054), "90");
    Click(r, IDCANCEL);
  });
  EXPECT_EQ(InstrumentObject()->InstrumentCommand(8003), 1);
  EXPECT_EQ(ui.dialogs_seen.size(), 1u);
}

}  // namespace calibration_dlg_test

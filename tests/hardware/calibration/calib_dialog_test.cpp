// The system calibration's set-up dialog from the hardware menu, driven
// headless: OK starts the calibration with the entered settings, Cancel
// starts nothing, more than 180 points keeps the dialog open with its
// message, and the mode buttons load their presets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dialog_helpers.h"
#include "core/profile_files.h"
#include "hardware/calibration/cal_system.h"
#include "hardware/calibration/calib_dialog.h"
#include "hardware/calibration/drux_calib.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/mono/mono.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/support/ui_script.h"

namespace {

using zt::CtlSim;

class CalibDialogTest : public zt::InitTest {};

// Types text into an edit of the open dialog.
void CalibDialogType(HWND dialog, int id, const std::string& text) {
  ItemSetText(dialog, id, text);
}

TEST_F(CalibDialogTest, OkStartsWithTheEntriesCancelStartsNothing) {
  CtlSim sim(home.path(), {"--box", "3", "--firmware", "6256"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(Remote(DDE_HardInit, ""), "OK");
  HardwareCnfPut("Hardware", "CalConfig", "30 60 60 5 100 180");
  {
    zt::UiScript ui;
    ui.Dialog([](const platform::DialogRequest& r) {
      EXPECT_EQ(r.template_name, "DRUX_CALIB4_DLG");
      EXPECT_EQ(platform::GetWindowTextS(r.dialog), "Calibration Routine");
      // Opened on the fine preset of CalConfig (three significant digits).
      EXPECT_EQ(ItemReadText(r.dialog, 211, 32), "30.");
      EXPECT_EQ(ItemReadText(r.dialog, 219, 32), "60.");
      EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 221), 1);
      EXPECT_TRUE(platform::IsWindowVisible(platform::GetDlgItem(r.dialog, 211)));
      EXPECT_FALSE(platform::IsWindowVisible(platform::GetDlgItem(r.dialog, 25003)));
      platform::SendMessage(r.dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8003, 0), 0);
    EXPECT_TRUE(ui.boxes_seen.empty());
  }
  EXPECT_EQ(HardwareStatusTextGet().find("not available"), std::string::npos);
  // The run itself is the system calibration's (its own tests): here it
  // starts with the entered settings and ends at its first exchange, the
  // simulator gone.
  sim.Kill();
  {
    zt::UiScript ui;
    ui.Dialog([](const platform::DialogRequest& r) {
      // Coarse discards the edits and shows its preset.
      CalibDialogType(r.dialog, 211, "17");
      platform::SendMessage(r.dialog, WM_COMMAND, 222, 0);
      EXPECT_EQ(ItemReadText(r.dialog, 211, 32), "5.");
      EXPECT_EQ(ItemReadText(r.dialog, 219, 32), "100.");
      // 181 points: the message, and the dialog stays open.
      CalibDialogType(r.dialog, 219, "181");
      platform::SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
      EXPECT_TRUE(platform::IsWindow(r.dialog));
      CalibDialogType(r.dialog, 219, "180");
      CalibDialogType(r.dialog, 211, "12");
      CalibDialogType(r.dialog, 220, "90");
      CalibDialogType(r.dialog, 105, "65");
      CalibDialogType(r.dialog, 231, "6000");
      platform::SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
    });
    // The points message, then the run's first exchange finds no controller
    // and the run stops where the stages cannot be trusted.
    for (int k = 0; k < 3; ++k) ui.BoxAnswer(IDOK);
    HardwareCommand(WM_COMMAND, 8003, 0);
    ASSERT_EQ(ui.boxes_seen.size(), 3u);
    EXPECT_EQ(ui.boxes_seen[0].text, "# of calibration points must be <181");
    EXPECT_NE(ui.boxes_seen[1].text.find("Receive Error"), std::string::npos)
        << ui.boxes_seen[1].text;
    EXPECT_NE(ui.boxes_seen[2].text.find("Cannot move stages"), std::string::npos)
        << ui.boxes_seen[2].text;
  }
  const CalSettingsRec& s = CalSettings;
  EXPECT_EQ(s.type, 0);
  EXPECT_EQ(s.pts, 180);
  EXPECT_EQ(s.revs, 12);
  EXPECT_EQ(s.span, 90);
  EXPECT_EQ(s.angle, 65);
  EXPECT_EQ(CurMono->CalWvls[0], 6000);
}

}  // namespace

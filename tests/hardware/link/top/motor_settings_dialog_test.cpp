// The "Current Motor Settings" dialog as the operator uses it, headless
// after "hardinit" against the simulator (goniometer, polarizer, PTI drive
// with slits given to it here): the detector boxes follow what is fitted,
// the arms are taken to stand where typed without a move, a slit above the
// maximum is stored as the maximum, an unreadable or non-finite field keeps
// the dialog open and sets nothing, and Cancel changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "hardware/link/top/hardware_command.h"
#include "hardware/mono/mono.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;
using zt::CtlSim;

std::string Text(const DialogRequest& r, int id) {
  return platform::GetWindowTextS(platform::GetDlgItem(r.dialog, id));
}
bool Enabled(const DialogRequest& r, int id) {
  return platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, id));
}
bool Checked(const DialogRequest& r, int id) {
  return platform::IsDlgButtonChecked(r.dialog, id) != 0;
}
void Press(const DialogRequest& r, int id) { platform::SendMessage(r.dialog, WM_COMMAND, id, 0); }
void Set(const DialogRequest& r, int id, const char* text) {
  platform::SetDlgItemText(r.dialog, id, text);
}

class MotorSettingsTest : public zt::MotionTest {
 protected:
  void TearDown() override {
    zt::PutBackInitState();
    zt::PutBackMonoModels();
    CurMono = nullptr;
    MotionTest::TearDown();
  }
  std::unique_ptr<CtlSim> Start() {
    Configure();
    HardwareCnfPut("Hardware", "Monochromator", "PTI");
    auto sim =
        std::make_unique<CtlSim>(home.path(), std::vector<std::string>{"--config", Instrument()});
    if (!sim->started()) return nullptr;
    DDE_mode = 1;
    DDE_Return = "OK";
    DDE_HardInit();
    DDE_mode = 0;
    EXPECT_EQ(DDE_Return, "OK") << sim->Log();
    if (CurMono == nullptr) return nullptr;
    // UV-Vis, IR and extended IR fitted; UV-Vis and IR calibrated.
    Mono_Class& m = *CurMono;
    m.HaveList = 1 | 2 | 8, m.ActiveList = 1 | 4, m.CalList = 1 | 2;
    m.HasSlits = 1, m.SlitFloor = 10, m.SlitMax = 2000, m.SlitSet = 500;
    m.MidSlitIndependent = 0;
    return sim;
  }
  void Choose(std::function<void(const DialogRequest&)> fn, zt::UiScript& ui) {
    ui.Dialog(std::move(fn));
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8012, 0), 0);
  }
};

TEST_F(MotorSettingsTest, DetectorBoxesSlitAndArmPositions) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  const int moves =
      std::atoi(sim->Control("motors").substr(sim->Control("motors").find("moves=") + 6).c_str());
  zt::UiScript ui;
  Choose(
      [](const DialogRequest& r) {
        EXPECT_EQ(r.template_name, "DRUX_MOTOR_DLG");
        EXPECT_EQ(platform::GetWindowTextS(r.dialog), "Current Motor Settings");
        EXPECT_EQ(Text(r, 206), "&Sample Stage:");
        EXPECT_EQ(Text(r, 207), "90.");  // homed by the initialisation
        EXPECT_EQ(Text(r, 80), "500.");
        // VUV is not fitted: unchecked (it was active) and greyed.
        EXPECT_TRUE(Checked(r, 3005));
        EXPECT_FALSE(Checked(r, 3004));
        EXPECT_FALSE(Enabled(r, 3004));
        EXPECT_TRUE(Enabled(r, 3002));
        EXPECT_TRUE(Enabled(r, 3000));
        EXPECT_TRUE(Enabled(r, 241));  // a manual dial
        Set(r, 207, "45");
        Set(r, 209, "90");
        Set(r, 80, "2500");
        platform::CheckDlgButton(r.dialog, 3002, 1);
        Press(r, 200);
      },
      ui);
  Mono_Class& m = *CurMono;
  EXPECT_EQ(m.ActiveList, 1 | 2);
  EXPECT_DOUBLE_EQ(m.SlitSet, 2000);  // the maximum
  EXPECT_DOUBLE_EQ(m.MidSlitSet, 2000);
  EXPECT_DOUBLE_EQ(m.curslit, 2000);
  EXPECT_DOUBLE_EQ(Gonio().GetAxisAngle(0), 45);
  EXPECT_DOUBLE_EQ(Gonio().GetAxisAngle(1), 90);
  EXPECT_TRUE(ui.boxes_seen.empty());
  // The arms were told, not moved.
  const std::string after = sim->Control("motors");
  EXPECT_EQ(std::atoi(after.substr(after.find("moves=") + 6).c_str()), moves);
}

TEST_F(MotorSettingsTest, NoDetectorCheckedMakesUvVisActive) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  CurMono->CalList = 2;  // only IR calibrated
  zt::UiScript ui;
  ui.BoxAnswer(IDOK);
  Choose(
      [](const DialogRequest& r) {
        for (int id : {3005, 3002, 3004, 3000}) platform::CheckDlgButton(r.dialog, id, 0);
        Press(r, 200);
      },
      ui);
  EXPECT_EQ(CurMono->ActiveList, 1);
  ASSERT_EQ(ui.boxes_seen.size(), 1u);
  EXPECT_EQ(ui.boxes_seen[0].text.rfind("No calibrated detector is currently selected.", 0), 0u);
}

TEST_F(MotorSettingsTest, UnreadableFieldsAreRefusedAndCancelChangesNothing) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  const double angle = Gonio().GetAxisAngle(0);
  zt::UiScript ui;
  for (int i = 0; i < 3; ++i) ui.BoxAnswer(IDOK);
  Choose(
      [](const DialogRequest& r) {
        Set(r, 80, "700");
        for (const char* bad : {"4x5", "", "nan"}) {
          Set(r, 207, bad);
          Press(r, 200);  // refused: the dialog stays
        }
        Set(r, 207, "30");
        Press(r, 201);
      },
      ui);
  ASSERT_EQ(ui.boxes_seen.size(), 3u);
  EXPECT_EQ(ui.boxes_seen[0].text, "Sample stage: \"4x5\" is not a number; nothing was set.");
  EXPECT_DOUBLE_EQ(Gonio().GetAxisAngle(0), angle);
  EXPECT_DOUBLE_EQ(CurMono->SlitSet, 500);
  EXPECT_EQ(CurMono->ActiveList, 1);  // what the opening made of it
}

TEST_F(MotorSettingsTest, WithoutInitialisedHardwareNoDialogOpens) {
  zt::UiScript ui;
  ui.BoxAnswer(IDOK);
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8012, 0), 0);
  ASSERT_EQ(ui.boxes_seen.size(), 1u);
  EXPECT_EQ(ui.boxes_seen[0].text, "Hardware not initialized");
  EXPECT_TRUE(ui.dialogs_seen.empty());
}

}  // namespace

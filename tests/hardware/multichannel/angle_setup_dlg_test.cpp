// The angle settings dialog driven headless over the goniometer without a
// controller: it shows both stages' angles, OK declares what the operator
// typed (nothing moves), a field left as shown keeps its exact step count,
// Cancel and a field that is not a number declare nothing, and the labels
// follow the base.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/base_dialog.h"
#include "core/ui_handles.h"
#include "hardware/link/angle_base.h"
#include "core/hardware_state.h"
#include "core/sys_init_flags.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/gonio.h"
#include "hardware/motion/stages/rqv500.h"
#include "hardware/multichannel/instrument/angle_setup_dlg.h"
#include "platform/sync.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/hardware/multichannel/tqq_gonio_fixture.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

class AngleSetupDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread(std::this_thread::get_id());
    ResetAngleBases();
    kept_ = {gonio_.stepsPerDegree1, gonio_.stepsPerDegree2, gonio_.horizontal,
             gonio_.homeAvailable};
    gonio_.stepsPerDegree1 = gonio_.stepsPerDegree2 = 400;
    gonio_.horizontal = 0;
    gonio_.homeAvailable = 1;
    CurrentAngleBaseSet(&gonio_);
  }
  void TearDown() override {
    // The goniometer is the process's one: the angles declared here would
    // stand for its position in the tests that follow.
    zt::TqqGonioGuard::PutBack();
    gonio_.stepsPerDegree1 = kept_.steps1, gonio_.stepsPerDegree2 = kept_.steps2;
    gonio_.horizontal = kept_.horizontal, gonio_.homeAvailable = kept_.homeAvailable;
    ResetAngleBases();
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
  }
  static std::string Text(const DialogRequest& r, int id) {
    return platform::GetWindowTextS(platform::GetDlgItem(r.dialog, id));
  }
  static void Type(const DialogRequest& r, int id, const char* text) {
    platform::SetWindowText(platform::GetDlgItem(r.dialog, id), text);
  }
  static void Press(const DialogRequest& r, int id) {
    platform::SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  }

  Gonio_Class& gonio_ = Gonio();
  struct {
    double steps1, steps2;
    int horizontal, homeAvailable;
  } kept_{};
};

// The arm at 130.12345 degrees is 52049 steps; its five-digit text "130.12"
// would be 52048. OK after typing only the sample angle declares that one and
// leaves the arm's count as it was.
TEST_F(AngleSetupDlgTest, OkDeclaresTheTypedAngleAndAnUntouchedFieldKeepsItsSteps) {
  gonio_.SetPosition(65.0, 130.12345);
  ASSERT_EQ(gonio_.detectorSteps, 52049);
  zt::UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "INSTRUMENT_ANGLE_SETUP_DLG");
    EXPECT_EQ(Text(r, 3001), "&Sample Stage:");
    EXPECT_EQ(Text(r, 3030), "65");
    EXPECT_EQ(Text(r, 3000), "130.12");
    EXPECT_TRUE(platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, 3035)));
    EXPECT_FALSE(platform::IsWindowVisible(platform::GetDlgItem(r.dialog, 3013)));
    Type(r, 3030, "70.5");
    Press(r, IDOK);
  });
  EXPECT_EQ(InstrumentAngleSetup(), 1);
  EXPECT_EQ(gonio_.sampleSteps, 28200);
  EXPECT_EQ(gonio_.detectorSteps, 52049);
}

// Cancel after an edit, and OK on a field that does not read (the dialog
// stays open with the error), declare nothing; a horizontal base without a
// home names its source stage and offers no home.
TEST_F(AngleSetupDlgTest, CancelAndAFieldThatIsNotANumberDeclareNothing) {
  gonio_.SetPosition(65.0, 130.0);
  gonio_.horizontal = 1;
  gonio_.homeAvailable = 0;
  zt::UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(Text(r, 3001), "&Source Stage:");
    EXPECT_FALSE(platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, 3035)));
    Type(r, 3030, "60");
    Press(r, IDCANCEL);
  });
  EXPECT_EQ(InstrumentAngleSetup(), 0);
  ui.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "\"6o\" is not an angle.");
    return IDOK;
  });
  ui.Dialog([](const DialogRequest& r) {
    Type(r, 3030, "6o");
    Press(r, IDOK);
    EXPECT_TRUE(platform::IsWindow(r.dialog));  // still open
    Press(r, IDCANCEL);
  });
  EXPECT_EQ(InstrumentAngleSetup(), 0);
  EXPECT_EQ(gonio_.sampleSteps, 26000);
  EXPECT_EQ(gonio_.detectorSteps, 52000);
}

// The linear-drive base offline: one angle, the sensor search, the jog
// increments and "Set Angle". Set Angle declares the typed angle; a jog by
// the chosen increment moves the drive without bookkeeping, so the angle is
// undeclared until the next Set Angle or home.
class AngleSetupLinearTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    zt::TqqTest::SetUp();
    platform::SetUiThread(std::this_thread::get_id());
    ResetAngleBases();
    Put("ManualAngle", "adjust", "1 0");
    Put("Angle", "range1", "1.0 55.0");
    Put("Angle", "HomePos1", "20");
    OfflineMode = 1;
    SysInitUseMask = 0x3FFF;
    SysInitFlagAdd(0x3FFF);
    RQV500Angle_Class& b = RQV500Angle();
    ASSERT_EQ(b.Config(), 1);
    ASSERT_EQ(b.Home(), 1);  // offline: the home declares the angle
    CurrentAngleBaseSet(&b);
  }
  void TearDown() override {
    OfflineMode = 0;
    ResetSysInitFlags();
    ResetAngleBases();
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
    zt::TqqTest::TearDown();
  }
};

TEST_F(AngleSetupLinearTest, SetAngleDeclaresTheTypedAngleAndAJogLeavesItUndeclared) {
  RQV500Angle_Class& b = RQV500Angle();
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    auto text = [&](int id) {
      return platform::GetWindowTextS(platform::GetDlgItem(r.dialog, id));
    };
    auto shown = [&](int id) {
      return platform::IsWindowVisible(platform::GetDlgItem(r.dialog, id));
    };
    auto press = [&](int id) {
      platform::SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    };
    EXPECT_EQ(text(3001), "&Current Angle:");
    EXPECT_EQ(text(3035), "&Find Sensors");
    EXPECT_FALSE(shown(3000));
    EXPECT_FALSE(shown(3033));
    EXPECT_TRUE(shown(3013));
    const char* increments[6] = {"1", "10", "100", "500", "1000", "5000"};
    for (int i = 0; i < 6; ++i) {
      EXPECT_TRUE(shown(3041 + i)) << i;
      EXPECT_EQ(text(3041 + i), increments[i]);
    }
    platform::SetWindowText(platform::GetDlgItem(r.dialog, 3030), "60");
    press(3013);
    EXPECT_EQ(b.AngleDeclared(), 1);
    EXPECT_NEAR(b.GetAngle(), 60, 1e-6);
    platform::CheckRadioButton(r.dialog, 3041, 3046, 3043);  // 100 steps
    press(3032);
    EXPECT_EQ(b.AngleDeclared(), 0);
    EXPECT_EQ(AngleSetupDlg().jogIndex, 2);
    press(IDCANCEL);
  });
  EXPECT_EQ(InstrumentAngleSetup(), 0);
}

}  // namespace

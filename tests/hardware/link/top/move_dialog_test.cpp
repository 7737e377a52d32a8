// The move dialogs as the operator uses them: the hardware menu's Move
// entries open the item's dialog with its current position, and what is
// typed there moves the simulator's axes; Cancel moves nothing, Home homes
// from inside the dialog, "White light" asks for wavelength 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/dialog_helpers.h"
#include "core/hardware_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/move_dialog.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_models.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/joystick.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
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

constexpr int kPtiPort = 0x0607;

long Axis(CtlSim& sim, int port) {
  return std::strtol(sim.Control("axis " + std::to_string(port)).c_str(), nullptr, 10);
}

std::string MoveDialogText(const DialogRequest& r, int id) {
  return platform::GetWindowTextS(platform::GetDlgItem(r.dialog, id));
}
bool Visible(const DialogRequest& r, int id) {
  return platform::IsWindowVisible(platform::GetDlgItem(r.dialog, id));
}
void MoveDialogPress(const DialogRequest& r, int id) { platform::SendMessage(r.dialog, WM_COMMAND, id, 0); }
void Type(const DialogRequest& r, const char* text) {
  platform::SetDlgItemText(r.dialog, 203, text);
  MoveDialogPress(r, IDOK);
}

class MoveDialogTest : public zt::MotionTest {
 protected:
  void TearDown() override {
    zt::PutBackInitState();
    zt::PutBackMonoModels();
    CurMono = nullptr;
    MotionTest::TearDown();
  }
  // "hardinit" on the goniometer, the polarizer and the PTI drive.
  std::unique_ptr<CtlSim> Start() {
    Configure();
    HardwareCnfPut("Hardware", "Monochromator", "PTI");
    auto sim =
        std::make_unique<CtlSim>(home.path(), std::vector<std::string>{"--config", Instrument()});
    if (!sim->started()) return nullptr;
    DDE_mode = 1;  // as a remote command: no operator name is asked for
    DDE_Return = "OK";
    DDE_HardInit();
    DDE_mode = 0;
    EXPECT_EQ(DDE_Return, "OK") << sim->Log();
    return sim;
  }
  // Chooses the menu entry; the dialog it opens is driven by fn.
  void Choose(int id, std::function<void(const DialogRequest&)> fn) {
    zt::UiScript ui;
    ui.Dialog(std::move(fn));
    EXPECT_EQ(HardwareCommand(WM_COMMAND, id, 0), 0);
    EXPECT_EQ(HardwareBusyBits.load(), 0);
  }
};

TEST_F(MoveDialogTest, TheAngleTypedInMovesTheGoniometer) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  const std::size_t before = sim->LogLines("> 8002").size();
  Choose(8009, [](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "HARD_INCIDENCE_DLG");
    EXPECT_EQ(platform::GetWindowTextS(r.dialog), "Change Angle of Incidence");
    EXPECT_EQ(MoveDialogText(r, 203), "90.000");  // homed by the initialisation
    EXPECT_TRUE(Visible(r, 304));       // the goniometer has its home inputs
    Type(r, "45");
  });
  const std::vector<std::string> moves = sim->LogLines("> 8002");
  ASSERT_EQ(moves.size(), before + 1) << sim->Log();
  EXPECT_EQ(Axis(*sim, zt::kSamplePort), 18000);
  EXPECT_EQ(Axis(*sim, zt::kDetectorPort), 36000);
  // The next opening shows where it stands; Cancel moves nothing.
  Choose(8009, [](const DialogRequest& r) {
    EXPECT_EQ(MoveDialogText(r, 203), "45.000");
    platform::SetDlgItemText(r.dialog, 203, "60");
    MoveDialogPress(r, IDCANCEL);
  });
  EXPECT_EQ(sim->LogLines("> 8002").size(), before + 1);
  // Home ends the dialog and homes on the switches; nothing moves after.
  Choose(8009, [](const DialogRequest& r) { MoveDialogPress(r, 304); });
  EXPECT_EQ(Axis(*sim, zt::kSamplePort), 36000) << sim->Log();
  EXPECT_EQ(Axis(*sim, zt::kDetectorPort), 72000);
  EXPECT_DOUBLE_EQ(MoveDlgValue1, 45.0);  // OK was not pressed since
}

TEST_F(MoveDialogTest, ThePolarizerDialogShowsTheAzimuthAndHomes) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  PSG_Class& psg = StandardPsg();
  Choose(8010, [](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "HARD_POLARIZER_DLG");
    EXPECT_EQ(MoveDialogText(r, 203), "0.000");
    EXPECT_TRUE(Visible(r, 304));
    Type(r, "10.01");
  });
  EXPECT_EQ(psg.PolPosition, 2004);  // the whole-step grain of 4
  const long moved = Axis(*sim, zt::kPolPort);
  Choose(8010, [](const DialogRequest& r) {
    EXPECT_EQ(MoveDialogText(r, 203), "10.020");
    MoveDialogPress(r, 304);
  });
  EXPECT_EQ(psg.PolPosition, 0);
  EXPECT_NE(Axis(*sim, zt::kPolPort), moved);
  EXPECT_EQ(Axis(*sim, zt::kPolPort) % 72000, 100);  // the switch's upper edge
  // Without a home input the button is not offered.
  psg.PolHomeBit = -1;
  Choose(8010, [](const DialogRequest& r) {
    EXPECT_FALSE(Visible(r, 304));
    MoveDialogPress(r, IDCANCEL);
  });
}

TEST_F(MoveDialogTest, TheMonochromatorDialogTakesTheCurrentUnitAndWhiteLight) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  const long zero = Axis(*sim, kPtiPort);
  Choose(8008, [](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "MONO_MONO_DLG");
    EXPECT_EQ(MoveDialogText(r, 31118), SpectralUnitSymbol());
    Type(r, "5000");
  });
  EXPECT_EQ(Axis(*sim, kPtiPort) - zero, 2000) << sim->Log();
  Choose(8008, [](const DialogRequest& r) {
    EXPECT_EQ(MoveDialogText(r, 203), "5000.");
    platform::SetDlgItemText(r.dialog, 203, "7000");
    MoveDialogPress(r, 202);
  });
  EXPECT_DOUBLE_EQ(MoveDlgValue1, 0.0);
  EXPECT_FLOAT_EQ(CurMono->CachedWvl, 0.0f);
}

TEST_F(MoveDialogTest, WithoutInitialisedHardwareNoDialogOpens) {
  zt::UiScript ui;
  for (int id : {8008, 8009, 8010}) {
    ui.BoxAnswer(IDOK);
    EXPECT_EQ(HardwareCommand(WM_COMMAND, id, 0), 0);
  }
  ASSERT_EQ(ui.boxes_seen.size(), 3u);
  for (const auto& box : ui.boxes_seen) EXPECT_EQ(box.text, "Hardware not initialized");
  EXPECT_TRUE(ui.dialogs_seen.empty());
}

// The Z-stage and tilt dialogs over the motion fixture's stages
// (MotionTest::AddStageAxes): home from the dialog, typed positions, the
// alignment-position button, and a value that does not read as a number.
class StageMoveDialogTest : public MoveDialogTest {
 protected:
  void SetUp() override {
    MoveDialogTest::SetUp();
    ResetTranslators();
    ResetPositioners();
  }
  void TearDown() override {
    ResetTranslators();
    ResetPositioners();
    MoveDialogTest::TearDown();
  }
  std::unique_ptr<CtlSim> StartWithStages() {
    Configure();
    ConfigureStages();
    HardwareCnfPut("Hardware", "Monochromator", "PTI");
    const std::string path = Instrument();
    AddStageAxes(path, "3000");
    auto sim = std::make_unique<CtlSim>(home.path(), std::vector<std::string>{"--config", path});
    if (!sim->started()) return nullptr;
    DDE_mode = 1;
    DDE_Return = "OK";
    DDE_HardInit();
    DDE_mode = 0;
    EXPECT_EQ(DDE_Return, "OK") << sim->Log();
    return sim;
  }
};

constexpr int kZDialogPort = 0x4647, kTiltDialogPort1 = 0x4849, kTiltDialogPort2 = 0x4A4B;

TEST_F(StageMoveDialogTest, TheZStageDialogHomesMovesAndKeepsAnUnreadableValue) {
  auto sim = StartWithStages();
  ASSERT_TRUE(sim);
  ZStage_Class* z = ActiveZStage();
  ASSERT_TRUE(z != nullptr && z->present);
  // Home ends the dialog with 0 and homes on the switch.
  {
    zt::UiScript ui;
    ui.Dialog([](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, "HARD_ZSTAGE_DLG");
      EXPECT_EQ(MoveDialogText(r, 3000), "Z in mm");
      MoveDialogPress(r, 304);
    });
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8041, 0), 0);
  }
  EXPECT_EQ(z->positionState, kZPosValid);
  EXPECT_EQ(Axis(*sim, kZDialogPort), 32) << sim->Log();
  Choose(8041, [](const DialogRequest& r) {
    EXPECT_EQ(MoveDialogText(r, 203), "0.032");
    Type(r, "1.5");
  });
  EXPECT_EQ(Axis(*sim, kZDialogPort), 1500);
  // Not a number: the dialog stays open with the message; Cancel moves
  // nothing.
  {
    zt::UiScript ui;
    ui.BoxAnswer(IDOK);
    ui.Dialog([&](const DialogRequest& r) {
      Type(r, "abc");
      MoveDialogPress(r, IDCANCEL);
    });
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8041, 0), 0);
    ASSERT_EQ(ui.boxes_seen.size(), 1u);
    EXPECT_EQ(ui.boxes_seen[0].text, "\"abc\" is not a number; nothing was moved.");
  }
  EXPECT_EQ(Axis(*sim, kZDialogPort), 1500);
  // The alignment-position button moves there.
  z->alignPos[0] = 2.25;
  Choose(8041, [](const DialogRequest& r) { MoveDialogPress(r, 3301); });
  EXPECT_EQ(Axis(*sim, kZDialogPort), 2250);
}

TEST_F(StageMoveDialogTest, TheTiltDialogTakesSampleCoordinates) {
  auto sim = StartWithStages();
  ASSERT_TRUE(sim);
  SampleTilt_Class* t = ActiveSampleTilt();
  ASSERT_TRUE(t != nullptr && t->present);
  {
    zt::UiScript ui;
    ui.Dialog([](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, "HARD_TILT_DLG");
      EXPECT_EQ(MoveDialogText(r, 3000), "Tilt1");
      EXPECT_EQ(MoveDialogText(r, 306), "Tilt2");
      MoveDialogPress(r, 304);
    });
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8042, 0), 0);
  }
  EXPECT_EQ(t->positionState, kTiltPosValid);
  EXPECT_EQ(Axis(*sim, kTiltDialogPort1), -2000) << sim->Log();
  EXPECT_EQ(Axis(*sim, kTiltDialogPort2), -2000);
  // Sample (0.1, -0.05) at rotation 30 is motor (0.1116, 0.0067): whole
  // steps 112 and 7.
  Choose(8042, [](const DialogRequest& r) {
    platform::SetDlgItemText(r.dialog, 3874, "-0.05");
    Type(r, "0.1");
  });
  EXPECT_EQ(Axis(*sim, kTiltDialogPort1), 112);
  EXPECT_EQ(Axis(*sim, kTiltDialogPort2), 7);
  Choose(8042, [](const DialogRequest& r) {
    EXPECT_EQ(MoveDialogText(r, 203), "0.100");
    EXPECT_EQ(MoveDialogText(r, 3874), "-0.050");
    MoveDialogPress(r, IDCANCEL);
  });
}

// Without a Z stage the entry says so in the status and opens nothing.
// The prompts of the Z stage's alignment angle (types 23 and 24) show the
// angle the stage's alignment runs at, and the base's alignment angle when
// that is negative.
TEST_F(StageMoveDialogTest, TheZAlignmentAnglePromptShowsTheStagesAngle) {
  auto sim = StartWithStages();
  ASSERT_TRUE(sim);
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  const double kept = z->alignAoi;
  for (const auto& entry : {std::pair<double, std::string>{65, "65.00"},
                            {-1, StrPrintf("%.2f", CurrentAngleBase()->AngleForAlign())}}) {
    // Named apart: the dialog's lambda captures it, which clang 14 refuses
    // for a structured binding.
    const double set = entry.first;
    const std::string& shown = entry.second;
    for (LPARAM type : {23, 24}) {
      z->alignAoi = set;
      zt::UiScript ui;
      ui.Dialog([&](const DialogRequest& r) {
        EXPECT_EQ(MoveDialogText(r, 203), shown);
        MoveDialogPress(r, IDOK);
      });
      EXPECT_EQ(platform::DialogBoxParam("HARD_INCIDENCE_DLG", nullptr, MoveDlgProc, type), IDOK);
      EXPECT_DOUBLE_EQ(MoveDlgValue1, std::stod(shown));
    }
  }
  z->alignAoi = kept;
}

TEST_F(StageMoveDialogTest, WithoutAStageTheEntrySaysSo) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  zt::UiScript ui;
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8041, 0), 0);
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8042, 0), 0);
  EXPECT_TRUE(ui.dialogs_seen.empty());
}

// The alignment prompts: the wavelength of the sample alignment (type 8)
// and its focused one (19), the angle (9), and when a row's value is not
// set the current wavelength or the base's angle; "&White light" answers
// the first value 0.
TEST_F(MoveDialogTest, TheAlignmentPromptsShowTheirRowsAndWhiteLight) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  AlignKindSettings& row = AlignSettings(0);
  const AlignKindSettings kept = row;
  row.wvl = 6328, row.wvlf = 5000, row.aoi = 70, row.aoif = -1;
  struct PromptCase {
    const char* dialogName;
    unsigned type;
    std::string shown;
  };
  const PromptCase cases[] = {
      {"MONO_MONO_DLG", 8, "6328."},
      {"MONO_MONO_DLG", 19, "5000."},
      {"HARD_INCIDENCE_DLG", 9, "70.00"},
      {"HARD_INCIDENCE_DLG", 20, StrPrintf("%.2f", CurrentAngleBase()->AngleForAlign())},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.type);
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      EXPECT_EQ(MoveDialogText(r, 203), c.shown);
      MoveDialogPress(r, IDCANCEL);
    });
    EXPECT_EQ(
        platform::DialogBoxParam(c.dialogName, nullptr, MoveDlgProc, static_cast<LPARAM>(c.type)),
        0);
  }
  zt::UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    platform::SetDlgItemText(r.dialog, 203, "7000");
    MoveDialogPress(r, 202);
  });
  MoveDlgValue1 = 123;
  EXPECT_EQ(platform::DialogBoxParam("MONO_MONO_DLG", nullptr, MoveDlgProc, 8), IDOK);
  EXPECT_DOUBLE_EQ(MoveDlgValue1, 0.0);
  row = kept;
}

// The translator's typed move (type 5) on an r-theta stage with the
// arc-tangent form, offline: the radio buttons convert the shown numbers
// without moving, R and T typed in come back as X and Y (R 2 at 30 degrees
// is (1.7321, 1)), a point beyond the stage keeps the dialog open, and the
// menu entry opens this dialog when the translator has no joystick dialog.
class TranslatorMoveDialogTest : public zt::MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    ResetTranslators();
    ResetPositioners();
    ResetJoystick();
    OfflineMode = 1;
    SysInitFlagAdd(0x3FFF);
  }
  void TearDown() override {
    ResetTranslators();
    ResetPositioners();
    ResetJoystick();
    OfflineMode = 0;
    MotionTest::TearDown();
  }
};

TEST_F(TranslatorMoveDialogTest, RtEntryGivesXyAndOutOfRangeStaysOpen) {
  HardwareCnfPut("Hardware", "Translation", "r-theta");
  HardwareCnfPut("Hardware", "r-theta", "3 1");
  Translator1_Class& t = SingleTranslator();
  t.Configure("Translation", 0);
  ActiveTranslatorSet(&t);
  t.positionState = kTransReferenced;
  ASSERT_EQ(t.uMoveTo(1, 1, 0), 1);
  t.moveDialogFlag = 0;
  zt::UiScript ui;
  ui.BoxAnswer(IDOK);
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "DRUX_MOVETRANSLATOR_DLG");
    EXPECT_EQ(MoveDialogText(r, 3000), "X in cm");
    EXPECT_EQ(MoveDialogText(r, 203), "1.000");
    EXPECT_EQ(MoveDialogText(r, 3874), "1.000");
    // To R-T: the same point shown as R and T.
    ItemSetCheck(r.dialog, 3001, 0);
    ItemSetCheck(r.dialog, 3003, 1);
    MoveDialogPress(r, 3003);
    EXPECT_EQ(MoveDialogText(r, 3000), "R in cm");
    EXPECT_EQ(MoveDialogText(r, 306), "T in deg");
    EXPECT_EQ(MoveDialogText(r, 203), "1.414");
    EXPECT_EQ(MoveDialogText(r, 3874), "45.000");
    // Beyond the radius's range: the message, and the dialog stays.
    platform::SetDlgItemText(r.dialog, 203, "50");
    MoveDialogPress(r, IDOK);
    platform::SetDlgItemText(r.dialog, 203, "2");
    platform::SetDlgItemText(r.dialog, 3874, "30");
    MoveDialogPress(r, IDOK);
  });
  EXPECT_EQ(platform::DialogBoxParam("DRUX_MOVETRANSLATOR_DLG", nullptr, MoveDlgProc, 5), IDOK);
  ASSERT_EQ(ui.boxes_seen.size(), 1u);
  EXPECT_EQ(ui.boxes_seen[0].text, "Translator position is outside the valid range");
  EXPECT_NEAR(MoveDlgValue1, 2 * std::cos(30 * M_PI / 180), 1e-12);
  EXPECT_NEAR(MoveDlgValue2, 1.0, 1e-12);
  EXPECT_EQ(t.moveDialogFlag, 1);
  EXPECT_NEAR(t.uGetPos(1), 1.0, 1e-4);  // nothing moved
}

TEST_F(TranslatorMoveDialogTest, TheMenuEntryMovesAnXyStageAndHomeEndsWithZero) {
  HardwareCnfPut("Hardware", "Translation", "xy");
  Translator1_Class& t = SingleTranslator();
  t.Configure("Translation", 0);
  ActiveTranslatorSet(&t);
  HardwarePresence.translator = 1;
  t.positionState = kTransReferenced;
  {
    zt::UiScript ui;
    ui.Dialog([](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, "DRUX_MOVETRANSLATOR_DLG");
      EXPECT_EQ(MoveDialogText(r, 306), "Y in cm");
      platform::SetDlgItemText(r.dialog, 3874, "-0.5");
      Type(r, "1.25");
    });
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8011, 0), 0);
    ASSERT_EQ(ui.dialogs_seen.size(), 1u);
  }
  EXPECT_NEAR(t.uGetPos(1), 1.25, 1e-4);
  EXPECT_NEAR(t.uGetPos(2), -0.5, 1e-4);
  // Home ends the dialog with 0 and homes (offline: to the home corner).
  zt::UiScript ui;
  ui.Dialog([](const DialogRequest& r) { MoveDialogPress(r, 304); });
  EXPECT_EQ(platform::DialogBoxParam("DRUX_MOVETRANSLATOR_DLG", nullptr, MoveDlgProc, 5), 0);
  EXPECT_EQ(t.positionState, kTransReferenced);
  EXPECT_NEAR(t.aGetPos(1), -10.0, 1e-4);
  EXPECT_NEAR(t.aGetPos(2), -10.0, 1e-4);
  HardwarePresence.translator = 0;
}

}  // namespace

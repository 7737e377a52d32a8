// The hardware window's keys against the controller simulator, each sent
// as the window's key-down: Escape and the action's cancel flag, Escape
// ending the I/O port display, Ctrl+Alt+Shift+I in and out of developer
// mode, and a diagnostic chord with and without a remote link.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/top/das_cards.h"
#include "hardware/link/top/hardware_command.h"
#include "core/shell_state.h"
#include "hardware/link/top/hardware_keys.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/motion/loadlock/purge_monitor.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/message_box.h"
#include "platform/ui/input.h"
#include "tests/hardware/link/top/init_fixture.h"

namespace {

using zt::CtlSim;

class HardwareKeysTest : public zt::InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    ResetHardwareKeys();
    platform::ResetKeyState();
    HardwareBusyBits = 0;
  }
  void TearDown() override {
    platform::ResetKeyState();
    ResetHardwareKeys();
    IoPortDisplayTimerSet(0);
    IoPortDisplayOn = 0;
    InitTest::TearDown();
  }
  // The key with these modifiers held (and only these), as the window's
  // key-down; its result (0 handled, 1 passed on).
  static LRESULT Key(int vk, std::initializer_list<int> held = {}) {
    for (int m : {VK_CONTROL, VK_MENU, VK_SHIFT}) platform::SetKeyDown(m, false);
    for (int m : held) platform::SetKeyDown(m, true);
    const LRESULT r = HardwareCommand(WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
    for (int m : held) platform::SetKeyDown(m, false);
    return r;
  }
  static LRESULT Chord(int vk) { return Key(vk, {VK_CONTROL, VK_MENU, VK_SHIFT}); }
};

// Escape cancels a cancellable action only; with the I/O port display on
// and no action it ends the display and is passed on.
TEST_F(HardwareKeysTest, EscapeCancelsOnlyACancellableActionAndEndsThePortDisplay) {
  struct Case {
    int cancellable;
    int cancelled;
    LRESULT result;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{0, 0, 1}}) {
    SCOPED_TRACE(c.cancellable);
    HardwareAction action("Test", c.cancellable, 0);
    HardCancelFlag = 0;
    EXPECT_EQ(Key(VK_ESCAPE), c.result);
    EXPECT_EQ(HardCancelFlag.load(), c.cancelled);
  }
  IoPortDisplayOn = 1;
  HardCancelFlag = 0;
  EXPECT_EQ(Key(VK_ESCAPE), 1);
  EXPECT_EQ(IoPortDisplayOn.load(), 0);
  EXPECT_EQ(HardCancelFlag.load(), 0);
  // Declined while the hardware is busy: the display stays on.
  IoPortDisplayOn = 1;
  HardwareBusyBits = 1;
  EXPECT_EQ(Key(VK_ESCAPE), 1);
  EXPECT_EQ(IoPortDisplayOn.load(), 1);
  HardwareBusyBits = 0;
}

// The alignment step keys: Ctrl+Shift+Space or Enter asks a running purge
// monitor to record; during a tilt alignment with "allowsetupjogs" the keys
// 1 and 2 post an angle step of 1, 8 (Ctrl) or 40 (Ctrl+Shift) with their
// sign; while a Z alignment runs on a present Z stage the keys are its
// jog's and post nothing.
TEST_F(HardwareKeysTest, AlignmentStepKeysPostTheirRequestsUnlessAZAlignmentRuns) {
  ZStage_Class* const keptZ = ActiveZStage();
  SampleTilt_Class* const keptTilt = ActiveSampleTilt();
  ZStage_Class& z = ZStageObject(1);
  SampleTilt_Class& tilt = SampleTiltObject(1);
  const int keptZPresent = z.present, keptTiltPresent = tilt.present;
  const int keptJogs = tilt.allowSetupJogs;
  ActiveZStageSet(&z);
  ActiveSampleTiltSet(&tilt);
  z.present = 1;
  tilt.present = 1;
  struct Case {
    const char* name;
    int purge, tiltRunning, zRunning, setupJogs, vk;
    std::vector<int> held;
    int purgeAfter, request;
  };
  const std::vector<Case> cases = {
      {"purge Ctrl+Shift+Space", 1, 0, 0, 0, VK_SPACE, {VK_CONTROL, VK_SHIFT}, 999, 0},
      {"purge Ctrl+Shift+Enter", 1, 0, 0, 0, VK_RETURN, {VK_CONTROL, VK_SHIFT}, 999, 0},
      {"purge Space alone", 1, 0, 0, 0, VK_SPACE, {}, 1, 0},
      {"no purge monitor", 0, 0, 0, 0, VK_SPACE, {VK_CONTROL, VK_SHIFT}, 0, 0},
      {"purge during a Z alignment", 1, 0, 1, 0, VK_SPACE, {VK_CONTROL, VK_SHIFT}, 1, 0},
      {"tilt key 1", 0, 1, 0, 1, '1', {}, 0, -1},
      {"tilt Ctrl+2", 0, 1, 0, 1, '2', {VK_CONTROL}, 0, 8},
      {"tilt Ctrl+Shift+1", 0, 1, 0, 1, '1', {VK_CONTROL, VK_SHIFT}, 0, -40},
      {"tilt without allowsetupjogs", 0, 1, 0, 0, '2', {}, 0, 0},
      {"tilt arrows are the stage's jog", 0, 1, 0, 1, VK_RIGHT, {}, 0, 0},
      {"no tilt alignment", 0, 0, 0, 1, '2', {}, 0, 0},
      {"tilt during a Z alignment", 0, 1, 1, 1, '2', {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PurgeRecordingMode = c.purge;
    TiltAlignRunning = c.tiltRunning;
    ZAlignRunning = c.zRunning;
    TiltStepRequest = 0;
    tilt.allowSetupJogs = c.setupJogs;
    for (int m : {VK_CONTROL, VK_MENU, VK_SHIFT}) platform::SetKeyDown(m, false);
    for (int m : c.held) platform::SetKeyDown(m, true);
    HardwareCommand(WM_KEYDOWN, static_cast<WPARAM>(c.vk), 0);
    for (int m : c.held) platform::SetKeyDown(m, false);
    EXPECT_EQ(PurgeRecordingMode.load(), c.purgeAfter);
    EXPECT_EQ(TiltStepRequest.load(), c.request);
  }
  PurgeRecordingMode = 0;
  TiltAlignRunning = 0;
  ZAlignRunning = 0;
  TiltStepRequest = 0;
  z.present = keptZPresent;
  tilt.present = keptTiltPresent;
  tilt.allowSetupJogs = keptJogs;
  ActiveZStageSet(keptZ);
  ActiveSampleTiltSet(keptTilt);
}

// The developer toggles Q, T, P and M flip their switch and say its new
// state; outside developer mode the same chords change nothing.
TEST_F(HardwareKeysTest, DeveloperTogglesFlipTheirSwitchAndSayTheNewState) {
  PSG_Class* const psg = CurrentPsg();
  ASSERT_NE(psg, nullptr);
  const int keptFitLog = psg->fitLog, keptPresent = psg->comppresent;
  const int keptExtra = ExtraMuellerTypesHidden.load();
  psg->fitLog = 0;
  psg->comppresent = 0;
  LogAnisotropicTensors = 0;
  ExtraMuellerTypesHidden = 3;
  std::vector<std::string> shown;
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    shown.push_back(r.text);
    return IDOK;
  });
  struct Toggle {
    int key;
    std::function<int()> value;
    int on;
    const char* onText;
    const char* offText;
  };
  const std::vector<Toggle> toggles = {
      {'Q', [&] { return psg->fitLog; }, 1, "Show Fit Info is now true",
       "Show Fit Info is now false"},
      {'T', [&] { return psg->comppresent; }, 1, "AR now IS present", "AR now NOT present"},
      {'P', [] { return LogAnisotropicTensors.load(); }, 1,
       "Now showing Anisotropic Tensors in Log File",
       "Now NOT showing Anisotropic Tensors in Log File"},
      {'M', [] { return ExtraMuellerTypesHidden.load(); }, 0,
       "Extra Mueller matrix types available", "Extra Mueller matrix types NOT available"},
  };
  for (const Toggle& t : toggles) {
    SCOPED_TRACE(static_cast<char>(t.key));
    DevKeysMode = 0;
    const int before = t.value();
    shown.clear();
    Chord(t.key);
    EXPECT_EQ(t.value(), before);
    EXPECT_TRUE(shown.empty());
    DevKeysMode = 1;
    EXPECT_EQ(Chord(t.key), 1);  // the steps go on after a toggle
    EXPECT_EQ(t.value(), t.on);
    Chord(t.key);
    EXPECT_NE(t.value(), t.on);
    EXPECT_EQ(shown, (std::vector<std::string>{t.onText, t.offText}));
    EXPECT_EQ(HardwareBusyBits.load(), 0);
  }
  platform::SetBoxResponder(nullptr);
  DevKeysMode = 0;
  psg->fitLog = keptFitLog;
  psg->comppresent = keptPresent;
  ExtraMuellerTypesHidden = keptExtra;
  LogAnisotropicTensors = 0;
}

// Ctrl+Alt+Shift+R in developer mode: of the thirteen constants of the
// retarder model the ten corrections become 0, the plate's thickness (K,
// K1, K2) and the axes' constants stay; outside developer mode nothing
// changes.
TEST_F(HardwareKeysTest, TheSimpleModelChordZeroesTheTenCorrectionsOfTheRetarderModel) {
  PSG_Class* const psg = CurrentPsg();
  ASSERT_NE(psg, nullptr);
  RetarderElement& r = psg->Retarder;
  const RetarderElement kept = r;
  const double keptDiv = psg->arBeamdiv, keptDivB = psg->arBeamdivB;
  double* const corrections[10] = {&r.d[0], &r.d[1],      &psg->arBeamdiv, &psg->arBeamdivB,
                                   &r.s1,   &r.s2,        &r.s3,           &r.sr[0],
                                   &r.w[1], &r.Scale.pole};
  double* const others[9] = {&r.K, &r.K1, &r.K2, &r.wax, &r.wbx, &r.way, &r.wby, &r.g0, &r.sr[1]};
  auto fill = [&] {
    double v = 1.25;
    for (double* c : corrections) *c = v += 0.5;
    for (double* c : others) *c = v += 0.5;
    r.w[0] = 0.75;
    r.Scale.mode = 2;
  };
  std::vector<std::string> shown;
  platform::SetBoxResponder([&](const platform::BoxRequest& b) {
    shown.push_back(b.text);
    return IDOK;
  });
  fill();
  DevKeysMode = 0;
  Chord('R');
  for (double* c : corrections) EXPECT_NE(*c, 0);
  EXPECT_TRUE(shown.empty());
  DevKeysMode = 1;
  EXPECT_EQ(Chord('R'), 1);  // the steps go on
  for (int i = 0; i < 10; ++i) EXPECT_EQ(*corrections[i], 0) << i;
  double v = 1.25 + 10 * 0.5;
  for (double* c : others) EXPECT_EQ(*c, v += 0.5);
  EXPECT_EQ(r.w[0], 0.75);
  EXPECT_EQ(r.Scale.mode, 1);  // no pole: the plain dispersion
  EXPECT_EQ(shown, std::vector<std::string>{"AR now using simple model"});
  EXPECT_EQ(HardwareBusyBits.load(), 0);
  platform::SetBoxResponder(nullptr);
  DevKeysMode = 0;
  r = kept;
  psg->arBeamdiv = keptDiv, psg->arBeamdivB = keptDivB;
}

// Ctrl+Alt+Shift+I: out of developer mode the special-test initialisation
// runs against the controller; in it (Ctrl+Alt+Shift+F12) the I/O port
// display toggles and nothing is sent.
TEST_F(HardwareKeysTest, CtrlAltShiftIInAndOutOfDeveloperMode) {
  CtlSim sim(home.path(), {"--box", "3", "--firmware", "6256"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(Remote(DDE_HardInit, ""), "OK");
  std::size_t frames = Codes(sim).size();
  EXPECT_EQ(Chord('I'), 0);
  const std::vector<std::string> codes = Codes(sim);
  ASSERT_GT(codes.size(), frames);
  // The initialisation asks the control-box type again.
  EXPECT_NE(std::find(codes.begin() + static_cast<std::ptrdiff_t>(frames), codes.end(), "0054"),
            codes.end());
  EXPECT_EQ(HardwareBusyBits.load(), 0);
  EXPECT_EQ(IoPortDisplayOn.load(), 0);

  EXPECT_EQ(Chord(VK_F12), 1);
  ASSERT_EQ(DevKeysMode.load(), 1);
  frames = Codes(sim).size();
  Chord('I');
  EXPECT_EQ(IoPortDisplayOn.load(), 1);
  Chord('I');
  EXPECT_EQ(IoPortDisplayOn.load(), 0);
  EXPECT_EQ(Codes(sim).size(), frames);
  Chord(VK_F12);
  EXPECT_EQ(DevKeysMode.load(), 0);
}

// Ctrl+Alt+Shift+D switches the controller's debug output (0x600C with 1,
// then 16) over a remote link; without one, and with a modifier missing,
// nothing is sent.
TEST_F(HardwareKeysTest, ADiagnosticChordNeedsARemoteLink) {
  CtlSim sim(home.path(), {"--box", "3", "--firmware", "6256"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(Remote(DDE_HardInit, ""), "OK");
  ControllerDebugMode = 0;
  ASSERT_EQ(RemoteLink.load(), 1);
  Key('D', {VK_CONTROL, VK_SHIFT});
  EXPECT_EQ(sim.LogLines("> 600C").size(), 0u);
  RemoteLink = 0;  // what a local controller library gives
  Chord('D');
  EXPECT_EQ(sim.LogLines("> 600C").size(), 0u);
  EXPECT_EQ(ControllerDebugMode.load(), 0);
  RemoteLink = 1;
  Chord('D');
  EXPECT_EQ(sim.LogLines("> 600C 1").size(), 1u) << sim.Log();
  EXPECT_EQ(ControllerDebugMode.load(), 1);
  Chord('D');
  EXPECT_EQ(sim.LogLines("> 600C 16").size(), 1u);
  EXPECT_EQ(ControllerDebugMode.load(), 0);
  EXPECT_EQ(HardwareBusyBits.load(), 0);
}

}  // namespace

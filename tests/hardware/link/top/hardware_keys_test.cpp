// The hardware window's keys against the controller simulator, each sent
// as the window's key-down: Escape and the action's cancel flag, Escape
// ending the I/O port display, Ctrl+Alt+Shift+I in and out of developer
// mode, and a diagnostic chord with and without a remote link.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/top/das_cards.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_keys.h"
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

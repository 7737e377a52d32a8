// The multichannel family's phase-wheel chord (Ctrl+Alt+Shift+A over the
// remote link) against the simulator's phase sensor: the report holds the
// TRUE angle, spread, counts and 1-omega and 2-omega magnitudes of the
// instrument file; a controller without a phase sensor (a record cut
// short) and a killed simulator give the link's error box, never a
// report.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/hardware_state.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_keys.h"
#include "platform/message_box.h"
#include "platform/ui/input.h"
#include "tests/hardware/multichannel/diagnostics/diag_fixture.h"

namespace {

class PhaseWheelChordTest : public zt::TqqDiagSimTest {
 protected:
  void SetUp() override {
    TqqDiagSimTest::SetUp();
    ResetHardwareKeys();
    platform::ResetKeyState();
    HardwareBusyBits = 0;
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes_.push_back(r);
      return IDOK;
    });
  }
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    platform::ResetKeyState();
    ResetHardwareKeys();
    TqqDiagSimTest::TearDown();
  }
  // The simulator's instrument file with these keys added.
  void Instrument(std::initializer_list<std::pair<const char*, const char*>> keys) {
    for (const auto& [key, value] : keys) HardwareCnfPut("CtlSimArray", key, value);
    zt::WriteFileBytes(config_, zt::ReadFileBytes(home.file("hardware.cnf")));
  }
  static void Chord(int vk) {
    for (int m : {VK_CONTROL, VK_MENU, VK_SHIFT}) platform::SetKeyDown(m, true);
    HardwareCommand(WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
    for (int m : {VK_CONTROL, VK_MENU, VK_SHIFT}) platform::SetKeyDown(m, false);
  }
  std::size_t Requests() const { return sim_->LogLines("> B004 10 6 0").size(); }
  // The boxes shown since the last call.
  std::vector<platform::BoxRequest> Shown() {
    std::vector<platform::BoxRequest> out;
    out.swap(boxes_);
    return out;
  }

  std::vector<platform::BoxRequest> boxes_;
};

// Angle 123.5 +- 0.25 degrees, merit 0.0625, the 1-omega pair (3, 4) and
// the 2-omega pair (6, 8): magnitudes 5 and 10. Every value is exact in
// the record's 32-bit floats.
TEST_F(PhaseWheelChordTest, TheReportHoldsThePhaseSensorsTrueRecord) {
  Instrument({{"PhaseWheel", "123.5 0.25 0.0625 3 4 6 8"},
              {"PhaseWheelCounts", "1 2 3 4 5 6 7 8 9 10 11"}});
  ASSERT_TRUE(Start()) << sim_->Log();
  ASSERT_EQ(RemoteLink.load(), 1);
  Shown();
  Chord('A');
  EXPECT_EQ(Requests(), 1u) << sim_->Log();
  const std::vector<platform::BoxRequest> boxes = Shown();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string want =
      "Current Phase Wheel Status" + std::string(33, ' ') +
      "\n      Current Phase Angle    \t= 123.500\xB1"
      "0.250"
      "\n      Large Phase Jitter Count \t=  1\n      Missing Ref Area Count \t=  2"
      "\n      Missing Start Pulse \t=  3\n      Extra Start Pulse \t=  4"
      "\n      Bad Start Pulse Spacing \t=  5\n      Missing Edge Count     \t=  6"
      "\n      Extra Edge Count       \t=  7\n      Out of Range Count     \t=  8"
      "\n      Backwards Rotation Cnt\t=  9\n      Start Pulse Pos Change\t=  10"
      "\n      Time Out Count         \t=  11"
      "\n\nFree DOS Memory = 412160"
      "\n\nPhase Wheel 1-omega = 5.000000\nPhase Wheel 2-omega = 10.000000";
  EXPECT_EQ(boxes[0].text, want);
  EXPECT_EQ(HardwareBusyBits.load(), 0);
  // The spectroscopic family has no phase wheel: nothing is asked.
  InstrumentFamily = 0;
  Chord('A');
  EXPECT_EQ(Requests(), 1u);
  InstrumentFamily = 1;
}

TEST_F(PhaseWheelChordTest, NoPhaseSensorOrALostLinkIsAnErrorNotAReport) {
  ASSERT_TRUE(Start()) << sim_->Log();
  Shown();
  // Without a phase sensor the controller answers the header alone: the
  // link tells the short reply, and no report follows.
  Chord('A');
  EXPECT_EQ(Requests(), 1u);
  std::vector<platform::BoxRequest> boxes = Shown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("exceeded the buffer"), std::string::npos) << boxes[0].text;
  sim_->Kill();
  Chord('A');
  boxes = Shown();
  EXPECT_FALSE(boxes.empty());
  for (const platform::BoxRequest& b : boxes)
    EXPECT_EQ(b.text.find("Current Phase Wheel Status"), std::string::npos) << b.text;
  EXPECT_EQ(HardwareBusyBits.load(), 0);
}

}  // namespace

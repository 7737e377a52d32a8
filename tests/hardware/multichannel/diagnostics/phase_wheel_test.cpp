// The multichannel family's phase-wheel chords over the remote link against
// the simulator's phase sensor: Ctrl+Alt+Shift+A's report holds the TRUE
// angle, spread, counts and 1-omega and 2-omega magnitudes of the
// instrument file, Ctrl+Alt+Shift+Z's clipboard the sensor's signal over a
// turn with those harmonics; a controller without a phase sensor (a record cut
// short) and a killed simulator give the link's error box, never a
// report.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/hardware_state.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_keys.h"
#include "platform/clipboard.h"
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

// Ctrl+Alt+Shift+Z: a hundred revolutions, then the sensor's signal over
// one turn on the clipboard, 1201 lines of "%6i". Its harmonics over the
// first 1200 samples are the TRUE pairs of the instrument file: the
// coefficients 2/N sum s_k (cos, sin)(2 pi m k / N) of m = 1 and 2 give
// (300, 400) and (600, -800), each word rounded by at most 1/2, so each
// coefficient is off by at most 2/N * N * 1/2 = 1 (a worst-case bound, no
// chance of a false failure).
TEST_F(PhaseWheelChordTest, TheRawBufferChordPutsTheSensorsTurnOnTheClipboard) {
  Instrument({{"PhaseWheel", "12 0.5 0.01 300 400 600 -800"}});
  ASSERT_TRUE(Start()) << sim_->Log();
  const std::size_t advances = sim_->LogLines("> B010 100 0").size();
  platform::ResetClipboard();
  Shown();
  Chord('Z');
  EXPECT_EQ(sim_->LogLines("> B010 100 0").size(), advances + 1) << sim_->Log();
  EXPECT_EQ(sim_->LogLines("> B028").size(), 1u);
  const std::vector<platform::BoxRequest> boxes = Shown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "done");
  const std::string clip = platform::GetClipboardText();
  ASSERT_EQ(clip.size(), 1201u * 8u);
  std::vector<double> s;
  for (std::size_t at = 0; at < clip.size(); at += 8) {
    ASSERT_EQ(clip.substr(at + 6, 2), "\r\n") << at;
    s.push_back(std::stod(clip.substr(at, 6)));
  }
  const double pi = 3.14159265358979323846;
  const double want[2][2] = {{300, 400}, {600, -800}};
  for (int m = 1; m <= 2; ++m) {
    double a = 0, b = 0;
    for (int k = 0; k < 1200; ++k) {
      a += s[static_cast<std::size_t>(k)] * std::cos(2 * pi * m * k / 1200) / 600;
      b += s[static_cast<std::size_t>(k)] * std::sin(2 * pi * m * k / 1200) / 600;
    }
    EXPECT_NEAR(a, want[m - 1][0], 1.0) << m;
    EXPECT_NEAR(b, want[m - 1][1], 1.0) << m;
  }
  EXPECT_EQ(s[1200], s[0]);  // the turn closes
  // A lost link leaves the clipboard as it was.
  platform::SetClipboardText("kept");
  sim_->Kill();
  Chord('Z');
  EXPECT_EQ(platform::GetClipboardText(), "kept");
  for (const platform::BoxRequest& b : Shown()) EXPECT_NE(b.text, "done");
  EXPECT_EQ(HardwareBusyBits.load(), 0);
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

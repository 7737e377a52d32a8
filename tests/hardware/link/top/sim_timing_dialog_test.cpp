// The simulator's timing dialog driven headless from the hardware menu
// ("Simulator timing", 8062): the derived frequencies it shows are the
// simulator's own derivation for the clock typed; OK keeps the edits in
// simbuffer, Cancel puts it back; the blade model's ranges clamp; a zero
// clock is refused with a message and never reaches the simulator; the
// filter test logs the chain's measured gains beside its analytic response.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/acquisition/cutoff_filter.h"
#include "hardware/acquisition/sim/dialogs/sim_timing_dialog.h"
#include "hardware/acquisition/sim/sim_buffer.h"
#include "hardware/link/top/hardware_command.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

std::string SimTimingText(const DialogRequest& r, int id) {
  return platform::GetDlgItemTextS(r.dialog, id);
}
void SimTimingType(const DialogRequest& r, int id, const std::string& text) {
  platform::SetDlgItemText(r.dialog, id, text);
}
void SimTimingPress(const DialogRequest& r, int id) {
  platform::SendMessage(r.dialog, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

class SimTimingDialogTest : public zt::InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    ResetDruxSimDlg_Timing();
    HardwareBusyBits = 0;
    simbuffer = SimBuffer{};
  }
  void TearDown() override {
    ResetDruxSimDlg_Timing();
    simbuffer = SimBuffer{};
    InitTest::TearDown();
  }
  // The menu entry; the dialog driven by fn, the boxes answered OK.
  static void Menu(const zt::UiScript::DialogFn& fn, int boxes = 0) {
    zt::UiScript ui;
    ui.Dialog(fn);
    for (int i = 0; i < boxes; ++i) ui.BoxAnswer(IDOK);
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8062, 0), 0);
    EXPECT_EQ(static_cast<int>(ui.boxes_seen.size()), boxes);
  }
};

TEST_F(SimTimingDialogTest, TheDerivedFrequenciesAreTheSimulatorsForTheClockTyped) {
  for (double clock : {2e6, 0.75e6}) {
    SCOPED_TRACE(clock);
    SimBuffer reference;
    SimBuffer_Assign(reference, simbuffer);
    reference.fclk = clock;
    reference.ctr2b = 300;
    SimBuffer_Refresh(reference);
    Menu([&](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, "DRUXSIM_DLG");
      EXPECT_EQ(platform::GetWindowTextS(r.dialog), "Drux Timing Controls");
      EXPECT_FALSE(platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, 3066)));
      EXPECT_TRUE(platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, 3011)));
      SimTimingType(r, 3004, StrPrintf("%.17g", clock));
      SimTimingType(r, 3005, "300");
      SimTimingPress(r, 3008);  // Refresh
      const std::pair<int, double> shown[] = {{3061, reference.fAD_bin}, {3062, reference.fchop},
                                              {3063, reference.fcomp},   {3064, reference.fanl},
                                              {3066, reference.fbuf},    {3068, reference.fblade}};
      for (auto [id, value] : shown)
        EXPECT_EQ(SimTimingText(r, id), StrPrintf("%.5g", value)) << id;
      SimTimingPress(r, IDOK);
    });
    EXPECT_EQ(simbuffer.fclk, clock);
    EXPECT_EQ(simbuffer.ctr2b, 300);
    EXPECT_EQ(simbuffer.fbuf, reference.fbuf);
    EXPECT_EQ(simbuffer.fblade, reference.fblade);
    EXPECT_EQ(simbuffer.buffer.size(), reference.buffer.size());
  }
}

TEST_F(SimTimingDialogTest, CancelPutsBackWhatRefreshAndTheRangesStored) {
  SimBuffer before;
  SimBuffer_Assign(before, simbuffer);
  const int ncoef = static_cast<int>(simbuffer.chopper.coef.size());
  ASSERT_GT(ncoef, 1);
  struct Field {
    int id;
    const char* typed;
    const char* shown;  // after the reading: clamped to the range
  } const fields[] = {
      {3004, "2e6", "2e+06"}, {3098, "0", "1"}, {3088, "0", "1e-09"},
      {3090, "0.7", "0.5"},   {3092, "5", "1"}, {3001, "1500", "1500"},
  };
  Menu([&](const DialogRequest& r) {
    for (const Field& f : fields) SimTimingType(r, f.id, f.typed);
    platform::SendMessage(platform::GetDlgItem(r.dialog, 31037), BM_SETCHECK, BST_UNCHECKED, 0);
    SimTimingPress(r, 3008);
    for (const Field& f : fields) EXPECT_EQ(SimTimingText(r, f.id), f.shown) << f.id;
    // Stored at once (write-through).
    EXPECT_EQ(simbuffer.fclk, 2e6);
    EXPECT_EQ(simbuffer.chopper.nfc_blade, 1);
    // The clamped values, then the blade model's own limits of its set-up.
    ChopperModel expected = simbuffer.chopper;
    expected.alpha = 1e-9, expected.beta = 0.5;
    ChopperModel_Setup(expected);
    EXPECT_EQ(simbuffer.chopper.alpha, expected.alpha);
    EXPECT_EQ(simbuffer.chopper.beta, expected.beta);
    EXPECT_EQ(simbuffer.chopper.blade_mode, 1);
    EXPECT_EQ(simbuffer.noise_shot, 0);
    EXPECT_NE(simbuffer.fbuf, before.fbuf);
    SimTimingType(r, 3098, StrPrintf("%d", ncoef + 5));
    SimTimingPress(r, 3008);
    EXPECT_EQ(simbuffer.chopper.nfc_blade, ncoef);
    SimTimingPress(r, IDCANCEL);
  });
  EXPECT_EQ(simbuffer.fclk, before.fclk);
  EXPECT_EQ(simbuffer.ctr0, before.ctr0);
  EXPECT_EQ(simbuffer.fbuf, before.fbuf);
  EXPECT_EQ(simbuffer.chopper.nfc_blade, before.chopper.nfc_blade);
  EXPECT_EQ(simbuffer.chopper.beta, before.chopper.beta);
  EXPECT_EQ(simbuffer.noise_shot, before.noise_shot);
  // A second opening shows what the simulator holds now (the object is kept).
  Menu([&](const DialogRequest& r) {
    EXPECT_EQ(SimTimingText(r, 3004), StrPrintf("%.5g", before.fclk));
    SimTimingPress(r, IDCANCEL);
  });
}

TEST_F(SimTimingDialogTest, AZeroClockOrCounterIsRefusedAndNamed) {
  const double clock = simbuffer.fclk, fbuf = simbuffer.fbuf;
  const int ctr0 = simbuffer.ctr0;
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    SimTimingType(r, 3004, "0");
    SimTimingType(r, 3001, "-3");
    SimTimingPress(r, 3008);
    EXPECT_EQ(simbuffer.fclk, clock);
    EXPECT_EQ(simbuffer.ctr0, ctr0);
    EXPECT_EQ(simbuffer.fbuf, fbuf);
    EXPECT_EQ(SimTimingText(r, 3004), StrPrintf("%.5g", clock));  // shown again
    EXPECT_EQ(SimTimingText(r, 3001), StrPrintf("%d", ctr0));
    SimTimingPress(r, IDOK);
  });
  ui.BoxAnswer(IDOK);
  ui.BoxAnswer(IDOK);
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8062, 0), 0);
  ASSERT_EQ(ui.boxes_seen.size(), 2u);
  EXPECT_NE(ui.boxes_seen[0].text.find("clk Hz must lie between 1 and 1e+09"), std::string::npos)
      << ui.boxes_seen[0].text;
  EXPECT_NE(ui.boxes_seen[1].text.find("ctr0 must lie between"), std::string::npos);
  EXPECT_EQ(simbuffer.fclk, clock);
  EXPECT_EQ(simbuffer.ctr0, ctr0);
  EXPECT_EQ(simbuffer.fbuf, fbuf);
}

// The chain of the generator's filter model 0 (high-pass, low-pass corners)
// at unit gain, so that the table's six significant digits resolve 1e-6.
TEST_F(SimTimingDialogTest, TheFilterTestLogsTheChainsGainsBesideItsResponse) {
  CutoffFilter f;
  f.gain = 1.0, f.fref = 267.7;
  for (auto [hp, lp] : {std::pair{-1.0, 362.0}, {159.2, 530.5}, {228.0, 308.0}, {258.0, 338.0}})
    f.sections.push_back(CutoffSection{1, lp, hp});
  DigitalFilter chain;
  DigitalFilter_Build(chain, f, 1.0 / (simbuffer.nscan * simbuffer.oversampAD * simbuffer.fbuf));
  SimCard_SetFilter(simbuffer.cards[0], chain);
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    SimTimingPress(r, 3010);
    SimTimingPress(r, IDOK);
  });
  ui.BoxAnswer(IDOK);
  ui.BoxAnswer(IDOK);
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8062, 0), 0);
  ASSERT_EQ(ui.boxes_seen.size(), 2u);
  EXPECT_EQ(ui.boxes_seen[0].text, "FilterAnalyze begin");
  EXPECT_EQ(ui.boxes_seen[0].title, "FilterAnalyze");
  EXPECT_EQ(ui.boxes_seen[1].text, "FilterAnalyze results in Diagnose.log");
  // The table's rows: i, frequency, measured (re, im, |H|, phase), analytic
  // (re, im, |H|, phase), the unit reference; nscan / 10 = 120 harmonics.
  std::istringstream log(zt::ReadFileBytes(home.file("diagnose.log")));
  std::string line;
  int rows = 0;
  const double fbuf = simbuffer.fbuf;
  while (std::getline(log, line)) {
    if (line.find("\t\t1\t0\t1\t0") == std::string::npos) continue;
    std::vector<std::string> fields;
    SplitTokens(line, "\t", fields);
    std::vector<double> v;
    for (const std::string& field : fields) v.push_back(std::strtod(field.c_str(), nullptr));
    ASSERT_EQ(v.size(), 14u) << line;
    const int k = static_cast<int>(v[0]);
    const Complex h = DigitalFilter_Response(simbuffer.cards[0].filter, k * fbuf);
    // Each value printed with six significant digits: half a unit of the
    // sixth digit, beside the 1e-6 the measurement is held to.
    auto tol = [](double x) { return 1e-6 + 5e-6 * std::abs(x); };
    EXPECT_NEAR(v[2], h.re, tol(h.re)) << k;
    EXPECT_NEAR(v[3], h.im, tol(h.im)) << k;
    EXPECT_NEAR(v[6], h.re, tol(h.re)) << k;
    EXPECT_NEAR(v[7], h.im, tol(h.im)) << k;
    ++rows;
  }
  EXPECT_EQ(rows, simbuffer.nscan / 10);
}

}  // namespace

// "NoiseEstTest" runs the generator's one-revolution noise estimate between
// its two boxes: both tables land in diagnose.log.
TEST_F(SimTimingDialogTest, TheNoiseEstimateButtonWritesBothTablesBetweenItsBoxes) {
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    SimTimingPress(r, 3011);
    SimTimingPress(r, IDOK);
  });
  ui.BoxAnswer(IDOK);
  ui.BoxAnswer(IDOK);
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8062, 0), 0);
  ASSERT_EQ(ui.boxes_seen.size(), 2u);
  EXPECT_EQ(ui.boxes_seen[0].text, "dDruxSimNoiseEstTestButton begin");
  EXPECT_EQ(ui.boxes_seen[0].title, "dDruxSimNoiseEstTestButton");
  EXPECT_EQ(ui.boxes_seen[1].text, "dDruxSimNoiseEstTestButton results in Diagnose.log");
  const std::string log = zt::ReadFileBytes(home.file("diagnose.log"));
  const std::size_t first = log.find("PSG noise test: Estimate1RevNoise2_new");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("PSG noise test", first + 1), std::string::npos);
}

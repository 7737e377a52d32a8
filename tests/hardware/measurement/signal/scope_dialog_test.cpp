// The Scope Display dialog as the operator uses it, headless: bad values are
// refused with the dialog kept open; a dump switch alone closes without a
// restart, the revolutions ask for one; "Restart" closes as OK with the
// request; clearing "Extract FC Spectrum" turns the spectrum off and greys
// its views, ticking it ticks "Detailed"; the harmonic rule of "Fnorm" and
// "Fmax".
#include <gtest/gtest.h>

#include <string>

#include "core/base_dialog.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/psg/psg_current.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

void ScopePress(const DialogRequest& r, int id) {
  platform::UserClick(platform::GetDlgItem(r.dialog, id));
}

class ScopeDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SignalDisplay_ResetForTests();
    ResetCurrentPsg();
    keptRevs_ = ::Revs;
    ::Revs = 4;
  }
  void TearDown() override {
    ::Revs = keptRevs_;
    SignalDisplay_ResetForTests();
    ResetCurrentPsg();
  }
  int keptRevs_ = 0;
};

TEST_F(ScopeDialogTest, BadValuesAreRefusedWithTheDialogKeptOpen) {
  zt::UiScript ui;
  ui.Box([](const platform::BoxRequest& r) {
    EXPECT_NE(r.text.find("Fmax"), std::string::npos) << r.text;
    return IDOK;
  });
  ui.Box([](const platform::BoxRequest& r) {
    EXPECT_NE(r.text.find("MaxTime"), std::string::npos) << r.text;
    return IDOK;
  });
  ui.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "DRUX_SCOPE_DLG");
    platform::SetDlgItemText(r.dialog, 3001, "5");  // Fmax below Fnorm (18)
    ScopePress(r, IDOK);
    EXPECT_TRUE(platform::IsWindowVisible(r.dialog));
    EXPECT_EQ(ScopeDlg.fmax, 50);  // the store keeps its value meanwhile
    platform::SetDlgItemText(r.dialog, 3001, "60");
    platform::SetDlgItemText(r.dialog, 3025, "-1");
    ScopePress(r, IDOK);
    EXPECT_TRUE(platform::IsWindowVisible(r.dialog));
    platform::SetDlgItemText(r.dialog, 3025, "30");
    ScopePress(r, 3042);  // "Buffer(t) --> file"
    ScopePress(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&ScopeDlg), 1);
  EXPECT_EQ(ScopeDlg.fmax, 60);
  EXPECT_EQ(ScopeDlg.max_time, 30.0);
  EXPECT_EQ(ScopeDlg.dump_buf_t, 1);
  EXPECT_EQ(ScopeDlg.restart_req, 1);  // Fmax changed
}

// Which changes ask for a new run when the dialog closes.
TEST_F(ScopeDialogTest, OnlySettingsOfTheRunAskForARestart) {
  struct Case {
    int id;
    const char* text;  // typed into an edit, or nullptr: the control clicked
    int restart;
  };
  const Case cases[] = {
      {3005, nullptr, 0},  // Show Bkgd
      {3044, nullptr, 0},  // BufferAveStd --> file
      {3051, nullptr, 0},  // SpectrumAveStd --> file
      {211, "7", 1},       // revolutions
      {3019, nullptr, 1},  // Shuttered
      {3030, nullptr, 1},  // Data to Exp
      {3014, "2", 1},      // Fnorm
      {3026, nullptr, 0},  // Stats Graph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SignalDisplay_ResetForTests();
    ::Revs = 4;
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      if (c.text != nullptr)
        platform::SetDlgItemText(r.dialog, c.id, c.text);
      else
        ScopePress(r, c.id);
      ScopePress(r, IDOK);
    });
    EXPECT_EQ(DialogDisplay(&ScopeDlg), 1);
    EXPECT_EQ(ScopeDlg.restart_req, c.restart);
  }
  EXPECT_EQ(ScopeDlg.display_mode, 4);
}

TEST_F(ScopeDialogTest, RestartClosesAsOkAndTheBackgroundButtonStaysOpen) {
  zt::UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    ScopePress(r, 3012);  // CoAdd-->Bkgd
    EXPECT_TRUE(platform::IsWindowVisible(r.dialog));
    EXPECT_EQ(ScopeDlg.bkgd_req, 1);
    ScopePress(r, 3032);  // Restart
  });
  EXPECT_EQ(DialogDisplay(&ScopeDlg), 1);
  EXPECT_EQ(ScopeDlg.restart_req, 1);
  EXPECT_EQ(ScopeDlg.bkgd_req, 1);
}

TEST_F(ScopeDialogTest, TheExtractionSwitchCouplesDetailAndTheSpectrumViews) {
  ScopeDlg.extract_fc = 1;
  ScopeDlg.spectrum_view = 3;
  zt::UiScript ui;
  ui.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 3022), 1);  // Detailed
    ScopePress(r, 3031);                                         // Extract FC Spectrum off
    EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 3027), 1);  // Spectrum Off
    EXPECT_FALSE(platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, 3035)));
    ScopePress(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&ScopeDlg), 1);
  EXPECT_EQ(ScopeDlg.extract_fc, 0);
  EXPECT_EQ(ScopeDlg.spectrum_view, 0);
  EXPECT_EQ(ScopeDlg.restart_req, 1);
}

TEST_F(ScopeDialogTest, FnormAndFmaxFollowTheAnalyserHarmonic) {
  const int cases[][3] = {{18, 18, 50}, {2, 2, 20}, {15, 15, 30}};
  for (const auto& c : cases) {
    SignalDisplay_ResetForTests();
    ScopeDlg.FollowHarmonic(c[0]);
    EXPECT_EQ(ScopeDlg.fnorm, c[1]) << c[0];
    EXPECT_EQ(ScopeDlg.fmax, c[2]) << c[0];
  }
}

}  // namespace

// The wavelength selection dialog driven headless over twelve pixels (300
// to 410 nm in steps of 10 nm): it lists every pixel in the spectral unit,
// selected as the mask; "Select Range" with a skip of 1 selects every other
// pixel of the range; a unit button shows the range converted; "Select All"
// selects every pixel and closes with OK; Cancel leaves the mask as it was.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/wvl_select_dlg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

class WvlSelectDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread(std::this_thread::get_id());
    keptChannels_ = TqqChannels;
    keptMask_ = TqqChanEnabled;
    keptUnit_ = SpectralUnit;
    TqqChannels.count = 12;
    for (int i = 0; i < 12; ++i)
      TqqChannels.wvl[static_cast<std::size_t>(i) + 1] = 3000.0f + 100.0f * i;
    TqqChanEnabled.fill(0);
    for (int i = 0; i < 12; i += 4) TqqChanEnabled[static_cast<std::size_t>(i)] = 1;
    SpectralUnit = 1;  // nm
    WvlSelectDlg() = WvlSelectDlg_Class{};
    InstrumentSettings = InstrumentSettingsRec{};
  }
  void TearDown() override {
    TqqChannels = keptChannels_;
    TqqChanEnabled = keptMask_;
    SpectralUnit = keptUnit_;
    WvlSelectDlg() = WvlSelectDlg_Class{};
    InstrumentSettings = InstrumentSettingsRec{};
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
  }
  static HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
  static std::string Text(const DialogRequest& r, int id) {
    return platform::GetWindowTextS(Item(r, id));
  }
  static void Type(const DialogRequest& r, int id, const char* text) {
    platform::SetWindowText(Item(r, id), text);
  }
  static void Press(const DialogRequest& r, int id) {
    platform::SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  }
  static std::vector<int> Selected(const DialogRequest& r) {
    std::vector<int> out;
    const int n = static_cast<int>(platform::SendMessage(Item(r, 3004), LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
      if (platform::SendMessage(Item(r, 3004), LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
        out.push_back(i);
    return out;
  }
  static std::vector<int> Mask() {
    std::vector<int> out;
    for (int i = 0; i < 12; ++i)
      if (TqqChanEnabled[static_cast<std::size_t>(i)] != 0) out.push_back(i);
    return out;
  }

  TqqChannelModel keptChannels_;
  std::array<std::uint8_t, kTqqMaxChannels> keptMask_{};
  int keptUnit_ = 0;
};

TEST_F(WvlSelectDlgTest, TheListShowsTheMaskAndARangeWithASkipSelectsEveryOtherPixel) {
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "INSTRUMENT_WVL_SELECT_DLG");
    EXPECT_EQ(platform::GetWindowTextS(r.dialog), "Wavelength Selection");
    EXPECT_EQ(platform::SendMessage(Item(r, 3004), LB_GETCOUNT, 0, 0), 12);
    EXPECT_EQ(Selected(r), (std::vector<int>{0, 4, 8}));
    EXPECT_EQ(Text(r, 13009), "nm");
    EXPECT_EQ(Text(r, 3041), "Selected Wavelengths in nm");
    EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 3042), BST_CHECKED);
    // The remembered range, clamped to the pixels (0.1 Angstrom beyond).
    EXPECT_EQ(Text(r, 13007), "299.99");
    // Ten pixels, 310 to 400 nm, every other one: the range's 1st, 3rd, 5th,
    // 7th and 9th.
    Type(r, 13007, "310");
    Type(r, 13008, "400");
    Type(r, 13005, "1");
    Press(r, 13010);
    EXPECT_EQ(Selected(r), (std::vector<int>{1, 3, 5, 7, 9}));
    // Shown in eV the range turns round: 12400 / 4000 = 3.1 first.
    Press(r, 3045);
    EXPECT_EQ(Text(r, 13009), "eV");
    EXPECT_EQ(Text(r, 13007), "3.1");
    EXPECT_EQ(Text(r, 13008), "4");
    EXPECT_EQ(Selected(r), (std::vector<int>{1, 3, 5, 7, 9}));
    Press(r, IDOK);
  });
  EXPECT_EQ(WvlSelectDlgRun(nullptr), 1);
  EXPECT_EQ(Mask(), (std::vector<int>{1, 3, 5, 7, 9}));
  EXPECT_EQ(InstrumentSettings.selectedPixels, 5);
  EXPECT_EQ(SpectralUnit, 2);
  EXPECT_NEAR(WvlSelectDlg().rangeLow, 3100, 1e-6);
  EXPECT_NEAR(WvlSelectDlg().rangeHigh, 4000, 1e-6);
}

TEST_F(WvlSelectDlgTest, SelectAllClosesWithEveryPixelAndCancelKeepsTheMask) {
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) { Press(r, 3005); });
  EXPECT_EQ(WvlSelectDlgRun(nullptr), 1);
  EXPECT_EQ(Mask().size(), 12u);
  EXPECT_EQ(InstrumentSettings.selectedPixels, 12);
  TqqChanEnabled.fill(0);
  TqqChanEnabled[2] = 1;
  ui.Dialog([&](const DialogRequest& r) {
    Type(r, 13007, "310");
    Press(r, 13010);
    EXPECT_EQ(Selected(r).size(), 11u);
    Press(r, IDCANCEL);
  });
  // Cancel: the range's selection is not taken; the mask stays.
  EXPECT_EQ(WvlSelectDlgRun(nullptr), 0);
  EXPECT_EQ(Mask(), (std::vector<int>{2}));
}

}  // namespace

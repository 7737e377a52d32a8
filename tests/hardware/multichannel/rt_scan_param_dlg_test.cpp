// The instrument's R&T scan settings dialog, headless: its type list and
// what each type opens, Cancel keeps nothing, OK takes the type, the
// polarizer angle and the angles, and a data-only pass keeps the type its
// stored baseline was taken with.
#include <gtest/gtest.h>

#include <string>

#include "core/base_dialog.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "core/ui_handles.h"
#include "hardware/link/angle_base.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/rt_scan_param_dlg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/ui_script.h"

// Named: the unity build puts other dialog tests' helpers beside these.
namespace rt_scan_param_dlg_test {

using platform::DialogRequest;

HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
bool Enabled(const DialogRequest& r, int id) { return platform::IsWindowEnabled(Item(r, id)); }
void Type(const DialogRequest& r, int id, const std::string& text) {
  platform::SetDlgItemText(r.dialog, id, text);
}
void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
int ComboCode(const DialogRequest& r, int index) {
  return static_cast<int>(
      platform::SendMessage(Item(r, 3001), CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

class RTScanParamDlgTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    zt::TqqTest::SetUp();
    ResetAngleBases();
    ResetInstrument();
    RceDetConfig.rceFlag = 0;
    TqqChannels.count = 10;
    for (int k = 0; k < kTqqMaxChannels; ++k) TqqChanEnabled[static_cast<std::size_t>(k)] = 1;
    revs_ = ScanSettings.Revs;
    ang_[0] = AngStart, ang_[1] = AngEnd, ang_[2] = AngBy;
    ScanSettings.Revs = 10;
    AngStart = AngEnd = 45, AngBy = 5;
  }
  void TearDown() override {
    ScanSettings.Revs = revs_;
    AngStart = ang_[0], AngEnd = ang_[1], AngBy = ang_[2];
    RceDetConfig.rceFlag = 0;
    ResetInstrument();
    ResetAngleBases();
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
    zt::TqqTest::TearDown();
  }
  int revs_ = 10;
  double ang_[3] = {0, 0, 0};
};

// The list's codes in order (the compensator's systems list the cross and
// non-polarized pair instead of the twelve generalized ones); the
// polarizer field opens for the user-polarizer types only, the reference
// sample for the simple types only, and data-only without a baseline never.
TEST_F(RTScanParamDlgTest, TheTypeListAndWhatEachTypeOpens) {
  const std::vector<int> plain{4, 5, 6, 10, 11, 12, 32, 34, 33, 35, 36, 37, 38, 40, 39, 41, 42, 43};
  const std::vector<int> rce{4, 5, 6, 10, 11, 12, 32, 34};
  for (int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    RceDetConfig.rceFlag = flag;
    const std::vector<int>& codes = flag != 0 ? rce : plain;
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      const int count = static_cast<int>(platform::SendMessage(Item(r, 3001), CB_GETCOUNT, 0, 0));
      ASSERT_EQ(count, static_cast<int>(codes.size()));
      for (int i = 0; i < count; ++i)
        EXPECT_EQ(ComboCode(r, i), codes[static_cast<std::size_t>(i)]);
      EXPECT_FALSE(Enabled(r, 3038));
      for (int i = 0; i < count; ++i) {
        platform::UserSelect(Item(r, 3001), i);
        const int t = codes[static_cast<std::size_t>(i)];
        const bool user = t == 6 || t == 12 || t == 36 || t == 37 || t == 42 || t == 43;
        EXPECT_EQ(Enabled(r, 3020), user) << t;
        EXPECT_EQ(Enabled(r, 3040), user) << t;
        EXPECT_EQ(Enabled(r, 3039), t <= 12) << t;
      }
      Click(r, IDCANCEL);
    });
    EXPECT_EQ(RTScanParamDlgRun(nullptr, nullptr), 0);
  }
}

TEST_F(RTScanParamDlgTest, CancelKeepsNothingAndOkTakesTheTypeAndAngles) {
  bool dataOnly = true, baselineOnly = true;
  {
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      platform::UserSelect(Item(r, 3001), 5);  // user-pol reflection, 12
      Type(r, 3020, "20");
      Type(r, 3006, "50");
      Click(r, IDCANCEL);
    });
    EXPECT_EQ(RTScanParamDlgRun(&dataOnly, &baselineOnly), 0);
  }
  EXPECT_EQ(InstrumentSettings.rtType, 4);
  EXPECT_EQ(InstrumentSettings.rtUserPol, 0);
  EXPECT_EQ(AngStart, 45);
  {
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      platform::UserSelect(Item(r, 3001), 5);
      Type(r, 3020, "20");
      Type(r, 3006, "50");
      Type(r, 3007, "60");
      Click(r, 3037);  // baseline only
      Click(r, IDOK);
    });
    EXPECT_EQ(RTScanParamDlgRun(&dataOnly, &baselineOnly), 1);
  }
  EXPECT_FALSE(dataOnly);
  EXPECT_TRUE(baselineOnly);
  EXPECT_EQ(InstrumentSettings.rtType, 12);
  EXPECT_EQ(InstrumentSettings.rtUserPol, 20);
  EXPECT_EQ(AngStart, 50);
  EXPECT_EQ(AngEnd, 60);
  // With a baseline stored, data only: the type stays the baseline's.
  BaselineStore.count = 10;
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Enabled(r, 3038));
    Click(r, 3038);
    EXPECT_FALSE(Enabled(r, 3001));
    platform::UserSelect(Item(r, 3001), 0);
    Click(r, IDOK);
  });
  EXPECT_EQ(RTScanParamDlgRun(&dataOnly, &baselineOnly), 1);
  EXPECT_TRUE(dataOnly);
  EXPECT_FALSE(baselineOnly);
  EXPECT_EQ(InstrumentSettings.rtType, 12);
}

}  // namespace rt_scan_param_dlg_test

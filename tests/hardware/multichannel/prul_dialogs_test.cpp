// The multiple-angle base's dialogs (and the linear drive's Z-stage
// height in the scan dialogs), headless: Move > Angle of Incidence
// lists its discrete angles by description with the present one chosen,
// OK moves to the one picked, Cancel moves nothing and "&Home Stages"
// homes the base without a move; the scan dialogs show a check box per
// discrete angle in place of the angle range ("Focusing" measures alone),
// count the angles checked in their capacity test and hand the choice to
// the base only on OK.
#include <gtest/gtest.h>

#include <string>

#include "core/base_dialog.h"
#include "core/hardware_state.h"
#include "core/spectral_units.h"
#include "core/sys_init_flags.h"
#include "core/tracked_memory.h"
#include "core/ui_handles.h"
#include "hardware/link/angle_base.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/rqv500.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/rt_scan_param_dlg.h"
#include "hardware/multichannel/instrument/scan_param_dlg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/ui_script.h"

// Named: the unity build puts other dialog tests' helpers beside these.
namespace prul_dialogs_test {

using platform::DialogRequest;

HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
std::string Text(const DialogRequest& r, int id) { return platform::GetDlgItemTextS(r.dialog, id); }
bool Visible(const DialogRequest& r, int id) { return platform::IsWindowVisible(Item(r, id)); }
bool Checked(const DialogRequest& r, int id) {
  return platform::IsDlgButtonChecked(r.dialog, id) == BST_CHECKED;
}
void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
std::string ComboText(const DialogRequest& r, int index) {
  const HWND combo = Item(r, 3000);
  const auto n = platform::SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  platform::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(text.data()));
  return text;
}

class PrulDialogsTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    zt::TqqTest::SetUp();
    ResetAngleBases();
    ResetInstrument();
    flags_ = SysInitFlags.load();
    SysInitFlags = 0x3FFF;
    offline_ = OfflineMode.load();
    OfflineMode = 1;  // the base's moves are bookkeeping only
    capacity_ = DataPointCapacity.load();
    DataPointCapacity = 100000;
    RceDetConfig.rceFlag = 0;
    CurrentAngleBaseSet(&PrulAngle());
    PrulAngle().currentIndex = 1;
    TqqChannels.count = 100;
    for (int k = 0; k < kTqqMaxChannels; ++k) TqqChanEnabled[static_cast<std::size_t>(k)] = 1;
    revs_ = ScanSettings.Revs;
    ScanSettings.Revs = 10;
    ang_[0] = AngStart, ang_[1] = AngEnd, ang_[2] = AngBy;
    AngStart = AngEnd = 70, AngBy = 5;
  }
  void TearDown() override {
    ScanSettings.Revs = revs_;
    AngStart = ang_[0], AngEnd = ang_[1], AngBy = ang_[2];
    DataPointCapacity = capacity_;
    OfflineMode = offline_;
    SysInitFlags = flags_;
    ResetInstrument();
    ResetAngleBases();
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
    zt::TqqTest::TearDown();
  }
  std::uint32_t flags_ = 0;
  int offline_ = 0, capacity_ = 0, revs_ = 10;
  double ang_[3] = {0, 0, 0};
};

TEST_F(PrulDialogsTest, TheAngleMoveListsTheDiscreteAnglesAndMovesToTheOnePicked) {
  {
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, "HARD_INCIDENCE_DLG");
      EXPECT_TRUE(Visible(r, 3000));
      EXPECT_FALSE(Visible(r, 203));
      EXPECT_TRUE(Visible(r, 304));
      ASSERT_EQ(platform::SendMessage(Item(r, 3000), CB_GETCOUNT, 0, 0), 4);
      EXPECT_EQ(ComboText(r, 0), "45\xC2\xB0");
      EXPECT_EQ(ComboText(r, 3), "Focusing (60\xC2\xB0)");
      EXPECT_EQ(platform::SendMessage(Item(r, 3000), CB_GETCURSEL, 0, 0), 1);
      platform::UserSelect(Item(r, 3000), 2);
      Click(r, IDCANCEL);
    });
    EXPECT_EQ(InstrumentObject()->InstrumentCommand(8009), 1);
  }
  EXPECT_EQ(PrulAngle().currentIndex, 1);
  {
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      platform::UserSelect(Item(r, 3000), 2);
      platform::UpdateWindow(r.dialog);  // a repaint keeps the choice
      EXPECT_EQ(platform::SendMessage(Item(r, 3000), CB_GETCURSEL, 0, 0), 2);
      Click(r, IDOK);
    });
    EXPECT_EQ(InstrumentMoveAOI(), 0);
  }
  EXPECT_EQ(PrulAngle().currentIndex, 2);
  EXPECT_NEAR(InstrumentSettings.currentAngle, PrulAngle().actualAngles[2], 1e-9);
  // Home: the dialog closes without a choice and the base is homed (off
  // line, a home leaves the base at no discrete angle).
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) { Click(r, 304); });
  EXPECT_EQ(InstrumentMoveAOI(), -1);
  EXPECT_EQ(PrulAngle().currentIndex, -1);
}

// The spectroscopic dialog: the range hidden, one check box per discrete
// angle; "Focusing" hides and clears the others, unchecking it brings them
// back checked; two angles of 100 pixels need 100 + 2 x 100 = 300 points
// (refused at 300, taken at 301), and only OK hands the choice to the base.
TEST_F(PrulDialogsTest, TheScanDialogsChooseTheDiscreteAngles) {
  PrulAngle().selected[0] = 1, PrulAngle().selected[1] = 0;
  PrulAngle().selected[2] = 0, PrulAngle().selected[3] = 0;
  for (int capacity : {300, 301}) {
    SCOPED_TRACE(capacity);
    DataPointCapacity = capacity;
    zt::UiScript ui;
    if (capacity == 300) ui.BoxAnswer(IDOK);
    ui.Dialog([&](const DialogRequest& r) {
      for (int id : {3006, 3007, 3008}) EXPECT_FALSE(Visible(r, id)) << id;
      EXPECT_TRUE(Visible(r, 24002));
      EXPECT_EQ(Text(r, 24004), "&45\xC2\xB0");
      EXPECT_EQ(Text(r, 24012), "&Focusing (60\xC2\xB0)");
      EXPECT_TRUE(Checked(r, 24004));
      EXPECT_FALSE(Checked(r, 24005));
      Click(r, 24012);
      for (int id : {24004, 24005, 24011}) {
        EXPECT_FALSE(Visible(r, id)) << id;
        EXPECT_FALSE(Checked(r, id)) << id;
      }
      Click(r, 24012);
      for (int id : {24004, 24005, 24011}) {
        EXPECT_TRUE(Visible(r, id)) << id;
        EXPECT_TRUE(Checked(r, id)) << id;
      }
      Click(r, 24011);  // 45 and 60 left
      Click(r, IDOK);
      if (capacity == 300) Click(r, IDCANCEL);  // the refusal kept it open
    });
    EXPECT_EQ(ScanParamDlgRun(), capacity == 300 ? 0 : 1);
    EXPECT_EQ(ui.boxes_seen.size(), capacity == 300 ? 1u : 0u);
    const int* s = PrulAngle().selected;
    if (capacity == 300) {
      EXPECT_EQ(s[0] + s[1] + s[2] + s[3], 1);
    } else {
      EXPECT_EQ(s[0], 1);
      EXPECT_EQ(s[1], 1);
      EXPECT_EQ(s[2], 0);
      EXPECT_EQ(s[3], 0);
    }
  }
  // The R&T dialog's variant on this base, with the same check boxes.
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "INSTRUMENT_HTQQ_PRUL_RT_SCAN_DLG");
    EXPECT_TRUE(Checked(r, 24005));
    Click(r, 24012);
    Click(r, IDOK);
  });
  EXPECT_EQ(RTScanParamDlgRun(nullptr, nullptr), 1);
  EXPECT_EQ(PrulAngle().selected[3], 1);
  EXPECT_EQ(PrulAngle().selected[0], 0);
}

// On the linear drive the scan dialogs show the Z stage's transmission
// height (24100-24104): Cancel keeps it, OK hands the typed one over.
TEST_F(PrulDialogsTest, TheLinearDrivesScanDialogsSetTheZStagesTransmissionHeight) {
  CurrentAngleBaseSet(&RQV500Angle());
  ZStage_Class z;
  z.transPos = 1.5;
  ActiveZStageSet(&z);
  struct PutBack {
    ~PutBack() { ActiveZStageSet(nullptr); }
  } putBack;
  for (int ok : {0, 1}) {
    SCOPED_TRACE(ok);
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      for (int id : {24100, 24102, 24104}) EXPECT_TRUE(Visible(r, id)) << id;
      EXPECT_FALSE(Visible(r, 24002));
      EXPECT_TRUE(Visible(r, 3006));
      EXPECT_EQ(Text(r, 24102), "1.5");
      platform::SetDlgItemText(r.dialog, 24102, "2.25");
      Click(r, ok != 0 ? IDOK : IDCANCEL);
    });
    EXPECT_EQ(ScanParamDlgRun(), ok);
    EXPECT_EQ(z.transPos, ok != 0 ? 2.25 : 1.5);
  }
}

}  // namespace prul_dialogs_test

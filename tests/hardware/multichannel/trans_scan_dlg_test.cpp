// The instrument's translation scan settings dialog, headless: OK takes the
// grid, the angles and the settings typed (the ranges ordered, a step of 0
// made 1) and Cancel keeps none of it; the grid kind relabels the axes; a
// corner the translator cannot reach, an angle outside the base's range,
// a field that does not read and a scan the data set cannot hold keep the
// dialog open with nothing taken; uncalibrated only the R&T ratios can be
// chosen, and without a stored baseline only the ellipsometric data.
#include <gtest/gtest.h>

#include <string>

#include "core/base_dialog.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "core/ui_handles.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/link_state.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/trans_scan_dlg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/ui_script.h"

// Named: the unity build puts other dialog tests' helpers beside these.
namespace trans_scan_dlg_test {

using platform::DialogRequest;

HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
std::string Text(const DialogRequest& r, int id) { return platform::GetDlgItemTextS(r.dialog, id); }
bool Enabled(const DialogRequest& r, int id) { return platform::IsWindowEnabled(Item(r, id)); }
bool Checked(const DialogRequest& r, int id) {
  return platform::IsDlgButtonChecked(r.dialog, id) == BST_CHECKED;
}
void Type(const DialogRequest& r, int id, const std::string& text) {
  platform::SetDlgItemText(r.dialog, id, text);
}
void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }

class TransScanDlgTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    zt::TqqTest::SetUp();
    ResetAngleBases();
    ResetInstrument();
    ResetTranslators();
    capacity_ = DataPointCapacity.load();
    DataPointCapacity = 100000;
    RceDetConfig.rceFlag = 0;
    notCalibrated_ = SystemNotCalibrated.load();
    SystemNotCalibrated = 0;
    // 100 pixels, all selected.
    TqqChannels.count = 100;
    for (int k = 0; k < kTqqMaxChannels; ++k) TqqChanEnabled[static_cast<std::size_t>(k)] = 1;
    kept_ = ScanSettings;
    ang_[0] = AngStart, ang_[1] = AngEnd, ang_[2] = AngBy;
    ScanSettings.Revs = 10;
    ScanSettings.MapStyle = 0;
    ScanSettings.MapStart1 = ScanSettings.MapStart2 = 0;
    ScanSettings.MapEnd1 = ScanSettings.MapEnd2 = 1;
    ScanSettings.MapBy1 = ScanSettings.MapBy2 = 1;
    AngStart = AngEnd = 70, AngBy = 5;
    // An x-y stage of +-5 cm on each axis.
    Translator1_Class& t = SingleTranslator();
    t.present = 1;
    t.MinValid1 = t.MinValid2 = -5;
    t.MaxValid1 = t.MaxValid2 = 5;
    ActiveTranslatorSet(&t);
  }
  void TearDown() override {
    ScanSettings = kept_;
    AngStart = ang_[0], AngEnd = ang_[1], AngBy = ang_[2];
    DataPointCapacity = capacity_;
    SystemNotCalibrated = notCalibrated_;
    RceDetConfig.rceFlag = 0;
    ResetTranslators();
    ResetInstrument();
    ResetAngleBases();
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
    zt::TqqTest::TearDown();
  }
  int capacity_ = 0;
  int notCalibrated_ = 0;
  ScanSettingsRec kept_;
  double ang_[3] = {0, 0, 0};
};

TEST_F(TransScanDlgTest, OkTakesTheGridTypedAndCancelKeepsNothing) {
  {
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, "INSTRUMENT_HTQQ_ANG_TRANS_SCAN_DLG");
      EXPECT_EQ(Text(r, 3018), "X in cm:");
      EXPECT_EQ(Text(r, 3019), "Y in cm:");
      EXPECT_EQ(Text(r, 8011), "1");
      EXPECT_TRUE(Checked(r, 3024));
      Type(r, 8010, "-2");
      Type(r, 3021, "3");
      Click(r, 3017);
      Click(r, IDCANCEL);
    });
    EXPECT_EQ(TransScanDlgRun(), 0);
  }
  EXPECT_EQ(ScanSettings.MapStart1, 0);
  EXPECT_EQ(ScanSettings.MapStyle, 0);
  EXPECT_EQ(ScanSettings.Revs, 10);
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    // The grid kind relabels the axes and keeps what was typed.
    Type(r, 8010, "2");  // given the wrong way round: OK orders them
    Type(r, 8011, "-2");
    Type(r, 8012, "0");  // a step of 0 is 1
    Click(r, 3017);
    EXPECT_EQ(Text(r, 3018), "R in cm:");
    EXPECT_EQ(Text(r, 3019), "Theta in \xC2\xB0:");
    EXPECT_EQ(Text(r, 8010), "2");
    Click(r, 3016);
    EXPECT_EQ(Text(r, 3018), "X in cm:");
    platform::UpdateWindow(r.dialog);  // a repaint shows the same
    EXPECT_EQ(Text(r, 8011), "-2");
    Type(r, 3013, "0.5");
    Type(r, 3014, "1.5");
    Type(r, 3015, "0.5");
    Type(r, 3021, "3");
    Type(r, 3020, "30");
    Click(r, IDOK);
  });
  EXPECT_EQ(TransScanDlgRun(), 1);
  const ScanSettingsRec& m = ScanSettings;
  EXPECT_EQ(m.MapStyle, 0);
  EXPECT_EQ(m.MapStart1, -2);
  EXPECT_EQ(m.MapEnd1, 2);
  EXPECT_EQ(m.MapBy1, 1);
  EXPECT_EQ(m.MapStart2, 0.5);
  EXPECT_EQ(m.MapEnd2, 1.5);
  EXPECT_EQ(m.MapBy2, 0.5);
  EXPECT_EQ(m.Revs, 3);
  EXPECT_EQ(InstrumentSettings.polSetting, 30);
  EXPECT_EQ(InstrumentSettings.transRt, 0);
}

// Each refusal names what is wrong, the dialog stays open and nothing is
// taken; typed right, the same dialog's OK goes.
TEST_F(TransScanDlgTest, RefusalsKeepTheDialogOpenAndTakeNothing) {
  struct Case {
    int id;
    const char* bad;
    const char* good;
    const char* box;
  };
  const Case cases[] = {
      {8011, "6", "1", "Translator scan parameters are out of range"},
      {3013, "-5.5", "0", "Translator scan parameters are out of range"},
      {3014, "far", "1", "The translator grid must be numbers."},
      {3021, "0", "10", "The revolutions must be a number from 1 to 2000."},
      {3007, "95", "70",
       "One or more of the Angle Scan parameters are outside the valid range of -90.00\xC2\xB0 - "
       "90.00\xC2\xB0"},
      // 100 pixels at 2 x 2 positions and 0.01-degree steps over 10 degrees
      // (3006 typed 60 below): 100 + 100 x 4 x 1001.
      {3008, "0.01", "5",
       "The current scan parameters would require 400500 data points which exceeds the maximum "
       "allocated data points of 100000.  \n\nUse the 'Global Defaults Memory Allocation' option "
       "to increase the maximum # of data points or change the scan parameters to reduce the "
       "number of data points for the scan."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad);
    zt::UiScript ui;
    ui.BoxAnswer(IDOK);
    ui.Dialog([&](const DialogRequest& r) {
      if (c.id == 3008) Type(r, 3006, "60");
      Type(r, c.id, c.bad);
      Click(r, IDOK);
      EXPECT_TRUE(platform::IsWindow(r.dialog));
      EXPECT_TRUE(platform::IsWindowEnabled(r.dialog));  // enabled again after the box
      Type(r, c.id, c.good);
      Type(r, 3006, "70");
      Click(r, IDOK);
    });
    EXPECT_EQ(TransScanDlgRun(), 1);
    ASSERT_EQ(ui.boxes_seen.size(), 1u);
    EXPECT_EQ(ui.boxes_seen[0].text, c.box);
    EXPECT_EQ(ScanSettings.MapEnd1, 1);
    EXPECT_EQ(ScanSettings.MapStart2, 0);
    EXPECT_EQ(AngEnd, 70);
    EXPECT_EQ(AngBy, 5);
  }
}

// Uncalibrated with a stored baseline: the R&T ratios are checked and the
// ellipsometric data closed, and the capacity counts one point per pixel
// (100 + 100 x 2 x 2 x 1 = 500: refused at 500, taken at 501). Calibrated
// without a baseline: the R&T choice and its note are closed.
TEST_F(TransScanDlgTest, TheModesOpenAsTheCalibrationAndTheBaselineAllow) {
  SystemNotCalibrated = 1;
  BaselineStore.count = 10;
  for (int capacity : {500, 501}) {
    SCOPED_TRACE(capacity);
    DataPointCapacity = capacity;
    zt::UiScript ui;
    if (capacity == 500) ui.BoxAnswer(IDOK);
    ui.Dialog([&](const DialogRequest& r) {
      EXPECT_TRUE(Checked(r, 3036));
      EXPECT_FALSE(Enabled(r, 3024));
      EXPECT_FALSE(Enabled(r, 3009));  // the baseline's wavelengths
      Click(r, IDOK);
      if (capacity == 500) Click(r, IDCANCEL);  // the refusal kept it open
    });
    EXPECT_EQ(TransScanDlgRun(), capacity == 500 ? 0 : 1);
    EXPECT_EQ(InstrumentSettings.transRt, capacity == 500 ? 0 : 1);
  }
  SystemNotCalibrated = 0;
  BaselineStore.count = 0;
  InstrumentSettings.transRt = 1;
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Checked(r, 3024));
    EXPECT_FALSE(Enabled(r, 3036));
    EXPECT_FALSE(Enabled(r, 3026));
    EXPECT_TRUE(Enabled(r, 3009));
    Click(r, IDOK);
  });
  EXPECT_EQ(TransScanDlgRun(), 1);
  EXPECT_EQ(InstrumentSettings.transRt, 0);
}

}  // namespace trans_scan_dlg_test

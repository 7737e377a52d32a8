// The instrument's spectroscopic scan settings dialog, headless: OK takes
// what was typed into the scan's settings and Cancel keeps none of it; a
// field that does not read, an angle outside the base's range and a scan
// the data set cannot hold keep the dialog open with nothing taken; with
// the compensator the data type counts its points per wavelength.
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
#include "hardware/multichannel/instrument/scan_param_dlg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/ui_script.h"

// Named: the unity build puts other dialog tests' helpers beside these.
namespace scan_param_dlg_test {

using platform::DialogRequest;

HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
std::string Text(const DialogRequest& r, int id) { return platform::GetDlgItemTextS(r.dialog, id); }
void Type(const DialogRequest& r, int id, const std::string& text) {
  platform::SetDlgItemText(r.dialog, id, text);
}
void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }

class ScanParamDlgTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    zt::TqqTest::SetUp();
    ResetAngleBases();
    ResetInstrument();
    capacity_ = DataPointCapacity.load();
    DataPointCapacity = 100000;
    RceDetConfig.rceFlag = 0;
    // 100 pixels, all selected.
    TqqChannels.count = 100;
    for (int k = 0; k < kTqqMaxChannels; ++k) TqqChanEnabled[static_cast<std::size_t>(k)] = 1;
    revs_ = ScanSettings.Revs;
    ang_[0] = AngStart, ang_[1] = AngEnd, ang_[2] = AngBy;
    ScanSettings.Revs = 10;
    AngStart = 65, AngEnd = 75, AngBy = 5;
  }
  void TearDown() override {
    ScanSettings.Revs = revs_;
    AngStart = ang_[0], AngEnd = ang_[1], AngBy = ang_[2];
    DataPointCapacity = capacity_;
    RceDetConfig.rceFlag = 0;
    ResetInstrument();
    ResetAngleBases();
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
    zt::TqqTest::TearDown();
  }
  int capacity_ = 0;
  int revs_ = 10;
  double ang_[3] = {0, 0, 0};
};

TEST_F(ScanParamDlgTest, OkTakesWhatWasTypedAndCancelKeepsNothing) {
  {
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, "INSTRUMENT_HTQQ_ANG_SCAN_DLG");
      EXPECT_EQ(Text(r, 3006), "65");
      EXPECT_EQ(Text(r, 3029), "All 100 Wavelength(s) are Selected for Data Collection");
      EXPECT_FALSE(platform::IsWindowVisible(Item(r, 3700)));  // no compensator
      Type(r, 3006, "50");
      Type(r, 3007, "60");
      Type(r, 3021, "3");
      Type(r, 3020, "30");
      Click(r, 3022);
      Click(r, IDCANCEL);
    });
    EXPECT_EQ(ScanParamDlgRun(), 0);
  }
  EXPECT_EQ(AngStart, 65);
  EXPECT_EQ(AngEnd, 75);
  EXPECT_EQ(ScanSettings.Revs, 10);
  EXPECT_EQ(InstrumentSettings.highAccuracy, 0);
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    Type(r, 3006, "60");  // given the wrong way round: OK orders them
    Type(r, 3007, "50");
    Type(r, 3008, "2.5");
    Type(r, 3021, "3");
    Type(r, 3020, "30");
    Click(r, 3022);
    Click(r, IDOK);
  });
  EXPECT_EQ(ScanParamDlgRun(), 1);
  EXPECT_EQ(AngStart, 50);
  EXPECT_EQ(AngEnd, 60);
  EXPECT_EQ(AngBy, 2.5);
  EXPECT_EQ(ScanSettings.Revs, 3);
  EXPECT_EQ(InstrumentSettings.polSetting, 30);
  EXPECT_EQ(InstrumentSettings.highAccuracy, 1);
  EXPECT_EQ(TqqPSG().nominalPol, 30);
}

// Each refusal names what is wrong (the range the base gives), the dialog
// stays open and nothing is taken; typed right, the same dialog's OK goes.
TEST_F(ScanParamDlgTest, RefusalsKeepTheDialogOpenAndTakeNothing) {
  struct Case {
    int id;
    const char* text;
    const char* box;
  };
  const Case cases[] = {
      {3021, "many", "The revolutions must be a number from 1 to 2000."},
      {3021, "0", "The revolutions must be a number from 1 to 2000."},
      {3008, "0", "The angle step must be a number above 0."},
      {3006, "", "The start angle must be a number."},
      {3007, "95",
       "One or more of the Angle Scan parameters are outside the valid range of -90.00\xC2\xB0 - "
       "90.00\xC2\xB0"},
      // 100 pixels and 0.01-degree steps over 10 degrees: 100 + 100 x 1001.
      {3008, "0.01",
       "The current scan parameters would require 100200 data points which exceeds the maximum "
       "allocated data points of 100000.  \n\nUse the 'Global Defaults Memory Allocation' option "
       "to increase the maximum # of data points or change the scan parameters to reduce the "
       "number of data points for the scan."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    zt::UiScript ui;
    ui.Box([](const platform::BoxRequest&) { return IDOK; });
    ui.Dialog([&](const DialogRequest& r) {
      Type(r, c.id, c.text);
      Click(r, IDOK);
      EXPECT_TRUE(platform::IsWindow(r.dialog));
      EXPECT_TRUE(platform::IsWindowEnabled(r.dialog));  // enabled again after the box
      Type(r, c.id, c.id == 3021 ? "10" : c.id == 3006 ? "65" : c.id == 3007 ? "75" : "5");
      Click(r, IDOK);
    });
    EXPECT_EQ(ScanParamDlgRun(), 1);
    ASSERT_EQ(ui.boxes_seen.size(), 1u);
    EXPECT_EQ(ui.boxes_seen[0].text, c.box);
    EXPECT_EQ(AngStart, 65);
    EXPECT_EQ(AngEnd, 75);
    EXPECT_EQ(AngBy, 5);
  }
}

// With the compensator the type combo is shown: a Mueller matrix scan of 2
// angles over 100 pixels needs 100 + 2 x 100 x 11 = 2300 points, refused at
// a capacity of 2300 and taken at 2301.
TEST_F(ScanParamDlgTest, TheDataTypeCountsItsPointsPerWavelength) {
  RceDetConfig.rceFlag = 1;
  AngStart = 65, AngEnd = 70, AngBy = 5;
  for (int capacity : {2300, 2301}) {
    SCOPED_TRACE(capacity);
    DataPointCapacity = capacity;
    zt::UiScript ui;
    if (capacity == 2300) ui.Box([](const platform::BoxRequest&) { return IDOK; });
    ui.Dialog([&](const DialogRequest& r) {
      EXPECT_TRUE(platform::IsWindowVisible(Item(r, 3700)));
      EXPECT_EQ(Text(r, 3020), "45");  // the compensator's systems measure at 45
      platform::UserSelect(Item(r, 3700), 3);
      Click(r, IDOK);
      if (capacity == 2300) Click(r, IDCANCEL);  // the refusal kept it open
    });
    EXPECT_EQ(ScanParamDlgRun(), capacity == 2300 ? 0 : 1);
    EXPECT_EQ(ui.boxes_seen.size(), capacity == 2300 ? 1u : 0u);
    EXPECT_EQ(InstrumentSettings.dataType, capacity == 2300 ? 0 : 3);
  }
}

}  // namespace scan_param_dlg_test

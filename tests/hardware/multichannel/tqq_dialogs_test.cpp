// The multichannel family's three dialogs, headless: the dynamic
// acquisition's settings ("Select Range", the estimate, the data-type codes
// of OK, a running acquisition's closed choices), the calibration's choices
// reached from the hardware window's Calibrate (8017) with "CalConfig", and
// the signal display's settings from its Signal (8019).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base_dialog.h"
#include "core/hardware_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/tracked_memory.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/multichannel/dialogs/tqq_calib_dlg.h"
#include "hardware/multichannel/dialogs/tqq_scan_dlg.h"
#include "hardware/multichannel/dialogs/tqq_signal_dlg.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
std::string Text(const DialogRequest& r, int id) { return platform::GetDlgItemTextS(r.dialog, id); }
void SetText(const DialogRequest& r, int id, const std::string& text) {
  platform::SetDlgItemText(r.dialog, id, text);
}
bool Checked(const DialogRequest& r, int id) {
  return platform::IsDlgButtonChecked(r.dialog, id) == BST_CHECKED;
}
void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
int ListCount(const DialogRequest& r, int id) {
  return static_cast<int>(platform::SendMessage(Item(r, id), LB_GETCOUNT, 0, 0));
}
std::vector<int> ListSelected(const DialogRequest& r, int id) {
  std::vector<int> out;
  for (int i = 0; i < ListCount(r, id); ++i)
    if (platform::SendMessage(Item(r, id), LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
      out.push_back(i);
  return out;
}

class TqqDialogsTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    TqqTest::SetUp();
    ResetTqqScanDlg();
    ResetTqqCalibDlg();
    ResetTqqSignalDlg();
    flags_ = SysInitFlags.load();
    capacity_ = DataPointCapacity.load();
    // Twelve channels, 300 to 410 nm in steps of 10 nm.
    TqqChannels.count = 12;
    TqqChannels.align = 4;
    for (int i = 0; i < 12; ++i)
      TqqChannels.wvl[static_cast<std::size_t>(i) + 1] = 3000.0f + 100.0f * i;
    RceDetConfig.rceFlag = 0;
    InstrumentFamily = 1;
    HardwareBusyBits = 0;
  }
  void TearDown() override {
    ResetTqqScanDlg();
    ResetTqqCalibDlg();
    ResetTqqSignalDlg();
    SysInitFlags = flags_;
    DataPointCapacity = capacity_;
    InstrumentFamily = 0;
    HardwareBusyBits = 0;
    TqqTest::TearDown();
  }
  static std::string InUnit(double angstrom) {
    return StrPrintf("%.10g", AngstromToSpectral(angstrom));
  }
  std::uint32_t flags_ = 0;
  int capacity_ = 0;
};

// Skip 2 over the ten channels of 310-400 nm acquires every third one
// (310, 340, 370, 400 nm: channels 1, 4, 7, 10); three graphed of the four
// are the list positions truncate(0.5), truncate(2), truncate(3.5).
TEST_F(TqqDialogsTest, SelectRangeTakesEveryThirdChannelOfTheBandAndSpreadsTheGraphedOnes) {
  TqqScanDlg_Class& dlg = TqqScanDlg();
  dlg.settings.acquire.assign(12, 1);
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "TQQ_ISCAN_DLG");
    EXPECT_TRUE(Checked(r, 31122));  // graphing, the initial selection mode
    EXPECT_EQ(ListCount(r, 503), 12);
    SetText(r, 13005, "2");
    SetText(r, 13006, "3");
    // Given the wrong way round: "Select Range" orders them.
    SetText(r, 13007, InUnit(4000));
    SetText(r, 13008, InUnit(3100));
    Click(r, 13010);
    EXPECT_EQ(ListCount(r, 503), 4);  // the acquired channels only
    EXPECT_EQ(ListSelected(r, 503), (std::vector<int>{0, 2, 3}));
    Click(r, IDOK);
  });
  ASSERT_EQ(DialogDisplay(&dlg), 1);
  const std::vector<std::uint8_t> acquire{0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
  EXPECT_EQ(dlg.settings.acquire, acquire);
  EXPECT_EQ(dlg.settings.fit, std::vector<std::uint8_t>(12, 1));
  const std::vector<std::uint8_t> graph{1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(dlg.settings.graph, graph);
  EXPECT_NEAR(dlg.rangeLow, 3100, 1e-6);
  EXPECT_NEAR(dlg.rangeHigh, 4000, 1e-6);
}

// One acquired channel measured in 0.4 s (10 revolutions at 25 a second):
// the data set's room in points gives the run's length.
TEST_F(TqqDialogsTest, TheEstimateChangesItsUnitAtTwoHoursAndAtADay) {
  TqqScanDlg_Class& dlg = TqqScanDlg();
  dlg.settings = TqqDynSettings{};
  dlg.settings.highAccuracy = 0;
  dlg.settings.acquire.assign(12, 0);
  dlg.settings.acquire[3] = 1;
  const struct {
    int points;
    const char* text;
  } cases[] = {
      {18000, "(est. max. acq. time = 120.0 min.)"},
      {22500, "(est. max. acq. time = 2.5 hr.)"},
      {216000, "(est. max. acq. time = 24.0 hr.)"},
      {450000, "(est. max. acq. time = 2.1 days)"},
  };
  for (const auto& c : cases) {
    DataPointCapacity = c.points;
    dlg.TqqScanDlg_ShowEstimate();
    EXPECT_EQ(dlg.estimateText, c.text) << c.points;
  }
  DataPointCapacity = 0;
  dlg.TqqScanDlg_ShowEstimate();
  EXPECT_EQ(dlg.estimateText, "(est. max. acq. time = 0.0 min.)");
}

// OK sets the points per channel and the data-type codes of the data-type
// and mode choices; the depolarisation and anisotropic types turn off the
// fit, the graph refresh and the incremental save.
TEST_F(TqqDialogsTest, OkSetsTheTypeCodesOfTheChosenDataTypeAndMode) {
  const struct {
    int type, mode, points;
    int codes[3];
  } cases[] = {
      {0, 0, 1, {0, 0, 0}},    {0, 2, 1, {3, 0, 0}},    {0, 3, 1, {2, 0, 0}},
      {1, 1, 2, {1, 57, 0}},   {1, 3, 2, {2, 58, 0}},   {2, 0, 3, {18, 20, 19}},
      {2, 3, 3, {29, 31, 30}}, {2, 2, 3, {24, 26, 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StrPrintf("type %d, mode %d", c.type, c.mode));
    TqqScanDlg_Class& dlg = TqqScanDlg();
    dlg.settings.acquire.assign(12, 1);
    dlg.settings.fitRealTime = 1;
    dlg.settings.graphUpdate = 1;
    dlg.settings.saveIncr = 1;
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      EXPECT_TRUE(Checked(r, 302));  // the fit flag as the dialog's check
      platform::UserSelect(Item(r, 305), c.type);
      platform::UserSelect(Item(r, 3002), c.mode);
      Click(r, IDOK);
    });
    ASSERT_EQ(DialogDisplay(&dlg), 1);
    const TqqDynSettings& s = dlg.settings;
    EXPECT_EQ(s.dataTypeChoice, c.type);
    EXPECT_EQ(s.modeChoice, c.mode);
    EXPECT_EQ(s.pointsPerChannel, c.points);
    EXPECT_EQ(std::vector<int>(s.typeCode, s.typeCode + c.points),
              std::vector<int>(c.codes, c.codes + c.points));
    const int kept = c.type == 0 ? 1 : 0;
    EXPECT_EQ(s.fitRealTime, kept);
    EXPECT_EQ(s.graphUpdate, kept);
    EXPECT_EQ(s.saveIncr, kept);
  }
}

// A second "Ellipsometric Data" while the loop runs: the acquisition's
// choices are closed and the list offers the acquired channels for
// graphing.
TEST_F(TqqDialogsTest, WhileARunIsOnOnlyTheGraphingChoicesAreOpen) {
  TqqScanDlg_Class& dlg = TqqScanDlg();
  dlg.settings.acquire = {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  dlg.settings.graph = {0, 1, 1, 0};
  dlg.selectionMode = 0;
  dlg.running = true;
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Checked(r, 31122));
    for (int id : {203, 31104, 305, 480, 3004})
      EXPECT_FALSE(platform::IsWindowEnabled(Item(r, id))) << id;
    for (int id : {302, 600, 219, 31122}) EXPECT_TRUE(platform::IsWindowEnabled(Item(r, id))) << id;
    EXPECT_EQ(ListCount(r, 503), 4);
    EXPECT_EQ(ListSelected(r, 503), (std::vector<int>{1, 2}));
    platform::UserSelect(Item(r, 503), 0, true);
    Click(r, IDOK);
  });
  ASSERT_EQ(DialogDisplay(&dlg), 1);
  EXPECT_EQ(dlg.selectionMode, 2);
  EXPECT_EQ(dlg.settings.acquire, (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(std::vector<std::uint8_t>(dlg.settings.graph.begin(), dlg.settings.graph.begin() + 4),
            (std::vector<std::uint8_t>{1, 1, 1, 0}));
}

// Calibrate (8017) opens the dialog with the calibration's defaults, which
// are "CalConfig"'s Normal ones; Coarse and Normal read the key afresh;
// Cancel ends the command with nothing measured.
TEST_F(TqqDialogsTest, CalibrateOpensTheDialogWithCalConfigsChoicesAndCancelDoesNothing) {
  SysInitFlags = flags_ | 0x3FFF;
  TqqPSG().calType = 0;
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "TQQ_ICALIB_DLG");
    EXPECT_TRUE(Checked(r, 1900));
    EXPECT_EQ(Text(r, 211), "10");
    EXPECT_EQ(Text(r, 219), "20");
    EXPECT_EQ(Text(r, 220), "90");
    Click(r, 1901);  // Coarse, the key's defaults
    EXPECT_EQ(Text(r, 211), "20");
    EXPECT_EQ(Text(r, 219), "90");
    EXPECT_EQ(Text(r, 220), "180");
    HardwareCnfPut("Hardware", "CalConfig", "12 30 60 25 80 170");
    Click(r, 1900);
    EXPECT_EQ(Text(r, 211), "12");
    EXPECT_EQ(Text(r, 219), "30");
    EXPECT_EQ(Text(r, 220), "60");
    Click(r, 3002);  // the detector electronics' fixed sweep
    EXPECT_EQ(Text(r, 211), "60");
    EXPECT_EQ(Text(r, 219), "90");
    EXPECT_EQ(Text(r, 220), "360");
    Click(r, IDCANCEL);
  });
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8017, 0), 0);
  EXPECT_EQ(ui.dialogs_seen, std::vector<std::string>{"TQQ_ICALIB_DLG"});
  EXPECT_EQ(TqqPSG().calType, 0);
  EXPECT_EQ(HardwareActionDepth(), 0);
}

// Points above 100 are kept as 100; without the compensator the detector
// calibrations of types 2 and 3 clear and close the window effects; with it
// the three system calibrations are relabelled and offered only in the
// Shift variant.
TEST_F(TqqDialogsTest, TheCalibrationDialogsLimitsAndItsChoicesOfEachConfiguration) {
  TqqCalibDlg_Class& dlg = TqqCalibDlg();
  dlg.includeWindows = 1;
  {
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      Click(r, 1902);
      EXPECT_FALSE(Checked(r, 3000));
      EXPECT_FALSE(platform::IsWindowEnabled(Item(r, 3000)));
      EXPECT_TRUE(platform::IsWindowVisible(Item(r, 109)));
      SetText(r, 219, "150");
      Click(r, IDOK);
    });
    ASSERT_EQ(DialogDisplay(&dlg), 1);
  }
  EXPECT_EQ(dlg.type, 3);
  EXPECT_EQ(dlg.points, 100);
  EXPECT_EQ(dlg.includeWindows, 0);
  RceDetConfig.rceFlag = 1;
  for (int shift : {0, 1}) {
    SCOPED_TRACE(shift);
    dlg.shift = shift;
    dlg.type = 0;
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      EXPECT_EQ(Text(r, 3002), "System Calibration with &1 Ref. Sample");
      EXPECT_EQ(Text(r, 1902), "System Calibration with &2 Ref. Samples");
      EXPECT_EQ(Text(r, 109), "System Calibration with &3 Ref. Samples");
      for (int id : {3002, 1902, 109})
        EXPECT_EQ(platform::IsWindowVisible(Item(r, id)), shift != 0) << id;
      EXPECT_TRUE(platform::IsWindowEnabled(Item(r, 3000)));
      Click(r, IDCANCEL);
    });
    EXPECT_EQ(DialogDisplay(&dlg), 0);
  }
}

// Signal (8019) opens the signal dialog with its fixed opening values; OK
// limits the channel and the revolutions.
TEST_F(TqqDialogsTest, SignalOpensTheSignalDialogAndOkLimitsItsValues) {
  SysInitFlags = flags_ | 0x3FFF;
  TqqSignalDlg_Class& dlg = TqqSignalDlg();
  dlg.channel = 7;
  dlg.revs = 50;
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "TQQ_IDISPLAYSIG_DLG");
    EXPECT_TRUE(Checked(r, 610));
    EXPECT_FALSE(Checked(r, 3003));
    EXPECT_EQ(Text(r, 211), "1");
    EXPECT_EQ(Text(r, 213), "7");
    EXPECT_EQ(Text(r, 256), "45");
    // Without the rotating compensator its three display choices are hidden.
    for (int id : {3004, 3000, 3001}) EXPECT_FALSE(platform::IsWindowVisible(Item(r, id))) << id;
    Click(r, 3003);
    SetText(r, 213, "5000");
    SetText(r, 211, "0");
    Click(r, IDOK);
  });
  ui.BoxAnswer(IDOK);
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8019, 0), 0);
  ASSERT_EQ(ui.boxes_seen.size(), 1u);
  // (The channel limited to the last one is an alignment channel, whose
  // waveform the controller does not send: refused before any hardware
  // action.)
  EXPECT_EQ(ui.boxes_seen[0].text,
            "The waveform is shown for the measurement channels 0 to 11 only");
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_EQ(dlg.allChannels, 0);
  EXPECT_EQ(dlg.channel, 12 + 4 - 1);
  EXPECT_EQ(dlg.revs, 1);
}

}  // namespace

namespace {

// The angle of incidence and its label are closed on a fixed-angle base
// (its one angle is the only one) and open on a base set by hand.
TEST_F(TqqDialogsTest, AFixedAngleBaseClosesTheAngleOfIncidence) {
  AngleBase_Class* const was = CurrentAngleBase();
  const int wasFixed = ManualAngle().isFixed;
  CurrentAngleBaseSet(&ManualAngle());
  for (const int fixed : {1, 0}) {
    ManualAngle().isFixed = fixed;
    ResetTqqScanDlg();
    TqqScanDlg_Class& dlg = TqqScanDlg();
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      for (int id : {31104, 3055})
        EXPECT_EQ(platform::IsWindowEnabled(Item(r, id)), fixed == 0) << id << " fixed " << fixed;
      EXPECT_TRUE(platform::IsWindowEnabled(Item(r, 203)));
      Click(r, IDCANCEL);
    });
    DialogDisplay(&dlg);
  }
  ManualAngle().isFixed = wasFixed;
  CurrentAngleBaseSet(was);
}

}  // namespace

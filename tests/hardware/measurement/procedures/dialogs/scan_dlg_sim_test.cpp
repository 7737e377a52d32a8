// The scan settings dialogs as an operator uses them, headless, on the
// simulator's instrument: opened from the hardware window's menu (with
// Shift held, expanded), typed into, clicked, repainted after each change,
// closed with OK (the scan then runs and measures the simulator's sample)
// or Cancel (nothing changed, nothing measured); the unit switch; the
// option dialogs; the R&T dialog's data-only rows of a stored baseline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/window_port.h"
#include "core/hardware_state.h"
#include "core/shell_state.h"
#include "core/spectral_units.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/link/top/hardware_wndproc.h"
#include "hardware/measurement/procedures/dialogs/scan_dlg.h"
#include "hardware/measurement/procedures/dialogs/scan_type_lists.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/sample_types.h"
#include "model/optics/model.h"
#include "platform/file_dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/profile.h"
#include "platform/ui/window.h"
#include "shell/process_dde.h"
#include "shell/shell_ports.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/ui_script.h"

namespace {

// wavelength (Angstrom), R_p, R_s, T_p, T_s of the committed script
// (tests/hardware/measurement/procedures/sim/fixtures/rt_photometry.py).
struct Reference {
  int wvl;
  double rp, rs, tp, ts;
};
constexpr Reference kReference[] = {
#include "tests/hardware/measurement/procedures/sim/fixtures/rt_photometry.inc"
};

using platform::DialogRequest;
using zt::CtlSim;

// Every value of the live scan settings, as text: equal texts, equal
// records.
std::string Image(const ScanSettingsRec& s) {
  std::string t = StrPrintf("%d %d %d %.17g %d %.17g %d ", s.WvlDiscrete, s.WvlNum, s.ScanStyle,
                            s.MaxTime, s.MaxCycles, s.Period, s.MapStyle);
  for (double w : s.WvlList) t += StrPrintf("%.17g ", w);
  for (double v :
       {s.MapStart1, s.MapEnd1, s.MapBy1, s.MapStart2, s.MapEnd2, s.MapBy2, s.AutoSaveMinutes,
        s.ScatterStart, s.ScatterEnd, s.ScatterBy, s.ScatterTrackRange, s.ScatterTrackBy,
        s.RTMinSlit, s.InterleaveTime, s.BaselineX, s.BaselineY})
    t += StrPrintf("%.17g ", v);
  for (int v :
       {s.AutoSave, s.Revs, s.Scatter, s.ScatterDet, s.ScatterSamp, s.ScatterTrack, s.RTSampleType,
        s.RTAutoSlit, s.InterleaveAllowed, s.RTDataOnly, s.Interleave, s.UseAuxDet, s.UseRefDet,
        s.AutoSlitNumerator, s.BaselineIncludesSample, s.BaselineWhite, s.BaselineXY})
    t += StrPrintf("%d ", v);
  return t + s.AutoSaveFile;
}

// The generator's, the monochromator's and the ranges' values the dialogs
// edit, as text.
std::string LiveImage() {
  const PSG_Class& g = *CurrentPsg();
  std::string t = StrPrintf(
      "unit %d wvl %.17g %.17g %.17g ang %.17g %.17g %.17g type %d revs %d %d ret %d %.17g "
      "pol %d %.17g %.17g zone %d trans %d pa %d %.17g %.17g slit %.17g split %d",
      SpectralUnit, WvlStart, WvlEnd, WvlBy, AngStart, AngEnd, AngBy, g.SampleType,
      g.DynamicAveraging, g.MaxRevs, g.RetarderMode, g.Retardance, g.PolTracking, g.PolSetting,
      g.PolTrackingTol, g.ZoneAverage, g.Transmission, g.PrincipalAngleScan, g.PrincipalDeltaMin,
      g.PrincipalDeltaMax, CurMono != nullptr ? CurMono->SlitSet : -1.0,
      CurMono != nullptr ? CurMono->SplitByGrating : -1);
  return t + StrPrintf(" fit %d rt %d %.17g", DynamicFit, RTDataType, RTUserPol);
}

std::vector<std::string> ComboTexts(const DialogRequest& r, int id) {
  HWND combo = platform::GetDlgItem(r.dialog, id);
  std::vector<std::string> out;
  const int n = static_cast<int>(platform::SendMessage(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[256] = {};
    platform::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                          reinterpret_cast<LPARAM>(text));
    out.emplace_back(text);
  }
  return out;
}

int ComboIndexOf(const DialogRequest& r, int id, const std::string& text) {
  const std::vector<std::string> texts = ComboTexts(r, id);
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (texts[i] == text) return static_cast<int>(i);
  return -1;
}

class ScanDlgSimTest : public zt::ModelSimTest, public zt::DialogDriver {
 protected:
  void SetUp() override {
    ModelSimTest::SetUp();
    ports::RegisterHardware(&HardwareTopOwner());
    ResetScanDlgs();
    MeasMethod_ResetForTests();
    DataSet_Delete(&ExpData[CurrentDataSlot]);
    HardwareBusyBits = 0;
    InstrumentFamily = 0;
    InstrumentClassInUse = 0;
    SpectralUnit = 0;
    ExtraMuellerTypesHidden = 3;
    RTScan_ResetForTests();
    ResetTranslators();
    platform::ResetKeyState();
  }
  void TearDown() override {
    platform::ResetKeyState();
    platform::SetFileDialogResponder(nullptr);
    CurrentPsg()->WvlSkipRange = 0;
    ResetScanDlgs();
    ports::RegisterWindows(nullptr);
    ports::RegisterHardware(nullptr);
    SpectralUnit = unit_;
    WvlStart = wvl_[0], WvlEnd = wvl_[1], WvlBy = wvl_[2];
    AngStart = ang_[0], AngEnd = ang_[1], AngBy = ang_[2];
    MeasMethod_ResetForTests();
    RTScan_ResetForTests();
    ModelSimTest::TearDown();
    ResetTranslators();
  }
  // The hardware window's menu command, as a click on its item.
  static void Menu(int id) {
    EXPECT_EQ(HardwareCommand(WM_COMMAND, static_cast<WPARAM>(id), 0), 0);
  }
  // Repaints the dialog as the screen would after a change.
  static void Repaint(const DialogRequest& r) {
    platform::InvalidateRect(r.dialog, nullptr, true);
    platform::UpdateWindow(r.dialog);
  }
  static void Pick(const DialogRequest& r, int id, int index) {
    platform::UserSelect(Item(r, id), index);
    Repaint(r);
  }
  static void Press(const DialogRequest& r, int id) {
    Click(r, id);
    Repaint(r);
  }
  static int Width(const DialogRequest& r) {
    RECT rect{};
    platform::GetWindowRect(r.dialog, &rect);
    return rect.right - rect.left;
  }
  static int Measurements(const CtlSim& sim) {
    return static_cast<int>(sim.LogLines("> B010 ").size());
  }
  const int unit_ = SpectralUnit;
  const double wvl_[3] = {WvlStart, WvlEnd, WvlBy};
  const double ang_[3] = {AngStart, AngEnd, AngBy};
};

// Menu 8004 with Shift held opens the dialog expanded; the grid typed as
// 400 to 800 nm by 100 at 70 degrees (an angle step of 0 becomes 1 with
// the end at the start) and OK run the scan, which measures the
// simulator's sample (the demo SiO2 on Si) at each of the five
// wavelengths: each point against "genpoint" of the same model at the
// wavelength and angle the simulator truly stood at, noise off, within
// 1e-4 degrees.
TEST_F(ScanDlgSimTest, TheMenuScanDialogsGridAndOkRunTheScanOnTheSimulatorsSample) {
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  SpectralUnit = 1;
  ScanSettings.WvlDiscrete = 0;
  zt::UiScript ui;
  int narrow = 0, wide = 0;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "DRUX_DRUXSCAN_DLG");
    EXPECT_EQ(platform::GetWindowTextS(r.dialog), "D.R.U.X. Scan");
    wide = Width(r);
    EXPECT_TRUE(Checked(r, 31013));  // the normal scan
    EXPECT_TRUE(Checked(r, 31004));  // the grid
    EXPECT_FALSE(Enabled(r, 231));   // the list closed for a grid
    EXPECT_EQ(Text(r, 31118), "nm");
    Type(r, 31115, "400");
    Type(r, 31116, "800");
    Type(r, 31117, "100");
    Type(r, 31112, "70");
    Type(r, 31113, "75");
    Type(r, 31114, "0");
    Type(r, 211, "10");
    if (Checked(r, 2700)) Press(r, 2700);  // no auto-save file
    Repaint(r);
    Press(r, IDOK);
  });
  // The wrap-up offers to save the new data: not here.
  ui.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "Save experimental data?");
    return IDNO;
  });
  platform::SetKeyDown(VK_SHIFT, true);
  Menu(8004);
  platform::SetKeyDown(VK_SHIFT, false);
  EXPECT_EQ(ScanShiftHeld.load(), 0);
  // Without Shift the same dialog opens narrow (a normal scan of a grid),
  // after the question whether the new scan may replace the data.
  ui.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "Replace existing Experimental Data?");
    return IDOK;
  });
  ui.Dialog([&](const DialogRequest& r) {
    narrow = Width(r);
    Press(r, IDCANCEL);
  });
  const DataSet& set = ExpData[CurrentDataSlot];
  ASSERT_EQ(set.numPoints, 5) << sim->Log();
  const std::vector<std::string> lines = sim->LogLines("> B010 10 ");
  ASSERT_EQ(lines.size(), 5u) << sim->Log();
  for (int i = 0; i < set.numPoints; ++i) {
    const DataPoint& p = set.points[i];
    const auto truth = zt::ControlFields(lines[static_cast<std::size_t>(i)]);
    SCOPED_TRACE(lines[static_cast<std::size_t>(i)]);
    EXPECT_NEAR(p.wvl, 4000.0 + 1000.0 * i, 0.5);
    EXPECT_NEAR(p.angle, 70.0, 0.01);
    ASSERT_NEAR(truth.at("wvl"), p.wvl, 0.5);
    ASSERT_NEAR(truth.at("angle"), p.angle, 0.01);
    double psi = 0, delta = 0;
    Genpoint(truth.at("wvl"), truth.at("angle"), &psi, &delta);
    EXPECT_NEAR(p.value1, psi, 1e-4);
    EXPECT_NEAR(std::abs(p.value2), delta, 1e-4);
  }
  EXPECT_DOUBLE_EQ(AngEnd, 70.0);
  EXPECT_DOUBLE_EQ(AngBy, 1.0);
  // The second opening, cancelled, measured nothing more.
  Menu(8004);
  EXPECT_GT(wide, narrow);
  EXPECT_EQ(set.numPoints, 5);
  EXPECT_EQ(sim->LogLines("> B010 10 ").size(), 5u);
}

// Cancel after the option dialog accepted new values (sample type,
// revolutions, slit, transmission, the polarizer) and after the unit, the
// grid and the style were changed: the live settings are as they were,
// field for field, and nothing was measured.
TEST_F(ScanDlgSimTest, CancelAfterAnAcceptedOptionDialogLeavesEverySettingAsItWas) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  const std::string before = Image(ScanSettings), live = LiveImage();
  const int measured = Measurements(*sim);
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    Type(r, 31115, "2500");
    Press(r, 31010);  // dynamic
    EXPECT_TRUE(Enabled(r, 2608));
    Press(r, 33109);
    Pick(r, 28775, 2);  // eV
    Press(r, 31017);    // the list
    Type(r, 211, "77");
    Press(r, IDCANCEL);
  });
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "DRUX_ADVANCED_SCAN_DLG");
    const std::vector<std::string> types = ComboTexts(r, 3002);
    // A dynamic scan offers no fixed-polarizer anisotropic type.
    EXPECT_EQ(ComboIndexOf(r, 3002, "Fixed-Pol Anisotropic"), -1);
    ASSERT_GE(types.size(), 2u);
    Pick(r, 3002, 1);
    Type(r, 211, "33");
    Type(r, 123, "1500");
    Press(r, 3010);
    Press(r, 9999);
    Type(r, 110, "12");
    Press(r, IDOK);
  });
  Menu(8004);
  EXPECT_EQ(Image(ScanSettings), before);
  EXPECT_EQ(LiveImage(), live);
  EXPECT_EQ(Measurements(*sim), measured);
  EXPECT_EQ(ExpData[CurrentDataSlot].numPoints, 0);
}

// The unit switch keeps the number of steps: 3000 to 8000 Angstrom by 200
// (25 steps) shows 1.55 to 4.1333 eV by 0.10333 (12400/8000 and 12400/3000
// eV, the program's conversion, the same 25 steps); the list's 5000
// Angstrom shows 2.48 eV. Cancel then puts the unit and the grid back.
TEST_F(ScanDlgSimTest, TheUnitSwitchShowsTheGridInElectronVoltsWithTheSameSteps) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  WvlStart = 3000, WvlEnd = 8000, WvlBy = 200;
  ScanSettings.WvlList[0] = 5000;
  // A skip range of the generator, on (2): its box shows it in the unit.
  PSG_Class& psg = *CurrentPsg();
  psg.WvlSkipRange = 2, psg.WvlSkipMin = 6200, psg.WvlSkipMax = 6400;
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Text(r, 3334), "Skip Wavelength Range: 6200.00 - 6400.00 \xC5");
    EXPECT_TRUE(Checked(r, 3334));
    EXPECT_EQ(ComboTexts(r, 28775),
              (std::vector<std::string>{"Ang", "nm", "eV", "\xC2\xB5m", "1/cm", "THz", "GHz"}));
    EXPECT_EQ(Text(r, 31115), "3000");
    Pick(r, 28775, 2);
    EXPECT_EQ(Text(r, 31115), "1.55");
    EXPECT_EQ(Text(r, 31116), "4.1333");
    EXPECT_EQ(Text(r, 31117), "0.10333");
    EXPECT_EQ(std::lround((4.1333 - 1.55) / 0.10333), 25);
    EXPECT_EQ(Text(r, 31118), "eV");
    EXPECT_EQ(Text(r, 31119), "eV");
    EXPECT_EQ(Text(r, 231), "2.48");
    EXPECT_EQ(Text(r, 3334), "Skip Wavelength Range: 2.00 - 1.94 eV");
    EXPECT_EQ(SpectralUnit, 2);
    Press(r, IDCANCEL);
  });
  Menu(8004);
  EXPECT_EQ(SpectralUnit, 0);
  EXPECT_EQ(WvlStart, 3000);
  EXPECT_EQ(WvlEnd, 8000);
  EXPECT_EQ(WvlBy, 200);
}

// The extra Mueller-matrix types hidden (the configuration's MMavailable
// 0): at most the eight types in display order; a generator left at type
// 10 is set to 0.
TEST_F(ScanDlgSimTest, WithoutMuellerMatrixTypesTheListShowsTheEightInDisplayOrder) {
  PSG_Class& psg = *CurrentPsg();
  const int fitted = psg.comppresent, mode = psg.RetarderMode;
  // A retarder in use, which the depolarisation type needs.
  psg.comppresent = 1;
  psg.RetarderMode = 1;
  psg.SampleType = 10;
  SampleTypeListKind = 0;
  ExtraMuellerTypesHidden = 3;
  SampleTypeListBuild();
  EXPECT_EQ(SampleTypeList.size(), 8u);
  const int order[] = {0, 5, 1, 3, 2, 6, 7, 8};
  for (std::size_t i = 0; i < SampleTypeList.size(); ++i)
    EXPECT_EQ(SampleTypeList[i], order[i]) << SampleTypeName(SampleTypeList[i]);
  EXPECT_EQ(CurrentPsg()->SampleType, 0);
  ExtraMuellerTypesHidden = 0;
  SampleTypeListBuild();
  EXPECT_EQ(SampleTypeList.size(), 11u);
  SampleTypeListKind = kScanKindDynamic;
  SampleTypeListBuild();
  EXPECT_EQ(std::count(SampleTypeList.begin(), SampleTypeList.end(), 6), 0);
  // Without the retarder the type that needs one is not offered.
  psg.RetarderMode = 0;
  SampleTypeListKind = 0;
  SampleTypeListBuild();
  EXPECT_EQ(std::count(SampleTypeList.begin(), SampleTypeList.end(), 5), 0);
  psg.comppresent = fitted;
  psg.RetarderMode = mode;
}

// The data-only rows a stored baseline can serve, by the rows'
// polarizer-state counts (n) and the baseline's (F), each case from the
// rule table: n 1 needs F >= 3 or a shared p, u or s; n 2 needs F 4, F 3
// without x, or F 2 with a shared p or u; n 3 needs F >= 3; n 4 needs F 4.
TEST_F(ScanDlgSimTest, TheDataOnlyRowsFollowThePolarizerStatesOfTheStoredBaseline) {
  const struct {
    int row, baseline, aux;
    bool offered;
    const char* why;
  } cases[] = {
      {0, 30, 0, true, "pT against pT and sT: p shared"},
      {4, 30, 0, true, "sR against pT and sT: s shared"},
      {2, 30, 0, false, "uT against pT and sT: nothing shared"},
      {30, 30, 0, true, "pT and sT against itself: p shared"},
      {32, 30, 0, true, "pR and sR against pT and sT"},
      {31, 30, 0, false, "uT and xT against pT and sT: p not shared"},
      {6, 30, 0, false, "a three-state row against two states"},
      {38, 30, 0, false, "a four-state row against two states"},
      {38, 38, 0, true, "four states against four"},
      {31, 6, 0, false, "two states with x against three"},
      {30, 6, 0, true, "two states without x against three"},
      {8, 0, 1, false, "an analyzer row when the baseline used the auxiliary detector"},
      {8, 0, 0, true, "the same row without it: p shared"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RTRowOfferedForBaseline(c.row, c.baseline, c.aux), c.offered) << c.why;
}

// The R&T dialog from menu 8006 with a stored "pT and sT" baseline: "data
// only" offers the one-state rows with p or s and the two-state rows with
// p, none of three or four states, selects the baseline's row, shows the
// baseline's range with the step closed, and Cancel leaves the settings as
// they were.
TEST_F(ScanDlgSimTest, TheRTDialogsDataOnlyModeOffersTheRowsAStoredBaselineServes) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  RTBaselineUncal = 0;
  RTBaselineType = 30;
  RTBaselineStore.assign(3, RTPoint{});
  for (int i = 0; i < 3; ++i)
    RTBaselineStore[static_cast<std::size_t>(i)].Wvl = 4000.0f + 1000.0f * i;
  RTBaselineCount = 3;
  RTBaselineWvlMin = 4000, RTBaselineWvlMax = 6000;
  RTBaselineAuxDet = 0;
  const std::string before = Image(ScanSettings);
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "DRUX_RTSCAN_DLG");
    EXPECT_TRUE(Checked(r, 910));
    EXPECT_TRUE(Enabled(r, 780));
    EXPECT_EQ(ComboTexts(r, 1777).size(), static_cast<std::size_t>(kRTTypeCount));
    Press(r, 780);
    std::vector<std::string> expected;
    for (int row = 0; row < kRTTypeCount; ++row)
      if (RTTypeTable[row].nPol <= 2 && RTRowOfferedForBaseline(row, 30, 0))
        expected.emplace_back(RTSampleTypeName(row));
    EXPECT_EQ(ComboTexts(r, 1777), expected);
    for (const char* name :
         {"pT: Trans, p-pol", "sR: Refl, s-pol w/o Backside", "pT and sT", "pR and sR"})
      EXPECT_NE(ComboIndexOf(r, 1777, name), -1) << name;
    for (int row = 0; row < kRTTypeCount; ++row) {
      if (RTTypeTable[row].nPol >= 3) {
        EXPECT_EQ(ComboIndexOf(r, 1777, RTSampleTypeName(row)), -1) << row;
      }
    }
    HWND combo = Item(r, 1777);
    EXPECT_EQ(static_cast<int>(platform::SendMessage(combo, CB_GETCURSEL, 0, 0)),
              ComboIndexOf(r, 1777, RTSampleTypeName(30)));
    EXPECT_EQ(Text(r, 31115), "4000");
    EXPECT_EQ(Text(r, 31116), "6000");
    EXPECT_EQ(Text(r, 31117), "1000");
    EXPECT_FALSE(Enabled(r, 31117));
    EXPECT_TRUE(Enabled(r, 23303));
    Press(r, IDCANCEL);
  });
  Menu(8006);
  EXPECT_EQ(Image(ScanSettings), before);
  RTBaselineStore.clear();
}

// Menu 8006 twice on the SiO2-on-Si sample at 70 degrees, 400 to 800 nm by
// 100: "baseline only" of "pR and sR" keeps the straight-through
// baseline; "data only, using previous baseline" then measures the ratios,
// each equal to the script's reflectances within 1e-5 (noise off).
TEST_F(ScanDlgSimTest, TheRTDialogsBaselineThenDataRunsMeasureTheScriptsReflectances) {
  auto sim = Start({"--sample", Demo() + "sio2_on_si.mod", "--modulation", "closed"});
  ASSERT_TRUE(sim);
  LoadModel();
  ASSERT_EQ(sim->Control("das detport " + std::to_string(zt::kDetectorPort)), "OK");
  ASSERT_EQ(sim->Control("das detsteps 400"), "OK");
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  SpectralUnit = 1;
  ScanSettings.AutoSave = 0;
  const std::string type = RTSampleTypeName(32);
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    Press(r, 779);  // baseline only
    // The first R&T scan took the default method's unit: nm chosen here.
    Pick(r, 28775, 1);
    const int row = ComboIndexOf(r, 1777, type);
    ASSERT_GE(row, 0);
    Pick(r, 1777, row);
    Type(r, 31115, "400");
    Type(r, 31116, "800");
    Type(r, 31117, "100");
    Type(r, 31112, "70");
    Type(r, 31113, "70");
    Type(r, 31114, "0");
    Type(r, 211, "2");
    // The default method's auto-save off: the wrap-up asks instead.
    if (Checked(r, 2700)) Press(r, 2700);
    Press(r, IDOK);
  });
  // The operator's answers: the sample holder taken out of the beam for
  // the straight-through baseline, and put back.
  auto holder = [&](const char* text, int in) {
    ui.Box([&sim, text, in](const platform::BoxRequest& b) {
      EXPECT_EQ(b.text, text);
      EXPECT_EQ(sim->Control("das holder " + std::to_string(in)), "OK");
      return IDOK;
    });
  };
  auto noSave = [&] {
    ui.Box([](const platform::BoxRequest& b) {
      EXPECT_EQ(b.text, "Save experimental data?");
      return IDNO;
    });
  };
  holder("Move sample out of the beam to acquire baseline scan.", 0);
  noSave();
  Menu(8006);
  std::string seen;
  for (const auto& b : ui.boxes_seen) seen += b.text + "\n";
  ASSERT_EQ(RTBaselineCount, 10) << seen << sim->Log();
  ui.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "Replace existing Experimental Data?");
    return IDOK;
  });
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Enabled(r, 780));
    Press(r, 780);
    EXPECT_EQ(static_cast<int>(platform::SendMessage(Item(r, 1777), CB_GETCURSEL, 0, 0)),
              ComboIndexOf(r, 1777, type));
    Press(r, IDOK);
  });
  holder("Place sample in the beam path.  Then continue.", 1);
  noSave();
  Menu(8006);
  const DataSet& set = ExpData[CurrentDataSlot];
  const int pR = DataTypeCodeNoCase("pR"), sR = DataTypeCodeNoCase("sR");
  ASSERT_EQ(set.numPoints, 10) << sim->Log();
  for (const Reference& ref : kReference) {
    SCOPED_TRACE(ref.wvl);
    int found = 0;
    for (int i = 0; i < set.numPoints; ++i) {
      const DataPoint& p = set.points[i];
      if (std::lround(p.wvl) != ref.wvl) continue;
      ++found;
      EXPECT_NEAR(p.angle, 70.0, 1e-4);
      if (p.type == pR) {
        EXPECT_NEAR(p.value1, ref.rp, 1e-5);
      } else if (p.type == sR) {
        EXPECT_NEAR(p.value1, ref.rs, 1e-5);
      } else {
        ADD_FAILURE() << "a point of type " << p.type;
      }
    }
    EXPECT_EQ(found, 2);
  }
}

// Without a translator the translation scan (8007), greyed in the menu,
// chosen anyway says why and opens no dialog.
TEST_F(ScanDlgSimTest, TheTranslationScanWithoutATranslatorSaysWhyAndOpensNothing) {
  zt::UiScript ui;
  ui.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "A translation scan needs a sample translator, and none is present.");
    return IDOK;
  });
  Menu(8007);
  EXPECT_TRUE(ui.dialogs_seen.empty());
  EXPECT_EQ(HardwareBusyBits.load(), 0);
}

// The simulator's x-y translator (10000 steps a cm, limits and home
// switches at +-10.5 cm) in the program's hardware.cnf and the
// simulator's instrument file, as the R&T map test has it.
void AddTranslator(const std::string& instrument) {
  const char* const program[][3] = {
      {"Hardware", "Translation", "xy"},        {"Translation", "basicmotor", "1"},
      {"Translation", "limits1", "42 41 1"},    {"Translation", "limits2", "45 44 1"},
      {"Translation", "motports1", "60 61 -1"}, {"Translation", "motports2", "62 63 -1"},
  };
  for (const auto& k : program) HardwareCnfPut(k[0], k[1], k[2]);
  const char* const sim[][2] = {
      {"Axis12", "0x3C3D 0"},
      {"Axis13", "0x3E3F 0"},
      {"Switch24", "42 0x3C3D -1000000 -105000 1"},
      {"Switch25", "41 0x3C3D 100000 1000000 1"},
      {"Switch26", "45 0x3E3F -1000000 -105000 1"},
      {"Switch27", "44 0x3E3F 100000 1000000 1"},
      {"BackOff1", "0x3C3D"},
      {"BackOff2", "0x3E3F"},
  };
  for (const auto& k : sim) platform::ProfileWriteString("CtlSimMotors", k[0], k[1], instrument);
}

// With the translator: the translator scan's map reaching 50 cm, which the
// translator cannot, keeps the dialog open after "Translator scan
// parameters are out of range" with every typed value still shown; within
// its range OK closes it (Cancel here, so nothing is measured).
TEST_F(ScanDlgSimTest, MapCornersOutsideTheTranslatorKeepTheDialogOpenWithItsValues) {
  AddTranslator(home.file("instrument.ini"));
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  ASSERT_TRUE(ScanTranslatorFitted());
  const std::string before = Image(ScanSettings);
  zt::UiScript ui;
  bool stayed = false;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Enabled(r, 31011));
    Press(r, 31011);
    EXPECT_TRUE(Enabled(r, 266));
    Type(r, 266, "0");
    Type(r, 267, "50");
    Type(r, 268, "10");
    Type(r, 269, "1");
    Type(r, 270, "0");
    Type(r, 271, "1");
    Press(r, IDOK);
    stayed = platform::IsWindow(r.dialog);
    EXPECT_EQ(Text(r, 267), "50");
    EXPECT_EQ(Text(r, 268), "10");
    EXPECT_EQ(Text(r, 269), "1");
    EXPECT_EQ(Text(r, 270), "0");
    EXPECT_TRUE(Checked(r, 31011));
    Press(r, IDCANCEL);
  });
  ui.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "Translator scan parameters are out of range");
    return IDOK;
  });
  Menu(8004);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(Image(ScanSettings), before);
}

// Auto-save on (the method's default): the menu's scan asks for its file
// in the data-file dialog (".dat" added to a name without one) and the
// set's comment, then writes the scan there; a cancelled file dialog ends
// the scan before anything is measured.
TEST_F(ScanDlgSimTest, AMenuScanWithAutoSaveAsksItsFileAndWritesTheScanThere) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  ports::RegisterWindows(&ShellWindowsOwner());
  SpectralUnit = 1;
  const std::string chosen = home.file("scan1");
  int asked = 0;
  std::string answer;
  platform::SetFileDialogResponder([&](const platform::FileDialogRequest& q) {
    ++asked;
    EXPECT_FALSE(q.open);
    platform::FileDialogAnswer a;
    a.result = answer.empty() ? 0 : 1;
    a.path = answer;
    return a;
  });
  auto grid = [&](const DialogRequest& r) {
    Type(r, 31115, "500");
    Type(r, 31116, "600");
    Type(r, 31117, "100");
    Type(r, 31112, "70");
    Type(r, 31113, "70");
    Type(r, 31114, "0");
    if (!Checked(r, 2700)) Press(r, 2700);
    Press(r, IDOK);
  };
  zt::UiScript ui;
  ui.Dialog(grid);
  const int measured = Measurements(*sim);
  Menu(8004);  // the file dialog cancelled
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Measurements(*sim), measured);
  answer = chosen;
  ui.Dialog(grid);
  ui.Dialog([&](const DialogRequest& r) { Press(r, IDOK); });  // the set's comment
  Menu(8004);
  platform::SetFileDialogResponder(nullptr);
  ports::RegisterWindows(nullptr);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ScanSettings.AutoSaveFile, chosen + ".dat");
  EXPECT_EQ(ExpData[CurrentDataSlot].numPoints, 2);
  EXPECT_TRUE(std::filesystem::exists(chosen + ".dat"));
}

// "Sa&ve Settings >>" writes the settings shown (typed values included)
// to the method file chosen; "O&pen Settings >>" of that file after other
// values were typed shows the saved ones again.
TEST_F(ScanDlgSimTest, TheMethodButtonsSaveTheShownSettingsAndOpenThemAgain) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  const std::string file = home.file("method1.wmm");
  platform::SetFileDialogResponder([&](const platform::FileDialogRequest&) {
    platform::FileDialogAnswer a;
    a.result = 1;
    a.path = file;
    return a;
  });
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    Type(r, 211, "37");
    Type(r, 31112, "61");
    Press(r, 31145);
    EXPECT_TRUE(std::filesystem::exists(file));
    Type(r, 211, "99");
    Type(r, 31112, "44");
    Press(r, 31146);
    EXPECT_EQ(Text(r, 211), "37");
    EXPECT_EQ(Text(r, 31112), "61");
    Press(r, IDCANCEL);
  });
  Menu(8004);
  EXPECT_EQ(platform::ProfileGet("DRUX", "Revs", "", file), "37");
}

// The R&T dialog's option dialogs: "C&hange >>" takes the revolutions and
// interleaving (the R&T baseline's interleave flag with it); the
// scatterometry sweep opens on the detector when neither sweep was chosen,
// turns a step of 0 into 1 with the end at the start, and its grating
// tracking sweeps the sample. Each value is live while the dialog is open;
// Cancel of the R&T dialog puts all of them back.
TEST_F(ScanDlgSimTest, TheRTOptionDialogsWriteTheirValuesAndCancelPutsThemBack) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  ScanSettings.InterleaveAllowed = 1;
  ScanSettings.ScatterDet = ScanSettings.ScatterSamp = ScanSettings.ScatterTrack = 0;
  const std::string before = Image(ScanSettings);
  const int interleave = RTInterleaveActive;
  zt::UiScript ui;
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Enabled(r, 3009));  // the normal style
    Press(r, 33109);
    EXPECT_EQ(Text(r, 211), "5");
    EXPECT_EQ(ScanSettings.Revs, 5);
    EXPECT_EQ(ScanSettings.Interleave, 1);
    EXPECT_EQ(RTInterleaveActive, 1);
    Press(r, 3009);
    EXPECT_EQ(ScanSettings.Scatter, 1);
    EXPECT_EQ(ScanSettings.ScatterBy, 1.0);
    EXPECT_EQ(ScanSettings.ScatterEnd, ScanSettings.ScatterStart);
    EXPECT_EQ(ScanSettings.ScatterDet, 0);
    EXPECT_EQ(ScanSettings.ScatterSamp, 1);
    EXPECT_EQ(ScanSettings.ScatterTrackRange, 3.0);
    Press(r, IDCANCEL);
  });
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "DRUX_ADVANCED_RTSCAN_DLG");
    EXPECT_TRUE(Enabled(r, 108));  // calibrated
    Type(r, 211, "5");
    if (!Checked(r, 3013)) Press(r, 3013);
    Press(r, IDOK);
  });
  ui.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "DRUX_SCATTEROMETRY_DLG");
    EXPECT_TRUE(Checked(r, 3012));
    EXPECT_FALSE(Checked(r, 3017));
    Press(r, 3001);
    Type(r, 3004, "-4");
    Type(r, 3006, "0");
    Press(r, 3016);
    Type(r, 3018, "-3");
    Press(r, IDOK);
  });
  Menu(8006);
  EXPECT_EQ(Image(ScanSettings), before);
  EXPECT_EQ(RTInterleaveActive, interleave);
}

// The operator's timer: runs on the UI thread while a menu scan pumps its
// messages.
std::function<void()> g_tick;
void TickTimer(HWND, UINT, std::uintptr_t, DWORD) {
  if (g_tick) g_tick();
}

// Menu 8005: the dynamic scan measures cycle after cycle over its five
// wavelengths until the operator presses Escape in the hardware window.
// Pressed in the middle of the second cycle, the scan asks whether to
// complete it: No stops at once, Yes completes the cycle and then stops.
// Either way every measurement the simulator received is a point of the
// set (time marks increasing), the hardware action has ended and nothing
// measures once the menu command returned.
TEST_F(ScanDlgSimTest, TheMenuDynamicScanRunsUntilEscapeAndKeepsItsPoints) {
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  SpectralUnit = 1;
  ScanSettings.WvlDiscrete = 0;
  ScanSettings.MaxCycles = 999999;
  ScanSettings.MaxTime = 999999.0;
  ScanSettings.Period = 0;
  platform::WNDCLASS wc;
  wc.name = "ScanDlgTestHardware";
  wc.proc = HardwareWndProc;
  platform::RegisterClass(wc);
  HWND hw =
      platform::CreateWindowEx(0, wc.name, "Hardware", WS_OVERLAPPED, 0, 0, 800, 600, nullptr, 0);
  ASSERT_NE(hw, nullptr);
  const HWND keptHw = HardwareWindowHandle.load();
  HardwareWindowHandle = hw;
  constexpr int kCycle = 5;
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "Yes" : "No");
    DataSet_Delete(&ExpData[CurrentDataSlot]);
    DynStartValid = 0;  // no earlier time base to continue
    AppendToData = 0;
    const int measuredBefore = Measurements(*sim);
    zt::UiScript ui;
    ui.Dialog([&](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, "DRUX_DRUXSCAN_DLG");
      EXPECT_TRUE(Checked(r, 31010));  // the dynamic scan
      Type(r, 31115, "400");
      Type(r, 31116, "800");
      Type(r, 31117, "100");
      Type(r, 31112, "70");
      Type(r, 31113, "70");
      Type(r, 31114, "0");
      if (Checked(r, 2700)) Press(r, 2700);  // no auto-save file
      Press(r, IDOK);
    });
    bool asked = false;
    ui.Box([&](const platform::BoxRequest& b) {
      EXPECT_EQ(b.text,
                "The current wavelength-angle cycle is not complete.\n\nComplete the cycle "
                "before stopping?");
      EXPECT_EQ(b.title, "DRUX Dynamic Scan");
      asked = true;
      return complete ? IDYES : IDNO;
    });
    ui.Box([](const platform::BoxRequest& b) {
      EXPECT_EQ(b.text, "Save experimental data?");
      return IDNO;
    });
    // Escape once the second cycle's first point is in the set.
    int atEscape = -1;
    g_tick = [&] {
      const int n = ExpData[CurrentDataSlot].numPoints;
      if (atEscape >= 0 || n <= kCycle) return;
      atEscape = n;
      platform::PostMessage(hw, WM_KEYDOWN, VK_ESCAPE, 0);
    };
    const std::uintptr_t timer = platform::SetTimer(nullptr, 0, 2, &TickTimer);
    ASSERT_NE(timer, 0u);
    Menu(8005);
    platform::KillTimer(nullptr, timer);
    g_tick = nullptr;
    const DataSet& set = ExpData[CurrentDataSlot];
    EXPECT_TRUE(asked);
    ASSERT_GT(atEscape, kCycle);
    EXPECT_GE(set.numPoints, atEscape);
    if (complete) {
      EXPECT_EQ(set.numPoints, 2 * kCycle);
    } else {
      EXPECT_GT(set.numPoints, kCycle);
      EXPECT_LT(set.numPoints, 2 * kCycle);
    }
    EXPECT_EQ(set.mode, 6);
    EXPECT_GT(Measurements(*sim), measuredBefore);
    // Each point kept is the simulator's sample (the demo model, noise
    // off) at its wavelength, in the order of the cycles.
    for (int i = 0; i < set.numPoints; ++i) {
      const DataPoint& p = set.points[i];
      SCOPED_TRACE(i);
      EXPECT_NEAR(p.wvl, 4000.0 + 1000.0 * (i % kCycle), 0.5);
      EXPECT_NEAR(p.angle, 70.0, 0.01);
      double psi = 0, delta = 0;
      Genpoint(p.wvl, p.angle, &psi, &delta);
      EXPECT_NEAR(p.value1, psi, 1e-4);
      EXPECT_NEAR(std::abs(p.value2), delta, 1e-4);
      if (i > 0) {
        EXPECT_GT(p.time, set.points[i - 1].time);
      }
    }
    EXPECT_EQ(HardwareActionDepth(), 0);
    // Nothing left measuring: the link answers, and no reading arrives
    // after the scan returned.
    const int measured = Measurements(*sim);
    EXPECT_EQ(RunCommandBuffer("hardstatus"), "Init=1, Cal=1");
    platform::PumpWindowMessages();
    EXPECT_EQ(Measurements(*sim), measured);
  }
  HardwareWindowHandle = keptHw;
  platform::DestroyWindow(hw);
}

}  // namespace

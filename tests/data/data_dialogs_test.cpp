// The general range dialog, the angles dialog and the data-type change
// dialog, driven as a user would.
#include <gtest/gtest.h>

#include <thread>

#include "core/spectral_units.h"
#include "data/data_type_change.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "tests/data/data_services_env.h"
#include "tests/support/port_fakes.h"
#include "tests/support/ui_script.h"

namespace {

using namespace platform;
using zt::AddPoint;
using zt::MakePoint;

// Drives the dialogs without a person. Each test queues a script with UiScript before it calls the
// function that shows the dialog, because that call returns only after the script has closed it
// with OK or Cancel. Checks inside the script see the open dialog, and checks after the call see
// what it stored.
class DataDialogsTest : public zt::DataServicesTest {
 protected:
  void SetUp() override {
    zt::DataServicesTest::SetUp();
    // The test's own thread is made the UI thread, since the dialogs are shown and operated from
    // it.
    SetUiThread(std::this_thread::get_id());
  }
  void TearDown() override {
    // Messages left over from a dialog are dropped before the base fixture is taken down, so none
    // reach the next test.
    ResetMessageQueues();
    zt::DataServicesTest::TearDown();
  }
  // Collects the list box entries in display order, so tests can compare content and sorting at
  // once. Each entry must fit in 300 characters including the terminating zero.
  static std::vector<std::string> ListTexts(HWND dlg, int id) {
    std::vector<std::string> out;
    const LRESULT n = SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char text[300] = "";
      SendDlgItemMessage(dlg, id, LB_GETTEXT, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
};

TEST_F(DataDialogsTest, ChangeTypeToTheBacksideCorrectedTypes) {
  DataSet& s = ExpData[0];
  AddPoint(s, MakePoint(DataTypeCode("E"), 5000, 70, 1, 1, 1, 1));
  AddPoint(s, MakePoint(DataTypeCode("Aps"), 5000, 70, 1, 1, 1, 1));
  AddPoint(s, MakePoint(DataTypeCode("E"), 6000, 70, 1, 1, 1, 1));
  // The third point is deselected and must keep type E, while the two selected ones become Eb and
  // Apsb.
  s.points[2].selected = 0;
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "GENEXP_CHGTYPE_DLG");
    const std::vector<std::string> list = ListTexts(r.dialog, 246);
    ASSERT_GT(list.size(), 3u);
    EXPECT_EQ(list[1], "All: To corresponding Backside corrected type");
    for (const std::string& t : list) EXPECT_EQ(t.rfind("ATR", 0), std::string::npos) << t;
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 248).rfind("E: ", 0), 0u);
    UserSelect(GetDlgItem(r.dialog, 246), 1);
    UserClick(GetDlgItem(r.dialog, IDOK));
  });
  ShowChangeTypeDialog();
  EXPECT_EQ(std::string(DataTypeName(s.points[0].type)), "Eb");
  EXPECT_EQ(std::string(DataTypeName(s.points[1].type)), "Apsb");
  EXPECT_EQ(std::string(DataTypeName(s.points[2].type)), "E");
}

TEST_F(DataDialogsTest, AnglesDialogShowsTheMeasuredAnglesAndSetsAllFive) {
  fits.angles = {65, 70};
  // Only two angles are measured, so the 33 in the third slot has no row to show it. OK writes all
  // the slots, and the blank row replaces the 33 with 0.
  fits.angleValue[0] = 65.01, fits.angleValue[1] = 70, fits.angleValue[2] = 33;
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 220), "65");
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 221), "65.01");
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 224), "70");
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 227), "") << "row 3 shows no number";
    SetDlgItemText(r.dialog, 224, "70.25");
    UserClick(GetDlgItem(r.dialog, IDOK));
  });
  ShowAnglesDialog();
  EXPECT_EQ(fits.angleValue[0], 65.01);
  EXPECT_EQ(fits.angleValue[1], 70.25);
  EXPECT_EQ(fits.angleValue[2], 0) << "an empty row sets 0";
}

TEST_F(DataDialogsTest, WithNoDataTheGeneralDialogListsTheEllipsometryGroup) {
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(ListTexts(r.dialog, 108), (std::vector<std::string>{"All: Ellipsometry types"}));
    UserClick(GetDlgItem(r.dialog, IDCANCEL));
  });
  RangeSettings.wvlStart = 4000;
  // Cancel returns -1 and leaves the stored range as it was.
  EXPECT_EQ(ShowExpDialog(0), -1);
  EXPECT_EQ(RangeSettings.wvlStart, 4000);
}

TEST_F(DataDialogsTest, AZeroWavelengthStandsForTheSettingsRange) {
  RangeSettings.wvlZeroLow = 2000, RangeSettings.wvlZeroHigh = 17000;
  struct Case {
    int unit;
    const char* lo;
    const char* hi;
    // The stored limits are in angstroms. In unit 1, 600 nm becomes 6000 and the zero takes the
    // low setting, 2000. In unit 2, 2 eV becomes 12400 / 2 = 6200 and the zero in the second field
    // takes the high setting, 17000.
    double wantLo, wantHi;
  } cases[] = {{1, "0", "600", 2000, 6000}, {2, "2", "0", 6200, 17000}};
  for (const Case& c : cases) {
    SpectralUnit = c.unit;
    zt::UiScript script;
    script.Dialog([&](const DialogRequest& r) {
      SetDlgItemText(r.dialog, 31115, c.lo);
      SetDlgItemText(r.dialog, 31116, c.hi);
      UserClick(GetDlgItem(r.dialog, IDOK));
    });
    EXPECT_EQ(ShowExpDialog(0), 0);
    EXPECT_NEAR(RangeSettings.wvlStart, c.wantLo, 1e-6) << c.unit;
    EXPECT_NEAR(RangeSettings.wvlEnd, c.wantHi, 1e-6) << c.unit;
  }
}

// The stored range 3100 to 6200 appears as 310 nm at first and as 2 to 4 eV after the switch. The
// fields trade ends, because the longer wavelength has the lower energy. The new unit stays in
// force although the dialog is cancelled.
TEST_F(DataDialogsTest, ChangingTheUnitShowsTheSameRangeInTheNewUnit) {
  SpectralUnit = 1;
  RangeSettings.wvlStart = 3100, RangeSettings.wvlEnd = 6200;
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 31115), "310.00");
    UserSelect(GetDlgItem(r.dialog, 28775), 2);  // eV
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 31115), "2.000");
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 31116), "4.000");
    UserClick(GetDlgItem(r.dialog, IDCANCEL));
  });
  ShowExpDialog(0);
  EXPECT_EQ(SpectralUnit, 2);
}

TEST_F(DataDialogsTest, TheMenuRunsTheDialogAndSelects) {
  DataSet& s = ExpData[0];
  const int e = DataTypeCode("E"), eb = DataTypeCode("Eb"), pt = DataTypeCode("pT");
  AddPoint(s, MakePoint(e, 5000, 70, 1, 1, 1, 1));
  AddPoint(s, MakePoint(eb, 5000, 70, 1, 1, 1, 1));
  AddPoint(s, MakePoint(pt, 5000, 70, 0.5f, 0, 1, 1));
  DataChanged = 1;
  zt::UiScript script;
  script.Dialog([&](const DialogRequest& r) {
    const std::vector<std::string> list = ListTexts(r.dialog, 108);
    // Group "Ellipsometry types" and the Rpp/Rss group are present (E, Eb);
    // the transmittance groups have one member type only.
    ASSERT_GE(list.size(), 5u);
    EXPECT_EQ(list[0], "All: Ellipsometry types");
    // Deselect everything, then pick the pT entry only.
    const HWND l = GetDlgItem(r.dialog, 108);
    // With the last argument true, UserSelect acts like a click that toggles one entry and leaves
    // the others alone. That is why only entries already selected are clicked here; clicking the
    // rest would select them.
    for (std::size_t i = 0; i < list.size(); ++i)
      if (SendMessage(l, LB_GETSEL, i, 0) > 0) UserSelect(l, static_cast<int>(i), true);
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].rfind("pT: ", 0) == 0) UserSelect(l, static_cast<int>(i), true);
    UserClick(GetDlgItem(r.dialog, IDOK));
  });
  ExpRangeSelectMenu();
  EXPECT_EQ(Selected(s), (std::vector<int>{0, 0, 1}));
}

TEST_F(DataDialogsTest, ShiftGivesAScanTheGeneralDialogAndItsUserRangesBecomeXAndY) {
  ExpData[0].mode = kModeXYScan;
  zt::FakeWindowPort windows;
  windows.shiftHeld = [] { return true; };
  // The fake port is declared before the guard that installs it, so it outlives the guard and is
  // still valid when the guard is destroyed.
  zt::ScopedPort<WindowPort> scoped(windows);
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 3001), "&X:");
    // The X limits are typed in reverse order, and the checks below expect them sorted, with 1 as
    // the start and 3 as the end.
    SetDlgItemText(r.dialog, 3005, "3");
    SetDlgItemText(r.dialog, 3006, "1");
    SetDlgItemText(r.dialog, 3014, "-2");
    SetDlgItemText(r.dialog, 3015, "2");
    UserClick(GetDlgItem(r.dialog, IDOK));
  });
  ExpRangeSelectMenu();
  EXPECT_EQ(RangeSettings.xStart, 1);
  EXPECT_EQ(RangeSettings.xEnd, 3);
  EXPECT_EQ(RangeSettings.yStart, -2);
  // The general dialog was chosen for this one call through the Shift key, and the setting must
  // not stay on afterwards.
  EXPECT_EQ(RangeSettings.useGeneralDialog, 0);
}

TEST_F(DataDialogsTest, SelectRangeGraphsEvenlySpreadChannels) {
  std::vector<double> w;
  // Channel i lies at 3000 + 100 * i, so the limits 4000 and 6000 fall exactly on channels 10 and
  // 30 and both ends belong to the range.
  for (int i = 0; i < 50; ++i) w.push_back(3000 + 100.0 * i);
  DynamicChannels.rangeLow = 4000;   // index 10
  DynamicChannels.rangeHigh = 6000;  // index 30
  DynamicChannels.wvlsToGraph = 3;
  // Skipping 4 channels between fitted ones gives a step of 5, hence 10, 15, 20, 25 and 30. Three
  // graphed channels spread over the same range give a step of 10. A single graphed channel goes
  // to the middle, 20, instead of an end.
  DynamicChannels.wvlsToSkip = 4;
  DynamicChannelsSelectRange(w.data(), 50);
  std::vector<int> graphed, fitted;
  for (int i = 0; i < 50; ++i) {
    if (ChannelGraph(i)) graphed.push_back(i);
    if (ChannelFit(i)) fitted.push_back(i);
  }
  EXPECT_EQ(graphed, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(fitted, (std::vector<int>{10, 15, 20, 25, 30}));
  DynamicChannels.wvlsToGraph = 1;
  DynamicChannelsSelectRange(w.data(), 50);
  EXPECT_EQ(ChannelGraph(20), 1);
  EXPECT_EQ(ChannelGraph(10), 0);
}

TEST_F(DataDialogsTest, TranslationDialogChoosesPositionsForTheSpectroscopicView) {
  DataSet& s = ExpData[0];
  s.mode = kModeXYScan;
  // Each position adds two points, one per wavelength, so position p owns points 2p and 2p + 1.
  // Here time carries the X coordinate and stamp the Y coordinate, which the dialog lists as
  // "0,2", "1,2" and "2,2".
  for (int pos = 0; pos < 3; ++pos)
    for (float w : {5000.0f, 6000.0f}) {
      DataPoint p = MakePoint(0, w, 70, 1, 1, 1, 1);
      p.time = static_cast<float>(pos);
      p.stamp = 2;
      AddPoint(s, p);
    }
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "GENEXP_EXP_RT_DLG");
    EXPECT_EQ(ListTexts(r.dialog, 109), (std::vector<std::string>{"5000", "6000"}));
    EXPECT_EQ(ListTexts(r.dialog, 111), (std::vector<std::string>{"0,2", "1,2", "2,2"}));
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 404), "X:");
    UserClick(GetDlgItem(r.dialog, 108));
    // Positions 0 and 2 are picked, which selects points 0, 1, 4 and 5 at both wavelengths. The
    // wavelength picked in the other list is stored as 6000 but does not narrow the selection.
    UserSelect(GetDlgItem(r.dialog, 111), 0, true);
    UserSelect(GetDlgItem(r.dialog, 111), 2, true);
    UserSelect(GetDlgItem(r.dialog, 109), 1);
    UserClick(GetDlgItem(r.dialog, IDOK));
  });
  ExpRangeSelectMenu();
  EXPECT_EQ(s.numSelGroups, 2);
  EXPECT_EQ(RangeSettings.rtWavelength, 6000);
  EXPECT_EQ(Selected(s), (std::vector<int>{1, 1, 0, 0, 1, 1}));
}

TEST_F(DataDialogsTest, DynamicDialogKeepsTimeSlicesForTheSpectroscopicMode) {
  fits.SetList({4000, 5000});
  DataSet& s = ExpData[0];
  s.mode = kModeDynamic;
  for (int t = 0; t <= 25; t += 5)
    for (float w : {4000.0f, 5000.0f}) {
      DataPoint p = MakePoint(0, w, 70, 1, 1, 1, 1);
      p.time = static_cast<float>(t);
      AddPoint(s, p);
    }
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "GENEXP_EXP2_DLG");
    EXPECT_EQ(ListTexts(r.dialog, 502).size(), 2u);
    // The times are entered out of order to show that the list sorts them.
    for (const char* t : {"20", "0", "10"}) {
      SetDlgItemText(r.dialog, 505, t);
      UserClick(GetDlgItem(r.dialog, 506));
    }
    EXPECT_EQ(ListTexts(r.dialog, 508), (std::vector<std::string>{"0.000", "10.000", "20.000"}));
    UserClick(GetDlgItem(r.dialog, 504));
    UserClick(GetDlgItem(r.dialog, IDOK));
  });
  ExpRangeSelectMenu();
  std::vector<float> stamps;
  for (int i = 0; i < s.numPoints; ++i)
    if (s.points[i].selected != 0) stamps.push_back(s.points[i].stamp);
  // Of the times 0 to 25 in steps of 5, only 0, 10 and 20 were kept. Their points get the slice
  // numbers 1, 2 and 3, each twice because there are two wavelengths, and the points at 5, 15 and
  // 25 are deselected.
  EXPECT_EQ(stamps, (std::vector<float>{1, 1, 2, 2, 3, 3}));
}

}  // namespace

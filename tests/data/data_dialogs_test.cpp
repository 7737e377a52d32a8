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

class DataDialogsTest : public zt::DataServicesTest {
 protected:
  void SetUp() override {
    zt::DataServicesTest::SetUp();
    SetUiThread(std::this_thread::get_id());
  }
  void TearDown() override {
    ResetMessageQueues();
    zt::DataServicesTest::TearDown();
  }
  static std::vector<std::string> ListTexts(HWND dlg, int id) {
    std::vector<std::string> out;
    const LRESULT n = SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char text[300] = "";
      SendDlgItemMessage(dlg, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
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
  EXPECT_EQ(ShowExpDialog(0), -1);
  EXPECT_EQ(RangeSettings.wvlStart, 4000);
}

TEST_F(DataDialogsTest, AZeroWavelengthStandsForTheSettingsRange) {
  RangeSettings.wvlZeroLow = 2000, RangeSettings.wvlZeroHigh = 17000;
  struct Case {
    int unit;
    const char* lo;
    const char* hi;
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
  zt::ScopedPort<WindowPort> scoped(windows);
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 3001), "&X:");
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
  EXPECT_EQ(RangeSettings.useGeneralDialog, 0);
}

}  // namespace

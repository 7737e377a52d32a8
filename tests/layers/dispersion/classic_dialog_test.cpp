// The dialogs of the classic dispersion layers, driven through the window
// layer with scripted answers: values shown and read back, the band edge in
// the display unit, fit boxes bound to the layers' parameter numbers and the
// controls that follow the term count, the carrier mode and the selection.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/drude_layer.h"
#include "layers/dispersion/kkmat_layer.h"
#include "layers/dispersion/osc_layer.h"
#include "layers/dispersion/psemi_layer.h"
#include "model/layer_edit_hooks.h"
#include "model/layer_kinds.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/model.h"
#include "model/filedlg.h"
#include "model/material_folders.h"
#include "platform/file_dialog.h"
#include "platform/sync.h"
#include "platform/ui/input.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/support/port_fakes.h"
#include "tests/support/layer_dialog_test.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

class ClassicDialogs : public zt::LayerDialogTest {
 protected:
  void SetUp() override {
    LayerDialogTest::SetUp();
    KeepFitList();
  }
};

TEST_F(ClassicDialogs, CauchyShowsTheBandEdgeInTheDisplayUnit) {
  SpectralUnit = 2;  // eV
  CauchyLayer cauchy;
  cauchy.A = 1.5;
  cauchy.bandEdge = 4000.0;
  fit.push_back({1, 1, 3, 0});  // Ak is fitted
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_CAUCHY_DLG");
    EXPECT_EQ(Text(r, 219), "1.5");
    EXPECT_EQ(Text(r, 220), "0.01");
    EXPECT_EQ(Text(r, 224), "3.1");
    EXPECT_EQ(Text(r, 31118), "eV");
    EXPECT_TRUE(Checked(r, 228));
    EXPECT_FALSE(Checked(r, 225));
    Type(r, 221, "-0.0002");
    Type(r, 224, "2.48");
    Click(r, 228);  // Ak off
    Click(r, 225);  // An on
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&cauchy), 1);
  EXPECT_DOUBLE_EQ(cauchy.C, -0.0002);
  EXPECT_NEAR(cauchy.bandEdge, 5000.0, 1e-9);
  EXPECT_TRUE(Fitted(0));
  EXPECT_FALSE(Fitted(3));
}

TEST_F(ClassicDialogs, LorentzRowsFollowTheTermCount) {
  OscLayer osc;
  osc.termCount = 2;
  osc.Am[1] = 7.5;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_LORENTZ_DLG");
    EXPECT_EQ(Text(r, 1301), "7.5");
    EXPECT_TRUE(Enabled(r, 1301));
    EXPECT_FALSE(Enabled(r, 1302));
    EXPECT_FALSE(Enabled(r, 1102));
    Type(r, 1501, "0.35");
    platform::UserSelect(Item(r, 234), 3);  // four terms
    EXPECT_TRUE(Enabled(r, 1503));
    EXPECT_FALSE(Enabled(r, 1504));
    EXPECT_EQ(Text(r, 1501), "0.35");  // read before the refill
    Click(r, 1203);  // En4 fitted
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&osc), 1);
  EXPECT_EQ(osc.termCount, 4);
  EXPECT_DOUBLE_EQ(osc.Br[1], 0.35);
  EXPECT_TRUE(Fitted(303));
}

TEST_F(ClassicDialogs, DrudeModeButtonsConvertAndSwitchTheFields) {
  DrudeLayer drude;
  fit.push_back({1, 1, 2, 0});  // mstar fitted: dropped while rho and tau are shown
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_DRUDE_DLG");
    EXPECT_TRUE(Checked(r, 3004));
    EXPECT_EQ(Text(r, 3026), "1000");
    EXPECT_TRUE(Enabled(r, 3026));
    EXPECT_FALSE(Enabled(r, 3021));
    EXPECT_FALSE(Enabled(r, 3000));
    EXPECT_FALSE(Fitted(2));
    Click(r, 3035);  // rho fitted (parameter 0)
    Click(r, 3007);  // log(rho)-tau
    EXPECT_EQ(Text(r, 3026), "3");
    Type(r, 3026, "2");
    Click(r, 3009);  // log(N)-mu, from rho = 100 Ohm cm
    EXPECT_TRUE(Enabled(r, 3021));
    EXPECT_TRUE(Enabled(r, 3000));
    EXPECT_FALSE(Enabled(r, 3026));
    Click(r, 3033);  // mu fitted (parameter 1)
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&drude), 1);
  EXPECT_EQ(drude.mode, 3);
  // OK reads N and mu as shown (five digits) and derives rho from them.
  EXPECT_NEAR(drude.rho, 2.0, 1e-4);
  EXPECT_TRUE(Fitted(1));
  EXPECT_TRUE(Fitted(0));  // parameter 0 stays fitted, now as logN
}

TEST_F(ClassicDialogs, PSemiChangesTheSelectedEntries) {
  PSemiLayer p;
  p.Enabled[3] = 1;
  fit.push_back({1, 1, 603, 0});  // En3 fitted
  auto line = [](const DialogRequest& r, int i) {
    char text[400] = {};
    platform::SendDlgItemMessage(r.dialog, 1131, LB_GETTEXT, static_cast<WPARAM>(i),
                                 reinterpret_cast<LPARAM>(text));
    return std::string(text);
  };
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_PSEMI_DLG");
    EXPECT_EQ(platform::SendDlgItemMessage(r.dialog, 1131, LB_GETCOUNT, 0, 0), 20);
    EXPECT_EQ(line(r, 3),
              "#3:\t1.5000 F\t10.0000  \t     2 , 4\t50.000  \t0.0000  \t0.5000  \t0.5000  \t"
              "0.0000  \t0.5000  \t0.5000  \t0.0000  ");
    EXPECT_EQ(line(r, 4).substr(0, 4), "  4:");
    platform::UserSelect(Item(r, 1131), 3);
    EXPECT_EQ(Text(r, 1100), "1.5");
    EXPECT_TRUE(Checked(r, 1200));
    EXPECT_TRUE(Checked(r, 110));
    platform::UserSelect(Item(r, 1131), 5, true);  // entries 3 and 5
    Type(r, 1300, "12");  // Am of both
    Click(r, 1400);       // Am fitted for both
    Type(r, 4000, "9");   // Right of both
    Click(r, 33114);
    EXPECT_EQ(line(r, 5).substr(0, 21), "  5:\t2.5000  \t12.0000");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&p), 1);
  EXPECT_EQ(p.Am[3], 12.0);
  EXPECT_EQ(p.Am[5], 12.0);
  EXPECT_EQ(p.Am[4], 10.0);
  EXPECT_EQ(p.Right[5], 9);
  EXPECT_EQ(p.En[5], 2.5);  // an unchanged field leaves every entry's value alone
  EXPECT_EQ(p.Enabled[5], 0);
  EXPECT_TRUE(Fitted(403));
  EXPECT_TRUE(Fitted(405));
  EXPECT_TRUE(Fitted(603));
}

TEST_F(ClassicDialogs, KkRangeInTheDisplayUnitAndItsMaterialButton) {
  SpectralUnit = 1;  // nm
  zt::WriteFileBytes(home.file("Osc.mat"), "osc\nOSC\n1\t1\n10 0.5 3\n");
  platform::SetFileDialogResponder([this](const platform::FileDialogRequest&) {
    platform::FileDialogAnswer a;
    a.result = 1;
    a.path = home.file("Osc.mat");
    return a;
  });
  KkMatLayer kk;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_KKMAT_DLG");
    EXPECT_EQ(Text(r, 109), "620");
    EXPECT_EQ(Text(r, 110), "310");
    EXPECT_EQ(Text(r, 31111), "nm");
    EXPECT_EQ(Text(r, 318), "");
    Type(r, 110, "200");
    Click(r, 317);  // a material from the file dialog
    EXPECT_EQ(Text(r, 318), "Osc");
    EXPECT_EQ(Text(r, 110), "200");  // read before the load, put back after
    Click(r, 105);  // calc e2
    Click(r, 118);  // PoleMag fitted
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&kk), 1);
  platform::SetFileDialogResponder(nullptr);
  FileDlg_ResetForTests();
  ASSERT_NE(kk.material, nullptr);
  EXPECT_EQ(kk.material->kind, 5);
  EXPECT_DOUBLE_EQ(kk.rangeEnd2, 2000.0);
  EXPECT_EQ(kk.calcE2, 1);
  EXPECT_TRUE(Fitted(2));
}

TEST_F(ClassicDialogs, DrudeMaterialButtonLoadsAndShiftClears) {
  zt::WriteFileBytes(home.file("Nine.mat"), "nine\nCAUCHY\n3 0 0 0 1 4000\n");
  platform::SetFileDialogResponder([this](const platform::FileDialogRequest&) {
    platform::FileDialogAnswer a;
    a.result = 1;
    a.path = home.file("Nine.mat");
    return a;
  });
  DrudeLayer drude;
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 3027, "15");
    Click(r, 317);
    EXPECT_EQ(Text(r, 318), "Nine");
    EXPECT_EQ(Text(r, 3027), "15");
    ASSERT_NE(drude.reference, nullptr);
    platform::SetKeyDown(VK_SHIFT, true);
    Click(r, 317);
    platform::SetKeyDown(VK_SHIFT, false);
    EXPECT_EQ(drude.reference, nullptr);
    EXPECT_EQ(Text(r, 318), "");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&drude), 1);
  platform::SetFileDialogResponder(nullptr);
  platform::ResetKeyState();
  FileDlg_ResetForTests();
  EXPECT_DOUBLE_EQ(drude.tau, 15.0);
}

TEST_F(ClassicDialogs, KkWithoutAMaterialStaysOpen) {
  KkMatLayer kk;
  script.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "Must specify a material");
    return IDOK;
  });
  script.Dialog([&](const DialogRequest& r) {
    Click(r, IDOK);
    EXPECT_TRUE(platform::IsWindow(r.dialog));
    kk.SetMaterial(new KkMatLayer());  // any layer will do
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&kk), 1);
}

}  // namespace

// The simulator's general and noise-model dialogs driven headless from the
// hardware menu ("Simulator settings" 8061, "Simulator noise model" 8063).
// General: the mode and models are stored at every reading and survive
// Cancel; the parameter list is edited in a copy that only OK hands to the
// generator; "Save All" and "Read" over section "Simulation", a malformed
// line refused by name. Noise model: the element switched away from keeps
// its edits, a filter model chosen is the generator's, OK writes the tables
// back with the filter gains and digital filters rebuilt, Cancel only keeps
// the noise sources.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/complex.h"
#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/acquisition/cutoff_filter.h"
#include "hardware/acquisition/sim/dialogs/sim_general_dialog.h"
#include "hardware/acquisition/sim/dialogs/sim_noise_dialog.h"
#include "hardware/acquisition/sim/sim_buffer.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

std::string SimSetText(const DialogRequest& r, int id) {
  return platform::GetDlgItemTextS(r.dialog, id);
}
void SimSetType(const DialogRequest& r, int id, const std::string& text) {
  platform::SetDlgItemText(r.dialog, id, text);
}
HWND SimSetItem(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
void SimSetClick(const DialogRequest& r, int id) { platform::UserClick(SimSetItem(r, id)); }
bool SimSetChecked(const DialogRequest& r, int id) {
  return platform::IsDlgButtonChecked(r.dialog, id) == BST_CHECKED;
}
std::string ListLine(const DialogRequest& r, int id, int i) {
  char text[256] = {};
  platform::SendMessage(SimSetItem(r, id), LB_GETTEXT, static_cast<WPARAM>(i),
                        reinterpret_cast<LPARAM>(text));
  return text;
}
int ListCount(const DialogRequest& r, int id) {
  return static_cast<int>(platform::SendMessage(SimSetItem(r, id), LB_GETCOUNT, 0, 0));
}

class SimSettingsDialogsTest : public zt::InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    ResetDruxSimDlg_General();
    ResetDruxNoiseDlg();
    HardwareBusyBits = 0;
    simbuffer = SimBuffer{};
    mode_ = SimulateFullBuffer.load();
    PSG_Class& g = *CurrentPsg();
    ASSERT_EQ(g.NamedCalParmsSetup(0, "Simulation"), 0);
    NamedParmList_Restore(g.simParms, 0);
    g.FilterModelsDefault();
    // A 4 x 4 table, every element with the generator's model 0.
    simbuffer.druxsim_preamp_db.assign(4, std::vector<Preamp>(4));
    simbuffer.filter_models.assign(4, std::vector<CutoffFilter>(4, g.FilterModelById(0)));
    FilterGainsAt(simbuffer.fblade, simbuffer.druxsim_preamp_db, simbuffer.filter_models);
    SimBuffer_BuildDigitalFilters(simbuffer);
  }
  void TearDown() override {
    ResetDruxSimDlg_General();
    ResetDruxNoiseDlg();
    simbuffer = SimBuffer{};
    SimulateFullBuffer = mode_;
    CurrentPsg()->simParms.clear();
    InitTest::TearDown();
  }
  static void Menu(int id, const zt::UiScript::DialogFn& fn, int boxes = 0,
                   std::vector<platform::BoxRequest>* seen = nullptr) {
    zt::UiScript ui;
    ui.Dialog(fn);
    for (int i = 0; i < boxes; ++i) ui.BoxAnswer(IDOK);
    EXPECT_EQ(HardwareCommand(WM_COMMAND, static_cast<WPARAM>(id), 0), 0);
    if (seen != nullptr) *seen = ui.boxes_seen;
  }
  int mode_ = 0;
};

TEST_F(SimSettingsDialogsTest, CancelKeepsTheModelsReadAndDropsTheListsEdits) {
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.simParms[1].name, "azoff");
  const double azoffNominal = g.simParms[1].nominal;
  SimulateFullBuffer = 1;
  for (int ok : {0, 1}) {
    SCOPED_TRACE(ok);
    Menu(8061, [&](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, "DRUXSIM_GENERAL_DLG");
      EXPECT_TRUE(SimSetChecked(r, 1005));  // mode 1
      ASSERT_EQ(ListCount(r, 1013), 21);
      SimSetClick(r, 1006);  // mode 99, read with the next selection
      SimSetClick(r, 1037);  // "LP0+Gain Only"
      platform::UserSelect(SimSetItem(r, 1013), 1);
      EXPECT_EQ(SimSetText(r, 1016), "azoff");
      SimSetType(r, 1015, "0.5");
      platform::UserSelect(SimSetItem(r, 1013), 2);  // the edit stays in the copy
      EXPECT_EQ(SimSetText(r, 1016), "eloff");
      EXPECT_NE(ListLine(r, 1013, 1).find("azoff=0, sim=0.5 +"), std::string::npos)
          << ListLine(r, 1013, 1);
      SimSetType(r, 3004, "2.5");
      SimSetClick(r, ok != 0 ? IDOK : IDCANCEL);
    });
    EXPECT_EQ(SimulateFullBuffer.load(), 99);
    EXPECT_EQ(simbuffer.filter_model, 1);
    EXPECT_EQ(simbuffer.nAmps, ok != 0 ? 2.5 : 1.0);  // an edit never read is not stored
    EXPECT_EQ(g.simParms[1].nominal, ok != 0 ? 0.5 : azoffNominal);
    EXPECT_EQ(g.simParms[1].target, &g.azoff);
    SimulateFullBuffer = 1;
  }
}

TEST_F(SimSettingsDialogsTest, AModeSetElsewhereShowsTheFirstButtonAndReadsAsZero) {
  SimulateFullBuffer = 2;
  Menu(8061, [&](const DialogRequest& r) {
    EXPECT_TRUE(SimSetChecked(r, 1003));
    SimSetClick(r, IDCANCEL);
  });
  EXPECT_EQ(SimulateFullBuffer.load(), 2);  // nothing read
  Menu(8061, [&](const DialogRequest& r) {
    platform::UserSelect(SimSetItem(r, 1013), 3);  // a reading
    SimSetClick(r, IDCANCEL);
  });
  EXPECT_EQ(SimulateFullBuffer.load(), 0);
}

TEST_F(SimSettingsDialogsTest, SaveAllWritesEveryEntryAndReadRefusesAMalformedLine) {
  Menu(
      8061,
      [&](const DialogRequest& r) {
        platform::UserSelect(SimSetItem(r, 1013), 2);
        SimSetType(r, 1018, "0.125");
        SimSetClick(r, 1002);  // Save All
        for (int i = 0; i < ListCount(r, 1013); ++i) EXPECT_EQ(ListLine(r, 1013, i)[0], '*') << i;
        SimSetType(r, 1018, "7");  // not saved
        SimSetClick(r, 1023);      // Read: the file's values
        EXPECT_EQ(SimSetText(r, 1018), "0.125");
        HardwareCnfPut("Simulation", "mapa", "1 1 zero");
        SimSetType(r, 1018, "3");
        SimSetClick(r, 3413);  // a reading: the 3 goes into the copy
        SimSetClick(r, 1023);  // refused, the copy as it was
        EXPECT_EQ(SimSetText(r, 1018), "3");
        SimSetClick(r, IDCANCEL);
      },
      1);
  EXPECT_EQ(HardwareCnfGet("Simulation", "eloff", ""),
            "0 1 0.000000 0.000000 0.125000 0.000000 0.000000");
  EXPECT_EQ(HardwareCnfGet("Simulation", "jB2", "").substr(0, 4), "0 1 ");
  EXPECT_EQ(CurrentPsg()->simParms[2].sim_error, 0.0);  // Cancel: the generator's list unchanged
  std::vector<platform::BoxRequest> boxes;
  Menu(
      8061,
      [&](const DialogRequest& r) {
        SimSetClick(r, 1023);
        SimSetClick(r, IDCANCEL);
      },
      1, &boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("mapa=1 1 zero"), std::string::npos) << boxes[0].text;
}

TEST_F(SimSettingsDialogsTest, TheNoiseDialogEditsOneElementAndOkRebuildsItsFilter) {
  const PSG_Class& g = *CurrentPsg();
  const Preamp untouched = simbuffer.druxsim_preamp_db[0][0];
  simbuffer.druxsim_preamp_db[0][1].Rf = 3e7;
  auto run = [&](int ok) {
    Menu(8063, [&](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, "DRUXNOISE_DLG");
      EXPECT_TRUE(SimSetChecked(r, 3000));
      SimSetClick(r, 31037);  // shot noise off: stored at the next reading, whatever the end
      SimSetClick(r, 3007);   // element (0, 0) (the element shown survives an opening)
      EXPECT_EQ(SimSetText(r, 3008),
                "model=0\r\nG(267.70)=8.00\r\n(-1.00,362.00)\r\n(159.20,530.50)\r\n"
                "(228.00,308.00)\r\n(258.00,338.00)\r\n(159.20,530.50)\r\n");
      SimSetType(r, 3019, "1e9");
      SimSetClick(r, 3009);  // element (0, 1): (0, 0) keeps the new Rf
      EXPECT_EQ(SimSetText(r, 3019), "3e+07");
      SimSetClick(r, 3007);
      EXPECT_EQ(SimSetText(r, 3019), "1e+09");
      SimSetClick(r, 3009);
      // Model 3 (the list holds the generator's models in order: 0, 1, 2, 3, ...).
      platform::UserSelect(SimSetItem(r, 3001), 3);
      EXPECT_EQ(SimSetText(r, 3008),
                "model=3\r\nG(267.70)=8.00\r\n(-1.00,408.00)\r\n(268.00,297.70)\r\n");
      SimSetClick(r, ok != 0 ? IDOK : IDCANCEL);
    });
  };
  run(0);
  EXPECT_EQ(simbuffer.druxsim_preamp_db[0][0].Rf, untouched.Rf);
  EXPECT_EQ(simbuffer.filter_models[0][1].model, 0);
  EXPECT_EQ(simbuffer.noise_shot, 0);
  simbuffer.noise_shot = 1;
  run(1);
  EXPECT_EQ(simbuffer.noise_shot, 0);
  const PreampTable& db = simbuffer.druxsim_preamp_db;
  EXPECT_EQ(db[0][0].Rf, 1e9);
  EXPECT_EQ(db[0][1].Rf, 3e7);
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) {
      if (i == 0 && j < 2) continue;
      EXPECT_EQ(db[i][j].Rf, untouched.Rf) << i << " " << j;
      EXPECT_EQ(simbuffer.filter_models[i][j].model, 0);
    }
  const CutoffFilter model3 = g.FilterModelById(3);
  EXPECT_EQ(simbuffer.filter_models[0][1].model, 3);
  EXPECT_EQ(simbuffer.filter_models[0][0].model, 0);
  EXPECT_DOUBLE_EQ(db[0][1].filterGain,
                   ComplexAbs(CutoffFilter_Response(model3, simbuffer.fblade)));
  // The rebuilt digital filter is model 3's at the simulator's sample period.
  DigitalFilter expected;
  DigitalFilter_Build(expected, model3,
                      1.0 / (simbuffer.oversampAD * simbuffer.nscan * simbuffer.fbuf));
  ASSERT_EQ(simbuffer.filter_db[0][1].stages.size(), expected.stages.size());
  for (std::size_t s = 0; s < expected.stages.size(); ++s) {
    EXPECT_EQ(simbuffer.filter_db[0][1].stages[s].b, expected.stages[s].b);
    EXPECT_EQ(simbuffer.filter_db[0][1].stages[s].a, expected.stages[s].a);
  }
}

}  // namespace

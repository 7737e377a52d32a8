// The model selection and multi-model dialogs, driven through the window
// layer with scripted answers.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/ui_handles.h"
#include "data/data_set.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_select_dlg.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/model/test_layers.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

// Each test queues callbacks that play the user, then opens the dialog. A callback runs while the
// dialog is open, works its controls by id and ends with a click that closes it; the test then
// checks the globals.
class ModelSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread(std::this_thread::get_id());
    DataSets_ResetForTests();
    ModelEditor_ResetForTests();
    ModelSelectDlg.page = ModelSelectDlg.slot = 0;
  }
  void TearDown() override {
    // The array is global, and a test may have pointed an entry at layers on its own stack, which
    // are gone by now. Pointer and counts are cleared together.
    for (Model& m : Models) {
      m.layers = nullptr;
      m.layerCount = m.calcCount = m.backCount = 0;
      MultiModelBlock_Init(m.multiModel);
    }
    ModelEditor_ResetForTests();
    DataSets_ResetForTests();
    ResetDialogFramework();
    remote::ResetRemoteState();
    ResetUiHandles();
    platform::ResetMessageQueues();
    EXPECT_EQ(platform::LiveWindowCount(), 0);
  }
  static HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
  static void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
  static std::string Text(const DialogRequest& r, int id) { return platform::GetDlgItemTextS(r.dialog, id); }
  static bool Enabled(const DialogRequest& r, int id) { return platform::IsWindowEnabled(Item(r, id)); }
  static bool Visible(const DialogRequest& r, int id) { return platform::IsWindowVisible(Item(r, id)); }
  static int Checked(const DialogRequest& r, int id) { return platform::IsDlgButtonChecked(r.dialog, id); }

  zt::TestHome home;
  zt::UiScript script;
  // Each fake is declared before the ScopedPort that refers to it. Members are destroyed in
  // reverse order, so the fake outlives the scope.
  zt::FakeFitPort fit;
  zt::ScopedPort<FitPort> fitScope{fit};
  zt::FakeWindowPort windows;
  zt::ScopedPort<WindowPort> windowScope{windows};
};

// Control ids are a base plus the slot's position: 300 picks the slot, 400 is its active box, 500
// marks a model and 600 marks data. Clicking 302 and 402 therefore gives model index 2 with
// ModelActive[2] set.
TEST_F(ModelSelectTest, ChoosingAnotherSlotMakesItCurrentAndClearsTheLayer) {
  FixedEpsLayer a, b;
  std::vector<LayerBase*> stack{&a, &b};
  Models[2].layers = stack.data();
  Models[2].layerCount = 2;
  DataSet_Allocate(&ExpData[0], 0, 0);
  DataSet_Allocate(&GenData[0], 0, 1);
  ExpData[0].numPoints = 3;
  ModelActive[0] = 1;
  CurrentLayerIndex = 1;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Checked(r, 300), 1);
    EXPECT_EQ(Checked(r, 400), 1);
    EXPECT_EQ(Text(r, 502), "X");   // slot 3 holds a model
    EXPECT_EQ(Text(r, 500), "");
    EXPECT_EQ(Text(r, 600), "X");   // slot 1 holds data
    EXPECT_FALSE(Visible(r, 3001));  // one page: no page choice
    EXPECT_FALSE(Visible(r, 3101));
    Click(r, 302);
    Click(r, 402);
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&ModelSelectDlg), 1);
  EXPECT_EQ(CurrentModelIndex, 2);
  EXPECT_EQ(CurrentLayerIndex, -1);
  EXPECT_EQ(ModelActive[2], 1);
  EXPECT_NE(ExpData[2].points, nullptr);  // the new slot's sets were allocated
  EXPECT_NE(GenData[2].points, nullptr);

  // Slot 2 is current now, so its button comes up checked and OK changes nothing; the layer set
  // here has to survive.
  CurrentLayerIndex = 1;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Checked(r, 302), 1);
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&ModelSelectDlg), 1);
  EXPECT_EQ(CurrentLayerIndex, 1);  // the same slot keeps the layer
}

// The model index is 10 x page + position: page 1 with button 307 gives 17. A change of page keeps
// the button, so 304 stays checked on page 2.
TEST_F(ModelSelectTest, PagesShowTheirTenSlotsAndKeepThePositionWithinThePage) {
  ModelPagesConfigured = 3;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Visible(r, 3001));
    EXPECT_EQ(platform::SendDlgItemMessage(r.dialog, 3001, CB_GETCOUNT, 0, 0), 3);
    Click(r, 304);
    platform::UserSelect(Item(r, 3001), 2);
    EXPECT_EQ(ModelSelectDlg.page, 2);
    EXPECT_EQ(Checked(r, 304), 1);
    Click(r, IDCANCEL);
  });
  DialogDisplay(&ModelSelectDlg);
  EXPECT_EQ(CurrentModelIndex, 0);  // cancelled
  script.Dialog([&](const DialogRequest& r) {
    platform::UserSelect(Item(r, 3001), 1);
    Click(r, 307);
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&ModelSelectDlg), 1);
  EXPECT_EQ(CurrentModelIndex, 17);
}

// Model 0 with two named columns and four data groups. Ids are base + 10 x column + group: 1011 is
// the value of column 1 in group 1, and 1301 is the box of column 0 in group 1.
class MultiModelTest : public ModelSelectTest {
 protected:
  void SetUp() override {
    ModelSelectTest::SetUp();
    MultiModelTable& t = Models[0].multiModel;
    t.count = 2;
    std::snprintf(t.names[0], sizeof t.names[0], "%s", "Thk.1");
    std::snprintf(t.names[1], sizeof t.names[1], "%s", "A.2");
    // A new model has these flags at 1; clearing them gives the click counts below a known start.
    for (auto& row : t.fixed)
      for (int& f : row) f = 0;
    ExpData[0].numSelGroups = 4;
    // Hands out pointers into targets, so that the dialog works on values the test can read back.
    // Columns from 2 up have no target.
    fit.multiModelTarget = [this](Model&, int c) { return c < 2 ? &targets[c] : nullptr; };
  }
  double targets[2] = {100.0, 1.45};
};

// Each click moves a box on from 0 to 1 to 2. Only a group 0 value also goes to the parameter: 120
// in field 1000 reaches targets[0], while 1.5 in field 1011 belongs to group 1 and leaves
// targets[1] at 1.45.
TEST_F(MultiModelTest, ThreeStateGroupBoxesSetFixedFittedAndCoupled) {
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Text(r, 1100), "Thk.1");
    EXPECT_EQ(Text(r, 1000), "100");  // row 0 is the parameter's own value
    EXPECT_TRUE(Enabled(r, 1200));
    EXPECT_FALSE(Enabled(r, 1202));   // columns 3 to 6 unused
    EXPECT_FALSE(Enabled(r, 1402));
    EXPECT_TRUE(Enabled(r, 1003));    // groups 1 to 4
    EXPECT_FALSE(Enabled(r, 1004));
    EXPECT_EQ(Text(r, 1004), "");
    Click(r, 1301);  // one click: fitted
    Click(r, 1302);
    Click(r, 1302);  // two clicks: fitted and coupled
    platform::SetDlgItemText(r.dialog, 1000, "120");
    platform::SetDlgItemText(r.dialog, 1011, "1.5");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&MultiModelDlg), 1);
  const MultiModelTable& t = Models[0].multiModel;
  EXPECT_EQ(t.fixed[1][0], 1);
  EXPECT_EQ(t.fixed[2][0], 2);
  EXPECT_EQ(t.fixed[3][0], 0);
  EXPECT_EQ(t.values[0][0], 120.0);
  EXPECT_EQ(t.values[1][1], 1.5);
  EXPECT_EQ(targets[0], 120.0);  // the parameter takes its group-0 value
  EXPECT_EQ(targets[1], 1.45);
}

// Button 1401 gives column 1 one value for its groups, stored as 1 in columns[1]. The box of group
// 1 is disabled and unchecked at once, before OK.
TEST_F(MultiModelTest, ACommonValueLeavesOnlyTheFirstValueEditable) {
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Enabled(r, 1312));
    Click(r, 1401);
    EXPECT_TRUE(Enabled(r, 1010));
    EXPECT_FALSE(Enabled(r, 1011));
    EXPECT_FALSE(Enabled(r, 1311));
    EXPECT_EQ(Checked(r, 1311), 0);
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&MultiModelDlg), 1);
  EXPECT_EQ(Models[0].multiModel.columns[1], 1);
}

// Both callbacks are queued first, because the click on 1200 opens a second dialog inside the
// first. It is answered with start 10 and step 2.5, so group 3 gets 10 + 3 x 2.5 = 17.5.
TEST_F(MultiModelTest, SetValuesFillsTheColumnWithALinearSeries) {
  script.Dialog([&](const DialogRequest& r) {
    Click(r, 1200);
    EXPECT_EQ(Text(r, 1000), "10");
    EXPECT_EQ(Text(r, 1003), "17.5");
    EXPECT_EQ(Checked(r, 1302), 1);
    Click(r, IDOK);
  });
  script.Dialog([&](const DialogRequest& r) {
    platform::SetDlgItemText(r.dialog, 1000, "10");
    platform::SetDlgItemText(r.dialog, 1200, "2.5");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&MultiModelDlg), 1);
  const MultiModelTable& t = Models[0].multiModel;
  EXPECT_EQ(t.values[3][0], 17.5);
  EXPECT_EQ(targets[0], 10.0);
}

// The index counts from 0, so 11 is reported as model #12.
TEST_F(MultiModelTest, ModelsAboveTenAreRefused) {
  CurrentModelIndex = 11;
  script.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "Unable to access special dynamic multi-model function for model#12 > 10");
    return IDOK;
  });
  MultiModelDialogShow();
  EXPECT_TRUE(script.dialogs_seen.empty());
}

}  // namespace

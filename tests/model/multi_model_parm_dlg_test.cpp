// The dialog that fills one multi-model column with a linear series, driven
// through the window layer with scripted answers.
#include "model/multi_model_parm_dlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/base_dialog.h"
#include "core/ui_handles.h"
#include "data/data_set.h"
#include "model/optics/calc_context.h"
#include "model/optics/model.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

// Holds what the dialog writes to the parameter behind column 1. SetUp puts -1.0 here, a value no
// scripted series produces, so finding -1.0 after a run proves that nothing was written.
double g_target = 0.0;

class MultiModelParmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread(std::this_thread::get_id());
    CurrentModelIndex = 0;
    // The tables are globals shared by the tests. After this reset the values read 0.0 and the
    // fixed flags 1, the state the cancel test compares with.
    for (Model& m : Models) MultiModelBlock_Init(m.multiModel);
    g_target = -1.0;
    fit.multiModelTarget = [](Model&, int column) -> double* {
      return column == 1 ? &g_target : nullptr;
    };
    zt::RegisterPort(static_cast<FitPort*>(&fit));
  }
  void TearDown() override {
    // The registration points at the member fit, so it is dropped here, before the fixture and its
    // members are destroyed.
    zt::RegisterPort(static_cast<FitPort*>(nullptr));
    for (Model& m : Models) {
      MultiModelBlock_Init(m.multiModel);
      m.options.PatternMode = 0;
    }
    for (DataSet& s : ExpData) s.numSelGroups = 0;
    CurrentModelIndex = 0;
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
    // Counted after the resets, so a dialog left open by a test shows up as a remaining window.
    EXPECT_EQ(platform::LiveWindowCount(), 0);
  }
  static HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
  static void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
  static void Type(const DialogRequest& r, int id, const std::string& t) {
    platform::SetDlgItemText(r.dialog, id, t);
  }
  static std::string Text(const DialogRequest& r, int id) {
    return platform::GetDlgItemTextS(r.dialog, id);
  }

  zt::TestHome home;
  zt::UiScript script;
  zt::FakeFitPort fit;
};

TEST_F(MultiModelParmTest, OkFillsEveryGroupWithTheSeriesAndSetsTheParameter) {
  MultiModelTable& t = Models[0].multiModel;
  std::strcpy(t.names[1], "L1.Thick");
  t.values[0][1] = 123.456789;
  t.values[4][1] = 99.0;
  // Row 4 is the first one beyond the four groups. Its 99.0 and cleared flag differ from anything
  // the run would write, so a fill one row too long is caught.
  t.fixed[4][1] = 0;
  ExpData[0].numSelGroups = 4;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "MODEL_SETPARM_DLG");
    EXPECT_EQ(Text(r, 1100), "L1.Thick");
    EXPECT_FALSE(platform::IsWindowEnabled(Item(r, 1100)));
    EXPECT_EQ(Text(r, 1000), "123.46");
    EXPECT_EQ(Text(r, 1200), "0");
    EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 1300), 1);
    Type(r, 1000, "10");
    Type(r, 1200, "2.5");
    Click(r, IDOK);
  });
  EXPECT_EQ(MultiModelParmDlgRun(nullptr, 1), IDOK);
  // Row r receives start + r * increment, so the last of the four groups gets 10 + 3 * 2.5 = 17.5.
  const double expected[4] = {10.0, 12.5, 15.0, 17.5};
  for (int r = 0; r < 4; ++r) {
    EXPECT_DOUBLE_EQ(t.values[r][1], expected[r]) << r;
    EXPECT_EQ(t.fixed[r][1], 1) << r;
  }
  // Rows beyond the groups and the other columns keep their values.
  EXPECT_EQ(t.values[4][1], 99.0);
  EXPECT_EQ(t.fixed[4][1], 0);
  EXPECT_EQ(t.values[1][0], 0.0);
  // The parameter takes the value of the first row, the start of the series.
  EXPECT_EQ(g_target, 10.0);
}

TEST_F(MultiModelParmTest, MultipleModelPatterningCountsTheFirstSetsGroupsAndTheBoxSetsTheFlags) {
  CurrentModelIndex = 2;
  // In this mode the count comes from data set 0 although model 2 is current: 12 groups are cut to
  // the 10 rows of the table. Back in mode 0 the model's own set counts, giving 2.
  Models[2].options.PatternMode = 2;
  ExpData[0].numSelGroups = 12;  // more than the ten rows
  ExpData[2].numSelGroups = 2;
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 1000, "1");
    Type(r, 1200, "1");
    // The box opens checked because the flags start at 1, so one click clears it and OK writes 0.
    Click(r, 1300);
    Click(r, IDOK);
  });
  EXPECT_EQ(MultiModelParmDlgRun(nullptr, 3), IDOK);
  const MultiModelTable& t = Models[2].multiModel;
  for (int r = 0; r < 10; ++r) {
    EXPECT_DOUBLE_EQ(t.values[r][3], 1.0 + r) << r;
    EXPECT_EQ(t.fixed[r][3], 0) << r;
  }
  EXPECT_EQ(g_target, -1.0);  // column 3 drives no parameter here
  EXPECT_EQ(MultiModelGroupCount(2), 10);
  Models[2].options.PatternMode = 0;
  EXPECT_EQ(MultiModelGroupCount(2), 2);
}

TEST_F(MultiModelParmTest, CancelAndUnreadableNumbersChangeNothing) {
  ExpData[0].numSelGroups = 3;
  MultiModelTable& t = Models[0].multiModel;
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 1000, "5");
    Type(r, 1200, "1");
    Click(r, IDCANCEL);
  });
  EXPECT_EQ(MultiModelParmDlgRun(nullptr, 1), 0);
  // Queued before the dialog runs, because the message box opens inside the OK click.
  script.BoxAnswer(IDOK);
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 1000, "5");
    // A leading digit is not enough: the trailing letter makes the whole entry unreadable.
    Type(r, 1200, "2x");
    Click(r, IDOK);  // refused: the dialog stays open
    EXPECT_TRUE(platform::IsWindow(r.dialog));
    Click(r, IDCANCEL);
  });
  EXPECT_EQ(MultiModelParmDlgRun(nullptr, 1), 0);
  ASSERT_EQ(script.boxes_seen.size(), 1u);
  EXPECT_EQ(script.boxes_seen[0].text, "Starting value and increment must be numbers.");
  // The start value 5 was readable both times, yet no row received it: a bad increment blocks the
  // whole fill rather than part of it.
  for (int r = 0; r < 10; ++r) {
    EXPECT_EQ(t.values[r][1], 0.0);
    EXPECT_EQ(t.fixed[r][1], 1);
  }
  EXPECT_EQ(g_target, -1.0);
  // A column outside the table opens nothing.
  EXPECT_EQ(MultiModelParmDlgRun(nullptr, 6), 0);
  EXPECT_EQ(MultiModelParmDlgRun(nullptr, -1), 0);
}

}  // namespace

// The graded layer's dialog through the window layer with scripted answers:
// the node rows of the shown profile and their fit boxes, the rows that the
// node count enables, the grade kind's controls, and the switch between
// nodes and equation that takes the layer's fit parameters out of the list.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/formula_var_list.h"
#include "layers/graded/graded_layer.h"
#include "layers/graded/graded_layers.h"
#include "model/coupled_layer.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/support/port_fakes.h"
#include "tests/support/layer_dialog_test.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

class GradedDialog : public zt::LayerDialogTest {
 protected:
  void SetUp() override {
    LayerDialogTest::SetUp();
    RegisterGradedLayers();
    KeepFitList();
    // A removal of kind 0 takes out the layer's parameters one call at a
    // time, whatever their kind and number.
    fitPort.addRemoveDefault = [this](int layer, int kind, int parm, int model, int add) {
      for (std::size_t i = 0; i < fit.size(); ++i) {
        const bool match = fit[i][0] == layer && fit[i][3] == model &&
                           (add == 0 && kind == 0 ? true : fit[i][1] == kind && fit[i][2] == parm);
        if (match) {
          if (add == 0) fit.erase(fit.begin() + static_cast<long>(i));
          return add == 0 ? 1 : 0;
        }
      }
      if (add != 0) fit.push_back({layer, kind, parm, model});
      return add;
    };
  }
};

TEST_F(GradedDialog, NodeRowsFollowTheNodeCountAndBindTheirFitBoxes) {
  GradedLayer g;
  g.material1 = new IndexLayer({1.5, 0.0}, 0.0);
  g.material2 = new IndexLayer({2.0, 0.0}, 0.0);
  g.nodeCount = 2;
  g.nodeValue[0][7] = 80.0;
  fit.push_back({1, 1, 107, 0});  // the top node's value is fitted
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_GRADED_DLG");
    EXPECT_EQ(Text(r, 3117), "80");
    EXPECT_EQ(Text(r, 3101), "15");
    EXPECT_TRUE(Checked(r, 3127));
    EXPECT_TRUE(Enabled(r, 3110));
    EXPECT_TRUE(Enabled(r, 3117));
    EXPECT_FALSE(Enabled(r, 3111));
    EXPECT_TRUE(Checked(r, 290));
    EXPECT_TRUE(Checked(r, 331));
    EXPECT_EQ(Text(r, 3001), "EMA, %Mat2:");
    platform::UserSelect(Item(r, 234), 2);  // three nodes
    EXPECT_TRUE(Enabled(r, 3111));
    Type(r, 3111, "42.5");
    Click(r, 3121);  // its value fitted
    Type(r, 346, "4");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&g), 1);
  EXPECT_EQ(g.nodeCount, 3);
  EXPECT_EQ(g.slicesPerNode, 4);
  EXPECT_EQ(g.nodeValue[0][1], 42.5);
  EXPECT_TRUE(Fitted(101));
  EXPECT_TRUE(Fitted(107));
}

TEST_F(GradedDialog, SwitchingToTheEquationTakesTheLayersFitParametersAway) {
  GradedLayer g;
  g.material1 = new IndexLayer({1.5, 0.0}, 0.0);
  g.material2 = new IndexLayer({2.0, 0.0}, 0.0);
  fit.push_back({1, 1, 3, 0});
  fit.push_back({2, 1, 3, 0});
  script.Dialog([&](const DialogRequest& r) {
    Click(r, 291);
    EXPECT_TRUE(Checked(r, 291));
    Type(r, 400, "100*d");
    Type(r, 502, "7");
    Click(r, 335);  // the alloy kind shows its own material button
    EXPECT_EQ(Text(r, 3001), "Alloy Fraction:");
    Click(r, 331);
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&g), 1);
  EXPECT_EQ(g.nodal, 0);
  EXPECT_EQ(g.slices, 7);
  EXPECT_STREQ(g.equations[0].textBuffer, "100*d");
  ASSERT_EQ(fit.size(), 1u);
  EXPECT_EQ(fit[0][0], 2);
}

TEST_F(GradedDialog, TheEquationsNamedParametersAreFittedAndDeletedByTheShownProfile) {
  for (int shown : {0, 1}) {
    fit.clear();
    GradedLayer g;
    IndexLayer one({1.5, 0.0}, 0.0), two({2.0, 0.0}, 0.0);
    auto* c1 = new CoupledLayer();
    auto* c2 = new CoupledLayer();
    c1->SetReference(&one);
    c2->SetReference(&two);
    g.material1 = c1;
    g.material2 = c2;
    g.nodal = 0;
    g.gradeKind = 2;  // parametric: profiles 1 and 2 have equations of their own
    g.shownProfile = shown;
    for (ParamEquation& e : g.equations) ParamEquation_SetText(&e, "100*d");
    ParamEquation& eq = g.equations[shown];
    EqnVarList_Set(eq.parameters, "a", 1.0);
    EqnVarList_Set(eq.parameters, "b", 0.0);
    const int base = shown * 2000 + 200;
    fit.push_back({1, 1, base + 1, 0});  // b is fitted
    script.Dialog([&](const DialogRequest& r) {
      platform::UserSelect(Item(r, 206), 0);
      Click(r, 379);  // a fitted too
      EXPECT_TRUE(Fitted(base));
      platform::UserSelect(Item(r, 206), 0);
      Click(r, 382);  // a deleted: b's mark moves up
      Click(r, IDOK);
    });
    EXPECT_EQ(DialogDisplay(&g), 1);
    EXPECT_EQ(EqnVarList_Count(eq.parameters), 1);
    EXPECT_TRUE(Fitted(base));
    EXPECT_FALSE(Fitted(base + 1));
  }
}

}  // namespace

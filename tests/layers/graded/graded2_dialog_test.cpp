// The second graded form's dialog through the window layer with scripted
// answers: the grade list with and without a second material, a profile
// added for one parameter (its equation in the parameter's own units) and
// taken back to the default grade with its fit parameters, the component
// list of an isotropic material, and the clipboard table of the chart.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/graded/graded2_layer.h"
#include "layers/graded/graded_layers.h"
#include "model/coupled_layer.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "platform/clipboard.h"
#include "platform/menu.h"
#include "platform/sync.h"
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

// Runs the graded layer's dialog and its profile dialog without a user. A test queues handlers
// with script.Dialog and then calls DialogDisplay; each dialog that opens takes the next handler,
// so one opened by a click inside the first is answered by the second. Handlers act on controls by
// number and read lists, button states and the clipboard while the dialog is open, and the layer
// and the fit list are checked after it closes. Two constant materials of index 2 and 4 make the
// expected numbers exact.
class Graded2Dialog : public zt::LayerDialogTest {
 protected:
  void SetUp() override {
    LayerDialogTest::SetUp();
    RegisterGradedLayers();
    KeepFitList();
    // Without the B and absorption terms n is A at each wavelength and k is 0, so the tables do
    // not depend on the wavelength shown.
    a_.A = 2.0, a_.B = 0.0, a_.kAmp = 0.0;
    b_.A = 4.0, b_.B = 0.0, b_.kAmp = 0.0;
  }
  std::unique_ptr<Graded2Layer> Graded(bool second) {
    auto g = std::make_unique<Graded2Layer>();
    auto* c1 = new CoupledLayer();
    c1->SetReference(&a_);
    g->material1 = c1;
    if (second) {
      auto* c2 = new CoupledLayer();
      c2->SetReference(&b_);
      g->material2 = c2;
    }
    g->thickness = 500.0;
    // Profile 0 is the default grade in percent. Its end nodes 0 and 100 and its equation 100*d
    // describe the same line over d from 0 to 1, so tests can switch between the two forms and
    // expect the same ends.
    ProfileLayer& p = *g->profiles[0];
    p.values[0] = 0.0;
    p.values[7] = 100.0;
    p.matchEnds = 1;
    ParamEquation_SetText(&p.equation, "100*d");
    return g;
  }
  static LRESULT Send(const DialogRequest& r, int id, UINT msg, WPARAM wp = 0) {
    return platform::SendDlgItemMessage(r.dialog, id, msg, wp, 0);
  }
  static std::vector<std::string> Entries(const DialogRequest& r, int id) {
    std::vector<std::string> out;
    const int n = static_cast<int>(Send(r, id, LB_GETCOUNT));
    for (int i = 0; i < n; ++i) {
      // The length told by the list leaves out the closing zero, which LB_GETTEXT writes as well.
      // The buffer is one longer for it, and the extra character is cut off afterwards.
      std::string text(static_cast<std::size_t>(Send(r, id, LB_GETTEXTLEN, i)) + 1, '\0');
      platform::SendDlgItemMessage(r.dialog, id, LB_GETTEXT, static_cast<WPARAM>(i),
                                   reinterpret_cast<LPARAM>(text.data()));
      text.resize(text.size() - 1);
      out.push_back(text);
    }
    return out;
  }
  // A closing line end adds no empty entry, so the last entry is the table's last row; the
  // carriage return is dropped for exact comparison.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    return out;
  }
  // Counts tabs plus one, so a tab at the end of a line counts as a further, empty column.
  static int Columns(const std::string& line) {
    int n = 1;
    for (char c : line) n += c == '\t' ? 1 : 0;
    return n;
  }

  // Kept in the fixture because the coupled layers of Graded() refer to them; they outlive the
  // layers that the tests hold.
  CauchyLayer a_{2};
  CauchyLayer b_{2};
};

TEST_F(Graded2Dialog, AProfileOfItsOwnIsMarkedAndGoesBackToTheDefault) {
  auto g = Graded(true);
  // The third number tells the two apart: the profile of a parameter starts 2000 above the default
  // grade, so 2100 and 100 are the same node of different profiles.
  fit.push_back({1, 1, 2100, 0});  // a node value of parameter 0's profile
  fit.push_back({1, 1, 100, 0});   // a node value of the default grade
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_GRADED2_DLG");
    // Seven entries are the default grade and six parameters; the star marks an entry that has a
    // profile of its own.
    const std::vector<std::string> listed = Entries(r, 3002);
    ASSERT_EQ(listed.size(), 7u);
    EXPECT_EQ(listed[0], "* Default");  // the default grade is profile 0's
    EXPECT_EQ(listed[1], "An");
    EXPECT_TRUE(Enabled(r, 3015));
    EXPECT_FALSE(Enabled(r, 3010));
    platform::UserSelect(Item(r, 3002), 1);
    platform::UpdateWindow(r.dialog);  // the chart's paint enables the buttons
    EXPECT_TRUE(Enabled(r, 3010));
    EXPECT_FALSE(Enabled(r, 3014));
    platform::UserClick(Item(r, 3010));  // its profile, in its own dialog
    EXPECT_EQ(Entries(r, 3002)[1], "* An");
    EXPECT_EQ(Send(r, 3002, LB_GETCURSEL), 1);
    platform::UpdateWindow(r.dialog);
    EXPECT_TRUE(Enabled(r, 3014));
    // Takes the profile back: the star goes, and with it the fit entry 2100, while 100 of the
    // default grade has to stay.
    platform::UserClick(Item(r, 3014));
    EXPECT_EQ(Entries(r, 3002)[1], "An");
    platform::UserClick(Item(r, IDOK));
  });
  // Answers the profile dialog that the click on 3010 opens while the first handler is still
  // running, hence its place after it.
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "MODEL_PROFILE_DLG");
    platform::UserClick(Item(r, IDOK));
  });
  EXPECT_EQ(DialogDisplay(g.get()), 1);
  EXPECT_EQ(g->profileCount, 1);
  ASSERT_EQ(fit.size(), 1u);
  EXPECT_EQ(fit[0][2], 100);
}

TEST_F(Graded2Dialog, ANewProfileStartsAsTheDefaultGradeInTheParametersUnits) {
  // The new profile takes over the form of the default grade, so both forms are tried; equation
  // and node values are converted in either case.
  for (int piecewise : {0, 1}) {
    auto g = Graded(true);
    g->profiles[0]->piecewise = piecewise;
    script.Dialog([&](const DialogRequest& r) {
      platform::UserSelect(Item(r, 3002), 1);
      platform::UpdateWindow(r.dialog);
      platform::UserClick(Item(r, 3010));
      platform::UserClick(Item(r, IDOK));
    });
    script.Dialog([](const DialogRequest& r) { platform::UserClick(Item(r, IDOK)); });
    EXPECT_EQ(DialogDisplay(g.get()), 1);
    ASSERT_EQ(g->profileCount, 2);
    const ProfileLayer& p = *g->profiles[1];
    // The profile's place in the layer and its parameter are two numbers: it is stored second but
    // belongs to parameter 0, `An`.
    EXPECT_EQ(p.profileIndex, 0);
    // The percent grade is wrapped to run from material 1 to material 2: at d = 1 it is 2 + (4 -
    // 2) * .01 * 100 = 4, and at d = 0 it is 2. The node values 0 and 100 become 2 and 4 in the
    // same way.
    EXPECT_STREQ(p.equation.textBuffer, "2 + (4 - (2))*.01*(100*d)");
    EXPECT_EQ(p.piecewise, piecewise);
    EXPECT_DOUBLE_EQ(p.values[0], 2.0);
    EXPECT_DOUBLE_EQ(p.values[7], 4.0);
  }
}

TEST_F(Graded2Dialog, WithoutASecondMaterialTheListHasNoDefaultAndTheDepthTableIsTheFirst) {
  auto g = Graded(false);
  // Starts from the other form, so the 1 found after the dialog can be put down to the choice made
  // in the list.
  OptConstForm = 0;
  std::string table;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Entries(r, 3002).size(), 6u);
    EXPECT_EQ(Entries(r, 3002)[0], "An");
    EXPECT_FALSE(Enabled(r, 3015));
    EXPECT_EQ(Entries(r, 3021), (std::vector<std::string>{"eps1-eps2", "n-k"}));
    platform::UserSelect(Item(r, 3021), 1);
    platform::UserClick(Item(r, 3023));
    table = platform::GetClipboardText();
    platform::UserClick(Item(r, IDOK));
  });
  EXPECT_EQ(DialogDisplay(g.get()), 1);
  EXPECT_EQ(OptConstForm, 1);  // the chart shows n and k
  EXPECT_EQ(g->componentCode, 200);
  const std::vector<std::string> lines = Lines(table);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string("%depth\t") + ThicknessUnitSymbol() + "\tn\tk");
  // Graded towards nothing, every depth is material 1: n = A, k = 0.
  EXPECT_EQ(lines[1], "0\t0\t2\t0");
  // The last row is the full depth, 100 % of the thickness 500 set in Graded().
  EXPECT_EQ(lines.back(), "100\t500\t2\t0");
}

TEST_F(Graded2Dialog, AGradeProfileCopiesThreeColumnsWithNodesAndFourWithAnEquation) {
  for (int piecewise : {1, 0}) {
    auto g = Graded(true);
    g->profiles[0]->piecewise = piecewise;
    std::string table;
    script.Dialog([&](const DialogRequest& r) {
      platform::UserSelect(Item(r, 3002), 1);
      platform::UserClick(Item(r, 3023));
      table = platform::GetClipboardText();
      platform::UserClick(Item(r, IDOK));
    });
    EXPECT_EQ(DialogDisplay(g.get()), 1);
    const std::vector<std::string> lines = Lines(table);
    ASSERT_GE(lines.size(), 3u);
    const std::string unit = ThicknessUnitSymbol();
    // With nodes the header still ends in a tab after the parameter's name, so columns are counted
    // on a data row, not on the header.
    EXPECT_EQ(lines[0], "%depth\t" + unit + "\tAn\t" + (piecewise ? "" : "function"));
    EXPECT_EQ(Columns(lines[1]), piecewise ? 3 : 4);
    // The default grade in the parameter's units: 2 at the bottom, 4 on top.
    EXPECT_EQ(lines.back().substr(0, 8), "100\t500\t");
    // The text after the last tab is the third column with nodes and the function's column with an
    // equation; both end at 4.
    EXPECT_EQ(lines.back().substr(lines.back().rfind('\t') + 1), "4");
  }
}

TEST_F(Graded2Dialog, TheProfileDialogEditsNodesMatchEndsAndTheEquation) {
  ProfileLayer p;
  p.values[7] = 100.0;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "MODEL_PROFILE_DLG");
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 3001), "Default(d) =");
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 3117), "100");
    EXPECT_FALSE(Enabled(r, 3111));
    // The choices start at one node, so index 2 means three: nodes 0, 1 and 7. That brings node 1
    // into use and enables its field.
    platform::UserSelect(Item(r, 234), 2);  // three nodes
    EXPECT_TRUE(Enabled(r, 3111));
    platform::SetDlgItemText(r.dialog, 3111, "40");
    // Field 3110 + j holds node j's value and 3120 + j its fit box, so this click lists node 1 as
    // parameter 101.
    platform::UserClick(Item(r, 3121));  // its value fitted
    platform::UserClick(Item(r, 3002));  // match ends
    platform::UserClick(Item(r, IDOK));
  });
  EXPECT_EQ(DialogDisplay(&p), 1);
  EXPECT_EQ(p.Settings().nodeCount, 3);
  EXPECT_EQ(p.values[1], 40.0);
  EXPECT_EQ(p.matchEnds, 1);
  EXPECT_EQ(fit, (std::vector<std::vector<int>>{{1, 1, 101, 0}}));

  // The same profile is opened again with its edits kept. Control 291 switches to the equation,
  // which hides the node fields and shows the text field.
  script.Dialog([&](const DialogRequest& r) {
    platform::UserClick(Item(r, 291));
    EXPECT_TRUE(platform::IsWindowVisible(Item(r, 400)));
    EXPECT_FALSE(platform::IsWindowVisible(Item(r, 3111)));
    platform::SetDlgItemText(r.dialog, 400, "50*d");
    platform::UserClick(Item(r, IDOK));
  });
  EXPECT_EQ(DialogDisplay(&p), 1);
  EXPECT_EQ(p.piecewise, 0);
  EXPECT_STREQ(p.equation.textBuffer, "50*d");
}

TEST_F(Graded2Dialog, ThePopupOffersTheConversionToAnUngradedLayer) {
  // A layer without materials is enough here, since the entry is added to a bare menu and no
  // dialog opens.
  Graded2Layer g;
  HMENU menu = platform::CreatePopupMenu();
  g.AppendConvertMenu(menu);
  EXPECT_EQ(platform::GetMenuItemCount(menu), 1);
  EXPECT_EQ(platform::GetMenuItemID(menu, 0), 4065u);
  platform::DestroyMenu(menu);
}

}  // namespace

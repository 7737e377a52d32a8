// The shared layer dialog and the two model dialogs, driven through the
// window layer with scripted answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "model/model_dialogs.h"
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

// A fixed-epsilon layer that may refuse its set-up.
class CheckedLayer final : public LayerBase {
 public:
  CheckedLayer() { template_name = "LAYER_LAYER_DLG"; }
  const char* ValidateLayer() override { return refusal; }
  // The real part depends on the wavelength so that a test can tell grid points apart: 5000 gives
  // 2.2 and 8000 gives 2.125.
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) override {
    *out = {2.0 + 1000.0 / wvl, 0.1};
    return out;
  }
  // Null accepts the layer. Other text is the reason for refusal, which the dialog shows in a
  // message box; a test may change it while the dialog is open.
  const char* refusal = nullptr;
};

class ModelDialogTest : public ::testing::Test {
 protected:
  // The model code works on globals, so each test starts from the same units, hooks and selection.
  // Index 1 selects the first layer above the substrate; a test about the substrate sets 0 itself.
  void SetUp() override {
    platform::SetUiThread(std::this_thread::get_id());
    SpectralUnitsReset();
    OptConstForm = 0;
    LayerEvalState_ResetForTests();
    ResetLayerEditHooks();
    CurrentModelIndex = 0;
    CurrentLayerIndex = 1;
  }
  // Runs after the test body's locals are gone, so Models[0] must drop its pointer into the test's
  // stack vector here. The window count comes last, to catch a dialog that a test left open.
  void TearDown() override {
    Model& m = Models[0];
    m.layers = nullptr;
    m.layerCount = m.backCount = 0;
    ResetLayerEditHooks();
    ResetDialogFramework();
    remote::ResetRemoteState();
    ResetUiHandles();
    platform::ResetMessageQueues();
    EXPECT_EQ(platform::LiveWindowCount(), 0);
  }
  // The model borrows the vector's storage and does not own the layers. The vector must outlive
  // the dialog and must not grow after this call.
  void UseStack(std::vector<LayerBase*>& stack) {
    Models[0].layers = stack.data();
    Models[0].layerCount = static_cast<int>(stack.size());
    Models[0].calcCount = Models[0].layerCount;
  }
  static HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
  static void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
  static void Type(const DialogRequest& r, int id, const std::string& t) {
    platform::SetDlgItemText(r.dialog, id, t);
  }
  static std::string Text(const DialogRequest& r, int id) { return platform::GetDlgItemTextS(r.dialog, id); }
  static bool Enabled(const DialogRequest& r, int id) { return platform::IsWindowEnabled(Item(r, id)); }

  zt::TestHome home;
  // Answers are queued before the dialog is opened, because DialogDisplay returns only once the
  // dialog has closed. Each Dialog callback runs while its window is up and has to end by closing
  // it.
  zt::UiScript script;
  zt::FakeFitPort fitPort;
  // Declared after fitPort so that it is destroyed first, while the port it refers to still
  // exists.
  zt::ScopedPort<FitPort> fitScope{fitPort};
};

TEST_F(ModelDialogTest, SubstrateThicknessIsEditedInMillimetres) {
  CheckedLayer substrate, film;
  substrate.thickness = 5e6;  // Angstrom
  std::vector<LayerBase*> stack{&substrate, &film};
  UseStack(stack);
  // Index 0 makes this the substrate, whose thickness is shown in mm: 5e6 Angstrom is 0.5 mm, and
  // the 1 typed below is stored as 1e7.
  CurrentLayerIndex = 0;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Text(r, 201), "0.5");
    EXPECT_EQ(Text(r, 351), "mm");
    EXPECT_FALSE(Enabled(r, 202));
    Type(r, 201, "1");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&substrate), 1);
  EXPECT_DOUBLE_EQ(substrate.thickness, 1e7);
}

TEST_F(ModelDialogTest, ADelaySubstrateShowsMinutesInsteadOfMillimetres) {
  DelayLayer delay;
  delay.template_name = "LAYER_LAYER_DLG";
  // A delay keeps its time in the thickness field at 60 per minute: 150 is shown as 2.5, and the 3
  // typed below is stored as 180.
  delay.thickness = 150.0;
  CheckedLayer film;
  std::vector<LayerBase*> stack{&delay, &film};
  UseStack(stack);
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Text(r, 201), "2.5");
    EXPECT_EQ(Text(r, 351), ThicknessUnitSymbol());
    EXPECT_TRUE(Enabled(r, 202));
    Type(r, 201, "3");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&delay), 1);
  EXPECT_DOUBLE_EQ(delay.thickness, 180.0);
}

TEST_F(ModelDialogTest, AThicknessLeftAloneKeepsEveryDigit) {
  CheckedLayer substrate, film;
  substrate.thickness = 5123456.789;
  film.thickness = 123.456789;
  std::vector<LayerBase*> stack{&substrate, &film};
  UseStack(stack);
  script.Dialog([&](const DialogRequest& r) {
    // The box shows a rounded value. Reading it back on OK would store 123.46 and lose digits, so
    // the layer's own number has to survive when only the comment was edited.
    EXPECT_EQ(Text(r, 201), "123.46");
    EXPECT_EQ(Text(r, 351), ThicknessUnitSymbol());
    Type(r, 200, "a new comment");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&film), 1);
  EXPECT_EQ(film.thickness, 123.456789);
  EXPECT_STREQ(film.comment, "a new comment");
  script.Dialog([&](const DialogRequest& r) { Click(r, IDOK); });
  EXPECT_EQ(DialogDisplay(&substrate), 1);
  EXPECT_EQ(substrate.thickness, 5123456.789);
}

TEST_F(ModelDialogTest, OkWithoutEditingStoresTheSameDoubleBitForBit) {
  CheckedLayer substrate, film;
  std::vector<LayerBase*> stack{&substrate, &film};
  UseStack(stack);
  // Values whose shown text reads back as another double; in Angstrom and in
  // micrometres (more digits shown, still fewer than held).
  const double values[] = {0.1 + 0.2, 1234.5678901234567, 1.0 / 3.0, 9.999999999999999e-5};
  for (int unit : {0, 2}) {
    ThicknessUnit = unit;
    for (double v : values) {
      film.thickness = v;
      script.Dialog([&](const DialogRequest& r) { Click(r, IDOK); });
      EXPECT_EQ(DialogDisplay(&film), 1);
      // Compares the bytes, which is stricter than a tolerance: 0.1 + 0.2 must not come back as
      // 0.3.
      EXPECT_EQ(std::memcmp(&film.thickness, &v, sizeof v), 0) << v << " unit " << unit;
    }
  }
  ThicknessUnit = 0;
}

TEST_F(ModelDialogTest, ARefusedLayerKeepsItsDialogOpenOnOkAndCancel) {
  CheckedLayer film;
  film.refusal = "Bad layer";
  script.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "Bad layer");
    return IDOK;
  });
  // The second box answer serves the Cancel click: a refused layer is reported on Cancel as well,
  // so the two clicks use up both queued boxes.
  script.BoxAnswer(IDOK);
  script.Dialog([&](const DialogRequest& r) {
    Click(r, IDOK);
    EXPECT_TRUE(platform::IsWindow(r.dialog));
    // A modal message box disables its owner while it is up, so the dialog must be enabled again
    // afterwards or the user could not correct the layer.
    EXPECT_TRUE(platform::IsWindowEnabled(r.dialog));
    Click(r, IDCANCEL);
    EXPECT_TRUE(platform::IsWindow(r.dialog));
    // Once the layer validates, the same Cancel closes the dialog and DialogDisplay returns 0.
    film.refusal = nullptr;
    Click(r, IDCANCEL);
  });
  EXPECT_EQ(DialogDisplay(&film), 0);
}

TEST_F(ModelDialogTest, FitBoxesFollowTheFitListBothWays) {
  CheckedLayer substrate, film;
  std::vector<LayerBase*> stack{&substrate, &film};
  UseStack(stack);
  std::vector<std::vector<int>> calls;
  // Reports only kind 3 of layer 1 as fitted, so the thickness box 202 opens checked and the n box
  // 232 opens clear.
  fitPort.isFitParm = [](int layer, int kind, int, int) { return layer == 1 && kind == 3 ? 1 : 0; };
  fitPort.addRemoveDefault = [&](int layer, int kind, int parm, int model, int add) {
    calls.push_back({layer, kind, parm, model, add});
    return 1;
  };
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 202), 1);
    EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 232), 0);
    Click(r, 202);  // thickness off
    Click(r, 233);  // k on
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&film), 1);
  // OK passes on the state of all three boxes, not just the changed ones. Each row is layer, kind,
  // parameter, model, add: thickness (3) is removed, the untouched n (4) is sent as 0, and k (5)
  // is added.
  EXPECT_EQ(calls, (std::vector<std::vector<int>>{{1, 3, 0, 0, 0}, {1, 4, 0, 0, 0}, {1, 5, 0, 0, 1}}));
}

TEST_F(ModelDialogTest, ConstituentDialogsOpenStackedWithReplaceAndDeleteDisabled) {
  CheckedLayer held;
  HolderLayer coupled(6);
  coupled.template_name = "LAYER_LAYER_DLG";
  coupled.slots[0] = &held;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Enabled(r, 99));
    EXPECT_TRUE(Enabled(r, 207));
    EXPECT_FALSE(Enabled(r, 232));  // a coupled layer fits no n and k
    // Opens the held layer's dialog while this one is still up, so the second script runs inside
    // this call. The result is 1 even though that inner dialog is cancelled.
    EXPECT_EQ(coupled.EditSubLayer(r.dialog, &coupled, 0), 1);
    Click(r, IDCANCEL);
  });
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_FALSE(Enabled(r, 99));
    EXPECT_FALSE(Enabled(r, 207));
    EXPECT_TRUE(Enabled(r, 232));
    Click(r, IDCANCEL);
  });
  DialogDisplay(&coupled);
  EXPECT_EQ(script.dialogs_seen.size(), 2u);
  // With nothing in the slot there is no dialog to open and the result is 0.
  HolderLayer empty(6);
  EXPECT_EQ(empty.EditSubLayer(nullptr, &empty, 0), 0);
}

TEST_F(ModelDialogTest, DoubleClickOnTheNameOfACoupledLayerOpensTheHeldLayer) {
  CheckedLayer held;
  HolderLayer coupled(6);
  coupled.template_name = "LAYER_LAYER_DLG";
  coupled.slots[0] = &held;
  script.Dialog([&](const DialogRequest& r) {
    RECT rc;
    CurrentDialogObject->DlgItemRect(206, &rc);
    // Mouse messages carry x in the low word and y in the high word of lParam. The first point is
    // the centre of item 206; the second lies 300 beyond its far corner.
    const LPARAM inside = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    const LPARAM outside = MAKELPARAM(rc.right + 300, rc.bottom + 300);
    EXPECT_EQ(CurrentDialogObject->BaseDialog_DefaultMessage(r.dialog, 513, 0, inside),
              0);  // a single click
    EXPECT_EQ(CurrentDialogObject->BaseDialog_DefaultMessage(r.dialog, 515, 0, outside), 0);
    // Only a double click (515) inside the name is handled. It opens the held layer's dialog,
    // which the second script cancels; the count of two at the end shows that the other messages
    // opened none.
    EXPECT_EQ(CurrentDialogObject->BaseDialog_DefaultMessage(r.dialog, 515, 0, inside), 1);
    Click(r, IDCANCEL);
  });
  script.Dialog([&](const DialogRequest& r) { Click(r, IDCANCEL); });
  DialogDisplay(&coupled);
  EXPECT_EQ(script.dialogs_seen.size(), 2u);
}

TEST_F(ModelDialogTest, ResetNkRefillsTheGridTableFromTheLayer) {
  CheckedLayer film;
  film.kind = 0;
  CalcCx().WavelengthGrid.list = {4000.0f, 5000.0f, 8000.0f};
  ASSERT_EQ(LayerGridTableAlloc(&film, 3), 1);
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Enabled(r, 419));
    Click(r, 419);
    EXPECT_TRUE(platform::IsWindow(r.dialog));
    Click(r, IDCANCEL);
  });
  DialogDisplay(&film);
  EXPECT_EQ(film.gridMode, 3);
  // Epsilon was sampled from the layer at the grid wavelengths: 2 + 1000/5000 = 2.2, then 2 +
  // 1000/8000 = 2.125. The dialog was cancelled, so Cancel does not undo the refill.
  EXPECT_DOUBLE_EQ(film.gridTable[1].re, 2.2);
  EXPECT_DOUBLE_EQ(film.gridTable[2].re, 2.125);
}

TEST_F(ModelDialogTest, DeleteEndsTheDialogOnlyWhenTheLayerMayGo) {
  CheckedLayer film;
  int mayDelete = 0;
  std::vector<int> requests;
  // Both hooks capture locals of this test by reference, so they must not be called after it ends;
  // TearDown resets them.
  LayerEditHooks().LayerDeleteCheck = [&] { return mayDelete; };
  LayerEditHooks().SetDeleteRequest = [&](int on) { requests.push_back(on); };
  script.Dialog([&](const DialogRequest& r) {
    Click(r, 207);
    EXPECT_TRUE(platform::IsWindow(r.dialog));
    mayDelete = 1;
    Click(r, 207);
  });
  EXPECT_EQ(DialogDisplay(&film), 0);
  // Each click reports the check's answer: 0 while deletion is barred and the dialog stays open,
  // then 1 as it closes.
  EXPECT_EQ(requests, (std::vector<int>{0, 1}));
}

TEST_F(ModelDialogTest, SuperlatticeDialogRefusesOverlapAndLeavesTheModel) {
  Model& m = Models[0];
  m.sl1On = m.sl2On = 0;
  script.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "Ending layers for the two superlattices can not overlap each other.");
    return IDOK;
  });
  script.Dialog([&](const DialogRequest& r) {
    // Ranges 2 to 4 and 3 to 6 cross, with neither inside the other, so the first OK is refused.
    // The later entries become 2 to 6 and 3 to 4; the second range lies wholly inside the first,
    // which is accepted and sets slNested.
    Click(r, 347);
    Type(r, 348, "2");
    Type(r, 349, "4");
    Type(r, 350, "3");
    Click(r, 103);
    Type(r, 107, "3");
    Type(r, 109, "6");
    Type(r, 111, "2");
    Click(r, IDOK);
    EXPECT_TRUE(platform::IsWindow(r.dialog));
    EXPECT_EQ(m.sl1On, 0);  // nothing changed yet
    Type(r, 348, "6");  // entered the wrong way round: stored in order
    Type(r, 349, "2");
    Type(r, 107, "4");
    Type(r, 109, "3");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&SuperlatticeDlg), 1);
  EXPECT_EQ(m.sl1On, 1);
  EXPECT_EQ(m.sl1First, 2);
  EXPECT_EQ(m.sl1Last, 6);
  EXPECT_EQ(m.sl1Periods, 3.0);
  EXPECT_EQ(m.sl2First, 3);
  EXPECT_EQ(m.sl2Last, 4);
  EXPECT_EQ(m.sl2Periods, 2.0);
  EXPECT_EQ(m.slNested, 1);
  // The dialog wrote to the global model and TearDown does not clear these switches, so they are
  // turned off here for later tests.
  m.sl1On = m.sl2On = 0;
}

TEST_F(ModelDialogTest, GrowthRateRowsServeTheLayersAboveTheSubstrate) {
  CheckedLayer substrate, a, b;
  DelayLayer delay;
  std::snprintf(a.name, sizeof a.name, "%s", "SiO2");
  a.growthRate = 2.5;
  std::vector<LayerBase*> stack{&substrate, &a, &delay, &b};
  UseStack(stack);
  // Row r edits layer r + 1, with its name at 1000 + r and its rate at 1100 + r. Row 0 is
  // therefore a, row 1 the delay and row 2 b, while rows 3 to 9 have no layer and must be
  // disabled.
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Text(r, 1000), "SiO2");
    EXPECT_EQ(Text(r, 1100), "2.5");
    EXPECT_TRUE(Enabled(r, 1100));
    EXPECT_FALSE(Enabled(r, 1101));  // the delay layer
    EXPECT_FALSE(Enabled(r, 1201));
    EXPECT_TRUE(Enabled(r, 1102));
    for (int row = 3; row < 10; ++row) {
      EXPECT_FALSE(Enabled(r, 1100 + row));
      EXPECT_FALSE(Enabled(r, 1200 + row));
    }
    Type(r, 1102, "4");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&GrowthRatesDlg), 1);
  EXPECT_EQ(b.growthRate, 4.0);
  EXPECT_EQ(a.growthRate, 2.5);
}

}  // namespace

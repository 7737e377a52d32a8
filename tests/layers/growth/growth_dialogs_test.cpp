// The growth layers' dialogs through the window layer with scripted
// answers: what they show of the model (the materials of layers 1 and 2,
// the composition of layer 1), what they read back, and the growth layer's
// rule that the rate is fitted exactly when the thickness is.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "fit/engine/fit_parms.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/growth/fastdyn_layer.h"
#include "layers/growth/growth_layers.h"
#include "layers/growth/semigrow_layer.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/support/port_fakes.h"
#include "tests/support/layer_dialog_test.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

// A film whose one parameter is its composition.
class AlloyFilm final : public LayerBase {
 public:
  // Both dialog tests expect this name as the text of control 4833, so it has to stay in step with
  // them.
  AlloyFilm() { std::snprintf(name, sizeof name, "InGaAs"); }
  // Index 0 hands out the address of alloy itself, so a value written through it lands in
  // film.alloy. For another index the method returns 0 and leaves both outputs untouched.
  int FitParmAddress(int i, double** address, const char** parm) override {
    if (i != 0) return 0;
    *address = &alloy;
    *parm = "Alloy";
    return 1;
  }
  double alloy = 0.35;
};

class GrowthDialogs : public zt::LayerDialogTest {
 protected:
  void SetUp() override {
    LayerDialogTest::SetUp();
    RegisterGrowthLayers();
    FitWavelengths_ResetForTests(ProgramFitProblem().wvls);
    CurrentLayerIndex = 0;
    KeepFitList();
  }
  // The tests' top layers are locals and are already destroyed here, so Models[0] must drop its
  // borrowed pointers before the base class tears down.
  void TearDown() override {
    Models[0].layers = nullptr;
    Models[0].layerCount = 0;
    LayerDialogTest::TearDown();
    FitWavelengths_ResetForTests(ProgramFitProblem().wvls);
  }
  // Puts the given layer at 0 and the film at 1 without taking ownership. The vector is filled
  // before data() is taken, because the assignment may move its storage.
  void Model0(LayerBase* top) {
    stack = {top, &film};
    Models[0].layers = stack.data();
    Models[0].layerCount = Models[0].calcCount = 2;
    Models[0].backCount = 0;
  }
  // Compares layer, kind and parameter index of each entry; the fourth number is ignored.
  bool Fitted(int layer, FitParmKind kind, int parm) const {
    for (const auto& e : fit)
      if (e[0] == layer && e[1] == static_cast<int>(kind) && e[2] == parm) return true;
    return false;
  }

  AlloyFilm film;
  std::vector<LayerBase*> stack;
};

TEST_F(GrowthDialogs, TheFastDynDialogShowsTheModelAndReadsItsSettingsBack) {
  FastDynLayer f;
  Model0(&f);
  ProgramFitProblem().wvls.angleValue[0] = 70.0;
  fit.push_back({1, 1, 0, 0});  // the composition is fitted
  // The script is set up before DialogDisplay opens the dialog. It checks what the controls show,
  // then edits them and leaves with IDOK; the layer, film and fit list are checked afterwards.
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_FASTDYN_DLG");
    EXPECT_EQ(Text(r, 4833), "InGaAs");
    // Model0 builds only layers 0 and 1, so there is no second material to name.
    EXPECT_EQ(Text(r, 3009), "(none)");
    EXPECT_EQ(Text(r, 116), "0.35");
    EXPECT_TRUE(Checked(r, 117));
    EXPECT_TRUE(Checked(r, 132));  // Entire Layer
    EXPECT_EQ(Text(r, 3020), "2 - 3 eV");
    EXPECT_EQ(Text(r, 31104), "70");
    Click(r, 3001);  // Surface + Layer
    Type(r, 108, "25");
    Type(r, 116, "0.4");
    // A click toggles the box: 117 started checked because of the entry in the fit list, while the
    // rate had no entry, so one click clears the first and sets the second.
    Click(r, 117);  // the composition no longer fitted
    Click(r, 125);  // the rate fitted
    Type(r, 3020, "n=12 1.5 - 4 eV");
    Type(r, 31104, "68.5");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&f), 1);
  EXPECT_EQ(f.fittype, 3);
  EXPECT_EQ(f.numpts, 25);
  EXPECT_EQ(film.alloy, 0.4);
  EXPECT_STREQ(f.slwvls, "n=12 1.5 - 4 eV");
  EXPECT_EQ(ProgramFitProblem().wvls.angleValue[0], 68.5);
  EXPECT_FALSE(Fitted(1, FitParmKind::LayerParm, 0));
  EXPECT_TRUE(Fitted(0, FitParmKind::Rate, 0));
}

TEST_F(GrowthDialogs, TheGrowthLayersRateIsFittedExactlyWhenItsThicknessIs) {
  // The first pass starts with an empty list and clicks thickness on, so the rate must join it.
  // The second starts with only the rate fitted and leaves thickness off, so OK must remove the
  // rate.
  for (bool thickness : {true, false}) {
    fit.clear();
    if (!thickness) fit.push_back({0, static_cast<int>(FitParmKind::Rate), 0, 0});
    SemiGrowLayer s;
    s.thickpts = 60;
    Model0(&s);
    script.Dialog([&](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, "LAYER_SEMIGROW_DLG");
      // The limits apply when the dialog shows the settings.
      EXPECT_EQ(Text(r, 31016), "50");
      EXPECT_EQ(Text(r, 4833), "InGaAs");
      if (thickness) Click(r, 202);
      Type(r, 31009, "5");
      Click(r, IDOK);
    });
    EXPECT_EQ(DialogDisplay(&s), 1);
    EXPECT_EQ(s.thickpts, 50);
    // The typed 5 lies under the lower limit of 10, so the limits also act on what is read back.
    EXPECT_EQ(s.maxthick, 10.0);
    EXPECT_EQ(Fitted(0, FitParmKind::Thickness, 0), thickness);
    EXPECT_EQ(Fitted(0, FitParmKind::Rate, 0), thickness);
  }
}

}  // namespace

// The element dialogs through the window layer with scripted answers: the
// values and fit boxes each kind binds, the material buttons (a Shift-click
// removes the layer), the radios and "Update" that re-show the fields, the
// Jones labels of either parameter set, the Mueller preview, the patterning
// remainders and the baseline's angle mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/optsys/optsys_elements.h"
#include "model/optics/baseline_sample_layer.h"
#include "model/filedlg.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "model/optics/patterning_layer.h"
#include "platform/file_dialog.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/layer_dialog_test.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

// The fixture stands in for the fit-parameter list with a plain vector of (fit kind, parameter)
// pairs, which the fit boxes of the dialogs read and write through fitPort. Each test hands its
// answers to script.Dialog first and then calls DialogDisplay: checks inside the handler look at
// the controls, checks after the call at what OK stored in the element.
class OptSysDialog : public zt::LayerDialogTest {
 protected:
  void SetUp() override {
    LayerDialogTest::SetUp();
    RegisterOptSysElements();
    // With four models in use, a larger model number is out of range. The tests type 9 and 7 to
    // see how a dialog treats one.
    ModelsInUseCount = 4;
    PickNineMaterial();
    // The first and last arguments are ignored, so a pair counts as fitted whichever position the
    // dialog asks for.
    fitPort.isFitParm = [this](int, int kind, int parm, int) { return Fitted(kind, parm) ? 1 : 0; };
    // The pair is erased before it is added, so adding it twice still leaves one entry, and a
    // later removal takes it out completely.
    fitPort.addRemoveDefault = [this](int, int kind, int parm, int, int add) {
      std::erase(fitKinds, std::pair{kind, parm});
      if (add != 0) fitKinds.emplace_back(kind, parm);
      return add;
    };
  }
  void TearDown() override {
    // The count is a global, so it has to go back to kModelCount or later tests would run with
    // four models.
    ModelsInUseCount = kModelCount;
    LayerDialogTest::TearDown();
  }
  bool Fitted(int kind, int parm) const {
    for (const auto& e : fitKinds)
      if (e == std::pair{kind, parm}) return true;
    return false;
  }

  std::vector<std::pair<int, int>> fitKinds;  // fit kind, parameter
};

TEST_F(OptSysDialog, CalcModBindsItsFieldsAndKeepsTheDigitsOfUntouchedEdits) {
  CalcModLayer e;
  e.CalcAng2 = 0.123456789;  // shown with fewer digits than it holds
  e.sampleModel = 2;
  // Entered before the dialog opens, so that box 3016 starts checked and the click on it below is
  // a removal.
  fitKinds.emplace_back(1, 3);  // the focus is fitted
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_CALCMOD_DLG");
    EXPECT_EQ(Text(r, 3011), "2");
    EXPECT_EQ(Text(r, 3002), "0.12346");
    EXPECT_TRUE(Checked(r, 3016));
    EXPECT_TRUE(Checked(r, 3021));  // no overloading
    EXPECT_TRUE(Checked(r, 3056));
    Type(r, 3004, "30");
    Click(r, 3013);      // Rot1 fitted
    Click(r, 3016);      // the focus no longer
    Click(r, 3025);      // transmission
    // A number above the limit is lowered to it here: 9 is stored as 4. The patterning dialog
    // treats such an entry differently and stores 0.
    Type(r, 3011, "9");  // above the four models in use
    // The box starts checked, so this one click clears it and fixedToSystem ends as 0.
    Click(r, 3056);
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&e), 1);
  EXPECT_EQ(e.Rot1, 30.0);
  // The comparison is exact on purpose: reading the displayed 0.12346 back into the field would
  // lose the remaining digits and change an edit nobody touched.
  EXPECT_EQ(e.CalcAng2, 0.123456789);
  EXPECT_EQ(e.typeOverload, 4);
  EXPECT_EQ(e.sampleModel, 4);
  EXPECT_EQ(e.fixedToSystem, 0);
  EXPECT_TRUE(Fitted(1, 4));
  EXPECT_FALSE(Fitted(1, 3));
}

TEST_F(OptSysDialog, AMaterialButtonLoadsTheLayerAndAShiftClickRemovesIt) {
  FresnelRLayer e;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_FRESNELR_DLG");
    EXPECT_TRUE(Enabled(r, 317));
    EXPECT_EQ(Text(r, 318), "");
    Type(r, 3004, "12");
    Click(r, 321);  // loads Nine as layer 2; the typed value survives the re-show
    EXPECT_EQ(Text(r, 322), "Nine");
    EXPECT_EQ(Text(r, 3004), "12");
    // A plain click loads layer 1 first, so that the Shift-click has something to remove.
    Click(r, 317);
    platform::SetKeyDown(VK_SHIFT, true);
    Click(r, 317);
    // The key state outlives the click, so it is released here; otherwise later clicks would count
    // as Shift-clicks too.
    platform::SetKeyDown(VK_SHIFT, false);
    EXPECT_EQ(Text(r, 318), "");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&e), 1);
  // The pointer and its presence flag have to change together: both are cleared for the removed
  // layer, and both are set for layer 2, which the removal must not touch.
  EXPECT_EQ(e.refLayer[0], nullptr);
  EXPECT_EQ(e.refPresent[0], 0);
  ASSERT_NE(e.refLayer[1], nullptr);
  EXPECT_EQ(e.refPresent[1], 1);
  EXPECT_EQ(e.Rot1, 12.0);
}

TEST_F(OptSysDialog, TheCalcModAngleMediumIsItsThirdMaterial) {
  CalcModLayer e;
  script.Dialog([&](const DialogRequest& r) {
    Click(r, 325);
    EXPECT_EQ(Text(r, 326), "Nine");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&e), 1);
  ASSERT_NE(e.refLayer[2], nullptr);
  // The medium of the angle is the very object held in refLayer[2], not a second layer, so the two
  // pointers must stay equal.
  EXPECT_EQ(e.ambientOverride, e.refLayer[2]);
}

TEST_F(OptSysDialog, Retarder3UpdateShowsTheDesignRetardanceOfTheChosenUnit) {
  Retarder3Layer e;
  e.R[0] = 90.0;
  e.choice = 0;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_RETARDER3_DLG");
    EXPECT_EQ(Text(r, 3041), "500");
    // With choice 0 the 90 is in nanometres: 90 / 500 = 0.18 waves, and 0.18 * 360 = 64.8 degrees.
    EXPECT_EQ(Text(r, 3058), "Retardance@500.0nm = 90.00nm = 0.1800waves = 64.80\xc2\xb0");
    Click(r, 3033);  // degrees
    Click(r, 3057);
    // The same 90 is now read as degrees: 90 / 360 = 0.25 waves, and 0.25 * 500 nm = 125 nm. The
    // number stays and only its unit changes.
    EXPECT_EQ(Text(r, 3058), "Retardance@500.0nm = 125.00nm = 0.2500waves = 90.00\xc2\xb0");
    Type(r, 3028, "180");
    Click(r, 3030);  // R0 fitted
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&e), 1);
  EXPECT_EQ(e.choice, 2);
  EXPECT_EQ(e.R[0], 180.0);
  // Parameter 46 is R0 in the fit table of the elements.
  EXPECT_TRUE(Fitted(1, 46));
}

TEST_F(OptSysDialog, JonesLabelsFollowTheParameterSetAndItsEditsTheirFitIndices) {
  JonesLayer e;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_JONES_DLG");
    EXPECT_EQ(Text(r, 5025), "Rpp");
    EXPECT_EQ(Text(r, 5027), "Rsp");
    EXPECT_TRUE(Enabled(r, 4337));  // layer 18 offered
    EXPECT_FALSE(Enabled(r, 321));  // layer 2 not
    // The second parameter set reuses the same edits and label controls, so the labels have to be
    // rewritten; 5028 reads Rss under this set.
    Click(r, 3032);
    EXPECT_EQ(Text(r, 5025), "Ane");
    EXPECT_EQ(Text(r, 5027), "Asp");
    EXPECT_EQ(Text(r, 5028), "Rss");
    Type(r, 31009, "45");  // M13: Jsp, real part
    Click(r, 32010);
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&e), 1);
  EXPECT_EQ(e.choice, 1);
  EXPECT_EQ(e.M[2], 45.0);
  // The third edit belongs to M[2], which the fit table lists as parameter 58 under the Jones
  // names, not as the Mueller element M13 of the same field.
  EXPECT_TRUE(Fitted(1, 58));
  EXPECT_EQ(e.CalcAng2, 1.0);
}

TEST_F(OptSysDialog, MuellerPreviewShowsTheOutputOfEachInputAndTheAngleMapSurvives) {
  // Mmatrix2 runs the base exchange too, whose angle-map edits share their
  // numbers with the preview texts: the map must come back unchanged.
  for (bool dispersive : {false, true}) {
    std::unique_ptr<MMatrixLayer> e;
    if (dispersive)
      e = std::make_unique<MMatrix2Layer>();
    else
      e = std::make_unique<MMatrixLayer>();
    script.Dialog([&](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, dispersive ? "LAYER_MMATRIX2_DLG" : "LAYER_MMATRIX_DLG");
      EXPECT_EQ(Text(r, 3002), "P-in\n\r 1.0000\n\r 1.0000\n\r 1.0000\n\r 0.0000\n\r 0.0000");
      // Matrix elements are held in percent, so the 100 shown here stands for a matrix element of
      // 1.
      EXPECT_EQ(Text(r, 31005), "100");
      Type(r, 31007, "-50");  // M12
      Click(r, 32008);
      Click(r, IDOK);
    });
    EXPECT_EQ(DialogDisplay(e.get()), 1);
    EXPECT_EQ(e->M[1], -50.0);
    EXPECT_EQ(e->CalcAng1, 0.0);
    EXPECT_EQ(e->CalcAng2, 1.0);
    EXPECT_EQ(e->CalcAng3, 0.0);
    EXPECT_TRUE(Fitted(1, 14));
    // Without this the pair of the first pass would still be there: the box would start checked
    // and the click of the second pass would remove the fit.
    fitKinds.clear();
  }
}

// All these kinds keep their value in Rot1 and share the edit 3004 and the box 3013, but the fit
// index differs by kind. Only rotation and settings use 4, the plain Rot1; a wrong index would fit
// the field under another name and range.
TEST_F(OptSysDialog, EachValueSetterBindsItsOwnFitIndex) {
  struct Case {
    int kind;
    const char* dialog;
    int fitIndex;
  };
  const Case cases[] = {{59, "LAYER_OPTSYSSETUSER_DLG", 52},   {76, "LAYER_OPTSYSSETUSER2_DLG", 53},
                        {77, "LAYER_OPTSYSSETUSER3_DLG", 67},  {78, "LAYER_OPTSYSSETUSER4_DLG", 68},
                        {67, "LAYER_OPTSYSSETHFIELD_DLG", 64}, {43, "LAYER_ROTATION_DLG", 4},
                        {42, "MODEL_OPTSYSSETTINGS_DLG", 4}};
  for (const Case& c : cases) {
    fitKinds.clear();
    std::unique_ptr<LayerBase> layer(CreateLayerByKind(static_cast<unsigned>(c.kind)));
    // A borrowed view of the layer, which the unique_ptr above keeps owning. The cast gives null
    // for a kind that is not an optical-system element.
    auto* e = dynamic_cast<OptSysLayer*>(layer.get());
    ASSERT_NE(e, nullptr) << c.kind;
    script.Dialog([&](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, c.dialog);
      Type(r, 3004, "2.5");
      Click(r, 3013);
      Click(r, IDOK);
    });
    EXPECT_EQ(DialogDisplay(e), 1);
    EXPECT_EQ(e->Rot1, 2.5) << c.kind;
    EXPECT_TRUE(Fitted(1, c.fitIndex)) << c.kind;
  }
}

TEST_F(OptSysDialog, SettingsKeepTheAxisChoiceAndThePrecessionFlag) {
  OptSysSettingsLayer e;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Checked(r, 3032));  // "Axis Near Beam Path", the default
    Click(r, 3026);
    Click(r, 3056);
    Type(r, 3050, "0.5");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&e), 1);
  EXPECT_EQ(e.choice, 0);
  // The settings element stores its check box in typeOverload, so here the field is a flag and not
  // the choice of a data type as in calcmod.
  EXPECT_EQ(e.typeOverload, 1);
  EXPECT_EQ(e.Angle2, 0.5);
}

TEST_F(OptSysDialog, PatterningShowsTheRemaindersAndBindsTheFractionsFitIndices) {
  PatterningLayer e;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_OPTSYS_PATTERNING_DLG");
    // With nothing else entered, the remainder is the whole 100 percent.
    EXPECT_EQ(Text(r, 31006), "100");
    Type(r, 31027, "3");   // mixture 2, entry 1
    Type(r, 31022, "4");   // entry 2
    Type(r, 1045, "30");   // its coherent fraction
    Click(r, 1046);        // fitted: index 79
    Type(r, 31007, "25");  // mixture 2's incoherent fraction
    // This is the first entry of mixture 3. The number 7 is above the four models in use and is
    // stored as 0, no model, instead of being lowered to 4.
    Type(r, 31029, "7");   // above the models in use
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&e), 1);
  EXPECT_EQ(e.mixtures[1].entries[0].model, 3);
  EXPECT_EQ(e.mixtures[1].entries[1].model, 4);
  // The first entry takes what the others leave: 100 - 30 = 70.
  EXPECT_EQ(e.mixtures[1].entries[0].coherentFraction, 70.0);
  EXPECT_EQ(e.mixtures[1].incoherentFraction, 25.0);
  // The same rule applies between mixtures: the first one keeps 100 - 25 = 75.
  EXPECT_EQ(e.mixtures[0].incoherentFraction, 75.0);
  EXPECT_EQ(e.mixtures[2].entries[0].model, 0);
  EXPECT_TRUE(Fitted(1, 79));
}

TEST_F(OptSysDialog, BaselineAngleIsOfferedOnlyInTheFixedAngleMode) {
  BaselineSampleLayer b;
  b.baselineModel = 9;  // lowered to the four models in use
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_BASELINEWITHSAMPLE_DLG");
    EXPECT_EQ(Text(r, 203), "4");
    EXPECT_TRUE(Checked(r, 1040));
    EXPECT_TRUE(Checked(r, 1042));
    EXPECT_TRUE(Enabled(r, 31200));
    // The other angle mode has to disable both the edit and its fit box; the click on 1040 brings
    // them back before they are used below.
    Click(r, 1039);
    EXPECT_FALSE(Enabled(r, 31200));
    EXPECT_FALSE(Enabled(r, 31201));
    Click(r, 1040);
    EXPECT_TRUE(Enabled(r, 31200));
    // The angle is limited to 90 on OK, so 120 is stored as 90.
    Type(r, 31200, "120");  // beyond 90
    Click(r, 31201);
    Click(r, 3023);  // reverse side
    Type(r, 203, "2");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&b), 1);
  EXPECT_EQ(b.baselineModel, 2);
  EXPECT_EQ(b.baselineAngle, 90.0);
  EXPECT_EQ(b.typeOverload, 3);
  // The baseline angle is parameter 0 of this layer.
  EXPECT_TRUE(Fitted(1, 0));
}

}  // namespace

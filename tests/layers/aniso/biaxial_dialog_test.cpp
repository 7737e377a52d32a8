// The anisotropic layer dialogs, driven through the window layer with
// scripted answers: the anisotropy radio and the material buttons (Shift
// clears), labels and title by kind, the lattice group of the triclinic
// template, the free-carrier template whose carrier values the lattice
// never overwrites, and the meta-material dialog's sub-tensor slots.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "layers/aniso/aniso_layers.h"
#include "layers/aniso/biaxial_layer.h"
#include "layers/aniso/meta6x6_layer.h"
#include "layers/aniso/mo_biaxial_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/filedlg.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "platform/file_dialog.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/model/test_layers.h"
#include "tests/support/layer_dialog_test.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

// Each test queues an answer script with script.Dialog and then calls DialogDisplay, which runs
// it, so the lambda must be in place before the call. The script works on control numbers and
// captures the layer by reference, which lets it check the layer's fields while the dialog is
// still open. The material kinds must be registered before a dialog can load one, so SetUp does
// that first.
class BiaxialDialog : public zt::LayerDialogTest {
 protected:
  void SetUp() override {
    LayerDialogTest::SetUp();
    RegisterAnisoLayers();
    PickNineMaterial();
  }
  static bool Visible(const DialogRequest& r, int id) {
    return platform::IsWindowVisible(Item(r, id));
  }
  static std::string Title(const DialogRequest& r) { return platform::GetWindowTextS(r.dialog); }

  // Every slot the anisotropy type uses gets a material.
  static void Materials(BiaxialLayer& layer) {
    // The anisotropy type is one less than the number of materials in use: type 0 fills slot 0
    // alone, type 2 fills slots 0 to 2 with epsilon 2, 3 and 4.
    for (int i = 0; i <= layer.anisoType; ++i)
      layer.SetMaterial(i, new FixedEpsLayer({2.0 + i, 0.0}));
  }
};

// Radio and button clicks act on the layer at once, before OK. Going isotropic only disables the
// other two material buttons; their materials and labels stay, so going back to type 2 finds them
// again.
TEST_F(BiaxialDialog, IsotropicRadioKeepsTheMaterialsAndShiftEmptiesOne) {
  BiaxialLayer layer(18);
  layer.anisoType = 2;
  for (int i = 0; i < 3; ++i) {
    auto* m = new FixedEpsLayer({2.0 + i, 0.0});
    // Distinct names let the labels show which slot each one reads: m2 belongs to slot 1, m3 to
    // slot 2.
    std::snprintf(m->name, sizeof m->name, "m%d", i + 1);
    layer.SetMaterial(i, m);
  }
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_BIAXIALANISO_DLG");
    EXPECT_EQ(Title(r), "Biaxial Anisotropic Layer");
    EXPECT_EQ(Text(r, 2000), "&Phi:");
    EXPECT_FALSE(Visible(r, 3001));
    EXPECT_TRUE(Enabled(r, 325));
    Click(r, 329);
    EXPECT_EQ(layer.anisoType, 0);
    EXPECT_FALSE(Enabled(r, 321));
    EXPECT_FALSE(Enabled(r, 325));
    EXPECT_EQ(Text(r, 322), "m2");
    EXPECT_EQ(Text(r, 326), "m3");
    ASSERT_NE(layer.materials[2], nullptr);
    // Back to the biaxial type: button 321 is disabled while the layer is isotropic, and its
    // clicks below need it enabled.
    Click(r, 367);
    // The Shift state is held until it is released. Were it still down at the next click on 321,
    // that click would empty the slot again instead of loading a material.
    platform::SetKeyDown(VK_SHIFT, true);
    Click(r, 321);
    platform::SetKeyDown(VK_SHIFT, false);
    EXPECT_EQ(layer.materials[1], nullptr);
    EXPECT_EQ(Text(r, 322), "");
    // Type 2 needs all three slots, so the one emptied slot is enough to make the layer invalid.
    EXPECT_STREQ(layer.ValidateLayer(), "Must specify a material");
    Click(r, 321);  // loads Nine
    EXPECT_EQ(Text(r, 322), "Nine");
    Type(r, 104, "12.5");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&layer), 1);
  ASSERT_NE(layer.materials[1], nullptr);
  EXPECT_EQ(layer.anisoType, 2);
  EXPECT_EQ(layer.phi, 12.5);
}

// The same three angle controls serve different fields by kind: control 104 edits phi for kind 18
// but phi2 for kind 21, with 106 and 109 taking thetaX and thetaY. Kind 19 also shows the controls
// for its turns, which kind 18 keeps hidden.
TEST_F(BiaxialDialog, TypeTwoAndCholestericKindsShowTheirControls) {
  BiaxialLayer tilted(21);
  tilted.phi2 = 7.0;
  tilted.thetaX = 3.0;
  Materials(tilted);
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Title(r), "Biaxial Anisotropic Layer, Type #2");
    EXPECT_EQ(Text(r, 2000), "&Phi2");
    EXPECT_EQ(Text(r, 2001), "Theta&X");
    EXPECT_EQ(Text(r, 2002), "Theta&Y");
    EXPECT_EQ(Text(r, 104), "7");
    EXPECT_EQ(Text(r, 106), "3");
    Type(r, 109, "-4");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&tilted), 1);
  EXPECT_EQ(tilted.thetaY, -4.0);

  BiaxialLayer helix(19);
  helix.turns = 2.5;
  Materials(helix);
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Title(r), "Cholesteric Liquid Crystal Layer");
    for (int id : {3000, 3001, 3002}) EXPECT_TRUE(Visible(r, id)) << id;
    EXPECT_EQ(Text(r, 3001), "2.5");
    Type(r, 3001, "10.25");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&helix), 1);
  EXPECT_EQ(helix.turns, 10.25);
}

TEST_F(BiaxialDialog, LatticeByCosinesShowsTheVectors) {
  BiaxialLayer layer(70);
  Materials(layer);
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_BIAXIALANISO_DLG4");
    EXPECT_EQ(Title(r), "Triclinic Anisotropic Layer");
    EXPECT_TRUE(Enabled(r, 42010));
    EXPECT_FALSE(Enabled(r, 3023));
    Type(r, 42010, "60");
    Click(r, 42009);
    EXPECT_EQ(Text(r, 3023), "0.5");
    EXPECT_EQ(Text(r, 3008), "0.86603");
    // The switch to component mode keeps the vector worked out from the angles, so a[2] is still
    // 0.5 after OK.
    Click(r, 42005);
    EXPECT_TRUE(Enabled(r, 3023));
    EXPECT_FALSE(Enabled(r, 42010));
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&layer), 1);
  EXPECT_EQ(layer.latticeDefMode, 1);
  EXPECT_NEAR(layer.a[2], 0.5, 1e-12);
}

// The free-carrier template carries masses, broadenings and the field on
// the controls the lattice group uses in the triclinic one: the lattice is
// not bound there, and neither side overwrites the other.
TEST_F(BiaxialDialog, FreeCarrierKindsKeepTheirLatticeOutOfTheCarrierControls) {
  MoBiaxialLayer layer(72);
  layer.anisoType = 2;
  Materials(layer);
  layer.mStar[0] = 0.25;
  layer.mStar[2] = 0.31;
  layer.alpha = 70.0;
  layer.SyncLattice(true);
  // Kept for an exact comparison after OK. With alpha at 70 degrees a[2] is cos 70, about 0.342,
  // which differs from the mass 0.31 shown on the control that a[2] has in the triclinic template,
  // so a mix-up would show.
  const double az = layer.a[2], bx = layer.b[0];
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_BIAXIALANISO_DLG3");
    EXPECT_EQ(Text(r, 3008), "0.25");
    EXPECT_EQ(Text(r, 3023), "0.31");
    Type(r, 3008, "0.5");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&layer), 1);
  EXPECT_EQ(layer.mStar[0], 0.5);
  EXPECT_EQ(layer.mStar[2], 0.31);
  EXPECT_EQ(layer.a[2], az);
  EXPECT_EQ(layer.b[0], bx);
  EXPECT_EQ(layer.alpha, 70.0);
}

// The meta-material dialog: empty slots read "one" and "zero", the type-2
// labels, a sub-tensor loaded and cleared again with Shift.
TEST_F(BiaxialDialog, MetaMaterialSlotsLoadAndClear) {
  Meta6x6Layer layer(86);
  layer.phi2 = 15.0;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_META6ASSEMBLE_DLG");
    EXPECT_EQ(Title(r), "Meta-Material 6x6 Tensor Layer, Type #2");
    EXPECT_EQ(Text(r, 2001), "Theta&X");
    EXPECT_EQ(Text(r, 104), "15");
    // Labels in slot order 0 to 3. The button numbers do not follow the same order: 319 fills slot
    // 3 and 325 fills slot 2.
    const int labels[4] = {318, 322, 326, 3009};
    const char* empty[4] = {"one", "one", "zero", "zero"};
    for (int s = 0; s < 4; ++s) EXPECT_EQ(Text(r, labels[s]), empty[s]);
    Click(r, 319);  // Zeta >> loads Nine
    EXPECT_EQ(Text(r, 3009), "Nine");
    ASSERT_NE(layer.subLayers[3], nullptr);
    platform::SetKeyDown(VK_SHIFT, true);
    Click(r, 319);
    platform::SetKeyDown(VK_SHIFT, false);
    EXPECT_EQ(layer.subLayers[3], nullptr);
    EXPECT_EQ(Text(r, 3009), "zero");
    // This slot is left filled so that the check after OK sees a sub-tensor that outlives the
    // dialog.
    Click(r, 325);
    Type(r, 106, "-12");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&layer), 1);
  ASSERT_NE(layer.subLayers[2], nullptr);
  EXPECT_EQ(layer.thetaX, -12.0);
}

}  // namespace

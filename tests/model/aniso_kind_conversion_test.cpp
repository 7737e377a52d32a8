// The popup entries and in-place kind changes of the anisotropic layer
// kinds, with stand-ins for the two anisotropic classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/layer_conversions.h"
#include "model/layer_kinds.h"
#include "model/model_window.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "tests/support/test_home.h"

namespace {

// Stands in for the class behind most of the kinds. The name is set because it appears in the menu
// text and in the refusal message.
class AxisLayer final : public LayerBase {
 public:
  explicit AxisLayer(int k) {
    kind = k;
    std::snprintf(name, sizeof name, "%s", "Aniso");
  }
};
// A separate class, so that a change from a biaxial kind to 65 crosses a class boundary.
class MagnetoLayer final : public LayerBase {
 public:
  explicit MagnetoLayer(int k) { kind = k; }
};

class AnisoKindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LayerKinds_ResetForTests();
    // One class serves many kinds, so the factory passes on the kind it is asked for.
    for (int k : {18, 19, 20, 21, 51, 52, 69, 70, 71, 79, 80, 81, 82, 83, 84})
      RegisterLayerKind(k, [](int k2) -> LayerBase* { return new AxisLayer(k2); });
    for (int k : {65, 66})
      RegisterLayerKind(k, [](int k2) -> LayerBase* { return new MagnetoLayer(k2); });
    // The responder records each message and answers OK. It captures this fixture, so TearDown has
    // to remove it before the fixture is destroyed.
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes.push_back(r.text);
      return IDOK;
    });
  }
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    // The popup context is global; keys left set by Entries would add entries in a later test.
    PopupLayerContext = PopupLayerContextRecord{};
    LayerKinds_ResetForTests();
  }
  // Builds a fresh menu with the given key states and returns its command ids in menu order. The
  // ids are copied out before the menu is destroyed.
  std::vector<unsigned> Entries(LayerBase& l, int shift, int ctrl) {
    PopupLayerContext.shift = shift;
    PopupLayerContext.ctrl = ctrl;
    HMENU menu = platform::CreatePopupMenu();
    AppendAnisoKindMenu(l, menu);
    std::vector<unsigned> ids;
    for (const auto& e : platform::GetMenuItems(menu)) ids.push_back(e.id);
    platform::DestroyMenu(menu);
    return ids;
  }
  zt::TestHome home;
  std::vector<std::string> boxes;
};

TEST_F(AnisoKindTest, TheEntriesOfABiaxialLayerGrowWithShiftAndCtrl) {
  AxisLayer biaxial(18);
  EXPECT_EQ(Entries(biaxial, 0, 0), (std::vector<unsigned>{4069}));
  EXPECT_EQ(Entries(biaxial, 1, 0), (std::vector<unsigned>{4069, 4070, 4073, 4075}));
  // Ctrl puts 4072 between existing entries and 4087 at the end, so the comparison checks the
  // order as well as the set.
  EXPECT_EQ(Entries(biaxial, 1, 1), (std::vector<unsigned>{4069, 4070, 4072, 4073, 4075, 4087}));
  AxisLayer triclinic(70);
  EXPECT_EQ(Entries(triclinic, 0, 0), (std::vector<unsigned>{4068, 4074}));
  PopupLayerContext.shift = 0;
  HMENU menu = platform::CreatePopupMenu();
  AppendAnisoKindMenu(biaxial, menu);
  // Position 0 is command 4069, the only entry without keys.
  EXPECT_EQ(platform::GetMenuString(menu, 0, platform::MF_BYPOSITION), "Convert 'Aniso' to Biaxial2");
  platform::DestroyMenu(menu);
}

TEST_F(AnisoKindTest, InPlaceChangesKeepTheObjectAndRefuseAnotherClass) {
  AxisLayer layer(18);
  ASSERT_EQ(ConvertAnisoKind(layer, 4073), 1);
  EXPECT_EQ(layer.kind, 70);
  EXPECT_STREQ(layer.template_name, "LAYER_BIAXIALANISO_DLG4");
  // The second change starts from kind 70, and 4069 leads to 21, not back to 18.
  ASSERT_EQ(ConvertAnisoKind(layer, 4069), 1);
  EXPECT_EQ(layer.kind, 21);
  EXPECT_STREQ(layer.template_name, "LAYER_BIAXIALANISO_DLG");
  // Kind 65 needs the magneto-optic class: the biaxial object stays as it was.
  EXPECT_EQ(ConvertAnisoKind(layer, 4084), 0);
  EXPECT_EQ(layer.kind, 21);
  EXPECT_STREQ(layer.template_name, "LAYER_BIAXIALANISO_DLG");
  // The list collects over the whole test, so a single message also shows that the two successful
  // changes raised none.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Unable to convert 'Aniso': a layer of kind 65 needs the class MoBiaxialLayer.");
  MagnetoLayer mo(66);
  // The same command that was refused above succeeds here, because the object already has the
  // class registered for 65.
  EXPECT_EQ(ConvertAnisoKind(mo, 4084), 1);
  EXPECT_EQ(mo.kind, 65);
  EXPECT_STREQ(mo.template_name, "LAYER_BIAXIALANISO_DLG3");
  EXPECT_EQ(ConvertAnisoKind(mo, 4061), 0);  // not one of its commands
}

}  // namespace

/*
 * Checks which conversion, grading, EMA and anisotropy commands a layer adds to its popup menu, by
 * command number and by text. Entries runs the append functions on a fresh menu and reads the
 * items back as pairs, Ids drops the texts, and the tests compare whole lists, so a missing, extra
 * or reordered command fails. The tests vary the fields the choice depends on, such as kind,
 * constantForm, parametric and convertible.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/layer_kinds.h"
#include "tests/model/test_layers.h"

namespace {

// The popup entries every layer contributes, in the window's order.
std::vector<std::pair<unsigned, std::string>> Entries(LayerBase& l) {
  // The menu lives only for this call; its ids and texts are copied into out before it is
  // destroyed.
  HMENU menu = platform::CreatePopupMenu();
  AppendGradeMenu(l, menu);
  AppendGradeKindMenu(l, menu);
  AppendEmaMenu(l, menu);
  LayerAppendConvertMenu(l, menu);
  AppendBuildGenOscMenu(l, menu);
  AppendAnisotropyMenu(l, menu);
  std::vector<std::pair<unsigned, std::string>> out;
  for (int i = 0; i < platform::GetMenuItemCount(menu); ++i)
    out.emplace_back(platform::GetMenuItemID(menu, i),
                     platform::GetMenuString(menu, static_cast<UINT>(i), platform::MF_BYPOSITION));
  platform::DestroyMenu(menu);
  return out;
}

std::vector<unsigned> Ids(LayerBase& l) {
  std::vector<unsigned> ids;
  for (const auto& e : Entries(l)) ids.push_back(e.first);
  return ids;
}

class Anisotropic final : public LayerBase {
 public:
  int AnisotropyCount() override { return 1; }
};

TEST(LayerMenusTest, AFormulaLayerOffersEveryConversion) {
  FixedEpsLayer l;
  l.constantForm = 1;
  // Must be set before Entries runs, because the GenOsc entry quotes the layer's name.
  std::snprintf(l.name, sizeof l.name, "%s", "SiO2");
  const auto e = Entries(l);
  EXPECT_EQ(Ids(l), (std::vector<unsigned>{4061, 4063, 4064, 4066, 4094, 4081, 4082}));
  EXPECT_EQ(e[0].second, "Convert to Simple Grade");
  EXPECT_EQ(e[1].second, "Convert to Function-Based Graded Layer");
  EXPECT_EQ(e[2].second, "Convert to EMA-Based Graded Layer");
  EXPECT_EQ(e[3].second, "Convert to EMA");
  EXPECT_EQ(e[4].second, "Build GenOsc layer from tabulated 'SiO2'");
  EXPECT_EQ(e[5].second, "Add Uniaxial Anisotropy");
  EXPECT_EQ(e[6].second, "Add Biaxial Anisotropy");
}

TEST(LayerMenusTest, GradingChoicesFollowTheLayersOpticalConstants) {
  FixedEpsLayer tabulated;  // kind 0, no formula, not parametric
  EXPECT_EQ(Ids(tabulated), (std::vector<unsigned>{4061, 4064, 4066, 4094, 4081, 4082}));
  FixedEpsLayer other;
  other.kind = 9;
  EXPECT_EQ(Ids(other), (std::vector<unsigned>{4061, 4066, 4094, 4081, 4082}));
  // The parametric flag brings 4063 back although constantForm is not set here.
  FixedEpsLayer parametric;
  parametric.kind = 3;
  parametric.parametric = 1;
  EXPECT_EQ(Ids(parametric), (std::vector<unsigned>{4061, 4063, 4064, 4066, 4094, 4081, 4082}));
}

TEST(LayerMenusTest, ACoupledLayerIsJudgedByTheLayerItHolds) {
  HolderLayer coupled(6);
  coupled.convertible = 0;
  coupled.constantForm = 3;  // no optical constants of its own
  EXPECT_EQ(Ids(coupled), (std::vector<unsigned>{4061, 4066, 4081, 4082}));  // holds none
  FixedEpsLayer held;
  held.constantForm = 1;
  coupled.slots[0] = &held;
  // Filling the slot adds 4063 and 4064, while 4094 stays away in both lists.
  EXPECT_EQ(Ids(coupled), (std::vector<unsigned>{4061, 4063, 4064, 4066, 4081, 4082}));
}

TEST(LayerMenusTest, PseudoAndAnisotropicLayersOfferLess) {
  DelayLayer delay;  // not convertible, no optical constants
  EXPECT_TRUE(Ids(delay).empty());
  DummyLayer placeholder;
  EXPECT_EQ(Ids(placeholder), (std::vector<unsigned>{4061, 4066, 4081, 4082}));  // kind 17
  Anisotropic aniso;
  EXPECT_EQ(Ids(aniso), (std::vector<unsigned>{4061, 4064, 4066, 4094}));
  // 4061 is in the list above, yet carrying it out on this layer returns 0.
  EXPECT_EQ(LayerConvert(aniso, 4061), 0);
}

}  // namespace

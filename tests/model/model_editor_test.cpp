// Model editor: reset, deletion, layer storage and the window's keys.
#include "model/model_editor.h"

#include <gtest/gtest.h>

#include "model/layer_stack.h"
#include "model/model_menu.h"
#include "tests/model/test_model_env.h"

namespace {

class PlainLayer final : public LayerBase {
 public:
  PlainLayer() { kind = 2; }
};

class ModelEditor : public ModelEnvTest {
 protected:
  // Puts n layers on top of the given model. It also leaves that model current, and some tests
  // rely on this.
  void Fill(int model, int n) {
    CurrentModelIndex = model;
    CurrentLayerIndex = -1;
    for (int i = 0; i < n; ++i) {
      CurrentLayerIndex = Models[model].layerCount - 1;
      AddLayer(1, nullptr, new PlainLayer());
    }
  }
};

TEST_F(ModelEditor, ResetLeavesEveryModelEmptyWithStorageOfTheLayerCapacity) {
  EXPECT_EQ(CurrentModelIndex, 0);
  EXPECT_EQ(CurrentLayerIndex, -1);
  EXPECT_EQ(ModelActive[0], 1);
  EXPECT_EQ(ModelActive[1], 0);
  for (int i = 0; i < ModelsInUseCount; ++i) {
    EXPECT_EQ(Models[i].modelIndex, i);
    // The capacity is a shared setting, so the storage is compared with its current value and not
    // with a fixed number.
    EXPECT_EQ(Models[i].layerStorage.capacity, LayerCapacity.load());
    EXPECT_EQ(Models[i].layerCount, 0);
  }
}

TEST_F(ModelEditor, DeletingModelOneEmptiesAllAndModelThreeOnlyItself) {
  Fill(0, 2);
  Fill(2, 3);
  Models[2].options.AngOff = 1.5;
  // The second value is the model slot, so this entry belongs to model #3 and the next one to
  // model #1. Only the first may go when slot 2 is deleted.
  fits.entries.push_back({1, 2, 0, -1, 0, 0, 0, 0, 3, -1});
  fits.entries.push_back({0, 0, 0, -1, 0, 0, 0, 0, 3, -1});
  CurrentModelIndex = 2;
  // The answer must be queued before the command, which asks its question while it runs.
  boxes.answers.push_back(IDYES);
  // 0x0111 is WM_COMMAND, here with the menu command for deleting the current model.
  EXPECT_EQ(ModelCommand(0x0111, 4005), 0);
  EXPECT_TRUE(boxes.Saw("Delete model #3 from memory?"));
  EXPECT_EQ(Models[2].layerCount, 0);
  // Deletion takes the layers but leaves the model's options as they were.
  EXPECT_EQ(Models[2].options.AngOff, 1.5);
  EXPECT_EQ(Models[0].layerCount, 2);
  ASSERT_EQ(fits.entries.size(), 1u);  // model 3's parameter went with it
  CurrentModelIndex = 0;
  boxes.answers.push_back(IDYES);
  ModelCommand(0x0111, 4005);
  EXPECT_TRUE(boxes.Saw("Delete ALL models from memory?"));
  EXPECT_EQ(Models[0].layerCount, 0);
  EXPECT_TRUE(fits.entries.empty());
}

TEST_F(ModelEditor, ResizingKeepsEveryLayerAtItsIndex) {
  Fill(0, 3);
  CurrentLayerIndex = 0;
  AddLayer(-1, nullptr, new PlainLayer());
  Model& m = Models[0];
  // Layer i is kept at position i + 1, so that back-side layer -1 fits at position 0.
  LayerBase* before[5] = {m.layers[-1], m.layers[0], m.layers[1], m.layers[2], nullptr};
  int capacity = m.layerStorage.capacity + 30;
  ASSERT_TRUE(Model_ResizeLayers(m, capacity));
  EXPECT_EQ(m.layerStorage.capacity, capacity);
  // There is room for capacity layers on each side of index 0, plus index 0 itself.
  EXPECT_EQ(m.layerStorage.entries, 2 * capacity + 1);
  for (int i = -1; i < 3; ++i) EXPECT_EQ(m.layers[i], before[i + 1]);
  // Never below the current capacity.
  int smaller = 1;
  ASSERT_TRUE(Model_ResizeLayers(m, smaller));
  // The requested size is passed by reference and comes back as the size in force: asking for 1
  // returns the unchanged capacity.
  EXPECT_EQ(smaller, capacity);
}

// 0x0100 is WM_KEYDOWN; the keys are Down (0x28), Up (0x26), Enter (0x0D) and the letter A (0x41).
// A result of 0 means the key was handled and 1 that it was not.
TEST_F(ModelEditor, KeysMoveTheSelectionDownToTheOptionsRow) {
  int dialog = -1;
  windows.modelDialog = [&](int which) { dialog = which; };
  EXPECT_EQ(ModelCommand(0x0100, 0x28), 1);  // empty model: not handled
  Fill(0, 2);
  CurrentLayerIndex = 0;
  AddLayer(-1, nullptr, new PlainLayer());
  ASSERT_EQ(CurrentLayerIndex, -1);
  EXPECT_EQ(ModelCommand(0x0100, 0x28), 0);
  // One back-side layer puts the options row at -2, and a further Down stays there.
  EXPECT_EQ(CurrentLayerIndex, -2);  // the options row
  ModelCommand(0x0100, 0x28);
  EXPECT_EQ(CurrentLayerIndex, -2);
  ModelCommand(0x0100, 0x0D);
  // Enter on the options row opens dialog 3 instead of a layer's dialog.
  EXPECT_EQ(dialog, 3);
  CurrentLayerIndex = 1;
  ModelCommand(0x0100, 0x26);
  EXPECT_EQ(CurrentLayerIndex, 1);  // already the top layer
  EXPECT_EQ(ModelCommand(0x0100, 0x41), 1);
}

TEST_F(ModelEditor, MultiModelKeyBeyondTheTenthModelIsRefused) {
  // Slot 10 is shown to the user as model #11, the first one past the limit.
  Fill(10, 1);
  ModelCommand(0x0100, 0x08);
  EXPECT_TRUE(boxes.Saw("Unable to access special dynamic multi-model function for model#11 > 10"));
}

}  // namespace

namespace {

TEST_F(ModelEditor, TheModelMenuListsRecentModelsAndLayersOnlyWhenThereAreAny) {
  HMENU bar = platform::CreateMenu();
  ModelMenuBuild(bar);
  std::vector<std::string> titles;
  for (const auto& item : platform::GetMenuItems(bar)) titles.push_back(item.text);
  // The recent lists are empty here, so no title for recent layers appears.
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&AddLayer", "&DeleteMod", "&Superlattice",
                                              "&Growth", "S&elect", "&Options", "A&ngles"}));
  platform::DestroyMenu(bar);

  std::vector<std::string> models;
  for (int i = 0; i < 11; ++i) models.push_back("c:\\m\\model" + std::to_string(i) + ".mod");
  shell.recent = [&](RecentKind list) {
    return list == RecentKind::kModels ? models : std::vector<std::string>{"c:\\m\\si.mat"};
  };
  // The menu reads the recent lists while it is built, so a new one is needed to see the entries.
  bar = platform::CreateMenu();
  ModelMenuBuild(bar);
  EXPECT_EQ(platform::GetMenuString(bar, 2, platform::MF_BYPOSITION), "&Recent Layers");
  HMENU file = platform::GetSubMenu(bar, 0);
  // Recent models take the ids from 4011 upward, so entry i has id 4011 + i. The first nine get a
  // digit as shortcut, such as &9 for id 4019; the eleventh, at 4021, shows the bare path.
  EXPECT_EQ(platform::GetMenuString(file, 4011, platform::MF_BYCOMMAND), "&1 c:\\m\\model0.mod");
  EXPECT_EQ(platform::GetMenuString(file, 4019, platform::MF_BYCOMMAND), "&9 c:\\m\\model8.mod");
  EXPECT_EQ(platform::GetMenuString(file, 4021, platform::MF_BYCOMMAND), "c:\\m\\model10.mod");
  // The 11 are the recent models; the other six items do not depend on their number here.
  EXPECT_EQ(platform::GetMenuItemCount(file), 4 + 1 + 11 + 1);
  HMENU layers = platform::GetSubMenu(bar, 2);
  EXPECT_EQ(platform::GetMenuString(layers, 4031, platform::MF_BYCOMMAND), "c:\\m\\si.mat");
  platform::DestroyMenu(bar);
}

}  // namespace

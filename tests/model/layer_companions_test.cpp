#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "model/adsorb_layer.h"
#include "model/optics/baseline_sample_layer.h"
#include "model/layer_companions.h"
#include "model/layer_dialog.h"
#include "model/layer_kinds.h"
#include "model/optics/patterning_layer.h"

namespace {

// A kind's class with some companion members of its own; it logs each call.
class Written : public LayerBase {
 public:
  explicit Written(int k = 2) { kind = k; }
  void WriteModelBlock(std::FILE*) { log += "model;"; }
  void ReadModelBlockText(std::FILE*, const char* line) {
    log += std::string("text:") + (line != nullptr ? line : "null") + ";";
  }
  int LayerDialogCommand(LayerDialogExchange&, int control, int) {
    log += "command;";
    return control;
  }
  int EnvExchange6() { return 66; }
  std::string log;
};

// Inherits Written's members and adds one.
class Derived final : public Written {
 public:
  Derived() : Written(3) {}
  void EnvExchange2() { log += "env2;"; }
};

// A class of its own that carries kind 2's code.
class Stranger final : public LayerBase {
 public:
  Stranger() { kind = 2; }
  void WriteModelBlock(std::FILE*) { ++written; }
  int written = 0;
};

// A kind that edits through its dialog companion; it logs each call.
class Edited : public LayerBase {
 public:
  Edited() { kind = 2; }
  int LayerDialogExchangeAll(LayerDialogExchange&) {
    log += "exchange;";
    return 7;
  }
  int LayerDialogInitDisplay(LayerDialogExchange&) {
    log += "display;";
    return 8;
  }
  std::string log;
};

// Edits as Edited does, and overrides the exchange slot itself.
class EditedOwnSlot final : public Edited {
 public:
  int DialogExchangeAll(LayerDialogExchange&) override {
    log += "own;";
    return 9;
  }
};

LayerBase* MakeWritten(int kind) { return new (std::nothrow) Written(kind); }

class LayerCompanionsTest : public ::testing::Test {
 protected:
  void SetUp() override { LayerKinds_ResetForTests(); }
  void TearDown() override { LayerKinds_ResetForTests(); }
};

TEST_F(LayerCompanionsTest, TheKindsClassAnswersAndWhatItLacksIsTheBases) {
  RegisterLayerKind(2, MakeWritten, LayerCompanionsOf<Written>());
  std::unique_ptr<LayerBase> layer(CreateLayerByKind(2));
  ASSERT_NE(layer, nullptr);
  auto& w = static_cast<Written&>(*layer);
  LayerWriteModelBlock(*layer, nullptr);
  LayerReadModelBlockText(*layer, nullptr, "x");
  LayerReadModelBlock(*layer, nullptr);  // no ReadModelBlock: through its text reader
  LayerDialog dialog(*layer);
  EXPECT_EQ(LayerDialogCommandOf(*layer, dialog, 7, 0), 7);
  EXPECT_EQ(w.log, "model;text:x;text:null;command;");
  // What the class does not have: the base's answers.
  EXPECT_EQ(LayerReadMaterialBlock(*layer, nullptr, nullptr), 1);
  EXPECT_EQ(LayerConvert(*layer, 4068), 0);
  for (int pass = 1; pass <= 5; ++pass) EXPECT_EQ(LayerEnvExchange(*layer, pass), 0);
  EXPECT_EQ(LayerEnvExchange(*layer, 6), 66);
  EXPECT_EQ(w.log, "model;text:x;text:null;command;");
}

TEST_F(LayerCompanionsTest, ADerivedClassInheritsItsBasesMembers) {
  RegisterLayerCompanions(3, LayerCompanionsOf<Derived>());
  Derived d;
  LayerEnvExchange(d, 2);
  LayerWriteModelBlock(d, nullptr);
  EXPECT_EQ(d.log, "env2;model;");
  EXPECT_EQ(LayerEnvExchange(d, 6), 66);
}

TEST_F(LayerCompanionsTest, ALayerNeverReachesAnotherClassesMembers) {
  Stranger s;
  // Kind 2 belongs to Written: the stranger gets the base's behaviour.
  RegisterLayerKind(2, MakeWritten, LayerCompanionsOf<Written>());
  LayerWriteModelBlock(s, nullptr);
  EXPECT_EQ(s.written, 0);
  // Registered for its own class under some kind, it finds its own even
  // while its kind code is another class's.
  RegisterLayerCompanions(5, LayerCompanionsOf<Stranger>());
  LayerWriteModelBlock(s, nullptr);
  EXPECT_EQ(s.written, 1);
}

TEST_F(LayerCompanionsTest, TheModelsOwnKindsKeepTheirsThroughAReset) {
  RegisterLayerKind(48, MakeWritten, LayerCompanionsOf<Written>());
  LayerKinds_ResetForTests();
  AdsorbLayer a;
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  LayerWriteModelBlock(a, f);  // the adsorption layer's block, not nothing
  EXPECT_GT(std::ftell(f), 0L);
  std::fclose(f);
}

TEST_F(LayerCompanionsTest, TheBaseDialogSlotsGoToTheKindsDialogCompanion) {
  RegisterLayerCompanions(2, LayerCompanionsOf<Edited>());
  Edited e;
  LayerDialog dialog(e);
  EXPECT_EQ(e.DialogExchangeAll(dialog), 7);
  EXPECT_EQ(e.DialogInitDisplay(dialog), 8);
  EXPECT_EQ(e.log, "exchange;display;");
  // A class that overrides the slot keeps its own; the display it inherits.
  EditedOwnSlot o;
  EXPECT_EQ(o.DialogExchangeAll(dialog), 9);
  EXPECT_EQ(o.DialogInitDisplay(dialog), 8);
  EXPECT_EQ(o.log, "own;display;");
  // Without the edit side's behaviour (the optics alone) the slots do
  // nothing; ValidateInDialog is still the layer's validation.
  SetLayerDialogSlots(nullptr);
  e.log.clear();
  EXPECT_EQ(e.DialogExchangeAll(dialog), 0);
  EXPECT_EQ(e.DialogInitDisplay(dialog), 0);
  EXPECT_EQ(e.DialogProcess(dialog, 99, 0), 0);
  EXPECT_EQ(e.ValidateInDialog(dialog), e.ValidateLayer());
  EXPECT_EQ(e.log, "");
  LayerDialog_RegisterSlots();
}

TEST_F(LayerCompanionsTest, TheModelsElementClassesEditThroughTheirOwnCompanions) {
  // Before any element class registers, the kinds of the two element classes
  // of this folder already name their own companions, so their dialogs show
  // their own fields (not the element base's).
  PatterningLayer p;
  BaselineSampleLayer b;
  EXPECT_EQ(&LayerCompanionsFor(p), &LayerCompanionsOf<PatterningLayer>());
  EXPECT_EQ(&LayerCompanionsFor(b), &LayerCompanionsOf<BaselineSampleLayer>());
}

TEST_F(LayerCompanionsTest, TheKindTableMakesItsOwnKindsAndCallsNothingAbove) {
  // The table as the optics see it before the edit side registers anything.
  LayerKindTable_ResetForTests();
  LayerCompanions_ResetForTests();
  LayerKinds_OwnResetForTests();
  struct Own {
    unsigned kind;
    int made;
  };
  for (Own own : {Own{8, 8}, Own{17, 17}, Own{26, 17}, Own{27, 27}}) {
    std::unique_ptr<LayerBase> layer(CreateLayerByKind(own.kind));
    ASSERT_NE(layer, nullptr) << own.kind;
    EXPECT_EQ(layer->kind, own.made);
  }
  // The adsorbed layer is the edit side's to register: the table does not
  // reach up for it.
  EXPECT_EQ(std::unique_ptr<LayerBase>(CreateLayerByKind(48)), nullptr);
  EXPECT_EQ(std::unique_ptr<LayerBase>(CreateLayerByKeyword("adsorb")), nullptr);
  LayerKinds_RegisterOwn();
  std::unique_ptr<LayerBase> adsorbed(CreateLayerByKind(48));
  EXPECT_NE(dynamic_cast<AdsorbLayer*>(adsorbed.get()), nullptr);
}

}  // namespace

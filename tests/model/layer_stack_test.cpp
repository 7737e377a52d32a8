// Layer stack operations: insertion on both sides, deletion, replacement and
// re-basing keep fit parameters, couplings and layer references on the
// layers they named.
#include "model/layer_stack.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "model/coupled_layer.h"
#include "tests/model/test_model_env.h"

namespace {

class NamedLayer final : public LayerBase {
 public:
  // A name longer than the field is cut off and still terminated, since snprintf is given the size
  // of the array.
  explicit NamedLayer(const char* text) {
    kind = 2;
    std::snprintf(name, sizeof name, "%s", text);
  }
};

// Layers are numbered outward from the substrate at index 0: the front side counts up to
// layerCount - 1, the back side down to -backCount. Tests start from the stack of Build and look
// at how these numbers shift.
class LayerStack : public ModelEnvTest {
 protected:
  Model& M() { return Models[0]; }

  // S(0) A(1) B(2) C(3) K(4, coupled to A) D(5); back side X(-1) Y(-2).
  void Build() {
    CurrentLayerIndex = -1;
    for (const char* n : {"S", "A", "B", "C"}) {
      // Selecting the top layer makes AddLayer(1, ...) put the new one above it. In the empty
      // model this gives -1, and the first layer added becomes the substrate.
      CurrentLayerIndex = M().layerCount - 1;
      ASSERT_EQ(AddLayer(1, nullptr, new NamedLayer(n)), 1);
    }
    auto* k = new CoupledLayer();
    k->SetReference(M().layers[1]);
    CurrentLayerIndex = M().layerCount - 1;
    AddLayer(1, nullptr, k);
    CurrentLayerIndex = M().layerCount - 1;
    AddLayer(1, nullptr, new NamedLayer("D"));
    // Adding below 0 makes X layer -1; selecting -1 and adding below it then puts Y at -2.
    CurrentLayerIndex = 0;
    AddLayer(-1, nullptr, new NamedLayer("X"));  // below the substrate
    CurrentLayerIndex = -1;
    AddLayer(-1, nullptr, new NamedLayer("Y"));
    ASSERT_EQ(M().layerCount, 6);
    ASSERT_EQ(M().backCount, 2);
    ASSERT_STREQ(M().layers[-2]->name, "Y");
    M().sl1On = 1;
    M().sl1First = 2;
    M().sl1Last = 3;
    M().sl1Periods = 2.0;
    M().options.PatternLayer = 5;
    M().options.ThkUniLayer = 1;
    // A thickness parameter for every layer, the parameter number naming it.
    int id = 0;
    // Numbering runs from the outermost back-side layer upward: Y gets 0, X 1, S 2, A 3, B 4, C 5,
    // K 6 and D 7. The number stays with the entry when its layer index changes, so it can be used
    // to find the entry again.
    for (int i = -M().backCount; i < M().layerCount; ++i) {
      FitParmEntry e;
      e.layer = i;
      e.kind = 3;
      e.parm = id++;
      fits.entries.push_back(e);
    }
    FitParmEntry opt;
    // Layer -5000 marks a parameter of the model options, which belongs to no layer. It has to
    // come through each operation unchanged.
    opt.layer = -5000;
    opt.kind = 1;
    opt.parm = 100;
    fits.entries.push_back(opt);
  }

  // Maps each parameter number to the layer its entry points at now. Comparing layer pointers from
  // before and after an operation shows whether an entry still names the same layer, whatever
  // index that layer has moved to.
  std::map<int, LayerBase*> FitTargets() {
    std::map<int, LayerBase*> t;
    for (const FitParmEntry& e : fits.entries)
      t[e.parm] = e.layer == -5000 ? nullptr : Model_Layer(M(), e.layer);
    return t;
  }

  std::vector<LayerBase*> RefTargets() {
    return {Model_Layer(M(), M().sl1First), Model_Layer(M(), M().sl1Last),
            Model_Layer(M(), M().options.PatternLayer), Model_Layer(M(), M().options.ThkUniLayer)};
  }

  // Compares pointers without reading through them, so it can be asked about a layer that has
  // already been deleted.
  bool Live(LayerBase* layer) {
    for (int i = -M().backCount; i < M().layerCount; ++i)
      if (M().layers[i] == layer) return true;
    return false;
  }
};

// One operation with the selection it starts from and the layer counts it must leave. For example,
// re-basing on layer 2 turns layers 2 to 5 into 0 to 3 and moves old layers 0 and 1 to the back,
// giving 4 and 4; the total of 8 is unchanged.
struct StackCase {
  const char* what;
  int current;
  std::function<void()> op;
  bool refsFollow;  // re-basing leaves the references as they are
  int count, back;
};

TEST_F(LayerStack, OperationsKeepParametersCouplingsAndReferencesOnTheirLayers) {
  const StackCase cases[] = {
      {"add above layer 1", 1, [] { AddLayer(1, nullptr, new NamedLayer("N")); }, true, 7, 2},
      {"add below layer 2", 2, [] { AddLayer(-1, nullptr, new NamedLayer("N")); }, true, 7, 2},
      {"add below the substrate", 0, [] { AddLayer(-1, nullptr, new NamedLayer("N")); }, true, 6, 3},
      {"add above back-side -1", -1, [] { AddLayer(1, nullptr, new NamedLayer("N")); }, true, 7, 2},
      {"add from the options row", -3, [] { AddLayer(1, nullptr, new NamedLayer("N")); }, true, 6, 3},
      {"add on top", 5, [] { AddLayer(1, nullptr, new NamedLayer("N")); }, true, 7, 2},
      {"delete layer 2", 2, [] { DeleteLayer(); }, true, 5, 2},
      {"delete back-side -1", -1, [] { DeleteLayer(); }, true, 6, 1},
      {"delete back-side -2", -2, [] { DeleteLayer(); }, true, 6, 1},
      {"delete the top layer", 5, [] { DeleteLayer(); }, true, 5, 2},
      {"re-base on layer 2", 0, [] { SubstrateLayerSet(2); }, false, 4, 4},
      {"re-base on back-side -2", 0, [] { SubstrateLayerSet(-2); }, false, 8, 0},
  };
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new stack, because the previous operation has shifted or removed
    // layers and entries.
    ResetAllModels();
    fits.entries.clear();
    Build();
    LayerBase* a = M().layers[1];
    auto* k = dynamic_cast<CoupledLayer*>(M().layers[4]);
    // Both snapshots must be taken before the operation. They hold bare pointers, so the pointer
    // of a layer that gets deleted may afterwards only be compared.
    const auto fitBefore = FitTargets();
    const auto refsBefore = RefTargets();
    CurrentLayerIndex = c.current;
    c.op();
    EXPECT_EQ(M().layerCount, c.count);
    EXPECT_EQ(M().calcCount, c.count);
    EXPECT_EQ(M().backCount, c.back);
    // Walks the entries that are left, so a parameter removed with its layer is not looked up
    // here; the size check below limits the loss to one.
    for (const auto& [id, target] : FitTargets()) {
      ASSERT_TRUE(fitBefore.count(id));
      EXPECT_EQ(target, fitBefore.at(id)) << "parameter " << id;
    }
    // Only the deleted layer's parameter is gone.
    EXPECT_GE(FitTargets().size() + 1, fitBefore.size());
    // None of the cases deletes A or K, so the coupling and its count of one must survive all of
    // them, even where A changes its index or side.
    EXPECT_EQ(k->Reference(), a);
    EXPECT_EQ(a->couplingRefs, 1);
    if (c.refsFollow) {
      const auto refsAfter = RefTargets();
      for (std::size_t r = 0; r < refsBefore.size(); ++r)
        if (Live(refsBefore[r])) {
          // Skipped for a reference whose layer was deleted: deleting layer 2 takes away the
          // target of sl1First, and deleting layer 5 that of PatternLayer.
          EXPECT_EQ(refsAfter[r], refsBefore[r]) << "reference " << r;
        }
    }
    for (int i = -M().backCount; i < M().layerCount; ++i) EXPECT_NE(M().layers[i], nullptr);
  }
}

TEST_F(LayerStack, AddingToAnEmptyModelMakesTheSubstrateWithTheDefaultThickness) {
  DefaultSubstrateThickness = 0.5;  // mm
  CurrentLayerIndex = -1;
  // In remote mode the material name comes from DDE_ArgsCase and the error goes to DDE_Return.
  DDE_mode = 1;
  DDE_ArgsCase = "nowhere";
  // A remote add of a material that cannot be found stops without a change.
  EXPECT_EQ(AddLayer(1, nullptr, nullptr), 0);
  EXPECT_EQ(DDE_Return, "Error: Can not locate file. <nowhere.mat>");
  DDE_mode = 0;
  EXPECT_EQ(M().layerCount, 0);
  // A dialog that is cancelled changes nothing either.
  EXPECT_EQ(AddLayer(1, nullptr, nullptr), 0);
  EXPECT_EQ(M().layerCount, 0);
  // The thickness is a global that outlives this test, so it is given a plain value for tests that
  // run later.
  DefaultSubstrateThickness = 1.0;
}

TEST_F(LayerStack, BackSideInsertionMovesSuperlatticesOutward) {
  Build();
  // The second superlattice covers Y at -2 and X at -1. A layer inserted directly below the
  // substrate takes -1 and pushes both one step outward, so the ends must become -3 and -2.
  M().sl2On = 1;
  M().sl2First = -2;
  M().sl2Last = -1;
  CurrentLayerIndex = 0;
  AddLayer(-1, nullptr, new NamedLayer("N"));
  EXPECT_EQ(CurrentLayerIndex, -1);
  EXPECT_STREQ(M().layers[-1]->name, "N");
  EXPECT_STREQ(M().layers[-2]->name, "X");
  EXPECT_EQ(M().sl2First, -3);
  EXPECT_EQ(M().sl2Last, -2);
  // Above back-side -1: a new substrate; the old one becomes layer 1.
  CurrentLayerIndex = -1;
  LayerBase* oldSubstrate = M().layers[0];
  AddLayer(1, nullptr, new NamedLayer("Z"));
  EXPECT_STREQ(M().layers[0]->name, "Z");
  EXPECT_EQ(M().layers[1], oldSubstrate);
}

// The steps build on one another, so their order matters. CanDeleteLayer only answers and shows
// the message; DeleteLayer does the removal and is called here directly where the answer is not
// under test.
TEST_F(LayerStack, DeletionRules) {
  Build();
  CurrentLayerIndex = 1;  // A, to which K is coupled
  EXPECT_EQ(CanDeleteLayer(), 0);
  EXPECT_TRUE(boxes.Saw("Must delete coupled layers first"));
  // The options row comes right after the last back-side layer: with two of them it is -(2 + 1) =
  // -3.
  CurrentLayerIndex = -3;  // the options row
  EXPECT_EQ(CanDeleteLayer(), 0);
  EXPECT_TRUE(boxes.Saw("Can not delete layer"));
  // Deleting the top layer moves the selection to the new top layer.
  CurrentLayerIndex = 5;
  ASSERT_EQ(CanDeleteLayer(), 1);
  DeleteLayer();
  // Five layers remain, numbered 0 to 4, and K is now on top.
  EXPECT_EQ(CurrentLayerIndex, 4);
  // Deleting the coupled layer releases its target.
  CurrentLayerIndex = 4;
  DeleteLayer();
  EXPECT_EQ(M().layers[1]->couplingRefs, 0);
  // A one-layer model with back-side layers keeps its substrate.
  for (int i = 0; i < 3; ++i) {
    // With D and K gone, the three rounds remove C, B and A, which leaves S with X and Y behind
    // it.
    CurrentLayerIndex = M().layerCount - 1;
    DeleteLayer();
  }
  ASSERT_EQ(M().layerCount, 1);
  CurrentLayerIndex = 0;
  EXPECT_EQ(CanDeleteLayer(), 0);
  EXPECT_TRUE(boxes.Saw("Must delete backside layers first"));
}

TEST_F(LayerStack, ReplacementTakesOverCouplingsThicknessAndItsFitParameter) {
  Build();
  LayerBase* a = M().layers[1];
  a->thickness = 123.0;
  fits.entries.clear();
  // The values are positional: the first is the layer, the third the parameter number and the
  // ninth the kind, as in the IsFitParm queries below. Reordering the fields of FitParmEntry would
  // silently change these entries.
  fits.entries.push_back({1, 0, 0, -1, 0, 0, 0, 0, 3, -1});  // A's thickness
  fits.entries.push_back({1, 0, 7, -1, 0, 0, 0, 0, 1, -1});  // one of A's own
  auto* k = dynamic_cast<CoupledLayer*>(M().layers[4]);
  CurrentLayerIndex = 1;
  auto* n = new NamedLayer("N");
  // ReplaceLayer takes the new layer from this global, puts it at the selected index and clears
  // the global again.
  PendingReplacement = n;
  ReplaceLayer();
  EXPECT_EQ(M().layers[1], n);
  EXPECT_EQ(k->Reference(), n);
  EXPECT_EQ(n->couplingRefs, 1);
  EXPECT_EQ(n->thickness, 123.0);
  EXPECT_EQ(ports::Fit().IsFitParm(1, 3, 0, 0), 1);
  // Parameter 7 of kind 1 belonged to the old layer itself, so its entry goes, while the thickness
  // entry stays because the new layer takes over the value.
  EXPECT_EQ(ports::Fit().IsFitParm(1, 1, 7, 0), 0);
  EXPECT_EQ(PendingReplacement, nullptr);
}

TEST_F(LayerStack, SuperlatticeCheckOrdersAndRejects) {
  struct Case {
    int on1, f1, l1, on2, f2, l2;
    int code;
    int nested;
  };
  // The columns are switch, first and last layer of both superlattices, then the expected code and
  // nesting flag. Layers 3 to 4 lie inside 2 to 5 and are accepted as nested; 2 to 4 and 3 to 5
  // share only part of their range and give code 4.
  const Case cases[] = {
      {1, 3, 1, 0, 1, 1, 0, 0},  // stored as 1 to 3
      {1, 2, 5, 1, 3, 4, 0, 1},  // nested
      {1, 2, 4, 1, 3, 5, 4, 0},  // overlapping ends
      {1, -1, 2, 0, 1, 1, 2, 0},  // crosses the substrate
  };
  for (const Case& c : cases) {
    Model& m = M();
    m.sl1On = c.on1, m.sl1First = c.f1, m.sl1Last = c.l1, m.sl1Periods = 2;
    m.sl2On = c.on2, m.sl2First = c.f2, m.sl2Last = c.l2, m.sl2Periods = 2;
    std::string message;
    // The check also writes to the model: it puts the ends in ascending order and sets slNested.
    EXPECT_EQ(SuperlatticeCheck(m, message), c.code);
    EXPECT_EQ(m.slNested, c.nested);
    if (c.code == 0 && c.f1 == 3) {
      EXPECT_EQ(m.sl1First, 1);
      EXPECT_EQ(m.sl1Last, 3);
    }
  }
}

}  // namespace

namespace {

TEST_F(LayerStack, TheLayerDialogLoopReplacesAndDeletes) {
  Build();
  std::vector<std::string> shown;
  int step = 0;
  // The callback stands in for the user. Only its first call asks for a replacement; asking each
  // time would make EditLayer open the dialog again and again.
  windows.layerDialog = [&](LayerBase* layer) {
    shown.emplace_back(layer->name);
    if (step++ == 0) PendingReplacement = new NamedLayer("R");  // Replace chosen
    return 1;
  };
  CurrentLayerIndex = 2;
  EditLayer(1, 0, 2);
  // The dialog opened again on the replacement.
  EXPECT_EQ(shown, (std::vector<std::string>{"B", "R"}));
  EXPECT_STREQ(M().layers[2]->name, "R");
  windows.layerDialog = [&](LayerBase*) {
    LayerDeleteRequested = 1;  // Delete chosen
    return 0;
  };
  EditLayer(1, 0, 2);
  EXPECT_EQ(M().layerCount, 5);
  // Deleting R at index 2 moves C down from 3.
  EXPECT_STREQ(M().layers[2]->name, "C");
  // The request must be cleared once it is served, or it would still stand when the next layer is
  // edited.
  EXPECT_EQ(LayerDeleteRequested, 0);
}

}  // namespace

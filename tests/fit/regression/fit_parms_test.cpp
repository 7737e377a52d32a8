// The fit-parameter list: adding, removing and coupling entries, the order
// of the per-wavelength entries, the layer shift, and the expansion into
// names and per-wavelength parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fit_port.h"
#include "core/float_error.h"
#include "layers/dispersion/formula_equation.h"
#include "layers/dispersion/formula_functions.h"
#include "model/optics/calc_context.h"
#include "tests/fit/regression/fit_fixture.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_store.h"

namespace {

constexpr int kThick = static_cast<int>(FitParmKind::Thickness);
constexpr int kN = static_cast<int>(FitParmKind::OptConstN);
constexpr int kK = static_cast<int>(FitParmKind::OptConstK);
constexpr int kLayerParm = static_cast<int>(FitParmKind::LayerParm);
constexpr int kAngle = static_cast<int>(FitParmKind::AngleOffset);

class FitParmList_ : public FitFixture {
 protected:
  // The list as (layer, kind, coupling) triples.
  std::vector<std::vector<int>> Entries() {
    std::vector<std::vector<int>> out;
    for (int i = 0; i < FitParmList.count; ++i) {
      const FitParm& e = FitParmList.entries[i];
      out.push_back({e.layerIndex, e.kind, e.coupling});
    }
    return out;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    const FitParmSet& parms = ProgramFitProblem().parms;
    for (int i = 0; i < parms.nfit; ++i) out.emplace_back(parms.records[i].name);
    return out;
  }
  void Add(int layer, int kind, int coupling = -1, int model = 0, int parm = 0) {
    ASSERT_EQ(FitParmAddRemove(layer, kind, parm, model, 1, 0.0f, 10.0f, 0.1f, coupling, 2.0f), 1);
  }
};

TEST_F(FitParmList_, AddKeepsPerWavelengthEntriesLastAndCouplingsOnTheirTargets) {
  Add(1, kThick);         // 0
  Add(2, kN);             // 1
  Add(2, kThick);         // goes before the n entry: 1, n moves to 2
  EXPECT_EQ(Entries(), (std::vector<std::vector<int>>{{1, kThick, -1}, {2, kThick, -1}, {2, kN, -1}}));
  Add(0, kK, 2);          // couples to the n entry (index 2)
  // Inserted at 2: the coupling to index 2 now points at 3; the new entry's
  // own coupling is taken as given (an offset coupling to the k entry).
  Add(1, kLayerParm, 20004, 0, 3);
  EXPECT_EQ(Entries(), (std::vector<std::vector<int>>{{1, kThick, -1},
                                                       {2, kThick, -1},
                                                       {1, kLayerParm, 20004},
                                                       {2, kN, -1},
                                                       {0, kK, 3}}));
  // An entry already there is not added twice.
  EXPECT_EQ(FitParmAddRemoveDefault(1, kThick, 0, 0, 1), 0);
  EXPECT_EQ(IsFitParm(2, kN, 0, 0), 1);
  EXPECT_EQ(IsFitParm(2, kN, 0, 1), 0);
}

TEST_F(FitParmList_, RemoveUncouplesTheTargetAndLowersLaterTargets) {
  struct Case {
    int removeIndex;
    int coupling;  // of the entry that stays last
    int expected;
  };
  for (const Case& c : {Case{2, 20002, -1}, Case{1, 20002, 20001}, Case{1, 3, 2}, Case{3, 1, 1}}) {
    FitParmList_Clear(ProgramFitProblem());
    Add(0, kThick);
    Add(1, kThick);
    Add(2, kThick);
    Add(-1, kThick);
    Add(-2, kThick, c.coupling);
    const FitParm removed = FitParmList.entries[c.removeIndex];
    EXPECT_EQ(FitParmAddRemove(removed.layerIndex, kThick, 0, 0, 0, 0, 0, 0, -1, 1), 1);
    EXPECT_EQ(FitParmList.count, 4);
    EXPECT_EQ(FitParmList.entries[3].coupling, c.expected) << "remove " << c.removeIndex;
  }
  // Kind 0 removes the first entry of that layer and model, whatever its kind.
  FitParmList_Clear(ProgramFitProblem());
  Add(1, kN);
  Add(1, kThick);
  EXPECT_EQ(FitParmAddRemove(1, 0, 0, 0, 0, 0, 0, 0, -1, 1), 1);
  EXPECT_EQ(Entries(), (std::vector<std::vector<int>>{{1, kN, -1}}));
  EXPECT_EQ(FitParmAddRemove(7, 0, 0, 0, 0, 0, 0, 0, -1, 1), 0);
}

TEST_F(FitParmList_, LayerShiftRenumbersTheEntriesBeyondThePosition) {
  Add(-3, kThick);
  Add(-1, kThick);
  Add(1, kThick);
  Add(2, kThick);
  Add(NoLayer, kAngle);
  Add(2, kThick, -1, 1);  // another model: untouched
  FitParmLayerShift(-2, 0, 1);
  FitParmLayerShift(2, 0, 1);
  EXPECT_EQ(Entries(), (std::vector<std::vector<int>>{{-4, kThick, -1},
                                                       {-1, kThick, -1},
                                                       {1, kThick, -1},
                                                       {3, kThick, -1},
                                                       {NoLayer, kAngle, -1},
                                                       {2, kThick, -1}}));
  FitParmLayerShift(1, 0, 0);
  EXPECT_EQ(FitParmList.entries[2].layerIndex, 0);
  EXPECT_EQ(FitParmList.entries[3].layerIndex, 2);
}

TEST_F(FitParmList_, InsertingAndDeletingALayerThroughThePortRenumbers) {
  Add(1, kThick);
  Add(2, kThick);
  // What the model editor does when a layer goes in at 2 and comes out again.
  ports::Fit().ShiftLayers(2, 0, 1);
  EXPECT_EQ(FitParmList.entries[0].layerIndex, 1);
  EXPECT_EQ(FitParmList.entries[1].layerIndex, 3);
  ports::Fit().ShiftLayers(2, 0, 0);
  EXPECT_EQ(FitParmList.entries[1].layerIndex, 2);
}

TEST_F(FitParmList_, NamesOnlyAndFullExpansion) {
  FitParmSet& parms = ProgramFitProblem().parms;
  Grid(3, 50);
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  ASSERT_EQ(ProgramFitProblem().wvls.nwvl, 50);
  ASSERT_EQ(FitParmAddRemoveDefault(1, kThick, 0, 0, 1), 1);
  ASSERT_EQ(FitParmAddRemoveDefault(2, kN, 0, 0, 1), 1);
  ASSERT_EQ(FitParmAddRemoveDefault(2, kN, 0, 2, 1), 1);  // model slot 2 has no layers
  ASSERT_EQ(FitParmAddRemoveDefault(NoLayer, kAngle, 5, 0, 1), 1);
  ASSERT_EQ(FitParmAddRemoveDefault(0, kThick, 0, 0, 1), 1);
  ASSERT_EQ(FitParmExpandNames(ProgramFitProblem()), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Thick.1", "?ANGLE5", "Thick.0", "n.2", "?OTHER_-3"}));
  EXPECT_EQ(parms.records[1].coupling, -2);
  // A thickness step is relative on the substrate and absolute above it.
  EXPECT_GT(parms.records[2].step, 0.0f);
  EXPECT_LT(parms.records[0].step, 0.0f);

  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  ASSERT_EQ(parms.nfit, 3 + 50 + 1);
  for (int w = 0; w < 50; ++w) {
    EXPECT_EQ(parms.records[3 + w].coupling, -1);
    EXPECT_EQ(parms.records[3 + w].wvl, 3000.0f + 100.0f * w);
  }
  EXPECT_STREQ(parms.records[3].name, "n.3000.2");
  EXPECT_STREQ(parms.records[52].name, "n.7900.2");
  // The values are the layer's table entries, made from its own constants.
  LayerBase* layer = Model_Layer(Models[0], 2);
  EXPECT_EQ(parms.records[4].value, &layer->gridTable[1].re);
  EXPECT_NEAR(FitParmValueAt(ProgramFitProblem(), 4), LayerNAt(CalcCx(), layer, 3100.0).re, 1e-12);
  EXPECT_EQ(FitParmValueAt(ProgramFitProblem(), -1), 0.0);
  EXPECT_EQ(FitParmValueAt(ProgramFitProblem(), parms.nfit), 0.0);
  // One fit wavelength only.
  ASSERT_EQ(FitParmExpandAt(ProgramFitProblem(), 7), 1);
  EXPECT_EQ(Names()[3], "n.3700.2");
}

TEST_F(FitParmList_, EpsilonFormNamesCarryTheModelSuffix) {
  OptConstForm = 0;
  Build(2, 3);
  ASSERT_EQ(FitParmAddRemoveDefault(2, kN, 0, 2, 1), 1);
  ASSERT_EQ(FitParmExpandNames(ProgramFitProblem()), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"e1.2-3"}));
  float lower, upper, step;
  FitParmDefaultBounds(2, kN, 0, 2, &lower, &upper, &step);
  EXPECT_EQ(lower, -1000.0f);
  Clear(2);
}

TEST_F(FitParmList_, LayerParameterNamesComeFromTheLayer) {
  FitParmSet& parms = ProgramFitProblem().parms;
  ASSERT_EQ(FitParmAddRemoveDefault(1, kLayerParm, 1, 1, 1), 1);
  ASSERT_EQ(FitParmAddRemoveDefault(1, kLayerParm, 99, 0, 1), 1);
  ASSERT_EQ(FitParmExpandNames(ProgramFitProblem()), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Bn.1-2", "?OTHER_"}));
  EXPECT_EQ(parms.records[1].coupling, -2);
  auto* cauchy = static_cast<CauchyLayer*>(Model_Layer(Models[1], 1));
  EXPECT_EQ(parms.records[0].value, &cauchy->B);
}

TEST_F(FitParmList_, AFullListIsRefusedWithItsMessage) {
  FitParmLimits = {10, 10, 10};
  FitParmCapacity = 10;
  FitArraysAllocate();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(FitParmAddRemoveDefault(i, kThick, 0, 0, 1), 1);
  EXPECT_EQ(FitParmAddRemoveDefault(10, kThick, 0, 0, 1), 0);
  EXPECT_EQ(FitParmList.count, 10);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "Absolute Maximum # of fit parameters exceeded");
  // Ten entries fill the expanded arrays: the expansion is refused.
  boxes.clear();
  EXPECT_EQ(FitParmExpandNames(ProgramFitProblem()), 0);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "Absolute Maximum # of fit parameters exceeded during expansion for fitting.");
}

TEST_F(FitParmList_, TheListGrowsInStepsWhileItMay) {
  FitParmSet& parms = ProgramFitProblem().parms;
  FitParmLimits = {10, 1000, 1000};
  FitParmCapacity = 10;
  FitArraysAllocate();
  for (int i = 0; i < 25; ++i) ASSERT_EQ(FitParmAddRemoveDefault(i, kThick, 0, 0, 1), 1);
  EXPECT_GE(FitParmCapacity.load(), 25);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(FitParmExpandNames(ProgramFitProblem()), 1);
  EXPECT_EQ(parms.nfit, 25);
}

TEST_F(FitParmList_, FitParmIsReadThroughThePort) {
  ASSERT_EQ(FitParmAddRemoveDefault(1, kThick, 0, 0, 1), 1);
  ASSERT_EQ(FitParmExpandNames(ProgramFitProblem()), 1);
  double value = -1.0;
  ASSERT_TRUE(ports::Fit().ExpandedParmValue(0, &value));
  EXPECT_EQ(value, 200.0);
  ASSERT_TRUE(ports::Fit().ExpandedParmValue(1, &value));
  EXPECT_EQ(value, 0.0);
}

TEST_F(FitParmList_, TheFormulaLanguageReadsExpandedValues) {
  ASSERT_EQ(FitParmAddRemoveDefault(2, kThick, 0, 0, 1), 1);
  ASSERT_EQ(FitParmExpandNames(ProgramFitProblem()), 1);
  ParamEquation eq;
  ParamEquation_Setup(&eq, "Wvl", nullptr, nullptr, "Wavelength");
  ParamEquation_SetText(&eq, "2*FITPARM(0)+FITPARM(5)");
  ASSERT_EQ(Equation_Compile(&eq, nullptr, nullptr), 1);
  const Complex r = Equation_Evaluate(CalcCx(), &eq, {0.0, 1.0});
  EXPECT_EQ(r.re, 600.0);  // layer 2 is 300 thick; index 5 is outside: 0
  EXPECT_EQ(FloatErrorFlag, 0);
  FloatErrorReset();
}

TEST_F(FitParmList_, AFunctionOfTimeDrivesItsParameter) {
  FitParmSet& parms = ProgramFitProblem().parms;
  ASSERT_EQ(FitParmAddRemoveDefault(1, kThick, 0, 0, 1), 1);
  const int slot = FtStore_Add();
  ASSERT_GE(slot, 0);
  FtStore_At(slot)->active = 1;
  FitParmList.ftLink[0] = slot;
  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  EXPECT_EQ(parms.records[0].coupling, -3);
  EXPECT_EQ(FtStore_At(slot)->target, &Model_Layer(Models[0], 1)->thickness);
  EXPECT_EQ(FtStore_At(slot)->flatIndex, 0);
  // Removing the entry removes its function.
  ASSERT_EQ(FitParmAddRemoveDefault(1, kThick, 0, 0, 0), 1);
  EXPECT_EQ(FtStore_At(slot), nullptr);
}

TEST_F(FitParmList_, FunctionStoreEntriesExpandThroughTheStore) {
  FitParmSet& parms = ProgramFitProblem().parms;
  constexpr int kFt = static_cast<int>(FitParmKind::FtStoreParm);
  // The first node time (the store itself drops the inner ones while no
  // piecewise function uses them).
  ASSERT_EQ(FitParmAddRemoveDefault(NoLayer, kFt, 0, 0, 1), 1);
  ASSERT_EQ(FitParmAddRemoveDefault(NoLayer, kFt, 9999, 0, 1), 1);  // no such quantity
  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  ASSERT_EQ(parms.nfit, 2);
  EXPECT_STREQ(parms.records[0].name, "NodePos0.Ft");
  EXPECT_EQ(parms.records[0].value, &FtStore.nodeTimes[0]);
  EXPECT_EQ(parms.records[0].coupling, -2);  // no piecewise function uses it
  EXPECT_STREQ(parms.records[1].name, "?OTHER_Ft");
  // While the store is locked its entries are left out.
  FtStore.excludeFlag = 1;
  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  EXPECT_EQ(parms.nfit, 0);
}

int g_invalidations = 0;

TEST_F(FitParmList_, EveryChangeForgetsTheFitResults) {
  g_invalidations = 0;
  SetFitStateInvalidateHook([] { ++g_invalidations; });
  PtByPtCount = 5;
  ASSERT_EQ(FitParmAddRemoveDefault(1, kThick, 0, 0, 1), 1);
  EXPECT_EQ(PtByPtCount, 0);
  EXPECT_EQ(g_invalidations, 1);
  EXPECT_EQ(FitParmAddRemoveDefault(1, kThick, 0, 0, 1), 0);  // no change, nothing forgotten
  EXPECT_EQ(g_invalidations, 1);
  FitParmLayerShift(0, 0, 1);
  FitParmAddRemoveDefault(2, kThick, 0, 0, 0);
  EXPECT_EQ(g_invalidations, 3);
}

}  // namespace

// The engine expands the list its problem names, and only that one: the
// program's problem names the program's list (a fresh problem included), a
// problem of its own names its own list or none.
TEST_F(FitParmList_, AProblemExpandsTheListItNamesAndLeavesTheProgramsAlone) {
  EXPECT_EQ(ProgramFitProblem().list, &FitParmList);
  ProgramFitProblem_ResetForTests();
  EXPECT_EQ(ProgramFitProblem().list, &FitParmList);
  Add(1, kThick);
  ASSERT_EQ(FitParmExpandNames(ProgramFitProblem()), 1);
  ASSERT_EQ(Names(), std::vector<std::string>{"Thick.1"});

  FitParmListRecord own;
  ASSERT_TRUE(FitParmList_Allocate(own, 4));
  own.entries[0] = FitParm{NoLayer, 0, 0, -1, 1, -5.0f, 5.0f, 1.0f, 0.001f, kAngle};
  own.entries[1] = FitParm{NoLayer, 0, 0, -1, 1, 0.0f, 1.0f, 1.0f, 0.1f, 99};
  own.entries[2] = FitParm{NoLayer, 0, 0, -1, 1, 0.0f, 1.0f, 1.0f, 0.1f, kN};
  own.entries[3] = FitParm{NoLayer, 0, 1, 0, 1, 0.0f, 1.0f, 2.0f, 0.1f, kAngle};  // on entry 0
  own.ftLink[0] = own.ftLink[1] = own.ftLink[2] = own.ftLink[3] = -1;
  own.count = 4;
  FitProblem mine;
  mine.list = &own;
  ASSERT_EQ(FitParmExpandNames(mine), 1);
  ASSERT_EQ(mine.parms.nfit, 4);
  // Its own list was put in order (the n entry last, the coupling following
  // its target); the unknown kind points at its own list's spare value.
  EXPECT_STREQ(mine.parms.records[0].name, "Angle0");
  EXPECT_EQ(mine.parms.records[0].value, &mine.wvls.angleValue[0]);
  EXPECT_STREQ(mine.parms.records[1].name, "?TYPE99_");
  EXPECT_EQ(mine.parms.records[1].value, &own.unknownValue);
  EXPECT_STREQ(mine.parms.records[2].name, "Angle1");
  EXPECT_EQ(mine.parms.records[2].coupling, 0);
  EXPECT_EQ(own.entries[3].kind, kN);
  // The program's list and its expansion are as they were.
  EXPECT_EQ(Entries(), (std::vector<std::vector<int>>{{1, kThick, -1}}));
  EXPECT_EQ(Names(), std::vector<std::string>{"Thick.1"});
  // Emptying its list empties its own only.
  FitParmList_Clear(mine);
  EXPECT_EQ(own.count, 0);
  EXPECT_EQ(FitParmList.count, 1);

  // A problem with no list has nothing to expand.
  FitProblem none;
  ASSERT_EQ(FitParmExpandNames(none), 1);
  EXPECT_EQ(none.parms.nfit, 0);
  FitParmList_Free(own);
}

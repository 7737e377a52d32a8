// Functions of time of fit parameters: the value F(t) of formula and
// piecewise functions, the store's slots and its agreement with the
// fit-parameter list, the kind-8 parameter numbers and the model-file block.
#include "layers/dispersion/time_parm_functions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/float_error.h"
#include "data/data_set.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_context.h"
#include "model/model_editor.h"
#include "model/model_file.h"
#include "tests/layers/dispersion/alloc_counter.h"
#include "tests/layers/dispersion/fit_list_forward.h"
#include "tests/model/test_model_env.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_paths.h"

namespace {

// Checks functions that drive fit parameters over time, all kept in one program-wide store,
// FtStore. A test adds a function, fills in its equation or its node values, and reads F(t) from
// TimeParmLayer_Value or lets the fit port write it to the function's target. Node times, node
// count, time factor and named parameters sit in the store and are shared by its functions; node
// values, bounds and the active flag sit in each function. FtStore_Refresh brings the store and
// the fit list into agreement, so tests fill both before calling it. The fixture empties the store
// around each test, since slots and shared values would otherwise carry over.
class TimeFunctions : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    FloatErrorReset();
    FtStore_ResetForTests();
    ASSERT_EQ(FtStore_Alloc(4), 1);
  }
  void TearDown() override {
    FtStore_ResetForTests();
    CalcContext_ResetForTests();
    FloatErrorReset();
    ModelEnvTest::TearDown();
  }
  // A piecewise function with `n` nodes in use.
  TimeParmLayer* Piecewise(int n) {
    // The slot number, not a pointer, is what the store hands out; a negative one means that the
    // add failed.
    const int slot = FtStore_Add();
    EXPECT_GE(slot, 0);
    TimeParmLayer* fn = FtStore_At(slot);
    fn->mode = 1;
    // The count goes to the store, so a second call with another `n` would change the nodes in use
    // of the first function too.
    FtStore.nodeCount = n;
    return fn;
  }
  // The size is asked first, so an empty list answers false without a call of the port.
  bool Listed(int p) { return fits.entries.size() && ports::Fit().IsFitParm(kFtNoLayer, 8, p, 0) != 0; }
  void List(int p) { ports::Fit().AddRemoveDefault(kFtNoLayer, 8, p, 0, 1); }
};

// With two nodes in use the store reads slots 0 and 7, not 0 and 1. The slope is (3 - 1) / 10 =
// 0.2, so t = 20 gives 1 + 0.2 * 20 = 5 and t = -10 gives 1 - 2 = -1: the line goes on past its
// ends and is not held there.
TEST_F(TimeFunctions, TwoNodesExtrapolateTheirSegmentOnBothSides) {
  TimeParmLayer* fn = Piecewise(2);
  FtStore.nodeTimes[0] = 0.0;
  FtStore.nodeTimes[7] = 10.0;
  fn->nodeValues[0] = 1.0;
  fn->nodeValues[7] = 3.0;
  const double cases[][2] = {{5.0, 2.0}, {20.0, 5.0}, {-10.0, -1.0}, {0.0, 1.0}, {10.0, 3.0}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(TimeParmLayer_Value(CalcCx(), fn, c[0]), c[1]) << c[0];
}

// Slots 3 to 6 hold 100 and -50, which would show in the results if an unused node were read. The
// last segment runs from (3, 2) to (5, 6) with slope 2, so t = 4 gives 4 and t = 7 gives 6 + 2 * 2
// = 10; the first, also of slope 2, gives -2 at t = -1.
TEST_F(TimeFunctions, FourNodesUseNodesZeroOneTwoAndTheEnd) {
  TimeParmLayer* fn = Piecewise(4);
  const double times[8] = {0, 1, 3, 100, 100, 100, 100, 5};
  const double values[8] = {0, 2, 2, -50, -50, -50, -50, 6};
  for (int i = 0; i < 8; ++i) {
    FtStore.nodeTimes[i] = times[i];
    fn->nodeValues[i] = values[i];
  }
  const double cases[][2] = {{0.5, 1.0}, {2.0, 2.0}, {4.0, 4.0}, {7.0, 10.0}, {-1.0, -2.0}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(TimeParmLayer_Value(CalcCx(), fn, c[0]), c[1]) << c[0];
}

// The last segment, from slot 1 to slot 7, has no length because both nodes lie at 2.0, so a slope
// would divide by zero. The value past it is the mean of the two nodes, (4 + 8) / 2 = 6.
TEST_F(TimeFunctions, NodesAtOneTimeGiveTheMeanAndOneNodeIsConstant) {
  TimeParmLayer* fn = Piecewise(3);
  FtStore.nodeTimes[0] = 0.0;
  FtStore.nodeTimes[1] = 2.0;
  FtStore.nodeTimes[7] = 2.0;
  fn->nodeValues[0] = 0.0;
  fn->nodeValues[1] = 4.0;
  fn->nodeValues[7] = 8.0;
  EXPECT_DOUBLE_EQ(TimeParmLayer_Value(CalcCx(), fn, 3.0), 6.0);
  // A single node has no segment: its value everywhere.
  FtStore.nodeCount = 1;
  // With one node in use the value comes from slot 0; slot 7 still holds 8 and must not count.
  fn->nodeValues[0] = 2.5;
  for (double t : {-100.0, 0.0, 1.0, 1e6})
    EXPECT_DOUBLE_EQ(TimeParmLayer_Value(CalcCx(), fn, t), 2.5);
}

// The formula gets t times the store's factor: 1 * 60 makes 2*time 120, and 30 / 60 = 0.5 makes it
// 1.
TEST_F(TimeFunctions, FormulaSeesTheTimeInItsUnit) {
  TimeParmLayer* fn = FtStore_At(FtStore_Add());
  ParamEquation_SetText(&fn->equation, "2*time");
  ASSERT_EQ(Equation_Compile(&fn->equation, nullptr, nullptr), 1);
  FtStore.timeScale = 60.0;  // seconds
  EXPECT_DOUBLE_EQ(TimeParmLayer_Value(CalcCx(), fn, 1.0), 120.0);
  FtStore.timeScale = 1.0 / 60.0;
  EXPECT_DOUBLE_EQ(TimeParmLayer_Value(CalcCx(), fn, 30.0), 1.0);
}

TEST_F(TimeFunctions, ApplyingClampsToTheBoundsButTheValueIsNot) {
  TimeParmLayer* fn = FtStore_At(FtStore_Add());
  ParamEquation_SetText(&fn->equation, "80");
  ASSERT_EQ(Equation_Compile(&fn->equation, nullptr, nullptr), 1);
  double thickness = 10.0;
  fn->target = &thickness;
  fn->lowerBound = 0.0;
  fn->upperBound = 50.0;
  // The bounds 0 to 50 are already set here, yet the value stays 80: the clamp belongs to writing
  // the target, not to evaluating.
  EXPECT_DOUBLE_EQ(TimeParmLayer_Value(CalcCx(), fn, 3.0), 80.0);
  // The fit calls below must reach the time function store, so its port stands in as the fit port
  // for this scope. It is declared before the guard and so outlives it.
  FitParmFunctionStorePort store;
  zt::ScopedPort<FitPort> scoped(store);
  ASSERT_EQ(ports::Fit().TimeFunctionsInUse(), 1);
  ports::Fit().ApplyTimeFunctions(3.0);
  EXPECT_DOUBLE_EQ(thickness, 50.0);
  // The same 80 now lies under the range and is raised to the lower bound, so both ends of the
  // clamp are covered.
  fn->lowerBound = 90.0;
  fn->upperBound = 100.0;
  ports::Fit().ApplyTimeFunctions(3.0);
  EXPECT_DOUBLE_EQ(thickness, 90.0);
}

// A formula that cannot be evaluated at a point's time shows no box while
// the point is computed: the port answers the failure's code and the text the
// box always had (the entry of the calculation shows it), and the target
// takes the fall-back value as before. Outside the point calculation the
// evaluation still shows its box.
TEST_F(TimeFunctions, AFailingFormulaGivesItsReasonInsteadOfABox) {
  TimeParmLayer* fn = FtStore_At(FtStore_Add());
  ParamEquation_SetText(&fn->equation, "ln(0)");
  ASSERT_EQ(Equation_Compile(&fn->equation, nullptr, nullptr), 1);
  double thickness = 10.0;
  fn->target = &thickness;
  // A lower bound above the upper one switches the clamp off, so the fall-back value can reach the
  // target unchanged.
  fn->lowerBound = 1.0;  // no bounds
  fn->upperBound = 0.0;
  FitParmFunctionStorePort store;
  zt::ScopedPort<FitPort> scoped(store);
  // Emptied first, so that the check for no boxes speaks of this application alone.
  boxes.boxes.clear();
  std::string failure;
  // With a string passed, the failure comes back as code 1 and its text instead of going to a
  // message box.
  EXPECT_EQ(ports::Fit().ApplyTimeFunctions(3.0, &failure), 1);
  EXPECT_EQ(failure, "Equation Error #8, StackPtr=1");
  EXPECT_DOUBLE_EQ(thickness, kEqnFailValue.re);
  EXPECT_TRUE(boxes.boxes.empty());
  // The failed logarithm must not leave the floating-point error flag set, or a later calculation
  // could take the error for its own.
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  // Evaluated for a point of its own, the failure is told to the model's
  // message sink, which the program shows as a box.
  SetModelMessageSink(ModelMessageBoxes);
  // The point's status starts afresh, so that the code read from it below belongs to this
  // evaluation.
  StartPointStatus(CalcCx());
  EXPECT_DOUBLE_EQ(TimeParmLayer_Value(CalcCx(), fn, 3.0), kEqnFailValue.re);
  // The sink is program-wide, so it is taken out before the checks.
  SetModelMessageSink(nullptr);
  EXPECT_TRUE(boxes.Saw("Equation Error #8, StackPtr=1"));
  EXPECT_EQ(FailedPointStatus(CalcCx()).code, 1);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
}

TEST_F(TimeFunctions, FirstFunctionSpreadsTheNodesOverTheDataTimes) {
  DataSet_Allocate(&ExpData[0], 0, 0);
  ASSERT_NE(ExpData[0].points, nullptr);
  ExpData[0].numPoints = 3;
  // The times are out of order on purpose: the range 2 to 12 has to come from the smallest and
  // largest value, not from the first and last point.
  const float times[] = {4.0f, 2.0f, 12.0f};
  for (int i = 0; i < 3; ++i) ExpData[0].points[i].time = times[i];
  FtTimeUnit = 0;
  const int slot = FtStore_Add();
  // The data goes away once the nodes are placed, which also gives the second half of the test its
  // case without data.
  ExpData[0].numPoints = 0;
  DataSets_ResetForTests();
  TimeParmLayer* fn = FtStore_At(slot);
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->active, 1);
  EXPECT_EQ(fn->index, slot);
  EXPECT_EQ(FtTimeUnit, 1);
  for (int j = 0; j < kFtNodes; ++j) {
    // Inner nodes stand 15 % of the range apart, counted from its start: node 1 at 2 + 1.5 = 3.5
    // and node 6 at 11. Node 7 is put on the last time, 12, and does not follow the 15 % step,
    // which would give 12.5.
    EXPECT_DOUBLE_EQ(FtStore.nodeTimes[j], j >= 7 ? 12.0 : 2.0 + 0.15 * j * 10.0) << j;
    EXPECT_DOUBLE_EQ(fn->nodeValues[j], 2.0);
  }
  // Without data the range is 0 to 1.
  FtStore_Clear();
  FtStore_Alloc(4);
  FtStore_Add();
  EXPECT_DOUBLE_EQ(FtStore.nodeTimes[7], 1.0);
}

// Slots 0 to 4 fill the first capacity, so the sixth add returns 5 and grows the store to 10.
// After slot 2 is removed the next add returns 2 rather than 6: a hole is filled before the end is
// used, and the other functions keep their numbers.
TEST_F(TimeFunctions, StoreGrowsByFiveAndReusesFreedSlots) {
  const int capacity = FtStore.capacity;  // 4 asked, one spare
  EXPECT_EQ(capacity, 5);
  for (int i = 0; i < capacity; ++i) EXPECT_EQ(FtStore_Add(), i);
  EXPECT_EQ(FtStore_Add(), capacity);
  EXPECT_EQ(FtStore.capacity, capacity + 5);
  EXPECT_EQ(FtStore.functionCount, capacity + 1);
  EXPECT_EQ(FtStore_Remove(2), 0);
  EXPECT_EQ(FtStore_At(2), nullptr);
  EXPECT_EQ(FtStore_Add(), 2);
  EXPECT_EQ(FtStore_Remove(-1), -1);
  // The capacity itself is the first number past the slots, so it is refused like a negative one.
  EXPECT_EQ(FtStore_Remove(FtStore.capacity), -1);
}

TEST_F(TimeFunctions, AllocationFailuresAreReportedAndRefused) {
  // Five functions fill the store, so the next add has to grow it and meets the failing allocation
  // there.
  for (int i = 0; i < 5; ++i) FtStore_Add();
  // The grown slot array cannot be had: nothing changes.
  zt::FailAllocationOnThisThread(0);
  EXPECT_EQ(FtStore_Add(), -1);
  EXPECT_TRUE(boxes.Saw("Unable to increase fitparm functionalization storage."));
  EXPECT_EQ(FtStore.capacity, 5);
  EXPECT_EQ(FtStore.functionCount, 5);
  // The function itself cannot be had.
  FtStore_Remove(1);
  // Slot 1 is free now and no growth is needed, so the allocation that fails is the function's
  // own. It has a message of its own, and the slot stays empty and uncounted.
  zt::FailAllocationOnThisThread(0);
  EXPECT_EQ(FtStore_Add(), -1);
  EXPECT_TRUE(boxes.Saw("Unable to increase fitparm functionalization item."));
  EXPECT_EQ(FtStore_At(1), nullptr);
  EXPECT_EQ(FtStore.functionCount, 4);
  // A new slot array cannot be had: the store is left empty, not broken.
  zt::FailAllocationOnThisThread(0);
  // Asking for a new size gives up the old functions even when it fails: the four that were left
  // are gone and the capacity is 0.
  EXPECT_EQ(FtStore_Alloc(50), 0);
  EXPECT_TRUE(boxes.Saw("Unable to createmem for fitparm functionalization storage."));
  EXPECT_EQ(FtStore.capacity, 0);
  EXPECT_EQ(FtStore_At(0), nullptr);
  // The next add starts the store again.
  EXPECT_EQ(FtStore_Add(), 0);
}

TEST_F(TimeFunctions, RemovingAFunctionTakesItsNodeValuesOffTheFitList) {
  const int a = FtStore_Add(), b = FtStore_Add();
  for (int c = 0; c < 8; ++c) {
    // Node value c of the function in slot s has the number 2000 * (s + 1) + 100 + c. Slot 0 thus
    // owns 2100 to 2107 and slot 1 owns 4100 to 4107, and removing slot 0 must leave the second
    // range listed.
    List(2000 * (a + 1) + 100 + c);
    List(2000 * (b + 1) + 100 + c);
  }
  FtStore_Remove(a);
  for (int c = 0; c < 8; ++c) {
    EXPECT_FALSE(Listed(2000 * (a + 1) + 100 + c));
    EXPECT_TRUE(Listed(2000 * (b + 1) + 100 + c));
  }
}

TEST_F(TimeFunctions, RefreshBringsTheListIntoAgreement) {
  TimeParmLayer* formula = FtStore_At(FtStore_Add());
  EqnVarList_Set(&FtStore.sharedList, "rate", 2.0);
  ParamEquation_SetText(&formula->equation, "rate*time");
  // Entry 0 is linked to the formula, entry 1 to an empty slot, entry 2 is
  // coupled to entry 0.
  fits.entries.resize(3);
  fits.entries[0].layer = 1; fits.entries[0].kind = 3; fits.entries[0].ftLink = formula->index;
  // Slot 3 lies within the store's capacity but holds no function, so a range check alone would
  // not find this broken link.
  fits.entries[1].layer = 2; fits.entries[1].kind = 3; fits.entries[1].ftLink = 3;
  fits.entries[2].layer = 3; fits.entries[2].kind = 3; fits.entries[2].couple = 20000;
  List(2000 * (formula->index + 1) + 100);  // a formula has no node values
  List(200);                                  // its named parameter
  for (int c = 0; c <= 7; ++c) List(c);       // node times
  // The refresh works on both sides at once: it repairs links in the list, drops parameters that
  // no longer exist and compiles the formulas. The equation's text was set without a compile,
  // which the value 2 * 3 = 6 below relies on.
  FtStore_Refresh();
  EXPECT_EQ(fits.entries[1].ftLink, -1);
  EXPECT_EQ(fits.entries[2].couple, -1);
  EXPECT_FALSE(Listed(2000 * (formula->index + 1) + 100));
  EXPECT_TRUE(Listed(200));
  // Without piecewise functions the inner node times go, the ends stay.
  for (int c = 1; c <= 6; ++c) EXPECT_FALSE(Listed(c)) << c;
  EXPECT_TRUE(Listed(0));
  EXPECT_TRUE(Listed(7));
  EXPECT_EQ(FtStore.counts[0], 1);
  EXPECT_EQ(FtStore.counts[2], 1);
  // The formula was compiled with the shared parameter.
  EXPECT_DOUBLE_EQ(TimeParmLayer_Value(CalcCx(), formula, 3.0), 6.0);
  // Once no formula is left, the named parameters and the unit go.
  formula->mode = 1;
  FtTimeUnit = 0;
  FtStore_Refresh();
  EXPECT_FALSE(Listed(200));
  EXPECT_EQ(FtTimeUnit, 1);
}

TEST_F(TimeFunctions, ACoupledParameterSwitchesItsFunctionOff) {
  TimeParmLayer* fn = FtStore_At(FtStore_Add());
  fits.entries.resize(2);
  fits.entries[1].layer = 1; fits.entries[1].kind = 3;
  fits.entries[1].ftLink = fn->index;
  // The entry is coupled to entry 0 and linked to a function as well. The coupling wins: the
  // refresh makes the function inactive, so the two do not both set the parameter.
  fits.entries[1].couple = 0;
  FtStore_Refresh();
  EXPECT_EQ(fn->active, 0);
}

TEST_F(TimeFunctions, ParameterNumbersResolveToTheirQuantities) {
  TimeParmLayer* fn = FtStore_At(FtStore_Add());
  fn->mode = 1;
  EqnVarList_Set(&FtStore.sharedList, "a0", 1.5);
  FtStore_Refresh();
  double* address = nullptr;
  const char* name = nullptr;
  int status = 0;
  EXPECT_EQ(FtStore_ParamAddress(3, &address, &name, &status), 1);
  EXPECT_STREQ(name, "NodePos3");
  EXPECT_EQ(address, &FtStore.nodeTimes[3]);
  EXPECT_EQ(status, 0);
  // Nodes end at 7, so 9 gets a name that says it is invalid and a null address; callers must
  // check the address before they read through it.
  FtStore_ParamAddress(9, &address, &name, &status);
  EXPECT_STREQ(name, "InvalidNodePos9");
  EXPECT_EQ(address, nullptr);
  // For slot 0 this is 2105, node value 5. The name counts functions from one, so slot 0 reads as
  // F1.
  FtStore_ParamAddress(2000 * (fn->index + 1) + 105, &address, &name, &status);
  EXPECT_EQ(address, &fn->nodeValues[5]);
  EXPECT_EQ(std::string(name), "NodeVal5.F" + std::to_string(fn->index + 1));
  EXPECT_EQ(status, 0);
  // Named parameters without an active formula are not in use.
  FtStore_ParamAddress(200, &address, &name, &status);
  // Name and address are still given for a parameter not in use; the status -2 alone tells that it
  // takes no part, here because the one function is piecewise.
  EXPECT_STREQ(name, "a0");
  EXPECT_EQ(address, &FtStore.sharedList.values[0]);
  EXPECT_EQ(status, -2);
  // An inactive function's node values are not in use either.
  status = 0;
  fn->active = 0;
  FtStore_ParamAddress(2000 * (fn->index + 1) + 100, &address, &name, &status);
  EXPECT_EQ(status, -2);
  // The flag that leaves the defining parameters out of a fit answers -4, even for a node time
  // that is otherwise usable.
  FtStore.excludeFlag = 1;
  FtStore_ParamAddress(0, &address, &name, &status);
  EXPECT_EQ(status, -4);
  // With a capacity of 5 this is 18000, which would be slot 8, beyond the store, so the lookup
  // returns 0.
  EXPECT_EQ(FtStore_ParamAddress(2000 * FtStore.capacity + 8000, &address, &name, &status), 0);
  // The function's own numbering.
  EXPECT_EQ(fn->FitParmAddress(102, &address, &name), 1);
  EXPECT_STREQ(name, "NodeVal2");
  EXPECT_EQ(address, &fn->nodeValues[2]);
  float lo = 0, hi = 0, step = 0;
  // The function's own numbers carry no slot part: 100 and up are its node values, with a range of
  // -200 to 200, and small numbers are the node times, with 0 to 100.
  fn->FitParmRange(102, &lo, &hi, &step);
  EXPECT_EQ(lo, -200.0f);
  EXPECT_EQ(hi, 200.0f);
  fn->FitParmRange(4, &lo, &hi, &step);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 100.0f);
  EXPECT_EQ(fn->FitParmAddress(6000, &address, &name), 0);
}

TEST_F(TimeFunctions, AskingBeforeATimeByTimeFit) {
  // Nothing active: the parameters sit out without a question.
  EXPECT_EQ(FtStore_AskIncludeInFit(), 0);
  EXPECT_EQ(FtStore.excludeFlag, 1);
  EXPECT_TRUE(boxes.boxes.empty());
  FtStore_Add();
  const struct { int answer; int result; int exclude; } cases[] = {
      {IDYES, 0, 0}, {IDNO, 0, 1}, {IDCANCEL, 1, 0}};
  // Cancel answers 1 and the other two 0. It comes right after No, so its 0 in the flag shows that
  // the 1 left by No is not kept.
  for (const auto& c : cases) {
    boxes.answers.push_back(c.answer);
    EXPECT_EQ(FtStore_AskIncludeInFit(), c.result);
    EXPECT_EQ(FtStore.excludeFlag, c.exclude);
  }
  ASSERT_EQ(boxes.boxes.size(), 3u);
  EXPECT_EQ(boxes.boxes[0].title, "Include F(t) defining parameters?");
}

TEST_F(TimeFunctions, ModelBlockReadsBackWhatItWrote) {
  TimeParmLayer* fn = FtStore_At(FtStore_Add());
  std::snprintf(fn->parmName, sizeof fn->parmName, "Thick.1");
  ParamEquation_SetText(&fn->equation, "a*time+b");
  EqnVarList_Set(&FtStore.sharedList, "a", 0.25);
  EqnVarList_Set(&FtStore.sharedList, "b", -3.0);
  fn->staticValue = 12.5;
  fn->active = 0;
  FtStore.nodeCount = 3;
  // All eight nodes are filled although three are in use, because the block has to carry the
  // unused ones too.
  for (int i = 0; i < 8; ++i) {
    FtStore.nodeTimes[i] = 1.5 * i;
    fn->nodeValues[i] = 10.0 - i;
  }
  const std::string path = home.file("block.txt");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fn->WriteModelBlock(f);
  std::fclose(f);

  const double times[8] = {0, 1.5, 3, 4.5, 6, 7.5, 9, 10.5};
  // Resetting the store also empties the shared list, so `a`, `b` and the node times can come back
  // from the block alone.
  FtStore_ResetForTests();
  FtStore_Alloc(4);
  TimeParmLayer* back = FtStore_At(FtStore_Add());
  f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::fgetc(f);  // the block starts with a line end
  back->ReadModelBlockText(f, nullptr);
  std::fclose(f);
  EXPECT_STREQ(back->parmName, "Thick.1");
  EXPECT_STREQ(back->equation.textBuffer, "a*time+b");
  EXPECT_EQ(back->active, 0);
  EXPECT_DOUBLE_EQ(back->staticValue, 12.5);
  EXPECT_EQ(FtStore.nodeCount, 3);
  for (int i = 0; i < 8; ++i) {
    EXPECT_DOUBLE_EQ(FtStore.nodeTimes[i], times[i]);
    EXPECT_DOUBLE_EQ(back->nodeValues[i], 10.0 - i);
  }
  EXPECT_EQ(EqnVarList_Count(&FtStore.sharedList), 2);
  // The test compiles nothing here, and the function is inactive, yet the value is 0.25 * 4 - 3 =
  // -2: the text and both parameters were read back in a usable state.
  EXPECT_DOUBLE_EQ(TimeParmLayer_Value(CalcCx(), back, 4.0), 0.25 * 4.0 - 3.0);
}

TEST_F(TimeFunctions, ModelFileCarriesTheFunctionsOfItsParameters) {
  LayerKinds_ResetForTests();
  RegisterDispersionLayers();
  // Saving and opening ask the fit port for both the parameter list and the time functions, so one
  // port serves the two from `fits` and the store.
  FitListForward<FitParmFunctionStorePort> fitWithStore(fits);
  zt::ScopedPort<FitPort> scoped(fitWithStore);
  MaterialFolders.count = 1;
  const std::string fixtures = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";
  MaterialFolders.path[0] = fixtures;
  ModelFileOpen((fixtures + "si_sio2.mod").c_str());
  // Entries that came with the opened model are dropped, so that the linked one is the single
  // entry saved.
  fits.entries.clear();
  TimeParmLayer* fn = FtStore_At(FtStore_Add());
  std::snprintf(fn->parmName, sizeof fn->parmName, "Thick.1");
  ParamEquation_SetText(&fn->equation, "7+time");
  fits.entries.resize(1);
  fits.entries[0].layer = 1;
  fits.entries[0].kind = 3;
  fits.entries[0].ftLink = fn->index;
  dialogs.Choose(home.file("timed"));
  ModelFileSave();
  // Store and list are emptied between saving and opening, so what is found afterwards comes from
  // the file.
  FtStore_Clear();
  FtStore_Alloc(4);
  fits.entries.clear();
  ModelFileOpen(home.file("timed.mod").c_str());
  // The kinds are taken back before the checks, since a failing ASSERT leaves the test at once and
  // would skip it.
  LayerKinds_ResetForTests();
  ASSERT_EQ(FtStore.functionCount, 1);
  TimeParmLayer* back = FtStore_At(0);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->parmName, "Thick.1");
  EXPECT_DOUBLE_EQ(TimeParmLayer_Value(CalcCx(), back, 2.0), 9.0);
  ASSERT_EQ(fits.entries.size(), 1u);
  EXPECT_EQ(fits.entries[0].ftLink, 0);
}

}  // namespace

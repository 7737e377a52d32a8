/*
 * Checks the model record and its options as plain data, with no window involved: superlattice
 * limits, defaults, unit changes, neighbour links and copying of options. A layer stack is an
 * array with back-side layers first, and the model's layers pointer is set at the substrate, so
 * index 0 is the substrate and negative indices reach the back side. Some tests write to the
 * global Models array or the global option settings, so they put these back before they end. The
 * model port has to be installed before calls go through it and is unregistered afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/model_port.h"
#include "model/optics/model.h"
#include "model/model_options_fit.h"
#include "tests/model/test_layers.h"
#include "tests/support/port_fakes.h"

namespace {

// One row of the table: switch, first layer, last layer and periods for each of the two
// superlattices, then the expected return value, message and nested flag.
struct SlCase {
  const char* what;
  int on1, first1, last1;
  double periods1;
  int on2, first2, last2;
  double periods2;
  int result;
  const char* message;
  int nested;
};

// These texts go with the return values 1, 2 and 4, in this order; 0 comes with an empty message.
const char* const kPeriods = "# of periods must be greater than 0.";
const char* const kSubstrate = "A superlattice can not include the substrate or end on the substrate.";
const char* const kOverlap = "Ending layers for the two superlattices can not overlap each other.";

TEST(SuperlatticeValidateTest, Cases) {
  // Full containment is accepted and sets the nested flag, whichever superlattice is the outer
  // one. A partial overlap, one shared end layer or two equal ranges give 4. Ranges that touch
  // index 0 or change sign give 2. Periods of a disabled superlattice are not checked, and 1e-7
  // still counts as none.
  const SlCase cases[] = {
      {"none enabled", 0, 0, 0, 0.0, 0, 0, 0, 0.0, 0, "", 0},
      {"one inside the other", 1, 2, 4, 3.0, 1, 3, 3, 2.0, 0, "", 1},
      {"outer second", 1, 3, 3, 2.0, 1, 2, 4, 3.0, 0, "", 1},
      {"ends overlap", 1, 2, 4, 3.0, 1, 3, 6, 2.0, 4, kOverlap, 0},
      {"shared end layer", 1, 2, 4, 3.0, 1, 4, 6, 2.0, 4, kOverlap, 0},
      {"same range", 1, 2, 4, 3.0, 1, 2, 4, 2.0, 4, kOverlap, 0},
      {"apart", 1, 1, 2, 3.0, 1, 3, 6, 2.0, 0, "", 0},
      {"either side of the substrate", 1, -3, -1, 2.0, 1, 1, 3, 2.0, 0, "", 0},
      {"back side nested", 1, -1, -5, 2.0, 1, -2, -3, 2.0, 0, "", 1},
      {"spans the substrate", 1, -2, 1, 2.0, 0, 0, 0, 0.0, 2, kSubstrate, 0},
      {"starts on the substrate", 1, 0, 3, 2.0, 0, 0, 0, 0.0, 2, kSubstrate, 0},
      {"second ends on the substrate", 0, 0, 0, 0.0, 1, 3, 0, 2.0, 2, kSubstrate, 0},
      {"no periods", 1, 2, 4, 0.0, 0, 0, 0, 0.0, 1, kPeriods, 0},
      {"disabled without periods", 1, 2, 4, 2.0, 0, 5, 6, 0.0, 0, "", 0},
      {"periods below the limit", 0, 0, 0, 0.0, 1, 2, 3, 1e-7, 1, kPeriods, 0},
  };
  for (const SlCase& c : cases) {
    Model m;
    m.sl1On = c.on1;
    m.sl1First = c.first1;
    m.sl1Last = c.last1;
    m.sl1Periods = c.periods1;
    m.sl2On = c.on2;
    m.sl2First = c.first2;
    m.sl2Last = c.last2;
    m.sl2Periods = c.periods2;
    // Neither 7 nor the text "old" is an expected result, so a value the validation fails to write
    // shows up as a mismatch.
    m.slNested = 7;
    std::string message = "old";
    EXPECT_EQ(SuperlatticeValidate(m, message), c.result) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
    EXPECT_EQ(m.slNested, c.nested) << c.what;
  }
}

// The order is by distance from the substrate, not by number: 5 and 2 become 2 and 5, while -1 and
// -4 stay as they are because -1 is nearer.
TEST(SuperlatticeValidateTest, EndsEnteredTheWrongWayRoundAreStoredInOrder) {
  Model m;
  m.sl1On = 1;
  m.sl1First = 5;
  m.sl1Last = 2;
  m.sl1Periods = 2.0;
  m.sl2First = -1;  // disabled ones are put in order too
  m.sl2Last = -4;
  std::string message;
  EXPECT_EQ(SuperlatticeValidate(m, message), 0);
  EXPECT_EQ(m.sl1First, 2);
  EXPECT_EQ(m.sl1Last, 5);
  EXPECT_EQ(m.sl2First, -1);
  EXPECT_EQ(m.sl2Last, -4);
}

TEST(ModelRecordTest, ConstructorDefaults) {
  Model m;
  EXPECT_EQ(m.layers, nullptr);
  EXPECT_FALSE(Model_IsDefined(m));
  EXPECT_EQ(m.multiModel.count, 0);
  EXPECT_EQ(m.multiModel.fixed[9][5], 1);
  EXPECT_EQ(m.multiModel.values[3][2], 0.0);
  EXPECT_EQ(m.calcLinks.baselineModel, nullptr);
  EXPECT_EQ(m.calcLinks.separateOptions, 0);
  EXPECT_EQ(m.modelIndex, 0);
  EXPECT_EQ(m.options.BackRefl, 3.0);
  EXPECT_EQ(Model_Layer(m, 0), nullptr);
}

// The port works on the global array, so two separate entries are filled to show that the scaling
// is not limited to one model. With one back-side layer and two from the substrate up, valid
// indices run from -1 to 1, and Model_Layer returns null on either side of that.
TEST(ModelRecordTest, ThicknessUnitChangeRescalesEveryLayerOfEveryModel) {
  FixedEpsLayer back, substrate, film, other;
  LayerBase* stack[3] = {&back, &substrate, &film};
  Model& m = Models[3];
  // Skips the back-side layer, which is then reached as layers[-1].
  m.layers = stack + 1;
  m.backCount = 1;
  m.layerCount = 2;
  LayerBase* stack2[1] = {&other};
  Models[7].layers = stack2;
  Models[7].layerCount = 1;
  back.thickness = 10.0;
  film.thickness = 200.0;
  other.thickness = 5.0;
  InstallModelPort();
  ports::Model().ScaleThicknesses(0.1);  // Angstrom to nm
  EXPECT_DOUBLE_EQ(back.thickness, 1.0);
  EXPECT_DOUBLE_EQ(film.thickness, 20.0);
  EXPECT_DOUBLE_EQ(other.thickness, 0.5);
  EXPECT_EQ(Model_Layer(m, -1), &back);
  EXPECT_EQ(Model_Layer(m, -2), nullptr);
  EXPECT_EQ(Model_Layer(m, 2), nullptr);
  // Tables of optical constants follow a change of form.
  ASSERT_EQ(LayerGridTableAlloc(&film, 1), 1);
  // The two forms are related by a square: (2 + 1i) squared is 3 + 4i. Argument 1 takes the root
  // and argument 0 squares it again, so the table returns to its first values.
  film.gridTable[0] = {3.0, 4.0};
  ports::Model().ConvertOptConstTables(1);
  EXPECT_DOUBLE_EQ(film.gridTable[0].re, 2.0);
  EXPECT_DOUBLE_EQ(film.gridTable[0].im, 1.0);
  ports::Model().ConvertOptConstTables(0);
  EXPECT_DOUBLE_EQ(film.gridTable[0].re, 3.0);
  EXPECT_DOUBLE_EQ(film.gridTable[0].im, 4.0);
  ports::RegisterModel(nullptr);
  // The arrays are locals of this test, so the global entries must not keep pointing at them.
  m.layers = nullptr;
  m.backCount = m.layerCount = 0;
  Models[7].layers = nullptr;
  Models[7].layerCount = 0;
}

TEST(ModelOptionsTest, FreshOptionsHaveTheirDefaults) {
  ModelOptions_ResetForTests();
  ModelOptions o;
  EXPECT_EQ(o.BackRefl, 3.0);
  EXPECT_EQ(o.FirstRefl, 100.0);
  EXPECT_EQ(o.PolAngle, 45.0);
  EXPECT_EQ(o.ConvPoints, 5);
  EXPECT_EQ(o.ConvProfile, 0);
  EXPECT_EQ(o.MinDelta, -90.0);
  EXPECT_EQ(o.MinDevParms[4], 60.0);  // angABC
  EXPECT_EQ(o.SS_Pat, 5.0);
  EXPECT_EQ(o.SS_UnPat, 5.0);
  EXPECT_EQ(o.PatternLayer, 1);
  // Index 4 is left out because it is the one entry with a default other than 0.
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8, 9}) EXPECT_EQ(o.MinDevParms[i], 0.0) << i;
  EXPECT_EQ(o.NonIdealMode, 0);
  EXPECT_EQ(o.ThkUni, 0.0);
  EXPECT_EQ(o.BndWidth, 0.0);
  EXPECT_EQ(o.AngSprd, 0.0);
  EXPECT_EQ(o.WvlShift, 0.0);
  EXPECT_EQ(o.WvlShift5, 0.0);
  EXPECT_EQ(o.AngOff, 0.0);
  EXPECT_EQ(o.PatternMode, 0);
  EXPECT_EQ(o.EllipsometerType, 0);
  EXPECT_EQ(o.AmbientOnTop, 0);
  EXPECT_EQ(o.SpareInts[4], 0);
  EXPECT_EQ(o.SpareDoubles[4], 0.0);
  EXPECT_EQ(o.WinEffects.offsetMode, 0);
}

// A reset mixes two sources: ResolutionShow and CoherentPatterning are taken from
// ModelOptionsSettings, while PolAngle goes back to its fixed 45.
TEST(ModelOptionsTest, AResetTakesTheSettingsInForceAndClearsTheGlobalFlag) {
  ModelOptions_ResetForTests();
  int reparsed = 0;
  zt::FakeShellPort shell;
  shell.reparseMethodLines = [&reparsed] { ++reparsed; };
  zt::ScopedPort<ShellPort> registered(shell);
  ModelOptions o;
  EXPECT_EQ(o.ResolutionShow, 0);
  ModelOptionsSettings.ResolutionShow = 1;
  ModelOptionsSettings.CoherentPatterning = 1;
  GlobalModelOptions = 1;
  o.PolAngle = 30.0;
  ModelOptions_SetDefaults(o);
  EXPECT_EQ(o.ResolutionShow, 1);
  EXPECT_EQ(o.CoherentPatterning, 1);
  EXPECT_EQ(o.PolAngle, 45.0);
  EXPECT_EQ(GlobalModelOptions, 0);
  // The fake shell is registered before o is constructed, so this count covers the construction as
  // well as the reset.
  EXPECT_EQ(reparsed, 2);
  ModelOptions_ResetForTests();
}

// Changing b after the assignment must not reach a, so the two may not share their window effects.
TEST(ModelOptionsTest, AssignmentCopiesWindowEffectsAsValues) {
  ModelOptions a, b;
  a.WinEffects.DelOff[0] = 1.5;
  a.AngOff = 2.0;
  a.FixedPolOn = 1;
  a.FixedPolAngle = 30.0;
  ModelOptions_Assign(b, a);
  EXPECT_EQ(b.WinEffects.DelOff[0], 1.5);
  EXPECT_EQ(b.AngOff, 2.0);
  EXPECT_EQ(b.FixedPolAngle, 30.0);
  b.WinEffects.DelOff[0] = 9.0;
  EXPECT_EQ(a.WinEffects.DelOff[0], 1.5);
}

TEST(ModelOptionsTest, AProfileOutsideTheThreeSlotsBecomesTheFirst) {
  ModelOptions o;
  o.ConvProfile = 7;
  ModelOptions_SetupAvgWindow(o);
  EXPECT_EQ(o.ConvProfile, 0);
}

TEST(ModelOptionsTest, EllipsometerTypesInDialogOrder) {
  // Position and code differ, for example position 1 has code 5, so a list position cannot be used
  // as a code. The codes are 0 to 9 in mixed order, which makes 10 out of range.
  const int codes[kEllipsometerTypeCount] = {0, 5, 2, 3, 4, 9, 1, 7, 6, 8};
  for (int i = 0; i < kEllipsometerTypeCount; ++i) EXPECT_EQ(EllipsometerTypes[i].code, codes[i]);
  EXPECT_STREQ(EllipsometerTypeName(0), "RAE or RPE");
  EXPECT_STREQ(EllipsometerTypeName(9), "Dual RCE");
  EXPECT_STREQ(EllipsometerTypeName(8), "RCRAE_xNCS");
  EXPECT_EQ(EllipsometerTypeName(10), nullptr);
}

}  // namespace

namespace {

// A layer that wants its neighbours linked before a calculation.
class ModelNeighbourLayer final : public LayerBase {
 public:
  // Returning 1 is how a layer asks to be linked. FixedEpsLayer does not ask, and its linkMode
  // stays 0.
  int PrepareNeighbours() override { return 1; }
};

// Near means toward the substrate on both sides, so b1 at index -1 has sub as near and b2 as far.
// A neighbour need not ask for links itself: plain is the far neighbour of l1 and the near one of
// l2.
TEST(ModelRecordTest, NeighbourLinksOfEveryLayerThatAsks) {
  ModelNeighbourLayer b2, b1, sub, l1, l2;
  FixedEpsLayer plain;
  LayerBase* stack[6] = {&b2, &b1, &sub, &l1, &plain, &l2};
  Model m;
  m.layers = stack + 2;
  m.backCount = 2;
  m.layerCount = 4;
  ModelLinkNeighbours(m);
  struct Expect {
    LayerBase* layer;
    LayerBase* near;
    LayerBase* far;
  } const cases[] = {
      {&b2, &b1, nullptr},      // outermost back-side layer
      {&b1, &sub, &b2},         // back side: toward the substrate is near
      {&sub, nullptr, nullptr},  // the substrate has none
      {&l1, &sub, &plain},
      {&l2, &plain, nullptr},   // top layer
  };
  for (const Expect& e : cases) {
    EXPECT_EQ(e.layer->nearNeighbour, e.near);
    EXPECT_EQ(e.layer->farNeighbour, e.far);
    EXPECT_EQ(e.layer->linkMode, 1);
    EXPECT_EQ(e.layer->linkValue, 1.0);
  }
  EXPECT_EQ(plain.linkMode, 0);  // did not ask
  m.layers = nullptr;
}

}  // namespace

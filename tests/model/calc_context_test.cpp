// The calculation context: a point asked for before the calculation is set
// up fails clearly, the one start-up call sets it up, the restore scope puts
// values back on every way out, and the test reset clears the whole context.
#include <cstring>
#include <string>

#include "tests/model/gen_calc_fixture.h"

namespace {

constexpr Complex kSi{3.875, 0.016};
constexpr Complex kOxide{1.457, 0.0};

class CalcContextTest : public GenCalcTest {
 protected:
  void TearDown() override {
    // Whatever a case took away is set up again for the tests after it.
    DataTypes_Init(1);
    IntegrationListSelect();
    StackEval_Startup();
    GenCalcTest::TearDown();
  }
  size_t LogCount(const std::string& text) {
    const std::string log = zt::ReadFileBytes(home_.file("current.log"));
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

constexpr const char* kNotSetUp = "A point was asked for before the calculation was set up";

TEST_F(CalcContextTest, PointBeforeSetUpFailsWithTheErrorFlagAndOneLogLine) {
  struct Case {
    const char* missing;
    void (*takeAway)();
  };
  const Case cases[] = {
      {"data types", [] { std::memset(static_cast<void*>(DataTypes), 0, sizeof DataTypes); }},
      {"averaging windows", [] { IntegrationWindows_ResetForTests(); }},
      {"layer transfer", [] { LayerBase_ResetForTests(); }},
  };
  for (const Case& c : cases) {
    CalcContext_ResetForTests();  // the log line comes once per text
    Build(0, {Layer(kSi, 0), Layer(kOxide, 1000.0)});
    Point(0, 0, 5000.0f, 70.0f);
    PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
    c.takeAway();
    FloatErrorReset();
    double y[2] = {0.0, 0.0};
    CalcGenPoint(y, &Models[0], &set_, 0, 0);
    EXPECT_EQ(FloatErrorFlag.load(), 1) << c.missing;
    EXPECT_EQ(y[0], 1.0) << c.missing;
    EXPECT_EQ(y[1], 0.0) << c.missing;
    FloatErrorReset();
    CalcGenPoint(y, &Models[0], &set_, 0, 0);
    EXPECT_EQ(FloatErrorFlag.load(), 1) << c.missing;

    // The one start-up call sets up what is missing; the point is computed.
    CalcGenPoint_Startup();
    FloatErrorReset();
    CalcGenPoint(y, &Models[0], &set_, 0, 0);
    EXPECT_EQ(FloatErrorFlag.load(), 0) << c.missing;
    EXPECT_GT(y[0], 1.0) << c.missing;  // Psi of an oxide on silicon
    EXPECT_LT(y[0], 90.0) << c.missing;
  }
  // One line per failing kind of point, not one per point.
  EXPECT_EQ(LogCount(kNotSetUp), 3u);
}

TEST_F(CalcContextTest, RestoreScopePutsValuesBackOnEveryWayOut) {
  CalcContext& cx = CalcCx();
  cx.CalcWavelength = 6328.0;
  cx.StackCount = 3;
  float angle = 65.0f;
  auto change = [&](bool early) {
    RestoreOnExit keep(cx.CalcWavelength, cx.StackCount, angle);
    cx.CalcWavelength = 4000.0;
    cx.StackCount = 9;
    angle = 10.0f;
    if (early) return 1;
    EXPECT_EQ(cx.StackCount, 9);
    return 0;
  };
  for (bool early : {false, true}) {
    change(early);
    EXPECT_EQ(cx.CalcWavelength, 6328.0);
    EXPECT_EQ(cx.StackCount, 3);
    EXPECT_EQ(angle, 65.0f);
  }
}

TEST_F(CalcContextTest, ResetsPutEveryPartBackToItsStart) {
  CalcContext& cx = CalcCx();
  cx.CalcAngle = 12.0;
  cx.GrowthMode = 1;
  cx.LastAnalyser = MathConstants.StokesP;
  cx.IsoFieldA[2] = {3.0, 4.0};
  cx.AmbientReference = reinterpret_cast<LayerBase*>(&cx);
  cx.CalcSerial = 41;
  cx.WavelengthGrid.list = {4000.0f, 5000.0f};
  cx.CurrentWvlIndex() = 2;
  EXPECT_EQ(cx.BandwidthNodeIndex, 2);
  CalcContext_ResetForTests();
  LayerEvalState_ResetForTests();
  const CalcContext start;
  EXPECT_EQ(cx.CalcAngle, start.CalcAngle);
  EXPECT_EQ(cx.GrowthMode, 0);
  EXPECT_EQ(cx.LastAnalyser.s2, start.LastAnalyser.s2);
  EXPECT_EQ(cx.IsoFieldA[2].re, 0.0);
  EXPECT_EQ(cx.AmbientReference, nullptr);
  EXPECT_EQ(cx.CalcSerial, 0);
  EXPECT_TRUE(cx.WavelengthGrid.list.empty());
  EXPECT_EQ(cx.BandwidthNodeIndex, 0);
  EXPECT_EQ(cx.CachedWavelength, -9999.0);
}

}  // namespace

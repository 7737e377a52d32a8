// One reading without the controller: the revolutions of a reading, the
// slit steps of the overload handling, the offline readings, the current
// point's accessors and the preamplifier noise model.
#include <gtest/gtest.h>

#include <cmath>

#include "core/hardware_state.h"
#include "core/sys_init_flags.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_measure.h"

namespace {

// Runs the reading code on the shared standard generator with OfflineMode at 1, so points are
// produced without a controller. SetUp resets the generator, raw points and detector channels,
// then sets the use mask and the flags alike so that the system counts as initialised. The tests
// write their inputs, call the code and look at return values, the current raw point or a detector
// channel. Much of this state is global, so TearDown puts back the flags, CurMono and Revs.
class PsgMeasureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCurrentPsg();
    ResetRawPoints();
    DetChannelsResetAll();
    OfflineMode = 1;
    SysInitUseMask = kSysInitStartMask;
    SysInitFlags = kSysInitStartMask;
  }
  void TearDown() override {
    OfflineMode = 0;
    ResetSysInitFlags();
    ResetCurrentPsg();
    ResetRawPoints();
    CurMono = nullptr;
    Revs = 10;
  }
  PSG_Class& g = StandardPsg();
};

TEST_F(PsgMeasureTest, RevolutionsOfOneReading) {
  struct Case {
    int revs, sampleType, maxRevs, cycle;
    double factor;
    int expectRevs, expectMax;
  };
  // A factor of -1 lets the sample type decide, a positive one divides directly: 10 / 2.0 = 5 and
  // 100 / 2.0 = 50. The type 2 rows fit a divisor of 4: 100 gives 25 and 10 gives 2, while 3 is
  // raised to 2. The limit is then snapped to the cycle, so 25 becomes 30 with a cycle of 10. Type
  // -1 divides nothing.
  for (const Case& c : {Case{10, 2, 100, 5, -1, 2, 25}, Case{3, 2, 100, 5, -1, 2, 25},
                        Case{1, 0, 100, 5, -1, 1, 100}, Case{10, 2, 100, 10, -1, 2, 30},
                        Case{10, 2, 4, 5, -1, 2, 1}, Case{10, -1, 100, 5, -1, 10, 100},
                        Case{10, 2, 100, 5, 2.0, 5, 50}}) {
    Revs = c.revs;
    g.SampleType = c.sampleType;
    g.MaxRevs = c.maxRevs;
    g.Timing.rev_cycle = c.cycle;
    g.DynamicAveraging = 1;
    g.RevsSpent = 0;
    EXPECT_EQ(g.MeasurePoint(c.factor), 0);
    const DetChannel& ch = DetChannels()[kPsgDetChannel];
    EXPECT_EQ(g.RevsSpent, c.expectRevs) << c.revs << ' ' << c.sampleType;
    EXPECT_EQ(ch.maxRevs, c.expectMax) << c.revs << ' ' << c.sampleType << ' ' << c.maxRevs;
  }
}

TEST_F(PsgMeasureTest, SubCountsBySampleTypeAndRetarderMode) {
  struct Case {
    int type, mode, za, n;
  };
  for (const Case& c : {Case{0, 0, 0, 1}, Case{0, 0, 1, 2}, Case{5, 1, 1, 10}, Case{1, 2, 0, 4},
                        Case{10, 3, 1, 12}, Case{2, 8, 1, 4}, Case{7, 8, 0, 3}, Case{9, 2, 0, 10},
                        Case{6, 1, 1, 1}, Case{42, 0, 0, 1}, Case{3, 5, 0, 3}}) {
    g.SampleType = c.type, g.RetarderMode = c.mode, g.ZoneAverage = c.za;
    EXPECT_EQ(g.MeasSubCount(), c.n) << c.type << ' ' << c.mode << ' ' << c.za;
  }
}

// The use mask stays set while the flags are cleared. The revolutions going from 50 to 0 keep the
// earlier reading from passing as a new one, and the lower-level MeasWithOverload refuses as well.
TEST_F(PsgMeasureTest, NotInitialisedIsNotMeasuredAndMarksThePoint) {
  CurrentRawPoint().revs = 50;
  SysInitFlags = 0;
  EXPECT_EQ(g.MeasurePoint(-1), kAcqNotMeasured);
  EXPECT_EQ(CurrentRawPoint().revs, 0);
  EXPECT_EQ(MeasWithOverload(DetChannels()[4], 5), kAcqNotMeasured);
}

// Rounds to the nearest multiple of the cycle: 6 is 1.5 cycles of 4 and gives 8, 5 is 1.25 cycles
// and gives 4. A single revolution stays 1, and a last argument of 0 leaves the count alone.
TEST_F(PsgMeasureTest, SnapToTheRevolutionCycle) {
  EXPECT_EQ(DasSnapRevs(6, 4, 1), 8);
  EXPECT_EQ(DasSnapRevs(5, 4, 1), 4);
  EXPECT_EQ(DasSnapRevs(1, 4, 1), 1);
  EXPECT_EQ(DasSnapRevs(6, 4, 0), 6);
  EXPECT_EQ(DasSnapRevs(2, 5, 1), 5);  // at least one cycle
}

TEST_F(PsgMeasureTest, OfflineValuesAreNoiseOfSigmaTenForAHundredRevolutions) {
  g.Timing.nscan = 1200;
  RawPoint before = CurrentRawPoint();
  std::vector<double> v;
  EXPECT_EQ(LowLevelAcquire(DetChannels()[1], 100, 5000, &v), 0);
  ASSERT_EQ(v.size(), 1200u);
  double sum = 0, sq = 0;
  for (double x : v) sum += x, sq += x * x;
  const double mean = sum / 1200, sd = std::sqrt(sq / 1200 - mean * mean);
  // For normal noise the standard deviation of 1200 samples scatters by about 10 / sqrt(2400) =
  // 0.2, so a tolerance of 1.0 is near five times that and chance failures are rare.
  EXPECT_NEAR(sd, 10.0, 1.0);
  EXPECT_EQ(RawPoint_ColumnValues(CurrentRawPoint(), "", ""),
            RawPoint_ColumnValues(before, "", ""));
}

TEST_F(PsgMeasureTest, OfflinePreparationFillsBothRawPoints) {
  g.ElementPreampsDefault();
  g.Timing.fbuf = 14.88;
  g.HarmonicNorm = 18, g.HarmonicF = 20, g.MainHarmonic = 20;
  int revs = 7;
  DetChannel& c = DetChannels()[4];
  EXPECT_EQ(DetChannel_Prepare(c, &revs), 1);
  EXPECT_DOUBLE_EQ(CurPoint_DC(), 1.0);
  EXPECT_DOUBLE_EQ(CurPoint_Alpha(), 0.1);
  EXPECT_EQ(CurPoint_Revs(), 7);
  EXPECT_DOUBLE_EQ(CurrentRawPoint().sigma, g.DetNoise(1, 0.1, 0.1, 0, 0));
  EXPECT_DOUBLE_EQ(SecondRawPoint().fcWork[1].alpha, 0.1);
  EXPECT_DOUBLE_EQ(CurrentRawPoint().extra, 0.2);
}

TEST_F(PsgMeasureTest, OpenSlitStepWidens) {
  Mono_Class& m = MonoModelObject(0);
  CurMono = &m;
  m.HasSlits = 1;
  m.SlitMax = 100;
  DetChannel& c = DetChannels()[4];
  c.settleCount = 0;
  CurrentRawPoint().card.percent_det = 5;
  for (auto [w, expect] : {std::pair{4.0, 10.0}, {80.0, 100.0}, {20.0, 50.0}}) {
    m.curslit = w;
    // The growth depends on this count: at 0 the width becomes 2.5 times as large, 4 to 10 and 20
    // to 50, with 80 held at SlitMax, 100.
    c.cycleCount = 0;
    EXPECT_EQ(OpenSlitStep(c), 1);
    EXPECT_DOUBLE_EQ(m.curslit, expect) << w;
  }
  m.curslit = 4;
  c.cycleCount = c.loopLimit;  // 1.5 x w, at least 5 more
  OpenSlitStep(c);
  // 1.5 x 4 = 6 adds just 2, so the minimum step applies: 4 + 5 = 9.
  EXPECT_DOUBLE_EQ(m.curslit, 9.0);
  CurrentRawPoint().card.percent_det = 60;
  EXPECT_EQ(OpenSlitStep(c), 0);
  // The monochromator object outlives the test, and TearDown clears just the pointer to it.
  m.HasSlits = 0;
}

TEST_F(PsgMeasureTest, CurrentPointAccessorsAndSetters) {
  RawPoint& p = CurrentRawPoint();
  p.fcWork.clear();
  EXPECT_EQ(CurPoint_DC(), 0.0);
  EXPECT_EQ(CurPoint_DCPhase(), 0.0);
  EXPECT_EQ(CurPoint_Alpha(), 0.0);
  SecondRawPoint().fcWork.clear();
  EXPECT_EQ(CurPoint2_DC(), 0.0);
  g.MainHarmonic = 20;
  CurPoint_SetFc(2.0, 0.3, -0.4);
  EXPECT_DOUBLE_EQ(CurPoint_DC(), 2.0);
  EXPECT_DOUBLE_EQ(CurPoint_Cor_Beta(), -0.4);
  EXPECT_DOUBLE_EQ(p.main2.A, 0.6);
  // Changes the corrected pair alone: alpha stays 0.3, and fcCor[1].B becomes the DC times beta,
  // 2.0 x 0.2 = 0.4.
  CurPoint_SetCorrected(0.1, 0.2);
  EXPECT_DOUBLE_EQ(CurPoint_Cor_Alpha(), 0.1);
  EXPECT_DOUBLE_EQ(CurPoint_Alpha(), 0.3);
  EXPECT_DOUBLE_EQ(p.fcCor[1].B, 0.4);
}

TEST_F(PsgMeasureTest, NoiseModelAndGainSplit) {
  g.ElementPreampsDefault();
  // A DC of 0 gets a fixed 1.0, as the terms v and F below divide by it.
  EXPECT_EQ(g.DetNoise(0, 0, 0, 0, 0), 1.0);
  EXPECT_EQ(g.DetNoise(1, 0, 0, 0, 6), 0.001);
  EXPECT_EQ(g.PreampModelById(5).model, 0);
  // Thermal, shot, modulation and quantisation terms at B = 14.88 Hz of
  // element 0 (Rn 1e8), by the formula written out.
  const double B = 14.88, dc = 0.5, L = 0.09 + 0.16;
  g.Timing.fbuf = B;
  const double v = std::sqrt(2.0) * std::sqrt(B / 1e8 * 1.65684e-20) * 1.6e10 / dc;
  const double F = std::sqrt(B * 2.56e-11) / std::sqrt(dc);
  const double N = 1.89 * std::sqrt(2.0) * 7e-4 / 3, M = 5e-5 * 0.5;
  // L is alpha squared plus beta squared, 0.09 + 0.16 = 0.25. The terms add as squares, and v
  // falls with dc while F falls with its square root.
  const double r = std::sqrt((4 + L) * v * v + (4 - L) * F * F + 3.2 * N * N + (4 + L) * M * M);
  EXPECT_NEAR(g.DetNoise(dc, 0.3, 0.4, 0, 0), r, 1e-15);
  g.GainTable = {{0, 40, 0, 0}, {0, 500, 0, 0}, {0, 3, 0, 0}};
  struct Case {
    int index;
    double g1;
    int i1;
    double g2;
    int i2;
  };
  // 40 splits into 10 x 4 with codes 1 and 2, and 500 needs the first stage alone. A gain of 3 and
  // an index outside the table both give 1 x 1 with codes 0.
  for (const Case& c :
       {Case{0, 10, 1, 4, 2}, Case{1, 500, 3, 1, 0}, Case{2, 1, 0, 1, 0}, Case{7, 1, 0, 1, 0}}) {
    RawGainRec r;
    r.gainindex = c.index;
    g.GainSplit(r);
    EXPECT_EQ(r.gain_s1, c.g1);
    EXPECT_EQ(r.gain_is1, c.i1);
    EXPECT_EQ(r.gain_s2, c.g2);
    EXPECT_EQ(r.gain_is2, c.i2);
  }
}

TEST_F(PsgMeasureTest, FilterAndPreampTablesAndDetectorModels) {
  g.ElementFiltersDefault();
  g.ElementPreampsDefault();
  ASSERT_EQ(g.ElemFilters.size(), 6u);
  EXPECT_EQ(g.ElemFilters[5][7].model, 0);
  EXPECT_EQ(g.ElemFilters[2][3].model, 3);
  EXPECT_EQ(g.FilterModelById(103).sections.size(), 9u);
  EXPECT_EQ(g.FilterModelById(7).model, 0);  // none: the first
  EXPECT_EQ(g.ElemPreamps[1][2].Rn, 0.0);    // model 2 has no noise resistance
  // The filter gain at the reference frequency is the model's gain.
  FilterGainsAt(267.7, g.ElemPreamps, g.ElemFilters);
  EXPECT_NEAR(g.ElemPreamps[0][1].filterGain, 16.0, 1e-12);
  EXPECT_NEAR(g.ElemPreamps[0][0].filterGain, 8.0, 1e-12);
  // Reshaping keeps the entries both shapes have.
  std::vector<std::vector<Preamp>> t(2, std::vector<Preamp>(3));
  t[1][2].Rf = 5;
  // The table grows from 2 x 3 to 6 x 8: the entry at [1][2] keeps its place, and new entries take
  // the default Rf of 2e8.
  EXPECT_EQ(TableReshape(t, 6, 8), 0);
  EXPECT_EQ(t[1][2].Rf, 5.0);
  EXPECT_EQ(t[5][7].Rf, 2e8);
  EXPECT_EQ(PreampAt(t, 6, 0), nullptr);
  EXPECT_EQ(GainTableEqual({{1, 2, 3, 4}}, {{1, 2, 3, 4}}), 1);
  EXPECT_EQ(GainTableEqual({{1, 2, 3, 4}}, {{1, 2, 3, 5}}), 0);
}

}  // namespace

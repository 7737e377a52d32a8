// The fit-parameter pass of a multi-revolution series: every measurement's
// psi/delta rows fitted over the channel sets of its layout. The rows are
// a film (N = 2.0, 1000 Angstrom on N = 3.875 + 0.016i) at 70 degrees from
// tests/fit/regression/fixtures/film_fit.py, noiseless but for float32
// rounding; the model starts at 980 Angstrom with the thickness free. Which
// channels each fit took shows in its point count and in its mean DC level,
// the DC of channel c being c + 1; the fitted thickness of every set is the
// film's (the rounding moves it by far less than 0.01 Angstrom).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "fit/regression/pt_by_pt_store.h"
#include "hardware/multichannel/diagnostics/multirev_fit.h"
#include "tests/fit/regression/merit_fixture.h"

namespace {

class MultiRevFitTest : public MeritFixture {
 protected:
  void SetUp() override {
    MeritFixture::SetUp();
    for (const FixturePoint& p : ReadFixture("film_clean.txt"))
      if (p.angle == 70.0) film_.push_back(p);
    ASSERT_EQ(film_.size(), 500u);
    BuildModel({{{2.0, 0.0}, 980.0}});
    FitThickness(1);
    DataSet_Allocate(&ExpData[0], 0, 0);
  }

  // A series of `meas` measurements of n channels, every fifth film point.
  void Series(int n, int meas) {
    ASSERT_EQ(m_.MultiRev_Alloc(4, 13, 128, 128, 1), 0);
    m_.allocated = 1;
    m_.nused = n, m_.nmeas = meas;
    for (int k = 0; k < meas; ++k) {
      double* r = m_.psiDelRows.data() + static_cast<std::size_t>(k * m_.PsiDelStride());
      for (int c = 0; c < n; ++c) {
        const FixturePoint& p = film_[static_cast<std::size_t>(5 * c)];
        r[c] = p.wvl, r[n + c] = c + 1, r[2 * n + c] = p.psi, r[3 * n + c] = p.delta;
        r[7 * n + c] = p.s1, r[8 * n + c] = p.s2;
      }
      m_.aoi[static_cast<std::size_t>(k)] = 70.0;
    }
  }
  double P1(int k, int pos) const {
    return m_.fitP1Rows[static_cast<std::size_t>(k * m_.FitStride() + pos)];
  }
  double P2(int k, int pos) const {
    return m_.fitP2Rows[static_cast<std::size_t>(k * m_.FitStride() + pos)];
  }
  double Count(int pos) const { return s_.normaliser[static_cast<std::size_t>(pos)]; }
  double Dc(int pos) const { return m_.curRef[static_cast<std::size_t>(pos)]; }

  std::vector<FixturePoint> film_;
  multirev_Class m_;
  MultiRevStats s_;
};

struct LayoutCase {
  int pos;    // position in the fit rows
  int count;  // channels of its fit
  double dc;  // their mean DC (channel + 1)
};

// One hundred channels: positions 0..19 the fit of all, 20..29 the even
// and 30..39 the odd channels, 40, 45, 50, 55 the four interleaved
// quarters, 60.. the eighths (13 or 12 channels), 80..94 the sixteenths
// and 95..99 the last one (15, 31, .., 95). Windows of 32 at position 3
// and at the last position cover channels 0..31 and 68..99; block 4 is
// block 0; the spread sets have 32, 8 and 2 channels.
TEST_F(MultiRevFitTest, AHundredChannelsGiveTheLayoutAndEverySetFindsTheFilm) {
  Series(100, 2);
  ASSERT_EQ(CalcFitParmA(m_, s_), 0);
  const LayoutCase cases[] = {
      {0, 100, 50.5}, {19, 100, 50.5}, {20, 50, 50.0},  {29, 50, 50.0},   {30, 50, 51.0},
      {39, 50, 51.0}, {40, 25, 49.0},  {45, 25, 50.0},  {50, 25, 51.0},   {59, 25, 52.0},
      {60, 13, 49.0}, {66, 13, 52.0},  {68, 12, 49.0},  {80, 7, 49.0},    {94, 6, 55.0},
      {95, 6, 56.0},  {99, 6, 56.0},   {103, 32, 16.5}, {199, 32, 84.5},  {200, 8, 4.5},
      {250, 8, 50.5}, {300, 2, 1.5},   {399, 2, 99.5},  {400, 100, 50.5}, {420, 50, 50.0},
      {499, 6, 56.0}, {500, 32, -1},   {699, 8, -1},    {700, 2, 26.0}};
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(Count(c.pos), c.count) << c.pos;
    if (c.dc >= 0) {
      EXPECT_DOUBLE_EQ(Dc(c.pos), c.dc) << c.pos;
    }
  }
  for (int k = 0; k < 2; ++k) {
    for (int pos = 0; pos < 800; ++pos) {
      ASSERT_NEAR(P1(k, pos), 1000.0, 0.01) << k << " " << pos;
    }
  }
  EXPECT_FALSE(m_.fitName1.empty());
  EXPECT_TRUE(m_.fitName2.empty());
  // One free parameter: the second value is the level pass's preset, -k.
  EXPECT_EQ(P2(1, 0), -1.0);
  EXPECT_EQ(P2(1, 400), -1.0);
  // The last fit's points stay in data set 0: the two channels of the
  // last spread set at the last measurement's time.
  ASSERT_EQ(ExpData[0].numPoints, 2);
  EXPECT_EQ(ExpData[0].points[0].time, 1.0f);
}

// Twenty channels: the level width at level 4 is 0, so the sixteen groups
// all start at 16 and the last (channel 15 alone) fills 16..19; level 3's
// width is 0 too, its last group (7, 15) holds 12..15. No window of 32
// fits: block 1 keeps its cleared values and a count of 1.
TEST_F(MultiRevFitTest, TwentyChannelsLeaveTheWideWindowsClearedAndStackTheNarrowGroups) {
  Series(20, 2);
  ASSERT_EQ(CalcFitParmA(m_, s_), 0);
  const LayoutCase cases[] = {{0, 20, 10.5}, {3, 20, 10.5}, {4, 10, 10.0}, {5, 10, 10.0},
                              {6, 10, 11.0}, {7, 10, 11.0}, {8, 5, 9.0},   {11, 5, 12.0},
                              {12, 2, 12.0}, {15, 2, 12.0}, {16, 1, 16.0}, {19, 1, 16.0},
                              {20, 1, 0.0},  {39, 1, 0.0},  {40, 8, 4.5},  {59, 8, 16.5},
                              {60, 2, 1.5},  {79, 2, 19.5}, {96, 1, 16.0}, {100, 32, -1}};
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(Count(c.pos), c.count) << c.pos;
    if (c.dc >= 0) {
      EXPECT_DOUBLE_EQ(Dc(c.pos), c.dc) << c.pos;
    }
  }
  for (int k = 0; k < 2; ++k) {
    for (int pos = 0; pos < 160; ++pos) {
      if (pos >= 20 && pos < 40) {
        ASSERT_EQ(P1(k, pos), 0.0) << pos;
      } else {
        ASSERT_NEAR(P1(k, pos), 1000.0, 0.01) << k << " " << pos;
      }
    }
  }
}

// The pass reports before every fit how far it is, and stops when told:
// what it fitted stays, nothing after it is touched.
TEST_F(MultiRevFitTest, ProgressCountsTheFitsAndCanStopThePass) {
  Series(20, 1);
  long lastTotal = 0, calls = 0;
  const auto stopAt = [&](long done, long total) {
    lastTotal = total;
    ++calls;
    return done < 5;
  };
  EXPECT_EQ(CalcFitParmA(m_, s_, stopAt), -2);
  EXPECT_EQ(lastTotal, 32 + 6 * 20);
  EXPECT_EQ(calls, 6);
  EXPECT_NEAR(P1(0, 0), 1000.0, 0.01);  // the whole set, then four level fits
  EXPECT_EQ(P1(0, 40), 0.0);            // the windows were not reached
  multirev_Class empty;
  EXPECT_EQ(CalcFitParmA(empty, s_), -1);
}

// Every fit of the pass leaves its column in the fit-results history, an
// earlier fit's columns gone: twenty channels and one measurement are
// 32 + 5 x 20 = 132 fits (no window of 32 fits in 20 channels), each the
// film's thickness with a positive bar,
// its point the last of the fit's points (the two channels of the last
// spread set end the pass at point 1).
TEST_F(MultiRevFitTest, EveryFitLeavesItsColumnInTheFitResultsHistory) {
  FitParmSet& parms = ProgramFitProblem().parms;
  Series(20, 1);
  PtByPtHistoryReset();
  ASSERT_NE(FitParmExpandAll(ProgramFitProblem()), 0);
  ASSERT_TRUE(PtByPtHistoryAppend(7));  // a column of before
  ASSERT_EQ(CalcFitParmA(m_, s_), 0);
  ASSERT_EQ(PtByPtCount, std::min(132, PtByPtPointCapacity()));
  ASSERT_EQ(PtByPtParmCount, parms.nfit);
  EXPECT_STREQ(PtByPtName[0], parms.records[0].name);
  EXPECT_STREQ(PtByPtName[parms.nfit], "MSE");
  for (int col = 0; col < PtByPtCount; ++col) {
    ASSERT_NEAR(PtByPtValue[0][col], 1000.0, 0.01) << col;
    ASSERT_GT(PtByPtError[0][col], 0.0f) << col;
  }
  EXPECT_EQ(PtByPtPointIndex[0], 19);  // the whole set: channels 0..19
  EXPECT_EQ(PtByPtPointIndex[PtByPtCount - 1], 1);
}

}  // namespace

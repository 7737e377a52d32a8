// The fit work arrays: growth keeps what they hold, a shrink below the
// expansion discards it, the point-by-point prediction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_store.h"
#include "tests/fit/regression/fit_fixture.h"

namespace {

class FitArrays : public FitFixture {};

TEST_F(FitArrays, RaisingTheCapacityKeepsNamesFlagsAndMatrixRows) {
  FitParmSet& parms = ProgramFitProblem().parms;
  FitParmLimits = {10, 1000, 1000};
  FitParmCapacity = 20;
  FitArraysAllocate();
  ASSERT_EQ(FitMatrixCapacity(), 20);
  std::strcpy(parms.records[3].name, "Thick.1");
  parms.records[4].selected = 0;
  ProgramFitProblem().system.alpha[5][2] = 7.5;
  ProgramFitProblem().system.alphaWork[19][19] = 2.5;
  const std::size_t before = VGAList.entries.size();
  FitArraysAllocate();  // unchanged sizes: the matrices are not made again
  EXPECT_EQ(ProgramFitProblem().system.alpha[5][2], 7.5);
  EXPECT_EQ(VGAList.entries.size(), before);
  ASSERT_EQ(GrowFitParmCapacity(0), 1);
  ASSERT_GT(FitMatrixCapacity(), 20);
  EXPECT_STREQ(parms.records[3].name, "Thick.1");
  EXPECT_EQ(parms.records[4].selected, 0);
  EXPECT_EQ(parms.records[25].selected, 1);
  EXPECT_EQ(ProgramFitProblem().system.alpha[5][2], 7.5);
  EXPECT_EQ(ProgramFitProblem().system.alphaWork[19][19], 2.5);
  EXPECT_EQ(ProgramFitProblem().system.alpha[30] - ProgramFitProblem().system.alpha[29],
            30);  // row i holds i + 1 doubles
}

// Every problem has its own normal equations: one made after the arrays
// starts at their sizes, and a growth sizes each keeping its own rows.
TEST_F(FitArrays, EachProblemsSystemIsItsOwnAndGrowsWithTheCapacity) {
  FitParmLimits = {10, 1000, 1000};
  FitParmCapacity = 20;
  FitArraysAllocate();
  FitNormalSystem& first = ProgramFitProblem().system;
  FitProblem second;
  FitNormalSystem& own = second.system;
  ASSERT_EQ(own.capacity, 20);
  ASSERT_EQ(own.vectorCapacity, 20);
  for (const void* p :
       {static_cast<const void*>(own.alpha), static_cast<const void*>(own.alphaWork),
        static_cast<const void*>(own.beta), static_cast<const void*>(own.da),
        static_cast<const void*>(own.freeIndex), static_cast<const void*>(own.altMatrix)})
    ASSERT_NE(p, nullptr);
  EXPECT_NE(own.alpha[0], first.alpha[0]);
  EXPECT_NE(own.beta, first.beta);
  first.alpha[5][2] = 7.5;
  own.alpha[5][2] = -1.0;
  first.beta[19] = 3.0;
  own.beta[19] = 2.0;
  ASSERT_EQ(GrowFitParmCapacity(0), 1);
  const int grown = FitMatrixCapacity();
  ASSERT_GT(grown, 20);
  for (const FitNormalSystem* s : {&first, &own}) {
    EXPECT_EQ(s->capacity, grown);
    EXPECT_EQ(s->vectorCapacity, FitParmCapacity.load());
    EXPECT_EQ(s->alpha[grown - 1] - s->alpha[grown - 2], grown - 1);  // row i holds i + 1
  }
  EXPECT_EQ(first.alpha[5][2], 7.5);
  EXPECT_EQ(own.alpha[5][2], -1.0);
  EXPECT_EQ(first.beta[19], 3.0);
  EXPECT_EQ(own.beta[19], 2.0);
}

// Every problem has its own parameter records and counts: one made after
// the arrays starts at their size, a growth sizes each (and one moved to)
// keeping its own records, and a shrink below a problem's expansion empties
// that problem's counts.
TEST_F(FitArrays, EachProblemsRecordsAreItsOwnAndFollowTheCapacity) {
  FitParmLimits = {5, 1000, 1000};
  FitParmCapacity = 20;
  FitArraysAllocate();
  FitParmSet& first = ProgramFitProblem().parms;
  FitProblem second;
  ASSERT_EQ(second.parms.records.size(), first.records.size());
  ASSERT_GE(second.parms.records.size(), 20u);
  std::strcpy(first.records[3].name, "Thick.1");
  std::strcpy(second.parms.records[3].name, "Rate.2");
  second.parms.records[4].selected = 0;
  FitParmSet moved(std::move(second.parms));
  EXPECT_TRUE(second.parms.records.empty());
  ASSERT_EQ(GrowFitParmCapacity(0), 1);
  const std::size_t grown = static_cast<std::size_t>(FitMatrixCapacity());
  ASSERT_GT(grown, 20u);
  for (const FitParmSet* set : {&first, &second.parms, &moved})
    EXPECT_GE(set->records.size(), grown);
  EXPECT_STREQ(first.records[3].name, "Thick.1");
  EXPECT_EQ(first.records[4].selected, 1);
  EXPECT_STREQ(moved.records[3].name, "Rate.2");
  EXPECT_EQ(moved.records[4].selected, 0);
  first.nfit = 3;
  moved.nfit = moved.nfit2 = 8;
  int capacity = 6;
  FitMatrixArraysAllocate(capacity);
  EXPECT_EQ(first.nfit, 3);
  EXPECT_EQ(moved.nfit, 0);
  EXPECT_EQ(moved.nfit2, 0);
  first.nfit = 0;
}

// Every problem has its own wavelength list and point list: one made after
// the arrays starts at their sizes, a growth of the wavelength capacity sizes
// each (and one moved to) keeping its own wavelengths, selection and angles.
TEST_F(FitArrays, EachProblemsWavelengthsAreItsOwnAndFollowTheCapacity) {
  WvlLimits = {10, 1000, 1000};
  WvlCapacity = 10;
  FitArraysAllocate();
  FitWvlList& first = ProgramFitProblem().wvls;
  FitProblem second;
  FitWvlList& own = second.wvls;
  ASSERT_EQ(own.wvlCapacity, 10);
  for (const FitWvlList* l : {&first, &own})
    for (const void* p :
         {static_cast<const void*>(l->wvl), static_cast<const void*>(l->wvlPrev),
          static_cast<const void*>(l->selWvl), static_cast<const void*>(l->selWvlIndex),
          static_cast<const void*>(l->wvlSelected), static_cast<const void*>(l->wvlScratch),
          static_cast<const void*>(l->pointList)})
      ASSERT_NE(p, nullptr);
  EXPECT_NE(own.wvl, first.wvl);
  EXPECT_NE(own.pointList, first.pointList);
  first.wvl[9] = 5000.0f;
  own.wvl[9] = 6000.0f;
  own.wvlSelected[9] = 1;
  own.angleValue[2] = 70.5;
  own.nwvl = 10;
  FitWvlList moved(std::move(own));
  EXPECT_EQ(own.wvl, nullptr);
  EXPECT_EQ(own.nwvl, 0);
  ASSERT_EQ(GrowWavelengthCapacity(40), 1);
  for (const FitWvlList* l : {&first, &own, &moved}) EXPECT_GE(l->wvlCapacity, 40);
  EXPECT_EQ(first.wvl[9], 5000.0f);
  EXPECT_EQ(first.wvlSelected[9], 0);
  EXPECT_EQ(moved.wvl[9], 6000.0f);
  EXPECT_EQ(moved.wvlSelected[9], 1);
  EXPECT_EQ(moved.angleValue[2], 70.5);
  EXPECT_EQ(moved.nwvl, 10);
  moved.wvl[39] = 1.0f;  // inside the grown arrays (ASan reports a write past them)
}

// A problem that ends, or the program's replaced by a fresh one, gives its
// system's blocks back.
TEST_F(FitArrays, AProblemThatEndsGivesItsSystemBack) {
  FitArraysAllocate();
  const std::size_t blocks = VGAList.entries.size();
  ProgramFitProblem_ResetForTests();
  EXPECT_EQ(VGAList.entries.size(), blocks);
  EXPECT_EQ(ProgramFitProblem().system.capacity, FitMatrixCapacity());
  {
    FitProblem second;
    EXPECT_GT(VGAList.entries.size(), blocks);
  }
  EXPECT_EQ(VGAList.entries.size(), blocks);
}

TEST_F(FitArrays, ShrinkingBelowTheExpansionDiscardsIt) {
  FitParmSet& parms = ProgramFitProblem().parms;
  FitParmLimits = {5, 1000, 1000};
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(FitParmAddRemoveDefault(i % 3, static_cast<int>(FitParmKind::LayerParm), i, 0, 1), 1);
  ASSERT_EQ(FitParmExpandNames(ProgramFitProblem()), 1);
  ASSERT_EQ(parms.nfit, 8);
  PtByPtCount = 4;
  int capacity = 6;
  FitMatrixArraysAllocate(capacity);
  EXPECT_EQ(parms.nfit, 0);
  EXPECT_EQ(parms.nfit2, 0);
  EXPECT_EQ(PtByPtCount, 0);
}

TEST_F(FitArrays, PredictedStartingValues) {
  FitParmSet& parms = ProgramFitProblem().parms;
  double value = 0.0;
  ASSERT_FALSE(parms.records.empty());
  parms.records[0].value = &value;
  parms.nfit = 1;
  PtByPtPredictPoints = 3;
  PtByPtValue[0][0] = 1.0f;
  PtByPtValue[0][1] = 2.0f;
  PtByPtValue[0][2] = 3.0f;
  PtByPtPredictStart(parms, 3);
  EXPECT_DOUBLE_EQ(value, 4.0);
  PtByPtPredictStart(parms, 1);  // one previous column: copied
  EXPECT_DOUBLE_EQ(value, 1.0);
  value = -1.0;
  PtByPtPredictStart(parms, 0);
  EXPECT_DOUBLE_EQ(value, -1.0);
  parms.nfit = 0;
}

// The engine reaches the point-by-point store only through the hook the
// fit's start-up installs. Without it a growth, a forgetting of the fit
// state and a reset of the arrays leave the store alone; with it the
// growth sizes the store for the data points keeping its columns, the
// forgetting empties it and the reset frees it (the hook stays installed).
TEST_F(FitArrays, TheEngineReachesThePointByPointStoreOnlyThroughItsHook) {
  SetPtByPtStoreHook({});
  PtByPtStore_ResetForTests();
  FitArraysAllocate();
  ASSERT_EQ(GrowDataPointCapacity(DataPointCapacity.load() + 1000), 1);
  EXPECT_EQ(PtByPtValue, nullptr);
  EXPECT_EQ(PtByPtPointIndex, nullptr);
  EXPECT_EQ(PtByPtPointCapacity(), 0);
  PtByPtArraysAllocate(40, 6);  // made by the store's own routine
  float* const values = PtByPtValue[0];
  PtByPtCount = 3;
  FitStateInvalidate();
  FitArrays_ResetForTests();
  EXPECT_EQ(PtByPtCount, 3);
  EXPECT_EQ(PtByPtValue[0], values);
  EXPECT_EQ(PtByPtPointCapacity(), 40);

  PtByPtStore_Install();
  FitArraysAllocate();
  EXPECT_EQ(PtByPtPointCapacity(), DataPointCapacity.load());
  EXPECT_EQ(PtByPtRowCapacity(), PtByPtCapacity + 1);
  PtByPtValue[0][2] = 2.5f;
  PtByPtError[PtByPtCapacity][2] = 0.5f;
  PtByPtPointIndex[2] = 17;
  PtByPtCount = 3;  // the columns a growth keeps
  ASSERT_EQ(GrowDataPointCapacity(DataPointCapacity.load() + 1000), 1);
  EXPECT_EQ(PtByPtPointCapacity(), DataPointCapacity.load());
  EXPECT_EQ(PtByPtValue[0][2], 2.5f);
  EXPECT_EQ(PtByPtError[PtByPtCapacity][2], 0.5f);
  EXPECT_EQ(PtByPtPointIndex[2], 17);
  FitStateInvalidate();
  EXPECT_EQ(PtByPtCount, 0);
  FitArrays_ResetForTests();
  EXPECT_EQ(PtByPtValue, nullptr);
  EXPECT_EQ(PtByPtPointCapacity(), 0);
  FitArraysAllocate();
  EXPECT_EQ(PtByPtPointCapacity(), DataPointCapacity.load());
}

// A commit of the store that runs short of memory first shrinks the data,
// whose growth makes the store anew at the smaller size inside that very
// commit. The store the outer growth then makes holds, in every block, the
// columns and rows its recorded sizes say: the last column can be written.
TEST_F(FitArrays, AStoreMadeAnewInsideItsOwnCommitKeepsEveryBlockAsLargeAsItsSizes) {
  DataPointLimits = {10, 100000, 100000};
  ASSERT_EQ(GrowDataPointCapacity(50000), 1);
  ASSERT_EQ(PtByPtPointCapacity(), 50000);
  const int rows = PtByPtRowCapacity();
  // The value table of 60,000 columns fails once; the shrink frees memory.
  const std::size_t table = sizeof(float) * 60000 * static_cast<std::size_t>(rows);
  static int commits;
  commits = 0;
  SetAllocFailureHook([table](std::size_t size) { return size == table && commits++ == 0; });
  GrowDataPointCapacity(60000);
  SetAllocFailureHook(nullptr);
  ASSERT_GE(commits, 2);  // the failed commit was retried after the shrink
  const int points = PtByPtPointCapacity();
  ASSERT_GT(points, 10000);
  EXPECT_GE(VGAListBlockSize(PtByPtPointIndex), sizeof(int) * static_cast<std::size_t>(points));
  EXPECT_GE(VGAListBlockSize(PtByPtName), sizeof(char*) * static_cast<std::size_t>(rows));
  EXPECT_GE(VGAListBlockSize(PtByPtName[0]), static_cast<std::size_t>(rows) * kFitParmNameSize);
  EXPECT_GE(VGAListBlockSize(PtByPtValue[0]),
            sizeof(float) * static_cast<std::size_t>(points) * static_cast<std::size_t>(rows));
  EXPECT_GE(VGAListBlockSize(PtByPtError[0]),
            sizeof(float) * static_cast<std::size_t>(points) * static_cast<std::size_t>(rows));
}

// Whichever routine first committed the fit's arrays, a whole-memory reset
// leaves no pointer to a freed block: a later wavelength list would write
// through it. Each case runs in a fresh process, since a reset listener once
// registered stays for the rest of the process; none calls FitArraysAllocate.
TEST(FitArraysMemoryReset, EveryFirstCommitIsForgottenByTheReset) {
  struct Case {
    const char* name;
    void (*commit)();
  };
  const Case cases[] = {
      // The program's start and every capacity growth go through the hook.
      {"capacity hook",
       [] {
         FitRegression_Startup();
         GrowWavelengthCapacity(0);
       }},
      {"matrices",
       [] {
         int capacity = 20;
         FitMatrixArraysAllocate(capacity);
       }},
      {"point-by-point store", [] { PtByPtArraysAllocate(20, 6); }},
      // Reading a file makes the parameter list on its own.
      {"parameter list", [] { FitParmList_Allocate(FitParmList, 20); }},
  };
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          c.commit();
          const bool held = ProgramFitProblem().wvls.wvl != nullptr ||
                            ProgramFitProblem().system.alpha != nullptr || PtByPtValue != nullptr ||
                            FitParmList.entries != nullptr;
          ResetTrackedMemory();
          const bool forgotten = ProgramFitProblem().wvls.wvl == nullptr &&
                                 ProgramFitProblem().wvls.wvlSelected == nullptr &&
                                 ProgramFitProblem().system.alpha == nullptr &&
                                 ProgramFitProblem().system.beta == nullptr &&
                                 PtByPtValue == nullptr && PtByPtPointIndex == nullptr &&
                                 FitParmList.entries == nullptr && FitMatrixCapacity() == 0;
          std::exit(held && forgotten ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace

// The data services on the fit's own wavelength and angle lists: the range
// selection marks the used wavelengths and the fit window, "expadd" adds to
// the list, "converttostats" takes the fit representation.
#include <gtest/gtest.h>

#include "core/capacity_hooks.h"
#include "core/fit_port.h"
#include "core/tracked_memory.h"
#include "data/data_info.h"
#include "data/dynamic_data.h"
#include "data/fit_wvl_link.h"
#include "data/range_settings.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_flags.h"
#include "fit/engine/fit_represent.h"
#include "fit/regression/fit_startup.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "shell/data_services_link.h"
#include "tests/data/data_test_env.h"
#include "fit/regression/fit_program_settings.h"

namespace {

// Runs the data commands on the fit's real wavelength and angle lists, so their effect is read
// straight from ProgramFitProblem().wvls. The first two tests fill ExpData[0], call a DDE_ handler
// through Remote and check DDE_Return, the lists or the points. The last one works on the list
// link alone and fills it to its end. Lists, range settings and ports are globals, so SetUp
// allocates and links them and TearDown detaches and resets them.
class DataOnFitLists : public zt::DataFileTest {
 protected:
  void SetUp() override {
    zt::DataFileTest::SetUp();
    FitRegression_Startup();
    FitArraysAllocate();
    InstallFitPort();
    RegisterFitWvlLink(&FitListsForData());
    RangeSettings_ResetForTests();
    RangeSettings_ResetChannels();
    ExpAdd_ResetForTests();
    for (int t = 0; t < kDataTypeCount; ++t) DataTypes[t].selected = 1;
  }
  void TearDown() override {
    // Detach first, so the data side holds no pointer to the lists while the fit arrays are reset
    // below.
    RegisterFitWvlLink(nullptr);
    RangeSettings_ResetForTests();
    ExpAdd_ResetForTests();
    FitArrays_ResetForTests();
    FitWavelengths_ResetForTests(ProgramFitProblem().wvls);
    FitRepresent_ResetForTests();
    ports::ResetAll();
    zt::DataFileTest::TearDown();
  }
};

TEST_F(DataOnFitLists, RangeSelectionMarksTheListAndItsWindow) {
  DataSet& s = ExpData[0];
  // Two angles times three wavelengths make six points, yet the built list must hold 3 wavelengths
  // and 2 angles, because a repeated value is entered once.
  for (float a : {65.0f, 70.0f})
    for (float w : {4000.0f, 5000.0f, 6000.0f})
      zt::AddPoint(s, zt::MakePoint(0, w, a, 10, 20, 1, 1));
  ports::Fit().BuildWavelengthList(0);
  ASSERT_EQ(ProgramFitProblem().wvls.nwvl, 3);
  ASSERT_EQ(ProgramFitProblem().wvls.nangles, 2);
  // The range 4500 to 6500 drops 4000 and keeps 5000 and 6000: flags 0, 1, 1, first selected index
  // 1, and a fit window from index 1 to 2 with both ends included.
  Remote("wvlstart=4500,wvlend=6500", [] { DDE_ExpRange(); });
  EXPECT_EQ(DDE_Return, "OK");
  EXPECT_EQ(ProgramFitProblem().wvls.wvlSelected[0], 0);
  EXPECT_EQ(ProgramFitProblem().wvls.wvlSelected[1], 1);
  EXPECT_EQ(ProgramFitProblem().wvls.wvlSelected[2], 1);
  EXPECT_EQ(ProgramFitProblem().wvls.nselWvl, 2);
  EXPECT_EQ(ProgramFitProblem().wvls.selWvlIndex[0], 1);
  EXPECT_EQ(ProgramFitProblem().wvls.wvlFirst, 1);
  EXPECT_EQ(ProgramFitProblem().wvls.wvlLast, 2);
  // 7000 is not listed yet and is appended at index 3, while the angle list is replaced: it goes
  // from two angles to the single 75.
  Remote("psi=1,del=2,wvl=7000,ang=75", [] { DDE_ExpAdd(); });
  EXPECT_EQ(ProgramFitProblem().wvls.nwvl, 4);
  EXPECT_EQ(ProgramFitProblem().wvls.wvl[3], 7000);
  EXPECT_EQ(ProgramFitProblem().wvls.nangles, 1);
  EXPECT_EQ(ProgramFitProblem().wvls.angleValue[0], 75);
  Remote("psi=1,del=2,wvl=5000.004", [] { DDE_ExpAdd(); });
  EXPECT_EQ(ProgramFitProblem().wvls.nwvl, 4) << "within the tolerance of a listed wavelength";
}

TEST_F(DataOnFitLists, ConvertToStatsUsesTheWeightingMode) {
  DataSet& s = ExpData[0];
  // The three points differ only in time, so they merge into one whose averages are exactly the
  // common 45 and 90.
  for (int k = 0; k < 3; ++k) {
    DataPoint p = zt::MakePoint(0, 5000, 70, 45, 90, 0.01f, 0.02f);
    p.time = static_cast<float>(k);
    zt::AddPoint(s, p);
  }
  Remote("1,fitweight=0", [] { DDE_ConvertToStats(); });
  EXPECT_EQ(DDE_Return, "OK");
  ASSERT_EQ(s.numPoints, 1);
  EXPECT_NEAR(s.points[0].value1, 45, 1e-5);
  EXPECT_NEAR(s.points[0].value2, 90, 1e-5);
  Remote("1,fitweight=40", [] { DDE_ConvertToStats(); });
  EXPECT_EQ(DDE_Return.rfind("Error: ", 0), 0u);
}

// A growth that ran without the fit arrays' hook leaves the capacity above
// the list's arrays: "expadd"'s append stops at the arrays' end (ASan
// reports a write past it otherwise).
TEST_F(DataOnFitLists, AppendStopsAtTheArraysWhenTheCapacityIsAboveThem) {
  WvlLimits = {10, 1000, 1000};
  WvlCapacity = 10;
  FitArraysAllocate();
  FitWvlList& list = ProgramFitProblem().wvls;
  ASSERT_EQ(list.wvlCapacity, 10);
  GetCapacityHooks().fit_arrays = nullptr;
  ASSERT_EQ(GrowWavelengthCapacity(40), 1);
  ASSERT_GT(WvlCapacity.load(), list.wvlCapacity);
  FitWvls().Clear();
  // Append returns a negative value once it refuses. The bound of 40 ends the loop even if it
  // never does. Ten accepted values put 3000 + 10 * 9 = 3090 at index 9.
  int appended = 0;
  while (appended < 40 && FitWvls().Append(3000.0 + 10.0 * appended) >= 0) ++appended;
  EXPECT_EQ(appended, 10);
  EXPECT_EQ(FitWvls().Count(), 10);
  EXPECT_EQ(list.wvl[9], 3090.0f);
}

}  // namespace

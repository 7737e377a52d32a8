// The fit wavelength list: distinct wavelengths within the relative
// tolerance, at most five angles, the list from the settings without data,
// the carrying of the layers' per-wavelength tables onto a new list.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fit/engine/fit_messages.h"

#include "fit/regression/program_fit.h"
#include "model/optics/layer_eval_state.h"
#include "tests/support/port_fakes.h"
#include "tests/fit/regression/fit_fixture.h"
#include "fit/regression/fit_program_settings.h"

namespace {

class FitWavelengths : public FitFixture {
 protected:
  std::vector<float> List() {
    return std::vector<float>(ProgramFitProblem().wvls.wvl,
                              ProgramFitProblem().wvls.wvl + ProgramFitProblem().wvls.nwvl);
  }
  std::vector<float> Angles() {
    return std::vector<float>(
        ProgramFitProblem().wvls.angleNominal,
        ProgramFitProblem().wvls.angleNominal + ProgramFitProblem().wvls.nangles);
  }
};

TEST_F(FitWavelengths, ThreeAnglesByFiftyWavelengths) {
  Grid(3, 50);
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  EXPECT_EQ(ProgramFitProblem().wvls.nwvl, 50);
  EXPECT_EQ(ProgramFitProblem().wvls.nangles, 3);
  EXPECT_EQ(ProgramFitProblem().wvls.wvl[0], 3000.0f);
  EXPECT_EQ(ProgramFitProblem().wvls.wvl[49], 7900.0f);
  EXPECT_EQ(ProgramFitProblem().wvls.nselWvl, 50);
  EXPECT_EQ(ProgramFitProblem().wvls.angleValue[2], 75.0);
  EXPECT_EQ(ProgramFitProblem().wvls.timeMin, 0.0);
  EXPECT_EQ(ProgramFitProblem().wvls.timeMax, 149.0);
  // The calculation reads the layers' tables at the same indices.
  EXPECT_EQ(CalcCx().WavelengthGrid.list.size(), 50u);
  EXPECT_EQ(ports::Fit().SelectedWavelengths().size(), 50u);
}

TEST_F(FitWavelengths, DistinctWithinTheRelativeTolerance) {
  struct Case {
    std::vector<std::pair<float, float>> points;
    std::vector<float> wavelengths;
    std::vector<float> angles;
  };
  const std::vector<Case> cases = {
      {{{5000.0f, 70.0f}, {5000.004f, 70.0f}}, {5000.0f}, {70.0f}},
      {{{5000.0f, 70.0f}, {5000.006f, 70.0f}}, {5000.0f, 5000.006f}, {70.0f}},
      // Between two entries: inserted only when farther than w x 1e-6 from both.
      {{{4000.0f, 70.0f}, {6000.0f, 70.0f}, {5000.0f, 70.0f}, {5000.003f, 70.0f}, {4000.002f, 70.0f}},
       {4000.0f, 5000.0f, 6000.0f},
       {70.0f}},
      {{{6000.0f, 70.0f}, {4000.0f, 70.0f}, {5000.0f, 70.0f}, {3000.0f, 70.0f}, {7000.0f, 70.0f}},
       {3000.0f, 4000.0f, 5000.0f, 6000.0f, 7000.0f},
       {70.0f}},
      {{{5000.0f, 70.0f}, {5000.0f, 70.0005f}, {5000.0f, 75.0f}}, {5000.0f}, {70.0f, 75.0f}},
      // A sixth distinct angle is ignored.
      {{{5000.0f, 80.0f}, {5000.0f, 50.0f}, {5000.0f, 60.0f}, {5000.0f, 70.0f}, {5000.0f, 75.0f},
        {5000.0f, 45.0f}},
       {5000.0f},
       {50.0f, 60.0f, 70.0f, 75.0f, 80.0f}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Points(cases[i].points);
    BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
    EXPECT_EQ(List(), cases[i].wavelengths) << "case " << i;
    EXPECT_EQ(Angles(), cases[i].angles) << "case " << i;
  }
  const float a = 5000.0f, near = 5000.004f, far = 5000.006f;
  EXPECT_EQ(RelNearEqual(&a, &near), 1);
  EXPECT_EQ(RelNearEqual(&a, &far), 0);
}

TEST_F(FitWavelengths, WithoutDataTheSettingsRangesInAscendingAngstrom) {
  SpectralUnit = 2;  // eV
  WvlStart = 2.0, WvlEnd = 4.0, WvlBy = 1.0;
  AngStart = 60.0, AngEnd = 90.0, AngBy = 5.0;
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  EXPECT_EQ(List(), (std::vector<float>{3100.0f, 4133.3335f, 6200.0f}));
  EXPECT_EQ(Angles(), (std::vector<float>{60.0f, 65.0f, 70.0f, 75.0f, 80.0f}));
  EXPECT_EQ(ProgramFitProblem().wvls.wvlFirst, 0);
  EXPECT_EQ(ProgramFitProblem().wvls.wvlLast, 2);
  EXPECT_EQ(ProgramFitProblem().wvls.timeMax, 1.0);
}

TEST_F(FitWavelengths, ATooLongListIsTruncatedWithItsMessage) {
  WvlLimits = {10, 10, 10};
  WvlCapacity = 10;
  FitArraysAllocate();
  Grid(1, 12);
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  EXPECT_EQ(ProgramFitProblem().wvls.nwvl, 10);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Absolute maximum # of wavelengths exceeded.");
  // Below the absolute maximum the list grows instead.
  boxes.clear();
  WvlLimits = {10, 1000, 1000};
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  EXPECT_EQ(ProgramFitProblem().wvls.nwvl, 12);
  EXPECT_TRUE(boxes.empty());
}

// A growth that ran without the fit arrays' hook leaves the capacity above
// the arrays: the list, with data or from the settings, must still stay
// inside them (ASan reports the write past their end otherwise).
TEST_F(FitWavelengths, ACapacityAboveTheArraysResizesThemBeforeTheList) {
  WvlLimits = {10, 1000, 1000};
  WvlCapacity = 10;
  FitArraysAllocate();
  ASSERT_EQ(ProgramFitProblem().wvls.wvlCapacity, 10);
  GetCapacityHooks().fit_arrays = nullptr;
  ASSERT_EQ(GrowWavelengthCapacity(40), 1);
  ASSERT_GT(WvlCapacity.load(), ProgramFitProblem().wvls.wvlCapacity);
  Grid(1, 15);
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  EXPECT_EQ(ProgramFitProblem().wvls.nwvl, 15);
  EXPECT_EQ(ProgramFitProblem().wvls.wvl[14], 4400.0f);
  EXPECT_TRUE(boxes.empty());

  Points({});
  SpectralUnit = 2;  // eV
  WvlStart = 1.0, WvlEnd = 3.9, WvlBy = 0.1;
  AngStart = 70.0, AngEnd = 70.0, AngBy = 5.0;
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  EXPECT_EQ(ProgramFitProblem().wvls.nwvl, 30);
  EXPECT_GE(ProgramFitProblem().wvls.wvlCapacity, 30);
  for (int i = 0; i < ProgramFitProblem().wvls.nwvl; ++i)
    EXPECT_EQ(ProgramFitProblem().wvls.wvlSelected[i], 1) << i;
}

TEST_F(FitWavelengths, LayerTablesFollowANewList) {
  Points({{5000.0f, 70.0f}});
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  LayerBase* layer = Model_Layer(Models[0], 1);
  ASSERT_EQ(LayerGridTableAlloc(layer, WvlCapacity.load()), 1);
  layer->gridTable[0] = {1.5, 0.1};
  // A table built on one wavelength is replicated.
  Points({{4000.0f, 70.0f}, {6000.0f, 70.0f}, {5000.0f, 70.0f}});
  BuildWavelengthList(ProgramFitProblem().wvls, 1, this);
  ASSERT_EQ(ProgramFitProblem().wvls.nwvl, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(layer->gridTable[k].re, 1.5);
  // Interpolated on the new list, extrapolated from the end intervals.
  layer->gridTable[0] = {1.0, 0.0};
  layer->gridTable[1] = {2.0, 1.0};
  layer->gridTable[2] = {4.0, 3.0};
  Points({{3000.0f, 70.0f}, {4500.0f, 70.0f}, {5500.0f, 70.0f}, {8000.0f, 70.0f}});
  BuildWavelengthList(ProgramFitProblem().wvls, 1, this);
  ASSERT_EQ(ProgramFitProblem().wvls.nwvl, 4);
  EXPECT_DOUBLE_EQ(layer->gridTable[0].re, 0.0);
  EXPECT_DOUBLE_EQ(layer->gridTable[1].re, 1.5);
  EXPECT_DOUBLE_EQ(layer->gridTable[2].im, 2.0);
  EXPECT_DOUBLE_EQ(layer->gridTable[3].re, 8.0);
  // An unchanged list leaves the table alone.
  layer->gridTable[1] = {9.0, 9.0};
  BuildWavelengthList(ProgramFitProblem().wvls, 1, this);
  EXPECT_EQ(layer->gridTable[1].re, 9.0);
}

// Optical constants known from 3000 to 6000 Angstrom only.
class LimitedLayer final : public LayerBase {
 public:
  double* GetWvlRange(double out[2]) override {
    out[0] = 3000.0;
    out[1] = 6000.0;
    return out;
  }
  const char* LayerName() override { return "limited"; }
};

TEST_F(FitWavelengths, RangeCheckListsLayersWithoutTheSelectedRange) {
  Points({{2000.0f, 70.0f}, {9000.0f, 70.0f}});
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  EXPECT_EQ(RangeCheck(ProgramFitProblem().wvls), 0);  // Cauchy layers cover every wavelength
  EXPECT_TRUE(boxes.empty());
  LimitedLayer limited;
  LayerBase* keep = Models[1].layers[1];
  Models[1].layers[1] = &limited;
  ProgramFitProblem().wvls.wvlLast = 1;
  EXPECT_EQ(RangeCheck(ProgramFitProblem().wvls), 1);
  Models[1].layers[1] = keep;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Current selected spectral range: 2000 - 9000 \xC5\n\nMaterials with limited Optical "
            "constants range:\n\n\tlimited: 3000 - 6000 \xC5\n\nWarning: Material optical "
            "constants will be extrapolated");
  RangeCheckSuppressOnce = 1;
  EXPECT_EQ(RangeCheck(ProgramFitProblem().wvls), 0);
  EXPECT_EQ(RangeCheckSuppressOnce, 0);
}

// What the engine has to tell goes to the message sink its application
// installs, never to a box of its own: with a sink of the test's, no box
// appears and the sink gets each text with its kind.
std::vector<std::pair<FitMessageKind, std::string>> g_wavelengthTestMessages;

void WavelengthTestSink(FitMessageKind kind, const char* text, int urgent) {
  EXPECT_EQ(urgent, 0);
  g_wavelengthTestMessages.emplace_back(kind, text);
}

TEST_F(FitWavelengths, TheEngineTellsItsSinkAndShowsNoBox) {
  g_wavelengthTestMessages.clear();
  SetFitMessageSink(&WavelengthTestSink);
  WvlLimits = {10, 10, 10};
  WvlCapacity = 10;
  FitArraysAllocate();
  Grid(1, 12);
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  EXPECT_EQ(ProgramFitProblem().wvls.nwvl, 10);
  Points({{2000.0f, 70.0f}, {9000.0f, 70.0f}});
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  LimitedLayer limited;
  LayerBase* keep = Models[1].layers[1];
  Models[1].layers[1] = &limited;
  ProgramFitProblem().wvls.wvlLast = 1;
  EXPECT_EQ(RangeCheck(ProgramFitProblem().wvls), 1);
  Models[1].layers[1] = keep;
  SetFitMessageSink(nullptr);
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(g_wavelengthTestMessages.size(), 2u);
  EXPECT_EQ(g_wavelengthTestMessages[0].first, FitMessageKind::Error);
  EXPECT_EQ(g_wavelengthTestMessages[0].second, "Absolute maximum # of wavelengths exceeded.");
  EXPECT_EQ(g_wavelengthTestMessages[1].first, FitMessageKind::Info);
  EXPECT_NE(g_wavelengthTestMessages[1].second.find("Warning: Material optical constants will be "
                                                    "extrapolated"),
            std::string::npos);
}

// Forgetting the fit results and cutting the list at its capacity are
// notices to the application, never calls of the engine's own into the
// windows: the sink gets MenusChanged for the one and, after the error,
// WindowsStale for the other (a quiet build repaints nothing), and the
// program's sink turns them into the menus' rebuild and the windows' repaint.
struct MenuCountingShell : ShellPort {
  int rebuilds = 0;
  void RebuildMenus() override { ++rebuilds; }
};

TEST_F(FitWavelengths, TheEngineAsksItsApplicationToRebuildTheMenusAndRepaintTheWindows) {
  MenuCountingShell shell;
  zt::ScopedPort<ShellPort> shellScope(shell);
  int repaints = 0;
  zt::FakeWindowPort windows;
  windows.repaintWindows = [&] { ++repaints; };
  zt::ScopedPort<WindowPort> windowScope(windows);
  WvlLimits = {10, 10, 10};
  WvlCapacity = 10;
  FitArraysAllocate();
  Grid(1, 12);

  g_wavelengthTestMessages.clear();
  SetFitMessageSink(&WavelengthTestSink);
  FitStateInvalidate();
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  BuildWavelengthList(ProgramFitProblem().wvls, 0, nullptr);
  SetFitMessageSink(nullptr);
  using K = FitMessageKind;
  std::vector<K> kinds;
  for (const auto& m : g_wavelengthTestMessages) kinds.push_back(m.first);
  EXPECT_EQ(kinds, (std::vector<K>{K::MenusChanged, K::Error, K::Error, K::WindowsStale}));
  EXPECT_EQ(shell.rebuilds, 0);
  EXPECT_EQ(repaints, 0);

  FitRegression_Startup();
  boxes.clear();
  FitStateInvalidate();
  EXPECT_EQ(shell.rebuilds, 1);
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  EXPECT_EQ(repaints, 0);
  BuildWavelengthList(ProgramFitProblem().wvls, 0, nullptr);
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(boxes, (std::vector<std::string>(2, "Absolute maximum # of wavelengths exceeded.")));
}

}  // namespace

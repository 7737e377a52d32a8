/*
 * Checks the lists of positions and weights that six averaging windows build for a requested
 * width, and how codes choose the windows in use. A list stores its centre point first, by
 * exchanging it with the first entry, so tests on shape undo that exchange before comparing with a
 * formula. The windows and the slots are globals shared by all tests, and the fixture resets them
 * after each one. The last tests follow a selection from codes to slots, the lifetime of a list
 * across it, and normalising a list filled by hand.
 */
#include "core/averaging_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/port_fakes.h"

namespace {

class AveragingWindowsTest : public ::testing::Test {
 protected:
  void TearDown() override { IntegrationWindows_ResetForTests(); }
};

// The start value 0.0 makes accumulate add in double; an int 0 would cut off each partial sum.
double Sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// Taken about zero, this equals the variance as long as the weights sum to 1 and the positions are
// symmetric.
double SecondMoment(const WeightList& l) {
  double s = 0.0;
  for (int i = 0; i < l.count; ++i) s += l.weights[i] * l.positions[i] * l.positions[i];
  return s;
}

struct Shape {
  const char* name;
  IntegrationList_Class* window;
  // True for windows whose positions are stretched to reach a fixed second moment.
  bool moment_scaled;
};

std::vector<Shape> AllShapes() {
  return {{"default", &IntegrationListDefault, false}, {"tri", &IntegrationListTri, false},
          {"gauss", &IntegrationListGauss, false},     {"rect2", &IntegrationListRect2, true},
          {"tri2", &IntegrationListTri2, true},        {"gauss2", &IntegrationListGauss2, true}};
}

TEST_F(AveragingWindowsTest, EveryWindowsWeightsSumToOne) {
  for (const Shape& shape : AllShapes()) {
    for (int w : {1, 2, 3, 4, 5, 10, 11, 50, 101, 201}) {
      const WeightListPtr list = shape.window->IntegrationList_Get(w);
      ASSERT_NE(list, nullptr) << shape.name << " " << w;
      // Even widths go up to the next odd count, so that a centre point exists: 4 gives 5 and 10
      // gives 11, while 11 stays 11.
      EXPECT_EQ(list->count, 2 * (w / 2) + 1) << shape.name << " " << w;
      EXPECT_NEAR(Sum(list->weights), 1.0, 1e-14) << shape.name << " " << w;
      // The centre point always comes first.
      EXPECT_EQ(list->positions[0], 0.0) << shape.name << " " << w;
    }
  }
}

// Each shape against its closed form before the centre exchange: point i of
// half-width n, restored to its place by undoing the exchange of entry 0 and n.
TEST_F(AveragingWindowsTest, ShapesFollowTheirClosedForms) {
  // In both functions i is the signed offset from the centre, from -n to n.
  struct Form {
    IntegrationList_Class* window;
    std::function<double(int, int)> position;  // unscaled
    std::function<double(int, int)> weight;    // unnormalised
  };
  const std::vector<Form> forms = {
      {&IntegrationListDefault, [](int i, int n) { return i / (2.0 * n); },
       [](int, int) { return 1.0; }},
      {&IntegrationListTri, [](int i, int n) { return double(i) / n; },
       [](int i, int n) { return double(n + 1 - std::abs(i)); }},
      {&IntegrationListGauss, [](int i, int n) { return double(i) / n; },
       [](int i, int n) { return std::exp(-4.0 * i * i / double(n * n)); }},
      {&IntegrationListRect2, [](int i, int n) { return i / (2.0 * n + 1.0); },
       [](int, int) { return 1.0; }},
      {&IntegrationListTri2, [](int i, int n) { return 2.0 * i / (2.0 * n + 1.0); },
       [](int i, int n) { return 1.0 - std::fabs(2.0 * i / (2.0 * n + 1.0)); }},
      {&IntegrationListGauss2, [](int i, int n) { return 2.0 * i / (2.0 * n + 1.0); },
       [](int i, int n) {
         const double x = 2.0 * i / (2.0 * n + 1.0);
         return std::exp(-4.0 * x * x);
       }},
  };
  for (const Form& form : forms) {
    // The smallest width here is 3, as a half-width of 0 would divide by zero in several of the
    // forms.
    for (int width : {3, 7, 21}) {
      const int n = width / 2;
      const WeightListPtr list = form.window->IntegrationList_Get(width);
      ASSERT_NE(list, nullptr);
      std::vector<double> pos = list->positions;
      std::vector<double> wt = list->weights;
      // For width 5 (n = 2) the stored 0, -0.25, -0.5, 0.25, 0.5 becomes -0.5, -0.25, 0, 0.25,
      // 0.5. The weights need the same exchange to stay with their positions.
      std::swap(pos[0], pos[n]);
      std::swap(wt[0], wt[n]);
      double total = 0.0;
      for (int i = -n; i <= n; ++i) total += form.weight(i, n);
      // Positions are scaled by one common factor (1 for the plain shapes).
      const double factor = pos[2 * n] / form.position(n, n);
      const bool plain = form.window == &IntegrationListDefault ||
                         form.window == &IntegrationListTri || form.window == &IntegrationListGauss;
      if (plain) {
        EXPECT_EQ(factor, 1.0);
      }
      // Offset i sits at index i + n, so -n..n covers entries 0 to 2n.
      for (int i = -n; i <= n; ++i) {
        EXPECT_NEAR(wt[i + n], form.weight(i, n) / total, 1e-15) << form.window->LongName();
        EXPECT_NEAR(pos[i + n], factor * form.position(i, n), 1e-15) << form.window->LongName();
      }
    }
  }
}

TEST_F(AveragingWindowsTest, SecondMomentWindowsHaveTheUniformVariance) {
  for (const Shape& shape : AllShapes()) {
    if (!shape.moment_scaled) continue;
    // Starts at 2 because a single point has no spread to scale. The step of 7 mixes even and odd
    // widths.
    for (int w = 2; w <= 201; w += 7) {
      // The variance of a uniform window of width 1 is 1/12. The expected value is its seven-digit
      // form, and the tolerance is tight enough that a full-precision 1/12, about 3.3e-8 larger,
      // would fail.
      EXPECT_NEAR(SecondMoment(*shape.window->IntegrationList_Get(w)), 0.0833333, 1e-15)
          << shape.name << " " << w;
    }
  }
}

TEST_F(AveragingWindowsTest, WidthsAreClampedAndPaired) {
  IntegrationList_Class& window = IntegrationListRect2;
  const WeightListPtr four = window.IntegrationList_Get(4);
  const WeightListPtr five = window.IntegrationList_Get(5);
  EXPECT_EQ(four->count, 5);
  EXPECT_EQ(four->positions, five->positions);
  EXPECT_EQ(four->weights, five->weights);
  for (int w : {0, 1, -1}) {
    const WeightListPtr one = window.IntegrationList_Get(w);
    ASSERT_EQ(one->count, 1);
    EXPECT_EQ(one->positions[0], 0.0);
    EXPECT_EQ(one->weights[0], 1.0);
  }
  EXPECT_EQ(window.IntegrationList_Get(500)->count, 201);
  // A negative width counts by its magnitude.
  EXPECT_EQ(window.IntegrationList_Get(-7)->count, 7);
  // The smallest int has no positive counterpart in int, so plain negation would overflow; it must
  // still end at the upper limit of 201.
  EXPECT_EQ(window.IntegrationList_Get(-2147483647 - 1)->count, 201);
}

TEST_F(AveragingWindowsTest, RectangularWidthFiveInStoredOrder) {
  const WeightListPtr list = IntegrationListDefault.IntegrationList_Get(5);
  // Quarters and halves are exact in binary, which allows comparing with ==.
  const std::vector<double> positions = {0.0, -0.25, -0.5, 0.25, 0.5};
  EXPECT_EQ(list->positions, positions);
  for (double w : list->weights) EXPECT_NEAR(w, 0.2, 1e-16);
}

TEST_F(AveragingWindowsTest, TriangularWidthFiveInStoredOrder) {
  const WeightListPtr list = IntegrationListTri.IntegrationList_Get(5);
  const std::vector<double> positions = {0.0, -0.5, -1.0, 0.5, 1.0};
  EXPECT_EQ(list->positions, positions);
  // With n = 2 the raw weights n + 1 - |i| are 1, 2, 3, 2, 1 and sum to 9; the exchange then
  // brings the 3 to the front.
  const double expected[] = {3.0 / 9, 2.0 / 9, 1.0 / 9, 2.0 / 9, 1.0 / 9};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(list->weights[i], expected[i], 1e-16);
}

TEST_F(AveragingWindowsTest, GaussianWidthThree) {
  const WeightListPtr list = IntegrationListGauss.IntegrationList_Get(3);
  // Before the exchange: -1, 0, 1 with weights proportional to e^-4, 1, e^-4.
  const double e = std::exp(-4.0);
  EXPECT_EQ(list->positions, (std::vector<double>{0.0, -1.0, 1.0}));
  EXPECT_NEAR(list->weights[0], 1.0 / (1.0 + 2.0 * e), 1e-16);
  EXPECT_NEAR(list->weights[1], e / (1.0 + 2.0 * e), 1e-16);
  EXPECT_NEAR(list->weights[2], e / (1.0 + 2.0 * e), 1e-16);
}

TEST_F(AveragingWindowsTest, NamesOfTheShapes) {
  EXPECT_EQ(IntegrationListDefault.ShortName(), "Square, Orig.");
  EXPECT_EQ(IntegrationListRect2.ShortName(), "Square");
  EXPECT_EQ(IntegrationListTri2.ShortName(), "Triangular");
  EXPECT_EQ(IntegrationListGauss2.ShortName(), "Gaussian");
  EXPECT_EQ(IntegrationListGauss.LongName(), "Simpson, Gaussian Window");
}

TEST_F(AveragingWindowsTest, CodesSelectWindowsAndUnknownCodesTheDefault) {
  EXPECT_EQ(&IntegrationListForCode(1), &IntegrationListTri);
  EXPECT_EQ(&IntegrationListForCode(2), &IntegrationListGauss);
  EXPECT_EQ(&IntegrationListForCode(3), &IntegrationListRect2);
  EXPECT_EQ(&IntegrationListForCode(4), &IntegrationListTri2);
  EXPECT_EQ(&IntegrationListForCode(5), &IntegrationListGauss2);
  // Codes just below and just above the known range, besides 0 itself.
  for (int code : {0, 6, -1}) EXPECT_EQ(&IntegrationListForCode(code), &IntegrationListDefault);
}

int g_refreshes = 0;

TEST_F(AveragingWindowsTest, SelectFillsTheSlotsAndAsksModelsToRefresh) {
  // Holds only because the fixture's reset clears what earlier tests selected.
  EXPECT_EQ(IntegrationSlots.slot_count, 0);
  g_refreshes = 0;
  zt::FakeModelPort models;
  models.refreshAveragingLists = [] { ++g_refreshes; };
  // Declared after the fake, so it is destroyed first and the fake outlives the scope that uses
  // it.
  zt::ScopedPort<ModelPort> scoped(models);
  IntegrationSlots.current_codes = {0, 1, 5};
  IntegrationListSelect();
  EXPECT_EQ(g_refreshes, 1);
  EXPECT_EQ(IntegrationSlots.slot_count, 3);
  EXPECT_EQ(IntegrationSlots.windows[0], &IntegrationListDefault);
  EXPECT_EQ(IntegrationSlots.windows[1], &IntegrationListTri);
  EXPECT_EQ(IntegrationSlots.windows[2], &IntegrationListGauss2);
  ASSERT_NE(IntegrationSlots.single_point, nullptr);
  EXPECT_EQ(IntegrationSlots.single_point->count, 1);
  EXPECT_EQ(IntegrationSlots.single_point->weights[0], 1.0);
}

TEST_F(AveragingWindowsTest, ListInUseSurvivesReselection) {
  IntegrationSlots.current_codes = {3, 4, 5};
  IntegrationListSelect();
  // A calculation holds the list while the slots are chosen again.
  const WeightListPtr in_use = IntegrationSlots.windows[2]->IntegrationList_Get(9);
  const std::vector<double> weights = in_use->weights;
  IntegrationListSelect();
  EXPECT_EQ(in_use->count, 9);
  EXPECT_EQ(in_use->weights, weights);
  // The window itself builds a fresh list on the next request.
  const WeightListPtr rebuilt = IntegrationSlots.windows[2]->IntegrationList_Get(9);
  // Both lists are still held here, so the addresses cannot match through reuse of freed memory.
  EXPECT_NE(rebuilt.get(), in_use.get());
  EXPECT_EQ(rebuilt->weights, weights);
}

TEST_F(AveragingWindowsTest, NormaliseLeavesZeroSumWeightsAndPicksFirstCentre) {
  WeightList list;
  ASSERT_NE(IntegrationWeights_Alloc(list, 3), nullptr);
  list.positions = {0.5, -0.1, 0.1};
  // The sum is 0, so dividing by it would give infinities or NaN; the weights must keep their
  // values.
  list.weights = {1.0, -1.0, 0.0};
  IntegrationWeights_Normalise(list);
  // -0.1 and 0.1 are equally close to zero and the first one wins: entry 1 changes places with
  // entry 0, and its weight -1 moves along.
  EXPECT_EQ(list.positions, (std::vector<double>{-0.1, 0.5, 0.1}));
  EXPECT_EQ(list.weights, (std::vector<double>{-1.0, 1.0, 0.0}));
  WeightList_Free(list);
  EXPECT_EQ(list.count, 0);
  EXPECT_TRUE(list.weights.empty());
}

}  // namespace

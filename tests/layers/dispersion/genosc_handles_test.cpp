// The handles of the general oscillator graph and the drag rules, on the
// layer without its dialog: the two-point Drude solution against the roots
// of fixtures/genosc_drude_points.py (mpmath), the handles of the families
// and the drags the graph's cases name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/math_constants.h"
#include "layers/dispersion/genosc_layer.h"
#include "model/optics/layer_eval_state.h"
#include "tests/layers/dispersion/genosc_test_support.h"

namespace {

struct DrudePair {
  double Ea, va, Eb, vb;
  int hasRoot;
  double br, amplitude;
};
const DrudePair kDrudePairs[] = {
#include "tests/layers/dispersion/fixtures/genosc_drude_points.inc"
};

class GenOscHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    LayerEvalState_ResetForTests();
    MathConstantsInit();
  }
  void TearDown() override { LayerEvalState_ResetForTests(); }
  static GenOscRow Row(int type, std::initializer_list<double> p, int form = 0) {
    return GenOscTestRow(type, form, p);
  }
  // The row with the drag's result.
  GenOscRow Dragged(const GenOscRow& row, int handle, double dE, double de2, double lo = 1.0,
                    double hi = 6.0) {
    double out[kGenOscParmCount];
    GenOscRow r = row;
    if (layer.GenOsc_ApplyDrag(row, handle, dE, de2, lo, hi, out, nullptr, nullptr) != 0)
      for (int k = 0; k < kGenOscParmCount; ++k) r.parms[k] = out[k];
    return r;
  }
  GenOscLayer layer;
};

TEST_F(GenOscHandles, DrudeThroughPointsMatchesTheIndependentRoots) {
  for (const DrudePair& c : kDrudePairs) {
    SCOPED_TRACE(testing::Message() << "Ea=" << c.Ea << " va=" << c.va << " Eb=" << c.Eb);
    double amplitude = -1.0, br = -1.0;
    ASSERT_EQ(GenOsc_DrudeThroughPoints(c.Ea, c.va, c.Eb, c.vb, &amplitude, &br), 1);
    if (c.hasRoot != 0) {
      EXPECT_NEAR(br, c.br, 1e-9);
      EXPECT_NEAR(amplitude, c.amplitude, 1e-6 * std::fabs(c.amplitude));
    } else {
      // Without a root the bisection ends at an end of its interval.
      EXPECT_TRUE(br < 1e-8 + 1e-9 || br > 1e9 - 1e-3) << br;
      EXPECT_TRUE(std::isfinite(amplitude));
    }
  }
}

TEST_F(GenOscHandles, DrudeThroughPointsEarlyReturns) {
  double amplitude = 7.0, br = 0.3;
  EXPECT_EQ(GenOsc_DrudeThroughPoints(0.5, 0.0, 3.0, 1.0, &amplitude, &br), 1);
  EXPECT_EQ(amplitude, 0.0);
  EXPECT_EQ(br, 0.3);
  amplitude = 7.0;
  EXPECT_EQ(GenOsc_DrudeThroughPoints(0.5, 2.0, 3.0, 0.0, &amplitude, &br), 1);
  EXPECT_EQ(amplitude, 0.0);
  amplitude = 7.0;
  EXPECT_EQ(GenOsc_DrudeThroughPoints(0.5, 1.0, 3.0, 1.0, &amplitude, &br), 0);
  EXPECT_EQ(GenOsc_DrudeThroughPoints(0.5, 1.0, 3.0, -2.0, &amplitude, &br), 0);
  EXPECT_EQ(amplitude, 7.0);
  EXPECT_EQ(br, 0.3);
}

TEST_F(GenOscHandles, LorentzHandlesSitAtHalfHeight) {
  GenOscHandleSet set;
  layer.GenOsc_ComputeHandles(Row(0, {1, 3, 0.2}), 1.0, 6.0, set);
  ASSERT_EQ(set.count, 4);
  EXPECT_EQ(set.kind, 1);
  EXPECT_NEAR(set.h[0].E, 3.0, 1e-12);
  EXPECT_NEAR(set.h[0].e2, 1.0, 1e-12);
  EXPECT_EQ(set.h[1].e2, 0.0);
  EXPECT_NEAR(set.h[2].E, 3.1, 1e-12);
  EXPECT_NEAR(set.h[3].E, 2.9, 1e-12);
  EXPECT_NEAR(set.h[2].e2, 0.5, 1e-12);
  EXPECT_NEAR(set.h[3].e2, 0.5, 1e-12);
  EXPECT_EQ(set.outlineCount, 30);
  // Outside the range a peak has none.
  layer.GenOsc_ComputeHandles(Row(0, {1, 8, 0.2}), 1.0, 6.0, set);
  EXPECT_EQ(set.count, 0);
  // A "Pole" row has none.
  layer.GenOsc_ComputeHandles(Row(3, {1, 3}), 1.0, 6.0, set);
  EXPECT_EQ(set.count, 0);
}

TEST_F(GenOscHandles, DragRulesOfTheGraphsCases) {
  const GenOscRow lorentz = Row(0, {1, 3, 0.2});
  GenOscRow r = Dragged(lorentz, 2, 0.05, 0.0);
  EXPECT_NEAR(r.parms[2], 0.3, 1e-12);
  EXPECT_NEAR(layer.GenOsc_RowE2(r, r.parms[1]), 1.0, 1e-12);
  r = Dragged(lorentz, 0, 0.1, 0.5);
  EXPECT_NEAR(r.parms[1], 3.1, 1e-12);
  EXPECT_NEAR(layer.GenOsc_RowE2(r, 3.1), 1.5, 1e-12);
  r = Dragged(lorentz, 3, 0.2, 0.0);  // h3 to the right: the width never goes below 1e-8
  EXPECT_NEAR(r.parms[2], 1e-8, 1e-20);
  // The gap handle of a Tauc-Lorentz row stops 0.01 eV below En.
  r = Dragged(Row(7, {20, 4, 0.5, 3.5}), 3, 1.5, 0.0);
  EXPECT_NEAR(r.parms[3], 3.99, 1e-12);
  // A Drude row with e2 not positive at a handle does not move.
  double out[kGenOscParmCount];
  const GenOscRow negative = Row(6, {-1, 0.2, 1});
  EXPECT_EQ(layer.GenOsc_ApplyDrag(negative, 0, 0.1, 0.3, 1.0, 6.0, out, nullptr, nullptr), 0);
  EXPECT_EQ(layer.GenOsc_ApplyDrag(negative, 1, 0.1, 0.3, 1.0, 6.0, out, nullptr, nullptr), 0);
}

TEST_F(GenOscHandles, DrudeHandlesMoveTheCurveThroughThePoints) {
  const GenOscRow drude = Row(6, {2, 0.4, 1});
  GenOscHandleSet set;
  layer.GenOsc_ComputeHandles(drude, 1.0, 6.0, set);
  ASSERT_EQ(set.count, 2);
  EXPECT_NEAR(set.h[0].E, 1.25, 1e-12);
  EXPECT_NEAR(set.h[1].E, 3.5, 1e-12);
  // h0 down by 0.05: the curve passes through the new point and the old h1.
  GenOscRow r = Dragged(drude, 0, 0.0, -0.05);
  EXPECT_NEAR(layer.GenOsc_RowE2(r, 1.25), set.h[0].e2 - 0.05, 1e-9);
  EXPECT_NEAR(layer.GenOsc_RowE2(r, 3.5), set.h[1].e2, 1e-9);
  // h1 scaled: the broadening stays, the amplitude follows.
  r = Dragged(drude, 1, 0.0, set.h[1].e2);
  EXPECT_NEAR(r.parms[1], 0.4, 1e-9);
  EXPECT_NEAR(r.parms[0], 4.0, 1e-8);
  // The carrier types are dragged as "Drude" and come back in their form.
  GenOscRow carriers = Row(15, {1e20, 100, 1}, 5);
  carriers.parms[0] = 20.0;  // log10 N
  layer.GenOsc_ConvertOsc(carriers, 15, 5);
  r = Dragged(carriers, 1, 0.0, 0.0);
  EXPECT_EQ(r.form, 5);
  EXPECT_NEAR(r.parms[0], 20.0, 1e-6);
}

TEST_F(GenOscHandles, PSemiShoulderKeepsItsShapeAmplitudeProduct) {
  // Type 27: A, E, B, WL, WR, AL, AR.
  const GenOscRow row = Row(27, {1, 3, 0.1, 0.5, 0.5, 0.2, 0.4});
  const GenOscRow r = Dragged(row, 0, 0.0, 0.5);
  ASSERT_NE(r.parms[0], 1.0);
  EXPECT_NEAR(r.parms[0] * r.parms[5], 0.2, 1e-12);
  EXPECT_NEAR(r.parms[0] * r.parms[6], 0.4, 1e-12);
}

TEST_F(GenOscHandles, PixelsAreSpreadAndKeptInsideTheGraph) {
  GenOscGraphScale g;
  g.left = 10;
  g.top = 10;
  g.right = 510;
  g.bottom = 210;
  g.lowest = 1.0;
  g.highest = 6.0;
  g.e2Bottom = 0.0;
  g.pxPerEv = 100.0;
  g.pxPerE2 = 100.0;
  GenOscHandleSet set;
  layer.GenOsc_ComputeHandles(Row(0, {2.5, 3, 0.02}), 1.0, 6.0, set);
  layer.GenOsc_PlaceHandles(0, set, g, 6, 2);
  EXPECT_EQ(set.h[1].x, 200);
  EXPECT_EQ(set.h[2].x, 206);  // closer than 2 hw: spread round h1
  EXPECT_EQ(set.h[3].x, 194);
  EXPECT_EQ(set.h[2].y, 125);
  EXPECT_EQ(set.h[0].y, 198);  // 250 pixels up: kept hh inside the graph
  EXPECT_EQ(set.h[1].y, 2);
}

}  // namespace

/*
 * Checks where a layer's optical value comes from: its own formula, a one-value cache, a table of
 * bandwidth nodes or a table over the wavelength grid. The tests steer this through the shared
 * calculation context, reached as CalcCx() or TheCalcContext, by setting its switches, serial,
 * centre and node index by hand. FixedEpsLayer counts its evaluations, which tells a computed
 * value from a stored one, and BandwidthPass repeats the steps of an average around a centre
 * wavelength. GridTest adds a seven-point grid with a filled table. The last tests read the same
 * value through component codes and the tensor, matrix and scalar getters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "model/optics/calc_context.h"
#include "core/float_error.h"
#include "core/spectral_units.h"
#include "model/optics/layer_base.h"
#include "model/optics/layer_eval_state.h"
#include "tests/model/test_layers.h"

namespace {

// Exact comparison, for values that must be handed over unchanged from a store, a table or the
// layer. Results that go through interpolation or a root use the tolerant form below.
void ExpectComplexEq(Complex a, Complex b, const char* what = "") {
  EXPECT_EQ(a.re, b.re) << what;
  EXPECT_EQ(a.im, b.im) << what;
}

void ExpectComplexNear(Complex a, Complex b, double tol, const char* what = "") {
  EXPECT_NEAR(a.re, b.re, tol) << what;
  EXPECT_NEAR(a.im, b.im, tol) << what;
}

class LayerEpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LayerBase_ResetForTests();
    LayerEvalState_ResetForTests();
    SpectralUnitsReset();
    // Form 0 makes table entries mean eps. The test of N mode sets 1, so it has to be put back
    // before the next test.
    OptConstForm = 0;
    FloatErrorFlag = 0;
  }
  void TearDown() override {
    LayerEvalState_ResetForTests();
    SpectralUnitsReset();
    FloatErrorFlag = 0;
  }
};

// ---- one-value cache --------------------------------------------------------

TEST_F(LayerEpsTest, WithoutTheWorkingSwitchEveryCallComputes) {
  FixedEpsLayer l({2.0, 0.5});
  for (int i = 0; i < 3; ++i) ExpectComplexEq(LayerEpsAt(CalcCx(), &l, 5000.0), {2.0, 0.5});
  // The reset leaves the working switch off, so three equal calls cost three evaluations.
  EXPECT_EQ(l.evaluations, 3);
}

TEST_F(LayerEpsTest, OneValueCacheServesTheSameWavelengthAndSerialOnly) {
  CalcCx().LayerCacheWork = 1;
  FixedEpsLayer l;
  // Makes the value depend on wavelength, so an answer kept from another wavelength would differ
  // from Expected.
  l.dispersive = true;
  ExpectComplexEq(LayerEpsAt(CalcCx(), &l, 5000.0), l.Expected(5000.0));
  ExpectComplexEq(LayerEpsAt(CalcCx(), &l, 5000.0), l.Expected(5000.0));
  EXPECT_EQ(l.evaluations, 1);
  // Another wavelength, even by one unit in the last place, is computed.
  const double next = std::nextafter(5000.0, 6000.0);
  ExpectComplexEq(LayerEpsAt(CalcCx(), &l, next), l.Expected(next));
  EXPECT_EQ(l.evaluations, 2);
  // A new calculation serial makes the value stale.
  ++CalcCx().CalcSerial;
  LayerEpsAt(CalcCx(), &l, next);
  EXPECT_EQ(l.evaluations, 3);
  // With the cache switched off for the layer every call computes.
  l.cacheOn = 0;
  LayerEpsAt(CalcCx(), &l, next);
  LayerEpsAt(CalcCx(), &l, next);
  EXPECT_EQ(l.evaluations, 5);
  // The counter agrees with the layer's own count: one evaluation for 5000, one for the neighbour,
  // one for the new serial and two with the cache off.
  EXPECT_EQ(CalcCx().CalcCounters[3], 5);
}

TEST_F(LayerEpsTest, AChangedLayerIsSeenAfterTheCachesAreReset) {
  CalcCx().LayerCacheWork = 1;
  FixedEpsLayer l({2.0, 0.0});
  ExpectComplexEq(LayerEpsAt(CalcCx(), &l, 5000.0), {2.0, 0.0});
  l.SetEps({3.0, 0.1});
  // Changing the layer does not itself drop the kept value; either this reset or a new serial has
  // to follow.
  ResetLayerEvalCache(CalcCx());
  ExpectComplexEq(LayerEpsAt(CalcCx(), &l, 5000.0), {3.0, 0.1});
  l.SetEps({4.0, 0.2});
  ++CalcCx().CalcSerial;  // what the calculation does after new parameters
  ExpectComplexEq(LayerEpsAt(CalcCx(), &l, 5000.0), {4.0, 0.2});
  // With the layer-cache switch set, a reset leaves the one-value caches.
  CalcCx().LayerCacheOff = 1;
  l.SetEps({5.0, 0.0});
  ResetLayerEvalCache(CalcCx());
  // The layer now holds {5.0, 0.0}, but wavelength and serial are unchanged and the reset left the
  // cache alone, so the earlier value is still served.
  ExpectComplexEq(LayerEpsAt(CalcCx(), &l, 5000.0), {4.0, 0.2});
}

// ---- node table during a bandwidth average -------------------------------------

// One bandwidth average of a centre wavelength as the calculation runs it:
// the node tables are trusted when the previous average had the same centre.
// Returns every node's value and checks it against the uncached value.
void BandwidthPass(FixedEpsLayer& l, double centre, const std::vector<double>& nodeWvl,
                   int stopAfter = -1) {
  CalcCx().BandwidthCacheActive = 1;
  // A repeated centre lets the layers use their node tables. A new centre is recorded together
  // with the node count, and the tables are marked as not yet usable so that this pass fills them.
  if (CalcCx().CachedWavelength == centre) {
    CalcCx().BandwidthCacheValid = 1;
  } else {
    CalcCx().CachedWavelength = centre;
    CalcCx().BandwidthNodeCount = static_cast<int>(nodeWvl.size());
    CalcCx().BandwidthCacheValid = 0;
  }
  for (size_t i = 0; i < nodeWvl.size(); ++i) {
    // The limit is inclusive: stopAfter = 2 visits nodes 0, 1 and 2. The default of -1 visits the
    // whole list.
    if (stopAfter >= 0 && static_cast<int>(i) > stopAfter) break;
    // Must be set before the call, because the table is read and written at this index, not
    // searched by wavelength.
    CalcCx().BandwidthNodeIndex = static_cast<int>(i);
    const Complex got = LayerEpsAt(CalcCx(), &l, nodeWvl[i]);
    ExpectComplexEq(got, l.Expected(nodeWvl[i]), "node value equals the uncached value");
  }
  CalcCx().BandwidthNodeIndex = 0;
}

std::vector<double> Nodes(double centre, double width, int n) {
  std::vector<double> w;
  // Runs downwards and symmetrically about the centre: centre 5000, width 40 and n = 5 give 5020,
  // 5010, 5000, 4990 and 4980. At least two nodes are needed, since n - 1 is the divisor.
  for (int i = 0; i < n; ++i) w.push_back(centre - width * (i - (n - 1) / 2.0) / (n - 1));
  return w;
}

TEST_F(LayerEpsTest, CompletedNodeTableAnswersLaterPassesWithoutComputing) {
  CalcCx().LayerCacheWork = 1;
  FixedEpsLayer l;
  l.dispersive = true;
  const std::vector<double> nodes = Nodes(5000.0, 40.0, 5);
  // The first pass allocates the table, which forgets the centre; the second
  // fills and validates it; later passes are answered from it.
  BandwidthPass(l, 5000.0, nodes);
  BandwidthPass(l, 5000.0, nodes);
  const int computed = l.evaluations;
  BandwidthPass(l, 5000.0, nodes);
  BandwidthPass(l, 5000.0, nodes);
  // The one-value cache cannot account for this, because successive nodes have different
  // wavelengths; the answers come from the node table.
  EXPECT_EQ(l.evaluations, computed);
  EXPECT_GT(CalcCx().CalcCounters[2], 0);
}

TEST_F(LayerEpsTest, NodeTableNeverAnswersForAnotherWavelength) {
  CalcCx().LayerCacheWork = 1;
  FixedEpsLayer l;
  l.dispersive = true;
  const std::vector<double> narrow = Nodes(5000.0, 40.0, 5);
  const std::vector<double> wide = Nodes(5000.0, 200.0, 5);
  // Another data type (or another model's bandwidth reaching a shared layer)
  // places the nodes of the same centre elsewhere within the same serial.
  for (int pass = 0; pass < 3; ++pass) BandwidthPass(l, 5000.0, narrow);
  // The centre is still 5000, so the pass declares the tables valid, yet node 0 has moved from
  // 5020 to 5100. The layer has to compare the wavelength itself; the check inside BandwidthPass
  // fails if it returns the old node's value.
  BandwidthPass(l, 5000.0, wide);
  BandwidthPass(l, 5000.0, narrow);
  BandwidthPass(l, 5000.0, wide);
}

TEST_F(LayerEpsTest, APassCutShortNeverValidatesTheTable) {
  CalcCx().LayerCacheWork = 1;
  FixedEpsLayer l;
  l.dispersive = true;
  const std::vector<double> nodes = Nodes(6000.0, 60.0, 7);
  // This pass allocates the table, so the cut pass below starts with the centre forgotten and
  // records it anew.
  BandwidthPass(l, 6000.0, nodes);
  ++CalcCx().CalcSerial;
  l.SetEps({3.0, 0.2});  // new parameters with the new serial
  // Stores new values for nodes 0 to 2 at most and leaves nodes 3 to 6 without any for the new
  // parameters.
  BandwidthPass(l, 6000.0, nodes, 2);
  const int before = l.evaluations;
  BandwidthPass(l, 6000.0, nodes);
  // The cut pass left its centre recorded, so the full pass claimed valid tables. The rise shows
  // that the layer still computed rather than trust an incomplete table.
  EXPECT_GT(l.evaluations, before);
}

TEST_F(LayerEpsTest, AStoreBeyondTheTableInvalidatesItForTheSerial) {
  CalcCx().LayerCacheWork = 1;
  FixedEpsLayer l;
  const std::vector<double> nodes = Nodes(5000.0, 40.0, 3);
  // Two passes are needed: one allocates the three entries, the next fills them and makes the
  // table usable.
  BandwidthPass(l, 5000.0, nodes);
  BandwidthPass(l, 5000.0, nodes);
  ASSERT_EQ(l.tableCount, 3);
  CalcCx().CachedWavelength = 5000.0;
  CalcCx().BandwidthCacheActive = 1;
  // Index 5 lies past the three entries, so the store below has no place to go and must not write.
  CalcCx().BandwidthNodeIndex = 5;
  Complex v{9.0, 9.0};
  l.StoreEpsTable(TheCalcContext, &v, 5000.0);
  // No real centre equals this value, so the next pass treats its centre as new.
  EXPECT_EQ(CalcCx().CachedWavelength, -9999.0);
  // A stamp one behind the current serial marks the table as stale.
  EXPECT_EQ(l.tableStamp, CalcCx().CalcSerial - 1);
  CalcCx().BandwidthNodeIndex = 0;
  Complex out;
  // Node 0 was stored properly before, but the refusal covers the whole table and not just the
  // index that failed.
  EXPECT_EQ(l.LookupEpsTable(TheCalcContext, &out, nodes[0]), 0);
}

TEST_F(LayerEpsTest, TableAllocationAnnouncesItsSizeToTheLayer) {
  // Records each announced size, so that an allocation can be told from a call that found the
  // table big enough.
  struct Announced final : public LayerBase {
    void AllocWvlCache(int n) override { sizes.push_back(n); }
    std::vector<int> sizes;
  } l;
  CalcCx().BandwidthNodeCount = 4;
  ASSERT_EQ(l.AllocEpsTable(TheCalcContext), 1);
  EXPECT_EQ(l.sizes, std::vector<int>{4});
  // New storage holds no values yet, so allocating also forgets the centre and forces a pass that
  // fills it.
  EXPECT_EQ(CalcCx().CachedWavelength, -9999.0);
  EXPECT_EQ(l.AllocEpsTable(TheCalcContext), 1);  // big enough: nothing again
  EXPECT_EQ(l.sizes.size(), 1u);
  CalcCx().InternalCacheOff = 1;
  CalcCx().BandwidthNodeCount = 9;
  l.AllocEpsTable(TheCalcContext);
  EXPECT_EQ(l.tableCount, 9);
  // With the internal cache switched off the table still grows from 4 to 9 entries, but the layer
  // is not told.
  EXPECT_EQ(l.sizes.size(), 1u);
  l.tableOn = 0;
  // The old table is released first, so that the null pointer below shows the refused call
  // allocated nothing.
  l.FreeEpsTable();
  EXPECT_EQ(l.AllocEpsTable(TheCalcContext), 0);
  EXPECT_EQ(l.epsTable, nullptr);
}

// ---- wavelength-grid tables ------------------------------------------------------

class GridTest : public LayerEpsTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, so that its resets cannot disturb the grid built below.
    LayerEpsTest::SetUp();
    CalcCx().WavelengthGrid.list = {4000.0f, 5000.0f, 6000.0f, 7000.0f, 8000.0f, 9000.0f, 10000.0f};
    CalcCx().WavelengthGrid.selected.assign(CalcCx().WavelengthGrid.list.size(), 1);
    // Derives the lookup grid from the list and the selection, so tests that interpolate after
    // changing either one call it again.
    WavelengthGrid_Rebuild(CalcCx());
    ASSERT_EQ(LayerGridTableAlloc(&layer, 7), 1);
    // Entry i belongs to list position i: 6000 is position 2 and holds {3.0, 0.2}.
    for (int i = 0; i < 7; ++i) layer.gridTable[i] = {1.0 + i, 0.1 * i};
    layer.gridMode = 3;
  }
  // Straight-line value from the table, computed independently.
  Complex Linear(double w) const {
    const double x = (w - 4000.0) / 1000.0;
    return {1.0 + x, 0.1 * x};
  }
  // The layer's own value lies far from the table's range of 1 to 7, so a result reveals its
  // source.
  FixedEpsLayer layer{{50.0, 5.0}};
};

TEST_F(GridTest, ExactGridPointsGiveTheirEntryAndMidpointsTheMean) {
  ExpectComplexEq(LayerEpsAt(CalcCx(), &layer, 6000.0), {3.0, 0.2});
  // The second number is what 0.1 * 6 gives in double precision; writing 0.6 would fail the exact
  // comparison.
  ExpectComplexEq(LayerEpsAt(CalcCx(), &layer, 10000.0), {7.0, 0.6000000000000001});
  ExpectComplexNear(LayerEpsAt(CalcCx(), &layer, 6500.0), {3.5, 0.25}, 1e-15);
  // Grid points and midpoints are both answered without asking the layer for its own value.
  EXPECT_EQ(layer.evaluations, 0);
}

TEST_F(GridTest, InterpolationFromAnyStartingPointMatchesAStraightLine) {
  // A fixed seed keeps the jumps repeatable. Random order matters in case the search starts from
  // the place it last found.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pick(4000.0, 10000.0);
  for (int i = 0; i < 200; ++i) {
    const double w = pick(rng);
    ExpectComplexNear(LayerEpsAt(CalcCx(), &layer, w), Linear(w), 1e-12);
  }
  // In order and backwards, as the calculation visits them.
  for (double w = 4000.0; w <= 10000.0; w += 333.0)
    ExpectComplexNear(LayerEpsAt(CalcCx(), &layer, w), Linear(w), 1e-12);
  // A step of 777 does not divide the spacing of 1000, so the points fall at varying places within
  // the intervals.
  for (double w = 10000.0; w >= 4000.0; w -= 777.0)
    ExpectComplexNear(LayerEpsAt(CalcCx(), &layer, w), Linear(w), 1e-12);
}

TEST_F(GridTest, OnlySelectedWavelengthsFormTheGrid) {
  // Deselecting does not renumber the table: 7000 keeps entry 3. Halfway between {1.0, 0.0} and
  // {4.0, 0.3} the result is {2.5, 0.15}.
  CalcCx().WavelengthGrid.selected = {1, 0, 0, 1, 1, 1, 1};  // 5000 and 6000 left out
  WavelengthGrid_Rebuild(CalcCx());
  // Between 4000 (entry 0) and 7000 (entry 3): the entries of the list index.
  ExpectComplexNear(LayerEpsAt(CalcCx(), &layer, 5500.0), {2.5, 0.15}, 1e-12);
}

TEST_F(GridTest, PointsCloserThanTheToleranceGiveTheLowerEntry) {
  CalcCx().WavelengthGrid.list = {5000.0f, 5000.004f};
  CalcCx().WavelengthGrid.selected = {1, 1};
  WavelengthGrid_Rebuild(CalcCx());
  layer.gridTable[0] = {2.0, 0.0};
  layer.gridTable[1] = {3.0, 0.0};
  // Carrying the line on to 6000 would divide by a spacing of about 0.004 and give a value near
  // 250000. The tolerance avoids that division and returns the lower entry.
  ExpectComplexEq(LayerEpsAt(CalcCx(), &layer, 6000.0), {2.0, 0.0});
}

TEST_F(GridTest, PartialModesTakeTheOtherPartFromAFormula) {
  // Gives the layer a formula of its own to supply the part the table does not; with 0 the partial
  // modes behave like mode 3, as the end of this test shows.
  layer.constantForm = 1;
  layer.gridMode = 1;  // real part from the table
  ExpectComplexEq(LayerEpsAt(CalcCx(), &layer, 6000.0), {3.0, 5.0});
  layer.gridMode = 2;  // imaginary part from the table
  ExpectComplexEq(LayerEpsAt(CalcCx(), &layer, 6000.0), {50.0, 0.2});
  // A layer without a formula of its own takes both parts from the table.
  layer.constantForm = 0;
  layer.gridMode = 1;
  ExpectComplexEq(LayerEpsAt(CalcCx(), &layer, 6000.0), {3.0, 0.2});
}

TEST_F(GridTest, InNModeTheTableHoldsTheIndex) {
  OptConstForm = 1;
  const Complex n = LayerNAt(CalcCx(), &layer, 6000.0);
  ExpectComplexEq(n, {3.0, 0.2});
  const Complex e = LayerEpsAt(CalcCx(), &layer, 6000.0);
  // The entry is squared to reach eps: (3 + 0.2i)^2 = 8.96 + 1.2i.
  ExpectComplexNear(e, {3.0 * 3.0 - 0.04, 2 * 3.0 * 0.2}, 1e-14);
  // A formula layer in mode 1: n from the table, k from the formula's N.
  layer.constantForm = 1;
  layer.gridMode = 1;
  // The own value is eps, so its root is taken before k is combined with the table's n.
  const Complex own = ComplexSqrt({50.0, 5.0});
  ExpectComplexNear(LayerNAt(CalcCx(), &layer, 6000.0), {3.0, own.im}, 1e-14);
  ExpectComplexNear(LayerEpsAt(CalcCx(), &layer, 6000.0), ComplexSquare({3.0, own.im}), 1e-13);
}

TEST_F(GridTest, OutsideNModeLayerNAtTakesTheRootOfTheTable) {
  // The same entry now means eps, so its root is taken. Mode 0 below ignores the table and takes
  // the root of the layer's own value.
  ExpectComplexNear(LayerNAt(CalcCx(), &layer, 6000.0), ComplexSqrt({3.0, 0.2}), 1e-15);
  layer.gridMode = 0;
  ExpectComplexNear(LayerNAt(CalcCx(), &layer, 6000.0), ComplexSqrt({50.0, 5.0}), 1e-15);
}

TEST_F(GridTest, AGridThatCannotBeReadFallsBackToTheLayersOwnValue) {
  std::free(layer.gridTable);
  // Cleared straight after the release, so that nothing reads or frees the old block.
  layer.gridTable = nullptr;
  ExpectComplexEq(LayerEpsAt(CalcCx(), &layer, 6000.0), {50.0, 5.0});
  ASSERT_EQ(LayerGridTableAlloc(&layer, 2), 1);  // shorter than the list
  // 9500 lies between list positions 5 and 6, beyond the two entries, so the layer's own value is
  // used instead of reading past the table.
  ExpectComplexEq(LayerEpsAt(CalcCx(), &layer, 9500.0), {50.0, 5.0});
}

TEST_F(GridTest, NearestWavelengthIndex) {
  // Wavelengths outside the list go to its nearest end: 3000 to index 0 and 20000 to index 6.
  EXPECT_EQ(NearestWvlIndex(TheCalcContext, 3000.0), 0);
  EXPECT_EQ(NearestWvlIndex(TheCalcContext, 5400.0), 1);
  EXPECT_EQ(NearestWvlIndex(TheCalcContext, 5500.0), 2);  // halfway: the higher index
  EXPECT_EQ(NearestWvlIndex(TheCalcContext, 5600.0), 2);
  EXPECT_EQ(NearestWvlIndex(TheCalcContext, 20000.0), 6);
  CalcCx().WavelengthGrid.list.clear();
  // No rebuild follows the clearing, so the search reads the list itself; -1 tells the caller that
  // there is no index.
  EXPECT_EQ(NearestWvlIndex(TheCalcContext, 5000.0), -1);
}

// ---- tensor components and the default tensor chain --------------------------------

TEST_F(LayerEpsTest, ComponentCodes) {
  FixedEpsLayer l({4.0, 3.0});
  const Complex eps{4.0, 3.0};
  // About 2.1213 + 0.7071i, which differs from eps in both parts, so a missing or unwanted
  // conversion is visible.
  const Complex n = ComplexSqrt(eps);
  ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, 0, 0), eps);
  ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, 0, 1), n);
  ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, 100, 1), eps);  // asN ignored
  ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, 200, 1), eps);
  ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, 2, 0), eps);
  ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, 103, 1), n);
  // A plain layer has unit magnetic response and no coupling, so these codes answer 1 and 0
  // whatever its eps is.
  ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, 21, 0), {1.0, 0.0});  // magnetic x
  ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, 41, 0), {0.0, 0.0});  // gamma x
  ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, 4, 1), eps);  // never converted
  ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, 5, 0), {0.0, 0.0});
  // Hundreds choose the family, steps of 20 the block, and 4 to 12 the nine tensor elements row by
  // row. So 112 is element 33 of eps in the second family, and 32 = 20 + 12 is element 33 of the
  // magnetic block.
  ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, 112, 0), eps);
  ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, 32, 0), {1.0, 0.0});  // magnetic 33
  // Block 4 does not exist in any family (codes 80-92, 180-192, 280-292).
  for (int bad : {13, 73, 300, -1, 19, 80, 81, 84, 92, 180, 183, 188, 280, 292})
    ExpectComplexEq(LayerTensorComponent(CalcCx(), &l, 5000.0, bad, 0), {1.0, 0.0}, "unknown code");
  // A null layer gets the same neutral 1 as an unknown code.
  ExpectComplexEq(LayerTensorComponent(CalcCx(), nullptr, 5000.0, 0, 0), {1.0, 0.0});
}

TEST_F(LayerEpsTest, UniformLayerRangeEvaluatesTwiceWithEqualEnds) {
  FixedEpsLayer l({4.0, 3.0});
  Complex low, high;
  // The return value is the number of evaluations. For a uniform layer the two ends suffice even
  // when 10 steps are asked for, and a single step needs one.
  EXPECT_EQ(l.TensorComponentRange(CalcCx(), 5000.0, 0, 0, 10, &low, &high), 2);
  ExpectComplexEq(low, {4.0, 3.0});
  ExpectComplexEq(high, {4.0, 3.0});
  EXPECT_EQ(l.TensorComponentRange(CalcCx(), 5000.0, 0, 0, 1, &low, &high), 1);
}

TEST_F(LayerEpsTest, AllThreeFamiliesOfAUniformLayerAgree) {
  FixedEpsLayer l({2.0, 0.5});
  const double w = 6000.0;
  OrientationRecord o;
  Tensor3 t;
  Matrix6 m;
  for (int family = 0; family < 3; ++family) {
    if (family == 0) {
      l.GetEpsTensorLab(TheCalcContext, &w, &o, &t);
      l.GetMatrix6Lab(TheCalcContext, &w, &o, &m);
    } else if (family == 1) {
      l.GetTensorLabB(TheCalcContext, &w, &o, &t);
      l.GetMatrix6LabB(TheCalcContext, &w, &o, &m);
    } else {
      l.GetTensorLabC(TheCalcContext, &w, &o, &t);
      l.GetMatrix6LabC(TheCalcContext, &w, &o, &m);
    }
    for (int i = 0; i < 9; ++i) {
      // In a 3 x 3 matrix stored row by row the diagonal sits at 0, 4 and 8.
      const bool diag = i % 4 == 0;
      ExpectComplexEq(t.m[i], diag ? Complex{2.0, 0.5} : Complex{0.0, 0.0});
      ExpectComplexEq(m.eps.m[i], diag ? Complex{2.0, 0.5} : Complex{0.0, 0.0});
      ExpectComplexEq(m.mu.m[i], diag ? Complex{1.0, 0.0} : Complex{0.0, 0.0});
      ExpectComplexEq(m.gamma.m[i], {0.0, 0.0});
      ExpectComplexEq(m.zeta.m[i], {0.0, 0.0});
    }
  }
  Complex s;
  // The returned pointer is read, so the check holds for whatever storage the getter answers from.
  ExpectComplexEq(*l.GetScalarB(TheCalcContext, &s, w), {2.0, 0.5});
  ExpectComplexEq(*l.GetScalarC(TheCalcContext, &s, w), {2.0, 0.5});
  LayerTensorSet set;
  l.GetTensorSetFull(TheCalcContext, &w, &set);
  ExpectComplexEq(set.eps.y, {2.0, 0.5});
  ExpectComplexEq(set.mu.z, {1.0, 0.0});
}

TEST_F(LayerEpsTest, MeanOfPrincipalValues) {
  const DiagTensor d{{1.0, 0.0}, {2.0, 0.0}, {3.0, 0.0}};
  // The plain average of the three values: (1 + 2 + 3) / 3 = 2.
  ExpectComplexEq(DiagTensor_Mean(d), {2.0, 0.0});
}

}  // namespace

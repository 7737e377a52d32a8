// Plotted quantities, partners, tags and the grouping of points into curves.
#include <gtest/gtest.h>

#include <cmath>

#include "graph_test_env.h"
#include "graphs/graph_group.h"
#include "graphs/graph_quantity.h"

namespace zt {
namespace {

// The points made here carry a type code, the wavelength, the angle and two values; for type 0
// these are Psi and Delta in degrees.
class GraphQuantityTest : public GraphTest {};

TEST_F(GraphQuantityTest, PartnersAndTags) {
  // The relation is not always mutual: 6031 leads to 6029, but 6029 leads to 6030. 6035 and 6040
  // are their own partners.
  const std::pair<int, int> partners[] = {{6019, 6020}, {6022, 6021}, {6029, 6030}, {6031, 6029},
                                          {6033, 6032}, {6035, 6035}, {6040, 6040}};
  for (auto [q, p] : partners) EXPECT_EQ(GraphPartnerQuantity(q), p) << q;
  char tag[64];
  GraphQuantityTag(6023, tag);
  // The tag holds markup with real backslashes, not line feeds; a Y or D between the s and n codes
  // is drawn as Psi or Delta.
  EXPECT_STREQ(tag, "<\\se\\n\\v1\\n>");
  GraphQuantityTag(6030, tag);
  EXPECT_STREQ(tag, "Sin2\\sY\\nCos\\sD\\n");
  GraphQuantityTag(6034, tag);
  EXPECT_STREQ(tag, "");
}

TEST_F(GraphQuantityTest, ClassOneValuesFollowTheirFormulas) {
  Add(ExpData[0], Point(0, 5000, 70, 30, 120));
  // The formulas need radians, while 6019 and 6020 give back the stored degrees. For example 6027
  // is tan 30 x cos 120 = 0.577 x -0.5 = -0.289.
  const double psi = 30 * M_PI / 180, delta = 120 * M_PI / 180;
  const struct {
    int q;
    double want;
  } cases[] = {{6019, 30},
               {6020, 120},
               {6021, std::tan(psi)},
               {6022, std::cos(delta)},
               {6027, std::tan(psi) * std::cos(delta)},
               {6028, std::tan(psi) * std::sin(delta)},
               {6029, std::cos(2 * psi)},
               {6030, std::sin(2 * psi) * std::cos(delta)},
               {6031, std::sin(2 * psi) * std::sin(delta)},
               {6032, 1e30}};
  // 1e30 marks a value that is not plotted. Doubles of that size lie far more than 1e-6 apart, so
  // the tolerance still demands exactly 1e30 for 6032.
  for (const auto& c : cases) EXPECT_NEAR(GraphPointValue(&ExpData[0], 0, c.q, 0), c.want, 1e-6) << c.q;
}

TEST_F(GraphQuantityTest, AbsorptionNeedsItsPartnerPoint) {
  Add(ExpData[0], Point(4, 5000, 0, 0.3, 0));
  // With only the type 4 point in the set there is nothing to pair it with, so the value is the
  // 1e30 marker.
  EXPECT_EQ(GraphPointValue(&ExpData[0], 0, 6034, 0), 1e30);
  Add(ExpData[0], Point(7, 5000, 0, 0.5, 0));
  // The type 7 point at the same wavelength completes the pair: 1 - 0.3 - 0.5 = 0.2, asked for
  // through the first point.
  EXPECT_NEAR(GraphPointValue(&ExpData[0], 0, 6034, 0), 0.2, 1e-6);
}

TEST_F(GraphQuantityTest, EdgeCasesAreNotPlotted) {
  Add(ExpData[0], Point(17, 0, 0, 0.5, 0));  // R*K^4 needs a wavelength above 0
  EXPECT_EQ(GraphPointValue(&ExpData[0], 0, 6037, 0), 1e30);
  DataPoint off = Point(0, 5000, 70, 30, 120);
  // The numbers of this point are valid; the cleared selection alone must keep it out, for the
  // stored angles and for a derived quantity alike.
  off.selected = 0;
  Add(ExpData[0], off);
  for (int q : {6019, 6020, 6025}) EXPECT_EQ(GraphPointValue(&ExpData[0], 1, q, 0), 1e30);
}

TEST_F(GraphQuantityTest, PseudoDielectricValuesAreClamped) {
  // Psi 45 and Delta 180 make rho = -1: <e> runs off to infinity
  Add(ExpData[0], Point(0, 5000, 70, 45, 180));
  // The formula divides by 1 + rho, which is zero here or a mere rounding remainder, so without
  // the limit the result would be huge or not finite.
  const double e1 = GraphPointValue(&ExpData[0], 0, 6023, 0);
  EXPECT_LE(std::fabs(e1), 9.99e6);
  EXPECT_TRUE(std::isfinite(GraphPointValue(&ExpData[0], 0, 6025, 0)));
}

TEST_F(GraphQuantityTest, AnRTScanShowsOnlyTheCurrentGroup) {
  ExpData[0].mode = kModeRTScan;
  // The reference is wavelength 5000 at 70 degrees. The point 0.15 away is left out and the one
  // 0.05 away is shown, so the tolerance lies between the two.
  GraphGroupReference = {1, 5000, 70};
  Add(ExpData[0], Point(0, 5000.15f, 70, 30, 120));
  Add(ExpData[0], Point(0, 5000.05f, 70, 30, 120));
  EXPECT_EQ(GraphPointValue(&ExpData[0], 0, 6019, 0), 1e30);
  EXPECT_EQ(GraphPointValue(&ExpData[0], 1, 6019, 0), 30);
}

class GraphGroupTest : public GraphTest {
 protected:
  // Both the point count and the first curve start are zero before the call. The caller passes its
  // curve count as zero too and gets it back through the pointer; the points come back as the
  // result.
  int Group(const int split[4], const int order[4], int* curves) {
    int pts = 0;
    curveStart_[0] = 0;
    GraphGroupCurves(&ExpData[0], 6019, index_, curveStart_, &pts, curves, 1, split, order);
    return pts;
  }
  // Maps a position in drawing order to a point of the data set; the points themselves stay where
  // they were added.
  std::int32_t index_[2000];
  // Position in index_ at which each curve begins. The entry after the last curve holds the number
  // of points.
  std::int32_t curveStart_[800];
};

TEST_F(GraphGroupTest, PointsAlternatingBetweenFilesFormARunAtEveryChange) {
  for (int i = 0; i < 6; ++i) {
    DataPoint p = Point(0, 4000 + 100 * i, 70, 30, 120);
    // The slots run 0, 1, 0, 1, 0, 1. No split key is set, yet each change of file ends a run, so
    // six points make six curves.
    p.fileSlot = static_cast<std::uint8_t>(i % 2);
    Add(ExpData[0], p);
  }
  const int none[4] = {0, 0, 0, 0}, order[4] = {1, 0, 0, 0};
  int curves = 0;
  EXPECT_EQ(Group(none, order, &curves), 6);
  EXPECT_EQ(curves, 6);
}

TEST_F(GraphGroupTest, CurvesSplitByAngleAndSortByWavelength) {
  for (double angle : {75.0, 65.0})
    for (double w : {6000.0, 4000.0, 5000.0}) Add(ExpData[0], Point(0, w, angle, 30, 120));
  // Key 2 is the angle and key 1 the wavelength, and zeros fill the unused places. The angle must
  // lead the order so that the points of one curve lie side by side.
  const int split[4] = {2, 0, 0, 0}, order[4] = {2, 1, 0, 0};
  int curves = 0;
  EXPECT_EQ(Group(split, order, &curves), 6);
  ASSERT_EQ(curves, 2);
  // Three points at 65 degrees fill positions 0 to 2, so the curve at 75 degrees starts at 3,
  // although its points were added first.
  EXPECT_EQ(curveStart_[1], 3);
  EXPECT_EQ(ExpData[0].points[index_[0]].angle, 65);
  EXPECT_EQ(ExpData[0].points[index_[0]].wvl, 4000);
  EXPECT_EQ(ExpData[0].points[index_[2]].wvl, 6000);
}

TEST_F(GraphGroupTest, AtMost200CurvesAndTheRestOfThatRunIsCountedButInNoCurve) {
  for (int i = 0; i < 250; ++i) Add(ExpData[0], Point(0, 5000, 10 + i * 0.1, 30, 120));
  // Its type differs from that of the 250 points before it, which puts it in a run of its own.
  // That is why the count below is 250 and not 251.
  DataPoint later = Point(1, 5000, 70, 30, 120);  // another run, never visited
  Add(ExpData[0], later);
  const int split[4] = {2, 0, 0, 0}, order[4] = {2, 0, 0, 0};
  int curves = 0;
  EXPECT_EQ(Group(split, order, &curves), 250);
  EXPECT_EQ(curves, 200);
  EXPECT_EQ(curveStart_[200], 250);
}

TEST_F(GraphGroupTest, KeysCompareInTheirDirection) {
  DataPoint a = Point(0, 5000, 60, 0, 0), b = Point(0, 4000, 70, 0, 0);
  // A negative key sorts downwards: with -2 the angle 60 comes after 70, so the comparison gives
  // 1.
  const int keys[7] = {-2, 1, 0, 0, 0, 0, 0};
  std::copy(keys, keys + 7, GraphKeyList.keys);
  EXPECT_EQ(GraphKeyCompare(&a, &b), 1);  // larger angles first
  const int wvl[7] = {1, 0, 0, 0, 0, 0, 0};
  std::copy(wvl, wvl + 7, GraphKeyList.keys);
  DataPoint n = a;
  // NaN is neither smaller nor larger than any number, so the key finds no difference and the
  // result is 0.
  n.wvl = NAN;
  EXPECT_EQ(GraphKeyCompare(&n, &b), 0);
  // The key list is global and outlives this test, so it is not left holding the wavelength key
  // alone.
  const int rest[7] = {6, 7, 5, 0, 0, 0, 0};
  std::copy(rest, rest + 7, GraphKeyList.keys);
}

}  // namespace
}  // namespace zt

// The peak-surface fit against an independent reference: fixtures/
// peak_surface.py makes seeded grids of a clipped-Gaussian peak (noise-free
// and noisy, centred on a node and off the grid) and fits them itself with
// scipy's Levenberg-Marquardt on the same cross of points and weights. The
// fitted centre, widths, amplitude and flat-top factor must agree within
// 1e-6 relative (noise-free) or within one of the program's own 90 % bars
// (noisy), and the bars within 10 % of the script's (its bars are the same
// 1.65-sigma bars, from the covariance at the minimum scaled by the merit).
// Beside it the fit's own rules: too small a window, a window outside the
// grid, a single row, and a peak on the window's edge.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hardware/mono/cal/mono_cal.h"
#include "tests/support/test_paths.h"

namespace {

struct McFitGrid {
  std::vector<double> x, y;
  std::vector<std::vector<double>> z;  // [i][j]
};

struct McFitReference {
  double p[6] = {};     // a bx cx by cy d
  double bars[6] = {};  // da dbx dcx dby dcy dd
  int points = 0;
};

std::string McFitFixture(const char* name) {
  return zt::SourceDir() + "/tests/hardware/mono/cal/fixtures/" + name;
}

std::map<std::string, McFitGrid> McFitGrids() {
  std::map<std::string, McFitGrid> out;
  std::ifstream in(McFitFixture("peak_surface_grids.txt"));
  std::string word, name;
  int nx = 0, ny = 0;
  while (in >> word >> name >> nx >> ny) {
    McFitGrid g;
    g.x.resize(static_cast<std::size_t>(nx));
    g.y.resize(static_cast<std::size_t>(ny));
    for (double& v : g.x) in >> v;
    for (double& v : g.y) in >> v;
    g.z.assign(static_cast<std::size_t>(nx), std::vector<double>(static_cast<std::size_t>(ny)));
    for (auto& row : g.z)
      for (double& v : row) in >> v;
    out[name] = g;
  }
  return out;
}

std::map<std::string, McFitReference> McFitReferences() {
  std::map<std::string, McFitReference> out;
  std::ifstream in(McFitFixture("peak_surface_reference.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name;
    McFitReference r;
    s >> name;
    for (double& v : r.p) s >> v;
    for (double& v : r.bars) s >> v;
    s >> r.points;
    out[name] = r;
  }
  return out;
}

// A grid into the object's map.
void McFitLoad(MonoCalDlg_Class& d, const McFitGrid& g) {
  const int nx = static_cast<int>(g.x.size()), ny = static_cast<int>(g.y.size());
  ASSERT_EQ(d.MC_MapAlloc(nx, ny), 0);
  d.map.cols = nx, d.map.rows = ny;
  for (int i = 0; i < nx; ++i)
    d.map.colValues[static_cast<std::size_t>(i)] = g.x[static_cast<std::size_t>(i)];
  for (int j = 0; j < ny; ++j)
    d.map.rowValues[static_cast<std::size_t>(j)] = g.y[static_cast<std::size_t>(j)];
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      d.map.Z(i, j) = g.z[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
}

// The settings of the measurement test (the widths and the flat-top factor
// start away from the truth).
int McFitRun(MonoCalDlg_Class& d) {
  return d.MC_FITDATA(0, 1, 0, d.map.cols - 1, 0, d.map.rows - 1, 0.02, 100000, 1.4, 100000);
}

TEST(MonoCalFitTest, NoiseFreeGridsAgreeWithTheReferenceWithin1e6) {
  const auto grids = McFitGrids();
  const auto refs = McFitReferences();
  for (const char* name : {"centred_clean", "offgrid_clean"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(grids.count(name), 1u);
    MonoCalDlg_Class d;
    McFitLoad(d, grids.at(name));
    ASSERT_EQ(McFitRun(d), kMcFitOk);
    const McFitReference& r = refs.at(name);
    EXPECT_EQ(d.map.points, r.points);
    const double got[6] = {d.a, d.bx, d.cx, d.by, d.cy, d.dd};
    // Centres relative to the width they are measured against.
    const double scale[6] = {r.p[0], r.p[2], r.p[2], r.p[4], r.p[4], r.p[5]};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], r.p[k], 1e-6 * std::fabs(scale[k])) << k;
  }
}

TEST(MonoCalFitTest, NoisyGridsAgreeWithinOneBarAndBarsWithinTenPercent) {
  const auto grids = McFitGrids();
  const auto refs = McFitReferences();
  for (const char* name : {"centred_noisy", "offgrid_noisy"}) {
    SCOPED_TRACE(name);
    MonoCalDlg_Class d;
    McFitLoad(d, grids.at(name));
    ASSERT_EQ(McFitRun(d), kMcFitOk);
    const McFitReference& r = refs.at(name);
    EXPECT_EQ(d.map.points, r.points);
    const double got[6] = {d.a, d.bx, d.cx, d.by, d.cy, d.dd};
    const double bars[6] = {d.da, d.dbx, d.dcx, d.dby, d.dcy, d.ddd};
    for (int k = 0; k < 6; ++k) {
      EXPECT_NEAR(got[k], r.p[k], bars[k]) << k;
      EXPECT_NEAR(bars[k], r.bars[k], 0.1 * r.bars[k]) << k;
    }
  }
}

TEST(MonoCalFitTest, WindowRulesGiveTheirResults) {
  const McFitGrid g = McFitGrids().at("offgrid_clean");
  MonoCalDlg_Class d;
  McFitLoad(d, g);
  // 2 x 2 nodes are too few to start.
  EXPECT_EQ(d.MC_FITDATA(0, 1, 8, 9, 8, 9, 0.02, 1e5, 1.4, 1e5), kMcFitTooFewPoints);
  EXPECT_EQ(d.error, 1);
  EXPECT_EQ(d.MC_FITDATA(0, 1, 0, 19, 0, 18, 0.02, 1e5, 1.4, 1e5), kMcFitOutsideGrid);
  EXPECT_EQ(d.MC_FITDATA(0, 1, -1, 18, 0, 18, 0.02, 1e5, 1.4, 1e5), kMcFitOutsideGrid);
  // The peak's node on the window's edge leaves a walk empty: never bracketed.
  EXPECT_EQ(d.MC_FITDATA(0, 1, 0, 8, 0, 18, 0.02, 1e5, 1.4, 1e5), kMcFitNoBracket);
  d.abort = 1;
  EXPECT_EQ(McFitRun(d), kMcFitCancelled);
}

TEST(MonoCalFitTest, ASingleRowFixesTheOtherAxisAndFindsTheCentre) {
  const McFitGrid g = McFitGrids().at("offgrid_clean");
  const McFitReference r = McFitReferences().at("offgrid_clean");
  MonoCalDlg_Class d;
  McFitLoad(d, g);
  const int row = 9;  // y = 0, off the peak's y by 0.0041
  ASSERT_EQ(d.MC_FITDATA(0, 1, 0, 18, row, row, 0.02, 1e5, 1.4, 1e5), kMcFitOk);
  EXPECT_EQ(d.yFixed, 1);
  EXPECT_EQ(d.cy, 100);
  EXPECT_NEAR(d.bx, r.p[1], 1e-6 * r.p[2]);
  EXPECT_NEAR(d.cx, r.p[2], 1e-6 * r.p[2]);
}

}  // namespace

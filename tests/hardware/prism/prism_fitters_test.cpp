// The prism's two fitters against independent references.
//
// The peak fit of a sweep: fixtures/peak_sweep.py makes seeded sweeps of a
// flat-topped Gaussian beam (noise-free and noisy, centred on a point and
// off it) and fits the same points with scipy's Levenberg-Marquardt. The
// noise-free centre must be the truth within 1e-6 degrees; the noisy centre
// the script's within its standard error, and the fit's 90 % bar (1.65
// sigma) within 10 % of 1.65 times the script's standard error. Beside it
// the results 1 to 5 of the fit's rules.
//
// The deviation fit: fixtures/prism_deviation.py traces rays through a
// prism of index 1.5 and apex 60 degrees with a vector Snell's law of its
// own; the fit must give back n within 1e-8 and the stage offset, and the
// minimum deviation must be the closed form's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hardware/prism/bf_fitter.h"
#include "hardware/prism/prism_fitter.h"
#include "tests/support/test_paths.h"

namespace {

std::string PrismFitFixture(const char* name) {
  return zt::SourceDir() + "/tests/hardware/prism/fixtures/" + name;
}

struct PrismSweepCase {
  std::vector<double> x, z;
};

struct PrismSweepRef {
  double p[4] = {}, se[4] = {}, truth[4] = {};
  int points = 0;
};

std::map<std::string, PrismSweepCase> PrismSweeps() {
  std::map<std::string, PrismSweepCase> out;
  std::ifstream in(PrismFitFixture("peak_sweep_data.txt"));
  std::string word, name;
  int n = 0;
  while (in >> word >> name >> n) {
    PrismSweepCase c;
    c.x.resize(static_cast<std::size_t>(n));
    c.z.resize(static_cast<std::size_t>(n));
    for (double& v : c.x) in >> v;
    for (double& v : c.z) in >> v;
    out[name] = c;
  }
  return out;
}

std::map<std::string, PrismSweepRef> PrismSweepRefs() {
  std::map<std::string, PrismSweepRef> out;
  std::ifstream in(PrismFitFixture("peak_sweep_reference.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name;
    PrismSweepRef r;
    s >> name;
    for (double& v : r.p) s >> v;
    for (double& v : r.se) s >> v;
    s >> r.points;
    for (double& v : r.truth) s >> v;
    out[name] = r;
  }
  return out;
}

// A sweep into slot 0 of the fitter, as the peak search loads it.
void PrismSweepLoad(BF_Fitter& f, const std::vector<double>& x, const std::vector<double>& z) {
  const int n = static_cast<int>(x.size());
  ASSERT_EQ(f.BF_Allocate(n, 2), 0);
  f.bf_nx = n, f.bf_ny = 1, f.slots = 1;
  f.bf_n[0] = n;
  for (int j = 0; j < n; ++j) {
    const auto u = static_cast<std::size_t>(j);
    f.x[u] = f.xAxis[u] = x[u];
    f.y[u] = 0;
    f.z[u] = f.ZZ(j, 0) = z[u];
  }
}

// The arguments of the sweep fit.
int PrismSweepFit(BF_Fitter& f, int last) {
  return f.BF_FitData(0, 1, 0, last, 0, 0, 0.4, 0.1, 1.0, 0.1);
}

TEST(PrismPeakFitTest, NoiseFreeSweepsGiveTheTrueCentreWithin1e6Degrees) {
  const auto sweeps = PrismSweeps();
  const auto refs = PrismSweepRefs();
  for (const char* name : {"centred_clean", "offgrid_clean"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(sweeps.count(name), 1u);
    BF_Fitter f;
    PrismSweepLoad(f, sweeps.at(name).x, sweeps.at(name).z);
    ASSERT_EQ(PrismSweepFit(f, 50), kBfFitOk) << f.errorText;
    const PrismSweepRef& r = refs.at(name);
    EXPECT_EQ(f.k, r.points);
    EXPECT_NEAR(f.bx, r.truth[1], 1e-6);
    EXPECT_NEAR(f.cx, r.truth[2], 1e-6);
    EXPECT_NEAR(f.a, r.truth[0], 1e-6);
    EXPECT_EQ(f.xFixed, 0);
    EXPECT_EQ(f.yFixed, 1);
    // The edges lie where the profile falls to 0.75 of its top.
    const double u = std::sqrt(std::log(r.truth[3] / 0.75));
    EXPECT_NEAR(f.edgeplus, r.truth[1] + r.truth[2] * u, 1e-4);
    EXPECT_NEAR(f.edgeminus, r.truth[1] - r.truth[2] * u, 1e-4);
  }
}

TEST(PrismPeakFitTest, NoisySweepsAgreeWithTheScriptWithinItsStandardError) {
  const auto sweeps = PrismSweeps();
  const auto refs = PrismSweepRefs();
  for (const char* name : {"centred_noisy", "offgrid_noisy"}) {
    SCOPED_TRACE(name);
    BF_Fitter f;
    PrismSweepLoad(f, sweeps.at(name).x, sweeps.at(name).z);
    ASSERT_EQ(PrismSweepFit(f, 50), kBfFitOk) << f.errorText;
    const PrismSweepRef& r = refs.at(name);
    EXPECT_EQ(f.k, r.points);
    EXPECT_NEAR(f.bx, r.p[1], r.se[1]);
    // The script's is the least-squares optimum: the fit's merit is never
    // below it, nor its centre bar below the optimum's 1.65 sigma.
    EXPECT_GE(f.dbx, 0.9 * 1.65 * r.se[1]);
    // And the truth within four of the fit's bars.
    EXPECT_NEAR(f.bx, r.truth[1], 4 * f.dbx);
  }
}

TEST(PrismPeakFitTest, RulesOfTheRangeGiveTheirResults) {
  const PrismSweepCase c = PrismSweeps().at("offgrid_clean");
  struct Row {
    const char* what;
    int i1, i2;
    double fraction;
    int result;
  };
  const Row rows[] = {
      {"beyond the sweep", 0, 51, 0.75, kBfFitBadRange},
      {"negative start", -1, 50, 0.75, kBfFitBadRange},
      {"five points", 22, 26, 0.75, kBfFitTooFewPoints},
      {"peak on the range's edge", 25, 50, 0.75, kBfFitNoBracket},
      {"no fraction", 0, 50, 0.0, kBfFitNoBracket},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BF_Fitter f;
    PrismSweepLoad(f, c.x, c.z);
    f.f2 = row.fraction;
    EXPECT_EQ(f.BF_FitData(0, 1, row.i1, row.i2, 0, 0, 0.4, 0.1, 1.0, 0.1), row.result);
    EXPECT_FALSE(f.errorText.empty());
    EXPECT_EQ(f.errorFlag, row.result >= kBfFitTooFewPoints ? 1 : 0);
  }
}

TEST(PrismPeakFitTest, AnAxisWithoutSpanIsRefusedAsARangeError) {
  PrismSweepCase c = PrismSweeps().at("offgrid_clean");
  for (double& v : c.x) v = 40.0;
  BF_Fitter f;
  PrismSweepLoad(f, c.x, c.z);
  EXPECT_EQ(PrismSweepFit(f, 50), kBfFitBadRange);
  EXPECT_NE(f.errorText.find("Invalid range setup"), std::string::npos);
}

TEST(PrismPeakFitTest, BarsThatNeverNarrowEndInTheFractionTooLow) {
  // A Gaussian (no flat top) sampled finely enough without a noise floor
  // that every fraction 0.9 smaller adds points on both flanks, down to a
  // ten-thousandth of the peak: each set is fitted and refused for its bar
  // until the fraction is spent, in both passes.
  std::vector<double> x, z;
  for (int j = 0; j < 401; ++j) {
    x.push_back(38.4 + 0.008 * j);
    z.push_back(0.8 * std::exp(-std::pow((x.back() - 40.003) / 0.5, 2)));
  }
  BF_Fitter f;
  PrismSweepLoad(f, x, z);
  f.noiseFloor = 0;
  f.f2 = 0.01;  // fewer fractions to spend
  EXPECT_EQ(f.BF_FitData(0, 1, 0, 400, 0, 0, 0.4, 0.1, 1.0, -1), kBfFitFractionTooLow);
  EXPECT_EQ(f.dFixed, 1);
  EXPECT_EQ(f.errorFlag, 1);
  EXPECT_NE(f.errorText.find("Fit fraction is too low"), std::string::npos);
}

TEST(PrismPeakFitTest, TheAbortFlagEndsTheFit) {
  const PrismSweepCase c = PrismSweeps().at("offgrid_clean");
  BF_Fitter f;
  PrismSweepLoad(f, c.x, c.z);
  f.abortFlag = 1;
  EXPECT_EQ(PrismSweepFit(f, 50), kBfFitAborted);
}

TEST(PrismPeakFitTest, SlotsCopyBothWaysAndRefuseTheOutside) {
  const PrismSweepCase c = PrismSweeps().at("offgrid_clean");
  BF_Fitter f;
  PrismSweepLoad(f, c.x, c.z);
  f.slotWavelength[0] = 6328;
  ASSERT_EQ(f.BF_CopySlot(1, 0), 0);
  EXPECT_EQ(f.bf_n[1], 51);
  EXPECT_EQ(f.x1, 6328);
  EXPECT_EQ(f.ZZ(20, 1), c.z[20]);
  EXPECT_EQ(f.BF_CopySlot(2, 0), 1);
  EXPECT_EQ(f.BF_CopySlot(0, -1), 1);
  EXPECT_EQ(f.BF_Allocate(0, 3), 2);
}

struct PrismDeviationData {
  double n = 0, off = 0, apex = 0, ambient = 0, reference = 0, dmin = 0, xmin = 0;
  std::vector<double> x, dev;
};

PrismDeviationData PrismDeviationFixture() {
  PrismDeviationData d;
  std::ifstream in(PrismFitFixture("prism_deviation.txt"));
  std::string word;
  in >> word >> d.n >> d.off >> d.apex >> d.ambient >> d.reference;
  in >> word >> d.dmin >> d.xmin;
  for (double xv, dv; in >> xv >> dv;) d.x.push_back(xv), d.dev.push_back(dv);
  return d;
}

TEST(PrismDeviationFitTest, RayTracedDeviationsGiveBackIndexAndStageOffset) {
  const PrismDeviationData d = PrismDeviationFixture();
  ASSERT_EQ(d.x.size(), 7u);
  prismfitter f;
  f.prismfitter_Allocate(50);
  f.apex = d.apex, f.ambientIndex = d.ambient, f.stageReference = d.reference;
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    PfPoint& p = f.pf_data[i];
    p.status = 0, p.stageAngle = d.x[i], p.deviation = d.dev[i], p.deviationError = 0.0025;
    p.peak = 1.0;
  }
  f.pf_datanum = f.nfit = 7;
  f.n = 1.7;
  f.prismfitter_fit01();
  EXPECT_NEAR(f.n, d.n, 1e-8);
  EXPECT_NEAR(f.off, d.off, 1e-5);
  EXPECT_GT(f.dn, 0);
  EXPECT_GT(f.doff, 0);
  // The minimum deviation of the fit is the closed form's.
  double ymin = 0;
  const double xmin = f.prismfitter_MinDeviation(&ymin, 1);
  EXPECT_NEAR(ymin, d.dmin, 1e-7);
  EXPECT_NEAR(xmin, d.xmin, 2e-3);
  // Inverted: the closed form gives back the relative index.
  const double h = d.apex / 2 * M_PI / 180;
  EXPECT_NEAR(std::sin((d.apex + ymin) / 2 * M_PI / 180) / std::sin(h), d.n / d.ambient, 1e-8);
}

TEST(PrismDeviationFitTest, TwoPointsFitTheIndexAloneAndNoneReturnTheMark) {
  const PrismDeviationData d = PrismDeviationFixture();
  prismfitter f;
  f.prismfitter_Allocate(10);
  f.apex = d.apex, f.ambientIndex = d.ambient, f.stageReference = d.reference;
  EXPECT_EQ(f.prismfitter_fit01(), -999);
  for (std::size_t i = 0; i < 2; ++i) {
    PfPoint& p = f.pf_data[i];
    p.status = 0, p.stageAngle = d.x[i + 2] - d.off, p.deviation = d.dev[i + 2];
  }
  f.pf_datanum = f.nfit = 2;
  f.prismfitter_fit01();
  EXPECT_EQ(f.off, 0);
  EXPECT_EQ(f.doff, -1);
  EXPECT_NEAR(f.n, d.n, 1e-6);
}

TEST(PrismDeviationFitTest, AnIndexBelow1point01HasNoMinimum) {
  prismfitter f;
  f.n = 1.005;
  double ymin = 12345;
  EXPECT_EQ(f.prismfitter_MinDeviation(&ymin, 1), 90);
  EXPECT_EQ(ymin, 12345);
}

TEST(PrismDeviationFitTest, MediaGiveTheirDispersion) {
  MediumDispersion m;
  EXPECT_EQ(MediumIndex(m, 6328), 1.0);  // kind -1: A
  m.kind = 1, m.A = 1.5, m.B = 0.004;
  // Cauchy in micrometres; 500 Angstrom is taken as 5000.
  EXPECT_NEAR(MediumIndex(m, 5000), 1.5 + 0.004 / 0.25, 1e-12);
  EXPECT_NEAR(MediumIndex(m, 500), 1.5 + 0.004 / 0.25, 1e-12);
}

// A cull removes one point of a measurement whose points a sort left out of
// their slots' order (point k at stage angle k keeps its sweep in slot
// 3, 5, 1, 4, 2). Whichever point goes, every kept point's slot still holds
// its own sweep and the slots are 1..count again, so the next point
// measured (slot count + 1) overwrites no kept sweep.
TEST(PrismCull, EveryKeptPointKeepsItsOwnSweepAndTheNextSlotIsFree) {
  constexpr int kPoints = 5, kWidth = 4;
  const int slotOf[kPoints] = {3, 5, 1, 4, 2};
  for (int removed = 0; removed < kPoints; ++removed) {
    SCOPED_TRACE(removed);
    BF_Fitter bf;
    ASSERT_EQ(bf.BF_Allocate(kWidth, kPoints + 2), 0);
    // Slot s holds the sweep z = 100 s + j, at wavelength 1000 s.
    for (int s = 1; s <= kPoints; ++s) {
      bf.bf_n[static_cast<std::size_t>(s)] = kWidth;
      bf.slotWavelength[static_cast<std::size_t>(s)] = 1000.0 * s;
      for (int j = 0; j < kWidth; ++j) bf.z[static_cast<std::size_t>(s * kWidth + j)] = 100 * s + j;
    }
    prismfitter f;
    f.prismfitter_Allocate(kPoints + 1);
    for (int k = 0; k < kPoints; ++k) {
      f.pf_data[static_cast<std::size_t>(k)].stageAngle = k;
      f.pf_data[static_cast<std::size_t>(k)].slot = slotOf[k];
      f.pf_data[static_cast<std::size_t>(k)].status = 0;
    }
    f.pf_datanum = f.nfit = kPoints;
    EXPECT_EQ(PfCullPoint(f, bf, removed), 0);
    ASSERT_EQ(f.pf_datanum, kPoints - 1);
    EXPECT_EQ(f.nfit, kPoints - 1);
    std::vector<int> slots;
    for (int k = 0; k < f.pf_datanum; ++k) {
      const PfPoint& q = f.pf_data[static_cast<std::size_t>(k)];
      const int own = slotOf[static_cast<int>(q.stageAngle)];
      EXPECT_NE(static_cast<int>(q.stageAngle), removed);
      slots.push_back(q.slot);
      EXPECT_EQ(bf.slotWavelength[static_cast<std::size_t>(q.slot)], 1000.0 * own);
      for (int j = 0; j < kWidth; ++j)
        EXPECT_EQ(bf.z[static_cast<std::size_t>(q.slot * kWidth + j)], 100 * own + j);
    }
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int>{1, 2, 3, 4}));
  }
}

}  // namespace

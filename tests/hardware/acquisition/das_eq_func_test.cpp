// The DAS equalisation function groups: Neville's interpolation, the bracket
// search and the function values against an independent numpy/scipy
// reference (fixtures/das_eq_interp.py), the legacy single function, the
// cases that give no correction, the cache, two sets on two threads, and
// the configuration from hardware.cnf with its key forms and precedence.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/profile_files.h"
#include "hardware/acquisition/das_eq_func.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace {

// Checks the equalisation code from the bottom up: table interpolation and bracket search, then
// single functions, then whole groups with their caches, and last the sets read from configuration
// keys. Numerical results are compared with fixture lines within a tolerance, but cached, rebuilt
// and threaded evaluations must agree exactly, because they are meant to do the same arithmetic.
// The frequencies are mostly multiples of this constant, about 14.881 Hz: an older key puts its
// function at 20 times it, 297.619 Hz, and the phase is zero at 18 times it, 267.857 Hz. The
// configuration tests reset the profile state around each case, so keys do not carry over.
constexpr double kDasEqFuncTestF = 312.5 / 21;

// Returns the lines that start with the kind and a space, without that prefix. A fixture that
// cannot be opened gives an empty vector, which is why the callers assert the line count before
// looping; otherwise they would pass with nothing checked.
std::vector<std::string> DasEqInterpFixture(const std::string& kind) {
  std::ifstream in(zt::SourceDir() + "/tests/hardware/acquisition/fixtures/das_eq_interp.txt");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(kind + " ", 0) == 0) lines.push_back(line.substr(kind.size() + 1));
  return lines;
}

// The tolerance is relative for wanted values above 1 in size and absolute below, so a wanted 0
// can still be met.
void ExpectNearRel(double got, double want, double tol) {
  EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want)));
}

// Takes six numbers and leaves the stream at the next field, so callers can read the wanted
// results after it. Frequency and kind keep their defaults.
DasEqFuncModel DasEqFuncTestModel(std::istringstream& in) {
  DasEqFuncModel f;
  in >> f.PowerMag >> f.Mag1 >> f.Mag2 >> f.PowerAs >> f.As1 >> f.As2;
  return f;
}

TEST(DasEqFuncTest, NevilleInterpolationMatchesTheReference) {
  const auto lines = DasEqInterpFixture("interp");
  ASSERT_EQ(lines.size(), 60u);
  // One scratch serves all lines, whose tables may differ in length, so nothing left by an earlier
  // line may reach a later result.
  PolyInterpScratch scratch;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    std::istringstream in(line);
    double x = 0, want = 0;
    int order = 0, minOrder = 0, status = 0;
    in >> x >> order >> minOrder >> status >> want;
    std::vector<double> knots, values;
    double a = 0, b = 0;
    while (in >> a >> b) knots.push_back(a), values.push_back(b);
    double y = 0, dy = 0;
    EXPECT_EQ(PolyInterpVec(x, knots, values, order, minOrder, &y, &dy, &scratch), status);
    ExpectNearRel(y, want, 1e-12);
    // From a stale bracket the search hunts to the same window.
    int lo = static_cast<int>(knots.size()) - 2, hi = static_cast<int>(knots.size()) - 1;
    double y2 = 0;
    EXPECT_EQ(PolyInterpTable(x, knots, values, order, minOrder, &lo, &hi, &y2, &dy), status);
    // Exact equality is right here: the same window goes through the same arithmetic, so a
    // difference would mean that the hunt stopped at another bracket.
    EXPECT_EQ(y2, y);
  }
}

TEST(DasEqFuncTest, TheSearchBracketsAscendingAndDescendingVectors) {
  const auto lines = DasEqInterpFixture("hunt");
  ASSERT_EQ(lines.size(), 30u);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    std::istringstream in(line);
    double x = 0, v = 0;
    int wantLo = 0, wantHi = 0;
    in >> x >> wantLo >> wantHi;
    std::vector<double> vec;
    while (in >> v) vec.push_back(v);
    const int n = static_cast<int>(vec.size());
    // A fresh bracket, and brackets left anywhere by an earlier search.
    for (const auto& [lo0, hi0] :
         std::vector<std::pair<int, int>>{{0, n}, {0, 1}, {n - 2, n - 1}, {n / 2, n / 2}}) {
      // The search takes the bracket as its starting guess and overwrites it, so each start works
      // on its own copy. The guess {0, n} even has its upper end one past the last element.
      int lo = lo0, hi = hi0;
      EXPECT_EQ(SortedVecHunt(x, vec, &lo, &hi), 0);
      EXPECT_EQ(lo, wantLo);
      EXPECT_EQ(hi, wantHi);
    }
  }
  // The edges: empty, one element, outside either end.
  int lo = 5, hi = 7;
  // An empty vector has its own status, -2, which callers can tell from -1 (before the first
  // element) and 1 (after the last).
  EXPECT_EQ(SortedVecHunt(1.0, {}, &lo, &hi), -2);
  EXPECT_EQ(SortedVecHunt(1.0, {2.0}, &lo, &hi), -1);
  EXPECT_EQ(SortedVecHunt(3.0, {2.0}, &lo, &hi), 1);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  const std::vector<double> up{1, 2, 3, 4}, down{4, 3, 2, 1};
  EXPECT_EQ(SortedVecHunt(0.5, up, &lo, &hi), -1);
  // Both indices are packed into one number: 1 means lo 0 and hi 1, and 23 below means 2 and 3.
  // Outside the range the bracket is thus the end pair, ready for extrapolation.
  EXPECT_EQ(lo * 10 + hi, 1);
  EXPECT_EQ(SortedVecHunt(9.0, up, &lo, &hi), 1);
  EXPECT_EQ(lo * 10 + hi, 23);
  // The sign tells the position in the vector, not the size of the value: 9 is larger than
  // everything in the descending vector, so it lies before its first element and gives -1.
  EXPECT_EQ(SortedVecHunt(9.0, down, &lo, &hi), -1);
  EXPECT_EQ(SortedVecHunt(0.5, down, &lo, &hi), 1);
}

TEST(DasEqFuncTest, EqualKnotsGiveTheMeanOrStatusMinusThree) {
  const std::vector<double> knots{100, 200, 200, 300}, values{1.0, 2.0, 4.0, 5.0};
  double y = 0, dy = 0;
  // Linear across an equal pair: their mean.
  const std::vector<double> pair{200, 200}, pv{2.0, 4.0};
  int lo = 0, hi = 1;
  EXPECT_EQ(PolyInterpTable(200.0, pair, pv, 1, 1, &lo, &hi, &y, &dy), 0);
  EXPECT_EQ(y, 3.0);
  EXPECT_EQ(dy, 0.0);
  // Neville's scheme divides by differences of knots. Any three neighbours among these four knots
  // include both 200s, so orders 2 and 3 must meet a zero difference; the status reports it while
  // y stays finite.
  for (int order : {2, 3}) {
    SCOPED_TRACE(order);
    EXPECT_EQ(PolyInterpVec(190.0, knots, values, order, 1, &y, &dy), -3);
    EXPECT_TRUE(std::isfinite(y));
  }
  EXPECT_EQ(PolyInterpVec(150.0, {}, {}, 2, 1, &y, &dy), -2);
  // With one knot the order falls to 0 even though the minimum asked for is 1, and the single
  // value counts as a success.
  EXPECT_EQ(PolyInterpVec(150.0, {120.0}, {7.0}, 2, 1, &y, &dy), 0);
  EXPECT_EQ(y, 7.0);
}

TEST(DasEqFuncTest, FunctionValuesMatchTheReference) {
  const auto ad = DasEqInterpFixture("ad");
  const auto det = DasEqInterpFixture("det");
  ASSERT_EQ(ad.size(), 84u);
  ASSERT_EQ(det.size(), 33u);
  // An A/D line holds y, z, the six parameters and the two wanted values. The detector lines below
  // have no z, so the two loops cannot share their parsing.
  for (const std::string& line : ad) {
    SCOPED_TRACE(line);
    std::istringstream in(line);
    double y = 0, z = 0, wantMag = 0, wantPhase = 0;
    in >> y >> z;
    const DasEqFuncModel f = DasEqFuncTestModel(in);
    in >> wantMag >> wantPhase;
    double mag = 0, phase = 0;
    DasEqFuncModel_ValueAD(f, y, z, &mag, &phase);
    ASSERT_TRUE(std::isfinite(mag) && std::isfinite(phase));
    ExpectNearRel(mag, wantMag, 1e-12);
    ExpectNearRel(phase, wantPhase, 1e-12);
  }
  for (const std::string& line : det) {
    SCOPED_TRACE(line);
    std::istringstream in(line);
    double y = 0, wantMag = 0, wantPhase = 0;
    in >> y;
    const DasEqFuncModel f = DasEqFuncTestModel(in);
    in >> wantMag >> wantPhase;
    double mag = 0, phase = 0;
    DasEqFuncModel_ValueDET(f, y, &mag, &phase);
    ExpectNearRel(mag, wantMag, 1e-12);
    ExpectNearRel(phase, wantPhase, 1e-12);
  }
}

// With one function the magnitude table has a single knot and is flat. The phase table also has
// the zero-phase knot, which makes a straight line: with the zero at 18 and the function at 20
// times the base frequency, 19 times it gets half of the function's phase.
TEST(DasEqFuncTest, TheLegacyFunctionGivesAConstantMagnitudeAndALinearPhase) {
  const auto lines = DasEqInterpFixture("legacy");
  ASSERT_EQ(lines.size(), 60u);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    std::istringstream in(line);
    double freq = 0, level = 0, wantMag = 0, wantPhase = 0;
    in >> freq >> level;
    const DasEqFuncModel f = DasEqFuncTestModel(in);
    in >> wantMag >> wantPhase;
    DasEqFuncGroupSet set;
    set.adChannels.resize(1);
    set.adChannels[0].functions = {f};
    double mag = 0, phase = 0;
    // Scale 0.01: full scale 1.
    DasEqFuncGroupSet_CorrAD(set, 0, freq, level, 0.01, &mag, &phase);
    ExpectNearRel(mag, wantMag, 1e-12);
    ExpectNearRel(phase, wantPhase, 1e-12);
  }
}

// Every case must write both outputs. They start at 0 and 9, values that no correction would not
// give, so a return that left them untouched would fail.
TEST(DasEqFuncTest, CasesWithoutACorrectionGiveOneAndZero) {
  DasEqFuncModel active;
  active.Mag1 = 0.01, active.As1 = 0.3;
  DasEqFuncModel kind2 = active;
  kind2.kind = 2;
  DasEqFuncGroupSet set;
  set.configured = 1;
  set.adChannels.resize(2);
  set.adChannels[0].functions = {active};
  // Two groups of two elements, of which only group 0 gets functions. Group 1 then serves as the
  // empty case, and index 2 is the first one out of range in either direction.
  set.detectors.assign(2, std::vector<DasEqFuncGroup>(2));
  set.detectors[0][0].functions = {active};
  set.detectors[0][1].functions = {kind2};
  struct Case {
    const char* what;
    bool detector;
    int a, b;
    int enabled;
  };
  const Case cases[] = {
      {"disabled A/D", false, 0, 0, 0},    {"disabled detector", true, 0, 0, 0},
      {"channel beyond", false, 2, 0, 1},  {"channel negative", false, -1, 0, 1},
      {"empty A/D group", false, 1, 0, 1}, {"group beyond", true, 2, 0, 1},
      {"element beyond", true, 0, 2, 1},   {"empty detector group", true, 1, 0, 1},
      {"kind 2 function", true, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set.enabled = c.enabled;
    double mag = 0, phase = 9;
    if (c.detector)
      DasEqFuncGroupSet_CorrDET(set, c.a, c.b, 300.0, 0.5, &mag, &phase);
    else
      DasEqFuncGroupSet_CorrAD(set, c.a, 300.0, 0.5, 0.01, &mag, &phase);
    EXPECT_EQ(mag, 1.0);
    EXPECT_EQ(phase, 0.0);
  }
  // At and above full scale an A/D channel is uncorrected at every
  // frequency (its knot and the zero-phase knot both give (1, 0)).
  set.enabled = 1;
  // The scale of 0.01 puts full scale at 1, so these levels are exactly at the limit and twice
  // beyond it.
  for (double level : {1.0, 2.0}) {
    for (double freq : {100.0, 267.0, 297.6, 600.0}) {
      double mag = 0, phase = 9;
      DasEqFuncGroupSet_CorrAD(set, 0, freq, level, 0.01, &mag, &phase);
      EXPECT_EQ(mag, 1.0);
      EXPECT_EQ(phase, 0.0);
    }
  }
  // The text is the frequency to six digits, the kind, the six parameters and six zeros. A
  // function whose coefficients are all zero gives an empty text instead.
  EXPECT_EQ(DasEqFuncModel_Text(kind2), "297.619 2 1.5 0.01 0 1.5 0.3 0 0 0 0 0 0 0");
  EXPECT_EQ(DasEqFuncModel_Text(DasEqFuncModel{}), "");
}

// Three functions with a level-dependent magnitude and phase.
DasEqFuncGroupSet DasEqFuncTestSet() {
  DasEqFuncGroupSet set;
  // This turns the cache on; tests that want a rebuild at every call set it back to 0.
  set.configured = 1;
  set.adChannels.resize(1);
  std::vector<DasEqFuncModel> fs(3);
  const double freqs[] = {150.0, 297.6, 450.0};
  for (int j = 0; j < 3; ++j) {
    fs[j].frequency = freqs[j];
    fs[j].Mag1 = 0.01 * (j + 1), fs[j].Mag2 = -0.02, fs[j].As1 = 0.2 * (j + 1), fs[j].As2 = 0.5;
  }
  set.adChannels[0].functions = fs;
  // Order 2 needs three knots, which the three functions supply. The phase order of 3 needs four
  // and gets them because the zero-phase knot is added to its table.
  set.adChannels[0].magOrder = 2;
  set.adChannels[0].phaseOrder = 3;
  return set;
}

TEST(DasEqFuncTest, CachedAndRebuiltEvaluationsAgreeBitForBit) {
  DasEqFuncGroupSet cached = DasEqFuncTestSet();
  // The repeated 0.3 can be answered from the cache, 0.05 must invalidate it, and the last 0.3
  // must not bring back anything computed for 0.05.
  for (double level : {0.3, 0.3, 0.05, 0.3}) {
    for (int k = 1; k <= 40; ++k) {
      const double freq = k * kDasEqFuncTestF;
      double m1 = 0, p1 = 0, m2 = 0, p2 = 0;
      DasEqFuncGroupSet_CorrAD(cached, 0, freq, level, 0.01, &m1, &p1);
      // Built anew for each frequency, so not even a kept window can pass from one call to the
      // next.
      DasEqFuncGroupSet fresh = DasEqFuncTestSet();
      fresh.configured = 0;  // no cache: rebuilt at every call
      DasEqFuncGroupSet_CorrAD(fresh, 0, freq, level, 0.01, &m2, &p2);
      EXPECT_EQ(m1, m2);
      EXPECT_EQ(p1, p2);
    }
  }
}

// A group keeps the interpolation windows of the frequencies it has seen
// and reuses them at a new level, where it computes only the knots they
// read. Knots that move, orders that change, and
// more frequencies than it keeps must each give what the plain search and
// interpolation over the same tables give, to the bit.
TEST(DasEqFuncTest, KeptWindowsGiveWhatAFreshSearchGives) {
  DasEqFuncGroupSet set = DasEqFuncTestSet();
  DasEqFuncGroup& g = set.adChannels[0];
  // Reads the tables that the preceding CorrAD call left in the group, so it must run after that
  // call. It checks the choice of window but not the knot values, since both sides use the same
  // ones. Status -2, an empty table, keeps the neutral 1 and 0.
  auto expectFresh = [&g](double freq, double mag, double phase) {
    double y = 0, dy = 0, m = 1, ph = 0;
    if (PolyInterpVec(freq, g.magKnots, g.magValues, g.magOrder, g.magMinOrder, &y, &dy) != -2)
      m = y;
    if (PolyInterpVec(freq, g.phaseKnots, g.phaseValues, g.phaseOrder, g.phaseMinOrder, &y, &dy) !=
        -2)
      ph = y;
    EXPECT_EQ(mag, m) << freq;
    EXPECT_EQ(phase, ph) << freq;
  };
  // And what a set without the cache gives: every knot rebuilt at the level.
  auto expectUncached = [&g](double freq, double level, double mag, double phase) {
    // Covers what expectFresh cannot: a knot left at an old level would agree with itself there,
    // but not with tables built from the functions. Only functions and orders are copied, so
    // tables and windows start empty.
    DasEqFuncGroupSet fresh;
    fresh.adChannels = {DasEqFuncGroup{}};
    DasEqFuncGroup& f = fresh.adChannels[0];
    f.functions = g.functions;
    f.magOrder = g.magOrder, f.phaseOrder = g.phaseOrder;
    double m = 0, ph = 0;
    DasEqFuncGroupSet_CorrAD(fresh, 0, freq, level, 0.01, &m, &ph);
    EXPECT_EQ(mag, m) << freq;
    EXPECT_EQ(phase, ph) << freq;
  };
  auto sweep = [&](double level) {
    // Twelve frequencies, more than a group keeps, among them the knots,
    // the zero-phase knot and both sides of the table.
    for (int k = 1; k <= 12; ++k) {
      // Steps of three base frequencies, from about 44.6 to 535.7 Hz; k = 6 falls on 18 times the
      // base, the zero-phase knot.
      const double freq = k * 3 * kDasEqFuncTestF;
      double mag = 0, phase = 0;
      DasEqFuncGroupSet_CorrAD(set, 0, freq, level, 0.01, &mag, &phase);
      expectFresh(freq, mag, phase);
      expectUncached(freq, level, mag, phase);
    }
    // The exact knots test the ties of the search, where a frequency belongs to two intervals,
    // while 10 and 900 Hz lie outside the table and are extrapolated from its end windows.
    for (const double freq : {150.0, 297.6, 450.0, 18 * kDasEqFuncTestF, 10.0, 900.0}) {
      double mag = 0, phase = 0;
      DasEqFuncGroupSet_CorrAD(set, 0, freq, level, 0.01, &mag, &phase);
      expectFresh(freq, mag, phase);
      expectUncached(freq, level, mag, phase);
    }
  };
  // The first sweep fills the windows; the second keeps the knots and changes only the level,
  // which is the case where windows are reused.
  sweep(0.3);
  sweep(0.05);
  g.magOrder = 1, g.phaseOrder = 2;  // other windows over the same knots
  sweep(0.3);
  // The new 350 still lies between 150 and 450, and the added 600 comes last, so the knots stay in
  // ascending order as the search requires.
  g.functions[1].frequency = 350.0;  // a knot moves
  g.functions.push_back(g.functions[2]);
  g.functions.back().frequency = 600.0;  // and one more
  sweep(0.05);
  g.functions.resize(1);  // one knot: its value everywhere
  sweep(0.3);
}

// A rebuild takes the level's terms once per group and each power once per
// run of equal exponents: every knot of its tables must still be the
// single function's value to the bit, with exponents that repeat, change
// and come back, functions that give no correction among them, and levels
// at the formulas' edges.
TEST(DasEqFuncTest, RebuiltTablesHoldEachFunctionsOwnValueBitForBit) {
  std::vector<DasEqFuncModel> fs(7);
  // Each row is the magnitude and the phase exponent. The two columns change at different rows: at
  // row 2 only the magnitude exponent changes, at row 3 only the phase exponent. A power kept for
  // one must therefore not be reused for the other.
  const double powers[7][2] = {{1.5, 1.5}, {1.5, 1.5}, {2, 1.5}, {2, 0.5},
                               {1.5, 1.5}, {0, 0},     {0, 0}};
  for (int j = 0; j < 7; ++j) {
    fs[j].frequency = (j + 1) * 2 * kDasEqFuncTestF;
    fs[j].PowerMag = powers[j][0], fs[j].PowerAs = powers[j][1];
    fs[j].Mag1 = 0.003 * (j + 1), fs[j].Mag2 = -0.01, fs[j].As1 = 0.07 * j, fs[j].As2 = 0.2;
  }
  fs[1].kind = 0;                                       // a function of another kind
  fs[4].Mag1 = fs[4].Mag2 = fs[4].As1 = fs[4].As2 = 0;  // an empty one
  for (const bool detector : {false, true})
    for (const double level : {-0.2, 0.0, 1e-6, 0.004, 0.3, 0.99995, 1.0, 1.7}) {
      SCOPED_TRACE(std::string(detector ? "detector " : "A/D ") + std::to_string(level));
      DasEqFuncGroup g;
      g.functions = fs;
      PolyInterpScratch scratch;
      double mag = 0, phase = 0;
      DasEqFuncGroup_Eval(g, false, detector, 5 * kDasEqFuncTestF, level, 1.0, &mag, &phase,
                          &scratch);
      // Functions without a correction still take a knot, so index j of the magnitude table
      // matches function j.
      ASSERT_EQ(g.magValues.size(), fs.size());
      // The phase table may hold one knot more than there are functions, so it needs an index of
      // its own.
      std::size_t p = 0;
      for (std::size_t j = 0; j < fs.size(); ++j) {
        double m = 0, ph = 0;
        if (detector)
          DasEqFuncModel_ValueDET(fs[j], level, &m, &ph);
        else
          DasEqFuncModel_ValueAD(fs[j], level, 1.0, &m, &ph);
        EXPECT_EQ(g.magValues[j], m) << j;
        // Steps over the inserted knot. If a function sits at the zero-phase frequency itself, the
        // knot is its own and must be compared, hence the second condition.
        if (g.phaseKnots[p] == g.zeroPhaseFrequency && fs[j].frequency != g.zeroPhaseFrequency)
          ++p;  // the zero-phase knot
        EXPECT_EQ(g.phaseValues[p], ph) << j;
        ++p;
      }
    }
}

// Each thread has its own set and result vector and only reads the shared levels, so a difference
// from the serial run would point to state shared inside the evaluation.
TEST(DasEqFuncTest, TwoSetsEvaluatedOnTwoThreadsStayCorrect) {
  // The serial results first.
  std::vector<double> want[2];
  const double levels[2] = {0.3, 0.07};
  for (int s = 0; s < 2; ++s) {
    DasEqFuncGroupSet set = DasEqFuncTestSet();
    for (int i = 0; i < 2000; ++i) {
      double m = 0, p = 0;
      // The remainder runs through 40 frequencies while the quotient holds the level, then the
      // level rises by 0.001. The 2000 calls thus make 50 levels, 0.3 to 0.349 for the first set,
      // and mix cache hits with rebuilds.
      DasEqFuncGroupSet_CorrAD(set, 0, (1 + i % 40) * kDasEqFuncTestF, levels[s] + (i / 40) * 1e-3,
                               0.01, &m, &p);
      want[s].push_back(m), want[s].push_back(p);
    }
  }
  std::vector<double> got[2];
  DasEqFuncGroupSet sets[2] = {DasEqFuncTestSet(), DasEqFuncTestSet()};
  auto run = [&](int s) {
    for (int i = 0; i < 2000; ++i) {
      double m = 0, p = 0;
      DasEqFuncGroupSet_CorrAD(sets[s], 0, (1 + i % 40) * kDasEqFuncTestF,
                               levels[s] + (i / 40) * 1e-3, 0.01, &m, &p);
      got[s].push_back(m), got[s].push_back(p);
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(got[0], want[0]);
  EXPECT_EQ(got[1], want[1]);
}

// ---- configuration ----

class DasEqFuncConfigTest : public ::testing::Test {
 protected:
  // The profile state outlives a test, so it is cleared both before and after; keys put by one
  // test would otherwise be found by the next.
  void SetUp() override { ResetProfileFilesState(); }
  void TearDown() override {
    ResetProfileFilesState();
    // The level is a global reached through a reference. The trace test raises it, and without
    // this reset later tests would trace too.
    CalibDiagLevel() = 0;
  }
  zt::TestHome home_;
};

// The numbers are PowerMag, Mag1, Mag2, PowerAs, As1 and As2. The two strings differ in every
// field, so one value, such as Mag1 0.01 or 0.03, tells which key was used.
constexpr const char* kDasEqOlderA = "1.5 0.01 0 1.5 0.2 0";
constexpr const char* kDasEqOlderB = "2 0.03 0.001 1.25 0.4 0.1";

TEST_F(DasEqFuncConfigTest, OlderKeysAndTheirPrecedence) {
  HardwareCnfPut("Hardware", "DasEq", kDasEqOlderA);
  HardwareCnfPut("Hardware", "Das2Eq", kDasEqOlderB);
  HardwareCnfPut("Hardware", "Det3nl", kDasEqOlderA);
  HardwareCnfPut("Hardware", "Det4nl", kDasEqOlderA);
  HardwareCnfPut("Det", "Det4nl", kDasEqOlderB);
  DasEqFuncGroupSet set;
  // The first three numbers are the four A/D channels, the six detector groups and the eight
  // elements per group.
  ASSERT_EQ(DasEqFuncGroupSet_Config(set, "", 4, 6, 8, 4, 4), 0);
  EXPECT_EQ(set.configured, 1);
  ASSERT_EQ(set.adChannels.size(), 4u);
  // Channel 0: "DasEq"; channel 2: its own key; 1 and 3: nothing.
  ASSERT_EQ(set.adChannels[0].functions.size(), 1u);
  const DasEqFuncModel& f0 = set.adChannels[0].functions[0];
  EXPECT_EQ(f0.frequency, 20 * kDasEqFuncTestF);
  EXPECT_EQ(f0.Mag1, 0.01);
  EXPECT_EQ(f0.As1, 0.2);
  EXPECT_EQ(set.adChannels[0].harmonic, 18);
  EXPECT_EQ(set.adChannels[0].zeroPhaseFrequency, 18 * kDasEqFuncTestF);
  ASSERT_EQ(set.adChannels[2].functions.size(), 1u);
  EXPECT_EQ(set.adChannels[2].functions[0].PowerMag, 2.0);
  EXPECT_EQ(set.adChannels[2].functions[0].As2, 0.1);
  EXPECT_TRUE(set.adChannels[1].functions.empty());
  EXPECT_TRUE(set.adChannels[3].functions.empty());
  // Detectors: [Hardware] Det3nl; [Det] Det4nl over [Hardware]; groups 1
  // to 5 never get functions.
  ASSERT_EQ(set.detectors[0][3].functions.size(), 1u);
  EXPECT_EQ(set.detectors[0][3].functions[0].Mag1, 0.01);
  ASSERT_EQ(set.detectors[0][4].functions.size(), 1u);
  EXPECT_EQ(set.detectors[0][4].functions[0].Mag1, 0.03);
  for (int g = 1; g < 6; ++g)
    for (int e = 0; e < 8; ++e) {
      EXPECT_TRUE(set.detectors[g][e].functions.empty());
      // The group and element numbers are filled in even where there are no functions, so they can
      // be relied on for empty groups.
      EXPECT_EQ(set.detectors[g][e].detGroup, g);
      EXPECT_EQ(set.detectors[g][e].element, e);
    }
}

TEST_F(DasEqFuncConfigTest, TheOneTimeDetectorKeyBecomesChannelZerosAndIsLoggedThenRemoved) {
  HardwareCnfPut("Hardware", "DasEq2", kDasEqOlderB);
  HardwareCnfPut("Hardware", "DasEq6", kDasEqOlderA);  // beyond the channels: only removed
  DasEqFuncGroupSet set;
  DasEqFuncGroupSet_Config(set, "", 4, 6, 8, 4, 4);
  ASSERT_EQ(set.adChannels[0].functions.size(), 1u);
  EXPECT_EQ(set.adChannels[0].functions[0].Mag1, 0.03);
  // The third argument is returned when the key is absent, so reading back "gone" proves the
  // removal.
  EXPECT_EQ(HardwareCnfGet("Hardware", "DasEq2", "gone"), "gone");
  EXPECT_EQ(HardwareCnfGet("Hardware", "DasEq6", "gone"), "gone");
  const std::string log = ReadCurrentLogHead();
  EXPECT_NE(log.find("Config: [Hardware] DasEq2 deleted (previous:2 0.03 0.001 1.25 0.4 0.1)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Config: [Hardware] DasEq6 deleted (previous:1.5 0.01 0 1.5 0.2 0)"),
            std::string::npos);
  // Channel 0's own key still wins over it.
  HardwareCnfPut("Hardware", "DasEq2", kDasEqOlderB);
  HardwareCnfPut("Hardware", "Das0Eq", kDasEqOlderA);
  DasEqFuncGroupSet_Config(set, "", 4, 6, 8, 4, 4);
  // The first call deleted DasEq2, so it had to be put again for the two keys to compete. Mag1
  // 0.01 comes from Das0Eq; DasEq2 would give 0.03.
  EXPECT_EQ(set.adChannels[0].functions[0].Mag1, 0.01);
}

TEST_F(DasEqFuncConfigTest, NewFormKeys) {
  // Two functions announced, the first key missing: one function at 300 Hz.
  HardwareCnfPut("Das", "Das1EqDef", "2 18 14.88");
  HardwareCnfPut("Das", "Das1Eq_1", "300 1 1.5 0.001 0 1.5 0.01 0");
  // Zero functions announced: the older form.
  HardwareCnfPut("Das", "Das2EqDef", "0 18 14.88");
  HardwareCnfPut("Hardware", "Das2Eq", kDasEqOlderB);
  // Two functions at the same frequency, given out of order with a third
  // one; a one-field key is skipped.
  HardwareCnfPut("Das", "Das3EqDef", "4 18 14.88");
  // A function key starts with the frequency and the kind, before the six parameters. The Def key
  // holds the number of functions, the harmonic and the fundamental.
  HardwareCnfPut("Das", "Das3Eq_0", "400 1 1.5 0.002 0 1.5 0.02 0");
  HardwareCnfPut("Das", "Das3Eq_1", "200 1 1.5 0.003 0 1.5 0.03 0");
  HardwareCnfPut("Das", "Das3Eq_2", "200 2 1.5 0.004 0 1.5 0.04 0");
  HardwareCnfPut("Das", "Das3Eq_3", "500");
  HardwareCnfPut("Det", "Det0nlDef", "1 18 14.88");
  HardwareCnfPut("Det", "Det0nl_0", "250 1 1.5 0.005 0 1.5 0.05 0");
  DasEqFuncGroupSet set;
  DasEqFuncGroupSet_Config(set, "", 4, 6, 8, 4, 4);
  ASSERT_EQ(set.adChannels[1].functions.size(), 1u);
  EXPECT_EQ(set.adChannels[1].functions[0].frequency, 300.0);
  EXPECT_EQ(set.adChannels[1].functions[0].As1, 0.01);
  EXPECT_EQ(set.adChannels[1].harmonic, 18);
  // The fundamental is taken from the key as written, 14.88, and not replaced by the default
  // 14.881 that older keys get.
  EXPECT_EQ(set.adChannels[1].fundamental, 14.88);
  ASSERT_EQ(set.adChannels[2].functions.size(), 1u);
  EXPECT_EQ(set.adChannels[2].functions[0].frequency, 20 * kDasEqFuncTestF);
  // Four were announced, but the one-field key adds nothing. The rest come out sorted by
  // frequency, and the two at 200 Hz are both kept although one is of kind 2.
  ASSERT_EQ(set.adChannels[3].functions.size(), 3u);
  EXPECT_EQ(set.adChannels[3].functions[0].frequency, 200.0);
  EXPECT_EQ(set.adChannels[3].functions[1].frequency, 200.0);
  EXPECT_EQ(set.adChannels[3].functions[2].frequency, 400.0);
  ASSERT_EQ(set.detectors[0][0].functions.size(), 1u);
  EXPECT_EQ(set.detectors[0][0].functions[0].Mag1, 0.005);
}

TEST_F(DasEqFuncConfigTest, TheSimulatorSetFallsBackToTheHardwareKeys) {
  HardwareCnfPut("Das", "Das1EqDef", "1 18 14.88");
  HardwareCnfPut("Das", "Das1Eq_0", "300 1 1.5 0.001 0 1.5 0.01 0");
  HardwareCnfPut("Hardware", "Det0nl", kDasEqOlderA);
  DasEqFuncGroupSet hw, sim;
  DasEqFuncGroupSet_Config(hw, "", 4, 6, 8, 4, 4);
  // The prefix is put before the section names, giving [simDas] and [simDet]. Neither exists yet,
  // so this set must end up with the same functions as the hardware one, including the detector
  // function under [Hardware].
  DasEqFuncGroupSet_Config(sim, "sim", 4, 6, 8, 4, 4);
  ASSERT_EQ(sim.adChannels[1].functions.size(), 1u);
  EXPECT_EQ(sim.adChannels[1].functions[0].frequency, 300.0);
  ASSERT_EQ(sim.detectors[0][0].functions.size(), 1u);
  // With [simDas] and [simDet] present, the simulator set reads them.
  HardwareCnfPut("simDas", "Das0EqDef", "1 18 14.88");
  HardwareCnfPut("simDas", "Das0Eq_0", "310 1 1.5 0.002 0 1.5 0.02 0");
  HardwareCnfPut("simDet", "Det1nlDef", "1 18 14.88");
  HardwareCnfPut("simDet", "Det1nl_0", "320 1 1.5 0.002 0 1.5 0.02 0");
  HardwareCnfPut("Det", "Det1nlDef", "1 18 14.88");
  HardwareCnfPut("Det", "Det1nl_0", "330 1 1.5 0.002 0 1.5 0.02 0");
  DasEqFuncGroupSet_Config(hw, "", 4, 6, 8, 4, 4);
  // Both sets are configured a second time; the sizes of 1 checked below show that old functions
  // are replaced and not added to.
  DasEqFuncGroupSet_Config(sim, "sim", 4, 6, 8, 4, 4);
  ASSERT_EQ(sim.adChannels[0].functions.size(), 1u);
  EXPECT_EQ(sim.adChannels[0].functions[0].frequency, 310.0);
  // The fallback goes by section, not by key: once [simDas] exists, channel 1 stays empty even
  // though [Das] still has a function for it.
  EXPECT_TRUE(sim.adChannels[1].functions.empty());
  ASSERT_EQ(sim.detectors[0][1].functions.size(), 1u);
  EXPECT_EQ(sim.detectors[0][1].functions[0].frequency, 320.0);
  ASSERT_EQ(hw.detectors[0][1].functions.size(), 1u);
  EXPECT_EQ(hw.detectors[0][1].functions[0].frequency, 330.0);
  EXPECT_EQ(hw.adChannels[1].functions.size(), 1u);
}

TEST_F(DasEqFuncConfigTest, TheDiagnosticLevelTracesEveryGroupWithFunctions) {
  HardwareCnfPut("Hardware", "DasEq", kDasEqOlderA);
  // Must be set before the configuration call, since the trace is written while the groups are
  // being read.
  CalibDiagLevel() = 1;
  DasEqFuncGroupSet set;
  DasEqFuncGroupSet_Config(set, "", 4, 6, 8, 4, 4);
  const std::string diag = zt::ReadFileBytes(home_.file("diagnose.log"));
  EXPECT_NE(diag.find("DasEqFuncGroup_ConfigAD(,das#0) Done: vecsize=1"), std::string::npos)
      << diag;
  EXPECT_NE(diag.find("vdasDEFG[0].vesize(vDEFM)=1"), std::string::npos);
  EXPECT_NE(diag.find("297.619 1 1.5 0.01 0 1.5 0.2 0 0 0 0 0 0 0"), std::string::npos);
}

}  // namespace

// The acquisition timing derivation against an exact rational reference
// (fixtures/das_timing.py, Python fractions): the defaults, cascaded
// counters, the A/D channel's selectors, sample dividers and the revolution
// cycle, including the search that finds no cycle below 50.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "hardware/acquisition/das_timing.h"
#include "tests/support/test_paths.h"

namespace {

// One row of the fixture. Both arrays start at zero, so a row that ends early leaves zeros behind
// and shows up as failed comparisons rather than as a read error.
struct DasTimingReference {
  int ints[5] = {};      // divAD divanl divchop ticks_per_sample rev_cycle
  double reals[9] = {};  // fbuf fanl fchop fblade fAD_bin buf_ms anl chop blade per buffer
};

// Each line is split on blanks into a name, five integers and nine reals, and the name becomes the
// key. The reads are not checked here: a file that cannot be opened gives an empty map, which the
// size check in the first test catches.
std::map<std::string, DasTimingReference> DasTimingReferences() {
  std::map<std::string, DasTimingReference> out;
  std::ifstream in(zt::SourceDir() + "/tests/hardware/acquisition/fixtures/das_timing.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    DasTimingReference r;
    fields >> name;
    for (int& v : r.ints) fields >> v;
    for (double& v : r.reals) fields >> v;
    out[name] = r;
  }
  return out;
}

// The fields each case changes from the defaults (as the script's CASES).
const std::map<std::string, std::function<void(DasTiming&)>>& Cases() {
  // Built on the first call and kept, so the returned reference stays valid for the whole run.
  // Each function alters a DasTiming that already holds the defaults.
  static const std::map<std::string, std::function<void(DasTiming&)>> cases = {
      {"defaults", [](DasTiming&) {}},
      {"cascade", [](DasTiming& t) { t.ctrcascade = 1, t.ctr0 = 140, t.ctr2a = 2, t.ctr2b = 28; }},
      {"box4_defaults",
       [](DasTiming& t) { t.ctr0 = 140, t.ctr2a = 2, t.ctr2b = 28, t.ctrad = 2, t.chopdiv = 10; }},
      {"chopper_3x7x1009",
       [](DasTiming& t) { t.chopsteps = 3 * 7 * 1009, t.chopdiv = 1, t.ctrchop = 1; }},
      {"whole_revolutions", [](DasTiming& t) { t.chopsteps = 24, t.chopdiv = 2, t.ctrchop = 0; }},
      {"sample_dividers",
       [](DasTiming& t) { t.divAD_sample = 2, t.divAD_bin_lowlevel = 3, t.nscan = 800; }},
      {"ad_unused_counter", [](DasTiming& t) { t.ctrad = 0, t.ctr0 = 0; }},
      {"ad_minus_one", [](DasTiming& t) { t.ctrad = -1; }},
  };
  return cases;
}

// Keys are unique in both maps, so equal sizes plus a reference for each case mean that the two
// sets of names are the same. A case added on one side only fails here.
TEST(DasTimingTest, DerivationMatchesTheExactReference) {
  const std::map<std::string, DasTimingReference> refs = DasTimingReferences();
  ASSERT_EQ(refs.size(), Cases().size());
  for (const auto& [name, change] : Cases()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(refs.count(name));
    const DasTimingReference& r = refs.at(name);
    DasTiming t;
    DasTiming_Init(t);
    // The change has to come between the defaults and the derivation, since the fields compared
    // below are results of the latter.
    change(t);
    DasTiming_Derive(t);
    // The comparison goes by index, so this order and that of the reals must follow the fixture's
    // columns.
    const int ints[5] = {t.divAD, t.divanl, t.divchop, t.ticks_per_sample, t.rev_cycle};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ints[i], r.ints[i]) << "integer " << i;
    const double reals[9] = {t.fbuf,   t.fanl,        t.fchop,        t.fblade,       t.fAD_bin,
                             t.buf_ms, t.anl_per_buf, t.chop_per_buf, t.blade_per_buf};
    // The tolerance is relative above a magnitude of one and absolute below it: a reference of
    // 35712 allows about 3.6e-9, one of 0.01 allows 1e-13.
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(reals[i], r.reals[i], 1e-13 * std::max(1.0, std::fabs(r.reals[i])))
          << "real " << i;
  }
}

// With a chopper divider of 0 the cycle is not searched for. The 7 differs from the default 5, so
// the test can tell a kept value from one that was reset, while the chopper results drop to zero.
TEST(DasTimingTest, IncompleteChopperKeepsTheRevolutionCycle) {
  DasTiming t;
  DasTiming_Init(t);
  EXPECT_EQ(t.rev_cycle, 5);
  t.rev_cycle = 7;
  t.chopdiv = 0;
  DasTiming_Derive(t);
  EXPECT_EQ(t.rev_cycle, 7);
  EXPECT_EQ(t.fchop, 0.0);
  EXPECT_EQ(t.blade_per_buf, 0.0);
}

// The raised dividers are written back to the structure, and the tick count is the one that
// belongs to both being 1.
TEST(DasTimingTest, DividersBelowOneBecomeOne) {
  DasTiming t;
  DasTiming_Init(t);
  t.divAD_sample = 0;
  t.divAD_bin_lowlevel = -4;
  DasTiming_Derive(t);
  EXPECT_EQ(t.divAD_sample, 1);
  EXPECT_EQ(t.divAD_bin_lowlevel, 1);
  EXPECT_EQ(t.ticks_per_sample, 56);
}

}  // namespace

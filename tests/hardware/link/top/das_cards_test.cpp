// The acquisition timing built from hardware.cnf and the remote options of
// "hardinit", as a table of cases: the counter defaults of each control
// box, the remote scan points over druxfrequency, the sideband of each
// section, the limits of the analyzer frequency and the DMA allocation.
// Frequencies are compared with the exact fractions of the record's
// reference (tests/hardware/acquisition/fixtures/das_timing.py).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/profile_files.h"
#include "tests/hardware/link/top/init_fixture.h"

namespace {

// Builds the acquisition timing for one case after another and checks the record left in the
// current generator. A case names a control box, the keys to write and perhaps a remote argument
// text; DasTimingConfig turns these into the timing, which the case's own function then examines.
// A second table checks the two limited settings directly. The configuration file and the globals
// are shared, so the loop clears them before each case.
struct Key {
  const char* section;
  const char* key;
  const char* value;
};

struct Case {
  const char* name;
  int box;
  std::vector<Key> keys;
  const char* remote;  // argument text of a running remote command (null: none)
  std::function<void(const DasTiming&)> check;
};

class DasCardsTest : public zt::InitTest {};

// The RAE section decides the sideband over DRUX: without its key a DRUX value of -1 still gives
// 1, and its -3 gives -1, so only the sign counts. A remote sideband=-2 stays -2.
TEST_F(DasCardsTest, TimingRecordFromTheConfiguration) {
  const std::vector<Case> cases = {
      {"box 3 defaults",
       3,
       {},
       nullptr,
       [](const DasTiming& t) {
         EXPECT_EQ(t.ctr0, 1400);
         EXPECT_EQ(t.ctr2a, 56);
         EXPECT_EQ(t.ctr2b, 280);
         EXPECT_EQ(t.dma_word, 0);
         EXPECT_DOUBLE_EQ(t.fbuf, 312.5 / 21);    // 1e6 / (1200 x 56)
         EXPECT_DOUBLE_EQ(t.fblade, 1875.0 / 7);  // 267.86 Hz
         EXPECT_EQ(t.rev_cycle, 5);
         // With no analyzerfrequency key, the global takes the computed buffer frequency, about
         // 14.881, not the rounded 14.88 that AnalyzerFrequencyConfig returns by default.
         EXPECT_DOUBLE_EQ(AnalyzerFrequency.load(), 312.5 / 21);
         EXPECT_DOUBLE_EQ(ClockMHz.load(), 1.0);
       }},
      {"box 4 defaults",
       4,
       {},
       nullptr,
       [](const DasTiming& t) {
         EXPECT_EQ(t.ctr0, 140);
         EXPECT_EQ(t.ctr2a, 2);
         EXPECT_EQ(t.ctr2b, 28);
         EXPECT_EQ(t.ctrad, 2);
         EXPECT_EQ(t.chopdiv, 10);
         EXPECT_EQ(t.dma_word, 1);
         EXPECT_DOUBLE_EQ(t.fbuf, 625.0 / 21);  // 1e6 / (1200 x 28)
         EXPECT_DOUBLE_EQ(t.blade_per_buf, 18.0);
         EXPECT_EQ(CountersConfigured(), (std::array<int, 3>{140, 2, 28}));
         EXPECT_EQ(CountersWorking(), CountersConfigured());
       }},
      {"nscan=800 over druxfrequency",
       3,
       {{"Hardware", "druxfrequency", "600 1400 56 280 0 0"}},
       "nscan=800",
       [](const DasTiming& t) { EXPECT_EQ(t.nscan, 800); }},
      {"druxfrequency without a remote command",
       3,
       {{"Hardware", "druxfrequency", "600 1400 56 280 0 0"}},
       nullptr,
       [](const DasTiming& t) {
         // The first number of druxfrequency sets both the scan points and the DMA points; the
         // remote nscan=800 above replaces the 600.
         EXPECT_EQ(t.nscan, 600);
         EXPECT_EQ(t.dmapts, 600);
       }},
      {"sideband: second section without the key",
       3,
       {{"DRUX", "sideband", "-1"}},
       nullptr,
       [](const DasTiming& t) { EXPECT_EQ(t.sideband, 1); }},
      {"sideband: negative second section",
       3,
       {{"DRUX", "sideband", "1"}, {"RAE", "sideband", "-3"}},
       nullptr,
       [](const DasTiming& t) { EXPECT_EQ(t.sideband, -1); }},
      {"sideband= taken unchanged",
       3,
       {},
       "sideband=-2",
       [](const DasTiming& t) { EXPECT_EQ(t.sideband, -2); }},
      {"clock and rev_cycle of the sections",
       3,
       {{"DRUX", "clock", "2"}, {"RAE", "rev_cycle", "3"}},
       nullptr,
       [](const DasTiming& t) {
         // The clock key is in MHz and fclk in Hz, so 2 becomes 2e6.
         EXPECT_DOUBLE_EQ(t.fclk, 2e6);
         EXPECT_EQ(t.rev_cycle, 3);
         EXPECT_DOUBLE_EQ(ClockMHz.load(), 2.0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutBackInit();
    ResetProfileFilesState();
    // The file goes before the new keys are written, otherwise one case's druxfrequency or
    // sideband would reach the next.
    std::remove(HardwareCnfPath().c_str());
    for (const Key& k : c.keys) HardwareCnfPut(k.section, k.key, k.value);
    CtrlBoxType = c.box;
    // A null remote text leaves DDE_mode at 0, while an empty one would still count as a running
    // remote command.
    DDE_mode = c.remote != nullptr ? 1 : 0;
    DDE_Args = c.remote != nullptr ? c.remote : "";
    int c0 = 0, c2a = 0, c2b = 0;
    EXPECT_EQ(DasTimingConfig(0, &c0, &c2a, &c2b), 0);
    DDE_mode = 0;
    const DasTiming& t = CurrentPsg()->Timing;
    // The counters come back twice, through the pointers and in the record, and the two must
    // agree.
    EXPECT_EQ(c0, t.ctr0);
    EXPECT_EQ(c2a, t.ctr2a);
    EXPECT_EQ(c2b, t.ctr2b);
    c.check(t);
  }
}

// One text feeds both keys: "40" is within the analyzer's 1 to 100 but is cut to 20 for the
// allocation, whose range is 13 to 20. An empty text gives the defaults, 14.88 and 16.
TEST_F(DasCardsTest, AnalyzerFrequencyAndDmaAllocationAreLimited) {
  struct Limit {
    const char* value;
    double analyzer;
    int alloc;
  } limits[] = {{"", 14.88, 16}, {"500", 100, 20}, {"0.2", 1, 13},
                {"40", 40, 20},  {"5", 5, 13},     {"15", 15, 15}};
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.value);
    HardwareCnfPut("Hardware", "analyzerfrequency", l.value);
    HardwareCnfPut("Hardware", "DMA_AllocSize", l.value);
    EXPECT_DOUBLE_EQ(AnalyzerFrequencyConfig(), l.analyzer);
    EXPECT_EQ(DmaAllocSizeConfig(), l.alloc);
  }
}

}  // namespace

// The simulator's buffer engine is set up at its first acquisition or state
// asked for, not at the simulator's start: an engine that advanced before it
// was set up gives, seed for seed, the state and the buffers of one set up at
// once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ctlsim/sim_buffer.h"
#include "platform/crt.h"
#include "tests/support/test_home.h"

namespace {

struct Outcome {
  std::string before, after;  // the state text before and after the acquisition
  ctlsim::SimBufferEngine::Result result;
};

// How the engine comes to be set up.
enum class FirstUse { AtOnce, ByTheState, ByTheAcquisition };

Outcome Acquire(const std::string& instrument, FirstUse first) {
  std::string error;
  auto engine = ctlsim::SimBufferEngine::FromInstrument(instrument, &error);
  EXPECT_TRUE(engine) << error;
  if (!engine) return {};
  Outcome run;
  // Asking for the state sets the engine up, as the start did before.
  if (first == FirstUse::AtOnce) engine->StateText();
  engine->Advance(7);
  if (first != FirstUse::ByTheAcquisition) run.before = engine->StateText();
  ctlsim::SimBufferEngine::Optics o;
  o.light = 5;
  o.alpha = 0.3, o.beta = -0.2;
  o.noise = 1, o.quant = 1;
  const std::vector<std::pair<double, int>> gains = {{1, 0}, {10, 1}, {100, 2}};
  platform::CrtSrand(4242);
  run.result = engine->Acquire(o, gains, 3, 1200, 1);
  engine->Advance(2);
  run.after = engine->StateText();
  return run;
}

TEST(CtlSimBufferEngine, SettingUpAtFirstUseChangesNeitherStateNorBuffers) {
  // The test's own folder: runs of this program side by side must not share
  // the file.
  const zt::TestHome home;
  const std::string file = home.file("instrument.cnf");
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Timing, true noise, true gains and equalisation errors of its own: each
    // goes into the set-up.
    std::fputs(
        "[Hardware]\nchblades=20\nrev_cycle=3\n"
        "[CtlSim]\nDetNoise0=0.001 0.002 0.0005\nGainTrue=1.01 9.9 101\n"
        "DasEqAD=1.5 0.01 0 1.5 0.2 0\n",
        f);
    std::fclose(f);
  }
  for (const std::string& instrument : {std::string(), file}) {
    SCOPED_TRACE(instrument.empty() ? "defaults" : instrument);
    const Outcome atOnce = Acquire(instrument, FirstUse::AtOnce);
    EXPECT_NE(atOnce.before.find(" simtime=7 "), std::string::npos) << atOnce.before;
    ASSERT_EQ(atOnce.result.sums.size(), 1200u);
    for (const FirstUse later : {FirstUse::ByTheState, FirstUse::ByTheAcquisition}) {
      const Outcome run = Acquire(instrument, later);
      if (later == FirstUse::ByTheState) EXPECT_EQ(run.before, atOnce.before);
      EXPECT_EQ(run.after, atOnce.after);
      EXPECT_EQ(run.result.sums, atOnce.result.sums);  // bit for bit
      EXPECT_EQ(run.result.revs, atOnce.result.revs);
      EXPECT_EQ(run.result.gain, atOnce.result.gain);
      EXPECT_EQ(run.result.gainIndex, atOnce.result.gainIndex);
      EXPECT_EQ(run.result.oload, atOnce.result.oload);
    }
  }
}

}  // namespace

// One reading against the controller simulator: the acquisition command in
// the reply layouts of every firmware level reduced to the raw point whose
// alpha and beta are the simulator's closed form, the overload fought by the
// DK242's slit, the controller's bad replies and a lost link.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "hardware/acquisition/das_commands.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_measure.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"

namespace {

using zt::CtlSim;

// "key=value" fields of a control reply.
std::map<std::string, double> Fields(const std::string& text) {
  std::map<std::string, double> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    const std::size_t eq = w.find('=');
    if (eq != std::string::npos) out[w.substr(0, eq)] = std::strtod(w.c_str() + eq + 1, nullptr);
  }
  return out;
}

// The int32 at byte at of a logged frame's hex.
long FrameLong(const std::string& line, std::size_t at) {
  const std::string hex = line.substr(line.rfind("| ") + 2);
  unsigned long v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | std::strtoul(hex.substr(2 * (at + i), 2).c_str(), nullptr, 16);
  return static_cast<long>(static_cast<int32_t>(v));
}

class AcquireSimTest : public zt::InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    zt::PutBackMonoModels();
    ResetRawPoints();
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");  // no keep-alive checks
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
    HardwareCnfPut("Hardware", "Monochromator", "DK242");
    HardwareCnfPut("hardware", "hardwareversion", "6.250 6.258");
  }
  void TearDown() override {
    zt::PutBackMonoModels();
    CurMono = nullptr;
    InitTest::TearDown();
  }
  std::unique_ptr<CtlSim> Start(int firmware) {
    auto sim = std::make_unique<CtlSim>(
        home.path(), std::vector<std::string>{"--firmware", std::to_string(firmware)});
    if (!sim->started()) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    EXPECT_EQ(sim->Control("das noise 0"), "OK");
    return sim;
  }
  static DetChannel& Channel() { return DetChannels()[kPsgDetChannel]; }
};

struct Layout {
  int firmware;
  int base;
  int perSample;
  int bookkeeping;
};

TEST_F(AcquireSimTest, EveryReplyLayoutGivesTheClosedFormAlphaAndBeta) {
  for (const Layout& l : {Layout{6250, 68, 1, 0}, Layout{6256, 166, 1, 0}, Layout{6257, 402, 2, 0},
                          Layout{6258, 402, 2, 294}}) {
    SCOPED_TRACE(l.firmware);
    auto sim = Start(l.firmware);
    ASSERT_TRUE(sim);
    EXPECT_EQ(AcqReplyHeaderBytes.load(), l.base);
    EXPECT_EQ(AcqReplyPointFactor.load(), l.perSample);
    const int n = CurrentPsg()->Timing.nscan;
    ASSERT_EQ(LowLevelAcquire(Channel(), 100, 0, nullptr), 0) << sim->Control("das");
    const auto f = Fields(sim->Control("das"));
    EXPECT_NEAR(CurPoint_Cor_Alpha(), f.at("alpha"), 1e-9);
    EXPECT_NEAR(CurPoint_Cor_Beta(), f.at("beta"), 1e-9);
    EXPECT_NEAR(CurPoint_Raw_Alpha(), f.at("alpha"), 1e-9);
    // A sine blade 1 + cos: the reference harmonic carries half the DC.
    EXPECT_NEAR(CurPoint_DC(), f.at("dc") / 2, 1e-9 * f.at("dc"));
    EXPECT_EQ(CurPoint_Revs(), 100);
    // The frame asked for the layout's reply size and the 100 revolutions'
    // time-out.
    const std::vector<std::string> frames = sim->LogLines("> B010 100 ");
    ASSERT_FALSE(frames.empty()) << sim->Log();
    EXPECT_EQ(FrameLong(frames.back(), 4), l.base + 8 * l.perSample * n + l.bookkeeping);
    EXPECT_EQ(FrameLong(frames.back(), 8), 24784);
    CommandLinkClose(1);
    PutBack();
    PutBackInit();
  }
}

}  // namespace

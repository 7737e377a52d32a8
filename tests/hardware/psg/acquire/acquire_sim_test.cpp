// One reading against the controller simulator: the acquisition command in
// the reply layouts of every firmware level reduced to the raw point whose
// alpha and beta are the simulator's closed form, the overload fought by the
// DK242's slit, the controller's bad replies, a lost link, and a user
// channel read through its multiplexer input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <fstream>
#include <sstream>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/remote_state.h"
#include "core/sys_init_flags.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/link/remote_check.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_config.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_measure.h"
#include "platform/message_box.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

// The int32 at byte at of a logged frame's hex.
long FrameLong(const std::string& line, std::size_t at) {
  const std::string hex = line.substr(line.rfind("| ") + 2);
  unsigned long v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | std::strtoul(hex.substr(2 * (at + i), 2).c_str(), nullptr, 16);
  return static_cast<long>(static_cast<int32_t>(v));
}

class AcquireSimTest : public zt::ReadingSimTest {
 protected:
  std::unique_ptr<CtlSim> Start(int firmware) {
    // The closed form: these readings are checked against its values.
    auto sim = std::make_unique<CtlSim>(
        home.path(),
        std::vector<std::string>{"--firmware", std::to_string(firmware), "--modulation", "closed"});
    if (!sim->started()) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    EXPECT_EQ(sim->Control("das noise 0"), "OK");
    return sim;
  }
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
    const auto f = zt::ControlFields(sim->Control("das"));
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

// The fixture's lines: "closed DC alpha beta" and "spread alpha beta".
std::map<std::string, std::vector<double>> NumpyReference() {
  std::map<std::string, std::vector<double>> out;
  std::ifstream in(zt::SourceDir() + "/tests/hardware/psg/acquire/fixtures/harmonic_noise.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    for (double v; s >> v;) out[tag].push_back(v);
  }
  return out;
}

TEST_F(AcquireSimTest, NoisyReadingsSpreadAsNumpyReducesTheSameBuffers) {
  auto sim = Start(6256);
  ASSERT_TRUE(sim);
  const auto ref = NumpyReference();
  ASSERT_EQ(ref.at("closed").size(), 3u);
  // The simulator's sample is the one numpy computes (at the DK242's 5000
  // Angstrom and its slits).
  const auto f = zt::ControlFields(sim->Control("das"));
  EXPECT_NEAR(f.at("dc"), ref.at("closed")[0], 1e-12) << sim->Control("dk242");
  EXPECT_NEAR(f.at("alpha"), ref.at("closed")[1], 1e-12);
  EXPECT_NEAR(f.at("beta"), ref.at("closed")[2], 1e-12);
  ASSERT_EQ(sim->Control("das noise 0.01"), "OK");
  ASSERT_EQ(sim->Control("das seed 11"), "OK");
  const int n = 200;
  double sa = 0, sa2 = 0, sb = 0, sb2 = 0;
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(LowLevelAcquire(Channel(), 1, 0, nullptr), 0);
    const double a = CurPoint_Cor_Alpha(), b = CurPoint_Cor_Beta();
    sa += a, sa2 += a * a, sb += b, sb2 += b * b;
  }
  const double spreadA = std::sqrt((sa2 - sa * sa / n) / (n - 1));
  const double spreadB = std::sqrt((sb2 - sb * sb / n) / (n - 1));
  EXPECT_NEAR(spreadA / ref.at("spread")[0], 1.0, 0.15) << spreadA;
  EXPECT_NEAR(spreadB / ref.at("spread")[1], 1.0, 0.15) << spreadB;
  // The one-revolution noise is the element model at the reading's DC and
  // pair.
  const PSG_Class& g = *CurrentPsg();
  EXPECT_DOUBLE_EQ(Channel().noise1rv, g.DetElemNoise(CurPoint_DC(), CurPoint_Raw_Alpha(),
                                                      CurPoint_Raw_Beta(), CurMono->CurDetElement));
  EXPECT_DOUBLE_EQ(CurrentRawPoint().sigma, Channel().noise1rv);
}

TEST_F(AcquireSimTest, AnOverloadClosesTheSlitUntilTheReadingIsInRange) {
  auto sim = Start(6256);
  ASSERT_TRUE(sim);
  ASSERT_EQ(CurMono->HasSlits, 1);
  CurrentPsg()->NoOverloadMsg = 0;
  const double slit = CurMono->curslit;
  ASSERT_EQ(sim->Control("das light 8"), "OK");
  DetChannel& c = Channel();
  c.settleCount = 0;
  EXPECT_EQ(MeasWithOverload(c, 5), 0) << sim->Control("das") << sim->Control("dk242");
  EXPECT_GE(c.closeCount, 1);
  EXPECT_LT(CurMono->curslit, slit);
  EXPECT_EQ(zt::ControlFields(sim->Control("das")).at("oload"), 0);
  EXPECT_EQ(CurPoint_Revs(), 5);

  // Light the slit steps cannot clear: on a remote command no one waits at
  // a box, the reply names the overload.
  ASSERT_EQ(sim->Control("das light 1e7"), "OK");
  DDE_mode = 1;
  DDE_Return = "OK";
  EXPECT_NE(MeasWithOverload(c, 5), 0);
  DDE_mode = 0;
  EXPECT_EQ(DDE_Return.rfind("Error: Detector is overloaded!", 0), 0u) << DDE_Return;
  EXPECT_EQ(CurMono->curslit, CurMono->SlitMin);
}

// The same light from the menu with nobody at the box (no display): the
// box's own default answers, once, and the reading ends with its overload
// rather than retrying for ever; an operator's Retry measures again.
TEST_F(AcquireSimTest, AnOverloadBoxNobodyAnswersEndsTheReadingInsteadOfRetrying) {
  auto sim = Start(6256);
  ASSERT_TRUE(sim);
  ASSERT_EQ(CurMono->HasSlits, 1);
  CurrentPsg()->NoOverloadMsg = 0;
  DDE_mode = 0;
  ASSERT_EQ(sim->Control("das light 1e7"), "OK");
  DetChannel& c = Channel();
  c.settleCount = 0;
  for (const int retries : {0, 2}) {
    SCOPED_TRACE(retries);
    int boxes = 0;
    platform::SetBoxResponder([&](const platform::BoxRequest& r) {
      if (r.title != "Detector Overload") return platform::DefaultBoxAnswer(r.flags);
      // The operator's Retry, or nobody (the default button); a box
      // retried past all that ends the run with Cancel, so that a default
      // of Retry fails the count rather than hanging the test.
      ++boxes;
      if (boxes > retries + 3) return IDCANCEL;
      return boxes <= retries ? IDRETRY : platform::DefaultBoxAnswer(r.flags);
    });
    EXPECT_NE(MeasWithOverload(c, 5), 0);
    platform::SetBoxResponder(nullptr);
    EXPECT_EQ(boxes, retries + 1);
    EXPECT_EQ(CurMono->curslit, CurMono->SlitMin);
  }
}

TEST_F(AcquireSimTest, BadRepliesAreReportedNeverData) {
  auto sim = Start(6250);
  ASSERT_TRUE(sim);
  // A missing storage (status word 0) and a time-out (status word 2) end
  // the readings until the hardware is initialised again.
  for (const char* fault : {"storage", "timeout"}) {
    SCOPED_TRACE(fault);
    SysInitFlagAdd(0x800);
    ASSERT_EQ(sim->Control(std::string("das fault ") + fault), "OK");
    LowLevelAcquire(Channel(), 2, 0, nullptr);
    EXPECT_TRUE(BoxSeen(fault == std::string("storage")
                            ? "Low-level acquisition storage is not properly allocated."
                            : "Low-level data acquisition timed out. #2"));
    EXPECT_EQ(SysInitFlagsHave(0x800), 0);
    EXPECT_EQ(LowLevelAcquire(Channel(), 2, 0, nullptr), kAcqNotMeasured);
    EXPECT_EQ(CurPoint_Revs(), 0);
    ASSERT_EQ(sim->Control("das fault none"), "OK");
  }
  SysInitFlagAdd(0x800);
  // A reply cut short after its status reads as zeros: no crash, no hang.
  ASSERT_EQ(sim->Control("reply 0xB010 0A400000"), "OK");
  EXPECT_EQ(LowLevelAcquire(Channel(), 2, 0, nullptr), 0);
  EXPECT_EQ(CurPoint_DC(), 0.0);
  // A remote reset (status 32) is ignored while reset checks are
  // suppressed, and ends the collection otherwise.
  ASSERT_EQ(sim->Control("reply 0xB010 2000"), "OK");
  ResetCheckSuppressed = 1;
  LowLevelAcquire(Channel(), 2, 0, nullptr);
  EXPECT_FALSE(BoxSeen("The remote system has reset."));
  ASSERT_EQ(sim->Control("reply 0xB010 2000"), "OK");
  ResetCheckSuppressed = 0;
  EXPECT_EQ(LowLevelAcquire(Channel(), 2, 0, nullptr), kAcqNotMeasured);
  EXPECT_TRUE(BoxSeen("The remote system has reset."));
  EXPECT_EQ(SysInitFlagsHave(0x800), 0);
  // A raw-harmonics scale of 0 is a bad reply; the table keeps its values.
  SysInitFlagAdd(0x800);
  ASSERT_EQ(GetRawHarmonics(), kStatusAccepted);
  const double before = RawHarmonics().rows[0].A;
  EXPECT_GT(before, 0);
  ASSERT_EQ(sim->Control("reply 0xB020 0A400C0000000000000000000000"), "OK");
  EXPECT_EQ(GetRawHarmonics(), -1);
  EXPECT_EQ(RawHarmonics().rows[0].A, before);
}

TEST_F(AcquireSimTest, ConfigurationSubCodesAndTheDmaList) {
  auto sim = Start(6250);
  ASSERT_TRUE(sim);
  const std::size_t before = sim->LogLines("> B010 -").size();
  DasConfigure((3 << 8) | (0 << 2) | 2);
  const auto lines = sim->LogLines("> B010 -");
  ASSERT_EQ(lines.size(), before + 3);
  EXPECT_EQ(lines[before].rfind("> B010 -3003 0 |", 0), 0u) << lines[before];
  EXPECT_EQ(lines[before + 1].rfind("> B010 -5002 0 |", 0), 0u);
  EXPECT_EQ(lines[before + 2].rfind("> B010 -1001 0 |", 0), 0u);
  const std::size_t dma = sim->LogLines("> B032").size();
  std::array<int, 4> list = {1, 2, 7, -1};
  DmaListConfig(8, list, 0);
  EXPECT_EQ(list, (std::array<int, 4>{1, 2, 3, 0}));
  EXPECT_EQ(DmaListConfig(8, list, 0), kStatusAccepted);
  EXPECT_EQ(sim->LogLines("> B032").size(), dma + 1);
}

TEST_F(AcquireSimTest, AKilledSimulatorDuringTheAcquisitionIsALostLink) {
  auto sim = Start(6256);
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("delay 0xB010 30000"), "OK");
  std::thread killer([&] {
    sim->WaitForLog(
        [](const std::string& log) { return log.find("> B010 100 ") != std::string::npos; });
    sim->Kill();
  });
  EXPECT_EQ(LowLevelAcquire(Channel(), 100, 0, nullptr), kAcqNotMeasured);
  killer.join();
  EXPECT_TRUE(BoxSeen("ZOLTA32 lost communication with remote hardware, ending data collection."));
  EXPECT_EQ(SysInitFlagsHave(0x0008), 0);
}

TEST_F(AcquireSimTest, AcquisitionsOnAnotherThreadWhileTheKeepAliveChecks) {
  HardwareCnfPut("Hardware", "CmdCheck2", "1 1 30");  // a check every second
  auto sim = Start(6256);
  ASSERT_TRUE(sim);
  const double alpha = zt::ControlFields(sim->Control("das")).at("alpha");
  // The runner of a remote command measures while the keep-alive thread
  // checks the controller through the same link.
  const int bad = zt::RunWhileKeepAliveChecks(
      *sim,
      [&] {
        return LowLevelAcquire(Channel(), 3, 0, nullptr) == 0 &&
               std::fabs(CurPoint_Cor_Alpha() - alpha) <= 1e-9;
      },
      WaitFor);
  EXPECT_EQ(bad, 0);
}

// The multiplexer frames and acquisitions the simulator received, in
// order: "B00E <card> <mux>" and "B010 <revs>".
std::vector<std::string> MuxAndAcquisitions(const CtlSim& sim) {
  std::vector<std::string> out;
  for (const std::string& line : sim.LogLines("> B0")) {
    const std::string head = line.substr(2, line.find(" |") - 2);
    if (head.rfind("B00E", 0) == 0) out.push_back(head);
    if (head.rfind("B010", 0) == 0) out.push_back(head.substr(0, head.find(' ', 5)));
  }
  return out;
}

// A user channel's reading switches the detector's multiplexer to the
// channel's input, acquires the channel's revolutions and switches back;
// its value is the reading's DC through the channel's calibration. An input
// outside 0 to 7 leaves the multiplexer alone.
TEST_F(AcquireSimTest, AUserChannelReadsThroughItsInputAndRevolutions) {
  HardwareCnfPut("User", "user1", "1 2 3 10");  // enabled, DC, input 3, 10 revolutions
  HardwareCnfPut("User", "user1Cal", "1 2 0.5");
  auto sim = Start(6256);
  ASSERT_TRUE(sim);
  // One reading of the asked revolutions: no automatic slit or dynamic
  // averaging, whose one-revolution ranging reading would come first, and
  // whatever an earlier test's configuration left.
  PSG_Class& g = *CurrentPsg();
  g.AutoSlit = 0, g.DynamicAveraging = 0, g.NoOverloadMsg = 1;
  UserChan& u = UserChannel1();
  ASSERT_EQ(u.mux, 3);
  const std::string muxBefore = sim->Control("mux");
  const int card = CurMono->CurCard, before = CurMono->CurMux;
  const std::size_t seen = MuxAndAcquisitions(*sim).size();
  const int revs = Revs;
  EXPECT_EQ(u.UserChan_Avail(0), 1);
  const double value = u.UserChan_Measure(0);
  const auto das = zt::ControlFields(sim->Control("das"));
  // A sine blade 1 + cos: the reference harmonic carries half the DC.
  EXPECT_NEAR(u.rawValue, das.at("dc") / 2, 1e-9 * das.at("dc"));
  EXPECT_DOUBLE_EQ(value, 2 * u.rawValue + 0.5);
  EXPECT_EQ(u.lastValue, value);
  EXPECT_EQ(Revs, revs);
  std::vector<std::string> frames = MuxAndAcquisitions(*sim);
  frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(seen));
  const std::string to = "B00E " + std::to_string(card) + " 3";
  const std::string back = "B00E " + std::to_string(card) + " " + std::to_string(before);
  EXPECT_EQ(frames, (std::vector<std::string>{to, "B010 10", back})) << sim->Log();
  EXPECT_EQ(sim->Control("mux"), muxBefore);
  // An input outside 0 to 7: the multiplexer is left alone; DCDC (mode 1).
  u.mux = 9, u.measmode = 1, u.calmode = 0;
  const std::size_t seen2 = MuxAndAcquisitions(*sim).size();
  EXPECT_EQ(u.UserChan_Measure(1), CurPoint_DCDC());
  frames = MuxAndAcquisitions(*sim);
  frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(seen2));
  EXPECT_EQ(frames, (std::vector<std::string>{"B010 10"}));
}

}  // namespace

namespace {

// A user channel on an auxiliary input: the simulator's instrument file puts
// a steady level of 0.37 on input 2 of card 0, so the channel reads that
// input's DC, not the detector's light. The buffers are the level times the
// sine blade 1 + cos: DCDC (mode 1) is minus their mean, harmonic 0 negated
// as the reduction defines it, and the reference harmonic (DC, mode 2) is
// half the level.
class AuxInputSimTest : public zt::ReadingSimTest {};

TEST_F(AuxInputSimTest, AUserChannelOnAnAuxiliaryInputReadsThatInputsLevel) {
  const double kTrueLevel = 0.37;
  const std::string instrument = home.file("aux-input.ini");
  zt::WriteFileBytes(instrument, "[CtlSim]\nMuxDC2=0.37\n");
  HardwareCnfPut("User", "user1", "1 1 2 10");  // enabled, DCDC, input 2, 10 revolutions
  HardwareCnfPut("User", "user1Cal", "0");
  auto sim = std::make_unique<CtlSim>(
      home.path(), std::vector<std::string>{"--config", instrument, "--firmware", "6256",
                                            "--modulation", "closed"});
  ASSERT_TRUE(sim->started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
  ASSERT_EQ(sim->Control("das noise 0"), "OK");
  ASSERT_EQ(CurMono->CurCard, 0);
  UserChan& u = UserChannel1();
  ASSERT_EQ(u.mux, 2);
  // The detector's own input first: the sample's light, another level.
  ASSERT_EQ(LowLevelAcquire(Channel(), 10, 0, nullptr), 0);
  const double light = CurPoint_DCDC();
  EXPECT_GT(std::abs(light + kTrueLevel), 0.01) << light;

  const std::string reply = RunCommandBuffer("usersetget");
  EXPECT_NEAR(u.rawValue, -kTrueLevel, 1e-9) << reply;
  double now = 0;
  ASSERT_EQ(std::sscanf(reply.c_str() + reply.find("user1now="), "user1now=%lf", &now), 1) << reply;
  EXPECT_NEAR(now, u.rawValue, 1e-5);
  // The multiplexer is back on the detector's input afterwards.
  EXPECT_EQ(zt::ControlFields(sim->Control("das")).count("inputdc"), 0u) << sim->Control("das");
  // The DC magnitude (mode 2) of the same input: half the level.
  u.measmode = 2;
  EXPECT_NEAR(u.UserChan_Measure(1), kTrueLevel / 2, 1e-9);
}

}  // namespace

// The gain tables sent to the controller simulator: the clear (0xB013), a
// channel's table (0xB029) and the gain reset after a shorter table
// (0xB003) against Python struct goldens with their reply sizes
// (fixtures/gain_table_frames.py), the skip of an unchanged table, and a
// lost link that leaves the table last sent as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "hardware/acquisition/acq_settings.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

class GainTableSimTest : public zt::InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    AcqSettings = AcqSettingsRec{};
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");  // no keep-alive checks
  }
  void TearDown() override {
    AcqSettings = AcqSettingsRec{};
    InitTest::TearDown();
  }
  static std::map<std::string, std::string> Goldens() {
    std::map<std::string, std::string> out;
    std::ifstream in(zt::SourceDir() +
                     "/tests/hardware/psg/acquire/fixtures/gain_table_frames.txt");
    for (std::string name, hex; in >> name >> hex;) out[name] = hex;
    return out;
  }
  // The hex of the i-th logged line that begins with prefix.
  static std::string Hex(const CtlSim& sim, const std::string& prefix, std::size_t i) {
    const std::vector<std::string> lines = sim.LogLines(prefix);
    if (lines.size() <= i) return "";
    return lines[i].substr(lines[i].rfind(" | ") + 3);
  }
  // The length word of the i-th reply of the code.
  static long ReplySize(const CtlSim& sim, const std::string& code, std::size_t i) {
    const std::string hex = Hex(sim, "< " + code + " ", i);
    if (hex.size() < 8) return -1;
    unsigned long v = 0;
    for (int k = 3; k >= 0; --k)
      v = (v << 8) |
          std::strtoul(hex.substr(static_cast<std::size_t>(2 * k), 2).c_str(), nullptr, 16);
    return static_cast<long>(v);
  }
  static std::vector<GainEntry> Table(int fourBit) {
    std::vector<GainEntry> t;
    PSG_Class::GainTableDefault(fourBit, t);
    return t;
  }
};

TEST_F(GainTableSimTest, TheTablesGoOutAsTheGoldenFramesWithTheirReplySizes) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim.Log();
  PSG_Class& g = *CurrentPsg();
  const std::map<std::string, std::string> golden = Goldens();
  // (The initialisation sets a gain of its own.)
  const std::size_t resets = sim.LogLines("> B003 ").size();
  // The initialisation sent the configured table as soon as the link was up,
  // while the generator was configured.
  const std::size_t clears = sim.LogLines("> B013 ").size();
  const std::size_t tables = sim.LogLines("> B029 ").size();
  EXPECT_GE(clears, 1u);
  EXPECT_GE(tables, 1u);
  // The 13 four-bit gains: no reset, the table is longer than the last.
  g.GainTableSend(Table(1), 0);
  EXPECT_EQ(Hex(sim, "> B013 ", clears), golden.at("clear_B013"));
  EXPECT_EQ(Hex(sim, "> B029 ", tables), golden.at("table13_B029"));
  EXPECT_EQ(ReplySize(sim, "B013", clears), 258);
  EXPECT_EQ(ReplySize(sim, "B029", tables), 390);
  EXPECT_EQ(sim.LogLines("> B003 ").size(), resets);
  EXPECT_NE(sim.Control("acq").find("gains0=13"), std::string::npos) << sim.Control("acq");
  EXPECT_EQ(g.gainTableLoaded.size(), 13u);
  // The four plain gains: shorter, so the channel's gain is reset.
  g.GainTableSend(Table(0), 0);
  EXPECT_EQ(Hex(sim, "> B029 ", tables + 1), golden.at("table4_B029"));
  EXPECT_EQ(Hex(sim, "> B003 ", resets), golden.at("reset0_B003"));
  EXPECT_EQ(Hex(sim, "> B003 ", resets + 1), golden.at("reset100_B003"));
  EXPECT_EQ(ReplySize(sim, "B003", resets), 2);
  EXPECT_NE(sim.Control("acq").find("gains0=4"), std::string::npos);
  // The same table again with the skip: nothing is sent.
  g.GainTableSend(Table(0), 1);
  EXPECT_EQ(sim.LogLines("> B013 ").size(), clears + 2);
  // A table of 32 entries goes as -1.
  g.GainTableSend(std::vector<GainEntry>(32, GainEntry{1, 1, 3, 3, 3}), 0);
  EXPECT_EQ(Hex(sim, "> B029 ", tables + 2), golden.at("table32_B029"));
  // An empty table becomes the default of the controller's box and the
  // configured table as well.
  g.GainTableSend({}, 0);
  EXPECT_FALSE(g.gainTableLoaded.empty());
  EXPECT_EQ(g.gainTableCnf.size(), g.gainTableLoaded.size());
  // A second configured channel gets its own table.
  AcqSettings.dasChannelMap[2] = 1;
  g.GainTableSend(Table(0), 0);
  EXPECT_NE(sim.Control("acq").find("gains2=4"), std::string::npos);
  // The link lost: the call ends and the table last sent stays.
  const std::size_t kept = g.gainTableLoaded.size();
  sim.Kill();
  g.GainTableSend(Table(1), 0);
  EXPECT_EQ(g.gainTableLoaded.size(), kept);
}

}  // namespace

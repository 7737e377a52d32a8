// The card self-tests against the simulator's cards ([CtlSimCards]): the
// wired digital pair passes and a stuck wire is named in the report; the
// analog card passes with its true gains, fails a 7 % gain error where the
// tolerance is 5 % (G2 below 1000) and not where it is 10 %; the report's
// first test voltage is the DAC code of the formula worked by hand; an
// uncreatable report is an error, never a pass.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "hardware/link/service/card_tests.h"
#include "tests/hardware/link/link_fixture.h"
#include "tests/support/ctlsim.h"

namespace {

using zt::CtlSim;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CardTestsTest : public zt::LinkTest {
 protected:
  // True gains a little off nominal (at most 0.6 %), by code.
  std::vector<std::string> SimArgs() {
    const std::string cnf = home.file("ctlsim.cnf");
    std::string text = "[CtlSimCards]\nIoCards=664 656\nAdCard=768\nAdIoCard=784\n";
    const double nominal[16] = {1, 10, 100, 1000, 2, 20, 200, 2000,
                                4, 40, 400, 4000, 8, 80, 800, 8000};
    for (int code = 0; code < 16; ++code) {
      const double off = 1.0 + 0.004 * ((code % 3) - 1) + 0.002 * (code % 2);
      std::ostringstream g;
      g.precision(10);
      g << nominal[code] * off;
      text += "Gain" + std::to_string(code) + "=" + g.str() + "\n";
    }
    zt::WriteFileBytes(cnf, text);
    return {"--config", cnf, "--modulation", "closed"};
  }
  static std::string Run(void (*handler)(), const std::string& args) {
    DDE_mode = 1;
    DDE_Args = DDE_ArgsCase = args;
    DDE_Return = "OK";
    handler();
    DDE_mode = 0;
    return DDE_Return;
  }
  std::string Report(const char* name) { return zt::ReadFileBytes(home.file(name)); }
  // The report lines that contain part.
  std::vector<std::string> Lines(const char* name, const std::string& part) {
    std::vector<std::string> out;
    std::istringstream in(Report(name));
    for (std::string line; std::getline(in, line);)
      if (Has(line, part)) out.push_back(line);
    return out;
  }
};

TEST_F(CardTestsTest, TheGainTableAndItsCodes) {
  const int gains[16] = {1, 2, 4, 8, 10, 20, 40, 80, 100, 200, 400, 800, 1000, 2000, 4000, 8000};
  const int codes[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(AdGain(i), gains[i]) << i;
    EXPECT_EQ(AdGainCode(i), codes[i]) << i;
  }
}

TEST_F(CardTestsTest, TheWiredDigitalPairPassesAndAStuckWireIsNamed) {
  CtlSim sim(home.path(), SimArgs());
  ASSERT_TRUE(sim.started());
  EXPECT_EQ(Run(DDE_IoCardTest, "addr1=664, addr2=656"),
            "Cards 'OK' at addresses 664 (0x298) & 656 (0x290).");
  const std::string report = Report("io_cardtest.log");
  EXPECT_EQ(report.substr(24, 2), "  ");
  EXPECT_TRUE(Has(report, "Testing Card1 at address 664 (0x298) & Card2 at address 656 (0x290)"));
  EXPECT_TRUE(Has(report, "Internal I/0, Card1 has no Fuses!"));
  EXPECT_FALSE(Has(report, "<- Error"));
  // The internal board's control word goes to 667, the other's to its own +3.
  EXPECT_FALSE(sim.LogLines("> 0053 667 27").empty());
  EXPECT_FALSE(sim.LogLines("> 0053 659 155").empty());
  // Port A of card 2 is never read while the internal board drives it; the
  // internal board's port A is read in the second direction.
  EXPECT_TRUE(sim.LogLines("> 0052 656 |").empty());
  EXPECT_EQ(sim.LogLines("> 0052 664 |").size(), 52u);

  ASSERT_EQ(sim.Control("cards stuck 13 0"), "OK");
  EXPECT_EQ(Run(DDE_IoCardTest, "address1=664, address2=656"),
            "Cards 'NOT OK' at addresses 664 (0x298) & 656 (0x290).  See 'IO_CARDTEST.LOG' file.");
  // Bit 13 is bit 5 of port B: the walking one at 13 fails (both ways), its
  // neighbours pass.
  const std::vector<std::string> errors = Lines("io_cardtest.log", "<- Error");
  ASSERT_FALSE(errors.empty());
  for (const std::string& e : errors) EXPECT_TRUE(Has(e, "B->")) << e;
  // The line after a pattern's output line is its input line.
  auto input_after = [&](const std::string& pattern) {
    const std::string text = Report("io_cardtest.log");
    const std::size_t at = text.find(pattern);
    if (at == std::string::npos) return std::string();
    const std::size_t start = text.find('\n', at) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  EXPECT_TRUE(Has(input_after(" 13   'OUTPUT'"), "<- Error"));
  EXPECT_FALSE(Has(input_after(" 12   'OUTPUT'"), "<- Error"));
  EXPECT_FALSE(Has(input_after(" 14   'OUTPUT'"), "<- Error"));
}

TEST_F(CardTestsTest, TheAnalogCardPassesWithItsTrueGainsAndFailsASevenPerCentErrorAtGain100) {
  CtlSim sim(home.path(), SimArgs());
  ASSERT_TRUE(sim.started());
  EXPECT_EQ(Run(DDE_AdCardTest, "addr1=768, addr2=784"), "AD Card 'OK' at address 768 (0x300).");
  const std::vector<std::string> lines =
      Lines("ad_cardtest.log", "Gain1 =    8.00  Gain2 =   20.00");
  ASSERT_EQ(lines.size(), 16u);  // two per channel
  // Pair (3, 5) on channel 0: DV = 0.4 V, u = trunc(10.4 * 204.8 + 1) =
  // 2130, DAV = 2130 * 0.004883 - 10 = 0.400790 V.
  EXPECT_TRUE(Has(lines[0], "DAV =  0.4008V")) << lines[0];
  EXPECT_FALSE(sim.LogLines("> 0053 784 82 |").empty());  // 2130 & 0xFF
  EXPECT_FALSE(sim.LogLines("> 0053 785 8 |").empty());   // 2130 >> 8, channel 0
  EXPECT_TRUE(Lines("ad_cardtest.log", "<- Error").empty());

  // Code 2 is gain 100 (G2 of the pair (6, 8)): 7 % is beyond its 5 %.
  ASSERT_EQ(sim.Control("cards gainerror 2 7"), "OK");
  EXPECT_EQ(Run(DDE_AdCardTest, "addr1=768, addr2=784"),
            "AD Card 'NOT OK' at addresses 768 (0x300).  See 'AD_CARDTEST.LOG' file.");
  for (const std::string& e : Lines("ad_cardtest.log", "<- Error"))
    EXPECT_TRUE(Has(e, "Gain2 =  100.00")) << e;
  EXPECT_EQ(Lines("ad_cardtest.log", "<- Error").size(), 16u);

  // Code 3 is gain 1000: 7 % is within its 10 %.
  ASSERT_EQ(sim.Control("cards gainerror 2 0"), "OK");
  ASSERT_EQ(sim.Control("cards gainerror 3 7"), "OK");
  EXPECT_EQ(Run(DDE_AdCardTest, "addr1=768, addr2=784"), "AD Card 'OK' at address 768 (0x300).");

  // A missing fuse is reported and fails the card; the test goes on.
  ASSERT_EQ(sim.Control("cards fuse 768 +40"), "OK");
  EXPECT_EQ(Run(DDE_AdCardTest, "addr1=768, addr2=784").rfind("AD Card 'NOT OK'", 0), 0u);
  EXPECT_TRUE(Has(Report("ad_cardtest.log"), "AD Card '+40' Fuse is missing."));
  EXPECT_TRUE(Has(Report("ad_cardtest.log"), "Testing Mux Channel -> 7"));
}

TEST_F(CardTestsTest, BadAddressesAndAnUncreatableReportAreErrors) {
  CtlSim sim(home.path(), SimArgs());
  ASSERT_TRUE(sim.started());
  struct Case {
    void (*handler)();
    const char* args;
    const char* reply;
  } cases[] = {
      {DDE_IoCardTest, "", "Error: Incorrect Parameters!"},
      {DDE_IoCardTest, "addr1=664", "Error: Incorrect Parameters!"},
      {DDE_IoCardTest, "addr1=-1, addr2=656", "Error: Invalid Address!"},
      {DDE_AdCardTest, "addr1=768, addr2=-784", "Error: Invalid Address!"},
      {DDE_AdCardTest, "addr1=x, addr2=784", "Error: Incorrect Parameters!"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.handler, c.args), c.reply) << c.args;
  EXPECT_TRUE(sim.LogLines("> 0052").empty());
  EXPECT_TRUE(sim.LogLines("> 0053").empty());

  // Equal addresses: the texts, then 1 without a port access.
  EXPECT_EQ(Run(DDE_AdCardTest, "addr1=800, addr2=800").rfind("AD Card 'NOT OK'", 0), 0u);
  EXPECT_TRUE(Has(Report("ad_cardtest.log"), "AD Card and IO Card address can not be the same."));
  EXPECT_EQ(Run(DDE_AdCardTest, "addr1=768, addr2=900").rfind("AD Card 'NOT OK'", 0), 0u);
  EXPECT_TRUE(Has(Report("ad_cardtest.log"), "900 (0x384) is an invalid IO Card address"));
  EXPECT_TRUE(sim.LogLines("> 0052").empty());

  // A folder where the report would go: no report, an error, never "OK".
  ::mkdir(home.file("io_cardtest.log").c_str(), 0700);
  const std::string reply = Run(DDE_IoCardTest, "addr1=664, addr2=656");
  EXPECT_EQ(reply, "Error: Could not open 'IO_CARDTEST.LOG' file.");
}

}  // namespace

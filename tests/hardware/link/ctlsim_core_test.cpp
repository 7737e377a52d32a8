// The simulator's own decoder and control commands, without a link: what a
// test may ask of it, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctlsim/sim_core.h"

namespace {

TEST(CtlSimCore, ControlCommandsAnswerOkOrSayWhatIsWrong) {
  struct Case {
    const char* line;
    const char* reply;
  } cases[] = {
      {"reset", "OK"},
      {"delay 0x6107 250", "OK"},
      {"delay 0x6107", "Error: delay CODE MS"},
      {"delay 0x6107 -1", "Error: delay CODE MS"},
      {"drop 24583", "OK"},
      {"garble 0x600A cut", "OK"},
      {"garble 0x600A sideways", "Error: garble CODE negative|long|one|cut"},
      {"reply 0x600A 0A40 2", "OK"},
      {"reply 0x600A 0A4", "Error: reply CODE HEX [COUNT]"},
      {"set firmware 6258", "OK"},
      {"set colour 3", "Error: unknown key colour"},
      {"in 12 1", "OK"},
      {"in 12 2", "Error: in BIT 0|1"},
      {"", "Error: empty command"},
      {"fly", "Error: unknown command fly"},
  };
  ctlsim::Simulator sim;
  for (const Case& c : cases) {
    bool quit = false;
    EXPECT_EQ(sim.Control(c.line, &quit), c.reply) << c.line;
    EXPECT_FALSE(quit);
  }
  bool quit = false;
  EXPECT_EQ(sim.Control("quit", &quit), "OK");
  EXPECT_TRUE(quit);
  EXPECT_EQ(sim.state().firmware, 6258);
}

TEST(CtlSimCore, RepliesGivenByTheControlPortAreUsedAsOftenAsAsked) {
  ctlsim::Simulator sim;
  bool quit = false;
  ASSERT_EQ(sim.Control("reply 0x600A 0A40FFFF 2", &quit), "OK");
  EXPECT_EQ(sim.TakeTricks(0x600A).body.size(), 4u);
  EXPECT_EQ(sim.TakeTricks(0x600A).body.size(), 4u);
  EXPECT_TRUE(sim.TakeTricks(0x600A).body.empty());
}

TEST(CtlSimCore, TheDecoderRefusesWhatIsNoFrame) {
  struct Case {
    std::vector<std::uint8_t> raw;
    bool ok;
  } cases[] = {
      {{14, 0, 0, 0, 4, 0, 0, 0, 0xF4, 1, 0, 0, 0x54, 0}, true},
      {{15, 0, 0, 0, 4, 0, 0, 0, 0xF4, 1, 0, 0, 0x54, 0}, false},           // length field wrong
      {{14, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x54, 0}, false},  // negative reply size
      {{12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},                       // no code
  };
  for (const Case& c : cases) {
    ctlsim::Frame f;
    EXPECT_EQ(ctlsim::DecodeFrame(c.raw, &f), c.ok);
    if (c.ok) {
      EXPECT_EQ(f.code, 0x0054);
    }
  }
}

}  // namespace

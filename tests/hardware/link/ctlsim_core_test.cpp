// The simulator's own decoder and control commands, without a link: what a
// test may ask of it, and what it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ctlsim/sim_core.h"
#include "ctlsim/sim_random.h"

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
      {"hold 0xB010 2", "OK"},
      {"hold 0xB010 -1", "Error: hold CODE N"},
      {"release 0xB010", "OK"},
      {"release", "Error: release CODE"},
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

// A held reply is the (N+1)-th of its code after "hold", once, and it waits
// until "release".
TEST(CtlSimCore, AHeldReplyIsTheOneAfterTheCountAndWaitsForTheRelease) {
  ctlsim::Simulator sim;
  bool quit = false;
  ASSERT_EQ(sim.Control("hold 0xB010 2", &quit), "OK");
  EXPECT_FALSE(sim.TakeTricks(0xB010).hold);
  EXPECT_FALSE(sim.TakeTricks(0xB010).hold);
  EXPECT_TRUE(sim.TakeTricks(0xB010).hold);
  EXPECT_FALSE(sim.Released(0xB010));
  EXPECT_FALSE(sim.TakeTricks(0xB010).hold);
  ASSERT_EQ(sim.Control("release 0xB010", &quit), "OK");
  EXPECT_TRUE(sim.Released(0xB010));
  EXPECT_TRUE(sim.Released(0x6107));  // nothing held there
}

// The query the simulator passes through its own frame loop before it says
// it is ready is answered there and changes nothing a test can see; with a
// log open it shows as any frame does, so it went the link's whole way.
TEST(CtlSimCore, TheWarmUpQueryCrossesTheFrameLoopAndChangesNothing) {
  ctlsim::Simulator sim;
  bool quit = false;
  ASSERT_EQ(sim.Control("reset", &quit), "OK");
  const std::string before = sim.Control("state", &quit);
  ASSERT_TRUE(ctlsim::WarmUpLink(sim));
  EXPECT_EQ(sim.Control("state", &quit), before);
  EXPECT_TRUE(sim.state().reset_pending);  // the next keep-alive check still sees it
  const std::string path = ::testing::TempDir() + "ctlsim_warm_up.log";
  std::remove(path.c_str());
  std::string error;
  ASSERT_TRUE(sim.OpenLog(path, &error)) << error;
  ASSERT_TRUE(ctlsim::WarmUpLink(sim));
  std::string log(4096, '\0');
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  log.resize(std::fread(log.data(), 1, log.size(), f));
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ(log,
            "> 0054 | 0E00000004000000F40100005400\n"
            "< 0054 400A | 040000000A400300\n");
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The simulator's noise is the standard library's, bit for bit: every draw
// of a run of a million normal numbers (distribution objects made anew
// every few draws, as the simulator makes them per reading, so that kept
// second numbers are dropped as there) and of uniform numbers, and the
// engines stay in step.
TEST(CtlSimCore, TheNoiseDrawsAreTheStandardLibrarysBitForBit) {
  struct Case {
    std::uint64_t seed;
    int group;  // draws per distribution object
    double mean, stddev;
  } cases[] = {{1, 1, 0.0, 1.0},    {88, 2, 0.0, 1.0}, {12345, 3, 0.0, 1.0},
               {7, 1000, 0.0, 1.0}, {99, 7, 0.3, 2.5}, {5, 100000, -1e-3, 1e-6}};
  for (const Case& c : cases) {
    std::mt19937_64 theirs(c.seed), ours(c.seed);
    int differ = 0;
    for (int done = 0; done < 1000000; done += c.group) {
      std::normal_distribution<double> n(c.mean, c.stddev);
      ctlsim::SimGauss g(c.mean, c.stddev);
      for (int i = 0; i < c.group; ++i) differ += SameBits(n(theirs), g(ours)) ? 0 : 1;
    }
    for (int i = 0; i < 100000; ++i) {
      const double a = c.mean - c.stddev, b = c.mean + 2 * c.stddev;
      differ += SameBits(std::uniform_real_distribution<double>(a, b)(theirs),
                         ctlsim::SimUniform(ours, a, b))
                    ? 0
                    : 1;
    }
    EXPECT_EQ(differ, 0) << "seed " << c.seed;
    EXPECT_EQ(theirs(), ours()) << "seed " << c.seed;
  }
}

// The outputs that round up to 2^64 give the largest double below 1, as in
// the standard library.
TEST(CtlSimCore, TheCanonicalNumberStaysBelowOne) {
  struct Fixed {
    using result_type = std::uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return ~result_type{0}; }
    result_type v;
    result_type operator()() { return v; }
  };
  for (std::uint64_t v : {~std::uint64_t{0}, ~std::uint64_t{0} - 1023, ~std::uint64_t{0} - 1024,
                          std::uint64_t{1} << 63, std::uint64_t{0}, std::uint64_t{1}}) {
    Fixed theirs{v}, ours{v};
    const double expected = std::generate_canonical<double, 53>(theirs);
    const double got = ctlsim::SimCanonical(ours);
    EXPECT_TRUE(SameBits(got, expected)) << v << ": " << got << " " << expected;
    EXPECT_LT(got, 1.0) << v;
  }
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

TEST(CtlSimCore, AnAcquisitionBeyondWhatTheProgramAsksIsRefusedAtOnce) {
  // Revolutions, samples; whether it is answered as accepted. Every sample
  // of every revolution is simulated, so what is refused would otherwise
  // hold the simulator for minutes.
  struct Case {
    int revs, samples;
    bool accepted;
  } cases[] = {
      {10, 64, true},      {9900, 64, true},  {9901, 64, false},     {14858, 14858, false},
      {9900, 4801, false}, {-6001, 64, true}, {-6001, 16385, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> raw = {18, 0, 0, 0, 2, 0, 0, 0, 0x88, 0x13, 0, 0, 0x10, 0xB0};
    for (int v : {c.revs, c.samples}) {
      raw.push_back(static_cast<std::uint8_t>(v & 0xFF));
      raw.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    ctlsim::Frame f;
    ASSERT_TRUE(ctlsim::DecodeFrame(raw, &f));
    ctlsim::Simulator sim;
    std::string text;
    const std::vector<std::uint8_t> body = sim.Answer(f, &text);
    ASSERT_GE(body.size(), 2u);
    const int status = body[0] | body[1] << 8;
    EXPECT_EQ(status == 0x400A, c.accepted) << c.revs << " " << c.samples << ": " << text;
    EXPECT_EQ(text.find("refused") != std::string::npos, !c.accepted) << text;
    if (!c.accepted) {
      EXPECT_EQ(body.size(), 2u);
    }
  }
}

}  // namespace

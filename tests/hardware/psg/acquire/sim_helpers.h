// What the tests of a reading and of a point against the simulator share:
// the fields of a control reply, a command runner working while the
// keep-alive thread checks the controller through the same link, and the
// set-up of the readings' tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "hardware/acquisition/det_channel.h"
#include "hardware/acquisition/raw_point.h"
#include "hardware/link/remote_check.h"
#include "hardware/mono/mono.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/support/ctlsim.h"

namespace zt {

// "key=value" fields of a control reply.
inline std::map<std::string, double> ControlFields(const std::string& text) {
  std::map<std::string, double> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    const std::size_t eq = w.find('=');
    if (eq != std::string::npos) out[w.substr(0, eq)] = std::strtod(w.c_str() + eq + 1, nullptr);
  }
  return out;
}

// Readings against the simulator: a DK242, fast motors, no keep-alive
// checks, the raw points and the monochromator models as they start.
class ReadingSimTest : public InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    PutBackMonoModels();
    ResetRawPoints();
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");  // no keep-alive checks
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
    HardwareCnfPut("Hardware", "Monochromator", "DK242");
    HardwareCnfPut("hardware", "hardwareversion", "6.250 6.258");
  }
  void TearDown() override {
    PutBackMonoModels();
    CurMono = nullptr;
    InitTest::TearDown();
  }
  static DetChannel& Channel() { return DetChannels()[kPsgDetChannel]; }
};

// step runs on a thread of its own until the simulator has seen two more
// checks (at most a minute).

// The number of steps that reported a bad result (step returns false).
inline int RunWhileKeepAliveChecks(
    CtlSim& sim, const std::function<bool()>& step,
    const std::function<bool(const std::function<bool()>&, int)>& waitFor) {
  EXPECT_EQ(RemoteCheckRunning.load(), 1);
  const std::size_t checks = sim.LogLines("> 6107").size();
  std::atomic<int> bad{0}, done{0};
  std::thread runner([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sim.LogLines("> 6107").size() < checks + 2 && std::chrono::steady_clock::now() < end)
      if (!step()) ++bad;
    done = 1;
  });
  EXPECT_TRUE(waitFor([&] { return done.load() == 1; }, 90));
  runner.join();
  EXPECT_GE(sim.LogLines("> 6107").size(), checks + 2);
  return bad.load();
}

}  // namespace zt

// What the tests of a reading and of a point against the simulator share:
// the fields of a control reply, and a command runner working while the
// keep-alive thread checks the controller through the same link.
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

#include "hardware/link/remote_check.h"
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

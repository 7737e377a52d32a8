// The calibration reports over the interpreter with the simulator's
// instrument: "psginfo" and "compinfo" of the generator that hardinit
// configured (retarder fitted), against golden texts with their CR LF
// line ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/profile_files.h"
#include "hardware/psg/psg_current.h"
#include "platform/message_pump.h"
#include "platform/net/tcp_socket.h"
#include "platform/profile.h"
#include "shell/process_dde.h"
#include "shell/tcp_link.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

class CalReportsSimTest : public zt::TakeDataSimTest {
 protected:
  static std::string Golden(const char* name) {
    return zt::ReadFileBytes(zt::SourceDir() + "/tests/hardware/psg/acquire/fixtures/" + name);
  }
  // The replies a client of the command port gets to the commands, each
  // without its terminator; the caller's thread pumps while the commands
  // run (they run through the UI thread). An empty list when the port
  // could not be had or a reply did not come within a minute.
  static std::vector<std::string> OverThePort(const std::vector<std::string>& commands) {
    TcpLinkOptions options;
    options.command_port = 0;  // a free port: tests never collide
    options.status_port = 0;
    if (!TCPStart(options)) return {};
    const int port = TCPCommandPortBound();
    std::vector<std::string> replies;
    std::atomic<bool> done{false};
    std::thread client([&] {
      namespace net = platform::net;
      net::Socket s = net::Connect("127.0.0.1", port);
      std::string rest;
      char buf[4096];
      for (const std::string& c : commands) {
        if (!s.valid() || !net::SendAll(s, c + kTcpTerminator)) break;
        std::size_t end;
        while ((end = rest.find(kTcpTerminator)) == std::string::npos) {
          if (net::WaitReadable(s, 60000) != 1) break;
          const long n = net::Receive(s, buf, sizeof buf);
          if (n <= 0) break;
          rest.append(buf, static_cast<std::size_t>(n));
        }
        if (end == std::string::npos) break;
        replies.push_back(rest.substr(0, end));
        rest.erase(0, end + 1);
      }
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      platform::PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TCPStop();
    client.join();
    return replies;
  }
};

TEST_F(CalReportsSimTest, PsgInfoAndCompInfoOfTheSimulatorsInstrument) {
  RetarderKeys();
  // The program's calibration constants as a calibration left them.
  HardwareCnfPut("Pol", "Calibration", "180 12.5 -3.25");
  HardwareCnfPut("Pol", "CalibrationB", "90 4 2");
  HardwareCnfPut("Retarder", "Calibration5a", "2011.25 1.5 0 0 0.12 -0.05 0 -2 0.3");
  HardwareCnfPut("Retarder", "Calibration5b", "10 0.4 -0.3 0.2 0.5 1.5 -2 3");
  HardwareCnfPut("Retarder", "Calibration5c", "0.15 0.01 0.02 0.003 0.004");
  HardwareCnfPut("Retarder", "Calibration5k", "1 2 3 4");
  HardwareCnfPut("Retarder", "Calibration5g0", "0.1 0.2 0.3 0.4");
  auto sim = Start();
  ASSERT_TRUE(sim);
  ASSERT_EQ(CurrentPsg()->comppresent, 1);
  const std::string psginfo = RunCommandBuffer("psginfo");
  const std::string compinfo = RunCommandBuffer("compinfo");
  EXPECT_EQ(psginfo, Golden("psginfo.golden"));
  EXPECT_EQ(compinfo, Golden("compinfo.golden"));
  // The thickness at 6328 A: (1 + 11.25 + 2000) (1 + 0.0005 1.5 c^2) - 2 (c - 1)
  // with c = 0.5 / 0.6328 um is 2013.612.
  EXPECT_NE(compinfo.find("@wvl=2013.612\r\n"), std::string::npos) << compinfo;
  // The two axes share one grain offset: both places show it.
  EXPECT_NE(compinfo.find(", xoffset=0, yoffset=0\r\n"), std::string::npos) << compinfo;
  // A client of the command port gets the same texts.
  const std::vector<std::string> replies = OverThePort({"psginfo", "compinfo"});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], Golden("psginfo.golden"));
  EXPECT_EQ(replies[1], Golden("compinfo.golden"));
}

}  // namespace

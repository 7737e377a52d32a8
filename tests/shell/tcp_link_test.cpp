// The TCP/IP command and status ports, driven by outside clients.
#include "shell/tcp_link.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/hard_cancel.h"
#include "platform/net/tcp_socket.h"
#include "platform/sync.h"
#include "shell/process_dde.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/test_home.h"

namespace {

namespace net = platform::net;
const std::string kEnd(1, kTcpTerminator);

// What the command port sends until a terminator has arrived (or the peer
// closes, or nothing comes for 30 seconds).
std::string ReadReply(const net::Socket& client) {
  std::string got;
  char buf[256];
  while (got.find(kTcpTerminator) == std::string::npos && net::WaitReadable(client, 30000) == 1) {
    long n = net::Receive(client, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

class TcpLink : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::ResetRemoteCommands();
    TcpLinkOptions options;
    options.command_port = 0;  // free ports, so that tests never collide
    options.status_port = 0;
    ASSERT_TRUE(TCPStart(options));
    port_ = TCPCommandPortBound();
    ASSERT_GT(port_, 0);
  }
  void TearDown() override {
    TCPStop();
    platform::SetClock(nullptr);
    ResetInterpreter();
  }
  static void NeedPython() {
    if (!zt::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  }
  zt::TestHome home_;  // the logs go there
  int port_ = 0;
};

TEST_F(TcpLink, TwoCommandsInOnePacketAreBothAnswered) {
  NeedPython();
  EXPECT_EQ(zt::PythonTcpExchange(port_, "message(one)" + kEnd + "getversion(info)" + kEnd, 2),
            "one" + kEnd + "3.698, zoltaversion=3.698" + kEnd);
}

TEST_F(TcpLink, AnOverlongCommandIsRefusedAndTheNextOneRuns) {
  NeedPython();
  const std::string overlong = "message(" + std::string(6000, 'x') + ")";
  EXPECT_EQ(zt::PythonTcpExchange(port_, overlong + kEnd + "message(after)" + kEnd, 2),
            "Error: Command longer than 5000 bytes, not run" + kEnd + "after" + kEnd);
  // Exactly the limit still runs.
  const std::string longest = "message(" + std::string(kTcpCommandLimit - 9, 'y') + ")";
  ASSERT_EQ(longest.size(), kTcpCommandLimit);
  EXPECT_EQ(zt::PythonTcpExchange(port_, longest + kEnd, 1),
            std::string(kTcpCommandLimit - 9, 'y') + kEnd);
}

TEST_F(TcpLink, NetcatGetsTheReply) {
  if (!zt::HaveTool("nc")) GTEST_SKIP() << "nc is not installed";
  zt::ToolResult r = zt::RunTool("nc -N 127.0.0.1 " + std::to_string(port_),
                                 "frobnicate(Bar)" + kEnd);
  EXPECT_EQ(r.out, "Error: Unknown ZOLTA Command, bar" + kEnd);
}

// A client that ends its sending side after its command (as "nc -N" does)
// has finished sending, not gone: it still gets every reply, however long
// the command takes.
TEST_F(TcpLink, AClientThatHalfClosesGetsEveryReply) {
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    net::Socket client = net::Connect("127.0.0.1", port_);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(net::SendAll(client, "delay(50)\nmessage(r" + std::to_string(i) + ")" + kEnd));
    ASSERT_TRUE(net::ShutdownSend(client));
    ASSERT_EQ(ReadReply(client), "OK\r\nr" + std::to_string(i) + kEnd);
    // Then the link closes the connection.
    char buf[16];
    ASSERT_EQ(net::WaitReadable(client, 30000), 1);
    ASSERT_EQ(net::Receive(client, buf, sizeof buf), 0);
  }
}

TEST_F(TcpLink, ACommandSentInPiecesRunsWhenItsEndArrives) {
  net::Socket client = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(net::SendAll(client, "mess"));
  ASSERT_TRUE(net::SendAll(client, "age(joined)" + kEnd + "mess"));
  EXPECT_EQ(ReadReply(client), "joined" + kEnd);
}

TEST_F(TcpLink, HardcancelWhileACommandRunsOnlySetsTheFlag) {
  zt::HandClock clock;
  platform::SetClock(&clock);
  net::Socket client = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(net::SendAll(client, "delay(60000)\nmessage(finished)" + kEnd));
  ASSERT_TRUE(zt::PumpUntil([] { return InterpreterBusy(); }));
  // Other input meanwhile is logged as an overrun and dropped.
  ASSERT_TRUE(net::SendAll(client, "message(early)" + kEnd));
  ASSERT_TRUE(zt::PumpUntil([&] {
    return zt::ReadFileBytes(home_.file("current.log"))
               .find("TCP/IP overrun error, input discarded: message(early)") != std::string::npos;
  }));
  EXPECT_EQ(HardCancelFlag.load(), 0);
  ASSERT_TRUE(net::SendAll(client, "HardCancel" + kEnd));
  ASSERT_TRUE(zt::PumpUntil([] { return HardCancelFlag.load() == 1; }));
  EXPECT_TRUE(InterpreterBusy());  // the running command goes on
  clock.AdvanceMs(60001);
  EXPECT_EQ(ReadReply(client), "OK\r\nfinished" + kEnd);
}

TEST_F(TcpLink, OneClientAtATimeAndStatusLines) {
  std::string text;
  TCPLinkStatusText(text);
  EXPECT_EQ(text, "TCP/IP link:  Listening on Port " + std::to_string(port_));
  net::Socket first = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(zt::PumpUntil([] { return TCPCommandConnected(); }));
  TCPLinkStatusText(text);
  EXPECT_EQ(text, "TCP/IP link:  Connected on Port " + std::to_string(port_));
  // A second client is closed at once.
  net::Socket second = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(second.valid());
  char buf[64];
  ASSERT_EQ(net::WaitReadable(second, 30000), 1);
  EXPECT_EQ(net::Receive(second, buf, sizeof buf), 0);

  EXPECT_EQ(TCPSendStatus("no client yet"), 1);
  net::Socket status = net::Connect("127.0.0.1", TCPStatusPortBound());
  ASSERT_TRUE(zt::PumpUntil([] { return TCPStatusConnected(); }));
  EXPECT_EQ(TCPSendStatus("Scanning 1 of 3"), 0);
  ASSERT_EQ(net::WaitReadable(status, 30000), 1);
  long n = net::Receive(status, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "Scanning 1 of 3" + kEnd);

  // The command client leaves: both ports wait for new clients.
  first.Close();
  ASSERT_TRUE(zt::PumpUntil([] { return !TCPCommandConnected() && !TCPStatusConnected(); }));
}

TEST(TcpBindSetting, ReadFromTheSettingsFile) {
  zt::TestHome home;
  EXPECT_EQ(TCPBindAddressSetting(), "");
  zt::WriteFileBytes(home.file("zolta.cnf"), "[DRUX]\nTCPBindAddress=0.0.0.0 ; every interface\n");
  EXPECT_EQ(TCPBindAddressSetting(), "0.0.0.0");
}

}  // namespace

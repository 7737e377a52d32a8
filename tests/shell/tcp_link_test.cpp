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

// Takes the replies of one connection one at a time.
class Replies {
 public:
  explicit Replies(const net::Socket& client) : client_(client) {}
  // The next reply with its byte 26 ("" when none came).
  std::string Next() {
    std::size_t end;
    while ((end = rest_.find(kTcpTerminator)) == std::string::npos) {
      const std::string more = ReadReply(client_);
      if (more.empty()) return "";
      rest_ += more;
    }
    std::string out = rest_.substr(0, end + 1);
    rest_.erase(0, end + 1);
    return out;
  }

 private:
  const net::Socket& client_;
  std::string rest_;
};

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

TEST_F(TcpLink, InputWhileACommandRunsIsKeptAndHardcancelActsAtOnce) {
  zt::HandClock clock;
  platform::SetClock(&clock);
  net::Socket client = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(net::SendAll(client, "delay(60000)\nmessage(finished)" + kEnd));
  ASSERT_TRUE(zt::PumpUntil([] { return InterpreterBusy(); }));
  // Other input meanwhile waits its turn, split however it arrives; an
  // overlong command among it is refused in its place.
  ASSERT_TRUE(net::SendAll(client, "message(sec"));
  ASSERT_TRUE(net::SendAll(client, "ond)" + kEnd + "message(" + std::string(6000, 'x')));
  ASSERT_TRUE(net::SendAll(client, ")" + kEnd + "message(third)" + kEnd));
  EXPECT_EQ(HardCancelFlag.load(), 0);
  // "hardcancel" does not wait behind them: it stops the running command's
  // hardware action at once, and is answered by nothing.
  ASSERT_TRUE(net::SendAll(client, "HardCancel" + kEnd));
  ASSERT_TRUE(zt::PumpUntil([] { return HardCancelFlag.load() == 1; }));
  EXPECT_TRUE(InterpreterBusy());  // the running command goes on
  clock.AdvanceMs(60001);
  Replies replies(client);
  EXPECT_EQ(replies.Next(), "OK\r\nfinished" + kEnd);
  EXPECT_EQ(replies.Next(), "second" + kEnd);
  EXPECT_EQ(replies.Next(), "Error: Command longer than 5000 bytes, not run" + kEnd);
  EXPECT_EQ(replies.Next(), "third" + kEnd);
  // Also without a command running, "hardcancel" gets no reply: the reply
  // that follows is the next command's.
  HardCancelFlag = 0;
  ASSERT_TRUE(net::SendAll(client, "hardcancel" + kEnd + "message(after)" + kEnd));
  EXPECT_EQ(replies.Next(), "after" + kEnd);
  EXPECT_EQ(HardCancelFlag.load(), 1);
}

// Two commands sent back to back get two replies in order, whether TCP
// delivers them in one piece or in many, and whether the second arrives
// while the first runs or after; the ten tries vary the cut.
TEST_F(TcpLink, CommandsSentWithoutWaitingAreAllAnsweredInOrder) {
  net::Socket client = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(client.valid());
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    const std::string both = "delay(100)\nmessage(a" + n + ")" + kEnd + "message(b" + n + ")" + kEnd;
    // Cut at every place in turn: the first piece ends inside or after the
    // first command.
    const std::size_t cut = (both.size() * static_cast<std::size_t>(i + 1)) / 11;
    ASSERT_TRUE(net::SendAll(client, both.substr(0, cut)));
    ASSERT_TRUE(net::SendAll(client, both.substr(cut)));
    expected += "OK\r\na" + n + kEnd + "b" + n + kEnd;
  }
  std::string got;
  while (got.size() < expected.size()) {
    const std::string more = ReadReply(client);
    if (more.empty()) break;
    got += more;
  }
  EXPECT_EQ(got, expected);
}

// More commands than may wait: the surplus is refused, each with its own
// reply in its place, and nothing is lost or run twice.
TEST_F(TcpLink, CommandsBeyondTheWaitingLimitAreRefusedInOrder) {
  zt::HandClock clock;
  platform::SetClock(&clock);
  net::Socket client = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(net::SendAll(client, "delay(60000)" + kEnd));
  ASSERT_TRUE(zt::PumpUntil([] { return InterpreterBusy(); }));
  const int total = static_cast<int>(kTcpWaitingLimit) + 5;
  std::string burst;
  for (int i = 0; i < total; ++i) burst += "message(m" + std::to_string(i) + ")" + kEnd;
  // The "hardcancel" behind them shows when all of them have been taken.
  ASSERT_TRUE(net::SendAll(client, burst + "hardcancel" + kEnd));
  ASSERT_TRUE(zt::PumpUntil([] { return HardCancelFlag.load() == 1; }));
  EXPECT_NE(zt::ReadFileBytes(home_.file("current.log"))
                .find("too many waiting, from: message(m" + std::to_string(kTcpWaitingLimit) + ")"),
            std::string::npos);
  clock.AdvanceMs(60001);
  Replies replies(client);
  EXPECT_EQ(replies.Next(), "OK" + kEnd);
  for (int i = 0; i < total; ++i) {
    SCOPED_TRACE(i);
    const std::string want = i < static_cast<int>(kTcpWaitingLimit)
                                 ? "m" + std::to_string(i)
                                 : std::string("Error: Too many commands waiting, not run");
    ASSERT_EQ(replies.Next(), want + kEnd);
  }
}

// Outside input that reaches the log cannot forge a log line.
TEST_F(TcpLink, LoggedClientInputHasItsControlCharactersEscaped) {
  net::Socket client = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(net::SendAll(client, "message(a\nMon Jan  1 00:00:00 2024  forged\x1b[2J"));
  ASSERT_TRUE(net::ShutdownSend(client));
  const std::string expected =
      "TCP/IP input without its end byte discarded: "
      "message(a\\nMon Jan  1 00:00:00 2024  forged\\x1B[2J";
  ASSERT_TRUE(zt::PumpUntil([&] {
    return zt::ReadFileBytes(home_.file("current.log")).find(expected) != std::string::npos;
  }));
  EXPECT_EQ(zt::ReadFileBytes(home_.file("current.log")).find("\nMon Jan  1"), std::string::npos);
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

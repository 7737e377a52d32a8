// The TCP/IP command and status ports, driven by outside clients.
#include "shell/tcp_link.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/hard_cancel.h"
#include "core/str_utils.h"
#include "platform/net/tcp_socket.h"
#include "platform/profile.h"
#include "platform/sync.h"
#include "reports/rtf_window.h"
#include "shell/process_dde.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/test_home.h"

namespace {

namespace net = platform::net;
const std::string kTcpLinkEnd(1, kTcpTerminator);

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

constexpr unsigned kOtherUid = 65534;  // "nobody"

// Runs a client as another user: a child process takes that user's ids,
// connects to the loopback port, sends a command and hands back what it
// received before the connection ended. The child uses raw system calls
// only (the parent has threads).
struct OtherUserResult {
  bool ran = false;
  std::string received;
};
OtherUserResult RunClientAsOtherUser(int port, const std::string& bytes) {
  OtherUserResult result;
  int out[2];
  if (::pipe(out) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setgid, kOtherUid) != 0 ||
        ::syscall(SYS_setuid, kOtherUid) != 0) {
      ::_exit(2);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) ::_exit(4);
    char buf[256];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 30000) != 1) ::_exit(5);
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      if (::write(out[1], buf, static_cast<std::size_t>(n)) != n) ::_exit(6);
      if (std::memchr(buf, kTcpTerminator, static_cast<std::size_t>(n)) != nullptr) break;
    }
    ::_exit(0);
  }
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    return result;
  }
  char buf[256];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) result.received.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// Changing the user needs root; CI runs as root, so there the test must run.
bool CanChangeUser() { return ::geteuid() == 0; }
bool InCi() { return std::getenv("CI") != nullptr; }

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
    // A command still waiting on the hand clock (after a failure) must
    // neither hold up the stop nor outlive the clock.
    clock_.RunWhileMoving(TCPStop);
    platform::SetClock(nullptr);
    ResetInterpreter();
  }
  // Installs the hand clock; the runner's reads of it wait until the test
  // has seen the waiting command read its start (or has moved the clock).
  void UseHandClock() {
    clock_.HoldOtherReaders();
    platform::SetClock(&clock_);
  }
  zt::TestHome home_;  // the logs go there
  zt::HandClock clock_;  // installed by the tests that wait
  int port_ = 0;
};

TEST_F(TcpLink, TwoCommandsInOnePacketAreBothAnswered) {
  EXPECT_EQ(
      zt::TcpExchange(port_, "message(one)" + kTcpLinkEnd + "getversion(info)" + kTcpLinkEnd, 2),
      "one" + kTcpLinkEnd + "3.698, zoltaversion=3.698" + kTcpLinkEnd);
}

TEST_F(TcpLink, AnOverlongCommandIsRefusedAndTheNextOneRuns) {
  const std::string overlong = "message(" + std::string(6000, 'x') + ")";
  EXPECT_EQ(zt::TcpExchange(port_, overlong + kTcpLinkEnd + "message(after)" + kTcpLinkEnd, 2),
            "Error: Command longer than 5000 bytes, not run" + kTcpLinkEnd + "after" + kTcpLinkEnd);
  // Exactly the limit still runs.
  const std::string longest = "message(" + std::string(kTcpCommandLimit - 9, 'y') + ")";
  ASSERT_EQ(longest.size(), kTcpCommandLimit);
  EXPECT_EQ(zt::TcpExchange(port_, longest + kTcpLinkEnd, 1),
            std::string(kTcpCommandLimit - 9, 'y') + kTcpLinkEnd);
}

TEST_F(TcpLink, NetcatGetsTheReply) {
  ZT_REQUIRE_TOOL("nc");
  zt::ToolResult r =
      zt::RunTool("nc -N 127.0.0.1 " + std::to_string(port_), "frobnicate(Bar)" + kTcpLinkEnd);
  EXPECT_EQ(r.out, "Error: Unknown ZOLTA Command, bar" + kTcpLinkEnd);
}

// A client that ends its sending side after its command (as "nc -N" does)
// has finished sending, not gone: it still gets every reply, however long
// the command takes.
TEST_F(TcpLink, AClientThatHalfClosesGetsEveryReply) {
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    net::Socket client = net::Connect("127.0.0.1", port_);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(
        net::SendAll(client, "delay(50)\nmessage(r" + std::to_string(i) + ")" + kTcpLinkEnd));
    ASSERT_TRUE(net::ShutdownSend(client));
    ASSERT_EQ(ReadReply(client), "OK\r\nr" + std::to_string(i) + kTcpLinkEnd);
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
  ASSERT_TRUE(net::SendAll(client, "age(joined)" + kTcpLinkEnd + "mess"));
  EXPECT_EQ(ReadReply(client), "joined" + kTcpLinkEnd);
}

// The link's account of itself, which a test of a link that stops answering
// prints: while a command runs with two more behind it, and once all three
// are answered.
TEST_F(TcpLink, TheLinkStateSaysWhatItsThreadsDo) {
  UseHandClock();
  net::Socket client = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(client.valid());
  const std::string bytes =
      "delay(60000)" + kTcpLinkEnd + "message(a)" + kTcpLinkEnd + "message(b)" + kTcpLinkEnd;
  ASSERT_TRUE(net::SendAll(client, bytes));
  ASSERT_TRUE(zt::PumpUntil([] { return InterpreterBusy(); }));
  ASSERT_TRUE(clock_.WaitForSleeper());
  const std::string received = "received " + std::to_string(bytes.size()) + " bytes";
  std::string state;
  EXPECT_TRUE(zt::PumpUntil([&] {
    state = TCPLinkStateText();
    return state.find(received) != std::string::npos &&
           state.find("waiting 2 (0 refusals)") != std::string::npos;
  })) << state;
  EXPECT_NE(state.find("connected 1"), std::string::npos) << state;
  EXPECT_NE(state.find("clients taken 1, turned away 0, refused 0"), std::string::npos) << state;
  EXPECT_NE(state.find("runner: running a command"), std::string::npos) << state;
  EXPECT_NE(state.find("running 1"), std::string::npos) << state;
  EXPECT_NE(state.find("replies sent 0"), std::string::npos) << state;

  clock_.AdvanceMs(60001);
  Replies replies(client);
  EXPECT_EQ(replies.Next(), "OK" + kTcpLinkEnd);
  EXPECT_EQ(replies.Next(), "a" + kTcpLinkEnd);
  EXPECT_EQ(replies.Next(), "b" + kTcpLinkEnd);
  EXPECT_TRUE(zt::PumpUntil([&] {
    state = TCPLinkStateText();
    return state.find("runner: waiting for a command") != std::string::npos;
  })) << state;
  EXPECT_NE(state.find("replies sent 3"), std::string::npos) << state;
  EXPECT_NE(state.find("running 0, waiting 0 (0 refusals)"), std::string::npos) << state;
  TCPStop();
  EXPECT_EQ(TCPLinkStateText(), "not running");
}

TEST_F(TcpLink, InputWhileACommandRunsIsKeptAndHardcancelActsAtOnce) {
  UseHandClock();
  net::Socket client = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(net::SendAll(client, "delay(60000)\nmessage(finished)" + kTcpLinkEnd));
  ASSERT_TRUE(zt::PumpUntil([] { return InterpreterBusy(); }));
  // The clock moves only once the delay has read its start.
  ASSERT_TRUE(clock_.WaitForSleeper());
  // Other input meanwhile waits its turn, split however it arrives; an
  // overlong command among it is refused in its place.
  ASSERT_TRUE(net::SendAll(client, "message(sec"));
  ASSERT_TRUE(net::SendAll(client, "ond)" + kTcpLinkEnd + "message(" + std::string(6000, 'x')));
  ASSERT_TRUE(net::SendAll(client, ")" + kTcpLinkEnd + "message(third)" + kTcpLinkEnd));
  EXPECT_EQ(HardCancelFlag.load(), 0);
  // "hardcancel" does not wait behind them: it stops the running command's
  // hardware action at once, and is answered by nothing.
  ASSERT_TRUE(net::SendAll(client, "HardCancel" + kTcpLinkEnd));
  ASSERT_TRUE(zt::PumpUntil([] { return HardCancelFlag.load() == 1; }));
  EXPECT_TRUE(InterpreterBusy());  // the running command goes on
  clock_.AdvanceMs(60001);
  Replies replies(client);
  EXPECT_EQ(replies.Next(), "OK\r\nfinished" + kTcpLinkEnd);
  EXPECT_EQ(replies.Next(), "second" + kTcpLinkEnd);
  EXPECT_EQ(replies.Next(), "Error: Command longer than 5000 bytes, not run" + kTcpLinkEnd);
  EXPECT_EQ(replies.Next(), "third" + kTcpLinkEnd);
  // Also without a command running, "hardcancel" gets no reply: the reply
  // that follows is the next command's.
  HardCancelFlag = 0;
  ASSERT_TRUE(net::SendAll(client, "hardcancel" + kTcpLinkEnd + "message(after)" + kTcpLinkEnd));
  EXPECT_EQ(replies.Next(), "after" + kTcpLinkEnd);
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
    const std::string both =
        "delay(100)\nmessage(a" + n + ")" + kTcpLinkEnd + "message(b" + n + ")" + kTcpLinkEnd;
    // Cut at every place in turn: the first piece ends inside or after the
    // first command.
    const std::size_t cut = (both.size() * static_cast<std::size_t>(i + 1)) / 11;
    ASSERT_TRUE(net::SendAll(client, both.substr(0, cut)));
    ASSERT_TRUE(net::SendAll(client, both.substr(cut)));
    expected += "OK\r\na" + n + kTcpLinkEnd + "b" + n + kTcpLinkEnd;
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
  UseHandClock();
  net::Socket client = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(net::SendAll(client, "delay(60000)" + kTcpLinkEnd));
  ASSERT_TRUE(zt::PumpUntil([] { return InterpreterBusy(); }));
  ASSERT_TRUE(clock_.WaitForSleeper());  // the delay has read its start
  const int total = static_cast<int>(kTcpWaitingLimit) + 5;
  std::string burst;
  for (int i = 0; i < total; ++i) burst += "message(m" + std::to_string(i) + ")" + kTcpLinkEnd;
  // The "hardcancel" behind them shows when all of them have been taken.
  ASSERT_TRUE(net::SendAll(client, burst + "hardcancel" + kTcpLinkEnd));
  ASSERT_TRUE(zt::PumpUntil([] { return HardCancelFlag.load() == 1; }));
  // The refusal is logged once the link has let go of its locks, which may
  // be after the cancel flag is set: wait for it.
  const std::string refused =
      "too many waiting, from: message(m" + std::to_string(kTcpWaitingLimit) + ")";
  EXPECT_TRUE(zt::PumpUntil([&] {
    return zt::ReadFileBytes(home_.file("current.log")).find(refused) != std::string::npos;
  }));
  clock_.AdvanceMs(60001);
  Replies replies(client);
  EXPECT_EQ(replies.Next(), "OK" + kTcpLinkEnd);
  for (int i = 0; i < total; ++i) {
    SCOPED_TRACE(i);
    const std::string want = i < static_cast<int>(kTcpWaitingLimit)
                                 ? "m" + std::to_string(i)
                                 : std::string("Error: Too many commands waiting, not run");
    ASSERT_EQ(replies.Next(), want + kTcpLinkEnd);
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
  // A second client gets the busy reply at once and is disconnected.
  net::Socket second = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(second.valid());
  EXPECT_EQ(ReadReply(second), std::string(kDdeBusyReply) + kTcpLinkEnd);
  char buf[64];
  ASSERT_EQ(net::WaitReadable(second, 30000), 1);
  EXPECT_EQ(net::Receive(second, buf, sizeof buf), 0);

  // A status line with no status client is not sent, and the command
  // client stays served (the send's failure is set before it returns, so a
  // link that dropped the command client for it fails here every time).
  EXPECT_EQ(TCPSendStatus("no client yet"), 1);
  ASSERT_TRUE(net::SendAll(first, "message(still here)" + kTcpLinkEnd));
  EXPECT_EQ(ReadReply(first), "still here" + kTcpLinkEnd);
  EXPECT_TRUE(TCPCommandConnected());
  net::Socket status = net::Connect("127.0.0.1", TCPStatusPortBound());
  ASSERT_TRUE(zt::PumpUntil([] { return TCPStatusConnected(); }));
  EXPECT_EQ(TCPSendStatus("Scanning 1 of 3"), 0);
  ASSERT_EQ(net::WaitReadable(status, 30000), 1);
  long n = net::Receive(status, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0),
            "Scanning 1 of 3" + kTcpLinkEnd);

  // The command client leaves: both ports wait for new clients.
  first.Close();
  ASSERT_TRUE(zt::PumpUntil([] { return !TCPCommandConnected() && !TCPStatusConnected(); }));
}

// A client on this host that belongs to another user is turned away unless
// the settings allow other users.
TEST_F(TcpLink, AClientOfAnotherUserIsRefusedUnlessAllowed) {
  if (!CanChangeUser()) {
    if (InCi()) FAIL() << "CI must run the tests as root";
    GTEST_SKIP() << "changing to another user needs root";
  }
  OtherUserResult other = RunClientAsOtherUser(port_, "message(from another user)" + kTcpLinkEnd);
  ASSERT_TRUE(other.ran);
  EXPECT_EQ(other.received, "");
  EXPECT_NE(zt::ReadFileBytes(home_.file("current.log"))
                .find("TCP/IP client of another user (uid 65534) refused"),
            std::string::npos);
  // The program's own user is still served.
  net::Socket own = net::Connect("127.0.0.1", port_);
  ASSERT_TRUE(net::SendAll(own, "message(own)" + kTcpLinkEnd));
  EXPECT_EQ(ReadReply(own), "own" + kTcpLinkEnd);
  own.Close();
  ASSERT_TRUE(zt::PumpUntil([] { return !TCPCommandConnected(); }));

  TCPStop();
  TcpLinkOptions options;
  options.command_port = 0;
  options.status_port = 0;
  options.allow_other_users = true;
  ASSERT_TRUE(TCPStart(options));
  other = RunClientAsOtherUser(TCPCommandPortBound(), "message(allowed)" + kTcpLinkEnd);
  ASSERT_TRUE(other.ran);
  EXPECT_EQ(other.received, "allowed" + kTcpLinkEnd);
}

// While the ports listen beyond loopback, a client that is not the
// program's user writes only under the program folder and the listed
// folders; the program's own user on this host writes where it names.
TEST_F(TcpLink, BeyondLoopbackOnlyTheOwnUserWritesOutsideTheAllowedFolders) {
  if (!CanChangeUser()) {
    if (InCi()) FAIL() << "CI must run the tests as root";
    GTEST_SKIP() << "changing to another user needs root";
  }
  // Folders beside the program folder.
  const std::string base = std::filesystem::path(home_.path()).parent_path().string();
  const std::string elsewhere = base + ".elsewhere/", listed = base + ".listed/";
  for (const std::string& folder : {elsewhere, listed}) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  TCPStop();
  TcpLinkOptions options;
  options.address = "0.0.0.0";
  options.command_port = 0;
  options.status_port = 0;
  options.allow_other_users = true;
  options.write_folders = {listed};
  ASSERT_TRUE(TCPStart(options));
  const int port = TCPCommandPortBound();
  OtherUserResult other =
      RunClientAsOtherUser(port, "rtfsave(" + elsewhere + "x.rtf" + ")" + kTcpLinkEnd);
  ASSERT_TRUE(other.ran);
  EXPECT_EQ(other.received.rfind("Error: Will not write <" + elsewhere + "x.rtf" + ">", 0), 0u)
      << other.received;
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "x.rtf"));
  ASSERT_TRUE(zt::PumpUntil([] { return !TCPCommandConnected(); }));
  other = RunClientAsOtherUser(port, "rtfsave(" + listed + "x.rtf" + ")" + kTcpLinkEnd);
  EXPECT_EQ(other.received, "OK" + kTcpLinkEnd);
  ASSERT_TRUE(zt::PumpUntil([] { return !TCPCommandConnected(); }));

  net::Socket own = net::Connect("127.0.0.1", port);
  ASSERT_TRUE(net::SendAll(own, "rtfsave(" + elsewhere + "x.rtf" + ")" + kTcpLinkEnd));
  EXPECT_EQ(ReadReply(own), "OK" + kTcpLinkEnd);
  EXPECT_TRUE(std::filesystem::exists(elsewhere + "x.rtf"));
  RtfWindow_ResetAll();
}

// Start-up says what the ports do: a port that cannot listen is logged with
// the reason, and a port opened beyond loopback is logged as open to every
// host that reaches it.
TEST(TcpLinkStart, ListenFailuresAndOpenAddressesAreLogged) {
  zt::TestHome home;
  zt::ResetRemoteCommands();
  std::string error;
  net::Socket taken = net::Listen("", 0, 1, &error);
  ASSERT_TRUE(taken.valid());
  TCPPort = net::LocalPort(taken);
  TCPInit();
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  TCPStop();
  EXPECT_NE(log.find(StrPrintf("TCP/IP command port 127.0.0.1 port %d cannot listen: Address "
                               "already in use",
                               TCPPort)),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("any host"), std::string::npos);

  zt::WriteFileBytes(home.file("zolta.cnf"), "[DRUX]\nTCPBindAddress=my.host\n");
  platform::ProfileFlushCache();
  TCPInit();
  TCPStop();
  EXPECT_NE(zt::ReadFileBytes(home.file("current.log"))
                .find("cannot listen: \"my.host\" is not a numeric IPv4 or IPv6 address"),
            std::string::npos);

  TcpLinkOptions options;
  options.address = "0.0.0.0";
  options.command_port = 0;
  options.status_port = 0;
  ASSERT_TRUE(TCPStart(options));
  TCPStop();
  EXPECT_NE(zt::ReadFileBytes(home.file("current.log"))
                .find("TCP/IP ports listen on 0.0.0.0 (TCPBindAddress in section [DRUX] of "
                      "zolta.cnf): any host that reaches this address can drive the program"),
            std::string::npos);
  TCPPort = 2000;
  platform::ProfileFlushCache();
}

TEST(TcpBindSetting, ReadFromTheSettingsFile) {
  zt::TestHome home;
  EXPECT_EQ(TCPBindAddressSetting(), "");
  EXPECT_FALSE(TCPAllowOtherUsersSetting());
  zt::WriteFileBytes(home.file("zolta.cnf"),
                     "[DRUX]\nTCPBindAddress=0.0.0.0 ; every interface\nTCPAllowOtherUsers=1\n");
  EXPECT_EQ(TCPBindAddressSetting(), "0.0.0.0");
  EXPECT_TRUE(TCPAllowOtherUsersSetting());
}

}  // namespace

// The command port under load: malformed and oversized buffers, a command
// cut off by a disconnect, a long run of valid commands and a second client
// knocking meanwhile. Afterwards the port must still answer, the interpreter
// must be free and nothing the first client built may be lost.
//
// Most exchanges wait for their reply before the next buffer is sent, so
// that each reply can be matched to its command; the waits are generous and
// bounded, and nothing here measures speed.
#include "shell/tcp_link.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/hard_cancel.h"
#include "core/remote_state.h"
#include "core/window_port.h"
#include "platform/net/tcp_socket.h"
#include "platform/sync.h"
#include "remote/dde_vars.h"
#include "shell/process_dde.h"
#include "tests/data/data_test_env.h"
#include "tests/shell/data_tcp_fixture.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/test_home.h"

namespace {

namespace net = platform::net;
const std::string kTcpLoadEnd(1, kTcpTerminator);
// How long a client waits for each reply or close. The link serves a burst
// of clients one handover at a time (up to a second each while it drops the
// previous client), so the last of twenty may wait twenty seconds before its
// connection is even taken; under ThreadSanitizer on a loaded machine a
// burst has taken 44 s. Every wait ends at its event, so passing runs do not
// wait longer.
constexpr int kWaitMs = 120000;

// One outside client of a port: sends bytes and takes replies one byte 26
// at a time.
// A connection to the loopback port whose receive buffer is the smallest
// the system allows, set before the connection is made: the window the
// client offers then never exceeds what it can hold. Shrunk afterwards, the
// window already offered stays, the peer sends into it, the system drops
// what it cannot hold and the peer's resends back off to minutes.
net::Socket ConnectSmallReceiveBuffer(int port) {
  net::Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int bytes = 1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!s.valid() || ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0 ||
      ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
    return net::Socket();
  return s;
}

class Client {
 public:
  explicit Client(int port) : socket_(net::Connect("127.0.0.1", port)) {}
  explicit Client(net::Socket socket) : socket_(std::move(socket)) {}
  bool valid() const { return socket_.valid(); }
  bool Send(const std::string& bytes) { return net::SendAll(socket_, bytes); }
  void Close() { socket_.Close(); }
  // Ends both directions without closing the descriptor: a send that
  // another thread has waiting for room fails at once, instead of when the
  // system next probes a peer that has gone (its probes back off to minutes).
  void Shutdown() { ::shutdown(socket_.fd(), SHUT_RDWR); }

  // The next reply without its byte 26; false when the connection closed or
  // nothing came in time.
  bool Reply(std::string& out) {
    char buf[8192];
    std::size_t end;
    while ((end = rest_.find(kTcpTerminator)) == std::string::npos) {
      if (net::WaitReadable(socket_, kWaitMs) != 1) return false;
      const long n = net::Receive(socket_, buf, sizeof buf);
      if (n <= 0) return false;
      rest_.append(buf, static_cast<std::size_t>(n));
    }
    out = rest_.substr(0, end);
    rest_.erase(0, end + 1);
    return true;
  }
  // Sends one buffer with its byte 26 and returns the reply ("<no reply>"
  // when none came).
  std::string Exchange(const std::string& buffer) {
    std::string out;
    if (!Send(buffer + kTcpLoadEnd) || !Reply(out)) return "<no reply>";
    return out;
  }
  // True when the server answered with the busy reply and closed the
  // connection.
  bool TurnedAway() {
    std::string reply;
    return Reply(reply) && reply == kDdeBusyReply && ClosedByServer();
  }
  // True when the server closed this connection without answering (more).
  bool ClosedByServer() {
    if (net::WaitReadable(socket_, kWaitMs) != 1) return false;
    char buf[64];
    return net::Receive(socket_, buf, sizeof buf) <= 0;
  }
  bool NothingWaiting() const { return net::BytesWaiting(socket_) == 0 && rest_.empty(); }
  // The smallest receive buffer the system grants, so that a client that
  // never reads fills its connection after a few replies.
 private:
  net::Socket socket_;
  std::string rest_;
};

void ExpectIdle() {
  EXPECT_FALSE(InterpreterBusy());
  EXPECT_EQ(DDE_mode.load(), 0);
  ASSERT_TRUE(TryLockInterpreter());
  UnlockInterpreter();
}

class TcpLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::ResetRemoteCommands();  // no stop pending: no input may stop a command
    // No UI thread pumps here: "input" must not wait for a dialog that a
    // start-up test may have left registered.
    ports::RegisterWindows(nullptr);
    TcpLinkOptions options;
    options.command_port = 0;
    options.status_port = 0;
    ASSERT_TRUE(TCPStart(options));
    port_ = TCPCommandPortBound();
    status_port_ = TCPStatusPortBound();
    ASSERT_GT(port_, 0);
    ASSERT_GT(status_port_, 0);
  }
  void TearDown() override {
    // A command still waiting on the hand clock (after a failure) must
    // neither hold up the stop nor outlive the clock.
    clock_.RunWhileMoving(TCPStop);
    platform::SetClock(nullptr);
    ResetInterpreter();
  }

  zt::TestHome home_;
  zt::HandClock clock_;  // installed by the tests that wait
  int port_ = 0;
  int status_port_ = 0;
};

// Knocks on the command port until told to stop: every knock must get the
// busy reply and be closed, and what it sends must never run.
class Intruder {
 public:
  explicit Intruder(int port)
      : thread_([this, port] {
          while (!stop_.load() && knocks_.load() < 200) {
            Client c(port);
            if (!c.valid()) {
              ++failed_;
              continue;
            }
            c.Send("message(intruder)" + kTcpLoadEnd);
            if (!c.TurnedAway()) ++failed_;
            ++knocks_;
          }
        }) {}
  ~Intruder() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int knocks() const { return knocks_.load(); }
  int failed() const { return failed_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> knocks_{0};
  std::atomic<int> failed_{0};
  std::thread thread_;
};

TEST_F(TcpLoad, StormBetweenCommandsLeavesThePortAnswering) {
  Client status(status_port_);
  ASSERT_TRUE(zt::PumpUntil([] { return TCPStatusConnected(); }));
  Client first(port_);
  ASSERT_TRUE(zt::PumpUntil([] { return TCPCommandConnected(); }));

  // Malformed buffers: each gets exactly one reply and the next one runs.
  // Where the language fixes the answer it is checked; "" accepts any
  // non-empty reply.
  std::string forty_one_lets;
  for (int i = 1; i <= 41; ++i) forty_one_lets += "let(v" + std::to_string(i) + "=1)\n";
  const struct {
    std::string buffer;
    std::string reply;
  } malformed[] = {
      {"", "Error: Invalid ZOLTA Command, "},
      {"\r\n\t\v\f   \n", "Error: Invalid ZOLTA Command, "},
      {"frobnicate(Bar", "Error: Unknown ZOLTA Command, bar"},
      {"message(a(b)c", "a(b"},
      {"message(((((((((", "(((((((("},
      {std::string(3000, '('), ""},
      {std::string(3000, ')'), ""},
      {std::string("message(a\0b)", 12), ""},
      {std::string("\0\0\0", 3), ""},
      {"\xff\xfe\x80\x81(\x9f)", ""},
      {"label(only)", "Error: Invalid ZOLTA Command, only"},
      {"goto(nowhere)", "Error: Label(nowhere) not found"},
      {"#else", ""},
      {"#if(1)", ""},
      {"#if(1>2)\nmessage(never)", ""},
      {"#if({a}=={b})\n#else\n#else\n#endif", ""},
      {"let(=)", ""},
      {"let(x)", "Error: Must specify an '='"},
      {"let(x=" + std::string(500, 'v') + ")", ""},
      {"let(" + std::string(500, 'n') + "=1)", ""},
      {forty_one_lets, ""},
      {"message({undefined}", ""},
      {"message({{{{{)", ""},
      {"message(}}}}{)", ""},
      {"%message(a={b} b={a})\nmessage({a})", ""},
      {"%message(" + std::string(2000, '=') + ")", ""},
      {"setvars(" + std::string(4000, ',') + ")", ""},
      {"showvars", ""},
      {"%\n%%\n%(", ""},
      {"input(x=?)", ""},
      {"exit", ""},
      {"delay(-5)", "OK"},
      {"delay(0)\ndoddle(abc)", "OK\r\nOK"},
  };
  for (const auto& c : malformed) {
    SCOPED_TRACE(c.buffer.substr(0, 60));
    const std::string reply = first.Exchange(c.buffer);
    ASSERT_NE(reply, "<no reply>");
    if (c.reply.empty()) {
      EXPECT_FALSE(reply.empty());
    } else {
      EXPECT_EQ(reply, c.reply);
    }
  }

  // Oversized: refused whole, with or without a byte 26 in reach, and the
  // next command is not disturbed.
  EXPECT_EQ(first.Exchange("message(" + std::string(6000, 'x') + ")"),
            "Error: Command longer than 5000 bytes, not run");
  ASSERT_TRUE(first.Send(std::string(12000, 'y')));
  ASSERT_TRUE(first.Send(std::string(9000, '\xff')));
  EXPECT_EQ(first.Exchange("message(tail)"), "Error: Command longer than 5000 bytes, not run");
  EXPECT_EQ(first.Exchange(std::string(kTcpCommandLimit + 1, ' ')),
            "Error: Command longer than 5000 bytes, not run");
  EXPECT_EQ(first.Exchange("message(after oversized)"), "after oversized");

  // A long run of valid commands while a second client keeps knocking.
  {
    Intruder intruder(port_);
    for (int i = 0; i < 2000; ++i) {
      const std::string n = std::to_string(i);
      switch (i % 4) {
        case 0:
          ASSERT_EQ(first.Exchange("message(m" + n + ")"), "m" + n);
          break;
        case 1:
          ASSERT_EQ(first.Exchange("let(k=" + n + ")\nmessage({k}+1)"),
                    "k = " + n + "\r\n" + n + "+1");
          break;
        case 2:
          ASSERT_EQ(first.Exchange("#if(" + n + ">300)\nmessage(big)\n#Else\nmessage(small)\n"
                                   "#EndIf"),
                    "#If(" + n + ">300) is " + (i > 300 ? "TRUE\r\nbig" : "FALSE\r\nsmall"));
          break;
        default:
          ASSERT_EQ(first.Exchange("getversion"), "3.698");
          break;
      }
      // Let the second client knock at least a few times during the run.
      if (i == 1999) {
        ASSERT_TRUE(zt::PumpUntil([&] { return intruder.knocks() >= 5; }));
      }
    }
    intruder.Stop();
    EXPECT_GE(intruder.knocks(), 5);
    EXPECT_EQ(intruder.failed(), 0);
  }
  // Nothing the intruder sent ran: its reply would have come to us.
  EXPECT_EQ(first.Exchange("message(still first)"), "still first");
  EXPECT_TRUE(first.NothingWaiting());
  EXPECT_TRUE(TCPCommandConnected());

  // The status client was left alone.
  ASSERT_TRUE(TCPStatusConnected());
  EXPECT_EQ(TCPSendStatus("after the storm"), 0);
  std::string line;
  ASSERT_TRUE(status.Reply(line));
  EXPECT_EQ(line, "after the storm");

  // A command cut off by a disconnect: its bytes never join the next
  // client's command, and both ports return to waiting.
  ASSERT_TRUE(first.Send("message(half"));
  first.Close();
  ASSERT_TRUE(zt::PumpUntil([] { return !TCPCommandConnected() && !TCPStatusConnected(); }));
  std::string reply = "<no reply>";
  for (int attempt = 0; attempt < 20 && (reply == "<no reply>" || reply == kDdeBusyReply);
       ++attempt) {
    Client next(port_);
    if (next.valid()) reply = next.Exchange("message(fresh)");
  }
  EXPECT_EQ(reply, "fresh");
  ExpectIdle();
}

TEST_F(TcpLoad, StormWhileACommandWaitsKeepsItsVariables) {
  // The runner's reads of the clock wait until the test has seen the delay
  // read its start (or has moved the clock): moving it earlier fails.
  clock_.HoldOtherReaders();
  platform::SetClock(&clock_);
  Client first(port_);
  ASSERT_TRUE(first.valid());
  ASSERT_TRUE(
      first.Send("let(keep=set before the storm)\ndelay(60000)\nmessage({keep})" + kTcpLoadEnd));
  ASSERT_TRUE(zt::PumpUntil([] { return InterpreterBusy(); }));
  ASSERT_TRUE(clock_.WaitForSleeper());  // the delay has read its start

  // While it waits: malformed input is kept and runs afterwards, in order,
  // and cannot touch the running command's variables meanwhile.
  const std::string queued[] = {
      "let(keep=overwritten)" + kTcpLoadEnd,
      std::string(900, '('),
      "\xff\xfe garbage" + kTcpLoadEnd + kTcpLoadEnd + "message(x",
      "exit" + kTcpLoadEnd,
  };
  for (const std::string& bytes : queued) ASSERT_TRUE(first.Send(bytes));
  // A second client is turned away without disturbing the first.
  for (int i = 0; i < 5; ++i) {
    Client second(port_);
    ASSERT_TRUE(second.valid());
    second.Send("message(intruder)" + kTcpLoadEnd);
    EXPECT_TRUE(second.TurnedAway());
  }
  EXPECT_TRUE(InterpreterBusy());
  EXPECT_EQ(HardCancelFlag.load(), 0);

  clock_.AdvanceMs(60001);
  std::string reply;
  ASSERT_TRUE(first.Reply(reply));
  EXPECT_EQ(reply, "keep = set before the storm\r\nOK\r\nset before the storm");
  // Then the queued input, one reply per byte 26: the "exit" was glued to
  // the unfinished "message(x" before it and never ran as a command.
  ASSERT_TRUE(first.Reply(reply));
  EXPECT_EQ(reply, "keep = overwritten");
  ASSERT_TRUE(first.Reply(reply));
  EXPECT_FALSE(reply.empty());
  ASSERT_TRUE(first.Reply(reply));
  EXPECT_EQ(reply, "Error: Invalid ZOLTA Command, ");
  ASSERT_TRUE(first.Reply(reply));
  EXPECT_EQ(reply, "xexit");
  ASSERT_TRUE(zt::PumpUntil([] { return !InterpreterBusy(); }));
  EXPECT_EQ(first.Exchange("message(next)"), "next");
  EXPECT_TRUE(first.NothingWaiting());

  // A client that sends half a command and leaves while a command runs: the
  // reply has nowhere to go, the interpreter is freed and a new client is
  // served.
  clock_.HoldOtherReaders();
  ASSERT_TRUE(first.Send("delay(60000)" + kTcpLoadEnd));
  ASSERT_TRUE(zt::PumpUntil([] { return InterpreterBusy(); }));
  ASSERT_TRUE(clock_.WaitForSleeper());
  ASSERT_TRUE(first.Send("message(cut"));
  first.Close();
  // The connection is dropped once the command has ended, so that its reply
  // can never reach a newcomer.
  clock_.AdvanceMs(60001);
  ASSERT_TRUE(zt::PumpUntil([] { return !InterpreterBusy(); }));
  ASSERT_TRUE(zt::PumpUntil([] { return !TCPCommandConnected(); }));
  std::string fresh = "<no reply>";
  for (int attempt = 0; attempt < 20 && (fresh == "<no reply>" || fresh == kDdeBusyReply);
       ++attempt) {
    Client next(port_);
    if (next.valid()) fresh = next.Exchange("message(fresh)");
  }
  EXPECT_EQ(fresh, "fresh");
  ExpectIdle();
}

// A client that sends command after command and never reads a reply: once
// the replies fill the connection the link stops waiting for it, drops it
// and serves the next client; the link's state stays readable meanwhile.
// Nothing races a count or a clock, and nothing depends on how much the
// system's socket buffers hold: the client's receive buffer is made small,
// and it sends empty commands, one byte each, until the link has closed the
// connection. Beyond the commands that may wait, each byte is answered by a
// refusal of some forty bytes that needs no interpreter, so the replies
// outgrow what the client sends however large the buffers are, and the test
// waits for the drop itself (the send time-out only decides how soon it
// comes).
TEST_F(TcpLoad, AClientThatNeverReadsIsDroppedAndTheNextOneServed) {
  TCPStop();
  TcpLinkOptions options;
  options.command_port = 0;
  options.status_port = 0;
  options.send_timeout_ms = 300;
  ASSERT_TRUE(TCPStart(options));
  port_ = TCPCommandPortBound();

  Client greedy(ConnectSmallReceiveBuffer(port_));
  ASSERT_TRUE(greedy.valid());
  ASSERT_TRUE(zt::PumpUntil([] { return TCPCommandConnected(); }));
  const std::string commands(4096, kTcpTerminator);
  std::atomic<int> sent{0};
  std::thread sender([&] {
    // The sends fail once the link has closed the connection, or once the
    // test has ended its side.
    while (greedy.Send(commands)) ++sent;
  });
  const bool dropped = zt::PumpUntil([] { return !TCPCommandConnected(); }, 300000);
  // What tells the causes of a missing drop apart: the interpreter held by
  // someone else (the link's runner waits for it and sends nothing), or
  // the client never got as far as filling the connection.
  // The link's own account says which of its threads waits where.
  const bool busy_without_drop = !dropped && InterpreterBusy();
  const std::string link_state = dropped ? std::string() : TCPLinkStateText();
  if (!dropped) TCPStop();
  greedy.Shutdown();  // the sender's last send may wait for room that never comes
  sender.join();
  ASSERT_TRUE(dropped) << "interpreter held: " << busy_without_drop
                       << ", buffers sent: " << sent.load() << ", link: " << link_state;
  EXPECT_GT(sent.load(), 0);
  std::string text;
  TCPLinkStatusText(text);
  EXPECT_EQ(text, "TCP/IP link:  Listening on Port " + std::to_string(port_));

  std::string reply = "<no reply>";
  for (int attempt = 0; attempt < 20 && (reply == "<no reply>" || reply == kDdeBusyReply);
       ++attempt) {
    Client next(port_);
    if (next.valid()) reply = next.Exchange("message(served)");
  }
  EXPECT_EQ(reply, "served");
  ExpectIdle();
}

// A burst of twenty clients at once, while one client is connected and while
// none is: each is answered at once, with its own reply or with the busy
// reply and the close, none waits on a silent socket, and what a turned-away
// client sent never runs. The waits are generous; nothing here is timed.
TEST_F(TcpLoad, EachOfABurstOfClientsIsAnsweredServedOrBusy) {
  constexpr int kClients = 20;
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "a client connected" : "nobody connected");
    std::optional<Client> holder;
    if (held) {
      holder.emplace(port_);
      ASSERT_TRUE(zt::PumpUntil([] { return TCPCommandConnected(); }));
    }
    std::vector<std::string> replies(kClients);
    std::latch start(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back([&, i] {
        start.arrive_and_wait();  // all connect together
        Client c(port_);
        replies[i] =
            c.valid() ? c.Exchange("message(client " + std::to_string(i) + ")") : "<no connection>";
      });
    }
    for (std::thread& t : clients) t.join();
    int served = 0;
    for (int i = 0; i < kClients; ++i) {
      if (replies[i] == "client " + std::to_string(i)) {
        ++served;
      } else {
        EXPECT_EQ(replies[i], kDdeBusyReply) << "client " << i;
      }
    }
    if (held) {
      EXPECT_EQ(served, 0);
      EXPECT_EQ(holder->Exchange("message(still first)"), "still first");
      EXPECT_TRUE(holder->NothingWaiting());
      holder->Close();
    } else {
      EXPECT_GE(served, 1);  // the first to arrive at least
    }
    ASSERT_TRUE(zt::PumpUntil([] { return !TCPCommandConnected(); }));
  }
  ExpectIdle();
}

// The data set a client loaded before the storm is the data set after it:
// commands that name missing, empty, odd or unreadable files are refused
// and change nothing.
class TcpLoadData : public zt::DataTcpTest {};

TEST_F(TcpLoadData, StormOfBadFileCommandsLeavesTheDataAlone) {
  Client client(port_);
  ASSERT_TRUE(client.valid());
  const std::string fixture = Fixture("mode_stamps.dat");
  ASSERT_EQ(client.Exchange("expopen(file=" + fixture + ")"), "OK");
  ASSERT_GT(ExpData[0].numPoints, 0);
  ASSERT_EQ(client.Exchange("expsave(file=" + home.file("before.dat") + ")"), "OK");

  const std::string missing = home.file("missing.dat");
  const std::string bad[] = {
      "expopen(file=" + missing + ")",
      "expappend(file=" + missing + ")",
      "expmerge(file=" + missing + ")",
      "expopen(file=" + home.path() + ")",  // a folder, not a file
      "expappend(file=" + home.path() + ")",
      "expmerge(file=" + home.path() + ")",
      "expopen(file=" + missing + "\n" + std::string(4000, 'x') + ")",
      "expopen(file=\"" + missing + ")",
      "expopen(file=/dev/zero)",
  };
  for (const std::string& command : bad) {
    SCOPED_TRACE(command.substr(0, 80));
    const std::string reply = client.Exchange(command);
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  }
  ASSERT_EQ(client.Exchange("expsave(file=" + home.file("after.dat") + ")"), "OK");
  const std::string before = zt::ReadFileBytes(home.file("before.dat"));
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(zt::ReadFileBytes(home.file("after.dat")), before);
  ExpectIdle();
}

}  // namespace

// The D-Bus service, driven by busctl and gdbus on a private bus, and the
// same texts over the TCP/IP command port.
#include "shell/dde_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/hard_cancel.h"
#include "core/remote_state.h"
#include "platform/dbus/remote_bus.h"
#include "platform/encoding.h"
#include "platform/net/tcp_socket.h"
#include "platform/sync.h"
#include "shell/process_dde.h"
#include "shell/shell_ports.h"
#include "shell/tcp_link.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"

namespace {

namespace bus = platform::dbus;
// Drives the remote-command service with real outside clients, busctl and gdbus on a private bus
// and a socket on the TCP port, and checks that both ways in give the same replies. Commands run
// on the UI thread, which here is the test's own thread. Each bus client is therefore spawned on a
// worker while the test pumps until its future is ready; a direct call would block the very thread
// that has to answer. Further tests cover cancelling during a delay, length limits, status lines
// and a start without a bus.
const std::string kDdeServerEnd(1, kTcpTerminator);

class DdeServer : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::ResetRemoteCommands();
    if (!bus_.ok()) ZT_SKIP_UNLESS_CI("no private D-Bus daemon: " + bus_.why());
    ZT_REQUIRE_TOOL("busctl");
    ASSERT_TRUE(ZOLTADdeInitOn(bus_.address()));
  }
  void TearDown() override {
    // The service and the port stop before the clock and interpreter are reset, so no client
    // command can arrive in between. TCPStop also runs after tests that never started the port.
    ZOLTADdeUnInit();
    TCPStop();
    platform::SetClock(nullptr);
    ResetInterpreter();
  }
  // A control Request from busctl, while this (UI) thread pumps.
  zt::ToolResult Request(const std::string& command) {
    // The worker gets its own copies of the address and the command; the pointer passed on refers
    // to the lambda's copy, which lives as long as the call.
    const std::string address = bus_.address();
    auto f = zt::Spawn<zt::ToolResult>([address, command] {
      return zt::BusctlCall(address, bus::kControlPath, bus::kControlInterface, "Request", &command);
    });
    return zt::PumpFor(f);
  }
  zt::ToolResult Call(const char* path, const char* interface, const char* method,
                      const std::string* argument = nullptr) {
    const std::string address = bus_.address();
    // Copying the pointer alone would tie the worker to the caller's string. The separate flag
    // keeps a call without an argument distinct from one with an empty argument.
    std::string arg = argument != nullptr ? *argument : "";
    bool has = argument != nullptr;
    auto f = zt::Spawn<zt::ToolResult>([=] {
      return zt::BusctlCall(address, path, interface, method, has ? &arg : nullptr);
    });
    return zt::PumpFor(f);
  }
  zt::ToolResult Property(const char* path, const char* interface) {
    const std::string address = bus_.address();
    auto f = zt::Spawn<zt::ToolResult>(
        [=] { return zt::BusctlProperty(address, path, interface, "Data"); });
    return zt::PumpFor(f);
  }
  // Members are built in this order and destroyed in reverse, so the log folder exists before the
  // bus starts and outlives it.
  zt::TestHome home_;  // the logs go there
  zt::PrivateBus bus_;
};

TEST_F(DdeServer, RequestsRunAndAnswerTheJoinedReply) {
  // A newline separates two commands of one request; their replies come back joined by CR LF.
  zt::ToolResult r = Request("setvars(a=1, b=2)\nshowvars");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "OK\r\na=1, b=2, ");
  // The reply shows the argument in lower case, "bar" for "Bar".
  EXPECT_EQ(Request("frobnicate(Bar)").out, "Error: Unknown ZOLTA Command, bar");
  EXPECT_EQ(Call(bus::kAsyncPath, bus::kAsyncInterface, "Request").out, "Async Response link OK");
}

TEST_F(DdeServer, TcpAndDbusGiveTheSameReplies) {
  TcpLinkOptions options;
  options.command_port = 0;
  options.status_port = 0;
  ASSERT_TRUE(TCPStart(options));
  // Each text runs twice, first over the port and then over the bus, so it has to reply the same
  // on a second run.
  const std::string texts[] = {
      "message(Hello)",
      "getversion(info)",
      "frobnicate(Bar)",
      "setvars(a=1, b=2)\nshowvars",
      "#if(1=2)\nmessage(a)\n#Else\nmessage(b)\n#EndIf",
      "gendata",
      "message(\xC5ngstr\xF6m \x80 5)",  // code page 1252 on the port, UTF-8 on the bus
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string port = zt::TcpExchange(TCPCommandPortBound(), text + kDdeServerEnd, 1);
    zt::ToolResult dbus = Request(text);
    ASSERT_EQ(dbus.status, 0) << dbus.out;
    // Only the port's reply carries the terminator; the bus reply ends with its string.
    EXPECT_EQ(port, dbus.out + kDdeServerEnd);
  }
  // Comparing the two ways in would miss an error common to both, so this pins the text itself.
  EXPECT_EQ(Request("message(\xC5ngstr\xF6m)").out, "\xC5ngstr\xF6m");
}

TEST_F(DdeServer, GdbusIsAnsweredToo) {
  ZT_REQUIRE_TOOL("gdbus");
  const std::string address = bus_.address();
  auto f = zt::Spawn<zt::ToolResult>([address] {
    return zt::RunTool("gdbus call --address " + zt::ShellQuote(address) +
                       " --dest org.zolta.Zolta --object-path /org/zolta/Zolta/Control"
                       " --method org.zolta.Zolta.Control.Request 'message(From gdbus)'");
  });
  zt::ToolResult r = zt::PumpFor(f);
  // gdbus prints the reply as a tuple, hence the brackets, quotes and comma around the text.
  EXPECT_EQ(r.out, "('From gdbus',)\n");
}

TEST_F(DdeServer, HardcancelIsAnsweredAtOnceWhileADelayRuns) {
  // The delay follows this clock, so its 600000 ms pass only when the scenario advances it, not in
  // real time.
  zt::HandClock clock;
  platform::SetClock(&clock);
  const std::string address = bus_.address();
  auto call = [address](const char* method, const std::string& text) {
    return zt::BusctlCall(address, bus::kControlPath, bus::kControlInterface, method, &text);
  };
  // The delay runs on this (the UI) thread, pumping; the clients and the
  // checks run meanwhile on other threads, and the last of them lets the
  // delay end.
  auto running = zt::Spawn<zt::ToolResult>([call] {
    return call("Request", "delay(600000)\nmessage(finished)");
  });
  // The worker only gathers results here and the checks come after both futures are done, so a
  // failed check cannot skip the step that ends the delay.
  struct Seen {
    zt::ToolResult cancel, busy, execute, property;
    int flag = 0, count = 0;
    bool started = false, busy_after_cancel = false, delay_still_running = false;
  };
  auto scenario = zt::Spawn<Seen>([&] {
    Seen seen;
    // Without this wait, hardcancel could arrive before the delay has begun and the test would
    // show nothing about a running buffer.
    seen.started = zt::WaitUntil([] { return InterpreterBusy(); });
    seen.cancel = call("Request", "hardcancel");
    seen.flag = HardCancelFlag.load();
    seen.count = HardCancelCount.load();
    seen.busy_after_cancel = InterpreterBusy();
    // A wait of zero seconds just polls: timeout means the first client still has no reply, so the
    // cancel request did not end its buffer.
    seen.delay_still_running =
        running.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    seen.busy = call("Request", "message(x)");
    seen.execute = call("Execute", "message(queued)");
    seen.property = zt::BusctlProperty(address, bus::kAsyncPath, bus::kAsyncInterface, "Data");
    // This has to come last: once the delay may end, the interpreter could be free and the busy
    // reply or the empty property would no longer be certain. 600001 is one past the delay.
    clock.AdvanceMs(600001);
    return seen;
  });
  // This pump runs the delay itself and returns only after the scenario has moved the clock, so
  // the worker must already be started.
  zt::ToolResult done = zt::PumpFor(running);
  Seen seen = zt::PumpFor(scenario);

  EXPECT_TRUE(seen.started);
  EXPECT_EQ(seen.cancel.out, "OK");
  EXPECT_EQ(seen.flag, 1);
  EXPECT_EQ(seen.count, 1);
  EXPECT_TRUE(seen.busy_after_cancel);
  EXPECT_TRUE(seen.delay_still_running);
  // Another request is told at once that the interpreter is busy; an
  // execute is taken and waits for the buffer to end.
  EXPECT_EQ(seen.busy.out, kDdeBusyReply);
  EXPECT_EQ(seen.execute.status, 0) << seen.execute.out;
  EXPECT_EQ(seen.property.out, "");
  // The running buffer was undisturbed: its text and its reply.
  EXPECT_EQ(done.out, "OK\r\nfinished");
  zt::ToolResult published;
  ASSERT_TRUE(zt::PumpUntil([&] {
    // The property is read afresh on each round, because the queued execute runs some time after
    // the first buffer ends and publishes its reply here.
    published = Property(bus::kAsyncPath, bus::kAsyncInterface);
    return published.out == "queued";
  })) << published.out;
  EXPECT_EQ(DDE_Command, "message(queued)\n");
}

TEST_F(DdeServer, OverlongTextsAreRefusedAndNotRun) {
  // The text has 8 + 2000 + 1 = 2009 characters, over the limit of 1999 for a request. Execute has
  // its own, larger limit, tried below with one byte too many; there the call itself must fail.
  EXPECT_EQ(Request("message(" + std::string(2000, 'x') + ")").out,
            "Error: Command longer than 1999 characters, not run");
  const std::string overlong(kDdeExecuteLimit + 1, 'x');
  zt::ToolResult r = Call(bus::kControlPath, bus::kControlInterface, "Execute", &overlong);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Error: Command longer than 20000 bytes, not run"), std::string::npos) << r.out;
  // Unknown interfaces are refused.
  EXPECT_NE(Call(bus::kControlPath, "org.zolta.Zolta.Nothing", "Request").status, 0);
}

TEST_F(DdeServer, StatusLinesGoToTheStatusPortElseToTheBus) {
  zt::ScopedPort<ShellPort> shell(ShellServicesOwner());  // the publisher
  DDE_Status = "Scanning 2 of 5";
  auto posted = zt::Spawn<int>([] { return DDE_PostDynamicData(); });  // a worker thread
  EXPECT_EQ(zt::PumpFor(posted), 0);
  EXPECT_EQ(SaveDDE_Return2, "Scanning 2 of 5");
  EXPECT_EQ(Property(bus::kDynamicPath, bus::kDynamicInterface).out, "Scanning 2 of 5");
  EXPECT_EQ(Call(bus::kDynamicPath, bus::kDynamicInterface, "Request").out, "Scanning 2 of 5");

  TcpLinkOptions options;
  options.command_port = 0;
  options.status_port = 0;
  ASSERT_TRUE(TCPStart(options));
  platform::net::Socket status = platform::net::Connect("127.0.0.1", TCPStatusPortBound());
  // The client's connect can succeed before the program has accepted it; a line posted in that gap
  // could still go to the bus.
  ASSERT_TRUE(zt::PumpUntil([] { return TCPStatusConnected(); }));
  DDE_Status = "Scanning 3 of 5";
  EXPECT_EQ(DDE_PostDynamicData(), 0);
  char buf[64];
  ASSERT_EQ(platform::net::WaitReadable(status, 30000), 1);
  long n = platform::net::Receive(status, buf, sizeof buf);
  // A failed receive gives a negative count, which would turn into a huge length if cast
  // unchecked.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0),
            "Scanning 3 of 5" + kDdeServerEnd);
  EXPECT_EQ(SaveDDE_Return2, "Scanning 2 of 5");  // the bus keeps its last text
}

// A plain TEST, as the fixture would start a working bus; it therefore names the UI thread itself.
// The closing ZOLTADdeUnInit runs after a start that failed.
TEST(DdeServerStart, WithoutABusTheProgramGoesOnAndLogsWhy) {
  zt::TestHome home;
  platform::SetUiThread(std::this_thread::get_id());
  EXPECT_FALSE(ZOLTADdeInitOn("unix:path=/nonexistent/zolta-test-bus"));
  EXPECT_FALSE(DdeServiceRunning());
  EXPECT_NE(zt::ReadFileBytes(home.file("current.log")).find("D-Bus remote-command service not started: "),
            std::string::npos);
  ZOLTADdeUnInit();
}

}  // namespace

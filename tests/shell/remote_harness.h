// What the remote-command tests need around the program: the UI thread's
// pump, outside clients (python's socket module, nc, busctl, gdbus) run as
// child processes, a private D-Bus daemon, and a clock that only the test
// moves.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/message_pump.h"

namespace zt {

struct ToolResult {
  int status = -1;  // exit status, -1 when it could not run
  std::string out;  // standard output, bytes
};

// Clears the remote-command state and the interpreter, with no hard cancel
// pending, and makes the calling thread the UI thread.
void ResetRemoteCommands();

// Runs a shell command line with the given standard input.
ToolResult RunTool(const std::string& command, const std::string& input = "");
bool HaveTool(const char* name);
// True under CI (CI=true), where every test must run: a missing tool fails.
bool InCI();

// Skips the test when an outside tool is missing, except under CI, where
// scripts/deps installs every tool and a missing one is a failure.
#define ZT_SKIP_UNLESS_CI(why)                                       \
  do {                                                               \
    if (::zt::InCI()) FAIL() << (why) << " (CI runs every test)";    \
    GTEST_SKIP() << (why);                                           \
  } while (0)
#define ZT_REQUIRE_TOOL(name)                                        \
  do {                                                               \
    if (!::zt::HaveTool(name)) ZT_SKIP_UNLESS_CI(name " is not installed"); \
  } while (0)
std::string ShellQuote(const std::string& text);

// Pumps the calling (UI) thread until done() or the time-out; true when done.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 30000);

// Waits on a thread that is not the UI thread (no pumping) until done() or
// the time-out; true when done.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 60000);

// Starts fn on its own thread; the caller pumps while it waits for it.
template <class T>
std::future<T> Spawn(std::function<T()> fn) {
  return std::async(std::launch::async, std::move(fn));
}
template <class T>
T PumpFor(std::future<T>& f, int timeout_ms = 60000) {
  PumpUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            timeout_ms);
  return f.get();
}

// A dbus-daemon of our own, stopped with the object.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  bool ok() const { return !address_.empty(); }
  const std::string& address() const { return address_; }
  const std::string& why() const { return why_; }

 private:
  std::string address_;
  std::string why_;
  std::string folder_;
  int pid_ = -1;
};

// Sends bytes to the TCP/IP command port on the loopback address and returns
// what came back once `replies` bytes 26 have arrived (or the peer closed, or
// 60 s passed without a byte).
std::string TcpExchange(int port, const std::string& bytes, int replies);

// A command port for a program the test starts: nobody listens on it or on
// the port after it (the program's status port) now. Another run may still
// take it before the program listens, so a test checks the program's ready
// line with ListensOn and starts it again on another port when it lost.
int FreeCommandPort();
// True when the program's ready line says its command port is this one.
bool ListensOn(const std::string& ready_line, int port);

// busctl calls on the bus at address; the result is the decoded string reply
// in code page 1252 (status != 0 on a failed call).
ToolResult BusctlCall(const std::string& address, const std::string& path,
                      const std::string& interface, const std::string& method,
                      const std::string* argument);
ToolResult BusctlProperty(const std::string& address, const std::string& path,
                          const std::string& interface, const std::string& property);

// A clock that stands still until the test moves it; sleeping on it takes a
// millisecond of real time, so waits run until the test lets them end.
// A wait ends only when the clock moves after the wait has read its start:
// WaitForSleeper before AdvanceMs. HoldOtherReaders makes a test that moves
// the clock too early fail every time instead of now and then: the other
// threads' reads of the clock wait until the test has moved it or waits for
// a sleeper.
class HandClock final : public platform::Clock {
 public:
  std::uint64_t FileTimeNow() override;
  std::int64_t LocalOffsetSeconds(std::uint64_t) override { return 0; }
  void SleepMs(std::uint32_t) override;
  void AdvanceMs(std::uint64_t ms);
  void HoldOtherReaders();
  // Waits (real time) until a thread sleeps on the clock after this call
  // began, so that it has read its start; true when one did.
  bool WaitForSleeper(int timeout_ms = 60000);
  // Runs fn while the clock moves an hour every real millisecond, so that no
  // wait on it can hold fn up (stopping the threads that may wait on it,
  // before the clock goes away).
  void RunWhileMoving(const std::function<void()>& fn);

 private:
  void Release();

  std::atomic<std::uint64_t> now_{133000000000000000ULL};
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t sleeps_ = 0;  // guarded by mu_
  bool hold_ = false;         // guarded by mu_
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace zt

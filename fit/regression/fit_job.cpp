#include "fit/regression/fit_job.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/command_lock.h"
#include "core/shell_state.h"
#include "core/time_utils.h"
#include "fit/engine/fit_flags.h"

namespace fit_job {

namespace {

std::atomic<bool> g_running{false};

// The last job's thread. At the process's end (a test that never waited
// for its job) an ended thread is joined, one still running left to end
// with the process.
struct JobThread {
  std::thread thread;
  ~JobThread() {
    if (!thread.joinable()) return;
    if (g_running.load())
      thread.detach();
    else
      thread.join();
  }
};

std::mutex g_mu;
JobThread g_job;  // guarded by g_mu

}  // namespace

bool Start(std::function<void()> body) {
  // The starters run no job while one runs (their flags say so), so a job
  // still here has said it ended and its thread is about to return; the
  // messages go on meanwhile, in case it hands the user interface a last
  // change on its way out.
  while (g_running.load()) WaitWithMessages(1);
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_job.thread.joinable()) g_job.thread.join();
  const CommandLockToken token = HoldCommandLockForLongWork();
  g_running = true;
  try {
    g_job.thread = std::thread([token, body = std::move(body)] {
      {
        CommandLockService serve(token);
        body();
      }
      g_running = false;
    });
  } catch (const std::system_error&) {
    g_running = false;
    EndLongWork();
    return false;
  }
  return true;
}

bool StopAndJoinWithin(int ms) {
  if (g_running.load()) {
    FitStopRequest = 1;
    AbortFlag = 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (g_running.load() && std::chrono::steady_clock::now() < end) WaitWithMessages(5);
    if (g_running.load()) {
      std::lock_guard<std::mutex> lock(g_mu);
      if (g_job.thread.joinable()) g_job.thread.detach();
      return false;
    }
  }
  Join();
  return true;
}

void Join() {
  std::thread ending;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ending.swap(g_job.thread);
  }
  if (ending.joinable()) ending.join();
}

}  // namespace fit_job

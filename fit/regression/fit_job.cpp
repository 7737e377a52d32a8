#include "fit/regression/fit_job.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/command_lock.h"
#include "core/shell_state.h"
#include "core/time_utils.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_thread.h"

namespace fit_job {

namespace {

std::atomic<bool> g_running{false};
std::atomic<bool> g_abort{false};

// Asks the running job to end: its abort flag, and the flags its fits and
// studies check. Every fit clears the stop request as it starts, so a
// waiter asks again until the job has ended.
void AskToStop() {
  g_abort = true;
  FitStopRequest = 1;
  FitStudyHalt = 1;
  AbortFlag = 1;
}

// The last job's thread. At the process's end (a test that never waited
// for its job) a job still running is asked to stop and joined like any
// other.
struct JobThread {
  std::thread thread;
  ~JobThread() {
    if (!thread.joinable()) return;
    while (g_running.load()) {
      AskToStop();
      std::this_thread::yield();
    }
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
  g_abort = false;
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

bool AbortRequested() { return g_abort.load(); }

void StopAndJoin() {
  while (g_running.load()) {
    AskToStop();
    WaitWithMessages(5);
  }
  Join();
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

#include "core/command_lock.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "core/log.h"

namespace {

std::mutex g_mu;
std::condition_variable g_cv;
int g_holds = 0;           // guarded by g_mu: 0 free, more while long work shares a hold
bool g_long_work = false;  // guarded by g_mu
bool g_user_hold = false;  // guarded by g_mu: the hold is a user action's
bool g_read_hold = false;  // guarded by g_mu: the hold is a reader's
int g_user_waits = 0;      // guarded by g_mu: waits for a person under way
std::atomic<void (*)()> g_idle_hook{nullptr};
std::atomic<void (*)()> g_freed_hook{nullptr};
std::atomic<bool> g_armed{false};
std::atomic<CommandLockViolationFn> g_violation{nullptr};
CommandLockToken g_last_token = 0;  // guarded by g_mu
// The hold now (0: free) and the thread that took it (none once long work
// alone holds it): written under g_mu, read without it by the check.
std::atomic<CommandLockToken> g_token{0};
std::atomic<std::thread::id> g_holder{};
// The hold (0: none) whose violation was logged last; at first no hold.
std::atomic<CommandLockToken> g_reported{~0ULL};
thread_local CommandLockToken t_serving = 0;
thread_local bool t_outside = false;

// The lock was free and this thread takes it (g_mu held).
void TakeLocked() {
  g_holds = 1;
  g_token.store(++g_last_token);
  g_holder.store(std::this_thread::get_id());
}

}  // namespace

CommandLockToken CurrentCommandLockToken() { return g_token.load(); }

CommandLockToken CommandLockServedByThisThread() {
  const CommandLockToken now = g_token.load();
  if (now == 0) return 0;
  if (t_serving == now || g_holder.load() == std::this_thread::get_id()) return now;
  return 0;
}

CommandLockService::CommandLockService(CommandLockToken token) : before_(t_serving) {
  t_serving = token;
}

CommandLockService::~CommandLockService() { t_serving = before_; }

OutsideCommands::OutsideCommands() : before_(t_outside) { t_outside = true; }
OutsideCommands::~OutsideCommands() { t_outside = before_; }
bool ThisThreadWorksOutsideCommands() { return t_outside; }

bool TryLockInterpreter() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_holds > 0) return false;
  TakeLocked();
  return true;
}

bool TryLockInterpreterToRead() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_holds > 0) return false;
  TakeLocked();
  g_read_hold = true;
  return true;
}

bool TryLockInterpreterForUser() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_holds > 0) return false;
  TakeLocked();
  g_user_hold = true;
  return true;
}

bool LockInterpreterUnlessLongWork(bool* waits_for_user) {
  std::unique_lock<std::mutex> lock(g_mu);
  const auto user_waits = [] { return g_user_hold && g_user_waits > 0; };
  g_cv.wait(lock, [&] { return g_holds == 0 || g_long_work || user_waits(); });
  if (waits_for_user != nullptr) *waits_for_user = g_holds > 0 && !g_long_work && user_waits();
  if (g_holds > 0) return false;
  TakeLocked();
  return true;
}

void InterpreterUserWaits(bool waiting) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_user_waits += waiting ? 1 : (g_user_waits > 0 ? -1 : 0);
  }
  // Waiters that would rather answer busy than wait for the person.
  if (waiting) g_cv.notify_all();
}

void UnlockInterpreter() {
  bool free = false;
  bool read = false;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_holds > 0) --g_holds;
    free = g_holds == 0;
    if (free) {
      read = g_read_hold;
      g_user_hold = false;
      g_read_hold = false;
      g_token.store(0);
      g_holder.store(std::thread::id{});
    } else if (g_long_work) {
      // The starter let go: the work's threads alone hold it now.
      g_holder.store(std::thread::id{});
    }
  }
  if (!free) return;
  g_cv.notify_all();
  if (auto hook = g_idle_hook.load()) hook();
  if (auto hook = g_freed_hook.load(); hook != nullptr && !read) hook();
}

bool InterpreterBusy() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_holds > 0;
}

void SetInterpreterIdleHook(void (*fn)()) { g_idle_hook = fn; }

void SetInterpreterFreedHook(void (*fn)()) { g_freed_hook = fn; }

CommandLockToken HoldCommandLockForLongWork() {
  CommandLockToken token = 0;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_holds == 0)
      TakeLocked();
    else
      ++g_holds;
    g_long_work = true;
    g_read_hold = false;  // work that changes things shares the hold
    token = g_token.load();
  }
  // Waiters that would rather answer busy than wait for the work.
  g_cv.notify_all();
  return token;
}

void EndLongWork() {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_long_work) return;
    g_long_work = false;
  }
  UnlockInterpreter();
}

bool LongWorkHoldsCommandLock() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_long_work;
}

void AssertCommandLockHeld(const char* where) {
  if (!g_armed.load(std::memory_order_relaxed) || CommandLockServedByThisThread() != 0) return;
  const CommandLockToken now = g_token.load();
  if (g_reported.exchange(now) != now) {
    LogMessageS(std::string("Assertion \"command lock held\" failed: ") + where +
                (now == 0 ? " ran without the command lock"
                          : " ran on a thread that does not hold the command lock"));
  }
  if (auto handler = g_violation.load()) {
    handler(where);
    return;
  }
#ifndef NDEBUG
  std::abort();
#endif
}

void ArmCommandLockCheck(bool armed) { g_armed = armed; }

void SetCommandLockViolationHandler(CommandLockViolationFn fn) { g_violation = fn; }

void CommandLock_ResetForTests() {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_holds = 0;
    g_long_work = false;
    g_user_hold = false;
    g_read_hold = false;
    g_user_waits = 0;
  }
  g_token = 0;
  g_holder = std::thread::id{};
  g_reported = ~0ULL;
  g_cv.notify_all();
  g_idle_hook = nullptr;
  g_freed_hook = nullptr;
  g_armed = false;
  g_violation = nullptr;
}

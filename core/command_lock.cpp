#include "core/command_lock.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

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

}  // namespace

bool TryLockInterpreter() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_holds > 0) return false;
  g_holds = 1;
  return true;
}

bool TryLockInterpreterToRead() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_holds > 0) return false;
  g_holds = 1;
  g_read_hold = true;
  return true;
}

bool TryLockInterpreterForUser() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_holds > 0) return false;
  g_holds = 1;
  g_user_hold = true;
  return true;
}

bool LockInterpreterUnlessLongWork(bool* waits_for_user) {
  std::unique_lock<std::mutex> lock(g_mu);
  const auto user_waits = [] { return g_user_hold && g_user_waits > 0; };
  g_cv.wait(lock, [&] { return g_holds == 0 || g_long_work || user_waits(); });
  if (waits_for_user != nullptr) *waits_for_user = g_holds > 0 && !g_long_work && user_waits();
  if (g_holds > 0) return false;
  g_holds = 1;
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

void HoldCommandLockForLongWork() {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ++g_holds;
    g_long_work = true;
    g_read_hold = false;  // work that changes things shares the hold
  }
  // Waiters that would rather answer busy than wait for the work.
  g_cv.notify_all();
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
  if (!g_armed.load() || InterpreterBusy()) return;
  LogMessageS(std::string("Assertion \"command lock held\" failed: ") + where +
              " ran without the command lock");
  if (auto handler = g_violation.load()) {
    handler(where);
    return;
  }
  std::abort();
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
  g_cv.notify_all();
  g_idle_hook = nullptr;
  g_freed_hook = nullptr;
  g_armed = false;
  g_violation = nullptr;
}

/*
 * Runs posted closures on the thread they were posted to, and lets an installed waiter take over
 * where the UI thread would otherwise sleep. Work for the UI thread goes into its queue first and
 * an eventfd is written second, so a waiter watching that descriptor returns and the next pump
 * finds the item. The blocking call to the UI thread uses the same queue. The pump, waiter and
 * deadline hooks are atomics, as other threads may read them while they change.
 */
#include "platform/message_pump.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/sync.h"

namespace platform {
namespace {

struct ThreadQueue {
  std::mutex m;
  std::deque<std::function<void()>> items;
};

std::mutex g_queues_mutex;
std::map<std::thread::id, std::shared_ptr<ThreadQueue>> g_queues;

// Made on first use from either side, so work posted before a thread's first pump is kept for it.
std::shared_ptr<ThreadQueue> QueueOf(std::thread::id id) {
  std::lock_guard<std::mutex> lock(g_queues_mutex);
  auto& q = g_queues[id];
  if (!q) q = std::make_shared<ThreadQueue>();
  return q;
}

std::atomic<PumpFn> g_pump{nullptr};
std::atomic<const UiWaiter*> g_waiter{nullptr};
std::atomic<DeadlineFn> g_deadline{nullptr};

int WakeFd() {
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

}  // namespace

void PostToThread(std::thread::id thread, std::function<void()> fn) {
  auto q = QueueOf(thread);
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->items.push_back(std::move(fn));
  }
  if (thread == UiThreadId()) WakeUi();
}

int PumpPending() {
  auto q = QueueOf(std::this_thread::get_id());
  int n = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(q->m);
      if (q->items.empty()) break;
      fn = std::move(q->items.front());
      q->items.pop_front();
    }
    // Runs with the queue unlocked, so fn may post to this same thread without a deadlock.
    fn();
    ++n;
  }
  return n;
}

void PostToUi(std::function<void()> fn) {
  PostToThread(IsUiThread() ? std::this_thread::get_id() : UiThreadId(), std::move(fn));
}

void InvokeSync(const std::function<void()>& fn) {
  if (IsUiThread()) {
    fn();
    return;
  }
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  // The closure shares ownership, so the mutex outlives its unlock there even if the caller has
  // already returned.
  auto done = std::make_shared<Done>();
  PostToThread(UiThreadId(), [done, &fn] {
    fn();
    std::lock_guard<std::mutex> lock(done->m);
    done->done = true;
    done->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(done->m);
  done->cv.wait(lock, [&] { return done->done; });
}

void SetPumpFunction(PumpFn fn) { g_pump = fn; }

int PumpMessages() {
  const UiWaiter* waiter = g_waiter.load();
  if (waiter != nullptr && IsUiThread()) waiter->poll();
  PumpFn fn = g_pump.load();
  return fn != nullptr ? fn() : PumpPending();
}

void SetUiWaiter(const UiWaiter* waiter) {
  if (waiter != nullptr) WakeFd();  // made before any thread can wake it
  g_waiter = waiter;
}

bool HasUiWaiter() { return g_waiter.load() != nullptr; }

bool WaitForUiWork(int timeout_ms) {
  const UiWaiter* waiter = g_waiter.load();
  if (waiter == nullptr || !IsUiThread()) return false;
  DeadlineFn deadline = g_deadline.load();
  const int next = deadline != nullptr ? deadline() : -1;
  // The nearer limit wins: a time-out of 500 with a timer due in 20 waits 20; -1 with no timer
  // stays unlimited.
  if (next >= 0 && (timeout_ms < 0 || next < timeout_ms)) timeout_ms = next;
  waiter->wait(timeout_ms);
  return true;
}

void WakeUi() {
  if (g_waiter.load() == nullptr) return;
  const int fd = WakeFd();
  if (fd < 0) return;
  const std::uint64_t one = 1;
  // A full counter already wakes the waiter: a failed write loses nothing.
  [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

int UiWakeFd() { return WakeFd(); }

void DrainUiWake() {
  const int fd = WakeFd();
  if (fd < 0) return;
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
}

void SetNextDeadlineFunction(DeadlineFn fn) { g_deadline = fn; }

}  // namespace platform

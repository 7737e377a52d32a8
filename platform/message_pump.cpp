#include "platform/message_pump.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/sync.h"

namespace platform {
namespace {

struct ThreadQueue {
  std::mutex m;
  std::deque<std::function<void()>> items;
};

std::mutex g_queues_mutex;
std::map<std::thread::id, std::shared_ptr<ThreadQueue>> g_queues;

std::shared_ptr<ThreadQueue> QueueOf(std::thread::id id) {
  std::lock_guard<std::mutex> lock(g_queues_mutex);
  auto& q = g_queues[id];
  if (!q) q = std::make_shared<ThreadQueue>();
  return q;
}

std::atomic<PumpFn> g_pump{nullptr};

}  // namespace

void PostToThread(std::thread::id thread, std::function<void()> fn) {
  auto q = QueueOf(thread);
  std::lock_guard<std::mutex> lock(q->m);
  q->items.push_back(std::move(fn));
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
  PumpFn fn = g_pump.load();
  return fn != nullptr ? fn() : PumpPending();
}

}  // namespace platform

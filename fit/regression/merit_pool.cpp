/*
 * Hands the numbered chunks of one task to the calling thread, as worker 0, and to threads kept
 * waiting between calls. Run publishes the task under the mutex and raises generation_, which
 * wakes the workers; all then draw chunk numbers from one atomic counter until it runs out. The
 * task pointer and the counters exist once, so one Run must end before the next begins.
 */
#include "fit/regression/merit_pool.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class Pool {
 public:
  ~Pool() { Stop(); }

  void Run(int threads, int chunks, const std::function<void(int, int)>& task) {
    if (threads <= 1 || chunks <= 1) {
      for (int c = 0; c < chunks; ++c) task(0, c);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (static_cast<int>(threads_.size()) < threads - 1) {
      const int id = static_cast<int>(threads_.size()) + 1;
      threads_.emplace_back([this, id] { Work(id); });
    }
    task_ = &task;
    chunks_ = chunks;
    next_.store(0);
    active_ = threads - 1;
    ++generation_;
    lock.unlock();
    start_.notify_all();
    Take(0, task, chunks);
    lock.lock();
    // Waiting for busy_ alone would not do: a worker that wakes late would find task_ already
    // null. Each active worker must therefore have checked in, even if no chunk is left for it.
    done_.wait(lock, [this] { return busy_ == 0 && taken_ == active_; });
    task_ = nullptr;
    taken_ = 0;
  }

  int Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(threads_.size());
  }

  void Stop() {
    std::vector<std::thread> ending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      ending.swap(threads_);
    }
    start_.notify_all();
    // Joined without the mutex, which a waking worker needs before it can see stop_ and return.
    for (std::thread& t : ending) t.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
    // New threads start with seen at 0, so a leftover generation would wake them with no task set.
    generation_ = 0;
  }

 private:
  void Take(int worker, const std::function<void(int, int)>& task, int chunks) {
    // Each participant overshoots once: 3 threads on 10 chunks leave next_ at 13, with chunks 0 to
    // 9 each run once.
    for (int c = next_.fetch_add(1); c < chunks; c = next_.fetch_add(1)) task(worker, c);
  }

  void Work(int id) {
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      // A worker beyond this merit's count sits it out.
      if (id > active_) continue;
      ++taken_;
      ++busy_;
      const std::function<void(int, int)>* task = task_;
      const int chunks = chunks_;
      lock.unlock();
      Take(id, *task, chunks);
      lock.lock();
      if (--busy_ == 0 && taken_ == active_) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(int, int)>* task_ = nullptr;  // guarded by mutex_
  int chunks_ = 0;                                       // guarded by mutex_
  int active_ = 0;                                       // workers of this merit besides the caller
  int taken_ = 0;                                        // of them, those that started
  int busy_ = 0;                                         // of them, those still computing
  unsigned generation_ = 0;
  bool stop_ = false;
  std::atomic<int> next_{0};
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void MeritPoolRun(int threads, int chunks, const std::function<void(int worker, int chunk)>& task) {
  ThePool().Run(threads, chunks, task);
}

int MeritPoolThreads() { return ThePool().Threads(); }

void MeritPool_ResetForTests() { ThePool().Stop(); }

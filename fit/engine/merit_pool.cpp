#include "fit/engine/merit_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/command_lock.h"

namespace {

// A fit runs its merit's passes one after the other with only a little work
// of the fit's thread between them: a worker that has just finished a pass
// watches for the next one this long before it sleeps, and the caller
// watches for the workers' end, so that a pass mostly costs no wake-up of a
// sleeping thread while the fit goes on. The watcher yields its core at
// every look: on a machine with more runnable threads than cores, a thread
// that spun on its core would take the time of the very thread it waits
// for (measured: a pause loop made the four-thread fit several times slower
// on a loaded machine).
constexpr std::chrono::microseconds kSpin{50};

void Relax() { std::this_thread::yield(); }

// The most threads a run takes (callers ask for a few).
constexpr int kMaxWorkers = 64;

// Spins until ready() holds or the spin time is over; true when it holds.
template <class Ready>
bool SpinUntil(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 8; ++i) {
      if (ready()) return true;
      Relax();
    }
    if (std::chrono::steady_clock::now() >= end) return ready();
  }
}

class Pool {
 public:
  ~Pool() { Stop(); }

  void Run(int threads, int chunks, const std::function<void(int, int)>& task) {
    threads = std::min(threads, kMaxWorkers);
    if (threads <= 1 || chunks <= 1) {
      for (int c = 0; c < chunks; ++c) task(0, c);
      return;
    }
    // One caller at a time (the fit's thread; tests may call from others).
    std::lock_guard<std::mutex> run(runMutex_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A new thread waits for the generation after the current one: the
      // run about to be published.
      const std::uint64_t current = state_.load(std::memory_order_relaxed) >> 8;
      while (static_cast<int>(threads_.size()) < threads - 1) {
        const int id = static_cast<int>(threads_.size()) + 1;
        threads_.emplace_back([this, id, current] { Work(id, current); });
      }
    }
    task_ = &task;
    // The workers compute for the hold of the command lock the caller works
    // for.
    token_ = CommandLockServedByThisThread();
    for (int w = 0; w < threads; ++w) {
      Share& s = shares_[static_cast<std::size_t>(w)];
      s.next.store(static_cast<int>(static_cast<long long>(chunks) * w / threads),
                   std::memory_order_relaxed);
      s.end = static_cast<int>(static_cast<long long>(chunks) * (w + 1) / threads);
    }
    pending_.store(threads - 1, std::memory_order_relaxed);
    // The new generation and its worker count in one word, so that a
    // worker reads a consistent pair; it publishes the fields above.
    const std::uint64_t gen = (state_.load(std::memory_order_relaxed) >> 8) + 1;
    state_.store(gen << 8 | static_cast<std::uint64_t>(threads - 1), std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      start_.notify_all();
    }
    Take(0, task, threads);
    if (!SpinUntil([this] { return pending_.load(std::memory_order_acquire) == 0; })) {
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_ = true;
      done_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
      waiting_ = false;
    }
    task_ = nullptr;
  }

  int Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(threads_.size());
  }

  void Stop() {
    std::lock_guard<std::mutex> run(runMutex_);
    std::vector<std::thread> ending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true);
      ending.swap(threads_);
    }
    start_.notify_all();
    for (std::thread& t : ending) t.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(false);
    state_.store(0);
  }

 private:
  // A worker takes the chunks of its own share first, so that from one pass
  // to the next it computes the same points (their arrays, its context's
  // memo and caches stay on its core); then it helps the others with theirs.
  void Take(int worker, const std::function<void(int, int)>& task, int workers) {
    for (int k = 0; k < workers; ++k) {
      Share& s = shares_[static_cast<std::size_t>((worker + k) % workers)];
      for (int c = s.next.fetch_add(1, std::memory_order_relaxed); c < s.end;
           c = s.next.fetch_add(1, std::memory_order_relaxed))
        task(worker, c);
    }
  }

  void Work(int id, std::uint64_t seen) {
    for (;;) {
      std::uint64_t s = 0;
      const auto ready = [&] {
        s = state_.load(std::memory_order_seq_cst);
        return stop_.load(std::memory_order_relaxed) || (s >> 8) != seen;
      };
      if (!SpinUntil(ready)) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        start_.wait(lock, ready);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
      }
      if (stop_.load(std::memory_order_relaxed)) return;
      seen = s >> 8;
      // A worker beyond this run's count sits it out.
      if (id > static_cast<int>(s & 0xff)) continue;
      {
        CommandLockService serve(token_);
        Take(id, *task_, static_cast<int>(s & 0xff) + 1);
      }
      if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_) done_.notify_all();
      }
    }
  }

  std::mutex runMutex_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::vector<std::thread> threads_;  // guarded by mutex_
  // The run's task and chunk count: written by the caller before it
  // publishes the generation, read by the run's workers only.
  const std::function<void(int, int)>* task_ = nullptr;
  CommandLockToken token_ = 0;
  // Each worker's share of the run's chunks: the next one to take and the
  // end, on lines of their own.
  struct alignas(64) Share {
    std::atomic<int> next{0};
    int end = 0;
  };
  std::array<Share, kMaxWorkers> shares_;
  std::atomic<std::uint64_t> state_{0};  // generation << 8 | workers of the run besides the caller
  std::atomic<int> pending_{0};          // workers of the run still computing
  std::atomic<int> sleepers_{0};         // workers blocked on start_
  std::atomic<bool> stop_{false};
  bool waiting_ = false;  // guarded by mutex_: the caller sleeps on done_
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

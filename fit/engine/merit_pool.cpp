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
// watches for the next one a while before it sleeps, so that a pass mostly
// costs no wake-up of a sleeping thread while the fit goes on. It first
// spins a few microseconds with the processor's pause (the next pass often
// follows at once), then yields its core at every look until kSpin is over:
// on a machine with more runnable threads than cores, a thread that spun on
// its core all that while would take the time of the very thread it waits
// for (measured: a pause loop of the whole watch made the four-thread fit
// several times slower on a loaded machine). Then it sleeps: a pool with no
// work takes no processor time.
constexpr std::chrono::microseconds kPauseSpin{4};
constexpr std::chrono::microseconds kSpin{50};

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void Relax() { std::this_thread::yield(); }

// The most threads a run takes (callers ask for a few).
constexpr int kMaxWorkers = 64;

// Spins until ready() holds or the spin time is over; true when it holds.
template <class Ready>
bool SpinUntil(Ready ready) {
  const auto start = std::chrono::steady_clock::now();
  const auto pauseEnd = start + kPauseSpin, end = start + kSpin;
  for (;;) {
    for (int i = 0; i < 16; ++i) {
      if (ready()) return true;
      Pause();
    }
    if (std::chrono::steady_clock::now() >= pauseEnd) break;
  }
  for (;;) {
    for (int i = 0; i < 8; ++i) {
      if (ready()) return true;
      Relax();
    }
    if (std::chrono::steady_clock::now() >= end) return ready();
  }
}

// A run is over when its chunks are done, not when every worker has come
// to it: the caller takes the chunks of a worker that is late (asleep, or
// its core given to another program) and returns without waiting for it to
// wake. A worker enters a run by counting itself in (inside_) and then
// checking that the run's word is still the open one it saw; the caller
// closes the run in that word and waits only for the workers counted in,
// who find nothing left to take. Both sides order their count and their
// check sequentially consistently, so either the worker sees the run
// closed (or a later one) or the caller sees the worker.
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
      const std::uint64_t current = state_.load(std::memory_order_relaxed) >> kGenShift;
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
    left_.store(chunks, std::memory_order_relaxed);
    // The new generation, open, and its worker count in one word, so that
    // a worker reads a consistent set; it publishes the fields above.
    const std::uint64_t gen = (state_.load(std::memory_order_relaxed) >> kGenShift) + 1;
    const std::uint64_t closed = gen << kGenShift | static_cast<std::uint64_t>(threads - 1);
    state_.store(closed | kOpen, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      start_.notify_all();
    }
    Take(0, task, threads);
    Await([this] { return left_.load(std::memory_order_seq_cst) == 0; });
    state_.store(closed, std::memory_order_seq_cst);
    Await([this] { return inside_.load(std::memory_order_seq_cst) == 0; });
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
  // The caller's wait for the run's end: a spin, then sleep until a worker
  // that makes ready() hold wakes it (Notify).
  template <class Ready>
  void Await(Ready ready) {
    if (SpinUntil(ready)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.store(true, std::memory_order_seq_cst);
    done_.wait(lock, ready);
    waiting_.store(false, std::memory_order_relaxed);
  }

  // After a worker's change that may end the caller's wait.
  void Notify() {
    if (!waiting_.load(std::memory_order_seq_cst)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    done_.notify_all();
  }

  // A worker takes the chunks of its own share first, so that from one pass
  // to the next it computes the same points (their arrays, its context's
  // memo and caches stay on its core); then it helps the others with theirs.
  void Take(int worker, const std::function<void(int, int)>& task, int workers) {
    for (int k = 0; k < workers; ++k) {
      Share& s = shares_[static_cast<std::size_t>((worker + k) % workers)];
      for (int c = s.next.fetch_add(1, std::memory_order_relaxed); c < s.end;
           c = s.next.fetch_add(1, std::memory_order_relaxed)) {
        task(worker, c);
        if (left_.fetch_sub(1, std::memory_order_seq_cst) == 1 && worker != 0) Notify();
      }
    }
  }

  void Work(int id, std::uint64_t seen) {
    for (;;) {
      std::uint64_t s = 0;
      const auto ready = [&] {
        s = state_.load(std::memory_order_seq_cst);
        return stop_.load(std::memory_order_relaxed) || (s >> kGenShift) != seen;
      };
      if (!SpinUntil(ready)) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        start_.wait(lock, ready);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
      }
      if (stop_.load(std::memory_order_relaxed)) return;
      seen = s >> kGenShift;
      // A run already over, or a worker beyond this run's count, sits it
      // out.
      if ((s & kOpen) == 0 || id > static_cast<int>(s & kCount)) continue;
      inside_.fetch_add(1, std::memory_order_seq_cst);
      // The run this worker saw may have ended since (its chunks done by
      // the others) or be followed by the next: it then takes nothing, and
      // looks again for the run now published.
      if (state_.load(std::memory_order_seq_cst) == s) {
        CommandLockService serve(token_);
        Take(id, *task_, static_cast<int>(s & kCount) + 1);
      }
      if (inside_.fetch_sub(1, std::memory_order_seq_cst) == 1) Notify();
    }
  }

  std::mutex runMutex_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::vector<std::thread> threads_;  // guarded by mutex_
  // The run's task: written by the caller before it publishes the
  // generation, read by the workers that entered the run.
  const std::function<void(int, int)>* task_ = nullptr;
  CommandLockToken token_ = 0;
  // Each worker's share of the run's chunks: the next one to take and the
  // end, on lines of their own.
  struct alignas(64) Share {
    std::atomic<int> next{0};
    int end = 0;
  };
  std::array<Share, kMaxWorkers> shares_;
  // The run's word: its generation, whether it is open, and its workers
  // besides the caller.
  static constexpr int kGenShift = 9;
  static constexpr std::uint64_t kOpen = 0x100, kCount = 0xff;
  std::atomic<std::uint64_t> state_{0};
  alignas(64) std::atomic<int> left_{0};    // the run's chunks not yet done
  alignas(64) std::atomic<int> inside_{0};  // workers in the run
  std::atomic<int> sleepers_{0};            // workers blocked on start_
  std::atomic<bool> stop_{false};
  std::atomic<bool> waiting_{false};  // the caller sleeps on done_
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

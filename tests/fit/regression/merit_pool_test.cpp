// The merit's pool hands every chunk of a run to exactly one worker,
// whatever the numbers of threads and chunks, run after run, and a worker
// number never exceeds the run's threads. A pool with no work sleeps.
#include "fit/engine/merit_pool.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

TEST(MeritPoolTest, EveryChunkRunsOnceOnAWorkerOfTheRun) {
  struct Case {
    int threads, chunks;
  };
  // More threads than chunks too: the caller often ends such a run before
  // every worker has come to it, and a late worker must take nothing of it
  // (nor of the next run's, once the caller has moved on).
  const Case cases[] = {{1, 5}, {2, 1}, {2, 24}, {4, 3},  {4, 24}, {4, 25},
                        {8, 7}, {8, 2}, {8, 97}, {3, 24}, {6, 2}};
  for (int round = 0; round < 40; ++round)
    for (const Case& c : cases) {
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.chunks));
      std::atomic<int> badWorker{0};
      MeritPoolRun(c.threads, c.chunks, [&](int worker, int chunk) {
        if (worker < 0 || worker >= c.threads) badWorker.fetch_add(1);
        runs[static_cast<std::size_t>(chunk)].fetch_add(1);
      });
      EXPECT_EQ(badWorker.load(), 0) << c.threads << " threads";
      for (int k = 0; k < c.chunks; ++k)
        ASSERT_EQ(runs[static_cast<std::size_t>(k)].load(), 1)
            << "chunk " << k << " of " << c.chunks << " on " << c.threads << " threads, round "
            << round;
    }
  MeritPool_ResetForTests();
}

namespace {

// The threads of this process besides the caller that are running or
// ready to run (state R in /proc): a thread that waits in the kernel
// shows S.
int RunnableOtherThreads() {
  const long self = syscall(SYS_gettid);
  int runnable = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || std::atol(e->d_name) == self) continue;
    const std::string path = std::string("/proc/self/task/") + e->d_name + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) continue;  // the thread ended
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    // The state follows the command's closing parenthesis.
    const char* close = read ? std::strrchr(line, ')') : nullptr;
    if (close != nullptr && close[1] == ' ' && close[2] == 'R') ++runnable;
  }
  closedir(dir);
  return runnable;
}

}  // namespace

// After its runs the pool's workers watch for the next one only briefly,
// then sleep: an idle program burns no core. Waits for the moment none of
// them is runnable (a generous deadline, for a loaded machine).
TEST(MeritPoolTest, AnIdlePoolSleeps) {
  std::atomic<int> done{0};
  for (int round = 0; round < 20; ++round)
    MeritPoolRun(4, 24, [&](int, int) { done.fetch_add(1); });
  EXPECT_EQ(done.load(), 20 * 24);
  ASSERT_EQ(MeritPoolThreads(), 3);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int runnable = RunnableOtherThreads();
  while (runnable != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runnable = RunnableOtherThreads();
  }
  EXPECT_EQ(runnable, 0);
  // Asleep, they still take the next run.
  MeritPoolRun(4, 24, [&](int, int) { done.fetch_add(1); });
  EXPECT_EQ(done.load(), 21 * 24);
  MeritPool_ResetForTests();
}

// The merit's pool hands every chunk of a run to exactly one worker,
// whatever the numbers of threads and chunks, run after run, and a worker
// number never exceeds the run's threads.
#include "fit/engine/merit_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

TEST(MeritPoolTest, EveryChunkRunsOnceOnAWorkerOfTheRun) {
  struct Case {
    int threads, chunks;
  };
  const Case cases[] = {{1, 5},  {2, 1}, {2, 24}, {4, 3}, {4, 24},
                        {4, 25}, {8, 7}, {8, 97}, {3, 24}};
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

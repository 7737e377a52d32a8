/*
 * Clamps thread counts to 1 .. kFitThreadsMax; a core count reported as 0 gives 1.
 */
#include "fit/engine/fit_settings.h"

#include <algorithm>
#include <thread>

int FitThreadsDefault() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kFitThreadsMax);
}

int FitThreadsInUse(int threads) { return std::clamp(threads, 1, kFitThreadsMax); }
